// The registry of environment records by home directory and the settings a record
// reads from the configuration.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "config.h"
#include "dbenv.h"

// Keeps one shared, reference-counted record per home directory and fills it from the
// configuration. The first caldb_pvt_GetDBSubsystem for a home creates the record with its opening
// defaults, later ones add a reference, and caldb_pvt_ReleaseDBSubsystem frees it with the last
// one. gpCalDB, the default record, is set when a record is created while there is no default.
// caldb_pvt_ReloadPrefs can refresh part of the settings at any time and is what fills the
// notification arrays.
DB_SUBSYSTEM* gpCalDB = nullptr;

namespace {

// One registered home.
struct DB_SUBSYSTEM_ENT {
  char* psHome;  // NULL for the configured home
  DB_SUBSYSTEM* pRecord;
  // References held; the entry and its record live until this falls to 0.
  int32_t iCount;
};

// Created with the first entry and deleted with the last, so it is NULL while nothing is
// registered.
array_t* gpDBSubsystemList = nullptr;

config_cache* Config() { return config_getdefaultcache(); }

bool SameHome(const char* a, const char* b) {
  // NULL matches only NULL: the configured home opened by NULL and the same path given as text are
  // two entries with two records.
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
  // Zeroed memory leaves the handles, counts and notification switches that are not set below at
  // NULL or 0.
  auto* r = static_cast<DB_SUBSYSTEM*>(calloc(1, sizeof(DB_SUBSYSTEM)));
  if (r == nullptr) return nullptr;
  config_cache* c = Config();
  r->iCheckpointInterval = config_get_int(c, "caldb.berkeleydb.checkpointinterval", 60);
  // The record owns this copy, and FreeRecord releases it.
  r->psHomeDir = strdup(home != nullptr ? home
                                        : config_get_string(c, "caldb.berkeleydb.homedir.path", "."));
  r->bTransactions = config_get_switch(c, "caldb.enabletransactions", 1);
  r->bServerAlarms = config_get_switch(c, "caldb.serveralarms", 1);
  r->bDebugCheckpointing = config_get_switch(c, "caldb.berkeleydb.debugcheckpointing", 0);
  r->bCircularLogging = config_get_switch(c, "caldb.berkeleydb.circularlogging", 1);
  r->iTraceLevel = config_get_int(c, "caldb.berkeleydb.tracelevel", 0);
  r->bCounters = config_get_switch(c, "caldb.counters", 0);
  // The cache size, log file size, transaction limit, counter instances and the no-sync switch are
  // read here and not in caldb_pvt_ReloadPrefs, so a change to them takes effect with a newly
  // created record.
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

// Frees the home path and the record itself, nothing else it points to; the environment, monitors
// and threads have to be gone before the last release. r must not be NULL.
void FreeRecord(DB_SUBSYSTEM* r) {
  free(r->psHomeDir);
  free(r);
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
    caldb_Log(3, CALDB_PVT_NAME("GetDBSubsystem") ": the record given belongs to another home (%s)\n",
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
  // The three allocations are checked together, so whichever succeeded is released; a NULL key is
  // a failure only when a home was given.
  if (e == nullptr || r == nullptr || (home != nullptr && key == nullptr)) {
    free(e);
    if (r != nullptr) FreeRecord(r);
    free(key);
    // Drops the list if it was created just above for this entry, so that an empty list is not
    // left behind.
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
  // The first record becomes the default; later ones leave it alone until it has been released.
  if (gpCalDB == nullptr) gpCalDB = r;
  *record = r;
  return 0;
}

extern "C" int caldb_pvt_ReleaseDBSubsystem(DB_SUBSYSTEM** record) {
  if (record == nullptr || *record == nullptr || array_count(gpDBSubsystemList) == 0) return 1;
  int index = IndexOfRecord(*record);
  if (index < 0) return 1;
  DB_SUBSYSTEM_ENT* e = EntryAt(static_cast<unsigned int>(index));
  // With two opens of one home the count is 2: the first release leaves 1 and returns 0 with
  // *record still set, the second frees the record and sets *record to NULL.
  if (--e->iCount > 0) return 0;
  // Saved because the entry is freed before the record.
  DB_SUBSYSTEM* r = e->pRecord;
  // No other record takes over as default; gpCalDB stays NULL until the next new record is
  // registered.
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

// The references held on the record, or 0 for NULL or a record that is not registered.
extern "C" int caldb_pvt_RegistryCount(const DB_SUBSYSTEM* record) {
  if (record == nullptr) return 0;
  int index = IndexOfRecord(record);
  return index < 0 ? 0 : EntryAt(static_cast<unsigned int>(index))->iCount;
}

// ---- Settings ---------------------------------------------------------------------------

namespace {

// The order must follow the CALDB_ENS_ constants, which index the arrays filled from it: entry 4,
// "replyevent", is CALDB_ENS_REPLYEVENT.
const char* const kEnsKinds[CALDB_ENS_KINDS] = {
    "createevent", "deleteevent", "modifyevent", "refreshevent", "replyevent",
    "createtodo",  "deletetodo",  "modifytodo",  "refreshtodo",  "replytodo",
    "createcal",   "modifycal",   "deletecal"};
// In the same order as kEnsKinds; used where the configuration names no URL for the kind.
const char* const kEnsDefaultUrls[CALDB_ENS_KINDS] = {
    "enp:///ovk/caleventcreate", "enp:///ovk/caleventdelete", "enp:///ovk/caleventmodify",
    "enp:///ovk/caleventrefresh", "enp:///ovk/caleventreply", "enp:///ovk/caltodocreate",
    "enp:///ovk/caltododelete",  "enp:///ovk/caltodomodify",  "enp:///ovk/caltodorefresh",
    "enp:///ovk/caltodoreply",   "enp:///ovk/calendarcreate", "enp:///ovk/calendarmodify",
    "enp:///ovk/calendardelete"};

}  // namespace

extern "C" int caldb_pvt_ReloadPrefs(DB_SUBSYSTEM* r) {
  if (r == nullptr) return 0;
  // Still judged by the previous trace level, since iTraceLevel is read again further down.
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("ReloadPrefs"));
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
    // For k = 1 the three keys are caldb.berkeleydb.ensmsg.deleteevent and the same name with
    // .contenttype and .url added.
    snprintf(key, sizeof key, "caldb.berkeleydb.ensmsg.%s", kEnsKinds[k]);
    // Each kind is off unless configured, so by default no component change is published.
    r->abEnsMsg[k] = config_get_switch(c, key, 0);
    snprintf(key, sizeof key, "caldb.berkeleydb.ensmsg.%s.contenttype", kEnsKinds[k]);
    r->apsEnsContentType[k] = config_get_string(c, key, "text/xml");
    snprintf(key, sizeof key, "caldb.berkeleydb.ensmsg.%s.url", kEnsKinds[k]);
    r->apsEnsUrl[k] = config_get_string(c, key, kEnsDefaultUrls[k]);
  }
  return 0;
}
