// Opening and closing a record: the Berkeley DB environment, the counters, the
// monitors and the service threads.

#include "dbenv.h"

#include <errno.h>
#include <fcntl.h>
#include <prerror.h>
#include <prinrval.h>
#include <prmon.h>
#include <prthread.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "calcounter.h"
#include "caldb.h"
#include "config.h"
#include "alarms.h"
#include "dbkeys.h"
#include "dbnotify.h"
#include "dbopen_parts.h"
#include "dbretry.h"
#include "dwpclient.h"
#include "deletelog.h"
#include "rangeindex.h"
#include "torvo.h"

namespace {

// The lines the open and the close write.
constexpr zrledger::dbopen::OpenLines kLines = {
    "caldb_pvt_OpenDBInstance: Opening Calendar database in READONLY mode",
    "caldb_pvt_OpenDBInstance: waiting for %d threads, only %d have started\n",
    "caldb_pvt_CloseDB: waiting on %d thread(s)\n",
    "caldb_pvt_OpenDBInstance: Initializing with cld_init().\n",
    "caldb_pvt_OpenDBInstance: NOT Initializing - no call to cld_init().\n"};

// ---- Environment --------------------------------------------------------------

void ErrCall(const DB_ENV*, const char*, const char* message) {
  caldb_Log(3, "Error with calendar database: %s\n", message);
}

// What failchk reports of the processes it cleaned up after.
void MsgCall(const DB_ENV*, const char* message) { caldb_Log(6, "caldb: %s\n", message); }

// Thread control blocks of the environment, shared by every process; a block of a
// thread that ended is reused.
constexpr uint32_t kThreadSlots = 4096;
// No lock wait lasts longer: a waiter then fails as in a deadlock and retries.
constexpr db_timeout_t kLockTimeoutUs = 5 * 1000 * 1000;

// The kernel's ids, so that another process can tell whether a thread still runs.
// Berkeley DB asks for them at every latch it takes, and each costs a system call:
// a thread keeps its own, and the child of a fork forgets the ones it inherited.
// Initial-exec: the plug-in's copy lives in the static TLS block, so reading it costs no
// __tls_get_addr call, and LeakSanitizer never has to guess the extent of a dynamic
// TLS block (its guess reads garbage for a block 16 bytes into a page, and crashes).
struct KernelIds {
  pid_t pid;
  pid_t tid;
};
thread_local KernelIds t_ids __attribute__((tls_model("initial-exec"))) = {0, 0};

void ForgetIds() { t_ids = {0, 0}; }

void ThreadId(DB_ENV*, pid_t* pid, db_threadid_t* tid) {
  static const int registered = pthread_atfork(nullptr, nullptr, ForgetIds);
  (void)registered;
  if (t_ids.pid == 0) t_ids = {getpid(), static_cast<pid_t>(syscall(SYS_gettid))};
  if (pid != nullptr) *pid = t_ids.pid;
  if (tid != nullptr) *tid = static_cast<db_threadid_t>(t_ids.tid);
}

int IsAlive(DB_ENV*, pid_t pid, db_threadid_t tid, uint32_t flags) {
  if (pid <= 0) return 0;
  // A process that joins without our ids (Berkeley DB's own utilities, a probe) gives
  // pthread_self, never a kernel thread id: it lives as long as its process does.
  const bool kernel_tid = tid > 0 && tid <= static_cast<db_threadid_t>(INT32_MAX);
  if ((flags & DB_MUTEX_PROCESS_ONLY) || !kernel_tid) return kill(pid, 0) == 0 || errno == EPERM;
  long rc = syscall(SYS_tgkill, pid, static_cast<pid_t>(tid), 0);
  return rc == 0 || errno == EPERM;
}

constexpr uint32_t kLogBufferBytes = 1u << 20;

// A handle with the record's settings; NULL when it cannot be created.
DB_ENV* NewEnvironment(DB_SUBSYSTEM* r) {
  DB_ENV* env = nullptr;
  if (db_env_create(&env, 0) != 0) return nullptr;
  env->set_errcall(env, ErrCall);
  env->set_errpfx(env, "caldb");
  env->set_msgcall(env, MsgCall);
  env->set_cachesize(env, 0, static_cast<uint32_t>(r->iCacheSizeMB) * 1048576u, 1);
  const uint32_t log_file = static_cast<uint32_t>(r->iLogFileSizeMB) * 1048576u;
  env->set_lg_max(env, log_file);
  // A series or an import batch is one large transaction: a log buffer of 1 MiB writes
  // it in a few calls instead of one per 32 KiB. Berkeley DB wants log files of at least
  // four buffers.
  if (log_file >= 4 * kLogBufferBytes) env->set_lg_bsize(env, kLogBufferBytes);
  // A log file written over zeros only changes data: its syncs commit no size change of the
  // file to the file system's journal, which concurrent committers otherwise wait out.
  env->log_set_config(env, DB_LOG_ZERO, 1);
  env->set_lk_detect(env, DB_LOCK_OLDEST);
  env->set_lk_max_locks(env, 50000);
  env->set_lk_max_lockers(env, 50000);
  env->set_lk_max_objects(env, 50000);
  env->set_tx_max(env, static_cast<uint32_t>(r->iMaxTransactions));
  if (r->bTxnNoSync) env->set_flags(env, DB_TXN_NOSYNC, 1);
  // A process that died in the environment is found: its locks and transactions are
  // released by failchk, or the environment is recovered when that cannot be done.
  env->set_thread_count(env, kThreadSlots);
  env->set_thread_id(env, ThreadId);
  env->set_isalive(env, IsAlive);
  env->set_timeout(env, kLockTimeoutUs, DB_SET_LOCK_TIMEOUT);
  return env;
}

// Whether another live process has the environment at home open. Berkeley DB's list of
// processes has a line for each, whose first byte the process keeps write-locked while
// it has the environment open; the kernel drops the lock when the process ends. Only
// read before this process opens the environment: closing any descriptor of the file
// drops this process's own lock, and others would then take it for dead.
// A line that no process holds locked and that is not marked free ('X') is that of a
// process that died in the environment (*dead).
bool OthersInEnvironment(const char* home, bool* dead = nullptr) {
  constexpr off_t kLine = 25;
  if (dead != nullptr) *dead = false;
  int fd = open((std::string(home) + "/" + CALDB_REGISTER_FILE).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool others = false;
  for (off_t at = 0; fstat(fd, &st) == 0 && at + kLine <= st.st_size; at += kLine) {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = at;
    probe.l_len = 1;
    bool held = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    others = others || held;
    char first = 'X';
    if (!held && dead != nullptr && pread(fd, &first, 1, at) == 1 && first != 'X') *dead = true;
  }
  close(fd);
  return others;
}

// How long Berkeley DB's check of an environment that a dead process left may take.
constexpr int kCheckBoundSeconds = 10;

enum class Check { kDone, kFailed, kTimedOut, kNotRun };

// Runs the open with the check of dead processes (open_flags) in a child process,
// bounded: kDone when it ended in time and well, so that this process can join the
// environment. The check frees a dead process's locks; when a process died while it
// waited for a lock, it can wait for ever (on that waiter's condition variable). The
// child tells its result through a pipe: a program may reap its children itself or
// ignore SIGCHLD, and its exit status is then not ours to read.
Check CheckedInTime(DB_SUBSYSTEM* r, uint32_t open_flags) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return Check::kNotRun;
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return Check::kNotRun;
  }
  if (pid == 0) {
    // Nothing logged here: another thread of the parent may have held the log's lock
    // at the fork.
    close(fds[0]);
    DB_ENV* env = NewEnvironment(r);
    if (env != nullptr) {
      env->set_errcall(env, nullptr);
      env->set_msgcall(env, nullptr);
    }
    int rc = env != nullptr ? env->open(env, r->psHomeDir, open_flags, 0600) : 12;
    if (env != nullptr) {
      int closed = env->close(env, 0);
      if (rc == 0) rc = closed;
    }
    const char result = rc == 0 ? 'y' : 'n';
    ssize_t ignored = write(fds[1], &result, 1);
    (void)ignored;
    _exit(rc == 0 ? 0 : 1);
  }
  close(fds[1]);
  // The write end closes when the child ends, whoever reaps it.
  char result = 0;
  ssize_t got = -1;
  bool timed_out = true;
  const PRIntervalTime begun = PR_IntervalNow();
  const PRIntervalTime bound = PR_SecondsToInterval(kCheckBoundSeconds);
  for (;;) {
    const PRIntervalTime spent = static_cast<PRIntervalTime>(PR_IntervalNow() - begun);
    if (spent >= bound) break;
    struct pollfd p = {fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(PR_IntervalToMilliseconds(bound - spent)) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) break;
    got = ready > 0 ? read(fds[0], &result, 1) : -1;
    if (got < 0 && errno == EINTR) continue;
    timed_out = false;
    break;
  }
  close(fds[0]);
  if (timed_out) {
    // Still running: the pipe is open, so pid is still the child's.
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return Check::kTimedOut;
  }
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return got == 1 && result == 'y' ? Check::kDone : Check::kFailed;
}

int InitializeEnvironment(DB_SUBSYSTEM* r, uint32_t flags) {
  DB_ENV* env = NewEnvironment(r);
  if (env == nullptr) {
    caldb_Log(3, "caldb_InitializeEnvironment: %d %s\n", 12, strerror(12));
    return 1;
  }
  r->bAloneAtOpen = 0;
  if ((flags & CALDB_OPEN_HANDLES_ONLY) == 0) {
    // Owner-only: the region and log files hold every calendar's data. Registered
    // processes: an open that finds one of them dead recovers the environment when it
    // is alone in it. Joining live processes, it checks the environment instead and
    // recovers it only when the check fails. The check is not used alone: it frees
    // the locks a dead process was waiting for by destroying their condition
    // variables, and a destroy waits for ever for a waiter that was killed.
    bool dead = false;
    r->bAloneAtOpen = !OthersInEnvironment(r->psHomeDir, &dead);
    uint32_t open_flags = DB_CREATE | DB_THREAD | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL |
                          DB_INIT_TXN | DB_REGISTER | DB_RECOVER |
                          (r->bAloneAtOpen ? 0 : DB_FAILCHK);
    // Beside live processes, a dead one's locks are freed by the check first, within a
    // bound. A check that failed has marked the environment failed: every process
    // leaves it, and it is recovered. One that did not end in time has not, and the live
    // processes go on using it: a recovery under them would corrupt it, so the open
    // fails, and the first open once they have left recovers it.
    if (!r->bAloneAtOpen && dead) {
      const Check checked = CheckedInTime(r, open_flags);
      if (checked == Check::kTimedOut || checked == Check::kNotRun) {
        if (checked == Check::kTimedOut)
          caldb_Log(3, "caldb_InitializeEnvironment: the check of a dead process did not end within "
                       "%d seconds; live processes use the environment at %s, so it cannot be "
                       "recovered until they stop\n",
                    kCheckBoundSeconds, r->psHomeDir);
        else
          caldb_Log(3, "caldb_InitializeEnvironment: the check of a dead process could not be run; "
                       "live processes use the environment at %s, so it cannot be recovered until "
                       "they stop\n",
                    r->psHomeDir);
        env->close(env, 0);
        return 2;
      }
      if (checked == Check::kFailed) {
        caldb_Log(3, "caldb_InitializeEnvironment: the check of a dead process failed: recovering "
                     "the environment\n");
        open_flags &= ~static_cast<uint32_t>(DB_FAILCHK);
      }
    }
    int rc = env->open(env, r->psHomeDir, open_flags, 0600);
    if (rc == EBUSY) {
      // The recovery could not take down the old region: a dead process holds one of
      // its mutexes. Nobody can use that region any more; it is removed by force and
      // the environment recovered into a new one.
      caldb_Log(3, "caldb_InitializeEnvironment: removing the environment of a dead process\n");
      env->close(env, 0);
      DB_ENV* old = nullptr;
      if (db_env_create(&old, 0) == 0) old->remove(old, r->psHomeDir, DB_FORCE);
      env = NewEnvironment(r);
      rc = env != nullptr ? env->open(env, r->psHomeDir, open_flags, 0600) : 12;
    }
    if (rc != 0) {
      caldb_Log(3, "caldb_InitializeEnvironment: dbenv->open returned %d\n", caldb_pvt_DbCode(rc));
      if (env != nullptr) env->close(env, 0);
      return 2;
    }
    // Berkeley DB makes the list of processes group-writable.
    std::string registry = std::string(r->psHomeDir) + "/" + CALDB_REGISTER_FILE;
    chmod(registry.c_str(), 0600);
  }
  r->pEnv = env;
  return 0;
}

// ---- Counters ---------------------------------------------------------------------

int caldb_pvt_InitializeDBCounters(DB_SUBSYSTEM* r) {
  zrledger::dbopen::ResetCounters(r);
  calcounter_init();
  r->pCounterInstance =
      calcounter_createinstance("dbstat", r->iCounterMaxInstances, &r->pCounterObject);
  r->pCounterList = array_new();
  if (r->pCounterList == nullptr) return 12;
  array_append(r->pCounterList, r->pCounterInstance);
  if (r->pCounterObject != nullptr) {
    r->pNumReads = calcounter_getcounter(r->pCounterObject, "numReads");
    r->pNumWrites = calcounter_getcounter(r->pCounterObject, "numWrites");
    r->pNumDeletes = calcounter_getcounter(r->pCounterObject, "numDeletes");
    r->pLastReadTime = calcounter_getcounter(r->pCounterObject, "lastReadTime");
    r->pLastWriteTime = calcounter_getcounter(r->pCounterObject, "lastWriteTime");
    r->pLastDeleteTime = calcounter_getcounter(r->pCounterObject, "lastDeleteTime");
  }
  return 0;
}

void ReleaseDBCounters(DB_SUBSYSTEM* r) {
  array_delete(r->pCounterList);
  r->pCounterList = nullptr;
  // The "global" dbstat instance is shared by every record of the process and by every
  // process of the instance (workers, tools opening the store while the service runs):
  // it stays for them. The counter layer closes this handle at exit.
  zrledger::dbopen::ResetCounters(r);
}

// ---- Database handles ---------------------------------------------------------------

int CreateDBHandles(DB_SUBSYSTEM* r) {
  for (const caldb_dbfile& f : caldb_pvt_DBFiles())
    if (int rc = caldb_pvt_InitDB(r, &(r->*f.handle), CALDB_PAGE_SIZE, f.compare)) return rc;
  return 0;
}

// Ends, while it lives, every lock wait of the environment that has lasted longer than
// the lock timeout: nobody else may run the detector (a process alone with a dead one's
// locks), and a wait on a killed process's lock would last for ever.
class LockWaitBound {
 public:
  explicit LockWaitBound(DB_ENV* env)
      : thread_([this, env] {
          std::unique_lock<std::mutex> hold(mutex_);
          while (!stop_) {
            env->lock_detect(env, 0, DB_LOCK_EXPIRE, nullptr);
            woken_.wait_for(hold, std::chrono::milliseconds(100));
          }
        }) {}
  ~LockWaitBound() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stop_ = false;
  std::thread thread_;
};

// The database files, opened with their lock waits bounded. A wait that ends so is
// most often on the locks of a process killed since the environment was opened: the
// environment is then opened again, which frees a dead process's locks as any open
// does, and the files once more; otherwise the open fails.
int OpenFilesBounded(DB_SUBSYSTEM* r, uint32_t flags, uint32_t db_flags) {
  for (int attempt = 0;; attempt++) {
    int rc;
    {
      LockWaitBound bound(r->pEnv);
      rc = caldb_OpenAllDBFiles(r, db_flags);
    }
    if (!zrledger::Deadlocked(rc)) return rc;
    if (attempt > 0) {
      caldb_Log(3, "caldb_OpenAllDBFiles: the files at %s could not be opened: their locks were not "
                   "free within %d seconds\n",
                r->psHomeDir, static_cast<int>(kLockTimeoutUs / 1000000));
      return rc;
    }
    caldb_Log(5, "caldb_OpenAllDBFiles: the locks of the files at %s were not free within %d "
                 "seconds: opening the environment again\n",
              r->psHomeDir, static_cast<int>(kLockTimeoutUs / 1000000));
    r->pEnv->close(r->pEnv, 0);
    r->pEnv = nullptr;
    rc = InitializeEnvironment(r, flags);
    if (rc == 0) rc = CreateDBHandles(r);
    if (rc != 0) return rc;
  }
}

// ---- Threads ---------------------------------------------------------------------------

int caldb_pvt_SpawnThread(DB_SUBSYSTEM* r, thread_fn main) {
  if (thread_new(main, r, 0, nullptr) != 0) {
    caldb_Log(2, "failed to create thread (NSPR error %d)\n", static_cast<int>(PR_GetError()));
    return -1;
  }
  __atomic_add_fetch(&r->iThreadsLaunched, 1, __ATOMIC_SEQ_CST);
  PR_Sleep(PR_INTERVAL_NO_WAIT);
  return 0;
}

// Stops the record's threads: every launched thread has begun, and none runs.
void StopThreads(DB_SUBSYSTEM* r) {
  zrledger::dbopen::AwaitThreadsEnd(r, kLines);
  zrledger::dbopen::ResetThreads(r);
}

// ---- Open and close of one record --------------------------------------------------------

// Everything the open set up, in reverse order; the record stays registered.
void CloseRecord(DB_SUBSYSTEM* r) {
  // The alarm dispatcher and the purge are not stopped by the stop flag: they end
  // first, before anything they use is closed.
  caldb_pvt_StopServerAlarmDispatch(r);
  caldb_pvt_EndPurgeDeleteLog(r);
  StopThreads(r);
  caldb_ens_Stop(r);
  if (r->pDwp != nullptr) cdwp_uninit(static_cast<cdwp_ctx*>(r->pDwp));
  r->pDwp = nullptr;
  cld_uninit(r);
  caldb_pvt_CloseRangeIndex(r);
  caldb_CloseAllDBFiles(r);
  zrledger::dbopen::CloseEnvironment(r);
  ReleaseDBCounters(r);
  zrledger::dbopen::DestroyMonitors(r);
  r->bOpen = 0;
}

// Steps 4 to 14 of an open, on a record that is not open.
int OpenRecord(DB_SUBSYSTEM* r, uint32_t flags) {
  uint32_t db_flags = 0;
  int rc = zrledger::dbopen::PrepareOpen(kLines, &db_flags);
  if (rc != 0) return rc;

  rc = InitializeEnvironment(r, flags);
  if (rc != 0) return rc;
  caldb_pvt_InitializeDBCounters(r);
  rc = CreateDBHandles(r);
  if (rc != 0) return rc;
  if ((flags & CALDB_OPEN_HANDLES_ONLY) == 0) {
    rc = OpenFilesBounded(r, flags, db_flags);
    if (rc != 0) return rc;
    caldb_pvt_OpenRangeIndex(r, db_flags);  // optional: a failure leaves it off
  }

  if (flags & CALDB_BERKELEY_DEADLOCKDETECTION) {
    caldb_Log(5, "(caldb): starting deadlock detection thread\n");
    if (caldb_pvt_SpawnThread(r, caldb_DeadlockThreadMain) != 0) return -1;
  }
  if (flags & CALDB_BERKELEY_CHECKPOINTING) {
    caldb_Log(5, "(caldb): starting checkpoint thread\n");
    if (caldb_pvt_SpawnThread(r, caldb_CheckpointThreadMain) != 0) return -1;
  }
  if ((flags & CALDB_OPEN_NO_PUBLISHER) == 0 && caldb_ens_Wanted(r)) {
    caldb_Log(7, "(caldb): starting alarm dispatcher thread\n");
    if (caldb_ens_Start(r) != 0) return -1;
  }
  zrledger::dbopen::WaitThreadsBegun(r, kLines);
  if (!zrledger::dbopen::CreateMonitors(r)) return CALDB_ERR_NOMEM;
  zrledger::dbopen::InitLookup(r, (flags & CALDB_OPEN_CLD) != 0, kLines);
  return 0;
}

}  // namespace

// ---- Open and close ---------------------------------------------------------------------

extern "C" int caldb_pvt_OpenDB(DB_SUBSYSTEM** record, uint32_t flags, uint32_t ignored,
                                const char* home) {
  return caldb_pvt_OpenDBInstance(flags, ignored, home, record);
}

extern "C" int caldb_pvt_OpenDBInstance(uint32_t flags, uint32_t, const char* home,
                                        DB_SUBSYSTEM** record) {
  DB_SUBSYSTEM* given = nullptr;
  DB_SUBSYSTEM* r = zrledger::dbopen::TakeRecord(home, &record, &given);
  if (r == nullptr) return -1;
  if (flags & CALDB_OPEN_CIRCULAR) __atomic_store_n(&r->bCircularLogging, 1, __ATOMIC_RELAXED);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_OpenDBInstance");
  // A home that is open already is shared: its environment, files and threads stay
  // as the first open made them.
  if (r->bOpen) return 0;
  int rc = OpenRecord(r, flags);
  if (rc == 0) {
    r->bOpen = 1;
    return 0;
  }
  // A failed open leaves nothing behind: no handle, no thread, no registry entry.
  CloseRecord(r);
  zrledger::dbopen::ReleaseFailedOpen(r, record, given);
  return rc;
}

extern "C" int caldb_pvt_CloseDB(DB_SUBSYSTEM* r) {
  if (r == nullptr) r = gpCalDB;
  // A record that is not registered is not looked at: it may be gone.
  int count = caldb_pvt_RegistryCount(r);
  caldb_pvt_TraceLog(count > 0 ? r : nullptr, 1, "caldb_pvt_CloseDB");
  if (count == 0) {
    caldb_Log(3, "caldb_pvt_CloseDB: caldb_pvt_ReleaseDBSubsystem return code %d", 1);
    return 1;
  }
  // Other holders keep using the record: only the last close shuts it.
  if (count == 1) CloseRecord(r);
  int rc = caldb_pvt_ReleaseDBSubsystem(&r);
  if (rc != 0) caldb_Log(3, "caldb_pvt_CloseDB: caldb_pvt_ReleaseDBSubsystem return code %d", rc);
  return rc;
}
