// Reads and writes that ride out interruptions and transient resource shortages.
#include <errno.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>

#include "torvo.h"

namespace {

bool Transient(int err) {
  return err == EINTR || err == ENOMEM || err == ENOSR || err == ENOBUFS;
}

// Elements passed to one writev; halved (for the whole process) when the system
// refuses a vector as too long.
int g_vector_limit = 8192;

// Restores an element of the caller's vector that was adjusted for a partial write.
class PartialElement {
 public:
  explicit PartialElement(struct iovec* vec) : vec_(vec) {}
  ~PartialElement() { Restore(); }
  void Advance(int index, size_t bytes) {
    if (index_ != index) {
      Restore();
      index_ = index;
      saved_ = vec_[index];
    }
    vec_[index].iov_base = static_cast<char*>(vec_[index].iov_base) + bytes;
    vec_[index].iov_len -= bytes;
  }
  void Restore() {
    if (index_ >= 0) vec_[index_] = saved_;
    index_ = -1;
  }

 private:
  struct iovec* vec_;
  int index_ = -1;
  struct iovec saved_ = {};
};

ssize_t WriteVector(int fd, struct iovec* vec, int count) {
  int i = 0;
  while (i < count && vec[i].iov_len == 0) i++;
  PartialElement partial(vec);
  ssize_t total = 0;
  while (i < count) {
    int limit = g_vector_limit;
    int n = std::min(count - i, limit);
    ssize_t r = writev(fd, vec + i, n);
    if (r < 0) {
      if (errno == EINVAL && limit > 10) {
        g_vector_limit = limit / 2;
        continue;
      }
      if (Transient(errno)) continue;
      return -1;
    }
    total += r;
    size_t left = static_cast<size_t>(r);
    while (i < count && left >= vec[i].iov_len) {
      left -= vec[i].iov_len;
      partial.Restore();
      i++;
    }
    if (left > 0) partial.Advance(i, left);
  }
  return total;
}

// Sends all of [data, data + len); on a shortage of 4096 bytes or more sends each half
// by the same rule and stops early when a half goes out only in part.
ssize_t SendAll(int sock, const char* data, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t r = send(sock, data + done, len - done, 0);
    if (r >= 0) {
      done += static_cast<size_t>(r);
      continue;
    }
    if (errno == EINTR) {
      sched_yield();
      continue;
    }
    if (!Transient(errno)) return -1;
    size_t left = len - done;
    if (left < 4096) {
      sched_yield();
      continue;
    }
    size_t first = left / 2;
    ssize_t a = SendAll(sock, data + done, first);
    if (a < 0) return -1;
    done += static_cast<size_t>(a);
    if (static_cast<size_t>(a) < first) return static_cast<ssize_t>(done);
    ssize_t b = SendAll(sock, data + done, left - first);
    if (b < 0) return -1;
    return static_cast<ssize_t>(done + static_cast<size_t>(b));
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

extern "C" {

ssize_t retry_read(int fd, void* buf, size_t size) {
  for (;;) {
    ssize_t r = read(fd, buf, size);
    if (r >= 0 || !Transient(errno)) return r;
  }
}

ssize_t retry_write(int fd, const void* buf, size_t len) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < len) {
    ssize_t r = write(fd, p + done, len - done);
    if (r < 0) {
      if (Transient(errno)) continue;
      return -1;
    }
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

ssize_t retry_writev(int fd, struct iovec* vec, int count) { return WriteVector(fd, vec, count); }

ssize_t retry_sendv(int fd, struct iovec* vec, int count) { return WriteVector(fd, vec, count); }

ssize_t retry_recv(int sock, void* buf, size_t size) {
  for (;;) {
    ssize_t r = recv(sock, buf, size, 0);
    if (r >= 0 || !Transient(errno)) return r;
  }
}

ssize_t retry_recvv(int fd, struct iovec* vec, int count) {
  for (;;) {
    ssize_t r = readv(fd, vec, count);
    if (r >= 0 || !Transient(errno)) return r;
  }
}

ssize_t retry_send(int sock, const void* data, size_t len) {
  return SendAll(sock, static_cast<const char*>(data), len);
}

}  // extern "C"
