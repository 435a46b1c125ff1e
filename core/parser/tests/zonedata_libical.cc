/*
 * Gives a second opinion on UTC offsets by asking libical about t as a UTC time; an unknown zone
 * leaves *offset untouched.
 */
#include "zonedata_libical.h"

#include <libical/ical.h>

namespace parsertest {

bool LibicalOffset(const char* tzid, time_t t, int* offset) {
  icaltimezone* zone = icaltimezone_get_builtin_timezone(tzid);
  if (zone == nullptr) return false;
  icaltimetype at = icaltime_from_timet_with_zone(t, 0, icaltimezone_get_utc_timezone());
  int daylight = 0;
  *offset = icaltimezone_get_utc_offset_of_utc_time(zone, &at, &daylight);
  return true;
}

}  // namespace parsertest
