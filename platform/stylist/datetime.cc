// DateTime over ICU.
#include <unicode/ucal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "stylist_date.h"

namespace {

// Keeps a moment and its time zone in one ICU calendar, which the constructors open, the month and
// day steps move and the destructor closes. Text comes in as YYYYMMDD or YYYYMMDDTHHMMSS, the
// longer form with an optional Z, and goes out with no zone mark. The calendar pointer is null
// when ICU could not open one, so the methods that use it test it first.
UCalendar* Cal(void* c) { return static_cast<UCalendar*>(c); }

UCalendar* Open(const std::u16string& zone) {
  UErrorCode status = U_ZERO_ERROR;
  // A null zone makes ICU take the default zone; a new calendar starts at the current time.
  UCalendar* cal = ucal_open(zone.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
                             zone.empty() ? 0 : static_cast<int32_t>(zone.size()), "en_US",
                             UCAL_GREGORIAN, &status);
  return U_FAILURE(status) ? nullptr : cal;
}

bool Digits(const std::string& s, size_t from, size_t count) {
  if (s.size() < from + count) return false;
  for (size_t i = from; i < from + count; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// Digits must have accepted the range first, since std::stoi throws on text that does not start
// with a number.
int Num(const std::string& s, size_t from, size_t count) {
  return std::stoi(s.substr(from, count));
}

}  // namespace

DateTime::DateTime() : calendar_(Open(std::u16string())) {}

DateTime::DateTime(const String& iso, const String& zone) : calendar_(nullptr) {
  std::string text = iso.utf8();
  bool utc = text.size() == 16 && text[15] == 'Z';
  std::u16string id = zone.utf16();
  // An id ICU does not know is read as UTC.
  UErrorCode status = U_ZERO_ERROR;
  UChar canonical[128];
  UBool system = false;
  // Called only to learn whether ICU knows the id; the canonical name itself is not used.
  ucal_getCanonicalTimeZoneID(reinterpret_cast<const UChar*>(id.data()),
                              static_cast<int32_t>(id.size()), canonical, 128, &system, &status);
  if (U_FAILURE(status) || id.empty()) id = u"UTC";
  status = U_ZERO_ERROR;
  calendar_ = Open(id);
  if (calendar_ == nullptr) return;
  bool date = (text.size() == 8 && Digits(text, 0, 8)) ||
              ((text.size() == 15 || utc) && Digits(text, 0, 8) && text[8] == 'T' &&
               Digits(text, 9, 6));
  if (!date) {
    // Text of any other shape becomes the epoch, shown in the chosen zone.
    ucal_setMillis(Cal(calendar_), 0, &status);
    return;
  }
  int h = 0, mi = 0, s = 0;
  if (text.size() >= 15) {
    h = Num(text, 9, 2);
    mi = Num(text, 11, 2);
    s = Num(text, 13, 2);
  }
  // A UTC text is read in UTC and then shown in the zone.
  UCalendar* reader = utc ? Open(u"UTC") : Cal(calendar_);
  if (reader == nullptr) return;
  // ucal_setDateTime leaves the milliseconds alone, so without this they would keep those of the
  // time the calendar was opened.
  ucal_clear(reader);
  // ICU months start at 0, so "01" is passed as 0. The calendar is lenient: "20240231" becomes 2
  // March 2024.
  ucal_setDateTime(reader, Num(text, 0, 4), Num(text, 4, 2) - 1, Num(text, 6, 2), h, mi, s,
                   &status);
  if (utc) {
    // Copies the instant, not the fields: "20240131T230000Z" in Europe/Berlin reads back as
    // 20240201T000000.
    ucal_setMillis(Cal(calendar_), ucal_getMillis(reader, &status), &status);
    ucal_close(reader);
  }
}

DateTime::~DateTime() {
  if (calendar_ != nullptr) ucal_close(Cal(calendar_));
}

String DateTime::getDefaultTimeZone() {
  UChar zone[128];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucal_getDefaultTimeZone(zone, 128, &status);
  if (U_FAILURE(status) || n <= 0 || n >= 128) return String("UTC");
  return String(std::u16string(reinterpret_cast<const char16_t*>(zone), static_cast<size_t>(n)));
}

String DateTime::toISO8601() const {
  if (calendar_ == nullptr) return String("19700101T000000");
  UErrorCode status = U_ZERO_ERROR;
  // The calls share one status, so after a failure the later ones do nothing.
  auto f = [&](UCalendarDateFields field) { return ucal_get(Cal(calendar_), field, &status); };
  char text[32];
  snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", f(UCAL_YEAR), f(UCAL_MONTH) + 1,
           f(UCAL_DATE), f(UCAL_HOUR_OF_DAY), f(UCAL_MINUTE), f(UCAL_SECOND));
  return String(text);
}

time_t DateTime::getTime() const {
  if (calendar_ == nullptr) return 0;
  UErrorCode status = U_ZERO_ERROR;
  UDate ms = ucal_getMillis(Cal(calendar_), &status);
  // ICU counts milliseconds; the cast drops the fraction, so 1999 ms gives 1.
  return static_cast<time_t>(ms / 1000.0);
}

void DateTime::nextMonth() {
  UErrorCode status = U_ZERO_ERROR;
  // Adding carries into the year and pins the day to the month's length: 31 January 2024 becomes
  // 29 February, and prevMonth then gives 29 January, not the 31st.
  if (calendar_ != nullptr) ucal_add(Cal(calendar_), UCAL_MONTH, 1, &status);
}

void DateTime::prevMonth() {
  UErrorCode status = U_ZERO_ERROR;
  if (calendar_ != nullptr) ucal_add(Cal(calendar_), UCAL_MONTH, -1, &status);
}

void DateTime::prevDay() {
  UErrorCode status = U_ZERO_ERROR;
  if (calendar_ != nullptr) ucal_add(Cal(calendar_), UCAL_DATE, -1, &status);
}

void DateTime::nextDay() {
  UErrorCode status = U_ZERO_ERROR;
  // Moves by calendar day, so the local hour is kept across a daylight saving change.
  if (calendar_ != nullptr) ucal_add(Cal(calendar_), UCAL_DATE, 1, &status);
}

int DateTime::getDayOfWeek() const {
  UErrorCode status = U_ZERO_ERROR;
  // ICU numbers the days from 1 for Sunday to 7 for Saturday, which leaves 0 free to mean no
  // calendar.
  return calendar_ != nullptr ? ucal_get(Cal(calendar_), UCAL_DAY_OF_WEEK, &status) : 0;
}
