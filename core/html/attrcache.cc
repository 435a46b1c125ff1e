// The date-time attributes of page elements, served from caches of shared attribute nodes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "calparser_time.h"
#include "iso8601.h"
#include "internal/pageview_internal.h"
#include "repeater.h"
#include "torvo.h"

namespace {

// Keeps ready-made attribute nodes for the parts of a date and hangs them on elements, so that
// formatting a date mostly attaches existing nodes instead of creating new ones. init_attr_caches
// fills the tables; xml_format_datetime then slices a date text by position and picks the nodes
// through Cached and Attach, and xml_format_datetime_plus_tzs repeats that for further zones. The
// tables are global to these methods, and their nodes are marked shared, which is how Attach knows
// not to delete them. uninit_attr_caches must wait until no element still holds a cached node.
constexpr int kYears = 201;

Attr** yearAttributeCache = nullptr;
// The year held at index 0 of the year cache; a year's index is its distance from this one.
int yearAttributeCacheStartYear = 0;
Attr** monthAttributeCache = nullptr;
Attr** dateAttributeCache = nullptr;
Attr** hourAttributeCache = nullptr;
Attr** minuteAttributeCache = nullptr;
Attr** secondsAttributeCache = nullptr;
Attr** dowAttributeCache = nullptr;
Attr** weekNumAttributeCache = nullptr;

// count shared attributes named `name`, valued first, first+1, ... printed with `format`.
Attr** BuildCache(const char* name, int count, int first, const char* format) {
  auto** cache = static_cast<Attr**>(calloc(static_cast<size_t>(count), sizeof(Attr*)));
  // A null cache is tolerated later: Cached then returns null and Attach does nothing, so the
  // attribute is simply missing.
  if (cache == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    char text[16];
    snprintf(text, sizeof text, format, first + i);
    cache[i] = new Attr(name, nullptr);
    cache[i]->setValue(text);
    // One node hangs on many elements at once, so its value must not be changed after this point.
    cache[i]->setShared(true);
  }
  return cache;
}

// Takes the address of the pointer so that it can be cleared, which lets init_attr_caches build
// the caches again. The count must be the one given to BuildCache.
void FreeCache(Attr*** cache, int count) {
  if (*cache == nullptr) return;
  for (int i = 0; i < count; ++i) delete (*cache)[i];
  free(*cache);
  *cache = nullptr;
}

// Attaches a node; the element's earlier attribute of that name goes.
void Attach(Element* element, Attr* attr) {
  if (attr == nullptr) return;
  Attr* old = element->setAttributeNode(attr);
  // A replaced node that is not shared belonged to this element alone and is freed here; a shared
  // one stays in its cache.
  if (old != nullptr && !old->isShared()) delete old;
}

// The number of `width` digits at `at`; -1 when they are not all digits.
int Digits(const char* text, size_t at, size_t width) {
  // The -1 lies outside the range of each cache, so Cached turns unreadable digits into its
  // fallback value.
  int v = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// The cached node for value v of a cache holding first..first+count-1; `fallback` for a
// value outside.
Attr* Cached(Attr** cache, int count, int first, int v, int fallback) {
  if (cache == nullptr) return nullptr;
  // With seconds 60, v reaches first + count = 0 + 60, so the fallback 0 is taken and the node
  // "00" returned. The fallback itself must lie in the range, as it is not checked again.
  if (v < first || v >= first + count) v = fallback;
  return cache[v - first];
}

}  // namespace

extern "C" {

void init_attr_caches(void) {
  // The year cache stands for all eight: once it exists none is rebuilt, and the start year stays
  // that of the first call.
  if (yearAttributeCache == nullptr) {
    time_t now = time(nullptr);
    struct tm tm;
    mtlocaltime(&now, &tm);
    yearAttributeCacheStartYear = tm.tm_year + 1900;
    yearAttributeCache = BuildCache("year", kYears, yearAttributeCacheStartYear, "%04d");
    monthAttributeCache = BuildCache("month", 12, 1, "%02d");
    dateAttributeCache = BuildCache("date", 31, 1, "%02d");
    hourAttributeCache = BuildCache("hour", 24, 0, "%02d");
    minuteAttributeCache = BuildCache("minute", 60, 0, "%02d");
    secondsAttributeCache = BuildCache("seconds", 60, 0, "%02d");
    dowAttributeCache = BuildCache("dow", 7, 1, "%d");
    weekNumAttributeCache = BuildCache("weeknum", 60, 1, "%d");
  }
  pageview::BuildTagTable();
}

void uninit_attr_caches(void) {
  FreeCache(&yearAttributeCache, kYears);
  FreeCache(&monthAttributeCache, 12);
  FreeCache(&dateAttributeCache, 31);
  FreeCache(&hourAttributeCache, 24);
  FreeCache(&minuteAttributeCache, 60);
  FreeCache(&secondsAttributeCache, 60);
  FreeCache(&dowAttributeCache, 7);
  FreeCache(&weekNumAttributeCache, 60);
  pageview::FreeTagTable();
}

// Works on the caller's buffer and changes it, so the buffer needs room for 16 bytes even when it
// holds an 8-digit date.
void xml_format_datetime(Element* element, char* datetime, const char* tzid, int with_iso) {
  if (element == nullptr || datetime == nullptr) return;
  if (cal_time_isValidDateOrDateTimeString(datetime) != 1)
    strcpy(datetime, "19700101T000000");
  // "20240305" becomes "20240305T000000", so the hour, minute and seconds can be read at offsets
  // 9, 11 and 13.
  if (strlen(datetime) == 8) strcat(datetime, "T000000");
  if (with_iso) element->setAttribute("iso", datetime);

  int year = Digits(datetime, 0, 4);
  // With a start year of 2024, 2026 uses the node at index 2, while 1999 is not cached and gets an
  // attribute of its own.
  if (year >= yearAttributeCacheStartYear && year < yearAttributeCacheStartYear + kYears &&
      yearAttributeCache != nullptr) {
    Attach(element, yearAttributeCache[year - yearAttributeCacheStartYear]);
  } else {
    char text[5] = {datetime[0], datetime[1], datetime[2], datetime[3], '\0'};
    element->setAttribute("year", text);
  }
  Attach(element, Cached(monthAttributeCache, 12, 1, Digits(datetime, 4, 2), 1));
  Attach(element, Cached(dateAttributeCache, 31, 1, Digits(datetime, 6, 2), 1));
  Attach(element, Cached(hourAttributeCache, 24, 0, Digits(datetime, 9, 2), 0));
  Attach(element, Cached(minuteAttributeCache, 60, 0, Digits(datetime, 11, 2), 0));
  Attach(element, Cached(secondsAttributeCache, 60, 0, Digits(datetime, 13, 2), 0));
  int dow = datetime_get(datetime, DATETIME_DAY_OF_WEEK);
  // Unlike the parts above, a weekday or week number out of range gets no fallback; the attribute
  // is left off.
  if (dow >= 1 && dow <= 7) Attach(element, Cached(dowAttributeCache, 7, 1, dow, 1));
  unsigned week = calculateWeekNumber(datetime, tzid);
  if (week >= 1 && week <= 60)
    Attach(element, Cached(weekNumAttributeCache, 60, 1, static_cast<int>(week), 1));
}

void xml_format_datetime_plus_tzs(Document* document, Element* element, char* datetime,
                                  const char* tzid, time_t when, array_t* extra_tzids) {
  if (document == nullptr || element == nullptr) return;
  xml_format_datetime(element, datetime, tzid, 1);
  for (unsigned i = 0; i < array_count(extra_tzids); ++i) {
    auto* id = static_cast<const char*>(array_elementat(extra_tzids, i));
    if (id == nullptr || id[0] == '\0') continue;
    char text[30] = "";
    // The "Z" is a literal in the format: the digits are local time in the zone id, and just their
    // positions matter to xml_format_datetime.
    bool found = calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", when, id) == 0;
    Element* extra = document->createElement("ExtraTZ");
    extra->setAttribute("name", id);
    extra->setAttribute("found", found ? "1" : "0");
    // A zone that could not be converted still gets its element, with found="0" and no date
    // attributes.
    if (found) xml_format_datetime(extra, text, id, 1);
    element->appendChild(extra);
  }
}

}  // extern "C"
