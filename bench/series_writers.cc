// Concurrent writers of weekly series into one calendar, run by hand on a Release build:
//
//   series_writers [--dir DIR] [--clients 1,4,16] [--events 100000] [--instances 52]
//                  [--nosync 1] [--procs P] [--cachemb MB]
//
// For each number of clients it makes a fresh home and starts that many writer
// processes (as the web front end's workers are), each with the store opened on its
// own and its deadlock thread running. They write weekly series of --instances
// instances, each series through the store's series write (one transaction per
// series), into one calendar until it holds --events events. It prints the rate of
// each tenth of the load in events per second (the slowest tenth shows a collapse),
// the whole run's rate, the longest and the 99th percentile series write, the writes
// that failed, the environment's deadlock and lock time-out counts and the commits per
// disk sync of the log (more than one: concurrent commits shared a flush). Commits are
// synced unless --nosync 1. With --procs P the clients are threads of P processes
// (as a worker's request threads are) instead of a process each. --instances 1 writes
// single events, one transaction each. --cachemb sets the store's cache
// (caldb.berkeleydb.mempoolsizemb; the store's default otherwise).

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_store.h"
#include "caldb.h"
#include "calprops.h"
#include "compstore.h"
#include "config.h"
#include "dbenv.h"
#include "zrapi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kBase = 1735689600;  // 2025-01-01
constexpr int32_t kWeek = 7 * 86400;
constexpr int kMaxClients = 64;

struct Done {
  double at_s;       // since the start, when the write returned
  double took_ms;    // how long it took
  int rc;
};

// Shared by the writer processes.
struct Board {
  std::atomic<long> next;       // the next series to write
  std::atomic<long> finished;   // series whose write returned
  std::atomic<int> ready;       // writers with the store open
  std::atomic<int> go;
  // The environment's counts as the writers saw them when they ended (they only grow).
  std::atomic<uint32_t> deadlocks;
  std::atomic<uint32_t> timeouts;
  std::atomic<uint32_t> syncs;
  Clock::time_point start;
  Done done[1];                 // one per series, in the order they returned
};

std::string Join(const std::string& a, const std::string& b) { return a + "/" + b; }

struct Counts {
  uint32_t deadlocks = 0;
  uint32_t timeouts = 0;
  uint32_t syncs = 0;
};

Counts LockCounts(DB_SUBSYSTEM* r) {
  Counts c;
  DB_LOCK_STAT* st = nullptr;
  if (r->pEnv->lock_stat(r->pEnv, &st, 0) == 0) {
    c.deadlocks = st->st_ndeadlocks;
    c.timeouts = st->st_nlocktimeouts;
    free(st);
  }
  DB_LOG_STAT* log = nullptr;
  if (r->pEnv->log_stat(r->pEnv, &log, 0) == 0) {
    c.syncs = log->st_scount;
    free(log);
  }
  return c;
}

// One client: writes series until the board's count is used up.
void Client(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, Board* board, long series, int instances) {
  for (;;) {
    const long n = board->next.fetch_add(1);
    if (n >= series) break;
    const std::string uid = "series-" + std::to_string(n);
    // Series start at different hours of the five years, so that they share pages.
    const int32_t start = kBase + static_cast<int32_t>((n * 7919) % (5 * 365 * 24)) * 3600;
    std::vector<CALDB_VEVENT*> parts;
    for (int k = 0; k < instances; k++) {
      CALDB_VEVENT* e = caldb_NewEvent();
      e->comp.uid = strdup(uid.c_str());
      e->comp.rid = instances > 1 ? start + k * kWeek : 0;
      e->comp.start = start + k * kWeek;
      e->end = e->comp.start + 3600;
      e->comp.summary = strdup("Weekly review of the plans");
      e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
      parts.push_back(e);
    }
    const auto t0 = Clock::now();
    int rc = 0;
    for (int k = 0; k < instances; k++)
      rc = zrledger::WriteSeriesPart(r, cal, &parts[k]->comp,
                                     k + 1 < instances ? CALDB_WRITE_SERIES_MORE : 0);
    const auto t1 = Clock::now();
    for (CALDB_VEVENT* e : parts) caldb_FreeEvent(&e);
    const long slot = board->finished.fetch_add(1);
    board->done[slot] = {std::chrono::duration<double>(t1 - board->start).count(),
                         std::chrono::duration<double, std::milli>(t1 - t0).count(), rc};
  }
}

// One writer process of `threads` clients, with the home opened on its own.
[[noreturn]] void Writer(const std::string& home, Board* board, long series, int instances,
                         int threads) {
  DB_SUBSYSTEM* r = nullptr;
  if (caldb_pvt_OpenDB(&r, CALDB_BERKELEY_DEADLOCKDETECTION, 0, home.c_str()) != 0) _exit(2);
  CALDB_CALPROPS* cal = nullptr;
  caldb_pvt_CreateCalProps(r, "bench@example.com", &cal);
  board->ready.fetch_add(1);
  while (board->go.load() == 0) usleep(1000);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back([&] {
      CALDB_CALPROPS* own = nullptr;
      caldb_pvt_CreateCalProps(r, "bench@example.com", &own);
      Client(r, own, board, series, instances);
      caldb_FreeCalProps(&own);
    });
  for (std::thread& t : pool) t.join();
  const Counts seen = LockCounts(r);
  auto raise = [](std::atomic<uint32_t>& to, uint32_t v) {
    uint32_t was = to.load();
    while (v > was && !to.compare_exchange_weak(was, v)) {
    }
  };
  raise(board->deadlocks, seen.deadlocks);
  raise(board->timeouts, seen.timeouts);
  raise(board->syncs, seen.syncs);
  caldb_FreeCalProps(&cal);
  caldb_pvt_CloseDB(r);
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = "/tmp/series_writers";
  std::vector<int> clients = {1, 4, 16};
  long events = 100000;
  int instances = 52;
  bool nosync = false;
  int procs = 0;
  int cachemb = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
    if (strcmp(argv[i], "--events") == 0) events = atol(argv[i + 1]);
    if (strcmp(argv[i], "--instances") == 0) instances = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--nosync") == 0) nosync = atoi(argv[i + 1]) != 0;
    if (strcmp(argv[i], "--procs") == 0) procs = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--cachemb") == 0) cachemb = atoi(argv[i + 1]);
    if (strcmp(argv[i], "--clients") == 0) {
      clients.clear();
      for (char* p = argv[i + 1]; *p != '\0';) {
        clients.push_back(static_cast<int>(strtol(p, &p, 10)));
        if (*p == ',') p++;
      }
    }
  }
  if (instances < 1 || events < instances) {
    fprintf(stderr, "usage: series_writers [--dir DIR] [--clients 1,4,16] [--events N] "
                    "[--instances N] [--nosync 1] [--procs P] [--cachemb MB]\n");
    return 2;
  }
  if (!bench::FreshStoreDir(dir)) return 1;
  config_cache* cache = config_newcache();
  auto set = [cache](const char* key, const std::string& value) { bench::Set(cache, key, value); };
  set("local.instance.counter.path", dir + "/counter");
  if (nosync) set("caldb.berkeleydb.txnnosync", "yes");
  if (cachemb > 0) set("caldb.berkeleydb.mempoolsizemb", std::to_string(cachemb));
  config_setdefaultcache(cache);
  if (!bench::LoadStore(dir)) return 1;

  const long series = events / instances;
  printf("%ld series of %d weekly instances into one calendar, %s, %s, cache %s\n\n", series,
         instances, nosync ? "unsynced" : "synced",
         procs > 0 ? (std::to_string(procs) + " processes").c_str() : "a process per client",
         cachemb > 0 ? (std::to_string(cachemb) + " MB").c_str() : "as configured by default");
  printf("| clients | events/s | slowest tenth, events/s | fastest tenth, events/s | "
         "p99 write ms | longest write ms | failed | deadlocks | lock time-outs | "
         "commits per log sync | s |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (int n : clients) {
    if (n < 1 || n > kMaxClients) continue;
    const std::string home = Join(dir, "home" + std::to_string(n));
    mkdir(home.c_str(), 0700);
    // The environment is made by a process of its own: an environment handle does not
    // cross a fork.
    pid_t maker = fork();
    if (maker == 0) {
      DB_SUBSYSTEM* r = nullptr;
      _exit(caldb_pvt_OpenDB(&r, 0, 0, home.c_str()) == 0 && caldb_pvt_CloseDB(r) == 0 ? 0 : 1);
    }
    int made = 1;
    waitpid(maker, &made, 0);
    if (!WIFEXITED(made) || WEXITSTATUS(made) != 0) {
      fprintf(stderr, "open failed\n");
      return 1;
    }
    const size_t bytes = sizeof(Board) + sizeof(Done) * static_cast<size_t>(series);
    auto* board = static_cast<Board*>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (board == MAP_FAILED) return 1;
    new (board) Board{};
    std::vector<pid_t> pids;
    fflush(stdout);
    const int processes = procs > 0 ? std::min(procs, n) : n;
    for (int i = 0; i < processes; i++) {
      const int threads = n / processes + (i < n % processes ? 1 : 0);
      pid_t pid = fork();
      if (pid == 0) Writer(home, board, series, instances, threads);
      pids.push_back(pid);
    }
    while (board->ready.load() < processes) usleep(1000);
    board->start = Clock::now();
    board->go.store(1);
    int failed_processes = 0;
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed_processes++;
    }
    const double total_s = std::chrono::duration<double>(Clock::now() - board->start).count();
    const long got = board->finished.load();
    std::vector<Done> done(board->done, board->done + got);
    std::sort(done.begin(), done.end(), [](const Done& a, const Done& b) { return a.at_s < b.at_s; });
    std::vector<double> took;
    long failed = 0;
    for (const Done& d : done) {
      took.push_back(d.took_ms);
      if (d.rc != 0) failed++;
    }
    std::sort(took.begin(), took.end());
    // Each tenth of the series in the order they returned.
    double slowest = 1e30, fastest = 0;
    for (int t = 0; t < 10 && got >= 10; t++) {
      const long a = got * t / 10, b = got * (t + 1) / 10 - 1;
      const double from = a == 0 ? 0 : done[a - 1].at_s;
      const double span = done[b].at_s - from;
      const double rate = span > 0 ? (b - a + 1) * static_cast<double>(instances) / span : 0;
      slowest = std::min(slowest, rate);
      fastest = std::max(fastest, rate);
    }
    const double p99 = took.empty() ? 0 : took[std::min(took.size() - 1, took.size() * 99 / 100)];
    const uint32_t syncs = board->syncs.load();
    printf("| %d | %.0f | %.0f | %.0f | %.1f | %.1f | %ld%s | %u | %u | %.1f | %.1f |\n", n,
           got * static_cast<double>(instances) / total_s, slowest, fastest, p99,
           took.empty() ? 0 : took.back(), failed,
           failed_processes ? " (writers failed)" : "", board->deadlocks.load(),
           board->timeouts.load(), syncs > 0 ? static_cast<double>(got) / syncs : 0.0,
           total_s);
    fflush(stdout);
    munmap(board, bytes);
  }
  zrapi_uninit();
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return 0;
}
