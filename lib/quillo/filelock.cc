// Whole-file locks kept in a lock-only Berkeley DB environment in the lock directory,
// the lock directory itself, recovery, and the database-backed named mutexes.
#include <db.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "config.h"
#include "internal/logger_lock.h"
#include "lock.h"
#include "qzlog.h"
#include "torvo.h"

namespace {

constexpr u_int32_t kLockLimit = 50000;

struct LockEntry {
  u_int32_t locker = 0;
  bool has_locker = false;
  DB_LOCK lock{};
  bool held = false;
  dev_t dev = 0;
  ino_t ino = 0;
  long thread = 0;
  // Berkeley DB 5.3 refuses locker ids whose upper bits were rewritten, so the
  // process id is kept here rather than inside the id.
  pid_t pid = 0;
};

// One entry per possible descriptor, allocated in chunks on first use so that a large
// descriptor limit costs nothing until descriptors that high are locked.
class LockTable {
 public:
  static constexpr int kChunk = 1024;
  explicit LockTable(int size)
      : size_(size), chunks_(static_cast<size_t>((size + kChunk - 1) / kChunk)) {}
  ~LockTable() {
    for (auto& c : chunks_) delete[] c.load();
  }
  int size() const { return size_; }
  // nullptr when fd lies outside the table (or memory is short).
  LockEntry* At(int fd, bool create) {
    if (fd < 0 || fd >= size_) return nullptr;
    std::atomic<LockEntry*>& slot = chunks_[static_cast<size_t>(fd / kChunk)];
    LockEntry* chunk = slot.load(std::memory_order_acquire);
    if (chunk == nullptr) {
      if (!create) return nullptr;
      auto* fresh = new (std::nothrow) LockEntry[kChunk];
      if (fresh == nullptr) return nullptr;
      if (slot.compare_exchange_strong(chunk, fresh, std::memory_order_acq_rel)) {
        chunk = fresh;
      } else {
        delete[] fresh;
      }
    }
    return &chunk[fd % kChunk];
  }
  template <class F>
  void ForEach(F f) {
    for (size_t c = 0; c < chunks_.size(); ++c) {
      LockEntry* chunk = chunks_[c].load(std::memory_order_acquire);
      if (chunk == nullptr) continue;
      for (int i = 0; i < kChunk; ++i) f(static_cast<int>(c) * kChunk + i, chunk[i]);
    }
  }

 private:
  int size_;
  std::vector<std::atomic<LockEntry*>> chunks_;
};

struct LockEnv {
  DB_ENV* env = nullptr;
  pid_t pid = 0;
  std::unique_ptr<LockTable> table;
};

std::mutex g_open_mutex;
std::atomic<LockEnv*> g_env{nullptr};
bool g_closed = false;  // set once the exit hook has closed the environment

void ErrorCallback(const DB_ENV*, const char*, const char* message) {
  qzlog(nullptr, QZLOG_ERR | QZLOG_NOLOCK, "locking error: %s", message);
}

// Keeps the environment's messages off the standard error stream once its failure has
// been reported.
void QuietErrorCallback(const DB_ENV*, const char*, const char*) {}

void CloseAtExit() {
  std::lock_guard<std::mutex> g(g_open_mutex);
  LockEnv* e = g_env.load();
  // A forked child inherits the hook but not the environment.
  if (e == nullptr || e->pid != getpid()) return;
  e->table->ForEach([e](int, LockEntry& entry) {
    if (entry.held) {
      e->env->lock_put(e->env, &entry.lock);
      entry.held = false;
    }
  });
  e->env->close(e->env, 0);
  e->env = nullptr;
  g_env.store(nullptr);
  g_closed = true;
  delete e;
}

void ReportOpenFailure(int ret) {
  qzlog(nullptr, QZLOG_CRIT | QZLOG_NOLOCK, "cannot open locking subsystem: %s",
        db_strerror(ret));
}

// Whether the logger has reported that the environment cannot be opened.
std::atomic<bool> g_logger_reported{false};

std::string MakeLockDirectory(std::string dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) mkdir(dir.c_str(), 0700);
  return dir;
}

// Opens a lock-only environment in dir; 0 or the environment's error.
int OpenIn(const std::string& dir, DB_ENV** out, bool report) {
  DB_ENV* env = nullptr;
  int ret = db_env_create(&env, 0);
  if (ret != 0) return ret;
  env->set_errcall(env, report ? ErrorCallback : QuietErrorCallback);
  env->set_errpfx(env, "lock");
  if ((ret = env->set_lk_max_locks(env, kLockLimit)) == 0 &&
      (ret = env->set_lk_max_lockers(env, kLockLimit)) == 0 &&
      (ret = env->set_lk_max_objects(env, kLockLimit)) == 0) {
    // Processes that create the environment at the same moment can map a region
    // another one has not sized yet: the directory's lock lets one create it first.
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      while (flock(dfd, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
    ret = env->open(env, dir.c_str(), DB_CREATE | DB_INIT_LOCK | DB_THREAD, 0600);
    if (dfd >= 0) close(dfd);
  }
  if (ret != 0) {
    env->close(env, 0);
    return ret;
  }
  *out = env;
  return 0;
}

// The process's lock environment, opened on first use, in lockdir when given, else in
// the configured lock directory. A child forked after the parent opened it must not
// use the parent's handle, so it opens its own. When the environment cannot be opened
// the process ends (fatal), or the result is nullptr with errno set and the failure
// reported once. nullptr also after the exit hook has run.
LockEnv* Env(const char* lockdir = nullptr, bool fatal = true) {
  LockEnv* e = g_env.load(std::memory_order_acquire);
  pid_t pid = getpid();
  if (e != nullptr && e->pid == pid) return e;
  std::lock_guard<std::mutex> g(g_open_mutex);
  e = g_env.load();
  if (e != nullptr && e->pid == pid) return e;
  if (g_closed) {
    errno = ENOLCK;
    return nullptr;
  }
  static bool hooked = false;
  if (!hooked) {
    std::atexit(CloseAtExit);
    hooked = true;
  }
  // The parent's handle (if any) is abandoned, not closed: closing it here would
  // detach the parent's state.
  std::string dir = lockdir != nullptr ? MakeLockDirectory(lockdir)
                                       : MakeLockDirectory(quillo::ConfiguredLockDirectory());
  bool report = fatal || !g_logger_reported.load();
  DB_ENV* env = nullptr;
  int ret = OpenIn(dir, &env, report);
  if (ret != 0) {
    if (fatal) {
      ReportOpenFailure(ret);
      _exit(1);
    }
    if (!g_logger_reported.exchange(true)) ReportOpenFailure(ret);
    errno = ret > 0 ? ret : ENOLCK;
    return nullptr;
  }
  auto* fresh = new LockEnv;
  fresh->env = env;
  fresh->pid = pid;
  fresh->table = std::make_unique<LockTable>(getmaxfd());
  g_env.store(fresh, std::memory_order_release);
  return fresh;
}

int ErrnoOf(int db_ret) { return db_ret > 0 ? db_ret : EIO; }

long CurrentThread() { return static_cast<long>(gettid()); }

int TakeLock(int fd, bool wait, const char* lockdir = nullptr, bool fatal = true) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  LockEnv* e = Env(lockdir, fatal);
  if (e == nullptr) return -1;
  LockEntry* entry = e->table->At(fd, true);
  if (entry == nullptr) {
    errno = (fd < 0 || fd >= e->table->size()) ? EBADF : ENOMEM;
    return -1;
  }
  if (entry->held) {
    errno = EDEADLK;
    return -1;
  }
  if (!entry->has_locker) {
    int ret = e->env->lock_id(e->env, &entry->locker);
    if (ret != 0) {
      // Without waiting for a lock: the logger may be the caller.
      qzlog(nullptr, QZLOG_ERR | QZLOG_NOLOCK,
            "DBERR: can't get locker id for file descriptor %d: %s", fd, db_strerror(ret));
      errno = ErrnoOf(ret);
      return -1;
    }
    entry->has_locker = true;
    entry->pid = getpid();
  }
  entry->thread = CurrentThread();
  entry->dev = st.st_dev;
  entry->ino = st.st_ino;
  uint32_t object[2] = {static_cast<uint32_t>(st.st_dev), static_cast<uint32_t>(st.st_ino)};
  for (;;) {
    DBT dbt;
    std::memset(&dbt, 0, sizeof dbt);
    dbt.data = object;
    dbt.size = sizeof object;
    int ret = e->env->lock_get(e->env, entry->locker, wait ? 0 : DB_LOCK_NOWAIT, &dbt,
                               DB_LOCK_WRITE, &entry->lock);
    if (ret == 0) {
      entry->held = true;
      return 0;
    }
    int err = (ret == DB_LOCK_DEADLOCK || ret == DB_LOCK_NOTGRANTED) ? EAGAIN : ErrnoOf(ret);
    if (wait && (err == EAGAIN || err == EINTR)) continue;
    if (!wait && err == EINTR) continue;
    errno = err;
    return -1;
  }
}

}  // namespace

namespace quillo {

std::string ConfiguredLockDirectory() {
  config_cache* cache = config_getdefaultcache();
  char* configured = config_get_stringcopy(cache, "local.instance.lockdir.path", nullptr);
  std::string dir;
  if (configured != nullptr && configured[0] != '\0') {
    dir = configured;
  } else {
    char* instance = config_get_stringcopy(cache, "local.instancedir", ".");
    dir = instance != nullptr ? instance : ".";
    dir += "/lock";
    std::free(instance);
  }
  std::free(configured);
  return dir;
}

int LockForLogger(int fd, const char* lockdir) { return TakeLock(fd, true, lockdir, false); }

}  // namespace quillo

struct db_globalmutex {
  u_int32_t locker = 0;
  DB_LOCK lock{};
  bool held = false;
  TORVO_MUTEX* mutex = nullptr;
  u_int32_t name_length = 0;  // including the terminating NUL
  std::string name;
};

extern "C" {

char* lock_directory(void) {
  return xstrdup(MakeLockDirectory(quillo::ConfiguredLockDirectory()).c_str());
}

int lock_blocking(int fd) { return TakeLock(fd, true); }

int lock_nonblocking(int fd) { return TakeLock(fd, false); }

int lock_unlock(int fd) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  LockEnv* e = g_env.load(std::memory_order_acquire);
  if (e == nullptr || e->pid != getpid()) return fd;  // nothing was locked here
  if (fd >= e->table->size()) {
    errno = EBADF;
    return -1;
  }
  LockEntry* entry = e->table->At(fd, false);
  if (entry == nullptr || !entry->held) return fd;
  entry->held = false;
  int ret = e->env->lock_put(e->env, &entry->lock);
  if (ret != 0) {
    errno = ErrnoOf(ret);
    return -1;
  }
  return fd;
}

int lock_reopen(int fd, const char* path, struct stat* out_status, const char** out_action) {
  auto fail = [out_action](const char* action) {
    if (out_action != nullptr) *out_action = action;
    return -1;
  };
  if (path == nullptr) {
    errno = EINVAL;
    return fail("stating");
  }
  for (;;) {
    if (lock_blocking(fd) != 0) return fail("locking");
    struct stat locked, named;
    if (fstat(fd, &locked) != 0 || stat(path, &named) != 0) {
      int err = errno;
      lock_unlock(fd);
      errno = err;
      return fail("stating");
    }
    if (locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
      if (out_status != nullptr) *out_status = locked;
      return fd;
    }
    lock_unlock(fd);
    int fresh = open(path, O_RDWR);
    if (fresh < 0) return fail("opening");
    close(fd);
    fd = fresh;
  }
}

void searchlock(int locker_id) {
  LockEnv* e = g_env.load(std::memory_order_acquire);
  bool found = false;
  if (e != nullptr && e->pid == getpid()) {
    e->table->ForEach([&](int fd, LockEntry& entry) {
      if (found || !entry.has_locker || entry.locker != static_cast<u_int32_t>(locker_id)) return;
      std::fprintf(stderr, "found locker %d: fd %d pid %d thread %ld\n", locker_id, fd,
                   static_cast<int>(entry.pid), entry.thread);
      found = true;
    });
  }
  if (!found) std::fputs("Not found\n", stderr);
}

int lock_recover(int x) {
  char* dir = lock_directory();
  std::string base = dir;
  std::free(dir);
  DIR* d = opendir(base.c_str());
  if (d == nullptr) return x;
  unlink((base + "/__db_lock.share").c_str());
  while (struct dirent* de = readdir(d)) {
    if (std::strncmp(de->d_name, "gm_", 3) == 0) unlink((base + "/" + de->d_name).c_str());
  }
  closedir(d);
  return x;
}

db_globalmutex* db_globalmutex_open(const char* name) {
  if (name == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  LockEnv* e = Env();
  if (e == nullptr) return nullptr;
  auto* m = new (std::nothrow) db_globalmutex;
  if (m == nullptr) return nullptr;
  m->name = name;
  m->name_length = static_cast<u_int32_t>(m->name.size() + 1);
  if (e->env->lock_id(e->env, &m->locker) != 0) {
    delete m;
    return nullptr;
  }
  m->mutex = mutex_open();
  if (m->mutex == nullptr) {
    e->env->lock_id_free(e->env, m->locker);
    delete m;
    return nullptr;
  }
  return m;
}

int db_globalmutex_hold(db_globalmutex* m) {
  if (m == nullptr) return EINVAL;
  LockEnv* e = Env();
  if (e == nullptr) return ENOLCK;
  // The environment's locker is shared by the process's threads; the process mutex
  // keeps them apart.
  mutex_hold(m->mutex);
  DBT dbt;
  std::memset(&dbt, 0, sizeof dbt);
  dbt.data = const_cast<char*>(m->name.c_str());
  dbt.size = m->name_length;
  int ret = e->env->lock_get(e->env, m->locker, 0, &dbt, DB_LOCK_WRITE, &m->lock);
  if (ret != 0) {
    mutex_release(m->mutex);
    return (ret == DB_LOCK_DEADLOCK || ret == DB_LOCK_NOTGRANTED) ? EAGAIN : ret;
  }
  m->held = true;
  return 0;
}

int db_globalmutex_release(db_globalmutex* m) {
  if (m == nullptr || !m->held) return 0;
  LockEnv* e = Env();
  m->held = false;
  if (e != nullptr) e->env->lock_put(e->env, &m->lock);
  mutex_release(m->mutex);
  return 0;
}

int db_globalmutex_try(db_globalmutex*) { return -1; }

void db_globalmutex_close(db_globalmutex* m) {
  if (m == nullptr) return;
  db_globalmutex_release(m);
  LockEnv* e = Env();
  if (e != nullptr) e->env->lock_id_free(e->env, m->locker);
  mutex_close(m->mutex);
  delete m;
}

}  // extern "C"
