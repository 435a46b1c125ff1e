// The double-booking test: a calendar that refuses double bookings takes no event
// that overlaps a stored one of another uid.
#include <stdint.h>
#include <string.h>

#include "caldb.h"
#include "compcmp.h"
#include "compquery.h"
#include "grantlist.h"

namespace {

constexpr int kQueryEventsInRange = 1003;
// Has every bit set except bit 19 (0x00080000).
constexpr uint32_t kAllButCancel = 0xfff7ffffu;

// To-dos end at their due time and all other types are read as events. The casts rely on the
// common component part standing at the front of both records.
int32_t EndOf(const CALDB_COMPONENT* c) {
  if (c->type == CALDB_COMP_TODO || c->type == CALDB_COMP_RECURRING_TODO)
    return reinterpret_cast<const CALDB_VTODO*>(c)->due;
  return reinterpret_cast<const CALDB_VEVENT*>(c)->end;
}

// Two missing uids count as the same uid, so a component without one does not conflict with a
// stored event that also has none.
bool SameUid(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return strcmp(a, b) == 0;
}

// 1 when a stored event of another uid overlaps c.
bool Conflicts(CALDB_CALPROPS* calprops, const CALDB_COMPONENT* c) {
  CALDB_COMPQUERYDATA q;
  // Query fields not set below must be zero rather than stack leftovers.
  memset(&q, 0, sizeof q);
  q.options = CALDB_QUERY_FREEBUSY;
  q.start = c->start;
  q.end = EndOf(c);
  q.statemask = kAllButCancel;
  array_t* found = nullptr;
  if (caldb_QueryComponents(nullptr, calprops, kQueryEventsInRange, &q, &found) != 0) {
    caldb_FreeList(&found, CALDB_COMP_EVENT);
    return false;
  }
  bool conflict = false;
  // One conflict settles the answer, so the scan stops there.
  for (unsigned int i = 0; i < array_count(found) && !conflict; i++) {
    auto* other = static_cast<const CALDB_COMPONENT*>(array_elementat(found, i));
    // A cancelled event takes no time.
    if (other != nullptr && !SameUid(other->uid, c->uid) &&
        other->flags.status != CAL_STATUS_CANCELLED)
      conflict = true;
  }
  caldb_FreeList(&found, CALDB_COMP_EVENT);
  return conflict;
}

}  // namespace

// Compares each component with the store only, not with the others in the list.
extern "C" OVK_EXPORT int acl_isDoubleBooked(CALDB_CALPROPS* calprops, const array_t* components,
                                             int check, array_t** conflicts) {
  // Done before the early return, so that a caller who asked for the conflicts gets an array even
  // when nothing is tested.
  if (conflicts != nullptr) *conflicts = array_new();
  if (calprops == nullptr || check == 0 || !(calprops->access & CALDB_CALPROPS_NOOVERLAP))
    return 0;
  int result = 0;
  for (unsigned int i = 0; i < array_count(components); i++) {
    auto* c = static_cast<const CALDB_COMPONENT*>(array_elementat(components, i));
    if (c == nullptr || (c->flags2 & CALDB_FLAGS2_TRANSP) || c->flags.status == CAL_STATUS_CANCELLED)
      continue;
    if (!Conflicts(calprops, c)) continue;
    // The start time itself is stored in the pointer slot, so elements must be cast back and never
    // dereferenced or freed.
    if (conflicts != nullptr && *conflicts != nullptr)
      array_append(*conflicts, reinterpret_cast<void*>(static_cast<intptr_t>(c->start)));
    result = 1;
  }
  return result;
}
