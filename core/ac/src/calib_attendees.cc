// Attendee scheduling state and attendee calendar ids.
#include <strings.h>

#include "calib.h"
#include "calparser_comp.h"
#include "internal/permit.h"
#include "strarray.h"
#include "userlookup.h"

namespace {

CALDB_ATTENDEE* At(const array_t* list, unsigned int i) {
  return static_cast<CALDB_ATTENDEE*>(array_elementat(list, i));
}

bool IsOrganizer(const CALDB_ATTENDEE* a, const CALDB_ORGANIZER* o) {
  if (o == nullptr) return false;
  if (a->calid != nullptr && o->caladdress != nullptr && strcasecmp(a->calid, o->caladdress) == 0)
    return true;
  return a->caladdress != nullptr && o->caladdress != nullptr &&
         strcasecmp(a->caladdress, o->caladdress) == 0;
}

// An attendee outside the directory is reached by mail: its address must be one.
bool Reachable(const CALDB_ATTENDEE* a) {
  if (a->calid != nullptr) return true;
  return a->caladdress != nullptr && bIsMailto(a->caladdress) && isEmailAddress(a->caladdress + 7);
}

void ToSend(CALDB_ATTENDEE* a) {
  a->delivery = CALDB_DELIVERY_NOT_SENT;
  a->delivery_error = 0;
  a->retries = 0;
}

}  // namespace

extern "C" {

OVK_EXPORT void calparser_ResetAttendeeState(array_t* attendees) {
  for (unsigned int i = 0; i < array_count(attendees); i++)
    if (CALDB_ATTENDEE* a = At(attendees, i)) ToSend(a);
}

OVK_EXPORT void calparser_SetAttendeeStateForceNewReply(array_t* attendees,
                                                        const CALDB_ORGANIZER* organizer,
                                                        uint32_t /*state*/, int flag) {
  for (unsigned int i = 0; i < array_count(attendees); i++) {
    CALDB_ATTENDEE* a = At(attendees, i);
    if (a == nullptr || IsOrganizer(a, organizer)) continue;
    ToSend(a);
    if (flag) a->flags |= CALDB_ATTENDEE_RSVP;
  }
}

OVK_EXPORT void calparser_setAttendeesState(array_t* attendees, uint32_t state, int,
                                            int critical, uint32_t sequence,
                                            const CALDB_ORGANIZER* organizer, int smtp) {
  // A request keeps each attendee's own reply flag (RSVP); other methods ask for none.
  bool request = CALDB_COMPSTATE_METHOD(state) == CALDB_METHOD_REQUEST;
  for (unsigned int i = 0; i < array_count(attendees); i++) {
    CALDB_ATTENDEE* a = At(attendees, i);
    if (a == nullptr || IsOrganizer(a, organizer)) continue;
    if (critical || a->sequence != sequence)
      calparser_setAttendeeVars(a, 0, 0, 0, sequence, 0,
                                request && (a->flags & CALDB_ATTENDEE_RSVP) != 0, smtp);
  }
}

OVK_EXPORT void calparser_setAttendeeVars(CALDB_ATTENDEE* attendee, int, int, int,
                                          uint32_t sequence, int, int rsvp, int) {
  if (attendee == nullptr) return;
  attendee->sequence = sequence;
  ToSend(attendee);
  if (rsvp)
    attendee->flags |= CALDB_ATTENDEE_RSVP;
  else
    attendee->flags &= ~CALDB_ATTENDEE_RSVP;
}

OVK_EXPORT int setAttendeeCalidFromDirectoryIfNecessary(CALDB_ATTENDEE* attendee,
                                                        const char* login) {
  if (attendee == nullptr || attendee->calid != nullptr || attendee->caladdress == nullptr)
    return 0;
  const char* address = attendee->caladdress;
  if (bIsMailto(address)) address += 7;
  if (!isEmailAddress(address)) {
    // A bare calendar id.
    attendee->calid = permit::Dup(address);
    return attendee->calid != nullptr ? 0 : 1;
  }
  array_t* ids = nullptr;
  int is_group = 0;
  int rc = userattr_search_calids_with_mail(address, login, &ids, nullptr, nullptr, &is_group);
  if (rc == 0 && array_count(ids) == 1 && strarray_elementat(ids, 0) != nullptr)
    attendee->calid = strdup(strarray_elementat(ids, 0));
  strarray_free_and_destroy(&ids);
  return rc;
}

OVK_EXPORT void calparser_setAttendeeAddrToSchedulingCalendar(CALDB_ATTENDEE* attendee) {
  if (attendee == nullptr || attendee->calid == nullptr) return;
  permit::Replace(&attendee->caladdress, attendee->calid);
}

OVK_EXPORT int calparser_fixupAttendees_in_complist(array_t* list, int* index, int,
                                                    const char* login, int lookup, const char*) {
  int first = -1;
  int position = 0;
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
    for (unsigned int k = 0; c != nullptr && k < array_count(c->attendees); k++, position++) {
      CALDB_ATTENDEE* a = At(c->attendees, k);
      if (a == nullptr) continue;
      if (lookup) setAttendeeCalidFromDirectoryIfNecessary(a, login);
      if (!Reachable(a) && first < 0) first = position;
    }
  }
  if (index != nullptr) *index = first;
  return 0;
}

OVK_EXPORT int urlencoded_modify_component_gse_state(CALDB_COMPONENT* component,
                                                     const char* /*calid*/, const char* domain,
                                                     int smtp) {
  if (component == nullptr) return 1;
  for (unsigned int k = 0; k < array_count(component->attendees); k++) {
    CALDB_ATTENDEE* a = At(component->attendees, k);
    if (a == nullptr) continue;
    setAttendeeCalidFromDirectoryIfNecessary(a, domain);
    ToSend(a);
    // Without mail, an outside address has nobody to deliver to.
    if (!smtp && a->calid == nullptr) a->delivery = CALDB_DELIVERY_SENT_FAILED;
  }
  return 0;
}

}  // extern "C"
