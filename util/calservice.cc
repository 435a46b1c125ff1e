// Service states in pidfiles, waits, refresh and last-resort stop, and the start-up
// helpers of services and tools.
#include "calservice.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "calexec.h"
#include "config.h"
#include "internal/calproc.h"
#include "qzlog.h"
#include "torvo.h"

namespace {

namespace cp = ovk::calproc;

// config_readpidfile receives the buffer without its size, so this constant has to stay large
// enough for the longest state word that function stores.
constexpr size_t kStateSize = 256;
constexpr const char* kConfigFile = "config/ovk.conf";
// Matches the width of "Fatal error: ", so that a continuation line starts under the message text.
constexpr const char* kIndent = "             ";  // thirteen blanks

// Read from the configuration at each step, so a changed setting takes effect in a wait that is
// already running.
int SleepTime() { return config_get_int(config_getdefaultcache(), "service.admin.sleeptime", 1); }

// Index of the separator ending the directory part ("/" or a backslash), or npos.
size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// The out buffer must have CALSERVICE_PATH_SIZE bytes; a longer path is cut to 1023 characters and
// still ends in NUL.
void CopyOut(char* out, const std::string& text) {
  snprintf(out, CALSERVICE_PATH_SIZE, "%s", text.c_str());
}

}  // namespace

extern "C" {

OVK_EXPORT int calservice_set_started(const char* service) {
  return config_writepidfile(service, CALSERVICE_STATE_INIT);
}

OVK_EXPORT int calservice_set_ready(const char* service) {
  return config_writepidfile(service, CALSERVICE_STATE_READY);
}

OVK_EXPORT int calservice_append_child_pid(const char* service) {
  return config_appendpidfile(service, CALSERVICE_STATE_CHILD);
}

OVK_EXPORT int calservice_set_stopped(const char* service) { return config_removepidfile(service); }

OVK_EXPORT int calservice_get_state(const char* service, pid_t* pid_out, int* state_out) {
  pid_t pid = 0;
  char state[kStateSize] = "";
  int ignored_state;
  // Pointing a null state_out at a local lets the branches below store the code without testing
  // for null again.
  if (state_out == nullptr) state_out = &ignored_state;
  if (config_readpidfile(service, &pid, state) != 0) {
    if (pid_out != nullptr) *pid_out = 0;
    *state_out = CALSERVICE_NOPIDFILE;
    return -1;
  }
  if (pid_out != nullptr) *pid_out = pid;
  if (strcmp(state, CALSERVICE_STATE_INIT) == 0) {
    *state_out = CALSERVICE_INIT;
  } else if (strcmp(state, CALSERVICE_STATE_READY) == 0) {
    *state_out = CALSERVICE_READY;
  } else {
    *state_out = CALSERVICE_UNKNOWN;
    qzlog(nullptr, QZLOG_WARNING | QZLOG_FAC_GENERAL, "%s has an unknown state %s\n", service,
          state);
  }
  return 0;
}

OVK_EXPORT int calservice_other_running(const char* self) {
  static const char* const kServices[] = {"http", "dwp", "admin", "notify", "ens", "store"};
  for (const char* service : kServices) {
    if (self != nullptr && strcmp(service, self) == 0) continue;
    pid_t pid = 0;
    int state = 0;
    // A pid of zero or less must be skipped, because kill would take it as a process group or a
    // broadcast instead of one process.
    if (calservice_get_state(service, &pid, &state) != 0 || pid <= 0) continue;
    // Signal 0 delivers nothing and just tests for existence. EPERM still means that the process
    // exists, under another user, so it counts as running.
    if (pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM)) return 1;
  }
  return 0;
}

OVK_EXPORT int calservice_wait_sleep(int timeout, int* elapsed_inout) {
  if (elapsed_inout == nullptr) return -1;
  // A step below one second would never let a wait reach its time-out.
  int step = SleepTime();
  if (step < 1) step = 1;
  // The limit is tested before sleeping and must be exceeded, not just reached. With timeout 3 and
  // step 1 the calls sleep at 0, 1, 2 and 3 and the fifth returns -1, so a wait can last one step
  // longer than its timeout.
  if (*elapsed_inout > timeout) return -1;
  torvo_sleep(static_cast<unsigned int>(step));
  *elapsed_inout += step;
  return 0;
}

OVK_EXPORT int calservice_wait_ready(const char* service, int timeout, pid_t* pid_out) {
  int elapsed = 0;
  for (;;) {
    pid_t pid = 0;
    char state[kStateSize] = "";
    int r = config_readpidfile(service, &pid, state);
    // Updated on each poll, so after a time-out the caller still has the pid from the last
    // reading, or 0 if the pidfile could not be read.
    if (pid_out != nullptr) *pid_out = r == 0 ? pid : 0;
    // The pidfile is read before the first sleep, so a service that is already ready costs no
    // delay, and it is read once more after the last sleep.
    if (r == 0 && strcmp(state, CALSERVICE_STATE_READY) == 0) return 0;
    if (calservice_wait_sleep(timeout, &elapsed) == -1) return -1;
  }
}

OVK_EXPORT int calservice_wait_stopped(const char* service, int timeout) {
  int elapsed = 0;
  for (;;) {
    pid_t pid = 0;
    // Any failure to read the pidfile counts as stopped, since a stopping service removes it.
    if (config_readpidfile(service, &pid, nullptr) != 0) return 0;
    if (calservice_wait_sleep(timeout, &elapsed) == -1) return -1;
  }
}

OVK_EXPORT int calservice_signal(const char* service, const char* command) {
  if (service == nullptr || command == nullptr || strcmp(command, "refresh") != 0) return 1;
  pid_t pid = 0;
  int r = config_readpidfile(service, &pid, nullptr);
  if (r != 0) {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL, "service=%s, cmd=%s, result=readpidfile error %s",
          service, command, cp::ErrorText(r).c_str());
    return 1;
  }
  // A pid that no longer names the service's program names a process that is gone.
  if (cp::IsServiceProcess(service, pid) && cp::SignalGroup(pid, SIGHUP) != 0 && errno != ESRCH) {
    qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL, "service=%s, cmd=%s, result=sigsend error %s",
          service, command, cp::ErrorText(errno).c_str());
    return 1;
  }
  qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_ACCOUNT, "service=%s, cmd=%s, result=OK", service,
        command);
  return 0;
}

OVK_EXPORT int calservice_stop(const char* service, pid_t pid, int timeout) {
  if (service == nullptr) return -1;
  int grace = config_get_int(config_getdefaultcache(), "service.admin.stoptime.next", 30);
  if (cp::IsServiceProcess(service, pid)) {
    int elapsed = 0;
    for (;;) {
      int step = calservice_wait_sleep(timeout, &elapsed);
      // The process is tested again after the sleep, so its end is noticed within one step. With
      // grace 30 and step 1, a timeout of 60 ends the loop after 30 sleeps, while a timeout of 10
      // ends it after 11.
      if (!cp::IsServiceProcess(service, pid) || step == -1 || elapsed >= grace) break;
    }
  }
  // The identity is checked once more right before the kill, because the pid may by now belong to
  // a different program.
  if (cp::IsServiceProcess(service, pid)) calexec_stoponce(pid, 1, 1);
  torvo_sleep(2);
  // The pidfile is removed here because a process that was killed could not do so itself. If the
  // process survives, the file stays, so that it can still be found.
  if (!cp::IsServiceProcess(service, pid)) {
    calservice_set_stopped(service);
    return 0;
  }
  qzlog(nullptr, QZLOG_ERR | QZLOG_FAC_GENERAL,
        "signal failed, service %s (%d) still running after %d seconds", service,
        static_cast<int>(pid), timeout);
  return -1;
}

OVK_EXPORT int calservice_check_id_permissions(const char* path) {
  int fd = path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    fputs("Fatal error: Could not get file to compute permissions\n", stderr);
    return 70;
  }
  struct stat st;
  // The owner is read from the open descriptor, so it belongs to the very file that was opened
  // even if the path is replaced meanwhile.
  int rc = fstat(fd, &st);
  close(fd);
  if (rc != 0) {
    fputs("Fatal error: Could not get file stat to compute permissions\n", stderr);
    return 70;
  }

  // The names are copied at once, since getgrgid and getpwuid return static storage that later
  // lookups may overwrite.
  struct group* gr = getgrgid(st.st_gid);
  std::string group_name = gr != nullptr ? gr->gr_name : "";
  struct passwd* pw = getpwuid(st.st_uid);
  std::string user_name = pw != nullptr ? pw->pw_name : "";

  // A privileged process leaves root's supplementary groups behind: the user's own
  // groups when the user is known, else the file's group alone. An owner without a
  // group or password entry is refused.
  bool groups_ok = gr != nullptr;
  if (groups_ok && geteuid() == 0) {
    groups_ok = pw != nullptr ? initgroups(user_name.c_str(), st.st_gid) == 0
                              : setgroups(1, &st.st_gid) == 0;
  }
  // The order is supplementary groups, group, then user: once setuid has given up root, the
  // process may no longer change its groups.
  if (!groups_ok || setgid(st.st_gid) != 0) {
    fputs("Fatal error: Could not setgid to calendar group\n", stderr);
    if (gr != nullptr) {
      fprintf(stderr, "%sServer needs to be run with group permissions of group %s\n", kIndent,
              group_name.c_str());
    }
    return 70;
  }
  if (pw == nullptr || setuid(st.st_uid) != 0) {
    fputs("Fatal error: Cannot setuid to the calendar user\n", stderr);
    if (pw != nullptr) {
      fprintf(stderr, "%sServer needs to be run with user permissions of user %s\n", kIndent,
              user_name.c_str());
    }
    return 70;
  }
  // Reached with root still in effect when the file itself belongs to root; the switch then
  // succeeded but changed nothing.
  if (geteuid() == 0) {
    fputs("Fatal error: must run command as the almanor user... root not allowed\n", stderr);
    if (pw != nullptr) {
      fprintf(stderr, "%sServer needs to be run with user permissions of user %s\n", kIndent,
              user_name.c_str());
    }
    return 64;
  }
  return 0;
}

OVK_EXPORT void calservice_setup_serverconf(const char* program_path, char* out,
                                            const char* config_name) {
  if (out == nullptr) return;
  // An absolute configuration path is taken as it is, without looking at the program path or
  // changing the directory.
  if (config_name != nullptr && config_name[0] == '/') {
    CopyOut(out, config_name);
    return;
  }
  bool named = config_name != nullptr && config_name[0] != '\0';
  if (program_path == nullptr || strlen(program_path) <= 1) {
    CopyOut(out, kConfigFile);
    return;
  }
  std::string program = program_path;
  size_t sep = LastSeparator(program);
  if (sep == std::string::npos) {
    CopyOut(out, kConfigFile);
    return;
  }
  // A program directly below the root has its separator at index 0; an empty substring would lose
  // the directory, so "/" is used.
  std::string dir = sep == 0 ? std::string("/") : program.substr(0, sep);
  char cwd[CALSERVICE_PATH_SIZE];
  std::string base = dir;
  // Changing into the directory and asking for its name turns a relative program path into an
  // absolute one. If either call fails, the directory stays as it was written.
  if (chdir(dir.c_str()) == 0 && getcwd(cwd, sizeof cwd) != nullptr) base = cwd;
  // Prevents a double slash when the base is the root. For "/opt/x/bin/tool" and no name the
  // result is "/opt/x/bin/config/ovk.conf"; with the name "a.conf" it is
  // "/opt/x/bin/config/a.conf".
  if (!base.empty() && base.back() == '/') base.pop_back();
  if (named) {
    CopyOut(out, base + "/config/" + config_name);
  } else {
    CopyOut(out, base + "/" + kConfigFile);
  }
}

OVK_EXPORT void calservice_changedir_lib(const char* program_path) {
  if (program_path == nullptr || strlen(program_path) <= 1) return;
  std::string program = program_path;
  size_t sep = LastSeparator(program);
  std::string dir = sep == std::string::npos ? std::string("./") : program.substr(0, sep);
  char path[CALSERVICE_PATH_SIZE];
  // "/opt/x/bin/tool" gives "/opt/x/bin/../lib". A path that does not fit is dropped, since a
  // truncated one could name a different directory.
  int n = snprintf(path, sizeof path, "%s%c..%clib", dir.c_str(), '/', '/');
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return;
  if (chdir(path) != 0) {
    // The caller finds the stop tool missing and reports that.
  }
}

OVK_EXPORT void calservice_exit_fatal(const char* message, int code) {
  fprintf(stderr, "Fatal error %d: %s\n", code, message != nullptr ? message : "");
  qzlog(nullptr, QZLOG_CRIT | QZLOG_FAC_GENERAL, "Fatal error %d: %s", code,
        message != nullptr ? message : "");
  // service_exit is called first with the same code; the exit after it keeps the promise of not
  // returning should service_exit come back.
  service_exit(code);
  exit(code);
}

char* calservice_instancedir(config_cache* cache) {
  const char* dir = config_get_string(cache, "local.instancedir", ".");
  if (dir == nullptr) dir = ".";
  char cwd[1024];
  // If getcwd fails, control falls through and the configured value itself is copied, so the
  // caller still gets a string to free.
  if ((strcmp(dir, ".") == 0 || dir[0] == ' ') && getcwd(cwd, sizeof cwd) != nullptr)
    return strdup(cwd);
  return strdup(dir);
}

OVK_EXPORT void calservice_exit_store_open(int result, const char* otherwise) {
  // calservice_exit_fatal does not return, so these tests need no else and the last call serves
  // the remaining results.
  if (result == -30989)
    calservice_exit_fatal(
        "The calendar database requires a upgrade.\n"
        "                Please run tkuplift and then restart the service.\n"
        "                Sites must backup their calendar database before upgrading them to "
        "the new version.",
        70);
  if (result == 10012)
    calservice_exit_fatal(
        "Failed dbversion check. Version numbers are mismatched.\n"
        "Please migrate the DB using tktransfer tool.",
        70);
  calservice_exit_fatal(otherwise, 70);
}

config_cache* calservice_load_config(const char* path, config_writedriver** write_out) {
  constexpr const char* kText =
      "Configuration database initialization failed, check local configuration file";
  config_cache* cache = config_newcache();
  config_setdefaultcache(cache);
  config_driver* reader = config_readdriver_fileinit(path);
  // A writer is created just for callers that ask for one, and a missing writer is fatal just for
  // them.
  config_writedriver* writer = write_out != nullptr ? config_writedriver_fileinit(path) : nullptr;
  if (cache == nullptr || reader == nullptr || (write_out != nullptr && writer == nullptr))
    calservice_exit_fatal(kText, 1);
  if (write_out != nullptr) *write_out = writer;
  config_adddriver(cache, nullptr, reader);
  // The reader has to be attached before this fetch, which fills the cache through it. A nonzero
  // result becomes the exit code of the process.
  int rc = config_fetch(cache);
  if (rc != 0) calservice_exit_fatal(kText, rc);
  return cache;
}

}  // extern "C"
