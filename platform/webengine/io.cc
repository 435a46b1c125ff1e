// Reads and writes of a connection, plain or SSL, on non-blocking descriptors.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>

#include <nspr/prerror.h>
#include <nspr/prio.h>

#include "internal/conn.h"

namespace webengine {
namespace {

// Waits until the descriptor can be written or the deadline passes.
bool WaitWritable(int fd, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLOUT, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return (p.revents & (POLLERR | POLLNVAL)) == 0;
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace

int ConnRecv(Conn* c, char* buffer, int size) {
  if (c->ssl) {
    int n = PR_Recv(c->ssl->fd, buffer, size, 0, PR_INTERVAL_NO_WAIT);
    if (n >= 0) return n;
    return PR_GetError() == PR_WOULD_BLOCK_ERROR ? -1 : -2;
  }
  for (;;) {
    ssize_t n = recv(c->fd, buffer, size, 0);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? -1 : -2;
  }
}

// The time-out bounds each wait for the peer to take more bytes, not the whole reply:
// a large reply read slowly but steadily is sent to its end.
bool ConnSend(Conn* c, const char* data, size_t length) {
  const auto patience = std::chrono::milliseconds(c->e ? c->e->settings.write_ms : kWriteTimeoutMs);
  auto deadline = Clock::now() + patience;
  while (length > 0) {
    int chunk = length > (1u << 20) ? (1 << 20) : static_cast<int>(length);
    long n;
    bool again;
    if (c->ssl) {
      n = PR_Send(c->ssl->fd, data, chunk, 0, PR_INTERVAL_NO_WAIT);
      again = n < 0 && PR_GetError() == PR_WOULD_BLOCK_ERROR;
    } else {
      n = send(c->fd, data, chunk, MSG_NOSIGNAL);
      again = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    }
    if (n > 0) {
      data += n;
      length -= n;
      deadline = Clock::now() + patience;
      continue;
    }
    if (!again || !WaitWritable(c->fd, deadline)) return false;
  }
  return true;
}

}  // namespace webengine
