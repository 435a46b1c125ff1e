// The query rules of this edition: the store's rules by id, last modification, alarm
// range and text search and its two deletion rules, with rules of this edition's own
// for event ranges, todo ranges and attendees in error. The store's versions of those
// three are compiled under other names, out of the library's interface.

#include <string.h>
#include <strings.h>

#include "calprops.h"
#include "compquery.h"

// Decides whether a component belongs in a query's result. The included store rules are compiled
// with three names redirected by macros, and the macros are then removed so that the definitions
// below can take the public names. The range rules test times first, widening the window for
// all-day items because their day shifts with the time zone, and then apply the deletion and state
// checks. The rules return nonzero to keep a component and do not change it.
#define caldb_ReadEventListByRangeCompare zrledger_StoreEventRangeRule
#define caldb_ReadToDoListByRangeCompare zrledger_StoreToDoRangeRule
#define caldb_SearchComponentListByAttendeeErrorCompare zrledger_StoreAttendeeErrorRule
extern "C" {
// Declared while the macros are active, so the hidden visibility attaches to the renamed store
// function and not to the public one defined below.
__attribute__((visibility("hidden"))) int caldb_ReadEventListByRangeCompare(CALDB_COMPONENT* c,
                                                                            CALDB_COMPQUERYDATA* q);
__attribute__((visibility("hidden"))) int caldb_ReadToDoListByRangeCompare(CALDB_COMPONENT* c,
                                                                           CALDB_COMPQUERYDATA* q);
__attribute__((visibility("hidden"))) int caldb_SearchComponentListByAttendeeErrorCompare(
    CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q);
}
#include "compmatch.cc"
#undef caldb_ReadEventListByRangeCompare
#undef caldb_ReadToDoListByRangeCompare
#undef caldb_SearchComponentListByAttendeeErrorCompare

namespace {

// The first and last instants of the day of t in zone `from`, read in zone `to`.
bool DayOf(int32_t t, const char* from, const char* to, int32_t* first, int32_t* last) {
  // The day ends at 23:59:00 here. On false, first may already be set, so callers must not use the
  // pair.
  return DayAt(t, from, "000000", to, first) && DayAt(t, from, "235900", to, last);
}

}  // namespace

extern "C" int caldb_ReadEventListByRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q) {
  // A component reached through a link passes whatever the window is.
  if (c->flags.link) return 1;
  const int32_t s = q->start, e = q->end;
  // A bound of 0 is open; with both at 0 no time test is made.
  if (s != 0 || e != 0) {
    const int32_t start = c->start, end = EndOf(c);
    int32_t ws = s, we = e;
    if (c->flags.startdate) {
      // Worked out in 64 bits so that neither bound can wrap. A start smaller than the slack
      // becomes 0, and an end too far ahead is held at kForever.
      int64_t lo = static_cast<int64_t>(s) - CALDB_ALLDAY_SLACK;
      ws = s == 0 || lo < 0 ? 0 : static_cast<int32_t>(lo);
      int64_t hi = static_cast<int64_t>(e) + CALDB_ALLDAY_SLACK;
      we = e == 0 ? 0 : hi > kForever ? kForever : static_cast<int32_t>(hi);
    }
    // Widening can turn a small start into 0; with an open end as well, nothing is left to test at
    // this stage.
    if (!(ws == 0 && we == 0) && !Overlaps(start, end, ws, we)) return 0;
    if (c->flags.startdate) {
      int32_t first = 0, last = 0;
      // The exact test for all-day events: their day in their own zone, seen from the query's
      // zone, against the unwidened window. If the zones cannot be converted, the wider test above
      // stands.
      if (DayOf(start, c->starttzid, q->tzid, &first, &last) && !Overlaps(first, last, s, e))
        return 0;
    }
  }
  if (!DeletedOk(c, q)) return 0;
  if ((q->options & CALDB_QUERY_NO_MASTER) && c->flags.master) return 0;
  return StateOk(c, q) && TranspOk(c, q, false);
}

extern "C" int caldb_ReadToDoListByRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q) {
  if (c->flags.link) return 1;
  const int32_t s = q->start, e = q->end;
  if (s != 0 || e != 0) {
    const int32_t due = Todo(c)->due;
    int32_t first = due, last = due;
    if (c->flags.startdate) {
      int32_t ws, we;
      Widen(s, e, &ws, &we);
      // A failed conversion may have set one of the two, so both go back to the due time.
      if ((ws == 0 || due >= ws) && due <= we && !DayOf(due, c->starttzid, q->tzid, &first, &last)) {
        first = due;
        last = due;
      }
    }
    const int32_t done = Todo(c)->completed, begin = c->start;
    bool in;
    if (s != 0 && e != 0)
      in = (done == 0 && first <= e) || (s <= last && first <= e) || (s <= done && done <= e) ||
           (s <= begin && begin <= e);
    else if (s != 0)
      in = s <= last || s <= done || s <= begin;
    else
      in = first <= e || done <= e || begin <= e;
    if (!in) return 0;
  }
  return DeletedOk(c, q) && StateOk(c, q);
}

extern "C" int caldb_SearchComponentListByAttendeeErrorCompare(CALDB_COMPONENT* c,
                                                               CALDB_COMPQUERYDATA* q) {
  if (!DeletedOk(c, q)) return 0;
  const CALDB_ORGANIZER* o = c->organizer;
  // The search text narrows the match only if an organizer exists and is someone else; then the
  // failing attendee must be the searched one. If the organizer is the searched one, any failing
  // attendee will do.
  const bool narrowed = !Empty(q->search) && o != nullptr &&
                        (o->caladdress == nullptr || strcmp(o->caladdress, q->search) != 0);
  for (unsigned i = 0; i < array_count(c->attendees); i++) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    if (a == nullptr || a->calid == nullptr || a->delivery_error == 0) continue;
    if (!narrowed || strcmp(a->calid, q->search) == 0) return 1;
  }
  return 0;
}
