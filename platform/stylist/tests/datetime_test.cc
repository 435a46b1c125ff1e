/*
 * Checks DateTime through its ISO text form: a table builds each value from a text and a zone,
 * takes at most one calendar step and compares the wall time written back. A second test ties one
 * instant to its epoch seconds and weekday.
 */
#include <gtest/gtest.h>

#include "stylist_date.h"

TEST(StylistDateTime, ReadsStepsAndWritesWallTime) {
  struct Row {
    const char* name;
    const char* iso;
    const char* zone;
    int step;  // 0 none, 1 next month, 2 previous month, 3 previous day
    const char* want;
  } const rows[] = {
      {"local", "20240315T093000", "Europe/Paris", 0, "20240315T093000"},
      {"utc shown in a zone", "20240315T093000Z", "Europe/Paris", 0, "20240315T103000"},
      {"date only", "20240315", "America/New_York", 0, "20240315T000000"},
      {"month end cut", "20240131T100000", "UTC", 1, "20240229T100000"},
      {"previous month over a year", "20240115T000000", "UTC", 2, "20231215T000000"},
      {"previous day over a month", "20240301T120000", "Asia/Tokyo", 3, "20240229T120000"},
      {"bad text", "2024-03-15", "UTC", 0, "19700101T000000"},
      {"unknown zone is UTC", "20240315T093000", "No/Where", 0, "20240315T093000"},
  };
  // In the second row 09:30 UTC reads 10:30 in Paris, which is one hour ahead until summer time
  // starts. 2024 is a leap year, so 31 January steps to 29 February.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DateTime d(row.iso, row.zone);
    if (row.step == 1) d.nextMonth();
    if (row.step == 2) d.prevMonth();
    if (row.step == 3) d.prevDay();
    EXPECT_EQ(d.toISO8601().utf8(), row.want);
  }
}

TEST(StylistDateTime, EpochSecondsAndWeekday) {
  DateTime d("20240315T093000Z", "UTC");
  EXPECT_EQ(d.getTime(), 1710495000);
  EXPECT_EQ(d.getDayOfWeek(), 6);  // a Friday
  EXPECT_FALSE(DateTime::getDefaultTimeZone().isEmpty());
}
