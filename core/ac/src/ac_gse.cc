// Scheduling writes: the hand-over to the scheduling method objects, removal messages,
// the choice between a store write and a scheduling write, and the deletions by uid
// and recurrence id.
#include <strings.h>

#include <string>
#include <vector>

#include "ac_gse.h"
#include "caldb.h"
#include "calib.h"
#include "calparser_comp.h"
#include "internal/permit.h"
#include "iso8601.h"
#include "strarray.h"

namespace permit {

// Writes component lists either straight to the store or through the scheduling hand-over, and
// builds the deletions by uid and recurrence id on top. A deletion reads the matching components,
// has their state turned into a cancel or a deleted reply, and passes them to ac_writeGSEHelper,
// which takes the method from the first component. The second deletion routine then reads the
// series again and brings its master in line with what was removed. States must therefore be set
// before a list is handed over.
constexpr uint32_t kPublishPending = 0x00010001u;
constexpr uint32_t kPublishCompleted = 0x00010002u;
constexpr uint32_t kRequestPending = 0x00020001u;
// The upper 16 bits hold the method and the lower 16 the status, as ac_UpdateComponentState
// composes them: 0x00200001 is method 32 with status 1.
constexpr uint32_t kRemovePending = 0x00200001u;

CALDB_COMPONENT* At(const array_t* list, unsigned int i) {
  return static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
}

// The deletion routines' code of a scheduling write.
int DeletionCode(int write) {
  // Other codes pass through unchanged, 0 included. The code -5011, which
  // ac_WriteComponentsToDBandGSE turns into 40, is not translated here.
  if (write == 10000) return 59;
  if (write == 10011) return 6;
  return write;
}

// Removes every entry equal to text.
void RemoveAll(array_t* list, const char* text) {
  // Runs from the end so that a removal does not shift entries still to be visited; the test
  // before the decrement also ends the unsigned count properly on an empty list.
  for (unsigned int i = array_count(list); i-- > 0;) {
    char* s = strarray_elementat(list, i);
    if (s != nullptr && strcmp(s, text) == 0) {
      free(s);
      array_removeat(list, i);
    }
  }
}

}  // namespace permit

using namespace permit;

PERMIT_BINDS_OWN(ac_WriteComponentsToDBandGSE);

extern "C" {

// The first component's state stands for the whole list, so components of different methods should
// not be mixed in one call. An empty list is a success without a write.
OVK_EXPORT int ac_writeGSEHelper(array_t* components, const char* login, CALDB_CALPROPS* calprops,
                                 uint32_t flags, array_t* removed, ac_gse_err** error,
                                 const char* source) {
  if (array_count(components) == 0) return 0;
  for (unsigned int i = 0; i < array_count(components); i++)
    if (CALDB_COMPONENT* c = At(components, i)) Replace(&c->wire_str1, source);
  CALDB_COMPONENT* first = At(components, 0);
  uint32_t state = first != nullptr ? first->state : kPublishPending;
  uint32_t method = CALDB_COMPSTATE_METHOD(state);
  // The removal messages go out before the new state, and their outcome is not looked at: a failed
  // message does not stop the write.
  if (array_count(removed) > 0 && (method == CALDB_METHOD_PUBLISH || method == CALDB_METHOD_REQUEST))
    ac_removeAttendeesFromGSEHelper(components, login, calprops, flags, removed);
  return ConveneWriteEntries(state, true, components, login, calprops, flags, error);
}

// Works on copies, because the caller still writes the same components afterwards with their own
// state and attendees. A component that cannot be copied is left out, and the result is 0 in every
// case.
OVK_EXPORT int ac_removeAttendeesFromGSEHelper(array_t* components, const char* login,
                                               CALDB_CALPROPS* calprops, uint32_t flags,
                                               array_t* removed) {
  CompList copies(array_new());
  if (copies.get() == nullptr) return 0;
  for (unsigned int i = 0; i < array_count(components); i++) {
    CALDB_COMPONENT* c = At(components, i);
    CALDB_COMPONENT* copy = nullptr;
    if (c == nullptr || calparser_copyConstructorComponent(c, &copy) != 0 || copy == nullptr)
      continue;
    copy->state = kRemovePending;
    // The removal carries a lower sequence than the write that follows it: for a component at 5
    // the message says 4.
    copy->sequence = copy->sequence - 1;
    // The copied attendees are freed first, so that the message addresses the removed ones only.
    caldb_FreeList(&copy->attendees, CALDB_LIST_ATTENDEE);
    calparser_copy_attendee_arrays(&copy->attendees, removed);
    array_append(copies.get(), copy);
  }
  ac_gse_err* error = nullptr;
  ConveneWriteEntries(kRemovePending, false, copies.get(), login, calprops, flags, &error);
  ac_gse_err_free(&error);
  return 0;
}

// Returns start_result when the writes succeed, so a caller can carry an earlier code through. In
// the direct path a failure is 14, and removed and error are not used.
OVK_EXPORT int ac_WriteComponentsToDBandGSE(int start_result, array_t* components,
                                            const char* login, CALDB_CALPROPS* calprops,
                                            uint32_t flags, array_t* removed, ac_gse_err** error,
                                            int direct, const char* source) {
  if (array_count(components) == 0) return start_result;
  if (direct) {
    // The instances of one series are written in one transaction, by the last one (with
    // CALDB_WRITE_SERIES_MORE in flags, by a write of a later call); a series that fails
    // is written again instance by instance up to the first failure. A calendar of
    // another server took each instance as it came: only the failed one is sent again.
    const unsigned int n = array_count(components);
    const bool continues = (flags & CALDB_WRITE_SERIES_MORE) != 0;
    bool kept = false;
    unsigned int series_start = 0;
    for (unsigned int i = 0; i < n; i++) {
      CALDB_COMPONENT* c = At(components, i);
      if (c == nullptr) continue;
      Replace(&c->wire_str1, source);
      unsigned int next = i + 1;
      while (next < n && At(components, next) == nullptr) next++;
      // The look-ahead passes over NULL entries. For the last component, the caller's flag decides
      // whether its series goes on in a later call.
      const bool more = next < n ? SameSeries(c, At(components, next)) : continues;
      // Remembers where a kept run begins, for the retry below.
      if (more && !kept) series_start = i;
      // Must be asked before the closing write, while the earlier instances are still pending.
      const bool held = kept && !more &&
                        caldb_WriteComponent(nullptr, calprops, nullptr, CALDB_WRITE_SERIES_HELD) == 0;
      if (caldb_WriteComponent(nullptr, calprops, c, more ? CALDB_WRITE_SERIES_MORE : 0) == 0) {
        kept = more;
        continue;
      }
      // Only the closing write of a kept run is retried; a single component or an instance in
      // mid-series fails at once.
      if (more || !kept) return 14;
      // For instances A, B, C with C failing: if the series was held, A, B and C are written again
      // one by one; if not, A and B are already stored and only C is repeated.
      if (!held) series_start = i;
      for (unsigned int k = series_start; k <= i; k++) {
        CALDB_COMPONENT* each = At(components, k);
        if (each != nullptr && caldb_WriteComponent(nullptr, calprops, each, 0) != 0) return 14;
      }
      kept = false;
    }
    return start_result;
  }
  int r = ac_writeGSEHelper(components, login, calprops, flags, removed, error, source);
  // With start_result 7, a write result of 0 returns 7, while 10000 returns 59.
  int mapped = r == -5011 ? 40 : r == 10000 ? 59 : r != 0 ? r : start_result;
  qzlog(nullptr, QZLOG_DEBUG, "ac_WriteComponentsToDBandGSE: iErr = %d, eRetVal = %d. ", r, mapped);
  return mapped;
}

OVK_EXPORT void ac_UpdateComponentState(CALDB_COMPONENT* component, uint32_t method) {
  if (component == nullptr) return;
  // Method 2 with attendees gives 2 * 65536 + 1, which is 0x00020001 or kRequestPending; without
  // attendees the status is 2.
  component->state = method * 65536u + (array_count(component->attendees) > 0 ? 1u : 2u);
}

OVK_EXPORT int isOrganizerOfComponent(const CALDB_COMPONENT* component, const char* userid) {
  if (component == nullptr || userid == nullptr || component->organizer == nullptr ||
      component->organizer->userid == nullptr)
    return 0;
  return strcasecmp(component->organizer->userid, userid) == 0 ? 1 : 0;
}

// Tells the organizer's own copy from an attendee's by comparing the organizer's calendar address
// with the calendar holding the component. A missing value counts as not originating.
OVK_EXPORT int isOriginatingComponent(const CALDB_COMPONENT* component) {
  if (component == nullptr || component->organizer == nullptr ||
      component->organizer->caladdress == nullptr || component->calid == nullptr)
    return 0;
  return strcasecmp(component->organizer->caladdress, component->calid) == 0 ? 1 : 0;
}

OVK_EXPORT void ac_RemoveMailtoAttendees(CALDB_COMPONENT* component) {
  if (component == nullptr) return;
  for (unsigned int i = array_count(component->attendees); i-- > 0;) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(component->attendees, i));
    // An attendee with a calendar id stays, even if its address is a mailto one.
    if (a == nullptr || a->calid != nullptr || a->caladdress == nullptr ||
        strncasecmp(a->caladdress, "mailto:", 7) != 0)
      continue;
    caldb_FreeAttendee(&a);
    array_removeat(component->attendees, i);
  }
}

OVK_EXPORT int ac_DeleteCompsInternalByComponentIDHelperGSE(
    ac_store* store, CALDB_CALPROPS* calprops, const char* uid, const char* rid, int modifier,
    int* count, int todo, uint32_t sequence, int remove_mailto, const char* tzid, uint32_t flags,
    const char* source, int option) {
  CompList list;
  int rc = ac_ReadCompsByComponentIDHelper(store, calprops, uid, rid, modifier, kAllButCancel,
                                           list.out(), !todo, tzid, flags);
  // Sequence 0 asks for the next number: a stored 3 becomes 4.
  if (sequence == 0 && list.size() > 0 && At(list.get(), 0) != nullptr)
    sequence = At(list.get(), 0)->sequence + 1;
  if (rc != 0) {
    if (count != nullptr) *count = 0;
    return rc;
  }
  ac_UpdateComponentListStateToCancelOrReplyDeleted(list.get(), sequence, store, remove_mailto,
                                                    option);
  ac_gse_err* error = nullptr;
  int w = ac_writeGSEHelper(list.get(), store != nullptr ? store->userid : nullptr, calprops, flags,
                            nullptr, &error, source);
  // Counts the components read, even when the write has failed.
  if (count != nullptr) *count = static_cast<int>(list.size());
  ac_gse_err_free(&error);
  return DeletionCode(w);
}

OVK_EXPORT int ac_DeleteCompsByComponentIDHelperGSE(ac_store* store, CALDB_CALPROPS* calprops,
                                                    const char* uid, const char* rid,
                                                    int modifier, int* count, int todo,
                                                    uint32_t sequence, int remove_mailto,
                                                    const char* tzid, uint32_t flags,
                                                    const char* source, int option) {
  const char* login = store != nullptr ? store->userid : nullptr;
  CompList list;
  int rc = ac_ReadCompsByComponentIDHelper(store, calprops, uid, rid, modifier, kAllButCancel,
                                           list.out(), !todo, tzid, flags);
  bool direct_master = false;
  if (sequence == 0 && list.size() > 0 && At(list.get(), 0) != nullptr) {
    sequence = At(list.get(), 0)->sequence + 1;
    // On an attendee's copy the repaired master goes straight to the store instead of through
    // scheduling.
    direct_master = !isOriginatingComponent(At(list.get(), 0));
  }
  if (rc != 0) {
    if (count != nullptr) *count = 0;
    return rc;
  }
  ac_UpdateComponentListStateToCancelOrReplyDeleted(list.get(), sequence, store, remove_mailto,
                                                    option);
  // Collected now, because the list is released before the series is read again. The original
  // start times become exclusions in the master, while the recurrence ids are struck from its
  // extra dates.
  std::vector<std::string> starts, rids;
  for (unsigned int i = list.size(); i-- > 0;) {
    CALDB_COMPONENT* c = At(list.get(), i);
    if (c == nullptr) continue;
    char text[32];
    time_t original = getOriginalStartTimeXTokenVal(c);
    if (original != 0 && cal_time_timet_to_datez(original, text) == 0) starts.emplace_back(text);
    if (c->rid != 0 && cal_time_timet_to_datez(c->rid, text) == 0) rids.emplace_back(text);
  }
  ac_gse_err* error = nullptr;
  int last = ac_writeGSEHelper(list.get(), login, calprops, flags, nullptr, &error, source);
  if (count != nullptr) *count = static_cast<int>(list.size());
  list.Reset();
  int result = 0;
  if (last == 0) {
    CompList all, master;
    // This shows what is left of the series after the deletion and decides below between repairing
    // the master and removing it.
    ac_ReadCompsByComponentIDHelper(store, calprops, uid, nullptr, eCAL_TIME_REC_ALL,
                                    kAllButCancel, all.out(), !todo, tzid, 0);
    int mrc = ac_ReadCompsByComponentIDHelper(store, calprops, uid, nullptr,
                                              eCAL_TIME_REC_THISINSTANCE, kAllButCancel,
                                              master.out(), !todo, tzid, 0x820000);
    // Code 10000 from the master read is not treated as an error; other codes are kept as the
    // result.
    result = mrc == 10000 ? 0 : mrc;
    CALDB_COMPONENT* m = At(master.get(), 0);
    if (m != nullptr) {
      if (m->exdates == nullptr) m->exdates = strarray_new();
      m->sequence = sequence;
      m->state = array_count(m->attendees) > 0 ? kRequestPending : kPublishCompleted;
      calparser_ResetAttendeeState(m->attendees);
      // A date already excluded is not added twice.
      for (const std::string& s : starts)
        if (strarray_indexof(m->exdates, s.c_str(), 0) < 0) strarray_append(m->exdates, s.c_str());
      for (const std::string& r : rids) {
        RemoveAll(m->internalrdates, r.c_str());
        RemoveAll(m->attendeerdates, r.c_str());
      }
    }
    ac_gse_err_free(&error);
    if (all.size() > 0) {
      // Passing result as the start value makes w equal to it on success, also when there is no
      // master to write. The first error is kept.
      int w = ac_WriteComponentsToDBandGSE(result, master.get(), login, calprops, 0x10020, nullptr,
                                           &error, direct_master, source);
      // The repaired master could not be written: the series is left inconsistent.
      if (w != result && result == 0) result = w;
    } else if (m != nullptr) {
      // No instance is left, so the master itself is cancelled, and its write result replaces
      // last.
      ac_UpdateComponentListStateToCancelOrReplyDeleted(master.get(), sequence, store, 1, option);
      last = ac_writeGSEHelper(master.get(), login, calprops, flags | 0x30000, nullptr, &error,
                               source);
    }
  }
  ac_gse_err_free(&error);
  // A scheduling failure takes precedence over the result of the master's repair.
  if (last != 0) return DeletionCode(last);
  return result;
}

}  // extern "C"
