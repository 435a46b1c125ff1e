// The rules of the component queries: one compare function per rule, the common
// deleted, state-mask and transparency tests, and the filter rule of the range
// queries.

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "calparser_time.h"
#include "calprops.h"
#include "compquery.h"
#include "strarray.h"

namespace {

// Each compare function decides for one component whether it belongs to a query's result, and
// returns 1 or 0. It tests what its rule is about, such as a uid, a time range, alarms or a text,
// and combines this with shared tests for deletion, state and transparency. Which shared tests
// apply, and whether a range includes its end, differs from rule to rule. A bound of 0 leaves that
// side of a range open. Text tests go through caldb_StrFind, mostly in the query's match mode.
constexpr const char* kDefaultZone = "Africa/Casablanca";
constexpr int32_t kForever = 2147483647;

// The option lets deleted components in beside the others; it does not select deleted ones alone.
bool DeletedOk(const CALDB_COMPONENT* c, const CALDB_COMPQUERYDATA* q) {
  return !c->flags.tombstone || (q->options & CALDB_QUERY_DELETED) != 0;
}

bool StateOk(const CALDB_COMPONENT* c, const CALDB_COMPQUERYDATA* q) {
  if (q->statemask == 0) return true;
  // Method and state must each share a bit with the mask, so a nonzero mask with only one of its
  // halves filled matches nothing.
  return (CALDB_COMPSTATE_METHOD(c->state) & CALDB_COMPSTATE_METHOD(q->statemask)) != 0 &&
         (CALDB_COMPSTATE_STATE(c->state) & CALDB_COMPSTATE_STATE(q->statemask)) != 0;
}

// events_only: the test concerns type 0 alone.
bool TranspOk(const CALDB_COMPONENT* c, const CALDB_COMPQUERYDATA* q, bool events_only) {
  if ((q->options & CALDB_QUERY_FREEBUSY) == 0 || (c->flags2 & CALDB_FLAGS2_TRANSP) == 0)
    return true;
  return events_only && c->type != CALDB_COMP_EVENT;
}

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

// The cast follows the type: whatever is not an event or recurring event is read as a to-do, whose
// due time serves as its end.
int32_t EndOf(const CALDB_COMPONENT* c) {
  if (c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT)
    return reinterpret_cast<const CALDB_VEVENT*>(c)->end;
  return reinterpret_cast<const CALDB_VTODO*>(c)->due;
}

const CALDB_VTODO* Todo(const CALDB_COMPONENT* c) {
  return reinterpret_cast<const CALDB_VTODO*>(c);
}

// Touching a bound is not overlapping: for 100 to 200, a component from 50 to 100 is out, and so
// is one from 200 to 250. At least one bound must be nonzero, or the last test would compare with
// an end of 0.
bool Overlaps(int32_t start, int32_t end, int32_t s, int32_t e) {
  if (s != 0 && e != 0) return end > s && start < e;
  if (s != 0) return end > s;
  return start < e;
}

// The range widened for all-day components: start 0 when it would not be above 0,
// end 2147483647 when open or past it.
void Widen(int32_t s, int32_t e, int32_t* ws, int32_t* we) {
  // Computed in 64 bits, as a bound near either limit of int32_t would overflow.
  int64_t lo = static_cast<int64_t>(s) - CALDB_ALLDAY_SLACK;
  *ws = s == 0 || lo <= 0 ? 0 : static_cast<int32_t>(lo);
  int64_t hi = static_cast<int64_t>(e) + CALDB_ALLDAY_SLACK;
  *we = e == 0 || hi > kForever ? kForever : static_cast<int32_t>(hi);
}

// The date of t in zone `from`, at hhmmss, as a time in zone `to`; false when the
// conversion fails.
bool DayAt(int32_t t, const char* from, const char* hhmmss, const char* to, int32_t* out) {
  char text[32];
  calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", static_cast<time_t>(t),
                    from != nullptr ? from : kDefaultZone);
  // The six digits of the time are written at offsets 9 to 14, so a shorter text cannot be used.
  if (strlen(text) < 15) return false;
  memcpy(text + 9, hhmmss, 6);
  // Ends the text before the Z, which would mark it as UTC: yyyymmddT093000Z with 235900 becomes
  // yyyymmddT235900, a local time.
  text[15] = '\0';
  time_t converted = 0;
  if (calparser_datez_to_timet(text, &converted, nullptr, to != nullptr ? to : kDefaultZone) != 0)
    return false;
  *out = static_cast<int32_t>(converted);
  return true;
}

bool Find(const char* value, const char* subject, int mode) {
  // A missing field never matches, although caldb_StrFind calls two null texts equal.
  return subject != nullptr && caldb_StrFind(value, subject, mode);
}

// The keyword's length of name, without regard to case.
bool Named(const char* name, size_t n, const char* keyword) {
  size_t k = strlen(keyword);
  // A longer name counts as well: "summary2" is taken as "summary", while "sum" is not.
  return n >= k && strncasecmp(name, keyword, k) == 0;
}

// The filter of the range rules: "name=value"; a text without "=" is looked for
// everywhere "all" looks.
bool FilterOk(const CALDB_COMPONENT* c, const CALDB_COMPQUERYDATA* q) {
  if (Empty(q->search)) return true;
  // The first "=" splits: "summary=a=b" looks for "a=b" in the summary. A plain "lunch" becomes
  // name "all" with the whole text as value.
  const char* eq = strchr(q->search, '=');
  const char* name = eq != nullptr ? q->search : "all";
  size_t n = eq != nullptr ? static_cast<size_t>(eq - q->search) : 3;
  const char* value = eq != nullptr ? eq + 1 : q->search;
  int mode = q->matchmode;
  bool all = Named(name, n, "all");
  // Category, like class below, is searched only when named; "all" leaves both out.
  if (Named(name, n, "category") && caldb_StrArrayFind(value, c->categories, mode)) return true;
  if ((all || Named(name, n, "description")) && Find(value, c->description, mode)) return true;
  if ((all || Named(name, n, "summary")) && Find(value, c->summary, mode)) return true;
  if ((all || Named(name, n, "attendee")) && caldb_AttendeeFind(value, c->attendees, mode))
    return true;
  if ((all || Named(name, n, "organizer")) && caldb_OrganizerFind(value, c->organizer, mode))
    return true;
  // A component without a class is matched as "public".
  if (Named(name, n, "class") &&
      Find(value, c->compclass != nullptr ? c->compclass : "public", mode))
    return true;
  // A name that none of the tests knows ends here with no match.
  return (all || Named(name, n, "location")) && Find(value, c->location, mode);
}

}  // namespace

extern "C" int caldb_StrArrayFind(const char* text, const array_t* list, int mode) {
  for (unsigned i = 0; i < array_count(list); i++)
    if (Find(text, strarray_elementat(list, i), mode)) return 1;
  return 0;
}

extern "C" int caldb_AttendeeFind(const char* text, const array_t* attendees, int mode) {
  for (unsigned i = 0; i < array_count(attendees); i++) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(attendees, i));
    if (a != nullptr && (Find(text, a->caladdress, mode) || Find(text, a->calid, mode) ||
                         Find(text, a->cn, mode)))
      return 1;
  }
  return 0;
}

extern "C" int caldb_OrganizerFind(const char* text, const CALDB_ORGANIZER* o, int mode) {
  return o != nullptr &&
         (Find(text, o->caladdress, mode) || Find(text, o->userid, mode) || Find(text, o->cn, mode));
}

extern "C" int caldb_ReadComponentListByIDCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q) {
  if (c->uid == nullptr || q->uid == nullptr || strcmp(c->uid, q->uid) != 0) return 0;
  // rid 0 accepts every instance of the uid. With rid 100, the prior option accepts instances up
  // to 100 and the future option those from 100 on, both including 100 itself.
  bool rid_ok = q->rid == 0 || q->rid == c->rid ||
                ((q->options & CALDB_QUERY_PRIOR) && q->rid >= c->rid) ||
                ((q->options & CALDB_QUERY_FUTURE) && q->rid <= c->rid);
  return rid_ok && DeletedOk(c, q) && TranspOk(c, q, true);
}

extern "C" int caldb_ReadCompListByLastModifiedCompare(CALDB_COMPONENT* c,
                                                       CALDB_COMPQUERYDATA* q) {
  int32_t t = c->lastmod, s = q->start, e = q->end;
  // The start is included and the end is not: for 100 to 200, a change at 100 is in and one at 200
  // is out.
  bool in = (s == 0 || s <= t) && (e == 0 || t < e);
  return in && DeletedOk(c, q) && StateOk(c, q) && TranspOk(c, q, true);
}

extern "C" int caldb_ReadComponentListByAlarmRangeCompare(CALDB_COMPONENT* c,
                                                          CALDB_COMPQUERYDATA* q) {
  int32_t s = q->start, e = q->end;
  bool any = false;
  // One alarm in range is enough. A component without alarms never matches, even when no range is
  // given.
  for (unsigned i = 0; !any && i < array_count(c->alarms); i++) {
    auto* a = static_cast<const CALDB_VALARM*>(array_elementat(c->alarms, i));
    if (a == nullptr) continue;
    int32_t t = a->trigger;
    // The end counts only when both bounds are set: a trigger at 200 with end 200 is in when start
    // is 100, but out when start is 0.
    if (s != 0 && e != 0)
      any = s <= t && t <= e;
    else if (s != 0)
      any = s <= t;
    else if (e != 0)
      any = t < e;
    else
      any = true;
  }
  return any && DeletedOk(c, q) && TranspOk(c, q, true);
}

extern "C" int caldb_ReadEventListByRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q) {
  // A link skips every test below, the deleted and state tests included.
  if (c->flags.link) return 1;  // the link is followed later
  int32_t s = q->start, e = q->end;
  int32_t start = c->start, end = EndOf(c);
  if (s != 0 || e != 0) {
    bool in;
    if (c->flags.startdate) {
      int32_t ws, we;
      Widen(s, e, &ws, &we);
      in = Overlaps(start, end, ws, we);
      if (in) {
        // The widening only finds candidates: dates are days in the query's zone,
        // from 00:00:00 of the start date to 23:59:00 of the last day, and decide
        // (a date that cannot be converted keeps the widened match).
        int32_t ds, de;
        // The end is exclusive, so one second less falls on the last day: with 86400 to 172800 in
        // UTC, 172799 is still the day that began at 86400. Without a later end, the start day is
        // the last day.
        int32_t last = end > start ? end - 1 : start;
        if (DayAt(start, c->starttzid, "000000", q->tzid, &ds) &&
            DayAt(last, c->starttzid, "235900", q->tzid, &de))
          in = Overlaps(ds, de, s, e);
      }
    } else {
      in = Overlaps(start, end, s, e);
    }
    if (!in) return 0;
  }
  if (!FilterOk(c, q) || !DeletedOk(c, q)) return 0;
  if ((q->options & CALDB_QUERY_NO_MASTER) && c->flags.master) return 0;
  // Under the free/busy option a transparent component of any type is dropped here, not just an
  // event.
  return StateOk(c, q) && TranspOk(c, q, false);
}

extern "C" int caldb_ReadToDoListByRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q) {
  if (c->flags.link) return 1;
  int32_t s = q->start, e = q->end;
  if (s != 0 || e != 0) {
    int32_t due = Todo(c)->due;
    // Unless the to-do is dated by day, its due time is a single instant and both ends are equal.
    int32_t day_start = due, day_end = due;
    if (c->flags.startdate) {
      int32_t ws, we;
      Widen(s, e, &ws, &we);
      // Only a due date near the range is converted into a whole day; any other keeps its plain
      // due time for the tests below.
      if ((ws == 0 || due >= ws) && due < we) {
        int32_t ds, de;
        if (DayAt(due, c->starttzid, "000000", q->tzid, &ds) &&
            DayAt(due, c->starttzid, "235900", q->tzid, &de)) {
          day_start = ds;
          day_end = de;
        }
      }
    }
    int32_t done = Todo(c)->completed;
    int32_t t0 = c->start;
    bool open = done == 0;
    bool in;
    // An open to-do stays in however long it is overdue: for 100 to 200, one due at 50 is in.
    // Completed at 60 and started at 40, the same to-do is out, since its due, completion and
    // start all lie before 100. Unlike for events, a time equal to a bound is in.
    if (s != 0 && e != 0) {
      in = (open && day_start <= e) || (s <= day_end && day_start <= e) ||
           (s <= done && done <= e) || (s <= t0 && t0 <= e) || (t0 <= s && day_start >= e);
    } else if (s != 0) {
      in = s <= day_end || s <= done || s <= t0;
    } else {
      in = open || day_start <= e || done <= e || t0 <= e;
    }
    if (!in) return 0;
  }
  return DeletedOk(c, q) && FilterOk(c, q) && StateOk(c, q);
}

extern "C" int caldb_SearchComponentListCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q) {
  // Without a search text the component matches at once, before the deleted, state and
  // transparency tests.
  if (Empty(q->search)) return 1;
  int mode = q->matchmode;
  bool found = Find(q->search, c->summary, mode) || Find(q->search, c->description, mode) ||
               Find(q->search, c->location, mode);
  return found && StateOk(c, q) && DeletedOk(c, q) && TranspOk(c, q, true);
}

extern "C" int caldb_SearchComponentListByAttendeeErrorCompare(CALDB_COMPONENT* c,
                                                               CALDB_COMPQUERYDATA* q) {
  if (!DeletedOk(c, q)) return 0;
  const CALDB_ORGANIZER* o = c->organizer;
  for (unsigned i = 0; i < array_count(c->attendees); i++) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    // Only attendees with an address and a recorded delivery error are considered.
    if (a == nullptr || a->caladdress == nullptr || a->delivery_error == 0) continue;
    // The search text must equal the organizer's or this attendee's address, case included.
    // Without a search text or an organizer address, the delivery error alone is enough.
    if (Empty(q->search) || o == nullptr || o->caladdress == nullptr ||
        strcmp(o->caladdress, q->search) == 0 || strcmp(a->caladdress, q->search) == 0)
      return 1;
  }
  return 0;
}

extern "C" int caldb_DeleteEventsByRangeCompare(CALDB_COMPONENT* c, CALDB_COMPQUERYDATA* q) {
  int32_t s = q->start, e = q->end;
  // The component must lie wholly inside the range, bounds included: for 100 to 200, one from 100
  // to 200 matches, but one from 150 to 250 does not, though it overlaps.
  bool in = (s == 0 || c->start >= s) && (e == 0 || EndOf(c) <= e);
  return in && StateOk(c, q) && DeletedOk(c, q) && TranspOk(c, q, false);
}

extern "C" int caldb_DeleteToDosByCompletedRangeCompare(CALDB_COMPONENT* c,
                                                        CALDB_COMPQUERYDATA* q) {
  int32_t s = q->start, e = q->end;
  // The completion time is tested only when both bounds are set; with one or none, only the
  // deleted and state tests decide. An open to-do, with completion 0, is outside any range that
  // starts above 0.
  if (s != 0 && e != 0) {
    int32_t done = Todo(c)->completed;
    if (done < s || done > e) return 0;
  }
  return DeletedOk(c, q) && StateOk(c, q);
}
