// The protocol stream: buffered reading and writing over a descriptor or memory.
#include "prot.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

struct protstream {
  unsigned char* buf = nullptr;
  size_t bufsize = 0;
  // Write stream: data is [buf, ptr) and cnt bytes are free after it.
  // Read stream: cnt unread bytes start at ptr.
  unsigned char* ptr = nullptr;
  size_t cnt = 0;
  int fd = -1;
  bool write = false;
  bool memory = false;
  bool error = false;
  bool eof = false;
  size_t flushed_column = 0;
  size_t flushed = 0;       // bytes written to the descriptor
  size_t spill_at = 0;      // a memory stream's bytes past which it spills; 0: never
  std::string spill_dir;
  bool own_fd = false;      // the spill file, closed with the stream
};

namespace {

protstream* NewStream(size_t size) {
  auto* s = new (std::nothrow) protstream;
  if (s == nullptr) return nullptr;
  // One byte more than the buffer size: memory streams keep a NUL after their bytes.
  s->buf = static_cast<unsigned char*>(std::malloc(size + 1));
  if (s->buf == nullptr) {
    delete s;
    return nullptr;
  }
  s->bufsize = size;
  s->ptr = s->buf;
  return s;
}

size_t Used(const protstream* s) { return static_cast<size_t>(s->ptr - s->buf); }

// Grows a memory stream so that at least need more bytes fit.
bool GrowMemory(protstream* s, size_t need) {
  size_t used = Used(s);
  size_t size = s->bufsize;
  while (size - used < need) {
    if (size > (static_cast<size_t>(-1) >> 2)) return false;
    size *= 2;
  }
  if (size == s->bufsize) return true;
  auto* b = static_cast<unsigned char*>(std::realloc(s->buf, size + 1));
  if (b == nullptr) return false;
  s->buf = b;
  s->ptr = b + used;
  s->bufsize = size;
  s->cnt = size - used;
  return true;
}

void NoteFlushed(protstream* s, const unsigned char* data, size_t n) {
  const void* nl = nullptr;
  for (size_t i = n; i > 0; --i)
    if (data[i - 1] == '\n') {
      nl = data + i - 1;
      break;
    }
  if (nl != nullptr)
    s->flushed_column = static_cast<size_t>(data + n - static_cast<const unsigned char*>(nl) - 1);
  else
    s->flushed_column += n;
}

bool WriteAll(int fd, const unsigned char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Refills an empty read buffer from the descriptor; false at the end or on error.
bool Refill(protstream* s) {
  if (s->cnt > 0) return true;
  if (s->eof || s->memory || s->fd < 0) {
    s->eof = true;
    return false;
  }
  for (;;) {
    ssize_t r = ::read(s->fd, s->buf, s->bufsize);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      s->eof = true;
      return false;
    }
    s->ptr = s->buf;
    s->cnt = static_cast<size_t>(r);
    return true;
  }
}

// The buffer of a stream that spilled: what it writes at a time to its file.
constexpr size_t kSpillBuffer = 64 * 1024;

// An unlinked file in dir, open for reading and writing; -1 when none can be made.
int SpillFile(const std::string& dir) {
  int fd = -1;
#ifdef O_TMPFILE
  fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Some file systems have no unnamed files: a named one, unlinked at once.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  std::string name = dir + "/.spill-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// Moves the bytes of a memory stream into its spill file; from then on it is a file
// stream over that file with a buffer of kSpillBuffer bytes.
bool Spill(protstream* s) {
  s->spill_at = 0;
  int fd = SpillFile(s->spill_dir);
  size_t n = Used(s);
  if (fd < 0 || !WriteAll(fd, s->buf, n)) {
    if (fd >= 0) ::close(fd);
    s->error = true;
    return false;
  }
  NoteFlushed(s, s->buf, n);
  s->flushed = n;
  s->memory = false;
  s->fd = fd;
  s->own_fd = true;
  if (s->bufsize != kSpillBuffer) {
    auto* b = static_cast<unsigned char*>(std::realloc(s->buf, kSpillBuffer + 1));
    if (b != nullptr) {
      s->buf = b;
      s->bufsize = kSpillBuffer;
    }
  }
  s->ptr = s->buf;
  s->cnt = s->bufsize;
  return true;
}

}  // namespace

extern "C" protstream* prot_file(int fd, int write) {
  if (fd < 0) return nullptr;
  protstream* s = NewStream(PROT_BUFSIZE);
  if (s == nullptr) return nullptr;
  s->fd = fd;
  s->write = write != 0;
  s->cnt = s->write ? s->bufsize : 0;
  return s;
}

extern "C" protstream* prot_memory(void) {
  protstream* s = NewStream(PROT_BUFSIZE);
  if (s == nullptr) return nullptr;
  s->write = true;
  s->memory = true;
  s->cnt = s->bufsize;
  s->buf[0] = '\0';
  return s;
}

extern "C" protstream* prot_readmap(const char* data, size_t length) {
  if (data == nullptr && length > 0) return nullptr;
  protstream* s = NewStream(length > 0 ? length : 1);
  if (s == nullptr) return nullptr;
  if (length > 0) std::memcpy(s->buf, data, length);
  s->memory = true;
  s->cnt = length;
  return s;
}

extern "C" int prot_free(protstream* s) {
  if (s == nullptr) return PROT_EOF;
  int rc = 0;
  if (s->write && !s->memory) rc = prot_flush(s);
  if (s->own_fd) ::close(s->fd);
  std::free(s->buf);
  delete s;
  return rc;
}

extern "C" int prot_flush(protstream* s) {
  if (s == nullptr || !s->write || s->error) return PROT_EOF;
  if (s->memory) {
    if (s->spill_at != 0 && Used(s) > s->spill_at) return Spill(s) ? 0 : PROT_EOF;
    if (s->cnt == 0 && !GrowMemory(s, 1)) {
      s->error = true;
      return PROT_EOF;
    }
    return 0;
  }
  size_t n = Used(s);
  if (n > 0) {
    if (!WriteAll(s->fd, s->buf, n)) {
      s->error = true;
      return PROT_EOF;
    }
    NoteFlushed(s, s->buf, n);
    s->flushed += n;
  }
  s->ptr = s->buf;
  s->cnt = s->bufsize;
  return 0;
}

extern "C" int prot_putc(int c, protstream* s) {
  if (s == nullptr || !s->write || s->error) return PROT_EOF;
  *s->ptr++ = static_cast<unsigned char>(c);
  if (--s->cnt == 0 && prot_flush(s) != 0) return PROT_EOF;
  return static_cast<unsigned char>(c);
}

extern "C" int prot_write(protstream* s, const char* data, size_t length) {
  if (s == nullptr || !s->write || s->error) return PROT_EOF;
  if (length == 0) return 0;
  if (data == nullptr) return PROT_EOF;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  if (s->memory && s->spill_at != 0 && Used(s) + length > s->spill_at && !Spill(s))
    return PROT_EOF;
  if (s->memory) {
    if (!GrowMemory(s, length + 1)) {
      s->error = true;
      return PROT_EOF;
    }
    std::memcpy(s->ptr, p, length);
    s->ptr += length;
    s->cnt -= length;
    return 0;
  }
  while (length > 0) {
    size_t n = length < s->cnt ? length : s->cnt;
    std::memcpy(s->ptr, p, n);
    s->ptr += n;
    s->cnt -= n;
    p += n;
    length -= n;
    if (s->cnt == 0 && prot_flush(s) != 0) return PROT_EOF;
  }
  return 0;
}

extern "C" int prot_printf(protstream* s, const char* format, ...) {
  if (s == nullptr || format == nullptr || !s->write || s->error) return PROT_EOF;
  char small[1024];
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(small, sizeof small, format, ap);
  va_end(ap);
  if (n < 0) return PROT_EOF;
  if (static_cast<size_t>(n) < sizeof small) return prot_write(s, small, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, format);
  std::vsnprintf(big.data(), big.size(), format, ap);
  va_end(ap);
  return prot_write(s, big.data(), static_cast<size_t>(n));
}

extern "C" const char* prot_buffered(const protstream* s, size_t* length) {
  if (length != nullptr) *length = 0;
  if (s == nullptr || !s->write) return nullptr;
  if (length != nullptr) *length = Used(s);
  return reinterpret_cast<const char*>(s->buf);
}

extern "C" size_t prot_flushed_column(const protstream* s) {
  return s != nullptr ? s->flushed_column : 0;
}

extern "C" const char* prot_memory_bytes(const protstream* s, size_t* length) {
  if (length != nullptr) *length = 0;
  if (s == nullptr || !s->write || !s->memory) return nullptr;
  size_t used = Used(s);
  s->buf[used] = '\0';
  if (length != nullptr) *length = used;
  return reinterpret_cast<const char*>(s->buf);
}

extern "C" int prot_spill(protstream* s, const char* dir, size_t threshold) {
  if (s == nullptr || !s->write || !s->memory || s->error || dir == nullptr) return PROT_EOF;
  s->spill_dir = dir;
  s->spill_at = threshold > 0 ? threshold : 1;
  return 0;
}

extern "C" int prot_spill_fd(protstream* s) {
  if (s == nullptr || !s->own_fd || prot_flush(s) != 0) return -1;
  return s->fd;
}

extern "C" int prot_memory_reuse(protstream* s) {
  if (s == nullptr || !s->write || !s->memory) return PROT_EOF;
  s->ptr = s->buf;
  s->cnt = s->bufsize;
  s->buf[0] = '\0';
  s->error = false;
  s->flushed_column = 0;
  s->flushed = 0;
  s->spill_at = 0;
  s->spill_dir.clear();
  return 0;
}

extern "C" size_t prot_memory_capacity(const protstream* s) {
  return s != nullptr && s->write && s->memory ? s->bufsize : 0;
}

extern "C" size_t prot_written(const protstream* s) {
  if (s == nullptr || !s->write) return 0;
  return s->flushed + Used(s);
}

extern "C" void prot_set_error(protstream* s) {
  if (s != nullptr && s->write) s->error = true;
}

extern "C" int prot_read(protstream* s, char* buffer, size_t size) {
  if (s == nullptr || s->write || buffer == nullptr || size == 0) return 0;
  if (!Refill(s)) return 0;
  size_t n = size < s->cnt ? size : s->cnt;
  if (n > static_cast<size_t>(0x7fffffff)) n = 0x7fffffff;
  std::memcpy(buffer, s->ptr, n);
  s->ptr += n;
  s->cnt -= n;
  return static_cast<int>(n);
}

extern "C" int prot_fill(protstream* s) {
  if (s == nullptr || s->write || !Refill(s)) return PROT_EOF;
  --s->cnt;
  return *s->ptr++;
}

extern "C" int prot_getc(protstream* s) { return prot_fill(s); }

extern "C" int prot_ungetc(int c, protstream* s) {
  if (s == nullptr || s->write || c == PROT_EOF || s->ptr == s->buf) return PROT_EOF;
  *--s->ptr = static_cast<unsigned char>(c);
  ++s->cnt;
  return static_cast<unsigned char>(c);
}

extern "C" int prot_peek(protstream* s) {
  int c = prot_fill(s);
  if (c != PROT_EOF) prot_ungetc(c, s);
  return c;
}
