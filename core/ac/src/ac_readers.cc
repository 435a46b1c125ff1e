// The component readers that fetch, store, delete and recurrence operations share.
#include "ac.h"
#include "caldb.h"
#include "compquery.h"
#include "internal/permit.h"
#include "strarray.h"

PERMIT_BINDS_OWN(ac_ReadCompsByComponentIDHelper);
PERMIT_BINDS_OWN(ac_ReadEvent);
PERMIT_BINDS_OWN(ac_FetchAllCompsWithUID);

namespace {

using permit::CompList;
using permit::kAllButCancel;
using permit::TextToTime;

constexpr uint32_t kEveryQuery = 0x800;
constexpr uint32_t kRecurring = 0x40000;
constexpr uint32_t kRecurringTables = 0x20000;

// A rid text wins over rid_time. With a null rid and time 0 the helper below asks for the master.
// A successful read without a component becomes 10000, so 0 from here means that *out is set.
int ReadOne(ac_store* store, CALDB_CALPROPS* calprops, const char* uid, const char* rid,
            int32_t rid_time, uint32_t flags, bool is_event, const char* tzid,
            CALDB_COMPONENT** out) {
  *out = nullptr;
  if (is_event) {
    CALDB_VEVENT* e = nullptr;
    int rc = rid != nullptr ? ac_ReadEvent(store, calprops, uid, rid, flags, &e, tzid)
                            : caldb_ReadEvent(nullptr, calprops, uid, rid_time, flags, &e);
    // Other code casts this pointer back to CALDB_VEVENT or CALDB_VTODO, so comp has to stay the
    // first member of both.
    if (rc == 0 && e != nullptr) *out = &e->comp;
    return rc == 0 && e == nullptr ? 10000 : rc;
  }
  CALDB_VTODO* t = nullptr;
  int32_t when = rid != nullptr ? TextToTime(rid, tzid) : rid_time;
  int rc = caldb_ReadToDo(nullptr, calprops, uid, when, flags, &t);
  if (rc == 0 && t != nullptr) *out = &t->comp;
  return rc == 0 && t == nullptr ? 10000 : rc;
}

// A new list holding c; 9 (with the log line, c freed) when none can be made.
int ListOf(CALDB_COMPONENT* c, bool is_event, array_t** out) {
  *out = array_new();
  if (*out == nullptr) {
    qzlog(nullptr, QZLOG_CRIT, "%s: Ran out of memory allocating %s.", permit::kAc,
          is_event ? "events" : "todos");
    caldb_FreeComponent(&c);
    return 9;
  }
  array_append(*out, c);
  return 0;
}

// Appends the instances named by the dates of list not yet in skip; false when one
// cannot be read.
bool ReadInstances(CALDB_CALPROPS* calprops, const char* uid, const array_t* dates,
                   const array_t* skip, uint32_t flags, bool is_event, array_t* out) {
  bool ok = true;
  for (unsigned int i = 0; i < array_count(dates); i++) {
    const char* date = strarray_elementat(dates, i);
    if (date == nullptr) continue;
    if (skip != nullptr && strarray_indexof(skip, date, 0) >= 0) continue;
    CALDB_COMPONENT* c = nullptr;
    if (ReadOne(nullptr, calprops, uid, nullptr, TextToTime(date, nullptr), flags, is_event,
                nullptr, &c) != 0 || c == nullptr) {
      // One unreadable date does not end the loop: the rest is still appended and only the result
      // turns false.
      ok = false;
      continue;
    }
    array_append(out, c);
  }
  return ok;
}

}  // namespace

extern "C" {

OVK_EXPORT int ac_ReadEvent(ac_store*, CALDB_CALPROPS* calprops, const char* uid,
                            const char* rid, uint32_t flags, CALDB_VEVENT** out,
                            const char* tzid) {
  return caldb_ReadEvent(nullptr, calprops, uid, rid != nullptr ? TextToTime(rid, tzid) : 0,
                         flags, out);
}

OVK_EXPORT int ac_ReadEventListByRange(ac_store*, CALDB_CALPROPS* calprops, const char*,
                                       const char*, CALDB_COMPQUERYDATA* query, array_t** out) {
  return caldb_QueryComponents(nullptr, calprops, 1003, query, out);
}

OVK_EXPORT int ac_FetchAllCompsWithUID(const char* uid, CALDB_CALPROPS* calprops, array_t** out,
                                       int is_event, uint32_t flags) {
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  // 0x818 contains kEveryQuery (0x800) plus the bits 0x10 and 0x8.
  q.options = flags | 0x818;
  q.uid = const_cast<char*>(uid);
  q.statemask = kAllButCancel;
  // Every failure, 10000 included, becomes 9 or 17, and an empty result is not checked for, so
  // callers must count the list.
  if (caldb_QueryComponents(nullptr, calprops, is_event ? 1000 : 2000, &q, out) != 0)
    return is_event ? 9 : 17;
  return 0;
}

OVK_EXPORT int ac_ReadCompsByComponentIDHelper(ac_store* store, CALDB_CALPROPS* calprops,
                                               const char* uid, const char* rid, int modifier,
                                               uint32_t statemask, array_t** out, int is_event,
                                               const char* tzid, uint32_t flags) {
  if (out == nullptr) return is_event ? 9 : 17;
  *out = nullptr;
  uint32_t f = flags | kEveryQuery;
  if (flags & kRecurring) {
    CALDB_COMPONENT* master = nullptr;
    // 0x20800 is kRecurringTables plus kEveryQuery. The latter is already in f, so this read
    // differs from the instance reads below by kRecurringTables.
    int rc = ReadOne(store, calprops, uid, nullptr, 0, f | 0x20800, is_event != 0, tzid, &master);
    if (rc != 0 || master == nullptr) return rc != 0 ? rc : 10000;
    // Both date lists belong to master. They stay usable below because *out keeps master alive; if
    // ListOf fails, master is freed and they must not be touched.
    array_t* internal = master->internalrdates;
    array_t* attendee = master->attendeerdates;
    if ((rc = ListOf(master, is_event != 0, out)) != 0) return rc;
    bool ok = ReadInstances(calprops, uid, internal, nullptr, f, is_event != 0, *out);
    // Dates already read from the internal list are skipped: internal {A, B} and attendee {B, C}
    // give master, A, B, C. The call stands left of && so that it runs even after the first pass
    // failed. On failure *out still holds what was read.
    ok = ReadInstances(calprops, uid, attendee, internal, f, is_event != 0, *out) && ok;
    return ok ? 0 : (is_event ? 9 : 17);
  }
  if (modifier == eCAL_TIME_REC_THISINSTANCE) {
    CALDB_COMPONENT* c = nullptr;
    int rc = ReadOne(store, calprops, uid, rid, 0, f, is_event != 0, tzid, &c);
    if (rc == 10000) return 10000;
    // Failures other than 10000 end as 0 with *out null, so a caller must test the list and not
    // just the code.
    if (rc != 0 || c == nullptr) return 0;
    return ListOf(c, is_event != 0, out);
  }
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  // A modifier that is neither future nor prior asks for both directions, thus for all instances.
  q.options = f | (modifier == eCAL_TIME_REC_THISANDFUTURE  ? CALDB_QUERY_FUTURE
                   : modifier == eCAL_TIME_REC_THISANDPRIOR ? CALDB_QUERY_PRIOR
                                                            : CALDB_QUERY_PRIOR | CALDB_QUERY_FUTURE);
  q.uid = const_cast<char*>(uid);
  q.rid = rid != nullptr ? TextToTime(rid, tzid) : 0;
  q.statemask = statemask;
  int id = (flags & kRecurringTables) ? (is_event ? 7000 : 7502) : (is_event ? 1000 : 2000);
  int rc = caldb_QueryComponents(nullptr, calprops, id, &q, out);
  if (rc != 0) return rc == 10000 ? 10000 : 9;
  // An empty result counts as not found, though *out may then be an empty list that still has to
  // be released.
  return array_count(*out) == 0 ? 10000 : 0;
}

}  // extern "C"
