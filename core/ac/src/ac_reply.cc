// Attendee replies into several calendars, critical changes, removed attendees, the
// organizer and SENT-BY of new components, the publish/request right, replies merged
// into stored meetings, and URL-encoded attendee lists.
#include <strings.h>

#include <string>

#include "ac_gse.h"
#include "ac_reply.h"
#include "calacl.h"
#include "caldb.h"
#include "calib.h"
#include "calparser_comp.h"
#include "grantlist.h"
#include "internal/store.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "smtp.h"
#include "strarray.h"

namespace permit {

bool SameMailAddress(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  char* x = smtp_FilterAddress(a);
  char* y = smtp_FilterAddress(b);
  // Addresses that cannot be filtered never match, not even each other.
  bool same = x != nullptr && y != nullptr && strcasecmp(x, y) == 0;
  free(x);
  free(y);
  return same;
}

bool FilterPrivateEvents(const char* login) {
  return ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), login, 26,
                                                    1) != 0;
}

}  // namespace permit

using namespace permit;

extern "C" {

// Stores the same components in each calendar and adds one record per calendar to *errors. The
// return value is the last calendar's result alone: if the first of two fails and the second
// succeeds, 0 is returned and the failure shows only in *errors. Without an errors array nothing
// is stored.
OVK_EXPORT int ac_storecomponents_reply_array(array_t* components, array_t* calids,
                                              ac_store* store, array_t** errors, int todo,
                                              const char* source) {
  if (errors == nullptr) return 0;
  *errors = array_new();
  if (*errors == nullptr) return 0;
  const char* login = store != nullptr ? store->userid : nullptr;
  unsigned int n = array_count(calids);
  // An empty calendar list means one pass over the session's default calendar.
  bool session = n == 0;
  if (session) n = 1;
  int result = 0;
  for (unsigned int i = 0; i < n; i++) {
    const char* calid = session ? (store != nullptr ? store->defaultcalid : nullptr)
                                : strarray_elementat(calids, i);
    result = 0;
    ac_gse_err* gse = nullptr;
    CalProps props;
    int rc = acl_openCalendar_and_checkaccess_store_method_command(
        nullptr, calid, login, nullptr, CALDB_METHOD_REPLY, 0, props.out(), 1);
    // A refused calendar gets its code recorded and the loop goes on to the next one.
    if (rc != 0)
      result = ac_log_checkaccess_state(rc, "ac_storecomponents_reply_array", login, calid);
    else
      result = ac_WriteComponentsToDBandGSE(0, components, login, props.get(), 0x20, nullptr,
                                            &gse, 0, source);
    ac_err* e = ac_err_new(calid != nullptr ? calid : "", result, 1, 1, static_cast<int32_t>(i),
                           0, 0, todo, 0, gse);
    if (e != nullptr) array_append(*errors, e);
    ac_gse_err_free(&gse);
  }
  return result;
}

// Null and the empty string count as the same value, so clearing a location that was never set is
// no change. Otherwise case matters.
OVK_EXPORT int isDifferentStringProperty(const char* a, const char* b) {
  bool ea = a == nullptr || *a == '\0';
  bool eb = b == nullptr || *b == '\0';
  if (ea && eb) return 0;
  if (ea != eb) return 1;
  return strcmp(a, b) != 0 ? 1 : 0;
}

// The caller must make sure that both are events, as the casts do not check it. The XOR finds an
// end date flag set on just one side, which is critical even when both end values are equal.
OVK_EXPORT int isCriticalChangeEvent(const CALDB_COMPONENT* o, const CALDB_COMPONENT* n) {
  if (o == nullptr || n == nullptr) return 0;
  const auto* a = reinterpret_cast<const CALDB_VEVENT*>(o);
  const auto* b = reinterpret_cast<const CALDB_VEVENT*>(n);
  return a->end != b->end ||
                 ((o->flags2 ^ n->flags2) & CALDB_FLAGS2_ENDDATE) != 0
             ? 1
             : 0;
}

OVK_EXPORT int isCriticalChangeTodo(const CALDB_COMPONENT* o, const CALDB_COMPONENT* n) {
  if (o == nullptr || n == nullptr) return 0;
  const auto* a = reinterpret_cast<const CALDB_VTODO*>(o);
  const auto* b = reinterpret_cast<const CALDB_VTODO*>(n);
  return a->due != b->due || ((o->flags2 ^ n->flags2) & CALDB_FLAGS2_ENDDATE) != 0 ? 1 : 0;
}

OVK_EXPORT int isCriticalChange(const CALDB_COMPONENT* o, const CALDB_COMPONENT* n) {
  if (o == nullptr || n == nullptr) return 0;
  if (o->start != n->start || o->flags.startdate != n->flags.startdate ||
      isDifferentStringProperty(o->location, n->location))
    return 1;
  if (o->type == CALDB_COMP_EVENT && n->type == CALDB_COMP_EVENT) return isCriticalChangeEvent(o, n);
  if (o->type == CALDB_COMP_TODO && n->type == CALDB_COMP_TODO) return isCriticalChangeTodo(o, n);
  return 0;
}

// Fills *removed with copies, which the caller owns, of attendees of o that n lacks. A null n
// makes all of them count as removed, apart from the organizer. A null *removed with result 0
// means that the array could not be made.
OVK_EXPORT int getRemovedAttendees(const CALDB_COMPONENT* o, const CALDB_COMPONENT* n,
                                   array_t** removed, int smtp) {
  if (removed == nullptr) return 1;
  *removed = array_new();
  if (*removed == nullptr || o == nullptr) return 0;
  const char* organizer = o->organizer != nullptr ? o->organizer->caladdress : nullptr;
  for (unsigned int i = 0; i < array_count(o->attendees); i++) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(o->attendees, i));
    if (a == nullptr) continue;
    int index = -1;
    if (n != nullptr && calparser_findAttendeeInList(n->attendees, a, &index) != nullptr) continue;
    const char* id = a->calid != nullptr ? a->calid : a->caladdress;
    // The organizer is not reported as removed even when missing from the new list. The calendar
    // id is compared first choice, the address only when there is no id.
    if (id != nullptr && organizer != nullptr && strcasecmp(id, organizer) == 0) continue;
    CALDB_ATTENDEE* copy = nullptr;
    if (calparser_recurrence_populateAttendee(&copy, a) != 0 || copy == nullptr) continue;
    // RSVP is taken from the original attendee, and the other values are set anew on the copy, so
    // o stays unchanged.
    calparser_setAttendeeVars(copy, 0, 0, 0, copy->sequence, 0,
                              (a->flags & CALDB_ATTENDEE_RSVP) != 0, smtp);
    array_append(*removed, copy);
  }
  return 0;
}

// Does nothing without a calendar id. An organizer that already exists keeps its address, but its
// userid is replaced, with an empty string when none is given.
OVK_EXPORT void ac_helper_set_organizer_orgemail_and_calid(CALDB_COMPONENT* c, const char* calid,
                                                           const char* orgmail,
                                                           const char* userid,
                                                           const char* login) {
  if (c == nullptr || calid == nullptr || *calid == '\0') return;
  Replace(&c->calid, calid);
  if (orgmail != nullptr) Replace(&c->orgemail, orgmail);
  if (c->organizer == nullptr) {
    c->organizer = caldb_NewOrganizer();
    if (c->organizer == nullptr) return;
    Replace(&c->organizer->caladdress, calid);
  }
  Replace(&c->organizer->userid, userid != nullptr ? userid : "");
  // Someone acting for another calendar is recorded: calid "room1" with login "desk" sets
  // sentbyuserid to "desk", while login "ROOM1" leaves it alone because case is ignored.
  if (login != nullptr && strcasecmp(login, calid) != 0)
    Replace(&c->organizer->sentbyuserid, login);
}

// A SENT-BY that is already present is kept, so repeated calls do not change it. The mailto:
// prefix is added only if missing in any letter case.
OVK_EXPORT void ac_SetSentByOfOrganizerOnComponent(CALDB_COMPONENT* c, const char* address) {
  if (c == nullptr || address == nullptr || *address == '\0' || c->organizer == nullptr ||
      c->organizer->sentby != nullptr)
    return;
  std::string v = strncasecmp(address, "mailto:", 7) == 0 ? address : std::string("mailto:") + address;
  Replace(&c->organizer->sentby, v.c_str());
}

OVK_EXPORT void ac_SetSentByOfOrganizerIfNecessary(array_t* list, const char* address) {
  for (unsigned int i = 0; i < array_count(list); i++)
    ac_SetSentByOfOrganizerOnComponent(CompAt(list, i), address);
}

// The organizer may always do it. Others pass through the calendar's access check only if the
// calendar itself is the organizer, or if there is just an orgemail and no organizer. With a
// different organizer the answer is 0 without asking the access check.
OVK_EXPORT int isAllowedToRequestPublishComponent(const CALDB_COMPONENT* c, const char* login,
                                                  const CALDB_CALPROPS* calprops,
                                                  const array_t* extra) {
  if (c == nullptr || login == nullptr) return 0;
  if (isOrganizerOfComponent(c, login)) return 1;
  bool calendar_organizes =
      c->organizer != nullptr && c->organizer->caladdress != nullptr && calprops != nullptr &&
      calprops->calid != nullptr && strcasecmp(c->organizer->caladdress, calprops->calid) == 0;
  bool email_only = c->organizer == nullptr && c->orgemail != nullptr;
  if (calendar_organizes || email_only)
    return acl_misc_checkaccess_command(calprops, login, extra, 1) ? 1 : 0;
  return 0;
}

// The reply is only read. 1 means that both components were given, not that something was added.
OVK_EXPORT int mergeReplyIntoComponent(CALDB_COMPONENT* stored, const CALDB_COMPONENT* reply) {
  if (stored == nullptr || reply == nullptr) return 0;
  // The array is made only when the reply brings attendees, so a meeting without any is not left
  // with an empty list.
  if (stored->attendees == nullptr && array_count(reply->attendees) > 0)
    stored->attendees = array_new();
  if (stored->attendees != nullptr && reply->attendees != nullptr)
    calparser_merge_attendee_list(stored->attendees, reply->attendees);
  if (array_count(reply->comments) > 0) calparser_append_arrays_unique(&stored->comments, reply->comments);
  return 1;
}

// Returns 1 only after a merge. *stored can be set even when 0 is returned, so the caller must
// look at the pointer and free it. The reply remains the caller's.
OVK_EXPORT int mergeReplyComponent(CALDB_COMPONENT** reply, CALDB_CALPROPS* calprops,
                                   CALDB_COMPONENT** stored) {
  if (stored != nullptr) *stored = nullptr;
  if (reply == nullptr || *reply == nullptr || stored == nullptr) return 0;
  CALDB_COMPONENT* r = *reply;
  CALDB_COMPONENT* s = nullptr;
  if (caldb_ReadComponent(nullptr, calprops, r->type, r->uid, r->rid, 0, &s) != 0 || s == nullptr)
    return 0;
  *stored = s;
  // A reply to another sequence of the meeting is not merged, as with a reply at 1 and a stored
  // meeting at 2; the stored component is still handed out unchanged.
  if (s->sequence != r->sequence) return 0;
  return mergeReplyIntoComponent(s, r);
}

// Moves everything from list to *out, so list ends up empty. A reply is replaced by its stored
// meeting, and a reply without one is passed on itself. With S stored for reply R, [A, R, B]
// becomes [B, S, A]. If *out cannot be made, 1 is returned and list is untouched.
OVK_EXPORT int mergeReplyComponentsList(array_t* list, CALDB_CALPROPS* calprops, array_t** out) {
  if (out == nullptr) return 1;
  if (*out == nullptr) *out = array_new();
  if (*out == nullptr) return 1;
  // Going backwards keeps the remaining indexes valid while elements are removed.
  for (unsigned int i = array_count(list); i-- > 0;) {
    CALDB_COMPONENT* c = CompAt(list, i);
    array_removeat(list, i);
    if (c == nullptr) continue;
    if (CALDB_COMPSTATE_METHOD(c->state) == CALDB_METHOD_REPLY) {
      CALDB_COMPONENT* stored = nullptr;
      mergeReplyComponent(&c, calprops, &stored);
      if (stored != nullptr) {
        array_append(*out, stored);
        // The stored meeting takes the reply's place, and the reply has already left list, so it
        // must be freed here.
        caldb_FreeComponent(&c);
        continue;
      }
    }
    array_append(*out, c);
  }
  return 0;
}

// A null text is an empty request and gives 0. Attendees are added to the given array or to a new
// one. 3 means that no array could be made, and any parsing failure becomes 1. Only the value 1
// turns replace on.
OVK_EXPORT int ac_copyURLEncodedAttendeeList_to_array(const char* text, array_t** attendees,
                                                      int replace, const char* login) {
  if (text == nullptr) return 0;
  if (attendees == nullptr) return 1;
  if (*attendees == nullptr) *attendees = array_new();
  if (*attendees == nullptr) return 3;
  return calparser_recurrence_copyURLEncodedAttendee_to_array(text, attendees, 0, replace == 1,
                                                              login) != 0
             ? 1
             : 0;
}

}  // extern "C"
