// Logger throughput: lines per second from one process, and from four processes
// writing into one service log (serialised by the service's named mutex, with
// rollover at the default 2 MB).
//
// The superuser's lines skip locking and rollover, so as root the benchmark runs as
// "nobody" (or $OVK_BENCH_USER) in its own temporary directory.
#include <pwd.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "config.h"
#include "qzlog.h"

namespace {

// Times qzlog writes from a single process and from four forked ones sharing a log. Prepare must
// run first: it makes the temporary directory, gives up root and installs the default
// configuration with the lock directory, all before OpenLog opens a handle beneath g_dir. main
// removes the directory once the benchmarks are done.
std::string g_dir;
const std::string kPayload(80, 'p');

qzlog_handle* OpenLog(const std::string& service) {
  std::string logdir = g_dir + "/logs";
  qzlog_option options[] = {
      {const_cast<char*>("logdir"), logdir.data()},
      {const_cast<char*>("servicename"), const_cast<char*>(service.c_str())},
      {const_cast<char*>("processname"), const_cast<char*>("bench")},
      {nullptr, nullptr},
  };
  return qzlog_config(qzlog_open(), options);
}

void BM_OneProcess(benchmark::State& state) {
  qzlog_handle* h = OpenLog("one");
  int n = 0;
  for (auto _ : state) qzlog(h, QZLOG_ERR, "benchmark line %d %s", n++, kPayload.c_str());
  qzlog_close(h);
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneProcess);

void BM_FourProcesses(benchmark::State& state) {
  constexpr int kWriters = 4;
  const int lines = static_cast<int>(state.range(0));
  // Opened before the forks, so each child writes through its inherited copy of this handle.
  qzlog_handle* h = OpenLog("four");
  for (auto _ : state) {
    std::vector<pid_t> kids;
    for (int w = 0; w < kWriters; ++w) {
      pid_t pid = fork();
      if (pid == 0) {
        for (int n = 0; n < lines; ++n) {
          qzlog(h, QZLOG_ERR, "writer %d line %d %s", w, n, kPayload.c_str());
        }
        // Leaves without the parent's exit handlers, which belong to the benchmark process.
        _exit(0);
      }
      kids.push_back(pid);
    }
    // Waiting inside the iteration makes its time cover the slowest writer.
    for (pid_t k : kids) waitpid(k, nullptr, 0);
  }
  qzlog_close(h);
  state.counters["lines_per_second"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kWriters * lines, benchmark::Counter::kIsRate);
}
// Real time is needed because the parent mostly sleeps in waitpid, so its CPU time would inflate
// the rate. Three iterations of four writers make 600000 lines.
BENCHMARK(BM_FourProcesses)->Arg(50000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

bool Prepare() {
  char templ[] = "/tmp/log_bench.XXXXXX";
  if (mkdtemp(templ) == nullptr) return false;
  g_dir = templ;
  if (geteuid() == 0) {
    const char* name = std::getenv("OVK_BENCH_USER");
    struct passwd* pw = getpwnam(name != nullptr ? name : "nobody");
    // The order matters: chown, setgroups and setgid need root, which setuid gives up last.
    if (pw == nullptr || chown(templ, pw->pw_uid, pw->pw_gid) != 0 || setgroups(0, nullptr) != 0 ||
        setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) {
      std::fprintf(stderr, "log_bench: cannot leave the superuser\n");
      return false;
    }
  }
  config_cache* cache = config_newcache();
  std::string lockdir = g_dir + "/lock";
  // The list ends with a null pointer, as the options in OpenLog do.
  char* values[] = {lockdir.data(), nullptr};
  config_set_values(cache, "local.instance.lockdir.path", values, 0, 0);
  // The cache is not freed here, as it stays the process's default while the benchmarks run.
  config_setdefaultcache(cache);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!Prepare()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string cleanup = "rm -rf '" + g_dir + "'";
  // A failed removal turns into exit status 1.
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
