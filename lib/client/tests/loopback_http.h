// Test fixtures of the HTTP client: a scripted HTTP server on 127.0.0.1 (one thread per
// connection), a dispatcher whose loop runs on its own thread, a logger writing into
// a temporary directory and configuration values set for one test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chttp.h"
#include "config.h"
#include "nimbleio.h"
#include "ovk_testsupport.h"
#include "qzlog.h"

namespace webclient_test {

// What the server does with one request.
struct Reply {
  std::vector<std::string> pieces;  // written one at a time, with a pause between
  bool close = false;               // close the connection afterwards
  bool silent = false;              // never answer (the connection stays open)
  bool close_at_once = false;       // close without answering
  bool reset = false;               // close afterwards with a reset, not an end of stream
  bool close_at_next = false;       // once the next request arrives, close without reading it
};

struct Seen {
  int connection;  // 0, 1, ... in accept order
  int index;       // requests before this one on its connection
  std::string text;
};

class LoopbackHttpServer {
 public:
  using Responder = std::function<Reply(const Seen&)>;

  explicit LoopbackHttpServer(Responder responder) : responder_(std::move(responder)) {
    for (int attempt = 0; attempt < 20 && fd_ < 0; attempt++) {
      port_ = ovktest::FreeLoopbackPort();
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(static_cast<uint16_t>(port_));
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd, 64) == 0) {
        fd_ = fd;
      } else {
        close(fd);
      }
    }
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  ~LoopbackHttpServer() {
    stop_ = true;
    acceptor_.join();
    close(fd_);
    {
      std::lock_guard<std::mutex> lk(mu_);
      for (int c : open_) shutdown(c, SHUT_RDWR);
    }
    for (auto& t : handlers_) t.join();
  }

  int port() const { return port_; }
  int connections() const { return accepted_.load(); }
  std::vector<Seen> requests() {
    std::lock_guard<std::mutex> lk(mu_);
    return seen_;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (auto& s : requests()) out.push_back(s.text);
    return out;
  }

  // A reply with a status line, the given headers, a Content-Length and the body.
  static std::string Response(const std::string& body, const std::string& headers = "") {
    return "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }

 private:
  void AcceptLoop() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      int number = accepted_++;
      std::lock_guard<std::mutex> lk(mu_);
      open_.push_back(c);
      handlers_.emplace_back([this, c, number] { Serve(c, number); });
    }
  }

  // One request: the headers, then as many body bytes as its Content-Length says.
  static bool ReadRequest(int c, std::string* buffered, std::string* out) {
    char buf[4096];
    for (;;) {
      size_t end = buffered->find("\r\n\r\n");
      if (end != std::string::npos) {
        bool post = buffered->compare(0, 5, "POST ") == 0;
        size_t want = end + 4 + (post ? ContentLength(buffered->substr(0, end + 2)) : 0);
        if (buffered->size() >= want) {
          *out = buffered->substr(0, want);
          buffered->erase(0, want);
          return true;
        }
      }
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) return false;
      buffered->append(buf, n);
    }
  }

  static size_t ContentLength(const std::string& head) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
      pos += 2;
      if (strncasecmp(head.c_str() + pos, "Content-Length:", 15) == 0) {
        return static_cast<size_t>(atoi(head.c_str() + pos + 15));
      }
    }
    return 0;
  }

  void Serve(int c, int number) {
    std::string buffered, request;
    for (int index = 0; !stop_ && ReadRequest(c, &buffered, &request); index++) {
      Seen seen{number, index, request};
      {
        std::lock_guard<std::mutex> lk(mu_);
        seen_.push_back(seen);
      }
      Reply r = responder_(seen);
      if (r.reset) {
        linger off{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &off, sizeof off);
      }
      if (r.close_at_once) break;
      if (r.silent) {
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      }
      for (size_t i = 0; i < r.pieces.size(); i++) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (write(c, r.pieces[i].data(), r.pieces[i].size()) < 0) break;
      }
      if (r.close_at_next) {
        // The close crosses the request on its way: the client found the connection
        // open and wrote, and the request is never read (unread data makes the close a
        // reset unless the end of stream goes first).
        pollfd p{c, POLLIN, 0};
        while (!stop_ && poll(&p, 1, 20) == 0) {
        }
        if (!r.reset) shutdown(c, SHUT_WR);
        break;
      }
      if (r.reset) {
        // What was written has reached the client: a reset throws away only what the
        // peer has not taken yet.
        int queued = 1;
        while (!stop_ && ioctl(c, SIOCOUTQ, &queued) == 0 && queued > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        break;
      }
      if (r.close) break;
    }
    std::lock_guard<std::mutex> lk(mu_);
    open_.erase(std::remove(open_.begin(), open_.end(), c), open_.end());
    close(c);
  }

  Responder responder_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> handlers_;
  std::vector<Seen> seen_;
};

// A dispatcher whose loop runs for the fixture's lifetime.
class RunningDispatcher {
 public:
  RunningDispatcher() : cx_(GDispCx_New(0, 16, 65536)) {
    thread_ = std::thread([this] { GDispCx_DispatchLoop(cx_); });
  }
  ~RunningDispatcher() {
    GDispCx_Shutdown(cx_);
    thread_.join();
    GDispCx_Delete(cx_);
  }
  GDispCx* cx() const { return cx_; }

 private:
  GDispCx* cx_;
  std::thread thread_;
};

// The default log of the process, at level Debug, in a temporary directory made once
// per process (the logger keeps its first directory); an instance sees the lines
// written since it was made.
class CapturedLog {
 public:
  CapturedLog() : start_(Whole().size()) {}
  std::string text() const { return Whole().substr(start_); }
  int Count(const std::string& needle) const {
    std::string t = text();
    int n = 0;
    for (size_t pos = 0; (pos = t.find(needle, pos)) != std::string::npos; pos += needle.size())
      n++;
    return n;
  }

 private:
  static const std::string& File() {
    static ovktest::TempDir dir("webclient-log");
    static const std::string file = [] {
      // The logger's cross-process mutex lives in the lock directory: keep it here.
      config_cache* previous = config_getdefaultcache();
      config_cache* cache = config_newcache();
      std::string lockdir = dir.file("lock");
      char* values[] = {const_cast<char*>(lockdir.c_str()), nullptr};
      config_set_values(cache, "local.instance.lockdir.path", values, 0, 0);
      config_setdefaultcache(cache);
      qzlog_option options[] = {
          {const_cast<char*>("logdir"), const_cast<char*>(dir.path().c_str())},
          {const_cast<char*>("servicename"), const_cast<char*>("webclient")},
          {const_cast<char*>("loglevel"), const_cast<char*>("Debug")},
          {nullptr, nullptr}};
      qzlog_config(nullptr, options);
      config_setdefaultcache(previous);
      config_freecache(cache);
      return dir.file("webclient");
    }();
    return file;
  }
  static std::string Whole() {
    return ovktest::FileExists(File()) ? ovktest::ReadFile(File()) : std::string();
  }
  size_t start_;
};

// Configuration values for the time of one test, in the default cache.
class Settings {
 public:
  Settings() : cache_(config_newcache()), previous_(config_getdefaultcache()) {
    config_setdefaultcache(cache_);
  }
  ~Settings() {
    config_setdefaultcache(previous_);
    config_freecache(cache_);
  }
  void Set(const char* key, const char* value) {
    char* values[] = {const_cast<char*>(value), nullptr};
    config_set_values(cache_, key, values, 0, 0);
  }

 private:
  config_cache* cache_;
  config_cache* previous_;
};

}  // namespace webclient_test
