// The event or task of an editor page, rebuilt from the request on every submission.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "ac.h"
#include "ac_fetch.h"
#include "busytime.h"
#include "calacl.h"
#include "calerr.h"
#include "calparser_comp.h"
#include "calparser_time.h"
#include "calurl.h"
#include "formattendees.h"
#include "formconv.h"
#include "formexpand.h"
#include "userlookup.h"
#include "internal/formexpand_internal.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "qzlog.h"
#include "strarray.h"
#include "userattr.h"

namespace {

// The bit that marks the default component of a new-event or new-task page.
constexpr uint16_t kNewComponent = 1;

// Borrowed pointers to the page state behind a slot; nothing here is freed by its holder. ok()
// asks for both user and page, because either can be null even when the slot has a holder.
struct Request {
  CBContextHolder* holder = nullptr;
  CBUserStat* user = nullptr;
  ContextInfo* page = nullptr;
  bool ok() const { return user != nullptr && page != nullptr; }
};

// A slot without a holder yields a Request whose members are all null, so callers test ok() once
// instead of each pointer.
Request Of(int slot) {
  Request r;
  r.holder = cal_html_GetContext(slot);
  if (r.holder != nullptr) {
    r.user = r.holder->user;
    r.page = r.holder->context;
  }
  return r;
}

// Present: in the dictionary, maybe empty. Set: present with a value.
const char* Present(CBUserStat* user, const char* name) {
  return static_cast<const char*>(caldict_get(user->args, name, 0));
}
const char* Set(CBUserStat* user, const char* name) { return form_given(user->args, name); }

// Null compares as false, so the result of Set() can be passed in directly.
bool Is(const char* value, const char* text) { return value != nullptr && strcmp(value, text) == 0; }

// The field must own heap memory or be null. The copy is made before the old text is freed, so
// value may point into the field itself. A null value leaves the field null, which differs from
// passing "".
void Replace(char** field, const char* value) {
  char* copy = value != nullptr ? strdup(value) : nullptr;
  free(*field);
  *field = copy;
}

// false too for a time the record's 32-bit fields cannot hold, which would wrap.
bool ToTime(const char* text, const char* tzid, time_t* t) {
  // *t is written only on success, so a caller can seed it with a fallback or reuse one variable
  // for several fields. Null text counts as a failure, which lets callers pass the result of
  // Present() unchecked.
  time_t out = 0;
  if (text == nullptr || calparser_datez_to_timet(text, &out, nullptr, tzid) != 0) return false;
  if (out < INT32_MIN || out > INT32_MAX) return false;
  *t = out;
  return true;
}

// An exact hour moves on as well: 7200 becomes 10800, just as 7201 does.
time_t NextFullHour(time_t t) { return t / 3600 * 3600 + 3600; }

// The character after the login must end the id or be a colon: login "ann" owns "ann" and
// "ann:work" but not "anna". The comparison is case-sensitive, and an empty login owns nothing.
bool OwnCalendar(CBUserStat* user, const char* calid) {
  size_t n = strlen(user->login);
  return n > 0 && strncmp(calid, user->login, n) == 0 && (calid[n] == '\0' || calid[n] == ':');
}

// The organizer a user may name: herself (her own calendars) or a calendar she may
// write, where the store marks her as SENT-BY.
bool MayOrganizeFor(CBUserStat* user, const char* calid, const char* tzid) {
  // This test has to come first, since OwnCalendar reads calid without checking it. The access
  // check runs only for calendars that are not the user's own.
  if (calid == nullptr || calid[0] == '\0') return false;
  return OwnCalendar(user, calid) || checkAccess(calid, user, ACL_RIGHT_WRITE, tzid) != 0;
}

void SetOrganizer(CALDB_COMPONENT* c, CBUserStat* user, const char* calid, const char* tzid) {
  // An unchanged address returns before the rights check. An editor page that sends the stored
  // organizer back is therefore accepted from anyone, and the stored name and sent-by fields
  // survive.
  if (c->organizer != nullptr && c->organizer->caladdress != nullptr &&
      strcmp(c->organizer->caladdress, calid) == 0)
    return;
  if (!MayOrganizeFor(user, calid, tzid)) {
    qzlog(nullptr, 3, "expand_local_component: %s may not name %s as organizer; the organizer "
          "is kept", user->login, calid);
    return;
  }
  // From here the old organizer is gone and the record is built anew; if the allocation fails, the
  // component is left with no organizer.
  caldb_FreeOrganizer(&c->organizer);
  c->organizer = caldb_NewOrganizer();
  if (c->organizer == nullptr) return;
  c->organizer->caladdress = strdup(calid);
  // The user id is the part before the first colon: "ann:work" gives "ann", and an id without a
  // colon is taken whole.
  c->organizer->userid = strndup(calid, strcspn(calid, ":"));
  // Starts as null so that a lookup that finds nothing ends in an empty name rather than an
  // undefined pointer.
  char* cn = nullptr;
  userattr_get_cn_from_calid(calid, &cn);
  c->organizer->cn = strdup(cn != nullptr ? cn : "");
  free(cn);
  c->organizer->sentbyuserid = strdup("");
  c->organizer->sentby = strdup("");
  c->organizer->dir = strdup("");
}

// The organizer's mail text may change only to the user's own address.
void SetOrganizerEmail(CALDB_COMPONENT* c, CBUserStat* user, const char* value) {
  // As with the organizer, sending back the stored address needs no permission. value must not be
  // null.
  if (c->orgemail != nullptr && strcmp(c->orgemail, value) == 0) return;
  // An empty value is accepted too and blanks the address. Case is ignored against the user's
  // mail; a user without a mail address can only blank the field or leave it as it is.
  if (value[0] != '\0' && (user->mail == nullptr || strcasecmp(value, user->mail) != 0)) {
    qzlog(nullptr, 3, "expand_local_component: %s may not send as %s; the organizer's address "
          "is kept", user->login, value);
    return;
  }
  Replace(&c->orgemail, value);
}

// The flag follows the current request alone: a missing field, or any text other than exactly
// "true", resets it to 0.
void SetRuleChanged(CBUserStat* user, ContextInfo* page) {
  page->rruleChanged = Is(Set(user, "e_rruleChanged"), "true") ? 1 : 0;
}

// Without an "i_tab" argument the result is 0, which matches none of the tabs the expand functions
// test for, so the typed text fields are left alone.
int TabOf(form_command_context* context) {
  if (context == nullptr || context->arguments == nullptr) return 0;
  const char* tab = static_cast<const char*>(caldict_get(context->arguments, "i_tab", 0));
  return tab != nullptr ? safe_atoi(tab, 1) : 0;
}

// Set() cannot tell an emptied field from a missing one. Without keep_when_unset both blank the
// target, which is how a user clears a text, so call this only for a tab that really shows the
// field.
void TextField(CBUserStat* user, const char* field, char** target, bool keep_when_unset) {
  if (const char* v = Set(user, field))
    Replace(target, v);
  else if (!keep_when_unset)
    Replace(target, "");
}

// The start flag and the end-date bit are switched together, so that both ends of a component are
// either dates or times.
void SetAllDay(CALDB_COMPONENT* c, bool on) {
  c->flags.startdate = on ? 1 : 0;
  if (on)
    c->flags2 |= CALDB_FLAGS2_ENDDATE;
  else
    c->flags2 &= static_cast<uint16_t>(~CALDB_FLAGS2_ENDDATE);
}

// Null leaves the class as it is, while any text other than the two names clears it to null. Case
// is ignored on input, but the stored form is upper case.
void SetClass(CALDB_COMPONENT* c, const char* value) {
  if (value == nullptr) return;
  if (strcasecmp(value, "confidential") == 0)
    Replace(&c->compclass, "CONFIDENTIAL");
  else if (strcasecmp(value, "private") == 0)
    Replace(&c->compclass, "PRIVATE");
  else
    Replace(&c->compclass, nullptr);
}

// The time of the request's "date" (rounded up to the next full hour with "roundtime"),
// else the current time on the page's day, rounded up to the next full hour.
time_t DefaultTime(CBUserStat* user, ContextInfo* page, const char* tzid) {
  time_t t = 0;
  if (const char* date = Set(user, "date")) {
    // An unreadable date leaves 0, which, like a time at or before the epoch, falls through to the
    // current time below.
    if (!ToTime(date, tzid, &t)) t = 0;
    if (t > 0 && Set(user, "roundtime") != nullptr) t = NextFullHour(t);
  }
  if (t > 0) return t;
  t = time(nullptr);
  char today[64] = "";
  calparser_strtime(today, sizeof today, "%Y%m%dT%H%M%SZ", t, tzid);
  // The first eight characters of currentLocal are compared as year, month and day. Shorter text,
  // or a page already showing today, keeps the current time.
  if (strnlen(page->currentLocal, 8) == 8 && strncmp(page->currentLocal, today, 8) != 0 &&
      strlen(today) >= 15) {
    // Joins the page's day to the present time of day: "20240310" and "20240305T142233Z" give
    // "20240310T142233Z". Cutting to 15 characters drops the Z, which would mark the text as UTC
    // although it was formatted for tzid.
    std::string text = std::string(page->currentLocal, 8) + (today + 8);
    text.resize(15);
    time_t on_day = 0;
    if (ToTime(text.c_str(), tzid, &on_day)) t = on_day;
  }
  // If the joined text could not be read, t is still the current time, so there is a usable
  // default either way.
  return NextFullHour(t);
}

// Applies a list such as "PARTSTAT=2;RSVP=1;CN=Ann", here giving partstat 2, the RSVP flag and the
// name Ann. Names are case-sensitive, unknown ones are ignored, and a repeated name overrides the
// earlier one. With moved set, new_calid must not be null.
void AttendeeParameters(CALDB_ATTENDEE* a, const std::string& params, bool moved,
                        const char* new_calid) {
  size_t at = 0;
  while (at < params.size()) {
    size_t end = params.find(';', at);
    if (end == std::string::npos) end = params.size();
    std::string item = params.substr(at, end - at);
    // For the last item this goes past the end of the text, which ends the loop.
    at = end + 1;
    // Splits at the first equals sign, so a value may contain more of them. An item without one,
    // such as the empty item in ";;", is skipped.
    size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string name = item.substr(0, eq);
    std::string value = item.substr(eq + 1);
    if (name == "PARTSTAT") {
      // Only a single digit from 1 to 4 is taken; anything else leaves the value the attendee
      // already has.
      if (value == "1" || value == "2" || value == "3" || value == "4") a->partstat = value[0] - '0';
    } else if (name == "STATUS") {
      if (!value.empty()) a->delivery = safe_atoi(value.c_str(), 0);
    } else if (name == "RSVP") {
      if (!value.empty()) {
        // Only the lowest bit counts: 1 and 3 set the flag, 0 and 2 clear it. An empty value
        // leaves it unchanged.
        if (safe_atoi(value.c_str(), 0) & 1)
          a->flags |= CALDB_ATTENDEE_RSVP;
        else
          a->flags &= ~static_cast<uint32_t>(CALDB_ATTENDEE_RSVP);
      }
    } else if (name == "CN") {
      // For a moved attendee the sent name belongs to the previous calendar, so it is not taken
      // over.
      if (!moved) Replace(&a->cn, value.c_str());
    } else if (name == "NOTIFYEMAIL") {
      Replace(&a->str1, value.c_str());
    } else if (name == "X-QDMB-CALID") {
      // The parameter still carries the previous calendar id after a move, so the new one is
      // written instead. Otherwise a mailto value means the attendee has no calendar, and the id
      // is cleared.
      if (moved)
        Replace(&a->calid, new_calid);
      else
        Replace(&a->calid, bIsMailto(value.c_str()) ? nullptr : value.c_str());
    } else if (name == "X-V9RX-MAIL") {
      Replace(&a->caladdress, value.c_str());
    }
  }
}

// The "e_attendee_%d" fields; true when "e_attendee_0" was present.
bool ReadAttendees(CBUserStat* user, CALDB_COMPONENT* c, bool moves, const char* new_calid) {
  // The result tells only whether field 0 was sent, even if empty, not whether an attendee was
  // read. html_expand_event needs this to tell an emptied list from one that was not sent.
  const char* e_calid = Present(user, "e_Calid");
  bool first_present = Present(user, "e_attendee_0") != nullptr;
  bool replaced = false;
  for (int i = 0;; ++i) {
    char name[32];
    snprintf(name, sizeof name, "e_attendee_%d", i);
    const char* value = Present(user, name);
    if (value == nullptr) {
      // Index 0 may be missing, but any later gap ends the list: with fields 1, 2 and 4, only 1
      // and 2 are read.
      if (i == 0) continue;
      break;
    }
    // An empty field adds no attendee but keeps its index occupied, so the fields after it are
    // still reached.
    if (value[0] == '\0') continue;
    // The stored attendees are dropped only when the first non-empty field turns up; a request
    // without one leaves them in place.
    if (!replaced) {
      caldb_FreeList(&c->attendees, CALDB_LIST_ATTENDEE);
      replaced = true;
    }
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    if (a == nullptr) continue;
    std::string text = value;
    size_t semi = text.find(';');
    // Without a semicolon the position is npos, and substr then takes the whole text as the
    // address.
    std::string address = text.substr(0, semi);
    std::string params = semi != std::string::npos ? text.substr(semi + 1) : "";
    a->caladdress = strdup(address.c_str());
    // Marks the entry that stands for the event's previous calendar; it is carried over to the new
    // one.
    bool moved = moves && e_calid != nullptr && address == e_calid;
    if (moved)
      a->calid = strdup(new_calid);
    else if (!bIsMailto(address.c_str()))
      a->calid = strdup(address.c_str());
    // Runs after the calendar id is set, because a parameter may override it.
    AttendeeParameters(a, params, moved, new_calid);
    // A calendar named without an address gets its owner's address from the directory.
    if (a->calid != nullptr && a->caladdress != nullptr && address == a->caladdress &&
        !bIsMailto(address.c_str())) {
      // Reached only if the parameters did not supply another address. When the lookup fails, the
      // calendar id stays as the address.
      char* mail = nullptr;
      if (userattr_get_default_mail_from_calid(a->calid, &mail, user->login) == 0 &&
          mail != nullptr && mail[0] != '\0')
        Replace(&a->caladdress, (std::string("mailto:") + mail).c_str());
      free(mail);
    }
    // The list is created with the first attendee to be stored. If that fails, nobody owns the
    // attendee, so it is freed here.
    if (c->attendees == nullptr) c->attendees = array_new();
    if (c->attendees != nullptr)
      array_append(c->attendees, a);
    else
      caldb_FreeAttendee(&a);
  }
  return first_present;
}

// Offers each calendar of the named group to Invite_Group_Member, but only for an event that has
// no attendees and is not identified by a uid, so existing events are not touched.
void InviteGroup(int slot, CBUserStat* user, CALDB_VEVENT* event) {
  if (event->comp.attendees != nullptr) return;
  if (Set(user, "uid") != nullptr || Set(user, "e_uid") != nullptr) return;
  const char* group = Set(user, "group");
  if (group == nullptr || strcmp(cal_GetUserPref("uyGroupInviteAll", slot), "1") != 0) return;
  // Decoding works in place, so it is done on a copy and the request's own argument stays intact.
  std::string copy = group;
  html_decode(copy.data());
  char* name = url_Decode(copy.c_str());
  CBGroup* found = findGroup(user->groups, name);
  free(name);
  if (found == nullptr) return;
  for (unsigned i = 0; i < array_count(found->calendars); ++i) {
    auto* member = static_cast<CBGroupCal*>(array_elementat(found->calendars, i));
    if (member != nullptr && member->calid != nullptr)
      Invite_Group_Member(slot, event, member->calid);
  }
}

template <typename T>
T* LastOf(array_t* list) {
  unsigned n = array_count(list);
  return n > 0 ? static_cast<T*>(array_elementat(list, n - 1)) : nullptr;
}

}  // namespace

extern "C" {

// Returns 0 in every case; the outcome is in the page's fetchStatus and fetchErrors, and a
// component that was found is appended to the page's list.
int html_event_or_task_byid(int slot, int is_event) {
  qzlog(nullptr, 7, "html_event_or_task_byid - Enter");
  Request r = Of(slot);
  if (r.ok()) {
    const char* uid = Set(r.user, "uid");
    if (uid == nullptr) uid = Set(r.user, "e_uid");
    const char* rid = Set(r.user, "rid");
    if (rid == nullptr) rid = Set(r.user, "e_rid");
    // Declared outside the block below because rid_arg may point into it until the fetch has
    // returned.
    char rid_text[64] = "";
    const char* rid_arg = nullptr;
    int rid_value = safe_atoi(rid, -1);
    // 0 and -1 both mean that no single occurrence is asked for; the fetch then gets a null
    // recurrence id.
    if (rid_value != -1 && rid_value != 0) {
      FormZone zone(slot);
      calparser_strgmtime(rid_text, sizeof rid_text, "%Y%m%dT%H%M%SZ", rid_value, zone.text);
      rid_arg = rid_text;
    }
    // The fetch writes new pointers into these fields, so the results of an earlier fetch must be
    // released first.
    if (r.page->fetchResult != nullptr) cal_comparray_free_and_destroy(&r.page->fetchResult);
    if (r.page->fetchErrors != nullptr) ac_err_FreeList(&r.page->fetchErrors);
    r.page->fetchStatus = ac_fetchcomponents_by_id(
        uid, rid_arg, 1, AC_DEFAULT_COMPSTATE, Set(r.user, "tzid"), Set(r.user, "calid"),
        r.user->acstore, is_event ? 1 : 2, 1, &r.page->fetchResult, &r.page->fetchErrors, 0);
    html_expand_event_or_task_byid(slot, is_event);
  }
  qzlog(nullptr, 7, "html_event_or_task_byid - Exit");
  return 0;
}

// Copies the first fetched component into the page's list. The copy belongs to that list, so later
// edits do not reach the fetch result, and releasing that result does not affect the page. An
// empty result adds nothing.
void html_expand_event_or_task_byid(int slot, int is_event) {
  Request r = Of(slot);
  if (!r.ok()) return;
  // Done before the early returns, so the flag is up to date even when nothing was fetched.
  SetRuleChanged(r.user, r.page);
  cal_comparray* fetched = r.page->fetchResult;
  if (fetched == nullptr) return;
  if (is_event) {
    if (array_count(fetched->events) == 0) return;
    CALDB_VEVENT* copy = nullptr;
    calparser_copyConstructorEvent(static_cast<CALDB_VEVENT*>(array_elementat(fetched->events, 0)),
                                   &copy);
    if (copy == nullptr) return;
    if (r.page->events == nullptr) r.page->events = array_new();
    if (r.page->events != nullptr)
      array_append(r.page->events, copy);
    else
      caldb_FreeEvent(&copy);
  } else {
    if (array_count(fetched->todos) == 0) return;
    CALDB_VTODO* copy = nullptr;
    calparser_copyConstructorTodo(static_cast<CALDB_VTODO*>(array_elementat(fetched->todos, 0)),
                                  &copy);
    if (copy == nullptr) return;
    if (r.page->tasks == nullptr) r.page->tasks = array_new();
    if (r.page->tasks != nullptr)
      array_append(r.page->tasks, copy);
    else
      caldb_FreeToDo(&copy);
  }
}

// Makes sure the page has an event to work on: the one named by the uid if it can be loaded,
// otherwise a new default. A failed load therefore ends in a default event too.
void html_default_event(int slot) {
  Request r = Of(slot);
  if (!r.ok()) return;
  if (Set(r.user, "uid") != nullptr || Set(r.user, "e_uid") != nullptr)
    html_event_or_task_byid(slot, 1);
  if (array_count(r.page->events) > 0) return;
  // The list only once there is a component for it: without a store nothing frees it.
  CALDB_VEVENT* event = caldb_NewEvent();
  if (event == nullptr) return;
  if (r.page->events == nullptr) r.page->events = array_new();
  if (r.page->events == nullptr) {
    caldb_FreeEvent(&event);
    return;
  }
  // The page's list owns the event from here on; the fields are filled in through the same
  // pointer.
  array_append(r.page->events, event);
  FormZone zone(slot);
  time_t t = DefaultTime(r.user, r.page, zone.text);
  if (Set(r.user, "allday") != nullptr) event->comp.flags.startdate = 1;
  Replace(&event->comp.summary, "");
  event->comp.start = static_cast<int32_t>(t);
  Replace(&event->comp.starttzid, zone.text);
  event->end = static_cast<int32_t>(t + 3600);
  event->comp.flags.priority = 5;
  // The preferred alarm is for a freshly opened page only. These fields show that the form has
  // already been through the page or that this is a reply, and the default must not override what
  // was chosen there.
  if (Set(r.user, "e_alarm_on") == nullptr && Set(r.user, "reply_option") == nullptr &&
      Set(r.user, "e_dtModified") == nullptr)
    NewAlarmFromPref(slot, &event->comp);
  event->comp.flags.reserved |= kNewComponent;
}

// Works like html_default_event, but the default time becomes the due time, without a start or an
// extra hour, and the zone is stored for both.
void html_default_task(int slot) {
  Request r = Of(slot);
  if (!r.ok()) return;
  if (Set(r.user, "uid") != nullptr || Set(r.user, "e_uid") != nullptr)
    html_event_or_task_byid(slot, 0);
  if (array_count(r.page->tasks) > 0) return;
  // The list only once there is a component for it: without a store nothing frees it.
  CALDB_VTODO* task = caldb_NewToDo();
  if (task == nullptr) return;
  if (r.page->tasks == nullptr) r.page->tasks = array_new();
  if (r.page->tasks == nullptr) {
    caldb_FreeToDo(&task);
    return;
  }
  array_append(r.page->tasks, task);
  FormZone zone(slot);
  time_t t = DefaultTime(r.user, r.page, zone.text);
  Replace(&task->comp.summary, "");
  task->due = static_cast<int32_t>(t);
  Replace(&task->comp.starttzid, zone.text);
  Replace(&task->duetzid, zone.text);
  task->comp.flags.priority = 5;
  task->completed = 0;
  task->percent = 0;
  if (Set(r.user, "e_alarm_on") == nullptr && Set(r.user, "e_dtModified") == nullptr)
    NewAlarmFromPref(slot, &task->comp);
  task->comp.flags.reserved |= kNewComponent;
}

// Restores what events and tasks share from the "e_" fields the page sends back. Fields read with
// Present() can be blanked by an empty value; those read with Set() ignore one. Callers apply the
// visible form fields afterwards, so those win.
void expand_local_component(CALDB_COMPONENT* c, form_command_context*, int slot) {
  Request r = Of(slot);
  if (!r.ok() || c == nullptr) return;
  CBUserStat* user = r.user;
  FormZone zone(slot);
  if (const char* v = Present(user, "e_Calid")) Replace(&c->calid, v);
  if (const char* v = Present(user, "e_Summary")) Replace(&c->summary, v);
  if (const char* v = Present(user, "e_Description")) Replace(&c->description, v);
  if (const char* v = Present(user, "e_Location")) Replace(&c->location, v);
  if (const char* v = Present(user, "e_OrganizerEmail")) SetOrganizerEmail(c, user, v);
  if (const char* v = Present(user, "e_uid")) Replace(&c->uid, v);
  if (const char* v = Set(user, "e_iSequence")) c->sequence = static_cast<uint32_t>(safe_atoi(v, 0));
  // Keeps the low four bits only: 5 stays 5, 20 becomes 4.
  if (const char* v = Set(user, "e_Priority")) c->flags.priority = safe_atoi(v, 0) & 0xf;
  if (const char* v = Set(user, "e_Organizer")) SetOrganizer(c, user, v, zone.text);
  time_t t = 0;
  if (const char* v = Present(user, "e_dtstart")) {
    // Each time is stored only if its own text was readable, so the shared t never carries a value
    // from one field to the next.
    if (ToTime(v, zone.text, &t)) c->start = static_cast<int32_t>(t);
    Replace(&c->starttzid, zone.text);
  }
  if (ToTime(Present(user, "e_dtCreated"), zone.text, &t)) c->created = static_cast<int32_t>(t);
  if (ToTime(Present(user, "e_dtModified"), zone.text, &t)) c->lastmod = static_cast<int32_t>(t);
  if (ToTime(Present(user, "e_rid"), zone.text, &t)) c->rid = static_cast<int32_t>(t);
  // The sent rule replaces the whole list, and an empty value leaves the component without rules.
  // If the field is absent, the stored rules stay.
  if (const char* v = Present(user, "e_existingRRule")) {
    if (c->rrules == nullptr) c->rrules = strarray_new();
    while (array_count(c->rrules) > 0) {
      free(array_elementat(c->rrules, 0));
      array_removeat(c->rrules, 0);
    }
    if (v[0] != '\0' && c->rrules != nullptr) strarray_append(c->rrules, v);
  }
}

void html_expand_event(form_command_context* context, int slot) {
  Request r = Of(slot);
  if (!r.ok()) return;
  CBUserStat* user = r.user;
  ContextInfo* page = r.page;
  const int tab = TabOf(context);
  html_default_event(slot);
  CALDB_VEVENT* event = LastOf<CALDB_VEVENT>(page->events);
  if (event == nullptr) return;
  CALDB_COMPONENT* c = &event->comp;
  SetRuleChanged(user, page);
  // Must come before the form fields below, which overwrite what the "e_" fields restored.
  expand_local_component(c, context, slot);
  FormZone zone(slot);

  // In a reply the text fields may be absent from the form, so an unset one keeps the stored text
  // instead of blanking it.
  const bool keep = Set(user, "reply_option") != nullptr;
  if (tab == 1) TextField(user, "summary", &c->summary, keep);
  if (tab == 1 || tab == 2) {
    TextField(user, "description", &c->description, keep);
    TextField(user, "location", &c->location, keep);
  }
  if (const char* v = Set(user, "new_org_calid")) {
    Replace(&c->calid, v);
    SetOrganizer(c, user, v, zone.text);
  }
  if (const char* v = Set(user, "e_org_Calid")) Replace(&page->newOrgCalid, v);
  time_t t = 0;
  // Read before the date fields, because the duration kept further down is measured from this end.
  if (ToTime(Present(user, "e_dtend"), zone.text, &t)) event->end = static_cast<int32_t>(t);

  // An unticked checkbox is not sent at all, so "opaque_x" tells that the box was on the form.
  // Only then does a missing "opaque_setting" mean transparent; otherwise the value carried in
  // "e_opaque" decides, and last the all-day default.
  if (Set(user, "opaque_x") != nullptr) {
    if (Set(user, "opaque_setting") != nullptr)
      c->flags2 &= static_cast<uint16_t>(~CALDB_FLAGS2_TRANSP);
    else
      c->flags2 |= CALDB_FLAGS2_TRANSP;
  } else if (const char* v = Set(user, "e_opaque")) {
    if (strcmp(v, "false") == 0)
      c->flags2 |= CALDB_FLAGS2_TRANSP;
    else
      c->flags2 &= static_cast<uint16_t>(~CALDB_FLAGS2_TRANSP);
  } else if (Is(Set(user, "allday"), "1")) {
    c->flags2 |= CALDB_FLAGS2_TRANSP;
  }

  if (Is(Set(user, "allday"), "on") || Is(Set(user, "e_allday"), "1")) {
    SetAllDay(c, true);
    if (Set(user, "ccyy") != nullptr) {
      time_t start = c->start;
      if (html_BuildAllDayDateFromForm(user, &start, "ccyy", "mm", "dd", zone.text) != 0)
        addError(user, "INVALID_ALLDAYDATE", nullptr);
      c->start = static_cast<int32_t>(start);
      // An all-day event starts and ends on the same date, so the end follows the start.
      event->end = c->start;
    }
    Replace(&c->starttzid, zone.text);
  } else if (Set(user, "e_allday") != nullptr) {
    SetAllDay(c, false);
    if (Set(user, "ccyy") != nullptr) {
      time_t start = c->start;
      if (Set(user, "notime") != nullptr) {
        // Taken before the start is overwritten, so the event moves without changing length: 36000
        // to 39600 moved to start at 122400 ends at 126000.
        const time_t duration = event->end - c->start;
        if (html_BuildDateFromFormNoTime(user, &start, c->start, "ccyy", "mm", "dd", zone.text,
                                         slot) != 0)
          addError(user, "INVALID_STARTDATETIME", nullptr);
        c->start = static_cast<int32_t>(start);
        event->end = static_cast<int32_t>(start + duration);
      } else {
        if (html_BuildDateFromForm(user, &start, "ccyy", "mm", "dd", "hr", "mn", "pm", zone.text,
                                   slot) != 0)
          addError(user, "INVALID_STARTDATETIME", nullptr);
        c->start = static_cast<int32_t>(start);
        time_t end = start;
        if (addDurationToTime(start, Present(user, "dhr"), Present(user, "dmn"), &end) != 0)
          addError(user, "INVALID_DURATION", nullptr);
        event->end = static_cast<int32_t>(end);
      }
    }
    Replace(&c->starttzid, zone.text);
  }

  const char* new_calid = Set(user, "new_calid");
  if (new_calid == nullptr) new_calid = Set(user, "new_org_calid");
  const char* e_calid = Present(user, "e_Calid");
  // A move needs both ids: "ann" sent back with "ann:work" chosen is one, while the same id twice,
  // or a missing "e_Calid", is not.
  const bool moves = new_calid != nullptr && e_calid != nullptr && strcmp(e_calid, new_calid) != 0;
  if (moves) Replace(&c->calid, new_calid);

  const bool listed = ReadAttendees(user, c, moves, new_calid);
  // On tab 1 a missing "e_attendee_0" means the list was emptied, so the attendees are removed. On
  // other tabs its absence says nothing and they stay.
  if (tab == 1 && !listed) caldb_FreeList(&c->attendees, CALDB_LIST_ATTENDEE);
  // Comes after the removal, since a group is invited only when no attendees are left.
  InviteGroup(slot, user, event);
  // The alarm after the attendees: its recipients are checked against them.
  expand_alarms(c, slot);

  const char* privacy = Set(user, "eventPrivacy");
  // The form's choice wins over the carried class; with neither sent, SetClass gets null and
  // changes nothing.
  SetClass(c, privacy != nullptr ? privacy : Set(user, "e_Class"));
}

void html_expand_task(form_command_context* context, int slot) {
  Request r = Of(slot);
  if (!r.ok()) return;
  CBUserStat* user = r.user;
  ContextInfo* page = r.page;
  const int tab = TabOf(context);
  html_default_task(slot);
  CALDB_VTODO* task = LastOf<CALDB_VTODO>(page->tasks);
  if (task == nullptr) return;
  CALDB_COMPONENT* c = &task->comp;
  SetRuleChanged(user, page);
  expand_local_component(c, context, slot);
  FormZone zone(slot);
  // Unlike for events there is no reply case, so an unset field on this tab is always blanked.
  if (tab == 1) {
    TextField(user, "summary", &c->summary, false);
    TextField(user, "location", &c->location, false);
    TextField(user, "description", &c->description, false);
  }
  if (const char* v = Set(user, "new_calid")) Replace(&c->calid, v);
  // Completion is decided anew on each request, and one with neither field marks the task as not
  // completed. The time recorded is the page's current time, not the value of "e_dtcompleted".
  if (Is(Set(user, "completed"), "on") || Set(user, "e_dtcompleted") != nullptr) {
    task->completed = static_cast<int32_t>(page->now);
    task->percent = 100;
    c->flags.status = 4;
  } else {
    task->completed = 0;
    task->percent = 0;
    c->flags.status = 3;
  }
  // Set on every request, unlike for events: when neither field says so, the all-day state is
  // switched off.
  SetAllDay(c, Is(Set(user, "allday"), "on") || Is(Set(user, "e_allday"), "1"));
  // This takes precedence over any dates sent along; a due time of 0 stands for none.
  if (Is(Set(user, "notdue"), "on") || Is(Set(user, "e_notdue"), "1")) {
    task->due = 0;
  } else {
    time_t t = 0;
    if (ToTime(Present(user, "e_dtdue"), zone.text, &t)) task->due = static_cast<int32_t>(t);
    if (Set(user, "ccyy") != nullptr) {
      // Seeded with the due time just restored from "e_dtdue". The "notime" variant also receives
      // that time, as the form then supplies only a day.
      time_t due = task->due;
      int rc = Set(user, "notime") != nullptr
                   ? html_BuildDateFromFormNoTime(user, &due, task->due, "ccyy", "mm", "dd",
                                                  zone.text, slot)
                   : html_BuildDateFromForm(user, &due, "ccyy", "mm", "dd", "hr", "mn", "pm",
                                            zone.text, slot);
      if (rc != 0) addError(user, "INVALID_STARTDATETIME", nullptr);
      task->due = static_cast<int32_t>(due);
    }
  }
  expand_alarms(c, slot);
  const char* privacy = Set(user, "taskPrivacy");
  SetClass(c, privacy != nullptr ? privacy : Set(user, "e_Class"));
}

}  // extern "C"
