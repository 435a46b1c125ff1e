/*
 * zrledger: the open database environment record, the registry of records by home
 * directory, opening and closing, transactions, removal of a database directory and
 * the store's trace and error logging.
 *
 * A record (DB_SUBSYSTEM) is one Berkeley DB environment in a home directory with
 * its eight database files, the settings read from the configuration, the writers'
 * monitors, the "dbstat" counters, the calendar-lookup set-up and the store's
 * checkpoint and deadlock-detection threads. Records are kept in a process-wide
 * registry keyed by the home given to the open (NULL: the configured home); opening
 * a registered home counts one more holder, and the record is closed when its last
 * holder closes it. gpCalDB is the default record: the first one created while it is
 * NULL; operations given a NULL record use it.
 *
 * Results are the store's codes (below); Berkeley DB's results are reported in its
 * 4.2 numbering (CALDB_DB_*). The registry is not locked: open and close records from
 * one thread at a time, before other threads use them and after they stop.
 *
 * Nothing here is exported from the plug-in; this header compiles as C11.
 */
#ifndef ZRLEDGER_DBENV_H
#define ZRLEDGER_DBENV_H

#include <db.h>
#include <stdint.h>

#include "array.h"
#include "perfcount.h"
#include "zrapi_functable.h"

#ifdef __cplusplus
extern "C" {
#endif

struct PRMonitor;

/* ---- Result codes of the store ----------------------------------------- */

// The names the log lines and traces give the store's operations; an edition built
// from the same sources under other prefixes defines its own first.
#ifndef CALDB_PVT_NAME
#define CALDB_PVT_NAME(op) "caldb_pvt_" op
#define CALDB_LOCAL_NAME(op) "caldb_local_" op
#endif

#define CALDB_ERR_NOTFOUND 10000        /* not found, deleted or filtered */
#define CALDB_ERR_TXN 10001             /* transaction could not begin or commit */
#define CALDB_ERR_RECORD_CHECK 10002    /* record check failed */
#define CALDB_ERR_RECORD_SHORT 10003    /* record ends too early, unknown component type */
#define CALDB_ERR_QUERY_ID 10004        /* unknown query id */
#define CALDB_ERR_GSE_NO_ID 10005       /* scheduling entry without calendar id or uid */
#define CALDB_ERR_SEQUENCE 10006        /* sequence test failed */
#define CALDB_ERR_LASTMOD 10007         /* last-modified test failed */
#define CALDB_ERR_NO_PUBLISHER 10010    /* no change-notification publisher */
#define CALDB_ERR_FILTERED_WRITE 10011  /* write refused by the private/confidential filter */
#define CALDB_ERR_VERSION 10012         /* database version mismatch */
#define CALDB_ERR_FILTERED_READ 10013   /* filtered read reported on request */
#define CALDB_ERR_NOMEM 12
/* What an operation of the store that is not available yet returns: the value the
 * calendar-database layer gives when no store can do the operation. */
#define CALDB_ERR_NOT_AVAILABLE (-1)

/* Berkeley DB results as the store reports them (the 4.2 numbering). */
#define CALDB_DB_NOTFOUND (-30990)
#define CALDB_DB_DEADLOCK (-30995)
#define CALDB_DB_OLD_VERSION (-30989)

/* ---- Open flags ----------------------------------------------------------- */

#define CALDB_BERKELEY_CHECKPOINTING 0x1u     /* start the checkpoint thread */
#define CALDB_BERKELEY_DEADLOCKDETECTION 0x2u /* start the deadlock-detection thread */
#define CALDB_OPEN_CLD 0x4u          /* calendar lookup and the DWP client */
#define CALDB_OPEN_HANDLES_ONLY 0x8u /* handles only: no environment or file opened */
#define CALDB_OPEN_CIRCULAR 0x20u    /* circular logging for this record */
#define CALDB_OPEN_NO_PUBLISHER 0x4000u

/* Kinds of change of the notification arrays. */
#define CALDB_ENS_KINDS 13

/* ---- The environment record ---------------------------------------------- */

typedef struct DB_SUBSYSTEM {
  DB_ENV* pEnv;
  DB* pEventsDB;
  DB* pToDosDB;
  DB* pCalPropsDB;
  DB* pAlarmsDB;
  DB* pJournalsDB;
  DB* pGseDB;
  DB* pRecurringDB;
  DB* pDeleteLogDB;
  int32_t iCheckpointInterval;
  char* psHomeDir;
  int32_t bTransactions;
  int32_t bStopThreads;
  int32_t bServerAlarms;
  int32_t bDebugCheckpointing;
  int32_t bCircularLogging;
  int32_t iPurgeInterval;
  int32_t iPurgeBeforeTime;
  int32_t iThreadCount;
  int32_t iTraceLevel;
  int32_t iAlarmThreadCount;
  int32_t iCacheSizeMB;
  int32_t iLogFileSizeMB;
  int32_t iMaxTransactions;
  int32_t iCounterMaxInstances;
  struct PRMonitor* pEventsMon;
  struct PRMonitor* pCalPropsMon;
  struct PRMonitor* pAlarmsMon;
  struct PRMonitor* pToDosMon;
  struct PRMonitor* pGseMon;
  struct PRMonitor* pRecurringMon;
  struct PRMonitor* pDeleteLogMon;
  counter_object* pCounterObject;
  counter_instance* pCounterInstance;
  array_t* pCounterList;
  counter_handle pNumReads;
  counter_handle pNumWrites;
  counter_handle pNumDeletes;
  counter_handle pLastReadTime;
  counter_handle pLastWriteTime;
  counter_handle pLastDeleteTime;
  int32_t iCldCount;
  CLFuncs* pCldFuncs;
  array_t* pCldList; /* of CALDB_CLD_ENTRY* */
  char* psCldType;
  int32_t bCldInitialised;
  char* psHostName; /* 1024 bytes */
  void* pDwp;
  int32_t iAlarmDispatchType; /* 1 "smtp", 2 "ens", 0 other */
  void* pAlarmDispatch;
  void* pPurgeDispatch;
  void* pEnsQueue;
  void* pEnsDispatcher;
  int32_t iEnsResult;
  int32_t bCounters;
  int32_t abEnsMsg[CALDB_ENS_KINDS];
  const char* apsEnsContentType[CALDB_ENS_KINDS]; /* borrowed from the configuration */
  const char* apsEnsUrl[CALDB_ENS_KINDS];
  /* Bookkeeping of this implementation. */
  int32_t bOpen;            /* the open went through; later opens only count */
  int32_t iThreadsLaunched; /* threads created for the record */
  int32_t iThreadsStarted;  /* threads that have begun running (never decremented) */
  int32_t bTxnNoSync;       /* caldb.berkeleydb.txnnosync: commits without flushing */
  DB* pRangeIndexDB;        /* caldb.berkeleydb.rangeindex: the events' range index */
  int32_t bAloneAtOpen;     /* no other live process had the environment open */
} DB_SUBSYSTEM;

/* One calendar-lookup plug-in: its type name (given back through freetype) and table. */
typedef struct CALDB_CLD_ENTRY {
  char* psType;
  CLFuncs* pFuncs;
} CALDB_CLD_ENTRY;

/* The default record. */
extern DB_SUBSYSTEM* gpCalDB;

/* ---- Opening and closing ------------------------------------------------- */

/* record: where the record goes (NULL: gpCalDB); home NULL: the configured home. */
int caldb_pvt_OpenDB(DB_SUBSYSTEM** record, uint32_t flags, uint32_t ignored, const char* home);
int caldb_pvt_OpenDBInstance(uint32_t flags, uint32_t ignored, const char* home,
                             DB_SUBSYSTEM** record);
/* 0 when the holder was released; 1 when the registry does not hold the record. */
int caldb_pvt_CloseDB(DB_SUBSYSTEM* record);
/* Finds (counting one more holder) or creates the record of a home. 0; -1 when memory
 * fails or *record holds a registered record of another home. */
int caldb_pvt_GetDBSubsystem(const char* home, DB_SUBSYSTEM** record);
/* Releases one holder: 0; 1 when the registry is empty or does not hold the record.
 * The last release frees the record and clears *record. */
int caldb_pvt_ReleaseDBSubsystem(DB_SUBSYSTEM** record);
/* The number of holders of a registered record, 0 for any other. */
int caldb_pvt_RegistryCount(const DB_SUBSYSTEM* record);
/* Re-reads the settings; 0 (nothing for a NULL record). */
int caldb_pvt_ReloadPrefs(DB_SUBSYSTEM* record);

/* ---- Versions and removal --------------------------------------------------- */

/* The expected caldb.version (an edition built from these sources may give its own)
 * and the version file's name. */
#ifndef CALDB_VERSION_TEXT
#define CALDB_VERSION_TEXT "3.0.0 [BerkeleyDB]"
#endif
#define CALDB_VERSION_FILE "ovk50caldb.conf"
#define CALDB_PLUGIN_VERSION "1.2.0"
/* Berkeley DB's list of the processes that have the environment open. */
#define CALDB_REGISTER_FILE "__db.register"

/* 0 with the version text (empty when missing); 1 no home; 2 the file is unreadable. */
int caldb_pvt_GetDBVersion(DB_SUBSYSTEM* record, char* buffer, unsigned int size);
int caldb_pvt_GetDBPluginVersion(DB_SUBSYSTEM* record, char* buffer, unsigned int size);
/* Checks (creating it when missing) the version file and opens the eight files: 0;
 * 1 the version file cannot be created; 2 it cannot be read; 10012 it holds another
 * version; else the failing file's code, every file closed. */
int caldb_OpenAllDBFiles(DB_SUBSYSTEM* record, uint32_t db_flags);
/* A database handle in the record's environment with the page size and the key
 * comparator; 0 or Berkeley DB's code. */
int caldb_pvt_InitDB(DB_SUBSYSTEM* record, DB** db, uint32_t page_size,
                     int (*compare)(DB*, const DBT*, const DBT*));
/* Opens the file of the environment's home as a B-tree with flags, no transaction;
 * 0 or Berkeley DB's code (logged). */
int caldb_pvt_OpenDBCore(DB_ENV* env, DB* db, uint32_t flags, const char* name);
/* Closes every open database handle of the record and clears it; 0. */
int caldb_CloseAllDBFiles(DB_SUBSYSTEM* record);
/* 0 removed something, 2 nothing there, 1 a removal was refused for lack of rights. */
int caldb_pvt_DeleteDB(DB_SUBSYSTEM* record, const char* directory);

/* ---- Calendar lookup ------------------------------------------------------- */

/* Loads the calendar-lookup plug-ins and picks the one of caldb.cld.type; fills the
 * record's host name. */
void cld_init(DB_SUBSYSTEM* record);
/* Releases what cld_init set up. */
void cld_uninit(DB_SUBSYSTEM* record);

/* ---- Threads ---------------------------------------------------------------- */

void caldb_CheckpointThreadMain(void* record);
void caldb_DeadlockThreadMain(void* record);
/* Compacts the database files and the range index (online, in Berkeley DB's own short
 * transactions) and returns the pages freed at their ends to the file system; 0, or
 * the first failure's code. The checkpoint thread runs it once enough was written. */
int caldb_pvt_CompactFiles(DB_SUBSYSTEM* record);

/* ---- Transactions ------------------------------------------------------------ */

/* 0 with a transaction (NULL when transactions are off), or 10001. env NULL: the
 * record's environment. */
int caldb_pvt_TxnBegin(DB_SUBSYSTEM* record, DB_ENV* env, DB_TXN** txn);
/* Commits on result 0 (10001 when that fails), aborts otherwise; clears *txn. */
int caldb_pvt_TxnCommitOrAbort(DB_SUBSYSTEM* record, DB_TXN** txn, int result);

/* ---- Logging -------------------------------------------------------------------- */

int caldb_pvt_TraceLog(DB_SUBSYSTEM* record, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int caldb_pvt_LogAndReturnError(DB_SUBSYSTEM* record, int code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
/* A Berkeley DB result in the store's numbering. */
int caldb_pvt_DbCode(int rc);

#ifdef __cplusplus
}

namespace zrledger {

// The two halves of caldb_pvt_TxnCommitOrAbort, for a writer that holds a monitor
// around its transaction: the commit (or abort) under the monitor, without waiting for
// the disk, and the wait once the monitor is released, so that the writers of a
// process share their disk syncs. A commit is durable only when FlushLog returns 0;
// FlushLog waits for every commit logged before it (0 or 10001).
int CommitOrAbortNoWait(DB_SUBSYSTEM* record, DB_TXN** txn, int result);
int FlushLog(DB_SUBSYSTEM* record);
// While a bulk write of this thread runs, FlushLog leaves the log to the writer's own
// flush (FlushLogNow, whatever the environment's sync setting).
void DeferFlushes(bool on);
int FlushLogNow(DB_SUBSYSTEM* record);

}  // namespace zrledger
#endif

#endif
