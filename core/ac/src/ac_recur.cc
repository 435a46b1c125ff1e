// Recurrence consistency: master updates for changed instances, the comparison of a
// change with the stored master, matching instances, sequence numbers and attendee
// states of a series. libledgerbase compiles this file too (its reads then reach its
// own ac_ReadCompsByComponentIDHelper).
#include <string>

#include "ac_gse.h"
#include "ac_import.h"
#include "ac_recur.h"
#include "calib.h"
#include "calparser_comp.h"
#include "compcmp.h"
#include "internal/store.h"
#include "iso8601.h"
#include "strarray.h"

// Compares a changed component with the stored master of its series and carries the change over to
// the master or to the stored instances. ReadMaster is the shared way to the master; the instance
// step calls ac_ReadCompsByComponentIDHelper itself with the caller's modifier. The results are
// changed in memory and handed back, and nothing is written to the store here. In the instance
// step the old starts must be collected before the change is applied, because applying it can
// overwrite them.
PERMIT_BINDS_OWN(haveRulesChanged);
PERMIT_BINDS_OWN(ac_UpdateMasterWithNewExDateAndRDate);
PERMIT_BINDS_OWN(ac_UpdateRecurrenceFlags);
PERMIT_BINDS_OWN(ac_FetchAndModifyExistingCompsThatMatch);
PERMIT_BINDS_OWN(ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary);

namespace permit {
namespace {

void SetEndOrDue(CALDB_COMPONENT* to, const CALDB_COMPONENT* from) {
  if (to->type == CALDB_COMP_EVENT || to->type == CALDB_COMP_RECURRING_EVENT)
    reinterpret_cast<CALDB_VEVENT*>(to)->end = EndOrDue(from);
  else if (to->type == CALDB_COMP_TODO || to->type == CALDB_COMP_RECURRING_TODO)
    reinterpret_cast<CALDB_VTODO*>(to)->due = EndOrDue(from);
}

}  // namespace

// Not found (10000) becomes 0, so 0 does not promise a master: callers take element 0 of the list
// and test it for null.
int ReadMaster(ac_store* store, CALDB_CALPROPS* calprops, const char* uid, int is_event,
               const char* tzid, uint32_t flags, CompList* out) {
  int rc = ac_ReadCompsByComponentIDHelper(store, calprops, uid, nullptr,
                                           eCAL_TIME_REC_THISINSTANCE, kAllButCancel, out->out(),
                                           is_event, tzid, flags | PERMIT_MASTER_READ_FLAGS);
  return rc == 10000 ? 0 : rc;
}

// Works on m in place and then hands out a separate copy in *master. 3 means that a copy or the
// array could not be made; *master is then untouched, but m may already carry the change.
int ModifyMaster(CALDB_COMPONENT* m, const CALDB_COMPONENT* changed, int time_changed,
                 CALDB_COMPONENT** master) {
  // The changed fields are marked on a copy: the caller's component stays as given.
  CALDB_COMPONENT* marked = nullptr;
  if (calparser_copyConstructorComponent(changed, &marked) != 0 || marked == nullptr) return 3;
  // The marks come from comparing the old m with the change, so this has to run before the list
  // calls below alter m.
  calparser_getComponentModFields(m, marked, marked->type);
  // The modify calls take a list, so m is wrapped in one of a single element.
  array_t* one = array_new();
  if (one == nullptr) {
    caldb_FreeComponent(&marked);
    return 3;
  }
  array_append(one, m);
  if (IsEvent(m))
    calparser_ModifyRecurringEventList(one, reinterpret_cast<const CALDB_VEVENT*>(marked),
                                       time_changed, 0);
  else
    calparser_ModifyRecurringTodoList(one, reinterpret_cast<const CALDB_VTODO*>(marked),
                                      time_changed, 0);
  // Only the array may go here: m is still used below and belongs to the caller.
  array_delete(one);
  if (time_changed) {
    m->start = marked->start;
    // A master of a recurring type takes just the new start here and keeps the end or due that the
    // list call left in it.
    if (m->type == CALDB_COMP_EVENT || m->type == CALDB_COMP_TODO) SetEndOrDue(m, marked);
    // Runs after the new start is in place, since it works on m itself.
    changeXOrigDtStart(m);
  }
  caldb_FreeComponent(&marked);
  CALDB_COMPONENT* built = nullptr;
  if (calparser_copyConstructorComponent(m, &built) != 0 || built == nullptr) return 3;
  // A master carries recurrence id 0, the same value the readers use to ask for it.
  built->rid = 0;
  *master = built;
  return 0;
}

}  // namespace permit

using namespace permit;

extern "C" {

OVK_EXPORT int haveRulesChanged(ac_store* store, CALDB_CALPROPS* calprops, const char* uid,
                                const CALDB_COMPONENT* c, int events, int /*start_changed*/,
                                const char* tzid, uint32_t flags) {
  if (c == nullptr) return 0;
  CompList list;
  ReadMaster(store, calprops, uid, events, tzid, flags, &list);
  const CALDB_COMPONENT* m = CompAt(list.get(), 0);
  // The read's code is dropped, so a failed read is treated like a series without a stored master:
  // rules on the component itself then count as new.
  if (m == nullptr) {
    if (array_count(c->rrules) > 0) return 1;
    if (array_count(c->exrules) > 0) return 2;
    return 0;
  }
  // Where the constant is set, a master without the whole-series flag reports no change at all,
  // not even for a moved start.
  if (PERMIT_RULES_NEED_WHOLE_SERIES && (m->flags2 & kFlags2WholeSeries) == 0) return 0;
  if (RulesChangeHelper(m->rrules, c->rrules, 1)) return 1;
  if (RulesChangeHelper(m->exrules, c->exrules, 1)) return 2;
  if (m->start != c->start) return 3;
  if (m->type == CALDB_COMP_RECURRING_EVENT && EndOrDue(m) != EndOrDue(c)) return 4;
  if (m->type == CALDB_COMP_RECURRING_TODO && EndOrDue(m) != EndOrDue(c)) return 5;
  return 0;
}

OVK_EXPORT int ac_UpdateMasterWithNewExDateAndRDate(ac_store* store, CALDB_CALPROPS* calprops,
                                                    const char* uid,
                                                    const CALDB_COMPONENT* instance,
                                                    CALDB_COMPONENT** master, int is_event,
                                                    int /*master_option*/, const char* tzid,
                                                    uint32_t flags, const array_t* dates,
                                                    int attendee_lists) {
  if (master == nullptr) return 0;
  *master = nullptr;
  CompList read;
  int rc = ReadMaster(store, calprops, uid, is_event, tzid, flags, &read);
  CALDB_COMPONENT* m = CompAt(read.get(), 0);
  // A missing master gives 0 with *master null, so callers must test the pointer as well.
  if (rc != 0 || m == nullptr) return rc;
  CALDB_COMPONENT* copy = nullptr;
  if (calparser_copyConstructorComponent(m, &copy) != 0 || copy == nullptr) return 3;
  // The copy is independent, so the list that was read can be released before the copy is changed.
  read.Reset();
  rc = calparser_ModifyMasterEventExDateRDate(&copy, instance, dates, attendee_lists);
  // 1 is accepted like 0. After other codes the copy no longer exists, so it is neither freed nor
  // handed out.
  if (rc != 0 && rc != 1) return rc;  // the copy is gone (out of memory)
  *master = copy;
  return 0;
}

OVK_EXPORT void ac_UpdateRecurrenceFlags(ac_store* store, CALDB_CALPROPS* calprops,
                                         const char* uid, int is_event, const char* tzid,
                                         uint32_t flags, array_t** list) {
  if (list == nullptr) return;
  CompList read;
  // Without a readable master there is nothing to compare with, and the components keep the marks
  // they had.
  if (ReadMaster(store, calprops, uid, is_event, tzid, flags, &read) != 0) return;
  const CALDB_COMPONENT* m = CompAt(read.get(), 0);
  if (m == nullptr) return;
  for (unsigned int i = 0; i < array_count(*list); i++)
    if (CALDB_COMPONENT* c = CompAt(*list, i)) calparser_getComponentModFields(m, c, c->type);
}

OVK_EXPORT int ac_FetchAndModifyExistingCompsThatMatch(int start_result, ac_store* store,
                                                       CALDB_CALPROPS* calprops, const char* uid,
                                                       const char* rid, int modifier,
                                                       array_t** instances,
                                                       const CALDB_COMPONENT* changed,
                                                       int is_event, int time_changed,
                                                       const char* tzid, uint32_t flags,
                                                       array_t** starts) {
  int rc = start_result;
  if (instances == nullptr) return rc;
  // Without a uid nothing is read: the list already in *instances is changed as it stands,
  // unsorted, and start_result comes back.
  if (uid != nullptr) {
    rc = ac_ReadCompsByComponentIDHelper(store, calprops, uid, rid, modifier, kAllButCancel,
                                         instances, is_event, tzid, flags);
    if (*instances != nullptr)
      array_qsort(*instances, is_event ? comp_util_vEvent_compare : comp_util_vTodo_compare);
  }
  if (changed == nullptr) return rc;
  if (time_changed && starts != nullptr) {
    *starts = strarray_new();
    // Runs from the end of the sorted list, so starts of 10:00, 11:00 and 12:00 are stored as
    // 12:00, 11:00, 10:00. This has to come before the modify call, which may move the starts. If
    // the array could not be made, the loop is skipped.
    for (unsigned int i = array_count(*instances); i-- > 0 && *starts != nullptr;) {
      char text[32];
      if (CALDB_COMPONENT* c = CompAt(*instances, i); c != nullptr &&
                                                       cal_time_timet_to_datez(c->start, text) == 0)
        strarray_append(*starts, text);
    }
  }
  // Old attendee states are reset before the change is applied, so that states set by the change
  // are not wiped afterwards.
  for (unsigned int i = 0; i < array_count(*instances); i++)
    if (CALDB_COMPONENT* c = CompAt(*instances, i)) calparser_ResetAttendeeState(c->attendees);
  if (*instances != nullptr) {
    int single = modifier == eCAL_TIME_REC_THISINSTANCE ? 1 : 0;
    if (IsEvent(changed))
      calparser_ModifyRecurringEventList(*instances, reinterpret_cast<const CALDB_VEVENT*>(changed),
                                         time_changed, single);
    else
      calparser_ModifyRecurringTodoList(*instances, reinterpret_cast<const CALDB_VTODO*>(changed),
                                        time_changed, single);
  }
  return rc;
}

OVK_EXPORT void ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
    uint32_t sequence, array_t* list, int kind, uint32_t old_sequence, uint32_t state,
    int option) {
  if (kind != 1 && kind != 2) return;
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = CompAt(list, i);
    if (c == nullptr) continue;
    // A sequence is raised but never lowered. With sequence 3 and old_sequence 2, a component at 5
    // stays at 5, yet its state is still set because 3 exceeds 2.
    if (sequence > c->sequence) c->sequence = sequence;
    if (sequence > old_sequence) {
      c->state = state;
      // The attendees receive c->sequence, so the raise above must come first.
      if (SetsAttendeeStates(c))
        calparser_setAttendeesState(c->attendees, state, 0, PERMIT_ASKS_NEW_REPLIES(c),
                                    c->sequence, c->organizer, option);
    }
  }
}

}  // extern "C"
