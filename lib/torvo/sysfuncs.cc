// Thin wrappers over the system: opening, descriptor limits, copying and syncing
// files, thread-safe time conversion.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "torvo.h"

extern "C" {

int torvo_open(const char* path, int flags, int mode) {
  int os_flags = flags & 0xFFFF;
  if (flags & TORVO_O_CLOEXEC) os_flags |= O_CLOEXEC;
  mode_t m = (os_flags & O_CREAT) ? static_cast<mode_t>(mode) : 0666;
  return open(path, os_flags, m);
}

int getmaxfd(void) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return 64;
  if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > static_cast<rlim_t>(INT_MAX)) return INT_MAX;
  return static_cast<int>(rl.rlim_cur);
}

int setmaxfd(int n) {
  if (n < 0) {
    errno = EINVAL;
    return -1;
  }
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return -1;
  rlim_t want = static_cast<rlim_t>(n);
  rl.rlim_cur = (rl.rlim_max != RLIM_INFINITY && want > rl.rlim_max) ? rl.rlim_max : want;
  return setrlimit(RLIMIT_NOFILE, &rl) == 0 ? 0 : -1;
}

int copy_file(const char* source, const char* target, int exclusive) {
  int sfd = open(source, O_RDONLY | O_CLOEXEC);
  if (sfd < 0) return -1;
  struct stat sst;
  map_t* src = fstat(sfd, &sst) == 0 ? map_refresh(sfd, nullptr, 0, static_cast<size_t>(-1))
                                     : nullptr;
  close(sfd);
  if (src == nullptr) return -1;
  // The target is truncated only once it is known not to be the source itself (the
  // same path, a link to it): truncating first would destroy what is being copied.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : 0);
  int fd = open(target, flags, 0666);
  if (fd < 0) {
    map_free(src);
    return -1;
  }
  struct stat tst;
  bool same = fstat(fd, &tst) == 0 && tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino;
  if (same || (!exclusive && ftruncate(fd, 0) != 0)) {
    int saved = same ? EINVAL : errno;
    close(fd);
    map_free(src);
    errno = saved;
    return -1;
  }
  map_advise(src->base, src->size, MAP_ADVISE_SEQUENTIAL);
  bool ok = retry_write(fd, src->base, src->size) == static_cast<ssize_t>(src->size);
  // A failed close may have lost written data.
  if (close(fd) != 0) ok = false;
  map_free(src);
  if (!ok) {
    int saved = errno;
    unlink(target);
    errno = saved;
    return -1;
  }
  return 0;
}

int sync_file(int fd, int mode) {
  if (mode == 0) return 0;
  if (mode == 1) {
    if (fdatasync(fd) == 0) return 0;
    return fsync(fd) == 0 ? 0 : -1;
  }
  return fsync(fd) == 0 ? 0 : -1;
}

struct tm* mtlocaltime(const time_t* t, struct tm* out) { return localtime_r(t, out); }

struct tm* mtgmtime(const time_t* t, struct tm* out) { return gmtime_r(t, out); }

int path_is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

}  // extern "C"
