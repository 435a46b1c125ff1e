/*
 * zrledger: the delete log (ovk50deletelog.db): one record per deleted or cancelled
 * event, todo or recurring master, so that clients can ask what disappeared from a
 * calendar since a given time; and the purge that removes old records.
 *
 * Select queries (8001-8006) return components rebuilt from the records (the
 * caller frees the list with caldb_FreeList, code 8); delete queries (9001-9006)
 * remove records and return no list. Both add to the selection's count (the delete
 * scan sets it to 0 first). Records are walked in key order, which keeps each
 * calendar's records together.
 *
 * This header compiles as C11; nothing here is exported from the plug-in.
 */
#ifndef ZRLEDGER_DELETELOG_H
#define ZRLEDGER_DELETELOG_H

#include <db.h>
#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "dbenv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The selection of a delete-log read, query or deletion. */
struct CALDB_DELETELOG_QUERYINFO {
  uint32_t iQueryID;
  uint32_t dtTime;  /* deletion time of one record (reads by key) */
  int32_t dtStart;  /* range: start <= time < end */
  int32_t dtEnd;
  char* pCalID;
  char* pUID;
  int32_t dtRecurrenceID;
  uint32_t iWord1;
  uint32_t iType;
  uint32_t iMaxCount; /* 0: no limit */
  uint32_t iCount;
  uint32_t iFlags;    /* CALDB_DELETELOG_* */
  DB_TXN* pTxn;
};

#define CALDB_DELETELOG_NO_PRIVATE 0x2000u
#define CALDB_DELETELOG_NO_CONFIDENTIAL 0x4000u
#define CALDB_DELETELOG_RECURRING 0x40000u

typedef int (*caldb_deletelog_compare)(CALDB_DELETELOG_ENTRY* entry,
                                       CALDB_DELETELOG_QUERYINFO* query);

/* *out: a new entry by the selection's time, calendar id, uid, recurrence id and
 * type. 0; 10005 without calendar id or uid; 10000 missing or unreadable; 12. */
int caldb_pvt_ReadDeleteLogEntry(DB_SUBSYSTEM* record, CALDB_DELETELOG_QUERYINFO* query,
                                 CALDB_DELETELOG_ENTRY** out, DB_TXN* txn);
/* 0; 10005; the delete's Berkeley DB code (-30990 when absent). */
int caldb_pvt_DeleteDeleteLogEntry(DB_SUBSYSTEM* record, CALDB_DELETELOG_ENTRY* entry,
                                   DB_TXN* txn);
/* *out: a new component of the entry's type (10 as an event, 11 as a todo) holding
 * the entry's values, the inverse of the delete-log writer; the recurrence lists too
 * when recurring is non-zero. 0 or 12 (logged). */
int caldb_pvt_RebuildDeleteLogComponent(const CALDB_DELETELOG_ENTRY* entry, int recurring,
                                        CALDB_COMPONENT** out);
/* As the local query; 11002, 11004, 11005 for a calendar held by another server. */
int caldb_pvt_QueryDeleteLogEntries(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                                    CALDB_DELETELOG_QUERYINFO* query, array_t** out);
/* 1 null selection; 10004 unknown id; else the select or delete scan's result. */
int caldb_local_QueryDeleteLogEntries(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                                      CALDB_DELETELOG_QUERYINFO* query, array_t** out);
/* 0, a Berkeley DB code or 12; *out: the components found (also those found before a
 * failure). */
int caldb_pvt_ScanDeleteLog(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                            CALDB_DELETELOG_QUERYINFO* query, array_t** out,
                            caldb_deletelog_compare compare, DB_TXN* txn);
/* 0 or a Berkeley DB code; query->iCount: the records deleted. */
int caldb_pvt_DeleteDeleteLogScanner(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                                     CALDB_DELETELOG_QUERYINFO* query,
                                     caldb_deletelog_compare compare, DB_TXN* txn);
/* 0 and *count: the records of db; 12 when no cursor can be opened. */
int caldb_pvt_GetDeleteLogStats(DB_SUBSYSTEM* record, DB* db, uint32_t* count);

/* ---- Purge ---------------------------------------------------------------------- */

/* Starts the purge thread: a pass at once, then one every purge interval, each
 * deleting at most 100 records older than the purge age. 0; 1 when the thread could
 * not be made or one runs already. */
int caldb_pvt_StartServerPurgeDeleteLogDispatch(DB_SUBSYSTEM* record);
/* Asks the thread to stop (seen at its next pass) and returns at once: 0; 2 when no
 * purge runs. */
int caldb_pvt_StopServerPurgeDeleteLogDispatch(DB_SUBSYSTEM* record);
/* Stops the purge and waits for its thread to end; for the close of a record. */
void caldb_pvt_EndPurgeDeleteLog(DB_SUBSYSTEM* record);
void caldb_PurgeDeleteLogThreadMain(void* record);

#ifdef __cplusplus
}
#endif

#endif
