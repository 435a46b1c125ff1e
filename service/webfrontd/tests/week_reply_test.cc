// A week's fetchcomponents_by_range reply over a real webfrontd, compared byte for
// byte in both formats: a weekly series with a changed occurrence, an all-day event,
// events with alarms, an organizer and attendees, a todo, and escaped, folded and
// non-ASCII text. Only the times the server stamps itself are masked.
#include <string.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "caldb.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using webtest::Reply;
using wcaptest::Server;
using wcaptest::Value;

// StartServer gets this as its store callback. It prepares only the calendars; the week's
// components come later, through import.wcap.
void FillStore(const std::string& instance) { wcaptest::WriteAliceCalendars(instance); }

// The week of Monday 2027-07-26 and what lies around it.
const char* kCalendar =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//week//EN\r\n"
    "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20270101T000000Z\r\n"
    "DTSTART;TZID=Europe/Paris:20270705T093000\r\nDTEND;TZID=Europe/Paris:20270705T100000\r\n"
    "SUMMARY:Stand-up\r\nLOCATION:Room 3\r\nRRULE:FREQ=WEEKLY;COUNT=12;BYDAY=MO,WE,FR\r\n"
    "EXDATE;TZID=Europe/Paris:20270726T093000\r\n"
    "CATEGORIES:Team\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Stand-up soon\r\nTRIGGER:-PT5M\r\n"
    "END:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20270101T000000Z\r\n"
    "RECURRENCE-ID;TZID=Europe/Paris:20270728T093000\r\n"
    "DTSTART;TZID=Europe/Paris:20270728T110000\r\nDTEND;TZID=Europe/Paris:20270728T113000\r\n"
    "SUMMARY:Stand-up (moved)\r\nLOCATION:Room 5\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:allday-1\r\nDTSTAMP:20270101T000000Z\r\n"
    "DTSTART;VALUE=DATE:20270729\r\nDTEND;VALUE=DATE:20270730\r\nSUMMARY:Holiday\r\n"
    "TRANSP:TRANSPARENT\r\nCATEGORIES:Leave\r\nCATEGORIES:Summer\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:meeting-1\r\nDTSTAMP:20270101T000000Z\r\n"
    "DTSTART:20270727T130000Z\r\nDTEND:20270727T143000Z\r\n"
    "SUMMARY:Budget\\, review\\; Q3 \xc3\xa9t\xc3\xa9\r\n"
    "DESCRIPTION:First line\\nsecond line with a comma\\, a semicolon\\; and a backslash "
    "\\\\ that runs on long enough to be folded more than once when it is written back out "
    "by the server\\, in both of the formats of the reply\r\n"
    "LOCATION:Room 204\r\nURL:http://example.test/budget?a=1&b=2\r\nCLASS:PUBLIC\r\n"
    "STATUS:CONFIRMED\r\nPRIORITY:3\r\nGEO:48.856600;2.352200\r\n"
    "ORGANIZER;CN=Alice Archer:mailto:alice@orvalen.test\r\n"
    "ATTENDEE;CN=Dan;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:dan@perf.invalid\r\n"
    "ATTENDEE;CN=\"Eve, E.\";ROLE=OPT-PARTICIPANT;PARTSTAT=DECLINED:mailto:eve@perf.invalid\r\n"
    "ATTENDEE;CUTYPE=ROOM;PARTSTAT=NEEDS-ACTION:mailto:room204@perf.invalid\r\n"
    "X-TEST-NOTE;X-KIND=plain:kept as given\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Budget review\r\nTRIGGER:-PT15M\r\n"
    "END:VALARM\r\n"
    "BEGIN:VALARM\r\nACTION:EMAIL\r\nSUMMARY:Budget\r\nDESCRIPTION:Budget at two\r\n"
    "TRIGGER:-PT1H\r\nREPEAT:2\r\nDURATION:PT10M\r\n"
    "ATTENDEE:mailto:alice@orvalen.test\r\nEND:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:late-1\r\nDTSTAMP:20270101T000000Z\r\n"
    "DTSTART;TZID=America/New_York:20270731T200000\r\n"
    "DTEND;TZID=America/New_York:20270731T230000\r\nSUMMARY:Late show\r\n"
    "STATUS:TENTATIVE\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:before-1\r\nDTSTAMP:20270101T000000Z\r\n"
    "DTSTART:20270725T100000Z\r\nDTEND:20270725T110000Z\r\nSUMMARY:Outside\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:after-1\r\nDTSTAMP:20270101T000000Z\r\n"
    "DTSTART:20270802T100000Z\r\nDTEND:20270802T110000Z\r\nSUMMARY:Outside\r\nEND:VEVENT\r\n"
    "BEGIN:VTODO\r\nUID:todo-1\r\nDTSTAMP:20270101T000000Z\r\n"
    "DTSTART:20270727T080000Z\r\nDUE:20270730T170000Z\r\nSUMMARY:Send the minutes\r\n"
    "PERCENT-COMPLETE:40\r\nPRIORITY:1\r\nEND:VTODO\r\n"
    "END:VCALENDAR\r\n";

// Delimiter lines in the body put two more hyphens in front of this, and the closing one adds two
// behind. No line of kCalendar may begin with the delimiter, or the uploaded part would end there.
constexpr const char* kBoundary = "----WeekBoundary";

// Times the server writes of its own: the reply's stamp and the calendar's and the
// store's modification and creation times.
std::string Masked(const std::string& text) {
  // The match ends at the carriage return and leaves the next newline alone, so stamped lines that
  // follow each other directly are all found. "\nCREATED:20270720T101112Z\r" becomes
  // "\nCREATED:*\r". The pattern can't tell a server stamp from one given in kCalendar, so both
  // are masked.
  static const std::regex kLine("\n(DTSTAMP|LAST-MODIFIED|CREATED):[0-9]{8}T[0-9]{6}Z\r");
  // The optional prefix lets longer element names that end in one of these words match too. The
  // opening "</" of the end tag is consumed and put back by the replacement.
  static const std::regex kElement(
      "<([A-Z-]*(DTSTAMP|LAST-MODIFIED|LAST-MOD|CREATED))>[0-9]{8}T[0-9]{6}Z</");
  // Both patterns run over every reply. They need different surroundings, a whole line or an
  // element, so one function serves both formats.
  return std::regex_replace(std::regex_replace(text, kLine, "\n$1:*\r"), kElement, "<$1>*</");
}

// One server, one login and one import serve the whole suite; the tests only read the calendar
// afterwards.
class WeekReply : public wcaptest::Suite<WeekReply> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "weekreply";
    opt.processes = 1;
    opt.threads = 4;
    StartServer("", opt, FillStore);
    // Login is asked for XML because Value picks the session id out of the reply body.
    session_ = Value(server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml")
                         .body,
                     "X-QDMB-WCAP-SESSION-ID");
    // The id goes unescaped into every later address, so a failed login has to stop the set-up
    // here.
    ASSERT_EQ(session_.size(), 32u);
    // The blank line ends the head of the part. The line break before the closing delimiter
    // belongs to the delimiter, so the calendar keeps its own final CRLF.
    Reply imported = server_->PostRaw(
        "/import.wcap?id=" + session_ + "&calid=alice&fmt-out=text%2Fxml",
        std::string("multipart/form-data; boundary=") + kBoundary,
        std::string("--") + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"week.ics\"\r\n"
            "Content-Type: text/calendar\r\n\r\n" +
            kCalendar + "\r\n--" + kBoundary + "--\r\n");
    ASSERT_EQ(Value(imported.body, "X-QDMB-WCAP-ERRNO"), "0") << imported.body;
  }

  // The range is seven days in UTC, and args must begin with "&". The series runs from 5 July with
  // COUNT=12, so its last three dates are 26, 28 and 30 July: the first is excluded by EXDATE, the
  // second moved to 11:00, the third plain. The late show starts at 20:00 in New York on 31 July,
  // which is 00:00 UTC on 1 August and still inside.
  static std::string Week(const std::string& args) {
    Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + session_ +
                           "&calid=alice&dtstart=20270726T000000Z&dtend=20270802T000000Z" + args);
    // A wrong status is noted without stopping, so the comparison in the caller still shows the
    // body that came back.
    EXPECT_EQ(r.status, 200) << r.head;
    return Masked(r.body);
  }

  // Static because the suite's set-up fills it before a fixture object exists.
  static inline std::string session_;
};

// Binary mode keeps the carriage returns that the byte comparison needs. A file that can't be
// opened gives an empty string, which the caller checks for.
std::string ReadFile(const std::string& name) {
  std::ifstream in(std::string(OVK_TEST_DATA) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(WeekReply, RepliesAreAsBefore) {
  struct Case {
    const char* name;
    // Appended to the query as it stands, so it starts with "&" and its slashes are already
    // written as %2F.
    const char* args;
    const char* expected;  // file under the test data
  } const cases[] = {
      {"calendar", "&fmt-out=text%2Fcalendar", "week.ics"},
      {"xml", "&fmt-out=text%2Fxml", "week.xml"},
      {"calendar, New York", "&fmt-out=text%2Fcalendar&tzid=America%2FNew_York",
       "week-newyork.ics"},
      {"xml, New York", "&fmt-out=text%2Fxml&tzid=America%2FNew_York", "week-newyork.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = ReadFile(c.expected);
    // Without this check a missing file would show up only as a difference against an empty text.
    ASSERT_FALSE(expected.empty()) << c.expected;
    // The expected files hold the masked form, with "*" for each stamp; a file renewed from a raw
    // reply has to go through Masked first.
    EXPECT_EQ(Week(c.args), expected);
  }
}

}  // namespace
