// User preferences, password change and calendar properties over a real webfrontd on
// 127.0.0.1: a temporary instance with the store, the iCalendar and XML translators and
// a private slapd whose users may write their own password. Directory entries are read
// back with ldapsearch; replies are parsed by libical and libxml2.
#include <string.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using wcaptest::Enc;

using namespace std::chrono_literals;
using webtest::Reply;
using wcaptest::ExpectParses;

// The event written by FillStore starts here and ends an hour later, at 23:13:20Z. The range
// request of the linked event test runs from 20231114T000000Z to 20231116T000000Z and has to keep
// this moment inside.
constexpr int32_t kStart = 1700000000;  // 2023-11-14T22:13:20Z
// Calendars of alice beside her default one: more than search_calprops answers.
constexpr int kSearchCalendars = 205;
constexpr const char* kAlice = "uid=alice,ou=People,o=orvalen";
constexpr const char* kBob = "uid=bob,ou=People,o=orvalen";
constexpr const char* kAnonymousDn = "uid=anonymous,ou=People,o=orvalen";
constexpr const char* kFrank = "uid=frank,ou=People,o=orvalen";
// Users bind with their password and change only their own.
constexpr const char* kAccess =
    "access to attrs=userPassword by self write by anonymous auth by * none\n"
    "access to * by * read\n";

// The number is padded to three digits, so 7 gives alice:cal007 and the ids run from cal000 to
// cal204. The search test counts on the padding: the text cal00 occurs in cal000 to cal009 alone,
// which makes its 10 matches.
std::string SearchCalid(int i) {
  char buf[32];
  snprintf(buf, sizeof buf, "alice:cal%03d", i);
  return buf;
}

// Writes the calendar to the store and returns its record, which the caller releases with
// caldb_FreeCalProps. EXPECT is used because the ASSERT macros return without a value and compile
// only in functions returning void.
CALDB_CALPROPS* NewCalendar(const char* calid, const char* owner, const char* name) {
  CALDB_CALPROPS* c = nullptr;
  EXPECT_EQ(0, caldb_NewCalProps(nullptr, calid, &c));
  // The record gets heap copies of its own, because callers also pass c_str() of temporaries that
  // are gone after their statement.
  c->primaryowner = strdup(owner);
  c->name = strdup(name);
  EXPECT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  return c;
}

// Calendar alice with one event, bob's calendar, and alice's search calendars.
void FillStore(const std::string& instance) {
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  CALDB_CALPROPS* c = NewCalendar("alice", "alice", "Alice Archer");
  // The event is written through alice's open record, so this has to happen before that record is
  // freed. The link tests find the event by this uid and recognise it by this summary.
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("weekly-review");
  e->comp.summary = strdup("Weekly review");
  e->comp.start = kStart;
  e->end = kStart + 3600;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&c);
  c = NewCalendar("bob", "bob", "Bob Baker");
  caldb_FreeCalProps(&c);
  for (int i = 0; i < kSearchCalendars; i++) {
    c = NewCalendar(SearchCalid(i).c_str(), "alice", ("Search " + std::to_string(i)).c_str());
    caldb_FreeCalProps(&c);
  }
}

// The summary of the event uid as the store reads it from calid (a link resolved),
// through the store the daemon has open.
std::string StoredSummary(const std::string& instance, const char* calid, const char* uid) {
  wcaptest::Store store(instance);
  // This value stays when the calendar, the event or its summary cannot be read, so a caller sees
  // one answer for all three cases.
  std::string summary = "<none>";
  CALDB_CALPROPS* c = nullptr;
  CALDB_VEVENT* e = nullptr;
  // The chain stops at the first failure, so the event is read only from a calendar that was
  // opened. The summary is copied into a std::string before the event that holds it is freed.
  if (caldb_ReadCalProps(nullptr, calid, &c) == 0 && c != nullptr &&
      caldb_ReadEvent(nullptr, c, uid, 0, 0, &e) == 0 && e != nullptr && e->comp.summary != nullptr)
    summary = e->comp.summary;
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&c);
  return summary;
}

// The daemon in a temporary instance laid out like the installed one, its store
// filled; extra holds configuration lines of the test.
class Server : public wcaptest::Server {
 public:
  // The store can be filled only in the constructor body, when the base class has made the
  // directory that path() names. It is filled before Start(), so the daemon finds the calendars
  // when it comes up.
  Server(const ovktest::Slapd& slapd, const std::string& extra)
      : wcaptest::Server(slapd, extra, Settings()) {
    FillStore(path());
  }

 private:
  // Static because the result is an argument of the base constructor, which is evaluated before
  // this object exists.
  static wcaptest::Options Settings() {
    wcaptest::Options opt;
    opt.name = "wcapprefs";
    opt.timezones = "";
    opt.processes = 1;
    opt.threads = 8;
    return opt;
  }
};

// The value of an iCalendar property line or XML element of a body.
std::string Value(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("(^|\n)" + name + ":([^\r\n]*)"))) return m[2].str();
  if (std::regex_search(body, m, std::regex("<" + name + ">\n?([^<]*?)\n?</" + name + ">")))
    return m[1].str();
  return "<none>";
}

// The search goes on one character after each match, so overlapping matches would count too. The
// tests pass the start of an opening tag, which cannot overlap itself; closing tags begin with a
// slash and are not counted.
int Count(const std::string& body, const std::string& text) {
  int n = 0;
  for (size_t at = body.find(text); at != std::string::npos; at = body.find(text, at + 1)) n++;
  return n;
}

// One slapd and one daemon serve the whole suite, so what a test changes is seen by the tests
// after it. Tests therefore compare with a state they read themselves, restore what others need,
// or use a calendar that no other test links into.
class WcapPrefsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first because the daemon's configuration holds its port and root
    // password. The two entries are added before Start(), so they exist before the first request.
    slapd_ = new ovktest::Slapd(true, kAccess);
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    // The entry of the anonymous login, which every client without a login shares.
    ASSERT_EQ(0, slapd_->Add(std::string("dn: ") + kAnonymousDn +
                             "\nobjectClass: top\nobjectClass: person\n"
                             "objectClass: organizationalPerson\nobjectClass: inetOrgPerson\n"
                             "objectClass: inetUser\nobjectClass: ovkCalendarUser\n"
                             "uid: anonymous\ncn: Anonymous\nsn: Anonymous\n"
                             "ovkCalendar: anonymous\novkStatus: active\n"));
    // The user of the password tests: no other test depends on his password.
    ASSERT_EQ(0, slapd_->Add(std::string("dn: ") + kFrank +
                             "\nobjectClass: top\nobjectClass: person\n"
                             "objectClass: organizationalPerson\nobjectClass: inetOrgPerson\n"
                             "objectClass: inetUser\nobjectClass: ovkCalendarUser\n"
                             "uid: frank\ncn: Frank Fisher\nsn: Fisher\nuserPassword: frankpw\n"
                             "ovkCalendar: frank\novkStatus: active\n"));
    // Each line serves a test: the first permits change_password, the second makes calmaster the
    // administrator who may change bob's preferences, and the third must come back from
    // get_userprefs as server preference foo with the value bar.
    server_ = new Server(*slapd_,
                         "service.wcap.allowchangepassword = \"yes\"\n"
                         "service.siteadmin.userid = \"calmaster\"\n"
                         "service.wcap.foo = \"bar\"\n");
    server_->Start();
  }
  static void TearDownTestSuite() {
    // The pointer is still null when an ASSERT in the setup returned early. The daemon is stopped
    // and deleted before the slapd it is configured to use.
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
    delete slapd_;
    slapd_ = nullptr;
  }

  static std::string Login(Server* server, const std::string& user, const std::string& password) {
    Reply r = server->Get("/login.wcap?user=" + user + "&password=" + Enc(password) +
                          "&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-SESSION-ID");
  }
  static std::string Login() { return Login(server_, "alice", "alicepw"); }

  // The whole entry as ldapsearch prints it.
  static std::string Entry(const char* dn) {
    // modifyTimestamp is an operational attribute, which a directory returns only when it is asked
    // for by name. With it, comparing two Entry() results can also reveal a write that stored the
    // same values again.
    return slapd_->Search(dn, "(objectClass=*)", "base", "'*' modifyTimestamp");
  }
  static std::string Attr(const char* dn, const std::string& attr) {
    return slapd_->Search(dn, "(objectClass=*)", "base", attr);
  }

  static ovktest::Slapd* slapd_;
  static Server* server_;
};

ovktest::Slapd* WcapPrefsTest::slapd_ = nullptr;
Server* WcapPrefsTest::server_ = nullptr;

TEST_F(WcapPrefsTest, SetUserprefsStoresPreferencesInTheEntry) {
  std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  struct Row {
    const char* name;
    std::string query;
    const char* attr;
    const char* stored;  // the line ldapsearch prints
  };
  // A colon separates the items of one request, as the row with two items shows, so a calendar id
  // is sent with a hat in place of its colon. The ovkSet rows use cal001 and then cal002, so the
  // value left by the first cannot satisfy the second.
  const Row rows[] = {
      {"set", "&set_attrs=" + Enc("ovkTimezone=Europe/Oslo"), "ovkTimezone",
       "ovkTimezone: Europe/Oslo"},
      {"hat in ovkSubscribed is a colon", "&add_attrs=" + Enc("ovkSubscribed=alice^cal001$Work"),
       "ovkSubscribed", "ovkSubscribed: alice:cal001$Work"},
      {"hat in ovkSet stays", "&set_attrs=" + Enc("ovkSet=team$alice^cal001"), "ovkSet",
       "ovkSet: team$alice^cal001"},
      {"hat in ovkSet with convertCalid", "&convertCalid=1&set_attrs=" + Enc("ovkSet=team$alice^cal002"),
       "ovkSet", "ovkSet: team$alice:cal002"},
      {"two items", "&set_attrs=" + Enc("ovkFirstDay=2:ovkDefaultSet=team"), "ovkFirstDay",
       "ovkFirstDay: 2"},
      {"a name outside the table is an extended preference",
       "&set_attrs=" + Enc("uyColorSet=blue"), "ovkExtendedUserPrefs",
       "ovkExtendedUserPrefs: uyColorSet=blue"},
  };
  for (const Row& row : rows) {
    // Every row is sent once for each format, so the second pass repeats a change already made.
    // The add_attrs row thereby also checks that adding a value the entry already holds is
    // answered with 0.
    for (const char* fmt : {"text/calendar", "text/xml"}) {
      SCOPED_TRACE(std::string(row.name) + " " + fmt);
      Reply r = server_->Get("/set_userprefs.wcap?id=" + id + row.query + "&fmt-out=" + Enc(fmt));
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
      ExpectParses(r, fmt);
      // The change is read from the directory itself, not from the reply. The newlines on both
      // sides demand the whole line, so a longer value that merely contains the expected one does
      // not pass.
      EXPECT_NE(Attr(kAlice, row.attr).find(std::string("\n") + row.stored + "\n"),
                std::string::npos)
          << Attr(kAlice, row.attr);
    }
  }
  EXPECT_NE(Attr(kAlice, "ovkSubscribed").find("ovkSubscribed: alice$Alice Archer\n"),
            std::string::npos)
      << "add keeps the other values";
  // The rows above stored Europe/Oslo and blue. Tokyo and green are new values, so the replies can
  // hold them only if they are built from the preferences after the change.
  Reply r = server_->Get("/set_userprefs.wcap?id=" + id + "&set_attrs=" + Enc("ovkTimezone=Asia/Tokyo"));
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-PREF-ovkTimezone"), "Asia/Tokyo") << "the reply shows the change";
  Reply ext = server_->Get("/set_userprefs.wcap?id=" + id + "&set_attrs=" + Enc("uyColorSet=green"));
  EXPECT_EQ(Value(ext.body, "X-QDMB-WCAP-PREF-uyColorSet"), "green") << ext.body;
}

TEST_F(WcapPrefsTest, SetUserprefsChangesNoAttributeOutsideThePreferences) {
  std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  struct Row {
    const char* name;
    std::string query;
  };
  // Every row must be refused with 26. Two of them put a valid ovkTimezone before a forbidden
  // item: the request has to fail as a whole, without storing the valid part. In the row with two
  // colons, a^b^c would become a:b:c.
  const Row rows[] = {
      {"status", "&set_attrs=" + Enc("ovkStatus=inactive")},
      {"service access", "&set_attrs=" + Enc("ovkAllowedServiceAccess=http")},
      {"owned calendars", "&add_attrs=" + Enc("ovkCalendarOwned=bob$Bob")},
      {"object class", "&del_attrs=" + Enc("objectClass=ovkCalendarUser")},
      {"password", "&set_attrs=" + Enc("userPassword=x")},
      {"back-end host", "&set_attrs=" + Enc("ovkDWPHost=elsewhere")},
      {"extended preferences whole", "&set_attrs=" + Enc("ovkExtendedUserPrefs=a=b")},
      {"entry status under an extended name", "&set_attrs=" + Enc("inetUserStatus=inactive")},
      {"language form of a protected attribute", "&set_attrs=" + Enc("cn;lang-fr=Mallory")},
      {"a preference first, then the status", "&set_attrs=" + Enc("ovkTimezone=Asia/Tokyo:ovkStatus=inactive")},
      {"protected attribute not allowed", "&set_attrs=" + Enc("ovkTimezone=Asia/Tokyo:cn=Mallory")},
      {"subscribed calendar id with two colons", "&add_attrs=" + Enc("ovkSubscribed=a^b^c$x")},
      {"subscribed calendar id with a blank", "&add_attrs=" + Enc("ovkSubscribed=a b$x")},
      {"subscribed calendar without id", "&add_attrs=" + Enc("ovkSubscribed=$x")},
  };
  // Read once and compared after each of the 28 requests, 14 rows in two formats. An earlier test
  // may already have left ovkTimezone at Asia/Tokyo, the value two rows send; the timestamp in the
  // entry can then still show a write.
  const std::string before = Entry(kAlice);
  // Makes sure that the search really returned the entry; two empty results would compare equal as
  // well.
  ASSERT_NE(before.find("ovkStatus: active"), std::string::npos) << before;
  for (const Row& row : rows) {
    for (const char* fmt : {"text/calendar", "text/xml"}) {
      SCOPED_TRACE(std::string(row.name) + " " + fmt);
      Reply r = server_->Get("/set_userprefs.wcap?id=" + id + row.query + "&fmt-out=" + Enc(fmt));
      EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "26") << r.body;
      ExpectParses(r, fmt);
      EXPECT_EQ(Entry(kAlice), before);
    }
  }
  EXPECT_EQ(Login().size(), 32u) << "alice still logs in";
}

TEST_F(WcapPrefsTest, SetUserprefsOfAnotherUserOrWithoutLoginChangesNothing) {
  std::string id = Login();
  // Bob's entry is compared with its state at this point, not with fixed text, because the
  // administrator test changes his time zone in the same directory.
  const std::string bob = Entry(kBob);
  Reply other = server_->Get("/set_userprefs.wcap?id=" + id + "&userid=bob&set_attrs=" +
                             Enc("ovkTimezone=Asia/Tokyo") + "&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(other.body, "X-QDMB-WCAP-ERRNO"), "44") << other.body;
  ExpectParses(other, "text/xml");
  EXPECT_EQ(Entry(kBob), bob);

  Reply none = server_->Get("/set_userprefs.wcap?id=0123456789abcdef0123456789abcdef&set_attrs=" +
                            Enc("ovkTimezone=Asia/Tokyo") + "&fmt-out=text%2Fxml");
  // The id sent has the length of a real one, but no login in this test returned it. The answer is
  // 1, no valid session, where the logged-in alice got 44 for touching bob's entry.
  EXPECT_EQ(Value(none.body, "X-QDMB-WCAP-ERRNO"), "1") << none.body;
}

TEST_F(WcapPrefsTest, SiteAdministratorSetsAnotherUsersPreferences) {
  std::string id = Login(server_, "calmaster", "calmasterpw");
  ASSERT_EQ(id.size(), 32u);
  Reply r = server_->Get("/set_userprefs.wcap?id=" + id + "&userid=bob&set_attrs=" +
                         Enc("ovkTimezone=Asia/Tokyo") + "&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
  // The reply has to describe the user named by userid, not the administrator who asked.
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-PREF-ovkTimezone"), "Asia/Tokyo") << "bob's preferences";
  EXPECT_NE(Attr(kBob, "ovkTimezone").find("\novkTimezone: Asia/Tokyo\n"), std::string::npos)
      << Attr(kBob, "ovkTimezone");
  Reply status = server_->Get("/set_userprefs.wcap?id=" + id + "&userid=bob&set_attrs=" +
                              Enc("ovkStatus=inactive") + "&fmt-out=text%2Fxml");
  // Being administrator widens whose entry may be changed, not which attributes: ovkStatus gets
  // the same 26 that alice gets for her own entry.
  EXPECT_EQ(Value(status.body, "X-QDMB-WCAP-ERRNO"), "26") << "not even for the administrator";
  EXPECT_NE(Attr(kBob, "ovkStatus").find("\novkStatus: active\n"), std::string::npos);
}

TEST_F(WcapPrefsTest, AnonymousSessionCannotChangeTheSharedAnonymousEntry) {
  Reply anon = server_->Get("/login.wcap?user=anonymous&fmt-out=text%2Fxml");
  std::string id = Value(anon.body, "X-QDMB-WCAP-SESSION-ID");
  ASSERT_NE(id, "<none>") << anon.body;
  const std::string before = Entry(kAnonymousDn);
  // The first request carries the id of the anonymous session, the second no id at all; both must
  // be answered with 1. The second element is written std::string() because the elements of the
  // list must have one type.
  for (const std::string& query : {"id=" + id, std::string()}) {
    SCOPED_TRACE(query);
    Reply r = server_->Get("/set_userprefs.wcap?" + query + "&set_attrs=" +
                           Enc("ovkTimezone=Asia/Tokyo") + "&fmt-out=text%2Fxml");
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "1") << r.body;
  }
  EXPECT_EQ(Entry(kAnonymousDn), before);
}

TEST_F(WcapPrefsTest, GetUserprefs) {
  std::string id = Login();
  Reply own = server_->Get("/get_userprefs.wcap?id=" + id);
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(Value(own.body, "X-QDMB-WCAP-ERRNO"), "0") << own.body;
  EXPECT_EQ(Value(own.body, "X-QDMB-WCAP-PREF-ovkCalendar"), "alice") << own.body;
  // Searched as raw text instead of through Value(), so that the line start and the CRLF at the
  // end are checked too. The request names no format, and the reply is iCalendar.
  EXPECT_NE(own.body.find("\nX-QDMB-WCAP-SERVER-PREF-foo:bar\r\n"), std::string::npos) << own.body;
  ExpectParses(own, "text/calendar");

  Reply xml = server_->Get("/get_userprefs.wcap?id=" + id + "&fmt-out=text%2Fxml");
  // The raw text pins the layout of the XML reply, with the value on a line of its own between the
  // tags. Value() would drop those newlines and hide a change.
  EXPECT_NE(xml.body.find("<X-QDMB-WCAP-SERVER-PREF-foo>\nbar\n</X-QDMB-WCAP-SERVER-PREF-foo>\n"),
            std::string::npos)
      << xml.body;
  EXPECT_EQ(Value(xml.body, "X-QDMB-WCAP-PREF-mail"), "alice@orvalen.test") << xml.body;
  ExpectParses(xml, "text/xml");

  Reply bob = server_->Get("/get_userprefs.wcap?id=" + id + "&userid=bob");
  EXPECT_EQ(Value(bob.body, "X-QDMB-WCAP-ERRNO"), "0") << bob.body;
  EXPECT_EQ(Value(bob.body, "X-QDMB-WCAP-PREF-uid"), "bob") << bob.body;
  EXPECT_EQ(bob.body.find("SERVER-PREF"), std::string::npos) << "not for another user";
  ExpectParses(bob, "text/calendar");

  Reply unknown = server_->Get("/get_userprefs.wcap?id=" + id + "&userid=" +
                               Enc("mailto:nobody@nowhere.test"));
  // A userid that matches no entry is an error of its own, 29, and not an empty set of
  // preferences.
  EXPECT_EQ(Value(unknown.body, "X-QDMB-WCAP-ERRNO"), "29") << unknown.body;
}

TEST_F(WcapPrefsTest, ChangePasswordThenOnlyTheNewPasswordLogsIn) {
  std::string id = Login(server_, "frank", "frankpw");
  ASSERT_EQ(id.size(), 32u);
  Reply wrong = server_->Get("/change_password.wcap?id=" + id +
                             "&oldPassword=nope&newPassword=fresh-pw&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(wrong.body, "X-QDMB-WCAP-ERRNO"), "27") << wrong.body;
  ExpectParses(wrong, "text/xml");
  // The password is tried by a new login, because the session in id was opened earlier and would
  // prove nothing about the directory.
  EXPECT_EQ(Login(server_, "frank", "frankpw").size(), 32u) << "a wrong old password changes nothing";

  Reply ok = server_->Get("/change_password.wcap?id=" + id + "&oldPassword=frankpw&newPassword=" +
                          Enc("fresh pw&1"));
  // The new password holds a blank and an ampersand. Without Enc() the ampersand would end the
  // parameter and a shorter password would be stored; the login below shows that all of it
  // arrived.
  EXPECT_EQ(Value(ok.body, "X-QDMB-WCAP-ERRNO"), "0") << ok.body;
  ExpectParses(ok, "text/calendar");
  EXPECT_EQ(Login(server_, "frank", "fresh pw&1").size(), 32u);
  EXPECT_EQ(Login(server_, "frank", "frankpw"), "<none>");
  // Log() joins the daemon's stderr and its server log, so both are searched.
  EXPECT_EQ(server_->Log().find("fresh pw"), std::string::npos) << "passwords never reach the log";
  // Back to the first password, for the tests that follow in this process.
  Reply back = server_->Get("/change_password.wcap?id=" + id + "&oldPassword=" + Enc("fresh pw&1") +
                            "&newPassword=frankpw");
  // The session opened with the first password still serves this request, although the password
  // has changed since. The test of the strict server logs frank in with frankpw from the same
  // directory and needs this step to succeed.
  EXPECT_EQ(Value(back.body, "X-QDMB-WCAP-ERRNO"), "0") << back.body;
}

TEST_F(WcapPrefsTest, ChangePasswordRefusedWhereTheServiceDoesNotAllowIt) {
  // A second daemon with its own directory, port and store runs beside the shared one but uses the
  // same slapd. A change that slipped through would therefore show in frank's entry.
  Server strict(*slapd_, "");
  strict.Start();
  std::string id = Login(&strict, "frank", "frankpw");
  ASSERT_EQ(id.size(), 32u);
  Reply r = strict.Get("/change_password.wcap?id=" + id +
                       "&oldPassword=frankpw&newPassword=fresh-pw&fmt-out=text%2Fxml");
  // The old password is correct here, so 27 can only come from the service's refusal; a wrong old
  // password gets the same number.
  EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "27") << r.body;
  EXPECT_EQ(Login(&strict, "frank", "frankpw").size(), 32u);
  EXPECT_EQ(Login(&strict, "frank", "fresh-pw"), "<none>");
  strict.Stop();
}

TEST_F(WcapPrefsTest, GetAndSetCalprops) {
  std::string id = Login();
  for (const char* fmt : {"text/calendar", "text/xml"}) {
    SCOPED_TRACE(fmt);
    Reply named = server_->Get("/get_calprops.wcap?id=" + id + "&calid=alice&fmt-out=" + Enc(fmt));
    EXPECT_EQ(named.status, 200);
    // This has to run before the rename below, since the calendar keeps the name Renamed for the
    // rest of the suite.
    EXPECT_EQ(Value(named.body, "X-QDMB-CALPROPS-NAME"), "Alice Archer") << named.body;
    ExpectParses(named, fmt);
    Reply session = server_->Get("/get_calprops.wcap?id=" + id + "&fmt-out=" + Enc(fmt));
    EXPECT_EQ(Value(session.body, "X-QDMB-CALPROPS-RELATIVE-CALID"), "alice")
        << "without calid the session's calendar: " << session.body;
  }

  Reply set = server_->Get("/set_calprops.wcap?id=" + id + "&calid=alice&name=Renamed&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(set.body, "X-QDMB-CALPROPS-NAME"), "Renamed") << set.body;
  ExpectParses(set, "text/xml");
  Reply read = server_->Get("/get_calprops.wcap?id=" + id + "&calid=alice&fmt-out=text%2Fxml");
  // A second request reads the name again, to show that it was stored and not merely echoed in the
  // reply to set_calprops.
  EXPECT_EQ(Value(read.body, "X-QDMB-CALPROPS-NAME"), "Renamed") << read.body;

  Reply refused = server_->Get("/set_calprops.wcap?id=" + id + "&calid=bob&name=Mine&fmt-out=text%2Fxml");
  EXPECT_NE(refused.body.find("28"), std::string::npos) << refused.body;
  Reply bob = server_->Get("/get_calprops.wcap?id=" + Login(server_, "bob", "bobpw") +
                           "&calid=bob&fmt-out=text%2Fxml");
  // The name is read in a session of bob, the owner, so the check does not depend on what alice
  // may see of his calendar.
  EXPECT_EQ(Value(bob.body, "X-QDMB-CALPROPS-NAME"), "Bob Baker") << bob.body;

  // Two calendars in one request; a cal argument without calid is skipped.
  Reply multi = server_->Get("/set_calprops.wcap?id=" + id + "&multiple=3&cal=" +
                             Enc("calid=alice:cal000&name=First%20one") + "&cal=" +
                             Enc("name=Nobody") + "&cal=" + Enc("calid=alice:cal001&name=Second") +
                             "&fmt-out=text%2Fxml");
  // Each cal argument is a parameter list encoded once more as a whole, so it is decoded twice:
  // First%20one travels as First%2520one and arrives as "First one". Two of the three arguments
  // name a calendar, hence two names in the reply.
  EXPECT_EQ(Count(multi.body, "<X-QDMB-CALPROPS-NAME>"), 2) << multi.body;
  ExpectParses(multi, "text/xml");
  for (const auto& [calid, name] : {std::pair{"alice:cal000", "First one"},
                                    std::pair{"alice:cal001", "Second"}}) {
    Reply r = server_->Get("/get_calprops.wcap?id=" + id + "&calid=" + Enc(calid) +
                           "&fmt-out=text%2Fxml");
    EXPECT_EQ(Value(r.body, "X-QDMB-CALPROPS-NAME"), name) << r.body;
  }
}

TEST_F(WcapPrefsTest, SearchCalpropsAnswersAtMost200Calendars) {
  std::string id = Login();
  struct Row {
    const char* name;
    const char* query;
    int found;
  };
  // The text cal occurs in the ids of all 205 search calendars but not in alice or bob, so 200 is
  // the limit at work. Search 12 is contained in the names Search 12 and Search 120 to Search 129,
  // which makes 11.
  const Row rows[] = {
      {"default maximum", "", 200},
      {"maxResults above the clip", "&maxResults=500", 200},
      {"negative maxResults", "&maxResults=-1", 200},
      {"small maxResults", "&maxResults=3", 3},
      {"by name", "&name=1&search-string=Search%2012", 11},
      {"unknown search option and no field: contains, in the calendar id",
       "&searchOpts=7&search-string=cal00", 10},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string query = std::string(row.query);
    // Rows that bring no search text of their own look for cal in the calendar id. The last two
    // rows bring theirs, and the final one must stay without a field so that the default is used.
    if (query.find("search-string") == std::string::npos) query += "&search-string=cal&calid=1";
    Reply r = server_->Get("/search_calprops.wcap?id=" + id + query + "&fmt-out=text%2Fxml");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Count(r.body, "<X-QDMB-CALPROPS-RELATIVE-CALID"), row.found) << r.body.substr(0, 2000);
    ExpectParses(r, "text/xml");
  }
  // The counts alone do not show which path was taken. These log lines confirm that the limit was
  // applied and that an unknown option and a missing field were replaced by their defaults.
  for (const char* line : {"search_calprops clipping to 200 results.",
                           "search_calprops setting search searchOpts to CONTAINS.",
                           "search_calprops setting search field to RELATIVE CALID."})
    EXPECT_NE(server_->Log().find(line), std::string::npos) << line;
  Reply none = server_->Get("/search_calprops.wcap?id=0123456789abcdef0123456789abcdef"
                            "&search-string=cal&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(none.body, "X-QDMB-WCAP-ERRNO"), "1") << none.body;
}

TEST_F(WcapPrefsTest, AddlinkLinksAnEventIntoAnotherCalendar) {
  std::string id = Login();
  struct Row {
    const char* name;
    std::string query;
    bool ok;
  };
  // The rows use cal010 and cal011, the next test cal012, so a link made by one test cannot make
  // another pass. The row without uid names a calendar alice owns, so that the missing uid is the
  // only difference in kind from the first row.
  const Row rows[] = {
      {"own calendars", "&srcCal=alice&destCal=" + Enc("alice:cal010") + "&uid=weekly-review&rid=0", true},
      {"no write right on the destination", "&srcCal=alice&destCal=bob&uid=weekly-review&rid=0", false},
      {"no uid", "&srcCal=alice&destCal=" + Enc("alice:cal011") + "&rid=0", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Get("/addlink.wcap?id=" + id + row.query + "&fmt-out=text%2Fxml");
    EXPECT_EQ(r.status, 200);
    ExpectParses(r, "text/xml");
    // A refused link still has HTTP status 200; the outcome is in the error number alone. For a
    // refusal any number but 0 is accepted.
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO") == "0", row.ok) << r.body;
  }
  // The link is checked twice: directly in the store, and then through the daemon with
  // fetchevents_by_id.
  EXPECT_EQ(StoredSummary(server_->path(), "alice:cal010", "weekly-review"), "Weekly review");
  Reply linked = server_->Get("/fetchevents_by_id.wcap?id=" + id + "&calid=" + Enc("alice:cal010") +
                              "&uid=weekly-review&fmt-out=text%2Fcalendar");
  EXPECT_EQ(Value(linked.body, "SUMMARY"), "Weekly review") << linked.body;
  // The refused requests must leave no link behind, whatever they answered.
  EXPECT_EQ(StoredSummary(server_->path(), "alice:cal011", "weekly-review"), "<none>");
  EXPECT_EQ(StoredSummary(server_->path(), "bob", "weekly-review"), "<none>");
}

// A linked event is fetched where it is linked, by id in either format and by range.
TEST_F(WcapPrefsTest, LinkedEventIsFetchedInTheTargetCalendar) {
  std::string id = Login();
  Reply r = server_->Get("/addlink.wcap?id=" + id + "&srcCal=alice&destCal=" + Enc("alice:cal012") +
                         "&uid=weekly-review&rid=0&fmt-out=text%2Fxml");
  // Fatal, because without the link all the fetches below would fail for the same reason.
  ASSERT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
  const std::string target = "&calid=" + Enc("alice:cal012");
  struct Row {
    const char* name;
    std::string query;
  };
  const Row rows[] = {
      {"by id", "/fetchevents_by_id.wcap?id=" + id + target + "&uid=weekly-review"},
      {"by id with its rid", "/fetchevents_by_id.wcap?id=" + id + target + "&uid=weekly-review&rid=0"},
      {"by range", "/fetchcomponents_by_range.wcap?id=" + id + target +
                       "&dtstart=20231114T000000Z&dtend=20231116T000000Z"},
  };
  for (const Row& row : rows) {
    // The formats are already percent-encoded here and go into the request as they are, unlike in
    // the loops that use Enc().
    for (const char* fmt : {"text%2Fcalendar", "text%2Fxml"}) {
      SCOPED_TRACE(std::string(row.name) + " " + fmt);
      Reply linked = server_->Get(row.query + "&fmt-out=" + fmt);
      EXPECT_NE(linked.body.find("Weekly review"), std::string::npos) << linked.body;
    }
  }
}

}  // namespace

// Another user's preferences are read with the directory's own rights for the asker:
// attributes the directory keeps from anonymous readers are not answered to bob, while
// alice reads her own.
TEST(WcapOtherUsersPrefs, AnsweredAsFarAsTheDirectoryLetsTheAskerRead) {
  // This test needs access rules of its own and therefore its own slapd and daemon. slapd applies
  // the first rule that matches an attribute, so the line for mail and givenName has to stand
  // before the one for everything.
  ovktest::Slapd slapd(true,
                       "access to attrs=userPassword by self write by anonymous auth by * none\n"
                       "access to attrs=mail,givenName by anonymous none by * read\n"
                       "access to * by * read\n");
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  Server server(slapd, "");
  server.Start();
  auto login = [&](const char* user) {
    Reply r = server.Get(std::string("/login.wcap?user=") + user + "&password=" + user +
                         "pw&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-SESSION-ID");
  };
  const std::string alice = login("alice");
  const std::string bob = login("bob");
  ASSERT_EQ(alice.size(), 32u) << server.Log();
  ASSERT_EQ(bob.size(), 32u) << server.Log();
  Reply own = server.Get("/get_userprefs.wcap?id=" + alice);
  // Alice gets her mail address under the same rules, so the empty values bob sees below come from
  // who is asking and not from a missing entry value.
  EXPECT_EQ(Value(own.body, "X-QDMB-WCAP-PREF-mail"), "alice@orvalen.test") << own.body;
  Reply other = server.Get("/get_userprefs.wcap?id=" + bob + "&userid=alice");
  EXPECT_EQ(Value(other.body, "X-QDMB-WCAP-ERRNO"), "0") << other.body;
  EXPECT_EQ(Value(other.body, "X-QDMB-WCAP-PREF-uid"), "alice") << other.body;
  for (const char* hidden : {"mail", "givenName"}) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(Value(other.body, std::string("X-QDMB-WCAP-PREF-") + hidden), "") << other.body;
  }
  // These names must not appear at all, not even with an empty value, so the body is searched for
  // the name itself.
  for (const char* never : {"ovkTimezone", "ovkExtendedUserPrefs", "ovkSet", "userPassword"}) {
    SCOPED_TRACE(never);
    EXPECT_EQ(other.body.find(std::string("X-QDMB-WCAP-PREF-") + never), std::string::npos)
        << other.body;
  }
  server.Stop();
}
