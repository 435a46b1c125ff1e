// A small real service for the process-control tests. Run in an instance directory
// (config/ovk.conf below the working directory):
//
//   calsvc_child <mode> [service]
//
// It starts through the service frame (so it leads a session and process group of its
// own), writes "init" into its pidfile, waits for a file "go" in the working directory,
// writes "ready" and serves until asked to stop. Every refresh request appends a line
// to the file "refreshes". Modes:
//   serve     stop request: remove the pidfile and exit 0
//   keep      stop request: exit 0 and leave the pidfile
//   stubborn  SIGTERM is only counted (one byte "T" per signal in the file "terms")
//   workers   as serve, with two registered worker processes: one ends on SIGTERM,
//             one ignores it
//   family    as serve, with one unregistered process in its group that ends on SIGTERM
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "calservice.h"
#include "config.h"
#include "torvo.h"

namespace {

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_refreshes = 0;
int g_terms_fd = -1;
std::string g_mode;
std::string g_service = "calsvc_child";

int Control(int code) {
  if (code == SERVICE_CONTROL_STOP) g_stop = 1;
  if (code == SERVICE_CONTROL_REFRESH) g_refreshes = g_refreshes + 1;
  return 0;
}

void CountTerm(int) {
  if (g_terms_fd >= 0 && write(g_terms_fd, "T", 1) != 1) {
    // Nothing to do in a signal handler.
  }
}

void Pause() { torvo_usleep(20 * 1000); }

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

[[noreturn]] void Worker(bool ignore_term) {
  signal(SIGTERM, ignore_term ? SIG_IGN : SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  calservice_append_child_pid(g_service.c_str());
  for (;;) pause();
}

int RealMain(int, char**) {
  config_cache* cache = config_newcache_fromfile("config/ovk.conf", nullptr);
  if (cache == nullptr) return 3;
  config_setdefaultcache(cache);

  if (g_mode == "stubborn") {
    g_terms_fd = open("terms", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct sigaction sa = {};
    sa.sa_handler = CountTerm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
  }

  if (calservice_set_started(g_service.c_str()) != 0) return 4;
  while (!Exists("go") && !g_stop) Pause();
  if (calservice_set_ready(g_service.c_str()) != 0) return 5;

  if (g_mode == "workers") {
    for (bool ignore : {false, true}) {
      if (fork() == 0) Worker(ignore);
    }
  } else if (g_mode == "family") {
    if (fork() == 0) {
      signal(SIGTERM, SIG_DFL);
      for (;;) pause();
    }
  }

  int seen = 0;
  while (!g_stop) {
    while (seen < g_refreshes) {
      seen++;
      int fd = open("refreshes", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        if (write(fd, "refresh\n", 8) != 8) {
          // The test sees the missing line.
        }
        close(fd);
      }
    }
    Pause();
  }
  if (g_mode != "keep") calservice_set_stopped(g_service.c_str());
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int c_main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: calsvc_child <mode> [service]\n", stderr);
    return 2;
  }
  g_mode = argv[1];
  if (argc > 2) g_service = argv[2];
  return service_start("calsvc_child", g_service.c_str(), argc, argv, RealMain, Control);
}
