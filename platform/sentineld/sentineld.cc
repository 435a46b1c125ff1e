// sentineld: runs one service of the instance and watches it. Started by the service
// starter from the instance directory as "sentineld <service> [-v]", it runs the
// service's program from that directory and waits for it:
//   - the service ends after the stop tool asked for its stop (the tool tells the
//     watcher with SIGUSR1 first), or dies of SIGTERM / SIGINT: the watcher ends with
//     that status;
//   - the service ends with status 0 without the stop tool having asked: it is started
//     again, with the pause below;
//   - the service dies of another signal, while starting or after it had reached
//     ready, or ends with another status after it had reached ready: when its pidfile
//     still names it once a grace time has passed (a stop through the stop tool removes
//     the pidfile of a service it killed), the stale pidfile is removed and the service
//     started again, after a pause that doubles from one second up to a minute while
//     the restarts keep failing within a minute;
//   - the service ends with a status other than 0 before it reached ready: its start
//     failed, and the watcher ends with that status.
// SIGTERM or SIGINT to the watcher is passed on to the service, and the watcher ends
// with it. SIGUSR2 from the stop tool takes a stop request back, once the stop failed.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "callog.h"
#include "calservice.h"
#include "config.h"
#include "qzlog.h"
#include "torvo.h"
#include "zradm.h"

namespace {

volatile sig_atomic_t stop_signal = 0;
// Set when the stop tool says that it is stopping the service.
volatile sig_atomic_t stop_asked = 0;

void OnStop(int sig) { stop_signal = sig; }
void OnStopAsked(int) { stop_asked = 1; }
// The stop tool's stop failed: the service is watched again.
void OnStopFailed(int) { stop_asked = 0; }

bool verbose = false;

// A line in the tool log, and on standard output in verbose mode.
__attribute__((format(printf, 1, 2))) void Say(const char* format, ...) {
  char line[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  qzlog(nullptr, QZLOG_NOTICE, "%s", line);
  if (verbose) {
    fprintf(stdout, "%s\n", line);
    fflush(stdout);
  }
}

void Sleep100ms() {
  struct timespec ts = {0, 100 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// The notification broker takes its settings from its environment and options: it
// is told the configuration file (for its pidfile) and, unless the environment names
// one, listens on the loopback address at service.ens.port.
std::string BrokerListen() {
  int port = config_get_int(config_getdefaultcache(), "service.ens.port", 57997);
  return "127.0.0.1:" + std::to_string(port);
}

// Points the standard descriptors at /dev/null: the start tool's output (a terminal, a
// pipe, a file) is not kept open by what runs on after the tool ended.
void LeaveStartersOutput(bool keep_output) {
  int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  dup2(fd, STDIN_FILENO);
  if (!keep_output) {
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
  }
  close(fd);
}

pid_t Launch(const std::string& path, const char* service) {
  bool broker = strcmp(service, "ens") == 0;
  std::string listen = broker ? BrokerListen() : std::string();
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    LeaveStartersOutput(false);
    char* plain[] = {const_cast<char*>(path.c_str()), nullptr};
    char* with_config[] = {const_cast<char*>(path.c_str()), const_cast<char*>("-c"),
                           const_cast<char*>("config/ovk.conf"), nullptr};
    if (broker) {
      const char* set = getenv("ListenPort");
      if (set == nullptr || *set == '\0') setenv("ListenPort", listen.c_str(), 1);
    }
    execv(path.c_str(), broker ? with_config : plain);
    _exit(127);
  }
  return pid;
}

// Waits for the child to end, passing a stop signal on; its wait status.
int WaitFor(pid_t child) {
  bool passed_on = false;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(child, &status, 0);
    if (r == child) return status;
    if (errno != EINTR) return 0;
    if (stop_signal != 0 && !passed_on) {
      kill(child, stop_signal);
      passed_on = true;
    }
  }
}

// A service that died leaves its pidfile naming it; the stop path removes the pidfile of
// a service it killed. True when the pidfile still names the dead child (as ready, with
// ready_only) once the grace time has passed.
bool LeftBehind(const char* service, pid_t child, bool ready_only) {
  int grace = config_get_int(config_getdefaultcache(), "service.admin.sleeptime", 1);
  if (grace < 1) grace = 1;
  time_t end = time(nullptr) + grace + 3;
  for (;;) {
    pid_t pid = 0;
    int state = 0;
    if (calservice_get_state(service, &pid, &state) != 0 || pid != child ||
        (ready_only && state != CALSERVICE_READY)) {
      return false;
    }
    if (stop_signal != 0) return false;
    if (time(nullptr) >= end) return true;
    Sleep100ms();
  }
}

// Sleeps seconds unless a stop signal comes first; false when one came.
bool Pause(int seconds) {
  for (int i = 0; i < seconds * 10; i++) {
    if (stop_signal != 0 || stop_asked != 0) return false;
    Sleep100ms();
  }
  return stop_signal == 0 && stop_asked == 0;
}

int Usage() {
  fputs("usage: sentineld service [-v]\n", stderr);
  return 1;
}

}  // namespace

extern "C" OVK_EXPORT int c_main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "-v") != 0)) return Usage();
  verbose = argc == 3;
  const char* service = argv[1];
  const char* program = zradm_match_service(service);
  if (program == nullptr || strcmp(service, "start") == 0) {
    fprintf(stderr, "sentineld: unknown service %s\n", service);
    return 1;
  }
  int rc = calservice_check_id_permissions(argv[0]);
  if (rc != 0) return rc;

  char conf[CALSERVICE_PATH_SIZE];
  calservice_setup_serverconf(argv[0], conf, nullptr);
  config_cache* cache = config_newcache();
  config_setdefaultcache(cache);
  config_driver* reader = config_readdriver_fileinit(conf);
  if (cache == nullptr || reader == nullptr) {
    fprintf(stderr, "sentineld: cannot read %s\n", conf);
    return 1;
  }
  config_adddriver(cache, nullptr, reader);
  if (config_fetch(cache) != 0) {
    fprintf(stderr, "sentineld: cannot read %s\n", conf);
    return 1;
  }
  callog_init("start.log", "sentineld", 0);

  char cwd[1024];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 1;
  std::string path = std::string(cwd) + "/" + program;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0) {
    qzlog(nullptr, QZLOG_ERR, "%s is not available", program);
    fprintf(stderr, "sentineld: %s is not available\n", program);
    return 1;
  }

  // From here on the watcher says what it does in the tool log (and, verbose, on the
  // start tool's output).
  LeaveStartersOutput(verbose);
  struct sigaction sa = {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction asked = {};
  asked.sa_handler = OnStopAsked;
  sigemptyset(&asked.sa_mask);
  sigaction(SIGUSR1, &asked, nullptr);
  struct sigaction failed = {};
  failed.sa_handler = OnStopFailed;
  sigemptyset(&failed.sa_mask);
  sigaction(SIGUSR2, &failed, nullptr);
  signal(SIGHUP, SIG_IGN);

  int pause = 0;  // seconds before the next restart
  for (;;) {
    pid_t child = Launch(path, service);
    if (child < 0) {
      qzlog(nullptr, QZLOG_ERR, "cannot start %s: %s", program, strerror(errno));
      return 1;
    }
    time_t launched = time(nullptr);
    Say("watching %s (%d)", program, static_cast<int>(child));
    int status = WaitFor(child);
    if (WIFEXITED(status)) {
      int code = WEXITSTATUS(status);
      Say("%s (%d) ended with status %d", program, static_cast<int>(child), code);
      if (stop_signal != 0 || stop_asked != 0) return code;
      if (code == 0) {
        Say("%s (%d) stopped without a stop request", program, static_cast<int>(child));
      } else if (!LeftBehind(service, child, true)) {
        return code;
      }
    } else {
      int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      Say("%s (%d) died of signal %d", program, static_cast<int>(child), sig);
      if (sig == SIGTERM || sig == SIGINT || stop_signal != 0 || stop_asked != 0 ||
          !LeftBehind(service, child, false))
        return 1;
    }
    calservice_set_stopped(service);
    pause = time(nullptr) - launched >= 60 ? 0 : pause == 0 ? 1 : pause * 2 > 60 ? 60 : pause * 2;
    if (pause > 0) Say("restarting %s in %d seconds", program, pause);
    else Say("restarting %s", program);
    if (!Pause(pause)) return stop_asked != 0 ? 0 : 1;
  }
}
