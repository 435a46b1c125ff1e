// Opening and closing a format-5 handle: the environment, the eight files, the
// service threads and the monitors; the counters and the statistics.

#include <dirent.h>
#include <prerror.h>
#include <prinrval.h>
#include <prmon.h>
#include <prthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "caldb.h"
#include "config.h"
#include "dbkeys.h"
#include "dbnotify.h"
#include "dbopen_parts.h"
#include "deletelog.h"
#include "dwpclient.h"
#include "ovk5alarm.h"
#include "ovk5db.h"
#include "torvo.h"

namespace {

config_cache* Config() { return config_getdefaultcache(); }

constexpr zrledger::dbopen::OpenLines kLines = {
    "ovk5_pvt_OpenDBInstance: Opening Calendar database in READONLY mode",
    "ovk5_pvt_OpenDBInstance: waiting for %d threads, only %d have started",
    "ovk5_pvt_CloseDB: waiting on %d thread(s)\n",
    "ovk5_pvt_OpenDBInstance: Initializing with cld_init().",
    "ovk5_pvt_OpenDBInstance: NOT Initializing - no call to cld_init()."};

// Asks the service threads to end and waits until none runs.
void StopThreads(DB_SUBSYSTEM* r) {
  zrledger::dbopen::AwaitThreadsEnd(r, kLines);
  caldb_ens_Stop(r);
  zrledger::dbopen::ResetThreads(r);
}

// Everything an open set up; the handle stays registered.
void CloseHandle(DB_SUBSYSTEM* r) {
  // The purge counts among the running threads: it ends first.
  ovk5_pvt_EndPurgeDeleteLog(r);
  if (r->pAlarmDispatch != nullptr) ovk5_pvt_StopServerAlarmDispatch(r);
  StopThreads(r);
  if (r->pDwp != nullptr) cdwp_uninit(static_cast<cdwp_ctx*>(r->pDwp));
  r->pDwp = nullptr;
  cld_uninit(r);
  caldb_CloseAllDBFiles(r);
  zrledger::dbopen::CloseEnvironment(r);
  zrledger::dbopen::DestroyMonitors(r);
  r->bOpen = 0;
}

// Starts a service thread of an open; *closed tells that its failure closed the handle.
int StartThread(DB_SUBSYSTEM* r, thread_fn main, bool* closed) {
  int rc = ovk5_pvt_SpawnThread(r, main);
  *closed = rc != 0;
  return rc;
}

// Steps 3 to 13 of an open, on a handle that is not open; *closed tells that a failure
// has closed the handle already.
int OpenHandle(DB_SUBSYSTEM* r, uint32_t flags, bool* closed) {
  *closed = false;
  uint32_t db_flags = 0;
  int rc = zrledger::dbopen::PrepareOpen(kLines, &db_flags);
  if (rc != 0) return rc;

  int error = 0;
  r->pEnv = caldb_InitializeEnvironment(r, 0, flags, &error);
  if (r->pEnv == nullptr) return error;
  ovk5_pvt_InitializeDBCounters(r);
  if ((rc = ovk5_pvt_InitDBHandles(r)) != 0) return rc;
  if ((flags & OVK5_OPEN_HANDLES_ONLY) == 0 && (rc = ovk5_OpenAllDBFiles(r, db_flags)) != 0)
    return rc;

  if (flags & CALDB_BERKELEY_DEADLOCKDETECTION) {
    caldb_Log(5, "(caldb): starting deadlock detection thread");
    if ((rc = StartThread(r, caldb_DeadlockThreadMain, closed)) != 0) return rc;
  }
  if (flags & CALDB_BERKELEY_CHECKPOINTING) {
    caldb_Log(5, "(caldb): starting checkpoint thread");
    if ((rc = StartThread(r, caldb_CheckpointThreadMain, closed)) != 0) return rc;
  }
  if ((flags & OVK5_OPEN_NO_PUBLISHER) == 0 && caldb_ens_Wanted(r)) {
    caldb_Log(7, "(caldb): starting alarm dispatcher thread");
    if (caldb_ens_Start(r) != 0) return static_cast<int>(PR_GetError());
  }
  zrledger::dbopen::WaitThreadsBegun(r, kLines);
  if (!zrledger::dbopen::CreateMonitors(r)) return CALDB_ERR_NOMEM;
  zrledger::dbopen::InitLookup(r, (flags & OVK5_OPEN_CLD) != 0, kLines);
  return 0;
}

uint32_t AddSize(uint32_t sum, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return sum;
  uint64_t total = static_cast<uint64_t>(sum) + static_cast<uint64_t>(st.st_size);
  return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

// Records of db, counted with a cursor: 0 with *count and the end of the walk in
// *end, or the cursor's failure.
int CountRecords(DB* db, uint32_t* count, int* end) {
  *count = 0;
  *end = 0;
  DBC* cursor = nullptr;
  int rc = db != nullptr ? ovk5_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0)) : 1;
  if (rc != 0) return rc;
  DBT key, data;
  memset(&key, 0, sizeof key);
  memset(&data, 0, sizeof data);
  key.flags = DB_DBT_MALLOC;
  data.flags = DB_DBT_PARTIAL;  // the length only
  while ((rc = cursor->get(cursor, &key, &data, DB_NEXT)) == 0) {
    free(key.data);
    key.data = nullptr;
    (*count)++;
  }
  // A get can fail after it copied the key out.
  free(key.data);
  *end = ovk5_pvt_DbCode(rc);
  cursor->close(cursor);
  return 0;
}

int CountWithLog(DB* db, uint32_t* count, const char* cursor_line, const char* get_line) {
  int end = 0;
  int rc = CountRecords(db, count, &end);
  if (rc != 0) {
    caldb_Log(3, cursor_line, rc);
    return CALDB_ERR_NOMEM;
  }
  if (end != CALDB_DB_NOTFOUND) caldb_Log(3, get_line, end);
  return 0;
}

}  // namespace

extern "C" int ovk5_pvt_SpawnThread(DB_SUBSYSTEM* r, thread_fn main) {
  if (thread_new(main, r, 0, nullptr) != 0) {
    int error = static_cast<int>(PR_GetError());
    caldb_Log(2, "failed to create thread (NSPR error %d)", error);
    CloseHandle(r);
    return error != 0 ? error : -1;
  }
  __atomic_add_fetch(&r->iThreadsLaunched, 1, __ATOMIC_SEQ_CST);
  PR_Sleep(PR_INTERVAL_NO_WAIT);
  return 0;
}

extern "C" int ovk5_pvt_InitializeDBCounters(DB_SUBSYSTEM* r) {
  if (r != nullptr) zrledger::dbopen::ResetCounters(r);
  return 0;
}

extern "C" int ovk5_pvt_InitDBHandles(DB_SUBSYSTEM* r) {
  if (r == nullptr) return 1;
  for (const caldb_dbfile& file : caldb_pvt_DBFiles()) {
    if (int rc = ovk5_pvt_InitDB(r, &(r->*file.handle), CALDB_PAGE_SIZE, file.compare)) {
      caldb_CloseAllDBFiles(r);
      return rc;
    }
  }
  return 0;
}

extern "C" int ovk5_pvt_OpenDB(DB_SUBSYSTEM** handle, uint32_t flags, uint32_t init,
                               const char* home) {
  return ovk5_pvt_OpenDBInstance(flags, init, home, handle);
}

extern "C" int ovk5_pvt_OpenDBInstance(uint32_t flags, uint32_t, const char* home,
                                       DB_SUBSYSTEM** handle) {
  DB_SUBSYSTEM* given = nullptr;
  DB_SUBSYSTEM* r = zrledger::dbopen::TakeRecord(home, &handle, &given);
  if (r == nullptr) return -1;
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_OpenDBInstance");
  // A home that is open already is shared as its first open made it.
  if (r->bOpen) return 0;
  bool closed = false;
  int rc = OpenHandle(r, flags, &closed);
  if (rc == 0) {
    r->bOpen = 1;
    return 0;
  }
  // A failed open leaves no handle, file, thread or registry entry behind.
  if (!closed) CloseHandle(r);
  zrledger::dbopen::ReleaseFailedOpen(r, handle, given);
  return rc;
}

extern "C" int ovk5_pvt_CloseDB(DB_SUBSYSTEM* r) {
  if (r == nullptr) r = gpCalDB;
  // A handle the registry does not hold may be gone: it is not looked at.
  int count = ovk5_pvt_RegistryCount(r);
  if (count == 0) {
    caldb_Log(3, "ovk5_pvt_CloseDB: ovk5_pvt_ReleaseDBSubsystem return code %d", 1);
    return 1;
  }
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_CloseDB");
  // Other holders keep using the handle: only the last close shuts it.
  if (count == 1) CloseHandle(r);
  int rc = ovk5_pvt_ReleaseDBSubsystem(&r);
  if (rc != 0) caldb_Log(3, "ovk5_pvt_CloseDB: ovk5_pvt_ReleaseDBSubsystem return code %d", rc);
  return rc;
}

extern "C" int ovk5_pvt_GetComponentStats(DB_SUBSYSTEM*, DB* db, uint32_t* count) {
  return CountWithLog(db, count, "ovk5_pvt_GetComponentStats: pDBFile->cursor() returned %d\n",
                      "ovk5_pvt_GetCompStats: get: %d\n");
}

extern "C" int ovk5_pvt_GetStats(DB_SUBSYSTEM* r, OVK5_STATISTICS* stats, uint32_t items) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_GetStats");
  if (stats == nullptr) return 0;
  memset(stats, 0, sizeof *stats);
  if (r == nullptr) return 0;
  const std::string home = r->psHomeDir != nullptr && r->psHomeDir[0] != '\0' ? r->psHomeDir : ".";
  if (items & OVK5_STAT_DBSIZE) {
    for (int i = 0; i < CALDB_DB_FILE_COUNT - 1; i++)
      stats->dbsize = AddSize(stats->dbsize, home + "/" + asDBFiles[i]);
  }
  int end = 0;
  if ((items & OVK5_STAT_CALENDARS) && CountRecords(r->pCalPropsDB, &stats->calendars, &end) != 0)
    return 1;
  const struct {
    uint32_t bit;
    DB* DB_SUBSYSTEM::*db;
    uint32_t OVK5_STATISTICS::*count;
  } files[] = {
      {OVK5_STAT_EVENTS, &DB_SUBSYSTEM::pEventsDB, &OVK5_STATISTICS::events},
      {OVK5_STAT_TODOS, &DB_SUBSYSTEM::pToDosDB, &OVK5_STATISTICS::todos},
      {OVK5_STAT_JOURNALS, &DB_SUBSYSTEM::pJournalsDB, &OVK5_STATISTICS::journals},
  };
  for (const auto& f : files) {
    if ((items & f.bit) == 0) continue;
    if (int rc = ovk5_pvt_GetComponentStats(r, r->*f.db, &(stats->*f.count))) return rc;
  }
  if (items & OVK5_STAT_ALARMS) {
    if (int rc = CountRecords(r->pAlarmsDB, &stats->alarms, &end)) {
      caldb_Log(3, "ovk5_pvt_GetStats: pAlarmDB->cursor() returned %d\n", rc);
      return CALDB_ERR_NOMEM;
    }
  }
  if (items & OVK5_STAT_DELETELOG) {
    if (int rc = ovk5_pvt_GetDeleteLogStats(r, r->pDeleteLogDB, &stats->deletelog)) return rc;
  }
  if (items & OVK5_STAT_GSE) {
    if (int rc = CountWithLog(r->pGseDB, &stats->gse, "ovk5_pvt_ScanGse: pDB->cursor() returned %d\n",
                              "ovk5_pvt_ScanGse: get: %d\n"))
      return rc;
  }
  if (items & OVK5_STAT_LOGSIZE) {
    const char* logs = config_get_string(Config(), "caldb.berkeleydb.homedir.path", ".");
    if (DIR* dir = opendir(logs)) {
      while (struct dirent* e = readdir(dir)) {
        if (strncasecmp(e->d_name, "log.", 4) == 0)
          stats->logsize = AddSize(stats->logsize, std::string(logs) + "/" + e->d_name);
      }
      closedir(dir);
    }
  }
  return 0;
}
