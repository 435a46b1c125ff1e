/*
 * libledgerbase: the format-5 environment. The handle is the store's DB_SUBSYSTEM,
 * kept in the store's registry by home directory (ovk5_pvt_GetDBSubsystem and the
 * other registry, settings, version and logging operations of dbenv.h carry the
 * ovk5_ prefix here); with transactions switched off (caldb.enabletransactions)
 * every write runs with the null transaction.
 */
#ifndef OVK5_OVK5DB_H
#define OVK5_OVK5DB_H

#include <db.h>
#include <stdint.h>

#include "caldb_records.h"
#include "calprops.h"
#include "dbenv.h"
#include "ovk_api.h"
#include "torvo.h"

OVK_BEGIN_C

/* Open flags, with the store's CALDB_BERKELEY_CHECKPOINTING and
 * CALDB_BERKELEY_DEADLOCKDETECTION (dbenv.h); no other bit has an effect (this edition
 * has no recovery). */
#define OVK5_OPEN_CLD 0x4u           /* calendars on other servers */
#define OVK5_OPEN_HANDLES_ONLY 0x8u  /* the handles without environment or files */
#define OVK5_OPEN_NO_PUBLISHER 0x4000u

/* ovk5_pvt_OpenDB, ovk5_pvt_OpenDBInstance and ovk5_pvt_CloseDB (dbenv.h): the
 * handle goes to *handle (NULL: gpCalDB); init is not consulted; home NULL:
 * caldb.berkeleydb.homedir.path. The open gives 0; -1 the registry cannot give a
 * handle; 1 or 2 the environment cannot be created or opened; 10012 the version file
 * holds another version; else a database file's or a thread's failure, and leaves
 * nothing open and nothing registered. The close stops the threads and closes the
 * files and the environment at the last holder's close, and releases one holder: 0,
 * or the registry's code (1: not registered). */
/* This edition keeps no counters: clears the counter instance and handles; 0. */
OVK_EXPORT int ovk5_pvt_InitializeDBCounters(DB_SUBSYSTEM* handle);
/* Starts a service thread of the handle; on failure closes the handle and returns
 * the NSPR error. */
OVK_EXPORT int ovk5_pvt_SpawnThread(DB_SUBSYSTEM* handle, thread_fn main);

/* A new zeroed record; with calid, the id copied and hashed (flag bit 0x80). 0, 1
 * without out-parameter, 12. */
OVK_EXPORT int ovk5_pvt_CreateCalProps(DB_SUBSYSTEM* handle, const char* calid,
                                       CALDB_CALPROPS** out);
/* The store's part of freeing *cal: a record marked for write-back (flag bit 0x40) is
 * written through the calendar-database layer, the mark cleared when that succeeds.
 * Always 0. */
OVK_EXPORT int ovk5_pvt_FreeCalProps(CALDB_CALPROPS** cal);

/* Reads the stored value of calid (Berkeley DB allocates value->data as its flags
 * ask); key receives the MD5 of calid. 0 or Berkeley DB's code (-30990 absent). */
OVK_EXPORT int ovk5_local_ReadCalProps(DB_SUBSYSTEM* handle, const char* calid,
                                       uint8_t key[16], DBT* value);
/* *out: a new record read from the stored value, its hash kept (flag 0x80), not to
 * be written back. 0, -30990 absent, 12, or the reader's code (the record as far as
 * it was read is handed out). A calendar of another server is read through the DWP
 * client; a failure is tried once more when the calendar lookup's cache held a stale
 * server for it (ovk5_pvt_Rehash). */
OVK_EXPORT int ovk5_pvt_ReadCalProps(DB_SUBSYSTEM* handle, const char* calid,
                                     CALDB_CALPROPS** out);
/* Hashes the calendar id when the record holds no hash, sets the creation time when
 * it is 0 and the modification time to now, and stores the record here or on the
 * calendar's server, tried again as the read is; mode is the put flag of the write.
 * 0 or the write's code. */
OVK_EXPORT int ovk5_pvt_WriteCalProps(DB_SUBSYSTEM* handle, CALDB_CALPROPS* cal, uint32_t mode,
                                      uint32_t unused);
/* Stores bytes under hash (flags 22: no overwrite, 21: no duplicate data), in txn
 * or in a transaction of its own under the calendar-properties monitor, repeated
 * after a deadlock. With the change-notification queue up, a new calendar is
 * announced on the createcal topic and a rewritten one on the modifycal topic, each
 * when its switch is on. 0 or Berkeley DB's / the transaction's code. */
OVK_EXPORT int ovk5_local_WriteCalProps(DB_SUBSYSTEM* handle, const char* calid,
                                        uint32_t put_flags, DB_TXN* txn, const char* bytes,
                                        uint32_t length, const uint8_t hash[16]);

/* A calendar query: its id and the comparator a record must pass. */
typedef CALDB_CALPROPS_QUERY OVK5_CALPROPS_QUERY;
/* The calendar queries: 5000 owner (equal with case), 5001 category, 5002 domain;
 * ended by a row without comparator. ovk5_local_QueryCalendars scans the calendar
 * properties with the comparator of its id (10004 for another id);
 * ovk5_pvt_QueryCalendars asks every configured DWP server instead when there are
 * any. */
OVK_EXPORT extern const OVK5_CALPROPS_QUERY gaCalPropsQuery[];

/* Ten counts, in this order, each filled only when its bit is asked for. */
typedef struct OVK5_STATISTICS {
  uint32_t dbsize;     /* 0x1: bytes of the seven files other than the delete log */
  uint32_t calendars;  /* 0x2 */
  uint32_t events;     /* 0x4 */
  uint32_t todos;      /* 0x8 */
  uint32_t journals;   /* 0x20 */
  uint32_t gse;        /* 0x40 */
  uint32_t deletelog;  /* 0x100 */
  uint32_t unused;     /* always 0 */
  uint32_t alarms;     /* 0x10 */
  uint32_t logsize;    /* 0x80: bytes of the "log." files of caldb.berkeleydb.homedir.path */
} OVK5_STATISTICS;

#define OVK5_STAT_DBSIZE 0x1u
#define OVK5_STAT_CALENDARS 0x2u
#define OVK5_STAT_EVENTS 0x4u
#define OVK5_STAT_TODOS 0x8u
#define OVK5_STAT_ALARMS 0x10u
#define OVK5_STAT_JOURNALS 0x20u
#define OVK5_STAT_GSE 0x40u
#define OVK5_STAT_LOGSIZE 0x80u
#define OVK5_STAT_DELETELOG 0x100u

/* 0 (also for a NULL record); 1 the calendars cannot be counted; 12 a cursor of
 * another count fails (the later counts stay 0). */
OVK_EXPORT int ovk5_pvt_GetStats(DB_SUBSYSTEM* handle, OVK5_STATISTICS* stats, uint32_t items);
/* Records of a file counted with a cursor: 0, or 12 when no cursor can be opened. */
OVK_EXPORT int ovk5_pvt_GetComponentStats(DB_SUBSYSTEM* handle, DB* db, uint32_t* count);
OVK_EXPORT int ovk5_pvt_GetDeleteLogStats(DB_SUBSYSTEM* handle, DB* db, uint32_t* count);

/* The result a write hands back after a deadlock, to be run again. */
#define OVK5_TXN_DEADLOCK 11

/* Begins a top-level transaction in env (NULL: the handle's). A deadlock is tried
 * again a bounded number of times; a full disk is not. 0 (*txn NULL when
 * transactions are off) or 10001 (*txn NULL). */
OVK_EXPORT int ovk5_pvt_TxnBegin(DB_SUBSYSTEM* handle, DB_ENV* env, DB_TXN** txn);
/* Nothing to end: result. A non-zero result aborts and is returned; otherwise the
 * commit's: 0, 11 after a deadlock, else 10001. *txn is NULL afterwards. */
OVK_EXPORT int ovk5_pvt_TxnCommitOrAbort(DB_SUBSYSTEM* handle, DB_TXN** txn, int result);

/* A new environment with the error prefix "caldb", the handle's memory-pool size,
 * log-file size (both in megabytes) and transaction limit, commits without
 * synchronous log flush; unless open flag 8 is given, opened on the handle's home
 * with create, thread, lock, log, memory-pool and transaction support. NULL with
 * *error 1 (cannot be created) or 2 (cannot be opened). recovery is not consulted:
 * this edition has no recovery. */
OVK_EXPORT DB_ENV* caldb_InitializeEnvironment(DB_SUBSYSTEM* handle, uint32_t recovery,
                                               uint32_t flags, int* error);

/* The version text of this edition, written into and required of the version file
 * "ovk50caldb.conf" of the home. */
#define OVK5_VERSION_TEXT CALDB_VERSION_TEXT

/* Creates a database handle in the handle's environment with the page size and the
 * key comparator; 0 or Berkeley DB's code (mapped as the store maps it). */
OVK_EXPORT int ovk5_pvt_InitDB(DB_SUBSYSTEM* handle, DB** db, uint32_t page_size,
                               int (*compare)(DB*, const DBT*, const DBT*));
/* Opens the file of the environment's home as a B-tree with flags, no transaction;
 * 0 or Berkeley DB's code, mapped. */
OVK_EXPORT int ovk5_pvt_OpenDBCore(DB_ENV* env, DB* db, uint32_t flags, const char* name);
/* Creates the eight database handles of the file table (events, todos, calendar
 * properties, alarm queue, journals, scheduling queue, recurring, delete log), each
 * with 4096-byte pages and its comparator; 0 or the first failure's code. */
OVK_EXPORT int ovk5_pvt_InitDBHandles(DB_SUBSYSTEM* handle);
/* Checks the version file of handle->psHomeDir (creating it when missing), then
 * opens the eight files with the database open flags. 0; 1 the version file cannot
 * be created; 2 it cannot be read; 10012 its version is not this edition's; else
 * the failing file's code, every file closed. */
OVK_EXPORT int ovk5_OpenAllDBFiles(DB_SUBSYSTEM* handle, uint32_t flags);
/* Closes every open database handle and clears it; 0. */
OVK_EXPORT int caldb_CloseAllDBFiles(DB_SUBSYSTEM* handle);

OVK_END_C

#endif
