// A master's watch over the calendar database of its workers.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "calservice.h"
#include "dbutfiles.h"
#include "dbutwatch.h"
#include "qzlog.h"
#include "torvo.h"

namespace {

// The check of the store runs on a thread of its own that entered the store while it
// was sound: a process that died inside the store may hold what a thread entering it
// for the first time waits for. The state is never destroyed: a master whose open of the
// store fails exits with the watch running.
struct Watch {
  std::mutex mu;
  std::condition_variable cv;
  bool due = false;
  bool stop = false;
  bool store_open = false;
  bool due_signalled = false;  // a worker ended by a signal since the last check
  unsigned rounds = 0;         // checks done
  bool recovering = false;
  std::thread thread;
  std::string process;
  char** program_argv = nullptr;
  void (*restart_all)(void (*)(void)) = nullptr;
};
Watch& W() {
  static Watch* watch = new Watch;
  return *watch;
}

// A worker ended by a signal may have died holding a latch of the store.
std::atomic<bool> worker_signalled{false};

// The master's own threads may wait for ever on what the dead process held: it leaves
// the store by starting afresh as the same process, whose open recovers the store. A
// stop that came meanwhile is carried into the new process.
void RestartMaster() {
  qzlog(nullptr, QZLOG_NOTICE, "%s: starting again to recover the calendar database",
        W().process.c_str());
  dbut_LeaveEnvironment();
  alarm(0);  // a stop's bound is not carried into the new process
  // By the program's own path: the name of the process comes from it, and the tools
  // find the service's process by that name.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  const std::string deleted = " (deleted)";
  if (path.empty() || (path.size() > deleted.size() &&
                       path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0))
    path = "/proc/self/exe";
  service_reexec(path.c_str(), W().program_argv);
  calservice_exit_fatal("Cannot open calendar database", 70);
}

// The check frees the locks a dead worker held or waited for; freeing one it waited
// for can wait for ever on what the dead worker left in the lock. A check that has not
// ended in time is taken for one that found the store in need of recovery: the master
// starts afresh, which leaves the waiting thread behind.
constexpr auto kCheckLimit = std::chrono::seconds(5);

bool StoreMustBeRecovered(const char* process) {
  auto outcome = std::make_shared<std::promise<int>>();
  std::future<int> result = outcome->get_future();
  std::thread([outcome] { outcome->set_value(dbut_CheckDeadProcesses()); }).detach();
  if (result.wait_for(kCheckLimit) == std::future_status::ready) return result.get() == 1;
  qzlog(nullptr, QZLOG_ERR, "%s: the check of the calendar database did not end", process);
  return true;
}

// A worker that ended by a signal before the master's store is open may have died
// holding what the master's open waits for: the open has this long to end, else the
// master is taken for one held in it for ever and starts afresh.
constexpr auto kOpenLimit = std::chrono::seconds(20);

// The store cannot be used on once a process died inside it: every worker leaves it,
// then the master.
void WatchStore() {
  Watch& w = W();
  std::unique_lock<std::mutex> lk(w.mu);
  for (;;) {
    w.cv.wait(lk, [&] { return w.due || w.stop; });
    if (w.stop) return;
    w.due = false;
    const bool signalled = w.due_signalled;
    w.due_signalled = false;
    if (!w.store_open && signalled)
      w.cv.wait_for(lk, kOpenLimit, [&] { return w.store_open || w.stop; });
    if (w.stop) return;
    bool recover = false;
    if (w.store_open) {
      lk.unlock();
      recover = StoreMustBeRecovered(w.process.c_str());
      lk.lock();
    } else if (signalled) {
      qzlog(nullptr, QZLOG_ERR, "%s: the open of the calendar database did not end",
            w.process.c_str());
      recover = true;
    }
    w.recovering = recover;
    w.rounds++;
    w.cv.notify_all();
    if (!recover) continue;
    lk.unlock();
    qzlog(nullptr, QZLOG_WARNING, "%s: recovering the calendar database, restarting the workers",
          w.process.c_str());
    w.restart_all(RestartMaster);
    lk.lock();
  }
}

}  // namespace

extern "C" {

OVK_EXPORT void dbut_WatchStoreOpening(const char* process, char** argv,
                                       void (*restart_workers)(void (*between)(void))) {
  Watch& w = W();
  std::lock_guard<std::mutex> lk(w.mu);
  if (w.thread.joinable()) return;
  w.process = process != nullptr ? process : "";
  w.program_argv = argv;
  w.restart_all = restart_workers;
  w.thread = std::thread(WatchStore);
}

OVK_EXPORT void dbut_WatchStoreOpened(void) {
  Watch& w = W();
  std::lock_guard<std::mutex> lk(w.mu);
  w.store_open = true;
  w.due = true;
  w.cv.notify_all();
}

OVK_EXPORT void dbut_WatchStore(const char* process, char** argv,
                                void (*restart_workers)(void (*between)(void))) {
  dbut_WatchStoreOpening(process, argv, restart_workers);
  dbut_WatchStoreOpened();
}

// No worker takes the dead one's place before the check has said whether the store
// must be recovered first.
OVK_EXPORT int dbut_WatchWorkerEnded(int status) {
  if (WIFSIGNALED(status)) worker_signalled.store(true);
  Watch& w = W();
  std::unique_lock<std::mutex> lk(w.mu);
  if (!w.thread.joinable()) return 0;
  if (WIFSIGNALED(status)) w.due_signalled = true;
  unsigned round = w.rounds;
  w.due = true;
  w.cv.notify_all();
  w.cv.wait_for(lk, kOpenLimit + kCheckLimit + std::chrono::seconds(1),
                [&] { return w.rounds > round || w.stop; });
  return w.rounds > round && w.recovering ? 1 : 0;
}

// Every waiter is woken: the engine's thread may wait for a check beside the watch.
OVK_EXPORT void dbut_EndStoreWatch(void) {
  Watch& w = W();
  {
    std::lock_guard<std::mutex> lk(w.mu);
    if (!w.thread.joinable()) return;
    w.stop = true;
    w.cv.notify_all();
  }
  w.thread.join();
}

OVK_EXPORT int dbut_StoreLeftToRecovery(const char* process) {
  if (process == nullptr) process = "";
  if (!worker_signalled.load() || !StoreMustBeRecovered(process)) return 0;
  qzlog(nullptr, QZLOG_WARNING, "%s: calendar database left to be recovered at the next start",
        process);
  return 1;
}

}  // extern "C"
