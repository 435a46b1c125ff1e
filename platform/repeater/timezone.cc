// Time-zone objects (ICU SimpleTimeZone) and conversions between wall clock and UTC.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <unicode/basictz.h>
#include <unicode/simpletz.h>
#include <unicode/unistr.h>

#include "internal/repeater_internal.h"
#include "repeater.h"

namespace repeater {
namespace {

// Builds ICU rule zones for callers, converts between wall-clock time and UTC seconds, and finds
// the host's zone id. Zones cross the C interface as void pointers that always stand for
// icu::TimeZone, so the creators and the two apply functions must agree on that type. Text going
// to UTC is parsed and passed through WallToUtc; a time coming back goes through UtcToWall and is
// then formatted. Only the default-id lookup keeps shared state, a mutex-guarded cache tied to the
// value of TZ.
constexpr double kMillis = 1000.0;

// Offset (milliseconds) of zone at a wall-clock instant given in milliseconds.
int32_t OffsetFromLocal(double local_ms, const icu::TimeZone* zone) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t dst = 0;
  if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(zone)) {
    // FORMER for both cases applies the offset in force before a change. With US Eastern rules, a
    // skipped 02:30 in spring is read at -5 h (07:30 UTC), and a repeated 01:30 in autumn at -4 h
    // (05:30 UTC).
    basic->getOffsetFromLocal(local_ms, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dst,
                              status);
    if (U_SUCCESS(status)) return raw + dst;
  }
  // A zone of another kind: ICU's own reading of a wall-clock time.
  status = U_ZERO_ERROR;
  // The status has to be cleared first, because ICU calls do nothing when handed a failing code.
  zone->getOffset(local_ms, true, raw, dst, status);
  return U_SUCCESS(status) ? raw + dst : zone->getRawOffset();
}

}  // namespace

int64_t WallToUtc(const WallTime& wall, const icu::TimeZone* zone) {
  const int64_t local = WallToSeconds(wall);
  if (zone == nullptr) return local;
  // Offsets count east of UTC, so they are subtracted: noon at -5 h is 17:00 UTC.
  return local - OffsetFromLocal(static_cast<double>(local) * kMillis, zone) / 1000;
}

WallTime UtcToWall(int64_t utc, const icu::TimeZone* zone) {
  if (zone == nullptr) return SecondsToWall(utc);
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t dst = 0;
  // The false marks the instant as UTC, which leaves no skipped or repeated hour to settle.
  zone->getOffset(static_cast<double>(utc) * kMillis, false, raw, dst, status);
  if (U_FAILURE(status)) {
    raw = zone->getRawOffset();
    dst = 0;
  }
  return SecondsToWall(utc + (raw + dst) / 1000);
}

}  // namespace repeater

using repeater::WallTime;

namespace {

// A week of 6-31 with a weekday: the weekday on or after that day of the month, which
// ICU writes as a negative weekday.
void MapOnOrAfter(int8_t* week, int8_t* day) {
  // Week 8 with day 1 becomes 8 and -1, the first Sunday on or after the 8th. Weeks 1 to 5 and
  // negative weeks keep ICU's meaning of the nth or last such weekday.
  if (*week >= 6 && *week <= 31 && *day >= 1 && *day <= 7) *day = static_cast<int8_t>(-*day);
}

}  // namespace

extern "C" OVK_EXPORT void* timezone_CreateSimpleTimeZone(
    int32_t raw_offset, const char* tzid, int8_t start_month, int8_t start_week,
    int8_t start_day, int32_t start_time, int8_t end_month, int8_t end_week, int8_t end_day,
    int32_t end_time, int32_t savings) {
  if (tzid == nullptr) return nullptr;
  MapOnOrAfter(&start_week, &start_day);
  MapOnOrAfter(&end_week, &end_day);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::SimpleTimeZone> zone(new icu::SimpleTimeZone(
      raw_offset, icu::UnicodeString::fromUTF8(tzid), start_month, start_week, start_day,
      start_time, end_month, end_week, end_day, end_time, savings, status));
  if (zone == nullptr || U_FAILURE(status)) return nullptr;
  // Ownership passes to the caller. The cast comes before the conversion to void* because the
  // pointer is later read back as icu::TimeZone.
  return static_cast<icu::TimeZone*>(zone.release());
}

extern "C" OVK_EXPORT void* timezone_CreateSimpleTimeZoneShort(int32_t raw_offset,
                                                               const char* tzid) {
  if (tzid == nullptr) return nullptr;
  auto* zone =
      new icu::SimpleTimeZone(raw_offset, icu::UnicodeString::fromUTF8(tzid));
  return static_cast<icu::TimeZone*>(zone);
}

extern "C" OVK_EXPORT time_t timezone_DateTimeApplyTimeZone(const char* datetime,
                                                            const void* zone) {
  WallTime wall;
  repeater::TextKind kind;
  if (zone == nullptr ||
      !repeater::ParseText(datetime, repeater::DayCheck::kUpTo31, &wall, &kind))
    return 0;
  // Text already in UTC ignores the zone.
  if (kind == repeater::TextKind::kUtc) return repeater::WallToSeconds(wall);
  return repeater::WallToUtc(wall, static_cast<const icu::TimeZone*>(zone));
}

extern "C" OVK_EXPORT int timezone_DateTimeApplyTimeZoneToString(time_t t, const void* zone,
                                                                 char* buf, int length) {
  if (buf == nullptr) return 1;
  if (length > 0) buf[0] = '\0';
  // FormatWall is given no length, so the size must be checked before it writes.
  if (zone == nullptr || length < 16) return 1;
  const WallTime wall = repeater::UtcToWall(t, static_cast<const icu::TimeZone*>(zone));
  return repeater::FormatWall(wall, buf) ? 0 : 1;
}

namespace {

std::string DetectDefaultTZID() {
  std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
  std::string id;
  if (host != nullptr) {
    icu::UnicodeString name;
    host->getID(name);
    icu::UnicodeString canonical;
    UErrorCode status = U_ZERO_ERROR;
    UBool system = false;
    icu::TimeZone::getCanonicalID(name, canonical, system, status);
    // The host's own name is kept, not its canonical form, and only if ICU knows it as a system
    // id.
    if (U_SUCCESS(status) && system) name.toUTF8String(id);
  }
  if (id.empty()) id = "Africa/Casablanca";
  return id;
}

// The host zone found for a value of TZ: detecting it reads the system's zone files,
// which range queries would otherwise do for every all-day event.
struct DefaultZone {
  std::mutex lock;
  bool known = false;
  // Tells an unset TZ from an empty one, since both leave tz empty.
  bool tz_set = false;
  std::string tz;
  std::string id;
};

}  // namespace

extern "C" OVK_EXPORT char* timezone_getDefaultTZID(void) {
  static DefaultZone* const zone = new DefaultZone;  // never destroyed: used until exit
  const char* tz = getenv("TZ");
  std::lock_guard<std::mutex> hold(zone->lock);
  if (!zone->known || zone->tz_set != (tz != nullptr) || (tz != nullptr && zone->tz != tz)) {
    zone->id = DetectDefaultTZID();
    zone->tz_set = tz != nullptr;
    zone->tz = tz != nullptr ? tz : "";
    zone->known = true;
  }
  // The caller gets its own copy to free, as a later call may rewrite the cached id.
  return strdup(zone->id.c_str());
}
