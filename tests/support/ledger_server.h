// A real ledgerd in a temporary instance (program, store plug-in, its own store and
// config/ovk.conf) listening on a chosen loopback address, started as the
// unprivileged test user when run as root; and a raw HTTP client for any loopback
// address that keeps replies byte for byte.
// Header-only: its users are given OVK_LEDGERD and OVK_ZRLEDGER and link the store's
// libraries (commonops, addonhost).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "ovk_testsupport.h"
#include "test_config.h"
#include "zrapi.h"

namespace ledgertest {

using namespace std::chrono_literals;

struct Reply {
  int status = 0;  // 0: no reply
  std::string head;
  std::string body;
};

// One connection to address:port, from source (a loopback address) when given.
class Connection {
 public:
  Connection(const std::string& address, int port, const std::string& source = "") {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!source.empty()) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source.c_str(), &from.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Connection() {
    if (fd_ >= 0) close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool ok() const { return fd_ >= 0; }

  // One request; a HEAD reply has no body whatever its Content-length says.
  Reply Request(const std::string& method, const std::string& target,
                const std::string& body = "", int timeout_ms = 20000,
                const std::string& type = "bin/dwp") {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (method == "POST")
      req += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    Reply r;
    if (fd_ < 0 || send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size()))
      return r;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill(timeout_ms)) return r;
    r.head = buf_.substr(0, end + 4);
    buf_.erase(0, end + 4);
    r.status = atoi(r.head.c_str() + r.head.find(' ') + 1);
    if (method == "HEAD") return r;
    std::string lower = r.head;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    size_t cl = lower.find("\ncontent-length:");
    size_t want = cl == std::string::npos ? 0 : strtoul(lower.c_str() + cl + 16, nullptr, 10);
    while (buf_.size() < want)
      if (!Fill(timeout_ms)) break;
    r.body = buf_.substr(0, want);
    buf_.erase(0, std::min(want, buf_.size()));
    return r;
  }

 private:
  bool Fill(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char c[16384];
    ssize_t n = recv(fd_, c, sizeof c, 0);
    if (n <= 0) return false;
    buf_.append(c, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string buf_;
};

// The administrator a front end logs in as.
inline constexpr const char* kAdmin = "frontend";
inline constexpr const char* kCred = "dwp-secret&x=1";

class Server {
 public:
  // extra: more lines of ovk.conf (the administrator's credentials unless it sets
  // service.dwp.admin.*). The listen address is set only when address is not
  // empty, so that the default can be tested. With an address the fixture holds the
  // listening socket of service.dwp.port, so that no other test's server can take the
  // port, and hands it to the daemon (-d); without one the daemon binds its default
  // address itself on a port the kernel picks, which Start reads back.
  // create_store false leaves db/ empty for the test to lay out a home of its own.
  Server(const std::string& name, const std::string& address, const std::string& extra = "",
         bool create_store = true)
      : dir_(name), address_(address.empty() ? "127.0.0.1" : address) {
    if (!address.empty()) {
      listener_.emplace(address_.c_str());
      port_ = listener_->port();
    }
    for (const char* d : {"config", "plugins", "db", "logs", "lock", "counter"})
      mkdir(dir_.file(d).c_str(), 0755);
    std::filesystem::copy_file(OVK_LEDGERD, dir_.file("ledgerd"));
    chmod(dir_.file("ledgerd").c_str(), 0755);
    std::filesystem::copy_file(OVK_ZRLEDGER, dir_.file("plugins/zrledger.so"));
    std::string conf =
        "local.instancedir = \"" + dir_.path() + "\"\n" +
        "local.instance.lockdir.path = \"" + dir_.file("lock") + "\"\n" +
        "local.instance.counter.path = \"" + dir_.file("counter") + "\"\n" +
        "local.plugindir.path = \"" + dir_.file("plugins") + "\"\n" +
        "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
        "logfile.loglevel = \"Debug\"\n"
        "service.dwp.port = \"" + std::to_string(port_) + "\"\n" +
        (address.empty() ? "" : "service.dwp.listenaddr = \"" + address + "\"\n") +
        "service.dwp.numprocesses = \"1\"\n"
        "service.dwp.maxthreads = \"16\"\n"
        "service.dwp.ldap.enable = \"no\"\n" +
        (extra.find("service.dwp.admin.") == std::string::npos
             ? std::string("service.dwp.admin.userid = \"") + kAdmin + "\"\n" +
                   "service.dwp.admin.cred = \"" + kCred + "\"\n"
             : std::string()) +
        "caldb.berkeleydb.homedir.path = \"" + dir_.file("db") + "\"\n"
        "caldb.serveralarms = \"no\"\n" + extra;
    ovktest::WriteFile(dir_.file("config/ovk.conf"), conf, 0644);
    if (create_store) CreateStore();
  }
  ~Server() { Stop(); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void Start() {
    ASSERT_NO_FATAL_FAILURE(Spawn({}, false));
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] {
          return ovktest::ReadFile(dir_.file("config/pidfile.dwp")).find("ready") !=
                 std::string::npos;
        },
        60s))
        << Log();
    if (!listener_) {
      port_ = ovktest::ListeningPort(child_->pid());
      ASSERT_NE(port_, 0) << Log();
    }
    // The master listens before it is ready: a connection made from now on waits in
    // the backlog until a worker takes it.
  }

  // Runs the daemon with args to its end: its exit status, nullopt when it did not end.
  // With own_sockets it is handed no socket and binds service.dwp.port itself.
  std::optional<ovktest::ExitStatus> Run(const std::vector<std::string>& args,
                                         bool own_sockets = false) {
    Spawn(args, own_sockets);
    if (!child_) return std::nullopt;
    auto st = child_->Wait(60s);
    child_.reset();
    return st;
  }

  // SIGTERM and the exit status (nullopt when it did not end in time); the daemon's
  // processes ended without a sanitizer report. The fixture's copy of the socket is
  // closed too, so that the stopped server's port refuses connections.
  std::optional<ovktest::ExitStatus> Stop() {
    if (!child_) return std::nullopt;
    child_->Signal(SIGTERM);
    auto st = child_->Wait(40s);
    child_.reset();
    listener_.reset();
    std::string err = ovktest::ReadFile(dir_.file("stderr"));
    for (const char* report : {"Sanitizer", "runtime error"})
      EXPECT_EQ(err.find(report), std::string::npos) << err;
    return st;
  }
  bool running() { return child_ && child_->running(); }
  ovktest::Child* child() { return child_.get(); }

  Reply Get(const std::string& target) { return Connection(address_, port_).Request("GET", target); }
  Reply Head(const std::string& target) {
    return Connection(address_, port_).Request("HEAD", target);
  }
  Reply Post(const std::string& target, const std::string& body) {
    return Connection(address_, port_).Request("POST", target, body);
  }
  Reply PostForm(const std::string& target, const std::string& form) {
    return Connection(address_, port_)
        .Request("POST", target, form, 20000, "application/x-www-form-urlencoded");
  }
  // A session id of a login with the administrator's credentials ("" when refused).
  std::string Login() {
    Reply r = Get(std::string("/login.dwp?user=") + kAdmin + "&password=dwp-secret%26x%3D1" +
                  "&iVersion=1.0.0");
    return r.body.size() > 8 && r.body.compare(0, 8, "20     0") == 0 ? r.body.substr(8) : "";
  }

  // Calendars owned by their own ids, written into the store before the start.
  void AddCalendars(const std::vector<std::string>& calids) {
    ovktest::TestConfig config;
    config.Set("local.instancedir", dir_.path())
        .Set("caldb.berkeleydb.homedir.path", dir_.file("db"))
        .Set("caldb.serveralarms", "no");
    ASSERT_EQ(NS_OK, zrapi_init(dir_.file("plugins").c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
    for (const std::string& calid : calids) {
      CALDB_CALPROPS* c = nullptr;
      ASSERT_EQ(0, caldb_NewCalProps(nullptr, calid.c_str(), &c));
      c->primaryowner = strdup(calid.c_str());
      EXPECT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
      caldb_FreeCalProps(&c);
    }
    caldb_CloseDB(nullptr);
    zrapi_uninit();
  }

  std::string Log() const {
    return ovktest::ReadFile(dir_.file("stderr")) + ovktest::ReadFile(dir_.file("logs/dwpd.log"));
  }
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  // Starts ./ledgerd with args, as the service user when run as root, handed the
  // fixture's socket unless own_sockets.
  void Spawn(const std::vector<std::string>& args, bool own_sockets) {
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
    std::vector<std::string> argv = {"./ledgerd"};
    if (listener_ && !own_sockets) {
      o.inherit_fds = {listener_->fd()};
      argv.insert(argv.end(), {"-d", std::to_string(listener_->fd())});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<ovktest::Child>(argv, o);
  }

  // The store's environment made here first, so that the daemon's processes only open
  // it.
  void CreateStore() {
    ovktest::TestConfig config;
    config.Set("local.instancedir", dir_.path())
        .Set("caldb.berkeleydb.homedir.path", dir_.file("db"))
        .Set("caldb.serveralarms", "no");
    ASSERT_EQ(NS_OK, zrapi_init(dir_.file("plugins").c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
    caldb_CloseDB(nullptr);
    zrapi_uninit();
  }

  ovktest::TempDir dir_;
  std::string address_;
  std::optional<ovktest::LoopbackListener> listener_;
  int port_ = 0;
  std::unique_ptr<ovktest::Child> child_;
};

// "20" and the status as the server frames it.
inline std::string Head(int status) {
  char head[16];
  snprintf(head, sizeof head, "20%6d", status);
  return head;
}

}  // namespace ledgertest
