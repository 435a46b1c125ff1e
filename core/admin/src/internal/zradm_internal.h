// Helpers shared by the files of the administration library.
#pragma once

#include <time.h>

#include <string>

namespace zradm {

// The name a message gives a program: the store's "keeperd.pl" shows as "keeperd".
const char* DisplayName(const char* program);

// Whether the service's program is an executable file in the working directory (a
// service whose program is not installed is not available).
bool ProgramAvailable(const char* program);

// An ISO 8601 basic date-time into *out (a time without "Z" is UTC); NULL or "0"
// leave *out. 1, or 0 when the text does not convert.
int SetTime(const char* text, time_t* out);

}  // namespace zradm
