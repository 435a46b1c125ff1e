// ISO 8601 texts and time_t: the day cache of 1990-2010, zone-aware conversions in
// both directions, formatting, and daylight-saving questions about a zone.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <memory>
#include <string>

#include <prtime.h>
#include <unicode/timezone.h>

#include "calparser_time.h"
#include "calparser_tz.h"
#include "compfmt.h"
#include "internal/parser_log.h"
#include "iso8601.h"
#include "mkgmtime.h"
#include "repeater.h"

namespace icalread {
namespace {

// Twelve months of 31 slots each, so a date is found by arithmetic alone: 1 March is slot 2 * 31 +
// 0 = 62 in every year. Slots of days that do not exist hold -1.
constexpr int kDaysPerYearSlot = 372;
constexpr int kDaySeconds = 86400;
// Only a format equal to this text, character for character, takes the cached or zone-aware path
// in __calparser_time; all others go to GeneralFormat.
constexpr const char* kCacheFormat = "%Y%m%dT%H%M%SZ";

// The two caches are built and freed together. This one maps a date slot to its UTC midnight;
// g_strings maps the n-th real day of a year to its text. A null days pointer means not built.
CALPARSER_TIME_CACHE g_cache = {CALPARSER_CACHE_FIRST_YEAR, CALPARSER_CACHE_LAST_YEAR, nullptr};
CALPARSER_TIME_STRING_CACHE g_strings = {CALPARSER_CACHE_FIRST_YEAR, CALPARSER_CACHE_LAST_YEAR,
                                         nullptr, nullptr};

// Lets unique_ptr release C strings with free(), as the texts of timezone_getDefaultTZID need.
struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

// Also copes with a half-built cache: year rows may be null, and unfilled day entries are null,
// which free() ignores. The pointers are reset, so a second call does nothing and CacheBuilt turns
// false.
void FreeCaches() {
  if (g_strings.days != nullptr) {
    for (int y = 0; y < CALPARSER_CACHE_YEARS; ++y) {
      if (g_strings.days[y] == nullptr) continue;
      for (int d = 0; d < 366; ++d) free(g_strings.days[y][d]);
      free(g_strings.days[y]);
    }
    free(g_strings.days);
    g_strings.days = nullptr;
  }
  free(g_strings.yearstart);
  g_strings.yearstart = nullptr;
  free(g_cache.days);
  g_cache.days = nullptr;
}

bool CacheBuilt() { return g_cache.days != nullptr && g_strings.days != nullptr; }

// The time itself is stored in the pointer's bits. An entry must never be dereferenced or freed.
time_t CrossoverAt(const array_t* list, unsigned int i) {
  return static_cast<time_t>(reinterpret_cast<intptr_t>(array_elementat(list, i)));
}

// The offset in seconds of zone at t by its crossover list.
int ZoneShift(const CAL_VTIMEZONE* zone, time_t t) {
  // offsetto is in minutes: -300 gives -18000 seconds. A zone without standard data counts as
  // offset 0.
  int standard = zone->standard && zone->standard->data ? zone->standard->data->offsetto * 60 : 0;
  if (zone->daylight == nullptr || zone->daylight->data == nullptr) return standard;
  return isInDaylightSavings(t, zone->crossovers) ? zone->daylight->data->offsetto * 60 : standard;
}

// Cached formatting; false when the time lies outside the cached years.
bool CachedFormat(char* buffer, int length, time_t t, int shift, bool gmt) {
  // The result needs 16 characters and a NUL, and 17 bytes are copied below even when the Z is
  // dropped.
  if (length < 17) return false;
  const int32_t* starts = g_strings.yearstart;
  // The shift is added first, so that the year and day are looked up by the zone's wall clock and
  // not by UTC.
  int64_t local = static_cast<int64_t>(t) + shift;
  int64_t y = (local - starts[0]) / (365LL * kDaySeconds);
  if (local < starts[0]) return false;
  // Times after the last cached year are held at its row for now; the day test below turns them
  // away.
  if (y >= CALPARSER_CACHE_YEARS) y = CALPARSER_CACHE_YEARS - 1;
  // Years of 365 days overshoot near the end of a year after leap years.
  while (y > 0 && local < starts[y]) --y;
  while (y + 1 < CALPARSER_CACHE_YEARS && local >= starts[y + 1]) ++y;
  int64_t d = (local - starts[y]) / kDaySeconds;
  // A year of 365 days has no text at index 365. With 2010 as the last year, 1 January 2011 gives
  // d = 365, finds null and returns false.
  if (d < 0 || d > 365 || g_strings.days[y][d] == nullptr) return false;
  // Checks the chosen day against its own midnight and steps to a neighbouring day, across a year
  // end if need be, until the time lies within it.
  for (;;) {
    const char* day = g_strings.days[y][d];
    // g_strings.days has no gaps but g_cache.days has, so d cannot index both. Month and day are
    // read back from the text: "20040301..." gives slot 14 * 372 + 62 = 5270.
    int month = (day[4] - '0') * 10 + (day[5] - '0');
    int mday = (day[6] - '0') * 10 + (day[7] - '0');
    int64_t midnight =
        static_cast<int64_t>(g_cache.days[y * kDaysPerYearSlot + (month - 1) * 31 + (mday - 1)]) -
        shift;
    int64_t seconds = static_cast<int64_t>(t) - midnight;
    if (seconds >= kDaySeconds) {
      if (d + 1 <= 365 && g_strings.days[y][d + 1] != nullptr) {
        ++d;
      } else if (y + 1 < CALPARSER_CACHE_YEARS) {
        ++y;
        d = 0;
      } else {
        return false;
      }
      continue;
    }
    if (seconds < 0) {
      if (d > 0) {
        --d;
      } else if (y > 0) {
        --y;
        // Index 365 is filled in leap years only; in other years the last day is index 364.
        d = g_strings.days[y][365] != nullptr ? 365 : 364;
      } else {
        return false;
      }
      continue;
    }
    memcpy(buffer, day, 17);
    int s = static_cast<int>(seconds);
    // The copied text already has the date and the "T"; only the six digits from index 9 are
    // replaced, 3661 seconds giving "010101". The NUL written at index 15 is then set to 'Z' or
    // kept as the end.
    snprintf(buffer + 9, 7, "%02d%02d%02d", s / 3600, (s / 60) % 60, s % 60);
    buffer[15] = gmt ? 'Z' : '\0';
    buffer[16] = '\0';
    return true;
  }
}

// The general formatter over NSPR.
void GeneralFormat(char* buffer, int length, const char* format, time_t t,
                   PRTimeParamFn params) {
  if (length <= 0) return;
  std::string fmt(format);
  size_t q = fmt.find("%Q");
  // "%Q" becomes "%%Q", which PR_FormatTime turns back into a literal "%Q". That mark is replaced
  // below by the offset; only the first one in the format is handled.
  if (q != std::string::npos) fmt.insert(q, "%");
  PRExplodedTime exploded;
  PR_ExplodeTime(static_cast<PRTime>(t) * PR_USEC_PER_SEC, params, &exploded);
  std::string out(static_cast<size_t>(length) + 16, '\0');
  PR_FormatTime(out.data(), static_cast<int>(out.size()), fmt.c_str(), &exploded);
  out.resize(strlen(out.c_str()));
  size_t at = out.find("%Q");
  if (at != std::string::npos) {
    int offset = exploded.tm_params.tp_gmt_offset;
    char gmt[32];
    // Builds hours * 100 + minutes with a sign and four digits: 19800 seconds gives 500 + 30,
    // "GMT+0530", and -18000 gives "GMT-0500".
    snprintf(gmt, sizeof gmt, "GMT%+.4d", offset / 3600 * 100 + (offset % 3600) / 60);
    out.replace(at, 2, gmt);
  }
  // Cuts the text to the caller's buffer and always ends it with a NUL.
  snprintf(buffer, static_cast<size_t>(length), "%s", out.c_str());
}

}  // namespace
}  // namespace icalread

using namespace icalread;

extern "C" {

// Hands out the live cache and not a copy. Its days pointer is null until time_cache_init
// succeeds, and pointers taken from it go stale when that runs again.
CALPARSER_TIME_CACHE* getTimeCache(void) { return &g_cache; }

CALPARSER_TIME_STRING_CACHE* getTimeStringCache(void) { return &g_strings; }

// Builds both caches afresh and returns 0, or 3 with both empty when memory runs out. Nothing is
// locked here, so no conversion may run at the same time: the old tables are freed first.
int time_cache_init(void) {
  FreeCaches();
  g_cache.firstyear = g_strings.firstyear = CALPARSER_CACHE_FIRST_YEAR;
  g_cache.lastyear = g_strings.lastyear = CALPARSER_CACHE_LAST_YEAR;
  auto* days = static_cast<int32_t*>(calloc(CALPARSER_CACHE_YEARS * kDaysPerYearSlot, sizeof(int32_t)));
  auto* texts = static_cast<char***>(calloc(CALPARSER_CACHE_YEARS, sizeof(char**)));
  auto* starts = static_cast<int32_t*>(calloc(CALPARSER_CACHE_YEARS, sizeof(int32_t)));
  bool ok = days && texts && starts;
  for (int y = 0; ok && y < CALPARSER_CACHE_YEARS; ++y) {
    texts[y] = static_cast<char**>(calloc(366, sizeof(char*)));
    if (texts[y] == nullptr) ok = false;
  }
  int pos = 0;
  for (int y = 0; ok && y < CALPARSER_CACHE_YEARS; ++y) {
    // Counts real days only, while pos also advances over days that do not exist. In 2004, 1 March
    // is slot 62 of its year but text 31 + 29 = 60.
    int next = 0;
    for (int m = 1; ok && m <= 12; ++m) {
      for (int d = 1; ok && d <= 31; ++d, ++pos) {
        struct tm tm = {};
        tm.tm_year = CALPARSER_CACHE_FIRST_YEAR + y - 1900;
        tm.tm_mon = m - 1;
        tm.tm_mday = d;
        time_t t = mkgmtime(&tm);
        // mkgmtime normalises: a day that does not exist lands in another month.
        if (tm.tm_mon != m - 1 || tm.tm_mday != d) t = -1;
        // A day such as 31 April is kept as -1, which calparser_timecache_datez_to_timet reads as
        // an invalid date.
        days[pos] = static_cast<int32_t>(t);
        if (t < 1) continue;
        // The first real day of each year is 1 January, so this is the year's UTC start, which
        // CachedFormat searches.
        if (next == 0) starts[y] = static_cast<int32_t>(t);
        char text[32];
        cal_strgmtime(text, sizeof text, kCacheFormat, t);
        texts[y][next] = strdup(text);
        if (texts[y][next++] == nullptr) ok = false;
      }
    }
  }
  // Handed over even after a failure, so that FreeCaches can reach and release whatever was
  // allocated.
  g_cache.days = days;
  g_strings.days = texts;
  g_strings.yearstart = starts;
  if (!ok) {
    FreeCaches();
    return 3;
  }
  return 0;
}

// The length alone decides the form: 8 for a date, 15 for a date-time, 16 for one with a suffix.
// Returns 0, or 2 with no output written. Any output pointer may be null, and a plain date leaves
// hour, minute and second as they were.
int calparser_validate_isodate(const char* text, int* year, int* month, int* day, int* hour,
                               int* minute, int* second, int* date_only) {
  if (text == nullptr) return 2;
  size_t n = strlen(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (n != 8 && n != 15 && n != 16) return 2;
  if (cal_time_atoi_size(text, 4, &y) != 0 || cal_time_atoi_size(text + 4, 2, &mo) != 0 ||
      cal_time_atoi_size(text + 6, 2, &d) != 0)
    return 2;
  if (n > 8 && (cal_time_atoi_size(text + 9, 2, &h) != 0 ||
                cal_time_atoi_size(text + 11, 2, &mi) != 0 ||
                cal_time_atoi_size(text + 13, 2, &s) != 0))
    return 2;
  // The day test is coarse: 31 April and 29 February 2003 pass here, and the -1 slots of the day
  // cache refuse them later.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || (mo == 2 && d > 29) || h > 23 || mi > 59 || s > 59)
    return 2;
  if (year) *year = y;
  if (month) *month = mo;
  if (day) *day = d;
  if (n > 8) {
    if (hour) *hour = h;
    if (minute) *minute = mi;
    if (second) *second = s;
  }
  if (date_only) *date_only = n == 8 ? 1 : 0;
  return 0;
}

// Returns 0 when converted, 2 for an invalid text or date, and 4 when the cache cannot answer
// because it is not built or the year lies outside it. After 4, *t is untouched and the caller has
// to convert by other means.
int calparser_timecache_datez_to_timet(const char* text, time_t* t, int* date_only,
                                       const char* tzid) {
  if (t == nullptr) return 2;
  // Taken before validation, so the null test and the length test must come before the read of
  // text[15].
  bool utc = text != nullptr && strlen(text) >= 16 && text[15] == 'Z';
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, only = 0;
  if (calparser_validate_isodate(text, &y, &mo, &d, &h, &mi, &s, &only) != 0) {
    *t = 0;
    return 2;
  }
  if (date_only) *date_only = only;
  if (!CacheBuilt()) return 4;
  OwnedText default_id(tzid ? nullptr : timezone_getDefaultTZID());
  const char* name = tzid ? tzid : default_id.get();
  if (y < CALPARSER_CACHE_FIRST_YEAR || y > CALPARSER_CACHE_LAST_YEAR) return 4;
  int32_t entry = g_cache.days[(y - CALPARSER_CACHE_FIRST_YEAR) * kDaysPerYearSlot +
                               (mo - 1) * 31 + (d - 1)];
  if (entry == -1) {
    *t = 0;
    return 2;
  }
  if (only) h = mi = s = 0;
  // The wall-clock time read as if it were UTC. For a text with "Z" that is the answer; otherwise
  // the zone's offset is taken off below: 12:00 at -300 minutes becomes 17:00 UTC.
  int64_t result = static_cast<int64_t>(entry) + h * 3600 + mi * 60 + s;
  *t = static_cast<time_t>(result);
  if (utc) return 0;
  CAL_VTIMEZONE* zone = name ? calparser_lookupCalVTimeZone(name) : nullptr;
  if (zone == nullptr) {
    ICALREAD_LOG(QZLOG_WARNING, "%s: Timezone %s not found in timezones.ics file.  Assuming GMT.",
                 kLogName, name ? name : "NULL");
    zone = calparser_lookupCalVTimeZone(CALPARSER_FALLBACK_TZID);
    // Without even the fallback zone, *t keeps the UTC reading set above and the call still
    // succeeds.
    if (zone == nullptr) return 0;
  }
  int64_t standard =
      result - (zone->standard && zone->standard->data ? zone->standard->data->offsetto * 60 : 0);
  if (zone->daylight == nullptr || zone->daylight->data == nullptr || zone->crossovers == nullptr) {
    *t = static_cast<time_t>(standard);
    return 0;
  }
  int64_t daylight = result - zone->daylight->data->offsetto * 60;
  // A time in the spring gap takes the offset before it; one of the repeated autumn hour
  // its first pass, in daylight time (RFC 5545, 3.3.5): both tests read the daylight time.
  bool in_daylight = false;
  // Entries ascend and alternate, even indexes starting daylight time. With offsets -5 and -4
  // hours, 02:30 in a gap at 07:00 UTC reads 06:30, before the change, so standard time gives
  // 07:30 UTC. A repeated 01:30 with the change at 06:00 UTC reads 05:30 and stays in daylight
  // time.
  for (unsigned int i = 0; i < array_count(zone->crossovers); ++i) {
    time_t c = CrossoverAt(zone->crossovers, i);
    if (daylight < c) break;
    in_daylight = i % 2 == 0;
  }
  *t = static_cast<time_t>(in_daylight ? daylight : standard);
  return 0;
}

// A null text is no error: it returns 0, clears the flag and leaves *t alone. Any failure of the
// zone conversion is reported as 2.
int calparser_copyURLEncodedDateTime(time_t* t, int* flag, const char* text, const char* tzid) {
  if (text == nullptr) {
    if (flag) *flag = 0;
    return 0;
  }
  if (t == nullptr || flag == nullptr) {
    if (flag) *flag = 0;
    return 2;
  }
  return calparser_applyTimeZoneToString(t, flag, text, tzid) != 0 ? 2 : 0;
}

// Tries the day cache first. Any failure there, an invalid text included, goes on to a slower
// conversion: a text with "Z" at index 15 to the UTC helper, all others through the zone. The flag
// comes from a local, so a failed cache try does not reach the caller.
int calparser_datez_to_timet(const char* text, time_t* t, int* date_only, const char* tzid) {
  if (t == nullptr) return 2;
  int only = 0;
  int rc = calparser_timecache_datez_to_timet(text, t, &only, tzid);
  if (rc == 0) {
    if (date_only) *date_only = only;
    return 0;
  }
  if (text == nullptr) return 2;
  size_t n = strlen(text);
  if (n >= 16 && text[15] == 'Z') {
    int flag = 0;
    rc = cal_time_datez_to_timet_helper(text, t, &flag, 1);
    if (date_only) *date_only = flag;
    return rc;
  }
  int flag = 0;
  rc = calparser_copyURLEncodedDateTime(t, &flag, text, tzid);
  // The same flag as the cached years give.
  if (date_only) *date_only = n == 8 ? 1 : 0;
  return rc;
}

// Returns 1 when the local format was asked for and the named zone was not found, so that the
// host's zone was tried instead; otherwise 0, also for unusable arguments.
int __calparser_time(char* buffer, int length, const char* format, time_t t, void* param_fn,
                     const char* tzid) {
  if (buffer == nullptr || length <= 0 || format == nullptr) return 0;
  auto params = reinterpret_cast<PRTimeParamFn>(param_fn);
  // param_fn doubles as a mode switch: its address is compared with NSPR's two functions, so a
  // wrapper around one of them would miss the cached paths.
  bool local = params == PR_LocalTimeParameters;
  bool gmt = params == PR_GMTParameters;
  bool exact = strcmp(format, kCacheFormat) == 0;
  int result = 0;
  if (exact && local) {
    // The host's zone only when the given one is missing: finding it reads the
    // system's setting.
    OwnedText default_id(tzid ? nullptr : timezone_getDefaultTZID());
    const char* name = tzid ? tzid : default_id.get();
    CAL_VTIMEZONE* zone = name ? calparser_lookupCalVTimeZone(name) : nullptr;
    if (zone == nullptr) {
      if (!default_id) default_id.reset(timezone_getDefaultTZID());
      name = default_id.get();
      zone = name ? calparser_lookupCalVTimeZone(name) : nullptr;
      result = 1;
    }
    if (zone != nullptr && CacheBuilt() && CachedFormat(buffer, length, t, ZoneShift(zone, t), false))
      return result;
    // Outside the cached years: the zone's ICU object, whatever year it is.
    char* out = buffer;
    if (zone != nullptr && calparser_applyTimeZoneToTimeT(name, t, &out, length) == 0) return result;
  } else if (exact && gmt && CacheBuilt() && CachedFormat(buffer, length, t, 0, true)) {
    return 0;
  }
  // Reached by other formats, and by times that neither the cache nor a zone could serve. A null
  // param_fn means GMT.
  GeneralFormat(buffer, length, format, t, params ? params : PR_GMTParameters);
  // The format ends in a literal "Z", which a local time must not carry; cutting at index 15 gives
  // the same 15 characters as CachedFormat.
  if (exact && local && length >= 16) buffer[15] = '\0';
  return result;
}

int calparser_strtime(char* buffer, int length, const char* format, time_t t, const char* tzid) {
  return __calparser_time(buffer, length, format, t, reinterpret_cast<void*>(PR_LocalTimeParameters),
                          tzid);
}

// tzid has no effect here, since only the local branch of __calparser_time reads it.
int calparser_strgmtime(char* buffer, int length, const char* format, time_t t,
                        const char* tzid) {
  return __calparser_time(buffer, length, format, t, reinterpret_cast<void*>(PR_GMTParameters),
                          tzid);
}

// Returns how many crossovers lie at or before t, by a binary search that needs them in ascending
// order. For {100, 200}, t = 99 gives 0, 100 gives 1 and 200 gives 2.
int findIndexToInsert(const array_t* crossovers, time_t t) {
  unsigned int lo = 0, hi = array_count(crossovers);
  while (lo < hi) {
    unsigned int mid = lo + (hi - lo) / 2;
    if (CrossoverAt(crossovers, mid) <= t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return static_cast<int>(lo);
}

// An odd count of passed changes means daylight time, so the list must begin with a change into
// it. For {100, 200}, 100 is in daylight time and 200 no longer is. A null list means standard
// time.
int isInDaylightSavings(time_t t, const array_t* crossovers) {
  if (crossovers == nullptr) return 0;
  return findIndexToInsert(crossovers, t) % 2 == 1 ? 1 : 0;
}

int doesTimeSpanCrossDST(time_t start, time_t end, const char* tzid) {
  if (tzid == nullptr) return 0;
  CAL_VTIMEZONE* zone = calparser_lookupCalVTimeZone(tzid);
  if (zone == nullptr) return 0;
  // Compares the number of changes passed at each end, so a span over two changes also answers 1.
  if (zone->crossovers != nullptr && array_count(zone->crossovers) > 0)
    return findIndexToInsert(zone->crossovers, start) != findIndexToInsert(zone->crossovers, end)
               ? 1
               : 0;
  if (zone->daylight == nullptr || zone->icuzone == nullptr) return 0;
  auto* icu = static_cast<const icu::TimeZone*>(zone->icuzone);
  UErrorCode err = U_ZERO_ERROR;
  int32_t raw = 0, dst_start = 0, dst_end = 0;
  // ICU counts in milliseconds, and false says that the time is UTC and not local. A failed call
  // leaves its error in err, so one test after both calls is enough.
  icu->getOffset(static_cast<UDate>(start) * 1000.0, false, raw, dst_start, err);
  icu->getOffset(static_cast<UDate>(end) * 1000.0, false, raw, dst_end, err);
  return U_SUCCESS(err) && dst_start != dst_end ? 1 : 0;
}

// Splits the offset at t into a sign and positive parts: -12600 seconds gives '-', 3 hours and 30
// minutes. An unknown zone falls back to the host's, and without that the offset is 0. Each output
// pointer may be null.
int cal_strcustomtimezone(const char* tzid, time_t t, int* hours, int* minutes, char* sign) {
  OwnedText default_id(tzid ? nullptr : timezone_getDefaultTZID());
  const char* name = tzid ? tzid : default_id.get();
  CAL_VTIMEZONE* zone = name ? calparser_lookupCalVTimeZone(name) : nullptr;
  if (zone == nullptr && !default_id) default_id.reset(timezone_getDefaultTZID());
  if (zone == nullptr && default_id) zone = calparser_lookupCalVTimeZone(default_id.get());
  int value = zone ? ZoneShift(zone, t) : 0;
  int magnitude = value < 0 ? -value : value;
  if (hours) *hours = magnitude / 3600;
  if (minutes) *minutes = (magnitude - magnitude / 3600 * 3600) / 60;
  if (sign) *sign = value > 0 ? '+' : '-';
  return 0;
}

// The same answer in unsigned form, which fits because the parts are never negative. Here hours
// and minutes must not be null; sign still may be.
int cal_glossa_timezone(const char* tzid, time_t t, unsigned int* hours, unsigned int* minutes,
                        char* sign) {
  int h = 0;
  int m = 0;
  int rc = cal_strcustomtimezone(tzid, t, &h, &m, sign);
  *hours = static_cast<unsigned int>(h);
  *minutes = static_cast<unsigned int>(m);
  return rc;
}

}  // extern "C"
