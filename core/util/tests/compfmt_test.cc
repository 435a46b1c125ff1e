// Component text formatting: %-codes of events, todos and alarms, folding, and time
// formatting with %Q.
#include "compfmt.h"

#include <prmem.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "glossa.h"
#include "layer_testutil.h"

namespace {

char* S(const char* s) { return const_cast<char*>(s); }

// 2023-11-14 22:13:20 UTC: 14:13:20 in Los Angeles (standard time).
constexpr int32_t kWinter = 1700000000;
// 2023-06-29 00:53:20 UTC: 17:53:20 on Jun 28 in Los Angeles (daylight time).
constexpr int32_t kSummer = 1688000000;
// Local midnight of 2023-11-14 and 2023-11-15 in Los Angeles.
constexpr int32_t kDay14 = 1699948800;
// Exactly 86400 seconds after the day before, as no clock change falls between them.
constexpr int32_t kDay15 = 1700035200;

// Default date forms and day comparisons use the process time zone, so each test runs with TZ
// fixed to Los Angeles, and the caller's setting is put back afterwards.
class CompFmt : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    had_tz_ = old != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv. The separate flag keeps
    // an unset TZ apart from an empty one.
    if (had_tz_) old_tz_ = old;
    setenv("TZ", "America/Los_Angeles", 1);
    // Makes the C library take over the new TZ at once. Without it, local time functions may go on
    // using the old zone.
    tzset();
  }
  void TearDown() override {
    if (had_tz_)
      setenv("TZ", old_tz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // Returns a copy and releases the formatter's text with PR_Free, the allocator it belongs to. A
  // null result reads as <null>, so it cannot pass for an empty text. The return code is checked
  // only if the caller asks for it, while Td and Al expect 0 on every call.
  static std::string Ev(const char* format, const CALDB_VEVENT& e, int* rc_out = nullptr) {
    char* text = nullptr;
    int rc = cal_strveventCore(&text, format, &e);
    if (rc_out != nullptr) *rc_out = rc;
    std::string out = text != nullptr ? text : "<null>";
    PR_Free(text);
    return out;
  }
  static std::string Td(const char* format, const CALDB_VTODO& t) {
    char* text = nullptr;
    EXPECT_EQ(cal_strvtodoCore(&text, format, &t), 0);
    std::string out = text != nullptr ? text : "<null>";
    PR_Free(text);
    return out;
  }
  static std::string Al(const char* format, const CALDB_VALARM& a) {
    char* text = nullptr;
    EXPECT_EQ(cal_strvalarmCore(&text, format, &a), 0);
    std::string out = text != nullptr ? text : "<null>";
    PR_Free(text);
    return out;
  }

  bool had_tz_ = false;
  std::string old_tz_;
};

// The times are spread so that each date code prints something different: the end is an hour after
// the start, the creation a day before it and the change a minute before it. Location,
// description, position and organizer record stay unset for the tests of missing values.
CALDB_VEVENT TimedEvent() {
  CALDB_VEVENT e{};
  e.comp.type = 0;
  e.comp.summary = S("Review");
  e.comp.uid = S("uid-1");
  e.comp.start = kWinter;
  e.end = kWinter + 3600;
  e.comp.created = kWinter - 86400;
  e.comp.lastmod = kWinter - 60;
  e.comp.sequence = 3;
  e.comp.calid = S("jo");
  return e;
}

struct Row {
  const char* name;
  const char* format;
  const char* expected;
};

TEST_F(CompFmt, EventCodesTable) {
  CALDB_VEVENT e = TimedEvent();
  e.comp.location = S("Room 1");
  e.comp.url = S("http://x/");
  e.comp.starttzid = S("America/Los_Angeles");
  e.comp.orgemail = S("boss@x");
  e.comp.flags.priority = 5;
  e.comp.flags.status = 2;
  // Positions are whole millionths of a degree: 37500000 prints as 37.500000.
  e.comp.latitude = 37500000;
  e.comp.longitude = -122250000;
  array_t* rrules = layertest::Strings({"FREQ=DAILY", "FREQ=WEEKLY"});
  array_t* exdates = layertest::Strings({"20231115T221320Z"});
  array_t* comments = layertest::Strings({"first", "second"});
  array_t* alarms = array_new();
  CALDB_VALARM alarm{};
  array_append(alarms, &alarm);
  // The event only borrows these lists, so the test frees them at its end. The string lists own
  // their texts, but the alarm is on the stack, so its list goes through array_delete.
  e.comp.rrules = rrules;
  e.comp.exdates = exdates;
  e.comp.comments = comments;
  e.comp.alarms = alarms;
  CALDB_ORGANIZER org{};
  org.cn = S("The Boss");
  // A Z or an argument in parentheses stands between the percent sign and the letter. %(%H:%M:%S)M
  // prints the change time, 60 seconds before 14:13:20, as 14:12:20 local time, while %Z(%H:%M)B
  // prints the start in GMT, 22:13. Line codes such as %l and %b end each line with CRLF
  // themselves.
  const Row rows[] = {
      {"summary and literal text", "Subject: %s!", "Subject: Review!"},
      {"percent", "100%%", "100%"},
      {"unknown code writes itself", "%y%j", "yj"},
      {"location", "at %L", "at Room 1"},
      {"uid url calid", "%U|%u|%z", "uid-1|http://x/|jo"},
      {"class default", "%c", "PUBLIC"},
      {"start zone", "%f", "America/Los_Angeles"},
      {"organizer address", "%g", "boss@x"},
      {"organizer line without record", "%K", "ORGANIZER:mailto:boss@x"},
      {"start default format", "%B", "Nov 14, 2023 14:13:20 GMT-0800"},
      {"end default format", "%E", "Nov 14, 2023 15:13:20 GMT-0800"},
      {"start with argument", "Start: %(%a, %d %b %Y %I:%M %p)B",
       "Start: Tue, 14 Nov 2023 02:13 PM"},
      {"start in GMT", "DTSTART:%ZB", "DTSTART:20231114T221320Z"},
      {"argument after prefix", "%Z(%H:%M)B", "22:13"},
      {"created and modified", "%C / %(%H:%M:%S)M", "Nov 13, 2023 14:13:20 GMT-0800 / 14:12:20"},
      {"dtstart dtend", "%b", "DTSTART:20231114T221320Z\r\nDTEND:20231114T231320Z\r\n"},
      {"rules and dates", "%l%e%A%a",
       "RRULE:FREQ=DAILY\r\nRRULE:FREQ=WEEKLY\r\nEXDATE:20231115T221320Z\r\n"},
      {"sequence priority", "%S/%P", "3/5"},
      {"status", "%t", "TENTATIVE"},
      {"transparency", "%T", "OPAQUE"},
      {"geo", "%G", "37.500000;-122.250000"},
      {"conditional geo present", "GEO:%?G", "GEO:37.500000;-122.250000"},
      {"alarm count", "%k", "1"},
      {"first comment", "%Q", "first"},
      {"line end", "a%Nb", "a\r\nb"},
      {"no recurrence id", "[%R%r%q]", "[]"},
      {"conditional location present", "Location: %?L", "Location: Room 1"},
      {"code at the end", "end%", "end"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Ev(r.format, e), r.expected);
  }
  // Attached only after the table, because a row there needs %K without a record. The address now
  // has its own mailto:, which must not be doubled; the bare address in the table gets one added.
  e.comp.organizer = &org;
  e.comp.orgemail = S("mailto:boss@x");
  EXPECT_EQ(Ev("%K", e), "ORGANIZER;CN=The Boss:mailto:boss@x");
  org.cn = S("");
  EXPECT_EQ(Ev("%K", e), "ORGANIZER:mailto:boss@x") << "an empty common name is no name";
  // A nonzero rid switches the three codes on: %R writes the whole line with its CRLF, %r the GMT
  // stamp alone and %q the raw seconds.
  e.comp.rid = kSummer;
  EXPECT_EQ(Ev("%R", e), "RECURRENCE-ID:20230629T005320Z\r\n");
  EXPECT_EQ(Ev("%r|%q", e), "20230629T005320Z|1688000000");
  e.comp.flags.status = 9;
  e.comp.flags2 = CALDB_FLAGS2_TRANSP;
  EXPECT_EQ(Ev("%t %T", e), "CONFIRMED TRANSPARENT") << "status codes above 7 count as 0";
  e.comp.compclass = S("PRIVATE");
  EXPECT_EQ(Ev("%c", e), "PRIVATE");
  strarray_free_and_destroy(&rrules);
  strarray_free_and_destroy(&exdates);
  strarray_free_and_destroy(&comments);
  array_delete(alarms);
}

TEST_F(CompFmt, ConditionalCodesEmptyTheWholeText) {
  CALDB_VEVENT e = TimedEvent();
  // One unset conditional value drops everything, the literal text and the other codes included:
  // further down, "%s %?d" loses the summary as well.
  EXPECT_EQ(Ev("Location: %?L", e), "");
  EXPECT_EQ(Ev("GEO:%?G", e), "") << "no position is stored as 0;0";
  EXPECT_EQ(Ev("%G", e), "0.000000;0.000000");
  EXPECT_EQ(Ev("x %L y", e), "x  y") << "without ? an unset location is empty";
  EXPECT_EQ(Ev("%s %?d", e), "");
  e.comp.description = S("Agenda");
  EXPECT_EQ(Ev("%s %?d", e), "Review Agenda");
  // Starts at a value the formatter does not return here, so the 0 must come from the call.
  int rc = 99;
  EXPECT_EQ(Ev("Org: %?g", e, &rc), "");
  EXPECT_EQ(rc, 0) << "a conditional code never fails";
}

TEST_F(CompFmt, AllDayDates) {
  CALDB_VEVENT e = TimedEvent();
  // The two date markers are in different places: the start's is a member of flags, the end's a
  // bit in flags2.
  e.comp.flags.startdate = 1;
  e.comp.flags2 = CALDB_FLAGS2_ENDDATE;
  e.comp.start = kDay14;
  e.end = kDay15;
  EXPECT_EQ(Ev("%B", e), "Nov 14, 2023");
  EXPECT_EQ(Ev("Start: %(%a, %d %b %Y %I:%M %p)B", e), "Start: Nov 14, 2023")
      << "a date ignores the argument";
  EXPECT_EQ(Ev("%E", e), "Nov 15, 2023");
  EXPECT_EQ(Ev("%b", e), "DTSTART;VALUE=DATE:20231114\r\nDTEND;VALUE=DATE:20231115\r\n");
  EXPECT_EQ(Ev("till %?E", e), "till Nov 15, 2023") << "different days";
  // One hour past midnight is still November 14 in Los Angeles, so %?E finds start and end on the
  // same day and empties the text.
  e.end = kDay14 + 3600;
  EXPECT_EQ(Ev("till %?E", e), "") << "both dates on one local day";
  // A timed end of a date start: E takes its form from the start's flag.
  e.comp.flags2 = 0;
  // Without the end-date bit the same-day rule no longer applies, and the end is printed although
  // the day is unchanged.
  EXPECT_EQ(Ev("till %?E", e), "till Nov 14, 2023");
  // Here each line follows its own flag: the start stays a date, and the end, 08:00 GMT plus an
  // hour, is written as a time at 09:00 GMT.
  EXPECT_EQ(Ev("%b", e), "DTSTART;VALUE=DATE:20231114\r\nDTEND:20231114T090000Z\r\n");
}

TEST_F(CompFmt, AttendeeLines) {
  CALDB_VEVENT e = TimedEvent();
  CALDB_ATTENDEE a{}, b{};
  a.caladdress = S("mailto:ann@x");
  a.flags = CALDB_ATTENDEE_RSVP;
  a.role = S("REQ-PARTICIPANT");
  a.cutype = S("INDIVIDUAL");
  a.partstat = 2;
  array_t* to = layertest::Strings({"mailto:b@x", "mailto:c@x"});
  array_t* from = layertest::Strings({"mailto:d@x"});
  a.delegatedto = to;
  a.delegatedfrom = from;
  b.caladdress = S("mailto:bob@x");
  b.partstat = 7;  // no text: no parameter
  array_t* list = array_new();
  array_append(list, &a);
  array_append(list, &b);
  e.comp.attendees = list;
  // RSVP is written for both attendees, as TRUE or FALSE, while unset parameters are left out.
  // Delegates are quoted one by one and joined with commas.
  EXPECT_EQ(Ev("%O", e),
            "ATTENDEE;RSVP=TRUE;ROLE=REQ-PARTICIPANT;CUTYPE=INDIVIDUAL;PARTSTAT=ACCEPTED"
            ";DELEGATED-TO=\"mailto:b@x\",\"mailto:c@x\";DELEGATED-FROM=\"mailto:d@x\""
            ":mailto:ann@x\r\n"
            "ATTENDEE;RSVP=FALSE:mailto:bob@x\r\n");
  // Status 7 produced no parameter at all, whereas 9 is written as XPARAM.
  b.partstat = 9;
  CALDB_VTODO t{};
  t.comp.type = 1;
  t.comp.attendees = list;
  EXPECT_EQ(Td("%O", t),
            "ATTENDEE;RSVP=TRUE;PARTSTAT=ACCEPTED"
            ";DELEGATED-TO=\"mailto:b@x\",\"mailto:c@x\";DELEGATED-FROM=\"mailto:d@x\""
            ":mailto:ann@x\r\n"
            "ATTENDEE;RSVP=FALSE;PARTSTAT=XPARAM:mailto:bob@x\r\n");
  array_delete(list);
  strarray_free_and_destroy(&to);
  strarray_free_and_destroy(&from);
}

TEST_F(CompFmt, TodoCodes) {
  CALDB_VTODO t{};
  t.comp.type = 1;
  t.comp.summary = S("Report");
  t.comp.start = kWinter;
  t.comp.orgemail = S("boss@x");
  // A due time of 0 is unset: %D writes nothing and keeps the text around it, while %?D empties
  // the whole text.
  EXPECT_EQ(Td("Due: %D.", t), "Due: .");
  EXPECT_EQ(Td("Due: %?D", t), "");
  EXPECT_EQ(Td("[%E]", t), "[]");
  // Several letters differ from events: %c has no PUBLIC default, %K gives the address without the
  // property name, and %b has no closing CRLF.
  EXPECT_EQ(Td("%c|%T|%K", t), "|T|mailto:boss@x");
  EXPECT_EQ(Td("%b", t), "DTSTART:20231114T221320Z");
  t.due = kSummer;
  // The clock time is daylight time, but the zone text is still the standard offset, as the %Q
  // test at the end explains.
  EXPECT_EQ(Td("Due: %D", t), "Due: Jun 28, 2023 17:53:20 GMT-0800");
  EXPECT_EQ(Td("%E", t), "DUE:20230629T005320Z\r\n");
  EXPECT_EQ(Td("%ZD", t), "20230629T005320Z");
  t.comp.flags2 = CALDB_FLAGS2_ENDDATE;
  t.due = kDay15;
  EXPECT_EQ(Td("%D", t), "Nov 15, 2023");
  t.comp.flags.startdate = 1;
  t.comp.start = kDay14;
  EXPECT_EQ(Td("%b", t), "DTSTART;VALUE=DATE:20231114");
  EXPECT_EQ(Td("%s %t", t), "Report CONFIRMED");
}

TEST_F(CompFmt, LocalizedDates) {
  CALDB_VEVENT e = TimedEvent();
  e.comp.starttzid = S("Europe/Oslo");
  // The expected text comes from the same library call and not from a literal, so the test checks
  // which zone and time are passed on, not the wording of the date. This result is released with
  // free, not PR_Free.
  char* expected = GLOSSA_GetDateString("en", "Europe/Oslo", kWinter);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(Ev("%0", e), expected);
  free(expected);
  // The end has a zone of its own, so %1 must not reuse the start's.
  e.endtzid = S("Asia/Tokyo");
  expected = GLOSSA_GetDateString("en", "Asia/Tokyo", kWinter + 3600);
  EXPECT_EQ(Ev("%1", e), expected);
  free(expected);
}

TEST_F(CompFmt, AlarmCodes) {
  CALDB_VALARM a{};
  a.trigger = kWinter;
  a.interval = 300;
  a.action = 0;
  a.repeat = 2;
  a.alarmid = S("al-1");
  a.summary = S("Wake");
  array_t* rcpt = layertest::Strings({"a@x", "b@x"});
  a.recipients = rcpt;
  // An alarm's default time form has no zone text, and the action is printed as its number, not as
  // a name.
  EXPECT_EQ(Al("%T|%D|%A|%R|%U|%s", a), "Nov 14, 2023 14:13:20|300|0|2|al-1|Wake");
  // Each recipient is followed by a space, which is why one stands before the parenthesis.
  // Parentheses after a code letter are plain text, since an argument has to come before the
  // letter.
  EXPECT_EQ(Al("To: %M(%r)%N", a), "To: a@x b@x (2)\r\n");
  EXPECT_EQ(Al("%?d", a), "");
  // In an alarm format Z is an unknown letter and writes itself.
  EXPECT_EQ(Al("%Z", a), "Z") << "no Z prefix for alarms";
  strarray_free_and_destroy(&rcpt);
}

// Every line of a folded text, without its CRLF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    // A last line without CRLF is kept as it is. A text that ends in CRLF adds no empty line,
    // because pos then equals the size and the loop stops.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

TEST_F(CompFmt, FoldedDescription) {
  std::string desc;
  for (int i = 0; i < 200; i++) desc += static_cast<char>('a' + i % 26);
  CALDB_VEVENT e = TimedEvent();
  // The event points into desc, so the string must not change or go away before the formatting is
  // done.
  e.comp.description = S(desc.c_str());
  std::string folded = Ev("%F", e);
  ASSERT_GE(folded.size(), 2u);
  EXPECT_EQ(folded.substr(folded.size() - 2), "\r\n");
  std::vector<std::string> lines = Lines(folded);
  // The prefix takes 12 characters and the text 200. With a leading space on each of two
  // continuation lines that makes 214, which fits in three lines of 72 but not in two.
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < lines.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_LE(lines[i].size(), 72u);
    if (i > 0) {
      EXPECT_EQ(lines[i][0], ' ');
    }
  }
  EXPECT_EQ(lines[0].size(), 72u);
  // Removing each CRLF and space must give back the exact input, so folding neither loses nor adds
  // characters. The final CRLF has no space after it and survives.
  std::string unfolded = std::regex_replace(folded, std::regex("\r\n "), "");
  EXPECT_EQ(unfolded, "DESCRIPTION:" + desc + "\r\n");

  // A line feed in the text stays a bare line feed and gains a space, so the next line reads as a
  // continuation.
  e.comp.description = S("one\ntwo");
  EXPECT_EQ(Ev("%F", e), "DESCRIPTION:one\n two\r\n");
  // Many line feeds still fit the formatter's own buffer.
  std::string feeds(500, '\n');
  e.comp.description = S(feeds.c_str());
  int rc = -9;
  std::string out = Ev("%F", e, &rc);
  EXPECT_EQ(rc, 0);
  // Each of the 500 line feeds becomes two characters, which with the 12 of the prefix and the
  // final CRLF makes 1014. The exact size also shows that no folds were added, as a line feed
  // starts a new line.
  EXPECT_EQ(out.size(), strlen("DESCRIPTION:") + 1000 + 2);
  // An unset description gives no line at all, not a property name without a value.
  e.comp.description = nullptr;
  EXPECT_EQ(Ev("[%F]", e), "[]");
}

TEST(CalFold, BufferLimits) {
  char buf[32];
  EXPECT_EQ(cal_FoldIcalString("P:", "abc", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "P:abc\r\n");
  // P:abc and CRLF are 7 characters, so 8 bytes are just enough with the NUL and 7 fail.
  EXPECT_EQ(cal_FoldIcalString("P:", "abc", buf, 8), 0) << "exactly room for the NUL";
  EXPECT_EQ(cal_FoldIcalString("P:", "abc", buf, 7), 1);
  EXPECT_EQ(cal_FoldIcalString("P:", "abcdef", buf, 6), 1);
  // Null prefix and null text count as empty and leave just the line end, whereas a null buffer is
  // an error.
  EXPECT_EQ(cal_FoldIcalString(nullptr, nullptr, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "\r\n");
  EXPECT_EQ(cal_FoldIcalString("P:", "x", nullptr, 10), 1);
}

TEST_F(CompFmt, BufferWrappersAndErrors) {
  CALDB_VEVENT e = TimedEvent();
  char buf[16];
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(cal_strvevent(buf, sizeof buf, "%s", &e), 0);
  EXPECT_STREQ(buf, "Review");
  // Review has 6 characters and needs 7 bytes. A text that does not fit is not cut: the call
  // returns 1 and leaves an empty string.
  EXPECT_EQ(cal_strvevent(buf, 6, "%s", &e), 1) << "length must be below size";
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(cal_strvevent(buf, 7, "%s", &e), 0);
  // An empty format, a null format and a null record share one error code, distinct from the 1 for
  // a short buffer.
  EXPECT_EQ(cal_strvevent(buf, sizeof buf, "", &e), CAL_STRV_E_FORMAT);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(cal_strvevent(buf, sizeof buf, nullptr, &e), CAL_STRV_E_FORMAT);
  EXPECT_EQ(cal_strvevent(buf, sizeof buf, "%s", nullptr), CAL_STRV_E_FORMAT);

  // The allocating form hands out memory even when it fails, so a caller has to free the text
  // whatever the return code is.
  char* text = nullptr;
  EXPECT_EQ(cal_strveventCore(&text, nullptr, &e), CAL_STRV_E_FORMAT);
  ASSERT_NE(text, nullptr) << "an empty text is handed out on failure";
  EXPECT_STREQ(text, "");
  PR_Free(text);

  CALDB_VTODO t{};
  t.comp.summary = S("abc");
  EXPECT_EQ(cal_strvtodo(buf, sizeof buf, "%s", &t), 0);
  EXPECT_STREQ(buf, "abc");
  CALDB_VALARM a{};
  a.repeat = 4;
  EXPECT_EQ(cal_strvalarm(buf, 2, "%R", &a), 0);
  EXPECT_STREQ(buf, "4");
  EXPECT_EQ(cal_strvalarm(buf, 1, "%R", &a), 1);
}

TEST_F(CompFmt, NowInGmt) {
  CALDB_VEVENT e = TimedEvent();
  // Readings before and after the call bracket the clock, so the test holds even if a second
  // passes meanwhile.
  time_t before = time(nullptr);
  std::string stamp = Ev("DTSTAMP:%Zn", e);
  time_t after = time(nullptr);
  // The pattern is checked first because the comparisons below need it: with a fixed width and the
  // year in front, string order is time order.
  ASSERT_TRUE(std::regex_match(stamp, std::regex("DTSTAMP:\\d{8}T\\d{6}Z"))) << stamp;
  char lo[32], hi[32];
  cal_strgmtime(lo, sizeof lo, "DTSTAMP:%Y%m%dT%H%M%SZ", before);
  cal_strgmtime(hi, sizeof hi, "DTSTAMP:%Y%m%dT%H%M%SZ", after);
  EXPECT_GE(stamp, std::string(lo));
  EXPECT_LE(stamp, std::string(hi));
}

TEST_F(CompFmt, TimeZoneCodeIsTheStandardOffset) {
  char buf[64];
  EXPECT_EQ(cal_strtime(buf, sizeof buf, "%H:%M %Q", kWinter), 0);
  EXPECT_STREQ(buf, "14:13 GMT-0800");
  // Los Angeles is seven hours behind GMT on this date, yet %Q writes -0800 next to the daylight
  // clock time.
  EXPECT_EQ(cal_strtime(buf, sizeof buf, "%H:%M %Q", kSummer), 0);
  EXPECT_STREQ(buf, "17:53 GMT-0800") << "the daylight part is not included";
  EXPECT_EQ(cal_strgmtime(buf, sizeof buf, "%H:%M %Q", kWinter), 0);
  EXPECT_STREQ(buf, "22:13 GMT+0000");
  EXPECT_EQ(cal_strtime(buf, sizeof buf, "%Q and %Q", kWinter), 0);
  EXPECT_STREQ(buf, "GMT-0800 and %Q") << "only the first %Q is a zone code";
  // Room for five characters and the NUL. Unlike cal_strvevent, this function treats a cut text as
  // success.
  EXPECT_EQ(cal_strtime(buf, 6, "%H:%M:%S", kWinter), 0);
  EXPECT_STREQ(buf, "14:13") << "cut to the buffer";
  // Changing TZ inside the test is fine because TearDown restores the caller's value, but each
  // change needs its own tzset.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  EXPECT_EQ(cal_strtime(buf, sizeof buf, "%Q", kWinter), 0);
  EXPECT_STREQ(buf, "GMT+0530");
  // A negative offset with a half hour: three and a half hours behind must give 03 and 30 after a
  // single minus sign, not -04 with 30 minutes added back.
  setenv("TZ", "America/St_Johns", 1);
  tzset();
  EXPECT_EQ(cal_strtime(buf, sizeof buf, "%Q", kWinter), 0);
  EXPECT_STREQ(buf, "GMT-0330");
}

}  // namespace
