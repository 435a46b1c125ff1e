// The service table and the operations that start, stop, check, list and refresh the
// services of the instance through the process table, the pidfiles and the watcher.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "array.h"
#include "calexec.h"
#include "calservice.h"
#include "config.h"
#include "internal/context.h"
#include "internal/zradm_internal.h"
#include "svcrelay.h"
#include "torvo.h"

namespace {

// Ties together the two names of a service: program is both the file looked for in the working
// directory and the name seen in the process table, while service is the name used for
// configuration, state and watchers.
struct ServiceRow {
  const char* program;
  const char* service;
  const char* ldap_key;
  const char* port_key;
  int needs_ldap;
};

// The null row ends the lookup loops and must stay last. The position of a row is also the index
// that zradm_service_get_port takes.
const ServiceRow zradm_services[] = {
    {"keeperd.pl", "store", "", "", 1},
    {"webfrontd", "http", "service.http.ldap.enable", "service.http.port", 1},
    {"ledgerd", "dwp", "service.dwp.ldap.enable", "service.dwp.port", 0},
    {"overseerd", "admin", "service.admin.ldap.enable", "", 1},
    {"remindd", "notify", "", "", 0},
    {"heraldd", "ens", "", "service.ens.port", 0},
    {"sentineld", "start", "", "", 0},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

// The stop order is the exact reverse of the start order, so the broker "ens" is up before the
// others start and goes down after them. The "start" row is in neither list, so the host-wide
// operations leave it out.
const char* const zradm_start_order[] = {"ens", "notify", "admin", "dwp", "http", "store"};
const char* const zradm_stop_order[] = {"store", "http", "dwp", "admin", "notify", "ens"};

// Passed as a timeout, it asks for a single look without waiting, and it also selects the "already
// started" and "already stopped" wording.
constexpr int kLookOnce = -1;

config_cache* Cache() { return config_getdefaultcache(); }

const ServiceRow* RowOfService(const char* service) {
  if (service == nullptr) return nullptr;
  for (const ServiceRow* r = zradm_services; r->program != nullptr; r++)
    if (strcmp(r->service, service) == 0) return r;
  return nullptr;
}

const ServiceRow* RowOfProgram(const char* program) {
  if (program == nullptr) return nullptr;
  for (const ServiceRow* r = zradm_services; r->program != nullptr; r++)
    if (strcmp(r->program, program) == 0) return r;
  return nullptr;
}

// Only the result 2 counts as enabled; the host-wide loops skip a service with any other result.
bool Enabled(const char* service) { return config_checkservice(service) == 2; }

void PauseBetweenLooks() {
  int step = config_get_int(Cache(), "service.admin.sleeptime", 1);
  // A configured pause of 0 or less becomes 1, which keeps the waiting loop from spinning.
  torvo_sleep(static_cast<unsigned int>(step < 1 ? 1 : step));
}

// Walks a snapshot of the process table; visit(pid, name) is called for every process
// (the name cut at its first blank and reduced to its base name) until it returns
// false. false when no snapshot could be taken.
template <class Visit>
bool WalkProcesses(Visit visit) {
  calexec_proclist* list = nullptr;
  if (calexec_getproclist(&list) != 0 || list == nullptr) return false;
  pid_t pid;
  char* name;
  for (int r = calexec_getfirstproc(list, &pid, &name); r == 0;
       r = calexec_getnextproc(list, &pid, &name)) {
    calexec_stripname(name, 1, 1, 0);
    // Stopping early still returns true: the result tells only whether there was a snapshot.
    // Visitors hand back their findings through captured variables.
    if (!visit(pid, name)) break;
  }
  calexec_freeproclist(&list);
  return true;
}

// Null for a missing or unknown service name; the operations below test this before they do
// anything else.
const char* Program(zradm_handle* z) { return zradm_match_service(z->service); }

// Tells the watcher of the service process pid (its parent, when that is sentineld of
// this user) that the stop is asked for (SIGUSR1), so that it does not start the service
// again, or that a stop asked for failed (SIGUSR2), so that it watches on.
void TellWatcher(pid_t pid, int sig = SIGUSR1) {
  // Callers pass 0 when they have no process id, which makes this a no-op.
  if (pid <= 0) return;
  std::string stat;
  {
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (f == nullptr) return;
    char buf[512];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    stat.assign(buf, n);
  }
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return;
  char state = 0;
  int parent = 0;
  // Parsing starts after the last ")": from "812 (a (b) c) S 640 ..." it reads state S and parent
  // 640. A parent of 1 or less is no watcher, as a process whose parent has ended is commonly
  // handed to init.
  if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent <= 1) return;
  FILE* f = fopen(("/proc/" + std::to_string(parent) + "/comm").c_str(), "re");
  if (f == nullptr) return;
  char comm[64] = "";
  bool read = fgets(comm, sizeof comm, f) != nullptr;
  fclose(f);
  // The kernel ends the name with a newline and fgets keeps it, hence the "\n" in the comparison.
  if (!read || strcmp(comm, "sentineld\n") != 0) return;
  struct stat st;
  // The owner of the /proc directory stands for the user of the process; a watcher of another user
  // is not signalled.
  if (::stat(("/proc/" + std::to_string(parent)).c_str(), &st) != 0 || st.st_uid != geteuid())
    return;
  kill(parent, sig);
}

// The parent of pid and its state letter; false when pid is gone.
bool ParentOf(pid_t pid, pid_t* parent, char* state) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (f == nullptr) return false;
  char buf[512];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = '\0';
  // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
  const char* close = strrchr(buf, ')');
  int ppid = 0;
  if (close == nullptr || sscanf(close + 1, " %c %d", state, &ppid) != 2) return false;
  *parent = ppid;
  return true;
}

// The children of this process.
std::vector<pid_t> Children() {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (d == nullptr) return out;
  while (struct dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    pid_t parent = 0;
    char state = 0;
    // Only fully numeric names are processes: "self" fails the test on end. A process that ends
    // during the scan makes ParentOf fail and is left out.
    if (*end == '\0' && pid > 0 && ParentOf(pid_t(pid), &parent, &state) && parent == getpid())
      out.push_back(pid_t(pid));
  }
  closedir(d);
  return out;
}

// The watchers of service run by this instance: sentineld processes started as the
// start tool starts them, by the instance's own program path, for service. (Their
// executable link and working directory are not readable by the instance user.)
std::vector<pid_t> Watchers(const char* service) {
  std::vector<pid_t> out;
  char cwd[1024];
  if (service == nullptr || getcwd(cwd, sizeof cwd) == nullptr) return out;
  // The working directory must be the program directory, since the path built here is compared
  // with the first argument of each process.
  std::string program = std::string(cwd) + "/sentineld";
  DIR* d = opendir("/proc");
  if (d == nullptr) return out;
  while (struct dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = strtol(e->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    FILE* f = fopen((std::string("/proc/") + e->d_name + "/cmdline").c_str(), "re");
    if (f == nullptr) continue;
    char line[2048];
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = '\0';
    size_t first = strnlen(line, n);
    // Arguments in cmdline are separated by zero bytes. For "/srv/cal/sentineld", "http", "-v" the
    // first length is 18, so the second argument starts at offset 19. The bound check rejects a
    // process that has no second argument.
    if (first + 1 >= n || program != line || strcmp(line + first + 1, service) != 0) continue;
    out.push_back(static_cast<pid_t>(pid));
  }
  closedir(d);
  return out;
}

// A service that is not running may be between two runs, its watcher pausing before it
// starts the service again: the watcher is told that the stop is asked for.
void TellIdleWatchers(const char* service) {
  for (pid_t pid : Watchers(service)) kill(pid, SIGUSR1);
}

bool IsBroker(const char* service) { return service != nullptr && strcmp(service, "ens") == 0; }

// The notification service is reached over its service bus at service.ens.host and
// service.ens.port; timeout in seconds (-1: one second).
struct BusCall {
  std::string host;
  unsigned short port;
  int milliseconds;
  explicit BusCall(int timeout)
      : host(config_get_string(Cache(), "service.ens.host", "localhost")),
        port(static_cast<unsigned short>(config_get_int(Cache(), "service.ens.port", 57997))),
        milliseconds(timeout == -1 ? 1000 : timeout * 1000) {
    // The constructor also sets the library path of the bus, so a BusCall has to exist before the
    // first ServiceBus call. If the working directory can't be read, "." stands in for it.
    char cwd[1024];
    ServiceBus_SetLibraryPath(getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".");
  }
};

// The one message that closes the stopped test and the stop.
int ReportStopped(zradm_handle* z, bool stopped, int timeout, int mode, const char* program) {
  // Returns 1 for stopped and 0 for not stopped. Success and single looks follow mode for their
  // visibility; a failed wait goes to the error channel whatever the mode.
  if (stopped) {
    zradm_service_status(z, mode,
                         timeout == kLookOnce ? "%s was already stopped\n" : "%s is stopped\n",
                         program);
    return 1;
  }
  if (timeout == kLookOnce) {
    zradm_service_status(z, mode, "%s is not stopped\n", program);
  } else {
    zradm_fprintf(z, z->err, "%s is not stopped\n", zradm::DisplayName(program));
  }
  return 0;
}

// Reports a service whose program is not installed; true when it is available.
bool CheckAvailable(zradm_handle* z, const char* program, bool print) {
  if (zradm::ProgramAvailable(program)) return true;
  if (print) zradm_quiet_fprintf(z, z->out, "%s is not available\n", zradm::DisplayName(program));
  return false;
}

}  // namespace

namespace zradm {

// Changes names for messages only. Process and file comparisons need the table's own name,
// "keeperd.pl".
const char* DisplayName(const char* program) {
  if (program != nullptr && strcmp(program, "keeperd.pl") == 0) return "keeperd";
  return program;
}

bool ProgramAvailable(const char* program) {
  // A bare program name is resolved against the working directory, not PATH. The regular-file test
  // is needed because a directory can pass the X_OK test too.
  struct stat st;
  return program != nullptr && stat(program, &st) == 0 && S_ISREG(st.st_mode) &&
         access(program, X_OK) == 0;
}

}  // namespace zradm

extern "C" {

OVK_EXPORT int zradm_is_service(const char* program) { return RowOfProgram(program) ? 1 : 0; }

OVK_EXPORT const char* zradm_match_service(const char* service) {
  const ServiceRow* r = RowOfService(service);
  return r != nullptr ? r->program : nullptr;
}

// The reverse of zradm_match_service: the listing walks use it to tell which processes belong to a
// service, null meaning none.
OVK_EXPORT const char* zradm_match_target(const char* program) {
  const ServiceRow* r = RowOfProgram(program);
  return r != nullptr ? r->service : nullptr;
}

// With a service name it answers for that service, with null for whether at least one needs the
// directory. The needs_ldap column is tested first, so "dwp" gives 0 even though it has a switch
// of its own. A switch that is not configured counts as on.
OVK_EXPORT int zradm_service_require_ldap(const char* service) {
  if (service != nullptr) {
    const ServiceRow* r = RowOfService(service);
    if (r == nullptr || r->needs_ldap == 0) return 0;
    return config_get_switch(Cache(), r->ldap_key, 1) ? 1 : 0;
  }
  for (const ServiceRow* r = zradm_services; r->program != nullptr; r++)
    if (r->needs_ldap == 1 && config_get_switch(Cache(), r->ldap_key, 1)) return 1;
  return 0;
}

OVK_EXPORT int zradm_service_get_port(int index, int* valid, const char** service, int* port) {
  // The bound is the number of rows before the null row and has to change with the table. valid
  // tells a bad index from a service without a port, as both return 0. With a bad index, service
  // and port are left unset.
  if (index < 0 || index >= 7) {
    if (valid != nullptr) *valid = 0;
    return 0;
  }
  const ServiceRow& r = zradm_services[index];
  int p = config_get_int(Cache(), r.port_key, 0);
  if (valid != nullptr) *valid = 1;
  if (service != nullptr) *service = r.service;
  if (port != nullptr) *port = p;
  return p != 0 ? 1 : 0;
}

OVK_EXPORT int zradm_get_starttime(void) {
  return config_get_int(Cache(), "service.admin.starttime", 60);
}

OVK_EXPORT int zradm_get_stoptime(void) {
  return config_get_int(Cache(), "service.admin.stoptime", 60);
}

// Mode 1 prints through the normal output, any other mode through the verbose one. The format must
// take exactly one string, the display name.
OVK_EXPORT int zradm_service_status(zradm_handle* z, int mode, const char* format,
                                    const char* program) {
  const char* name = zradm::DisplayName(program);
  if (mode == 1) return zradm_fprintf(z, z->out, format, name);
  return zradm_verbose_fprintf(z, z->out, format, name);
}

}  // extern "C"

namespace {

// The started test; watcher, when not 0, is the watcher this process started for the
// service: once it has ended, the start has failed.
int StartedTest(zradm_handle* z, int timeout, int mode, pid_t watcher) {
  const char* program = Program(z);
  if (program == nullptr) return 0;
  const char* service = z->service;
  zradm_verbose_fprintf(z, z->out, "Checking if %s is started\n", zradm::DisplayName(program));
  // For a single look this deadline already lies in the past, but the loop returns before testing
  // it.
  time_t deadline = time(nullptr) + timeout;
  for (;;) {
    // Only the process that this instance's pidfile names counts: processes of the same
    // program belong to other instances.
    bool started = false;
    // Read anew in each round, because the pidfile and its state change while the service comes
    // up. A process that runs but is not yet ready doesn't count as started.
    pid_t ready_pid = 0;
    int state = 0;
    bool ready = calservice_get_state(service, &ready_pid, &state) == 0 &&
                 state == CALSERVICE_READY && ready_pid > 0;
    bool walked = WalkProcesses([&](pid_t pid, const char* name) {
      // Both the id and the name must match: a stale pidfile may name an id that now belongs to a
      // different program.
      if (pid != ready_pid || strcmp(name, program) != 0) return true;
      started = ready;
      return false;
    });
    // Without a process table there is no way to see a start, so the test fails at once even if
    // time is left.
    if (!walked) {
      if (timeout == kLookOnce) {
        zradm_service_status(z, mode, "%s is not started\n", program);
      } else {
        zradm_fprintf(z, z->err, "%s is not started\n", zradm::DisplayName(program));
      }
      return 0;
    }
    if (started) {
      zradm_service_status(
          z, mode, timeout == kLookOnce ? "%s was already started\n" : "%s is started\n", program);
      return 1;
    }
    if (timeout == kLookOnce) {
      zradm_service_status(z, mode, "%s is not started\n", program);
      return 0;
    }
    // Tested after the look, so a timeout of 0 still gets one full look. An ended watcher cuts the
    // wait short, since it would no longer bring the service up.
    if (time(nullptr) >= deadline || (watcher > 0 && calexec_stopped(watcher))) {
      zradm_fprintf(z, z->err, "%s is not started\n", zradm::DisplayName(program));
      return 0;
    }
    PauseBetweenLooks();
  }
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_service_started(zradm_handle* z, int timeout, int mode) {
  // No watcher is known here, so 0 leaves only the deadline to end the wait.
  return StartedTest(z, timeout, mode, 0);
}

OVK_EXPORT int zradm_service_stopped(zradm_handle* z, int timeout, int mode) {
  const char* program = Program(z);
  if (program == nullptr) return 0;
  const char* service = z->service;
  zradm_verbose_fprintf(z, z->out, "Checking if %s is stopped\n", zradm::DisplayName(program));
  if (IsBroker(service)) {
    BusCall bus(timeout);
    int out = 0;
    // The broker is judged by whether it answers, not by its process: a nonzero result counts as
    // stopped. There is one call, and the timeout is spent inside it rather than in a loop.
    bool stopped = ServiceBus_ResumeService(bus.host.c_str(), bus.port, service, nullptr, &out,
                                            &out, bus.milliseconds) != 0;
    return ReportStopped(z, stopped, timeout, mode, program);
  }
  time_t deadline = time(nullptr) + timeout;
  for (;;) {
    bool running = false;
    bool unreadable = false;
    bool walked = WalkProcesses([&](pid_t pid, const char* name) {
      if (strcmp(name, program) != 0) return true;
      pid_t file_pid = 0;
      int state = 0;
      // Without a readable state no process can be tied to this instance, so the look ends as
      // stopped.
      if (calservice_get_state(service, &file_pid, &state) != 0) {
        unreadable = true;
        return false;
      }
      // The same program under another id belongs to another instance; the walk goes on.
      if (file_pid != pid) return true;
      running = true;
      // The result of this wait is not used: while time is left, the next round takes a new
      // snapshot and decides from that.
      calservice_wait_stopped(service, timeout);
      return false;
    });
    if (!walked || unreadable || !running) return ReportStopped(z, true, timeout, mode, program);
    if (timeout == kLookOnce || time(nullptr) >= deadline)
      return ReportStopped(z, false, timeout, mode, program);
  }
}

OVK_EXPORT int zradm_service_stop(zradm_handle* z, int force, int timeout, int mode) {
  const char* program = Program(z);
  if (program == nullptr) return 0;
  const char* service = z->service;
  if (IsBroker(service)) {
    zradm_verbose_fprintf(z, z->out, "Stopping %s\n", zradm::DisplayName(program));
    BusCall bus(timeout);
    pid_t broker = 0;
    int state = 0;
    // Read before the stop request, as the id is needed afterwards to follow the process until it
    // is gone.
    if (calservice_get_state(service, &broker, &state) != 0) broker = 0;
    // Must come before the stop: the watcher is found as the parent of the live process, and it
    // has to know of the stop before it sees the process end.
    TellWatcher(broker);
    int out = 0;
    int rc = ServiceBus_StopService(bus.host.c_str(), bus.port, service, nullptr, &out, &out,
                                    bus.milliseconds);
    // Both 0 and 2 are accepted as a stop; any other result skips the wait and is reported as not
    // stopped.
    bool stopped = rc == 0 || rc == 2;
    // The broker stops answering before it has ended: a start right after the stop
    // waits for the process the pidfile named to be gone.
    time_t deadline = time(nullptr) + (timeout == kLookOnce ? 1 : timeout);
    while (stopped && broker > 0) {
      bool running = false;
      WalkProcesses([&](pid_t pid, const char* name) {
        // The name is compared as well, so an id that the system has given to another program does
        // not prolong the wait.
        running = pid == broker && strcmp(name, program) == 0;
        return !running;
      });
      if (!running) break;
      if (time(nullptr) >= deadline) {
        // Taking back the success here also triggers the SIGUSR2 below, so that the watcher
        // resumes its work for a broker that stayed alive.
        stopped = false;
        break;
      }
      // Looks every tenth of a second instead of using the configured pause, which is at least one
      // second.
      struct timespec step = {0, 100 * 1000 * 1000};
      nanosleep(&step, nullptr);
    }
    if (!stopped) TellWatcher(broker, SIGUSR2);
    return ReportStopped(z, stopped, timeout, mode, program);
  }
  time_t deadline = time(nullptr) + timeout;
  for (;;) {
    bool found = false;
    bool stopped = false;
    bool walked = WalkProcesses([&](pid_t pid, const char* name) {
      if (strcmp(name, program) != 0) return true;
      pid_t file_pid = 0;
      int state = 0;
      if (calservice_get_state(service, &file_pid, &state) != 0) {
        stopped = true;
        return false;
      }
      if (file_pid != pid) return true;
      found = true;
      zradm_verbose_fprintf(z, z->out, "Stopping %s\n", zradm::DisplayName(program));
      TellWatcher(pid);
      // A result of -1 is a failed stop. The watcher is told to watch on, and the outer loop tries
      // again, SIGUSR1 included, until the deadline.
      stopped = calexec_stop(service, pid, timeout, force) != -1;
      if (!stopped) TellWatcher(pid, SIGUSR2);
      return false;
    });
    // Not finding the process is a success as well: it may have ended between two rounds, or only
    // other instances run the program.
    if (!walked || stopped || !found) return ReportStopped(z, true, timeout, mode, program);
    if (timeout == kLookOnce || time(nullptr) >= deadline)
      return ReportStopped(z, false, timeout, mode, program);
  }
}

OVK_EXPORT int zradm_start_service(zradm_handle* z) {
  int starttime = zradm_get_starttime();
  const char* program = Program(z);
  if (program == nullptr) return 0;
  if (!zradm::ProgramAvailable(program)) {
    zradm_fprintf(z, z->err, "%s is not available\n", zradm::DisplayName(program));
    return 0;
  }
  if (!config_get_switch(Cache(), "caldb.berkeleydb.store.enable", 0))
    zradm_verbose_fprintf(z, z->out, "Store not enabled\n");
  // The look runs in mode 0, whose message goes to the verbose output; the next line covers the
  // case where verbose is 0. Returning here prevents a second watcher for a running service.
  if (zradm_service_started(z, kLookOnce, 0)) {
    if (z->verbose == 0) zradm_service_status(z, 1, "%s was already started\n", program);
    return 1;
  }
  zradm_verbose_fprintf(z, z->out, "Starting %s\n", zradm::DisplayName(program));
  array_t* args = nullptr;
  if (calexec_path("sentineld", &args) != 0) {
    if (args != nullptr) array_free_and_destroy(&args);
    return 0;
  }
  // Builds the argument vector "sentineld", "http", "-v", null for a verbose start of "http".
  // Strings are duplicated because array_free_and_destroy releases them, and the null must be
  // appended last to end the vector.
  array_append(args, strdup(z->service));
  // The start goes on in this process, so that the caller learns its real result.
  if (z->verbose) array_append(args, strdup("-v"));
  array_append(args, nullptr);
  // Taken before the launch, since calexec_start reports only success or failure and not the new
  // id. With {410} before and {410, 433} after, the watcher is 433.
  std::vector<pid_t> before = Children();
  int launched = calexec_start("sentineld", reinterpret_cast<char* const*>(args->elements));
  array_free_and_destroy(&args);
  if (launched != 0) {
    zradm_fprintf(z, z->err, "%s is not started\n", zradm::DisplayName(program));
    return 0;
  }
  // The watcher is a child of this process: the one that was not there before.
  pid_t watcher = 0;
  for (pid_t pid : Children()) {
    bool known = false;
    for (pid_t old : before) known = known || old == pid;
    if (!known) watcher = pid;
  }
  // If no new child was found, watcher is 0 and only the configured start time limits the wait.
  return StartedTest(z, starttime, 1, watcher);
}

OVK_EXPORT int zradm_stop_service(zradm_handle* z, int force) {
  int stoptime = zradm_get_stoptime();
  const char* program = Program(z);
  if (program == nullptr) return 0;
  if (zradm_service_stopped(z, kLookOnce, 0)) {
    // A stopped service may still have a watcher that is about to start it again, so the watchers
    // are told even though no process was found.
    TellIdleWatchers(z->service);
    if (z->verbose == 0) {
      zradm_service_status(z, 1, "%s was already stopped\n", program);
      calexec_stop_children(z->service, stoptime, 0);
      calservice_set_stopped(z->service);
    }
    return 1;
  }
  // Mode 1 makes the closing message visible without verbose, as the caller has asked for this
  // stop.
  return zradm_service_stop(z, force, stoptime, 1);
}

OVK_EXPORT int zradm_refresh_service(zradm_handle* z) {
  if (Program(z) == nullptr) return 0;
  // The notification broker does not take refresh signals.
  if (strcmp(z->service, "ens") == 0) return 1;
  // Turns the 0 of a delivered signal into the 1 that means success here; the broker above counts
  // as refreshed without one.
  return calservice_signal(z->service, "refresh") == 0 ? 1 : 0;
}

OVK_EXPORT int zradm_printinfo_service(zradm_handle* z, const char* program, int pid,
                                       const char* state) {
  return zradm_fprintf(z, z->out, "%-16s %4d %s\n", zradm::DisplayName(program), pid, state);
}

OVK_EXPORT int zradm_info_service(zradm_handle* z, const char* program, int pid) {
  pid_t file_pid = 0;
  int state = 0;
  // The id must be the one in the pidfile of z->service. Otherwise nothing is printed and 0 is
  // returned, which is how the listings pass over processes of other instances.
  if (z->service == nullptr || calservice_get_state(z->service, &file_pid, &state) != 0 ||
      file_pid != pid) {
    return 0;
  }
  const char* word = state == CALSERVICE_READY  ? "ready"
                     : state == CALSERVICE_INIT ? "not ready"
                                                : "started";
  zradm_printinfo_service(z, program, pid, word);
  return 1;
}

OVK_EXPORT int zradm_list_service(zradm_handle* z, const char* program, int pid) {
  // A caller that already knows the process skips the walk; z->service must still be set to match
  // it.
  if (program != nullptr) return zradm_info_service(z, program, pid);
  bool seen = false;
  bool printed = false;
  bool walked = WalkProcesses([&](pid_t p, const char* name) {
    const char* service = zradm_match_target(name);
    if (service == nullptr || z->service == nullptr || strcmp(service, z->service) != 0)
      return true;
    // seen is set by a process of the service's program, whichever instance owns it; printed needs
    // a match with this instance's pidfile. The walk ends at the first printed line.
    seen = true;
    printed = zradm_info_service(z, name, p) == 1;
    return !printed;
  });
  if (!walked) return 0;
  if (!seen) {
    zradm_fprintf(z, z->err, "%s is not started\n", z->service != nullptr ? z->service : "");
  }
  return printed ? 1 : 0;
}

OVK_EXPORT int zradm_list_host(zradm_handle* z) {
  bool found = false;
  bool walked = WalkProcesses([&](pid_t p, const char* name) {
    const char* service = zradm_match_target(name);
    if (service == nullptr) return true;
    // Must precede zradm_info_service, which reads the service from the handle. The handle is not
    // set back afterwards, so it keeps the last service met.
    zradm_set_ovk(z, 3, service);
    if (zradm_info_service(z, name, p) == 1) found = true;
    return true;
  });
  if (!walked) return 0;
  if (!found) zradm_fprintf(z, z->err, "Calendar service(s) not started\n");
  // 0 is kept for a missing snapshot; a host without running services gets the message but still
  // returns 1.
  return 1;
}

OVK_EXPORT int zradm_start_ldap_check(zradm_handle* z) {
  // The directory connection is opened only for a service that needs it; the others succeed
  // without one.
  if (zradm_service_require_ldap(z->service) == 1) return zradm_new_ldap(z);
  return 1;
}

OVK_EXPORT int zradm_start_host(zradm_handle* z) {
  int result = 0;
  bool ran = false;
  for (const char* service : zradm_start_order) {
    if (!Enabled(service)) continue;
    zradm_set_ovk(z, 3, service);
    // A service that is enabled but not installed is reported and skipped; it doesn't make the
    // host start fail.
    if (!CheckAvailable(z, zradm_match_service(service), true)) continue;
    ran = true;
    result = zradm_start_service(z);
    // The first failure ends the start: if "dwp" fails, "http" and "store" are not tried, while
    // "ens", "notify" and "admin" are left as they are.
    if (result == 0) break;
  }
  if (!ran) {
    zradm_quiet_fprintf(z, z->out, "No calendar service to start?\n");
  } else if (result) {
    zradm_quiet_fprintf(z, z->out, "Calendar service(s) were started\n");
  } else {
    zradm_quiet_fprintf(z, z->out, "Calendar service(s) not started\n");
  }
  // If no service was tried this is 0, whereas zradm_stop_host returns 1 in that case.
  return result;
}

OVK_EXPORT int zradm_stop_host(zradm_handle* z, int force, int print) {
  int result = 1;
  bool ran = false;
  for (const char* service : zradm_stop_order) {
    if (!Enabled(service)) continue;
    zradm_set_ovk(z, 3, service);
    if (!CheckAvailable(z, zradm_match_service(service), print == 1)) continue;
    ran = true;
    if (zradm_stop_service(z, force) == 0) {
      result = 0;
      // Without force the first failure ends the stop, so the services later in the order, which
      // include the broker, keep running. With force the rest are still stopped, but the result
      // stays 0.
      if (!force) break;
    }
  }
  if (print == 1) {
    if (!ran) {
      zradm_quiet_fprintf(z, z->out, "No calendar service to stop?\n");
    } else if (result) {
      zradm_quiet_fprintf(z, z->out, "Calendar service(s) were stopped\n");
    } else {
      zradm_quiet_fprintf(z, z->out, "Calendar service(s) not stopped\n");
    }
  }
  return result;
}

OVK_EXPORT int zradm_check_host(zradm_handle* z, int started, int print) {
  int result = 1;
  for (const char* service : zradm_start_order) {
    if (!Enabled(service)) continue;
    zradm_set_ovk(z, 3, service);
    if (!CheckAvailable(z, zradm_match_service(service), print == 1)) continue;
    int ok = started ? zradm_service_started(z, kLookOnce, 0) : zradm_service_stopped(z, kLookOnce, 0);
    // No early exit: each enabled and available service is looked at, and one that fails decides
    // the result. With nothing to look at the result is 1.
    if (!ok) result = 0;
  }
  if (print == 1) {
    if (started) {
      zradm_quiet_fprintf(z, z->out, result ? "Calendar service(s) were started\n"
                                            : "Calendar service(s) not started\n");
    } else {
      zradm_quiet_fprintf(z, z->out, result ? "Calendar service(s) were stopped\n"
                                            : "Calendar service(s) not stopped\n");
    }
  }
  return result;
}

OVK_EXPORT int zradm_refresh_host(zradm_handle* z) {
  int result = 1;
  for (const char* service : zradm_start_order) {
    if (!Enabled(service)) continue;
    zradm_set_ovk(z, 3, service);
    if (!CheckAvailable(z, zradm_match_service(service), false)) continue;
    // A failed refresh is remembered but does not keep the others from being refreshed.
    if (zradm_refresh_service(z) == 0) result = 0;
  }
  return result;
}

OVK_EXPORT void zradm_set_ntservice(zradm_handle* z, int value) { z->ntservice = value; }
// Flips the value rather than clearing it: 1 becomes 0, and anything else becomes 1.
OVK_EXPORT void zradm_reset_ntservice(zradm_handle* z) { z->ntservice = z->ntservice == 1 ? 0 : 1; }

}  // extern "C"
