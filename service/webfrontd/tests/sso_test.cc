// Single sign-on over a real webfrontd and slapd: logins vouched for by a test
// identity provider that signs with its own key, the provider's session-end notices,
// the single-sign-on cookie of a login, and the portal login library.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

constexpr const char* kIssuer = "https://idp.test:8443/naming";
constexpr const char* kAlice = "uid=alice,ou=People,o=orvalen";
const idptest::Provider kIdp{kIssuer, "test-provider-key-5f1c9a"};

class SsoTest : public wcaptest::Suite<SsoTest> {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    ASSERT_EQ(0, slapd_->Modify(std::string("dn: ") + kAlice +
                                "\nchangetype: modify\nreplace: ovkPreferredHost\n"
                                "ovkPreferredHost: 127.0.0.1\n"));
    wcaptest::Options opt;
    opt.timezones = "";
    opt.processes = 1;
    opt.threads = 8;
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
    return server_->Get("/default.html" + query, "Cookie: theme=blue; OrvalenDirectoryPro=" +
                                                     token + "\r\n");
  }

  // The session id the redirect of a login carries, "" for none.
  static std::string SessionOf(const Reply& r) {
    std::smatch m;
    std::string location = Header(r, "Location");
    return std::regex_search(location, m, std::regex("[?&]id=([0-9a-f]{32})")) ? m[1].str() : "";
  }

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
  EXPECT_EQ(Header(r, "Set-Cookie"), "site-cal=" + id + ";path=/;HttpOnly") << r.head;
  EXPECT_TRUE(Works(id));
  EXPECT_NE(server_->Log().find("login: 127.0.0.1 alice"), std::string::npos);
}

TEST_F(SsoTest, ForgedExpiredAndForeignTokensAreRefused) {
  idptest::Provider other_key{kIssuer, "not-the-provider's-key"};
  idptest::Provider other_issuer{"https://elsewhere.test/naming", kIdp.key};
  std::string good = kIdp.Token("refused", Later(), kAlice);
  std::string forged =
      idptest::B64Url("wjt1\n" + std::string(kIssuer) + "\nrefused\n" +
                      std::to_string(Later()) + "\nuid=calmaster,ou=People,o=orvalen") +
      good.substr(good.find('.'));
  struct Row {
    const char* name;
    std::string token;
    std::string query;
    const char* log;
  } rows[] = {
      {"forged principal", forged, "", "failed: invalid token"},
      {"expired", kIdp.Token("old", time(nullptr) - 60, kAlice), "", "invalid KT sso cookie: "},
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
  }
}

TEST_F(SsoTest, OnlyASignedNoticeEndsTheSession) {
  Reply r = StartPage(kIdp.Token("notice-1", Later(), kAlice));
  std::string id = SessionOf(r);
  ASSERT_EQ(id.size(), 32u) << r.head << server_->Log();
  idptest::Provider other_key{kIssuer, "not-the-provider's-key"};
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
    EXPECT_TRUE(Works(id));
  }
  EXPECT_NE(server_->Log().find("wj_notify failed: invalid token"), std::string::npos);

  Reply other = server_->PostRaw("/wj_listener", "text/plain", kIdp.Notice("another", Later(), 1));
  EXPECT_EQ(other.status, 200) << other.head;
  EXPECT_TRUE(Works(id));

  Reply ok = server_->PostRaw("/wj_listener", "text/plain", kIdp.Notice("notice-1", Later(), 1));
  EXPECT_EQ(ok.status, 200) << ok.head;
  EXPECT_FALSE(Works(id));
  EXPECT_NE(server_->Log().find("session " + id + " for " + kAlice + " terminated by Keystead (1)"),
            std::string::npos)
      << server_->Log();
}

TEST_F(SsoTest, PortalGetsTheRedirectOfAWorkingSessionWithoutAPasswordInAnyAddress) {
  ASSERT_EQ(0, UYXP_Init("127.0.0.1", "uid", "ou=People,o=orvalen", slapd_->port(),
                         ovktest::Slapd::kRootDn, slapd_->root_pw().c_str(), "calmaster",
                         "calmasterpw"));
  UYXP_SetHttpPort(server_->port());
  char url[UYXP_URL_SIZE];
  struct Row {
    const char* name;
    const char* host;
  } rows[] = {{"preferred host from the directory", nullptr}, {"given host", "127.0.0.1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    memset(url, 'x', sizeof url);
    ASSERT_EQ(0, UYXP_GenerateLoginURL("alice", "192.0.2.7", row.host, url)) << server_->Log();
    std::smatch m;
    std::string address = url;
    ASSERT_TRUE(std::regex_search(address, m, std::regex("^http://127\\.0\\.0\\.1:[0-9]+/command\\.shtml\\?.*[?&]id=([0-9a-f]{32})")))
        << address;
    EXPECT_TRUE(Works(m[1].str()));
  }
  EXPECT_EQ(-1, UYXP_GenerateLoginURL("nobody", "192.0.2.7", nullptr, url)) << "no preferred host";
  EXPECT_EQ(-1, UYXP_GenerateLoginURL("alice*", "192.0.2.7", nullptr, url))
      << "the user id is a filter value, not a pattern";
  UYXP_Shutdown();

  std::string log = ovktest::ReadFile(server_->file("logs/commandlog.txt"));
  EXPECT_NE(log.find("POST: /login.wcap?user=calmaster"), std::string::npos) << log;
  EXPECT_EQ(log.find("calmasterpw"), std::string::npos) << log;
  EXPECT_EQ(log.find("GET : /login.wcap?user=calmaster"), std::string::npos) << log;
}

// With hosted domains the principal's place in the directory names the login's domain.
class SsoHostedTest : public wcaptest::Suite<SsoHostedTest> {
 protected:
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

  Reply outside = server_->Get("/default.html", "Cookie: OrvalenDirectoryPro=" +
                                                    kIdp.Token("outside", time(nullptr) + 3600,
                                                               "uid=zed,o=nowhere") +
                                                    "\r\n");
  EXPECT_EQ(outside.status, 404) << outside.head;
  EXPECT_NE(server_->Log().find("SSO: locate domain from basedn uid=zed,o=nowhere failed"),
            std::string::npos);
}

// Several workers serve the port; a worker is made the only one that takes new
// connections by stopping the others for a while.
class SsoWorkersTest : public wcaptest::Suite<SsoWorkersTest> {
 protected:
  static constexpr size_t kWorkers = 2;

  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "sso-workers";
    opt.timezones = "";
    opt.processes = kWorkers;
    opt.threads = 4;
    StartServer(std::string("local.hostname = \"127.0.0.1\"\n"
                            "local.calendar.sso.wjnamingurl = \"") + kIssuer + "\"\n"
                "local.calendar.sso.wjkeyfile = \"config/idp.key\"\n",
                opt, [](const std::string& instance) {
                  ovktest::WriteFile(instance + "/config/idp.key", kIdp.key + "\n", 0600);
                });
  }

  // The workers' pids, from their "child_process" lines of the pidfile.
  static std::vector<pid_t> Workers() {
    std::vector<pid_t> pids;
    EXPECT_TRUE(ovktest::WaitUntil(
        [&] {
          pids.clear();
          std::istringstream in(ovktest::ReadFile(server_->file("config/pidfile.http")));
          std::string line;
          while (std::getline(in, line))
            if (line.find("child_process") != std::string::npos) pids.push_back(atoi(line.c_str()));
          return pids.size() == kWorkers;
        },
        std::chrono::seconds(60)));
    return pids;
  }

  // Stops every worker but one until it goes.
  class Only {
   public:
    Only(const std::vector<pid_t>& workers, pid_t serving) {
      for (pid_t w : workers)
        if (w != serving && kill(w, SIGSTOP) == 0) stopped_.push_back(w);
      // Stopped for sure before a connection is made.
      for (pid_t w : stopped_)
        EXPECT_TRUE(ovktest::WaitUntil([&] { return ovktest::ProcessState(w) == 'T'; },
                                       std::chrono::seconds(10)));
    }
    ~Only() {
      for (pid_t w : stopped_) kill(w, SIGCONT);
    }
    Only(const Only&) = delete;
    Only& operator=(const Only&) = delete;

   private:
    std::vector<pid_t> stopped_;
  };

  static bool Works(const std::string& id) {
    Reply r = server_->Get("/check_id.wcap?id=" + id + "&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-CHECK-ID") == "1";
  }
};

TEST_F(SsoWorkersTest, NoticeReachingAnotherWorkerEndsTheSession) {
  std::vector<pid_t> workers = Workers();
  ASSERT_EQ(workers.size(), kWorkers) << server_->Log();
  std::string id;
  {
    Only login(workers, workers[0]);
    Reply r = server_->Get("/default.html", "Cookie: OrvalenDirectoryPro=" +
                                                kIdp.Token("workers-1", time(nullptr) + 3600, kAlice) +
                                                "\r\n");
    ASSERT_EQ(r.status, 302) << r.head << server_->Log();
    std::smatch m;
    std::string location = Header(r, "Location");
    ASSERT_TRUE(std::regex_search(location, m, std::regex("[?&]id=([0-9a-f]{32})"))) << location;
    id = m[1].str();
    ASSERT_TRUE(Works(id));
  }
  {
    Only notice(workers, workers[1]);
    ASSERT_TRUE(Works(id)) << "the session is shared";
    Reply n = server_->PostRaw("/wj_listener", "text/plain",
                               kIdp.Notice("workers-1", time(nullptr) + 3600, 1));
    EXPECT_EQ(n.status, 200) << n.head;
    std::string log = server_->Log();
    size_t at = log.find("session " + id + " for " + kAlice + " terminated by Keystead (1)");
    ASSERT_NE(at, std::string::npos) << log;
    std::string line = log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at));
    EXPECT_NE(line.find("[" + std::to_string(workers[1]) + "]: "), std::string::npos)
        << "taken by the other worker: " << line;
    EXPECT_FALSE(Works(id));
  }
  Only login(workers, workers[0]);
  EXPECT_FALSE(Works(id)) << "nor does the worker that logged the user in keep it";
}

TEST(PortalLink, WithoutADirectoryEveryCallNamesTheHost) {
  ASSERT_EQ(-1, UYXP_Init(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, "pw"));
  ASSERT_EQ(0, UYXP_Init(nullptr, nullptr, nullptr, 0, nullptr, nullptr, "admin", "pw"));
  char url[UYXP_URL_SIZE];
  EXPECT_EQ(-1, UYXP_GenerateLoginURL("alice", "192.0.2.7", nullptr, url));
  EXPECT_EQ(-1, UYXP_GenerateLoginURL(nullptr, "192.0.2.7", "127.0.0.1", url));
  EXPECT_STREQ("Unknown", UYXP_GetVersion());
  EXPECT_EQ(-1, UYXP_RemoveUser());
  EXPECT_EQ(0, UYXP_Shutdown());
}

}  // namespace
