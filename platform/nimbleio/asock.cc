// Asynchronous sockets: blocking and non-blocking transfers, readiness waits on the
// dispatcher's epoll set, connects, accepts and background writes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>

#include "internal/dispatch.h"

namespace nimbleio {
namespace {

Wait& WaitOf(ASock* s, Dir dir) { return dir == Dir::kRead ? s->rd : s->wr; }

void UpdateMask(GDispCx* cx, ASock* s) {
  uint32_t mask =
      (s->rd.active() ? uint32_t{EPOLLIN} : 0u) | (s->wr.active() ? uint32_t{EPOLLOUT} : 0u);
  if (mask == s->mask && (mask != 0) == s->in_epoll) return;
  epoll_event ev{};
  ev.events = mask;
  ev.data.u64 = s->reg;
  if (mask == 0) {
    // A registered socket reports hang-ups even with no interest: keep it out.
    if (s->in_epoll) epoll_ctl(cx->epfd, EPOLL_CTL_DEL, s->fd, &ev);
    s->in_epoll = false;
  } else if (s->in_epoll) {
    epoll_ctl(cx->epfd, EPOLL_CTL_MOD, s->fd, &ev);
  } else if (epoll_ctl(cx->epfd, EPOLL_CTL_ADD, s->fd, &ev) == 0) {
    s->in_epoll = true;
  }
  s->mask = mask;
}

void ClearWait(GDispCx* cx, ASock* s, Dir dir) {
  Wait& w = WaitOf(s, dir);
  if (w.timed) cx->timers.erase(w.timer);
  w = Wait{};
}

// Ends a wait: its function becomes ready with err as the asynchronous error.
void Complete(GDispCx* cx, ASock* s, Dir dir, int err) {
  Wait w = WaitOf(s, dir);
  ClearWait(cx, s, dir);
  UpdateMask(cx, s);
  PushJob(cx, Job{w.d, w.fn, w.arg, err, nullptr});
}

// Writes what the socket takes without waiting; true when finished (err set on failure).
bool ContinueWrite(ASock* s, Wait& w, int* err) {
  while (w.done < w.len) {
    ssize_t n = send(s->fd, w.buf + w.done, w.len - w.done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      w.done += static_cast<int>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      *err = n < 0 ? errno : EPIPE;
      s->last_error = *err;
      return true;
    }
  }
  *err = 0;
  return true;
}

int Arm(ASock* s, GDisp* d, Dir dir, WaitKind kind, GDispFunc fn, void* arg,
        const char* buf = nullptr, int len = 0, int done = 0) {
  GDispCx* cx = d->cx;
  std::lock_guard<std::mutex> lk(cx->mu);
  if (d->deleting || (s->cx && s->cx != cx)) {
    s->last_error = EINVAL;
    return -1;
  }
  Wait& w = WaitOf(s, dir);
  if (w.active()) {
    s->last_error = EBUSY;
    return -1;
  }
  if (!s->cx) {
    s->cx = cx;
    s->reg = cx->next_reg++;
    cx->socks[s->reg] = s;
  }
  w.kind = kind;
  w.d = d;
  w.fn = fn;
  w.arg = arg;
  w.buf = buf;
  w.len = len;
  w.done = done;
  int timeout = dir == Dir::kRead ? s->read_timeout.load() : s->write_timeout.load();
  if (timeout >= 0 && kind != WaitKind::kAcceptable) {
    w.timed = true;
    w.timer = AddTimer(cx, Clock::now() + std::chrono::milliseconds(timeout),
                       TimerEntry{d, nullptr, nullptr, s, dir});
  }
  UpdateMask(cx, s);
  return 0;
}

// Waits until fd is ready for events or the time-out passes; 0, or the errno value.
int WaitReady(int fd, short events, int timeout) {
  pollfd p{fd, events, 0};
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
  for (;;) {
    int left = -1;
    if (timeout >= 0) {
      auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      left = ms < 0 ? 0 : static_cast<int>(std::min<long long>(ms, INT_MAX));
    }
    int r = poll(&p, 1, left);
    if (r > 0) return 0;
    if (r == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

ASock* Wrap(int fd) {
  auto* s = new (std::nothrow) ASock;
  if (!s) {
    close(fd);
    return nullptr;
  }
  s->fd = fd;
  return s;
}

}  // namespace

void HandleSocketEvent(GDispCx* cx, ASock* s, uint32_t events) {
  bool failed = events & (EPOLLERR | EPOLLHUP);
  if (s->rd.active() && (failed || (events & (EPOLLIN | EPOLLRDHUP)))) {
    Complete(cx, s, Dir::kRead, 0);
  }
  if (!s->wr.active() || !(failed || (events & EPOLLOUT))) return;
  switch (s->wr.kind) {
    case WaitKind::kConnect: {
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(s->fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
      if (err) s->last_error = err;
      Complete(cx, s, Dir::kWrite, err);
      break;
    }
    case WaitKind::kAsyncWrite: {
      int err = 0;
      if (ContinueWrite(s, s->wr, &err)) Complete(cx, s, Dir::kWrite, err);
      break;
    }
    default:
      Complete(cx, s, Dir::kWrite, 0);
  }
}

void HandleWaitTimeout(GDispCx* cx, ASock* s, Dir dir) {
  Wait& w = WaitOf(s, dir);
  if (!w.active()) return;
  w.timed = false;  // its timer is the one firing
  s->last_error = ETIMEDOUT;
  Complete(cx, s, dir, ETIMEDOUT);
}

void CancelWaitsOf(GDispCx* cx, GDisp* d) {
  for (auto& [reg, s] : cx->socks) {
    bool changed = false;
    for (Dir dir : {Dir::kRead, Dir::kWrite}) {
      if (WaitOf(s, dir).active() && WaitOf(s, dir).d == d) {
        ClearWait(cx, s, dir);
        changed = true;
      }
    }
    if (changed) UpdateMask(cx, s);
  }
}

void DetachSocket(GDispCx* cx, ASock* s) {
  ClearWait(cx, s, Dir::kRead);
  ClearWait(cx, s, Dir::kWrite);
  if (s->in_epoll) epoll_ctl(cx->epfd, EPOLL_CTL_DEL, s->fd, nullptr);
  s->in_epoll = false;
  s->mask = 0;
  s->cx = nullptr;
  s->reg = 0;
}

}  // namespace nimbleio

using namespace nimbleio;

extern "C" {

ASock* ASock_New(void) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return Wrap(fd);
}

ASock* ASock_NewBound(const char* address, int port) {
  if (port < 0 || port > 65535) return nullptr;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_ANY);
  if (address && *address && inet_pton(AF_INET, address, &sa.sin_addr) != 1) return nullptr;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, SOMAXCONN) != 0) {
    close(fd);
    return nullptr;
  }
  return Wrap(fd);
}

int ASock_Delete(ASock* s, int close_it) {
  if (!s) return -1;
  if (GDispCx* cx = s->cx) {
    std::lock_guard<std::mutex> lk(cx->mu);
    cx->socks.erase(s->reg);
    DetachSocket(cx, s);
  }
  if (close_it) close(s->fd);
  delete s;
  return 0;
}

int ASock_SetBlockingMode(ASock* s, int blocking) {
  if (!s) return -1;
  s->blocking = blocking ? 1 : 0;
  return 0;
}

int ASock_SetReadTimeout(ASock* s, int milliseconds) {
  if (!s) return -1;
  s->read_timeout = milliseconds < 0 ? -1 : milliseconds;
  return 0;
}

int ASock_SetWriteTimeout(ASock* s, int milliseconds) {
  if (!s) return -1;
  s->write_timeout = milliseconds < 0 ? -1 : milliseconds;
  return 0;
}

int ASock_GetLastError(ASock* s) { return s ? s->last_error.load() : EINVAL; }

int ASock_GetDescriptor(ASock* s) { return s ? s->fd : -1; }

int ASock_Connect(ASock* s, GDisp* d, const void* address, int length, GDispFunc fn, void* arg) {
  if (!s || !d || !address || length <= 0 || !fn) return EINVAL;
  int r;
  do {
    r = connect(s->fd, static_cast<const sockaddr*>(address), static_cast<socklen_t>(length));
  } while (r != 0 && errno == EINTR);
  if (r == 0) {
    std::lock_guard<std::mutex> lk(d->cx->mu);
    if (d->deleting) return EINVAL;
    PushJob(d->cx, Job{d, fn, arg, 0, nullptr});
    return 0;
  }
  if (errno != EINPROGRESS) {
    s->last_error = errno;
    return errno;
  }
  if (Arm(s, d, Dir::kWrite, WaitKind::kConnect, fn, arg) != 0) return s->last_error;
  return 0;
}

int ASock_Send(ASock* s, const void* buffer, int length) {
  if (!s || (!buffer && length > 0) || length < 0) return -2;
  const char* p = static_cast<const char*>(buffer);
  int sent = 0;
  bool blocking = s->blocking;
  while (sent < length) {
    ssize_t n = send(s->fd, p + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    int err = n < 0 ? errno : EPIPE;
    if (blocking && (err == EAGAIN || err == EWOULDBLOCK)) {
      err = WaitReady(s->fd, POLLOUT, s->write_timeout);
      if (err == 0) continue;
    }
    s->last_error = err;
    break;
  }
  return sent > 0 || length == 0 ? sent : -2;
}

int ASock_Recv(ASock* s, void* buffer, int length) {
  if (!s || !buffer || length <= 0) return -2;
  for (;;) {
    ssize_t n = recv(s->fd, buffer, length, MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    int err = errno;
    if (s->blocking && (err == EAGAIN || err == EWOULDBLOCK)) {
      err = WaitReady(s->fd, POLLIN, s->read_timeout);
      if (err == 0) continue;
    }
    s->last_error = err;
    return -2;
  }
}

int ASock_Readable(ASock* s, GDisp* d, GDispFunc fn, void* arg) {
  if (!s || !d || !fn) return -1;
  return Arm(s, d, Dir::kRead, WaitKind::kReadable, fn, arg);
}

int ASock_Writeable(ASock* s, GDisp* d, GDispFunc fn, void* arg) {
  if (!s || !d || !fn) return -1;
  return Arm(s, d, Dir::kWrite, WaitKind::kWriteable, fn, arg);
}

int ASock_Acceptable(ASock* s, GDisp* d, GDispFunc fn, void* arg) {
  if (!s || !d || !fn) return -1;
  return Arm(s, d, Dir::kRead, WaitKind::kAcceptable, fn, arg);
}

ASock* ASock_Accept(ASock* s, void* address, int* length) {
  if (!s) return nullptr;
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  int fd;
  do {
    fd = accept4(s->fd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    s->last_error = errno;
    return nullptr;
  }
  if (address && length && *length > 0) {
    int n = std::min<int>(*length, static_cast<int>(len));
    memcpy(address, &ss, n);
    *length = n;
  }
  return Wrap(fd);
}

int ASock_AsyncRead(ASock* s, GDisp* d, void* buffer, int length, GDispFunc fn, void* arg) {
  if (!s || !d || !buffer || length <= 0 || !fn) return -2;
  for (;;) {
    ssize_t n = recv(s->fd, buffer, length, MSG_DONTWAIT);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) {
      s->last_error = 0;
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Arm(s, d, Dir::kRead, WaitKind::kReadable, fn, arg) != 0) return -2;
      s->last_error = EWOULDBLOCK;
      return 0;
    }
    s->last_error = errno;
    return -2;
  }
}

int ASock_AsyncWrite(ASock* s, GDisp* d, const void* buffer, int length, GDispFunc fn, void* arg) {
  if (!s || !d || (!buffer && length > 0) || length < 0 || !fn) return -2;
  Wait w;
  w.buf = static_cast<const char*>(buffer);
  w.len = length;
  int err = 0;
  if (ContinueWrite(s, w, &err)) return err ? -2 : w.done;
  if (Arm(s, d, Dir::kWrite, WaitKind::kAsyncWrite, fn, arg, w.buf, w.len, w.done) != 0) {
    return -2;
  }
  return w.done;
}

}  // extern "C"
