// Deep copies of attendees and calendar properties.

#include <cstdlib>
#include <cstring>

#include "array.h"
#include "caldb.h"
#include "caldb_records.h"
#include "strarray.h"

namespace commonops {
namespace {

// Replaces s by a copy of its own; on failure s is NULL and ok becomes false.
void CopyStr(char*& s, bool& ok) {
  if (!s) return;
  s = strdup(s);
  if (!s) ok = false;
}

void CopyList(array_t*& list, bool& ok) {
  if (!list) return;
  list = strarray_dup(list);
  if (!list) ok = false;
}

template <class... S>
void CopyStrs(bool& ok, S&... s) {
  (CopyStr(s, ok), ...);
}

template <class... L>
void CopyLists(bool& ok, L&... l) {
  (CopyList(l, ok), ...);
}

void FreeAce(CALDB_ACE* ace) {
  free(ace->who);
  free(ace->rights);
  free(ace);
}

// A deep copy of an access-control entry list. Unlike a copy that skips the
// entries it cannot copy, it fails as a whole: a lost deny entry would widen access.
array_t* CopyAceList(const array_t* source) {
  array_t* copy = array_new();
  if (!copy) return nullptr;
  unsigned n = array_count(source);
  for (unsigned i = 0; i < n; ++i) {
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(source, i));
    if (!ace) continue;
    auto* dup = static_cast<CALDB_ACE*>(calloc(1, sizeof(CALDB_ACE)));
    bool ok = dup != nullptr;
    if (dup) {
      *dup = *ace;
      CopyStrs(ok, dup->who, dup->rights);
    }
    unsigned before = array_count(copy);
    if (ok) array_append(copy, dup);
    if (!ok || array_count(copy) == before) {
      if (dup) FreeAce(dup);
      array_delete_all(copy, [](void* e) { FreeAce(static_cast<CALDB_ACE*>(e)); });
      return nullptr;
    }
  }
  return copy;
}

}  // namespace
}  // namespace commonops

extern "C" int caldb_copyConstructorAttendee(const CALDB_ATTENDEE* source, CALDB_ATTENDEE** copy) {
  using namespace commonops;
  if (!source || !copy) return 1;
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  if (!a) return 2;
  *a = *source;
  bool ok = true;
  CopyStrs(ok, a->caladdress, a->calid, a->cutype, a->role, a->cn, a->dir, a->sentby, a->str1,
           a->str2, a->partstat_text, a->str3, a->str4);
  CopyLists(ok, a->members, a->delegatedto, a->delegatedfrom);
  if (!ok) {
    caldb_FreeAttendee(&a);  // every field is now its own copy or NULL
    return 2;
  }
  *copy = a;
  return 0;
}

extern "C" int caldb_copyConstructor_calProps(const CALDB_CALPROPS* source, CALDB_CALPROPS** copy) {
  using namespace commonops;
  if (!source || !copy) return 1;
  auto* c = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (!c) return 1;
  *c = *source;
  bool ok = true;
  CopyStrs(ok, c->description, c->parent, c->calid, c->calmaster, c->name, c->charset,
           c->language, c->primaryowner, c->tzid, c->str1, c->str2, c->str3, c->mem_str1,
           c->mem_str2);
  CopyLists(ok, c->owners, c->children, c->categories, c->list1);
  if (c->acl) {
    c->acl = CopyAceList(source->acl);
    if (!c->acl) ok = false;
  }
  *copy = c;
  return ok ? 0 : 1;
}
