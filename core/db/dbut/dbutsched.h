/*
 * libstoretools: scheduling-queue chores — listing entries by calendar, uid, schedule
 * time or range, printing one entry, and deleting entries. They query the default
 * environment, which the caller holds open.
 */
#ifndef DBUTSCHED_H
#define DBUTSCHED_H

#include <prio.h>
#include <stdint.h>

#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Called with an entry (borrowed, valid during the call), the caller's argument, a
 * value of the listing (the result's size with a count, else the entry's index), the
 * ordinal of the entry handed over (from 1) and the verbose flag. */
typedef int (*dbut_gse_callback)(CALDB_GSE_ENTRY* entry, void* argument, int third, int ordinal,
                                 int verbose);

/* dbut_DeleteGSEntry's result when no entry matched. */
#define DBUT_GSE_NONE_DELETED 1

/* Lists entries (count 0: up to 100, selected by calendar, uid, schedule time and
 * range) and hands each to callback: the query's result. */
OVK_EXPORT int dbut_sched_ReadGse(int32_t count, int32_t start, const char* uid,
                                  const char* calid, int32_t scheduled, int32_t offset,
                                  int32_t range_start, int32_t range_end, int32_t rid,
                                  uint32_t sequence, int verbose, dbut_gse_callback callback,
                                  void* argument);
/* The print form of an entry on the NSPR stream output (a PRFileDesc*); 0. */
OVK_EXPORT int dbut_sched_PrintGseEntry(CALDB_GSE_ENTRY* entry, void* output, int index,
                                        int number, int verbose);
/* Deletes the entry's key from db (NULL: the default); *counter raised by one whatever
 * the result. 0 for a NULL entry, else the delete's result. */
OVK_EXPORT int deleteGseEntry_helper(void* db, CALDB_GSE_ENTRY* entry, int* counter);
/* Deletes the entries selected, reporting on out: 0 when entries were deleted and the
 * last delete succeeded; the last delete's error; DBUT_GSE_NONE_DELETED when nothing
 * matched; the query's error. *counter (may be NULL) counts the attempts. */
OVK_EXPORT int dbut_DeleteGSEntry(const char* uid, const char* calid, int32_t start,
                                  int32_t scheduled, int32_t offset, int32_t range_start,
                                  int32_t range_end, int32_t rid, uint32_t sequence, int verbose,
                                  int* counter, PRFileDesc* out);

OVK_END_C

#endif
