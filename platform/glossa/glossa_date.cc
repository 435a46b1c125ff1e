// Localized date strings.
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "glossa.h"
#include "internal/glossa_internal.h"

namespace {

// The zone of a date string: the system's own table when a procedure was given,
// else ICU's zone data; UTC for an unknown zone.
icu::TimeZone* ZoneFor(const char* tzid, time_t t) {
  // The procedure reports success with 0. Any other result, or an offset of 24 hours or 60 minutes
  // and more, falls through to ICU's zone data.
  GLOSSA_TimeZoneProc proc = glossa::CurrentSettings().tzproc;
  if (proc != nullptr) {
    unsigned int hours = 0, minutes = 0;
    char sign = '+';
    if (proc(tzid, t, &hours, &minutes, &sign) == 0 && hours < 24 && minutes < 60) {
      // Hours 8 and minutes 0 give 28800000 ms, and a sign other than '+' makes that -28800000,
      // west of Greenwich.
      int32_t ms = static_cast<int32_t>((hours * 3600 + minutes * 60) * 1000);
      return new icu::SimpleTimeZone(sign == '+' ? ms : -ms,
                                     icu::UnicodeString::fromUTF8(tzid != nullptr ? tzid : "GMT"));
    }
  }
  if (tzid != nullptr && *tzid != '\0') {
    icu::TimeZone* zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid));
    // ICU answers an unrecognised id with its "unknown" zone, not with null, so the result has to
    // be compared before it is used.
    if (zone != nullptr && *zone != icu::TimeZone::getUnknown()) return zone;
    delete zone;
  }
  return icu::TimeZone::createTimeZone("UTC");
}

}  // namespace

// An unknown or null language has id -1 and so no tag, which selects English. The result is UTF-8
// from malloc, or null on failure.
extern "C" char* GLOSSA_GetDateString(const char* language, const char* tzid, time_t t) {
  const char* tag = GLOSSA_GetRFC1766LanguageID(GLOSSA_GetIntLanguageID(language));
  if (tag == nullptr) tag = "en";
  UErrorCode err = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(tag, err);
  if (U_FAILURE(err)) {
    err = U_ZERO_ERROR;
    locale = icu::Locale::getEnglish();
  }
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, err));
  if (U_FAILURE(err)) return nullptr;
  // The skeleton names only the wanted fields; ICU picks their order, and "j" stands for the hour
  // cycle the locale prefers.
  icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("yMMMEdjmz"), err);
  if (U_FAILURE(err)) return nullptr;
  icu::SimpleDateFormat format(pattern, locale, err);
  if (U_FAILURE(err)) return nullptr;
  // The formatter takes ownership of the zone that ZoneFor allocated.
  format.adoptTimeZone(ZoneFor(tzid, t));
  icu::UnicodeString text;
  // UDate counts milliseconds since 1970 as a double, while t is in seconds.
  format.format(static_cast<UDate>(t) * 1000.0, text);
  std::string utf8;
  text.toUTF8String(utf8);
  auto* out = static_cast<char*>(std::malloc(utf8.size() + 1));
  if (out != nullptr) std::memcpy(out, utf8.c_str(), utf8.size() + 1);
  return out;
}
