// Helpers shared by the files of the administration library.
#pragma once

#include <string>

namespace zradm {

// The name a message gives a program: the store's "keeperd.pl" shows as "keeperd".
const char* DisplayName(const char* program);

// Whether the service's program is an executable file in the working directory (a
// service whose program is not installed is not available).
bool ProgramAvailable(const char* program);

}  // namespace zradm
