// A loopback TCP relay that records what clients send: it listens on 127.0.0.1 (a
// port the kernel picks), forwards every connection to a target address and port,
// and keeps the bytes of the client side, so that a test can read the requests a
// client put on the wire.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovktest {

class TcpRelay {
 public:
  TcpRelay(const std::string& address, int port) : address_(address), port_(port) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    socklen_t len = sizeof sa;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
      close(listen_);
      listen_ = -1;
      return;
    }
    own_port_ = ntohs(sa.sin_port);
    accepter_ = std::thread([this] { Accept(); });
  }
  ~TcpRelay() {
    stop_ = true;
    if (accepter_.joinable()) accepter_.join();
    for (std::thread& t : pumps_) t.join();
    if (listen_ >= 0) close(listen_);
  }
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  bool ok() const { return listen_ >= 0; }
  int port() const { return own_port_; }
  // Everything the clients sent so far, connections one after another.
  std::string Sent() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string all;
    for (const std::string& c : sent_) all += c;
    return all;
  }
  // The request lines ("METHOD target HTTP/1.1") of the requests sent, connection by
  // connection; a body is skipped by its Content-Length.
  std::vector<std::string> RequestLines() {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::string& c : sent_) {
      size_t at = 0;
      for (size_t end; (end = c.find("\r\n\r\n", at)) != std::string::npos;) {
        const std::string head = c.substr(at, end - at);
        out.push_back(head.substr(0, head.find("\r\n")));
        size_t length = 0;
        size_t cl = head.find("Content-Length:");
        if (cl != std::string::npos) length = strtoul(head.c_str() + cl + 15, nullptr, 10);
        at = end + 4 + length;
      }
    }
    return out;
  }

 private:
  void Accept() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int client = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(static_cast<uint16_t>(port_));
      inet_pton(AF_INET, address_.c_str(), &to.sin_addr);
      if (connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(server);
        close(client);
        continue;
      }
      size_t index;
      {
        std::lock_guard<std::mutex> hold(lock_);
        index = sent_.size();
        sent_.emplace_back();
      }
      pumps_.emplace_back([this, client, server, index] { Pump(client, server, index); });
    }
  }

  void Pump(int client, int server, size_t index) {
    char buf[16384];
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, 50) <= 0) continue;
      bool open = true;
      for (int i = 0; i < 2 && open; i++) {
        if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
        if (n <= 0) {
          open = false;
          break;
        }
        if (i == 0) {
          std::lock_guard<std::mutex> hold(lock_);
          sent_[index].append(buf, static_cast<size_t>(n));
        }
        int to = i == 0 ? server : client;
        open = send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
      }
      if (!open) break;
    }
    close(client);
    close(server);
  }

  std::string address_;
  int port_;
  int listen_ = -1;
  int own_port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread accepter_;
  std::vector<std::thread> pumps_;  // touched by the accepting thread only, then joined
  std::mutex lock_;
  std::vector<std::string> sent_;  // one per connection
};

}  // namespace ovktest
