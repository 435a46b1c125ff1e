// The service frame: signals to control requests, foreground or new session, the
// service-manager command words.
#include <signal.h>
#include <stdlib.h>
#include <strings.h>
#include <string.h>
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

// Neither handler asks for restarted calls: a blocking call in the service's loop
// returns with EINTR so the loop sees the request at once.
void OnHangup(int sig) {
  // The handler stays installed with sigaction; installing it again keeps the frame's
  // behaviour where a delivered signal reverts to its default action.
  Install(sig, OnHangup, 0);
  if (service_control_fn control = g_control) control(SERVICE_CONTROL_REFRESH);
}

// Stop signals delivered so far, by signal (SIGINT, SIGTERM).
std::atomic<int> g_stops[2];

std::atomic<int>& StopsOf(int sig) { return g_stops[sig == SIGINT ? 0 : 1]; }

// Runs once per signal; afterwards the default action is in place, so a second SIGINT or
// SIGTERM ends the process, unless the control function chose to ignore the signal. The
// handler stays installed until the control function has returned, so that a second
// signal arriving meanwhile meets that choice and not a default action put back by the
// kernel on delivery: it is only counted here and raised again once the default is back.
void OnStop(int sig) {
  if (StopsOf(sig).fetch_add(1) > 0) return;
  if (service_control_fn control = g_control) control(SERVICE_CONTROL_STOP);
  struct sigaction now = {};
  if (sigaction(sig, nullptr, &now) != 0 || now.sa_handler != OnStop) return;
  Install(sig, SIG_DFL, 0);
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
  }
  for (int i = 1; i < argc && argv[i] != nullptr; i++) {
    if (strcmp(argv[i], "console") == 0 || strcmp(argv[i], "-0") == 0)
      return main_fn(argc, argv);
    if (IsCommandWord(argv[i])) return 0;
  }
  setsid();
  return main_fn(argc, argv);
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
