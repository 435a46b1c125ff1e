// mkgmtime: broken-down UTC time to seconds since the epoch.
#include "mkgmtime.h"

#include <errno.h>

extern "C" time_t mkgmtime(struct tm* tm) {
  if (tm == nullptr) return static_cast<time_t>(-1);
  tm->tm_isdst = 0;
  errno = 0;
  return timegm(tm);
}
