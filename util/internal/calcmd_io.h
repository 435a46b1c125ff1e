// The command shell's module-wide descriptors and its printing helper.
#pragma once

#include <prio.h>

namespace calcmd_internal {

// The output descriptor (standard output until calcmd_Init opens one) and the error
// descriptor.
PRFileDesc* Out();
PRFileDesc* Err();
void SetOut(PRFileDesc* fd);
// Closes the output descriptor unless it is standard output.
void CloseOut();

void Print(PRFileDesc* fd, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace calcmd_internal
