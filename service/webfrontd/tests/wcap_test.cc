// WCAP over a real webfrontd on 127.0.0.1: a temporary instance with the store, the
// iCalendar and XML translators and a private slapd; a raw HTTP client checks status
// lines, headers and bodies, libical parses every iCalendar reply and libxml2 every
// XML reply.
#include <errno.h>
#include <libical/ical.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calacl.h"
#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using namespace std::chrono_literals;
using webtest::Reply;
using wcaptest::ExpectParses;
using wcaptest::Header;
using wcaptest::Server;
using wcaptest::Value;

// Seconds since the epoch, but the free/busy tests look for the same instants as text:
// 20231114T221320Z for this one and 20231116T090000Z for the next. A change to either constant has
// to be made in those searched strings as well.
constexpr int32_t kStart = 1700000000;    // 2023-11-14T22:13:20Z
constexpr int32_t kBobBusy = 1700125200;  // 2023-11-16T09:00:00Z
// Monday to Monday, so it holds both fixture events: alice's on Tuesday the 14th and bob's on
// Thursday the 16th. It is pasted into query strings as it stands, hence no leading ampersand.
constexpr const char* kWeek = "dtstart=20231113T000000Z&dtend=20231120T000000Z";

// Writes calendar alice with one event into the store of the instance's db/.
void FillStore(const std::string& instance) {
  // The ASSERT macros return from the function they stand in, so this helper has to stay void. A
  // failure here leaves the store partly filled and does not by itself stop the caller.
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &c));
  // Text fields get heap copies through strdup, since a literal could be neither changed nor
  // released along with the record.
  c->primaryowner = strdup("alice");
  c->name = strdup("Alice Archer");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("weekly-review");
  e->comp.summary = strdup("Weekly review");
  e->comp.start = kStart;
  e->end = kStart + 3600;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  // The component is written under the properties object c, so c may be freed only after this
  // call. Both pointers are then used again for bob's calendar.
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&c);
  // Calendar bob, whose free/busy everyone may read, busy on Thursday morning.
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "bob", &c));
  c->primaryowner = strdup("bob");
  c->name = strdup("Bob Baker");
  CALDB_ACE* ace = nullptr;
  ASSERT_EQ(0, acl_create_ace("@^a^sf^g", &ace));
  // A new properties object may come without an access list, so the array is made on demand before
  // the entry is appended. The entry has to be in place before caldb_WriteCalProps, or the stored
  // calendar would lack it and alice's session could not see bob's busy time.
  if (c->acl == nullptr) c->acl = array_new();
  array_append(c->acl, ace);
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  e = caldb_NewEvent();
  e->comp.uid = strdup("site-visit");
  e->comp.summary = strdup("Site visit");
  // The free/busy tests count this start time in replies to tell bob's periods from alice's, so
  // the two calendars must not share a start.
  e->comp.start = kBobBusy;
  e->end = kBobBusy + 3600;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&c);
}

// The status line of a reply head.
std::string StatusLine(const Reply& r) { return r.head.substr(0, r.head.find("\r\n")); }
// Encodes the slash and nothing else: text/xml becomes text%2Fxml. That is enough for the format
// names passed here, but a value with an ampersand, a space or a percent sign would need more.
std::string Enc(const char* fmt) { return std::regex_replace(fmt, std::regex("/"), "%2F"); }

// Runs the WCAP tests against one server and one directory that are set up once and shared by the
// whole suite. SetUpTestSuite prepares the directory entries, then starts the server on a store
// filled by FillStore, and Login gives a test its own session of alice. State carries over from
// test to test: mail addresses added to the directory stay, and so do stored events unless a test
// deletes them. Tests therefore use uids of their own, keep out of the week of alice's fixture
// event and must leave that event in place.
class WcapTest : public wcaptest::Suite<WcapTest> {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    // Bob's account is inactive, which makes his login one of the refused cases, while his
    // calendar stays in the store and is still found by mail address in the free/busy tests.
    ASSERT_EQ(0, slapd_->Modify("dn: uid=bob,ou=People,o=orvalen\nchangetype: modify\n"
                                "replace: ovkStatus\novkStatus: inactive\n"));
    // Service access naming a service bars it (how the administration tools disable).
    for (const char* user : {"barred", "mailonly"}) {
      // The name is copied to a std::string because the concatenation below starts from a literal,
      // and adding a char pointer to a literal does not compile. The password becomes the name
      // plus "pw", for example barredpw.
      std::string u = user;
      ASSERT_EQ(0, slapd_->Add("dn: uid=" + u + ",ou=People,o=orvalen\nobjectClass: top\n"
                               "objectClass: person\nobjectClass: organizationalPerson\n"
                               "objectClass: inetOrgPerson\nobjectClass: inetUser\n"
                               "objectClass: ovkCalendarUser\nuid: " + u + "\ncn: " + u +
                               "\nsn: " + u + "\nuserPassword: " + u + "pw\novkCalendar: " + u +
                               "\novkStatus: active\novkAllowedServiceAccess: " +
                               (u == "barred" ? "http" : "imap") + "\n"));
    }
    wcaptest::Options opt;
    opt.timezones = "";
    opt.processes = 1;
    opt.threads = 8;
    // The store is filled through a callback that receives the instance's path, the same function
    // a test with a server of its own calls directly.
    StartServer("", opt, FillStore);
  }

  // A session id of alice's login.
  static std::string Login() {
    Reply r = server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-SESSION-ID");
  }
};

TEST_F(WcapTest, LoginGivesASessionInBothFormats) {
  // Both formats must give the same values, so the checks run on the extracted properties. The
  // exact text of the iCalendar form is checked once after the loop.
  for (const char* fmt : {"text/calendar", "text/xml"}) {
    SCOPED_TRACE(fmt);
    Reply r = server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=" + Enc(fmt));
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
    EXPECT_EQ(Header(r, "Content-type"), std::string(fmt) + "; charset=UTF-8");
    ExpectParses(r, fmt);
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-SESSION-ID").size(), 32u) << r.body;
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-USER-ID"), "alice");
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-CALENDAR-ID"), "alice");
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0");
  }
  // Without fmt-out the reply is iCalendar, so the substrings below with their CRLF line ends
  // apply.
  Reply ical = server_->Get("/login.wcap?user=alice&password=alicepw");
  // rfind with position 0 can match only at the start, so a result of 0 means the body begins with
  // this text.
  EXPECT_EQ(ical.body.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << ical.body;
  EXPECT_NE(ical.body.find("METHOD:PUBLISH\r\nVERSION:2.0\r\n"), std::string::npos) << ical.body;
  EXPECT_NE(ical.body.find("\r\nX-QDMB-WCAP-USER-ID:alice\r\n"), std::string::npos);
  // The error number has to be the last property: the string runs from the preceding line break
  // through to END:VCALENDAR.
  EXPECT_NE(ical.body.find("\r\nX-QDMB-WCAP-ERRNO:0\r\nEND:VCALENDAR\r\n"), std::string::npos);
  EXPECT_NE(server_->Log().find("login: 127.0.0.1 alice plaintext"), std::string::npos);
}

TEST_F(WcapTest, RefusedLoginsAnswerErrorOneAfterTwoSeconds) {
  struct Row {
    const char* name;
    const char* query;
    const char* log;
  };
  // The third column is a regular expression for the server's log, and nullptr means that no log
  // line is checked. A dot does not match a line break, so "badlogin: .*dave" needs both parts on
  // one line.
  const Row rows[] = {
      {"wrong password", "user=alice&password=nope", "badlogin: 127.0.0.1 plaintext alice Invalid login"},
      {"deleted user", "user=dave&password=davepw", "badlogin: .*dave"},
      {"inactive user", "user=bob&password=bobpw", "badlogin: .*bob"},
      {"user barred from http", "user=barred&password=barredpw",
       "badlogin: barred not allowed HTTP access"},
      {"no password", "user=alice", nullptr},
      {"filter characters are a name", "user=*&password=alicepw", nullptr},
  };
  // Six rows in two formats, each held back for at least two seconds, make this test take 24
  // seconds or more.
  for (const Row& row : rows) {
    for (const char* fmt : {"text/xml", "text/calendar"}) {
      SCOPED_TRACE(std::string(row.name) + " " + fmt);
      // The steady clock cannot jump when the system time is set, so the measured delay is real
      // elapsed time. Only a lower bound is checked, because a loaded machine may take longer.
      auto t0 = std::chrono::steady_clock::now();
      Reply r = server_->Get(std::string("/login.wcap?") + row.query + "&fmt-out=" + Enc(fmt));
      EXPECT_GE(std::chrono::steady_clock::now() - t0, 2s);
      EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
      // A refused login is answered without a Content-type header, although its body is still in
      // the format asked for, as ExpectParses confirms below. A successful login does carry the
      // header.
      EXPECT_EQ(Header(r, "Content-type"), "<none>") << r.head;
      EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "1") << r.body;
      EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-SESSION-ID"), "<none>");
      ExpectParses(r, fmt);
      if (row.log != nullptr) {
        EXPECT_TRUE(std::regex_search(server_->Log(), std::regex(row.log)));
      }
    }
  }
}

TEST_F(WcapTest, ServiceAccessNamingAnotherServiceLetsHttpIn) {
  // The account's service access names imap, which bars it from imap alone. The account barred,
  // whose attribute names http, is the opposite case in the refused logins.
  Reply r = server_->Get("/login.wcap?user=mailonly&password=mailonlypw&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-USER-ID"), "mailonly");
}

TEST_F(WcapTest, OnlyTheAnonymousIdIsAnonymous) {
  // The id anonymous gets a session without a password. The second request uses a name that merely
  // begins with it, so a prefix comparison in the server would show up here.
  Reply anon = server_->Get("/login.wcap?user=anonymous&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(anon.body, "X-QDMB-WCAP-USER-ID"), "anonymous") << anon.body;
  EXPECT_EQ(Value(anon.body, "X-QDMB-WCAP-ERRNO"), "0");
  Reply other = server_->Get("/login.wcap?user=anonymous2&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(other.body, "X-QDMB-WCAP-ERRNO"), "1") << "no password, no such user";
}

TEST_F(WcapTest, ProxyLoginsNeedATrustedHostOrAnAdministrator) {
  struct Row {
    const char* name;
    const char* query;
  };
  const Row rows[] = {
      {"host not configured as trusted", "proxyauth=alice"},
      {"user who is no administrator", "proxyauth=alice&user=bob&password=bobpw"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Get(std::string("/login.wcap?") + row.query + "&fmt-out=text%2Fxml");
    // Refused proxy logins are turned down at the HTTP level with 401, unlike ordinary refused
    // logins, which answer 200 with a WCAP error number in the body.
    EXPECT_EQ(r.status, 401) << r.head;
  }
  EXPECT_NE(server_->Log().find("badlogin: 127.0.0.1 proxy alice host not trusted"),
            std::string::npos);
}

TEST_F(WcapTest, LogoutEndsTheSession) {
  std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  Reply ok = server_->Get("/check_id.wcap?id=" + id);
  // This reply is labelled iso-8859-1, where the login and fetch replies say UTF-8, so the
  // expected header cannot be built from the format name as it is elsewhere.
  EXPECT_EQ(Header(ok, "Content-type"), "text/calendar; charset=iso-8859-1");
  EXPECT_EQ(Value(ok.body, "X-QDMB-WCAP-CHECK-ID"), "1") << ok.body;
  ExpectParses(ok, "text/calendar");

  // The session's attachment directory, as an upload leaves it.
  const std::string attachments = server_->path() + "/http/attachments/" + id;
  // The directory is created straight on disk under the session id, so the test needs no upload
  // request. It has to exist before the logout, or its absence afterwards would prove nothing.
  std::filesystem::create_directories(attachments);
  ovktest::WriteFile(attachments + "/upload", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", 0600);
  // When the test runs as root, the new directory and file belong to root, and a daemon working
  // under the service account could not delete them. The http tree is therefore handed to that
  // account; otherwise ownership is left alone.
  if (geteuid() == 0) {
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
    ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                      server_->path() + "/http");
  }

  Reply out = server_->Get("/logout.wcap?id=" + id);
  EXPECT_EQ(StatusLine(out), "HTTP/1.1 200 OK");
  // A successful logout reports -1 and not 0, so a check for zero as the sign of success does not
  // work for this command.
  EXPECT_EQ(Value(out.body, "X-QDMB-WCAP-ERRNO"), "-1") << out.body;
  ExpectParses(out, "text/calendar");
  EXPECT_FALSE(std::filesystem::exists(attachments)) << "logout deletes the attachment directory";
  // The logout may remove the session's own directory and nothing above it, because the parent is
  // shared by all sessions.
  EXPECT_TRUE(std::filesystem::exists(server_->path() + "/http/attachments"));

  Reply gone = server_->Get("/check_id.wcap?id=" + id + "&fmt-out=text%2Fxml");
  // The whole element including its line end is compared, so the value must be exactly 0. The same
  // session id gave 1 before the logout.
  EXPECT_EQ(gone.body.find("<X-QDMB-WCAP-CHECK-ID>0</X-QDMB-WCAP-CHECK-ID>\n") != std::string::npos,
            true)
      << gone.body;
  ExpectParses(gone, "text/xml");
}

TEST_F(WcapTest, FetchByRangeReturnsTheStoredEventInBothFormats) {
  std::string id = Login();
  // The uid and the summary are searched for as plain text, which works in both formats, since
  // neither value contains a character that iCalendar or XML would escape.
  for (const char* fmt : {"text/calendar", "text/xml"}) {
    SCOPED_TRACE(fmt);
    Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + id + "&calid=alice&" + kWeek +
                           "&fmt-out=" + Enc(fmt));
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
    EXPECT_EQ(Header(r, "Content-type"), std::string(fmt) + "; charset=UTF-8");
    ExpectParses(r, fmt);
    EXPECT_NE(r.body.find("weekly-review"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("Weekly review"), std::string::npos);
  }
  // No calid is given, so the session's own calendar is read. The range lies in January 2024,
  // after alice's event, and a reply without any event must still parse as a calendar.
  Reply empty = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                             "&dtstart=20240101T000000Z&dtend=20240108T000000Z");
  EXPECT_EQ(empty.body.find("weekly-review"), std::string::npos) << "without calid: alice's own";
  ExpectParses(empty, "text/calendar");

  // The same arguments sent as a form body must give the same result as in the query string.
  Reply r = server_->Post("/fetchcomponents_by_range.wcap",
                          "id=" + id + "&calid=alice&" + kWeek + "&fmt-out=text%2Fxml");
  EXPECT_NE(r.body.find("weekly-review"), std::string::npos) << r.body;
}

TEST_F(WcapTest, FetchWithoutLoginAnswersLoginFailed) {
  // The id has the length and the digits of a real one but belongs to no session, so the refusal
  // comes from the lookup and not from a malformed id.
  Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=0123456789abcdef0123456789abcdef&" +
                         std::string(kWeek) + "&fmt-out=text%2Fxml");
  EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "1") << r.body;
  ExpectParses(r, "text/xml");
}

TEST_F(WcapTest, FetchEventsById) {
  std::string id = Login();
  for (const char* fmt : {"text/calendar", "text/xml"}) {
    SCOPED_TRACE(fmt);
    Reply r = server_->Get("/fetchevents_by_id.wcap?id=" + id +
                           "&calid=alice&uid=weekly-review&fmt-out=" + Enc(fmt));
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
    ExpectParses(r, fmt);
    // The uid alone selects the event here: the request carries no date range.
    EXPECT_NE(r.body.find("weekly-review"), std::string::npos) << r.body;
  }
}

TEST_F(WcapTest, FreeBusyWithAndWithoutDates) {
  std::string id = Login();
  for (const char* fmt : {"text/calendar", "text/xml"}) {
    SCOPED_TRACE(fmt);
    Reply dated = server_->Get("/get_freebusy.wcap?id=" + id + "&calid=alice&" + kWeek +
                               "&fmt-out=" + Enc(fmt));
    EXPECT_EQ(StatusLine(dated), "HTTP/1.1 200 OK");
    ExpectParses(dated, fmt);
    // This is kStart in iCalendar form, the beginning of alice's only busy period in the week.
    EXPECT_NE(dated.body.find("20231114T221320Z"), std::string::npos) << dated.body;
    Reply window = server_->Get("/get_freebusy.wcap?id=" + id + "&calid=alice&fmt-out=" + Enc(fmt));
    EXPECT_EQ(StatusLine(window), "HTTP/1.1 200 OK");
    ExpectParses(window, fmt);
    // Without dates the server takes a window around the present moment, so an event of November
    // 2023 must be absent. The check depends on the machine's clock and would fail with a clock
    // set near that date.
    EXPECT_EQ(window.body.find("20231114T221320Z"), std::string::npos)
        << "the default window is 30 days around now: " << window.body;
  }
}

// Occurrences of text in body.
int Count(const std::string& body, const std::string& text) {
  int n = 0;
  // The search goes on one character after each hit, so overlapping hits count as well: "aa"
  // occurs twice in "aaa". The timestamps searched for here cannot overlap themselves.
  for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + 1)) n++;
  return n;
}

TEST_F(WcapTest, FreeBusyByMailAddress) {
  // team@ names alice and bob.
  for (const char* who : {"alice", "bob"})
    ASSERT_EQ(0, slapd_->Modify(std::string("dn: uid=") + who +
                                ",ou=People,o=orvalen\nchangetype: modify\nadd: mail\n"
                                "mail: team@orvalen.test\n"));
  std::string id = Login();
  struct Row {
    const char* name;
    const char* query;
    int alice;  // busy periods of each calendar in the reply
    int bob;
    bool combined;  // one result for several calendars
  };
  // %40 is the at sign and %3B the semicolon that separates two addresses. Alice's own calendar is
  // in every row, either named or by default. The address shared by two calendars also brings in
  // alice a second time, yet the expected count stays 1. That row is combined without being asked
  // to be, while one address per calendar gives separate results.
  const Row rows[] = {
      {"address of one calendar", "&calid=alice&mail=bob%40orvalen.test", 1, 1, false},
      {"address nobody has", "&calid=alice&mail=nobody%40orvalen.test", 1, 0, false},
      {"without calid: the own calendar and the address's", "&mail=bob%40orvalen.test", 1, 1,
       false},
      {"address of two calendars, one of them also asked for",
       "&calid=alice&mail=team%40orvalen.test", 1, 1, true},
      {"two addresses", "&calid=alice&mail=bob%40orvalen.test%3Bnobody%40orvalen.test", 1, 1,
       false},
      {"combined", "&calid=alice&mail=bob%40orvalen.test&combine=1", 1, 1, true},
  };
  for (const Row& row : rows) {
    for (const char* fmt : {"text/calendar", "text/xml"}) {
      SCOPED_TRACE(std::string(row.name) + " " + fmt);
      Reply r = server_->Get("/get_freebusy.wcap?id=" + id + "&" + kWeek + row.query +
                             "&fmt-out=" + Enc(fmt));
      EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
      ExpectParses(r, fmt);
      // An exact count is needed, since a mere search would not notice a calendar that is reported
      // twice. Bob's periods are visible to alice through the access entry FillStore gives his
      // calendar.
      EXPECT_EQ(Count(r.body, "20231114T221320Z"), row.alice) << r.body;
      EXPECT_EQ(Count(r.body, "20231116T090000Z"), row.bob) << r.body;
      // The marker may occur several times in one reply, so only its presence is compared with the
      // row.
      EXPECT_EQ(Count(r.body, "Combined_Calendars") > 0, row.combined) << r.body;
    }
  }
}

TEST_F(WcapTest, ServerInformation) {
  Reply v = server_->Get("/version.wcap");
  EXPECT_EQ(StatusLine(v), "HTTP/1.1 200 OK");
  EXPECT_NE(v.body.find("METHOD:PUBLISH"), std::string::npos);
  // The version reply ends its lines with a bare line feed, unlike the login reply, which uses
  // CRLF. The strings here must keep that difference.
  EXPECT_NE(v.body.find("\nX-QDMB-WCAPVERSION:3.1.0\nX-QDMB-SERVERVERSION:6.1\nEND:VCALENDAR"),
            std::string::npos)
      << v.body;
  ExpectParses(v, "text/calendar");
  Reply vx = server_->Get("/version.wcap?fmt-out=text%2Fxml");
  EXPECT_NE(vx.body.find("<X-QDMB-WCAPVERSION>3.1.0</X-QDMB-WCAPVERSION>\n"
                         "<X-QDMB-SERVERVERSION>6.1</X-QDMB-SERVERVERSION>\n"),
            std::string::npos)
      << vx.body;
  ExpectParses(vx, "text/xml");

  Reply p = server_->Get("/ping.wcap?fmt-out=text%2Fxml");
  EXPECT_EQ(StatusLine(p), "HTTP/1.1 200 OK");
  EXPECT_EQ(Header(p, "Content-type"), "text/xml; charset=UTF-8") << "the anonymous session's";
  // A ping has headers but no body, so there is nothing to parse, and an added ExpectParses would
  // be wrong here.
  EXPECT_EQ(p.body, "");

  std::string id = Login();
  Reply t = server_->Get("/gettime.wcap?id=" + id);
  EXPECT_EQ(StatusLine(t), "HTTP/1.1 200 OK");
  // Unlike login and version, the time reply has no METHOD property.
  EXPECT_EQ(t.body.find("METHOD:"), std::string::npos) << t.body;
  // The time itself changes from run to run, so only its shape is matched: eight digits, T, six
  // digits and Z, followed directly by the error number.
  EXPECT_TRUE(std::regex_search(t.body, std::regex("\nX-QDMB-WCAPTIME:\\d{8}T\\d{6}Z\n"
                                                   "X-QDMB-WCAP-ERRNO:0\n")))
      << t.body;
  ExpectParses(t, "text/calendar");
  Reply tx = server_->Get("/gettime.wcap?id=" + id + "&fmt-out=text%2Fxml");
  EXPECT_TRUE(std::regex_search(tx.body, std::regex("<X-QDMB-WCAPTIME>\\d{8}T\\d{6}Z</X-QDMB-WCAPTIME>")))
      << tx.body;
  ExpectParses(tx, "text/xml");
  Reply ta = server_->Get("/gettime.wcap?fmt-out=text%2Fxml");
  EXPECT_NE(ta.body.find("28"), std::string::npos) << "anonymous: " << ta.body;
  ExpectParses(ta, "text/xml");

  Reply g = server_->Get("/get_guids.wcap?id=" + id + "&guidCount=3");
  // The properties are numbered from 0, so a count of 3 gives GUID0, GUID1 and GUID2, each with 64
  // lower-case hexadecimal digits.
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(std::regex_search(g.body, std::regex("\nX-QDMB-GUID" + std::to_string(i) +
                                                     ":[0-9a-f]{64}\n")))
        << g.body;
  ExpectParses(g, "text/calendar");
  Reply many = server_->Get("/get_guids.wcap?id=" + id + "&guidCount=100000");
  // A request for 100000 is cut to 1000. Numbering starts at 0, so 999 is the last one present and
  // 1000 the first one absent. The colon in the pattern keeps a longer number from matching.
  EXPECT_NE(many.body.find("X-QDMB-GUID999:"), std::string::npos);
  EXPECT_EQ(many.body.find("X-QDMB-GUID1000:"), std::string::npos) << "bounded";
}

TEST_F(WcapTest, FormatCheckAndCaseRules) {
  struct Row {
    const char* name;
    std::string target;
    int status;
  };
  // Only the HTTP status is compared, and a refused format still answers 200 because the refusal
  // is in the body. For GET, the command name may be in capitals but the ending has to be .wcap in
  // lower case: /LOGIN.wcap runs and /login.WCAP is a 404.
  const Row rows[] = {
      {"text/js refused", "/version.wcap?fmt-out=text%2Fjs", 200},
      {"capitals refused", "/ping.wcap?fmt-out=TEXT%2FXML", 200},
      {"login in capitals", "/LOGIN.wcap?user=anonymous&fmt-out=text%2Fxml", 200},
      {"ping with a capital runs as its POST does", "/Ping.wcap", 200},
      {"a GET path is WCAP by its lower-case ending", "/login.WCAP?user=anonymous&fmt-out=text%2Fxml",
       404},
      {"get_calprops is offered", "/get_calprops.wcap", 200},
      {"store is offered", "/storeevents.wcap?fmt-out=text%2Fxml", 200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Get(row.target);
    EXPECT_EQ(r.status, row.status) << r.head;
  }
  // An unsupported format is reported as error 58 in an iCalendar reply. The version text must be
  // absent, which shows that the command itself was not carried out.
  Reply js = server_->Get("/version.wcap?fmt-out=text%2Fjs");
  EXPECT_EQ(Value(js.body, "X-QDMB-WCAP-ERRNO"), "58") << js.body;
  EXPECT_EQ(js.body.find("WCAPVERSION"), std::string::npos);
  ExpectParses(js, "text/calendar");
  // A POST is less strict than a GET: here even the ending may be in capitals.
  EXPECT_EQ(server_->Post("/Ping.wcap", "fmt-out=text%2Fxml").status, 200)
      << "POST compares the ping path in any case";
  EXPECT_EQ(server_->Post("/PING.WCAP", "fmt-out=text%2Fxml").status, 200)
      << "and its ending";
}

// Clients send commands by GET and by POST, with the arguments in the query or in a
// form: each command runs either way. A command that reads a multipart body, asked
// otherwise, and an unknown command answer a WCAP error that names them.
TEST_F(WcapTest, EveryCommandTakesGetAndPostAndUnknownOnesAreNamed) {
  const std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  struct Row {
    const char* name;
    const char* method;  // GET, POST (form body), BARE (POST without a form body)
    std::string path;
    std::string args;  // without fmt-out
    const char* error;  // expected errno; nullptr: none asserted
    const char* present;
  };
  // Error 80 covers two cases that the text tells apart: a command that exists but needs a
  // multipart body, and a name that is no command at all. In both the reply begins its message
  // with the command's file name. The version and export rows assert no error number and rely on
  // the expected text.
  const Row rows[] = {
      {"export by GET", "GET", "/export.wcap", "calid=alice&content-out=text%2Fcalendar", nullptr,
       "Weekly review"},
      {"get_userprefs posted", "POST", "/get_userprefs.wcap", "", "0", "X-QDMB-WCAP-"},
      {"get_userprefs posted without a form", "BARE", "/get_userprefs.wcap", "", "0",
       "X-QDMB-WCAP-"},
      {"list posted without a form", "BARE", "/list.wcap", "", "0", "alice"},
      {"version posted without a form", "BARE", "/version.wcap", "", nullptr, "WCAPVERSION"},
      {"import by GET", "GET", "/import.wcap", "calid=alice", "80", "import.wcap: "},
      {"import posted as a form", "POST", "/import.wcap", "calid=alice", "80", "import.wcap: "},
      {"unknown command by GET", "GET", "/fetchcomponents_by_id.wcap", "calid=alice", "80",
       "fetchcomponents_by_id.wcap: no such command"},
      {"unknown command posted", "POST", "/fetchcomponents_by_id.wcap", "calid=alice", "80",
       "fetchcomponents_by_id.wcap: no such command"},
  };
  for (const Row& row : rows) {
    for (const char* fmt : {"text/calendar", "text/xml"}) {
      SCOPED_TRACE(std::string(row.name) + " " + fmt);
      // The session id always comes first, so the row's own arguments can be added behind an
      // ampersand, and an empty string adds none. The result serves as a query string and as a
      // form body alike.
      const std::string args = "id=" + id + (row.args.empty() ? "" : "&" + row.args) +
                               "&fmt-out=" + Enc(fmt);
      Reply r;
      if (strcmp(row.method, "GET") == 0)
        r = server_->Get(row.path + "?" + args);
      else if (strcmp(row.method, "POST") == 0)
        r = server_->Post(row.path, args);
      else
        r = server_->PostRaw(row.path + "?" + args, "text/plain", "");
      EXPECT_EQ(r.status, 200) << r.head << r.body;
      // The export's data format is chosen by content-out, which stays text/calendar in both
      // passes. Parsing the reply according to fmt-out would fail in the XML pass.
      if (row.path != "/export.wcap") ExpectParses(r, fmt);
      if (row.error != nullptr) {
        EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), row.error) << r.body;
      }
      EXPECT_NE(r.body.find(row.present), std::string::npos) << r.body;
    }
  }
}

// The store reply carries its outcome once, with and without the stored component.
TEST_F(WcapTest, StoreReplyCarriesItsErrorNumberOnce) {
  const std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  // Gives each of the four stores a uid of its own, errno-once-0 to errno-once-3, so that each one
  // creates an event and none changes an earlier one.
  int n = 0;
  for (const char* fetch : {"0", "1"}) {
    for (const char* fmt : {"text/calendar", "text/xml"}) {
      SCOPED_TRACE(std::string(fmt) + " fetch=" + fetch);
      Reply r = server_->Get("/storeevents.wcap?id=" + id + "&calid=alice&uid=errno-once-" +
                             std::to_string(n++) +
                             "&dtstart=20231122T100000Z&dtend=20231122T110000Z&summary=Once"
                             "&fetch=" + fetch + "&fmt-out=" + Enc(fmt));
      ExpectParses(r, fmt);
      // Each key matches a property once. The XML key is the opening tag, so the closing tag is
      // not counted, and the iCalendar key includes the preceding line feed, which ties it to the
      // start of a line.
      const std::string key =
          strcmp(fmt, "text/xml") == 0 ? "<X-QDMB-WCAP-ERRNO>" : "\nX-QDMB-WCAP-ERRNO:";
      size_t count = 0;
      for (size_t at = r.body.find(key); at != std::string::npos; at = r.body.find(key, at + 1))
        count++;
      EXPECT_EQ(count, 1u) << r.body;
      EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
    }
  }
}

// Stores of the test: one event per case, in a week of its own.
constexpr const char* kStoreWeek = "dtstart=20231120T000000Z&dtend=20231127T000000Z";

// Builds the request for an event on Tuesday 21 November 2023, inside kStoreWeek and outside
// kWeek. The summary contains the uid, for example "Planning planning-1", so a reply can be
// checked for either. The extra text is appended unchanged: it must begin with an ampersand and
// already be encoded.
std::string StoreEvent(const std::string& id, const std::string& uid, const std::string& extra) {
  return "/storeevents.wcap?id=" + id + "&uid=" + uid +
         "&dtstart=20231121T100000Z&dtend=20231121T110000Z&summary=Planning%20" + uid + extra;
}

TEST_F(WcapTest, StoredEventIsFetchedAndDeletedById) {
  std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  for (const char* fmt : {"text/calendar", "text/xml"}) {
    SCOPED_TRACE(fmt);
    // The extra text ends in "fmt-out=" and the encoded format completes it, so nothing may be
    // added between the two. The second pass stores the same uid again and must succeed too.
    Reply stored = server_->Get(StoreEvent(id, "planning-1", "&calid=alice&fmt-out=") + Enc(fmt));
    EXPECT_EQ(StatusLine(stored), "HTTP/1.1 200 OK");
    EXPECT_EQ(Header(stored, "Content-type"), std::string(fmt) + "; charset=UTF-8");
    ExpectParses(stored, fmt);
    // The two formats show success differently: the XML reply through the error number, the
    // iCalendar reply through a REQUEST-STATUS next to the event's uid.
    if (strcmp(fmt, "text/xml") == 0)
      EXPECT_EQ(Value(stored.body, "X-QDMB-WCAP-ERRNO"), "0") << stored.body;
    else
      EXPECT_NE(stored.body.find("UID:planning-1\r\nREQUEST-STATUS:2.0;Success.  Store successful."),
                std::string::npos)
          << stored.body;
  }
  for (const char* fmt : {"text/calendar", "text/xml"}) {
    SCOPED_TRACE(fmt);
    Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + id + "&calid=alice&" +
                           kStoreWeek + "&fmt-out=" + Enc(fmt));
    ExpectParses(r, fmt);
    EXPECT_NE(r.body.find("planning-1"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("Planning planning-1"), std::string::npos) << r.body;
  }
  Reply deleted = server_->Get("/deleteevents_by_id.wcap?id=" + id +
                               "&calid=alice&uid=planning-1&rid=0&mod=1&fmt-out=text%2Fxml");
  EXPECT_EQ(StatusLine(deleted), "HTTP/1.1 200 OK");
  // In XML the status stands in an RSTATUS element, where the iCalendar form has REQUEST-STATUS.
  // It must follow directly after the uid it refers to.
  EXPECT_NE(deleted.body.find("<UID>planning-1</UID>\n<RSTATUS>2.0;Success.  Delete successful."),
            std::string::npos)
      << deleted.body;
  ExpectParses(deleted, "text/xml");
  for (const char* fmt : {"text/calendar", "text/xml"}) {
    SCOPED_TRACE(fmt);
    Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + id + "&calid=alice&" +
                           kStoreWeek + "&fmt-out=" + Enc(fmt));
    ExpectParses(r, fmt);
    // This is a substring search, so any uid that begins with planning-1, such as planning-11x,
    // would fail it as well. Tests that store such events in this week have to delete them again.
    EXPECT_EQ(r.body.find("planning-1"), std::string::npos) << r.body;
  }
}

TEST_F(WcapTest, DeleteByRangeRemovesTheRangeOnly) {
  std::string id = Login();
  Reply stored = server_->Get(StoreEvent(id, "planning-2", "&calid=alice&fmt-out=text%2Fxml"));
  // The deletes below would pass on a calendar that never held the event, so the test stops if the
  // store failed.
  ASSERT_EQ(Value(stored.body, "X-QDMB-WCAP-ERRNO"), "0") << stored.body;
  // A range without the event comes first. The fetch after it must still find the event, which
  // shows that the dates are respected.
  Reply other = server_->Get("/deleteevents_by_range.wcap?id=" + id +
                             "&calid=alice&dtstart=20240101T000000Z&dtend=20240108T000000Z"
                             "&smtp=0&fmt-out=text%2Fcalendar");
  ExpectParses(other, "text/calendar");
  std::string fetch = "/fetchcomponents_by_range.wcap?id=" + id + "&calid=alice&" +
                      std::string(kStoreWeek) + "&fmt-out=text%2Fxml";
  EXPECT_NE(server_->Get(fetch).body.find("planning-2"), std::string::npos);

  // This removes whatever other tests left in the week too, so no test may count on finding an
  // event there that it did not store itself.
  Reply week = server_->Get("/deleteevents_by_range.wcap?id=" + id + "&calid=alice&" +
                            std::string(kStoreWeek) + "&smtp=0&fmt-out=text%2Fxml");
  ExpectParses(week, "text/xml");
  EXPECT_EQ(server_->Get(fetch).body.find("planning-2"), std::string::npos);
  // Alice's fixture event lies in the week before. Many other tests read it, so a delete that
  // reached too far would make them fail as well.
  EXPECT_NE(server_->Get("/fetchcomponents_by_range.wcap?id=" + id + "&calid=alice&" + kWeek +
                         "&fmt-out=text%2Fxml")
                .body.find("weekly-review"),
            std::string::npos)
      << "the other week is kept";
}

TEST_F(WcapTest, WritesWithoutALoginAnswerLoginFailedAfterTwoSeconds) {
  const std::string bogus = "0123456789abcdef0123456789abcdef";
  // The deletes are aimed at alice's real event, by its uid and by its week. If one got through in
  // spite of the refusal, the fetch at the end would miss the event. Each target already has a
  // query, so the format can be added with an ampersand.
  const std::string targets[] = {
      StoreEvent(bogus, "planning-3", "&calid=alice"),
      "/storetodos.wcap?id=" + bogus + "&uid=todo-3&summary=x",
      "/deleteevents_by_id.wcap?id=" + bogus + "&calid=alice&uid=weekly-review&rid=0&mod=1",
      "/deletecomponents_by_range.wcap?id=" + bogus + "&calid=alice&" + kWeek,
  };
  // Four targets in two formats, each delayed by at least two seconds, add up to 16 seconds or
  // more.
  for (const std::string& target : targets) {
    for (const char* fmt : {"text/xml", "text/calendar"}) {
      SCOPED_TRACE(target + " " + fmt);
      auto t0 = std::chrono::steady_clock::now();
      Reply r = server_->Get(target + "&fmt-out=" + Enc(fmt));
      EXPECT_GE(std::chrono::steady_clock::now() - t0, 2s);
      EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
      EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "1") << r.body;
      ExpectParses(r, fmt);
    }
  }
  std::string id = Login();
  EXPECT_NE(server_->Get("/fetchcomponents_by_range.wcap?id=" + id + "&calid=alice&" + kWeek +
                         "&fmt-out=text%2Fxml")
                .body.find("weekly-review"),
            std::string::npos)
      << "nothing was deleted";
}

TEST_F(WcapTest, RefusedWritesAnswerTheirErrorNumber) {
  std::string id = Login();
  struct Row {
    const char* name;
    std::string target;
    const char* xml;  // in the XML reply
  };
  const Row rows[] = {
      {"anonymous store of events", StoreEvent("", "planning-4", "&calid=alice"),
       "<X-QDMB-WCAP-ERRNO>14</X-QDMB-WCAP-ERRNO>"},
      {"anonymous store of todos", "/storetodos.wcap?uid=todo-4&summary=x&calid=alice",
       "<X-QDMB-WCAP-ERRNO>15</X-QDMB-WCAP-ERRNO>"},
      {"mail address the directory does not know",
       StoreEvent(id, "planning-5", "&calid=mailto%3Anobody%40orvalen.test"),
       "<X-QDMB-WCAP-ERRNO>29</X-QDMB-WCAP-ERRNO>"},
      {"todo into a mail address the directory does not know",
       "/storetodos.wcap?id=" + id + "&uid=todo-5&summary=x&calid=mailto%3Anobody%40orvalen.test",
       "<X-QDMB-WCAP-ERRNO>29</X-QDMB-WCAP-ERRNO>"},
      {"delete by id without uid", "/deleteevents_by_id.wcap?id=" + id + "&calid=alice&rid=0&mod=1",
       "<X-QDMB-WCAP-ERRNO>6</X-QDMB-WCAP-ERRNO>"},
      {"todo delete by id without uid",
       "/deletetodos_by_id.wcap?id=" + id + "&calid=alice&rid=0&mod=1",
       "<X-QDMB-WCAP-ERRNO>16</X-QDMB-WCAP-ERRNO>"},
      {"delete by id without rid",
       "/deleteevents_by_id.wcap?id=" + id + "&calid=alice&uid=weekly-review&mod=1",
       "<X-QDMB-WCAP-ERRNO>6</X-QDMB-WCAP-ERRNO>"},
      {"delete by id without mod",
       "/deleteevents_by_id.wcap?id=" + id + "&calid=alice&uid=weekly-review&rid=0",
       "<X-QDMB-WCAP-ERRNO>6</X-QDMB-WCAP-ERRNO>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply x = server_->Get(row.target + "&fmt-out=text%2Fxml");
    EXPECT_EQ(StatusLine(x), "HTTP/1.1 200 OK");
    EXPECT_NE(x.body.find(row.xml), std::string::npos) << x.body;
    ExpectParses(x, "text/xml");
    // The same request is sent again for iCalendar, where only the status line and the syntax are
    // checked. The numbers are compared in the XML reply alone.
    Reply c = server_->Get(row.target + "&fmt-out=text%2Fcalendar");
    EXPECT_EQ(StatusLine(c), "HTTP/1.1 200 OK");
    ExpectParses(c, "text/calendar");
  }
  // The search is for the bare prefix, so it covers each planning uid in the week. It holds only
  // while the other tests remove the events they store there.
  EXPECT_EQ(server_->Get("/fetchcomponents_by_range.wcap?id=" + id + "&calid=alice&" +
                         kStoreWeek + "&fmt-out=text%2Fxml")
                .body.find("planning-"),
            std::string::npos)
      << "nothing was stored";
  // The deletes without rid or mod name this event, so its survival shows that an incomplete
  // request changes nothing.
  EXPECT_NE(server_->Get("/fetchevents_by_id.wcap?id=" + id +
                         "&calid=alice&uid=weekly-review&fmt-out=text%2Fxml")
                .body.find("Weekly review"),
            std::string::npos)
      << "nothing was deleted";
}

TEST_F(WcapTest, MailAddressOfTwoCalendarsAnswersErrorTwentyNine) {
  // dave is deleted: his entry does not count.
  for (const char* who : {"alice", "bob", "dave"})
    ASSERT_EQ(0, slapd_->Modify(std::string("dn: uid=") + who +
                                ",ou=People,o=orvalen\nchangetype: modify\nadd: mail\n"
                                "mail: shared@orvalen.test\n"));
  std::string id = Login();
  Reply r = server_->Get(StoreEvent(id, "planning-7", "&calid=mailto%3Ashared%40orvalen.test") +
                         "&fmt-out=text%2Fxml");
  // An address that maps to several calendars gives the same number as one that maps to none, so
  // the log line below is what tells the cases apart.
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "29") << r.body;
  ExpectParses(r, "text/xml");
  // The count is 2 because alice and the inactive bob are counted and the deleted dave is not. The
  // text must match exactly, including the two spaces after the colon.
  EXPECT_NE(server_->Log().find("storeevents:  e-mail lookup failed, pMail=shared@orvalen.test "
                                "maps to *2* calids."),
            std::string::npos);
}

// The directory goes away under a server of its own, so that the suite's directory
// stays up for the other tests.
TEST_F(WcapTest, MailAddressLookupFailureAnswersTheStoreError) {
  // Declared before the server, and so destroyed after it: the server holds no reference to a
  // directory that is already gone.
  ovktest::Slapd directory;
  ASSERT_TRUE(directory.ok()) << directory.error();
  wcaptest::Options opt;
  opt.name = "wcap-nodir";
  opt.timezones = "";
  opt.processes = 1;
  opt.threads = 2;
  wcaptest::Server server(directory, "", opt);
  // The store is filled between the construction, which provides the instance's path, and Start,
  // so the server finds both calendars from the beginning.
  FillStore(server.path());
  server.Start();
  Reply login = server.Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
  const std::string id = Value(login.body, "X-QDMB-WCAP-SESSION-ID");
  ASSERT_EQ(id.size(), 32u) << login.body;
  // The directory may stop only after the login, which needs it to check the password. The session
  // obtained before stays usable, so the requests below get as far as the address lookup.
  ASSERT_TRUE(directory.Stop());
  struct Row {
    const char* name;
    std::string target;
    const char* error;
  };
  // The expected numbers are the general store errors 14 and 15 and not 29. An address that could
  // not be looked up must not be reported as one that nobody has.
  const Row rows[] = {
      {"events", StoreEvent(id, "planning-10", "&calid=mailto%3Aalice%40orvalen.test"), "14"},
      {"todos", "/storetodos.wcap?id=" + id + "&uid=todo-10&summary=x&calid=mailto%3Aalice%40orvalen.test",
       "15"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server.Get(row.target + "&fmt-out=text%2Fxml");
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), row.error) << r.body;
    ExpectParses(r, "text/xml");
  }
  EXPECT_NE(server.Log().find("storeevents: iRes = "), std::string::npos);
}

TEST_F(WcapTest, StoreIntoACalendarGivenByMailAddress) {
  std::string id = Login();
  Reply r = server_->Get(
      StoreEvent(id, "planning-6", "&calid=mailto%3Aalice%40orvalen.test&fmt-out=text%2Fxml"));
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
  ExpectParses(r, "text/xml");
  // The event is stored under a mail address and fetched under the calendar's name, which shows
  // that the address was resolved to alice's calendar.
  Reply f = server_->Get("/fetchevents_by_id.wcap?id=" + id +
                         "&calid=alice&uid=planning-6&fmt-out=text%2Fxml");
  EXPECT_NE(f.body.find("Planning planning-6"), std::string::npos) << f.body;
  // Clean-up for the tests that search this week for planning uids. The reply is not checked.
  server_->Get("/deleteevents_by_id.wcap?id=" + id + "&calid=alice&uid=planning-6&rid=0&mod=1");
}

TEST_F(WcapTest, StoreWithFetchListsTheStoredEvent) {
  std::string id = Login();
  struct Row {
    const char* name;
    const char* extra;  // appended to the store of planning-8
  };
  const Row rows[] = {
      {"new event", ""},
      {"changed event", "&location=Room%201"},
  };
  // The order of the loops matters: the first row creates the event in both formats, and the
  // second row then stores the same two uids with a location, which changes them.
  for (const Row& row : rows) {
    for (const char* fmt : {"text/calendar", "text/xml"}) {
      SCOPED_TRACE(std::string(row.name) + " " + fmt);
      // The character at index 5 follows the slash and is x for text/xml and c for text/calendar.
      // This gives planning-8x and planning-8c, so the formats do not store over each other's
      // event.
      std::string uid = std::string("planning-8") + (fmt[5] == 'x' ? "x" : "c");
      Reply r = server_->Get(StoreEvent(id, uid, std::string("&calid=alice&fetch=1") + row.extra +
                                                     "&fmt-out=" + Enc(fmt)));
      EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
      ExpectParses(r, fmt);
      EXPECT_NE(r.body.find("Planning " + uid), std::string::npos) << r.body;
      if (strcmp(fmt, "text/xml") == 0)
        EXPECT_NE(r.body.find("<EVENT>\n<UID>" + uid + "</UID>"), std::string::npos) << r.body;
      else
        EXPECT_NE(r.body.find("BEGIN:VEVENT\r\nUID:" + uid + "\r\n"), std::string::npos) << r.body;
    }
  }
  for (const char* uid : {"planning-8x", "planning-8c"})
    server_->Get("/deleteevents_by_id.wcap?id=" + id + "&calid=alice&uid=" + uid + "&rid=0&mod=1");
}

// The VEVENTs of an iCalendar reply with the given UID, counted by libical.
int ICalendarEvents(const std::string& body, const std::string& uid) {
  icalcomponent* cal = icalparser_parse_string(body.c_str());
  // A reply that cannot be parsed gives -1, so it is not mistaken for a calendar without matching
  // events, which gives 0.
  if (cal == nullptr) return -1;
  int n = 0;
  // libical keeps the position of this walk inside cal itself, so the loop must not start another
  // component walk over cal. Only direct children are visited.
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    // The string belongs to the component and is null for an event without a UID, so it is checked
    // first and compared before cal is freed.
    const char* u = icalcomponent_get_uid(e);
    if (u != nullptr && uid == u) n++;
  }
  icalcomponent_free(cal);
  return n;
}

// The EVENT elements of an XML reply whose UID child is uid, counted by libxml2.
int XmlEvents(const std::string& body, const std::string& uid) {
  // The options keep libxml2 from loading anything over the network and from printing messages. A
  // malformed body shows up as a null document and so as -1.
  xmlDocPtr doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "reply.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return -1;
  int n = 0;
  // A stack of nodes whose children are still to be visited replaces recursion. It starts with the
  // root, which may be null, and the inner loop then has no children to walk.
  std::vector<xmlNodePtr> todo{xmlDocGetRootElement(doc)};
  while (!todo.empty()) {
    xmlNodePtr node = todo.back();
    todo.pop_back();
    for (xmlNodePtr c = node != nullptr ? node->children : nullptr; c != nullptr; c = c->next) {
      if (c->type != XML_ELEMENT_NODE) continue;
      // Each element is pushed before its name is checked, so the walk reaches every depth
      // whatever the elements are called.
      todo.push_back(c);
      if (xmlStrcmp(c->name, BAD_CAST "UID") != 0 || xmlStrcmp(node->name, BAD_CAST "EVENT") != 0)
        continue;
      // xmlNodeGetContent returns a copy that the caller has to release, which is why xmlFree
      // follows whether or not the text matched.
      xmlChar* text = xmlNodeGetContent(c);
      if (text != nullptr && uid == reinterpret_cast<const char*>(text)) n++;
      xmlFree(text);
    }
  }
  xmlFreeDoc(doc);
  return n;
}

TEST_F(WcapTest, StoreWithFetchOfAnUnchangedEventListsTheStoredEvent) {
  std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  for (const char* fmt : {"text/calendar", "text/xml"}) {
    const std::string uid = std::string("planning-11") + (fmt[5] == 'x' ? "x" : "c");
    const std::string target =
        StoreEvent(id, uid, "&calid=alice&fetch=1&location=Room%202&fmt-out=" + Enc(fmt));
    // Both passes send the identical request. The second one changes nothing in the store, and its
    // reply must still list the event exactly once, as the first does.
    for (const char* pass : {"first store", "same store again"}) {
      SCOPED_TRACE(std::string(fmt) + " " + pass);
      Reply r = server_->Get(target);
      EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
      ExpectParses(r, fmt);
      // The parsers count events by uid, where a text search would also hit the summary, which
      // contains the uid too. The error number is compared in the XML form only.
      if (strcmp(fmt, "text/xml") == 0) {
        EXPECT_EQ(XmlEvents(r.body, uid), 1) << r.body;
        EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
      } else {
        EXPECT_EQ(ICalendarEvents(r.body, uid), 1) << r.body;
      }
      EXPECT_NE(r.body.find("Planning " + uid), std::string::npos) << r.body;
      EXPECT_NE(r.body.find("Room 2"), std::string::npos) << r.body;
    }
    server_->Get("/deleteevents_by_id.wcap?id=" + id + "&calid=alice&uid=" + uid + "&rid=0&mod=1");
  }
}

TEST_F(WcapTest, DeleteRepliesInICalendarShowEachResult) {
  std::string id = Login();
  ASSERT_EQ(Value(server_->Get(StoreEvent(id, "planning-9", "&calid=alice&fmt-out=text%2Fxml")).body,
                  "X-QDMB-WCAP-ERRNO"),
            "0");
  struct Row {
    const char* name;
    std::string target;
    const char* ical;  // in the iCalendar reply
  };
  // The rows run in this order on one stored event: the first deletes planning-9, the second is
  // refused for lack of a uid, and the third deletes a week that no longer holds planning-9 and
  // still reports 0. The line breaks are part of the expected text, and the error number comes
  // after the event and not inside it.
  const Row rows[] = {
      {"delete by id", "/deleteevents_by_id.wcap?id=" + id + "&calid=alice&uid=planning-9&rid=0&mod=1",
       "BEGIN:VEVENT\r\nUID:planning-9\r\nREQUEST-STATUS:2.0;Success.  Delete successful.\r\n"
       "END:VEVENT\r\nX-QDMB-WCAP-ERRNO:0\r\n"},
      {"delete by id without uid", "/deleteevents_by_id.wcap?id=" + id + "&calid=alice&rid=0&mod=1",
       "\r\nX-QDMB-WCAP-ERRNO:6\r\nEND:VCALENDAR\r\n"},
      {"delete by range", "/deleteevents_by_range.wcap?id=" + id + "&calid=alice&" +
                              std::string(kStoreWeek) + "&smtp=0",
       "X-QDMB-WCAP-ERRNO:0\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Get(row.target + "&fmt-out=text%2Fcalendar");
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
    ExpectParses(r, "text/calendar");
    EXPECT_NE(r.body.find(row.ical), std::string::npos) << r.body;
  }
}

TEST_F(WcapTest, DebugLogMasksPasswords) {
  // A login made here ensures that the log holds a password argument even when this test runs
  // alone.
  server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
  std::string log = server_->Log();
  // Without this check the next one would also pass on a log that does not record arguments at
  // all. The next one covers the logins of earlier tests on this server too.
  EXPECT_NE(log.find("= password=*****"), std::string::npos);
  EXPECT_EQ(log.find("alicepw"), std::string::npos);
}

// A port that is only free when the server is made can be taken by another process
// before the daemon binds it; the daemon then serves without a listener and this test's
// requests reach that process's server instead.
TEST_F(WcapTest, NoOtherProcessTakesTheServersPortBeforeItStarts) {
  wcaptest::Options opt;
  opt.name = "wcap-port";
  opt.timezones = "";
  opt.processes = 1;
  opt.threads = 2;
  // The server is constructed but not yet started. Its port must already be reserved at this
  // point, and the bind below plays the other process that tries to take it.
  wcaptest::Server server(*slapd_, "", opt);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  int one = 1;
  // With SO_REUSEADDR, old connections in TIME_WAIT do not make the bind fail, so a failure means
  // that a socket really holds the port.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Saved at once, because close may overwrite errno. The socket is closed before Start, so it
  // cannot stand in the daemon's way if the bind did succeed.
  int error = errno;
  close(fd);
  EXPECT_NE(bound, 0) << "port " << server.port() << " could be taken";
  EXPECT_EQ(error, EADDRINUSE);
  server.Start();
  // The reservation must keep others out and not the daemon itself: a login that works shows that
  // the server was able to listen on its port.
  Reply r = server.Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
}

// An instance whose store checkpoints every second, in log files of 1 MB.
class WcapLogTest : public wcaptest::Suite<WcapLogTest> {
 protected:
  // The short interval and the small files let a test fill several log files and see them removed
  // within a reasonable time. Under other settings the test below would need far more writes or a
  // longer wait.
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "wcaplogs";
    opt.timezones = "";
    opt.processes = 2;
    opt.threads = 4;
    StartServer("caldb.berkeleydb.checkpointinterval = \"1\"\n"
                "caldb.berkeleydb.logfilesizemb = \"1\"\n",
                opt, FillStore);
  }
};

// The numbers of the store's log files.
std::vector<int> LogFiles(const std::string& db) {
  std::vector<int> numbers;
  for (const auto& entry : std::filesystem::directory_iterator(db)) {
    const std::string name = entry.path().filename().string();
    // The part after "log." is read as a decimal number, so leading zeros do no harm. std::stoi
    // throws if no digits follow, so other files in this directory must not use that prefix with a
    // non-numeric ending.
    if (name.rfind("log.", 0) == 0) numbers.push_back(std::stoi(name.substr(4)));
  }
  // A directory is listed in no particular order. The test below relies on the oldest number being
  // at the front and the newest at the back.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// While the server runs, its store's checkpoints remove the log files they no longer
// need: writes that fill several log files leave the last ones only.
TEST_F(WcapLogTest, LogFilesAreRemovedOnceCheckpointedWhileTheServerRuns) {
  Reply login = server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
  const std::string id = Value(login.body, "X-QDMB-WCAP-SESSION-ID");
  ASSERT_EQ(id.size(), 32u) << login.body;
  const std::string db = server_->file("db");
  int highest = 0;
  // Stops once log file 4 exists or after 400 stores, so that a log that does not grow ends the
  // test instead of looping on. Each store uses a new uid and a weekly rule with 52 occurrences,
  // which makes it write more than a single event would.
  for (int n = 0; n < 400 && highest < 4; n++) {
    Reply r = server_->Get("/storeevents.wcap?id=" + id + "&calid=alice&uid=logs-" +
                           std::to_string(n) +
                           "&dtstart=20240108T090000Z&dtend=20240108T100000Z&summary=Weekly"
                           "&rrules=FREQ%3DWEEKLY%3BCOUNT%3D52&fmt-out=text%2Fxml");
    ASSERT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
    std::vector<int> logs = LogFiles(db);
    // Checkpoints may remove files during the loop, so the highest number is followed and not the
    // number of files. A listing without log files keeps the earlier value.
    if (!logs.empty()) highest = logs.back();
  }
  // Had fewer files been written, the condition below could hold without any removal, so the test
  // stops here.
  ASSERT_GE(highest, 4) << "the writes filled fewer log files";
  EXPECT_TRUE(ovktest::WaitUntil(
      [&] {
        std::vector<int> logs = LogFiles(db);
        // With highest at 4, the files 3 and 4 pass, as does 4 alone or 4 and 5, while 2, 3 and 4
        // do not. The check for an empty list has to come before front, which is undefined on an
        // empty vector.
        return logs.size() <= 2 && !logs.empty() && logs.front() >= highest - 1;
      },
      // The checkpoint after this much log also compacts the files first, which takes
      // long in a slow (sanitized, loaded) build.
      120s))
      << "log files left: " << LogFiles(db).size();
}

}  // namespace
