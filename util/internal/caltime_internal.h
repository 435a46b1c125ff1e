// Shared internals of the ISO 8601 functions; not exported.
#pragma once

#include <time.h>

namespace caltime {

enum class Form { kDateTime, kUtcDateTime, kDate };

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// The local or UTC broken-down time of t.
bool Explode(time_t t, bool local, struct tm* tm);
// Writes t in a text form; false (empty buffer) when its year is outside 0-9999.
bool Format(time_t t, bool local, Form form, char* buf);
// Checks a date or date-time text and fills the broken-down time (isdst 0).
bool ReadDateText(const char* text, struct tm* tm, bool* date_only);

}  // namespace caltime
