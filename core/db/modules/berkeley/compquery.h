/*
 * zrledger: component queries. A query returns the events or todos of one calendar
 * that satisfy the rule of its query id, or deletes them; the caller fills a query
 * record. Results come back as an array_t of components that the caller frees
 * (caldb_FreeList with code 8); deletion queries return no list and report the
 * number deleted in the query record.
 *
 * Query ids and rules:
 *   1000 2000 7000 7502  by uid and recurrence id (types 0, 1, 10, 11)
 *   1001 2001 7001 7503  last modified in range
 *   1002 2002 7002 7504  an alarm triggers in range
 *   1003 7003            events in range;  2003 7505 todos in range
 *   1004 2004 7004 7506  text search in summary, description and location
 *   1005 2005 7005 7507  attendee in error
 *   3000 4000 3501 3601  delete by uid and recurrence id
 *   3001 3502            delete events inside the range
 *   4001 3602            delete todos completed inside the range
 * This header compiles as C11; nothing here is exported from the plug-in.
 */
#ifndef ZRLEDGER_COMPQUERY_H
#define ZRLEDGER_COMPQUERY_H

#include <db.h>
#include <stdint.h>
#include <string.h>

#include "array.h"
#include "caldb_records.h"
#include "dbenv.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Query options (other bits go to the read filters). */
#define CALDB_QUERY_DELETED 0x1u
#define CALDB_QUERY_PRIOR 0x8u      /* id queries: this and prior instances */
#define CALDB_QUERY_FUTURE 0x10u    /* id queries: this and future instances */
#define CALDB_QUERY_FREEBUSY 0x200u /* transparent events do not match */
#define CALDB_QUERY_MARK 0x400u     /* deletion marks instead of removing */
#define CALDB_QUERY_NO_MASTER 0x8000u
#define CALDB_QUERY_EXPAND 0x40000u    /* an instance brings its whole series */
#define CALDB_QUERY_NO_RECURRING 0x1000000u
/* Event range queries without search text: the events carry only what free/busy
 * reads (start, end, flags, state, uid, class, zones, and the attendees' addresses
 * and participation when one of them declined or delegated); they match as whole
 * ones do. */
#define CALDB_QUERY_BUSY_FIELDS 0x10000000u
/* The components are only printed and released, none changed: each is read with its
 * strings in one arena of its own (plain reads of the walk; series expansion and the
 * free/busy fields read as before). */
#define CALDB_QUERY_PRINT 0x20000000u

/* Match modes of the search text (any other value: contains). */
#define CALDB_MATCH_CONTAINS 0
#define CALDB_MATCH_BEGINS 1
#define CALDB_MATCH_ENDS 2
#define CALDB_MATCH_EQUAL 3

/* All-day events are tested in a range widened by this many seconds first. */
#define CALDB_ALLDAY_SLACK 136800

struct CALDB_COMPQUERYDATA {
  uint32_t options;
  int32_t start;      /* 0: open */
  int32_t end;        /* 0: open */
  int32_t rid;        /* 0: any instance */
  uint32_t statemask; /* method bits high, state bits low; 0: no state test */
  char* tzid;         /* zone of all-day dates; NULL: "Africa/Casablanca" */
  char* uid;
  char* search;       /* text, or a filter name "=" value */
  int32_t matchmode;  /* CALDB_MATCH_* */
  int32_t deleted;    /* deletion queries: components deleted */
  DB_TXN* txn;        /* transaction the deletion queries join, or NULL */
  /* A scan in parts (limit above 0; the plain walk of one component file, neither the
   * series file nor the range index): it starts at the uid hash in resume (all zero:
   * the calendar's first) and ends before the first uid it meets once limit components
   * are held, leaving that uid's hash in resume and more at 1; more is 0 when the walk
   * reached the calendar's end. A uid's records are never split between parts.
   * A deletion query in parts removes at most limit components in its transaction,
   * starting at the uid hash in resume and leaving there the uid it stopped at; one
   * that marks (CALDB_QUERY_MARK) also marks the rest of that uid's records and leaves
   * the next uid. */
  uint32_t limit;
  int32_t more;
  uint8_t resume[16];
};

typedef int (*caldb_comp_compare)(CALDB_COMPONENT* component, CALDB_COMPQUERYDATA* query);

/* 0 with *out; 1 no query; 10004 unknown id; 10003; 12; 11002, 11004, 11005. */
int caldb_pvt_QueryComponents(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, int query_id,
                              CALDB_COMPQUERYDATA* query, array_t** out);
int caldb_local_QueryComponents(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, int query_id,
                                CALDB_COMPQUERYDATA* query, array_t** out);
/* Ids 1000 and 2000 with a uid and a recurrence id (neither prior nor future): 0, the one
 * component read under its key in *out and the read's code in *result; 1 otherwise. */
int caldb_local_OptimizeQuery(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, int query_id,
                              CALDB_COMPQUERYDATA* query, array_t** out, int* result);
/* 0 and the component type of the id, or 10004. */
int caldb_pvt_ComponentTypeFromQuery(int query_id, int* type);

int caldb_pvt_ScanComponents(DB_SUBSYSTEM* record, int type, CALDB_CALPROPS* cal, array_t** out,
                             int query_id, CALDB_COMPQUERYDATA* query, caldb_comp_compare compare);
int caldb_pvt_DeleteComponentScanner(DB_SUBSYSTEM* record, int type, CALDB_CALPROPS* cal,
                                     CALDB_COMPQUERYDATA* query, caldb_comp_compare compare,
                                     DB_TXN* txn);

/* The rules; 1 for a match. */
int caldb_ReadComponentListByIDCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);
int caldb_ReadCompListByLastModifiedCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);
int caldb_ReadComponentListByAlarmRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);
int caldb_ReadEventListByRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);
int caldb_ReadToDoListByRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);
int caldb_SearchComponentListCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);
int caldb_SearchComponentListByAttendeeErrorCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);
int caldb_DeleteEventsByRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);
int caldb_DeleteToDosByCompletedRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);

int caldb_StrArrayFind(const char* text, const array_t* list, int mode);
int caldb_AttendeeFind(const char* text, const array_t* attendees, int mode);
int caldb_OrganizerFind(const char* text, const CALDB_ORGANIZER* organizer, int mode);

#ifdef __cplusplus
}

namespace zrledger {

// Helpers of both editions' query dispatch (compdispatch.cc); no library exports them.
#pragma GCC visibility push(hidden)
// Reading queries: ids 1000-2998 and 7000-7998; deleting ones: 3000-4998.
inline bool IsSelect(int id) { return (id >= 1000 && id <= 2998) || (id >= 7000 && id <= 7998); }
inline bool IsDelete(int id) { return id >= 3000 && id <= 4998; }
// The component type and rule of a query id in the edition's tables; false for an id
// they do not hold. Each edition defines it over its own tables.
bool FindQuery(int id, int* type, caldb_comp_compare* compare);
#pragma GCC visibility pop

// A deletion query run in parts of at most q->limit components each, from the uid hash
// in q->resume on, until a part leaves q->more at 0. part(q, from) makes one part in a
// transaction of its own from the uid hash `from`, which it puts back into q->resume
// before each attempt, and answers its code; a part whose code deadlocked(code) holds
// is made again at half its size, down to a single component, and halved(limit) is told
// each new size. After each part next(code) says whether the deletion goes on. The code
// of the last part.
template <class Part, class Deadlocked, class Halved, class Next>
int DeleteInParts(CALDB_COMPQUERYDATA* q, Part part, Deadlocked deadlocked, Halved halved,
                  Next next) {
  int rc = 0;
  do {
    uint8_t from[sizeof q->resume];
    memcpy(from, q->resume, sizeof from);
    for (;;) {
      rc = part(q, static_cast<const uint8_t*>(from));
      if (!deadlocked(rc) || q->limit <= 1) break;
      q->limit /= 2;
      halved(q->limit);
    }
    if (!next(rc)) break;
  } while (rc == 0 && q->more != 0);
  return rc;
}

}  // namespace zrledger
#endif

#endif
