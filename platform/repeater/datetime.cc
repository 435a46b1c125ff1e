// Date-time texts: reading the ISO 8601 basic forms, their fields, UTC offsets.
#include <cstdio>

#include "internal/repeater_internal.h"
#include "repeater.h"

namespace repeater {
namespace {

// Stops at the first character that is no digit, the terminating zero included, so it does not
// read past a short text. value is written only on success.
bool Digits(const char* text, int width, int* value) {
  int v = 0;
  for (int i = 0; i < width; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, as it indexes the table; ParseText checks that before it calls.
int DaysInMonth(int64_t year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Rounds down where C++ division rounds toward zero: for -1 and 86400 the quotient is 0 with a
// remainder of opposite sign, so the result is -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Works on local copies and writes wall and kind only once everything has passed, so a refused
// text leaves the caller's values alone.
bool ParseText(const char* text, DayCheck check, WallTime* wall, TextKind* kind) {
  if (text == nullptr) return false;
  // Counting stops at 17, which is already no valid length, so a long text is not scanned to its
  // end.
  size_t length = 0;
  while (length < 17 && text[length] != '\0') ++length;
  WallTime w;
  if (length != 8 && length != 15 && length != 16) return false;
  if (!Digits(text, 4, &w.year) || !Digits(text + 4, 2, &w.month) ||
      !Digits(text + 6, 2, &w.day))
    return false;
  TextKind k = TextKind::kDate;
  if (length > 8) {
    if (!Digits(text + 9, 2, &w.hour) || !Digits(text + 11, 2, &w.minute) ||
        !Digits(text + 13, 2, &w.second))
      return false;
    k = length == 16 && text[15] == 'Z' ? TextKind::kUtc : TextKind::kWallClock;
  }
  if (w.month < 1 || w.month > 12 || w.day < 1 || w.hour > 23 || w.minute > 59 ||
      w.second > 59)
    return false;
  // February 31 passes with kUpTo31 but not with kExists, where the limit is 28 or 29. The month
  // has been checked by now.
  const int last = check == DayCheck::kExists ? DaysInMonth(w.year, w.month) : 31;
  if (w.day > last) return false;
  *wall = w;
  *kind = k;
  return true;
}

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // is the last day of its year.
  year -= month <= 2;
  // An era is 400 years or 146097 days. Rounding down keeps yoe within 0 to 399 for negative years
  // too.
  const int64_t era = FloorDiv(year, 400);
  const int64_t yoe = year - era * 400;
  // For 1970-01-01 the year is now 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097
  // + 135080 - 719468 gives day 0.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t doe = days - era * 146097;
  // The divisions take out the leap days before dividing by 365. Day 0 has doe 135080, which gives
  // (135080 - 92 + 3 - 0) / 365 = 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp is the month counted from March as 0, so 10 is January, which also moves the year on by
  // one.
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2);
}

int64_t WallToSeconds(const WallTime& wall) {
  return DaysFromCivil(wall.year, wall.month, wall.day) * 86400 + wall.hour * 3600 +
         wall.minute * 60 + wall.second;
}

WallTime SecondsToWall(int64_t seconds) {
  // Rounding down keeps rest within 0 to 86399: second -1 is day -1 with rest 86399, which reads
  // 1969-12-31T23:59:59.
  const int64_t days = FloorDiv(seconds, 86400);
  const int64_t rest = seconds - days * 86400;
  WallTime w;
  int64_t year = 0;
  CivilFromDays(days, &year, &w.month, &w.day);
  // Years beyond int are clamped out of the 0-9999 range that texts can hold.
  w.year = year > 99999 ? 99999 : year < -99999 ? -99999 : static_cast<int>(year);
  w.hour = static_cast<int>(rest / 3600);
  w.minute = static_cast<int>(rest % 3600 / 60);
  w.second = static_cast<int>(rest % 60);
  return w;
}

bool FormatWall(const WallTime& wall, char* buf) {
  // A year outside four digits would not fit: the text takes 15 characters and the terminating
  // zero fills the 16th. buf is untouched on false.
  if (wall.year < 0 || wall.year > 9999) return false;
  std::snprintf(buf, 16, "%04d%02d%02dT%02d%02d%02d", wall.year, wall.month, wall.day,
                wall.hour, wall.minute, wall.second);
  return true;
}

}  // namespace repeater

using repeater::DayCheck;
using repeater::TextKind;
using repeater::WallTime;

extern "C" OVK_EXPORT int datetime_IsParseable(const char* text) {
  WallTime wall;
  TextKind kind;
  return repeater::ParseText(text, DayCheck::kExists, &wall, &kind) ? 1 : 0;
}

// Returns -1 both for a text that cannot be read and for an unknown field.
extern "C" OVK_EXPORT int datetime_get(const char* text, int field) {
  WallTime w;
  TextKind kind;
  if (!repeater::ParseText(text, DayCheck::kExists, &w, &kind)) return -1;
  switch (field) {
    case DATETIME_YEAR:
      return w.year;
    case DATETIME_MONTH:
      // Months are given from 0 for January, unlike in WallTime.
      return w.month - 1;
    case DATETIME_DATE:
      return w.day;
    case DATETIME_DAY_OF_WEEK: {
      // 1970-01-01 was a Thursday (5).
      const int64_t days = repeater::DaysFromCivil(w.year, w.month, w.day);
      // Day 0 gives 4 % 7 + 1 = 5. Adding 7 and taking the remainder again keeps days before 1970
      // within 1 to 7.
      return static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;
    }
    case DATETIME_DAY_OF_WEEK_IN_MONTH:
      // Counts which one of its weekday in the month the day is: days 1 to 7 give 1, day 15 gives
      // 3.
      return (w.day - 1) / 7 + 1;
    case DATETIME_HOUR_OF_DAY:
      return w.hour;
    case DATETIME_MINUTE:
      return w.minute;
    case DATETIME_SECOND:
      return w.second;
    default:
      return -1;
  }
}

extern "C" OVK_EXPORT int datetime_parseUTCOffset(const char* text, int* hours, int* minutes) {
  // 1 means a missing output pointer, 2 an unreadable text. In the second case both outputs have
  // already been set to 0.
  if (hours == nullptr || minutes == nullptr) return 1;
  *hours = 0;
  *minutes = 0;
  if (text == nullptr || (text[0] != '+' && text[0] != '-')) return 2;
  size_t length = 1;
  while (length < 8 && text[length] != '\0') ++length;
  int h = 0;
  int m = 0;
  int s = 0;
  // The lengths are those of "+HHMM" and "+HHMMSS", sign included.
  if (length != 5 && length != 7) return 2;
  if (!repeater::Digits(text + 1, 2, &h) || !repeater::Digits(text + 3, 2, &m) ||
      (length == 7 && !repeater::Digits(text + 5, 2, &s)))
    return 2;
  if (m > 59 || s > 59) return 2;
  // The sign goes to both parts, so "-0330" gives -3 and -30. Seconds are checked but not
  // returned.
  const int sign = text[0] == '-' ? -1 : 1;
  *hours = sign * h;
  *minutes = sign * m;
  return 0;
}
