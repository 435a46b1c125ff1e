// The steps of opening and closing a store's environment that both editions take alike.

#include "dbopen_parts.h"

#include <prinrval.h>
#include <prmon.h>
#include <prthread.h>
#include <stdlib.h>
#include <string.h>

#include "config.h"
#include "dwpclient.h"

namespace zrledger::dbopen {
namespace {

// Supplies the building blocks of an environment's open and close, which the callers put in order.
// On the way up, TakeRecord obtains a counted record and reloads its settings, and PrepareOpen
// sets the allocator and the open flags. On the way down, AwaitThreadsEnd comes before
// ResetThreads, and ReleaseFailedOpen undoes TakeRecord. The thread steps work by polling counters
// and a stop flag in the record that the service threads share.
config_cache* Config() { return config_getdefaultcache(); }

int Load(const int* value) { return __atomic_load_n(value, __ATOMIC_SEQ_CST); }

// CreateMonitors and DestroyMonitors both walk this list, so a monitor added here is created and
// destroyed alike.
PRMonitor* DB_SUBSYSTEM::*const kMonitors[] = {
    &DB_SUBSYSTEM::pEventsMon, &DB_SUBSYSTEM::pCalPropsMon, &DB_SUBSYSTEM::pAlarmsMon,
    &DB_SUBSYSTEM::pToDosMon,  &DB_SUBSYSTEM::pGseMon,      &DB_SUBSYSTEM::pRecurringMon,
    &DB_SUBSYSTEM::pDeleteLogMon};

}  // namespace

int PrepareOpen(const OpenLines& lines, uint32_t* db_flags) {
  // Files opened outside a transaction take transactions only with auto-commit.
  *db_flags = DB_CREATE | DB_THREAD | DB_AUTO_COMMIT;
  if (config_get_switch(Config(), "caldb.berkeleydb.readonly", 0)) {
    caldb_Log(5, lines.readonly);
    *db_flags = DB_THREAD | DB_RDONLY;
  }
  // Memory that Berkeley DB allocates for its caller then comes from this process's malloc and can
  // be released with its free.
  int rc = db_env_set_func_free(free);
  if (rc == 0) rc = db_env_set_func_malloc(malloc);
  if (rc == 0) rc = db_env_set_func_realloc(realloc);
  return rc != 0 ? caldb_pvt_DbCode(rc) : 0;
}

void ResetCounters(DB_SUBSYSTEM* r) {
  r->pCounterObject = nullptr;
  r->pCounterInstance = nullptr;
  r->pCounterList = nullptr;
  r->pNumReads = r->pNumWrites = r->pNumDeletes = 0;
  r->pLastReadTime = r->pLastWriteTime = r->pLastDeleteTime = 0;
}

void WaitThreadsBegun(DB_SUBSYSTEM* r, const OpenLines& lines) {
  // Compares threads begun with threads launched, not the running count, so a thread that has
  // already ended cannot hold up the wait.
  for (int polls = 1; Load(&r->iThreadsStarted) < Load(&r->iThreadsLaunched); polls++) {
    PR_Sleep(PR_MillisecondsToInterval(100));
    // Ten polls of 100 ms make about one log line a second.
    if (polls % 10 == 0) {
      caldb_Log(6, lines.waiting_begun, Load(&r->iThreadsLaunched), Load(&r->iThreadCount));
    }
  }
}

void AwaitThreadsEnd(DB_SUBSYSTEM* r, const OpenLines& lines) {
  __atomic_store_n(&r->bStopThreads, 1, __ATOMIC_SEQ_CST);
  for (int polls = 1;; polls++) {
    const int launched = Load(&r->iThreadsLaunched);
    const int started = Load(&r->iThreadsStarted);
    const int running = Load(&r->iThreadCount);
    // Both tests are needed: a running count of 0 may also mean that a launched thread has not
    // begun yet.
    if (started >= launched && running <= 0) break;
    PR_Sleep(PR_MillisecondsToInterval(100));
    if (polls % 100 == 0) caldb_Log(6, lines.waiting_ended, running);
  }
}

void ResetThreads(DB_SUBSYSTEM* r) {
  // Call this after AwaitThreadsEnd has returned; clearing the flag earlier could let a thread
  // miss the request to end.
  __atomic_store_n(&r->bStopThreads, 0, __ATOMIC_SEQ_CST);
  r->iThreadsLaunched = 0;
  r->iThreadsStarted = 0;
}

bool CreateMonitors(DB_SUBSYSTEM* r) {
  for (auto m : kMonitors) {
    if (r->*m == nullptr) r->*m = PR_NewMonitor();
    // Monitors made before a failure stay in the record; DestroyMonitors skips the NULL ones, so
    // it can clean up a partial set.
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

void InitLookup(DB_SUBSYSTEM* r, bool cld, const OpenLines& lines) {
  const char* cld_type = config_get_string(Config(), "caldb.cld.type", "local");
  if (strcmp(cld_type, "local") != 0 && cld) {
    caldb_Log(7, lines.cld);
    cld_init(r);
    r->pDwp = cdwp_init();
  } else {
    caldb_Log(7, lines.no_cld);
    r->pDwp = nullptr;
    r->bCldInitialised = 1;
  }
  const char* dispatch = config_get_string(Config(), "caldb.serveralarms.dispatchtype", "smtp");
  // "smtp" gives 1, "ens" gives 2 and any other text 0.
  r->iAlarmDispatchType = strcmp(dispatch, "smtp") == 0 ? 1 : strcmp(dispatch, "ens") == 0 ? 2 : 0;
}

DB_SUBSYSTEM* TakeRecord(const char* home, DB_SUBSYSTEM*** record, DB_SUBSYSTEM** given) {
  // With no pointer from the caller, the default record's own slot is used, so the registry's
  // result lands in gpCalDB.
  if (*record == nullptr) *record = &gpCalDB;
  *given = **record;
  if (caldb_pvt_GetDBSubsystem(home, *record) != 0) return nullptr;
  DB_SUBSYSTEM* r = **record;
  caldb_pvt_ReloadPrefs(r);
  return r;
}

void ReleaseFailedOpen(DB_SUBSYSTEM* r, DB_SUBSYSTEM** record, DB_SUBSYSTEM* given) {
  // The release works on a local copy because it clears its argument once the last reference goes.
  // While other opens still hold r, the copy stays set and the caller's pointer is left alone;
  // gpCalDB is cleared by the registry itself.
  DB_SUBSYSTEM* released = r;
  caldb_pvt_ReleaseDBSubsystem(&released);
  if (released == nullptr && record != &gpCalDB) *record = given == r ? nullptr : given;
}

void CloseEnvironment(DB_SUBSYSTEM* r) {
  if (r->pEnv == nullptr) return;
  int rc = r->pEnv->close(r->pEnv, 0);
  if (rc != 0) caldb_Log(6, "DBENV->close (caldb): %d\n", caldb_pvt_DbCode(rc));
  // A Berkeley DB environment handle may not be used again after close, whatever close returned,
  // so the pointer is dropped on failure too.
  r->pEnv = nullptr;
}

}  // namespace zrledger::dbopen
