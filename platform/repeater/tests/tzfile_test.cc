// The generated time-zone file: it parses with libical, holds the zones the system
// names, and its parts, read the way the parser reads them, give ICU's offsets.
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libical/ical.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include "repeater.h"

namespace {

using Zone = std::unique_ptr<icu::TimeZone>;

std::string ReadFile() {
  std::ifstream in(REPEATER_TZFILE, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Calendar {
  Calendar() {
    const std::string text = ReadFile();
    root = icalparser_parse_string(text.c_str());
  }
  ~Calendar() {
    if (root != nullptr) icalcomponent_free(root);
  }
  icalcomponent* root = nullptr;
};

const Calendar& File() {
  static const Calendar* calendar = new Calendar();
  return *calendar;
}

std::string Prop(icalcomponent* c, const char* name) {
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
    const char* n = icalproperty_get_property_name(p);
    if (n != nullptr && std::string(n) == name) {
      const char* v = icalproperty_get_value_as_string(p);
      return v != nullptr ? v : "";
    }
  }
  return "";
}

std::vector<std::string> Props(icalcomponent* c, const char* name) {
  std::vector<std::string> out;
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
    const char* n = icalproperty_get_property_name(p);
    if (n != nullptr && std::string(n) == name) out.push_back(icalproperty_get_value_as_string(p));
  }
  return out;
}

std::map<std::string, icalcomponent*> Zones() {
  std::map<std::string, icalcomponent*> zones;
  icalcomponent* root = File().root;
  for (icalcomponent* z = icalcomponent_get_first_component(root, ICAL_VTIMEZONE_COMPONENT);
       z != nullptr; z = icalcomponent_get_next_component(root, ICAL_VTIMEZONE_COMPONENT))
    zones[Prop(z, "TZID")] = z;
  return zones;
}

// One STANDARD or DAYLIGHT part read as the parser reads it.
struct PartRule {
  bool present = false;
  int offset_to = 0;  // minutes
  int month = -1;
  int week = 0;
  int day = -1;
  int time = 0;  // milliseconds
};

int Weekday(const std::string& code) {
  static const char* const kCodes[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  for (int i = 0; i < 7; ++i)
    if (code == kCodes[i]) return i + 1;
  return -1;
}

PartRule ReadPart(icalcomponent* zone, icalcomponent_kind kind) {
  PartRule r;
  icalcomponent* part = icalcomponent_get_first_component(zone, kind);
  if (part == nullptr) return r;
  r.present = true;
  int h = 0;
  int m = 0;
  EXPECT_EQ(datetime_parseUTCOffset(Prop(part, "TZOFFSETTO").c_str(), &h, &m), 0);
  r.offset_to = h * 60 + m;
  const std::string start = Prop(part, "DTSTART");
  EXPECT_EQ(datetime_IsParseable(start.c_str()), 1) << start;
  r.time = (datetime_get(start.c_str(), DATETIME_HOUR_OF_DAY) * 3600 +
            datetime_get(start.c_str(), DATETIME_MINUTE) * 60) *
           1000;
  std::stringstream rule(Prop(part, "RRULE"));
  std::string item;
  while (std::getline(rule, item, ';')) {
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    if (key == "BYMONTH") {
      r.month = std::stoi(value) - 1;
    } else if (key == "BYDAY") {
      if (value.size() == 2) {
        r.day = Weekday(value);
      } else if (value.size() == 3) {
        r.week = value[0] - '0';
        r.day = Weekday(value.substr(1));
      } else if (value.size() == 4 && (value[0] == '-' || value[0] == '+')) {
        r.week = (value[0] == '-' ? -1 : 1) * (value[1] - '0');
        r.day = Weekday(value.substr(2));
      }
    } else if (key == "BYMONTHDAY" && value.find(',') != std::string::npos) {
      r.week = std::stoi(value.substr(0, value.find(',')));
    }
  }
  return r;
}

// The ICU object the parser makes of a VTIMEZONE.
Zone ParserZone(icalcomponent* vtz, const std::string& tzid) {
  const PartRule s = ReadPart(vtz, ICAL_XSTANDARD_COMPONENT);
  const PartRule d = ReadPart(vtz, ICAL_XDAYLIGHT_COMPONENT);
  if (!s.present) return nullptr;
  if (!d.present)
    return Zone(static_cast<icu::TimeZone*>(
        timezone_CreateSimpleTimeZoneShort(s.offset_to * 60000, tzid.c_str())));
  return Zone(static_cast<icu::TimeZone*>(timezone_CreateSimpleTimeZone(
      s.offset_to * 60000, tzid.c_str(), d.month, d.week, d.day, d.time, s.month, s.week,
      s.day, s.time, (d.offset_to - s.offset_to) * 60000)));
}

int32_t IcuOffset(const icu::TimeZone& zone, double seconds, bool* dst = nullptr) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0;
  int32_t savings = 0;
  zone.getOffset(seconds * 1000.0, false, raw, savings, status);
  EXPECT_TRUE(U_SUCCESS(status));
  if (dst != nullptr) *dst = savings != 0;
  return raw + savings;
}

TEST(RepeaterTzFile, ParsesWithLibical) {
  ASSERT_NE(File().root, nullptr) << "cannot read " << REPEATER_TZFILE;
  EXPECT_EQ(icalcomponent_isa(File().root), ICAL_VCALENDAR_COMPONENT);
  EXPECT_EQ(icalcomponent_count_errors(File().root), 0);
  // One zone for every ICU zone id, each once.
  icalcomponent* root = File().root;
  EXPECT_EQ(static_cast<size_t>(icalcomponent_count_components(root, ICAL_VTIMEZONE_COMPONENT)),
            Zones().size());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::StringEnumeration> ids(
      icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_ANY, nullptr, nullptr, status));
  EXPECT_EQ(static_cast<int32_t>(Zones().size()), ids->count(status));
}

TEST(RepeaterTzFile, HoldsTheZonesTheSystemNames) {
  const std::map<std::string, icalcomponent*> zones = Zones();
  struct Row {
    const char* tzid;
    bool daylight;
    const char* standard_to;
    const char* daylight_to;
  } rows[] = {
      {"Africa/Casablanca", false, "+0000", ""},  // the system's stand-in for GMT
      {"America/New_York", true, "-0500", "-0400"},
      {"Europe/Paris", true, "+0100", "+0200"},
      {"Europe/Berlin", true, "+0100", "+0200"},
      {"Pacific/Auckland", true, "+1200", "+1300"},
      {"Indian/Maldives", false, "+0500", ""},
      {"Asia/Tokyo", false, "+0900", ""},
      {"Etc/UTC", false, "+0000", ""},
      {"UTC", false, "+0000", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tzid);
    const auto it = zones.find(row.tzid);
    ASSERT_NE(it, zones.end());
    icalcomponent* s = icalcomponent_get_first_component(it->second, ICAL_XSTANDARD_COMPONENT);
    icalcomponent* d = icalcomponent_get_first_component(it->second, ICAL_XDAYLIGHT_COMPONENT);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Prop(s, "TZOFFSETTO"), row.standard_to);
    EXPECT_EQ(d != nullptr, row.daylight);
    if (d != nullptr) {
      EXPECT_EQ(Prop(d, "TZOFFSETTO"), row.daylight_to);
    }
    EXPECT_EQ(!Prop(it->second, "X-QDMB-TZCROSS").empty(), row.daylight);
  }
  const std::vector<std::string> aliases = Props(zones.at("America/New_York"), "X-V9RX-TZID-ALIAS");
  EXPECT_EQ(aliases, std::vector<std::string>{"US/Eastern"});
  // The rule texts as the parser splits them (libical prints its own order).
  const std::string text = ReadFile();
  EXPECT_NE(text.find("\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"), std::string::npos);
}

// Every zone, built as the parser builds it, gives ICU's offset hour by hour over
// 2024-2027 (years of the present rules); fixed zones give ICU's present offset.
TEST(RepeaterTzFile, PartsGiveIcuOffsets) {
  // Chile changes on the Sunday on or after the 2nd, written as the first Sunday.
  const std::set<std::string> approximate = {"America/Santiago", "Chile/Continental"};
  const double from = 1704067200;  // 2024-01-01
  const double to = 1830297600;    // 2028-01-01
  int checked = 0;
  for (const auto& [tzid, vtz] : Zones()) {
    SCOPED_TRACE(tzid);
    const Zone ours = ParserZone(vtz, tzid);
    ASSERT_NE(ours, nullptr);
    const Zone real(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
    if (tzid == "Africa/Casablanca") {
      EXPECT_EQ(IcuOffset(*ours, from), 0);
      continue;
    }
    if (!ours->useDaylightTime()) {
      EXPECT_EQ(IcuOffset(*ours, 2145916800), IcuOffset(*real, 2145916800));
      continue;
    }
    int mismatches = 0;
    for (double t = from; t < to; t += 3600)
      if (IcuOffset(*ours, t) != IcuOffset(*real, t)) ++mismatches;
    if (approximate.count(tzid) != 0) {
      EXPECT_LE(mismatches, 24 * 7 * 2);
    } else {
      EXPECT_EQ(mismatches, 0);
    }
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

// The crossover lists: ascending, beginning daylight-saving time at even positions and
// ending it at odd ones, as ICU has it, from 1970 to 2037.
TEST(RepeaterTzFile, CrossoverLists) {
  int lists = 0;
  for (const auto& [tzid, vtz] : Zones()) {
    const std::string text = Prop(vtz, "X-QDMB-TZCROSS");
    if (text.empty()) continue;
    SCOPED_TRACE(tzid);
    ++lists;
    const Zone real(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
    std::stringstream items(text);
    std::string item;
    std::vector<time_t> times;
    while (std::getline(items, item, ';')) {
      ASSERT_EQ(item.size(), 16u) << item;
      ASSERT_EQ(item[15], 'Z');
      times.push_back(timezone_DateTimeApplyTimeZone(item.c_str(), real.get()));
    }
    ASSERT_GE(times.size(), 2u);
    for (size_t i = 0; i < times.size(); ++i) {
      if (i > 0) {
        ASSERT_LT(times[i - 1], times[i]);
      }
      bool before = false;
      bool after = false;
      IcuOffset(*real, static_cast<double>(times[i]) - 1, &before);
      IcuOffset(*real, static_cast<double>(times[i]), &after);
      const bool begins = i % 2 == 0;
      EXPECT_EQ(after, begins) << i;
      EXPECT_EQ(before, !begins) << i;
      EXPECT_GT(times[i], 0);
    }
    EXPECT_GT(times.back(), 2114380800);  // into 2037
  }
  EXPECT_GT(lists, 100);
}

// libical reads the parts as rules of its own and agrees with ICU.
TEST(RepeaterTzFile, LibicalZonesAgree) {
  const std::map<std::string, icalcomponent*> zones = Zones();
  for (const char* tzid : {"America/New_York", "Europe/Paris", "Pacific/Auckland",
                           "Asia/Jerusalem", "Australia/Lord_Howe", "Asia/Tokyo"}) {
    SCOPED_TRACE(tzid);
    icaltimezone* lz = icaltimezone_new();
    ASSERT_EQ(icaltimezone_set_component(lz, icalcomponent_new_clone(zones.at(tzid))), 1);
    const Zone real(icu::TimeZone::createTimeZone(tzid));
    for (double t = 1735689600; t < 1767225600; t += 3600) {  // 2025
      icaltimetype tt = icaltime_from_timet_with_zone(static_cast<time_t>(t), 0,
                                                      icaltimezone_get_utc_timezone());
      int is_daylight = 0;
      const int offset = icaltimezone_get_utc_offset_of_utc_time(lz, &tt, &is_daylight);
      ASSERT_EQ(offset * 1000, IcuOffset(*real, t)) << static_cast<time_t>(t);
    }
    icaltimezone_free(lz, 1);
  }
}

}  // namespace
