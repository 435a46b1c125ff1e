// Program launching, process attributes, the process table and stopping services.
#include "calexec.h"

#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <plstr.h>
#include <prproces.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "calservice.h"
#include "config.h"
#include "internal/calproc.h"
#include "qzlog.h"
#include "torvo.h"

struct calexec_proclist {
  struct Entry {
    pid_t pid;
    char name[16];
  };
  int count = 0;
  int cursor = -1;
  std::vector<Entry> entries;
};

namespace {

namespace cp = ovk::calproc;

constexpr int kError = QZLOG_ERR | QZLOG_FAC_GENERAL;
constexpr int kDebug = QZLOG_DEBUG | QZLOG_FAC_GENERAL;
constexpr rlim_t kOpenFiles = 0x80000;
constexpr int kChildPasses = 5;

int StopTimeNext() { return config_get_int(config_getdefaultcache(), "service.admin.stoptime.next", 30); }

bool Executable(const char* path) {
  struct stat st;
  return path != nullptr && stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// The process is gone as far as the service is concerned: ended, or the pid now
// belongs to another program.
bool ServiceGone(const char* service, pid_t pid) { return !cp::IsServiceProcess(service, pid); }

int SendSignal(pid_t pid, int force, int group) {
  int sig = force == 1 ? SIGKILL : SIGTERM;
  int rc;
  if (pid <= 0 || (group == 1 && pid <= 1)) {
    errno = EINVAL;
    rc = -1;
  } else {
    rc = group == 1 ? cp::SignalGroup(pid, sig) : kill(pid, sig);
  }
  if (rc == 0 || errno == ESRCH) return 0;
  int e = errno;
  std::string text = cp::ErrorText(e);
  if (group == 1) {
    qzlog(nullptr, kError, "kill error=%d (%s) for group pid=-(%d).", e, text.c_str(),
          static_cast<int>(pid));
  } else {
    qzlog(nullptr, kError, "kill error=%d (%s) for pid=%d.", e, text.c_str(),
          static_cast<int>(pid));
  }
  return -1;
}

// The kill of the last resort, only while the pid is the service's.
int ForceStopService(const char* service, pid_t pid) {
  if (!ServiceGone(service, pid) && calexec_stoponce(pid, 1, 1) != 0) return -1;
  torvo_sleep(2);
  return ServiceGone(service, pid) ? 0 : -1;
}

void RaiseOpenFiles() {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
  // Only ever raise: a hard limit at or above the target stays.
  if (rl.rlim_max == RLIM_INFINITY || rl.rlim_max >= kOpenFiles) return;
  for (rlim_t want = kOpenFiles; want > rl.rlim_max && want >= rl.rlim_cur; want /= 2) {
    struct rlimit next = {rl.rlim_cur, want};
    if (setrlimit(RLIMIT_NOFILE, &next) == 0) return;
  }
}

void RaiseToUnlimited(int resource) {
  struct rlimit rl;
  if (getrlimit(resource, &rl) != 0) return;
  struct rlimit next = {RLIM_INFINITY, RLIM_INFINITY};
  if (setrlimit(resource, &next) != 0) {
    // Refused: an unprivileged process cannot raise its hard limit.
  }
}

// Waits for a child to end. 0 once it ended, also when a SIGCHLD handler (the
// runtime's reaper, or NSPR's) collected it first; -1 when it cannot be waited for.
int WaitForChild(pid_t pid) {
  for (;;) {
    if (waitpid(pid, nullptr, 0) == pid) return 0;
    if (errno == ECHILD) return 0;
    if (errno != EINTR) return -1;
  }
}

bool FillEntry(const char* dir_name, calexec_proclist::Entry* e) {
  char* end = nullptr;
  long pid = strtol(dir_name, &end, 10);
  if (end == dir_name || *end != '\0' || pid <= 0) return false;  // not a process
  std::string name;
  if (!cp::ReadShortName(static_cast<pid_t>(pid), &name)) return false;
  e->pid = static_cast<pid_t>(pid);
  snprintf(e->name, sizeof e->name, "%s", name.c_str());
  return true;
}

}  // namespace

extern "C" {

OVK_EXPORT int calexec_path(const char* program, array_t** args_inout) {
  if (args_inout == nullptr) return CALEXEC_ENOMEM;
  if (*args_inout != nullptr) array_free_and_destroy(args_inout);
  array_t* args = array_new();
  if (args == nullptr) return CALEXEC_ENOMEM;
  char cwd[1024];
  char path[1024];
  if (program == nullptr || getcwd(cwd, sizeof cwd) == nullptr) {
    array_delete(args);
    return -1;
  }
  int n = snprintf(path, sizeof path, "%s/%s", cwd, program);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    array_delete(args);
    return -1;
  }
  char* copy = strdup(path);
  if (copy == nullptr) {
    array_delete(args);
    return CALEXEC_ENOMEM;
  }
  array_append(args, copy);
  *args_inout = args;
  return 0;
}

OVK_EXPORT int calexec_start(const char* path, char* const* argv) {
  if (!Executable(path) || argv == nullptr) return -1;
  PRProcessAttr* attr = PR_NewProcessAttr();
  if (attr == nullptr) return -1;
  PR_ResetProcessAttr(attr);
  PRStatus status = PR_CreateProcessDetached(path, argv, nullptr, attr);
  PR_DestroyProcessAttr(attr);
  return status == PR_SUCCESS ? 0 : -1;
}

OVK_EXPORT int calexec_start_and_wait(const char* path, char* const* argv) {
  if (!Executable(path) || argv == nullptr) return -1;
  // Not NSPR's PR_CreateProcess and PR_WaitProcess: NSPR learns of ended children
  // through a SIGCHLD handler of its own, which the runtime's child reaper replaces
  // (whichever is installed last wins), and its wait then never returns.
  pid_t pid;
  if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) return -1;
  return WaitForChild(pid);
}

OVK_EXPORT void calexec_setlimits(void) {
  if (setpriority(PRIO_PROCESS, 0, -2) != 0) {
    // Only a privileged process may raise its priority.
  }
  RaiseOpenFiles();
  RaiseToUnlimited(RLIMIT_AS);
  RaiseToUnlimited(RLIMIT_DATA);
}

OVK_EXPORT int calexec_setusergroup(const char* user, const char* group) {
  if (group != nullptr) {
    struct group* gr = getgrnam(group);
    if (gr == nullptr) return 1;
    gid_t gid = gr->gr_gid;
    // A privileged process leaves its own supplementary groups behind.
    if (geteuid() == 0 && setgroups(1, &gid) != 0) return 2;
    if (setgid(gid) != 0) return 2;
  }
  if (user != nullptr) {
    struct passwd* pw = getpwnam(user);
    if (pw == nullptr) return 3;
    if (setuid(pw->pw_uid) != 0) return 4;
  }
  return 0;
}

OVK_EXPORT void calexec_fixfile(uid_t uid, gid_t gid, const char* part, ...) {
  std::string path;
  va_list ap;
  va_start(ap, part);
  for (const char* p = part; p != nullptr; p = va_arg(ap, const char*)) path += p;
  va_end(ap);
  if (path.empty()) return;
  if (chown(path.c_str(), uid, gid) != 0) {
    // Ignored: the caller gives away what it can.
  }
}

OVK_EXPORT int calexec_getproclist(calexec_proclist** list_out) {
  if (list_out == nullptr) return CALEXEC_ENOMEM;
  *list_out = nullptr;
  auto* list = new (std::nothrow) calexec_proclist();
  if (list == nullptr) return CALEXEC_ENOMEM;
  DIR* dir = opendir("/proc");
  if (dir != nullptr) {
    try {
      list->entries.reserve(CALEXEC_MAXPROCS);
    } catch (const std::bad_alloc&) {
      closedir(dir);
      delete list;
      return CALEXEC_ENOMEM;
    }
    while (list->count < CALEXEC_MAXPROCS) {
      struct dirent* d = readdir(dir);
      if (d == nullptr) break;
      calexec_proclist::Entry e;
      if (!FillEntry(d->d_name, &e)) continue;
      list->entries.push_back(e);
      list->count++;
    }
    closedir(dir);
  }
  *list_out = list;
  return 0;
}

OVK_EXPORT int calexec_getfirstproc(calexec_proclist* list, pid_t* pid_out, char** name_out) {
  if (list == nullptr || list->count == 0) return -1;
  list->cursor = 0;
  if (pid_out != nullptr) *pid_out = list->entries[0].pid;
  if (name_out != nullptr) *name_out = list->entries[0].name;
  return 0;
}

OVK_EXPORT int calexec_getnextproc(calexec_proclist* list, pid_t* pid_out, char** name_out) {
  if (list == nullptr || list->cursor < 0) return -1;
  if (list->cursor < list->count) list->cursor++;
  if (list->cursor >= list->count) return -1;
  auto& e = list->entries[static_cast<size_t>(list->cursor)];
  if (pid_out != nullptr) *pid_out = e.pid;
  if (name_out != nullptr) *name_out = e.name;
  return 0;
}

OVK_EXPORT void calexec_freeproclist(calexec_proclist** list_inout) {
  if (list_inout == nullptr || *list_inout == nullptr) return;
  delete *list_inout;
  *list_inout = nullptr;
}

OVK_EXPORT void calexec_stripname(char* name, int cut_at_blank, int base_only,
                                  int strip_extension) {
  if (name == nullptr) return;
  if (cut_at_blank == 1) {
    char* blank = strchr(name, ' ');
    if (blank != nullptr) *blank = '\0';
  }
  if (base_only) {
    char* slash = strrchr(name, '/');
    if (slash != nullptr) memmove(name, slash + 1, strlen(slash + 1) + 1);
  }
  if (strip_extension == 1) {
    char* dot = strrchr(name, '.');
    if (dot != nullptr) *dot = '\0';
  }
}

OVK_EXPORT int calexec_findproc(pid_t* pid_out, const char* name) {
  if (name == nullptr) return -1;
  calexec_proclist* list = nullptr;
  if (calexec_getproclist(&list) != 0) return -1;
  int result = -1;
  pid_t pid;
  char* entry;
  for (int r = calexec_getfirstproc(list, &pid, &entry); r == 0;
       r = calexec_getnextproc(list, &pid, &entry)) {
    calexec_stripname(entry, 1, 1, 0);
    if (PL_strcasecmp(entry, name) == 0) {
      if (pid_out != nullptr) *pid_out = pid;
      result = 0;
      break;
    }
  }
  calexec_freeproclist(&list);
  return result;
}

OVK_EXPORT int calexec_stoppid(pid_t pid, int force, int group) {
  return SendSignal(pid, force, group);
}

OVK_EXPORT int calexec_stoponce(pid_t pid, int force, int group) {
  qzlog(nullptr, kDebug, "calexec_stoponce: calling calexec_stoppid(), bGroup=PR_TRUE: pid=%d.",
        static_cast<int>(pid));
  return calexec_stoppid(pid, force, group);
}

OVK_EXPORT int calexec_stopped(pid_t pid) { return cp::ProcessAlive(pid) ? 0 : 1; }

OVK_EXPORT int calexec_stop_pid(const char* service, pid_t pid, int timeout, int force) {
  if (service == nullptr) return -1;
  int group = strcmp(service, "store") != 0 ? 1 : 0;
  if (ServiceGone(service, pid)) return 0;
  if (calexec_stoponce(pid, force, group) != 0) return -1;
  int next = StopTimeNext();
  int elapsed = 0;
  if (ServiceGone(service, pid)) return 0;
  for (;;) {
    if (calservice_wait_sleep(timeout, &elapsed) == -1) return -1;
    if (ServiceGone(service, pid)) return 0;
    if (elapsed >= next) {
      if (calexec_stoponce(pid, force, group) != 0) return -1;
      next = elapsed + StopTimeNext();
    }
    if (ServiceGone(service, pid)) return 0;
  }
}

OVK_EXPORT int calexec_forcestop_pid(pid_t pid) {
  if (calexec_stoponce(pid, 1, 1) != 0) return -1;
  torvo_sleep(2);
  return calexec_stopped(pid) ? 0 : -1;
}

OVK_EXPORT int calexec_stop_children(const char* service, int timeout, int force) {
  (void)timeout;
  if (service == nullptr) return 0;
  pid_t* pids = nullptr;
  int count = config_readpidfile_list(service, &pids, CALSERVICE_STATE_CHILD);
  if (count <= 0 || pids == nullptr) {
    free(pids);
    return 0;
  }
  // Bounded: a worker that even SIGKILL does not remove must not hold the stop forever.
  for (int pass = 0; pass < kChildPasses; pass++) {
    bool running = false;
    for (int i = 0; i < count; i++) {
      pid_t id = pids[i];
      qzlog(nullptr, kDebug,
            "calexec_stop_children: checking if children are still running for service=%s pid=%d.",
            service, static_cast<int>(id));
      if (ServiceGone(service, id)) continue;
      running = true;
      qzlog(nullptr, kDebug,
            "calexec_stop_children: trying to stop children by calling calexec_stoppid(): "
            "service=%s pid=%d.",
            service, static_cast<int>(id));
      calexec_stoppid(id, pass == 0 ? force : 1, 0);
    }
    if (!running) break;
    torvo_sleep(1);
  }
  free(pids);
  return 0;
}

OVK_EXPORT int calexec_stop(const char* service, pid_t pid, int timeout, int force) {
  if (service == nullptr) return -1;
  int result = calexec_stop_pid(service, pid, timeout, force);
  if (result == -1) {
    force = 1;
    result = ForceStopService(service, pid);
  }
  calexec_stop_children(service, timeout, 0);
  if (result == 0 && force == 1) calservice_set_stopped(service);
  if (result == -1) {
    qzlog(nullptr, kError, "stop failed, service %s (%d) still running after %d seconds", service,
          static_cast<int>(pid), timeout);
  }
  return result;
}

}  // extern "C"
