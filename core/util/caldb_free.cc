// Releasing calendar records and lists of them: the database plug-in's part first,
// then every owned field, then the record.

#include <cstdlib>

#include "array.h"
#include "caldb.h"
#include "caldb_records.h"
#include "internal/caldb_internal.h"
#include "strarray.h"

namespace commonops {
namespace {

// Most fields of a record are empty: they cost no call.
void Str(char*& s) {
  if (s == nullptr) return;
  free(s);
  // The parameter is a reference to the record's own field, so clearing it here means a second
  // pass over the same field finds NULL and frees nothing twice.
  s = nullptr;
}

// The caller's field is passed by address to the string array's destroy call, which takes both the
// strings and the array. The test keeps an empty list, stored as NULL, from reaching that call.
void StrList(array_t*& list) {
  if (list != nullptr) strarray_free_and_destroy(&list);
}

// The fold over the comma operator expands to one Str call per argument, from left to right. The
// arguments bind by reference, so a record's fields can be listed directly and are cleared in
// place.
template <class... S>
void Strs(S&... s) {
  (Str(s), ...);
}

template <class... L>
void StrLists(L&... l) {
  (StrList(l), ...);
}

// What the head of a component owns; alarm_code is the alarms' list code.
void ReleaseHead(CALDB_COMPONENT* c, int alarm_code) {
  // Called without a test because caldb_FreeOrganizer returns 0 at once for a NULL organizer. The
  // two lists below are tested first, since caldb_FreeList binds the plug-in table before it looks
  // at the list.
  caldb_FreeOrganizer(&c->organizer);
  if (c->alarms != nullptr) caldb_FreeList(&c->alarms, alarm_code);
  if (c->attendees != nullptr) caldb_FreeList(&c->attendees, CALDB_LIST_ATTENDEE);
  Strs(c->summary, c->uid, c->description, c->location, c->url, c->compclass, c->orgemail,
       c->charset, c->language, c->starttzid, c->rruntil, c->store_str1, c->store_str2,
       c->store_str3, c->store_str4, c->store_str5, c->calid, c->wire_str1, c->wire_str2);
  StrLists(c->rdates, c->exdates, c->rrules, c->exrules, c->relatedto, c->resources, c->comments,
           c->contacts, c->categories, c->attachments, c->xprops, c->internalrdates,
           c->internalexdates, c->attendeerdates, c->attendeeexdates, c->store_list1,
           c->store_list2);
}

// The releases of an event and a todo with the plug-in's table already bound.
int FreeEventWith(DBFuncs* t, CALDB_VEVENT** event) {
  // The plug-in goes first, while every field is still in place. It receives the address of the
  // pointer and may set it to NULL, so the pointer is read again afterwards; NULL then means there
  // is nothing left to free and counts as success. Callers must pass a non-NULL record.
  t->freeevent(t, event);
  CALDB_VEVENT* e = *event;
  if (!e) return 0;
  ReleaseHead(&e->comp, CALDB_COMP_ALARM_EVENT);
  // The end time zone lies outside the common head, so ReleaseHead cannot reach it.
  Str(e->endtzid);
  free(e);
  *event = nullptr;
  return 0;
}

int FreeToDoWith(DBFuncs* t, CALDB_VTODO** todo) {
  t->freetodo(t, todo);
  CALDB_VTODO* d = *todo;
  if (!d) return 0;
  ReleaseHead(&d->comp, CALDB_COMP_ALARM_TODO);
  Str(d->duetzid);
  free(d);
  *todo = nullptr;
  return 0;
}

// A component by its kind, the table bound; an unknown kind is left alone.
int FreeComponentWith(DBFuncs* t, CALDB_COMPONENT** component) {
  // Stays 0 for an unknown kind, so the caller gets success with *component still set; only the
  // pointer shows that nothing was released.
  int rc = 0;
  switch ((*component)->type) {
    case CALDB_COMP_EVENT:
    case CALDB_COMP_BUSY:
    case CALDB_COMP_RECURRING_EVENT: {
      // The cast back to the full record is needed because the fields after the head, such as
      // endtzid, are released too, and because the plug-in's slot takes the whole event.
      auto* e = reinterpret_cast<CALDB_VEVENT*>(*component);  // the head is the first member
      rc = FreeEventWith(t, &e);
      // The helper cleared only the local e, so the caller's pointer has to be cleared separately.
      if (rc == 0) *component = nullptr;
      break;
    }
    case CALDB_COMP_TODO:
    case CALDB_COMP_RECURRING_TODO: {
      auto* d = reinterpret_cast<CALDB_VTODO*>(*component);
      rc = FreeToDoWith(t, &d);
      if (rc == 0) *component = nullptr;
      break;
    }
    default:
      break;  // unknown kind: nothing can be freed
  }
  return rc;
}

// Releases one element of a list through the record's own release function.
template <class R, int (*Release)(R**)>
void ReleaseElement(DBFuncs*, void* element) {
  R* r = static_cast<R*>(element);
  Release(&r);
}

// The same for the components, through the table the list's release holds: a list
// holds thousands of them.
template <class R, int (*Release)(DBFuncs*, R**)>
void ReleaseHeldElement(DBFuncs* t, void* element) {
  R* r = static_cast<R*>(element);
  Release(t, &r);
}

using ListSlot = int (*DBFuncs::*)(DBFuncs*, array_t**);
using ElementRelease = void (*)(DBFuncs*, void*);

// The common tail of the list releases: the plug-in's list slot (when given),
// every non-NULL element (when a release is given), then the list.
int ReleaseList(DBFuncs* t, array_t** plist, ListSlot slot, ElementRelease release) {
  // The plug-in sees the list while its elements are still alive. It may clear *plist, which is
  // why the list is read only after this call and a NULL then ends the release with 0.
  if (slot) (t->*slot)(t, plist);
  array_t* list = *plist;
  if (!list) return 0;
  if (release) {
    // The count can be taken once because the loop frees the records but removes no slot from the
    // array. With three elements, of which the second is NULL, release runs for indexes 0 and 2.
    unsigned n = array_count(list);
    for (unsigned i = 0; i < n; ++i) {
      void* e = array_elementat(list, i);
      if (e) release(t, e);
    }
  }
  // The release functions cleared only their local pointers, so the array still holds the
  // addresses of freed records here. Nothing may read its elements between the loop and this call.
  array_removeall(list);
  array_free(list);
  *plist = nullptr;
  return 0;
}

ElementRelease ReleaseFor(int code) {
  switch (code) {
    case CALDB_COMP_EVENT:
    case CALDB_COMP_BUSY:
      return ReleaseHeldElement<CALDB_VEVENT, FreeEventWith>;
    case CALDB_COMP_TODO:
      return ReleaseHeldElement<CALDB_VTODO, FreeToDoWith>;
    case CALDB_COMP_ALARM_EVENT:
    case CALDB_COMP_ALARM_TODO:
      return ReleaseElement<CALDB_VALARM, caldb_FreeAlarm>;
    case CALDB_COMP_GSE:
      return ReleaseElement<CALDB_GSE_ENTRY, caldb_FreeGseEntry>;
    case CALDB_COMP_COMPONENT:
      return ReleaseHeldElement<CALDB_COMPONENT, FreeComponentWith>;
    case CALDB_COMP_DELETELOG:
      return ReleaseElement<CALDB_DELETELOG_ENTRY, caldb_FreeDeleteLogEntry>;
    case CALDB_LIST_ATTENDEE:
      return ReleaseElement<CALDB_ATTENDEE, caldb_FreeAttendee>;
    case CALDB_LIST_CALPROPS:
      return ReleaseElement<CALDB_CALPROPS, caldb_FreeCalProps>;
    case CALDB_LIST_ACE:
      return ReleaseElement<CALDB_ACE, caldb_FreeACE>;
    default:
      return nullptr;  // elements are left alone; only the list goes
  }
}

ListSlot SlotFor(int code) {
  switch (code) {
    case CALDB_COMP_EVENT:
    case CALDB_COMP_TODO:
    case CALDB_COMP_COMPONENT:
    case CALDB_COMP_BUSY:
      return &DBFuncs::freecomponentlist;
    case CALDB_LIST_CALPROPS:
      return &DBFuncs::freecalpropslist;
    default:
      return nullptr;
  }
}

}  // namespace
}  // namespace commonops

using commonops::Bound;
using commonops::ReleaseHead;
using commonops::Str;
using commonops::StrLists;
using commonops::Strs;

extern "C" int caldb_FreeEvent(CALDB_VEVENT** event) {
  // A NULL record is success even when no plug-in is bound, because this test comes before the
  // binding. On -1 the record and the caller's pointer are unchanged.
  if (!event || !*event) return 0;
  Bound t;
  if (!t) return -1;
  return commonops::FreeEventWith(t.get(), event);
}

extern "C" int caldb_FreeToDo(CALDB_VTODO** todo) {
  if (!todo || !*todo) return 0;
  Bound t;
  if (!t) return -1;
  return commonops::FreeToDoWith(t.get(), todo);
}

extern "C" int caldb_FreeComponent(CALDB_COMPONENT** component) {
  if (!component || !*component) return 0;
  // The binding stays in scope until the return, so the table is held through the whole release,
  // including the nested organizer, alarm and attendee releases.
  Bound t;
  if (!t) return -1;
  return commonops::FreeComponentWith(t.get(), component);
}

extern "C" int caldb_FreeAlarm(CALDB_VALARM** alarm) {
  if (!alarm || !*alarm) return 0;
  // An alarm has no release slot to call, so the binding is only tested: without a plug-in nothing
  // is freed, as for the other records.
  if (!Bound()) return -1;
  CALDB_VALARM* a = *alarm;
  Strs(a->alarmid, a->summary, a->description, a->str1, a->str2, a->str3);
  StrLists(a->recipients, a->list1, a->list2);
  free(a);
  *alarm = nullptr;
  return 0;
}

extern "C" int caldb_FreeOrganizer(CALDB_ORGANIZER** organizer) {
  if (!organizer || !*organizer) return 0;
  Bound t;
  if (!t) return -1;
  t->freeorganizer(t.get(), organizer);
  // Read again because the slot may have released the record itself and cleared the pointer.
  CALDB_ORGANIZER* o = *organizer;
  if (!o) return 0;
  Strs(o->caladdress, o->userid, o->sentbyuserid, o->sentby, o->language, o->cn, o->dir, o->uri,
       o->str1, o->str2);
  free(o);
  *organizer = nullptr;
  return 0;
}

extern "C" int caldb_FreeAttendee(CALDB_ATTENDEE** attendee) {
  if (!attendee || !*attendee) return 0;
  Bound t;
  if (!t) return -1;
  t->freeattendee(t.get(), attendee);
  CALDB_ATTENDEE* a = *attendee;
  if (!a) return 0;
  Strs(a->caladdress, a->calid, a->cutype, a->role, a->cn, a->dir, a->sentby, a->str1, a->str2,
       a->partstat_text, a->str3, a->str4);
  StrLists(a->members, a->delegatedto, a->delegatedfrom);
  free(a);
  *attendee = nullptr;
  return 0;
}

extern "C" int caldb_FreeACE(CALDB_ACE** ace) {
  if (!ace || !*ace) return 0;
  if (!Bound()) return -1;
  Strs((*ace)->who, (*ace)->rights);
  free(*ace);
  *ace = nullptr;
  return 0;
}

extern "C" int caldb_FreeGseExtData(CALDB_GSE_EXTDATA** data) {
  if (!data || !*data) return 0;
  if (!Bound()) return -1;
  Strs((*data)->str1, (*data)->str2);
  free(*data);
  *data = nullptr;
  return 0;
}

extern "C" int caldb_FreeDeleteLogExtData(CALDB_DELETELOG_EXTDATA** data) {
  return caldb_FreeGseExtData(data);  // the same record
}

extern "C" int caldb_FreeGseEntry(CALDB_GSE_ENTRY** entry) {
  if (!entry || !*entry) return 0;
  if (!Bound()) return -1;
  CALDB_GSE_ENTRY* g = *entry;
  // Both blocks hold plain numbers, so one free each is enough, and free accepts NULL for an entry
  // without them.
  free(g->words);
  free(g->rids);
  // The sub-records must go before the entry, since their addresses are stored in it. Both calls
  // return 0 for a NULL field.
  caldb_FreeGseExtData(&g->ext);
  caldb_FreeComponent(&g->component);
  Strs(g->calid, g->uid, g->upn, g->destcalid, g->comment);
  free(g);
  *entry = nullptr;
  return 0;
}

extern "C" int caldb_FreeDeleteLogEntry(CALDB_DELETELOG_ENTRY** entry) {
  if (!entry || !*entry) return 0;
  if (!Bound()) return -1;
  CALDB_DELETELOG_ENTRY* d = *entry;
  caldb_FreeDeleteLogExtData(&d->ext);
  caldb_FreeComponent(&d->component);
  Strs(d->compclass, d->str1, d->calid, d->uid, d->str2, d->str3);
  StrLists(d->rdates, d->exdates, d->rrules, d->exrules);
  free(d);
  *entry = nullptr;
  return 0;
}

extern "C" int caldb_FreeCalProps(CALDB_CALPROPS** calprops) {
  if (!calprops || !*calprops) return 0;
  Bound t;
  if (!t) return -1;
  // Must stay ahead of every free below, because the plug-in may still need the strings and lists
  // to write the record.
  t->freecalprops(t.get(), calprops);  // writes a record still marked for writing
  CALDB_CALPROPS* c = *calprops;
  if (!c) return 0;
  // A NULL acl needs no test: caldb_FreeList returns 2 for it and the result is ignored.
  caldb_FreeList(&c->acl, CALDB_LIST_ACE);
  Strs(c->description, c->parent, c->calid, c->calmaster, c->name, c->charset, c->language,
       c->primaryowner, c->tzid, c->str1, c->str2, c->str3, c->mem_str1, c->mem_str2);
  StrLists(c->owners, c->children, c->categories, c->list1);
  free(c);
  *calprops = nullptr;
  return 0;
}

extern "C" int caldb_FreeEventList(array_t** list) {
  if (!list) return 1;
  if (!*list) return 2;
  Bound t;
  if (!t) return 3;
  return commonops::ReleaseList(t.get(), list, &DBFuncs::freeeventlist,
                                commonops::ReleaseFor(CALDB_COMP_EVENT));
}

extern "C" int caldb_FreeToDoList(array_t** list) {
  if (!list) return 1;
  if (!*list) return 2;
  Bound t;
  if (!t) return 3;
  return commonops::ReleaseList(t.get(), list, &DBFuncs::freetodolist,
                                commonops::ReleaseFor(CALDB_COMP_TODO));
}

extern "C" int caldb_FreeCalPropsList(array_t** list) {
  if (!list) return 2;
  if (!*list) return 3;
  Bound t;
  if (!t) return -1;
  return commonops::ReleaseList(t.get(), list, &DBFuncs::freecalpropslist,
                                commonops::ReleaseFor(CALDB_LIST_CALPROPS));
}

extern "C" int caldb_FreeList(array_t** list, int code) {
  Bound t;
  // The plug-in test comes first here, so a NULL list without a plug-in gives 3, not 1 or 2.
  if (!t) return 3;
  if (!list) return 1;
  if (!*list) return 2;
  return commonops::ReleaseList(t.get(), list, commonops::SlotFor(code),
                                commonops::ReleaseFor(code));
}

extern "C" int caldb_FreeCalPropsListForFreeBusy(array_t* list) {
  if (!list) return 2;
  Bound t;
  if (!t) return -1;
  // The list is passed by value, so the slot is given the address of a local copy and the loop
  // goes on using list.
  array_t* local = list;
  t->freecalpropslist(t.get(), &local);
  // Keep the requested calendar (the first); release the ones it expanded to.
  while (array_count(list) > 1) {
    // Works from the end so that no remaining element shifts. With three calendars, index 2 goes,
    // then index 1, and the loop stops at a count of one; an empty list never enters it.
    unsigned last = array_count(list) - 1;
    auto* c = static_cast<CALDB_CALPROPS*>(array_elementat(list, last));
    // Taken out before it is freed, so the list the caller keeps never holds the address of a
    // released record.
    array_removeat(list, last);
    caldb_FreeCalProps(&c);
  }
  return 0;
}
