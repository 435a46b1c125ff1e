/*
 * libstoretools: the chores on the calendar database — backup and restore, whole
 * database deletes and statistics, component reads and range chores, the delete-log
 * purge.
 *
 * Chores that take a handle bracket their store calls with the handle's policy
 * (dbut_OpenDB with the handle's open flags before, dbut_CloseDB after); the range
 * chores take no handle and rely on the caller holding the database open. Records
 * read belong to the caller. Elapsed times are processor seconds spent in the store
 * query.
 */
#ifndef DBUTCHORES_H
#define DBUTCHORES_H

#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "dbut.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Backup and restore ---------------------------------------------------------- */

/* Checkpoints and closes the database, then copies the home's data files (".db"
 * names, any case, and "ovk50caldb.conf") into backup_dir, then its log files
 * ("log." names) in log order; "saved_" files are left out. 0, or the result of the
 * first copy that failed (logged); earlier copies stay. A home that cannot be listed
 * gives 0 and copies nothing. The database is left closed. */
OVK_EXPORT int dbut_BackupDB(dbut_handle* handle, const char* backup_dir);
/* Closes the database, copies the backup into a staging directory of the home,
 * recovers it there (every log file replayed) and verifies its data files, and only
 * then sets the home's data, version and log files aside under the "saved_" prefix and
 * moves what the recovered copy holds in.
 * 0; -1 (logged) when the backup cannot be listed, lacks a data file, cannot be
 * copied, recovered or verified, or the move fails: the home then keeps its database. */
OVK_EXPORT int dbut_RestoreDB(dbut_handle* handle, const char* backup_dir);
/* dbut_CmdCloseDB, then the store's delete of the database files in home (NULL: the
 * configured home): its result (2 nothing to delete). */
OVK_EXPORT int dbut_DeleteDB(dbut_handle* handle, const char* home);
/* Deletes the database in home and creates an empty one there (left closed): 0, or
 * the delete's result other than 0 and 2. A failed open ends the process. */
OVK_EXPORT int dbut_CreateDB(dbut_handle* handle, const char* home);
/* Opens the database in home and fills stats from the store's statistics of the
 * selection flags (1 or 65535); closes in per-call mode. 0 or the store's result. */
OVK_EXPORT int dbut_DBStats(dbut_handle* handle, DB_STATISTICS* stats, uint32_t flags,
                            const char* home);

/* ---- Component reads, ranges and delete-log purge ------------------------------------ */

/* The store's read of one event or todo; *out belongs to the caller. */
OVK_EXPORT int dbut_ReadEvent(dbut_handle* handle, CALDB_CALPROPS* calprops, CALDB_VEVENT** out,
                              const char* uid, int32_t rid, uint32_t modifier);
OVK_EXPORT int dbut_ReadToDo(dbut_handle* handle, CALDB_CALPROPS* calprops, CALDB_VTODO** out,
                             const char* uid, int32_t rid, uint32_t modifier);
/* The store's write of the event. */
OVK_EXPORT int dbut_StoreEvent(dbut_handle* handle, CALDB_CALPROPS* calprops,
                               CALDB_VEVENT* event, uint32_t flags);
/* The store's delete of uid/rid; *event (may be NULL) goes to the store and is freed
 * (and *event cleared) afterwards when its uid equals uid. */
OVK_EXPORT int dbut_DeleteEvent(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                CALDB_VEVENT** event, const char* uid, int32_t rid,
                                uint32_t modifier);

/* Called with the list found (borrowed: freed after the call), the caller's argument,
 * the elapsed seconds and the caller's extra. */
typedef int (*dbut_range_callback)(array_t* list, void* argument, double elapsed, void* extra);

/* Lists the events (kind 0) or todos (kind 1) of the calendar in [start, end) (both 0:
 * all) and hands them to callback: -1 for another kind (nothing done), the query's
 * error, else the callback's result (0 without one). */
OVK_EXPORT int dbut_ReadComponentRange(CALDB_CALPROPS* calprops, int32_t start, int32_t end,
                                       uint32_t flags, int kind, void* argument,
                                       dbut_range_callback callback, void* extra);
/* Deletes the calendar's events (kind 0) or todos (kind 1) in the range, marking them
 * deleted instead when keep_tombstones, in parts of a bounded number of components in
 * a transaction each: -1 for another kind (outputs untouched), else 0 once every part
 * is done or the first failing part's result, with the number the committed parts
 * deleted and the elapsed seconds. */
OVK_EXPORT int dbut_DeleteComponentRange(CALDB_CALPROPS* calprops, int32_t start, int32_t end,
                                         int keep_tombstones, int kind, uint32_t* count,
                                         double* elapsed);
/* Lists the calendar's delete-log entries of the component type (0, 1, 10, 11) in
 * the range: the query's error, else the callback's result (0 without one). */
OVK_EXPORT int dbut_ReadDeleteLogRange(CALDB_CALPROPS* calprops, int32_t start, int32_t end,
                                       uint32_t flags, int type, void* argument,
                                       dbut_range_callback callback, void* extra);
/* Purges the delete-log entries of the range, as the store's purge thread does: the
 * query's result, with the number purged and the elapsed seconds. */
OVK_EXPORT int dbut_purgeDeleteLog(int32_t start, int32_t end, uint32_t* count,
                                   double* elapsed);

OVK_END_C

#endif
