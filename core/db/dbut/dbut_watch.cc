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

namespace {

// The check of the store runs on a thread of its own that entered the store while it
// was sound: a process that died inside the store may hold what a thread entering it
// for the first time waits for.
std::mutex watch_mu;
std::condition_variable watch_cv;
bool watch_due = true;
bool watch_stop = false;
unsigned watch_rounds = 0;  // checks done
bool recovering = false;
std::thread store_watch;
std::string watch_process;
char** program_argv = nullptr;
void (*restart_all)(void (*)(void)) = nullptr;

// A worker ended by a signal may have died holding a latch of the store.
std::atomic<bool> worker_signalled{false};

// The master's own threads may wait for ever on what the dead process held: it leaves
// the store by starting afresh as the same process, whose open recovers the store.
void RestartMaster() {
  qzlog(nullptr, QZLOG_NOTICE, "%s: starting again to recover the calendar database",
        watch_process.c_str());
  dbut_LeaveEnvironment();
  alarm(0);  // a stop's bound is not carried into the new process
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  // By the program's own path: the name of the process comes from it, and the tools
  // find the service's process by that name.
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string();
  const std::string deleted = " (deleted)";
  if (path.empty() || (path.size() > deleted.size() &&
                       path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0))
    path = "/proc/self/exe";
  execv(path.c_str(), program_argv);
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

// The store cannot be used on once a process died inside it: every worker leaves it,
// then the master.
void WatchStore() {
  std::unique_lock<std::mutex> lk(watch_mu);
  for (;;) {
    watch_cv.wait(lk, [] { return watch_due || watch_stop; });
    if (watch_stop) return;
    watch_due = false;
    lk.unlock();
    bool recover = StoreMustBeRecovered(watch_process.c_str());
    lk.lock();
    recovering = recover;
    watch_rounds++;
    watch_cv.notify_all();
    if (!recover) continue;
    lk.unlock();
    qzlog(nullptr, QZLOG_WARNING, "%s: recovering the calendar database, restarting the workers",
          watch_process.c_str());
    restart_all(RestartMaster);
    lk.lock();
  }
}

}  // namespace

extern "C" {

OVK_EXPORT void dbut_WatchStore(const char* process, char** argv,
                                void (*restart_workers)(void (*between)(void))) {
  std::lock_guard<std::mutex> lk(watch_mu);
  if (store_watch.joinable()) return;
  watch_process = process != nullptr ? process : "";
  program_argv = argv;
  restart_all = restart_workers;
  store_watch = std::thread(WatchStore);
}

// No worker takes the dead one's place before the check has said whether the store
// must be recovered first.
OVK_EXPORT int dbut_WatchWorkerEnded(int status) {
  if (WIFSIGNALED(status)) worker_signalled.store(true);
  std::unique_lock<std::mutex> lk(watch_mu);
  if (!store_watch.joinable()) return 0;
  unsigned round = watch_rounds;
  watch_due = true;
  watch_cv.notify_all();
  watch_cv.wait_for(lk, kCheckLimit + std::chrono::seconds(1),
                    [&] { return watch_rounds > round || watch_stop; });
  return watch_rounds > round && recovering ? 1 : 0;
}

OVK_EXPORT void dbut_EndStoreWatch(void) {
  {
    std::lock_guard<std::mutex> lk(watch_mu);
    if (!store_watch.joinable()) return;
    watch_stop = true;
    watch_cv.notify_one();
  }
  store_watch.join();
}

OVK_EXPORT int dbut_StoreLeftToRecovery(const char* process) {
  if (process == nullptr) process = "";
  if (!worker_signalled.load() || !StoreMustBeRecovered(process)) return 0;
  qzlog(nullptr, QZLOG_WARNING, "%s: calendar database left to be recovered at the next start",
        process);
  return 1;
}

}  // extern "C"
