/*
 * zrledger: the range index, a ninth file (ovk50rangeindex.db) that lets an event
 * range query read only the events near its window instead of every event of the
 * calendar. On unless caldb.berkeleydb.rangeindex is off when the record is opened;
 * the eight database files are the same either way.
 *
 * One record per event of the events file, holding a copy of the event's stored
 * bytes, under the key
 *   calendar hash (16), class (u32), start (u32), component key (36)
 * (numbers big-endian). The class is the shortest of the spans a timed event fits
 * (1: an hour, 2: two hours, 3: six hours, 4: a day, 5: a week) or an all-day one
 * fits (6: a day, 7: a week), and 0 (read by every query, start 0) for a longer one
 * or one without sensible times (links, no start, an end before the start). A
 * query reads, per class, the events that start late enough to reach its window
 * (all-day ones: its widened window), in a few bulk reads of adjacent records:
 * concurrent queries meet on few pages and locks. The index is written in the transaction of the component write or delete
 * it follows. A record opening it builds it from the events file unless it holds a
 * build of its format; a record opened for writing with the setting off removes it,
 * so a home written meanwhile is indexed again. A record opened by the only process
 * in the environment also compares the index with the events file and builds it
 * again when they differ, whatever wrote the events file (a tool, a restore, a chore
 * of its own). Every process sharing a home must use the same setting.
 *
 * This header compiles as C11; nothing here is exported from the plug-in.
 */
#ifndef ZRLEDGER_RANGEINDEX_H
#define ZRLEDGER_RANGEINDEX_H

#include <db.h>
#include <stdint.h>

#include "caldb_records.h"
#include "dbenv.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CALDB_RANGEINDEX_FILE "ovk50rangeindex.db"
#define CALDB_RANGEINDEX_KEY_SIZE 60

/* Opens (creating) and rebuilds the index when the setting is on; 0, or the
 * failure (the record then has no index). */
int caldb_pvt_OpenRangeIndex(DB_SUBSYSTEM* record, uint32_t db_flags);
void caldb_pvt_CloseRangeIndex(DB_SUBSYSTEM* record);

#ifdef __cplusplus
}

#include <array>

namespace zrledger {

using CompKey = std::array<uint8_t, 36>;

// A visit of one candidate: its component key and the event as the events file holds
// it (both valid only during the call); false stops the lookup.
using RangeVisit = bool (*)(void* context, const uint8_t comp_key[36], const void* bytes,
                            uint32_t length);

// The index's part of a change of the event under comp_key: the entry of `before`
// removed, that of `after` written with the bytes the events file now holds (either
// may be NULL). 0 or a Berkeley DB code.
int RangeIndexChange(DB_SUBSYSTEM* r, DB_TXN* txn, const uint8_t comp_key[36],
                     const CALDB_COMPONENT* before, const CALDB_COMPONENT* after,
                     const void* bytes, uint32_t length);
// Visits the calendar's events that may overlap [start, end), allowing for the
// widening of all-day events, in the index's order (class, then start). 0 when the
// candidates ended or visit stopped, else a Berkeley DB code.
int RangeIndexVisit(DB_SUBSYSTEM* r, const uint8_t calhash[16], int32_t start, int32_t end,
                    RangeVisit visit, void* context);

}  // namespace zrledger

#endif

#endif
