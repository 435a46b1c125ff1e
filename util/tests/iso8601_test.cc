/*
 * Converts between time_t and compact ISO 8601 texts such as 20040315T143000Z, and checks
 * durations such as PT1H and periods made of a start, a slash and an end or duration. The fixture
 * puts the process in the Europe/Paris zone for each test, since local conversions depend on that
 * setting; a test that needs whole days of 86400 seconds switches to UTC. Many tables measure from
 * kMarch15, which is 14:30 in UTC and 15:30 in Paris. Print and Dur wrap the calls under test so
 * that a row needs little more than input and expected result.
 */
#include "iso8601.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr time_t kMarch15 = 1079361000;  // 2004-03-15 14:30:00 UTC

// Setting TZ is not enough by itself: tzset makes the C library read it again, so the two calls
// belong together. TearDown leaves TZ unset, which keeps the Paris zone from leaking into later
// tests.
class Iso8601Test : public ::testing::Test {
 protected:
  void SetUp() override { SetZone("Europe/Paris"); }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
  static void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
};

// The buffer starts full of X, so a byte written after the terminator is noticed: for "20040315"
// the terminator is at 8 and index 9 must still be X. A conversion that refuses its input must
// leave a terminated text as well, as strlen runs in either case.
std::string Print(int (*fn)(time_t, char*), time_t t, int want_rc = 0) {
  char buf[32];
  std::memset(buf, 'X', sizeof buf);
  EXPECT_EQ(fn(t, buf), want_rc);
  size_t n = std::strlen(buf);
  EXPECT_EQ(buf[n + 1], 'X');  // nothing written past the terminator
  return buf;
}

TEST_F(Iso8601Test, PrintingTimes) {
  EXPECT_EQ(Print(cal_time_timet_to_gmtdate, kMarch15), "20040315T143000");
  EXPECT_EQ(Print(cal_time_timet_to_datez, kMarch15), "20040315T143000Z");
  EXPECT_EQ(Print(cal_time_timet_to_datezAllDay, kMarch15), "20040315");
  EXPECT_EQ(Print(cal_time_timet_to_date, kMarch15), "20040315T153000");
  // Nine and a half hours after 15:30 in Paris is 01:00 on the next day, hence the 16th.
  EXPECT_EQ(Print(cal_time_timet_to_dateAllDay, kMarch15 + 9 * 3600 + 1800), "20040316");
  EXPECT_EQ(Print(cal_time_timet_to_datez, 0), "19700101T000000Z");
  // Beyond 2038: no wrap.
  EXPECT_EQ(Print(cal_time_timet_to_datez, 4102444800), "21000101T000000Z");
  // A year of five digits does not fit the form: refused.
  EXPECT_EQ(Print(cal_time_timet_to_datez, 253402300800, 1), "");
  // One second before the refused value above is the last moment of year 9999, which still fits in
  // four digits.
  EXPECT_EQ(Print(cal_time_timet_to_gmtdate, 253402300799), "99991231T235959");
}

// The UTC texts are computed without gmtime: they agree with it on leap days, century
// years, times before 1970 and the ends of the four-digit years, and are refused past them.
TEST_F(Iso8601Test, UtcTextsAgreeWithGmtime) {
  const time_t kYear0 = -62167219200;  // 0000-01-01T00:00:00Z
  const time_t kYear10000 = 253402300800;
  // Besides the ends of the range, these sit around the leap day rule. Day 59 after 1 January is
  // 29 February in 2000 (951782400) and 2400 (13574563200), but 1 March in 2100 (4107542400).
  std::vector<time_t> times = {0, -1, 1, 86399, 86400, -86400, -86401, 951782400, 951868799,
                               4107542400, 4107628800, 13574563200, kYear0, kYear0 - 1,
                               kYear10000 - 1, kYear10000};
  // The step is 90 days and 1777 seconds, so the time of day shifts along with the date. The first
  // value lies three days before year 0 and must be refused.
  for (time_t t = kYear0 - 3 * 86400; t < kYear10000 + 3 * 86400; t += 7777777) times.push_back(t);
  // A step slightly shorter than a day cannot skip one, so each day of the leap year 2000 is
  // visited, with some margin on both sides.
  for (time_t t = 946684800 - 40 * 86400; t < 946684800 + 400 * 86400; t += 86400 - 7)
    times.push_back(t);
  for (time_t t : times) {
    SCOPED_TRACE(static_cast<long long>(t));
    struct tm tm;
    ASSERT_NE(gmtime_r(&t, &tm), nullptr);
    char want[32] = "";
    char want_day[32] = "";
    // tm_year counts from 1900, so -1900 is year 0. Outside the four-digit years want stays empty,
    // and that emptiness is what selects the expected return code 1 below.
    if (tm.tm_year >= -1900 && tm.tm_year <= 9999 - 1900) {
      snprintf(want, sizeof want, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
               tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      snprintf(want_day, sizeof want_day, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
               tm.tm_mday);
    }
    const int rc = want[0] != '\0' ? 0 : 1;
    EXPECT_EQ(Print(cal_time_timet_to_datez, t, rc), want);
    EXPECT_EQ(Print(cal_time_timet_to_datezAllDay, t, rc), want_day);
  }
}

TEST_F(Iso8601Test, SmallConversions) {
  // The result is the number of characters written. Minutes are split into hours and minutes: -90
  // is 1 hour 30, so "-0130". 6000 minutes are 100 hours, which two digits cannot hold, so the
  // text is empty and the count 0.
  const struct {
    int minutes;
    const char* want;
    int count;
  } offsets[] = {{0, "+0000", 5},   {-330, "-0530", 5}, {-90, "-0130", 5},
                 {600, "+1000", 5}, {59, "+0059", 5},   {6000, "", 0}};
  for (const auto& o : offsets) {
    SCOPED_TRACE(o.minutes);
    char buf[8] = "XXXXXXX";
    EXPECT_EQ(cal_time_minutes_to_tzOffsetString(o.minutes, buf), o.count);
    EXPECT_STREQ(buf, o.want);
  }
  // Texts that are not accepted, null among them, fall back to 1 instead of reporting an error.
  EXPECT_EQ(cal_time_getModifier("0"), 1);
  EXPECT_EQ(cal_time_getModifier("5"), 1);
  EXPECT_EQ(cal_time_getModifier(nullptr), 1);
  EXPECT_EQ(cal_time_getModifier("3"), 3);
  EXPECT_EQ(cal_time_getModifier("4"), 4);
  EXPECT_EQ(cal_time_getModifier("2x"), 1);

  // Exactly the given number of characters is read, so "2004xyz" gives 2004 at size 4 while "12"
  // ends too early. A failure, including a number too large for an int, returns 2 and leaves v
  // alone; size 0 succeeds with 0.
  int v = -1;
  EXPECT_EQ(cal_time_atoi_size("2004xyz", 4, &v), 0);
  EXPECT_EQ(v, 2004);
  v = -1;
  EXPECT_EQ(cal_time_atoi_size("20a4", 4, &v), 2);
  EXPECT_EQ(cal_time_atoi_size("12", 4, &v), 2);
  EXPECT_EQ(cal_time_atoi_size("99999999999", 11, &v), 2);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(cal_time_atoi_size("abc", 0, &v), 0);
  EXPECT_EQ(v, 0);
}

// Covers the leap rule (2000 and 2004 have a 29 February, 2003 and 2100 do not) and the upper
// limits of 23 hours, 59 minutes and 59 seconds. The character between date and time is not
// checked, so X passes, and whatever follows the seconds is ignored. A cut-off time makes the
// whole text invalid.
TEST_F(Iso8601Test, DateTextValidity) {
  const struct {
    const char* text;
    int valid;
    int date_only;
  } rows[] = {
      {"20040229", 1, 1},         {"20000229", 1, 1},          {"20030229", 0, 0},
      {"21000229", 0, 0},         {"20040431", 0, 0},          {"20041301", 0, 0},
      {"20040100", 0, 0},         {"2004a315", 0, 0},          {"2004031", 0, 0},
      {"20040315X143000", 1, 0},  {"20040315T1430", 0, 0},     {"20040315T14300", 0, 0},
      {"20040315T143000", 1, 0},  {"20040315T143000Z", 1, 0},  {"20040315T240000", 0, 0},
      {"20040315T236000", 0, 0},  {"20040315T235960", 0, 0},   {"20040315T235959+junk", 1, 0},
      {"", 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(cal_time_isValidDateOrDateTimeString(r.text), r.valid);
    EXPECT_EQ(cal_time_isValidDateOnlyString(r.text), r.valid && r.date_only);
  }
  EXPECT_EQ(cal_time_isValidDateOrDateTimeString(nullptr), 0);
  EXPECT_EQ(cal_time_isValidDateOnlyString(nullptr), 0);
}

TEST_F(Iso8601Test, ReadingDateTexts) {
  // Without a counted "Z" the local reading takes off the zone's offset: 14:30 in Paris is 13:30
  // UTC in March, and 12:00 in July is 10:00 UTC, two hours less. A plain date is midnight, so its
  // local reading falls at 23:00 UTC on the day before.
  const struct {
    const char* text;
    long long local;  // cal_time_datez_to_timet
    long long gmt;    // cal_time_datez_to_gmt_timet
    int date_only;
  } rows[] = {
      {"20040315T143000Z", kMarch15, kMarch15, 0},
      {"20040315T143000", kMarch15 - 3600, kMarch15, 0},       // CET, one hour east
      {"20040715T120000", 1089885600, 1089892800, 0},          // CEST in summer
      {"20040315", 1079305200, 1079308800, 1},
      {"20400101T000000Z", 2208988800LL, 2208988800LL, 0},     // no wrap after 2038
      {"20040315T143000Zjunk", kMarch15 - 3600, kMarch15, 0},  // "Z" counts at length 16 only
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    time_t t = 0;
    int date_only = -1;
    EXPECT_EQ(cal_time_datez_to_timet(r.text, &t, &date_only), 0);
    EXPECT_EQ(static_cast<long long>(t), r.local);
    EXPECT_EQ(date_only, r.date_only);
    EXPECT_EQ(cal_time_datez_to_gmt_timet(r.text, &t, &date_only), 0);
    EXPECT_EQ(static_cast<long long>(t), r.gmt);
    // A last argument of 1 selects the UTC reading, and the date_only pointer may be null.
    EXPECT_EQ(cal_time_datez_to_timet_helper(r.text, &t, nullptr, 1), 0);
    EXPECT_EQ(static_cast<long long>(t), r.gmt);
  }
  // A refused text leaves the time as it was, here 77, but date_only is set even then because it
  // follows from the length.
  time_t t = 77;
  int date_only = -1;
  EXPECT_EQ(cal_time_datez_to_timet("20041301", &t, &date_only), 2);
  EXPECT_EQ(t, 77);
  EXPECT_EQ(date_only, 1);  // eight characters, even though invalid
  EXPECT_EQ(cal_time_datez_to_timet("garbage-text-here", &t, &date_only), 2);
  EXPECT_EQ(date_only, 0);
  EXPECT_EQ(cal_time_datez_to_timet(nullptr, &t, &date_only), 2);
}

TEST_F(Iso8601Test, LocalReadAndPrintRoundTripAllYear) {
  // The step of a week and an hour varies both date and hour and crosses the two clock changes.
  // When the clocks go back, one local hour occurs twice and its text has no single way back;
  // these steps do not land in that hour, so keep it in mind when changing the step.
  for (time_t t = 1072915200; t < 1104537600; t += 86400 * 7 + 3600) {  // through 2004
    char text[16];
    ASSERT_EQ(cal_time_timet_to_date(t, text), 0);
    time_t back = 0;
    ASSERT_EQ(cal_time_datez_to_timet(text, &back, nullptr), 0);
    EXPECT_EQ(back, t) << text;
  }
}

// For a row with a nonzero rc, want is not compared, but printed still is, since printing a failed
// parse has a defined text.
struct DurationRow {
  const char* text;
  int rc;
  CAL_TIME_DURATION want;  // years, months, days, hours, minutes, seconds, weeks, sign
  const char* printed;
};

TEST_F(Iso8601Test, DurationsParseAndPrint) {
  // Weeks stand alone and cannot be mixed with days. The other units must come in falling order,
  // with hours, minutes and seconds after the T; M means months before it and minutes after it. A
  // trailing T is accepted after a date part, but "PT" has no number at all and is refused. Zero
  // parts are dropped when printing, and a duration of nothing but zeros becomes PT0S.
  const DurationRow rows[] = {
      {"-P1W", 0, {0, 0, 0, 0, 0, 0, 1, 1}, "-P1W"},
      {"P1W2D", 2, {}, "invalid duration"},
      {"PT1H30M", 0, {0, 0, 0, 1, 30, 0, 0, 0}, "PT1H30M"},
      {"P1D", 0, {0, 0, 1, 0, 0, 0, 0, 0}, "P1D"},
      {"P1DT", 0, {0, 0, 1, 0, 0, 0, 0, 0}, "P1D"},
      {"P1H", 2, {}, "invalid duration"},
      {"P1M2Y", 2, {}, "invalid duration"},
      {"PT1M1H", 2, {}, "invalid duration"},
      {"P1Y2M3DT4H5M6S", 0, {1, 2, 3, 4, 5, 6, 0, 0}, "P1Y2M3DT4H5M6S"},
      {"+P2D", 0, {0, 0, 2, 0, 0, 0, 0, 0}, "P2D"},
      {"P0D", 0, {}, "PT0S"},
      {"-P0Y0M1DT0H0M0S", 0, {0, 0, 1, 0, 0, 0, 0, 1}, "-P1D"},
      {"P2147483647D", 0, {0, 0, 2147483647, 0, 0, 0, 0, 0}, "P2147483647D"},
      {"P2147483648D", 2, {}, "invalid duration"},  // does not fit the 32-bit count
      {"PT", 2, {}, "invalid duration"},
      {"P", 2, {}, "invalid duration"},
      {"", 2, {}, "invalid duration"},
      {"1DXX", 2, {}, "invalid duration"},
      {"PXD", 2, {}, "invalid duration"},
      {"P1D2", 2, {}, "invalid duration"},
      {"PD", 2, {}, "invalid duration"},
      {"PT5S", 0, {0, 0, 0, 0, 0, 5, 0, 0}, "PT5S"},
      {"P1Y", 0, {1, 0, 0, 0, 0, 0, 0, 0}, "P1Y"},
  };
  for (const DurationRow& r : rows) {
    SCOPED_TRACE(r.text);
    CAL_TIME_DURATION d;
    // The fill pattern makes a field that the parser forgets to set differ from want in the memcmp
    // below.
    std::memset(&d, 0x55, sizeof d);
    EXPECT_EQ(cal_time_buf_to_duration(r.text, &d), r.rc);
    if (r.rc == 0) {
      EXPECT_EQ(std::memcmp(&d, &r.want, sizeof d), 0);
    } else {
      // The sign doubles as the error mark, and the printing below must turn such a value into
      // "invalid duration".
      EXPECT_EQ(d.sign, CAL_TIME_DURATION_INVALID);
    }
    char buf[CAL_TIME_DURATION_BUFSIZE];
    cal_time_duration_to_buf(&d, buf);
    EXPECT_STREQ(buf, r.printed);
  }
  EXPECT_EQ(cal_time_buf_to_duration("P1D", nullptr), 1);
  // The smallest int in six fields, 11 characters each with the minus, to check that the buffer
  // size holds so long a text. It is written as a subtraction because 2147483648 does not fit in
  // an int.
  CAL_TIME_DURATION longest = {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1,
                               -2147483647 - 1, -2147483647 - 1, -2147483647 - 1, 0, 1};
  char buf[CAL_TIME_DURATION_BUFSIZE];
  cal_time_duration_to_buf(&longest, buf);
  EXPECT_LT(std::strlen(buf), sizeof buf);
  auto* heap = static_cast<CAL_TIME_DURATION*>(std::calloc(1, sizeof(CAL_TIME_DURATION)));
  // The caller's pointer is passed by address so that it can be set to null, which guards against
  // a second use.
  EXPECT_EQ(cal_time_FreeDuration(&heap), 0);
  EXPECT_EQ(heap, nullptr);
  EXPECT_EQ(cal_time_FreeDuration(nullptr), 0);
}

// For texts that must parse; a failure is reported with the text itself.
CAL_TIME_DURATION Dur(const char* text) {
  CAL_TIME_DURATION d;
  EXPECT_EQ(cal_time_buf_to_duration(text, &d), 0) << text;
  return d;
}

TEST_F(Iso8601Test, AddDurationToTimeT) {
  // In a zone without clock changes each day has 86400 seconds, so the expected values can be
  // written as sums. From 15 March a month is 31 days, and a year is 365 because 29 February 2004
  // is already past. Forty years are 14610 days with 10 leap days, which gives 2341665000.
  SetZone("UTC");
  const struct {
    const char* duration;
    time_t from;
    time_t want;
  } rows[] = {
      {"PT1H", kMarch15, kMarch15 + 3600},
      {"-P1D", kMarch15, kMarch15 - 86400},
      {"P1W", kMarch15, kMarch15 + 7 * 86400},
      {"P1M", kMarch15, kMarch15 + 31 * 86400},
      {"P1Y", kMarch15, kMarch15 + 365 * 86400},
      {"P40Y", kMarch15, 2341665000},  // 2044: beyond 2038
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.duration);
    CAL_TIME_DURATION d = Dur(r.duration);
    time_t out = 0;
    EXPECT_EQ(cal_time_addDurationToTimeT(&d, r.from, &out), 0);
    EXPECT_EQ(out, r.want);
  }
  CAL_TIME_DURATION d = Dur("P1D");
  time_t out;
  EXPECT_EQ(cal_time_addDurationToTimeT(nullptr, 0, &out), 1);
  EXPECT_EQ(cal_time_addDurationToTimeT(&d, 0, nullptr), 1);
  // A duration marked as invalid is refused in the same way as a null pointer.
  d.sign = CAL_TIME_DURATION_INVALID;
  EXPECT_EQ(cal_time_addDurationToTimeT(&d, 0, &out), 1);
}

TEST_F(Iso8601Test, AddDurationKeepsTheDaylightFlagOfTheStart) {
  // 27 March 2004 12:00 CET; the clocks go forward that night.
  time_t start = 1080385200;
  CAL_TIME_DURATION d = Dur("P1D");
  time_t out = 0;
  ASSERT_EQ(cal_time_addDurationToTimeT(&d, start, &out), 0);
  // Keeping the winter flag makes the result exactly 24 hours later, which the clock then shows as
  // 13:00. Working the flag out anew would give 12:00 summer time, just 82800 seconds after the
  // start.
  EXPECT_EQ(out - start, 86400);
}

TEST_F(Iso8601Test, DurationBetweenTimes) {
  CAL_TIME_DURATION d;
  // 90061 is 86400 + 3600 + 60 + 1, so one of each unit from days to seconds. The distance is
  // broken down no further than days, and the direction goes into the sign, not into the numbers.
  EXPECT_EQ(cal_time_calculateDurationBetweenTimes(&d, 100, 100 + 90061), 0);
  CAL_TIME_DURATION want = {0, 0, 1, 1, 1, 1, 0, 0};
  EXPECT_EQ(std::memcmp(&d, &want, sizeof d), 0);
  char buf[CAL_TIME_DURATION_BUFSIZE];
  cal_time_calculateDurationBetweenTimes(&d, kMarch15, kMarch15 - 86400);
  cal_time_duration_to_buf(&d, buf);
  EXPECT_STREQ(buf, "-P1D");
  cal_time_calculateDurationBetweenTimes(&d, kMarch15, kMarch15 - 900);
  cal_time_duration_to_buf(&d, buf);
  EXPECT_STREQ(buf, "-PT15M");
  cal_time_calculateDurationBetweenTimes(&d, kMarch15, kMarch15);
  EXPECT_EQ(d.sign, CAL_TIME_DURATION_NEGATIVE);  // equal times count as negative
  cal_time_duration_to_buf(&d, buf);
  EXPECT_STREQ(buf, "-PT0S");
  EXPECT_EQ(cal_time_calculateDurationBetweenTimes(nullptr, 0, 1), 1);
}

TEST_F(Iso8601Test, LogicalDurationTable) {
  const struct {
    const char* duration;
    const char* from;
    const char* want;
  } rows[] = {
      {"P1M", "20040131T090000", "20040229T090000"},
      {"P1Y", "20040229T090000", "20050228T090000"},
      {"-P1M", "20040331T090000", "20040229T090000"},
      {"P1M", "20050131T090000", "20050228T090000"},
      {"P13M", "20040131T090000", "20050228T090000"},
      {"-P2M", "20040131T000000", "20031130T000000"},
      {"P1M", "20041231T000000", "20050131T000000"},
      {"P0Y0M1DT0H0M0S", "20040228T000000", "20040229T000000"},
      {"P0Y0M1DT0H0M0S", "20050228T000000", "20050301T000000"},
      {"-P0Y0M1DT0H0M0S", "20040301T000000", "20040229T000000"},
      {"P1W", "20041229T120000", "20050105T120000"},
      {"P1M", "20391231T000000", "20400131T000000"},
      {"P1D", "20040327T120000", "20040328T120000"},  // a wall clock, no zone
      {"P1M", "20040131T090000Z", "20040229T090000"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.duration) + " + " + r.from);
    time_t t = 0;
    char text[16];
    char* out = text;
    EXPECT_EQ(cal_addLogicalDurationToLocalISO(r.duration, r.from, &t, &out), 0);
    EXPECT_STREQ(text, r.want);
    time_t want;
    // The time result is the wall clock text read as if it were UTC, so the Paris zone of the
    // fixture plays no part. A "Z" on the start is accepted but not carried into the output.
    cal_time_datez_to_gmt_timet(r.want, &want, nullptr);
    EXPECT_EQ(t, want);
  }
}

TEST_F(Iso8601Test, LogicalDurationExactSecondsAndErrors) {
  time_t from = 0, t = 0;
  cal_time_datez_to_gmt_timet("20040315T090000", &from, nullptr);
  char text[16] = "unchanged";
  char* out = text;
  EXPECT_EQ(cal_addLogicalDurationToLocalISO("P1DT1H", "20040315T090000", &t, &out), 0);
  EXPECT_EQ(t - from, 90000);
  std::strcpy(text, "unchanged");
  t = 5;
  // A failed call must leave both outputs alone, which the marker values 5 and "unchanged" show. A
  // start with a date but no time is refused, though other functions accept one.
  EXPECT_EQ(cal_addLogicalDurationToLocalISO("bogus", "20040315T090000", &t, &out), 2);
  EXPECT_EQ(cal_addLogicalDurationToLocalISO("P1D", "20040315", &t, &out), 2);
  EXPECT_EQ(cal_addLogicalDurationToLocalISO("P1D", "20041315T090000", &t, &out), 2);
  EXPECT_STREQ(text, "unchanged");
  EXPECT_EQ(t, 5);
  EXPECT_EQ(cal_addLogicalDurationToLocalISO("P1D", "20040315T090000", &t, nullptr), 1);
}

TEST_F(Iso8601Test, Periods) {
  // Of end and duration one is filled in: with a duration, end stays 0, and with an end, duration
  // stays null. cal_time_getOffset gives 3600 for both forms of the same hour.
  CAL_TIME_PERIOD* p = cal_time_NewPeriod("20040315T143000Z/PT1H");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->start, kMarch15);
  EXPECT_EQ(p->end, 0);
  ASSERT_NE(p->duration, nullptr);
  EXPECT_EQ(p->duration->hours, 1);
  EXPECT_EQ(cal_time_IsValidPeriod(p), 1);
  EXPECT_EQ(cal_time_getOffset(p), 3600);
  EXPECT_EQ(cal_time_DestroyPeriod(&p), 0);
  EXPECT_EQ(p, nullptr);

  p = cal_time_NewPeriod("20040315T143000Z/20040315T153000Z");
  EXPECT_EQ(p->end, kMarch15 + 3600);
  EXPECT_EQ(p->duration, nullptr);
  EXPECT_EQ(cal_time_IsValidPeriod(p), 1);
  EXPECT_EQ(cal_time_getOffset(p), 3600);
  cal_time_DestroyPeriod(&p);

  // Parsing does not judge the order, so an end before the start or a negative duration still
  // gives a period. cal_time_IsValidPeriod is what turns it down.
  p = cal_time_NewPeriod("20040315T153000Z/20040315T143000Z");
  EXPECT_EQ(cal_time_IsValidPeriod(p), 0);
  cal_time_DestroyPeriod(&p);
  p = cal_time_NewPeriod("20040315T153000Z/-PT1H");
  EXPECT_EQ(cal_time_IsValidPeriod(p), 0);
  cal_time_DestroyPeriod(&p);

  const struct {
    const char* text;
    int rc;
  } rows[] = {
      {"20040315/PT1H", 2},             {"20040315T143000Z/bogus", 2},
      {"20040315T143000Z/20040316", 2}, {"no slash here", 1},
      {"20040315T143000Z/P1D", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    // Marker values, to show that a failed parse changes nothing. A missing slash gives 1, and a
    // half that cannot be read, or that is a date without a time, gives 2.
    CAL_TIME_PERIOD period = {1, 2, nullptr};
    EXPECT_EQ(cal_time_buf_to_period(r.text, &period), r.rc);
    if (r.rc != 0) {
      EXPECT_EQ(period.start, 1);
      EXPECT_EQ(period.end, 2);
      EXPECT_EQ(period.duration, nullptr);
    }
    // After a successful parse the duration is on the heap and belongs to the caller; after a
    // failed one it is null, which free accepts.
    std::free(period.duration);
  }
  EXPECT_EQ(cal_time_buf_to_period("a/b", nullptr), 1);
  // Unreadable text still yields an object, an empty one with start 0, so a caller has to ask
  // cal_time_IsValidPeriod and not just test for null. It needs destroying like any other.
  p = cal_time_NewPeriod("garbage/also");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->start, 0);
  EXPECT_EQ(p->duration, nullptr);
  EXPECT_EQ(cal_time_IsValidPeriod(p), 0);
  cal_time_DestroyPeriod(&p);
  EXPECT_EQ(cal_time_NewPeriod(nullptr), nullptr);
  EXPECT_EQ(cal_time_DestroyPeriod(nullptr), 0);
  EXPECT_EQ(cal_time_getOffset(nullptr), 0);
  EXPECT_EQ(cal_time_IsValidPeriod(nullptr), 0);

  EXPECT_EQ(cal_time_MightBePeriodString("20040315T143000Z/PT1H"), 1);
  EXPECT_EQ(cal_time_MightBePeriodString("20040315T143000/PT1H"), 1);
  EXPECT_EQ(cal_time_MightBePeriodString("2004/PT1H"), 0);
  EXPECT_EQ(cal_time_MightBePeriodString(nullptr), 0);
}

TEST_F(Iso8601Test, PeriodOrdering) {
  CAL_TIME_PERIOD a = {300, 0, nullptr}, b = {100, 0, nullptr}, c = {200, 0, nullptr};
  std::vector<CAL_TIME_PERIOD*> list = {&a, nullptr, &b, &c};
  // The array holds pointers, so qsort hands the comparison function pointers to pointers. Periods
  // are ordered by start, and null entries come first.
  std::qsort(list.data(), list.size(), sizeof(CAL_TIME_PERIOD*), cal_time_period_compare);
  EXPECT_EQ(list[0], nullptr);
  EXPECT_EQ(list[1], &b);
  EXPECT_EQ(list[2], &c);
  EXPECT_EQ(list[3], &a);
  CAL_TIME_PERIOD* none = nullptr;
  EXPECT_EQ(cal_time_period_compare(&none, &none), 0);

  CAL_TIME_PERIOD* pc = &c;
  time_t t = 250;
  // Compares a time with a period's start, as a search by time in such a sorted array needs: 250
  // is after 200 and gives 1. A null period counts as earlier than the time, which matches its
  // place at the front of the order.
  EXPECT_EQ(cal_time_timet_period_compare(&t, &pc), 1);
  t = 200;
  EXPECT_EQ(cal_time_timet_period_compare(&t, &pc), 0);
  t = 150;
  EXPECT_EQ(cal_time_timet_period_compare(&t, &pc), -1);
  EXPECT_EQ(cal_time_timet_period_compare(&t, &none), 1);
}

}  // namespace
