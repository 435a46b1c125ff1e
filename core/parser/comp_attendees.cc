// Attendee lists: lookup, merge of replies and updates, duplicates, the user's
// participation status.
#include <string.h>
#include <strings.h>

#include "calparser_comp.h"
#include "compcmp.h"
#include "internal/comp_fields.h"

using namespace icalread;

namespace icalread {
namespace {

// Keeps lists of attendee records up to date: one search finds the entry that stands for a given
// attendee, and the merge functions build on it to replace, remove or append. An attendee whose
// status text equals CALPARSER_ATTENDEE_DELETE is an order to remove its match. Duplicate removal
// works apart from the search, with an exact, case-sensitive key where the search ignores case.
bool IsRemoval(const CALDB_ATTENDEE* a) {
  const char* s = getPartStatString(a);
  return s != nullptr && strcmp(s, CALPARSER_ATTENDEE_DELETE) == 0;
}

const char* Key(const CALDB_ATTENDEE* a) {
  if (a == nullptr) return nullptr;
  return a->calid ? a->calid : a->caladdress;
}

bool SameKey(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return strcmp(a, b) == 0;
}

}  // namespace
}  // namespace icalread

extern "C" {

CALDB_ATTENDEE* calparser_findAttendeeInList(const array_t* list, const CALDB_ATTENDEE* a,
                                             int* index) {
  // The address is required even when the match goes by calid. If a has a calid, an entry that
  // shares just the address is no match.
  if (a == nullptr || a->caladdress == nullptr || Count(list) == 0) return nullptr;
  for (unsigned int i = 0; i < Count(list); ++i) {
    auto* e = static_cast<CALDB_ATTENDEE*>(array_elementat(list, i));
    if (e == nullptr) continue;
    bool match;
    if (a->calid != nullptr)
      match = e->calid != nullptr && strcasecmp(a->calid, e->calid) == 0;
    else
      match = e->caladdress != nullptr && strcasecmp(a->caladdress, e->caladdress) == 0;
    if (match) {
      if (index) *index = static_cast<int>(i);
      return e;
    }
  }
  return nullptr;
}

// Replaces the first match in place with a copy, so a itself stays outside the list. With append
// set and no match, the pointer a goes in as it is and belongs to the list from then on.
int calparser_merge_attendee(array_t* list, CALDB_ATTENDEE* a, int append) {
  if (list == nullptr || a == nullptr || a->caladdress == nullptr) return 0;
  bool removal = IsRemoval(a);
  int index = -1;
  CALDB_ATTENDEE* found = calparser_findAttendeeInList(list, a, &index);
  if (found != nullptr) {
    CALDB_ATTENDEE* copy = nullptr;
    if (!removal && (caldb_copyConstructorAttendee(a, &copy) != 0 || copy == nullptr))
      return 1;  // the entry stays as it was; the caller keeps its attendee
    array_removeat(list, static_cast<unsigned int>(index));
    caldb_FreeAttendee(&found);
    if (removal) return 0;
    array_insert(list, static_cast<unsigned int>(index), copy);
    return 1;
  }
  if (append && !removal) array_append(list, a);
  return 0;
}

int calparser_array_append_unique_attendee(array_t* list, CALDB_ATTENDEE* a) {
  return calparser_merge_attendee(list, a, 1);
}

// With append 0, other can update or remove entries but add none; its own records are not taken
// over.
int calparser_merge_attendee_list(array_t* list, const array_t* other) {
  for (unsigned int i = 0; i < Count(other); ++i)
    calparser_merge_attendee(list, static_cast<CALDB_ATTENDEE*>(array_elementat(other, i)), 0);
  return 0;
}

void calparser_removeDuplicateAttendeeEntries(array_t* list) {
  if (list == nullptr) return;
  array_qsort(list, comp_util_attendee_compare);
  // Compares neighbours alone, so the sort must bring equal keys together. i stays put after a
  // removal: for keys x, x, y the first x goes, then the second is compared with y. The last of a
  // run is kept.
  for (unsigned int i = 0; i + 1 < Count(list);) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(list, i));
    auto* b = static_cast<CALDB_ATTENDEE*>(array_elementat(list, i + 1));
    if (a != nullptr && b != nullptr && SameKey(Key(a), Key(b))) {
      array_removeat(list, i);
      caldb_FreeAttendee(&a);
    } else {
      ++i;
    }
  }
  array_qsort(list, comp_util_attendee_compare_for_display);
}

int attendee_index_key_compare(const void* key, const void* entry) {
  const char* k = static_cast<const char*>(key);
  auto* a = entry ? *static_cast<CALDB_ATTENDEE* const*>(entry) : nullptr;
  const char* addr = a ? a->caladdress : nullptr;
  // A missing string sorts first: a NULL key against an address gives 0 - 1 = -1, the reverse 1,
  // two NULLs 0.
  if (k == nullptr || addr == nullptr) return (k != nullptr) - (addr != nullptr);
  return strcasecmp(k, addr);
}

int calparser_getUserPartStatFromAttendeeList(const char* user, const array_t* list,
                                              int32_t* code) {
  if (code == nullptr) return 1;
  *code = CALDB_PARTSTAT_NEEDSACTION;
  if (user == nullptr) return 0;
  // The first exact match on calid or address wins; with no match the result is still 0 and the
  // default stays stored.
  for (unsigned int i = 0; i < Count(list); ++i) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(list, i));
    if (a == nullptr) continue;
    if ((a->calid != nullptr && strcmp(a->calid, user) == 0) ||
        (a->caladdress != nullptr && strcmp(a->caladdress, user) == 0)) {
      *code = a->partstat;
      return 0;
    }
  }
  return 0;
}

}  // extern "C"
