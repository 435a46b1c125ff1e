// Secrets of the instance in the lock directory and the keyed hash (instsecret.h).
#include "instsecret.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lock.h"

namespace {

uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// A file of this thread beside path holding a fresh key, or "" when it cannot be made.
// The name carries the thread id, so a file already there is a leftover of a thread
// that is gone (a dead process of the same pid): it is removed and made again.
std::string FreshKeyFile(const std::string& path, unsigned char fresh[INSTSECRET_BYTES]) {
  std::string temp = path + "." + std::to_string(gettid());
  int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = open(temp.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && unlink(temp.c_str()) == 0) fd = open(temp.c_str(), flags, 0600);
  if (fd < 0) return "";
  instsecret_random(fresh, INSTSECRET_BYTES);
  bool written = write(fd, fresh, INSTSECRET_BYTES) == static_cast<ssize_t>(INSTSECRET_BYTES) &&
                 fsync(fd) == 0;
  close(fd);
  if (written) return temp;
  unlink(temp.c_str());
  return "";
}

enum class Found { kKey, kRefused, kDamaged, kChanged };

// What the open file fd at path holds. A regular file of the wrong size was never
// used by any process; it is kDamaged only while fd holds its lock and path still
// names it, so that one process replaces it and the others read the replacement.
Found Examine(int fd, const std::string& path, unsigned char key[INSTSECRET_BYTES]) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return Found::kRefused;
  // A key that others could read or change, or that another user put there, is no secret.
  if (st.st_uid != geteuid() || (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0)
    return Found::kRefused;
  if (st.st_size == static_cast<off_t>(INSTSECRET_BYTES)) {
    return pread(fd, key, INSTSECRET_BYTES, 0) == static_cast<ssize_t>(INSTSECRET_BYTES)
               ? Found::kKey
               : Found::kRefused;
  }
  int r;
  while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (r != 0) return Found::kRefused;
  struct stat now;
  if (lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
    return Found::kChanged;
  return Found::kDamaged;
}

// The secret of the file at path: read when it is there, else written to a file of
// this thread and linked into place, so that a reader never sees half a key and a key
// once in place is never replaced.
bool SharedKey(const std::string& path, unsigned char key[INSTSECRET_BYTES]) {
  // Each round ends in a key or moves past another process's step (its link, its
  // replacement of a damaged file), so a few rounds are enough.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Not blocked by a fifo found there: it is refused like anything but a regular file.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return false;
    if (fd >= 0) {
      Found found = Examine(fd, path, key);
      if (found == Found::kDamaged && unlink(path.c_str()) != 0) found = Found::kRefused;
      if (found != Found::kDamaged) {
        close(fd);
        if (found == Found::kChanged) continue;
        return found == Found::kKey;
      }
      // The damaged file is gone; its lock is held until the fresh key is in place.
    }
    unsigned char fresh[INSTSECRET_BYTES];
    std::string temp = FreshKeyFile(path, fresh);
    bool linked = !temp.empty() && link(temp.c_str(), path.c_str()) == 0;
    if (!temp.empty()) unlink(temp.c_str());
    if (fd >= 0) close(fd);
    if (linked) {
      memcpy(key, fresh, sizeof fresh);
      return true;
    }
    if (temp.empty()) return false;
    // Another process was first: read its key.
  }
  return false;
}

}  // namespace

extern "C" {

void instsecret_random(unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = getrandom(out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<size_t>(r);
    } else if (r < 0 && errno != EINTR) {
      // No getrandom (an old kernel, a filter): the kernel's device, else no secret at all.
      int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
      while (fd >= 0 && got < n) {
        ssize_t m = read(fd, out + got, n - got);
        if (m > 0) got += static_cast<size_t>(m);
        else if (m < 0 && errno == EINTR) continue;
        else break;
      }
      if (fd >= 0) close(fd);
      if (got < n) abort();
    }
  }
}

int instsecret_get(const char* name, unsigned char key[INSTSECRET_BYTES]) {
  if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr || key == nullptr)
    return -1;
  char* dir = lock_directory();
  if (dir == nullptr) return -1;
  bool ok = SharedKey(std::string(dir) + "/" + name, key);
  free(dir);
  return ok ? 0 : -1;
}

uint64_t instsecret_siphash(const unsigned char key[INSTSECRET_BYTES], const void* bytes,
                            size_t n) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  uint64_t k0 = 0, k1 = 0;
  for (int i = 7; i >= 0; --i) k0 = (k0 << 8) | key[i];
  for (int i = 15; i >= 8; --i) k1 = (k1 << 8) | key[i];
  uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
  uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1; v1 = Rotl(v1, 13); v1 ^= v0; v0 = Rotl(v0, 32);
    v2 += v3; v3 = Rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = Rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = Rotl(v1, 17); v1 ^= v2; v2 = Rotl(v2, 32);
  };
  size_t full = n - n % 8;
  for (size_t i = 0; i < full; i += 8) {
    uint64_t m = 0;
    for (int j = 7; j >= 0; --j) m = (m << 8) | data[i + j];
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  }
  uint64_t last = static_cast<uint64_t>(n & 0xff) << 56;
  for (size_t j = 0; j < n % 8; ++j) last |= static_cast<uint64_t>(data[full + j]) << (8 * j);
  v3 ^= last;
  round();
  round();
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // extern "C"
