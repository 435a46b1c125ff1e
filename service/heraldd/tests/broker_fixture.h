// The real heraldd on 127.0.0.1, and a raw ENP/1 peer that speaks the frames itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace heraldtest {

using namespace std::chrono_literals;

class Broker {
 public:
  // env: the broker's settings (ListenPort defaults to 127.0.0.1 and a free port).
  // instance: the broker of an instance, started with -c config/ovk.conf in a directory
  // that its user owns, as the watcher starts it.
  explicit Broker(std::map<std::string, std::string> env = {},
                  std::vector<std::string> args = {}, bool instance = false)
      : port_(ovktest::FreeLoopbackPort()) {
    if (!env.count("ListenPort")) env["ListenPort"] = "127.0.0.1:" + std::to_string(port_);
    if (geteuid() == 0 && !env.count("XQMUser")) env["XQMUser"] = "ovktest";
    if (instance) {
      mkdir(dir_.file("config").c_str(), 0755);
      ovktest::WriteFile(dir_.file("config/ovk.conf"), "", 0644);
      uid_t uid = 0;
      gid_t gid = 0;
      if (geteuid() == 0 && ovktest::ServiceUser(&uid, &gid))
        ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                          dir_.path());
      args.insert(args.begin(), {"-c", "config/ovk.conf"});
    }
    ovktest::Child::Options o;
    o.cwd = dir_.path();
    o.env = env;
    o.stderr_path = dir_.file("stderr");
    std::vector<std::string> argv = {OVK_HERALDD, "-m", OVK_WHISPER};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<ovktest::Child>(argv, o);
  }
  ~Broker() { Stop(); }

  bool WaitReady() { return ovktest::WaitForPort(port_, 10s); }
  // SIGTERM and the exit status; nullopt when it did not end.
  std::optional<ovktest::ExitStatus> Stop() {
    if (!child_) return std::nullopt;
    child_->Signal(SIGTERM);
    auto st = child_->Wait(20s);
    child_.reset();
    std::string err = Log();
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
      EXPECT_EQ(std::string::npos, err.find(report)) << err;
    return st;
  }
  ovktest::Child* child() { return child_.get(); }
  int port() const { return port_; }
  std::string Log() const { return ovktest::ReadFile(dir_.file("stderr")); }
  // The instance's credential as the broker made it ("" when there is none).
  std::string Credential() const {
    std::string text = ovktest::ReadFile(dir_.file("config/ens.secret"));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  const ovktest::TempDir& dir() const { return dir_; }

 private:
  ovktest::TempDir dir_{"heraldd"};
  int port_;
  std::unique_ptr<ovktest::Child> child_;
};

// One frame as the broker sent it.
struct Frame {
  std::string verb;
  std::vector<std::string> args;
  std::string ref, tag, body;
};

// An ENP/1 client written out by hand, so every frame is the test's.
class RawPeer {
 public:
  // Connects from source (a loopback address) to to:port.
  RawPeer(int port, const char* source = "127.0.0.1", const char* to = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in src{};
    src.sin_family = AF_INET;
    inet_pton(AF_INET, source, &src.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&src), sizeof src);
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, to, &dst.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0;
  }
  ~RawPeer() {
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }

  // HELLO (with a credential when given); the session id, or "" when the broker closed
  // the connection instead.
  std::string Hello(const std::string& credential = "") {
    Send(credential.empty() ? "HELLO ENP/1\n" : "HELLO ENP/1 " + credential + "\n");
    Frame f;
    if (!Read(&f) || f.verb != "SESSION") return "";
    return f.args[0];
  }
  void Send(const std::string& bytes) { (void)!send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void Subs(const std::string& id, const std::string& ref) {
    Send("SUBS " + id + " " + std::to_string(ref.size()) + "\n" + ref);
  }
  void Unsu(const std::string& id, const std::string& ref) {
    Send("UNSU " + id + " " + std::to_string(ref.size()) + "\n" + ref);
  }
  void Ntfy(const std::string& id, const std::string& ref, const std::string& body) {
    Send("NTFY " + id + " " + std::to_string(ref.size()) + " 0 " + std::to_string(body.size()) +
         "\n" + ref + body);
  }
  // The status of the REPLY to id; -1000 when something else or nothing came.
  int Reply(const std::string& id) {
    Frame f;
    if (!Read(&f) || f.verb != "REPLY" || f.args[0] != id) return -1000;
    return std::stoi(f.args[1]);
  }
  // The next frame within the limit; false at the end of the stream or time-out.
  bool Read(Frame* out, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        Frame f;
        std::string line = buf_.substr(0, nl);
        for (size_t p = 0;;) {
          size_t sp = line.find(' ', p);
          f.args.push_back(line.substr(p, sp == std::string::npos ? sp : sp - p));
          if (sp == std::string::npos) break;
          p = sp + 1;
        }
        f.verb = f.args[0];
        f.args.erase(f.args.begin());
        size_t lens[3] = {0, 0, 0};
        if (f.verb == "DELIVER" && f.args.size() == 5)
          for (int i = 0; i < 3; i++) lens[i] = std::stoul(f.args[2 + i]);
        size_t need = nl + 1 + lens[0] + lens[1] + lens[2];
        if (buf_.size() >= need) {
          size_t p = nl + 1;
          f.ref = buf_.substr(p, lens[0]);
          f.tag = buf_.substr(p + lens[0], lens[1]);
          f.body = buf_.substr(p + lens[0] + lens[1], lens[2]);
          buf_.erase(0, need);
          *out = f;
          return true;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      end - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      pollfd p = {fd_, POLLIN, 0};
      if (poll(&p, 1, int(left)) <= 0) return false;
      char chunk[4096];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buf_.append(chunk, size_t(n));
    }
  }
  // True once the broker has closed the connection (within the limit).
  bool Closed(std::chrono::milliseconds limit = 10s) {
    Frame f;
    while (Read(&f, limit)) {
    }
    pollfd p = {fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    return recv(fd_, &c, 1, MSG_DONTWAIT) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buf_;
};

}  // namespace heraldtest
