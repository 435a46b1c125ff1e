// Recurrence rules whose expansion would search without end, stored over a real
// webfrontd on 127.0.0.1: the store answers with its error, the worker answers the
// next request, and nothing is stored.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "test_config.h"
#include "zrapi.h"

namespace {

using namespace std::chrono_literals;
using webtest::Client;
using webtest::Reply;

// Writes calendar alice into the store of the instance's db/.
void FillStore(const std::string& instance) {
  ovktest::TestConfig config;
  config.Set("local.instancedir", instance)
      .Set("caldb.berkeleydb.homedir.path", instance + "/db")
      .Set("caldb.serveralarms", "no");
  ASSERT_EQ(NS_OK, zrapi_init((instance + "/plugins").c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "alice", &c));
  c->primaryowner = strdup("alice");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
  caldb_CloseDB(nullptr);
  zrapi_uninit();
}

// The daemon in a temporary instance laid out like the installed one, one worker.
class Server {
 public:
  explicit Server(const ovktest::Slapd& slapd)
      : dir_("recurrence"), port_(ovktest::FreeLoopbackPort()) {
    for (const char* d : {"config", "plugins", "db", "logs", "lock", "counter"})
      mkdir(dir_.file(d).c_str(), 0755);
    std::filesystem::copy_file(OVK_WEBFRONTD, dir_.file("webfrontd"));
    chmod(dir_.file("webfrontd").c_str(), 0755);
    std::filesystem::copy_file(OVK_ZRLEDGER, dir_.file("plugins/zrledger.so"));
    std::filesystem::copy_file(OVK_ZRMARKUP, dir_.file("plugins/zrmarkup.so"));
    const std::string ldap = "127.0.0.1";
    const std::string port = std::to_string(slapd.port());
    std::string conf =
        "local.instancedir = \"" + dir_.path() + "\"\n" +
        "local.instance.lockdir.path = \"" + dir_.file("lock") + "\"\n" +
        "local.instance.counter.path = \"" + dir_.file("counter") + "\"\n" +
        "local.plugindir.path = \"" + dir_.file("plugins") + "\"\n" +
        "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
        "service.http.port = \"" + std::to_string(port_) + "\"\n"
        "service.http.listenaddr = \"127.0.0.1\"\n"
        "service.http.numprocesses = \"1\"\n"
        "service.http.maxthreads = \"4\"\n"
        "service.http.ipsecurity = \"no\"\n"
        "caldb.berkeleydb.homedir.path = \"" + dir_.file("db") + "\"\n"
        "caldb.serveralarms = \"no\"\n"
        "local.ugldaphost = \"" + ldap + "\"\n"
        "local.ugldapport = \"" + port + "\"\n"
        "local.ugldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.ugldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n"
        "local.enduseradmindn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n"
        "local.authldaphost = \"" + ldap + "\"\n"
        "local.authldapport = \"" + port + "\"\n"
        "local.authldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.authldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.authldapbindcred = \"" + slapd.root_pw() + "\"\n";
    ovktest::WriteFile(dir_.file("config/ovk.conf"), conf, 0644);
  }

  void Start() {
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
      ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                        dir_.path());
    }
    ovktest::Child::Options o;
    o.cwd = dir_.path();
    o.stderr_path = dir_.file("stderr");
    child_ = std::make_unique<ovktest::Child>(std::vector<std::string>{"./webfrontd"}, o);
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] {
          std::string p = ovktest::ReadFile(dir_.file("config/pidfile.http"));
          return p.find("ready") != std::string::npos && p.find("child_process") != std::string::npos;
        },
        60s))
        << Log();
  }

  void Stop() {
    if (!child_) return;
    child_->Signal(SIGTERM);
    child_->Wait(40s);
    child_.reset();
  }

  Reply Get(const std::string& target) {
    Client c(port_);
    return c.Get(target);
  }
  std::string Log() const {
    return ovktest::ReadFile(dir_.file("stderr")) + ovktest::ReadFile(dir_.file("logs/server.log"));
  }
  const std::string& path() const { return dir_.path(); }

 private:
  ovktest::TempDir dir_;
  int port_;
  std::unique_ptr<ovktest::Child> child_;
};

std::string Value(const std::string& body, const std::string& name) {
  std::smatch m;
  if (std::regex_search(body, m, std::regex("<" + name + ">([^<]*)</" + name + ">")))
    return m[1].str();
  return "<none>";
}

class RecurrenceOverHttp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    server_ = new Server(*slapd_);
    FillStore(server_->path());
    server_->Start();
  }
  static void TearDownTestSuite() {
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
    delete slapd_;
    slapd_ = nullptr;
  }

  static ovktest::Slapd* slapd_;
  static Server* server_;
};

ovktest::Slapd* RecurrenceOverHttp::slapd_ = nullptr;
Server* RecurrenceOverHttp::server_ = nullptr;

TEST_F(RecurrenceOverHttp, RuleWithoutInstanceWithinTheSearchBoundIsRefused) {
  Reply login = server_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
  const std::string id = Value(login.body, "X-QDMB-WCAP-SESSION-ID");
  ASSERT_EQ(id.size(), 32u) << login.body;
  struct Row {
    const char* name;
    const char* uid;
    const char* rule;  // URL-encoded
    const char* errno_text;
    bool stored;
  };
  const Row rows[] = {
      {"hourly on the last Sunday of the month", "rec-hourly", "FREQ%3DHOURLY%3BBYDAY%3D-1SU",
       "60", false},
      {"secondly on 30 February", "rec-secondly",
       "FREQ%3DSECONDLY%3BBYMONTH%3D2%3BBYMONTHDAY%3D30", "60", false},
      {"a rule with instances", "rec-daily", "FREQ%3DDAILY%3BCOUNT%3D3", "0", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server_->Get("/storeevents.wcap?id=" + id + "&calid=alice&uid=" + row.uid +
                           "&dtstart=20270104T090000Z&dtend=20270104T100000Z&rrules=" +
                           row.rule + "&fmt-out=text%2Fxml");
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 200 OK") << server_->Log();
    EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), row.errno_text) << r.body;
    // The worker is free again: the next request is answered.
    Reply fetched = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                                 "&calid=alice&dtstart=20270101T000000Z&dtend=20270201T000000Z"
                                 "&fmt-out=text%2Fxml");
    EXPECT_EQ(fetched.head.substr(0, fetched.head.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_EQ(fetched.body.find(std::string("<UID>") + row.uid + "</UID>") != std::string::npos,
              row.stored)
        << fetched.body;
  }
}

}  // namespace
