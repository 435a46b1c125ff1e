// export.wcap of whole calendars over a real webfrontd on 127.0.0.1: the bytes of each
// format on a fixture of series, all-day, alarm and attendee events, the bytes of a
// calendar of thousands of events, and a reply whose body cannot be written whole.
// The server keeps little of a reply in memory and reads calendars a few components at
// a time, so every export here goes through a temporary file and is read in parts.
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using webtest::Reply;
using wcaptest::Header;
using wcaptest::Value;

constexpr const char* kBoundary = "----ExportBoundary5Qd9";

std::string Multipart(const std::string& content) {
  return std::string("--") + kBoundary +
         "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cal.ics\"\r\n"
         "Content-Type: text/calendar\r\n\r\n" +
         content + "\r\n--" + kBoundary + "--\r\n";
}

// A weekly series with a moved and a deleted occurrence, a meeting with attendees and
// an alarm, an all-day event, a timed event in a named zone and a todo.
const char* kFixture =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//export//EN\r\n"
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART:20240108T090000Z\r\nDTEND:20240108T093000Z\r\nSUMMARY:Stand-up\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=6;BYDAY=MO\r\nEXDATE:20240129T090000Z\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:weekly-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "RECURRENCE-ID:20240115T090000Z\r\nDTSTART:20240115T100000Z\r\n"
    "DTEND:20240115T103000Z\r\nSUMMARY:Stand-up moved\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:meeting-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART:20240305T140000Z\r\nDTEND:20240305T150000Z\r\nSUMMARY:Budget review\r\n"
    "LOCATION:Room 204\r\nDESCRIPTION:Figures & <plans>\r\n"
    "ORGANIZER;CN=Alice:mailto:alice@orvalen.test\r\n"
    "ATTENDEE;CN=Dan;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE:mailto:dan@perf.invalid\r\n"
    "ATTENDEE;CN=Eve;ROLE=OPT-PARTICIPANT;PARTSTAT=DECLINED:mailto:eve@perf.invalid\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Budget review\r\nTRIGGER:-PT15M\r\n"
    "END:VALARM\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:allday-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART;VALUE=DATE:20240412\r\nDTEND;VALUE=DATE:20240413\r\nSUMMARY:Holiday\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:zoned-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART;TZID=Europe/Paris:20240220T083000\r\nDTEND;TZID=Europe/Paris:20240220T091500\r\n"
    "SUMMARY:Early call\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:single-0\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART:20240305T140000Z\r\nDTEND:20240305T143000Z\r\nSUMMARY:Same start\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VTODO\r\nUID:task-1\r\nDTSTAMP:20240101T000000Z\r\nDUE:20240402T120000Z\r\n"
    "SUMMARY:File the report\r\nEND:VTODO\r\n"
    "BEGIN:VTODO\r\nUID:task-2\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Someday\r\n"
    "END:VTODO\r\n"
    "END:VCALENDAR\r\n";

// A calendar of n components: weekly series, all-day days, meetings with attendees and
// alarms and plain events, spread over two years, with a todo every tenth.
std::string Generated(int n) {
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//export//EN\r\n";
  char line[512];
  for (int i = 0; i < n; i++) {
    const int day = (i * 7) % 730;
    const int month = 1 + (day / 28) % 12;
    const int mday = 1 + day % 28;
    const int year = 2024 + day / 365;
    const int hour = 6 + i % 12;
    if (i % 10 == 9) {
      snprintf(line, sizeof line,
               "BEGIN:VTODO\r\nUID:gen-%d\r\nDTSTAMP:20240101T000000Z\r\n"
               "DUE:%04d%02d%02dT%02d0000Z\r\nSUMMARY:Task %d\r\nEND:VTODO\r\n",
               i, year, month, mday, hour, i);
      out += line;
      continue;
    }
    snprintf(line, sizeof line,
             "BEGIN:VEVENT\r\nUID:gen-%d\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Item %d\r\n",
             i, i);
    out += line;
    switch (i % 4) {
      case 0:
        snprintf(line, sizeof line,
                 "DTSTART:%04d%02d%02dT%02d0000Z\r\nDTEND:%04d%02d%02dT%02d3000Z\r\n"
                 "RRULE:FREQ=WEEKLY;COUNT=%d\r\n",
                 year, month, mday, hour, year, month, mday, hour, 2 + i % 5);
        break;
      case 1:
        snprintf(line, sizeof line, "DTSTART;VALUE=DATE:%04d%02d%02d\r\n", year, month, mday);
        break;
      case 2:
        snprintf(line, sizeof line,
                 "DTSTART:%04d%02d%02dT%02d0000Z\r\nDTEND:%04d%02d%02dT%02d4500Z\r\n"
                 "LOCATION:Room %d\r\nORGANIZER;CN=Alice:mailto:alice@orvalen.test\r\n"
                 "ATTENDEE;CN=Dan;PARTSTAT=ACCEPTED:mailto:dan@perf.invalid\r\n"
                 "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Soon\r\nTRIGGER:-PT10M\r\n"
                 "END:VALARM\r\n",
                 year, month, mday, hour, year, month, mday, hour, i % 50);
        break;
      default:
        snprintf(line, sizeof line,
                 "DTSTART:%04d%02d%02dT%02d1500Z\r\nDTEND:%04d%02d%02dT%02d2000Z\r\n"
                 "DESCRIPTION:A plain event of the generated calendar\r\n",
                 year, month, mday, hour, year, month, mday, hour);
        break;
    }
    out += line;
    out += "END:VEVENT\r\n";
  }
  return out + "END:VCALENDAR\r\n";
}

// The body with the times that depend on when the calendar was stored or exported
// (stamps, creation and modification times) replaced by "*".
std::string Masked(const std::string& body) {
  static const std::regex kIcal(
      "(^|\n)(DTSTAMP|CREATED|LAST-MODIFIED|X-QDMB-CALPROPS-CREATED|"
      "X-QDMB-CALPROPS-LAST-MODIFIED)(;[^:\r\n]*)?:[^\r\n]*");
  static const std::regex kXml(
      "<(DTSTAMP|CREATED|LAST-MOD|X-QDMB-CALPROPS-CREATED|X-QDMB-CALPROPS-LAST-MODIFIED)>"
      "[^<]*<");
  std::string out = std::regex_replace(body, kIcal, "$1$2$3:*");
  return std::regex_replace(out, kXml, "<$1>*<");
}

uint64_t Fnv1a(const std::string& text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string Expected(const std::string& name) {
  std::ifstream in(std::string(OVK_EXPORT_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

constexpr int kGenerated = 4000;

class WcapExportTest : public wcaptest::Suite<WcapExportTest> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "wcapexport";
    opt.processes = 1;
    opt.threads = 4;
    opt.debug_log = false;
    // Replies of more than 4 KiB go through a file; calendars are read 3 components at
    // a time.
    StartServer("service.wcap.allowcreatecalendars = \"yes\"\n"
                "service.wcap.export.memorybytes = \"4096\"\n"
                "calstore.export.partsize = \"3\"\n",
                opt);
    id_ = Login();
    Import("Fixture", kFixture);
    Import("Second", Generated(12));
    Import("Big", Generated(kGenerated));
  }

  static std::string Login() {
    Reply r = server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-SESSION-ID");
  }

  static void Import(const std::string& calendar, const std::string& text) {
    Reply created = server_->Get("/createcalendar.wcap?id=" + id_ + "&calid=" + calendar +
                                 "&fmt-out=text%2Fxml");
    ASSERT_EQ(Value(created.body, "X-QDMB-WCAP-ERRNO"), "0") << created.body;
    Reply imported = server_->PostRaw(
        "/import.wcap?id=" + id_ + "&calid=alice:" + calendar + "&fmt-out=text%2Fxml",
        std::string("multipart/form-data; boundary=") + kBoundary, Multipart(text));
    ASSERT_EQ(Value(imported.body, "X-QDMB-WCAP-ERRNO"), "0") << imported.body;
  }

  static Reply Export(const std::string& calids, const std::string& type,
                      const std::string& session = "") {
    webtest::Client c(server_->port());
    std::string form = "id=" + (session.empty() ? id_ : session) + "&calid=" + calids +
                       "&content-out=" + type;
    c.Send("POST /export.wcap HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(form.size()) + "\r\n\r\n" + form);
    return c.Read(60000);
  }

  static inline std::string id_;
};

// Each format of the fixture, alone and together with a second calendar, and the XML of
// calendars among which one is unknown, one named twice, of another user's calendars
// and of the anonymous session, against the bytes recorded from the export that held
// the whole calendar and reply in memory.
TEST_F(WcapExportTest, AWholeCalendarExportKeepsItsBytes) {
  const std::string bob = Value(
      server_->Get("/login.wcap?user=bob&password=bobpw&fmt-out=text%2Fxml").body,
      "X-QDMB-WCAP-SESSION-ID");
  ASSERT_EQ(bob.size(), 32u);
  struct Case {
    const char* calids;  // and more arguments
    const char* type;
    const char* file;
    std::string session;  // alice's when empty
  } const kCases[] = {
      {"alice%3AFixture", "text%2Fcalendar", "fixture.ics", ""},
      {"alice%3AFixture", "text%2Fxml", "fixture.xml", ""},
      {"alice%3AFixture%3Balice%3ASecond&tzid=Europe%2FParis", "text%2Fcalendar",
       "fixture-two.ics", ""},
      {"alice%3AFixture%3Balice%3ASecond&tzid=Europe%2FParis", "text%2Fxml", "fixture-two.xml",
       ""},
      {"alice%3ASecond%3Balice%3ANoSuch%3Balice%3AFixture", "text%2Fxml", "unknown.xml", ""},
      {"alice%3ASecond%3Balice%3AFixture%3Balice%3ASecond", "text%2Fxml", "twice.xml", ""},
      {"alice%3AFixture%3Balice%3ASecond", "text%2Fxml", "bob.xml", bob},
      {"alice%3AFixture", "text%2Fxml", "anonymous.xml", "0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    Reply r = Export(c.calids, c.type, c.session);
    ASSERT_EQ(r.status, 200) << r.head;
    EXPECT_EQ(Header(r, "Content-length"), std::to_string(r.body.size()));
    EXPECT_EQ(Masked(r.body), Expected(c.file)) << r.body;
  }
}

// The calendar of thousands of components, in both formats: the same text as before,
// known by its length and digest with its times masked, every component once.
TEST_F(WcapExportTest, AnExportOfThousandsOfComponentsKeepsItsBytes) {
  struct Case {
    const char* type;
    const char* event;
    const char* todo;
    size_t masked_length;
    uint64_t digest;
  } const kCases[] = {
      {"text%2Fcalendar", "BEGIN:VEVENT\r\n", "BEGIN:VTODO\r\n", 1541801,
       7295055585684594734ull},
      {"text%2Fxml", "<EVENT>", "<TODO>", 3351187, 7879484912794624913ull},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.type);
    Reply r = Export("alice%3ABig", c.type);
    ASSERT_EQ(r.status, 200) << r.head;
    ASSERT_EQ(Header(r, "Content-length"), std::to_string(r.body.size()));
    EXPECT_EQ(Count(r.body, c.todo), static_cast<size_t>(kGenerated / 10));
    EXPECT_GE(Count(r.body, c.event), static_cast<size_t>(kGenerated - kGenerated / 10));
    const std::string masked = Masked(r.body);
    EXPECT_EQ(masked.size(), c.masked_length);
    EXPECT_EQ(Fnv1a(masked), c.digest);
  }
}

// A reply past the memory bound whose file cannot be made (the attachment area is a
// plain file for the time) answers an error, never a short or empty 200; once the
// area is back the same export answers its bytes.
TEST_F(WcapExportTest, AReplyThatCannotBeKeptWholeAnswersAnError) {
  const std::string area = server_->path() + "/http/attachments";
  const std::string away = area + ".away";
  ASSERT_EQ(rename(area.c_str(), away.c_str()), 0);
  ovktest::WriteFile(area, "not a directory", 0644);
  for (const char* type : {"text%2Fcalendar", "text%2Fxml"}) {
    SCOPED_TRACE(type);
    Reply r = Export("alice%3ABig", type);
    EXPECT_EQ(r.status, 500) << r.head;
    EXPECT_EQ(Header(r, "Content-disposition"), "<none>") << r.head;
  }
  ASSERT_EQ(unlink(area.c_str()), 0);
  ASSERT_EQ(rename(away.c_str(), area.c_str()), 0);
  Reply again = Export("alice%3ABig", "text%2Fcalendar");
  EXPECT_EQ(again.status, 200) << again.head;
  EXPECT_EQ(Masked(again.body).size(), 1541801u);
}

}  // namespace
