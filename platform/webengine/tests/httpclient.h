// A blocking HTTP/1.1 client over 127.0.0.1 for the engine's tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace webtest {

struct Reply {
  int status = 0;  // 0: no reply (connection closed or timed out)
  std::string head;
  std::string body;
};

class Client {
 public:
  // source: the loopback address to connect from; the kernel's choice when NULL.
  explicit Client(int port, const char* source = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source != nullptr) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source, &from.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool Send(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      ssize_t n = send(fd_, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += n;
    }
    return true;
  }

  // Reads one reply framed by Content-length (or by the end of the stream).
  Reply Read(int timeout_ms = 10000) {
    Reply r;
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!Fill(timeout_ms)) return r;
    }
    r.head = buf_.substr(0, end + 4);
    buf_.erase(0, end + 4);
    r.status = atoi(r.head.c_str() + r.head.find(' ') + 1);
    if (r.status >= 100 && r.status < 200) return r;  // an interim reply has no body
    std::string lower = r.head;
    for (char& ch : lower) ch = static_cast<char>(tolower(ch));
    size_t cl = lower.find("\ncontent-length:");
    if (cl == std::string::npos) {
      while (Fill(timeout_ms)) {
      }
      r.body = buf_;
      buf_.clear();
      return r;
    }
    size_t want = strtoul(lower.c_str() + cl + 16, nullptr, 10);
    while (buf_.size() < want) {
      if (!Fill(timeout_ms)) break;
    }
    r.body = buf_.substr(0, want);
    buf_.erase(0, std::min(want, buf_.size()));
    return r;
  }

  Reply Get(const std::string& target, const std::string& extra = "") {
    if (!Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n")) return {};
    return Read();
  }

  // True when the server closed the connection (end of stream) within the time.
  bool ClosedByPeer(int timeout_ms) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) <= 0) return false;
      char c[4096];
      ssize_t n = recv(fd_, c, sizeof c, 0);
      if (n <= 0) return true;
    }
  }

  int fd() const { return fd_; }

 private:
  bool Fill(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char c[16384];
    ssize_t n = recv(fd_, c, sizeof c, 0);
    if (n <= 0) return false;
    buf_.append(c, n);
    return true;
  }

  int fd_ = -1;
  std::string buf_;
};

// The value of name=value in a test program's reply body (fields apart by spaces, the
// last ended by a space or a line end); "" when absent.
inline std::string Field(const std::string& body, const std::string& name) {
  size_t at = body.rfind(name + "=", 0) == 0 ? 0 : body.find(" " + name + "=");
  if (at == std::string::npos) return "";
  if (body[at] == ' ') at++;
  size_t end = body.find_first_of(" \n", at);
  return body.substr(at + name.size() + 1, end - at - name.size() - 1);
}

}  // namespace webtest
