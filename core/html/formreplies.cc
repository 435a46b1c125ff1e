// Replies to invitations: the reply dialog, the invitations list and the errors list.
#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "ac.h"
#include "ac_fetch.h"
#include "ac_reply.h"
#include "ac_store.h"
#include "calerr.h"
#include "formconv.h"
#include "formexpand.h"
#include "formhandlers.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"
#include "strarray.h"

namespace {

// The upper 16 bits hold the method, laid out as in the state word StoreComponent builds in
// formstore.cc: its reply method 4 gives 4 << 16 = 0x40000. The lower half, 0x20 or 0x40, tells an
// accepted reply from a declined one.
constexpr uint32_t kReplyAccepted = 0x40020;
constexpr uint32_t kReplyDeclined = 0x40040;
constexpr uint32_t kPendingInvitations = 0x20008;
// Every bit is set but 0x80000, so the fetch of one instance is not narrowed to the pending state.
constexpr uint32_t kAnyState = 0xfff7ffff;

// The parts of a keyed name or value, released with the record.
struct Parts {
  // All four start null because some keys are read for three parts only, and free accepts null.
  char* p[4] = {nullptr, nullptr, nullptr, nullptr};
  ~Parts() {
    for (char* s : p) free(s);
  }
};

// context->status keeps the result of the latest call only, so after a loop of deletions it says
// nothing about the earlier ones. The error records are dropped each time and do not pile up over
// the loop.
void Delete(form_command_context* context, ac_store* store, const char* tzid, const char* calid,
            const char* uid, const char* rid, const char* modifier) {
  context->status = ac_deletecomponents_by_id(calid, uid, rid, modifier, tzid, store, 1,
                                              &context->errors, FORM_COMPONENT_SOURCE, 1);
  ac_err_FreeList(&context->errors);
}

// An accepted event without alarms gets the user's default alarm, when she has one.
void DefaultAlarm(int slot, CALDB_VEVENT* event) {
  const char* start = cal_GetUserPref("uyDefaultAlarmStart", slot);
  if (start != nullptr && start[0] != '\0' && array_count(event->comp.alarms) == 0)
    NewAlarmFromPref(slot, &event->comp);
}

// One reply of the invitations list: the pending instances (rid "all") or one
// instance, with the user's calendar answering accept or decline.
void Reply(int slot, form_command_context* context, ac_store* store, const char* tzid,
           const char* uid, const char* rid, const char* calid, bool accept) {
  // "all" sends no recurrence id and fetches with modifier 4, limited to the pending state; a
  // single instance goes with its rid, modifier 1 and the wide state mask.
  bool all = strcmp(rid, "all") == 0;
  cal_comparray* fetched = nullptr;
  context->status = ac_fetchcomponents_by_id(uid, all ? nullptr : rid, all ? 4 : 1,
                                             all ? kPendingInvitations : kAnyState, tzid, calid,
                                             store, 1, 1, &fetched, &context->errors, 0);
  array_t* events = fetched != nullptr ? fetched->events : nullptr;
  // replies holds the same pointers as fetched->events, so fetched must stay alive until the store
  // call has finished.
  array_t* replies = array_new();
  for (unsigned i = 0; i < array_count(events) && replies != nullptr; ++i) {
    auto* event = static_cast<CALDB_VEVENT*>(array_elementat(events, i));
    if (event == nullptr) continue;
    bool matched = false;
    // The search goes on after a match, so a calendar listed twice among the attendees gets the
    // same answer in both entries.
    for (unsigned j = 0; j < array_count(event->comp.attendees); ++j) {
      auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(event->comp.attendees, j));
      if (a != nullptr && a->calid != nullptr && strcmp(a->calid, calid) == 0) {
        a->partstat = accept ? CALDB_PARTSTAT_ACCEPTED : CALDB_PARTSTAT_DECLINED;
        matched = true;
      }
    }
    if (!matched) continue;
    event->comp.state = accept ? kReplyAccepted : kReplyDeclined;
    // The alarm is added before the store call below, so that it is saved together with the
    // answer.
    if (accept) DefaultAlarm(slot, event);
    array_append(replies, event);
  }
  // The store call reports into the same list, so the records of the fetch are dropped first.
  ac_err_FreeList(&context->errors);
  if (array_count(events) > 0 && array_count(replies) > 0) {
    // The whole batch is stored to one calendar, taken from the last fetched event. If its id
    // cannot be put in the list, nothing is stored and context->status still holds the result of
    // the fetch.
    auto* last = static_cast<CALDB_VEVENT*>(array_last_element(events));
    array_t* calids = strarray_new();
    if (calids != nullptr && strarray_append(calids, last->comp.calid) >= 0)
      context->status = ac_storecomponents_reply_array(replies, calids, store, &context->errors,
                                                       context->isTask, FORM_COMPONENT_SOURCE);
    strarray_free_and_destroy(&calids);
    ac_err_FreeList(&context->errors);
  }
  array_delete(replies);
  ac_FreeCalCompArray(&fetched);
}

}  // namespace

extern "C" {

// Changes only the event in memory. The row for "reply_event" stands before the "store" row in the
// command table, so when the form also asks to store, StoreComponent saves the status set here.
int Reply_Event_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || context == nullptr) return 0;
  const char* option = form_given(context->arguments, "reply_option");
  CALDB_VEVENT* event = context->event;
  if (option == nullptr || event == nullptr || event->comp.attendees == nullptr) return 0;
  const char* me = event->comp.calid != nullptr ? event->comp.calid : holder->user->defaultCalid;
  for (unsigned i = 0; i < array_count(event->comp.attendees); ++i) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(event->comp.attendees, i));
    if (a == nullptr || a->caladdress == nullptr) continue;
    const char* who = a->calid != nullptr ? a->calid : a->caladdress;
    if (me == nullptr || strcmp(who, me) != 0) continue;
    if (strcmp(option, "1") == 0) {
      // Option "1" keeps an unanswered invitation unanswered, but turns an earlier answer, such as
      // accepted, into tentative.
      if (a->partstat != CALDB_PARTSTAT_NEEDSACTION) a->partstat = CALDB_PARTSTAT_TENTATIVE;
    } else if (strcmp(option, "2") == 0) {
      // Tested before the status is overwritten: accepting an already accepted event again must
      // not bring back an alarm that was removed since.
      if (a->partstat != CALDB_PARTSTAT_ACCEPTED) DefaultAlarm(slot, event);
      a->partstat = CALDB_PARTSTAT_ACCEPTED;
    } else if (strcmp(option, "3") == 0) {
      a->partstat = CALDB_PARTSTAT_DECLINED;
    } else if (strcmp(option, "4") == 0) {
      a->partstat = CALDB_PARTSTAT_TENTATIVE;
    }
    // Only the first entry that matches is changed, even when the option is none of the four.
    break;
  }
  return 0;
}

int Invitations_List_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || context == nullptr) return 0;
  _CALDICT* args = context->arguments;
  ac_store* store = holder->user->acstore;
  char* tzid = getTimezone(slot);
  for (int i = 0; i < caldict_length(args); ++i) {
    char* name = nullptr;
    auto* value = static_cast<const char*>(caldict_get_indexed(args, i, &name, nullptr));
    if (name == nullptr) continue;
    if (strncmp(name, "invitation_response", 19) == 0) {
      // The key sits in the value here, not in the name, and may follow other text. Its parts are
      // uid, rid, calid and answer, in that order.
      const char* at = value != nullptr ? strstr(value, "response_") : nullptr;
      Parts parts;
      if (at == nullptr || form_keyed_field(at, "response_", 4, 5u, parts.p) != 0) continue;
      bool accept = strncmp(parts.p[3], "accept", 6) == 0;
      // An answer that starts with neither word is ignored, so it can't count as a decline.
      if (!accept && strncmp(parts.p[3], "decline", 7) != 0) continue;
      Reply(slot, context, store, tzid, parts.p[0], parts.p[1], parts.p[2], accept);
    } else if (strncmp(name, "invitedelete_", 13) == 0) {
      Parts parts;
      if (form_keyed_field(name, "invitedelete_", 3, 5u, parts.p) != 0) continue;
      // The name holds uid, rid and calid, while Delete takes the calendar first; hence the order
      // 2, 0, 1.
      Delete(context, store, tzid, parts.p[2], parts.p[0], parts.p[1], "2");
    }
  }
  free(tzid);
  return 0;
}

int ErrorsList_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || context == nullptr) return 0;
  _CALDICT* args = context->arguments;
  ac_store* store = holder->user->acstore;
  char* tzid = getTimezone(slot);
  for (int i = 0; i < caldict_length(args); ++i) {
    char* name = nullptr;
    auto* value = static_cast<const char*>(caldict_get_indexed(args, i, &name, nullptr));
    if (name == nullptr || value == nullptr || strncmp(name, "errordelete_", 12) != 0) continue;
    Parts parts;
    if (form_keyed_field(name, "errordelete_", 3, 5u, parts.p) != 0) continue;
    // "on" deletes the instance named in the field's own key. Other values are read as a
    // comma-separated list of recurrence ids, which replaces the rid of the key.
    if (strcmp(value, "on") == 0) {
      Delete(context, store, tzid, parts.p[2], parts.p[0], parts.p[1], "1");
      continue;
    }
    std::string rids = value;
    size_t from = 0;
    // from may equal the size, where substr still gives an empty string. For "A,,B" the items are
    // "A", "" and "B"; then from becomes 5, past the size 4, and the loop ends.
    while (from <= rids.size()) {
      size_t comma = rids.find(',', from);
      if (comma == std::string::npos) comma = rids.size();
      const std::string rid = rids.substr(from, comma - from);
      // An empty item names no instance: without a rid the whole series would go.
      if (!rid.empty()) Delete(context, store, tzid, parts.p[2], parts.p[0], rid.c_str(), "1");
      from = comma + 1;
    }
  }
  free(tzid);
  return 0;
}

}  // extern "C"
