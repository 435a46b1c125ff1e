/*
 * libledgerbase: transactions of the format-5 environment. The handle is the
 * store's DB_SUBSYSTEM; with transactions switched off (caldb.enabletransactions)
 * every write runs with the null transaction.
 */
#ifndef OVK5_OVK5DB_H
#define OVK5_OVK5DB_H

#include <db.h>
#include <stdint.h>

#include "dbenv.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* The result a write hands back after a deadlock, to be run again. */
#define OVK5_TXN_DEADLOCK 11

/* Begins a top-level transaction in env (NULL: the handle's). A deadlock is tried
 * again a bounded number of times; a full disk is not. 0 (*txn NULL when
 * transactions are off) or 10001 (*txn NULL). */
OVK_EXPORT int ovk5_pvt_TxnBegin(DB_SUBSYSTEM* handle, DB_ENV* env, DB_TXN** txn);
/* Nothing to end: result. A non-zero result aborts and is returned; otherwise the
 * commit's: 0, 11 after a deadlock, else 10001. *txn is NULL afterwards. */
OVK_EXPORT int ovk5_pvt_TxnCommitOrAbort(DB_SUBSYSTEM* handle, DB_TXN** txn, int result);

/* Open flag: create the handles without opening the environment or the files. */
#define OVK5_OPEN_HANDLES_ONLY 0x8u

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
#define OVK5_VERSION_TEXT "2.0.0" " [BerkeleyDB]"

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
