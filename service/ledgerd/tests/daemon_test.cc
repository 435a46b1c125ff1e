// ledgerd as a black box: a real daemon over its own store, asked over loopback. The
// reply framing, the version and session checks, the login, the routing, the digest,
// the listening address and the stop path.
#include <signal.h>
#include <string.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "calmd5.h"
#include "ledger_server.h"

namespace {

using namespace std::chrono_literals;
using ledgertest::Head;
using ledgertest::Reply;
using ledgertest::Server;

// Every command of the daemon, by method and path.
struct Command {
  const char* method;
  const char* path;
};
const Command kSessionCommands[] = {
    {"GET", "/readcalprops.dwp"},    {"GET", "/deletecalprops.dwp"},
    {"POST", "/writecalprops.dwp"},  {"GET", "/readcomponent.dwp"},
    {"POST", "/writecomponent.dwp"}, {"POST", "/deletecomponent.dwp"},
    {"GET", "/querycomponents.dwp"}, {"GET", "/querycalendars.dwp"},
    {"GET", "/searchcalprops.dwp"},  {"GET", "/querydeletelog.dwp"},
    {"GET", "/getservertime.dwp"},
};

std::string HeaderValue(const Reply& r, const std::string& name) {
  std::smatch m;
  if (std::regex_search(r.head, m, std::regex("\r\n" + name + ": ([^\r]*)\r\n"))) return m[1];
  return "<none>";
}

// The tests of this fixture share one daemon, so sessions and log lines from earlier tests are
// still there when a later one runs. A test that needs its own configuration, or stops the daemon,
// is a plain TEST with its own Server.
class LedgerdTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Server("ledgerd", "127.0.0.1");
    server_->Start();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A fatal failure here skips the test body, so a daemon that did not start, or died in an
  // earlier test, is reported here and server_ is not used while null.
  void SetUp() override { ASSERT_TRUE(server_ != nullptr && server_->running()); }

  // The default body "x" keeps a POST away from the empty-body case, which /writecalprops.dwp
  // answers with 204. For a GET the body is ignored.
  Reply Ask(const Command& c, const std::string& query, const std::string& body = "x") {
    std::string target = std::string(c.path) + query;
    return strcmp(c.method, "POST") == 0 ? server_->Post(target, body) : server_->Get(target);
  }

  static inline Server* server_ = nullptr;
};

TEST_F(LedgerdTest, VersionChecksComeBeforeTheSessionCheck) {
  std::string id = server_->Login();
  ASSERT_FALSE(id.empty()) << server_->Log();
  struct Row {
    const char* name;
    std::string query;
    std::string body;
  };
  // The version rows carry a live session and the session rows the right version, so a row fails
  // one check only: 2000 can come just from the version, 1000 just from the session.
  const Row rows[] = {
      {"no version", "?id=" + id, Head(2000)},
      {"empty version", "?id=" + id + "&iVersion=", Head(2000)},
      {"other version", "?id=" + id + "&iVersion=1.0.1", Head(2000)},
      {"version in capitals is another version", "?id=" + id + "&iVersion=1.0.0A", Head(2000)},
      {"no session", "?iVersion=1.0.0", Head(1000)},
      {"session id 0", "?id=0&iVersion=1.0.0", Head(1000)},
      {"unknown session", "?id=0123456789abcdef0123456789abcdef&iVersion=1.0.0", Head(1000)},
  };
  for (const Command& c : kSessionCommands) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(c.path) + ": " + row.name);
      Reply r = Ask(c, row.query);
      // A refused command is still an HTTP success; the refusal is told by the code in the body's
      // head.
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, row.body);
      EXPECT_EQ(HeaderValue(r, "Content-type"), "bin/dwp");
    }
  }
}

TEST_F(LedgerdTest, CommandsAnswerTheStoresStatusAndPayload) {
  std::string id = server_->Login();
  ASSERT_FALSE(id.empty()) << server_->Log();
  const std::string q = "?id=" + id + "&iVersion=1.0.0";

  Reply time = server_->Get("/getservertime.dwp" + q);
  EXPECT_EQ(time.status, 200);
  ASSERT_EQ(time.body.size(), 12u) << "the head and a 4-byte time";
  EXPECT_EQ(time.body.substr(0, 8), Head(0));

  // A calendar that does not exist: the store's code, then the single count field 0.
  Reply props = server_->Get("/readcalprops.dwp" + q + "&iCalid=nobody");
  EXPECT_EQ(props.status, 200);
  // Eight characters of head and a six-character count field, padded on the left with blanks, make
  // 14. The size is asserted because substr(8) below throws on a body shorter than 8.
  ASSERT_EQ(props.body.size(), 14u) << props.body;
  EXPECT_NE(props.body.substr(0, 8), Head(0));
  EXPECT_EQ(props.body.substr(8), "     0");

  // A write posted without a body: 204, and still the head and the count field.
  Reply empty = server_->Post("/writecalprops.dwp" + q, "");
  EXPECT_EQ(empty.status, 204);
  EXPECT_EQ(empty.body.size(), 14u) << empty.body;
  EXPECT_EQ(empty.body.substr(8), "     0");

  // The same empty body that makes the write answer 204 leaves the delete at 200, with head and
  // count field alike.
  Reply del = server_->Post("/deletecomponent.dwp" + q, "");
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(del.body.size(), 14u) << del.body;
}

TEST_F(LedgerdTest, VersionAnswersWithoutSessionAndHeadCarriesThePoolsPragma) {
  // ledgerd_get_cb turns "/", "/index.html" and "/default.html" into "/version.dwp".
  // "/VERSION.dwp" gets through because the name is compared without regard to case, while the
  // ".dwp" in it is already lower case.
  for (const char* path : {"/version.dwp", "/VERSION.dwp", "/", "/index.html", "/default.html"}) {
    SCOPED_TRACE(path);
    Reply get = server_->Get(path);
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, Head(0) + "     0");
    Reply head = server_->Head(path);
    EXPECT_EQ(head.status, 200);
    // rfind with position 0 can match only at the start, so this is a prefix test. The CRLF right
    // after 200 also pins that no reason phrase follows.
    EXPECT_EQ(head.head.rfind("HTTP/1.1 200\r\n", 0), 0u) << head.head;
    // The length is 0 although a GET of the same path has a 14-byte body.
    EXPECT_EQ(HeaderValue(head, "Content-length"), "0");
    EXPECT_EQ(HeaderValue(head, "Pragma"), "no-cache, httppc=1, dwp=1.0.0");
    EXPECT_EQ(HeaderValue(head, "Server"), "oVK/6.1 DWPD/6.1");
    EXPECT_EQ(HeaderValue(head, "Content-type"), "bin/dwp");
  }
}

TEST_F(LedgerdTest, LoginsThatAreRefusedAnswerMinusOne) {
  struct Row {
    const char* name;
    const char* query;
  };
  // %26 and %3D are the escaped "&" and "=", so the accepted password is dwp-secret&x=1 and also
  // exercises the decoding of arguments. Rows about the user carry that right password, so that
  // only the user can be the reason for the refusal.
  const Row rows[] = {
      {"wrong password", "user=frontend&password=wrong"},
      {"wrong user", "user=backend&password=dwp-secret%26x%3D1"},
      {"empty password", "user=frontend&password="},
      {"no password", "user=frontend"},
      {"no user", "password=dwp-secret%26x%3D1"},
      {"empty user", "user=&password=dwp-secret%26x%3D1"},
      {"user that canonicalisation would equalise", "user=frontend%20&password=dwp-secret%26x%3D1"},
      {"user that cannot be canonicalised", "user=%01&password=dwp-secret%26x%3D1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Get(std::string("/login.dwp?") + row.query + "&iVersion=1.0.0");
    EXPECT_EQ(r.status, 200);
    // The whole body is compared: after a refusal no session id may follow the head.
    EXPECT_EQ(r.body, Head(-1));
  }
  // Only the part before the first escape is searched for, so the password is found in the log
  // whether it was written encoded or decoded.
  EXPECT_EQ(server_->Log().find("dwp-secret"), std::string::npos) << "no credential in the log";
}

TEST_F(LedgerdTest, LoginGivesARandomSessionIdThatLaterRequestsFind) {
  // Sent without iVersion, which the session commands would refuse with 2000; the login is
  // expected to succeed all the same.
  Reply first = server_->Get("/LOGIN.dwp?user=frontend&password=dwp-secret%26x%3D1");
  ASSERT_EQ(first.body.substr(0, 8), Head(0)) << "the login path in any case";
  std::string a = first.body.substr(8);
  std::string b = server_->Login();
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}"))) << a;
  // Both logins are by the same user, so the id cannot be derived from the user alone.
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::to_string(::time(nullptr))) << "not the login time";
  // The id in use, not just its form, is what counts: a later request on it must pass the session
  // check.
  EXPECT_EQ(server_->Get("/getservertime.dwp?iVersion=1.0.0&id=" + a).body.substr(0, 8), Head(0));
  EXPECT_EQ(server_->Log().find(a), std::string::npos) << "the session id stays out of the log";
  EXPECT_EQ(server_->Log().find("dwp-secret"), std::string::npos);
}

TEST_F(LedgerdTest, LoginPostedAsAFormKeepsTheCredentialOutOfRequestLineAndLog) {
  Reply ok = server_->PostForm("/login.dwp", "user=frontend&password=dwp-secret%26x%3D1&port=59779");
  ASSERT_EQ(ok.body.substr(0, 8), Head(0)) << server_->Log();
  const std::string id = ok.body.substr(8);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(server_->Get("/getservertime.dwp?iVersion=1.0.0&id=" + id).body.substr(0, 8), Head(0));
  EXPECT_EQ(server_->PostForm("/login.dwp", "user=frontend&password=wrong").body, Head(-1));
  // The same fields without the form flag: ledgerd_post_cb then skips sdwp_login and searches
  // gaPostTable, which has no login entry, so the request ends in its 404.
  EXPECT_EQ(server_->Post("/login.dwp", "user=frontend&password=dwp-secret%26x%3D1").status, 404)
      << "a body that is not a form carries no fields";
  EXPECT_EQ(server_->Log().find("dwp-secret"), std::string::npos) << "no credential in the log";
}

TEST_F(LedgerdTest, SessionIsBoundToTheAddressItLoggedInFrom) {
  std::string id = server_->Login();
  ASSERT_FALSE(id.empty());
  const std::string target = "/getservertime.dwp?iVersion=1.0.0&id=" + id;
  ledgertest::Connection same(server_->address(), server_->port(), "127.0.0.1");
  EXPECT_EQ(same.Request("GET", target).body.substr(0, 8), Head(0));
  // Another loopback source address gives the request a different client_addr from the one kept in
  // the session. ledgerd_session_get then returns no session, and the command answers 1000 as for
  // an unknown id.
  ledgertest::Connection other(server_->address(), server_->port(), "127.0.0.5");
  // Asserted so that a connection that could not be made from this address is not mistaken for a
  // refused session.
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other.Request("GET", target).body, Head(1000));
}

TEST_F(LedgerdTest, PathsOutsideTheTablesAreNotServed) {
  std::string id = server_->Login();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(server_->Get("/other.html").status, 404);
  EXPECT_EQ(server_->Get("/VERSION.DWP").status, 404) << "a path without \".dwp\" is the engine's";
  EXPECT_EQ(server_->Get("/nothing.dwp?iVersion=1.0.0&id=" + id).status, 404);
  // /readcalprops.dwp is a known command, but only in gaTable; the POST path searches gaPostTable
  // alone. The live session and right version rule out other reasons for the refusal.
  EXPECT_EQ(server_->Post("/readcalprops.dwp?iVersion=1.0.0&id=" + id, "x").status, 404);
  EXPECT_EQ(server_->Post("/other.html", "x").status, 404);
}

TEST_F(LedgerdTest, DebugShutdownIsRefusedToTheFrontEndsSessions) {
  std::string id = server_->Login();
  ASSERT_FALSE(id.empty());
  // Three ways to fall short: no session, a session whose user lacks siteadminflag, and a path in
  // capitals, which strcmp does not match. Each gets the 404 of an unknown path, so the reply does
  // not tell that the command exists.
  EXPECT_EQ(server_->Get("/debug_shutdown.dwp").status, 404);
  EXPECT_EQ(server_->Get("/debug_shutdown.dwp?id=" + id).status, 404);
  EXPECT_EQ(server_->Get("/DEBUG_SHUTDOWN.dwp?id=" + id).status, 404);
  EXPECT_EQ(server_->Head("/").status, 200) << "still serving";
  EXPECT_TRUE(server_->running());
}

TEST(Ledgerd, DebugShutdownStopsTheDaemonForTheSiteAdministrator) {
  // The added line makes the login user the site administrator. ledgerd_session_get sets
  // siteadminflag when it finds the session fresh, and MayShutDown then lets the request through.
  Server server("ledgerd-admin", "127.0.0.1", "service.siteadmin.userid = \"frontend\"\n");
  server.Start();
  std::string id = server.Login();
  ASSERT_FALSE(id.empty()) << server.Log();
  Reply r = server.Get("/debug_shutdown.dwp?id=" + id);
  EXPECT_EQ(r.status, 200);
  // The full reply can be expected because the handler only sets stop_after_reply; the stop itself
  // starts in ledgerd_iocomplete_cb.
  EXPECT_EQ(r.body, "<html><head></head><body>Shutting Down ...</body></html>\n");
  auto st = server.child()->Wait(40s);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->exited);
  EXPECT_EQ(st->code, 0);
  // Exit code 0 and a removed pidfile together show an orderly stop rather than a killed process.
  EXPECT_FALSE(ovktest::FileExists(server.file("config/pidfile.dwp")));
}

TEST(Ledgerd, RepliesCarryTheRawDigestOfTheirBodyWhenSwitchedOn) {
  Server server("ledgerd-md5", "127.0.0.1", "caldb.dwp.md5 = \"yes\"\n");
  server.Start();
  // The second path is a login with a wrong password, so a refusal must carry a digest too.
  for (const char* path : {"/version.dwp", "/login.dwp?user=frontend&password=x"}) {
    SCOPED_TRACE(path);
    Reply r = server.Get(path);
    size_t at = r.head.find("\r\nContent-MD5: ");
    ASSERT_NE(at, std::string::npos) << r.head;
    // The searched text is 15 characters long, CRLF included, so the 16 digest bytes start at at +
    // 15 and the closing CRLF stands at at + 31. HeaderValue will not do here: the bytes are raw,
    // and one of them may be a carriage return, where its pattern stops.
    std::string digest = r.head.substr(at + 15, 16);
    EXPECT_EQ(r.head.substr(at + 31, 2), "\r\n");
    util_MD5_CTX md5;
    util_MD5Init(&md5);
    util_MD5Update(&md5, reinterpret_cast<const unsigned char*>(r.body.data()),
                   static_cast<unsigned int>(r.body.size()));
    util_MD5Final(&md5);
    EXPECT_EQ(digest, std::string(reinterpret_cast<const char*>(md5.digest), 16));
  }
  // A reply to HEAD has no body and gets no digest, even with the switch on.
  EXPECT_EQ(server.Head("/").head.find("Content-MD5"), std::string::npos);
}

TEST(Ledgerd, DigestSwitchTakesEffectAtTheNextRefresh) {
  Server server("ledgerd-refresh", "127.0.0.1");
  server.Start();
  EXPECT_EQ(server.Get("/version.dwp").head.find("Content-MD5"), std::string::npos);
  std::string conf = ovktest::ReadFile(server.file("config/ovk.conf"));
  ovktest::WriteFile(server.file("config/ovk.conf"), conf + "caldb.dwp.md5 = \"yes\"\n", 0644);
  // The file is already changed at this point, so the absent header shows that the running daemon
  // still uses the settings it loaded before.
  EXPECT_EQ(server.Get("/version.dwp").head.find("Content-MD5"), std::string::npos)
      << "not before the refresh";
  server.child()->Signal(SIGHUP);
  // The signal is handled at some later moment, so the reply is polled for up to 30 seconds
  // instead of being checked once.
  EXPECT_TRUE(ovktest::WaitUntil(
      [&] { return server.Get("/version.dwp").head.find("\r\nContent-MD5: ") != std::string::npos; },
      30s))
      << server.Log();
}

TEST(Ledgerd, CommandLineAnswersVersionAndUsage) {
  Server server("ledgerd-options", "127.0.0.1");
  if (geteuid() == 0) {
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
    ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                      server.path());
  }
  const std::string usage =
      "usage: ledgerd [-#] [-d <desc>] [-p port] [-s]\r\nwhere:\r\n"
      "  -#:        Prints version information\r\n"
      "  -d <desc>: Specifies socket file descriptor\r\n"
      "  -p <port>: Specifies port to listen on\r\n"
      "  -s:        Redirects logging to stderr\r\n\r\n";
  struct Row {
    const char* name;
    std::vector<std::string> argv;
    int code;
    std::string err;
  };
  // -# leaves CheckCommandLine with exit 0. -h, -m and the rejected -z, which arrives as '?', go
  // through ledgerd_usage and leave with 64.
  const Row rows[] = {
      {"version", {"./ledgerd", "-#"}, 0, "\nBuild date is: Oct 15 2003\n\nVersion is: REL-07\n"},
      {"help", {"./ledgerd", "-h"}, 64, usage},
      {"m", {"./ledgerd", "-m", "x"}, 64, usage},
      {"unknown option", {"./ledgerd", "-z"}, 64, usage},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ovktest::Child::Options o;
    o.cwd = server.path();
    o.stderr_path = server.file("stderr");
    // The rows share one stderr file and its whole content is compared, so the output of the
    // previous run has to go first.
    unlink(o.stderr_path.c_str());
    ovktest::Child child(row.argv, o);
    auto st = child.Wait(30s);
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(st->exited);
    EXPECT_EQ(st->code, row.code);
    EXPECT_EQ(ovktest::ReadFile(server.file("stderr")), row.err);
    // The options are answered before the daemon writes anything, so no pidfile may be left
    // behind.
    EXPECT_FALSE(ovktest::FileExists(server.file("config/pidfile.dwp")));
  }
}

TEST(Ledgerd, ListensOnTheLoopbackAddressUnlessConfigured) {
  Server server("ledgerd-addr", "");
  server.Start();
  EXPECT_EQ(server.Head("/").status, 200);
  // A socket bound to all addresses would accept this connection as well; only one bound to a
  // single address refuses it.
  ledgertest::Connection other("127.0.0.2", server.port());
  EXPECT_FALSE(other.ok()) << "not reachable on another address";
}

TEST(Ledgerd, SessionThatCannotBeRegisteredIsAFailedLoginNotIdZero) {
  // One session at most; the limit also bounds the connections, so both logins share one.
  Server server("ledgerd-full", "127.0.0.1", "service.dwp.maxsessions = \"1\"\n");
  server.Start();
  ledgertest::Connection c(server.address(), server.port());
  const std::string login = "/login.dwp?user=frontend&password=dwp-secret%26x%3D1";
  Reply first = c.Request("GET", login);
  EXPECT_EQ(first.body.substr(0, 8), Head(0)) << server.Log();
  // The head is followed by the 32-digit session id.
  EXPECT_EQ(first.body.size(), 8u + 32u);
  Reply second = c.Request("GET", login);
  // The first login still holds the only session, so the right credentials fail here for lack of
  // room. The body must be the bare -1, without an id that a client could go on to use.
  EXPECT_EQ(second.body, Head(-1));
  EXPECT_NE(server.Log().find("session login error : -1"), std::string::npos) << server.Log();
}

TEST(Ledgerd, NoAdministratorConfiguredRefusesEveryLogin) {
  Server server("ledgerd-noadmin", "127.0.0.1",
                "service.dwp.admin.userid = \"\"\nservice.dwp.admin.cred = \"\"\n");
  server.Start();
  EXPECT_EQ(server.Get("/login.dwp?user=&password=").body, Head(-1));
  // This pair logs in under the fixture's usual configuration, so its refusal comes from the two
  // settings above.
  EXPECT_EQ(server.Get("/login.dwp?user=frontend&password=dwp-secret%26x%3D1").body, Head(-1));
}

// On a home without a store the daemon makes one; that it has no version file yet is
// no fault to log (it is looked at first for a store of the older format).
TEST(Ledgerd, FreshStoreIsMadeWithoutComplainingOfItsMissingVersionFile) {
  Server server("ledgerd-fresh", "127.0.0.1", "", false);
  server.Start();
  EXPECT_FALSE(server.Login().empty()) << server.Log();
  // The file exists by now, so a complaint in the log could only stem from the look at it before
  // the store was made.
  EXPECT_TRUE(ovktest::FileExists(server.file("db/ovk50caldb.conf"))) << server.Log();
  const std::string log = server.Log();
  EXPECT_EQ(log.find("ovk50caldb.conf; error=file doesn't exist"), std::string::npos) << log;
}

// A daemon that cannot listen ends its start-up as failed instead of reporting ready.
TEST(Ledgerd, SocketsThatCannotListenEndTheStartUp) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* text;
  };
  // Handed no socket, the daemon binds service.dwp.port, which the fixture holds.
  const Row rows[] = {
      {"port taken", {}, "Fatal error 70: ledgerd: cannot bind the listening sockets"},
      {"given descriptor not open", {"-d", "1000"},
       "Fatal error 70: ledgerd: cannot listen on the given sockets"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Server server("ledgerd-nolisten", "127.0.0.1");
    auto st = server.Run(row.args, true);
    ASSERT_TRUE(st.has_value()) << server.Log();
    EXPECT_TRUE(st->exited);
    EXPECT_EQ(st->code, 70) << server.Log();
    // The reason must reach both stderr and the log file, so that it is found whether the daemon
    // was started by hand or not.
    EXPECT_NE(ovktest::ReadFile(server.file("stderr")).find(row.text), std::string::npos)
        << server.Log();
    EXPECT_NE(ovktest::ReadFile(server.file("logs/dwpd.log")).find(row.text), std::string::npos)
        << server.Log();
    // The test is for the word "ready", not for the file: a failed start must not announce itself
    // as ready there.
    EXPECT_EQ(ovktest::ReadFile(server.file("config/pidfile.dwp")).find("ready"),
              std::string::npos);
  }
}

TEST(Ledgerd, DisabledServiceEndsWithMinusOne) {
  Server server("ledgerd-off", "127.0.0.1", "service.dwp.enable = \"no\"\n");
  if (geteuid() == 0) {
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
    ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                      server.path());
  }
  ovktest::Child::Options o;
  o.cwd = server.path();
  o.stderr_path = server.file("stderr");
  ovktest::Child child({"./ledgerd"}, o);
  auto st = child.Wait(30s);
  ASSERT_TRUE(st.has_value());
  EXPECT_TRUE(st->exited);
  // An exit status keeps only the low eight bits, so -1 is seen by the parent as 255.
  EXPECT_EQ(st->code, 255);
  EXPECT_NE(ovktest::ReadFile(server.file("stderr"))
                .find("Configuration file service.dwp.enable must be set to yes for this "
                      "program to run"),
            std::string::npos);
}

}  // namespace

namespace {

// The administrator login is under the limit on guessing that the front end's logins
// have: wrong credentials sent at once from one address end in a refusal period for
// that address only, and every refusal is logged.
TEST(LedgerdLoginLimit, GuessesFromOneAddressRefuseTheLoginThereOnly) {
  Server server("ledgerd-limit", "127.0.0.1",
                "service.wcap.login.maxfailures = \"3\"\n"
                "service.wcap.login.lockout = \"60\"\n");
  server.Start();
  // Each call opens its own connection from the given source address, because the limit counts by
  // address. It returns the body alone, which is all that tells success from refusal.
  auto login = [&](const char* source, const std::string& password) {
    ledgertest::Connection c(server.address(), server.port(), source);
    return c.Request("GET", "/login.dwp?user=frontend&password=" + password + "&iVersion=1.0.0")
        .body;
  };
  const std::string right = "dwp-secret%26x%3D1";
  std::vector<std::thread> guesses;
  std::atomic<int> refused{0};
  // Twenty guesses against a limit of three leave the address well past it, in whatever order the
  // threads are served.
  for (int i = 0; i < 20; i++)
    guesses.emplace_back([&, i] {
      // Counted in an atomic because the threads run at once; the total is read only after they
      // have been joined.
      if (login("127.0.0.2", "guess" + std::to_string(i)) == Head(-1)) refused++;
    });
  for (std::thread& t : guesses) t.join();
  // Guesses refused for the wrong password and guesses refused by the limit get the same -1, so
  // the reply does not show which applied.
  EXPECT_EQ(refused.load(), 20);
  // Must run within the 60 seconds of the refusal period, since only the period can refuse the
  // right password.
  EXPECT_EQ(login("127.0.0.2", right), Head(-1)) << "the right password where the guesses came from";
  EXPECT_EQ(login("127.0.0.3", right).substr(0, 8), Head(0)) << "another address logs in";
  const std::string log = server.Log();
  // Two different lines are expected: this one when the period begins, the next for a login turned
  // away during it.
  EXPECT_NE(log.find("badlogin: 127.0.0.2 plaintext frontend too many failed logins, refused for "
                     "60 seconds"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("badlogin: 127.0.0.2 plaintext frontend refused: too many failed logins "
                     "from this address"),
            std::string::npos)
      << log;
}

}  // namespace
