// The script page of one translator call.
#pragma once

#include "array.h"
#include "prot.h"

struct cal_comparray;
struct cal_compfmt;

namespace zrscript {

void Render(cal_comparray* c, array_t* errors, array_t* earlier, cal_compfmt* f,
            protstream* stream);

}  // namespace zrscript
