// Date-time texts: shapes, fields and UTC offsets.
#include <gtest/gtest.h>

#include "repeater.h"

namespace {

// Rows refuse more than a wrong length: fields out of range (hour 24, minute or second 60, month
// 13, day 0), days their month lacks (29 February 2003, 31 April) and non-digits. "+0400101" has
// the eight characters of a date, so only a check of each digit rejects its sign.
// "20040101X120000" passes because the ninth character is not examined.
TEST(RepeaterDatetime, Parseable) {
  struct Row {
    const char* text;
    int parseable;
  } rows[] = {
      {"20040101", 1},          {"20040101T120000", 1},  {"20040101T120000Z", 1},
      {"20040229T000000", 1},   {"20040101X120000", 1},  {"20030229T000000", 0},
      {"20040431", 0},          {"20041301", 0},         {"20040100", 0},
      {"20040101T240000", 0},   {"20040101T126000", 0},  {"20040101T120060", 0},
      {"2004010", 0},           {"200401011", 0},        {"20040101T1200", 0},
      {"20040101T120000ZZ", 0}, {"2004-01-01", 0},       {"", 0},
      {"20040101T12000a", 0},   {"+0400101", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(datetime_IsParseable(row.text), row.parseable);
  }
  EXPECT_EQ(datetime_IsParseable(nullptr), 0);
}

// Months come back one lower than written, so "20041231" gives 11. The weekday's place in its
// month follows (day - 1) / 7 + 1: day 7 gives 1, day 8 gives 2, day 29 gives 5. The 1969 and 1600
// rows lie before the epoch, where a remainder taken from a negative day number would go wrong.
// Refusals need -1 because 0 is a real value for January and for midnight.
TEST(RepeaterDatetime, Fields) {
  struct Row {
    const char* text;
    int field;
    int value;
  } rows[] = {
      {"20040101T123456", DATETIME_YEAR, 2004},
      {"20041231T123456", DATETIME_MONTH, 11},
      {"20040101T123456", DATETIME_MONTH, 0},
      {"20040131T123456", DATETIME_DATE, 31},
      {"20040101T123456", DATETIME_HOUR_OF_DAY, 12},
      {"20040101T123456", DATETIME_MINUTE, 34},
      {"20040101T123456Z", DATETIME_SECOND, 56},
      {"20040101", DATETIME_HOUR_OF_DAY, 0},
      // Weekdays 1 Sunday to 7 Saturday.
      {"20040101", DATETIME_DAY_OF_WEEK, 5},  // Thursday
      {"20040104", DATETIME_DAY_OF_WEEK, 1},  // Sunday
      {"20040110", DATETIME_DAY_OF_WEEK, 7},  // Saturday
      {"19700101", DATETIME_DAY_OF_WEEK, 5},
      {"19691231", DATETIME_DAY_OF_WEEK, 4},
      {"16000301", DATETIME_DAY_OF_WEEK, 4},
      {"20231029T030000", DATETIME_DAY_OF_WEEK, 1},
      // Which such weekday of the month: the last Sunday of October 2023 is the 5th.
      {"20231029T030000", DATETIME_DAY_OF_WEEK_IN_MONTH, 5},
      {"20230312T020000", DATETIME_DAY_OF_WEEK_IN_MONTH, 2},
      {"20230301", DATETIME_DAY_OF_WEEK_IN_MONTH, 1},
      {"20230307", DATETIME_DAY_OF_WEEK_IN_MONTH, 1},
      {"20230308", DATETIME_DAY_OF_WEEK_IN_MONTH, 2},
      // Refusals.
      {"20040101", 0, -1},
      {"20040101", 99, -1},
      {"20040101", 3, -1},
      {"20030229", DATETIME_YEAR, -1},
      {"garbage", DATETIME_YEAR, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " field " + std::to_string(row.field));
    EXPECT_EQ(datetime_get(row.text, row.field), row.value);
  }
  EXPECT_EQ(datetime_get(nullptr, DATETIME_YEAR), -1);
}

// Both outputs carry the sign: "-001500" has hour 0, so only the minutes, -15, show that the
// offset is negative. Seconds are dropped but still checked, so "+053028" gives 5 and 30 while
// "+010060" is refused.
TEST(RepeaterDatetime, UtcOffsets) {
  struct Row {
    const char* text;
    int result;
    int hours;
    int minutes;
  } rows[] = {
      {"+0100", 0, 1, 0},   {"-0500", 0, -5, 0},  {"-0330", 0, -3, -30}, {"+0545", 0, 5, 45},
      {"+1400", 0, 14, 0},  {"+0000", 0, 0, 0},   {"-0000", 0, 0, 0},    {"+053028", 0, 5, 30},
      {"-001500", 0, 0, -15}, {"0100", 2, 0, 0},  {"+100", 2, 0, 0},     {"+01000", 2, 0, 0},
      {"+0160", 2, 0, 0},   {"+01a0", 2, 0, 0},   {"+010060", 2, 0, 0},  {"", 2, 0, 0},
      {"+01:00", 2, 0, 0},  {"+01000000", 2, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Both start at 77, a value no row expects, so a refusal that leaves its outputs unset fails
    // instead of passing by luck.
    int hours = 77;
    int minutes = 77;
    EXPECT_EQ(datetime_parseUTCOffset(row.text, &hours, &minutes), row.result);
    EXPECT_EQ(hours, row.hours);
    EXPECT_EQ(minutes, row.minutes);
  }
  int hours = 0;
  int minutes = 0;
  EXPECT_EQ(datetime_parseUTCOffset(nullptr, &hours, &minutes), 2);
  // The text is valid here, so the 1 can come only from the missing output.
  EXPECT_EQ(datetime_parseUTCOffset("+0100", nullptr, &minutes), 1);
  EXPECT_EQ(datetime_parseUTCOffset("+0100", &hours, nullptr), 1);
}

}  // namespace
