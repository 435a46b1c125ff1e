// The worker processes of a master: starting them, learning why one ended, starting a
// new one in its place, and stopping them all.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "internal/engine.h"
#include "qzlog.h"

namespace webengine {
namespace {

// A worker that ended sooner than this after its start is replaced only once this
// time has passed since, so a worker that cannot start does not spin the master.
constexpr auto kRespawnGap = std::chrono::seconds(1);
constexpr int kKeeperPollMs = 200;

// The master whose workers the child-signal handler collects.
std::atomic<http_engine*> g_master{nullptr};
struct sigaction g_previous_chld;

// Collects the master's workers that ended, keeping their status, then lets the
// handler that was installed before collect any other child. That handler collects
// every child that ended: a worker that ends while it runs is gone when the next
// signal comes, its status unknown (ECHILD).
void OnChild(int sig) {
  int saved = errno;
  if (http_engine* e = g_master.load()) {
    for (WorkerSlot& s : e->slots) {
      pid_t pid = s.pid.load();
      int status = 0;
      if (pid <= 0 || s.ended.load()) continue;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno == ECHILD)) {
        s.status.store(r == pid ? status : 0);
        s.ended.store(true);
      }
    }
    if (e->keeper_wake[1] >= 0) {
      char b = 1;
      ssize_t r = write(e->keeper_wake[1], &b, 1);
      (void)r;  // a full pipe is already a wake-up
    }
  }
  if (g_previous_chld.sa_handler != SIG_DFL && g_previous_chld.sa_handler != SIG_IGN)
    g_previous_chld.sa_handler(sig);
  errno = saved;
}

// The options of this process to hand on to the workers: all but -0 and the ones
// the engine sets itself (-d, -D, -b) or that only the master acts on (-8).
std::vector<std::string> ForwardedOptions() {
  std::vector<std::string> out;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); i++) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  for (size_t i = 1; i < args.size(); i++) {
    const std::string& a = args[i];
    if (a.size() >= 2 && a[0] == '-' && (a[1] == 'd' || a[1] == 'D' || a[1] == 'b')) {
      if (a.size() == 2) i++;  // the value follows
      continue;
    }
    if (a == "-0" || a == "-8") continue;
    out.push_back(a);
  }
  return out;
}

// Starts the worker of slot i. The child is killed when the thread that forks it ends
// (the master's main thread for the first workers, the keeper for later ones), which
// happens before the master stopped it only when the master dies: nothing a worker
// does then could be reported, and a stop could wait for ever on what the master held.
bool Spawn(http_engine* e, int i) {
  std::vector<char*> argv;
  for (std::string& w : e->worker_argv) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& v : e->worker_envp) envp.push_back(v.data());
  envp.push_back(nullptr);
  cpu_set_t set;
  CPU_ZERO(&set);
  long cpu = e->worker_cpus.empty() ? -1 : e->worker_cpus[i % e->worker_cpus.size()];
  bool bind = cpu >= 0 && cpu < CPU_SETSIZE;
  if (bind) CPU_SET(static_cast<int>(cpu), &set);
  const char* program = e->worker_argv[0].c_str();
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    if (bind) sched_setaffinity(0, sizeof set, &set);
    if (e->sd >= 0) fcntl(e->sd, F_SETFD, 0);
    if (e->ssl_sd >= 0) fcntl(e->ssl_sd, F_SETFD, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program, argv.data(), envp.data());
    execve("/proc/self/exe", argv.data(), envp.data());
    _exit(127);
  }
  if (pid < 0) {
    qzlog(nullptr, QZLOG_ERR, "%s: cannot start worker process: %m", e->process.c_str());
    return false;
  }
  WorkerSlot& s = e->slots[i];
  s.started = Clock::now();
  s.ended.store(false);
  s.pid.store(pid);
  return true;
}

void LogEnd(http_engine* e, pid_t pid, int status, bool replaced) {
  const char* then = replaced ? ", starting a new one" : "";
  int level = replaced ? QZLOG_WARNING : QZLOG_NOTICE;
  if (WIFSIGNALED(status)) {
    qzlog(nullptr, level, "%s: worker %ld was killed by signal %d (%s)%s", e->process.c_str(),
          static_cast<long>(pid), WTERMSIG(status), strsignal(WTERMSIG(status)), then);
  } else {
    qzlog(nullptr, level, "%s: worker %ld ended with exit code %d%s", e->process.c_str(),
          static_cast<long>(pid), WEXITSTATUS(status), then);
  }
}

// Frees the slots of the workers that ended, telling why and calling the daemon's
// callback for each.
void HandleEnded(http_engine* e) {
  for (WorkerSlot& s : e->slots) {
    if (!s.ended.load()) continue;
    pid_t pid = s.pid.load();
    int status = s.status.load();
    s.pid.store(0);
    s.ended.store(false);
    LogEnd(e, pid, status, !e->stopping.load());
    if (e->on_worker_exit != nullptr && e->on_worker_exit(e, pid, status) != 0)
      e->paused.store(true);
  }
}

void Keep(http_engine* e) {
  while (!e->keeper_stop.load()) {
    pollfd p{e->keeper_wake[0], POLLIN, 0};
    poll(&p, 1, kKeeperPollMs);
    char buf[64];
    while (read(e->keeper_wake[0], buf, sizeof buf) > 0) {
    }
    HandleEnded(e);
    if (e->stopping.load() || e->keeper_stop.load() || e->paused.load()) continue;
    auto now = Clock::now();
    for (int i = 0; i < e->workers; i++) {
      WorkerSlot& s = e->slots[i];
      if (s.pid.load() == 0 && now - s.started >= kRespawnGap) Spawn(e, i);
    }
  }
}

// Workers still there when the master leaves without stopping them (a start-up
// failure) are told to stop; the keeper starts no others.
void StopWorkersAtExit() {
  if (http_engine* e = g_master.load()) {
    e->stopping.store(true);
    for (WorkerSlot& s : e->slots)
      if (pid_t pid = s.pid.load(); pid > 0) kill(pid, SIGTERM);
  }
}

int Launch(http_engine* e, const char* program, int count, const long* ids) {
  if (!program || e->launched) return -1;
  if (e->sd < 0 && e->ssl_sd < 0) return -1;
  if (e->ssl_sd >= 0 && !e->mp_cache) {
    if (SslConfigMpCache() != 0) {
      qzlog(nullptr, QZLOG_ERR, "%s: cannot set up the SSL session cache for the workers",
            e->process.c_str());
      return -1;
    }
    e->mp_cache = true;
  }
  e->worker_argv = {program, "-0"};
  for (std::string& o : ForwardedOptions()) e->worker_argv.push_back(o);
  if (e->sd >= 0) {
    e->worker_argv.push_back("-d");
    e->worker_argv.push_back(std::to_string(e->sd));
  }
  if (e->ssl_sd >= 0) {
    e->worker_argv.push_back("-D");
    e->worker_argv.push_back(std::to_string(e->ssl_sd));
  }
  // The workers learn their master, so they stop when it is gone.
  size_t n = strlen(kMasterEnv);
  for (char** v = environ; *v; v++)
    if (strncmp(*v, kMasterEnv, n) != 0 || (*v)[n] != '=') e->worker_envp.push_back(*v);
  e->worker_envp.push_back(std::string(kMasterEnv) + "=" + std::to_string(getpid()));
  for (int i = 0; ids && i < count; i++) e->worker_cpus.push_back(ids[i]);
  if (pipe2(e->keeper_wake, O_CLOEXEC | O_NONBLOCK) != 0) return -1;

  // The handler is in place before the first fork, so no worker's end is missed.
  g_master.store(e);
  struct sigaction sa = {};
  sa.sa_handler = OnChild;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGCHLD, &sa, &g_previous_chld);
  static bool at_exit = false;
  if (!at_exit) at_exit = atexit(StopWorkersAtExit) == 0;

  e->launched = true;
  int started = 0;
  for (int i = 0; i < e->workers; i++) {
    if (!Spawn(e, i)) break;
    started++;
  }
  e->nworkers.store(started);
  e->keeper = std::thread(Keep, e);
  return started == e->workers ? 0 : -1;
}

}  // namespace

void StopWorkers(http_engine* e, int grace_ms) {
  for (WorkerSlot& s : e->slots)
    if (pid_t pid = s.pid.load(); pid > 0 && !s.ended.load()) kill(pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
  bool killed = false;
  for (;;) {
    bool left = false;
    for (WorkerSlot& s : e->slots) {
      pid_t pid = s.pid.load();
      if (pid > 0 && !s.ended.load()) left = true;
    }
    if (!left) break;
    if (!killed && Clock::now() >= deadline) {
      for (WorkerSlot& s : e->slots) {
        pid_t pid = s.pid.load();
        if (pid > 0 && !s.ended.load()) {
          qzlog(nullptr, QZLOG_WARNING, "%s: worker %ld did not stop, killing it",
                e->process.c_str(), static_cast<long>(pid));
          kill(pid, SIGKILL);
        }
      }
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void ForwardToWorkers(http_engine* e, int sig) {
  for (WorkerSlot& s : e->slots)
    if (pid_t pid = s.pid.load(); pid > 0 && !s.ended.load()) kill(pid, sig);
}

void EndWorkers(http_engine* e) {
  if (!e->launched) return;
  e->stopping.store(true);
  StopWorkers(e, 10000);
  e->keeper_stop.store(true);
  if (e->keeper.joinable()) e->keeper.join();
  HandleEnded(e);
  g_master.store(nullptr);
  sigaction(SIGCHLD, &g_previous_chld, nullptr);
  for (int& fd : e->keeper_wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

}  // namespace webengine

using namespace webengine;

extern "C" {

int http_launch_children(http_engine* e, const char* program) {
  if (!e) return -1;
  return Launch(e, program, 0, nullptr);
}

int http_launch_children_pbind(http_engine* e, const char* program, int count, const long* ids) {
  if (!e || count < 0 || (count > 0 && !ids)) return -1;
  return Launch(e, program, count, ids);
}

int http_set_worker_exit_cb(http_engine* e, http_worker_exit_fn on_exit) {
  if (!e) return -1;
  e->on_worker_exit = on_exit;
  return 0;
}

int http_restart_children(http_engine* e, void (*between)(void)) {
  if (!e || !e->launched) return -1;
  e->paused.store(true);
  StopWorkers(e, 1000);
  if (between != nullptr) between();
  e->paused.store(false);
  if (e->keeper_wake[1] >= 0) {
    char b = 1;
    ssize_t r = write(e->keeper_wake[1], &b, 1);
    (void)r;
  }
  return 0;
}

}  // extern "C"
