// Opening and closing the legacy database: the working copy of the source's files,
// the Berkeley DB environment on that copy, the four database files, the service
// threads, the version file and the statistics.
#include <dirent.h>
#include <fcntl.h>
#include <prthread.h>
#include <prinrval.h>
#include <prerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "caldb.h"
#include "confedit.h"
#include "config.h"
#include "ovk2db.h"

extern "C" {
// The one state shared by the functions here and the service threads. ovk2_pvt_OpenDB zeroes it,
// and ovk2_pvt_CloseDB releases what it points to.
oVK2_CALDB gCalDB;
// The order matters because code uses the positions: 0 to 3 are the databases that are copied and
// opened, 4 is the version file.
const char* const ovk2_asDBFiles[10] = {
    "events.db",       "todos.db",        "calprops.db",      "alarms.db",       "caldb.conf",
    "__db_lock.share", "__db_log.share",  "__db_mpool.share", "__db_txn.share",  nullptr};
}

namespace {

constexpr uint32_t kRecoveryBits = DB_RECOVER | DB_RECOVER_FATAL;
constexpr int kDatabaseFiles = 4;
constexpr PRIntervalTime kStep = 100;  // milliseconds between looks at a flag

config_cache* Config() { return config_getdefaultcache(); }

// The private directory the environment runs in; empty when there is none.
std::string gWorkDir;

void Sleep(PRUint32 ms) { PR_Sleep(PR_MillisecondsToInterval(ms)); }
// bStop and iRunningThreads are the handshake with the service threads: the closer sets the flag
// and waits for the count to reach 0. Atomic access makes a thread's last work visible to the
// closer.
bool Stopping() { return __atomic_load_n(&gCalDB.bStop, __ATOMIC_ACQUIRE) != 0; }
int32_t Running() { return __atomic_load_n(&gCalDB.iRunningThreads, __ATOMIC_ACQUIRE); }
void ThreadStarted() { __atomic_add_fetch(&gCalDB.iRunningThreads, 1, __ATOMIC_ACQ_REL); }
void ThreadEnded() { __atomic_sub_fetch(&gCalDB.iRunningThreads, 1, __ATOMIC_ACQ_REL); }

// Must run after gCalDB is zeroed, or the settings would be lost. They are read once per open, so
// a changed setting takes effect at the next one.
void ReadSettings() {
  config_cache* c = Config();
  gCalDB.bServerAlarms = config_get_switch(c, "caldb.serveralarms", 1);
  gCalDB.bTransactions = config_get_switch(c, "caldb.enabletransactions", 1);
  gCalDB.bDebugCheckpointing = config_get_switch(c, "caldb.berkeleydb.debugcheckpointing", 0);
  gCalDB.bCircularLogging = config_get_switch(c, "caldb.berkeleydb.circularlogging", 1);
  gCalDB.bCounters = config_get_switch(c, "caldb.counters", 0);
  gCalDB.iCheckpointInterval =
      static_cast<uint32_t>(config_get_int(c, "caldb.berkeleydb.checkpointinterval", 60));
  gCalDB.iTraceLevel = config_get_int(c, "caldb.berkeleydb.tracelevel", 0);
}

// The configuration returns a copy that is freed here; the current directory stands in when there
// is none.
std::string ConfiguredHome() {
  char* home = config_get_stringcopy(Config(), "caldb.berkeleydb.homedir.path", ".");
  std::string out = home != nullptr ? home : ".";
  free(home);
  return out;
}

// ---- The working copy ---------------------------------------------------------------

bool IsLogFile(const char* name) {
  // Accepts "log." followed by digits alone: "log.0000000001" passes, while "log." and "log.1a" do
  // not.
  if (strncmp(name, "log.", 4) != 0 || name[4] == '\0') return false;
  for (const char* p = name + 4; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// Copies source/name into dir; a missing source is no error. 0 or errno.
int CopyFile(const std::string& source, const std::string& dir, const char* name) {
  int in = open((source + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  // A missing database file is left for the later open to report; here it just means there is
  // nothing to copy.
  if (in < 0) return errno == ENOENT ? 0 : errno;
  // O_EXCL insists on a new file, so a name copied twice fails instead of overwriting. Mode 0600
  // keeps the copy private to this user.
  int out = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  int rc = out < 0 ? errno : 0;
  char buffer[65536];
  while (rc == 0) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    // An interrupted read leaves rc at 0, so the loop tries again; another error sets rc and ends
    // it.
    if (n < 0) {
      if (errno != EINTR) rc = errno;
      continue;
    }
    // write may take fewer bytes than offered, so done moves on until the whole block is out.
    for (ssize_t done = 0; done < n && rc == 0;) {
      ssize_t w = write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno != EINTR) rc = errno;
      } else {
        done += w;
      }
    }
  }
  // A delayed write error can first show at close, so it counts, but it does not replace an
  // earlier error.
  if (out >= 0 && close(out) != 0 && rc == 0) rc = errno;
  close(in);
  return rc;
}

void RemoveWorkingCopy() {
  // With no copy there is nothing to do, so calling this twice does no harm.
  if (gWorkDir.empty()) return;
  if (DIR* d = opendir(gWorkDir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      // Removes whatever lies in the directory, including the region files Berkeley DB created
      // there, because rmdir works on an empty directory alone.
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        unlink((gWorkDir + "/" + e->d_name).c_str());
    }
    closedir(d);
  }
  rmdir(gWorkDir.c_str());
  gWorkDir.clear();
}

// A new private directory holding copies of the database and log files of source.
// 0 or errno.
int MakeWorkingCopy(const std::string& source) {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/ovk2copy.XXXXXX";
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer with a
  // terminator.
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  if (mkdtemp(path.data()) == nullptr) return errno;
  gWorkDir = path.data();
  // Starts with the four databases. The version file caldb.conf is not copied, because it is read
  // from the source directory.
  std::vector<std::string> names(ovk2_asDBFiles, ovk2_asDBFiles + kDatabaseFiles);
  if (DIR* d = opendir(source.c_str())) {
    while (struct dirent* e = readdir(d))
      if (IsLogFile(e->d_name)) names.emplace_back(e->d_name);
    closedir(d);
  }
  for (const std::string& name : names) {
    int rc = CopyFile(source, gWorkDir, name.c_str());
    if (rc != 0) {
      ovk2_Log(3, "ovk2_pvt_OpenDB: cannot copy %s: %s\n", name.c_str(), strerror(rc));
      // A partial copy would be an inconsistent database, so one failed file discards the whole
      // directory.
      RemoveWorkingCopy();
      return rc;
    }
  }
  return 0;
}

// ---- Threads --------------------------------------------------------------------------

void Checkpoint(time_t* last) {
  // A success in either round moves *last. If both fail it stays put, and the thread tries again
  // after about a second instead of waiting for a full interval.
  for (int i = 0; i < 2; i++) {
    ovk2_CheckpointDebugMessage(gCalDB.bDebugCheckpointing, "Starting checkpoint\n");
    // With both thresholds at 0, neither log volume nor elapsed time holds the checkpoint back.
    int rc = gCalDB.pDBEnv->txn_checkpoint(gCalDB.pDBEnv, 0, 0, 0);
    ovk2_CheckpointDebugMessage(gCalDB.bDebugCheckpointing, "Checkpoint Done\n");
    if (rc != 0) {
      ovk2_Log(2, "Failed to checkpoint database, err=%d\n", rc);
      if (rc == ENOSPC) operation_out_of_disk_space();
    } else {
      *last = time(nullptr);
    }
  }
  // Asks for the log files no longer needed. The names and their array come in one allocated
  // block, so a single free releases them, and they are relative to the environment's directory.
  char** files = nullptr;
  int rc = gCalDB.pDBEnv->log_archive(gCalDB.pDBEnv, &files, 0);
  ovk2_CheckpointDebugMessage(gCalDB.bDebugCheckpointing,
                              "Got ppFileList of logfiles not needed. Retval = %d, "
                              "ppFileList is at %p\n",
                              rc, static_cast<void*>(files));
  if (rc != 0 || files == nullptr) return;
  // The logs belong to the working copy, so deleting or renaming them leaves the source's files
  // alone.
  const char* dir = gWorkDir.empty() ? "." : gWorkDir.c_str();
  for (char** f = files; *f != nullptr; ++f) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", dir, *f);
    if (gCalDB.bCircularLogging) {
      ovk2_CheckpointDebugMessage(gCalDB.bDebugCheckpointing, "Deleting %s\n", path);
      unlink(path);
    } else {
      char renamed[1024];
      // The prefix takes the file out of the log naming scheme: "log.0000000003" becomes
      // "old.log.0000000003".
      snprintf(renamed, sizeof renamed, "%s/old.%s", dir, *f);
      ovk2_CheckpointDebugMessage(gCalDB.bDebugCheckpointing, "Renaming %s\n", path);
      rename(path, renamed);
    }
  }
  free(files);
}

}  // namespace

extern "C" {

OVK_EXPORT void ovk2_CheckpointThreadMain(void*) {
  // Counted before the loop, because ovk2_pvt_OpenDB waits for the thread to report in.
  ThreadStarted();
  time_t last = time(nullptr);
  while (!Stopping()) {
    // One second is slept in ten steps of 100 ms, so a stop request is noticed within about a
    // step.
    for (PRIntervalTime slept = 0; slept < 1000 && !Stopping(); slept += kStep) Sleep(kStep);
    if (Stopping()) break;
    // The comparison is strict and in whole seconds: an interval of 60 leads to a checkpoint once
    // 61 have passed. With transactions off the thread idles until it is stopped.
    if (gCalDB.bTransactions && gCalDB.pDBEnv != nullptr &&
        time(nullptr) - last > static_cast<time_t>(gCalDB.iCheckpointInterval)) {
      Checkpoint(&last);
    }
  }
  ThreadEnded();
}

OVK_EXPORT void ovk2_DeadlockThreadMain(void*) {
  static int failures = 0;
  // Milliseconds between two passes, read once at the start of the thread. A stop request is
  // noticed after at most one such sleep.
  int interval = config_get_int(Config(), "caldb.berkeleydb.deadlockinterval", 100);
  ThreadStarted();
  while (!Stopping()) {
    if (gCalDB.bTransactions && gCalDB.pDBEnv != nullptr) {
      // Rejects the youngest locker of a deadlock. The environment has its own setting,
      // DB_LOCK_OLDEST, for the detection Berkeley DB runs when a lock request blocks.
      int rc = gCalDB.pDBEnv->lock_detect(gCalDB.pDBEnv, 0, DB_LOCK_YOUNGEST, nullptr);
      if (rc != 0) {
        ovk2_Log(3, "Failed in deadlock detect, err=%d\n", rc);
        if (++failures > 1) ovk2_Log(3, "  successive deadlock detect failures = %d\n", failures);
      } else {
        // A pass that succeeds resets the count, so the second message appears from the second
        // failure in a row.
        failures = 0;
      }
    }
    // A zero or negative interval becomes 0, which only yields the processor.
    Sleep(static_cast<PRUint32>(interval > 0 ? interval : 0));
  }
  ThreadEnded();
}

OVK_EXPORT int ovk2_pvt_SpawnThread(void (*main)(void*)) {
  // An unjoinable thread cannot be waited for with PR_JoinThread, so iRunningThreads is how its
  // end becomes known.
  PRThread* t = PR_CreateThread(PR_USER_THREAD, main, &gCalDB, PR_PRIORITY_NORMAL,
                                PR_GLOBAL_THREAD, PR_UNJOINABLE_THREAD, 0);
  if (t == nullptr) {
    int rc = PR_GetError();
    ovk2_Log(2, "failed to create thread (NSPR error %d)\n", rc);
    // An NSPR code of 0 is turned into -1, so that a failure is never taken for success.
    return rc != 0 ? rc : -1;
  }
  Sleep(0);
  return 0;
}

OVK_EXPORT int ovk2_pvt_InitializeDBCounters(void) {
  memset(gCalDB.aCounters, 0, sizeof gCalDB.aCounters);
  return 0;
}

static void ErrCall(const DB_ENV*, const char* prefix, const char* message) {
  ovk2_recover_err(prefix, message);
}

// Creates and opens the environment in the working copy. On failure it returns null and sets
// *error to 1 when the handle cannot be created or 2 when the open fails; ovk2_pvt_OpenDB passes
// that code on.
OVK_EXPORT DB_ENV* ovk2_InitializeEnvironment(uint32_t recovery, int* error) {
  *error = 0;
  uint32_t cache_mb = static_cast<uint32_t>(config_get_int(Config(), "caldb.berkeleydb.mempoolsizemb", 4));
  uint32_t log_mb = static_cast<uint32_t>(config_get_int(Config(), "caldb.berkeleydb.logfilesizemb", 10));
  DB_ENV* env = nullptr;
  if (db_env_create(&env, 0) != 0 || env == nullptr) {
    ovk2_Log(3, "ovk2_InitializeEnvironment: %d %s\n", ENOMEM, strerror(ENOMEM));
    *error = 1;
    return nullptr;
  }
  // The handle is configured before env->open, since Berkeley DB fixes cache size, log size and
  // lock tables when the environment is created.
  env->set_errcall(env, ErrCall);
  env->set_errpfx(env, "oVK2");
  // The setting is in megabytes: 4 << 20 is 4194304 bytes, in a single region. The shift is done
  // in 32 bits, so the value must stay below 4096.
  env->set_cachesize(env, 0, cache_mb << 20, 1);
  env->set_lg_max(env, log_mb << 20);
  env->set_lk_detect(env, DB_LOCK_OLDEST);
  env->set_lk_max_locks(env, 50000);
  env->set_lk_max_lockers(env, 50000);
  env->set_lk_max_objects(env, 50000);
  env->set_tx_max(env, static_cast<uint32_t>(config_get_int(Config(), "caldb.berkeleydb.maxthreads", 10000)));
  // Commits do not wait for the log to reach the disk.
  env->set_flags(env, DB_TXN_NOSYNC, 1);
  uint32_t flags = DB_CREATE | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN;
  // Recovery is done by one thread on a handle that is closed right afterwards; a normal open
  // needs DB_THREAD because callers and service threads share the handle.
  flags |= recovery != 0 ? (DB_USE_ENVIRON | recovery) : DB_THREAD;
  int rc = env->open(env, gWorkDir.c_str(), flags, 0);
  if (rc != 0) {
    ovk2_Log(3, "ovk2_InitializeEnvironment: dbenv->open returned %d\n", rc);
    // Berkeley DB requires a handle to be closed even when its open failed.
    env->close(env, 0);
    *error = 2;
    return nullptr;
  }
  return env;
}

OVK_EXPORT int ovk2_pvt_InitDB(DB** db, int (*compare)(DB*, const DBT*, const DBT*)) {
  // Page size and comparison function have to be set between creation and open. The function must
  // give the order the file was written in, or lookups miss existing keys.
  int rc = db_create(db, gCalDB.pDBEnv, 0);
  if (rc != 0) return rc;
  (*db)->set_pagesize(*db, 4096);
  return (*db)->set_bt_compare(*db, compare);
}

OVK_EXPORT int ovk2_pvt_OpenDBCore(DB** db, const char* name, uint32_t flags,
                                   int (*compare)(DB*, const DBT*, const DBT*)) {
  int rc = ovk2_pvt_InitDB(db, compare);
  // The relative name is resolved in the environment's directory, so this opens the copy and not
  // the source's file.
  if (rc == 0) rc = (*db)->open(*db, nullptr, name, nullptr, DB_BTREE, flags, 0664);
  if (rc != 0) {
    ovk2_Log(3, "ovk2_pvt_OpenDBCore: %s: %d = %s", name, rc, db_strerror(rc));
    // The handle of a failed open still has to be closed; the null test covers a creation that
    // left no handle.
    if (*db != nullptr) (*db)->close(*db, 0);
    *db = nullptr;
  }
  return rc;
}

// The pointer is cleared whatever close returns, so a second call finds null and gives 0.
OVK_EXPORT int ovk2_pvt_CloseDBFile(DB** db) {
  if (*db == nullptr) return 0;
  int rc = (*db)->close(*db, 0);
  if (rc != 0) ovk2_Log(3, "db->close: %d\n", rc);
  *db = nullptr;
  return rc;
}

OVK_EXPORT int ovk2_CloseAllDBFiles(void) {
  ovk2_pvt_CloseDBFile(&gCalDB.pEventDB);
  ovk2_pvt_CloseDBFile(&gCalDB.pToDoDB);
  ovk2_pvt_CloseDBFile(&gCalDB.pCalPropsDB);
  ovk2_pvt_CloseDBFile(&gCalDB.pAlarmDB);
  return 0;
}

// Checks the version file of the source before it touches a database. Returns 2 when that file is
// missing, unreadable or names another version, and a mapped Berkeley DB code when an open fails.
OVK_EXPORT int ovk2_OpenAllDBFiles(uint32_t flags) {
  std::string expected = std::string(OVK2_DB_VERSION) + OVK2_DB_VERSION_SUFFIX;
  std::string path = std::string(gCalDB.pHomeDir) + "/" + ovk2_asDBFiles[4];
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ovk2_Log(3, "Failed to locate caldb.conf.  File must exist for opening the Database\n");
    return 2;
  }
  close(fd);
  calconf_handle* conf = nullptr;
  if (calconf_Open(path.c_str(), &conf) != 0) return 2;
  char* version = calconf_GetCopy(conf, "caldb.version");
  // A file without a version entry counts as a mismatch.
  bool same = version != nullptr && expected == version;
  free(version);
  calconf_Close(&conf, 1);
  if (!same) {
    ovk2_Log(3, "Failed dbversion check. Database may be corrupted or version numbers are "
                "mismatched\n");
    return 2;
  }
  // Ties each handle to its file and key order; events and to-dos have the same key layout and
  // share a comparison.
  struct File {
    DB** db;
    const char* name;
    int (*compare)(DB*, const DBT*, const DBT*);
  } files[] = {{&gCalDB.pEventDB, ovk2_asDBFiles[0], EventKeyCompare},
               {&gCalDB.pToDoDB, ovk2_asDBFiles[1], EventKeyCompare},
               {&gCalDB.pCalPropsDB, ovk2_asDBFiles[2], CalPropsKeyCompare},
               {&gCalDB.pAlarmDB, ovk2_asDBFiles[3], AlarmKeyCompare}};
  for (const File& f : files) {
    int rc = ovk2_pvt_OpenDBCore(f.db, f.name, flags, f.compare);
    if (rc != 0) {
      // Closes the files opened before the failure. The others are still null and are skipped.
      ovk2_CloseAllDBFiles();
      return caldb_MapBerkeleyCode(rc);
    }
  }
  return 0;
}

// Waits without a time limit for the alarm threads to end; a line is logged about once a second
// (10 steps of 100 ms). Returns 2 when none was running.
OVK_EXPORT int ovk2_pvt_StopServerAlarmDispatch(void) {
  if (gCalDB.iAlarmThreads == 0) return 2;
  gCalDB.bAlarmStop = 1;
  for (int waits = 1; __atomic_load_n(&gCalDB.iAlarmThreads, __ATOMIC_ACQUIRE) > 0; waits++) {
    Sleep(kStep);
    if (waits % 10 == 0)
      ovk2_Log(6, "ovk2_pvt_StopServerAlarmDispatch: waiting for alarm thread to stop\n");
  }
  // Cleared again so that a later dispatch does not stop at once.
  gCalDB.bAlarmStop = 0;
  return 0;
}

OVK_EXPORT int ovk2_pvt_CloseDB(void) {
  // The threads use the environment handle, so they are stopped and counted out before anything is
  // closed.
  __atomic_store_n(&gCalDB.bStop, 1, __ATOMIC_RELEASE);
  // Every tenth second a line, as long as the threads take.
  for (int waits = 1; Running() > 0; waits++) {
    Sleep(kStep);
    if (waits % 100 == 0) ovk2_Log(6, "ovk2_pvt_CloseDB: waiting on %d thread(s)\n", Running());
  }
  __atomic_store_n(&gCalDB.bStop, 0, __ATOMIC_RELEASE);
  ovk2_pvt_StopServerAlarmDispatch();
  // Berkeley DB wants the database handles closed before their environment. Errors from these
  // closes are logged, while the return value reports the environment's close.
  ovk2_CloseAllDBFiles();
  int rc = 0;
  if (gCalDB.pDBEnv != nullptr) {
    rc = gCalDB.pDBEnv->close(gCalDB.pDBEnv, 0);
    if (rc != 0) ovk2_Log(6, "dbenv->close (oVK2x): %d\n", rc);
    gCalDB.pDBEnv = nullptr;
  }
  free(gCalDB.pHomeDir);
  gCalDB.pHomeDir = nullptr;
  // When ovk2_pvt_OpenDB calls this after a failed thread start, the monitors have not been
  // created and are still null.
  ovk2_FreeMonitor(&gCalDB.pEventMonitor);
  ovk2_FreeMonitor(&gCalDB.pToDoMonitor);
  ovk2_FreeMonitor(&gCalDB.pCalPropsMonitor);
  ovk2_FreeMonitor(&gCalDB.pAlarmMonitor);
  // Comes last, when no handle uses the files any more.
  RemoveWorkingCopy();
  return caldb_MapBerkeleyCode(rc);
}

OVK_EXPORT int ovk2_pvt_OpenDB(uint32_t threads, uint32_t flags, const char* home) {
  ovk2_pvt_TraceLog(1, "ovk2_pvt_OpenDB");
  // Forgets every handle without closing it, so an open database must be closed with
  // ovk2_pvt_CloseDB before this is called again.
  memset(&gCalDB, 0, sizeof gCalDB);
  gWorkDir.clear();
  ReadSettings();
  std::string source = home != nullptr ? home : ConfiguredHome();
  gCalDB.pHomeDir = strdup(source.c_str());
  if (gCalDB.pHomeDir == nullptr) return ENOMEM;

  // Set before the first environment exists. Memory that Berkeley DB allocates for this code, such
  // as record values and log file lists, can then be released with free.
  int rc = db_env_set_func_malloc(malloc);
  if (rc == 0) rc = db_env_set_func_realloc(realloc);
  if (rc == 0) rc = db_env_set_func_free(free);
  if (rc != 0) return caldb_MapBerkeleyCode(rc);

  uint32_t recovery = flags & kRecoveryBits;
  if (MakeWorkingCopy(source) != 0) return 2;
  int error = 0;
  gCalDB.pDBEnv = ovk2_InitializeEnvironment(recovery, &error);
  if (gCalDB.pDBEnv == nullptr) {
    RemoveWorkingCopy();
    return error;
  }
  if (recovery != 0) {
    // Recovery has already run inside the environment's open, on the working copy. Such a call
    // ends with everything closed, so reading takes another call without the recovery bits.
    rc = gCalDB.pDBEnv->close(gCalDB.pDBEnv, 0);
    if (rc != 0) ovk2_Log(6, "dbenv->close (oVK2x): %d\n", rc);
    gCalDB.pDBEnv = nullptr;
    free(gCalDB.pHomeDir);
    gCalDB.pHomeDir = nullptr;
    RemoveWorkingCopy();
    return caldb_MapBerkeleyCode(rc);
  }
  ovk2_pvt_InitializeDBCounters();
  // The copy is only read: nothing is created or truncated.
  uint32_t file_flags = (flags & ~(kRecoveryBits | DB_CREATE | DB_TRUNCATE | DB_EXCL)) |
                        DB_THREAD | DB_RDONLY;
  rc = ovk2_OpenAllDBFiles(file_flags);
  if (rc != 0) return rc;

  int started = 0;
  void (*mains[])(void*) = {(threads & OVK2_THREAD_DEADLOCK) ? ovk2_DeadlockThreadMain : nullptr,
                            (threads & OVK2_THREAD_CHECKPOINT) ? ovk2_CheckpointThreadMain : nullptr};
  for (auto main : mains) {
    if (main == nullptr) continue;
    rc = ovk2_pvt_SpawnThread(main);
    // ovk2_pvt_CloseDB also stops a thread started in an earlier round.
    if (rc != 0) {
      ovk2_pvt_CloseDB();
      return rc;
    }
    started++;
  }
  // Waits until the threads have counted themselves in. Otherwise a quick ovk2_pvt_CloseDB could
  // see a count of 0 and close the environment under a thread that is just starting.
  for (int checks = 1; Running() != started; checks++) {
    Sleep(kStep);
    if (checks % 10 == 0)
      ovk2_Log(6, "ovk2_pvt_OpenDB: waiting for %d threads, only %d have started\n", started,
               Running());
  }
  gCalDB.pEventMonitor = PR_NewMonitor();
  gCalDB.pToDoMonitor = PR_NewMonitor();
  gCalDB.pCalPropsMonitor = PR_NewMonitor();
  gCalDB.pAlarmMonitor = PR_NewMonitor();
  return 0;
}

// Returns 1 when no home directory is set, 2 when the version file cannot be read, else 0. A
// version that does not fit is cut to size.
OVK_EXPORT int ovk2_pvt_GetDBVersion(char* buffer, uint32_t size) {
  if (gCalDB.pHomeDir == nullptr) return 1;
  char path[512];
  snprintf(path, sizeof path, "%s/%s", gCalDB.pHomeDir, ovk2_asDBFiles[4]);
  calconf_handle* conf = nullptr;
  if (calconf_Open(path, &conf) != 0) return 2;
  const char* version = calconf_Get(conf, "caldb.version");
  // The text belongs to conf, so it is copied out before the handle is closed.
  if (buffer != nullptr && size > 0) snprintf(buffer, size, "%s", version != nullptr ? version : "");
  calconf_Close(&conf, 1);
  return 0;
}

}  // extern "C"

namespace {

// Records of a file, counted with a cursor; key_size bounds the keys. The open
// failure's code, 0 otherwise.
int Count(DB* db, uint32_t key_size, uint32_t* count, const char* cursor_error,
          bool log_reads) {
  DBC* cursor = nullptr;
  // A database that is not open is treated like a failed cursor and gives 1.
  int rc = db != nullptr ? db->cursor(db, nullptr, &cursor, 0) : EINVAL;
  if (rc != 0) {
    if (cursor_error != nullptr) ovk2_Log(3, cursor_error, rc);
    return 1;
  }
  std::vector<char> key_buffer(key_size);
  DBT key, value;
  memset(&key, 0, sizeof key);
  memset(&value, 0, sizeof value);
  // Handles opened with DB_THREAD need memory supplied for results: keys go into one reused buffer
  // of key_size bytes, values are allocated for each record and freed in the loop.
  key.data = key_buffer.data();
  key.ulen = key_size;
  key.flags = DB_DBT_USERMEM;
  value.flags = DB_DBT_MALLOC;
  while ((rc = cursor->get(cursor, &key, &value, DB_NEXT)) == 0) {
    free(value.data);
    value.data = nullptr;
    (*count)++;
  }
  // A get can fail after it copied the record out.
  free(value.data);
  // An end other than DB_NOTFOUND, such as a key longer than the buffer, keeps the count so far
  // and still returns 0; log_reads decides whether it is logged.
  if (log_reads && rc != DB_NOTFOUND) ovk2_Log(3, "ovk2_pvt_GetStats: get: %d\n", rc);
  cursor->close(cursor);
  return 0;
}

}  // namespace

extern "C" OVK_EXPORT int ovk2_pvt_GetStats(oVK2_DB_STATISTICS* stats, uint32_t bits) {
  if (stats == nullptr) return 0;
  // Counts that bits does not ask for therefore read 0, and after a failure the fields filled
  // earlier keep their values.
  memset(stats, 0, sizeof *stats);
  if (bits & OVK2_STATS_FILESIZE) {
    // The source's files: those of the database that is open.
    std::string home = gCalDB.pHomeDir != nullptr ? gCalDB.pHomeDir : ConfiguredHome();
    for (int i = 0; i < kDatabaseFiles; i++) {
      struct stat st;
      // A file that cannot be examined adds nothing to the sum. Sizes need no open database, while
      // the counts below do.
      if (stat((home + "/" + ovk2_asDBFiles[i]).c_str(), &st) == 0)
        stats->iFileSize += static_cast<uint32_t>(st.st_size);
    }
  }
  // A failure here returns 1, whereas the three counts after it return OVK2_ERR_NOMEM. Counting
  // stops at the first failure.
  if ((bits & OVK2_STATS_CALENDARS) &&
      Count(gCalDB.pCalPropsDB, OVK2_CALPROPSKEY_SIZE, &stats->iCalendars, nullptr, false) != 0)
    return 1;
  if ((bits & OVK2_STATS_EVENTS) &&
      Count(gCalDB.pEventDB, OVK2_COMPKEY_SIZE, &stats->iEvents,
            "ovk2_pvt_GetStats: pEventDB->cursor() returned %d\n", true) != 0)
    return OVK2_ERR_NOMEM;
  if ((bits & OVK2_STATS_TODOS) &&
      Count(gCalDB.pToDoDB, OVK2_COMPKEY_SIZE, &stats->iToDos,
            "ovk2_pvt_GetStats: pToDoDB->cursor() returned %d\n", true) != 0)
    return OVK2_ERR_NOMEM;
  if ((bits & OVK2_STATS_ALARMS) &&
      Count(gCalDB.pAlarmDB, OVK2_ALARMKEY_SIZE, &stats->iAlarms,
            "ovk2_pvt_GetStats: pAlarmDB->cursor() returned %d\n", false) != 0)
    return OVK2_ERR_NOMEM;
  return 0;
}
