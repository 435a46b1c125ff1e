// Comparison functions, code texts, time-zone data release, the attendee lookup and
// the output-format descriptor.
#include "compcmp.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "internal/records.h"
#include "strarray.h"

namespace {

using commonops::records::Ascending;
using commonops::records::CompareText;
using commonops::records::NullOrder;
using commonops::records::Slot;

// The recurring master goes before the other record. 0 means both or neither are masters, and the
// callers then go on to their next key.
int MasterOrder(const CALDB_COMPONENT& a, const CALDB_COMPONENT& b) {
  if (a.flags.master == b.flags.master) return 0;
  return a.flags.master ? -1 : 1;
}

// Keys are tried in turn and the first difference decides. NullOrder settles the cases with a NULL
// record, so it has to run before a field is read. Two non-masters that both start at 100 and end
// at 200 and 300 are ordered by end; uid only separates events whose times match.
int CompareEvents(const CALDB_VEVENT* a, const CALDB_VEVENT* b) {
  int r;
  if (NullOrder(a, b, &r)) return r;
  if ((r = MasterOrder(a->comp, b->comp)) != 0) return r;
  if ((r = Ascending(a->comp.start, b->comp.start)) != 0) return r;
  if ((r = Ascending(a->end, b->end)) != 0) return r;
  return CompareText(a->comp.uid, b->comp.uid);
}

int CompareTodos(const CALDB_VTODO* a, const CALDB_VTODO* b) {
  int r;
  if (NullOrder(a, b, &r)) return r;
  if ((r = MasterOrder(a->comp, b->comp)) != 0) return r;
  // Open todos (no completed time) first.
  if ((a->completed == 0) != (b->completed == 0)) return a->completed == 0 ? -1 : 1;
  if ((r = Ascending(a->completed, b->completed)) != 0) return r;
  // Todos with a due time before those without.
  if ((a->due == 0) != (b->due == 0)) return a->due != 0 ? -1 : 1;
  if ((r = Ascending(a->due, b->due)) != 0) return r;
  return CompareText(a->comp.uid, b->comp.uid);
}

int CompareCalids(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  return strcmp(a, b);
}

// Copies text into buffer when buffer, size and code allow it.
int WriteCodeText(const char* const* table, int count, size_t minimum, int code, char* buffer,
                  size_t size) {
  // The minimum holds even for a short text: a status buffer of 12 bytes is refused for DRAFT,
  // which needs 6. The code is checked before it indexes the table, so count must not exceed the
  // table's length.
  if (buffer == nullptr || size < minimum || code < 0 || code >= count) return 1;
  size_t n = strlen(table[code]);
  // The minimum does not cover every text: X-KTLV-FLASHING needs 16 bytes with its NUL, so a
  // 10-byte buffer that passed the first test is refused here, still unwritten.
  if (n + 1 > size) return 1;
  memcpy(buffer, table[code], n + 1);
  return 0;
}

// The position is the code, so the order must follow the CAL_ACTION_ constants. A new entry also
// needs a higher count in comp_util_ActionToString.
const char* const kActions[] = {"EMAIL", "AUDIO", "DISPLAY", "PROCEDURE", "X-KTLV-FLASHING"};
const char* const kStatuses[] = {"CONFIRMED", "CANCELLED", "TENTATIVE", "NEEDS-ACTION",
                                 "COMPLETED", "IN-PROCESS", "DRAFT",     "FINAL"};
const char* const kMethods[] = {"PUBLISH", "REQUEST", "REFRESH", "CANCEL",
                                "ADD",     "REPLY",   "COUNTER", "DECLINECOUNTER"};
const char* const kTransp[] = {"OPAQUE", "TRANSPARENT"};

void FreeStringList(array_t** list) { strarray_free_and_destroy(list); }

}  // namespace

extern "C" {

int comp_util_ActionToString(int code, char* buffer, size_t size) {
  return WriteCodeText(kActions, 5, 10, code, buffer, size);
}
// The minimum 13 is NEEDS-ACTION, the longest status text, with its NUL. The 15 for methods
// (DECLINECOUNTER) and 12 for transparency (TRANSPARENT) come about the same way.
int comp_util_StatusToString(int code, char* buffer, size_t size) {
  return WriteCodeText(kStatuses, 8, 13, code, buffer, size);
}
int comp_util_MethodToString(int code, char* buffer, size_t size) {
  return WriteCodeText(kMethods, 8, 15, code, buffer, size);
}
int comp_util_TranspToString(int code, char* buffer, size_t size) {
  return WriteCodeText(kTransp, 2, 12, code, buffer, size);
}

int comp_util_attendee_compare(const void* pa, const void* pb) {
  const CALDB_ATTENDEE* a = Slot<CALDB_ATTENDEE>(pa);
  const CALDB_ATTENDEE* b = Slot<CALDB_ATTENDEE>(pb);
  int r;
  if (NullOrder(a, b, &r)) return r;
  if ((r = CompareText(a->caladdress, b->caladdress)) != 0) return r;
  return CompareText(a->calid, b->calid);
}

int comp_util_attendee_compare_for_display(const void* pa, const void* pb) {
  const CALDB_ATTENDEE* a = Slot<CALDB_ATTENDEE>(pa);
  const CALDB_ATTENDEE* b = Slot<CALDB_ATTENDEE>(pb);
  int r;
  if (NullOrder(a, b, &r)) return r;
  if ((r = CompareText(a->cn, b->cn)) != 0) return r;
  return CompareText(a->caladdress, b->caladdress);
}

int comp_util_vEvent_compare(const void* a, const void* b) {
  return CompareEvents(Slot<CALDB_VEVENT>(a), Slot<CALDB_VEVENT>(b));
}

int comp_util_vTodo_compare(const void* a, const void* b) {
  return CompareTodos(Slot<CALDB_VTODO>(a), Slot<CALDB_VTODO>(b));
}

int comp_util_vEvent_compare_by_calid(const void* pa, const void* pb) {
  const CALDB_VEVENT* a = Slot<CALDB_VEVENT>(pa);
  const CALDB_VEVENT* b = Slot<CALDB_VEVENT>(pb);
  int r;
  if (NullOrder(a, b, &r)) return r;
  if ((r = CompareCalids(a->comp.calid, b->comp.calid)) != 0) return r;
  return CompareEvents(a, b);
}

int comp_util_vTodo_compare_by_calid(const void* pa, const void* pb) {
  const CALDB_VTODO* a = Slot<CALDB_VTODO>(pa);
  const CALDB_VTODO* b = Slot<CALDB_VTODO>(pb);
  int r;
  if (NullOrder(a, b, &r)) return r;
  if ((r = CompareCalids(a->comp.calid, b->comp.calid)) != 0) return r;
  return CompareTodos(a, b);
}

int comp_util_calprops_compare(const void* pa, const void* pb) {
  const CALDB_CALPROPS* a = Slot<CALDB_CALPROPS>(pa);
  const CALDB_CALPROPS* b = Slot<CALDB_CALPROPS>(pb);
  int r;
  if (NullOrder(a, b, &r)) return r;
  return CompareText(a->calid, b->calid);
}

// Unlike the sort functions above, this casts its arguments straight to components without Slot.
// Passing the addresses of list slots would read the slots themselves as components.
int comp_util_vComponent_compare_by_uid_rid(const void* pa, const void* pb) {
  auto* a = static_cast<const CALDB_COMPONENT*>(pa);
  auto* b = static_cast<const CALDB_COMPONENT*>(pb);
  int r;
  if (NullOrder(a, b, &r)) return r;
  if ((r = CompareText(a->uid, b->uid)) != 0) return r;
  return Ascending(a->rid, b->rid);
}

// Linear scan that passes over NULL entries and attendees without an address, so strcasecmp gets
// two strings. Case is ignored here but counts in comp_util_attendee_compare, so that function's
// order cannot stand in for this match.
CALDB_ATTENDEE* comp_util_GetAttendee(const array_t* attendees, const char* address) {
  if (address == nullptr) return nullptr;
  for (unsigned int i = 0; i < array_count(attendees); i++) {
    auto* att = static_cast<CALDB_ATTENDEE*>(array_elementat(attendees, i));
    if (att != nullptr && att->caladdress != nullptr && strcasecmp(att->caladdress, address) == 0)
      return att;
  }
  return nullptr;
}

time_t calutil_Time(time_t* t) {
  time_t now = time(nullptr);
  if (t != nullptr) *t = now;
  return now;
}

int comp_util_FreeZone(CALDB_VZONE** zone) {
  if (zone == nullptr || *zone == nullptr) return 0;
  CALDB_VZONE* z = *zone;
  FreeStringList(&z->rrules);
  FreeStringList(&z->tznames);
  FreeStringList(&z->comments);
  FreeStringList(&z->xprops);
  // The elements are times, not pointers, so only the array goes; the string-list release would
  // try to free the time values.
  array_delete(z->rdates);
  free(z);
  *zone = nullptr;
  return 0;
}

int comp_util_FreeTimeZone(CALDB_VTIMEZONE** timezone) {
  if (timezone == nullptr || *timezone == nullptr) return 0;
  CALDB_VTIMEZONE* tz = *timezone;
  free(tz->tzid);
  free(tz->tzurl);
  FreeStringList(&tz->xprops);
  free(tz);
  *timezone = nullptr;
  return 0;
}

// Zero filling matters: unset texts are NULL, which free() accepts in cal_compfmt_Free, and part
// starts as CAL_COMPFMT_WHOLE.
cal_compfmt* cal_compfmt_new(void) {
  return static_cast<cal_compfmt*>(calloc(1, sizeof(cal_compfmt)));
}

// tzidout and filename are not freed here, so whoever allocated them must release them before this
// call. A descriptor that borrows any of the six texts below must not come here.
int cal_compfmt_Free(cal_compfmt** descriptor) {
  if (descriptor == nullptr) return 1;
  if (*descriptor == nullptr) return 2;
  cal_compfmt* d = *descriptor;
  free(d->str2);
  free(d->userid);
  free(d->sessionid);
  free(d->calid);
  free(d->language);
  free(d->tzid);
  free(d);
  *descriptor = nullptr;
  return 0;
}

}  // extern "C"
