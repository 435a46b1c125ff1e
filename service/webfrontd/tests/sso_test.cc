// Single sign-on over a real webfrontd and slapd: logins vouched for by a test
// identity provider that signs with its own key, the provider's session-end notices,
// the single-sign-on cookie of a login, and the portal login library.
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "ovk_testsupport.h"
#include "portallink.h"
#include "slapd_fixture.h"
#include "test_idp.h"
#include "wcap_server.h"

namespace {

using wcaptest::Header;
using wcaptest::Value;
using webtest::Reply;

// The fixtures give this URL to the server as wjnamingurl and kIdp is built with it, so both sides
// agree on the issuer. A token naming another issuer is refused even when signed with the right
// key.
constexpr const char* kIssuer = "https://idp.test:8443/naming";
// Used both as the entry to modify in the directory and as the principal inside tokens. The log
// line about an ended session is also expected to spell it exactly this way.
constexpr const char* kAlice = "uid=alice,ou=People,o=orvalen";
// The key is shared with the server: each fixture writes it to the file that wjkeyfile names. That
// file ends in a newline which is not part of the key used here, so the logins also show that the
// server copes with it.
const idptest::Provider kIdp{kIssuer, "test-provider-key-5f1c9a"};

// The tests share one server, so each login whose session is checked uses its own token id. A
// notice for "notice-1" therefore cannot end the session opened with "login-1".
class SsoTest : public wcaptest::Suite<SsoTest> {
 protected:
  // A failed ASSERT returns from this function at once, so webfrontd is not started when slapd did
  // not come up or the entry could not be changed.
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    // The portal test's row without a host depends on this attribute. An LDIF "replace" sets the
    // value whether or not the entry already had one.
    ASSERT_EQ(0, slapd_->Modify(std::string("dn: ") + kAlice +
                                "\nchangetype: modify\nreplace: ovkPreferredHost\n"
                                "ovkPreferredHost: 127.0.0.1\n"));
    wcaptest::Options opt;
    opt.timezones = "";
    opt.processes = 1;
    opt.threads = 8;
    // Several tests lean on these settings: appprefix and appid make up the cookie name
    // "site-cal", the command log is searched by the portal test, and calmaster is the
    // administrator the portal library logs in as.
    StartServer(std::string("local.hostname = \"127.0.0.1\"\n"
                            "local.calendar.sso.wjnamingurl = \"") + kIssuer + "\"\n"
                "local.calendar.sso.wjkeyfile = \"config/idp.key\"\n"
                "sso.enable = \"1\"\nsso.appprefix = \"site\"\nsso.appid = \"cal\"\n"
                "service.httpd.commandlog = \"yes\"\n"
                "service.siteadmin.userid = \"calmaster\"\n"
                "service.http.allowadminproxy = \"yes\"\n",
                opt, [](const std::string& instance) {
                  ovktest::WriteFile(instance + "/config/idp.key", kIdp.key + "\n", 0600);
                });
  }

  static long long Later() { return time(nullptr) + 3600; }

  // The reply to the start page with the provider's token cookie.
  static Reply StartPage(const std::string& token, const std::string& query = "") {
    // The query is appended as it stands, so it must bring its own "?". The unrelated theme cookie
    // comes first, so the server has to find the provider's cookie further along in the header.
    return server_->Get("/default.html" + query, "Cookie: theme=blue; OrvalenDirectoryPro=" +
                                                     token + "\r\n");
  }

  // The session id the redirect of a login carries, "" for none.
  static std::string SessionOf(const Reply& r) {
    std::smatch m;
    std::string location = Header(r, "Location");
    return std::regex_search(location, m, std::regex("[?&]id=([0-9a-f]{32})")) ? m[1].str() : "";
  }

  // Asks the server itself whether the session is live. Only the value "1" counts, so a reply that
  // lacks the element reads as not working.
  static bool Works(const std::string& id) {
    Reply r = server_->Get("/check_id.wcap?id=" + id + "&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-CHECK-ID") == "1";
  }
};

TEST_F(SsoTest, SignedTokenLogsTheUserInWithAnHttpOnlyCookie) {
  Reply r = StartPage(kIdp.Token("login-1", Later(), kAlice));
  ASSERT_EQ(r.status, 302) << r.head << server_->Log();
  std::string id = SessionOf(r);
  ASSERT_EQ(id.size(), 32u) << r.head;
  EXPECT_NE(Header(r, "Location").find("/command.shtml?"), std::string::npos) << r.head;
  // The whole header is compared, so an added, dropped or reordered attribute fails here. There is
  // no Expires or Max-Age, which makes it a cookie that lasts for the browser session.
  EXPECT_EQ(Header(r, "Set-Cookie"), "site-cal=" + id + ";path=/;HttpOnly;SameSite=Lax") << r.head;
  EXPECT_TRUE(Works(id));
  EXPECT_NE(server_->Log().find("login: 127.0.0.1 alice"), std::string::npos);
}

TEST_F(SsoTest, ForgedExpiredAndForeignTokensAreRefused) {
  // Each of these two providers differs from kIdp in one thing only, the key or the issuer, so
  // each check is proved by itself.
  idptest::Provider other_key{kIssuer, "not-the-provider's-key"};
  idptest::Provider other_issuer{"https://elsewhere.test/naming", kIdp.key};
  std::string good = kIdp.Token("refused", Later(), kAlice);
  // The payload is five lines: a format tag, the issuer, the token id, the expiry and the
  // principal. Here it names calmaster, and good.substr adds the dot and the signature made for
  // alice's token, which cannot fit the changed text.
  std::string forged =
      idptest::B64Url("wjt1\n" + std::string(kIssuer) + "\nrefused\n" +
                      std::to_string(Later()) + "\nuid=calmaster,ou=People,o=orvalen") +
      good.substr(good.find('.'));
  // A null log means that no particular message is expected. The unknown principal passes the
  // signature check and fails later at the directory, where LDAP result 32 means no such object.
  // In the logout row the token is good and the query alone prevents the login.
  struct Row {
    const char* name;
    std::string token;
    std::string query;
    const char* log;
  } rows[] = {
      {"forged principal", forged, "", "failed: invalid token"},
      {"expired", kIdp.Token("old", time(nullptr) - 60, kAlice), "",
       "invalid KT sso cookie from "},
      {"another key", other_key.Token("k", Later(), kAlice), "", "failed: invalid token"},
      {"another issuer", other_issuer.Token("i", Later(), kAlice), "", "failed: invalid token"},
      {"unknown principal", kIdp.Token("u", Later(), "uid=nobody,ou=People,o=orvalen"), "",
       "ldap_search_s(uid=nobody,ou=People,o=orvalen, 0, (objectclass=\"*\"), 0, ...) failed: 32"},
      {"logout action", good, "?action=logout", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = StartPage(row.token, row.query);
    EXPECT_EQ(r.status, 404) << r.head;
    EXPECT_EQ(Header(r, "Set-Cookie"), "<none>");
    EXPECT_EQ(SessionOf(r), "");
    if (row.log != nullptr) {
      EXPECT_NE(server_->Log().find(row.log), std::string::npos) << row.log;
    }
    // A bearer token, even a refused one, stays out of the log.
    EXPECT_EQ(server_->Log().find(row.token), std::string::npos);
  }
}

TEST_F(SsoTest, OnlyASignedNoticeEndsTheSession) {
  Reply r = StartPage(kIdp.Token("notice-1", Later(), kAlice));
  std::string id = SessionOf(r);
  ASSERT_EQ(id.size(), 32u) << r.head << server_->Log();
  idptest::Provider other_key{kIssuer, "not-the-provider's-key"};
  // The last row is signed with the right key and carries the same id, expiry and final "1" as the
  // genuine notice further down. Only its being a login token sets it apart, and that must be
  // enough to refuse it.
  struct Row {
    const char* name;
    std::string body;
  } forged[] = {
      {"another key", other_key.Notice("notice-1", Later(), 1)},
      {"expired", kIdp.Notice("notice-1", time(nullptr) - 60, 1)},
      {"unsigned", "notice-1"},
      {"the token itself", kIdp.Token("notice-1", Later(), "1")},
  };
  for (const Row& row : forged) {
    SCOPED_TRACE(row.name);
    Reply n = server_->PostRaw("/wj_listener", "text/plain", row.body);
    EXPECT_EQ(n.status, 500) << n.head;
    // Checked after each row, not once after the loop, so a failure names the message that ended
    // the session.
    EXPECT_TRUE(Works(id));
  }
  EXPECT_NE(server_->Log().find("wj_notify failed: invalid token"), std::string::npos);
  // The unsigned row's body is the bare id "notice-1", so this also requires that the id itself
  // has not been logged up to this point.
  for (const Row& row : forged) EXPECT_EQ(server_->Log().find(row.body), std::string::npos);

  // A properly signed notice for an id without a session is still answered with 200, and it must
  // leave alice's session alone.
  Reply other = server_->PostRaw("/wj_listener", "text/plain", kIdp.Notice("another", Later(), 1));
  EXPECT_EQ(other.status, 200) << other.head;
  EXPECT_TRUE(Works(id));

  // The genuine notice has to come last, because the checks above need the session alive.
  Reply ok = server_->PostRaw("/wj_listener", "text/plain", kIdp.Notice("notice-1", Later(), 1));
  EXPECT_EQ(ok.status, 200) << ok.head;
  EXPECT_FALSE(Works(id));
  EXPECT_NE(server_->Log().find("session " + id + " for " + kAlice + " terminated by Keystead (1)"),
            std::string::npos)
      << server_->Log();
}

TEST_F(SsoTest, PortalGetsTheRedirectOfAWorkingSessionWithoutAPasswordInAnyAddress) {
  // The library gets the directory's address and credentials first, then the calendar
  // administrator's name and password, with which it logs in on the user's behalf.
  ASSERT_EQ(0, UYXP_Init("127.0.0.1", "uid", "ou=People,o=orvalen", slapd_->port(),
                         ovktest::Slapd::kRootDn, slapd_->root_pw().c_str(), "calmaster",
                         "calmasterpw"));
  // The port passed to UYXP_Init is slapd's; the port of webfrontd has to be set separately before
  // a URL is asked for.
  UYXP_SetHttpPort(server_->port());
  char url[UYXP_URL_SIZE];
  struct Row {
    const char* name;
    const char* host;
  } rows[] = {{"preferred host from the directory", nullptr}, {"given host", "127.0.0.1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Filling the buffer with 'x' wipes the previous row's URL and leaves no terminator, so a call
    // that reports success without writing cannot pass on old contents.
    memset(url, 'x', sizeof url);
    ASSERT_EQ(0, UYXP_GenerateLoginURL("alice", "192.0.2.7", row.host, url)) << server_->Log();
    std::smatch m;
    std::string address = url;
    ASSERT_TRUE(std::regex_search(address, m, std::regex("^http://127\\.0\\.0\\.1:[0-9]+/command\\.shtml\\?.*[?&]id=([0-9a-f]{32})")))
        << address;
    EXPECT_TRUE(Works(m[1].str()));
  }
  EXPECT_EQ(-1, UYXP_GenerateLoginURL("nobody", "192.0.2.7", nullptr, url)) << "no preferred host";
  // Put into a search filter unescaped, "alice*" would match alice's entry and her preferred host
  // would be found. The failure shows that the star is taken literally.
  EXPECT_EQ(-1, UYXP_GenerateLoginURL("alice*", "192.0.2.7", nullptr, url))
      << "the user id is a filter value, not a pattern";
  UYXP_Shutdown();

  // The user name may appear in the logged address but the password may not. The first check
  // matters for the other two: it proves that the login was logged at all, so the absence of the
  // password means something.
  std::string log = ovktest::ReadFile(server_->file("logs/commandlog.txt"));
  EXPECT_NE(log.find("POST: /login.wcap?user=calmaster"), std::string::npos) << log;
  EXPECT_EQ(log.find("calmasterpw"), std::string::npos) << log;
  EXPECT_EQ(log.find("GET : /login.wcap?user=calmaster"), std::string::npos) << log;
}

// With hosted domains the principal's place in the directory names the login's domain.
class SsoHostedTest : public wcaptest::Suite<SsoHostedTest> {
 protected:
  // The default domain is west.example while the test's principal lives under east.example, so a
  // login that merely fell back to the default would show the wrong domain in the log.
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "sso-hosted";
    opt.timezones = "";
    opt.processes = 1;
    opt.threads = 8;
    StartServer(std::string("local.hostname = \"127.0.0.1\"\n"
                            "local.calendar.sso.wjnamingurl = \"") + kIssuer + "\"\n"
                "local.calendar.sso.wjkeyfile = \"config/idp.key\"\n"
                "service.virtualdomain.support = \"yes\"\n"
                "service.defaultdomain = \"west.example\"\n"
                "service.siteadmin.userid = \"calmaster\"\n"
                "local.schemaversion = \"1\"\n"
                "service.dcroot = \"" + ovktest::Slapd::kDcRoot + "\"\n",
                opt, [](const std::string& instance) {
                  ovktest::WriteFile(instance + "/config/idp.key", kIdp.key + "\n", 0600);
                });
  }
};

TEST_F(SsoHostedTest, PrincipalsDomainIsTheLogins) {
  Reply r = server_->Get("/default.html", "Cookie: OrvalenDirectoryPro=" +
                                              kIdp.Token("hosted", time(nullptr) + 3600,
                                                         "uid=alice,ou=People,o=east.example,o=orvalen") +
                                              "\r\n");
  ASSERT_EQ(r.status, 302) << r.head << server_->Log();
  std::smatch m;
  std::string location = Header(r, "Location");
  ASSERT_TRUE(std::regex_search(location, m, std::regex("[?&]id=([0-9a-f]{32})"))) << location;
  EXPECT_NE(server_->Log().find("login: 127.0.0.1 alice@east.example"), std::string::npos);

  // This token is correctly signed, so the refusal comes from the directory step: o=nowhere
  // belongs to no hosted domain.
  Reply outside = server_->Get("/default.html", "Cookie: OrvalenDirectoryPro=" +
                                                    kIdp.Token("outside", time(nullptr) + 3600,
                                                               "uid=zed,o=nowhere") +
                                                    "\r\n");
  EXPECT_EQ(outside.status, 404) << outside.head;
  EXPECT_NE(server_->Log().find("SSO: locate domain from basedn uid=zed,o=nowhere failed"),
            std::string::npos);
}

// Several workers serve the port. A keep-alive connection stays with the worker that
// took it; which one that is the command log's line of a probe on it tells.
class SsoWorkersTest : public wcaptest::Suite<SsoWorkersTest> {
 protected:
  // The notice test needs at least two workers, and the start-up wait below counts pidfile entries
  // against this number.
  static constexpr int kWorkers = 2;

  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "sso-workers";
    opt.timezones = "";
    opt.processes = kWorkers;
    opt.threads = 4;
    StartServer(std::string("local.hostname = \"127.0.0.1\"\n"
                            "local.calendar.sso.wjnamingurl = \"") + kIssuer + "\"\n"
                "local.calendar.sso.wjkeyfile = \"config/idp.key\"\n"
                "service.httpd.commandlog = \"yes\"\n"
                "service.httpd.commandlog.all = \"yes\"\n",
                opt, [](const std::string& instance) {
                  ovktest::WriteFile(instance + "/config/idp.key", kIdp.key + "\n", 0600);
                });
    // The server is up with its first worker; each worker writes its line to the pidfile
    // once it takes connections.
    ASSERT_TRUE(ovktest::WaitUntil(
        [] {
          // Counts how often "child_process" occurs, moving one character past each hit. The count
          // must equal kWorkers exactly; with fewer or more entries the wait runs out after 60
          // seconds.
          std::string p = ovktest::ReadFile(server_->file("config/pidfile.http"));
          size_t n = 0;
          for (size_t at = p.find("child_process"); at != std::string::npos;
               at = p.find("child_process", at + 1))
            n++;
          return n == kWorkers;
        },
        std::chrono::seconds(60)))
        << server_->Log();
  }

  // The pid of the worker serving the connection; -1 when the probe goes unanswered.
  static long WorkerOf(webtest::Client& c) {
    // The counter is static, so no probe text is used twice in a run and an old log line cannot be
    // taken for a new one.
    static int probes = 0;
    std::string probe = "probe=" + std::to_string(++probes);
    if (c.Get("/ping.wcap?" + probe).status != 200) return -1;
    long pid = -1;
    ovktest::WaitUntil(
        [&] {
          std::string log = ovktest::ReadFile(server_->file("logs/commandlog.txt"));
          // The newline closes the match: without it "?probe=1" would also be found in
          // "?probe=12".
          size_t at = log.find("?" + probe + "\n");
          if (at == std::string::npos) return false;
          // The nearest "[" before the probe opens the pid, and atol stops at the first character
          // that is not a digit, so "[4711]" gives 4711. The log is polled because the line may
          // turn up after the reply.
          size_t open = log.rfind('[', at);
          if (open == std::string::npos) return false;
          pid = atol(log.c_str() + open + 1);
          return true;
        },
        std::chrono::seconds(10));
    return pid;
  }

  // A new connection whose worker is wanted (as many tries as it takes the workers to
  // share out new connections); its pid in *pid.
  static std::unique_ptr<webtest::Client> ServedBy(bool (*wanted)(long pid, long worker),
                                                   long worker, long* pid) {
    // A connection to an unwanted worker is dropped at the end of its round and a new one is
    // tried. After 200 rounds the result is null, and *pid then holds only the last probe's
    // answer. The predicate is a plain function pointer, so lambdas passed here cannot capture;
    // the worker to compare with is passed alongside.
    for (int i = 0; i < 200; ++i) {
      auto c = std::make_unique<webtest::Client>(server_->port());
      *pid = WorkerOf(*c);
      if (*pid > 0 && wanted(*pid, worker)) return c;
    }
    return nullptr;
  }

  // Asks over the given connection, so the answer comes from the worker that serves it.
  static bool Works(webtest::Client& c, const std::string& id) {
    Reply r = c.Get("/check_id.wcap?id=" + id + "&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-CHECK-ID") == "1";
  }
};

TEST_F(SsoWorkersTest, NoticeReachingAnotherWorkerEndsTheSession) {
  auto any = [](long, long) { return true; };
  auto same = [](long pid, long worker) { return pid == worker; };
  auto other = [](long pid, long worker) { return pid != worker; };
  long login_worker = -1;
  auto login = ServedBy(any, 0, &login_worker);
  ASSERT_NE(login, nullptr) << server_->Log();
  Reply r = login->Get("/default.html", "Cookie: OrvalenDirectoryPro=" +
                                            kIdp.Token("workers-1", time(nullptr) + 3600, kAlice) +
                                            "\r\n");
  ASSERT_EQ(r.status, 302) << r.head << server_->Log();
  std::smatch m;
  std::string location = Header(r, "Location");
  ASSERT_TRUE(std::regex_search(location, m, std::regex("[?&]id=([0-9a-f]{32})"))) << location;
  const std::string id = m[1].str();

  long notice_worker = -1;
  auto notice = ServedBy(other, login_worker, &notice_worker);
  ASSERT_NE(notice, nullptr) << "no second worker took a connection";
  // The second worker must know the session beforehand, otherwise its later "not working" would
  // prove nothing about the notice.
  ASSERT_TRUE(Works(*notice, id)) << "the session is shared";
  std::string body = kIdp.Notice("workers-1", time(nullptr) + 3600, 1);
  // Sent by hand on this very connection, since a new one could land on either worker.
  notice->Send("POST /wj_listener HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  Reply n = notice->Read();
  EXPECT_EQ(n.status, 200) << n.head;
  std::string log = server_->Log();
  size_t at = log.find("session " + id + " for " + kAlice + " terminated by Keystead (1)");
  ASSERT_NE(at, std::string::npos) << log;
  // Finds the start of the log line holding the match, which is 0 when it is the first line. Only
  // the text from there to the match is searched, so a pid on a neighbouring line does not count.
  size_t start = log.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  EXPECT_NE(log.substr(start, at - start).find("[" + std::to_string(notice_worker) + "]: "),
            std::string::npos)
      << "ended by the worker the notice reached";
  EXPECT_FALSE(Works(*notice, id));

  long back = -1;
  // Goes back to the first worker over a new connection, in case it still answers from something
  // it remembers of the login.
  auto again = ServedBy(same, login_worker, &back);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(Works(*again, id)) << "nor does the worker that logged the user in keep it";
}

TEST(PortalLink, WithoutADirectoryEveryCallNamesTheHost) {
  // The two calls differ only in the administrator's name: without it initialisation fails,
  // whereas a missing directory is accepted.
  ASSERT_EQ(-1, UYXP_Init(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, "pw"));
  ASSERT_EQ(0, UYXP_Init(nullptr, nullptr, nullptr, 0, nullptr, nullptr, "admin", "pw"));
  char url[UYXP_URL_SIZE];
  // With no directory to look up a preferred host, a null host cannot be filled in. The next call
  // shows that a given host does not make up for a missing user.
  EXPECT_EQ(-1, UYXP_GenerateLoginURL("alice", "192.0.2.7", nullptr, url));
  EXPECT_EQ(-1, UYXP_GenerateLoginURL(nullptr, "192.0.2.7", "127.0.0.1", url));
  EXPECT_STREQ("Unknown", UYXP_GetVersion());
  EXPECT_EQ(-1, UYXP_RemoveUser());
  EXPECT_EQ(0, UYXP_Shutdown());
}

}  // namespace
