// Creating and releasing the legacy records.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ovk2.h"
#include "strarray.h"

namespace {

// The zeroed memory is what makes a half-filled record releasable: fields not yet set are null,
// and free() accepts null. The name is the calling function's, used only in the log line; on
// exhausted memory the caller gets null.
template <class T>
T* NewRecord(const char* name) {
  auto* r = static_cast<T*>(calloc(1, sizeof(T)));
  if (r == nullptr) ovk2_Log(3, "%s: err = %d, %s\n", name, ENOMEM, strerror(ENOMEM));
  return r;
}

// Takes the field's address so that the record no longer holds the freed text; a null text passes
// through harmlessly.
void FreeText(char** text) {
  free(*text);
  *text = nullptr;
}

// Empties a list of record pointers, each through its own release function, then drops the array
// and nulls the caller's pointer. A null list or a null element is skipped.
template <class T>
void FreeRecordList(array_t** list, int (*release)(T**)) {
  if (*list == nullptr) return;
  for (unsigned int i = 0; i < array_count(*list); ++i) {
    auto* r = static_cast<T*>(array_elementat(*list, i));
    // The release function nulls the local copy r, not the array slot, so the slots must not be
    // read after this loop.
    if (r != nullptr) release(&r);
  }
  array_delete(*list);
  *list = nullptr;
}

// The parts an event and a todo share, in the release order.
template <class T>
void FreeComponent(T* c) {
  char** texts[] = {&c->pSummary,  &c->pUID,     &c->pDescription,     &c->pLocation,
                    &c->pURL,      &c->pLink,    &c->pClass,           &c->pOrganizerEmail,
                    &c->pCharset,  &c->pLanguage, &c->pStartTZID};
  for (char** t : texts) FreeText(t);
  ovk2_FreeOrganizer(&c->pOrganizer);
  FreeRecordList<oVK2_VALARM>(&c->pAlarms, ovk2_FreeAlarm);
  FreeRecordList<oVK2_ATTENDEE>(&c->pAttendees, ovk2_FreeAttendee);
  array_t** lists[] = {&c->rDateList,     &c->exDateList,   &c->rruleList,    &c->exRuleList,
                       &c->relatedToList, &c->resourcesList, &c->commentList, &c->contactList,
                       &c->categoryList,  &c->attachmentList, &c->xpropList};
  for (array_t** l : lists) strarray_free_and_destroy(l);
}

}  // namespace

extern "C" {

// A name's position is its code: 0 reads as private, 1 as public, 4 as primary, and 5 gives an
// empty text. Reordering the names would change what stored codes mean.
const char* const gtasCalAccess[6] = {"private", "public",  "domain",
                                                 "control", "primary", ""};

OVK_EXPORT oVK2_VEVENT* ovk2_NewEvent(void) { return NewRecord<oVK2_VEVENT>("ovk2_NewEvent"); }

OVK_EXPORT oVK2_VTODO* ovk2_NewToDo(void) {
  auto* t = NewRecord<oVK2_VTODO>("ovk2_NewToDo");
  if (t != nullptr) {
    t->iPercent = -1;
    t->iRuntime = 1;
    t->flags.status = 3;
  }
  return t;
}

OVK_EXPORT oVK2_VALARM* ovk2_NewAlarm(void) { return NewRecord<oVK2_VALARM>("ovk2_NewAlarm"); }

OVK_EXPORT oVK2_ORGANIZER* ovk2_NewOrganizer(void) {
  return NewRecord<oVK2_ORGANIZER>("ovk2_NewOrganizer");
}

OVK_EXPORT oVK2_ATTENDEE* ovk2_NewAttendee(void) {
  return NewRecord<oVK2_ATTENDEE>("ovk2_NewAttendee");
}

// Frees the private part alone. Nulling it allows a separate call before ovk2_FreeEvent, which
// calls this again, without a double free.
OVK_EXPORT int ovk2_pvt_FreeEvent(oVK2_VEVENT** event) {
  if (event != nullptr && *event != nullptr) {
    free((*event)->pPrivate);
    (*event)->pPrivate = nullptr;
  }
  return 0;
}

OVK_EXPORT int ovk2_pvt_FreeToDo(oVK2_VTODO** todo) {
  if (todo != nullptr && *todo != nullptr) {
    free((*todo)->pPrivate);
    (*todo)->pPrivate = nullptr;
  }
  return 0;
}

// These six do nothing, and ignore even a null argument; the matching release functions still call
// them first.
OVK_EXPORT int ovk2_pvt_FreeOrganizer(oVK2_ORGANIZER**) { return 0; }
OVK_EXPORT int ovk2_pvt_FreeAttendee(oVK2_ATTENDEE**) { return 0; }
OVK_EXPORT int ovk2_pvt_FreeCalProps(oVK2_CALPROPS**) { return 0; }
OVK_EXPORT int ovk2_pvt_FreeEventList(array_t**) { return 0; }
OVK_EXPORT int ovk2_pvt_FreeToDoList(array_t**) { return 0; }
OVK_EXPORT int ovk2_pvt_FreeCalPropsList(array_t**) { return 0; }

OVK_EXPORT int ovk2_FreeEvent(oVK2_VEVENT** event) {
  if (event == nullptr || *event == nullptr) return 0;
  ovk2_pvt_FreeEvent(event);
  oVK2_VEVENT* e = *event;
  FreeComponent(e);
  FreeText(&e->pEndTZID);
  free(e);
  *event = nullptr;
  return 0;
}

OVK_EXPORT int ovk2_FreeToDo(oVK2_VTODO** todo) {
  if (todo == nullptr || *todo == nullptr) return 0;
  ovk2_pvt_FreeToDo(todo);
  oVK2_VTODO* t = *todo;
  FreeComponent(t);
  FreeText(&t->pDueTZID);
  free(t);
  *todo = nullptr;
  return 0;
}

OVK_EXPORT int ovk2_FreeAlarm(oVK2_VALARM** alarm) {
  if (alarm == nullptr || *alarm == nullptr) return 0;
  oVK2_VALARM* a = *alarm;
  free(a->pUID);
  free(a->pSummary);
  free(a->pDescription);
  strarray_free_and_destroy(&a->emailList);
  strarray_free_and_destroy(&a->alarmList2);
  strarray_free_and_destroy(&a->alarmList3);
  free(a);
  *alarm = nullptr;
  return 0;
}

// FreeComponent passes its organizer without a check, so the early return for null is what serves
// records that have none.
OVK_EXPORT int ovk2_FreeOrganizer(oVK2_ORGANIZER** organizer) {
  if (organizer == nullptr || *organizer == nullptr) return 0;
  ovk2_pvt_FreeOrganizer(organizer);
  oVK2_ORGANIZER* o = *organizer;
  free(o->pCalAddress);
  free(o->pCN);
  free(o->pDir);
  free(o->pSentBy);
  free(o->pLanguage);
  free(o);
  *organizer = nullptr;
  return 0;
}

OVK_EXPORT int ovk2_FreeAttendee(oVK2_ATTENDEE** attendee) {
  if (attendee == nullptr || *attendee == nullptr) return 0;
  ovk2_pvt_FreeAttendee(attendee);
  oVK2_ATTENDEE* a = *attendee;
  // Copies of the pointers are enough here, without nulling the fields, because the record itself
  // is freed a few lines below.
  char* texts[] = {a->pCalAddress, a->pCUType, a->pRole, a->pPartStat,
                   a->pCN,         a->pDir,    a->pSentBy, a->pExtraText};
  for (char* t : texts) free(t);
  strarray_free_and_destroy(&a->memberList);
  strarray_free_and_destroy(&a->delegatedToList);
  strarray_free_and_destroy(&a->delegatedFromList);
  free(a);
  *attendee = nullptr;
  return 0;
}

OVK_EXPORT int ovk2_FreeCalProps(oVK2_CALPROPS** calprops) {
  if (calprops == nullptr || *calprops == nullptr) return 0;
  ovk2_pvt_FreeCalProps(calprops);
  oVK2_CALPROPS* c = *calprops;
  char* texts[] = {c->pDescription, c->pParentCalID, c->pRelativeCalID,
                   c->pCalMaster,   c->pName,        c->pCharset,
                   c->pLanguage,    c->pPrimaryOwner, c->pTZID};
  for (char* t : texts) free(t);
  strarray_free_and_destroy(&c->otherOwners);
  strarray_free_and_destroy(&c->childList);
  strarray_free_and_destroy(&c->categoryList);
  free(c);
  *calprops = nullptr;
  return 0;
}

// Unlike the single-record functions, null input is reported: 1 for a null address, 2 for a null
// list.
OVK_EXPORT int ovk2_FreeEventList(array_t** list) {
  if (list == nullptr) return 1;
  if (*list == nullptr) return 2;
  ovk2_pvt_FreeEventList(list);
  FreeRecordList<oVK2_VEVENT>(list, ovk2_FreeEvent);
  return 0;
}

OVK_EXPORT int ovk2_FreeToDoList(array_t** list) {
  if (list == nullptr) return 1;
  if (*list == nullptr) return 2;
  ovk2_pvt_FreeToDoList(list);
  FreeRecordList<oVK2_VTODO>(list, ovk2_FreeToDo);
  return 0;
}

OVK_EXPORT int ovk2_FreeCalPropsList(array_t** list) {
  if (list == nullptr) return 2;
  if (*list == nullptr) return 3;
  ovk2_pvt_FreeCalPropsList(list);
  FreeRecordList<oVK2_CALPROPS>(list, ovk2_FreeCalProps);
  return 0;
}

}  // extern "C"
