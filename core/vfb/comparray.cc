// The component container and the miscellaneous information of a translator call.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "busytime.h"

namespace {

// The list, created on first use; NULL when it cannot be.
array_t* Ensure(array_t** list) {
  // On failure the handle stays NULL, so the next insertion simply tries again.
  if (*list == nullptr) *list = array_new();
  return *list;
}

// A return of 1 means the element was not stored and is still the caller's to free.
int Insert(array_t** list, void* element) {
  if (Ensure(list) == nullptr) return 1;
  array_append(*list, element);
  return 0;
}

// The count is read once before the loop, so a list appended to itself grows to twice its length
// and the loop still ends. An empty source returns before Ensure, which keeps an unused
// destination list NULL.
void AppendAll(array_t** dst, const array_t* src) {
  unsigned int n = array_count(src);
  if (n == 0 || Ensure(dst) == nullptr) return;
  for (unsigned int i = 0; i < n; i++) array_append(*dst, array_elementat(src, i));
}

char* Copy(const char* s) { return s != nullptr ? strdup(s) : nullptr; }

// Two missing ids count as the same id; a missing one never matches a present one.
bool SameIgnoringCase(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return strcasecmp(a, b) == 0;
}

}  // namespace

extern "C" {

// The zeroed memory gives the NULL list handles that Ensure takes as "not created yet".
cal_comparray* cal_comparray_new(void) {
  return static_cast<cal_comparray*>(calloc(1, sizeof(cal_comparray)));
}

// Meant for a container that only borrows its elements, such as one filled by
// cal_comparray_combineComponents. Elements held nowhere else are leaked by it.
cal_comparray** cal_comparray_delete(cal_comparray** c) {
  if (c == nullptr || *c == nullptr) return c;
  cal_comparray* p = *c;
  array_delete(p->calprops);
  array_delete(p->timezones);
  array_delete(p->events);
  array_delete(p->todos);
  array_delete(p->freebusy);
  free(p);
  *c = nullptr;
  return c;
}

// The container must be the sole owner of its elements. Of two containers that share elements
// after cal_comparray_combineComponents, only one may be released this way; the other needs
// cal_comparray_delete, or the elements are freed twice.
cal_comparray** cal_comparray_free_and_destroy(cal_comparray** c) {
  if (c == nullptr || *c == nullptr) return c;
  cal_comparray* p = *c;
  if (p->calprops != nullptr) caldb_FreeCalPropsList(&p->calprops);
  array_delete(p->timezones);
  if (p->events != nullptr) caldb_FreeEventList(&p->events);
  if (p->todos != nullptr) caldb_FreeToDoList(&p->todos);
  if (p->freebusy != nullptr) cal_vfreebusy_FreeList(&p->freebusy);
  free(p);
  *c = nullptr;
  return c;
}

int cal_comparray_insertCalProps(cal_comparray* c, CALDB_CALPROPS* calprops) {
  return c != nullptr ? Insert(&c->calprops, calprops) : 1;
}
int cal_comparray_insertCalTimeZone(cal_comparray* c, void* timezone) {
  return c != nullptr ? Insert(&c->timezones, timezone) : 1;
}
int cal_comparray_insertEvent(cal_comparray* c, CALDB_VEVENT* event) {
  return c != nullptr ? Insert(&c->events, event) : 1;
}
int cal_comparray_insertTodo(cal_comparray* c, CALDB_VTODO* todo) {
  return c != nullptr ? Insert(&c->todos, todo) : 1;
}
int cal_comparray_insertVFreeBusy(cal_comparray* c, cal_vfreebusy* vfb) {
  return c != nullptr ? Insert(&c->freebusy, vfb) : 1;
}

int cal_comparray_insertEventList(cal_comparray* c, const array_t* list) {
  if (c != nullptr) AppendAll(&c->events, list);
  return 0;
}
int cal_comparray_insertTodoList(cal_comparray* c, const array_t* list) {
  if (c != nullptr) AppendAll(&c->todos, list);
  return 0;
}

// Only pointers are copied and duplicates are not looked for: combining the same source twice puts
// each of its elements into dst twice.
int cal_comparray_combineComponents(cal_comparray* dst, const cal_comparray* src) {
  if (dst == nullptr || src == nullptr) return 0;
  AppendAll(&dst->calprops, src->calprops);
  AppendAll(&dst->timezones, src->timezones);
  AppendAll(&dst->events, src->events);
  AppendAll(&dst->todos, src->todos);
  AppendAll(&dst->freebusy, src->freebusy);
  return 0;
}

// With ids a, none, a, b and calid "a", a start at 0 gives 3. A NULL calid ends the run at the
// first component that has an id.
unsigned int cal_comparray_getEndIndex(const array_t* list, const char* calid, unsigned int i) {
  unsigned int n = array_count(list);
  for (; i < n; i++) {
    auto* comp = static_cast<const CALDB_COMPONENT*>(array_elementat(list, i));
    if (comp == nullptr || comp->calid == nullptr) continue;
    if (calid == nullptr || strcmp(comp->calid, calid) != 0) break;
  }
  return i;
}

int cal_comparray_CreateCalProps(const char* calid, const char* email, CALDB_CALPROPS** out) {
  if (out == nullptr) return 1;
  *out = nullptr;
  auto* p = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (p == nullptr) return 1;
  p->calid = Copy(calid);
  // The owner's e-mail address is the first of the record's in-memory strings.
  p->mem_str1 = Copy(email);
  // Copy returns NULL both for a NULL input and for lack of memory; only a NULL copy of a given
  // string is a failure.
  if ((calid != nullptr && p->calid == nullptr) || (email != nullptr && p->mem_str1 == nullptr)) {
    free(p->calid);
    free(p->mem_str1);
    free(p);
    return 1;
  }
  *out = p;
  return 0;
}

int cal_comparray_removeCalPropsExclusive(cal_comparray* c, const CALDB_CALPROPS* keep) {
  if (c == nullptr || keep == nullptr) return 1;
  // Walking down from the end keeps the indexes still to be visited valid when array_removeat
  // closes a gap.
  for (unsigned int i = array_count(c->calprops); i-- > 0;) {
    auto* p = static_cast<CALDB_CALPROPS*>(array_elementat(c->calprops, i));
    // keep may itself be an element of the list. It is never freed here, so its calid stays
    // readable for the whole loop.
    if (p == keep || (p != nullptr && SameIgnoringCase(p->calid, keep->calid))) continue;
    array_removeat(c->calprops, i);
    caldb_FreeCalProps(&p);
  }
  return 0;
}

// With a calid, one new record replaces all calendar properties and the free/busy list takes that
// id. Without one, the free/busy list's own id decides which properties stay. A container lacking
// either list has nothing to name and gives 0.
int cal_comparray_setCalidForCombined(cal_comparray* c, const char* calid, const char* email) {
  if (c == nullptr || c->calprops == nullptr || c->freebusy == nullptr) return 0;
  if (array_count(c->freebusy) != 1) return 1;
  auto* vfb = static_cast<cal_vfreebusy*>(array_elementat(c->freebusy, 0));
  if (vfb == nullptr) return 3;
  if (calid != nullptr) {
    // Both copies are made before anything is released, so a failure here leaves the container as
    // it was, and calid may even point at the id that is freed below.
    char* id = strdup(calid);
    CALDB_CALPROPS* props = nullptr;
    if (id == nullptr || cal_comparray_CreateCalProps(calid, email, &props) != 0) {
      free(id);
      return 2;
    }
    caldb_FreeCalPropsList(&c->calprops);
    c->calprops = array_new();
    if (c->calprops == nullptr) {
      free(id);
      caldb_FreeCalProps(&props);
      return 2;
    }
    array_append(c->calprops, props);
    free(vfb->calid);
    vfb->calid = id;
    return 0;
  }
  const char* own = vfb->calid;
  CALDB_CALPROPS* found = nullptr;
  for (unsigned int i = 0; i < array_count(c->calprops); i++) {
    auto* p = static_cast<CALDB_CALPROPS*>(array_elementat(c->calprops, i));
    // Without an own id no record can match, and a record with no id is created below.
    if (p != nullptr && own != nullptr && SameIgnoringCase(p->calid, own)) {
      found = p;
      break;
    }
  }
  // Other records whose id differs from the found one only by case stay as well. The email is not
  // used on this path.
  if (found != nullptr) return cal_comparray_removeCalPropsExclusive(c, found) == 0 ? 0 : 3;
  CALDB_CALPROPS* props = nullptr;
  if (cal_comparray_CreateCalProps(own, email, &props) != 0) return 3;
  // The new list is ready before the old one goes, so a return of 3 from here leaves the old
  // properties in place.
  array_t* list = array_new();
  if (list == nullptr) {
    caldb_FreeCalProps(&props);
    return 3;
  }
  array_append(list, props);
  caldb_FreeCalPropsList(&c->calprops);
  c->calprops = list;
  return 0;
}

cal_miscinfo* cal_miscinfo_new(void) {
  return static_cast<cal_miscinfo*>(calloc(1, sizeof(cal_miscinfo)));
}

int cal_miscinfo_insertCalendar(cal_miscinfo* info, const char* calid, int which) {
  if (info == nullptr || calid == nullptr || (which != 0 && which != 1)) return 1;
  if (Ensure(&info->calendars[which]) == nullptr) return 1;
  // Copying before the append means that a failed copy never puts a NULL into the list.
  char* copy = strdup(calid);
  if (copy == nullptr) return 1;
  array_append(info->calendars[which], copy);
  return 0;
}

void cal_miscinfo_free_and_destroy(cal_miscinfo** info) {
  if (info == nullptr || *info == nullptr) return;
  // The loop variable is a reference, so the address passed on is that of the record's own handle.
  for (array_t*& list : (*info)->calendars) {
    if (list != nullptr) array_free_and_destroy(&list);
  }
  free(*info);
  *info = nullptr;
}

}  // extern "C"
