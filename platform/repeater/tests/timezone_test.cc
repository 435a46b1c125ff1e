// Zone objects and conversions around daylight-saving changes.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <unicode/basictz.h>
#include <unicode/timezone.h>

#include "repeater.h"

namespace {

using Zone = std::unique_ptr<icu::TimeZone>;

Zone Own(void* zone) { return Zone(static_cast<icu::TimeZone*>(zone)); }

// The zones as the parser builds them from the time-zone file.
Zone NewYork() {
  return Own(timezone_CreateSimpleTimeZone(-5 * 3600000, "America/New_York", 2, 2, 1,
                                           7200000, 10, 1, 1, 7200000, 3600000));
}
Zone Paris() {
  return Own(timezone_CreateSimpleTimeZone(3600000, "Europe/Paris", 2, -1, 1, 7200000, 9, -1,
                                           1, 10800000, 3600000));
}
Zone Tokyo() { return Own(timezone_CreateSimpleTimeZoneShort(9 * 3600000, "Asia/Tokyo")); }

time_t Utc(const char* text) {
  struct tm tm = {};
  EXPECT_TRUE(strptime(text, "%Y%m%dT%H%M%SZ", &tm) != nullptr) << text;
  return timegm(&tm);
}

std::string Local(time_t t, const icu::TimeZone* zone) {
  char buf[32];
  memset(buf, '#', sizeof buf);
  const int rc = timezone_DateTimeApplyTimeZoneToString(t, zone, buf, 16);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(buf[16], '#');  // nothing written past the 16 bytes given
  return buf;
}

struct Conversion {
  const char* name;
  const char* local;  // wall clock of the zone
  const char* utc;
};

void CheckTable(const icu::TimeZone* zone, const Conversion* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(timezone_DateTimeApplyTimeZone(rows[i].local, zone), Utc(rows[i].utc));
  }
}

TEST(RepeaterTimeZone, NewYorkAroundTheChanges) {
  const Zone ny = NewYork();
  ASSERT_NE(ny, nullptr);
  const Conversion rows[] = {
      {"winter", "20230115T120000", "20230115T170000Z"},
      {"summer", "20230715T120000", "20230715T160000Z"},
      {"just before the spring change", "20230312T015959", "20230312T065959Z"},
      {"in the spring gap: the offset before it", "20230312T023000", "20230312T073000Z"},
      {"just after the spring change", "20230312T030000", "20230312T070000Z"},
      {"before the repeated hour", "20231105T005959", "20231105T045959Z"},
      {"in the repeated hour: the first, daylight reading", "20231105T013000",
       "20231105T053000Z"},
      {"the repeated hour of 2027", "20271107T013000", "20271107T053000Z"},
      {"after the autumn change", "20231105T020000", "20231105T070000Z"},
      {"a date is local midnight", "20230701", "20230701T040000Z"},
      {"a Z text is UTC whatever the zone", "20230701T120000Z", "20230701T120000Z"},
      {"the ninth character is not examined", "20230115X120000", "20230115T170000Z"},
      {"a day past the month's end counts on", "20110229T120000", "20110301T170000Z"},
      {"before the cache years", "19850115T120000", "19850115T170000Z"},
      {"far ahead", "20990715T120000", "20990715T160000Z"},
  };
  CheckTable(ny.get(), rows, sizeof rows / sizeof rows[0]);

  struct Back {
    const char* utc;
    const char* local;
  } back[] = {
      {"20230312T065959Z", "20230312T015959"}, {"20230312T070000Z", "20230312T030000"},
      {"20231105T055959Z", "20231105T015959"}, {"20231105T060000Z", "20231105T010000"},
      {"20230115T170000Z", "20230115T120000"}, {"20000101T000000Z", "19991231T190000"},
  };
  for (const Back& b : back) {
    SCOPED_TRACE(b.utc);
    EXPECT_EQ(Local(Utc(b.utc), ny.get()), b.local);
  }
}

TEST(RepeaterTimeZone, ParisAroundTheChanges) {
  const Zone paris = Paris();
  ASSERT_NE(paris, nullptr);
  const Conversion rows[] = {
      {"winter", "20230115T120000", "20230115T110000Z"},
      {"summer", "20230715T120000", "20230715T100000Z"},
      {"spring gap", "20230326T023000", "20230326T013000Z"},
      {"after the spring change", "20230326T030000", "20230326T010000Z"},
      {"repeated hour, daylight reading", "20231029T023000", "20231029T003000Z"},
      {"repeated hour of 2027", "20271031T023000", "20271031T003000Z"},
      {"after the autumn change", "20231029T030000", "20231029T020000Z"},
  };
  CheckTable(paris.get(), rows, sizeof rows / sizeof rows[0]);
  EXPECT_EQ(Local(Utc("20230326T005959Z"), paris.get()), "20230326T015959");
  EXPECT_EQ(Local(Utc("20230326T010000Z"), paris.get()), "20230326T030000");
  EXPECT_EQ(Local(Utc("20231029T005959Z"), paris.get()), "20231029T025959");
  EXPECT_EQ(Local(Utc("20231029T010000Z"), paris.get()), "20231029T020000");
  EXPECT_EQ(Local(Utc("20000101T000000Z"), paris.get()), "20000101T010000");
}

TEST(RepeaterTimeZone, FixedZoneHasNoChanges) {
  const Zone tokyo = Tokyo();
  ASSERT_NE(tokyo, nullptr);
  const Conversion rows[] = {
      {"winter", "20230115T120000", "20230115T030000Z"},
      {"the US spring night", "20230312T023000", "20230311T173000Z"},
      {"the European autumn night", "20231029T023000", "20231028T173000Z"},
  };
  CheckTable(tokyo.get(), rows, sizeof rows / sizeof rows[0]);
  EXPECT_EQ(Local(Utc("20230715T150000Z"), tokyo.get()), "20230716T000000");
  EXPECT_FALSE(tokyo->useDaylightTime());
}

// Our rule-based zones agree with ICU's own data hour by hour over years that follow
// the present rules.
TEST(RepeaterTimeZone, RulesAgreeWithIcuData) {
  struct Row {
    const char* id;
    Zone zone;
  } rows[] = {{"America/New_York", NewYork()}, {"Europe/Paris", Paris()}};
  for (Row& row : rows) {
    SCOPED_TRACE(row.id);
    const Zone icu_zone(icu::TimeZone::createTimeZone(row.id));
    for (time_t t = Utc("20230101T000000Z"); t < Utc("20260101T000000Z"); t += 1800) {
      UErrorCode status = U_ZERO_ERROR;
      int32_t raw = 0;
      int32_t dst = 0;
      icu_zone->getOffset(static_cast<double>(t) * 1000.0, false, raw, dst, status);
      ASSERT_TRUE(U_SUCCESS(status));
      const time_t wall = t + (raw + dst) / 1000;
      struct tm tm;
      gmtime_r(&wall, &tm);
      char want[32];
      strftime(want, sizeof want, "%Y%m%dT%H%M%S", &tm);
      ASSERT_EQ(Local(t, row.zone.get()), want) << t;
      // Back again; the second pass through the repeated hour reads as the first.
      const time_t again = timezone_DateTimeApplyTimeZone(want, row.zone.get());
      if (again != t) {
        ASSERT_TRUE(dst == 0 && again == t - 3600) << want;
      }
    }
  }
}

TEST(RepeaterTimeZone, OnOrAfterWeeks) {
  // Daylight time from the Friday on or after 23 March at 02:00 to the last Sunday of
  // October at 02:00, as a BYMONTHDAY list gives it.
  const Zone zone = Own(timezone_CreateSimpleTimeZone(2 * 3600000, "Asia/Jerusalem", 2, 23, 6,
                                                      7200000, 9, -1, 1, 7200000, 3600000));
  ASSERT_NE(zone, nullptr);
  // 2023: 23 March is a Thursday, the change is Friday the 24th. 2024: 22 March is a
  // Friday (the fourth), so the change is the 29th.
  EXPECT_EQ(Local(Utc("20230323T235959Z"), zone.get()), "20230324T015959");
  EXPECT_EQ(Local(Utc("20230324T000000Z"), zone.get()), "20230324T030000");
  EXPECT_EQ(Local(Utc("20240322T120000Z"), zone.get()), "20240322T140000");
  EXPECT_EQ(Local(Utc("20240329T120000Z"), zone.get()), "20240329T150000");
}

TEST(RepeaterTimeZone, Refusals) {
  EXPECT_EQ(timezone_CreateSimpleTimeZone(0, nullptr, 2, 2, 1, 0, 10, 1, 1, 0, 3600000),
            nullptr);
  EXPECT_EQ(timezone_CreateSimpleTimeZoneShort(0, nullptr), nullptr);
  // A rule reset by the parser (month -1, day -1, week 0) leaves standard time only.
  const Zone reset =
      Own(timezone_CreateSimpleTimeZone(3600000, "X", -1, 0, -1, 0, 9, -1, 1, 0, 3600000));
  ASSERT_NE(reset, nullptr);
  EXPECT_FALSE(reset->useDaylightTime());
  EXPECT_EQ(timezone_DateTimeApplyTimeZone("20230715T120000", reset.get()),
            Utc("20230715T110000Z"));
  // Rules out of range.
  EXPECT_EQ(timezone_CreateSimpleTimeZone(0, "X", 12, 1, 1, 0, 9, -1, 1, 0, 3600000), nullptr);
  EXPECT_EQ(timezone_CreateSimpleTimeZone(0, "X", 2, 1, 9, 0, 9, -1, 1, 0, 3600000), nullptr);

  const Zone ny = NewYork();
  EXPECT_EQ(timezone_DateTimeApplyTimeZone(nullptr, ny.get()), 0);
  EXPECT_EQ(timezone_DateTimeApplyTimeZone("20230101T000000", nullptr), 0);
  for (const char* bad : {"", "2023", "2023010", "20230101T0000", "20231301T000000",
                          "20230132T000000", "20230101T240000", "20230101T006000",
                          "20230101T000000ZZ", "2023-01-01"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(timezone_DateTimeApplyTimeZone(bad, ny.get()), 0);
  }

  char buf[32];
  strcpy(buf, "untouched");
  EXPECT_EQ(timezone_DateTimeApplyTimeZoneToString(0, ny.get(), buf, 15), 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(timezone_DateTimeApplyTimeZoneToString(0, nullptr, buf, 16), 1);
  EXPECT_EQ(timezone_DateTimeApplyTimeZoneToString(0, ny.get(), nullptr, 16), 1);
  // Year 10000 does not fit the text.
  EXPECT_EQ(timezone_DateTimeApplyTimeZoneToString(253402318800, ny.get(), buf, 16), 1);
  EXPECT_STREQ(buf, "");
}

TEST(RepeaterTimeZone, DefaultZoneIsTheHostsZone) {
  struct Row {
    const char* tz;
    const char* id;
  } rows[] = {{"America/New_York", "America/New_York"},
              {"Europe/Paris", "Europe/Paris"},
              {"No/Such_Zone", "Africa/Casablanca"},
              {"Europe/Paris", "Europe/Paris"}};
  const char* saved = getenv("TZ");
  const std::string old = saved != nullptr ? saved : "";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tz);
    setenv("TZ", row.tz, 1);
    char* id = timezone_getDefaultTZID();
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, row.id);
    free(id);
  }
  if (saved != nullptr)
    setenv("TZ", old.c_str(), 1);
  else
    unsetenv("TZ");
}

}  // namespace
