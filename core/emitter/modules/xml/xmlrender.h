// The XML document of one translator call.
#pragma once

#include "array.h"
#include "prot.h"

struct cal_comparray;
struct cal_miscinfo;
struct cal_compfmt;

namespace zrmarkup {

// The component mask of Translate.
extern const char* const kFullMask;

void Render(cal_comparray* c, cal_miscinfo* misc, array_t* errors, array_t* earlier,
            cal_compfmt* f, const char* mask, protstream* stream);

}  // namespace zrmarkup
