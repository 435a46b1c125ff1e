/*
 * libstoretools: the Berkeley DB environments of an installation as files — file
 * checks, recovery of the calendar and session databases, upgrade of files of an
 * older on-disk version, deleting database, region and log files, and measuring them.
 *
 * Database kinds (the kind argument): 1 calendar (label "Calendar", home
 * caldb.berkeleydb.homedir.path), 2 session ("Session": the subdirectory "session" of
 * service.http.sessiondir.path, default "http", and of service.admin.sessiondir.path,
 * default "admin", when service.admin.port.enable is on), 3 counter ("Counter", in
 * "counter"), 4 cache ("Cache", caldb.cld.cache.homedir.path, default "cld_cache").
 * A NULL directory means the kind's own. Log lines go to the service log at level
 * Notice. The chores are meant for one thread with the services stopped; they assume
 * that no other process has the environment open.
 *
 * The delete-error word (int32_t, by address): 2 a directory needed is missing, 1 a
 * file could not be deleted for lack of permission or the directory could not be
 * opened, 0 after each successful deletion; it keeps the value of the last event.
 */
#ifndef DBUTFILES_H
#define DBUTFILES_H

#include <stdint.h>

#include "dbut.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define DBUT_KIND_CALENDAR 1
#define DBUT_KIND_SESSION 2
#define DBUT_KIND_COUNTER 3
#define DBUT_KIND_CACHE 4

/* Kinds of a Berkeley DB file that get_dbfile_info tells. */
#define DBUT_DBFILE_BTREE 1
#define DBUT_DBFILE_HASH 2
#define DBUT_DBFILE_QAM 3
#define DBUT_DBFILE_LOG 4
#define DBUT_DBFILE_UNKNOWN 5

/* ---- File-name lists (NULL-terminated) ----------------------------------------- */

OVK_EXPORT extern const char* const calDBFiles[14];
OVK_EXPORT extern const char* const oldcalDBFiles[12];
OVK_EXPORT extern const char* const sessionDBFiles[7];
OVK_EXPORT extern const char* const cacheDBFiles[7];
OVK_EXPORT extern const char* const db26ShareFiles[5];
OVK_EXPORT extern const char* const statsCounterFiles[2];
/* Log-file prefixes. */
OVK_EXPORT extern const char* const LogFiles[2];
OVK_EXPORT extern const char* const calLogFiles[2];
OVK_EXPORT extern const char* const sessionLogFiles[2];
OVK_EXPORT extern const char* const cacheLogFiles[2];
OVK_EXPORT extern const char* const statsLogFiles[2];

/* ---- Checks ------------------------------------------------------------------------ */

/* Reads the header of a Berkeley DB file: 0 and the kind (1-4) and on-disk version;
 * 1 for an empty name, a file that cannot be opened or holds fewer than 256 bytes,
 * and for an unknown format (kind 5, version stored). */
OVK_EXPORT int get_dbfile_info(const char* path, int* kind, int* version);
/* 1 when the first count names of files (up to its NULL end) and every file of the
 * directory beginning with log_prefix (any case) exist and at least one listed file
 * was found; 0 otherwise. verbose: log what is missing. */
OVK_EXPORT int dbut_check_access(const char* directory, const char* const* files, int count,
                                 const char* log_prefix, const char* label, int verbose);
/* 0 when the kind's files are there; -1 when not, or for an unknown kind. */
OVK_EXPORT int dbut_recover_check_files(const char* directory, int kind, int verbose);

/* ---- Recovery ------------------------------------------------------------------------ */

/* Recovers the calendar database in home (NULL: the configured home) with Berkeley
 * DB's normal recovery, or its catastrophic recovery when fatal is non-zero, then
 * opens it through the store, checkpoints it twice, closes it, reopens and closes it.
 * 0, and the database left closed; a failed recovery or open prints the open-error
 * report and ends the process with exit status -1. */
OVK_EXPORT int dbut_RecoverDB(dbut_handle* handle, const char* home, int fatal);
/* Berkeley DB recovery (catastrophic when fatal) of a session environment: 0 or the
 * close result; -1 no environment handle, or no session directory found; 2 the
 * environment open failed. */
OVK_EXPORT int dbut_recover_session(const char* directory, int fatal, int verbose);
/* Checks the open default environment for processes that ended inside it: their read
 * locks are released and their transactions aborted. 0 when the environment can be used
 * on; 1 when it must be recovered (every process leaves it and one opens it again);
 * -1 when no environment is open. */
OVK_EXPORT int dbut_CheckDeadProcesses(void);
/* For a process that leaves the default environment without closing it (it starts
 * afresh with exec), also while its open of it has not ended: its entry in the
 * environment's list of processes becomes that of a process that died in it, so that
 * its next open is not refused as a second handle and recovers the environment. 0; -1
 * when the list has no entry of this process or cannot be written. */
OVK_EXPORT int dbut_LeaveEnvironment(void);

/* ---- Upgrade -------------------------------------------------------------------------- */

/* Set once a termination signal arrived during an upgrade; the last signal caught. */
OVK_EXPORT extern volatile int _shutdown_flag;
OVK_EXPORT extern volatile int _signal_no;

/* Returns when the Berkeley DB library is release 5.3 (the one this layer was built
 * for); otherwise reports both versions on standard error and exits with status 1. */
OVK_EXPORT void version_check(void);
/* Records the signal; sets _shutdown_flag. Stays installed. */
OVK_EXPORT void sig_handler(int signal);
/* Upgrades, in place, the files of the list (the first count) that have an older
 * on-disk version. *upgraded: 1 when a file was upgraded. 0, or 1 for a Berkeley DB
 * error. verbose has no effect. */
OVK_EXPORT int dbut_upgrade_db(const char* home, const char* const* files, int count,
                               const char* label, int verbose, const char* base,
                               int* upgraded);
/* Checks and upgrades the kind's database, deleting its log files after an upgrade:
 * 0, -1 when the check fails, or the upgrade's result. */
OVK_EXPORT int dbut_check_and_upgrade_db(const char* directory, int kind, int verbose,
                                         int32_t* delete_error);

/* ---- Deleting and measuring ------------------------------------------------------------ */

/* Deletes directory/name for each name of files (NULL-terminated; NULL: none), then
 * every file beginning with log_prefix (any case; NULL: none). 1 when something was
 * deleted, else 0. */
OVK_EXPORT int dbut_delete_files(const char* directory, const char* const* files,
                                 const char* log_prefix, const char* label, int verbose,
                                 int32_t* delete_error);
/* Database and log files of kinds 2 and 3 (and their emptied default directories). */
OVK_EXPORT int dbut_delete_db_files(const char* directory, int kind, int verbose,
                                    int32_t* delete_error);
/* Region files "__db.001" to "__db.005" of kinds 1 and 2. */
OVK_EXPORT int dbut_delete_share_files(const char* directory, int kind, int verbose,
                                       int32_t* delete_error);
/* The old-format region files (db26ShareFiles) of kinds 1 and 2. */
OVK_EXPORT int dbut_delete_db26_share_files(const char* directory, int kind, int verbose,
                                            int32_t* delete_error);
/* Adds to *total the sizes of the files of directory beginning with prefix (any
 * case): 1 when at least one was measured; 0 when the directory cannot be opened, no
 * file matches or a file cannot be measured (*total keeps what was added). */
OVK_EXPORT int dbut_stat_files(const char* directory, const char* prefix, uint64_t* total);
/* Sizes in bytes of the kind's database files and (log_size not NULL) log files: 1,
 * or 0 for another kind or a file that cannot be measured. */
OVK_EXPORT int dbut_stat_db_files(const char* directory, int kind, uint64_t* db_size,
                                  uint64_t* log_size);

OVK_END_C

#endif
