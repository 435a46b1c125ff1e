// Copies of components, calendar properties, access-control lists, alarms,
// attendees and organizers, and the string-field and string-list helpers.
#include <stdlib.h>
#include <string.h>

#include "calacl.h"
#include "calparser_comp.h"
#include "internal/comp_fields.h"

using namespace icalread;

extern "C" {

int calparser_recurrence_populateProperties(char** field, const char* text) {
  if (field == nullptr || text == nullptr) return 1;
  return SetText(field, text) ? 0 : 3;
}

int calparser_populateStringProperty(char** field, const char* text) {
  if (text == nullptr) return 1;
  return calparser_recurrence_populateProperties(field, text);
}

int calparser_addStringToPropertyArray(array_t** list, const char* text) {
  if (list == nullptr || text == nullptr) return 1;
  if (*list == nullptr) *list = strarray_new();
  if (*list == nullptr) return 3;
  return strarray_append(*list, text) < 0 ? 3 : 0;
}

int calparser_append_arrays(array_t** list, const array_t* source) {
  if (list == nullptr) return 1;
  if (*list == nullptr) *list = strarray_new();
  if (*list == nullptr) return 3;
  for (unsigned int i = 0; i < Count(source); ++i) {
    if (strarray_append(*list, StrAt(source, i)) < 0) {
      // On failure the whole list goes, with what it held before the call, so no half-extended
      // list is left. calparser_addStringToPropertyArray keeps its list in that case.
      strarray_free_and_destroy(list);
      return 3;
    }
  }
  return 0;
}

int calparser_append_arrays_unique(array_t** list, const array_t* source) {
  if (list == nullptr) return 1;
  // A list that is still NULL takes source as it stands, with no check for duplicates.
  if (*list == nullptr) return calparser_append_arrays(list, source);
  for (unsigned int i = 0; i < Count(source); ++i) {
    const char* s = StrAt(source, i);
    if (s == nullptr || strarray_indexof(*list, s, 0) >= 0) continue;
    // When the list already holds an item of this kind, another is skipped even if its text
    // differs; the first one wins.
    if (isOriginalDTStartXTokenString(s) && hasOriginalDtStartXToken(*list)) continue;
    if (strarray_append(*list, s) < 0) {
      strarray_free_and_destroy(list);
      return 3;
    }
  }
  return 0;
}

int calparser_recurrence_populateAttendee(CALDB_ATTENDEE** out, const CALDB_ATTENDEE* source) {
  if (out == nullptr || source == nullptr) return 1;
  CALDB_ATTENDEE* copy = nullptr;
  // The copy is made before the old attendee is freed, so source may be *out itself. If copying
  // fails, the old one is freed as well and *out becomes NULL.
  int rc = caldb_copyConstructorAttendee(source, &copy);
  if (rc != 0 || copy == nullptr) {
    caldb_FreeAttendee(out);
    *out = nullptr;
    return 3;
  }
  caldb_FreeAttendee(out);
  *out = copy;
  return 0;
}

// An organizer already present is reused and its fields overwritten. When a text cannot be stored
// the whole organizer is freed, even if it existed before the call.
int calparser_recurrence_populateOrganizer(CALDB_ORGANIZER** out, const CALDB_ORGANIZER* source) {
  if (out == nullptr || source == nullptr) return 1;
  if (*out == nullptr) *out = caldb_NewOrganizer();
  if (*out == nullptr) return 3;
  CALDB_ORGANIZER* o = *out;
  bool ok = SetText(&o->caladdress, source->caladdress) && SetText(&o->cn, source->cn) &&
            SetText(&o->dir, source->dir) && SetText(&o->sentby, source->sentby) &&
            SetText(&o->userid, source->userid) && SetText(&o->sentbyuserid, source->sentbyuserid) &&
            SetText(&o->language, source->language);
  if (!ok) {
    caldb_FreeOrganizer(out);
    *out = nullptr;
    return 3;
  }
  return 0;
}

int calparser_copy_attendee_arrays(array_t** list, const array_t* source) {
  if (list == nullptr) return 1;
  // Replaces the list instead of adding to it, and frees the old one before source is read, so
  // source must not be the same list. A NULL source just clears it.
  caldb_FreeList(list, CALDB_LIST_ATTENDEE);
  *list = nullptr;
  if (source == nullptr) return 0;
  // Built aside and handed over when complete, so a failure leaves *list NULL, not partly filled.
  // NULL entries are left out.
  array_t* fresh = array_new();
  if (fresh == nullptr) return 3;
  for (unsigned int i = 0; i < Count(source); ++i) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(source, i));
    if (a == nullptr) continue;
    CALDB_ATTENDEE* copy = nullptr;
    if (caldb_copyConstructorAttendee(a, &copy) != 0 || copy == nullptr) {
      caldb_FreeList(&fresh, CALDB_LIST_ATTENDEE);
      return 3;
    }
    array_append(fresh, copy);
  }
  *list = fresh;
  return 0;
}

// Overwrites *copy without freeing it; calparser_copyCalProps therefore frees the old list first.
int calparser_copyACEList(const array_t* source, array_t** copy) {
  if (copy == nullptr) return 1;
  *copy = array_new();
  if (*copy == nullptr) return 1;
  for (unsigned int i = 0; i < Count(source); ++i) {
    auto* e = static_cast<const CALDB_ACE*>(array_elementat(source, i));
    if (e == nullptr) continue;
    // The bits are passed as masked, not shifted: flags 0xA0 gives 0x80, 0 and 0x20.
    CALDB_ACE* n = acl_caldb_ace_NEW(e->flags & 0x80, e->flags & 0x40, e->flags & 0x20, e->who,
                                     e->rights);
    if (n != nullptr) array_append(*copy, n);
  }
  return 0;
}

int calparser_copyCalProps(CALDB_CALPROPS* d, const CALDB_CALPROPS* s) {
  if (d == nullptr || s == nullptr) return 1;
  d->lastmod = s->lastmod;
  d->created = s->created;
  d->access = s->access;
  bool ok = CopyTextIfSet(&d->description, s->description) && CopyTextIfSet(&d->parent, s->parent) &&
            CopyTextIfSet(&d->calid, s->calid) && CopyTextIfSet(&d->calmaster, s->calmaster) &&
            CopyTextIfSet(&d->name, s->name) && CopyTextIfSet(&d->charset, s->charset) &&
            CopyTextIfSet(&d->language, s->language) &&
            CopyTextIfSet(&d->primaryowner, s->primaryowner) && CopyTextIfSet(&d->tzid, s->tzid) &&
            ExtendUnique(&d->owners, s->owners) && ExtendUnique(&d->children, s->children) &&
            ExtendUnique(&d->categories, s->categories);
  // d->acl is freed before s->acl is read, so d and s must be different records. This step and the
  // storeflags copy run even when a text or list above failed.
  acl_misc_FreeACEList(&d->acl);
  d->acl = nullptr;
  calparser_copyACEList(s->acl, &d->acl);
  d->storeflags = s->storeflags;
  return ok ? 0 : 1;
}

int calparser_copyAlarm(CALDB_VALARM* d, const CALDB_VALARM* s) {
  if (d == nullptr || s == nullptr) return 1;
  d->trigger = s->trigger;
  d->interval = s->interval;
  d->action = s->action;
  d->repeat = s->repeat;
  // The chain stops at the first failure, leaving the later fields as they were; the result is
  // then 1, yet storeflags is still copied.
  bool ok = CopyTextIfSet(&d->alarmid, s->alarmid) && CopyTextIfSet(&d->summary, s->summary) &&
            CopyTextIfSet(&d->description, s->description) &&
            ExtendUnique(&d->recipients, s->recipients) && ExtendUnique(&d->list1, s->list1) &&
            ExtendUnique(&d->list2, s->list2);
  d->storeflags = s->storeflags;
  return ok ? 0 : 1;
}

int calparser_copyConstructorEvent(const CALDB_VEVENT* source, CALDB_VEVENT** copy) {
  if (source == nullptr || copy == nullptr) return 1;
  *copy = caldb_NewEvent();
  if (*copy == nullptr) return 0;
  // rid is assigned after this call, so the source's value stands whatever the copy function
  // stored there.
  calparser_recurrence_copyEvent(*copy, source, source->comp.start, 0, 0);
  (*copy)->comp.rid = source->comp.rid;
  return 0;
}

int calparser_copyConstructorTodo(const CALDB_VTODO* source, CALDB_VTODO** copy) {
  if (source == nullptr || copy == nullptr) return 1;
  *copy = caldb_NewToDo();
  if (*copy == nullptr) return 0;
  calparser_recurrence_copyTodo(*copy, source, source->comp.start, 0, 0);
  (*copy)->comp.rid = source->comp.rid;
  return 0;
}

int calparser_copyConstructorComponent(const CALDB_COMPONENT* source, CALDB_COMPONENT** copy) {
  if (source == nullptr || copy == nullptr) return 1;
  if (source->type == CALDB_COMP_EVENT || source->type == CALDB_COMP_RECURRING_EVENT) {
    CALDB_VEVENT* e = nullptr;
    int rc = calparser_copyConstructorEvent(AsEvent(source), &e);
    *copy = e ? &e->comp : nullptr;
    return rc;
  }
  CALDB_VTODO* t = nullptr;
  int rc = calparser_copyConstructorTodo(AsTodo(source), &t);
  *copy = t ? &t->comp : nullptr;
  return rc;
}

}  // extern "C"
