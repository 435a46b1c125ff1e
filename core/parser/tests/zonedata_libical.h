// libical's own zone data (the system's zoneinfo), kept apart from the parser's headers,
// whose keyword names clash with libical's.
#pragma once

#include <ctime>

namespace parsertest {

// The UTC offset in seconds libical's built-in zone tzid gives at t; false when it has
// no such zone.
bool LibicalOffset(const char* tzid, time_t t, int* offset);

}  // namespace parsertest
