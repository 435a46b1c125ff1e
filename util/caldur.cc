// ISO 8601 durations: parsing, printing and calendar arithmetic.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/caltime_internal.h"
#include "iso8601.h"
#include "mkgmtime.h"
#include "torvo.h"

namespace {

// Converts duration texts to counts and back, and applies them to times in two ways. Parse splits
// a text into date and time parts, ParsePart finds the designators and ParseCount reads the digits
// between them. cal_time_addDurationToTimeT works on local broken-down time and leaves carrying to
// mktime, while cal_addLogicalDurationToLocalISO works on the UTC calendar in steps of years,
// months and then seconds, correcting the day when the target month is too short. In a duration
// the counts carry no sign of their own; the sign field gives the direction.
bool ParseCount(const char* begin, const char* end, int32_t* out) {
  if (begin == end) return false;
  int64_t v = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > INT32_MAX) return false;  // the counts are 32-bit fields
  }
  *out = static_cast<int32_t>(v);
  return true;
}

// One part of a duration with the designators d[0..2] in this order ("YMD" or "HMS").
bool ParsePart(const char* begin, const char* end, const char* d, int32_t out[3]) {
  out[0] = out[1] = out[2] = 0;
  if (begin == end) return true;
  const char* prev = begin;
  const char* last = nullptr;
  // Each count runs from behind the previous designator to its own. "1Y6M" gives 1 and 6; in
  // "6M1Y" the year's count would be "6M1", which ParseCount rejects.
  for (int i = 0; i < 3; ++i) {
    const auto* at = static_cast<const char*>(std::memchr(begin, d[i], static_cast<size_t>(end - begin)));
    if (at == nullptr) continue;
    if (at < prev || !ParseCount(prev, at, &out[i])) return false;
    prev = at + 1;
    last = at;
  }
  // The part must end with a designator, so trailing digits as in "1Y6" and a repeated one as in
  // "1Y2Y" fail.
  return last != nullptr && last == end - 1;
}

bool Parse(const char* text, CAL_TIME_DURATION* out) {
  size_t n = std::strlen(text);
  // The shortest forms, such as "P1D", have three characters.
  if (n < 3) return false;
  int32_t sign;
  const char* body;
  if (text[0] == 'P') {
    sign = CAL_TIME_DURATION_POSITIVE;
    body = text + 1;
  } else if ((text[0] == '-' || text[0] == '+') && text[1] == 'P') {
    sign = text[0] == '-' ? CAL_TIME_DURATION_NEGATIVE : CAL_TIME_DURATION_POSITIVE;
    body = text + 2;
  } else {
    return false;
  }
  const char* end = text + n;
  *out = {};
  out->sign = sign;
  // Weeks stand alone: "P2W" is accepted, while "P1W2D" fails because "W" is not the last
  // character.
  if (std::strchr(text, 'W') != nullptr) {
    if (end[-1] != 'W') return false;
    return ParseCount(body, end - 1, &out->weeks);
  }
  const char* t = std::strchr(body, 'T');
  int32_t date[3], time[3];
  if (!ParsePart(body, t != nullptr ? t : end, "YMD", date)) return false;
  if (t != nullptr && !ParsePart(t + 1, end, "HMS", time)) return false;
  // ParsePart has not run for the time here, so the array would otherwise be read uninitialised.
  if (t == nullptr) time[0] = time[1] = time[2] = 0;
  out->years = date[0];
  out->months = date[1];
  out->days = date[2];
  out->hours = time[0];
  out->minutes = time[1];
  out->seconds = time[2];
  return true;
}

// The fields of struct tm are ints, so sums are made in 64 bits and checked before they are
// narrowed.
bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// The UTC month (1-12) of t, 0 when it cannot be had.
int UtcMonth(time_t t) {
  struct tm tm;
  return caltime::Explode(t, false, &tm) ? tm.tm_mon + 1 : 0;
}

// Adds years and months to t on the UTC calendar (the wall clock of the text).
bool AddCalendar(time_t* t, int64_t years, int64_t months) {
  struct tm tm;
  if (!caltime::Explode(*t, false, &tm)) return false;
  int64_t y = tm.tm_year + years, m = tm.tm_mon + months;
  // The month may lie outside 0 to 11 here: December (11) plus 2 months hands 13 to mkgmtime.
  if (!FitsInt(y) || !FitsInt(m)) return false;
  tm.tm_year = static_cast<int>(y);
  tm.tm_mon = static_cast<int>(m);
  *t = mkgmtime(&tm);
  return true;
}

// Steps t one day at a time until its month is the wanted one (at most a month's worth).
void StepToMonth(time_t* t, int wanted, bool backwards) {
  // Fixed steps of 86400 seconds keep the time of day because UTC has no daylight-saving shifts.
  for (int i = 0; i < 31 && UtcMonth(*t) != wanted; ++i) *t += backwards ? -86400 : 86400;
}

}  // namespace

extern "C" int cal_time_buf_to_duration(const char* text, CAL_TIME_DURATION* duration) {
  if (duration == nullptr) return 1;
  // Parsing into a local keeps half-read counts away from the caller; on bad text only the sign of
  // *duration changes.
  CAL_TIME_DURATION parsed;
  if (text == nullptr || !Parse(text, &parsed)) {
    duration->sign = CAL_TIME_DURATION_INVALID;
    return 2;
  }
  *duration = parsed;
  return 0;
}

extern "C" void cal_time_duration_to_buf(const CAL_TIME_DURATION* d, char* buf) {
  if (d == nullptr || buf == nullptr) return;
  if (d->sign == CAL_TIME_DURATION_INVALID) {
    std::strcpy(buf, "invalid duration");
    return;
  }
  const char* sign = d->sign == CAL_TIME_DURATION_NEGATIVE ? "-" : "";
  // A week count is printed alone, in the form that Parse reads back; the other counts are not
  // looked at.
  if (d->weeks != 0) {
    std::snprintf(buf, CAL_TIME_DURATION_BUFSIZE, "%sP%dW", sign, static_cast<int>(d->weeks));
    return;
  }
  std::string s = std::string(sign) + "P";
  auto add = [&s](int32_t v, char designator) {
    if (v != 0) s += std::to_string(v) + designator;
  };
  add(d->years, 'Y');
  add(d->months, 'M');
  add(d->days, 'D');
  // "T" only in front of a time count: "P1DT" and "PT" are not valid iCalendar.
  if (d->hours != 0 || d->minutes != 0 || d->seconds != 0) {
    s += 'T';
    add(d->hours, 'H');
    add(d->minutes, 'M');
    add(d->seconds, 'S');
  } else if (d->years == 0 && d->months == 0 && d->days == 0) {
    // A duration of zero still needs one count, so it prints as "PT0S".
    s += "T0S";
  }
  std::snprintf(buf, CAL_TIME_DURATION_BUFSIZE, "%s", s.c_str());
}

extern "C" int cal_time_FreeDuration(CAL_TIME_DURATION** duration_inout) {
  if (duration_inout != nullptr) {
    // The duration must come from the malloc family, as it is released with free.
    std::free(*duration_inout);
    *duration_inout = nullptr;
  }
  return 0;
}

extern "C" int cal_time_addDurationToTimeT(const CAL_TIME_DURATION* d, time_t t, time_t* t_out) {
  if (d == nullptr || t_out == nullptr || d->sign == CAL_TIME_DURATION_INVALID) return 1;
  struct tm tm;
  // A time that cannot be broken down or a field that overflows gives -1 in *t_out with result 0,
  // so the result alone does not show success.
  if (mtlocaltime(&t, &tm) == nullptr) {
    *t_out = static_cast<time_t>(-1);
    return 0;
  }
  int64_t f = d->sign == CAL_TIME_DURATION_POSITIVE ? 1 : -1;
  // f is 64-bit, so products and sums cannot overflow before FitsInt checks them. Fields may leave
  // their usual range: 31 January plus one month becomes 31 February, which mktime carries into
  // March.
  int64_t sec = tm.tm_sec + f * d->seconds, min = tm.tm_min + f * d->minutes,
          hour = tm.tm_hour + f * d->hours,
          day = tm.tm_mday + f * (static_cast<int64_t>(d->days) + 7 * static_cast<int64_t>(d->weeks)),
          mon = tm.tm_mon + f * d->months, year = tm.tm_year + f * d->years;
  if (!FitsInt(sec) || !FitsInt(min) || !FitsInt(hour) || !FitsInt(day) || !FitsInt(mon) ||
      !FitsInt(year)) {
    *t_out = static_cast<time_t>(-1);
    return 0;
  }
  tm.tm_sec = static_cast<int>(sec);
  tm.tm_min = static_cast<int>(min);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_mday = static_cast<int>(day);
  tm.tm_mon = static_cast<int>(mon);
  tm.tm_year = static_cast<int>(year);
  *t_out = mktime(&tm);  // the daylight-saving flag stays as the breakdown gave it
  return 0;
}

extern "C" int cal_time_calculateDurationBetweenTimes(CAL_TIME_DURATION* d, time_t a, time_t b) {
  if (d == nullptr) return 1;
  *d = {};
  d->sign = a < b ? CAL_TIME_DURATION_POSITIVE : CAL_TIME_DURATION_NEGATIVE;
  // |b - a| without overflow: time_t is 64-bit, the difference is held unsigned.
  uint64_t diff = a < b ? static_cast<uint64_t>(b) - static_cast<uint64_t>(a)
                        : static_cast<uint64_t>(a) - static_cast<uint64_t>(b);
  uint64_t days = diff / 86400;
  // The day count must fit its 32-bit field; a longer span is marked invalid instead of being cut.
  if (days > INT32_MAX) {
    d->sign = CAL_TIME_DURATION_INVALID;
    return 1;
  }
  // Days are the largest unit used. A difference of 93784 seconds gives 1 day, 2 hours, 3 minutes
  // and 4 seconds.
  d->days = static_cast<int32_t>(days);
  d->hours = static_cast<int32_t>(diff % 86400 / 3600);
  d->minutes = static_cast<int32_t>(diff % 3600 / 60);
  d->seconds = static_cast<int32_t>(diff % 60);
  return 0;
}

extern "C" int cal_addLogicalDurationToLocalISO(const char* duration_text,
                                                const char* datetime_text, time_t* t_out,
                                                char** text_out) {
  if (duration_text == nullptr || datetime_text == nullptr || t_out == nullptr ||
      text_out == nullptr || *text_out == nullptr)
    return 1;
  if (std::strlen(datetime_text) < 15) return 2;
  // The first 15 characters hold date and time as in 20240229T120000; a "Z" behind them is
  // dropped.
  std::string local(datetime_text, 15);
  time_t t;
  int date_only = 0;
  if (cal_time_datez_to_gmt_timet(local.c_str(), &t, &date_only) != 0) return 2;
  CAL_TIME_DURATION d;
  if (cal_time_buf_to_duration(duration_text, &d) != 0) return 2;
  bool adding = d.sign == CAL_TIME_DURATION_POSITIVE;
  int64_t f = adding ? 1 : -1;

  // Whole years inside the month count move to the year step, so "P18M" is applied as 1 year and
  // then 6 months.
  int64_t years = static_cast<int64_t>(d.years) + d.months / 12;
  if (years != 0) {
    // The month is read from the text, before the year step can move the date. 29 February 2024
    // plus "P1Y1M" becomes 1 March 2025, goes back to 28 February, and then ends on 28 March.
    bool was_february = local.compare(4, 2, "02") == 0;
    if (!AddCalendar(&t, f * years, 0)) return 2;
    // 29 February plus one year is 28 February.
    if (was_february && UtcMonth(t) != 2) StepToMonth(&t, 2, true);
  }
  int months = d.months % 12;
  if (months != 0) {
    int start = UtcMonth(t);
    if (!AddCalendar(&t, 0, f * months)) return 2;
    // The wanted month is worked out apart from the date and wrapped into 1 to 12: November plus 3
    // gives 14, so 2. A different month after AddCalendar shows that the day ran over.
    int expected = adding ? start + months : start - months;
    if (expected > 12) expected -= 12;
    if (expected < 1) expected += 12;
    int now = UtcMonth(t);
    // 31 January plus one month is the last day of February.
    if (now != expected) StepToMonth(&t, expected, expected < now);
  }
  // Weeks, days and times have a fixed length on the UTC calendar, so they are added as one sum:
  // "P1DT2H" is 26 hours, or 93600 seconds.
  int64_t seconds = ((static_cast<int64_t>(d.weeks) * 168 + static_cast<int64_t>(d.days) * 24 +
                      d.hours) * 3600) + static_cast<int64_t>(d.minutes) * 60 + d.seconds;
  t += static_cast<time_t>(f * seconds);

  char text[16];
  if (cal_time_timet_to_gmtdate(t, text) != 0) return 2;
  *t_out = t;
  // The caller's buffer must hold 16 bytes. Both outputs are written only after the conversion has
  // succeeded, so a failure leaves them unchanged.
  std::memcpy(*text_out, text, sizeof text);
  return 0;
}
