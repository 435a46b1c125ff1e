// What the library's tests share: the library started with its output in a temporary
// file, and a scripted HTTP peer on 127.0.0.1 that records what it is sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <prio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/loadpilot_internal.h"
#include "loadpilotshared.h"
#include "ovk_testsupport.h"

namespace lptest {

// Lines handed to the command callback.
inline std::vector<std::string>& CallbackLines() {
  static std::vector<std::string> lines;
  return lines;
}

inline int RecordLine(void*, const char* line) {
  CallbackLines().push_back(line);
  return 0;
}

// The library initialised with its output in a file of a temporary directory.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    out_path_ = dir_.file("out.txt");
    out_ = PR_Open(out_path_.c_str(), PR_RDWR | PR_CREATE_FILE | PR_TRUNCATE, 0600);
    ASSERT_NE(out_, nullptr);
    CallbackLines().clear();
    ASSERT_EQ(0, loadpilotshared_init(RecordLine, nullptr, out_));
    setLPRigHost("127.0.0.1", &gLPRig);
  }
  void TearDown() override {
    loadpilotshared_exit();
    lp::fd_stdout = nullptr;
    PR_Close(out_);
  }
  // Everything the library printed so far.
  std::string Output() const { return ovktest::ReadFile(out_path_); }

  ovktest::TempDir dir_{"loadpilot"};
  std::string out_path_;
  PRFileDesc* out_ = nullptr;
};

// Accepts connections on 127.0.0.1 and answers each request (a head and, by
// Content-length, a body) with the reply of reply_for(request).
class Peer {
 public:
  explicit Peer(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    listen(fd_, 16);
    thread_ = std::thread([this] { Serve(); });
  }
  ~Peer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int port() const { return port_; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
  }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    std::vector<int> clients;
    std::vector<std::string> bufs;
    while (!stop_) {
      std::vector<pollfd> p{{fd_, POLLIN, 0}};
      for (int c : clients) p.push_back({c, POLLIN, 0});
      if (poll(p.data(), p.size(), 20) <= 0) continue;
      const size_t polled = p.size() - 1;  // a client accepted now is polled next round
      if (p[0].revents & POLLIN) {
        int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          clients.push_back(c);
          bufs.emplace_back();
          connections_++;
        }
      }
      for (size_t i = 0; i < polled; i++) {
        if (!(p[i + 1].revents & (POLLIN | POLLHUP))) continue;
        char b[4096];
        ssize_t n = recv(clients[i], b, sizeof b, 0);
        if (n <= 0) {
          close(clients[i]);
          clients[i] = -1;
          continue;
        }
        bufs[i].append(b, static_cast<size_t>(n));
        while (true) {
          size_t end = bufs[i].find("\r\n\r\n");
          if (end == std::string::npos) break;
          size_t body = 0;
          size_t cl = bufs[i].find("ength: ");
          if (cl != std::string::npos && cl < end) body = std::stoul(bufs[i].substr(cl + 7));
          if (bufs[i].size() < end + 4 + body) break;
          {
            std::lock_guard<std::mutex> g(mu_);
            requests_.push_back(bufs[i].substr(0, end + 4 + body));
          }
          bufs[i].erase(0, end + 4 + body);
          send(clients[i], reply_.data(), reply_.size(), MSG_NOSIGNAL);
        }
      }
      std::vector<int> keep;
      std::vector<std::string> keepb;
      for (size_t i = 0; i < clients.size(); i++)
        if (clients[i] >= 0) {
          keep.push_back(clients[i]);
          keepb.push_back(bufs[i]);
        }
      clients.swap(keep);
      bufs.swap(keepb);
    }
    for (int c : clients) close(c);
  }

  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mu_;
  std::vector<std::string> requests_;
};

// A complete reply with the given body lines.
inline std::string Reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-type: text/calendar\r\nContent-length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace lptest
