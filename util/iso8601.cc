// ISO 8601 date and date-time texts: printing, checking and reading.
#include "iso8601.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/caltime_internal.h"
#include "mkgmtime.h"
#include "torvo.h"

extern "C" {
const int cal_time_DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const int cal_time_DAYS_IN_MONTH_LEAP[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
}

namespace caltime {

// The Gregorian rule: the same as "divisible by 4" for every year a 32-bit time_t can
// reach, and still right beyond 2038 (2100 is not a leap year).
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  return (IsLeapYear(year) ? cal_time_DAYS_IN_MONTH_LEAP : cal_time_DAYS_IN_MONTH)[month - 1];
}

bool Explode(time_t t, bool local, struct tm* tm) {
  return (local ? mtlocaltime(&t, tm) : mtgmtime(&t, tm)) != nullptr;
}

namespace {

// The UTC calendar fields of t by arithmetic (days to civil date in the proleptic
// Gregorian calendar), as gmtime gives them, without its time-zone lock; false past
// the years a time_t's day count can name.
bool ExplodeUtc(time_t t, struct tm* tm) {
  constexpr int64_t kDay = 86400;
  const int64_t secs = static_cast<int64_t>(t);
  int64_t days = secs / kDay;
  int64_t rem = secs % kDay;
  if (rem < 0) {
    rem += kDay;
    days--;
  }
  // Days from 0000-03-01, in 400-year eras of 146097 days.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t year = yoe + era * 400 + (mp >= 10 ? 1 : 0);
  if (year < INT_MIN + 1900 || year > INT_MAX) return false;
  tm->tm_year = static_cast<int>(year - 1900);
  tm->tm_mon = static_cast<int>(mp < 10 ? mp + 2 : mp - 10);
  tm->tm_mday = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  tm->tm_hour = static_cast<int>(rem / 3600);
  tm->tm_min = static_cast<int>(rem / 60 % 60);
  tm->tm_sec = static_cast<int>(rem % 60);
  return true;
}

// "00" to "99", two bytes each.
constexpr struct Pairs {
  char text[200];
  constexpr Pairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
} kPairs;

// Writes v (0 to 99) as two digits.
char* Put2(char* p, int v) {
  std::memcpy(p, kPairs.text + 2 * v, 2);
  return p + 2;
}

}  // namespace

bool Format(time_t t, bool local, Form form, char* buf) {
  struct tm tm;
  const bool exploded = local ? Explode(t, true, &tm) : ExplodeUtc(t, &tm);
  if (!exploded || tm.tm_year < -1900 || tm.tm_year > 9999 - 1900) {
    buf[0] = '\0';
    return false;
  }
  const int year = tm.tm_year + 1900;
  char* p = Put2(Put2(buf, year / 100), year % 100);
  p = Put2(Put2(p, tm.tm_mon + 1), tm.tm_mday);
  if (form != Form::kDate) {
    *p++ = 'T';
    // A leap second (60) as gmtime may give it is two digits too.
    p = Put2(Put2(Put2(p, tm.tm_hour), tm.tm_min), tm.tm_sec);
    if (form == Form::kUtcDateTime) *p++ = 'Z';
  }
  *p = '\0';
  return true;
}

bool ReadDateText(const char* text, struct tm* tm, bool* date_only) {
  if (text == nullptr) return false;
  size_t n = std::strlen(text);
  *date_only = n == 8;
  if (n != 8 && n <= 14) return false;
  int y, mo, d, h = 0, mi = 0, s = 0;
  if (cal_time_atoi_size(text, 4, &y) || cal_time_atoi_size(text + 4, 2, &mo) ||
      cal_time_atoi_size(text + 6, 2, &d))
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > DaysInMonth(y, mo)) return false;
  if (n != 8) {
    if (cal_time_atoi_size(text + 9, 2, &h) || cal_time_atoi_size(text + 11, 2, &mi) ||
        cal_time_atoi_size(text + 13, 2, &s))
      return false;
    if (h > 23 || mi > 59 || s > 59) return false;
  }
  *tm = {};
  tm->tm_year = y - 1900;
  tm->tm_mon = mo - 1;
  tm->tm_mday = d;
  tm->tm_hour = h;
  tm->tm_min = mi;
  tm->tm_sec = s;
  return true;
}

}  // namespace caltime

extern "C" int cal_time_timet_to_date(time_t t, char* buf) {
  if (buf == nullptr) return 1;
  return caltime::Format(t, true, caltime::Form::kDateTime, buf) ? 0 : 1;
}

extern "C" int cal_time_timet_to_gmtdate(time_t t, char* buf) {
  if (buf == nullptr) return 1;
  return caltime::Format(t, false, caltime::Form::kDateTime, buf) ? 0 : 1;
}

extern "C" int cal_time_timet_to_datez(time_t t, char* buf) {
  if (buf == nullptr) return 1;
  return caltime::Format(t, false, caltime::Form::kUtcDateTime, buf) ? 0 : 1;
}

extern "C" int cal_time_timet_to_dateAllDay(time_t t, char* buf) {
  if (buf == nullptr) return 1;
  return caltime::Format(t, true, caltime::Form::kDate, buf) ? 0 : 1;
}

extern "C" int cal_time_timet_to_datezAllDay(time_t t, char* buf) {
  if (buf == nullptr) return 1;
  return caltime::Format(t, false, caltime::Form::kDate, buf) ? 0 : 1;
}

extern "C" int cal_time_minutes_to_tzOffsetString(int minutes, char* buf) {
  if (buf == nullptr) return 0;
  long long m = minutes;
  long long a = m < 0 ? -m : m;
  if (a / 60 > 99) {
    buf[0] = '\0';
    return 0;
  }
  return std::snprintf(buf, 6, "%s%.2lld%.2lld", m < 0 ? "-" : "+", a / 60, a % 60);
}

extern "C" int cal_time_getModifier(const char* text) {
  if (text == nullptr || *text == '\0') return 1;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 1 || v > 4) return 1;
  return static_cast<int>(v);
}

extern "C" int cal_time_atoi_size(const char* text, int width, int* value_out) {
  if (text == nullptr || value_out == nullptr) return 2;
  long long v = 0;
  for (int i = 0; i < width; ++i) {
    if (text[i] < '0' || text[i] > '9') return 2;
    v = v * 10 + (text[i] - '0');
    if (v > INT_MAX) return 2;
  }
  *value_out = static_cast<int>(v);
  return 0;
}

extern "C" int cal_time_isValidDateOrDateTimeString(const char* text) {
  struct tm tm;
  bool date_only;
  return caltime::ReadDateText(text, &tm, &date_only) ? 1 : 0;
}

extern "C" int cal_time_isValidDateOnlyString(const char* text) {
  return cal_time_isValidDateOrDateTimeString(text) == 1 && std::strlen(text) == 8 ? 1 : 0;
}

extern "C" int cal_time_datez_to_timet_helper(const char* text, time_t* t_out, int* date_only_out,
                                              int utc) {
  struct tm tm;
  bool date_only = false;
  bool valid = caltime::ReadDateText(text, &tm, &date_only);
  if (date_only_out != nullptr) *date_only_out = date_only ? 1 : 0;
  if (!valid || t_out == nullptr) return 2;
  bool as_utc = utc != 0 || (std::strlen(text) == 16 && text[15] == 'Z');
  if (as_utc) {
    *t_out = mkgmtime(&tm);
  } else {
    // Let the C library find whether daylight-saving time applies on that day: a
    // flag of 0 would read every summer time one hour late.
    tm.tm_isdst = -1;
    *t_out = mktime(&tm);
  }
  return 0;
}

extern "C" int cal_time_datez_to_timet(const char* text, time_t* t_out, int* date_only_out) {
  return cal_time_datez_to_timet_helper(text, t_out, date_only_out, 0);
}

extern "C" int cal_time_datez_to_gmt_timet(const char* text, time_t* t_out, int* date_only_out) {
  return cal_time_datez_to_timet_helper(text, t_out, date_only_out, 1);
}
