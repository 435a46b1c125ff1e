// Processes: the child reaper, starting programs with a descriptor map, waiting, forking.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "torvo.h"

namespace {

// Collects every finished child so none lingers; keeps no status.
void ReapChildren(int) {
  int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

std::once_flag g_reaper_once;

void InstallReaper() {
  std::call_once(g_reaper_once, [] {
    struct sigaction sa = {};
    sa.sa_handler = ReapChildren;
    sigemptyset(&sa.sa_mask);
    // A child ending must not make blocking calls elsewhere fail with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &sa, nullptr);
  });
}

void IgnoreSigpipe() {
  struct sigaction sa = {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

// Runs in the child after fork: only async-signal-safe calls. Every source descriptor is
// first copied above the map, so a map that moves descriptors onto each other's slots
// (for example a swap) places the original descriptors.
[[noreturn]] void ExecChild(char* const* argv, const int* fdmap) {
  IgnoreSigpipe();
  if (fdmap != nullptr) {
    int n = 0;
    int top = 0;
    while (fdmap[n] != -1) {
      if (fdmap[n] > top) top = fdmap[n];
      n++;
    }
    int floor = (n > top ? n : top) + 1;
    constexpr int kMaxMap = 256;
    int staged[kMaxMap];
    if (n > kMaxMap) _exit(255);
    for (int i = 0; i < n; i++) {
      staged[i] = -1;
      if (fdmap[i] == i) continue;
      staged[i] = fcntl(fdmap[i], F_DUPFD, floor);
      if (staged[i] < 0) _exit(255);
    }
    for (int i = 0; i < n; i++) {
      if (staged[i] < 0) continue;
      if (dup2(staged[i], i) < 0) _exit(255);
      close(staged[i]);
    }
    // Close each moved source unless a slot of the map now holds something there.
    for (int i = 0; i < n; i++) {
      if (fdmap[i] != i && fdmap[i] >= n) close(fdmap[i]);
    }
  }
  execv(argv[0], argv);
  _exit(255);
}

}  // namespace

extern "C" {

void initthreads(void) { InstallReaper(); }

pid_t process_id(void) { return getpid(); }

int process_new(char* const* argv, const int* fdmap, pid_t* out_pid) {
  if (argv == nullptr || argv[0] == nullptr) {
    errno = EINVAL;
    return -1;
  }
  InstallReaper();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) ExecChild(argv, fdmap);
  if (out_pid) *out_pid = pid;
  return 0;
}

int process_wait(pid_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

pid_t forkprocess(void) {
  InstallReaper();
  pid_t pid = fork();
  if (pid == 0) IgnoreSigpipe();
  return pid;
}

int detachprocess(void) {
  InstallReaper();
  pid_t pid = fork();
  if (pid < 0) return -1;
  // The child carries on with the buffered output; the parent must not flush it too.
  if (pid > 0) _exit(0);
  return 0;
}

}  // extern "C"
