// Form commands of the web interface over a real webfrontd on 127.0.0.1: replies from
// the invitations list (with the scheduling engine's worker running in the test process
// against the daemon's store and mailing to a real SMTP sink), saving preferences, and
// the import of an uploaded calendar and the export of calendars to the browser, read
// back with libical.
#include <libical/ical.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ac.h"
#include "calacl.h"
#include "caldb.h"
#include "convene.h"
#include "gse.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "slapd_fixture.h"
#include "smtp.h"
#include "smtp_sink.h"
#include "test_config.h"
#include "wcap_server.h"
#include "zrapi.h"

namespace {

using namespace std::chrono_literals;
using webtest::Reply;
using wcaptest::Server;

constexpr const char* kOpenAcl = "@^a^rwdsf^g";

// The statics are built on the first call, so that call creates the directory and starts the
// logging, and later calls return the same path. dir is declared before path because path is made
// from it. Both last until the process ends, past TearDownTestSuite.
const std::string& LogPath() {
  static ovktest::TempDir dir("webforms-log");
  static const std::string path = ovktest::LogToFile(dir, "webformstest");
  return path;
}

std::string Value(const std::string& body, const std::string& name) {
  const std::string head = "\n" + name + ":";
  // rfind with position 0 tests the very start of the body, where no line break precedes the name;
  // elsewhere the match begins at the "\n" in head.
  size_t at = body.rfind(name + ":", 0) == 0 ? 0 : body.find(head);
  if (at == std::string::npos) return "<none>";
  at = body.find(':', at) + 1;
  // For "X:0\r\n" this returns "0". Without a line break after the value the length is huge and
  // substr stops at the end of the body.
  return body.substr(at, body.find_first_of("\r\n", at) - at);
}

// Counts what is waiting in the scheduling queue. A failed query gives the largest size_t, not 0,
// so Drained goes on waiting instead of taking the failure for an empty queue.
size_t QueueSize() {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = CALDB_GSE_QUERY_ALL;
  q.iMaxCount = 1000;
  array_t* list = nullptr;
  if (caldb_QueryGseEntries(nullptr, &q, &list) != 0) return static_cast<size_t>(-1);
  size_t n = array_count(list);
  // The elements are released one by one before the list, while their pointers can still be read
  // from it.
  for (unsigned i = 0; i < n; i++) {
    auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
    caldb_FreeGseEntry(&e);
  }
  array_delete(list);
  return n;
}

// Summary and the attendees' "address PARTSTAT" of each VEVENT; a failure when libical
// refuses the text.
struct Event {
  std::string uid, summary;
  std::vector<std::string> attendees;
};

// Parses a reply into plain Events that own their strings. Text that is no VCALENDAR is recorded
// with ADD_FAILURE and gives an empty list, so a test that expects no events still fails on a
// broken reply.
std::vector<Event> Events(const std::string& text) {
  std::vector<Event> out;
  icalcomponent* cal = icalparser_parse_string(text.c_str());
  if (cal == nullptr || icalcomponent_isa(cal) != ICAL_VCALENDAR_COMPONENT) {
    ADD_FAILURE() << "not iCalendar:\n" << text;
    if (cal != nullptr) icalcomponent_free(cal);
    return out;
  }
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    // libical doesn't reject a bad property: it keeps the component and adds an X-LIC-ERROR
    // property to it. Without this loop a half-understood event would pass as a good one.
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_XLICERROR_PROPERTY);
         x != nullptr; x = icalcomponent_get_next_property(e, ICAL_XLICERROR_PROPERTY))
      ADD_FAILURE() << "libical: " << icalproperty_get_xlicerror(x) << "\n" << text;
    Event ev;
    // The getters return null for an absent property, which must not be assigned to a std::string;
    // the field then stays empty. The text belongs to the component, so it is copied before
    // icalcomponent_free.
    if (const char* u = icalcomponent_get_uid(e)) ev.uid = u;
    if (const char* s = icalcomponent_get_summary(e)) ev.summary = s;
    for (icalproperty* a = icalcomponent_get_first_property(e, ICAL_ATTENDEE_PROPERTY);
         a != nullptr; a = icalcomponent_get_next_property(e, ICAL_ATTENDEE_PROPERTY)) {
      std::string partstat;
      if (icalparameter* p = icalproperty_get_first_parameter(a, ICAL_PARTSTAT_PARAMETER))
        partstat = icalparameter_enum_to_string(icalparameter_get_partstat(p));
      ev.attendees.push_back(std::string(icalproperty_get_attendee(a)) + " " + partstat);
    }
    out.push_back(ev);
  }
  icalcomponent_free(cal);
  return out;
}

// One directory server, one daemon, one mail sink and one engine serve all tests of the suite.
// Events and preferences stay from test to test, so a test uses event uids of its own and saves
// the preference values it is going to check.
class WebForms : public ::testing::Test {
 protected:
  // The order matters: the daemon starts first because its paths and plugins are used below, then
  // the user is switched, then config, plugins and store are set up, and the engine comes after
  // all that it works on. An ASSERT returns from here at once, which is why teardown tests
  // engine_, cwd_ and server_ before using them.
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    wcaptest::Options opt;
    opt.name = "webforms";
    opt.plugins = {{"zricaltext.so", OVK_ZRICALTEXT}, {"zrmarkup.so", OVK_ZRMARKUP}};
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    server_ = new Server(*slapd_, "local.hostname = \"127.0.0.1\"\n", opt);
    // Started by root, the test starts the daemon while it still has root's rights and only then
    // gives them up. Otherwise daemon and test run as the same user already and no switch is
    // needed.
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
      server_->Start();
      // The store's files are its owner's only: from here this process acts as the
      // service user too, and so does the mail sink it starts.
      ASSERT_EQ(0, setegid(gid));
      // The user changes after the group: once the effective user is no longer root, the process
      // may not switch to an arbitrary group. Only the effective ids change, so teardown can
      // return to root.
      ASSERT_EQ(0, seteuid(uid));
    } else {
      server_->Start();
    }
    // Called for its effect, not its result. Coming after the switch of user, it creates the log
    // directory as the user who will write there.
    LogPath();
    sink_ = new ovktest::SmtpSink();
    ASSERT_TRUE(sink_->ok());
    work_ = new ovktest::TempDir("webforms-engine");
    config_ = new ovktest::TestConfig();
    // The instance, counter and database paths are the daemon's own, so both processes work on one
    // store and one counter. Other paths here would give the engine an empty queue of its own and
    // Drained would succeed without any work done.
    config_->Set("local.instancedir", server_->path())
        .Set("local.instance.counter.path", server_->file("counter"))
        .Set("caldb.berkeleydb.homedir.path", server_->file("db"))
        .Set("caldb.serveralarms", "no")
        .Set("caldb.calmaster", "calmaster@orvalen.test")
        .Set("gse.belowthresholdtimeout", "1")
        .Set("gse.spinninglever", "0")
        .Set("gse.autorefreshreplystatus", "n");
    mkdir(work_->file("config").c_str(), 0755);
    mkdir(work_->file("config/en").c_str(), 0755);
    // Copies each mail template below work_ and names it in the configuration: a file x.fmt sets
    // calmail.x.fname to "x.fmt". The value is the bare file name, without a directory.
    for (const auto& f : std::filesystem::directory_iterator(OVK_TEMPLATE_DIR "/en")) {
      std::string name = f.path().filename();
      if (f.path().extension() != ".fmt") continue;
      ovktest::WriteFile(work_->file(("config/en/" + name).c_str()), ovktest::ReadFile(f.path()),
                         0644);
      config_->Set(("calmail." + f.path().stem().string() + ".fname").c_str(), name);
    }
    // The old directory is kept for teardown, which must leave work_ before deleting it.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(0, chdir(work_->path().c_str()));
    // The plugins come from the daemon's plugin directory and are loaded before the store is
    // opened; teardown closes the store before it lets them go.
    ASSERT_EQ(NS_OK, zrapi_init(server_->file("plugins").c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
    // bob:export holds the export test's events only.
    for (const char* id : {"alice", "bob", "bob:export"}) {
      CALDB_CALPROPS* c = nullptr;
      ASSERT_EQ(0, caldb_NewCalProps(nullptr, id, &c));
      // The owner is the part before the colon: strcspn gives 3 for "bob:export", hence "bob", and
      // the whole length for "alice", which has no colon.
      c->primaryowner = strndup(id, strcspn(id, ":"));
      acl_misc_reset_ACL(kOpenAcl, &c->acl);
      ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
      caldb_FreeCalProps(&c);
    }
    // Set before the engine starts, so that its first mail goes to the sink already. The port is
    // known only once the sink runs.
    smtp_Init();
    smtp_SetHost("127.0.0.1");
    smtp_SetPort(sink_->port());
    engine_ = GSECx_New();
    ASSERT_NE(engine_, nullptr) << "the scheduling engine did not start";
    ac_init();
  }

  // Undoes the setup roughly backwards: the engine stops while mail and store are still open, and
  // the daemon goes before the directory server that it was built on.
  static void TearDownTestSuite() {
    ac_uninit();
    if (engine_ != nullptr) GSECx_Delete(engine_);
    engine_ = nullptr;
    smtp_Exit();
    caldb_CloseDB(nullptr);
    zrapi_uninit();
    // A failure here or at the ids below is only printed, so that the remaining steps still run
    // and the daemon gets stopped.
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) perror("chdir");
    delete sink_;
    sink_ = nullptr;
    delete config_;
    config_ = nullptr;
    delete work_;
    work_ = nullptr;
    // getuid gives the real user, which seteuid left at root, so it tells whether setup switched.
    // The user is restored first because that brings back the right to change the group.
    if (getuid() == 0 && (seteuid(0) != 0 || setegid(0) != 0)) perror("seteuid");
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
    delete slapd_;
    slapd_ = nullptr;
  }

  // The test accounts have the user name plus "pw" as password, so alice logs in with "alicepw". A
  // refused login fails the length check here, but the value is still returned and the caller goes
  // on.
  static std::string Login(const char* user) {
    Reply r = server_->Get(std::string("/login.wcap?user=") + user + "&password=" + user + "pw");
    std::string id = Value(r.body, "X-QDMB-WCAP-SESSION-ID");
    EXPECT_EQ(32u, id.size()) << r.body;
    return id;
  }

  static std::string Errno(const std::string& target) {
    Reply r = server_->Get(target);
    EXPECT_EQ(200, r.status) << target;
    return Value(r.body, "X-QDMB-WCAP-ERRNO");
  }

  // Waits for the engine to work off what a command has queued, and returns false if 30 seconds
  // don't suffice. It belongs between a command that involves another user and the Fetch that
  // looks for the effect; without it the read races with the worker.
  static bool Drained() {
    return ovktest::WaitUntil([] { return QueueSize() == 0; }, 30s);
  }

  // An event that is not there gives an empty list, not a failure. calid and uid go into the URL
  // as they are, so they must need no escaping.
  static std::vector<Event> Fetch(const std::string& session, const char* calid,
                                  const std::string& uid) {
    Reply r = server_->Get("/fetchevents_by_id.wcap?id=" + session + "&calid=" + calid +
                           "&uid=" + uid + "&mod=4");
    EXPECT_EQ(200, r.status);
    return Events(r.body);
  }

  static std::string Token(const std::string& session) { return server_->FormToken(session); }

  // A form of the web interface, posted as the browser posts it.
  static Reply Form(const std::string& session, const std::string& fields) {
    // The token is asked for at each post, so a test can use Form right after Login. The fields
    // are appended unchanged: callers escape them themselves, as in "%3A" for a colon.
    return server_->Post("/command.shtml", "view=formstuff&id=" + session + "&formtoken=" +
                                               Token(session) + "&" + fields);
  }

  // Plain pointers, because the objects must be destroyed in the order teardown chooses, with
  // changes of directory and user in between, and not at process exit.
  static ovktest::Slapd* slapd_;
  static ovktest::SmtpSink* sink_;
  static Server* server_;
  static ovktest::TempDir* work_;
  static ovktest::TestConfig* config_;
  static GSECxStruct* engine_;
  static std::string cwd_;
};

ovktest::Slapd* WebForms::slapd_ = nullptr;
ovktest::SmtpSink* WebForms::sink_ = nullptr;
Server* WebForms::server_ = nullptr;
ovktest::TempDir* WebForms::work_ = nullptr;
ovktest::TestConfig* WebForms::config_ = nullptr;
GSECxStruct* WebForms::engine_ = nullptr;
std::string WebForms::cwd_;

}  // namespace

TEST_F(WebForms, BobAcceptsAlicesInvitationFromTheInvitationsListAndAlicesCopyShowsIt) {
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  const std::string uid = "webforms-invite";
  // Decoded, the attendee reads "ROLE=REQ-PARTICIPANT^RSVP=TRUE^bob": parameters and then the
  // name, separated by carets. The copy in bob's calendar shows him by mail address.
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20270510T090000Z&dtend=20270510T100000Z&summary=Review"
                       "&attendees=ROLE%3DREQ-PARTICIPANT%5ERSVP%3DTRUE%5Ebob&method=2"));
  ASSERT_TRUE(Drained());
  std::vector<Event> copy = Fetch(bob, "bob", uid);
  ASSERT_EQ(1u, copy.size()) << "the invitation reached bob's calendar";
  ASSERT_EQ(copy[0].attendees, std::vector<std::string>{"mailto:bob@orvalen.test NEEDS-ACTION"});

  // The value joins its parts with underscores, here "response_webforms-invite_all_bob_accept":
  // the event, which occurrences, the calendar and the answer. The uid is chosen without an
  // underscore of its own.
  Reply r = Form(bob, "TYPE=invitations_list&invitation_response_0=response_" + uid +
                          "_all_bob_accept");
  ASSERT_EQ(200, r.status) << r.body;
  ASSERT_TRUE(Drained());
  // The answer has to travel back through the queue, hence the second wait above. Each calendar is
  // read with its owner's session.
  for (const char* cal : {"bob", "alice"}) {
    SCOPED_TRACE(cal);
    std::vector<Event> events = Fetch(cal == std::string("bob") ? bob : alice, cal, uid);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(events[0].attendees, std::vector<std::string>{"mailto:bob@orvalen.test ACCEPTED"});
  }
}

TEST_F(WebForms, AnInvitationDeletedFromTheListLeavesBobsCalendar) {
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  const std::string uid = "webforms-drop";
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20270511T090000Z&dtend=20270511T100000Z&summary=Drop"
                       "&attendees=ROLE%3DREQ-PARTICIPANT%5ERSVP%3DTRUE%5Ebob&method=2"));
  ASSERT_TRUE(Drained());
  // Proves that the invitation had arrived; otherwise the empty result after the deletion would
  // say nothing.
  ASSERT_EQ(1u, Fetch(bob, "bob", uid).size());
  // The rid of a single event is 0.
  ASSERT_EQ(200, Form(bob, "TYPE=invitations_list&invitedelete_" + uid + "_0_bob=on").status);
  // Deleting touches bob's copy alone, so alice's event must still be there after the queue has
  // been worked off.
  ASSERT_TRUE(Drained());
  EXPECT_TRUE(Fetch(bob, "bob", uid).empty());
  EXPECT_EQ(1u, Fetch(alice, "alice", uid).size());
}

TEST_F(WebForms, SavedPreferencesAreReadBackFromTheEntryAndTheOptionsPageReloads) {
  const std::string bob = Login("bob");
  Reply r = Form(bob, "myaction=saveprefs&type=options&optionsTab=settings&i_tab=2"
                      "&uyExcludeSatSun=on&uyDateOrder=0&before=5&units=M&remind=1"
                      "&uyTool=uyToolImage&alarms=%24email&prevView=weekview");
  ASSERT_EQ(200, r.status);
  EXPECT_NE(r.body.find("parent.jmain.location.href=\"http://127.0.0.1:" +
                        std::to_string(server_->port()) + "/command.shtml?view=options&id=" + bob),
            std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("&tab=2"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("&prevView=weekview\";"), std::string::npos) << r.body;

  // Read from the directory itself and not through the web interface, so that a value merely
  // remembered by the daemon doesn't count as saved.
  const std::string entry =
      slapd_->Search(ovktest::Slapd::kSuffix, "(uid=bob)", "sub", "ovkExtendedUserPrefs");
  // The form's fields are converted on the way: before=5 with units=M becomes "P05M", and the one
  // choice uyTool=uyToolImage sets two switches, the image to 1 and the text to 0.
  // uyGroupInviteAll isn't sent, as a browser omits an unticked box, and is stored as 0.
  for (const char* want : {"uyExcludeSatSun=1", "uyGroupInviteAll=0", "uyDateOrder=0",
                           "uyDefaultAlarmStart=P05M", "uyToolText=0", "uyToolImage=1"})
    EXPECT_NE(entry.find(want), std::string::npos) << want << "\n" << entry;
  // The value "$email" sent for alarms must leave no alarm address in the entry.
  EXPECT_EQ(entry.find("uyDefaultAlarmEmail"), std::string::npos) << entry;

  // Another tab leaves the switches; a page that is not the options page reloads itself.
  r = Form(bob, "myaction=saveprefs&type=weekview&uyDateOrder=1");
  ASSERT_EQ(200, r.status);
  const std::string again =
      slapd_->Search(ovktest::Slapd::kSuffix, "(uid=bob)", "sub", "ovkExtendedUserPrefs");
  EXPECT_NE(again.find("uyExcludeSatSun=1"), std::string::npos) << again;
  EXPECT_NE(again.find("uyDateOrder=1"), std::string::npos) << again;
  EXPECT_EQ(r.body.find("parent.jmain.location.href"), std::string::npos) << r.body;
}

// A form command that changes data runs only for a signed-in user's POST carrying the
// form token of that user's session: not on a GET, not without or with another
// session's token, not for the shared anonymous session. Its pages may be framed by
// this server's only and send no referrer.
TEST_F(WebForms, WritingFormsNeedAPostOfTheSignedInSessionWithItsToken) {
  const std::string bob = Login("bob");
  const std::string alice = Login("alice");
  const std::string token = Token(bob);
  ASSERT_EQ(token.size(), 32u);
  EXPECT_NE(Token(alice), token);
  EXPECT_EQ(Token(bob), token) << "one token for the whole session";
  // Takes the stored digit straight from bob's directory entry, or "" when there is none. It is
  // the witness for every refusal below.
  auto order = [] {
    std::string entry =
        slapd_->Search(ovktest::Slapd::kSuffix, "(uid=bob)", "sub", "ovkExtendedUserPrefs");
    std::smatch m;
    return std::regex_search(entry, m, std::regex("uyDateOrder=([0-9])")) ? m[1].str() : "";
  };
  // Sets the starting value 1. The refused requests all try to write 2, so a single one that got
  // through would show.
  ASSERT_EQ(200, Form(bob, "myaction=saveprefs&type=weekview&uyDateOrder=1").status);
  ASSERT_EQ(order(), "1");

  const std::string save = "view=formstuff&myaction=saveprefs&type=weekview&uyDateOrder=2";
  // fields is the whole request: the body when post is true, otherwise the query.
  struct Row {
    const char* name;
    bool post;
    std::string fields;
  } const rows[] = {
      {"a GET with the token", false, save + "&id=" + bob + "&formtoken=" + token},
      {"a POST without a token", true, save + "&id=" + bob},
      {"a POST with an empty token", true, save + "&id=" + bob + "&formtoken="},
      {"a POST with another session's token", true, save + "&id=" + bob + "&formtoken=" +
                                                        Token(alice)},
      {"a POST with a wrong token", true, save + "&id=" + bob + "&formtoken=" +
                                              std::string(32, '0')},
      {"a POST without a session", true, save + "&formtoken=" + token},
      {"a GET of the logout view, which runs the form dispatch too", false,
       "view=logout&myaction=saveprefs&type=weekview&uyDateOrder=2&id=" + bob},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = row.post ? server_->Post("/command.shtml", row.fields)
                       : server_->Get("/command.shtml?" + row.fields);
    EXPECT_EQ(r.status, 403) << r.head << r.body;
    // Checked after each row, not once at the end, so a write is reported under the name of the
    // request that caused it.
    EXPECT_EQ(order(), "1") << "nothing saved";
  }
  // A multipart body is judged by the fields the dispatch reads from it: not the query's,
  // and the last of two parts of one name.
  auto part = [](const std::string& name, const std::string& value) {
    return "--b0\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value +
           "\r\n";
  };
  // Both the query and the first myaction part say "find", while the last part says "saveprefs"
  // and no token is sent. Judging by the query or the first part would take this for a harmless
  // read and let the save run.
  const std::string multipart = part("id", bob) + part("myaction", "find") +
                                part("myaction", "saveprefs") + part("type", "weekview") +
                                part("uyDateOrder", "2") + "--b0--\r\n";
  Reply mixed = server_->PostRaw("/command.shtml?view=formstuff&myaction=find&id=" + bob,
                                 "multipart/form-data; boundary=b0", multipart);
  EXPECT_EQ(mixed.status, 403) << mixed.head << mixed.body;
  EXPECT_EQ(order(), "1") << "nothing saved";
  // The log names bob, so the session was recognised and the refusal came from the form check.
  EXPECT_NE(server_->Log().find("form command refused for bob"), std::string::npos);

  // The read-only passes still work on a GET: an export.
  Reply exported = server_->Get("/command.shtml?view=formstuff&id=" + bob +
                                "&formName=exportForm&e_ExportCalid_0=bob"
                                "&content-out=text%2Fcalendar&dr=all");
  EXPECT_EQ(exported.status, 200) << exported.head;

  // The same value as in the refused requests, now posted with the token: it was the way of asking
  // that was refused, not the value.
  Reply saved = Form(bob, "myaction=saveprefs&type=weekview&uyDateOrder=2");
  EXPECT_EQ(saved.status, 200);
  EXPECT_EQ(order(), "2");
  // Looks at a form's reply and at an ordinary page. The line breaks in the search strings make
  // each match a complete header line with nothing added to the value.
  for (const Reply& r : {saved, server_->Get("/command.shtml?view=weekview&id=" + bob)}) {
    EXPECT_NE(r.head.find("\r\nContent-Security-Policy: frame-ancestors 'self'\r\n"),
              std::string::npos) << r.head;
    EXPECT_NE(r.head.find("\r\nX-Frame-Options: SAMEORIGIN\r\n"), std::string::npos) << r.head;
    EXPECT_NE(r.head.find("\r\nReferrer-Policy: no-referrer\r\n"), std::string::npos) << r.head;
  }
}

TEST_F(WebForms, AnExportToTheBrowserIsReadBackByLibical) {
  const std::string bob = Login("bob");
  for (const char* ev : {"uid=export-1&summary=First&dtstart=20270601T090000Z"
                         "&dtend=20270601T100000Z",
                         "uid=export-2&summary=Second&dtstart=20270715T090000Z"
                         "&dtend=20270715T100000Z"})
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + bob + "&calid=bob%3Aexport&" +
                         std::string(ev)));

  Reply r = Form(bob, "formName=exportForm&e_ExportCalid_0=bob%3Aexport"
                      "&content-out=text%2Fcalendar&dr=all");
  ASSERT_EQ(200, r.status);
  EXPECT_NE(r.head.find("Content-disposition: attachment"), std::string::npos) << r.head;
  std::vector<std::string> summaries;
  for (const Event& e : Events(r.body)) summaries.push_back(e.summary);
  // Sorted because the test doesn't depend on the order in which the export lists the events.
  std::sort(summaries.begin(), summaries.end());
  EXPECT_EQ(summaries, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(r.body.find("<script"), std::string::npos) << "no page follows the export";

  // June only: the range of the form.
  r = Form(bob, "formName=exportForm&e_ExportCalid_0=bob%3Aexport&content-out=text%2Fcalendar"
                "&ms_year=2027&mStart=6&ms_day=1&me_year=2027&mEnd=6&me_day=30");
  // The range runs from 1 to 30 June 2027: First, on 1 June, lies on its edge and is included,
  // Second, on 15 July, is not.
  summaries.clear();
  for (const Event& e : Events(r.body)) summaries.push_back(e.summary);
  EXPECT_EQ(summaries, std::vector<std::string>{"First"});

  // A day of the range that is no number is no export: the form's page answers.
  r = Form(bob, "formName=exportForm&e_ExportCalid_0=bob%3Aexport&content-out=text%2Fcalendar"
                "&ms_year=2027&mStart=6&ms_day=1x&me_year=2027&mEnd=6&me_day=30");
  // The status is 200 here as well, so only the missing calendar text and the missing attachment
  // header tell the form's page from an export.
  ASSERT_EQ(200, r.status);
  EXPECT_EQ(r.body.find("BEGIN:VCALENDAR"), std::string::npos) << r.body;
  EXPECT_EQ(r.head.find("Content-disposition: attachment"), std::string::npos) << r.head;
}

TEST_F(WebForms, AnUploadedCalendarIsImportedAndTheExportToTheBrowserReadsBack) {
  const std::string alice = Login("alice");
  const std::string bob = Login("bob");
  // Gives bob's calendar an event that would appear in the last export if the numbering gap were
  // skipped over.
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + bob + "&calid=bob&uid=gap-bob&summary=Bob"
                       "&dtstart=20270901T090000Z&dtend=20270901T100000Z"));
  // The import form as a browser posts it: the file first, then the form's fields.
  std::string data =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
      "BEGIN:VEVENT\r\nUID:upload-1\r\nDTSTART:20270801T090000Z\r\nDTEND:20270801T100000Z\r\n"
      "SUMMARY:Uploaded one\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:upload-2\r\nDTSTART:20270802T090000Z\r\nDTEND:20270802T100000Z\r\n"
      "SUMMARY:Uploaded two\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  // A delimiter line is two dashes plus the boundary, so the boundary "----b" of the header gives
  // "------b" here. The file stands ahead of id and formtoken, so the server receives the upload
  // before the fields that say whose it is.
  std::string body = "------b\r\nContent-Disposition: form-data; name=\"file\"; "
                     "filename=\"a.ics\"\r\nContent-Type: text/calendar\r\n\r\n" +
                     data + "\r\n";
  const std::string token = server_->FormToken(alice);
  // The first element spells out std::pair so that the other braces take its type. The pairs hold
  // bare pointers into alice and token, which outlive the loop.
  for (auto [name, value] : {std::pair{"id", alice.c_str()}, {"formtoken", token.c_str()},
                             {"formName", "importForm"},
                             {"calendar", "alice"}, {"format", "text/calendar"}, {"dr", "all"}})
    body += std::string("------b\r\nContent-Disposition: form-data; name=\"") + name +
            "\"\r\n\r\n" + value + "\r\n";
  body += "------b--\r\n";
  Reply posted = server_->PostRaw("/command.shtml", "multipart/form-data; boundary=----b", body);
  ASSERT_EQ(200, posted.status) << posted.head;
  EXPECT_EQ(posted.body.find("&error="), std::string::npos) << posted.body;
  // No uploaded file may remain after the import. The directory may be absent altogether, and that
  // is tested first because is_empty throws on a missing path.
  const std::string uploads = server_->file("http/attachments");
  EXPECT_TRUE(!std::filesystem::exists(uploads) || std::filesystem::is_empty(uploads));

  // The calendars up to the first missing number: alice's, not bob's after the gap.
  Reply r = Form(alice, "formName=exportForm&e_ExportCalid_0=alice&e_ExportCalid_2=bob"
                        "&content-out=text%2Fcalendar&dr=all");
  ASSERT_EQ(200, r.status);
  std::vector<std::string> summaries;
  for (const Event& e : Events(r.body)) summaries.push_back(e.summary);
  std::sort(summaries.begin(), summaries.end());
  // Searches for the two titles instead of comparing the whole list, since alice's calendar can
  // also hold the events of the invitation tests.
  EXPECT_NE(std::find(summaries.begin(), summaries.end(), "Uploaded one"), summaries.end())
      << r.body;
  EXPECT_NE(std::find(summaries.begin(), summaries.end(), "Uploaded two"), summaries.end())
      << r.body;
  EXPECT_EQ(std::find(summaries.begin(), summaries.end(), "Bob"), summaries.end()) << r.body;
}

// The colour set and the text size chosen on the options page apply to every page: the
// preference groups of the default preferences that match the choice set the colours
// and the size.
TEST_F(WebForms, TheChosenColoursAndTextSizeApplyToThePages) {
  struct Case {
    const char* name;
    const char* colours;
    const char* size;
    std::vector<std::string> style;  // what the page's own style says
  } const cases[] = {
      {"green and larger", "forest", "1",
       {"header { background: #2f6b3a; }", ".event, .entry { background: #dcefdc; }",
        "body { font-size: 115%; }"}},
      {"grey and smaller", "slate", "-1",
       {"header { background: #3c4550; }", "body { font-size: 90%; }"}},
      {"the standard colours", "standard", "0",
       {"header { background: #2d5b8a; }", "body { font-size: 100%; }"}},
  };
  // The cases run one after the other on alice's preferences, so each must replace the colours and
  // size of the one before. The last one returns to the standard look.
  const std::string alice = Login("alice");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply saved = Form(alice, std::string("myaction=saveprefs&type=options&optionsTab=settings"
                                          "&i_tab=1&uyColorSet=") +
                                  c.colours + "&uyFontSizeDelta=" + wcaptest::Enc(c.size));
    ASSERT_EQ(200, saved.status);
    for (const char* view : {"weekview", "options:main"}) {
      SCOPED_TRACE(view);
      Reply page = server_->Get(std::string("/command.shtml?view=") + view + "&id=" + alice +
                                "&date=20270510T000000");
      ASSERT_EQ(200, page.status);
      const size_t at = page.body.find("<style id=\"looks\">");
      ASSERT_NE(at, std::string::npos) << page.body;
      // Only the "looks" style element is searched, so a rule elsewhere in the page can't satisfy
      // the check.
      const std::string style = page.body.substr(at, page.body.find("</style>", at) - at);
      for (const std::string& rule : c.style) EXPECT_NE(style.find(rule), std::string::npos) << style;
    }
  }
}

// The export tab lists the calendars of the export list its page was given, in order, as
// the form fields carry them from one pass to the next; added ones follow.
TEST_F(WebForms, TheExportTabListsTheCalendarsItsPageCarries) {
  const std::string alice = Login("alice");
  // Collects the text of the export items in the order of the page. Nothing is sorted, so the
  // comparisons below check the order too.
  auto listed = [](const std::string& page) {
    std::vector<std::string> out;
    std::regex item("<li class=\"export\">([^<]*)</li>");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), item);
         it != std::sregex_iterator(); ++it)
      out.push_back((*it)[1]);
    return out;
  };
  Reply page = server_->Get("/command.shtml?view=options:main&tab=2&id=" + alice +
                            "&e_ExportCalid_0=bob&e_ExportCalid_1=alice&e_ExportCalid_2=alice%3Awork");
  ASSERT_EQ(200, page.status);
  EXPECT_EQ(listed(page.body), (std::vector<std::string>{"bob", "alice", "alice:work"})) << page.body;
  // The request carries bob alone and adds carol. alice and alice:work from the page before must
  // not come back: the list lives in the form fields and not in the session.
  Reply added = Form(alice, "type=options&i_tab=2&myaction=export_add_cal&export_other=carol"
                            "&e_ExportCalid_0=bob");
  ASSERT_EQ(200, added.status);
  EXPECT_EQ(listed(added.body), (std::vector<std::string>{"bob", "carol"})) << added.body;
}
