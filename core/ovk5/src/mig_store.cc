// The migration access layer's writes into the target database DBH: components
// stored with their recurrence sets kept consistent (no access check, no scheduling
// entries, sequence numbers 0), deletions by id, and cancellations of a range.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "ac.h"
#include "ac_gse.h"
#include "ac_import.h"
#include "ac_reply.h"
#include "calargs.h"
#include "calib.h"
#include "caldb.h"
#include "calparser_comp.h"
#include "calparser_time.h"
#include "compquery.h"
#include "grantlist.h"
#include "iso8601.h"
#include "ovk5mig.h"
#include "ovk5recur.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "qzlog.h"
#include "strarray.h"
#include "internal/store_steps.h"

// Stores, deletes and cancels calendar components, with one working state per calendar. A store
// call reads its arguments into a MigCall, then gives each calendar a fresh MigCalendar: the
// stored component is looked up, the given one is added to a series, expanded or compared, and the
// resulting lists and master are written. A nonzero number in MigCalendar holds back the later
// steps and becomes that calendar's record. Stores and deletions by id share
// ac_WriteComponentsToDBandGSE, while range cancellation writes through ac_writeGSEHelper.
// gRewrite and gRid filter that shared writer, so the store call clears gRewrite on every exit.
OVK_EXPORT char* Rule = nullptr;

extern int sourceIs511;

// The access layer's helpers this edition shares.
extern "C" {
CALDB_COMPONENT* getExistingComponentAndFreeRestOfList(array_t** list, int32_t rid, int modifier);
void removeCompsFromList(array_t* list, const array_t* to_remove);
}

namespace {

// Every bit but bit 19 (0x80000). It is the mask given to each read by component id here and the
// statemask of the range query.
constexpr uint32_t kAllButCancel = 0xfff7ffffu;
constexpr int kPrefFilterPrivate = 26;

// While gRewrite is nonzero, the writer skips instances whose rid is neither 0 nor gRid. Masters
// and single components have rid 0 and so pass in either case.
int gRewrite = 0;
int32_t gRid = 0;

// Gives 0 for NULL, empty and unparsable text alike, so callers treat 0 as "no time" and cannot
// tell a bad text from an absent one.
int32_t TextToTime(const char* text, const char* tzid) {
  if (text == nullptr || *text == '\0') return 0;
  time_t t = 0;
  if (calparser_datez_to_timet(text, &t, nullptr, tzid) != 0) return 0;
  return static_cast<int32_t>(t);
}

bool Given(const char* s) { return s != nullptr && *s != '\0'; }

CALDB_COMPONENT* At(const array_t* list, unsigned int i) {
  return static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
}

// Types 0 and 10 become 10 and every other type becomes 11, so a second call changes nothing.
// StoredMaster accepts just these two types with rid 0, so a master written without this step
// would not be found again.
void MakeMaster(CALDB_COMPONENT* m) {
  m->type = (m->type == 0 || m->type == 10) ? 10 : 11;
  m->rid = 0;
  m->flags.master = 1;
}

void FreeList(array_t** list) { caldb_FreeList(list, 8); }

void AppendRecord(array_t* errors, ac_err* e) {
  if (e != nullptr) array_append(errors, e);
}

// The text of the component's original-start property, NULL without one.
const char* OriginalStart(const CALDB_COMPONENT* c) {
  // The result points into the property's own text and must not be freed or used after the
  // component is gone. The cut is at the last colon, so "X;P=a:20240105T090000Z" gives
  // "20240105T090000Z" even if a parameter holds a colon too.
  const char* x = getOriginalDtStartXToken(c->xprops);
  if (x == nullptr) return nullptr;
  const char* colon = strrchr(x, ':');
  return colon != nullptr ? colon + 1 : x;
}

// The stored master of uid's series (type 10 or 11), NULL when there is none.
CALDB_COMPONENT* StoredMaster(ac_store* store, CALDB_CALPROPS* props, const char* uid,
                              bool events, const char* tzid) {
  if (uid == nullptr) return nullptr;
  array_t* found = nullptr;
  ac_ReadCompsByComponentIDHelper(store, props, uid, nullptr, 1, kAllButCancel, &found, events,
                                  tzid, 0x20000);
  CALDB_COMPONENT* master = nullptr;
  for (unsigned int i = 0; master == nullptr && i < array_count(found); i++) {
    CALDB_COMPONENT* c = At(found, i);
    if (c != nullptr && c->rid == 0 && (c->type == 10 || c->type == 11)) {
      // Taken out of the list before FreeList runs, so the master survives and the caller owns it.
      array_removeat(found, i);
      master = c;
    }
  }
  FreeList(&found);
  return master;
}

void RemoveText(array_t* list, const char* text) {
  int i;
  // Searches again from the start after each removal, so duplicates of the text go too. The string
  // is freed before its slot is dropped, since afterwards the list no longer leads to it.
  while (list != nullptr && (i = strarray_indexof(list, text, 0)) >= 0) {
    free(strarray_elementat(list, static_cast<unsigned>(i)));
    array_removeat(list, static_cast<unsigned>(i));
  }
}

}  // namespace

extern "C" {

// Changes the listed components themselves as it writes them: the language is replaced by a fresh
// copy and the sequence set to 0, whatever the callers computed. The first failed write returns 14
// and leaves the rest unwritten, while those before it stay written. Otherwise the caller's result
// comes back unchanged, also for an empty list or a write_flag of 0.
OVK_EXPORT int ac_WriteComponentsToDBandGSE(int result, array_t* list, const char*,
                                            CALDB_CALPROPS* calprops, uint32_t, array_t*,
                                            ac_gse_err**, int write_flag, const char* language) {
  if (array_count(list) == 0 || write_flag == 0) return result;
  for (unsigned int i = 0; i < array_count(list); i++) {
    CALDB_COMPONENT* c = At(list, i);
    if (gRewrite && c->rid != 0 && c->rid != gRid) continue;
    free(c->language);
    c->language = language != nullptr ? strdup(language) : nullptr;
    c->sequence = 0;
    if (caldb_WriteComponent(DBH, calprops, c, 0) != 0) return 14;
  }
  return result;
}

// Works in two phases. First the matching components are read, their start and recurrence times
// noted as text, and the deletion made. Then the master is read, the noted starts are added to its
// exdates and the noted recurrence ids taken off its date lists, and it is written back if
// instances remain.
OVK_EXPORT int ovk_ac_DeleteCompsByComponentIDHelperGSE(ac_store* store, CALDB_CALPROPS* calprops,
                                                       const char* uid, const char* rid,
                                                       int modifier, int* count, int kind,
                                                       uint32_t sequence, int remove_mailto,
                                                       const char* tzid, uint32_t,
                                                       const char* language,
                                                       int force_new_reply) {
  array_t* found = nullptr;
  bool events = kind == 0;
  int rc = ac_ReadCompsByComponentIDHelper(store, calprops, uid, rid, modifier, kAllButCancel,
                                           &found, events, tzid, 0);
  if (rc != 0) {
    if (count != nullptr) *count = 0;
    FreeList(&found);
    return rc;
  }
  // A sequence of 0 asks for the next one after the first match: a stored 3 gives 4. The deletion
  // by id relies on this, as it passes 0.
  if (sequence == 0 && array_count(found) > 0) sequence = At(found, 0)->sequence + 1;
  ac_UpdateComponentListStateToCancelOrReplyDeleted(found, sequence, store, remove_mailto,
                                                    force_new_reply);
  array_t* starts = strarray_new();
  array_t* rids = strarray_new();
  // The texts are gathered now because the components are freed before the master is read. The
  // test i-- > 0 compares before it decrements, so an unsigned index ends cleanly at 0 and an
  // empty list is not entered.
  for (unsigned int i = array_count(found); i-- > 0;) {
    CALDB_COMPONENT* c = At(found, i);
    char text[32];
    if (const char* orig = OriginalStart(c)) {
      int32_t t = TextToTime(orig, nullptr);
      if (t != 0 && cal_time_timet_to_datez(t, text) == 0) strarray_append(starts, text);
    }
    if (c->rid != 0 && cal_time_timet_to_datez(c->rid, text) == 0) strarray_append(rids, text);
  }
  // Must come before FreeList, as the first match is handed over, and before the next read, which
  // is to see what the deletion left. Without a recurrence id the time passed is 0.
  caldb_DeleteComponent(DBH, calprops, kind, uid, TextToTime(rid, tzid), 0, At(found, 0));
  if (count != nullptr) *count = static_cast<int>(array_count(found));
  FreeList(&found);

  array_t* remaining = nullptr;
  ac_ReadCompsByComponentIDHelper(store, calprops, uid, nullptr, 4, kAllButCancel, &remaining,
                                  events, tzid, 0);
  array_t* masters = nullptr;
  // The flag is held at 0 for the master read alone and then put back. Any nonzero value returns
  // as 1.
  int was511 = sourceIs511;
  sourceIs511 = 0;
  rc = ac_ReadCompsByComponentIDHelper(store, calprops, uid, nullptr, 1, kAllButCancel, &masters,
                                       events, tzid, 0x20000);
  if (was511) sourceIs511 = 1;
  // A 10000 from the master read is turned into success, so a component without a series does not
  // make its deletion report an error.
  if (rc == 10000) rc = 0;
  CALDB_COMPONENT* master = At(masters, 0);
  if (master != nullptr && (master->type == 10 || master->type == 11)) {
    if (master->exdates == nullptr) master->exdates = strarray_new();
    master->sequence = sequence;
    for (unsigned int i = 0; i < array_count(starts); i++) {
      const char* text = strarray_elementat(starts, i);
      // The lookup keeps a start that is already excluded from being listed twice. Without the
      // exdate, the master's rules would still cover the deleted occurrence.
      if (strarray_indexof(master->exdates, text, 0) < 0) strarray_append(master->exdates, text);
    }
    for (unsigned int i = 0; i < array_count(rids); i++) {
      RemoveText(master->internalrdates, strarray_elementat(rids, i));
      RemoveText(master->attendeerdates, strarray_elementat(rids, i));
    }
    bool instances = false;
    for (unsigned int i = 0; i < array_count(remaining); i++)
      if (At(remaining, i)->rid != 0) instances = true;
    // The master is written back only while some component with a nonzero rid is left. With none,
    // the changes made to it above are dropped with the list.
    if (instances)
      ac_WriteComponentsToDBandGSE(0, masters, calprops != nullptr ? calprops->calid : nullptr,
                                   calprops, 0, nullptr, nullptr, 1, language);
  }
  FreeList(&masters);
  FreeList(&remaining);
  strarray_free_and_destroy(&starts);
  strarray_free_and_destroy(&rids);
  return rc;
}

}  // extern "C"

namespace {

// What one store call of this layer reads once.
struct MigCall : permit::StoreCall {
  CALDB_COMPONENT* comp = nullptr;
  int kind = 0;
  bool todo = false;
  int failure = 14;  // the calendar's failure number
  const char* language = nullptr;
  int expand_arg = 0;
  // Buffer handed to each expansion, whose text becomes a rebuilt master's rruntil. ReadMigCall
  // allocates it once, the call's calendars share it, and the store call frees it after its loop.
  char* until = nullptr;
};

// The working state of one calendar.
struct MigCalendar : permit::StoreCalendar {
  // 0 means carry on. The steps test it before they act, and its last value goes into the
  // calendar's record.
  int number = 0;
  CALDB_CALPROPS* props = nullptr;
  // The components this store writes first, owned here and freed by FreeCalendar. StoreInCalendar
  // also takes a list that is still NULL as the sign that a changed component has yet to be worked
  // out.
  array_t* list = nullptr;
  // The other stored components of the uid, with those in list taken out so that they are not
  // written a second time from their old state.
  array_t* all = nullptr;
  bool linked = false;
  // Starts as the given uid and is replaced by the stored component's own. It is kept as a copy
  // because ChangeInstances needs it after w.stored has been handed to TakeOverStored.
  std::string stored_uid;
};

// The stored component of a given recurrence id, a link left alone, a reply
// to nothing refused.
void LookUpStored(const MigCall& c, MigCalendar& w) {
  // Without a recurrence id nothing is looked up: w.stored stays NULL, and StoreInCalendar treats
  // the given component as new.
  if (w.number == 0 && c.rid != nullptr) {
    caldb_ReadCalProps(DBH, w.calid, &w.props);
    array_t* found = nullptr;
    int rc = ac_ReadCompsByComponentIDHelper(c.store, w.props, c.uid, c.rid, w.mod,
                                             kAllButCancel, &found, !c.todo, c.tzid, 0);
    if (rc != 0) printf("Read Error\n");
    // Counted before the next call takes the list apart. Several matches mark a series even if the
    // component picked has rid 0.
    if (array_count(found) > 1) w.recurring = true;
    w.stored = getExistingComponentAndFreeRestOfList(&found, c.rid_time, w.mod);
    FreeList(&found);
    // A failed read does not end the lookup by itself. Its code is weighed here with the store
    // type and with whether a component was found, and a nonzero answer becomes the number.
    int refusal = permit::StoreTypeRefusal(rc, c.storetype, w.stored != nullptr, false);
    if (refusal != 0) w.number = refusal;
  }
  if (w.number == 0 && w.stored != nullptr) {
    if (w.stored->rid != 0) w.recurring = true;
    w.stored_seq = w.stored->sequence;
    if (w.stored->uid != nullptr) w.stored_uid = w.stored->uid;
    if (w.stored->flags.link) {
      caldb_FreeComponent(&w.stored);
      w.number = c.todo ? 32 : 31;
      w.linked = true;
    }
  }
  if (w.number == 0 && w.stored == nullptr && c.method == 4) w.number = c.failure;
}

// A new instance of a stored series is written as an instance; the master is kept and
// lists it among its instances.
void AddInstanceToSeries(const MigCall& c, MigCalendar& w, CALDB_COMPONENT* held) {
  // A copy is needed because the caller's component serves every calendar of the call, while
  // whatever is in w.list is freed with this calendar.
  CALDB_COMPONENT* one = permit::CopyOf(w.newc);
  w.list = array_new();
  char text[32];
  if (held->internalrdates == nullptr) held->internalrdates = strarray_new();
  // Neither the copy nor the master has been handed to w yet, so both are freed here. The list
  // already belongs to w and is left to FreeCalendar.
  if (one == nullptr || w.list == nullptr || held->internalrdates == nullptr ||
      cal_time_timet_to_datez(c.rid_time, text) != 0) {
    caldb_FreeComponent(&one);
    caldb_FreeComponent(&held);
    w.number = c.failure;
    return;
  }
  one->rid = c.rid_time;
  array_append(w.list, one);
  w.state_word = one->state;
  if (strarray_indexof(held->internalrdates, text, 0) < 0)
    strarray_append(held->internalrdates, text);
  MakeMaster(held);
  // From here w owns the master, and WriteCalendar stores it after the instance list.
  w.master = held;
}

// A new component expanded into its instances, with the master of a series.
void ExpandNew(const MigCall& c, MigCalendar& w) {
  int n = 0;
  CALDB_COMPONENT* given = w.newc;
  // A failure is noted without returning, so any first component is still looked at. The number
  // then keeps StoreInCalendar from writing, and the list is freed as usual.
  if (urlencoded_expand_component_no_argv(&w.list, c.default_zone.c_str(), c.tzid, w.mod,
                                          w.rchange, c.kind, &given, c.expand_arg, 0, &n,
                                          c.until) != 0)
    w.number = c.failure;
  CALDB_COMPONENT* first = At(w.list, 0);
  if (first == nullptr) return;
  w.state_word = first->state;
  // One component with rid 0 is no series and gets no master. Three instances, or a single one
  // with a nonzero rid, do get one, built from the first and the count n.
  if (array_count(w.list) > 1 || first->rid != 0) {
    w.master = permit::MasterOfFirst(first, c.until, n);
    if (w.master == nullptr) {
      w.number = c.failure;
      return;
    }
    MakeMaster(w.master);
  }
}

// The changed component against the stored one.
void CompareChange(const MigCall& c, MigCalendar& w) {
  CALDB_COMPONENT* newc = w.newc;
  calparser_ResetAttendeeState(newc->attendees);
  bool sched = c.method == 1 || c.method == 2;
  if (sched) {
    newc->forcenewreply = isCriticalChange(w.stored, newc) ? 1 : 0;
    if (permit::GainsFirstRule(w.stored, newc)) {
      w.rchange = 1;
      w.recurring = true;
      newc->forcenewreply = 1;
      // The component has just become a series, so the whole of it is in question. Left at 1, the
      // modifier would meet rchange in InstancesAndMaster and the store would be refused with 14.
      w.mod = 4;
    }
  }
  // A method 4 store keeps the stored sequence and any other takes the next one: a stored 3 gives
  // 4. Under methods 1 and 2 a rebuilt series, or a moved start in ChangeInstances, raises it once
  // more, to 5.
  w.new_seq = c.method == 4 ? w.stored_seq : w.stored_seq + 1;
  if (sched) newc->sequence = w.stored_seq;
  // The comparison and the search for removed attendees both read w.stored, so they must come
  // before TakeOverStored, which is given the pointer itself.
  w.cmp = permit::CompareWithStored(w.stored, newc);
  getRemovedAttendees(w.stored, newc, &w.removed, 0);
  w.start_changed = permit::TakeOverStored(&w.stored, newc);
  w.state_word = newc->state;
}

// A changed rule set: the series expanded again, its master rebuilt.
void RebuildSeries(const MigCall& c, MigCalendar& w, int answer) {
  CALDB_COMPONENT* newc = w.newc;
  const bool events = !c.todo;
  // Without rules the component is no longer an instance of anything, so its recurrence id is
  // cleared before the expansion.
  if (!permit::HasRules(newc)) newc->rid = 0;
  int n = 0;
  CALDB_COMPONENT* given = newc;
  if (urlencoded_expand_component_no_argv(&w.list, c.default_zone.c_str(), c.tzid, w.mod,
                                          w.rchange, c.kind, &given, c.expand_arg, 0, &n,
                                          c.until) != 0)
    w.number = c.failure;
  if (w.mod == 4) {
    // The clearing flag is 1 here, so the master's date lists are emptied before the change is
    // applied: old dates need not fit the new expansion. The last argument also empties its rules
    // when haveRulesChanged answered 1 or 2.
    ac_FetchAndModifyMasterComponent(c.store, w.props, c.uid, newc, &w.master, events,
                                     w.start_changed, c.tzid, 0, 1, answer == 1 || answer == 2);
    if (w.master != nullptr) {
      free(w.master->rruntil);
      // The master gets its own copy, because it is freed with this calendar while c.until is used
      // again for the next one.
      w.master->rruntil = strdup(c.until);
      w.master->rcount = static_cast<uint32_t>(n);
    }
  }
  if (c.method == 1 || c.method == 2) {
    w.new_seq++;
    // A component left without rules is stored on its own, so the master is dropped before
    // WriteCalendar could write it.
    if (!permit::HasRules(newc)) caldb_FreeComponent(&w.master);
  }
  ac_FetchAllCompsWithUID(c.uid, w.props, &w.all, events, 0);
  removeCompsFromList(w.all, w.list);
}

// Rules unchanged: the stored instances that match changed, the master brought
// along.
void ChangeInstances(const MigCall& c, MigCalendar& w, int answer) {
  CALDB_COMPONENT* newc = w.newc;
  const bool events = !c.todo;
  array_t* dates = nullptr;
  // Besides the instance list this fills dates, which the modifier 1 branch below passes on to the
  // master update.
  ac_FetchAndModifyExistingCompsThatMatch(0, c.store, w.props, c.uid, c.rid, w.mod, &w.list, newc,
                                          events, w.start_changed, c.tzid, 0, &dates);
  // Modifier 4 changes the master with its date lists and rules kept, as the clearing flag is 0.
  // Modifier 1 changes one instance, so the master only takes up the dates. With 2 or 3 w.master
  // stays NULL and no master is written.
  if (w.mod == 4)
    ac_FetchAndModifyMasterComponent(c.store, w.props, c.uid, newc, &w.master, events,
                                     w.start_changed, c.tzid, 0, 0, answer == 1 || answer == 2);
  else if (w.mod == 1)
    ac_UpdateMasterWithNewExDateAndRDate(c.store, w.props, c.uid, newc, &w.master, events,
                                         w.start_changed, c.tzid, 0, dates, 0);
  strarray_free_and_destroy(&dates);
  if (w.master != nullptr) calparser_ResetAttendeeState(w.master->attendees);
  ac_UpdateRecurrenceFlags(c.store, w.props, c.uid, events, c.tzid, 0, &w.list);
  // The component is deleted at the recurrence id it was stored under before WriteCalendar writes
  // the moved one, since the write alone is not told of the old place.
  if (w.start_changed && (c.method == 1 || c.method == 2)) {
    caldb_DeleteComponent(DBH, w.props, c.kind, w.stored_uid.c_str(), c.rid_time, 0, nullptr);
    w.new_seq++;
  }
  if (c.method == 1 || c.method == 2) {
    ac_FetchAllCompsWithUID(c.uid, w.props, &w.all, events, 0);
    removeCompsFromList(w.all, w.list);
  }
}

// The list to write for a changed component, and its master.
void InstancesAndMaster(const MigCall& c, MigCalendar& w) {
  if (!w.recurring) {
    if (!permit::OneComponentList(w.newc, &w.list)) w.number = c.failure;
    return;
  }
  const bool events = !c.todo;
  // New rules concern the series, so they cannot go with a change to a single instance.
  if (w.rchange && w.mod == 1) w.number = 14;
  // Stays 0 when rchange was already set, as haveRulesChanged is then not asked. The master's
  // rules are in that case cleared only if the changed component's modflags name the rule or
  // exdate list.
  int answer = 0;
  if (w.number == 0 && !w.rchange && w.mod != 1) {
    answer = haveRulesChanged(c.store, w.props, c.uid, w.newc, events, w.start_changed, c.tzid, 0);
    // Answers 1 and 2 mean changed rules. Modifiers 2 and 3 reach only part of a series and are
    // refused with 14; otherwise the store turns into a rebuild with the start counted as moved.
    if (answer == 1 || answer == 2) {
      if (w.mod == 2 || w.mod == 3)
        w.number = 14;
      else
        w.rchange = 1, w.start_changed = true;
    } else if (permit::MovedTimeChangesSeries(answer, w.newc, events)) {
      w.rchange = 1;
      w.start_changed = true;
    }
  }
  // Method 4 never rebuilds: even with rchange set it goes to ChangeInstances, so a reply leaves
  // the expansion as stored.
  if (w.number == 0 && w.rchange && c.method != 4)
    RebuildSeries(c, w, answer);
  else if (w.number == 0)
    ChangeInstances(c, w, answer);
  if (w.master != nullptr) MakeMaster(w.master);
}

// Organizer's SENT-BY, sequences, and the writes: the new list, the other
// stored components, the master alone.
void WriteCalendar(const MigCall& c, MigCalendar& w) {
  if ((c.method == 1 || c.method == 2) && c.store != nullptr &&
      permit::ActsForOrganizer(w.list, c.login)) {
    ac_SetSentByOfOrganizerIfNecessary(w.list, c.store->mail);
    ac_SetSentByOfOrganizerIfNecessary(w.all, c.store->mail);
  }
  permit::UpdateSequences(w.new_seq, w.list, w.all, c.method, w.stored_seq, w.state_word, 0);
  // Still NULL when the call had no recurrence id, because LookUpStored then skipped its read.
  if (w.props == nullptr) caldb_ReadCalProps(DBH, w.calid, &w.props);
  int first = ac_WriteComponentsToDBandGSE(0, w.list, w.calid, w.props, 0, w.removed, nullptr, 1,
                                           c.language);
  // Runs even if the first list failed, and so does the master's write below. The results are
  // weighed together at the end.
  int others = ac_WriteComponentsToDBandGSE(0, w.all, w.calid, w.props, 0, w.removed, nullptr, 1,
                                            c.language);
  if (w.master != nullptr) {
    array_t* one = array_new();
    if (one != nullptr) {
      array_append(one, w.master);
      // The list owns the master now. Clearing the pointer keeps FreeCalendar from freeing it a
      // second time.
      w.master = nullptr;
      ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
          w.new_seq, one, c.method, w.stored_seq, w.state_word, 0);
      int m = ac_WriteComponentsToDBandGSE(0, one, w.calid, w.props, 0, w.removed, nullptr, 1,
                                           c.language);
      if (others == 0) others = m;
      FreeList(&one);
    } else if (others == 0) {
      others = c.failure;
    }
  }
  // The instance list's failure comes first, then that of the other components, then the master's:
  // 0, 0 and 14 give 14.
  w.number = first != 0 ? first : others;
}

// One calendar's store, its number in w.
void StoreInCalendar(const MigCall& c, MigCalendar& w) {
  LookUpStored(c, w);
  // A recurrence id with no stored component may still name a new instance of a known series, so
  // the master is looked for before the input is treated as wholly new.
  CALDB_COMPONENT* held = w.number == 0 && w.stored == nullptr && w.newc != nullptr &&
                                  c.rid_time != 0
                              ? StoredMaster(c.store, w.props, c.uid, !c.todo, c.tzid)
                              : nullptr;
  if (held != nullptr)
    AddInstanceToSeries(c, w, held);
  else if (w.number == 0 && w.stored == nullptr && w.newc != nullptr)
    ExpandNew(c, w);
  else if (w.number == 0 && w.stored != nullptr && w.newc != nullptr)
    CompareChange(c, w);
  // Nothing more after an error, a link or no difference.
  const bool proceed = w.number == 0 && !w.linked && w.cmp != 0 && w.newc != nullptr;
  // The two paths for a new component have normally filled the list by now, which leaves the
  // changed one to be worked out here.
  if (proceed && w.list == nullptr) InstancesAndMaster(c, w);
  // The number is tested again because InstancesAndMaster may have refused the change.
  if (proceed && w.number == 0) WriteCalendar(c, w);
}

// The given uid, recurrence id and zone (only without an argument list) and the
// work buffer: the number every calendar starts from (14 without the buffer, 62 for a
// change-only store without uid), else 0.
int ReadMigCall(MigCall& c, const char* uid_arg, const char* rid_arg, const char* tzid_arg) {
  // An early failure does not end the call. It becomes each calendar's starting number, which
  // skips the work but still gives every calendar its record.
  int early = 0;
  c.until = static_cast<char*>(calloc(18, 1));
  if (c.until == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s: %s: Failure in allocating space.", "ac",
          c.todo ? "storetodos" : "storeevents");
    early = 14;
  }
  if (!c.use_argv) {
    c.uid = Given(uid_arg) ? uid_arg : nullptr;
    c.rid = Given(rid_arg) ? rid_arg : nullptr;
    c.tzid = Given(tzid_arg) ? tzid_arg : nullptr;
  }
  if (c.storetype == 2 && c.uid == nullptr) early = 62;
  c.default_zone = permit::DomainZone(c.login, permit::kDefaultZone);
  if (c.rid != nullptr) {
    // Read after the zone is settled above, because the recurrence id's text is interpreted in it.
    c.rid_time = TextToTime(c.rid, c.tzid);
    gRid = c.rid_time;
  }
  // Modifier 3 never starts as a rule change. If haveRulesChanged later finds one,
  // InstancesAndMaster refuses it.
  if (c.modifier == 3) c.rchange = 0;
  return early;
}

// What one calendar's store leaves to free.
void FreeCalendar(MigCalendar& w) {
  // w.newc is left out on purpose: it is the caller's component, and the next calendar uses it
  // again.
  FreeList(&w.list);
  FreeList(&w.all);
  caldb_FreeComponent(&w.master);
  caldb_FreeComponent(&w.stored);
  caldb_FreeCalProps(&w.props);
  caldb_FreeList(&w.removed, 100);
}

}  // namespace

extern "C" {

OVK_EXPORT int ovk_ac_storecomponents_with_comp_or_argv(
    CALDB_COMPONENT* comp, char**, int use_argv, const char* uid_arg, const char* rid_arg,
    int modifier, int rchange, int method, const char* tzid_arg, array_t* calids, ac_store* store,
    char** out_uid, char** out_rid, int* out_modifier, array_t** errors, int kind,
    const char* language, int store_type, int expand_arg, int rewrite, char* rule) {
  gRewrite = rewrite;
  Rule = rule;
  MigCall c;
  c.comp = comp;
  c.use_argv = use_argv != 0;
  c.store = store;
  c.login = store != nullptr ? store->userid : nullptr;
  c.kind = kind;
  c.todo = kind != 0;
  c.failure = c.todo ? 15 : 14;
  *errors = array_new();
  if (*errors == nullptr) {
    // Reset on this exit as well, or the next write made by a deletion would still be filtered.
    gRewrite = 0;
    return c.failure;
  }
  c.language = language;
  c.storetype = store_type;
  c.expand_arg = expand_arg;
  c.method = method;
  c.modifier = modifier;
  c.rchange = rchange;
  const int early = ReadMigCall(c, uid_arg, rid_arg, tzid_arg);

  unsigned int count = array_count(calids);
  // Without a calendar list the loop runs once, and CalendarOfCall is told to take the calendar
  // from the store.
  const bool use_store = count == 0;
  if (use_store) count = 1;
  bool outputs_set = false;
  int number = 0;
  std::string last_calid;
  for (unsigned int idx = 0; idx < count; idx++) {
    MigCalendar w;
    w.number = early;
    w.calid = permit::CalendarOfCall(calids, idx, use_store, store);
    last_calid = w.calid != nullptr ? w.calid : "";
    // With an argument list there is no component, so StoreInCalendar finds nothing to write.
    w.newc = c.use_argv ? nullptr : comp;
    w.mod = c.modifier;
    w.rchange = c.rchange;
    w.stored_uid = c.uid != nullptr ? c.uid : "";
    StoreInCalendar(c, w);
    // The first calendar that produced a list sets the outputs, and later ones leave them alone.
    // This has to happen before FreeCalendar, as the uid belongs to the list's first component.
    if (!outputs_set && At(w.list, 0) != nullptr) {
      outputs_set = true;
      permit::SetStoredOutputs(At(w.list, 0)->uid, out_uid, out_rid, out_modifier);
    }
    FreeCalendar(w);
    // Overwritten by each calendar, so the return value and the closing record carry the last
    // one's number. With 14 for the first calendar and 0 for the second the call returns 0, and
    // the 14 is found in the first calendar's record.
    number = w.number;
    permit::AppendCalendarRecord(*errors, last_calid.c_str(), number, idx, kind, nullptr, nullptr);
  }
  free(c.until);
  permit::AppendClosingRecord(*errors, last_calid.c_str(), number, kind);
  gRewrite = 0;
  return number;
}

OVK_EXPORT int ovk_ac_storecomponents_with_comp(CALDB_COMPONENT* comp, const char* uid,
                                                const char* rid, int modifier, int rchange,
                                                int method, const char* tzid, array_t* calids,
                                                ac_store* store, char** out_uid, char** out_rid,
                                                int* out_modifier, array_t** errors, int kind,
                                                const char* language, int store_type,
                                                int expand_arg, int rewrite, char* rule) {
  return ovk_ac_storecomponents_with_comp_or_argv(comp, nullptr, 0, uid, rid, modifier, rchange,
                                                  method, tzid, calids, store, out_uid, out_rid,
                                                  out_modifier, errors, kind, language,
                                                  store_type, expand_arg, rewrite, rule);
}

// The request-argument form stores nothing in this edition.
OVK_EXPORT int ac_storecomponents(char**, array_t*, ac_store*, char**, char**, int*, array_t**,
                                  int, const char*) {
  return 0;
}

OVK_EXPORT int ovk_ac_deletecomponents_by_id(const char* calid, const char* uids, const char* rids,
                                             const char* modifiers, const char* tzid,
                                             ac_store* store, int comptype, int,
                                             const char* language) {
  const bool todo = comptype == 2;
  const char* name = todo ? "deletetodos_by_id" : "deleteevents_by_id";
  const int failure = comptype == 1 ? 6 : 16;
  if (calid == nullptr && store != nullptr) calid = store->defaultcalid;
  if (uids == nullptr || rids == nullptr || modifiers == nullptr) {
    qzlog(nullptr, QZLOG_WARNING, "%s: %s: Component Identifier(s) to delete incorrectly passed in.",
          "ac", name);
    return failure;
  }
  array_t* ul = nullptr;
  array_t* rl = nullptr;
  array_t* ml = nullptr;
  cal_parseutil_get_semicolon_array(uids, &ul);
  cal_parseutil_get_semicolon_array(rids, &rl);
  cal_parseutil_get_semicolon_array(modifiers, &ml);
  if (array_count(ul) != array_count(rl))
    qzlog(nullptr, QZLOG_WARNING, "%s: %s: UID list size different than RID list size", "ac", name);
  // The three lists are read side by side up to the shortest: 3 uids, 2 recurrence ids and 3
  // modifiers give 2 deletions. The size difference is logged, not refused.
  unsigned int n = array_count(ul);
  if (array_count(rl) < n) n = array_count(rl);
  if (array_count(ml) < n) n = array_count(ml);
  CALDB_CALPROPS* props = nullptr;
  int number = 0;
  for (unsigned int i = 0; i < n; i++) {
    const char* uid = strarray_elementat(ul, i);
    const char* rid = strarray_elementat(rl, i);
    int mod = cal_time_getModifier(strarray_elementat(ml, i));
    // An unknown modifier falls back to 1.
    if (mod < 1 || mod > 4) mod = 1;
    if (i == 0) caldb_ReadCalProps(DBH, calid, &props);
    int deleted = 0;
    int rc = ovk_ac_DeleteCompsByComponentIDHelperGSE(store, props, uid, Given(rid) ? rid : nullptr,
                                                      mod, &deleted, todo ? 1 : 0, 0, 0, tzid, 0,
                                                      language, 1);
    // With nothing deleted, 10000 is reported as 59 and any other code as the general failure;
    // otherwise the helper's own code stands. Each entry overwrites the number, so the last one's
    // is returned.
    number = deleted == 0 ? (rc == 10000 ? 59 : failure) : rc;
  }
  caldb_FreeCalProps(&props);
  strarray_free_and_destroy(&ul);
  strarray_free_and_destroy(&rl);
  strarray_free_and_destroy(&ml);
  return number;
}

// Cancels by rewriting: each component found in the range is moved to its cancelled or
// reply-deleted state and written through ac_writeGSEHelper, not removed from the database here.
// Calendars that fail the access check are skipped but still get a record.
OVK_EXPORT int ac_deletecomponents_by_range(const char* dtstart, const char* dtend,
                                            const char* tzid, array_t* calids, ac_store* store,
                                            int comptype, array_t** errors, const char* language,
                                            int force_new_reply) {
  const char* name = comptype == 1   ? "deleteevents_by_range"
                     : comptype == 2 ? "deletetodos_by_range"
                                     : "deletecomponents_by_range";
  const int failure = comptype == 1 ? 22 : comptype == 2 ? 23 : 21;
  *errors = array_new();
  if (*errors == nullptr) return 0;
  int32_t start = 0, end = 0;
  // Both ends are needed. If either is missing, start and end both stay 0.
  if (dtstart != nullptr && dtend != nullptr) {
    start = TextToTime(dtstart, nullptr);
    end = TextToTime(dtend, nullptr);
  }
  const char* login = store != nullptr ? store->userid : nullptr;
  int override = ac_isAdminOverrideAccessControl(store != nullptr ? store->adminflag : 0, login);
  unsigned int count = array_count(calids);
  bool use_store = count == 0;
  if (use_store) count = 1;
  int number = 0;
  std::string last;
  for (unsigned int i = 0; i < count; i++) {
    const char* calid = use_store ? (store != nullptr ? store->defaultcalid : nullptr)
                                  : strarray_elementat(calids, i);
    last = calid != nullptr ? calid : "";
    CALDB_CALPROPS* props = nullptr;
    int rc = acl_openCalendar_and_checkaccess_delete_method_command(nullptr, calid, login,
                                                                    nullptr, override, &props);
    if (rc != 0) {
      number = ac_log_checkaccess_state(rc, name, login, calid);
    } else {
      // True only if the preference is on and the login has no override and is neither a site
      // administrator nor an owner of this calendar. The query options below then differ.
      bool hidden =
          ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login,
                                                     kPrefFilterPrivate, 1) &&
          !(override || (login != nullptr && ovk_directory_login_is_site_admin(login)) ||
            ac_isPrimaryOwner(login, props) || ac_isOwner(login, props));
      CALDB_COMPQUERYDATA q;
      memset(&q, 0, sizeof q);
      q.start = start;
      q.end = end;
      q.statemask = kAllButCancel;
      q.tzid = const_cast<char*>(tzid);
      q.options = hidden ? 0x6000 : 0;
      for (int kindn = 0; kindn < 2; kindn++) {
        bool events = kindn == 0;
        if (events ? comptype == 2 : comptype == 1) continue;
        array_t* found = nullptr;
        if (caldb_QueryComponents(nullptr, props, events ? 1003 : 2003, &q, &found) != 0) {
          qzlog(nullptr, QZLOG_ERR,
                events ? "%s: %s: Failure in retreiving events from calendar \"%s\"."
                       : "%s: %s: Failure in retreiving todos from calendar \"%s\".",
                "ac", name, calid);
          number = failure;
        }
        for (unsigned int k = 0; k < array_count(found); k++) {
          CALDB_COMPONENT* c = At(found, k);
          // Decided as the cancel-or-reply update decides it (case-blind).
          bool originating = isOriginatingComponent(c) != 0;
          // Each component gets a list of its own because the update takes one sequence for a
          // whole list. An originating component at 3 is cancelled with 4, any other keeps its 3.
          array_t* one = array_new();
          if (one == nullptr) continue;
          array_append(one, c);
          ac_UpdateComponentListStateToCancelOrReplyDeleted(
              one, originating ? c->sequence + 1 : c->sequence, store, 0, force_new_reply);
          if (ac_writeGSEHelper(one, login, props, 0, nullptr, nullptr, language) != 0) {
            qzlog(nullptr, QZLOG_ERR, "%s: %s: Failure in deleting events from calendar \"%s\".",
                  "ac", name, calid);
            number = failure;
          }
          // Drops only the wrapper list. The component still belongs to found and is freed with it
          // after the loop.
          array_delete(one);
        }
        FreeList(&found);
      }
    }
    caldb_FreeCalProps(&props);
    AppendRecord(*errors, ac_err_new(last.c_str(), number, 1, 1, static_cast<int32_t>(i), 1, 1,
                                     comptype, 0, nullptr));
  }
  AppendRecord(*errors, ac_err_new(last.c_str(), number, 1, 0, 0, 1, 1, comptype, 0, nullptr));
  return number;
}

}  // extern "C"
