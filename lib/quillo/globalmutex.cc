// Named global mutexes: a process-shared robust mutex in a small mapped file
// "gm_<name>" of the lock directory.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

#include "internal/service_file.h"
#include "lock.h"

namespace {

// The file's layout; the mutex takes the platform's size, so the file is larger than
// on platforms with a 24-byte mutex.
struct SharedMutex {
  pthread_mutex_t mutex;
  int32_t initialised;
  int32_t owner_pid;
  int32_t owner_tid;
  int32_t unused;
};

// The mutex's file name in the lock directory.
std::string MutexFile(const char* name) {
  std::string file = std::string("gm_") + name;
  for (char& c : file) {
    if (c == '/' || c == '\\') c = '_';
  }
  return file;
}

std::string LockDirectory() {
  char* dir = lock_directory();
  std::string path = dir;
  std::free(dir);
  return path;
}

int LockWhole(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  while (fcntl(fd, F_SETLKW, &fl) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

int SetUp(SharedMutex* m) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return -1;
  int rc = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  // Robust: a mutex whose owner died is handed to the next taker instead of staying
  // locked for ever.
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutex_init(&m->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) return -1;
  m->owner_pid = 0;
  m->owner_tid = 0;
  m->unused = 0;
  __atomic_store_n(&m->initialised, 1, __ATOMIC_RELEASE);
  return 0;
}

// The caller's process and thread ids, cached: they are recorded and checked on every
// hold and release. A forked child's only thread is the one that forked.
std::atomic<pid_t> g_pid{0};
thread_local pid_t t_tid = 0;

void ForgetIds() {
  g_pid.store(getpid(), std::memory_order_relaxed);
  t_tid = 0;
}

int32_t CurrentPid() {
  static std::once_flag once;
  std::call_once(once, [] {
    g_pid.store(getpid(), std::memory_order_relaxed);
    pthread_atfork(nullptr, nullptr, ForgetIds);
  });
  return static_cast<int32_t>(g_pid.load(std::memory_order_relaxed));
}

int32_t CurrentTid() {
  if (t_tid == 0) t_tid = gettid();
  return static_cast<int32_t>(t_tid);
}

}  // namespace

struct globalmutex_handle {
  SharedMutex* shared;
};

namespace {

// Maps a lock result to ours: a mutex left by a dead owner is made consistent and
// taken.
int Taken(globalmutex_handle* h, int rc) {
  if (rc == EOWNERDEAD) rc = pthread_mutex_consistent(&h->shared->mutex);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  h->shared->owner_pid = CurrentPid();
  h->shared->owner_tid = CurrentTid();
  return 0;
}

}  // namespace

extern "C" {

globalmutex_handle* globalmutex_open(const char* name) {
  if (name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  // Sized and written: never through a link, never where others could plant one.
  std::string dir = LockDirectory();
  std::string file = MutexFile(name);
  std::string side = file + ".lock";
  int fd = quillo::OpenServiceFile(dir, file, O_RDWR, 0600, nullptr);
  if (fd < 0) return nullptr;
  void* base = MAP_FAILED;
  if (ftruncate(fd, sizeof(SharedMutex)) == 0) {
    base = mmap(nullptr, sizeof(SharedMutex), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (base == MAP_FAILED) {
    int err = errno;
    close(fd);
    errno = err;
    return nullptr;
  }
  auto* shared = static_cast<SharedMutex*>(base);
  int ok = 0;
  int sfd = quillo::OpenServiceFile(dir, side, O_RDWR, 0600, nullptr);
  if (__atomic_load_n(&shared->initialised, __ATOMIC_ACQUIRE) == 0) {
    // Openers race to set the mutex up; the side file's lock lets one do it.
    ok = -1;
    if (sfd >= 0 && LockWhole(sfd, F_WRLCK) == 0) {
      ok = __atomic_load_n(&shared->initialised, __ATOMIC_ACQUIRE) != 0 ? 0 : SetUp(shared);
      LockWhole(sfd, F_UNLCK);
    }
  }
  int err = errno;
  if (sfd >= 0) close(sfd);
  close(fd);
  unlink((dir + "/" + side).c_str());
  auto* h = ok == 0 ? new (std::nothrow) globalmutex_handle{shared} : nullptr;
  if (h == nullptr) {
    munmap(base, sizeof(SharedMutex));
    errno = ok == 0 ? ENOMEM : err;
  }
  return h;
}

int globalmutex_hold(globalmutex_handle* h) {
  if (h == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return Taken(h, pthread_mutex_lock(&h->shared->mutex));
}

int globalmutex_try(globalmutex_handle* h) {
  if (h == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return Taken(h, pthread_mutex_trylock(&h->shared->mutex));
}

int globalmutex_release(globalmutex_handle* h) {
  if (h == nullptr) {
    errno = EINVAL;
    return -1;
  }
  SharedMutex* m = h->shared;
  if (m->owner_pid != CurrentPid() || m->owner_tid != CurrentTid()) {
    errno = EPERM;
    return -1;
  }
  m->owner_pid = 0;
  m->owner_tid = 0;
  int rc = pthread_mutex_unlock(&m->mutex);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return 0;
}

void globalmutex_close(globalmutex_handle* h) {
  if (h == nullptr) return;
  munmap(h->shared, sizeof(SharedMutex));
  delete h;
}

}  // extern "C"
