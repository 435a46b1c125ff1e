// The service frame: signals to control requests, foreground or new session, the
// service-manager command words.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "torvo.h"

namespace {

volatile service_control_fn g_control = nullptr;

void Install(int sig, void (*handler)(int), int flags) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// The thread that starts the program afresh (service_reexec), 0 while none does; stop
// handlers running on other threads, which it waits for before it looks at g_stops.
std::atomic<pid_t> g_exec_thread{0};
std::atomic<int> g_in_stop{0};

// Neither handler asks for restarted calls: a blocking call in the service's loop
// returns with EINTR so the loop sees the request at once.
void OnHangup(int sig) {
  // The handler stays installed with sigaction; installing it again keeps the frame's
  // behaviour where a delivered signal reverts to its default action.
  Install(sig, OnHangup, 0);
  // While the program starts afresh, the thread that execs (which blocks it) takes it,
  // so that the new program refreshes.
  if (pid_t exec_thread = g_exec_thread.load()) {
    syscall(SYS_tgkill, getpid(), exec_thread, sig);
    return;
  }
  if (service_control_fn control = g_control) control(SERVICE_CONTROL_REFRESH);
}

// Stop signals delivered so far, by signal (SIGINT, SIGTERM).
std::atomic<int> g_stops[2];

std::atomic<int>& StopsOf(int sig) { return g_stops[sig == SIGINT ? 0 : 1]; }


// The signals the frame handles: blocked across an exec, so that one arriving before the
// new program has its handlers waits for them instead of meeting a default action.
sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Runs once per signal; afterwards the default action is in place, so a second SIGINT or
// SIGTERM ends the process, unless the control function chose to ignore the signal. The
// handler stays installed until the control function has returned, so that a second
// signal arriving meanwhile meets that choice and not a default action put back by the
// kernel on delivery: it is only counted here and raised again once the default is back.
// While the program starts afresh, the signal is passed to the thread that execs, which
// blocks it, so that the new program receives it.
void OnStop(int sig) {
  g_in_stop.fetch_add(1);
  if (pid_t exec_thread = g_exec_thread.load()) {
    syscall(SYS_tgkill, getpid(), exec_thread, sig);
    g_in_stop.fetch_sub(1);
    return;
  }
  if (StopsOf(sig).fetch_add(1) > 0) {
    g_in_stop.fetch_sub(1);
    return;
  }
  if (service_control_fn control = g_control) control(SERVICE_CONTROL_STOP);
  struct sigaction now = {};
  if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != OnStop) {
    g_in_stop.fetch_sub(1);
    return;
  }
  Install(sig, SIG_DFL, 0);
  g_in_stop.fetch_sub(1);
  if (StopsOf(sig).load() > 1) raise(sig);
}

constexpr const char* kCommandWords[] = {"install", "uninstall", "pause", "refresh",
                                         "resume",  "start",     "stop"};

bool IsCommandWord(const char* arg) {
  for (const char* word : kCommandWords)
    if (strcasecmp(arg, word) == 0) return true;
  return false;
}

}  // namespace

extern "C" {

int service_start(const char*, const char*, int argc, char** argv, service_main_fn main_fn,
                  service_control_fn control_fn) {
  if (main_fn == nullptr) return -1;
  Install(SIGPIPE, SIG_IGN, 0);
  if (control_fn != nullptr) {
    g_control = control_fn;
    initthreads();
    Install(SIGHUP, OnHangup, 0);
    Install(SIGINT, OnStop, 0);
    Install(SIGTERM, OnStop, 0);
    // A program started afresh by service_reexec begins with them blocked.
    sigset_t handled = HandledSignals();
    pthread_sigmask(SIG_UNBLOCK, &handled, nullptr);
  }
  for (int i = 1; i < argc && argv[i] != nullptr; i++) {
    if (strcmp(argv[i], "console") == 0 || strcmp(argv[i], "-0") == 0)
      return main_fn(argc, argv);
    if (IsCommandWord(argv[i])) return 0;
  }
  setsid();
  return main_fn(argc, argv);
}

int service_reexec(const char* path, char* const* argv) {
  if (path == nullptr || argv == nullptr) return -1;
  sigset_t handled = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  g_exec_thread.store(self);
  // A handler that began before has counted its stop (or passed it here) once it is done.
  while (g_in_stop.load() != 0) sched_yield();
  for (int sig : {SIGINT, SIGTERM}) {
    // A signal that the control function ignores since its stop is passed here as well.
    if (g_control != nullptr) Install(sig, OnStop, 0);
    if (StopsOf(sig).load() > 0) syscall(SYS_tgkill, getpid(), self, sig);
  }
  pthread_sigmask(SIG_SETMASK, &handled, nullptr);
  execv(path, argv);
  int saved = errno;
  g_exec_thread.store(0);
  errno = saved;
  return -1;
}

int service_isdetached(void) {
  return !isatty(STDIN_FILENO) && !isatty(STDOUT_FILENO) && !isatty(STDERR_FILENO);
}

int service_control(void) { return 0; }
int service_running(void) { return 0; }
int service_starting(void) { return 0; }
int service_stopping(void) { return 0; }

const char* service_errstr(void) { return "services not supported"; }

void service_exit(int status) { exit(status); }

}  // extern "C"
