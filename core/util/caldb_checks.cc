// Validity tests, time-range tests and the names of the state word's halves.

#include <cstddef>
#include <cstdint>

#include "array.h"
#include "caldb.h"
#include "caldb_records.h"

namespace commonops {
namespace {

// An empty list passes and NULL elements are skipped; a single entry with a negative trigger or
// interval fails the whole list.
bool AlarmsValid(const array_t* alarms) {
  unsigned n = array_count(alarms);
  for (unsigned i = 0; i < n; ++i) {
    auto* a = static_cast<const CALDB_VALARM*>(array_elementat(alarms, i));
    if (a && (a->trigger < 0 || a->interval < 0)) return false;
  }
  return true;
}

// Tests the fields that events and to-dos share. Zero is accepted for the times and the rid, but
// not for the state word.
bool HeadValid(const CALDB_COMPONENT& c) {
  return c.created >= 0 && c.rid >= 0 && c.dtstamp >= 0 && c.start >= 0 && c.state != 0 &&
         AlarmsValid(c.alarms);
}

struct Name {
  uint32_t value;
  const char* name;
};

const Name kMethods[] = {
    {CALDB_METHOD_PUBLISH, "PUBLISH"}, {CALDB_METHOD_REQUEST, "REQUEST"},
    {CALDB_METHOD_REPLY, "REPLY"},     {CALDB_METHOD_CANCEL, "CANCEL"},
    {CALDB_METHOD_REFRESH, "REFRESH"}, {CALDB_METHOD_REMOVE, "REMOVE"},
};

const Name kStates[] = {
    {CALDB_STATE_PENDING, "PENDING"},           {CALDB_STATE_COMPLETED, "COMPLETED"},
    {CALDB_STATE_NEEDSNOACTION, "NEEDSNOACTION"}, {CALDB_STATE_NEEDSACTION, "NEEDSACTION"},
    {CALDB_STATE_WAITFORREPLY, "WAITFORREPLY"}, {CALDB_STATE_DELEGATED, "DELEGATED"},
    {CALDB_STATE_ACCEPTED, "ACCEPTED"},         {CALDB_STATE_DECLINED, "DECLINED"},
    {CALDB_STATE_TENTATIVE, "TENTATIVE"},
};

// N is deduced from the array, so a row added to a table needs no count kept beside it. The result
// points to static text and must not be freed.
template <std::size_t N>
const char* Lookup(const Name (&table)[N], uint32_t value, const char* unknown) {
  for (const Name& n : table) {
    if (n.value == value) return n.name;
  }
  return unknown;
}

}  // namespace
}  // namespace commonops

// Each field is tested on its own; the end is not compared with the start.
extern "C" int caldb_ValidEvent(const CALDB_VEVENT* event) {
  if (!event) return 0;
  return commonops::HeadValid(event->comp) && event->end >= 0 ? 1 : 0;
}

extern "C" int caldb_ValidToDo(const CALDB_VTODO* todo) {
  if (!todo) return 0;
  return commonops::HeadValid(todo->comp) && todo->completed >= 0 && todo->due >= 0 ? 1 : 0;
}

// The range is half-open and a zero bound means unbounded, which is decided before the NULL test.
// An event from 100 to 200 is in range 150 to 160, but not in 200 to 300, since its end must be
// greater than the range's start.
extern "C" int caldb_IsEventInRange(const CALDB_VEVENT* event, int32_t start, int32_t end) {
  if (start == 0 || end == 0) return 1;
  if (!event) return 0;
  return event->end > start && event->comp.start < end ? 1 : 0;
}

extern "C" int caldb_IsToDoInRange(const CALDB_VTODO*, int32_t, int32_t) { return 1; }

// The casts rely on the component being the head of the full event or to-do record. A NULL
// component takes the to-do branch and so counts as in range, whereas caldb_IsEventInRange answers
// 0 for NULL when both bounds are set.
extern "C" int caldb_IsComponentInRange(const CALDB_COMPONENT* component, int32_t start,
                                        int32_t end) {
  if (component && (component->type == CALDB_COMP_EVENT || component->type == CALDB_COMP_BUSY)) {
    return caldb_IsEventInRange(reinterpret_cast<const CALDB_VEVENT*>(component), start, end);
  }
  return caldb_IsToDoInRange(reinterpret_cast<const CALDB_VTODO*>(component), start, end);
}

// Only the method half of the word is looked up, so the state half cannot affect the name.
extern "C" const char* caldb_GetCompStateMethodString(uint32_t state) {
  return commonops::Lookup(commonops::kMethods, CALDB_COMPSTATE_METHOD(state), "Unknown Method");
}

extern "C" const char* caldb_GetCompStateStateString(uint32_t state) {
  return commonops::Lookup(commonops::kStates, CALDB_COMPSTATE_STATE(state), "Unknown State");
}
