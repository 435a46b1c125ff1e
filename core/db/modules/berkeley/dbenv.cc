// The registry of environment records, opening and closing a record, the Berkeley DB
// environment, the counters and the calendar-lookup set-up.

#include "dbenv.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <prerror.h>
#include <prinrval.h>
#include <prmon.h>
#include <prthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "calcounter.h"
#include "caldb.h"
#include "config.h"
#include "alarms.h"
#include "dbkeys.h"
#include "dbnotify.h"
#include "dwpclient.h"
#include "deletelog.h"
#include "rangeindex.h"
#include "torvo.h"
#include "zrapi.h"

DB_SUBSYSTEM* gpCalDB = nullptr;

namespace {

// One registered home.
struct DB_SUBSYSTEM_ENT {
  char* psHome;  // NULL for the configured home
  DB_SUBSYSTEM* pRecord;
  int32_t iCount;
};

array_t* gpDBSubsystemList = nullptr;

constexpr int kHostNameSize = 1024;

config_cache* Config() { return config_getdefaultcache(); }

bool SameHome(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return strcmp(a, b) == 0;
}

DB_SUBSYSTEM_ENT* EntryAt(unsigned int i) {
  return static_cast<DB_SUBSYSTEM_ENT*>(array_elementat(gpDBSubsystemList, i));
}

int IndexOfRecord(const DB_SUBSYSTEM* record) {
  for (unsigned int i = 0; i < array_count(gpDBSubsystemList); i++)
    if (EntryAt(i)->pRecord == record) return static_cast<int>(i);
  return -1;
}

int IndexOfHome(const char* home) {
  for (unsigned int i = 0; i < array_count(gpDBSubsystemList); i++)
    if (SameHome(EntryAt(i)->psHome, home)) return static_cast<int>(i);
  return -1;
}

// A record with the opening defaults; NULL when memory fails.
DB_SUBSYSTEM* NewRecord(const char* home) {
  auto* r = static_cast<DB_SUBSYSTEM*>(calloc(1, sizeof(DB_SUBSYSTEM)));
  if (r == nullptr) return nullptr;
  config_cache* c = Config();
  r->iCheckpointInterval = config_get_int(c, "caldb.berkeleydb.checkpointinterval", 60);
  r->psHomeDir = strdup(home != nullptr ? home
                                        : config_get_string(c, "caldb.berkeleydb.homedir.path", "."));
  r->bTransactions = config_get_switch(c, "caldb.enabletransactions", 1);
  r->bServerAlarms = config_get_switch(c, "caldb.serveralarms", 1);
  r->bDebugCheckpointing = config_get_switch(c, "caldb.berkeleydb.debugcheckpointing", 0);
  r->bCircularLogging = config_get_switch(c, "caldb.berkeleydb.circularlogging", 1);
  r->iTraceLevel = config_get_int(c, "caldb.berkeleydb.tracelevel", 0);
  r->bCounters = config_get_switch(c, "caldb.counters", 0);
  r->iCacheSizeMB = config_get_int(c, "caldb.berkeleydb.mempoolsizemb", 4);
  r->iLogFileSizeMB = config_get_int(c, "caldb.berkeleydb.logfilesizemb", 10);
  r->iMaxTransactions = config_get_int(c, "caldb.berkeleydb.maxthreads", 10000);
  r->iCounterMaxInstances = config_get_int(c, "caldb.counters.maxinstances", 1);
  r->iPurgeInterval = config_get_int(c, "caldb.berkeleydb.purge.deletelog.interval", 60);
  r->iPurgeBeforeTime = config_get_int(c, "caldb.berkeleydb.purge.deletelog.beforetime", 86400);
  // Commits are flushed to the log on disk unless this trades durability for speed.
  r->bTxnNoSync = config_get_switch(c, "caldb.berkeleydb.txnnosync", 0);
  if (r->psHomeDir == nullptr) {
    free(r);
    return nullptr;
  }
  return r;
}

void FreeRecord(DB_SUBSYSTEM* r) {
  free(r->psHomeDir);
  free(r);
}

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
void ThreadId(DB_ENV*, pid_t* pid, db_threadid_t* tid) {
  if (pid != nullptr) *pid = getpid();
  if (tid != nullptr) *tid = static_cast<db_threadid_t>(syscall(SYS_gettid));
}

int IsAlive(DB_ENV*, pid_t pid, db_threadid_t tid, uint32_t flags) {
  if (pid <= 0) return 0;
  if (flags & DB_MUTEX_PROCESS_ONLY) return kill(pid, 0) == 0 || errno == EPERM;
  long rc = syscall(SYS_tgkill, pid, static_cast<pid_t>(tid), 0);
  return rc == 0 || errno == EPERM;
}

// A handle with the record's settings; NULL when it cannot be created.
DB_ENV* NewEnvironment(DB_SUBSYSTEM* r) {
  DB_ENV* env = nullptr;
  if (db_env_create(&env, 0) != 0) return nullptr;
  env->set_errcall(env, ErrCall);
  env->set_errpfx(env, "caldb");
  env->set_msgcall(env, MsgCall);
  env->set_cachesize(env, 0, static_cast<uint32_t>(r->iCacheSizeMB) * 1048576u, 1);
  env->set_lg_max(env, static_cast<uint32_t>(r->iLogFileSizeMB) * 1048576u);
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
bool OthersInEnvironment(const char* home) {
  constexpr off_t kLine = 25;
  int fd = open((std::string(home) + "/" + CALDB_REGISTER_FILE).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool others = false;
  for (off_t at = 0; !others && fstat(fd, &st) == 0 && at + kLine <= st.st_size; at += kLine) {
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = at;
    probe.l_len = 1;
    others = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  }
  close(fd);
  return others;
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
    r->bAloneAtOpen = !OthersInEnvironment(r->psHomeDir);
    const uint32_t open_flags = DB_CREATE | DB_THREAD | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL |
                                DB_INIT_TXN | DB_REGISTER | DB_RECOVER |
                                (r->bAloneAtOpen ? 0 : DB_FAILCHK);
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
  r->pCounterObject = nullptr;
  r->pCounterInstance = nullptr;
  r->pCounterList = nullptr;
  r->pNumReads = r->pNumWrites = r->pNumDeletes = 0;
  r->pLastReadTime = r->pLastWriteTime = r->pLastDeleteTime = 0;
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
  r->pCounterInstance = nullptr;
  r->pCounterObject = nullptr;
  r->pNumReads = r->pNumWrites = r->pNumDeletes = 0;
  r->pLastReadTime = r->pLastWriteTime = r->pLastDeleteTime = 0;
}

// ---- Database handles ---------------------------------------------------------------

int CreateDBHandles(DB_SUBSYSTEM* r) {
  for (const caldb_dbfile& f : caldb_pvt_DBFiles()) {
    DB* db = nullptr;
    int rc = db_create(&db, r->pEnv, 0);
    if (rc != 0) return caldb_pvt_DbCode(rc);
    db->set_pagesize(db, CALDB_PAGE_SIZE);
    db->set_bt_compare(db, f.compare);
    r->*f.handle = db;
  }
  return 0;
}

void CloseDBHandles(DB_SUBSYSTEM* r) {
  for (const caldb_dbfile& f : caldb_pvt_DBFiles()) {
    DB* db = r->*f.handle;
    if (db == nullptr) continue;
    int rc = db->close(db, 0);
    if (rc != 0) caldb_Log(3, "db->close: %d\n", caldb_pvt_DbCode(rc));
    r->*f.handle = nullptr;
  }
}

// ---- Monitors -----------------------------------------------------------------------

PRMonitor* DB_SUBSYSTEM::*const kMonitors[] = {
    &DB_SUBSYSTEM::pEventsMon, &DB_SUBSYSTEM::pCalPropsMon, &DB_SUBSYSTEM::pAlarmsMon,
    &DB_SUBSYSTEM::pToDosMon,  &DB_SUBSYSTEM::pGseMon,      &DB_SUBSYSTEM::pRecurringMon,
    &DB_SUBSYSTEM::pDeleteLogMon};

bool CreateMonitors(DB_SUBSYSTEM* r) {
  for (auto m : kMonitors) {
    r->*m = PR_NewMonitor();
    if (r->*m == nullptr) return false;
  }
  return true;
}

void DestroyMonitors(DB_SUBSYSTEM* r) {
  for (auto m : kMonitors) {
    if (r->*m != nullptr) PR_DestroyMonitor(r->*m);
    r->*m = nullptr;
  }
}

// ---- Calendar lookup ------------------------------------------------------------------

void FillHostName(char* buffer) {
  if (gethostname(buffer, kHostNameSize) != 0) {
    buffer[0] = '\0';
    return;
  }
  buffer[kHostNameSize - 1] = '\0';
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_flags = AI_CANONNAME;
  hints.ai_family = AF_UNSPEC;
  struct addrinfo* info = nullptr;
  if (getaddrinfo(buffer, nullptr, &hints, &info) == 0 && info != nullptr) {
    if (info->ai_canonname != nullptr) snprintf(buffer, kHostNameSize, "%s", info->ai_canonname);
    freeaddrinfo(info);
  }
}

void check_cld(DB_SUBSYSTEM* r) {
  const char* type = r->psCldType;
  if (strcasecmp(type, "local") != 0 && strcasecmp(type, "directory") != 0 &&
      strcasecmp(type, "algorithmic") != 0) {
    caldb_Log(3, "check_cld: invalid caldb.cld.type=%s is specified\n", type);
  }
  if (strcasecmp(type, "local") != 0 &&
      !config_get_switch(Config(), "zrapi.plugin.calendarlookup", 0)) {
    caldb_Log(3,
              "check_cld: User must set zrapi.plugin.calendarlookup = 'y' for calendar lookup in DWP.");
  }
}

void cld_init(DB_SUBSYSTEM* r) {
  r->bCldInitialised = 0;
  r->iCldCount = 0;
  r->pCldFuncs = nullptr;
  r->pCldList = nullptr;
  free(r->psCldType);
  r->psCldType = strdup(config_get_string(Config(), "caldb.cld.type", "local"));
  if (r->psCldType == nullptr) return;
  check_cld(r);
  r->iCldCount = zrapi_get_plugin_count(ZRAPI_PLUGIN_CALENDARLOOKUP);
  if (r->iCldCount > 0) r->pCldList = array_new();
  for (int i = 0; r->pCldList != nullptr && i < r->iCldCount; i++) {
    zrapi_plugin_functions* rec = nullptr;
    zrapi_get_plugin_functions(ZRAPI_PLUGIN_CALENDARLOOKUP, i, &rec);
    if (rec == nullptr) break;
    CLFuncs* table = &rec->table.cl;
    auto* entry = static_cast<CALDB_CLD_ENTRY*>(calloc(1, sizeof(CALDB_CLD_ENTRY)));
    if (entry == nullptr) break;
    int err = 0;
    table->querytype(table, &entry->psType, &err);
    entry->pFuncs = table;
    array_append(r->pCldList, entry);
    if (entry->psType != nullptr && strcmp(entry->psType, r->psCldType) == 0) r->pCldFuncs = table;
  }
  if (r->pCldFuncs != nullptr) {
    caldb_Log(5, "caldb_init: found CLD to use: %s\n", r->psCldType);
  } else {
    caldb_Log(5, "caldb_init: no CLD found, caldb.cld.type=%s: using local db only.\n",
              r->psCldType);
  }
  r->psHostName = static_cast<char*>(malloc(kHostNameSize));
  if (r->psHostName != nullptr) FillHostName(r->psHostName);
  r->bCldInitialised = 1;
}

void cld_release(DB_SUBSYSTEM* r) {
  for (unsigned int i = 0; i < array_count(r->pCldList); i++) {
    auto* entry = static_cast<CALDB_CLD_ENTRY*>(array_elementat(r->pCldList, i));
    if (entry == nullptr) continue;
    int err = 0;
    if (entry->psType != nullptr) entry->pFuncs->freetype(entry->pFuncs, &entry->psType, &err);
    free(entry);
  }
  array_delete(r->pCldList);
  r->pCldList = nullptr;
  r->pCldFuncs = nullptr;
  r->iCldCount = 0;
  free(r->psCldType);
  r->psCldType = nullptr;
  r->bCldInitialised = 0;
  free(r->psHostName);
  r->psHostName = nullptr;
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
  __atomic_store_n(&r->bStopThreads, 1, __ATOMIC_SEQ_CST);
  for (int polls = 1;; polls++) {
    int launched = __atomic_load_n(&r->iThreadsLaunched, __ATOMIC_SEQ_CST);
    int started = __atomic_load_n(&r->iThreadsStarted, __ATOMIC_SEQ_CST);
    int running = __atomic_load_n(&r->iThreadCount, __ATOMIC_SEQ_CST);
    if (started >= launched && running <= 0) break;
    PR_Sleep(PR_MillisecondsToInterval(100));
    if (polls % 100 == 0) caldb_Log(6, "caldb_pvt_CloseDB: waiting on %d thread(s)\n", running);
  }
  __atomic_store_n(&r->bStopThreads, 0, __ATOMIC_SEQ_CST);
  r->iThreadsLaunched = 0;
  r->iThreadsStarted = 0;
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
  cld_release(r);
  caldb_pvt_CloseRangeIndex(r);
  CloseDBHandles(r);
  if (r->pEnv != nullptr) {
    int rc = r->pEnv->close(r->pEnv, 0);
    if (rc != 0) caldb_Log(6, "DBENV->close (caldb): %d\n", caldb_pvt_DbCode(rc));
    r->pEnv = nullptr;
  }
  ReleaseDBCounters(r);
  DestroyMonitors(r);
  r->bOpen = 0;
}

// Steps 4 to 14 of an open, on a record that is not open.
int OpenRecord(DB_SUBSYSTEM* r, uint32_t flags) {
  uint32_t db_flags = DB_CREATE | DB_THREAD | DB_AUTO_COMMIT;
  if (config_get_switch(Config(), "caldb.berkeleydb.readonly", 0)) {
    caldb_Log(5, "caldb_pvt_OpenDBInstance: Opening Calendar database in READONLY mode");
    db_flags = DB_THREAD | DB_RDONLY;
  }
  int rc = db_env_set_func_free(free);
  if (rc == 0) rc = db_env_set_func_malloc(malloc);
  if (rc == 0) rc = db_env_set_func_realloc(realloc);
  if (rc != 0) return caldb_pvt_DbCode(rc);

  rc = InitializeEnvironment(r, flags);
  if (rc != 0) return rc;
  caldb_pvt_InitializeDBCounters(r);
  rc = CreateDBHandles(r);
  if (rc != 0) return rc;
  if ((flags & CALDB_OPEN_HANDLES_ONLY) == 0) {
    rc = caldb_OpenAllDBFiles(r, db_flags);
    if (rc != 0) return rc;
    caldb_pvt_OpenRangeIndex(r, db_flags);  // optional: a failure leaves it off
  }

  if (flags & CALDB_OPEN_DEADLOCK) {
    caldb_Log(5, "(caldb): starting deadlock detection thread\n");
    if (caldb_pvt_SpawnThread(r, caldb_DeadlockThreadMain) != 0) return -1;
  }
  if (flags & CALDB_OPEN_CHECKPOINT) {
    caldb_Log(5, "(caldb): starting checkpoint thread\n");
    if (caldb_pvt_SpawnThread(r, caldb_CheckpointThreadMain) != 0) return -1;
  }
  if ((flags & CALDB_OPEN_NO_PUBLISHER) == 0 && caldb_ens_Wanted(r)) {
    caldb_Log(7, "(caldb): starting alarm dispatcher thread\n");
    if (caldb_ens_Start(r) != 0) return -1;
  }
  // Wait until every thread started has begun; a thread that already ended counts.
  for (int polls = 1; __atomic_load_n(&r->iThreadsStarted, __ATOMIC_SEQ_CST) <
                      __atomic_load_n(&r->iThreadsLaunched, __ATOMIC_SEQ_CST);
       polls++) {
    PR_Sleep(PR_MillisecondsToInterval(100));
    if (polls % 10 == 0) {
      caldb_Log(6, "caldb_pvt_OpenDBInstance: waiting for %d threads, only %d have started\n",
                r->iThreadsLaunched, __atomic_load_n(&r->iThreadCount, __ATOMIC_SEQ_CST));
    }
  }

  if (!CreateMonitors(r)) return CALDB_ERR_NOMEM;

  const char* cld_type = config_get_string(Config(), "caldb.cld.type", "local");
  if (strcmp(cld_type, "local") != 0 && (flags & CALDB_OPEN_CLD) != 0) {
    caldb_Log(7, "caldb_pvt_OpenDBInstance: Initializing with cld_init().\n");
    cld_init(r);
    r->pDwp = cdwp_init();
  } else {
    caldb_Log(7, "caldb_pvt_OpenDBInstance: NOT Initializing - no call to cld_init().\n");
    r->pDwp = nullptr;
    r->bCldInitialised = 1;
  }

  const char* dispatch = config_get_string(Config(), "caldb.serveralarms.dispatchtype", "smtp");
  r->iAlarmDispatchType = strcmp(dispatch, "smtp") == 0 ? 1 : strcmp(dispatch, "ens") == 0 ? 2 : 0;
  return 0;
}

}  // namespace

// ---- Registry ---------------------------------------------------------------------------

extern "C" int caldb_pvt_GetDBSubsystem(const char* home, DB_SUBSYSTEM** record) {
  if (record == nullptr) return -1;
  int index = IndexOfHome(home);
  if (index >= 0) {
    DB_SUBSYSTEM_ENT* e = EntryAt(static_cast<unsigned int>(index));
    e->iCount++;
    *record = e->pRecord;
    return 0;
  }
  // A pointer that holds another home's live record is not overwritten: its holder
  // would lose it.
  if (*record != nullptr && IndexOfRecord(*record) >= 0) {
    caldb_Log(3, "caldb_pvt_GetDBSubsystem: the record given belongs to another home (%s)\n",
              (*record)->psHomeDir);
    return -1;
  }
  if (gpDBSubsystemList == nullptr) {
    gpDBSubsystemList = array_new();
    if (gpDBSubsystemList == nullptr) return -1;
  }
  auto* e = static_cast<DB_SUBSYSTEM_ENT*>(calloc(1, sizeof(DB_SUBSYSTEM_ENT)));
  DB_SUBSYSTEM* r = NewRecord(home);
  char* key = home != nullptr ? strdup(home) : nullptr;
  if (e == nullptr || r == nullptr || (home != nullptr && key == nullptr)) {
    free(e);
    if (r != nullptr) FreeRecord(r);
    free(key);
    if (array_count(gpDBSubsystemList) == 0) {
      array_delete(gpDBSubsystemList);
      gpDBSubsystemList = nullptr;
    }
    return -1;
  }
  e->psHome = key;
  e->pRecord = r;
  e->iCount = 1;
  array_append(gpDBSubsystemList, e);
  if (gpCalDB == nullptr) gpCalDB = r;
  *record = r;
  return 0;
}

extern "C" int caldb_pvt_ReleaseDBSubsystem(DB_SUBSYSTEM** record) {
  if (record == nullptr || *record == nullptr || array_count(gpDBSubsystemList) == 0) return 1;
  int index = IndexOfRecord(*record);
  if (index < 0) return 1;
  DB_SUBSYSTEM_ENT* e = EntryAt(static_cast<unsigned int>(index));
  if (--e->iCount > 0) return 0;
  DB_SUBSYSTEM* r = e->pRecord;
  if (gpCalDB == r) gpCalDB = nullptr;
  array_removeat(gpDBSubsystemList, static_cast<unsigned int>(index));
  free(e->psHome);
  free(e);
  FreeRecord(r);
  *record = nullptr;
  if (array_count(gpDBSubsystemList) == 0) {
    array_delete(gpDBSubsystemList);
    gpDBSubsystemList = nullptr;
  }
  return 0;
}

extern "C" int caldb_pvt_RegistryCount(const DB_SUBSYSTEM* record) {
  if (record == nullptr) return 0;
  int index = IndexOfRecord(record);
  return index < 0 ? 0 : EntryAt(static_cast<unsigned int>(index))->iCount;
}

// ---- Settings ---------------------------------------------------------------------------

namespace {

const char* const kEnsKinds[CALDB_ENS_KINDS] = {
    "createevent", "deleteevent", "modifyevent", "refreshevent", "replyevent",
    "createtodo",  "deletetodo",  "modifytodo",  "refreshtodo",  "replytodo",
    "createcal",   "modifycal",   "deletecal"};
const char* const kEnsDefaultUrls[CALDB_ENS_KINDS] = {
    "enp:///ovk/caleventcreate", "enp:///ovk/caleventdelete", "enp:///ovk/caleventmodify",
    "enp:///ovk/caleventrefresh", "enp:///ovk/caleventreply", "enp:///ovk/caltodocreate",
    "enp:///ovk/caltododelete",  "enp:///ovk/caltodomodify",  "enp:///ovk/caltodorefresh",
    "enp:///ovk/caltodoreply",   "enp:///ovk/calendarcreate", "enp:///ovk/calendarmodify",
    "enp:///ovk/calendardelete"};

}  // namespace

extern "C" int caldb_pvt_ReloadPrefs(DB_SUBSYSTEM* r) {
  if (r == nullptr) return 0;
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_ReloadPrefs");
  config_cache* c = Config();
  // The threads read these while a reload may run.
  __atomic_store_n(&r->bServerAlarms, config_get_switch(c, "caldb.serveralarms", 1),
                   __ATOMIC_RELAXED);
  __atomic_store_n(&r->bTransactions, config_get_switch(c, "caldb.enabletransactions", 1),
                   __ATOMIC_RELAXED);
  r->bDebugCheckpointing = config_get_switch(c, "caldb.berkeleydb.debugcheckpointing", 0);
  __atomic_store_n(&r->bCircularLogging, config_get_switch(c, "caldb.berkeleydb.circularlogging", 1),
                   __ATOMIC_RELAXED);
  r->bCounters = config_get_switch(c, "caldb.counters", 0);
  __atomic_store_n(&r->iCheckpointInterval,
                   config_get_int(c, "caldb.berkeleydb.checkpointinterval", 60), __ATOMIC_RELAXED);
  r->iTraceLevel = config_get_int(c, "caldb.berkeleydb.tracelevel", 0);
  r->iPurgeInterval = config_get_int(c, "caldb.berkeleydb.purge.deletelog.interval", 60);
  r->iPurgeBeforeTime = config_get_int(c, "caldb.berkeleydb.purge.deletelog.beforetime", 86400);
  for (int k = 0; k < CALDB_ENS_KINDS; k++) {
    char key[128];
    snprintf(key, sizeof key, "caldb.berkeleydb.ensmsg.%s", kEnsKinds[k]);
    r->abEnsMsg[k] = config_get_switch(c, key, 0);
    snprintf(key, sizeof key, "caldb.berkeleydb.ensmsg.%s.contenttype", kEnsKinds[k]);
    r->apsEnsContentType[k] = config_get_string(c, key, "text/xml");
    snprintf(key, sizeof key, "caldb.berkeleydb.ensmsg.%s.url", kEnsKinds[k]);
    r->apsEnsUrl[k] = config_get_string(c, key, kEnsDefaultUrls[k]);
  }
  return 0;
}

// ---- Open and close ---------------------------------------------------------------------

extern "C" int caldb_pvt_OpenDB(DB_SUBSYSTEM** record, uint32_t flags, uint32_t ignored,
                                const char* home) {
  return caldb_pvt_OpenDBInstance(flags, ignored, home, record);
}

extern "C" int caldb_pvt_OpenDBInstance(uint32_t flags, uint32_t, const char* home,
                                        DB_SUBSYSTEM** record) {
  if (record == nullptr) record = &gpCalDB;
  DB_SUBSYSTEM* given = *record;
  if (caldb_pvt_GetDBSubsystem(home, record) != 0) return -1;
  DB_SUBSYSTEM* r = *record;
  caldb_pvt_ReloadPrefs(r);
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
  DB_SUBSYSTEM* released = r;
  caldb_pvt_ReleaseDBSubsystem(&released);
  if (released == nullptr && record != &gpCalDB) *record = given == r ? nullptr : given;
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
