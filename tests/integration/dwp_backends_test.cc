// A front end over two back-end servers: webfrontd with the directory-based calendar
// lookup, alice's calendar on the ledgerd of 127.0.0.2 and bob's on the ledgerd of
// 127.0.0.3 (their ovkDWPHost), each back end with its own store. The WCAP replies are
// those of a single server holding both calendars; a stopped back end fails only its
// own users' requests, with the remote-access errors.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ledger_server.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using wcaptest::Value;

// Each row is a login and its password; the login also serves as the calendar id and as the owner
// of that calendar.
const char* const kUsers[][2] = {{"alice", "alicepw"}, {"bob", "bobpw"}};

// The calendars of a single server, in its own store.
void FillSingle(const std::string& instance) {
  // This runs in the test process itself, on the store that the single server will open, so both
  // the store and the plug-in framework are closed again before the function returns.
  ovktest::TestConfig config;
  config.Set("local.instancedir", instance)
      .Set("caldb.berkeleydb.homedir.path", instance + "/db")
      .Set("caldb.serveralarms", "no");
  // The plug-in framework comes up before the store is opened and goes down after it is closed;
  // keep the two nested that way.
  ASSERT_EQ(NS_OK, zrapi_init((instance + "/plugins").c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
  for (const auto& user : kUsers) {
    CALDB_CALPROPS* c = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, user[0], &c));
    // The owner is a heap copy because user[0] points at a string constant, which must never reach
    // a free().
    c->primaryowner = strdup(user[0]);
    ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
    caldb_FreeCalProps(&c);
  }
  caldb_CloseDB(nullptr);
  zrapi_uninit();
}

// A reply without what differs from one server to another: session ids and the
// stamps of the moment.
std::string Comparable(const std::string& body) {
  // The prefix also matches longer names that end in one of these words. The two pairs of
  // parentheses count as groups, which shifts the numbers used in the replacements: the name is $2
  // in kLine but $1 in kElement.
  static const std::string kNames = "([A-Z0-9-]*(DTSTAMP|CREATED|LAST-MODIFIED|LAST-MOD|SESSION-ID))";
  // The line break before the name is captured and put back, and the match stops short of the next
  // one, so adjacent lines are both found. "DTSTAMP:20270101T090000Z" becomes "DTSTAMP:<varies>";
  // parameters after a semicolon go too.
  static const std::regex kLine("(^|\n)" + kNames + "([;:][^\r\n]*)");
  // The XML form: "<CREATED>20270101T090000Z</CREATED>" becomes "<CREATED><varies></CREATED>".
  // Attributes of the element are dropped with its text.
  static const std::regex kElement("<" + kNames + "([ >][^<]*)</");
  std::string out = std::regex_replace(body, kLine, "$1$2:<varies>");
  return std::regex_replace(out, kElement, "<$1><varies></");
}

// Looks for the words that sanitizer reports carry: "Sanitizer" is part of names such as
// AddressSanitizer, and "runtime error" is how UBSan words its findings. The whole log is printed
// on a match.
void ExpectNoReport(const std::string& log) {
  for (const char* report : {"Sanitizer", "runtime error"})
    EXPECT_EQ(log.find(report), std::string::npos) << log;
}

// One set of servers serves the whole suite, so events stored by one test are still there in the
// next, and a test that stops a server has to start it again.
class DwpBackends : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The start order follows the dependencies: the web servers are given the directory, and the
    // front end's configuration needs the back ends' addresses and ports.
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    back_a_ = new ledgertest::Server("back-a", "127.0.0.2");
    back_b_ = new ledgertest::Server("back-b", "127.0.0.3");
    back_a_->AddCalendars({"alice"});
    back_b_->AddCalendars({"bob"});
    back_a_->Start();
    back_b_->Start();
    for (const auto& [user, host] : {std::pair{"alice", "127.0.0.2"}, {"bob", "127.0.0.3"}}) {
      // An LDAP replace sets the attribute whether or not the entry had one. The host is the same
      // address text that the user's back end was created with above.
      ASSERT_EQ(0, slapd_->Modify("dn: uid=" + std::string(user) + "," +
                                  ovktest::Slapd::kPeople +
                                  "\nchangetype: modify\nreplace: ovkDWPHost\novkDWPHost: " +
                                  host + "\n"));
    }

    wcaptest::Options single;
    single.name = "single";
    single.processes = 1;
    single.threads = 8;
    single_ = new wcaptest::Server(*slapd_, "", single);
    // The server object must exist first, because it supplies the instance path, but it may not
    // run yet: the store is filled and closed before the daemon opens it.
    FillSingle(single_->path());
    single_->Start();

    wcaptest::Options front;
    front.name = "front";
    front.processes = 1;
    front.threads = 8;
    front.plugins.push_back({"zrlocatordir.so", OVK_ZRLOCATORDIR});
    std::string servers;
    for (const auto& [name, back] : {std::pair{"a", back_a_}, {"b", back_b_}}) {
      std::string key = std::string("caldb.dwp.server.") + name;
      servers += key + ".ip = \"" + back->address() + "\"\n" + key + ".port = \"" +
                 std::to_string(back->port()) + "\"\n" + key + ".admin = \"" +
                 ledgertest::kAdmin + "\"\n" + key + ".cred = \"" + ledgertest::kCred + "\"\n";
    }
    front_ = new wcaptest::Server(*slapd_,
                                  "caldb.cld.type = \"directory\"\n"
                                  "zrapi.plugin.calendarlookup = \"yes\"\n"
                                  "caldb.dwp.initconns = \"1\"\n" + servers,
                                  front);
    front_->Start();
  }
  // Every daemon ends without a sanitizer report (the back ends check their own).
  static void TearDownTestSuite() {
    // The web servers end before the back ends, so the front end never loses its back ends while
    // it still runs. A pointer is null here when the setup gave up before creating that server.
    for (auto* s : {&front_, &single_}) {
      if (*s == nullptr) continue;
      (*s)->Stop();
      // Read after the stop, so that reports written while the daemon shuts down are seen too.
      ExpectNoReport((*s)->Log());
      delete *s;
      *s = nullptr;
    }
    for (auto* s : {&back_a_, &back_b_}) {
      delete *s;
      *s = nullptr;
    }
    // The directory goes last, since the servers above were set up against it.
    delete slapd_;
    slapd_ = nullptr;
  }

  static inline ovktest::Slapd* slapd_ = nullptr;
  static inline ledgertest::Server* back_a_ = nullptr;
  static inline ledgertest::Server* back_b_ = nullptr;
  static inline wcaptest::Server* single_ = nullptr;
  static inline wcaptest::Server* front_ = nullptr;
};

// The WCAP exchange of one user: store two events, fetch them back in both formats,
// delete one, fetch again. The replies in order.
std::vector<std::string> Exchange(wcaptest::Server* server, const char* user, const char* pw) {
  std::vector<std::string> out;
  std::string id = server->SessionId(user, pw);
  EXPECT_EQ(id.size(), 32u) << user << "\n" << server->Log();
  std::string u = user;
  for (const char* n : {"1", "2"}) {
    // The digit n goes into the uid, the day and the summary: for alice and "2" this stores
    // alice-2 on 2 January 2027, from 09:00 to 10:00 UTC.
    webtest::Reply r = server->Get("/storeevents.wcap?id=" + id + "&calid=" + u + "&uid=" + u +
                                   "-" + n + "&dtstart=2027010" + n + "T090000Z&dtend=2027010" +
                                   n + "T100000Z&summary=Meeting%20" + n + "&fmt-out=text%2Fxml");
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
    out.push_back(Comparable(r.body));
  }
  // The range runs from 1 to 10 January and so covers both events; the format is appended for each
  // request.
  const std::string range = "/fetchcomponents_by_range.wcap?id=" + id + "&calid=" + u +
                            "&dtstart=20270101T000000Z&dtend=20270110T000000Z&fmt-out=";
  for (const char* fmt : {"text%2Fcalendar", "text%2Fxml"}) {
    webtest::Reply r = server->Get(range + fmt);
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
    EXPECT_NE(r.body.find(u + "-2"), std::string::npos) << r.body;
    out.push_back(Comparable(r.body));
  }
  webtest::Reply del = server->Get("/deleteevents_by_id.wcap?id=" + id + "&calid=" + u + "&uid=" +
                                   u + "-1&rid=0&mod=4&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(del.body, "X-QDMB-WCAP-ERRNO"), "0") << del.body;
  out.push_back(Comparable(del.body));
  webtest::Reply after = server->Get(range + "text%2Fcalendar");
  // The line end belongs to the pattern: it ties the match to a value that ends in "-1", as the
  // deleted event's uid does in the calendar format.
  EXPECT_EQ(after.body.find(u + "-1\r\n"), std::string::npos) << after.body;
  out.push_back(Comparable(after.body));
  return out;
}

TEST_F(DwpBackends, StoreAndFetchAnswerAsASingleServerDoes) {
  for (const auto& user : kUsers) {
    SCOPED_TRACE(user[0]);
    std::vector<std::string> single = Exchange(single_, user[0], user[1]);
    std::vector<std::string> spread = Exchange(front_, user[0], user[1]);
    // Fatal, because the loop below indexes both lists by the length of the first.
    ASSERT_EQ(single.size(), spread.size());
    for (size_t i = 0; i < single.size(); i++) EXPECT_EQ(spread[i], single[i]) << "reply " << i;
  }
  // Each event went to its owner's back end only.
  EXPECT_NE(back_a_->Log().find("/writecomponent.dwp"), std::string::npos) << back_a_->Log();
  // Had one back end taken both users' events, the other's log would lack this request.
  EXPECT_NE(back_b_->Log().find("/writecomponent.dwp"), std::string::npos) << back_b_->Log();
}

TEST_F(DwpBackends, StoppedBackEndFailsOnlyItsOwnUsers) {
  // Both sessions are opened while everything runs, so a later error comes from the calendar
  // request and not from the login.
  std::string alice = front_->SessionId("alice", "alicepw");
  std::string bob = front_->SessionId("bob", "bobpw");
  ASSERT_EQ(alice.size(), 32u);
  ASSERT_EQ(bob.size(), 32u);
  auto fetch = [&](const std::string& id, const std::string& calid) {
    return Value(front_->Get("/fetchcomponents_by_range.wcap?id=" + id + "&calid=" + calid +
                             "&dtstart=20270101T000000Z&dtend=20270110T000000Z"
                             "&fmt-out=text%2Fxml")
                     .body,
                 "X-QDMB-WCAP-ERRNO");
  };
  // Shows that bob's calendar can be read before the stop; without this, the error expected below
  // could have another cause.
  ASSERT_EQ(fetch(bob, "bob"), "0");
  auto st = back_b_->Stop();
  ASSERT_TRUE(st.has_value());
  // The suite's other tests meet both back ends running: bob's starts again on its port.
  struct Restart {
    // A destructor does this so that the back end returns even when a fatal assertion leaves the
    // test early. It can reach back_b_ without a fixture object because the member is static.
    ~Restart() { back_b_->Start(); }
  } restart;

  std::string error = fetch(bob, "bob");
  // An answer without a number gives 0 here, which the lower bound rejects.
  int code = atoi(error.c_str());
  EXPECT_GE(code, 11000) << error;
  EXPECT_LE(code, 11999) << error;
  EXPECT_EQ(fetch(alice, "alice"), "0") << "the other back end's users go on";
  // Writing must go on as well as reading. The event lies in February, outside the January range
  // that Exchange fetches, so it cannot change the replies compared there, whatever order the
  // tests run in.
  webtest::Reply store = front_->Get("/storeevents.wcap?id=" + alice +
                                     "&calid=alice&uid=alice-later&dtstart=20270205T090000Z"
                                     "&dtend=20270205T100000Z&fmt-out=text%2Fxml");
  EXPECT_EQ(Value(store.body, "X-QDMB-WCAP-ERRNO"), "0") << store.body;
}

TEST_F(DwpBackends, WrongCredentialIsRefusedWithMinusOne) {
  for (ledgertest::Server* back : {back_a_, back_b_}) {
    SCOPED_TRACE(back->address());
    ledgertest::Reply r = back->Get(std::string("/login.dwp?user=") + ledgertest::kAdmin +
                                    "&password=wrong&hostname=" + back->address() +
                                    "&port=" + std::to_string(back->port()) + "&iVersion=1.0.0");
    // The refusal is carried in the body; the HTTP status is 200 all the same.
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, ledgertest::Head(-1));
  }
}

}  // namespace
