/*
 * zrledger: the scheduling queue (ovk50gse.db): one record per pending scheduling
 * job, keyed by schedule time, offset, calendar-id digest, uid digest, recurrence id
 * and sequence. The stored value does not carry the offset: readers restore it from
 * the key. Entries handed out are the caller's, released with caldb_FreeGseEntry
 * (lists: caldb_FreeList with code 7).
 *
 * This header compiles as C11; nothing here is exported from the plug-in.
 */
#ifndef ZRLEDGER_GSE_H
#define ZRLEDGER_GSE_H

#include <db.h>
#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "dbenv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The selection of a read, delete or listing. */
struct CALDB_GSE_QUERYINFO {
  int32_t iQueryID;
  int32_t dtScheduleTime;
  int32_t iOffset;
  char* pCalID;
  char* pUID;
  int32_t dtRecurrenceID;
  uint32_t iSequence;
  int32_t iFirstIndex;
  int32_t iMaxCount;
  uint32_t iWord1;
};

/* Listing queries: the whole queue in key order from the first index. */
#define CALDB_GSE_QUERY_ALL 6000
#define CALDB_GSE_QUERY_FIRST 6000
#define CALDB_GSE_QUERY_LAST 6998

typedef int (*caldb_gse_compare)(CALDB_GSE_ENTRY* entry, CALDB_GSE_QUERYINFO* query);

/* Stores entry; a schedule time of 0 becomes now and an offset of 0 the next value
 * of the process-wide counter, both left in entry. An offset the store chose never
 * replaces another entry's record: a key taken already (another process, the same
 * second) moves on to the next offset. options is not examined. 0; 10005 without
 * calendar id or uid; 12; a Berkeley DB code. */
int caldb_pvt_WriteGseEntry(DB_SUBSYSTEM* record, CALDB_GSE_WRITEINFO* options,
                            CALDB_GSE_ENTRY* entry, DB_TXN* txn);
/* *out: a new entry by the selection's six key fields. 0; 10005; 10000 missing or
 * unreadable; 12. txn is not used. */
int caldb_pvt_ReadGseEntry(DB_SUBSYSTEM* record, CALDB_GSE_QUERYINFO* query,
                           CALDB_GSE_ENTRY** out, DB_TXN* txn);
/* 0; 10005; the delete's Berkeley DB code (-30990 when there is no such record). */
int caldb_pvt_DeleteGseEntry(DB_SUBSYSTEM* record, CALDB_GSE_QUERYINFO* query, DB_TXN* txn);
/* 1 null selection; 10004 unknown query id; else the scan's result. */
int caldb_pvt_QueryGseEntries(DB_SUBSYSTEM* record, CALDB_GSE_QUERYINFO* query, array_t** out);
/* *out: the list (also the part built before a failure). 0 or 12. */
int caldb_pvt_ScanGse(DB_SUBSYSTEM* record, CALDB_GSE_QUERYINFO* query, array_t** out,
                      caldb_gse_compare compare);

#ifdef __cplusplus
}
#endif

#endif
