// The logger: one fixed line format into one file per service, rolled over by age and
// size, writers of all processes serialised by the service's named mutex; or the
// system log.
#include "qzlog.h"

#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config.h"
#include "internal/log_defer.h"
#include "internal/logger_lock.h"
#include "internal/qzlog_prune.h"
#include "internal/service_file.h"
#include "lock.h"
#include "torvo.h"

namespace {

constexpr const char* kLevelNames[] = {"Emergency", "Alert",  "Critical",    "Error",
                                       "Warning",   "Notice", "Information", "Debug"};
constexpr const char* kFacilityNames[] = {"General",  "LDAP",     "Network", "User",   "Account",
                                          "Protocol", "Stats",    "Store",   "Unknown"};

// Longest line before its line feed, header included.
constexpr int kLineLimit = 3069;
// Longest format after "%m" expansion, terminating NUL included.
constexpr size_t kExpandedLimit = 1024;

struct Defaults {
  int level = QZLOG_NOTICE;
  int facility = 0;
  int rollover_time = 86400;
  int expiry_time = 604800;
  int max_file_size = 2097152;
  int max_files = 10;
  int max_total = 20971520;
  int syslog_facility = -1;
  int min_free = 5242880;
  int flush_interval = 60;
  int buffer_size = 0;
};
constexpr Defaults kDefaults{};

}  // namespace

struct qzlog_handle {
  char* service = nullptr;
  char* process = nullptr;
  pid_t pid = 0;
  uid_t euid = 0;
  char* logdir = nullptr;
  TORVO_MUTEX* process_mutex = nullptr;
  globalmutex_handle* global_mutex = nullptr;
  time_t created = 0;
  std::atomic<int> fd{-1};
  int facility = kDefaults.facility;
  std::atomic<int> level{kDefaults.level};
  int rollover_time = kDefaults.rollover_time;
  int expiry_time = kDefaults.expiry_time;
  int max_file_size = kDefaults.max_file_size;
  int max_files = kDefaults.max_files;
  int max_total = kDefaults.max_total;
  int syslog_facility = kDefaults.syslog_facility;
  int min_free = kDefaults.min_free;
  int flush_interval = kDefaults.flush_interval;
  int buffer_size = kDefaults.buffer_size;
  unsigned int sequence = 0;
  bool identity_known = false;  // the default handle takes pid and euid at first use
  // local.serveruid / local.servergid, read when the handle is configured: a write
  // may happen while the configuration cache is locked by the thread that logs.
  char* owner_user = nullptr;
  char* owner_group = nullptr;
  // The lock directory, read likewise, for the whole-file lock that serialises the
  // writers when the service's named mutex cannot be had (interned: never freed).
  const char* lockdir = nullptr;
};

namespace {

struct ProcessState {
  char host[256] = "localhost";
  std::atomic<pid_t> pid{0};
  std::atomic<int> options{0};
  std::atomic<bool> ready{false};
  std::once_flag once;
};

ProcessState g_state;
qzlog_handle g_default;

void AfterFork() { g_state.pid.store(getpid()); }

void CloseDefaultAtExit() {
  // Other threads may still be logging while the process ends: close the file, keep
  // the names and the mutex mapping.
  int fd = g_default.fd.exchange(-1);
  if (fd >= 0) close(fd);
}

void InitState() {
  std::call_once(g_state.once, [] {
    char name[256];
    if (gethostname(name, sizeof name) == 0) {
      name[sizeof name - 1] = '\0';
      char* dot = std::strchr(name, '.');
      if (dot != nullptr) *dot = '\0';
      if (name[0] != '\0') std::snprintf(g_state.host, sizeof g_state.host, "%s", name);
    }
    g_state.pid.store(getpid());
    pthread_atfork(nullptr, nullptr, AfterFork);
    std::atexit(CloseDefaultAtExit);
    g_state.ready.store(true, std::memory_order_release);
  });
}

qzlog_handle* Resolve(qzlog_handle* h) {
  if (!g_state.ready.load(std::memory_order_acquire)) InitState();
  if (h == nullptr) {
    h = &g_default;
    if (!h->identity_known) {
      h->pid = getpid();
      h->euid = geteuid();
      h->identity_known = true;
    }
  }
  // A handle carried into a forked child names the child in its lines.
  pid_t now = g_state.pid.load(std::memory_order_relaxed);
  if (h->pid != now) h->pid = now;
  return h;
}

void ResetHandle(qzlog_handle* h) {
  std::free(h->service);
  std::free(h->process);
  std::free(h->logdir);
  std::free(h->owner_user);
  std::free(h->owner_group);
  h->service = h->process = h->logdir = h->owner_user = h->owner_group = nullptr;
  h->lockdir = nullptr;
  h->pid = 0;
  h->euid = 0;
  h->created = 0;
  h->fd.store(-1);
  h->facility = kDefaults.facility;
  h->level.store(kDefaults.level);
  h->rollover_time = kDefaults.rollover_time;
  h->expiry_time = kDefaults.expiry_time;
  h->max_file_size = kDefaults.max_file_size;
  h->max_files = kDefaults.max_files;
  h->max_total = kDefaults.max_total;
  h->syslog_facility = kDefaults.syslog_facility;
  h->min_free = kDefaults.min_free;
  h->flush_interval = kDefaults.flush_interval;
  h->buffer_size = kDefaults.buffer_size;
  h->sequence = 0;
  h->identity_known = false;
}

// ---- Formats ----------------------------------------------------------------

// Cuts a printf format at n bytes without leaving a conversion half there.
void CutFormat(std::string* f, size_t n) {
  if (f->size() <= n) return;
  f->resize(n);
  size_t i = 0;
  while (i < f->size()) {
    if ((*f)[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 < f->size() && (*f)[i + 1] == '%') {
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < f->size() && std::strchr("-+ #0'123456789.*hlLqjzt", (*f)[j]) != nullptr) ++j;
    if (j >= f->size()) {
      f->resize(i);
      return;
    }
    i = j + 1;
  }
}

// Replaces each "%m" that is a conversion (an odd run of "%" before the "m") by the
// error text. False when the format has none.
bool ExpandErrno(const char* format, int err, std::string* out) {
  bool any = false;
  const char* text = nullptr;
  char buf[256];
  for (const char* p = format; *p != '\0';) {
    if (*p != '%') {
      out->push_back(*p++);
      continue;
    }
    const char* run = p;
    while (*p == '%') ++p;
    size_t n = static_cast<size_t>(p - run);
    if (*p == 'm' && n % 2 == 1) {
      out->append(n - 1, '%');
      if (text == nullptr) text = err == 0 ? "unknown error" : strerror_r(err, buf, sizeof buf);
      for (const char* t = text; *t != '\0'; ++t) {
        if (*t == '%') out->push_back('%');
        out->push_back(*t);
      }
      ++p;
      any = true;
    } else {
      out->append(n, '%');
    }
  }
  if (any) CutFormat(out, kExpandedLimit - 1);
  return any;
}

// ---- Writing ----------------------------------------------------------------

void ToStderr(const char* line, size_t len) {
  if ((g_state.options.load(std::memory_order_relaxed) & 1) == 0 && len > 0) {
    retry_write(STDERR_FILENO, line, len);
  }
}

// The handle's file, opened (or created) when none is open; *created tells whether
// this call made it.
int OpenFile(qzlog_handle* h, bool* created) {
  *created = false;
  int fd = h->fd.load();
  if (fd >= 0) return fd;
  // Appending: writers that take no lock (the superuser, mode 0x100) still never
  // overwrite each other.
  int fresh = quillo::OpenServiceFile(h->logdir, h->service, O_RDWR | O_APPEND, 0600, created);
  if (fresh < 0) return -1;
  int expected = -1;
  // Another thread opened it meanwhile: the same file, which *created still describes.
  if (!h->fd.compare_exchange_strong(expected, fresh)) {
    close(fresh);
    return expected;
  }
  return fresh;
}

// Creation time of a file that already holds lines: the number after the first "("
// of its start, else its status-change time; never later than now.
time_t CreationTime(int fd, const struct stat& st, time_t now) {
  char buf[256];
  ssize_t n = pread(fd, buf, 255, 0);
  buf[n > 0 ? n : 0] = '\0';
  const char* paren = std::strchr(buf, '(');
  time_t created = paren != nullptr ? static_cast<time_t>(std::strtoul(paren + 1, nullptr, 10))
                                    : st.st_ctime;
  return created > now ? now : created;
}

void WriteCreated(qzlog_handle* h, int fd, const char* stamp, time_t now) {
  char line[512];
  int n = std::snprintf(line, sizeof line, "[%s] %s %s[%ld]: %s %s: Log created (%lu)\n", stamp,
                        g_state.host, h->process != nullptr ? h->process : "",
                        static_cast<long>(h->pid), "General", "Information",
                        static_cast<unsigned long>(now));
  if (n > static_cast<int>(sizeof line) - 1) {
    n = sizeof line - 1;
    line[n - 1] = '\n';
  }
  if (retry_write(fd, line, static_cast<size_t>(n)) != n) ToStderr(line, static_cast<size_t>(n));
}

// True when the handle must reopen its file: the file was renamed (by us or by another
// process). False when the directory could not be read.
bool Rollover(qzlog_handle* h, const struct stat& st, time_t now) {
  std::string path = std::string(h->logdir) + "/" + h->service;
  struct stat named;
  if (stat(path.c_str(), &named) != 0 || named.st_ino != st.st_ino || named.st_dev != st.st_dev) {
    return true;
  }
  quillo::PruneLimits limits{h->expiry_time, h->max_files, h->max_total};
  if (!quillo::PruneRolledFiles(h->logdir, h->service, st.st_size, now, limits, &h->sequence)) {
    return false;
  }
  h->sequence += 1;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%u.%lu", h->sequence,
                static_cast<unsigned long>(h->created));
  rename(path.c_str(), (path + suffix).c_str());
  return true;
}

struct Held {
  qzlog_handle* h;
  bool global = false;
  bool process = false;
  int file_lock = -1;
  void ReleaseFileLock() {
    if (file_lock >= 0) lock_unlock(file_lock);
    file_lock = -1;
  }
  void ReleaseMutex() {
    if (global) globalmutex_release(h->global_mutex);
    if (process) mutex_release(h->process_mutex);
    global = process = false;
  }
  ~Held() {
    ReleaseFileLock();
    ReleaseMutex();
  }
};

// Writes a formatted line into the handle's file (or the standard error stream when
// there is none), rolling the file over first when it is due; line == nullptr forces
// a rollover.
void WriteFile(qzlog_handle* h, bool nolock, bool raw, const char* stamp, time_t now,
               const char* line, size_t len) {
  if (h->logdir == nullptr || h->service == nullptr) {
    if (line != nullptr) ToStderr(line, len);
    return;
  }
  bool rolled = false;
  for (;;) {
    Held held{h};
    bool unlocked = nolock;
    if (!unlocked) {
      if (h->global_mutex != nullptr) {
        held.global = globalmutex_hold(h->global_mutex) == 0;
        unlocked = !held.global;
      } else if (h->process_mutex != nullptr) {
        held.process = mutex_hold(h->process_mutex) == 0;
      }
    }
    bool made = false;
    int fd = OpenFile(h, &made);
    if (fd < 0) {
      if (line != nullptr) ToStderr(line, len);
      return;
    }
    if (!unlocked && h->global_mutex == nullptr) {
      if (quillo::LockForLogger(fd, h->lockdir) == 0) {
        held.file_lock = fd;
      } else {
        held.ReleaseMutex();
        unlocked = true;
      }
    }
    struct stat st;
    if (fstat(fd, &st) != 0) std::memset(&st, 0, sizeof st);
    if (st.st_size == 0) {
      // Only a file this handle made is given away.
      if (made) config_set_file_ownership(h->owner_user, h->owner_group, nullptr, fd);
      h->created = now;
      if (!raw) WriteCreated(h, fd, stamp, now);
    } else if (h->created == 0) {
      h->created = CreationTime(fd, st, now);
    }
    // One rollover per message, whatever the limits say about the fresh file.
    if (!unlocked && !rolled) {
      bool due = line == nullptr ? st.st_size > 0
                                 : (st.st_size > h->max_file_size ||
                                    now - h->created > h->rollover_time);
      if (due && Rollover(h, st, now)) {
        held.ReleaseFileLock();
        int old = h->fd.exchange(-1);
        if (old >= 0) close(old);
        h->created = 0;
        held.ReleaseMutex();
        if (line == nullptr) return;
        rolled = true;
        continue;
      }
    }
    if (line != nullptr && retry_write(fd, line, len) != static_cast<ssize_t>(len)) {
      ToStderr(line, len);
    }
    return;
  }
}

// ---- Messages held back under a configuration cache's write lock -----------------

struct HeldBack {
  qzlog_handle* handle;
  int flags;
  std::string text;  // formatted, "%m" expanded
};

thread_local int t_hold_depth = 0;
thread_local std::vector<HeldBack> t_held;

void HoldBack(qzlog_handle* handle, int flags, const char* format, int err, va_list ap) {
  if (format == nullptr) format = "";
  std::string expanded;
  const char* f = ExpandErrno(format, err, &expanded) ? expanded.c_str() : format;
  char text[kLineLimit + 1];
  int n = std::vsnprintf(text, sizeof text, f, ap);
  t_held.push_back({handle, flags, std::string(text, n > 0 ? std::min<size_t>(n, kLineLimit) : 0)});
}

void Log(qzlog_handle* handle, int flags, const char* format, va_list ap) {
  int saved = errno;
  if (t_hold_depth > 0) {
    HoldBack(handle, flags, format, saved, ap);
    errno = saved;
    return;
  }
  qzlog_handle* h = Resolve(handle);
  bool nolock = (flags & QZLOG_NOLOCK) != 0 || h->euid == 0;
  bool raw = (flags & QZLOG_RAW) != 0;
  int level = flags & 7;
  if (h->syslog_facility < 0 && level > h->level.load(std::memory_order_relaxed)) return;
  if (format == nullptr) format = "";
  std::string expanded;
  bool did_expand = ExpandErrno(format, saved, &expanded);
  const char* f = did_expand ? expanded.c_str() : format;
  const char* facility = kFacilityNames[(flags >> 3) & 7];

  if (h->syslog_facility >= 0) {
    std::string sf = std::string(facility) + ": " + f;
    if (!sf.empty() && sf.back() == '\n') sf.pop_back();
    vsyslog(level | h->syslog_facility, sf.c_str(), ap);
    errno = saved;
    return;
  }

  time_t now = time(nullptr);
  char stamp[40] = "";
  if (!raw) qzlog_gettimestamp(&now, stamp);

  int limit = kLineLimit - (did_expand ? static_cast<int>(expanded.size()) + 1 : 0);
  char line[kLineLimit + 2];
  int used = 0;
  if (!raw) {
    used = std::snprintf(line, static_cast<size_t>(limit) + 1, "[%s] %s %s[%ld]: %s %s: ", stamp,
                         g_state.host, h->process != nullptr ? h->process : "",
                         static_cast<long>(h->pid), facility, kLevelNames[level]);
    if (used > limit) used = limit;
  }
  int n = std::vsnprintf(line + used, static_cast<size_t>(limit - used) + 1, f, ap);
  if (n > 0) used = used + n > limit ? limit : used + n;
  if (!raw && (used == 0 || line[used - 1] != '\n')) line[used++] = '\n';
  WriteFile(h, nolock, raw, stamp, now, line, static_cast<size_t>(used));
  errno = saved;
}

// ---- Options ----------------------------------------------------------------

// The numeric options, read as atoi reads them; a value that the row's rule refuses
// gives the default.
enum class Fallback { kWhenZero, kBelowOne, kNever };
struct NumberOption {
  const char* name;
  int qzlog_handle::*field;
  int fallback;
  Fallback when;
};
constexpr NumberOption kNumberOptions[] = {
    {"rollovertime", &qzlog_handle::rollover_time, kDefaults.rollover_time, Fallback::kWhenZero},
    {"expirytime", &qzlog_handle::expiry_time, kDefaults.expiry_time, Fallback::kWhenZero},
    {"maxlogfilesize", &qzlog_handle::max_file_size, kDefaults.max_file_size, Fallback::kWhenZero},
    {"maxlogfiles", &qzlog_handle::max_files, kDefaults.max_files, Fallback::kWhenZero},
    {"maxlogsize", &qzlog_handle::max_total, kDefaults.max_total, Fallback::kWhenZero},
    {"minfreediskspace", &qzlog_handle::min_free, kDefaults.min_free, Fallback::kWhenZero},
    {"flushinterval", &qzlog_handle::flush_interval, kDefaults.flush_interval, Fallback::kBelowOne},
    {"buffersize", &qzlog_handle::buffer_size, kDefaults.buffer_size, Fallback::kNever},
};

void ApplyNumber(qzlog_handle* h, const NumberOption& row, const char* value) {
  int n = value != nullptr ? std::atoi(value) : 0;
  bool refused = (row.when == Fallback::kWhenZero && n == 0) ||
                 (row.when == Fallback::kBelowOne && n < 1);
  h->*row.field = refused ? row.fallback : n;
}

int SyslogFacility(const char* value, bool* ok) {
  struct Row {
    const char* name;
    int code;
  };
  static constexpr Row kRows[] = {
      {"user", LOG_USER},       {"mail", LOG_MAIL},       {"daemon", LOG_DAEMON},
      {"local0", LOG_LOCAL0},   {"local1", LOG_LOCAL1},   {"local2", LOG_LOCAL2},
      {"local3", LOG_LOCAL3},   {"local4", LOG_LOCAL4},   {"local5", LOG_LOCAL5},
      {"local6", LOG_LOCAL6},   {"local7", LOG_LOCAL7},
  };
  *ok = true;
  if (value == nullptr || value[0] == '\0' || std::strcmp(value, "none") == 0) return -1;
  for (const Row& r : kRows) {
    if (std::strcmp(value, r.name) == 0) return r.code;
  }
  *ok = false;
  return -1;
}

// Applies one option; false ends the list ("Nolog").
bool ApplyOption(qzlog_handle* h, const char* name, const char* value) {
  auto is = [name](const char* n) { return strcasecmp(name, n) == 0; };
  const char* v = value != nullptr ? value : "";
  if (is("logdir")) {
    if (h->logdir == nullptr && value != nullptr) {
      h->logdir = xstrdup(value);
      mkdir(value, 0700);
    }
  } else if (is("servicename")) {
    if (h->service == nullptr && value != nullptr) h->service = xstrdup(value);
  } else if (is("processname")) {
    if (h->process == nullptr && value != nullptr) h->process = xstrdup(value);
  } else if (is("loglevel")) {
    if (strcasecmp(v, "Nolog") == 0) {
      h->level.store(-1);
      return false;
    }
    int level = QZLOG_INFO;
    for (int i = 0; i < 8; ++i) {
      if (strcasecmp(v, kLevelNames[i]) == 0) level = i;
    }
    h->level.store(level);
  } else if (is("logfacility")) {
    int facility = 0;
    for (int i = 0; i < 9; ++i) {
      if (strcasecmp(v, kFacilityNames[i]) == 0) facility = i;
    }
    h->facility = facility;
  } else if (is("syslogfacility")) {
    bool ok;
    int code = SyslogFacility(value, &ok);
    if (ok) {
      h->syslog_facility = code;
    } else {
      qzlog(nullptr, QZLOG_WARNING, "invalid value for option logfile.%s.%s: %s ",
            h->service != nullptr ? h->service : "?", name, v);
    }
  } else {
    for (const NumberOption& row : kNumberOptions) {
      if (is(row.name)) {
        ApplyNumber(h, row, value);
        break;
      }
    }
  }
  return true;
}

// openlog keeps the identity pointer, so it must outlive every handle; a replaced
// identity is left allocated for the same reason.
const char* SyslogIdentity(const char* process) {
  static std::mutex m;
  static char* identity = nullptr;
  const char* want = process != nullptr ? process : "Orvalen";
  std::lock_guard<std::mutex> g(m);
  if (identity == nullptr || std::strcmp(identity, want) != 0) identity = xstrdup(want);
  return identity;
}

// Re-reads the zone rules when TZ changed since the last time stamp; tzset on every
// line would cost a stat of the zone file per line.
void FollowTimeZone() {
  static std::mutex m;
  static std::string last;
  static bool known = false;
  std::lock_guard<std::mutex> g(m);
  const char* tz = getenv("TZ");
  std::string now = tz != nullptr ? std::string("=") + tz : std::string();
  if (!known || now != last) {
    tzset();
    last = now;
    known = true;
  }
}

// A copy that lives as long as the process: writers may still hold the old text of a
// handle that is being configured again.
const char* Intern(const std::string& text) {
  static std::mutex m;
  static std::set<std::string>* texts = new std::set<std::string>;
  std::lock_guard<std::mutex> g(m);
  return texts->insert(text).first->c_str();
}

}  // namespace

namespace quillo {

DeferredLogs::DeferredLogs() { ++t_hold_depth; }

DeferredLogs::~DeferredLogs() {
  if (--t_hold_depth > 0 || t_held.empty()) return;
  std::vector<HeldBack> held;
  held.swap(t_held);
  for (const HeldBack& m : held) qzlog(m.handle, m.flags, "%s", m.text.c_str());
}

}  // namespace quillo

extern "C" {

void qzlog(qzlog_handle* handle, int flags, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  Log(handle, flags, format, ap);
  va_end(ap);
}

qzlog_handle* qzlog_open(void) {
  InitState();
  auto* h = new (std::nothrow) qzlog_handle;
  if (h == nullptr) return nullptr;
  h->pid = getpid();
  h->euid = geteuid();
  h->identity_known = true;
  return h;
}

qzlog_handle* qzlog_config(qzlog_handle* handle, const qzlog_option* options) {
  qzlog_handle* h = Resolve(handle);
  for (const qzlog_option* o = options; o != nullptr && o->name != nullptr; ++o) {
    if (!ApplyOption(h, o->name, o->value)) break;
  }
  config_cache* cache = config_getdefaultcache();
  std::free(h->owner_user);
  std::free(h->owner_group);
  h->owner_user = config_get_stringcopy(cache, "local.serveruid", nullptr);
  h->owner_group = config_get_stringcopy(cache, "local.servergid", nullptr);
  if (h->syslog_facility >= 0) {
    openlog(SyslogIdentity(h->process), LOG_PID, h->syslog_facility);
  } else if (h->service != nullptr && h->global_mutex == nullptr && h->process_mutex == nullptr) {
    char name[256];
    std::snprintf(name, sizeof name, "qzlog_mutex_%.200s", h->service);
    h->global_mutex = globalmutex_open(name);
    if (h->global_mutex == nullptr) h->process_mutex = mutex_open();
  }
  if (h->process_mutex != nullptr) h->lockdir = Intern(quillo::ConfiguredLockDirectory());
  return h;
}

void qzlog_close(qzlog_handle* h) {
  if (h == nullptr) return;
  globalmutex_close(h->global_mutex);
  h->global_mutex = nullptr;
  mutex_close(h->process_mutex);
  h->process_mutex = nullptr;
  int fd = h->fd.exchange(-1);
  if (fd >= 0) close(fd);
  if (h == &g_default) {
    ResetHandle(h);
  } else {
    ResetHandle(h);
    delete h;
  }
}

void qzlog_rollover(qzlog_handle* handle) {
  qzlog_handle* h = Resolve(handle);
  if (h->syslog_facility >= 0) return;
  time_t now = time(nullptr);
  char stamp[40];
  qzlog_gettimestamp(&now, stamp);
  WriteFile(h, h->euid == 0, false, stamp, now, nullptr, 0);
}

int qzlog_flush(int x) {
  if (x == 0) InitState();
  return x;
}

void qzlog_setoptions(int options) { g_state.options.store(options); }

char* qzlog_gettimestamp(const time_t* t, char* buffer) {
  time_t when = t != nullptr ? *t : time(nullptr);
  FollowTimeZone();
  struct tm tm;
  if (localtime_r(&when, &tm) == nullptr) {
    buffer[0] = '\0';
    return buffer;
  }
  size_t n = strftime(buffer, 40, "%d/%b/%Y:%H:%M:%S", &tm);
  // The zone's standard offset, plus an hour while daylight saving time is in effect.
  long offset = -timezone + (tm.tm_isdst > 0 ? 3600 : 0);
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(buffer + n, 40 - n, " %c%02d%02d", sign, static_cast<int>(offset / 3600),
                static_cast<int>(offset % 3600 / 60));
  return buffer;
}

}  // extern "C"
