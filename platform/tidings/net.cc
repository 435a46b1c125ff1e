// Connecting to the broker with a bound, and the liveness probe.
#include "internal/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tidings.h"

namespace tidings::net {
namespace {

// The instance's credential from TIDINGS_SECRET_FILE, "" when there is none to read.
std::string Credential() {
  // With O_NOFOLLOW a symbolic link at this path fails to open and counts as no credential.
  int fd = open(TIDINGS_SECRET_FILE, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  // A token has at most 64 characters, so 80 bytes hold one with its line ends. Eighty characters
  // without a line end fail IsToken and give an empty credential.
  char buf[80];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return {};
  std::string token(buf, size_t(n));
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
  return wire::IsToken(token) ? token : std::string();
}

// Waits for events on fd (and for abort_fd to become readable) until deadline.
// 1 ready, 0 time-out, -1 aborted or poll failed.
int WaitFor(int fd, short events, int abort_fd, Clock::time_point deadline) {
  while (true) {
    pollfd p[2] = {{fd, events, 0}, {abort_fd, POLLIN, 0}};
    int n = poll(p, abort_fd >= 0 ? 2 : 1, MillisUntil(deadline));
    // The time left is worked out again from the deadline, so signals do not lengthen the wait.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    // Looked at before fd, so an abort wins when both are ready.
    if (abort_fd >= 0 && (p[1].revents & POLLIN)) return -1;
    if (n == 0) {
      // Zero from poll may only mean that the cap in MillisUntil was reached: with 150 seconds to
      // go, the first two waits end after 60 seconds each and the loop goes on.
      if (Clock::now() >= deadline) return 0;
      continue;
    }
    return 1;
  }
}

// Connects, sends HELLO and reads SESSION under one shared deadline. On kOk the caller owns the
// descriptor; the failing returns after socket() close it through fail.
Greet TryAddress(const sockaddr_in& addr, Clock::time_point deadline, int abort_fd, int* out_fd,
                 std::string* sid, wire::Reader* reader) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Greet::kRefused;
  auto fail = [fd](Greet g) {
    close(fd);
    return g;
  };
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return fail(Greet::kRefused);
    int w = WaitFor(fd, POLLOUT, abort_fd, deadline);
    if (w < 0) return fail(Greet::kAborted);
    if (w == 0) return fail(Greet::kTimeout);
    int err = 0;
    socklen_t len = sizeof err;
    // A failed connect also wakes the poll, so SO_ERROR decides whether the connection was really
    // made.
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
      return fail(Greet::kRefused);
  }
  std::string hello = wire::Hello(Credential());
  size_t sent = 0;
  while (sent < hello.size()) {
    // May take only part of the greeting, hence the loop. MSG_NOSIGNAL turns a closed peer into an
    // error return instead of SIGPIPE.
    ssize_t n = send(fd, hello.data() + sent, hello.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      int w = WaitFor(fd, POLLOUT, abort_fd, deadline);
      if (w < 0) return fail(Greet::kAborted);
      if (w == 0) return fail(Greet::kTimeout);
      continue;
    }
    return fail(Greet::kRefused);
  }
  while (true) {
    wire::Frame f;
    std::string error;
    // The reader is asked before each recv, so a greeting that arrives in pieces is put together
    // over several rounds. Bytes behind the SESSION frame stay in the reader for the caller.
    auto st = reader->Next(&f, &error);
    if (st == wire::Reader::Status::kError) return fail(Greet::kRefused);
    if (st == wire::Reader::Status::kFrame) {
      if (f.verb != "SESSION" || !wire::IsToken(f.args[0])) return fail(Greet::kRefused);
      *sid = f.args[0];
      *out_fd = fd;
      return Greet::kOk;
    }
    int w = WaitFor(fd, POLLIN, abort_fd, deadline);
    if (w < 0) return fail(Greet::kAborted);
    if (w == 0) return fail(Greet::kTimeout);
    char buf[512];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return fail(Greet::kRefused);  // closed without greeting: refused
    reader->Feed(buf, size_t(n));
  }
}

}  // namespace

int MillisUntil(Clock::time_point t) {
  auto now = Clock::now();
  if (t <= now) return 0;
  // The cast rounds down, so one is added: 12.7 ms gives 13, and 0.4 ms gives 1 rather than a zero
  // that would make the poll loop spin until the deadline.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
  return ms > 60000 ? 60000 : int(ms);
}

Greet ConnectAndGreet(const std::string& host, uint16_t port, Clock::time_point deadline,
                      int abort_fd, int* fd, std::string* sid, wire::Reader* reader) {
  if (host.empty() || port == 0) return Greet::kRefused;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return Greet::kRefused;
  Greet last = Greet::kRefused;
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    sockaddr_in addr;
    // The hints ask for AF_INET only, so each result is a sockaddr_in. The port is filled in here
    // because getaddrinfo was given no service.
    memcpy(&addr, ai->ai_addr, sizeof addr);
    addr.sin_port = htons(port);
    last = TryAddress(addr, deadline, abort_fd, fd, sid, reader);
    // Only a refusal moves on to the next address. A time-out ends the search because the deadline
    // is shared by all of them.
    if (last == Greet::kOk || last == Greet::kAborted || last == Greet::kTimeout) break;
  }
  freeaddrinfo(res);
  return last;
}

}  // namespace tidings::net

// Returns 0 when the broker greets in time, 1 on a time-out and ENS_ERR_CONNECT for everything
// else, exceptions included. A timeout of 0 counts as one second.
extern "C" int ens_ping(const char* host, unsigned short port, unsigned short timeout) {
  using namespace tidings;
  if (!host) return ENS_ERR_CONNECT;
  try {
    auto deadline = net::Clock::now() + std::chrono::seconds(timeout ? timeout : 1);
    int fd = -1;
    std::string sid;
    wire::Reader reader;
    switch (net::ConnectAndGreet(host, port, deadline, -1, &fd, &sid, &reader)) {
      case net::Greet::kOk: {
        // The goodbye is best effort: the greeting has already answered the probe, so the result
        // of the send is ignored.
        std::string bye = wire::Logout("0000");
        (void)!send(fd, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        close(fd);
        return 0;
      }
      case net::Greet::kTimeout:
        return 1;
      default:
        return ENS_ERR_CONNECT;
    }
  } catch (...) {
    return ENS_ERR_CONNECT;
  }
}
