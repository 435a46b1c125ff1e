// The steps of storing a component that libpermit's store engine and libledgerbase's
// migration store take alike. Each library compiles them into its own files (internal
// linkage), so that their calls reach that library's own operations.
#pragma once

#include <strings.h>

#include <string>

#include "ac_gse.h"
#include "ac_recur_steps.h"
#include "calerr.h"
#include "calparser_comp.h"
#include "internal/store.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "strarray.h"

namespace permit {
namespace {

// The values of one store call that both layers read once.
struct StoreCall {
  ac_store* store = nullptr;
  const char* login = nullptr;
  const char* uid = nullptr;
  const char* rid = nullptr;
  const char* tzid = nullptr;
  int32_t rid_time = 0;
  int modifier = 0, rchange = 0, method = 0, storetype = 0;
  bool use_argv = false;
  std::string default_zone;
};

// The working state of one calendar that both layers keep.
struct StoreCalendar {
  const char* calid = nullptr;
  CALDB_COMPONENT* stored = nullptr;
  CALDB_COMPONENT* newc = nullptr;  // the new version
  CALDB_COMPONENT* master = nullptr;
  array_t* removed = nullptr;  // attendees the change drops
  bool recurring = false, start_changed = false;
  int cmp = 1;  // calparser_CompareComponent of the stored and the new version
  uint32_t stored_seq = 0, new_seq = 0, state_word = 0;
  int mod = 0, rchange = 0;
};

// The domain preference "timezone" of the login's domain, fallback when it has none.
inline std::string DomainZone(const char* login, const char* fallback) {
  constexpr int kPrefTimezone = 54;
  char* pref = ovk_directory_get_domain_pref_string_login(ovk_directory_get_pref_global(), login,
                                                          kPrefTimezone, nullptr);
  std::string zone = pref != nullptr && *pref != '\0' ? pref : fallback;
  free(pref);
  return zone;
}

// The idx-th calendar of the call: the session's calendar when the list is empty.
inline const char* CalendarOfCall(array_t* calids, unsigned int idx, bool session,
                                  const ac_store* store) {
  if (session) return store != nullptr ? store->defaultcalid : nullptr;
  return strarray_elementat(calids, idx);
}

inline CALDB_COMPONENT* CopyOf(const CALDB_COMPONENT* c) {
  CALDB_COMPONENT* copy = nullptr;
  if (c == nullptr || calparser_copyConstructorComponent(c, &copy) != 0) return nullptr;
  return copy;
}

// The result of the store type after a read that answered rc: 62 when a change-only
// store finds nothing, 63 when a create-only store finds the uid held; else 0.
inline int StoreTypeRefusal(int rc, int storetype, bool found, bool taken) {
  if (rc != 0 && rc != 10000) return 0;
  if (storetype == 2 && !found) return 62;
  if (storetype == 1 && (found || taken)) return 63;
  return 0;
}

// The master of an expanded series: a copy of its first instance with the expansion's
// recurrence-until text and count (the caller marks it as a master). NULL when memory
// runs out.
inline CALDB_COMPONENT* MasterOfFirst(const CALDB_COMPONENT* first, const char* until,
                                      int count) {
  CALDB_COMPONENT* master = CopyOf(first);
  if (master == nullptr) return nullptr;
  Replace(&master->rruntil, until);
  master->rcount = static_cast<uint32_t>(count);
  return master;
}

// *list: a new list of one copy of c, as a single component (recurrence id 0). false
// when memory runs out.
inline bool OneComponentList(const CALDB_COMPONENT* c, array_t** list) {
  CALDB_COMPONENT* one = CopyOf(c);
  if (one == nullptr || (*list = array_new()) == nullptr) {
    caldb_FreeComponent(&one);
    return false;
  }
  one->rid = 0;
  array_append(*list, one);
  return true;
}

// The new version of a master or single component gives it its first RRULE or RDATE.
inline bool GainsFirstRule(const CALDB_COMPONENT* stored, const CALDB_COMPONENT* changed) {
  return stored->rid == 0 &&
         ((array_count(stored->rrules) == 0 && array_count(changed->rrules) > 0) ||
          (array_count(stored->rdates) == 0 && array_count(changed->rdates) > 0));
}

// calparser_CompareComponent of the stored and the new version; when only alarms,
// X-properties or the sequence differ (2), the new one keeps the stored state and
// sequence.
inline int CompareWithStored(const CALDB_COMPONENT* stored, CALDB_COMPONENT* changed) {
  int cmp = calparser_CompareComponent(stored, changed);
  if (cmp == 2) {
    changed->state = stored->state;
    changed->sequence = stored->sequence;
  }
  return cmp;
}

// Ends the comparison with the stored version: carries its original start over when
// the new one has none, marks the fields that differ and frees it. true when the start
// moved.
inline bool TakeOverStored(CALDB_COMPONENT** stored, CALDB_COMPONENT* changed) {
  const bool moved = changed->start != (*stored)->start;
  if (!hasOriginalDtStartXToken(changed->xprops))
    if (const char* x = getOriginalDtStartXToken((*stored)->xprops))
      calparser_addStringToPropertyArray(&changed->xprops, x);
  calparser_getComponentModFields(*stored, changed, changed->type);
  caldb_FreeComponent(stored);
  return moved;
}

// haveRulesChanged's answer 3 to 5 (start, end, due of the master differ) changes the
// series when that field of the new version is marked changed.
inline bool MovedTimeChangesSeries(int answer, const CALDB_COMPONENT* changed, bool is_event) {
  return (answer == 3 && (changed->modflags & CALDB_MOD_DTSTART)) ||
         (answer == 4 && is_event && (changed->modflags & CALPARSER_MOD_DTEND)) ||
         (answer == 5 && !is_event && (changed->modflags & CALPARSER_MOD_DUE));
}

// The first component of the list is written into a calendar whose id does not begin
// with the login: the login acts for its organizer.
inline bool ActsForOrganizer(const array_t* list, const char* login) {
  const CALDB_COMPONENT* first = CompAt(list, 0);
  if (first == nullptr || login == nullptr) return false;
  return strncasecmp(first->calid != nullptr ? first->calid : "", login, strlen(login)) != 0;
}

// The sequence numbers and states of the new list and of the other stored components.
inline void UpdateSequences(uint32_t new_seq, array_t* list, array_t* all, int method,
                            uint32_t stored_seq, uint32_t state_word, int option) {
  ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
      new_seq, list, method, stored_seq, state_word, option);
  ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
      new_seq, all, method, stored_seq, state_word, option);
}

// The outputs after the first calendar that wrote something: uid, no recurrence id,
// all instances.
template <typename Rid>
void SetStoredOutputs(const char* uid, char** out_uid, Rid* out_rid, int* out_modifier) {
  if (out_uid != nullptr) *out_uid = Dup(uid);
  if (out_rid != nullptr) *out_rid = Rid{};
  if (out_modifier != nullptr) *out_modifier = 4;
}

// One calendar's error record (its double bookings taken into it), and the closing
// record of the call.
inline void AppendCalendarRecord(array_t* errors, const char* calid, int result,
                                 unsigned int idx, int kind, ac_gse_err* gse,
                                 array_t** conflicts) {
  ac_err* e = ac_err_new(calid, result, 1, 1, static_cast<int32_t>(idx), 0, 0, kind, 0, gse);
  if (e == nullptr) return;
  if (conflicts != nullptr) {
    e->list = *conflicts;
    *conflicts = nullptr;
  }
  array_append(errors, e);
}
inline void AppendClosingRecord(array_t* errors, const char* calid, int result, int kind) {
  ac_err* e = ac_err_new(calid, result, 1, 0, 0, 0, 0, kind, 0, nullptr);
  if (e != nullptr) array_append(errors, e);
}

}  // namespace
}  // namespace permit
