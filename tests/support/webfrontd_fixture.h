// A webfrontd in a temporary instance laid out like the installed one, with the store
// plug-in, the shipped user-interface directory and a private slapd; started as the
// unprivileged test user when run as root. Header-only: the tests that use it are
// given OVK_WEBFRONTD, OVK_ZRLEDGER and OVK_UI_DIR.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace ovktest {

// The daemon in a temporary instance laid out like the installed one.
class PageServer {
 public:
  PageServer(const ovktest::Slapd& slapd, const std::string& extra_conf)
      : dir_("pages"), port_(ovktest::FreeLoopbackPort()) {
    for (const char* d : {"config", "plugins", "db", "logs", "lock", "counter"})
      mkdir(dir_.file(d).c_str(), 0755);
    std::filesystem::copy_file(OVK_WEBFRONTD, dir_.file("webfrontd"));
    chmod(dir_.file("webfrontd").c_str(), 0755);
    std::filesystem::copy_file(OVK_ZRLEDGER, dir_.file("plugins/zrledger.so"));
    std::filesystem::copy(OVK_UI_DIR, dir_.file("html"), std::filesystem::copy_options::recursive);
    std::string conf =
        "local.instancedir = \"" + dir_.path() + "\"\n" +
        "local.instance.lockdir.path = \"" + dir_.file("lock") + "\"\n" +
        "local.instance.counter.path = \"" + dir_.file("counter") + "\"\n" +
        "local.plugindir.path = \"" + dir_.file("plugins") + "\"\n" +
        "local.hostname = \"127.0.0.1\"\n" +
        "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
        "service.http.port = \"" + std::to_string(port_) + "\"\n"
        "service.http.listenaddr = \"127.0.0.1\"\n"
        "service.http.numprocesses = \"1\"\n"
        "service.http.maxthreads = \"8\"\n"
        "service.http.ipsecurity = \"no\"\n"
        "caldb.berkeleydb.homedir.path = \"" + dir_.file("db") + "\"\n"
        "caldb.serveralarms = \"no\"\n"
        "local.ugldaphost = \"127.0.0.1\"\n"
        "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n"
        "local.ugldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.ugldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n"
        "local.enduseradmindn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n"
        "local.authldaphost = \"127.0.0.1\"\n"
        "local.authldapport = \"" + std::to_string(slapd.port()) + "\"\n"
        "local.authldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.authldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.authldapbindcred = \"" + slapd.root_pw() + "\"\n"
        "service.ldapretryinterval = \"1\"\n"
        "service.ldapmaxretryinterval = \"0\"\n" + extra_conf;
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
        std::chrono::seconds(60)))
        << Log();
  }

  void Stop() {
    if (!child_) return;
    child_->Signal(SIGTERM);
    child_->Wait(std::chrono::seconds(40));
    child_.reset();
  }

  webtest::Reply Get(const std::string& target, const std::string& extra = "") {
    webtest::Client c(port_);
    return c.Get(target, extra);
  }
  std::string Log() const {
    return ovktest::ReadFile(dir_.file("stderr")) + ovktest::ReadFile(dir_.file("logs/server.log"));
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // The session id of a WCAP login; empty when the login failed.
  std::string SessionId(const std::string& user, const std::string& password) {
    webtest::Reply r =
        Get("/login.wcap?user=" + user + "&password=" + password + "&fmt-out=text%2Fxml");
    std::smatch m;
    std::regex re("<X-QDMB-WCAP-SESSION-ID>([^<]*)</X-QDMB-WCAP-SESSION-ID>");
    return std::regex_search(r.body, m, re) ? m[1].str() : "";
  }
  int port() const { return port_; }

 private:
  ovktest::TempDir dir_;
  int port_;
  std::unique_ptr<ovktest::Child> child_;
};

}  // namespace ovktest
