/*
 * zrledger: statistics of an open environment, the reset of its counters and the
 * server time of a calendar's server. This header compiles as C11; nothing here is
 * exported from the plug-in.
 */
#ifndef ZRLEDGER_DBSTATS_H
#define ZRLEDGER_DBSTATS_H

#include <db.h>
#include <stdint.h>

#include "caldb_records.h"
#include "dbenv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Ten counts, each filled only when its item bit is asked for. */
struct DB_STATISTICS {
  uint32_t dbsize;      /* 0x1: bytes of the seven files other than the delete log */
  uint32_t calendars;   /* 0x2 */
  uint32_t events;      /* 0x4 */
  uint32_t todos;       /* 0x8 */
  uint32_t journals;    /* 0x20 */
  uint32_t gse;         /* 0x40 */
  uint32_t deletelog;   /* 0x100 */
  uint32_t recurring;   /* 0x200 */
  uint32_t alarms;      /* 0x10 */
  uint32_t logsize;     /* 0x80: bytes of the log files */
};

#define CALDB_STAT_DBSIZE 0x1u
#define CALDB_STAT_CALENDARS 0x2u
#define CALDB_STAT_EVENTS 0x4u
#define CALDB_STAT_TODOS 0x8u
#define CALDB_STAT_ALARMS 0x10u
#define CALDB_STAT_JOURNALS 0x20u
#define CALDB_STAT_GSE 0x40u
#define CALDB_STAT_LOGSIZE 0x80u
#define CALDB_STAT_DELETELOG 0x100u
#define CALDB_STAT_RECURRING 0x200u

/* 0 (also for a NULL statistics record, untouched), or the error of a count. */
int caldb_pvt_GetStats(DB_SUBSYSTEM* record, DB_STATISTICS* stats, uint32_t items);
/* Records of a component file; 0, or 12 when no cursor can be opened. */
int caldb_pvt_GetComponentStats(DB_SUBSYSTEM* record, DB* db, uint32_t* count);
/* numReads, numWrites, numDeletes to 0, the three last times to now; 0. */
int caldb_pvt_InitStatCounts(DB_SUBSYSTEM* record);
/* The clock of the calendar's server: the local one for local calendars and when
 * the location cannot be decided (the result is then the decision's, 11002 or
 * 11005). */
int caldb_pvt_GetServerTime(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, int32_t* out);
int caldb_local_GetServerTime(int32_t* out);

#ifdef __cplusplus
}
#endif

#endif
