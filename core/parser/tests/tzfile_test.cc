// The generated zone file loaded through the parser entry: every zone's rule-built
// ICU zone agrees with its crossover list, including the rules written with a
// two-letter BYDAY and a BYMONTHDAY week (Asia/Jerusalem).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calparser_time.h"
#include "iso8601.h"
#include "parser_fixture.h"
#include "repeater.h"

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
// after each crossover of 2025-2037 is the one the crossover list implies.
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
      if (c < Utc(2025, 1, 1)) continue;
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

}  // namespace
