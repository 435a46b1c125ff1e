// The generated zone file loaded through the parser entry: every zone's rule-built
// ICU zone agrees with its crossover list, including the rules written with a
// two-letter BYDAY and a BYMONTHDAY week (Asia/Jerusalem).
#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <string>
#include <vector>

#include "calparser_time.h"
#include "calparser_tz.h"
#include "iso8601.h"
#include "parser_fixture.h"
#include "repeater.h"
#include "zonedata_libical.h"

namespace {

using parsertest::Utc;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

std::string Local(time_t t, int offset_minutes) {
  char b[32];
  cal_time_timet_to_gmtdate(t + offset_minutes * 60, b);
  return b;
}

TEST(ZoneFile, LoadsThroughTheEntry) {
  array_t* all = nullptr;
  ASSERT_EQ(calparser_getAllTimeZones(&all), 0);
  EXPECT_GT(array_count(all), 300u);
  for (unsigned int i = 1; i < array_count(all); ++i) {
    auto* a = static_cast<CAL_VTIMEZONE*>(array_elementat(all, i - 1));
    auto* b = static_cast<CAL_VTIMEZONE*>(array_elementat(all, i));
    EXPECT_LT(strcmp(a->data->tzid, b->data->tzid), 0);
  }
  array_delete(all);
  CAL_VTIMEZONE* paris = calparser_lookupCalVTimeZone("Europe/Paris");
  ASSERT_NE(paris, nullptr);
  ASSERT_NE(paris->daylight, nullptr);
  EXPECT_EQ(paris->daylight->month, 2);
  EXPECT_EQ(paris->daylight->weekofmonth, -1);
  // A reload from the same file through the entry keeps the table whole.
  ASSERT_EQ(calparser_loadTimeZoneListFromFile(ICALREAD_TIMEZONES_FILE), 0);
  EXPECT_NE(calparser_lookupCalVTimeZone("Asia/Jerusalem"), nullptr);
  // A stream that is no calendar keeps the table as it was.
  protstream* junk = prot_readmap("", 0);
  EXPECT_EQ(calparser_loadTimeZoneList(junk), 1);
  prot_free(junk);
  EXPECT_NE(calparser_lookupCalVTimeZone("Europe/Paris"), nullptr);
}

TEST(ZoneFile, JerusalemAcrossItsChanges) {
  CAL_VTIMEZONE* z = calparser_lookupCalVTimeZone("Asia/Jerusalem");
  ASSERT_NE(z, nullptr);
  ASSERT_NE(z->daylight, nullptr);
  // BYMONTH=3;BYMONTHDAY=23,...,29;BYDAY=FR: the Friday on or after 23 March.
  EXPECT_EQ(z->daylight->month, 2);
  EXPECT_EQ(z->daylight->weekofmonth, 23);
  EXPECT_EQ(z->daylight->dayofweek, 6);
  ASSERT_NE(z->icuzone, nullptr);
  struct Row {
    const char* text;
    time_t utc;
  } rows[] = {
      // 2015 lies outside the day cache: converted through the rule-built zone.
      {"20150327T015959", Utc(2015, 3, 26, 23, 59, 59)},
      {"20150327T030000", Utc(2015, 3, 27, 0)},
      {"20150715T120000", Utc(2015, 7, 15, 9)},
      {"20151025T005959", Utc(2015, 10, 24, 21, 59, 59)},
      {"20151025T020000", Utc(2015, 10, 25, 0)},
      {"20300329T030000", Utc(2030, 3, 29, 0)},
      // Inside the cache, through the crossover list.
      {"20080328T030000", Utc(2008, 3, 28, 0)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    time_t t = 0;
    EXPECT_EQ(calparser_datez_to_timet(r.text, &t, nullptr, "Asia/Jerusalem"), 0);
    EXPECT_EQ(t, r.utc);
  }
}

// Every zone with daylight-saving time: the wall clock its ICU zone gives an hour
// after each crossover is the one the crossover list implies.
TEST(ZoneFile, RuleZonesAgreeWithTheirCrossovers) {
  array_t* all = nullptr;
  ASSERT_EQ(calparser_getAllTimeZones(&all), 0);
  std::vector<std::string> wrong;
  for (unsigned int i = 0; i < array_count(all); ++i) {
    auto* z = static_cast<CAL_VTIMEZONE*>(array_elementat(all, i));
    if (z->daylight == nullptr || array_count(z->crossovers) == 0) continue;
    if (z->icuzone == nullptr) {
      wrong.push_back(std::string(z->data->tzid) + ": no ICU zone");
      continue;
    }
    for (unsigned int k = 0; k < array_count(z->crossovers); ++k) {
      time_t c = reinterpret_cast<intptr_t>(array_elementat(z->crossovers, k));
      time_t probe = c + 3600;
      int offset = k % 2 == 0 ? z->daylight->data->offsetto : z->standard->data->offsetto;
      char got[32] = "";
      timezone_DateTimeApplyTimeZoneToString(probe, z->icuzone, got, sizeof got);
      if (Local(probe, offset) != got) {
        wrong.push_back(std::string(z->data->tzid) + " at " + Local(c, 0));
        break;
      }
    }
  }
  array_delete(all);
  EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

std::string Z(time_t t) {
  char b[32];
  cal_time_timet_to_datez(t, b);
  return b;
}

// The table's zones give the offsets libical's own zone data (the system's zoneinfo)
// gives, over the years of the crossover lists, for zones whose standard offset has not
// changed since then.
TEST(ZoneFile, OffsetsAgreeWithLibicalsZoneData) {
  for (const char* tzid : {"America/New_York", "America/Chicago", "Europe/Paris",
                           "Europe/Berlin", "Australia/Sydney"}) {
    SCOPED_TRACE(tzid);
    CAL_VTIMEZONE* z = calparser_lookupCalVTimeZone(tzid);
    ASSERT_NE(z, nullptr);
    ASSERT_NE(z->icuzone, nullptr);
    const auto* ours = static_cast<const icu::TimeZone*>(z->icuzone);
    int offset = 0;
    ASSERT_TRUE(parsertest::LibicalOffset(tzid, Utc(2000, 1, 1), &offset));
    int wrong = 0;
    // Every six hours from 1981 to 2037, an hour past the hour changes fall on.
    for (time_t t = Utc(1981, 1, 1, 1); t < Utc(2037, 12, 31) && wrong < 5; t += 6 * 3600) {
      UErrorCode status = U_ZERO_ERROR;
      int32_t raw = 0;
      int32_t dst = 0;
      ours->getOffset(static_cast<UDate>(t) * 1000.0, false, raw, dst, status);
      parsertest::LibicalOffset(tzid, t, &offset);
      if (U_FAILURE(status) || (raw + dst) / 1000 != offset) {
        ADD_FAILURE() << Z(t) << ": " << (raw + dst) / 1000 << " for " << offset;
        ++wrong;
      }
    }
  }
}

// A wall-clock time of the repeated autumn hour is its first pass (RFC 5545, 3.3.5);
// one of the spring gap takes the offset before the gap. Inside the day cache
// (1990-2010) and outside it alike.
TEST(ZoneFile, RepeatedHourIsItsFirstPass) {
  struct Row {
    const char* text;
    const char* tzid;
    time_t utc;
  } rows[] = {
      {"20271031T023000", "Europe/Berlin", Utc(2027, 10, 31, 0, 30)},
      {"20271107T013000", "America/New_York", Utc(2027, 11, 7, 5, 30)},
      {"19971026T013000", "America/New_York", Utc(1997, 10, 26, 5, 30)},
      {"20081026T023000", "Europe/Berlin", Utc(2008, 10, 26, 0, 30)},
      {"20270328T023000", "Europe/Berlin", Utc(2027, 3, 28, 1, 30)},
      {"20270314T023000", "America/New_York", Utc(2027, 3, 14, 7, 30)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " " + r.tzid);
    time_t t = 0;
    EXPECT_EQ(calparser_datez_to_timet(r.text, &t, nullptr, r.tzid), 0);
    EXPECT_EQ(t, r.utc) << Z(t);
  }
}

// A daily 09:00 series is placed by the zone's changes of its own year, as a single
// time is, not by the present rules (expected instants from Python's zoneinfo).
TEST(ZoneFile, RecurrencesUseTheChangesOfTheirYear) {
  struct Row {
    const char* name;
    const char* tzid;
    const char* start;  // local 09:00
    std::vector<std::string> want;
  };
  const Row rows[] = {
      {"New York 1997: daylight time ends on 26 October", "America/New_York", "19971024T090000",
       {"19971024T130000Z", "19971025T130000Z", "19971026T140000Z", "19971027T140000Z",
        "19971028T140000Z"}},
      {"New York 1987, outside the day cache: no change in March", "America/New_York",
       "19870306T090000",
       {"19870306T140000Z", "19870307T140000Z", "19870308T140000Z", "19870309T140000Z",
        "19870310T140000Z"}},
      {"New York 1987: daylight time begins on 5 April", "America/New_York", "19870403T090000",
       {"19870403T140000Z", "19870404T140000Z", "19870405T130000Z", "19870406T130000Z"}},
      {"Berlin 1995: summer time ends in September", "Europe/Berlin", "19950922T090000",
       {"19950922T070000Z", "19950923T070000Z", "19950924T080000Z", "19950925T080000Z"}},
      {"Sydney 2007: daylight time ends in March", "Australia/Sydney", "20070323T090000",
       {"20070322T220000Z", "20070323T220000Z", "20070324T230000Z", "20070325T230000Z",
        "20070326T230000Z"}},
      {"New York 2040, past the list: the present rules", "America/New_York", "20400309T090000",
       {"20400309T140000Z", "20400310T140000Z", "20400311T130000Z", "20400312T130000Z"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    time_t start = 0;
    ASSERT_EQ(calparser_datez_to_timet(row.start, &start, nullptr, row.tzid), 0);
    const std::string rule = "FREQ=DAILY;COUNT=" + std::to_string(row.want.size());
    array_t* rrules = array_new();
    array_append(rrules, const_cast<char*>(rule.c_str()));
    array_t* dates = array_new();
    EXPECT_EQ(parser_GenerateDates(start, rrules, nullptr, nullptr, nullptr, 60, dates,
                                   row.tzid, nullptr, 1),
              0);
    std::vector<std::string> got;
    for (unsigned int i = 0; i < array_count(dates); ++i) {
      const time_t t = *static_cast<time_t*>(array_elementat(dates, i));
      got.push_back(Z(t));
      // The instance's wall clock read back as a single time is the instance.
      char local[32] = "";
      ASSERT_EQ(calparser_strtime(local, sizeof local, "%Y%m%dT%H%M%SZ", t, row.tzid), 0);
      EXPECT_EQ(std::string(local).substr(9), "090000") << local;
      time_t back = 0;
      EXPECT_EQ(calparser_datez_to_timet(local, &back, nullptr, row.tzid), 0);
      EXPECT_EQ(back, t) << local;
      free(array_elementat(dates, i));
    }
    array_delete(dates);
    array_delete(rrules);
    EXPECT_EQ(got, row.want);
  }
}

}  // namespace
