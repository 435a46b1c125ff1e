/*
 * Checks mkgmtime against known UTC instants while the process runs in a distant zone, so a
 * conversion that used local time would miss the wanted values.
 */
#include "mkgmtime.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Fields go in unchecked: January 32 reaches mkgmtime as tm_mday 32 and must count as February 1.
struct tm Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = 1;  // ignored
  return tm;
}

TEST(MkgmtimeTest, InverseOfUtcConversionIndependentOfTheLocalZone) {
  setenv("TZ", "America/Los_Angeles", 1);
  tzset();
  const struct {
    const char* name;
    struct tm tm;
    long long want;
  } rows[] = {
      {"epoch", Utc(1970, 1, 1, 0, 0, 0), 0},
      {"2004 example", Utc(2004, 3, 15, 14, 30, 0), 1079361000},
      {"leap day", Utc(2004, 2, 29, 0, 0, 0), 1078012800},
      {"beyond 2038 does not wrap", Utc(2040, 1, 1, 0, 0, 0), 2208988800LL},
      {"before 1970", Utc(1969, 12, 31, 23, 59, 0), -60},
      {"normalises day 32", Utc(2004, 1, 32, 0, 0, 0), 1075593600},
  };
  // Each row is copied because mkgmtime writes tm_isdst through its argument and the table is
  // const.
  for (auto row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<long long>(mkgmtime(&row.tm)), row.want);
    EXPECT_EQ(row.tm.tm_isdst, 0);
  }
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(mkgmtime(nullptr), static_cast<time_t>(-1));
}

}  // namespace
