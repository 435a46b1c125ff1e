// The process-wide time-zone table: loading the zone file, lookups, conversions
// through the zones' ICU objects, and the start and end of the parser library.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <prprf.h>
#include <unicode/rbtz.h>
#include <unicode/simpletz.h>
#include <unicode/tzrule.h>

#include "calfile.h"
#include "calparser.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "compfmt.h"
#include "internal/parser_log.h"
#include "iso8601.h"
#include "repeater.h"

namespace icalread {
namespace {

// Keeps one process-wide set of time zones, built on first use and reached through C functions
// that forward to the single table object. A load parses an iCalendar stream, takes the zone list
// out of the result, swaps it in and sorts it by id, which the binary search in lookup depends on.
// Conversions first find a zone entry, then use the time cache or the entry's ICU object. Entries
// handed out still belong to the table, so a pointer from a lookup must not be used after a
// reload.
CALPARSER_TIMEZONE_LIST* g_table = nullptr;

// A null id sorts before every string and equals another null. The sort and the search both use
// this order; if one of them changed alone, lookup would miss entries that are present.
int CompareNullable(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
  return strcmp(a, b);
}

// The sort passes pointers to the array slots, not the entries themselves, hence the extra level
// of indirection. An entry without data is ordered as if its id were null.
int CompareZones(const void* a, const void* b) {
  auto* za = *static_cast<CAL_VTIMEZONE* const*>(a);
  auto* zb = *static_cast<CAL_VTIMEZONE* const*>(b);
  return CompareNullable(za && za->data ? za->data->tzid : nullptr,
                         zb && zb->data ? zb->data->tzid : nullptr);
}

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

// The entry of name, else of the default zone, else of "Africa/Casablanca", with the
// messages of a text-to-time conversion.
CAL_VTIMEZONE* ResolveForText(CALPARSER_TIMEZONE_LIST* table, const char* name,
                              const char* default_id, std::string* used) {
  *used = name;
  // applyTimeZoneToString passes a pointer into *used as name, so name must not be read once *used
  // has taken a different id. The steps below keep to that: the comparison and the warning come
  // before such an assignment.
  CAL_VTIMEZONE* zone = table->lookup(name);
  if (zone != nullptr) return zone;
  // When the missing name is the default zone itself, a second search for it would fail too, so
  // the code goes straight to the fallback and logs nothing.
  if (default_id != nullptr && strcmp(name, default_id) == 0) {
    *used = CALPARSER_FALLBACK_TZID;
    return table->lookup(CALPARSER_FALLBACK_TZID);
  }
  ICALREAD_LOG(QZLOG_WARNING, "%s: TimeZone \"%s\" not found\n.", kLogName, name);
  if (default_id != nullptr) {
    *used = default_id;
    zone = table->lookup(default_id);
    if (zone != nullptr) return zone;
    ICALREAD_LOG(QZLOG_INFO, "%s: Local TimeZone \"%s\" not found\n.", kLogName, default_id);
  }
  *used = CALPARSER_FALLBACK_TZID;
  return table->lookup(CALPARSER_FALLBACK_TZID);
}

// The yearly zone of an entry with the changes of its crossover list in place of the
// yearly rules over the years the list covers, so recurrences and single times read the
// same changes as the day cache; standard time before the list, as the list reads.
// The yearly zone itself when there is no list or ICU refuses the rules.
icu::TimeZone* WithCrossovers(icu::TimeZone* yearly, const CAL_VTIMEZONE* zone) {
  // The caller gives up yearly here: it comes back either unchanged or deleted and replaced by the
  // new zone. Each early return below hands back yearly intact, and the unique_ptr frees a
  // half-built replacement.
  auto* simple = dynamic_cast<icu::SimpleTimeZone*>(yearly);
  const unsigned int count = array_count(zone->crossovers);
  if (simple == nullptr || count == 0 || !simple->useDaylightTime()) return yearly;
  UErrorCode status = U_ZERO_ERROR;
  const icu::InitialTimeZoneRule* initial = nullptr;
  const icu::TimeZoneRule* annual[2] = {nullptr, nullptr};
  // A yearly zone with daylight time has two transition rules, one into it and one out of it.
  // Another count would not fit the annual array. The count goes into getTimeZoneRules as the
  // capacity of that array.
  int32_t rules = simple->countTransitionRules(status);
  if (U_FAILURE(status) || rules != 2) return yearly;
  simple->getTimeZoneRules(initial, annual, rules, status);
  if (U_FAILURE(status)) return yearly;
  std::vector<UDate> begins;
  std::vector<UDate> ends;
  time_t last = 0;
  // The list alternates: even positions start daylight time and odd ones end it. The moments are
  // seconds stored in the pointer values themselves, and ICU wants milliseconds, so 1000 becomes
  // 1000000.0. After the loop, last holds the final moment of the list.
  for (unsigned int i = 0; i < count; ++i) {
    last = static_cast<time_t>(reinterpret_cast<intptr_t>(array_elementat(zone->crossovers, i)));
    (i % 2 == 0 ? begins : ends).push_back(static_cast<UDate>(last) * 1000.0);
  }
  struct tm at;
  if (gmtime_r(&last, &at) == nullptr) return yearly;
  // The yearly rules take over in the year after the last listed change, counted in UTC. If that
  // change falls in 2037, tm_year is 137 and after is 2038, so the two sources do not both supply
  // changes for one year.
  const int32_t after = at.tm_year + 1900 + 1;
  const int32_t raw = simple->getRawOffset();
  const int32_t savings = simple->getDSTSavings();
  const icu::UnicodeString kStd(u"std");
  const icu::UnicodeString kDst(u"dst");
  icu::UnicodeString id;
  simple->getID(id);
  std::unique_ptr<icu::RuleBasedTimeZone> zoned(
      new icu::RuleBasedTimeZone(id, new icu::InitialTimeZoneRule(kStd, raw, 0)));
  // UTC_TIME marks the listed moments as absolute instants. As wall time, ICU would shift them by
  // the offset in force.
  zoned->addTransitionRule(
      new icu::TimeArrayTimeZoneRule(kDst, raw, savings, begins.data(),
                                     static_cast<int32_t>(begins.size()),
                                     icu::DateTimeRule::UTC_TIME),
      status);
  // A list with a single moment has a start but no end, so there is no array of ends to build a
  // rule from.
  if (!ends.empty())
    zoned->addTransitionRule(
        new icu::TimeArrayTimeZoneRule(kStd, raw, 0, ends.data(),
                                       static_cast<int32_t>(ends.size()),
                                       icu::DateTimeRule::UTC_TIME),
        status);
  // Both annual rules run to MAX_YEAR, because ICU expects its open-ended final rules as a pair.
  // The date rule is passed by reference and copied, so the new zone does not depend on yearly.
  for (const icu::TimeZoneRule* rule : annual) {
    const auto* yearly_rule = dynamic_cast<const icu::AnnualTimeZoneRule*>(rule);
    if (yearly_rule == nullptr) return yearly;
    const int32_t dst = yearly_rule->getDSTSavings();
    zoned->addTransitionRule(
        new icu::AnnualTimeZoneRule(dst != 0 ? kDst : kStd, raw, dst, *yearly_rule->getRule(),
                                    after, icu::AnnualTimeZoneRule::MAX_YEAR),
        status);
  }
  // ICU requires complete() after the last rule is added and before the zone is used for
  // conversions.
  zoned->complete(status);
  if (U_FAILURE(status)) return yearly;
  // Deleting yearly has to wait until here, since the annual pointers read above belong to it.
  delete yearly;
  return zoned.release();
}

void PrintPart(PRFileDesc* file, const char* label, const CAL_VZONE* part) {
  if (part == nullptr || part->data == nullptr) return;
  PR_fprintf(file, "%s", label);
  if (part->data->start > 0) {
    char when[64];
    cal_strgmtime(when, sizeof when, "(%Y%m%dT%H%M%SZ) [%d-%b-%y %I:%M%p]", part->data->start);
    PR_fprintf(file, "   dtStart = %lu  %s\n", static_cast<unsigned long>(part->data->start), when);
  } else {
    PR_fprintf(file, "   dtStart = -1\n");
  }
  // The month is stored from 0 and printed from 1. The time of day is in milliseconds: 9000000
  // gives hour 2, and 150 minutes modulo 60 gives 30, printed as 2:30.
  PR_fprintf(file, "Pattern: Month:%d, Week:%d, Day:%d, Time:%2d:%2d\n", part->month + 1,
             part->weekofmonth, part->dayofweek, part->timeofday / 3600000,
             (part->timeofday / 60000) % 60);
}

}  // namespace
}  // namespace icalread

using namespace icalread;

// The pointer is set before init runs, so a call back into Instance during the load would get this
// same table. A failed load still leaves a table, one without zones, and later calls do not try
// the file again.
CALPARSER_TIMEZONE_LIST* CALPARSER_TIMEZONE_LIST::Instance() {
  if (g_table == nullptr) {
    g_table = new (std::nothrow) CALPARSER_TIMEZONE_LIST();
    if (g_table != nullptr) g_table->init();
  }
  return g_table;
}

void CALPARSER_TIMEZONE_LIST::Destroy() {
  delete g_table;
  g_table = nullptr;
}

// On failure zones ends up null and lookup finds nothing. Instance does not look at the result.
int CALPARSER_TIMEZONE_LIST::init() {
  if (zones == nullptr) zones = array_new();
  if (zones == nullptr) return 1;
  if (reloadListFromFile(CALPARSER_TIMEZONE_FILE) != 0) {
    removeAllTimeZones();
    return 1;
  }
  return 0;
}

int CALPARSER_TIMEZONE_LIST::reloadListFromFile(const char* path) {
  if (path == nullptr) return -1;
  // The path conversion edits its argument in place, so it gets a private copy and the caller's
  // string stays as it was.
  std::string local(path);
  calfile_ToLocalPath(local.data());
  int fd = open(local.c_str(), O_RDONLY, 0666);
  if (fd < 0) return -1;
  protstream* stream = prot_file(fd, 0);
  if (stream == nullptr) {
    close(fd);
    return 1;
  }
  int rc = reloadList(stream);
  // The stream reads from fd, so it is released before the descriptor is closed.
  prot_free(stream);
  close(fd);
  return rc;
}

int CALPARSER_TIMEZONE_LIST::reloadList(protstream* stream) {
  if (stream == nullptr) return 1;
  array_t* parsed = nullptr;
  uint32_t method = 1;
  int rc = calparser_prot_to_dbstruct(stream, &parsed, CALPARSER_FORMAT_ICAL, 0, nullptr,
                                      CALPARSER_FALLBACK_TZID, nullptr, &method, nullptr);
  // The current table has not been touched yet, so a stream that fails to parse or holds no
  // components leaves the old zones in use.
  if (rc != 0 || parsed == nullptr || array_count(parsed) == 0) {
    calparser_FreeComponentArrayAndDestroy(&parsed);
    return 1;
  }
  // The parse result is an array of arrays, one per component kind. The other kinds are freed, the
  // zone array is taken out, and then just the outer array is deleted, which leaves the zones
  // alive for the table.
  calparser_FreeComponentArrayExceptTimeZones(parsed);
  auto* fresh = static_cast<array_t*>(array_elementat(parsed, CALPARSER_ARRAY_TIMEZONES));
  array_delete(parsed);
  removeAllTimeZones();
  zones = fresh;
  array_qsort(zones, CompareZones);
  return 0;
}

void CALPARSER_TIMEZONE_LIST::removeAllTimeZones() {
  if (zones == nullptr) return;
  CAL_VTIMEZONE_FreeCalVTimeZoneList(zones);
  array_delete(zones);
  zones = nullptr;
}

// Binary search over the half-open range [lo, hi), with case-sensitive ids. For D among A, B, C,
// D, E it tests index 2 (C), then 4 (E), then 3 and returns D. With duplicate ids, whichever one a
// midpoint hits first is returned.
CAL_VTIMEZONE* CALPARSER_TIMEZONE_LIST::lookup(const char* tzid) {
  if (tzid == nullptr || zones == nullptr) return nullptr;
  unsigned int lo = 0, hi = array_count(zones);
  while (lo < hi) {
    unsigned int mid = lo + (hi - lo) / 2;
    auto* z = static_cast<CAL_VTIMEZONE*>(array_elementat(zones, mid));
    int c = CompareNullable(tzid, z && z->data ? z->data->tzid : nullptr);
    if (c == 0) return z;
    if (c < 0)
      hi = mid;
    else
      lo = mid + 1;
  }
  return nullptr;
}

// Null can mean no id, an unknown id or an entry without an ICU object; callers cannot tell these
// apart.
void* CALPARSER_TIMEZONE_LIST::lookup_libnls_timezone(const char* tzid) {
  CAL_VTIMEZONE* z = tzid ? lookup(tzid) : nullptr;
  return z ? z->icuzone : nullptr;
}

int CALPARSER_TIMEZONE_LIST::applyTimeZoneToString(time_t* t, int* flag, const char* text,
                                                   const char* tzid) {
  if (text == nullptr || flag == nullptr || t == nullptr) return 1;
  OwnedText default_id(timezone_getDefaultTZID());
  // In 20240105T093000Z the Z is at index 15. It marks the text as UTC and overrides tzid; without
  // it the order is tzid, then the default zone, then the fallback.
  bool utc = strlen(text) >= 16 && text[15] == 'Z';
  const char* name = utc ? CALPARSER_FALLBACK_TZID : tzid ? tzid : default_id.get();
  std::string used = name ? name : CALPARSER_FALLBACK_TZID;
  CAL_VTIMEZONE* zone = ResolveForText(this, used.c_str(), default_id.get(), &used);
  *flag = strlen(text) == 8 ? 1 : 0;
  // With no usable zone the text still goes through the plain helper, but the result is 1 so that
  // the caller knows no zone was applied.
  if (zone == nullptr || zone->icuzone == nullptr) {
    int date_only = 0;
    cal_time_datez_to_timet_helper(text, t, &date_only, 1);
    return 1;
  }
  // The zone chosen above serves both the cached and the other years alike.
  int rc = calparser_timecache_datez_to_timet(text, t, flag, used.c_str());
  // The code 4 alone leads on to the ICU object of the zone; other cache results go back to the
  // caller as they are.
  if (rc == 4) {
    if (!datetime_IsParseable(text)) {
      *t = 0;
      return 2;
    }
    *t = timezone_DateTimeApplyTimeZone(text, zone->icuzone);
    return 0;
  }
  return rc;
}

// Writes into the caller's buffer and allocates nothing. Unlike the text direction, an unknown
// tzid is an error here and no other zone is tried. The result 3 means that the conversion itself
// failed.
int CALPARSER_TIMEZONE_LIST::applyTimeZoneToTimeT(const char* tzid, time_t t, char** out,
                                                  int length) {
  if (out == nullptr || *out == nullptr || length < 16 || tzid == nullptr) return 1;
  if (zones == nullptr || array_count(zones) == 0) return 1;
  void* icu = lookup_libnls_timezone(tzid);
  if (icu == nullptr) return 1;
  return timezone_DateTimeApplyTimeZoneToString(t, icu, *out, length) == 0 ? 0 : 3;
}

// The new array is the caller's to delete, but its elements are the table's own entries and must
// not be freed. A reload makes them stale.
int CALPARSER_TIMEZONE_LIST::getAllTimeZones(array_t** out) {
  if (out == nullptr) return 1;
  *out = array_new();
  if (*out == nullptr) return 3;
  for (unsigned int i = 0; i < array_count(zones); ++i) array_append(*out, array_elementat(zones, i));
  return 0;
}

void CALPARSER_TIMEZONE_LIST::debugPrintAllTimeZones(PRFileDesc* file) {
  if (file == nullptr) return;
  for (unsigned int i = 0; i < array_count(zones); ++i) {
    auto* z = static_cast<CAL_VTIMEZONE*>(array_elementat(zones, i));
    if (z == nullptr || z->data == nullptr) continue;
    PR_fprintf(file, "Name: %s\n", z->data->tzid ? z->data->tzid : "unknown");
    PR_fprintf(file, "URL: %s\n", z->data->tzurl ? z->data->tzurl : "<none>");
    PrintPart(file, "Daylight - ", z->daylight);
    PrintPart(file, "Standard - ", z->standard);
    PR_fprintf(file, "\n");
  }
}

extern "C" {

// The result tells which step failed. The table must exist before recurrence_init receives it. A
// zone file that failed to load does not stop the start, because Instance still returns a table.
int parser_init(void) {
  if (CALPARSER_STR::Instance() == nullptr) return 1;
  CALPARSER_TIMEZONE_LIST* table = CALPARSER_TIMEZONE_LIST::Instance();
  if (table == nullptr) return 2;
  if (recurrence_init(table) != 0) return 3;
  time_cache_init();
  return 0;
}

int parser_uninit(void) {
  calparser_unloadTimeZoneList();
  recurrence_uninit();
  return 0;
}

int parser_GenerateDates(time_t start, const array_t* rrules, const array_t* rdates,
                         const array_t* exrules, const array_t* exdates, int bound,
                         array_t* dates, const char* tzid, const char* fallback,
                         int include_start) {
  // Tries tzid, then fallback, then CALPARSER_FALLBACK_TZID. A null id moves on without a log
  // message, and zone can still be null at the end if the last id is missing as well.
  void* zone = lookup_libnls_timezone(tzid);
  if (zone == nullptr) {
    if (tzid != nullptr)
      ICALREAD_LOG(QZLOG_INFO, "%s: TimeZone \"%s\" not found\n.", kLogName, tzid);
    zone = lookup_libnls_timezone(fallback);
    if (zone == nullptr) {
      if (fallback != nullptr)
        ICALREAD_LOG(QZLOG_NOTICE, "%s: Fallback TimeZone \"%s\" not found\n.", kLogName,
                     fallback);
      zone = lookup_libnls_timezone(CALPARSER_FALLBACK_TZID);
    }
  }
  return recurrence_GenerateDates(start, rrules, rdates, exrules, exdates, bound, dates, zone,
                                  include_start);
}

// Reports 0 even when no zones were loaded; calparser_isValidTimeZoneID can tell whether a given
// id is there.
int calparser_loadDefaultTimeZoneList(void) {
  CALPARSER_TIMEZONE_LIST::Instance();
  return 0;
}

int calparser_unloadTimeZoneList(void) {
  CALPARSER_TIMEZONE_LIST::Destroy();
  return 0;
}

// The first use of the table loads the default file before path is read. If path then fails, those
// zones remain.
int calparser_loadTimeZoneListFromFile(const char* path) {
  CALPARSER_TIMEZONE_LIST* table = CALPARSER_TIMEZONE_LIST::Instance();
  return table ? table->reloadListFromFile(path) : 1;
}

int calparser_loadTimeZoneList(protstream* stream) {
  CALPARSER_TIMEZONE_LIST* table = CALPARSER_TIMEZONE_LIST::Instance();
  return table ? table->reloadList(stream) : 1;
}

CAL_VTIMEZONE* calparser_lookupCalVTimeZone(const char* tzid) {
  CALPARSER_TIMEZONE_LIST* table = CALPARSER_TIMEZONE_LIST::Instance();
  return table ? table->lookup(tzid) : nullptr;
}

CALDB_VTIMEZONE* calparser_lookupTimeZone(const char* tzid) {
  CAL_VTIMEZONE* z = calparser_lookupCalVTimeZone(tzid);
  return z ? z->data : nullptr;
}

void* lookup_libnls_timezone(const char* tzid) {
  CALPARSER_TIMEZONE_LIST* table = CALPARSER_TIMEZONE_LIST::Instance();
  return table ? table->lookup_libnls_timezone(tzid) : nullptr;
}

int calparser_isValidTimeZoneID(const char* tzid) {
  return calparser_lookupCalVTimeZone(tzid) != nullptr ? 1 : 0;
}

int calparser_getAllTimeZones(array_t** zones) {
  CALPARSER_TIMEZONE_LIST* table = CALPARSER_TIMEZONE_LIST::Instance();
  return table ? table->getAllTimeZones(zones) : 3;
}

int calparser_applyTimeZoneToString(time_t* t, int* flag, const char* text, const char* tzid) {
  CALPARSER_TIMEZONE_LIST* table = CALPARSER_TIMEZONE_LIST::Instance();
  return table ? table->applyTimeZoneToString(t, flag, text, tzid) : 1;
}

int calparser_applyTimeZoneToTimeT(const char* tzid, time_t t, char** out, int length) {
  CALPARSER_TIMEZONE_LIST* table = CALPARSER_TIMEZONE_LIST::Instance();
  return table ? table->applyTimeZoneToTimeT(tzid, t, out, length) : 1;
}

void calparser_debugPrintAllTimeZones(PRFileDesc* file) {
  CALPARSER_TIMEZONE_LIST* table = CALPARSER_TIMEZONE_LIST::Instance();
  if (table) table->debugPrintAllTimeZones(file);
}

// Offsets are in minutes and ICU takes milliseconds: -300 becomes -18000000, and daylight -240
// against standard -300 gives savings of 3600000. A zone without a daylight part gets a fixed
// offset, and its crossover list is not read.
void* create_SimpleTimeZone(const CAL_VTIMEZONE* zone) {
  if (zone == nullptr || zone->data == nullptr || zone->standard == nullptr ||
      zone->standard->data == nullptr)
    return nullptr;
  const CAL_VZONE* st = zone->standard;
  int32_t raw = st->data->offsetto * 60000;
  const CAL_VZONE* dl = zone->daylight;
  if (dl == nullptr || dl->data == nullptr)
    return timezone_CreateSimpleTimeZoneShort(raw, zone->data->tzid);
  void* yearly = timezone_CreateSimpleTimeZone(
      raw, zone->data->tzid, static_cast<int8_t>(dl->month), static_cast<int8_t>(dl->weekofmonth),
      static_cast<int8_t>(dl->dayofweek), dl->timeofday, static_cast<int8_t>(st->month),
      static_cast<int8_t>(st->weekofmonth), static_cast<int8_t>(st->dayofweek), st->timeofday,
      (dl->data->offsetto - st->data->offsetto) * 60000);
  if (yearly == nullptr) return nullptr;
  return WithCrossovers(static_cast<icu::TimeZone*>(yearly), zone);
}

// A linear search that ignores case, for lists that need not be sorted. Entries without an ICU
// object are passed over, so a match can be used for conversion at once, and the first match wins.
CAL_VTIMEZONE* array_findTimeZone(const char* name, const array_t* zones) {
  if (name == nullptr || zones == nullptr) return nullptr;
  for (unsigned int i = 0; i < array_count(zones); ++i) {
    auto* z = static_cast<CAL_VTIMEZONE*>(array_elementat(zones, i));
    if (z != nullptr && z->icuzone != nullptr && z->data != nullptr && z->data->tzid != nullptr &&
        strcasecmp(z->data->tzid, name) == 0)
      return z;
  }
  return nullptr;
}

time_t CAL_VTIMEZONE_DateTimeApplyTimeZone(const char* text, const CAL_VTIMEZONE* zone) {
  return timezone_DateTimeApplyTimeZone(text, zone ? zone->icuzone : nullptr);
}

}  // extern "C"
