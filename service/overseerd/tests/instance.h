// A temporary instance laid out like the installed one, with the real overseerd and, when
// asked for, the real webfrontd, the store and the iCalendar translator, a private slapd
// and a real SMTP sink, all on 127.0.0.1.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace overseertest {

using namespace std::chrono_literals;

// The ports of both daemons are held by the fixture from the start, so that no other
// test's server can take them meanwhile: each daemon is handed its listening socket
// (option -d), unless a test asks it to bind its port itself, or, for a daemon that
// must not listen, the administration port is held bound but closed.
class Instance {
 public:
  enum class AdminPort {
    kHanded,  // a listening socket, handed to overseerd
    kClosed,  // bound but not listening: connecting to it is refused
  };

  // extra: more lines of ovk.conf; a key given there replaces the default line.
  Instance(const ovktest::Slapd& slapd, int smtp_port, const std::string& extra,
           AdminPort admin = AdminPort::kHanded)
      : dir_("overseer"), http_port_(http_listener_.port()) {
    if (admin == AdminPort::kHanded) {
      admin_listener_.emplace();
      admin_port_ = admin_listener_->port();
    } else {
      admin_closed_.emplace();
      admin_port_ = admin_closed_->port();
    }
    for (const char* d : {"config", "plugins", "db", "logs", "lock", "counter"})
      mkdir(dir_.file(d).c_str(), 0755);
    Copy(OVK_OVERSEERD, "overseerd");
    Copy(OVK_WEBFRONTD, "webfrontd");
    Copy(OVK_ZRLEDGER, "plugins/zrledger.so");
    Copy(OVK_ZRICALTEXT, "plugins/zricaltext.so");
    std::filesystem::copy_file(OVK_COUNTER_CONF, dir_.file("config/counter.conf"));
    // The mail templates, as an install lays them out and names them.
    mkdir(dir_.file("config/en").c_str(), 0755);
    std::string templates;
    for (const auto& f : std::filesystem::directory_iterator(OVK_TEMPLATE_DIR "/en")) {
      if (f.path().extension() != ".fmt") continue;
      std::string name = f.path().filename();
      std::filesystem::copy_file(f.path(), dir_.file("config/en/" + name));
      templates += "calmail." + f.path().stem().string() + ".fname = \"" + name + "\"\n";
    }
    std::string conf =
        "local.instancedir = \"" + dir_.path() + "\"\n" +
        "local.instance.lockdir.path = \"" + dir_.file("lock") + "\"\n" +
        "local.instance.counter.path = \"" + dir_.file("counter") + "\"\n" +
        "local.plugindir.path = \"" + dir_.file("plugins") + "\"\n" +
        "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
        "logfile.loglevel = \"Debug\"\n"
        "service.http.port = \"" + std::to_string(http_port_) + "\"\n"
        "service.http.listenaddr = \"127.0.0.1\"\n"
        "service.http.numprocesses = \"1\"\n"
        "service.http.maxthreads = \"8\"\n"
        "service.http.ipsecurity = \"no\"\n"
        "service.admin.port = \"" + std::to_string(admin_port_) + "\"\n"
        "service.admin.listenaddr = \"127.0.0.1\"\n"
        "service.admin.maxthreads = \"8\"\n"
        "caldb.berkeleydb.homedir.path = \"" + dir_.file("db") + "\"\n"
        "caldb.smtphost = \"127.0.0.1\"\n"
        "caldb.smtpport = \"" + std::to_string(smtp_port) + "\"\n"
        "alarm.msgalarmnoticehost = \"127.0.0.1\"\n"
        "alarm.msgalarmnoticeport = \"" + std::to_string(smtp_port) + "\"\n"
        "caldb.calmaster = \"calmaster@orvalen.test\"\n"
        "gse.belowthresholdtimeout = \"1\"\n"
        "gse.spinninglever = \"0\"\n"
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
        "service.ldapmaxretryinterval = \"0\"\n" + templates;
    ovktest::WriteFile(dir_.file("config/ovk.conf"), Merge(conf, extra), 0644);
  }
  ~Instance() {
    StopOverseerd();
    StopWebfrontd();
  }

  // Hands the instance to the service user (the services take the owner of their
  // program file); call after the last file is written.
  void Own() {
    if (geteuid() != 0) return;
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
    ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                      dir_.path());
  }

  void StartWebfrontd() {
    Own();
    web_ = Start("webfrontd", "stderr.http", {}, http_listener_.fd());
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] {
          std::string p = ovktest::ReadFile(dir_.file("config/pidfile.http"));
          return p.find("ready") != std::string::npos &&
                 p.find("child_process") != std::string::npos;
        },
        60s))
        << Log();
  }
  void StopWebfrontd() {
    Stop(web_, "stderr.http");
    http_listener_.Close();  // a stopped webfrontd's port refuses connections
  }

  // Starts overseerd with args and waits for its ready state.
  void StartOverseerd(const std::vector<std::string>& args = {}) {
    Own();
    admin_ = Start("overseerd", "stderr.admin", args, HandedAdminSocket());
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] {
          return ovktest::ReadFile(dir_.file("config/pidfile.admin")).find("ready") !=
                 std::string::npos;
        },
        60s))
        << Log();
  }
  void StopOverseerd() { Stop(admin_, "stderr.admin"); }

  // Runs overseerd with args to its end: the exit status (-1000 when it did not end).
  // With own_sockets it is handed no socket and binds the administration port itself,
  // which the fixture holds.
  int RunOverseerd(const std::vector<std::string>& args, bool own_sockets = false) {
    Own();
    auto child = Start("overseerd", "stderr.admin", args, own_sockets ? -1 : HandedAdminSocket());
    auto st = child->Wait(60s);
    NoSanitizerReport("stderr.admin");
    return st && st->exited ? st->code : -1000;
  }

  webtest::Reply Get(const std::string& target) {
    webtest::Client c(http_port_);
    return c.Get(target);
  }
  webtest::Reply Admin(const std::string& request, const char* source = nullptr,
                       int timeout_ms = 10000) {
    webtest::Client c(admin_port_, source);
    if (!c.Send(request)) return {};
    return c.Read(timeout_ms);
  }

  std::string Log() const {
    return ovktest::ReadFile(dir_.file("stderr.admin")) +
           ovktest::ReadFile(dir_.file("logs/admin.log")) +
           ovktest::ReadFile(dir_.file("stderr.http")) +
           ovktest::ReadFile(dir_.file("logs/server.log"));
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  int admin_port() const { return admin_port_; }
  ovktest::Child* overseerd() { return admin_.get(); }

 private:
  // The lines of base whose key extra does not set, then extra.
  static std::string Merge(const std::string& base, const std::string& extra) {
    auto key = [](const std::string& line) { return line.substr(0, line.find(' ')); };
    std::set<std::string> keys;
    std::istringstream in(extra);
    for (std::string line; std::getline(in, line);) keys.insert(key(line));
    std::string out;
    std::istringstream lines(base);
    for (std::string line; std::getline(lines, line);)
      if (keys.count(key(line)) == 0) out += line + "\n";
    return out + extra;
  }

  void Copy(const char* from, const std::string& to) {
    std::filesystem::copy_file(from, dir_.file(to));
    chmod(dir_.file(to).c_str(), 0755);
  }

  int HandedAdminSocket() const { return admin_listener_ ? admin_listener_->fd() : -1; }

  // Starts the program with args; a socket (not -1) is handed to it with -d.
  std::unique_ptr<ovktest::Child> Start(const std::string& program, const std::string& err,
                                        const std::vector<std::string>& args, int socket) {
    ovktest::Child::Options o;
    o.cwd = dir_.path();
    o.stderr_path = dir_.file(err);
    std::vector<std::string> argv = {"./" + program};
    if (socket >= 0) {
      o.inherit_fds = {socket};
      argv.insert(argv.end(), {"-d", std::to_string(socket)});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<ovktest::Child>(argv, o);
  }

  // Stops the program; a sanitizer report in its standard error fails the test.
  void Stop(std::unique_ptr<ovktest::Child>& child, const std::string& err) {
    if (!child) return;
    child->Signal(SIGTERM);
    child->Wait(40s);
    child.reset();
    NoSanitizerReport(err);
  }

  void NoSanitizerReport(const std::string& err) const {
    std::string text = ovktest::ReadFile(dir_.file(err));
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
      EXPECT_EQ(std::string::npos, text.find(report)) << text;
  }

  ovktest::TempDir dir_;
  ovktest::LoopbackListener http_listener_;
  std::optional<ovktest::LoopbackListener> admin_listener_;
  std::optional<ovktest::ClosedPort> admin_closed_;
  int http_port_;
  int admin_port_ = 0;
  std::unique_ptr<ovktest::Child> web_;
  std::unique_ptr<ovktest::Child> admin_;
};

}  // namespace overseertest
