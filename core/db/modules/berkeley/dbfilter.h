/*
 * zrledger: the read filter applied to every event and todo read on a user's behalf,
 * and the store's "dbstat" counters.
 *
 * Filter bits (the word handed down with a read or query):
 *   0x800     drop components whose method is CANCEL
 *   0x2000    a class of "PRIVATE" (any case) counts as private
 *   0x4000    a class of "CONFIDENTIAL" (any case) counts as confidential
 *   0x200, 0x400000  either lets a private opaque event through as its free/busy core
 * A private component is dropped unless it may pass as its free/busy core; a
 * confidential one is stripped to it. A dropped component has been freed and the
 * caller's pointer cleared.
 */
#ifndef ZRLEDGER_DBFILTER_H
#define ZRLEDGER_DBFILTER_H

#include <stdint.h>

#include "caldb_records.h"
#include "dbenv.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CALDB_FILTER_CANCELLED 0x800u
#define CALDB_FILTER_PRIVATE 0x2000u
#define CALDB_FILTER_CONFIDENTIAL 0x4000u
#define CALDB_FILTER_FREEBUSY 0x200u
#define CALDB_FILTER_FREEBUSY2 0x400000u

/* Counter kinds. */
#define CALDB_COUNT_READ 1
#define CALDB_COUNT_WRITE 2
#define CALDB_COUNT_DELETE 3

/* 1 when the component was dropped, 0 when it stays (whole or stripped). */
int caldb_pvt_FilterComp(CALDB_COMPONENT** component, uint32_t bits);
/* The class rules alone; 1 when dropped. */
int caldb_pvt_FilterCompPrivate(CALDB_COMPONENT** component, uint32_t bits);
/* 0x2000 private, 0x4000 confidential, else 0. */
uint32_t caldb_pvt_CheckFilterType(const CALDB_COMPONENT* component, uint32_t bits);
/* 0 when the component stays as its free/busy core, 1 when it was freed. */
int caldb_pvt_FilterCompFreeBusy(CALDB_COMPONENT** component, uint32_t bits);
/* Strips the component to its free/busy core; 0. */
int caldb_pvt_FilterConfidential(CALDB_COMPONENT* component);
/* Counts a read, write or delete when the record's counters are on; 0. */
int caldb_pvt_BumpCounters(DB_SUBSYSTEM* record, int kind);

#ifdef __cplusplus
}
#endif

#endif
