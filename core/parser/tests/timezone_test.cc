// The time-zone table and the date-time conversions, around daylight-saving changes
// in America/New_York and Europe/Paris and in a zone without daylight-saving time,
// inside the day cache (2008) and outside it (2015).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "calparser_keywords.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calparser_values.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"

namespace {

// The log file is set up on the first call, and later calls return the same path. Because dir is
// static, the directory stays until the process exits, so LogSince<LogPath> can read the file in
// any test.
const std::string& LogPath() {
  static ovktest::TempDir dir("icalread-tzlog");
  static const std::string path = ovktest::LogToFile(dir, "parser");
  return path;
}

using ovktest::Utc;

// The day of the n-th Sunday of a month (n < 0: counted from the end).
int Sunday(int y, int mo, int n) {
  // Tries the days 1 to 31 and lets timegm normalise them. Day 31 of a 30-day month rolls over
  // into the next month, and the month check then discards it.
  std::vector<int> sundays;
  for (int d = 1; d <= 31; ++d) {
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    timegm(&tm);
    if (tm.tm_mon == mo - 1 && tm.tm_wday == 0) sundays.push_back(d);
  }
  // March 2008 has Sundays on 2, 9, 16, 23 and 30: n = 2 picks index 1, the 9th, and n = -1 picks
  // index 5 - 1 = 4, the 30th. n must not be 0 and must not exceed the number of Sundays in the
  // month.
  return n > 0 ? sundays[n - 1] : sundays[sundays.size() + n];
}

// Formats a time as UTC text with a trailing Z. It builds the crossover lists, serves as the
// expected UTC output, and makes failed comparisons readable.
std::string Z(time_t t) {
  char b[32];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(b, sizeof b, "%Y%m%dT%H%M%SZ", &tm);
  return b;
}

// Lists the start and the end of daylight-saving time for each year, joined by semicolons in
// ascending order. The hours are UTC: New York changes at 02:00 local time, which is 07:00Z in
// March (offset -5) and 06:00Z in November (offset -4).
std::string Crossovers(int from, int to, int mo1, int n1, int h1, int mo2, int n2, int h2) {
  std::string s;
  for (int y = from; y <= to; ++y) {
    if (!s.empty()) s += ";";
    s += Z(Utc(y, mo1, Sunday(y, mo1, n1), h1)) + ";" + Z(Utc(y, mo2, Sunday(y, mo2, n2), h2));
  }
  return s;
}

// The zones are deliberately not in alphabetical order, so a sorted table can be told from one in
// file order. New York and Paris carry crossover lists ending in 2010; Tokyo and Casablanca have a
// single STANDARD part and no list.
std::string ZoneFile() {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
         "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\nTZURL:http://example.com/ny\r\n"
         "X-V9RX-TZID-ALIAS:US/Eastern\r\n"
         "X-QDMB-TZCROSS:" + Crossovers(2007, 2010, 3, 2, 7, 11, 1, 6) + "\r\n"
         "BEGIN:DAYLIGHT\r\nDTSTART:19700308T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\n"
         "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\nEND:DAYLIGHT\r\n"
         "BEGIN:STANDARD\r\nDTSTART:19701101T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
         "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nEND:STANDARD\r\n"
         "END:VTIMEZONE\r\n"
         "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\n"
         "X-QDMB-TZCROSS:" + Crossovers(1996, 2010, 3, -1, 1, 10, -1, 1) + "\r\n"
         "BEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
         "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\n"
         "BEGIN:STANDARD\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
         "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
         "END:VTIMEZONE\r\n"
         "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
         "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
         "BEGIN:VTIMEZONE\r\nTZID:Africa/Casablanca\r\nBEGIN:STANDARD\r\n"
         "DTSTART:19700101T000000\r\nTZOFFSETFROM:+0000\r\nTZOFFSETTO:+0000\r\nEND:STANDARD\r\n"
         "END:VTIMEZONE\r\n"
         "BEGIN:VTIMEZONE\r\nTZID:Broken/NoStandard\r\nBEGIN:DAYLIGHT\r\nTZOFFSETTO:+0100\r\n"
         "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
         "END:VCALENDAR\r\n";
}

// Loads one zone table for the whole suite. The table belongs to the process and not to a test, so
// a test that replaces it has to load the file again before it ends.
class TimeZones : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Called before parser_init so that the log file is already in place when the parser starts.
    LogPath();
    // Many expectations for a null or unknown zone rest on New York being the default, so TZ is
    // set before the parser is initialised.
    setenv("TZ", "America/New_York", 1);
    tzset();
    dir_ = new ovktest::TempDir("icalread-tz");
    mkdir((dir_->path() + "/data").c_str(), 0700);
    ovktest::WriteFile(dir_->file("data/timezones.ics"), ZoneFile());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    // parser_init is given no path; the table is found as data/timezones.ics relative to the
    // current directory. The file must therefore exist and the directory be changed before the
    // call.
    ASSERT_EQ(chdir(dir_->path().c_str()), 0);
    ASSERT_EQ(parser_init(), 0);
  }
  // Returns to the old directory before deleting dir_, so the process is not left inside a
  // directory that has been removed.
  static void TearDownTestSuite() {
    parser_uninit();
    if (chdir(old_cwd_.c_str()) != 0) perror("chdir");
    delete dir_;
  }
  // Static because the suite-level setup and teardown are static and run without a fixture object.
  // A pointer lets teardown delete the directory at a chosen moment.
  static ovktest::TempDir* dir_;
  static std::string old_cwd_;
};
ovktest::TempDir* TimeZones::dir_ = nullptr;
std::string TimeZones::old_cwd_;

TEST_F(TimeZones, TableEntries) {
  array_t* all = nullptr;
  ASSERT_EQ(calparser_getAllTimeZones(&all), 0);
  ASSERT_EQ(array_count(all), 4u);  // the zone without STANDARD is dropped
  // Sorted by name, although the file starts with New York.
  const char* order[] = {"Africa/Casablanca", "America/New_York", "Asia/Tokyo", "Europe/Paris"};
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_STREQ(static_cast<CAL_VTIMEZONE*>(array_elementat(all, i))->data->tzid, order[i]);

  // Direct lookup respects case, while the search in an array ignores it. Both find the same
  // pointer, so the array from calparser_getAllTimeZones refers to the table's own entries and not
  // to copies.
  EXPECT_EQ(calparser_lookupCalVTimeZone("america/new_york"), nullptr);
  EXPECT_EQ(calparser_isValidTimeZoneID("Broken/NoStandard"), 0);
  EXPECT_EQ(array_findTimeZone("america/new_york", all),
            calparser_lookupCalVTimeZone("America/New_York"));
  // Only the array is released here; the zones stay in the table, as the lookups below show.
  array_delete(all);

  CAL_VTIMEZONE* ny = calparser_lookupCalVTimeZone("America/New_York");
  ASSERT_NE(ny, nullptr);
  EXPECT_STREQ(ny->data->tzurl, "http://example.com/ny");
  EXPECT_STREQ(static_cast<char*>(array_elementat(ny->aliases, 0)), "US/Eastern");
  // Four years, 2007 to 2010, with two changes each.
  EXPECT_EQ(array_count(ny->crossovers), 8u);
  ASSERT_NE(ny->daylight, nullptr);
  ASSERT_NE(ny->icuzone, nullptr);
  // The rule's month counts from 0, so 2 is March. BYDAY=2SU splits into week 2 and day 1 for
  // Sunday, and the time of day is in milliseconds: 02:00 is 7,200,000.
  EXPECT_EQ(ny->daylight->month, 2);
  EXPECT_EQ(ny->daylight->weekofmonth, 2);
  EXPECT_EQ(ny->daylight->dayofweek, 1);
  EXPECT_EQ(ny->daylight->timeofday, 2 * 3600 * 1000);
  // Offsets are kept in minutes with their sign: -0500 becomes -300 and -0400 becomes -240.
  EXPECT_EQ(ny->standard->data->offsetto, -300);
  EXPECT_EQ(ny->standard->data->offsetfrom, -240);
  CAL_VTIMEZONE* paris = calparser_lookupCalVTimeZone("Europe/Paris");
  EXPECT_EQ(paris->standard->month, 9);
  // BYDAY=-1SU, the last Sunday, keeps its negative week.
  EXPECT_EQ(paris->standard->weekofmonth, -1);
  EXPECT_EQ(paris->standard->timeofday, 3 * 3600 * 1000);
  // The start of an observance keeps the fields of its DTSTART text 19701025T030000.
  const int start[] = {paris->standard->year, paris->standard->mon, paris->standard->day,
                       paris->standard->hour, paris->standard->minute, paris->standard->second};
  // Here the month counts from 1, so October is 10, while the rule's month field for the same
  // observance is 9.
  EXPECT_EQ(std::vector<int>(std::begin(start), std::end(start)),
            (std::vector<int>{1970, 10, 25, 3, 0, 0}));
  CAL_VTIMEZONE* tokyo = calparser_lookupCalVTimeZone("Asia/Tokyo");
  // A zone without a DAYLIGHT part is valid and has a null daylight pointer, so code that reads it
  // must check first.
  EXPECT_EQ(tokyo->daylight, nullptr);
  EXPECT_NE(tokyo->icuzone, nullptr);
  EXPECT_EQ(lookup_libnls_timezone("Asia/Tokyo"), tokyo->icuzone);
}

TEST_F(TimeZones, TextToTimeAroundChanges) {
  // Each text is local time unless it ends in Z. A time in the spring gap is read with the offset
  // before the change: 02:30 in New York on 9 March 2008 is 02:30 + 5 h = 07:30Z. A repeated time
  // in autumn uses the daylight offset: 01:30 + 4 h = 05:30Z.
  const struct {
    const char* text;
    const char* tzid;
    time_t want;
  } rows[] = {
      {"20080309T015959", "America/New_York", Utc(2008, 3, 9, 6, 59, 59)},
      {"20080309T030000", "America/New_York", Utc(2008, 3, 9, 7)},
      {"20080309T023000", "America/New_York", Utc(2008, 3, 9, 7, 30)},  // in the gap
      {"20081102T005959", "America/New_York", Utc(2008, 11, 2, 4, 59, 59)},
      {"20081102T013000", "America/New_York", Utc(2008, 11, 2, 5, 30)},  // twice: the first
      {"20081102T020000", "America/New_York", Utc(2008, 11, 2, 7)},
      {"20080715T120000", "America/New_York", Utc(2008, 7, 15, 16)},
      {"20150308T015959", "America/New_York", Utc(2015, 3, 8, 6, 59, 59)},
      {"20150308T030000", "America/New_York", Utc(2015, 3, 8, 7)},
      {"20150308T023000", "America/New_York", Utc(2015, 3, 8, 7, 30)},
      {"20151101T013000", "America/New_York", Utc(2015, 11, 1, 5, 30)},
      {"20150715T120000", "America/New_York", Utc(2015, 7, 15, 16)},
      {"20080330T015959", "Europe/Paris", Utc(2008, 3, 30, 0, 59, 59)},
      {"20080330T030000", "Europe/Paris", Utc(2008, 3, 30, 1)},
      {"20081026T023000", "Europe/Paris", Utc(2008, 10, 26, 0, 30)},
      {"20081026T035959", "Europe/Paris", Utc(2008, 10, 26, 2, 59, 59)},
      {"20150329T030000", "Europe/Paris", Utc(2015, 3, 29, 1)},
      {"20151025T023000", "Europe/Paris", Utc(2015, 10, 25, 0, 30)},
      {"20271031T023000", "Europe/Paris", Utc(2027, 10, 31, 0, 30)},  // twice: the first
      {"20271107T013000", "America/New_York", Utc(2027, 11, 7, 5, 30)},
      {"20270314T023000", "America/New_York", Utc(2027, 3, 14, 7, 30)},  // in the gap
      {"20080101T090000", "Asia/Tokyo", Utc(2008, 1, 1)},
      {"20080701T090000", "Asia/Tokyo", Utc(2008, 7, 1)},
      {"20150701T090000", "Asia/Tokyo", Utc(2015, 7, 1)},
      {"20080309T070000Z", "Asia/Tokyo", Utc(2008, 3, 9, 7)},
      {"20150309T070000Z", "Asia/Tokyo", Utc(2015, 3, 9, 7)},
      {"19891231T235959Z", nullptr, Utc(1989, 12, 31, 23, 59, 59)},
      {"20080101X120000", "Asia/Tokyo", Utc(2008, 1, 1, 3)},  // position 8 not examined
      {"20080715T120000", nullptr, Utc(2008, 7, 15, 16)},      // the default zone (TZ)
      {"20150715T120000", nullptr, Utc(2015, 7, 15, 16)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " " + (row.tzid ? row.tzid : "NULL"));
    // The starting values -5 and -1 match no expected result, so an output that was never written
    // fails the comparison.
    time_t t = -5;
    int date_only = -1;
    EXPECT_EQ(calparser_datez_to_timet(row.text, &t, &date_only, row.tzid), 0);
    EXPECT_EQ(t, row.want) << Z(t) << " wanted " << Z(row.want);
    EXPECT_EQ(date_only, 0);
  }
  time_t t = 0;
  int date_only = 0;
  // Eight digits mean a date only, taken as midnight in the zone: New York gives 05:00Z the same
  // day, and Paris below gives 23:00Z the day before.
  EXPECT_EQ(calparser_datez_to_timet("20040101", &t, &date_only, "America/New_York"), 0);
  EXPECT_EQ(t, Utc(2004, 1, 1, 5));
  EXPECT_EQ(date_only, 1);
  // Reset because the previous call left it at 1, which would hide a missing write.
  date_only = 0;
  EXPECT_EQ(calparser_datez_to_timet("20150101", &t, &date_only, "Europe/Paris"), 0);
  EXPECT_EQ(t, Utc(2014, 12, 31, 23));
  EXPECT_EQ(date_only, 1);
}

TEST_F(TimeZones, InvalidTexts) {
  // The rows cover days their month does not have, texts cut short, letters among the digits,
  // month 13 and hour 24.
  const struct {
    const char* text;
    int rc;
  } rows[] = {{"20030229T000000", 2}, {"20040431T000000", 2}, {"20040230T000000", 2},
              {"20111131T000000", 2}, {"2004010", 2},         {"20040101T1200", 2},
              {"2004AB01T000000", 2}, {"20041301T000000", 2}, {"20040101T240000", 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    time_t t = 99;
    EXPECT_NE(calparser_datez_to_timet(row.text, &t, nullptr, "Europe/Paris"), 0);
  }
  time_t t = 99;
  // Called directly, the cache conversion returns 2 for a date that does not exist and overwrites
  // the 99 with 0.
  EXPECT_EQ(calparser_timecache_datez_to_timet("20030229T000000", &t, nullptr, nullptr), 2);
  EXPECT_EQ(t, 0);
  // A valid date just past the cached years gets a code of its own, 4, distinct from the 2 for a
  // malformed text.
  EXPECT_EQ(calparser_timecache_datez_to_timet("20110101T000000", &t, nullptr, nullptr), 4);
  // 2004 is a leap year, so 29 February passes here, while the same day in 2003 is refused above.
  EXPECT_EQ(calparser_datez_to_timet("20040229T000000", &t, nullptr, "Asia/Tokyo"), 0);
  // Not a cache shape, but UTC at position 15.
  EXPECT_EQ(calparser_datez_to_timet("20040101T000000ZZ", &t, nullptr, nullptr), 0);
  EXPECT_EQ(t, Utc(2004, 1, 1));

  int y, mo, d, h = -1, mi = -1, s = -1, only = -1;
  // For a bare date the time outputs are left untouched, so h keeps the caller's -1. Callers have
  // to look at the date-only flag before using hours, minutes or seconds.
  EXPECT_EQ(calparser_validate_isodate("20040229", &y, &mo, &d, &h, &mi, &s, &only), 0);
  EXPECT_EQ(only, 1);
  EXPECT_EQ(h, -1);
  // Ten characters are neither a date nor a date with time, and the 17 characters of the next text
  // are too many. With 16 characters the last one need not be Z: the Q is accepted and the seconds
  // are still 56.
  EXPECT_EQ(calparser_validate_isodate("2004022912", &y, &mo, &d, &h, &mi, &s, &only), 2);
  EXPECT_EQ(calparser_validate_isodate("20040229T12345678", &y, &mo, &d, &h, &mi, &s, &only), 2);
  EXPECT_EQ(calparser_validate_isodate("20040229T123456Q", &y, &mo, &d, &h, &mi, &s, &only), 0);
  EXPECT_EQ(s, 56);
}

TEST_F(TimeZones, TimeToTextAroundChanges) {
  // The rows stand on either side of a change. On 2 November 2008, 05:59:59Z is 01:59:59 in New
  // York at offset -4, and one second later 06:00Z is 01:00:00 at offset -5.
  const struct {
    time_t t;
    const char* tzid;
    const char* local;
    bool repeated;  // in the hour that occurs twice: read back as its first pass
  } rows[] = {
      {Utc(2008, 3, 9, 6, 59, 59), "America/New_York", "20080309T015959", false},
      {Utc(2008, 3, 9, 7), "America/New_York", "20080309T030000", false},
      {Utc(2008, 11, 2, 5, 59, 59), "America/New_York", "20081102T015959", true},
      {Utc(2008, 11, 2, 6), "America/New_York", "20081102T010000", true},
      {Utc(2008, 1, 1, 4, 59, 59), "America/New_York", "20071231T235959", false},
      {Utc(2015, 3, 8, 6, 59, 59), "America/New_York", "20150308T015959", false},
      {Utc(2015, 3, 8, 7), "America/New_York", "20150308T030000", false},
      {Utc(2015, 11, 1, 6), "America/New_York", "20151101T010000", true},
      {Utc(2008, 3, 30, 1), "Europe/Paris", "20080330T030000", false},
      {Utc(2008, 10, 26, 0, 59, 59), "Europe/Paris", "20081026T025959", true},
      {Utc(2008, 10, 26, 1), "Europe/Paris", "20081026T020000", true},
      {Utc(2015, 10, 25, 1), "Europe/Paris", "20151025T020000", true},
      {Utc(2000, 1, 1), "Asia/Tokyo", "20000101T090000", false},
      {Utc(2000, 1, 1), "America/New_York", "19991231T190000", false},
      {Utc(2010, 12, 31, 20), "Asia/Tokyo", "20110101T050000", false},
      {Utc(2015, 7, 1), "Asia/Tokyo", "20150701T090000", false},
      {Utc(2015, 7, 1), nullptr, "20150630T200000", false},  // default zone, outside the cache
      {Utc(2008, 7, 1), nullptr, "20080630T200000", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.local) + " " + (row.tzid ? row.tzid : "NULL"));
    char buffer[32];
    memset(buffer, '#', sizeof buffer);
    // Both functions get the same format, but the local text comes out without the Z and only the
    // UTC text keeps it.
    EXPECT_EQ(calparser_strtime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", row.t, row.tzid), 0);
    EXPECT_STREQ(buffer, row.local);
    EXPECT_EQ(calparser_strgmtime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", row.t, row.tzid), 0);
    EXPECT_EQ(std::string(buffer), Z(row.t));
    // And back.
    time_t back = 0;
    if (row.tzid != nullptr) {
      EXPECT_EQ(calparser_datez_to_timet(row.local, &back, nullptr, row.tzid), 0);
      // The second pass of a repeated hour reads back one hour early: 06:00Z prints as 01:00,
      // which is read as 05:00Z. Either pass is therefore accepted.
      if (row.repeated)
        EXPECT_TRUE(back == row.t || back == row.t - 3600);
      else
        EXPECT_EQ(back, row.t);
    }
  }
  char buffer[64];
  // An unknown zone returns 1 but still fills the buffer, using the default zone: midnight UTC
  // less 4 h is 20:00 the day before.
  EXPECT_EQ(calparser_strtime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", Utc(2008, 7, 1), "No/Zone"), 1);
  EXPECT_STREQ(buffer, "20080630T200000");
}

TEST_F(TimeZones, GeneralFormats) {
  char buffer[64];
  // A time of 0 is the epoch, not the present.
  calparser_strgmtime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", 0, nullptr);
  EXPECT_STREQ(buffer, "1970-01-01 00:00:00");
  calparser_strgmtime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", 0, nullptr);
  EXPECT_STREQ(buffer, "19700101T000000Z");
  // %Q: the server's standard offset (TZ is America/New_York), whatever the zone.
  calparser_strtime(buffer, sizeof buffer, "%Y%m%d %Q", Utc(2008, 7, 1, 12), "Asia/Tokyo");
  // New York is at -0400 in July, yet -0500 is printed, because %Q ignores daylight-saving time.
  EXPECT_STREQ(buffer, "20080701 GMT-0500");
  calparser_strtime(buffer, sizeof buffer, "%Y%m%d %Q", Utc(2015, 1, 1, 12), nullptr);
  EXPECT_STREQ(buffer, "20150101 GMT-0500");
  // A short buffer is cut, never overrun.
  char small[8];
  // With a size of 6, five characters and the terminator fit. The byte at index 6 lies just beyond
  // that size, so it must still hold the fill character.
  memset(small, '#', sizeof small);
  calparser_strgmtime(small, 6, "%Y%m%dT%H%M%SZ", Utc(2008, 1, 1), nullptr);
  EXPECT_EQ(strlen(small), 5u);
  EXPECT_EQ(small[6], '#');
}

TEST_F(TimeZones, CrossoversAndOffsets) {
  CAL_VTIMEZONE* ny = calparser_lookupCalVTimeZone("America/New_York");
  // Daylight-saving time includes its first second and excludes its last boundary: begin counts as
  // inside, end as outside, and the second before each gives the opposite answer.
  time_t begin = Utc(2008, 3, 9, 7);
  time_t end = Utc(2008, 11, 2, 6);
  EXPECT_EQ(isInDaylightSavings(begin, ny->crossovers), 1);
  EXPECT_EQ(isInDaylightSavings(begin - 1, ny->crossovers), 0);
  EXPECT_EQ(isInDaylightSavings(end, ny->crossovers), 0);
  EXPECT_EQ(isInDaylightSavings(end - 1, ny->crossovers), 1);
  // A summer date, but earlier than the first crossover in 2007, so it counts as standard time. A
  // null list gives the same answer.
  EXPECT_EQ(isInDaylightSavings(Utc(1999, 7, 1), ny->crossovers), 0);
  EXPECT_EQ(isInDaylightSavings(begin, nullptr), 0);
  EXPECT_EQ(findIndexToInsert(ny->crossovers, Utc(2000, 1, 1)), 0);
  // The index is the number of crossovers at or before the time. begin is the third entry, after
  // the two of 2007, so the result is 3; a time before all of them gives 0 and one after all gives
  // 8.
  EXPECT_EQ(findIndexToInsert(ny->crossovers, begin), 3);
  EXPECT_EQ(findIndexToInsert(ny->crossovers, Utc(2030, 1, 1)), 8);

  // A span crosses only if the change falls after its start: starting exactly at the change, as in
  // the next check, does not count. A zone without changes, a null zone and an unknown one all
  // report no crossing.
  EXPECT_EQ(doesTimeSpanCrossDST(begin - 3600, begin + 3600, "America/New_York"), 1);
  EXPECT_EQ(doesTimeSpanCrossDST(begin, begin + 3600, "America/New_York"), 0);
  EXPECT_EQ(doesTimeSpanCrossDST(begin - 3600, begin + 3600, "Asia/Tokyo"), 0);
  EXPECT_EQ(doesTimeSpanCrossDST(begin - 3600, begin + 3600, nullptr), 0);
  EXPECT_EQ(doesTimeSpanCrossDST(begin - 3600, begin + 3600, "No/Zone"), 0);

  // Hours and minutes are magnitudes, with the direction only in sign. A zero offset is reported
  // with '-', and an unknown zone gets the New York offset, 5 hours in January, with a return code
  // of 0.
  const struct {
    const char* tzid;
    time_t t;
    int hours, minutes;
    char sign;
  } rows[] = {{"America/New_York", Utc(2008, 7, 1), 4, 0, '-'},
              {"America/New_York", Utc(2008, 1, 1), 5, 0, '-'},
              {"Europe/Paris", Utc(2008, 7, 1), 2, 0, '+'},
              {"Asia/Tokyo", Utc(2008, 7, 1), 9, 0, '+'},
              {"Africa/Casablanca", Utc(2008, 7, 1), 0, 0, '-'},
              {"No/Zone", Utc(2008, 1, 1), 5, 0, '-'}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tzid);
    int h = -1, m = -1;
    char sign = '?';
    EXPECT_EQ(cal_strcustomtimezone(row.tzid, row.t, &h, &m, &sign), 0);
    EXPECT_EQ(h, row.hours);
    EXPECT_EQ(m, row.minutes);
    EXPECT_EQ(sign, row.sign);
  }
}

TEST_F(TimeZones, UnknownZonesFallBack) {
  // Created before the calls under test, since Text() covers only what is logged from this point
  // on.
  ovktest::LogSince<LogPath> log;
  time_t t = 0;
  // Inside the cache: "Assuming GMT" and the zone Africa/Casablanca.
  EXPECT_EQ(calparser_datez_to_timet("20080101T120000", &t, nullptr, "No/Zone"), 0);
  // Read as GMT the hour stays at 12. The default zone would have made it 17:00Z, which is what
  // the calls through the table give below.
  EXPECT_EQ(t, Utc(2008, 1, 1, 12));
  EXPECT_NE(log.Text().find("calparser: Timezone No/Zone not found in timezones.ics file.  "
                            "Assuming GMT."),
            std::string::npos)
      << log.Text();
  // Through the table: the default zone, with its message.
  int flag = 0;
  // Success is reported although the zone is unknown, so a caller can learn of the fallback only
  // from the log.
  EXPECT_EQ(calparser_applyTimeZoneToString(&t, &flag, "20150101T120000", "No/Zone"), 0);
  EXPECT_EQ(t, Utc(2015, 1, 1, 17));
  EXPECT_EQ(calparser_applyTimeZoneToString(&t, &flag, "20080101T120000", "No/Zone"), 0);
  EXPECT_EQ(t, Utc(2008, 1, 1, 17));
  EXPECT_NE(log.Text().find("calparser: TimeZone \"No/Zone\" not found"), std::string::npos);
  EXPECT_EQ(calparser_applyTimeZoneToString(nullptr, &flag, "20080101T120000", nullptr), 1);

  char buffer[32];
  char* out = buffer;
  EXPECT_EQ(calparser_applyTimeZoneToTimeT("No/Zone", Utc(2008, 1, 1), &out, 32), 1);
  // The text has 15 characters and needs a 16th byte for its terminator, so a size of 15 is
  // refused.
  EXPECT_EQ(calparser_applyTimeZoneToTimeT("Asia/Tokyo", Utc(2008, 1, 1), &out, 15), 1);
  EXPECT_EQ(calparser_applyTimeZoneToTimeT("Asia/Tokyo", Utc(2008, 1, 1), &out, 32), 0);
  EXPECT_STREQ(buffer, "20080101T090000");
}

TEST_F(TimeZones, ReloadKeepsTableOnFailure) {
  protstream* empty = prot_readmap("", 0);
  // A stream without any zone returns 1 and a file that cannot be opened returns -1. The lookup
  // after each shows that the loaded table was not discarded.
  EXPECT_EQ(calparser_loadTimeZoneList(empty), 1);
  prot_free(empty);
  EXPECT_EQ(calparser_isValidTimeZoneID("Asia/Tokyo"), 1);
  EXPECT_EQ(calparser_loadTimeZoneListFromFile("/no/such/file"), -1);
  EXPECT_EQ(calparser_isValidTimeZoneID("Asia/Tokyo"), 1);
  // Three parts: kept with the last of each kind.
  ovktest::LogSince<LogPath> log;
  // Test/Three has two STANDARD parts with different offsets, so the value kept tells which one
  // won: +0300, the last, is 180 minutes.
  std::string text =
      "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Test/Three\r\n"
      "BEGIN:STANDARD\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
      "BEGIN:STANDARD\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\n"
      "BEGIN:DAYLIGHT\r\nTZOFFSETTO:+0400\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=X1SU\r\nEND:DAYLIGHT\r\n"
      "END:VTIMEZONE\r\nEND:VCALENDAR\r\n" +
      ZoneFile();
  // The stream gets a pointer into text, so text has to stay alive and unchanged until prot_free.
  protstream* s = prot_readmap(text.data(), text.size());
  EXPECT_EQ(calparser_loadTimeZoneList(s), 0);
  prot_free(s);
  CAL_VTIMEZONE* three = calparser_lookupCalVTimeZone("Test/Three");
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->standard->data->offsetto, 180);
  EXPECT_EQ(three->daylight->month, -1);  // the 4-character BYDAY invalidates the rule
  EXPECT_EQ(three->daylight->dayofweek, -1);
  EXPECT_EQ(three->daylight->weekofmonth, 0);
  // Lines after END:VCALENDAR are not read: the zones of the appended file are gone.
  EXPECT_EQ(calparser_isValidTimeZoneID("Asia/Tokyo"), 0);
  EXPECT_NE(log.Text().find("VTIMEZONE has more than 2 zones."), std::string::npos);
  // Puts the normal table back for the tests that follow. The path has a backslash, while the file
  // was written with a forward slash, so the loader has to accept both.
  ASSERT_EQ(calparser_loadTimeZoneListFromFile("data\\timezones.ics"), 0);
  EXPECT_EQ(calparser_isValidTimeZoneID("Asia/Tokyo"), 1);
}

TEST_F(TimeZones, DateTimeValues) {
  CALDB_VEVENT ev = {};
  time_t t = 0;
  // The third argument selects the flag a bare date sets: 1 marks the start and 0 the end. The
  // time is midnight in the default zone, hence 05:00Z.
  EXPECT_EQ(calparser_storeDateTimeOrDatePropertyNoTimeZones(&t, &ev.comp, 1, "20040101"), 0);
  EXPECT_EQ(ev.comp.flags.startdate, 1);
  EXPECT_EQ(t, Utc(2004, 1, 1, 5));
  EXPECT_EQ(calparser_storeDateTimeOrDatePropertyNoTimeZones(&t, &ev.comp, 0, "20040102"), 0);
  EXPECT_NE(ev.comp.flags2 & CALDB_FLAGS2_ENDDATE, 0);

  array_t* all = nullptr;
  calparser_getAllTimeZones(&all);
  CALDB_VEVENT other = {};
  // The zone is found in the given list despite its lower case: midnight in Tokyo is 15:00Z the
  // day before. Unlike the variant above, this call leaves the startdate flag at 0 for a bare
  // date.
  EXPECT_EQ(calparser_storeDateTimeOrDateProperty(&t, &other.comp, 1, "20040101", "asia/tokyo", all), 0);
  EXPECT_EQ(other.comp.flags.startdate, 0);
  EXPECT_EQ(t, Utc(2003, 12, 31, 15));
  // An event's TZID outside the stream: the process table; a todo's: the default zone.
  array_t* none = array_new();
  EXPECT_EQ(calparser_storeDateTimeOrDateProperty(&t, nullptr, 1, "20040101T120000", "Asia/Tokyo", none), 0);
  EXPECT_EQ(t, Utc(2004, 1, 1, 3));
  EXPECT_EQ(calparser_storeTodoDateTimeOrDateProperty(&t, nullptr, 1, "20040101T120000", "Asia/Tokyo", none), 0);
  EXPECT_EQ(t, Utc(2004, 1, 1, 17));
  array_delete(none);

  array_t* list = nullptr;
  // The call creates the array from a null pointer. The entry "bad" is skipped without failing the
  // whole list, so two of the three remain.
  EXPECT_EQ(calparser_populate_DateTimeList(&list, "20040101T000000Z;bad;20150101T000000Z", all, nullptr), 0);
  ASSERT_EQ(array_count(list), 2u);
  // The array holds the time itself in the pointer slot, so an element is cast back to a number
  // and must not be dereferenced.
  EXPECT_EQ(reinterpret_cast<intptr_t>(array_elementat(list, 1)), Utc(2015, 1, 1));
  array_delete(list);
  array_delete(all);
}

}  // namespace
