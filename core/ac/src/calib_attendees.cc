// Attendee scheduling state and attendee calendar ids.
#include <stdlib.h>
#include <strings.h>

#include <string>
#include <vector>

#include "calib.h"
#include "calparser_comp.h"
#include "config.h"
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

// Directory answers that resolve no one.
constexpr int kNotFound = 2;

// The attendee's calendar id from the ids found. The ids of a group's members become
// copies of the attendee put in its place in list, before it, and *replaced is set;
// otherwise the first id is the attendee's own. cns, mails: the members' names and
// addresses, in the same order, when known.
int Fill(array_t* list, CALDB_ATTENDEE* attendee, array_t* ids, array_t* cns, array_t* mails,
         int is_group, int* replaced) {
  unsigned int n = array_count(ids);
  if (n == 0) return kNotFound;
  if (!is_group || list == nullptr) {
    const char* id = strarray_elementat(ids, 0);
    if (id == nullptr) return kNotFound;
    attendee->calid = permit::Dup(id);
    return attendee->calid != nullptr ? 0 : 1;
  }
  std::vector<CALDB_ATTENDEE*> members;
  auto drop = [&members]() {
    for (CALDB_ATTENDEE* m : members) caldb_FreeAttendee(&m);
    return 1;
  };
  // Records without a name or mail add none to cns or mails: those pair with the ids
  // only when every record had one.
  bool named = array_count(cns) == n;
  bool aligned = array_count(mails) == n;
  for (unsigned int i = 0; i < n; i++) {
    const char* id = strarray_elementat(ids, i);
    if (id == nullptr) continue;
    CALDB_ATTENDEE* member = nullptr;
    if (caldb_copyConstructorAttendee(attendee, &member) != 0 || member == nullptr) return drop();
    members.push_back(member);
    member->calid = permit::Dup(id);
    // The group's own name, type and directory entry are no member's.
    free(member->cn);
    member->cn = named ? permit::Dup(strarray_elementat(cns, i)) : nullptr;
    permit::Replace(&member->cutype, nullptr);
    permit::Replace(&member->dir, nullptr);
    const char* mail = aligned ? strarray_elementat(mails, i) : nullptr;
    std::string address = mail != nullptr ? std::string("mailto:") + mail : id;
    if (member->calid == nullptr || !permit::Replace(&member->caladdress, address.c_str()))
      return drop();
  }
  if (members.empty()) return kNotFound;
  int at = array_indexof(list, attendee);
  unsigned int base = at < 0 ? array_count(list) : static_cast<unsigned int>(at);
  for (CALDB_ATTENDEE* m : members) array_insert(list, base++, m);
  if (replaced != nullptr) *replaced = 1;
  return 0;
}

// A user id looked up in the directory, qualified with domain in hosted domains.
int ResolveUid(array_t* list, CALDB_ATTENDEE* attendee, const char* uid, int* replaced,
               const char* login, const char* domain) {
  int mode = config_get_switch(config_getdefaultcache(), "calstore.virtualdomain.mode", 0);
  char* qualified = allocateFilterValWithDomainNameIfNecessary(mode, domain, uid);
  if (qualified == nullptr) return 1;
  array_t* ids = nullptr;
  array_t* cns = nullptr;
  array_t* mails = nullptr;
  int is_group = 0;
  int rc = userattr_search_calids_with_uid(qualified, &ids, &cns, &mails, &is_group, login);
  free(qualified);
  if (rc == 0) rc = Fill(list, attendee, ids, cns, mails, is_group, replaced);
  strarray_free_and_destroy(&ids);
  strarray_free_and_destroy(&cns);
  strarray_free_and_destroy(&mails);
  return rc;
}

// Resolves the attendee at position k of list; a group's members take its place and it
// is released. The number of entries now standing at k.
unsigned int Resolve(array_t* list, unsigned int k, const char* login, const char* domain) {
  CALDB_ATTENDEE* a = At(list, k);
  int replaced = 0;
  int detail = -1;
  setAttendeeCalidFromDirectoryIfNecessary(list, a, &replaced, &detail, 0, 0, login, 1, 0, domain,
                                           0, 0);
  if (!replaced) return 1;
  int at = array_indexof(list, a);
  array_removeat(list, static_cast<unsigned int>(at));
  caldb_FreeAttendee(&a);
  return static_cast<unsigned int>(at) - k;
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

OVK_EXPORT int setAttendeeCalidFromDirectoryIfNecessary(array_t* list, CALDB_ATTENDEE* attendee,
                                                        int* replaced, int*, int, int,
                                                        const char* login, int resolve, int,
                                                        const char* domain, int, int) {
  if (replaced != nullptr) *replaced = 0;
  if (attendee == nullptr || attendee->calid != nullptr || attendee->caladdress == nullptr)
    return 0;
  const char* address = attendee->caladdress;
  if (bIsMailto(address)) address += 7;
  if (*address == '\0') return kNotFound;
  if (!isEmailAddress(address)) {
    // A calendar id ("owner:name") or, without resolving, any id: as typed; else a user
    // id, the directory's.
    if (resolve || strchr(address, ':') != nullptr) {
      attendee->calid = permit::Dup(address);
      return attendee->calid != nullptr ? 0 : 1;
    }
    return ResolveUid(list, attendee, address, replaced, login, domain);
  }
  array_t* ids = nullptr;
  array_t* cns = nullptr;
  array_t* mails = nullptr;
  int is_group = 0;
  int rc = userattr_search_calids_with_mail(address, login, &ids, &cns, &mails, &is_group);
  if (rc == 0) rc = Fill(list, attendee, ids, cns, mails, is_group, replaced);
  strarray_free_and_destroy(&ids);
  strarray_free_and_destroy(&cns);
  strarray_free_and_destroy(&mails);
  return rc;
}

OVK_EXPORT void calparser_setAttendeeAddrToSchedulingCalendar(CALDB_ATTENDEE* attendee) {
  if (attendee == nullptr || attendee->calid == nullptr) return;
  permit::Replace(&attendee->caladdress, attendee->calid);
}

OVK_EXPORT int calparser_fixupAttendees_in_complist(array_t* list, int* index, int,
                                                    const char* login, int lookup,
                                                    const char* domain) {
  int first = -1;
  int position = 0;
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
    for (unsigned int k = 0; c != nullptr && k < array_count(c->attendees);) {
      unsigned int n = 1;
      if (lookup && At(c->attendees, k) != nullptr) n = Resolve(c->attendees, k, login, domain);
      for (unsigned int end = k + n; k < end; k++, position++) {
        CALDB_ATTENDEE* a = At(c->attendees, k);
        if (a != nullptr && !Reachable(a) && first < 0) first = position;
      }
    }
  }
  if (index != nullptr) *index = first;
  return 0;
}

OVK_EXPORT int urlencoded_modify_component_gse_state(CALDB_COMPONENT* component,
                                                     const char* /*calid*/, const char* domain,
                                                     int smtp) {
  if (component == nullptr) return 1;
  for (unsigned int k = 0; k < array_count(component->attendees);) {
    unsigned int n = 1;
    if (At(component->attendees, k) != nullptr)
      n = Resolve(component->attendees, k, nullptr, domain);
    for (unsigned int end = k + n; k < end; k++) {
      CALDB_ATTENDEE* a = At(component->attendees, k);
      if (a == nullptr) continue;
      ToSend(a);
      // Without mail, an outside address has nobody to deliver to.
      if (!smtp && a->calid == nullptr) a->delivery = CALDB_DELIVERY_SENT_FAILED;
    }
  }
  return 0;
}

}  // extern "C"
