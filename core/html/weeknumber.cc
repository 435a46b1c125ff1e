// Week numbers of dates: ISO 8601 weeks (Monday first; week 1 holds the year's first
// Thursday), the weeks of RFC 5545 with WKST=MO.
#include <cstring>

#include "pageview.h"

namespace {

// Days since 1970-01-01 of a civil date.
long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// 1 Monday ... 7 Sunday.
int IsoWeekday(long days) {
  long r = (days + 3) % 7;  // 1970-01-01 was a Thursday
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

int WeeksInYear(long y) {
  int jan1 = IsoWeekday(DaysFromCivil(y, 1, 1));
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return jan1 == 4 || (leap && jan1 == 3) ? 53 : 52;
}

bool ReadDigits(const char* text, size_t at, size_t width, unsigned* out) {
  unsigned v = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

extern "C" unsigned calculateWeekNumber(const char* date, const char*) {
  unsigned y = 0, m = 0, d = 0;
  if (date == nullptr || strlen(date) < 8 || !ReadDigits(date, 0, 4, &y) ||
      !ReadDigits(date, 4, 2, &m) || !ReadDigits(date, 6, 2, &d) || m < 1 || m > 12 || d < 1 ||
      d > 31)
    return 0;
  long days = DaysFromCivil(y, m, d);
  long ordinal = days - DaysFromCivil(y, 1, 1) + 1;
  long week = (ordinal - IsoWeekday(days) + 10) / 7;
  if (week < 1) return static_cast<unsigned>(WeeksInYear(static_cast<long>(y) - 1));
  if (week > WeeksInYear(y)) return 1;
  return static_cast<unsigned>(week);
}
