// Inviting, informing and removing attendees of the event dialog.
#include "formattendees.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "calib.h"
#include "calparser_comp.h"
#include "config.h"
#include "formconv.h"
#include "pageutil.h"
#include "pageview.h"

namespace {

// The lookup status of an attendee while the dialog resolves it.
int32_t& LookupStatus(CALDB_ATTENDEE* a) { return a->word1; }

// Shared path of single, group and mass invitations: it builds an attendee, has
// Invite_and_Append_Attendee_Helper resolve it, then sweeps the list for entries that failed. A
// null or empty address adds nothing but still runs the sweep. With a null event it returns once
// the page has an error list.
void Invite(int slot, CALDB_VEVENT* event, const char* address, int rsvp, int resolve) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr) return;
  CBUserStat* user = holder->user;
  ContextInfo* page = holder->context;
  form_ensure_display_errors(page);
  if (event == nullptr) return;
  // An event without a calendar id of its own is measured against the user's default calendar.
  const char* organizer = event->comp.calid != nullptr && event->comp.calid[0] != '\0'
                              ? event->comp.calid
                              : user->defaultCalid;
  if (address != nullptr && address[0] != '\0') {
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    if (a != nullptr) {
      a->caladdress = strdup(address);
      // The comparison is exact and case-sensitive. On a match the organizer counts as having
      // accepted already; any other address starts out as needing an answer.
      if (strcmp(address, organizer) == 0) {
        a->partstat = CALDB_PARTSTAT_ACCEPTED;
        a->partstat_text = strdup("ACCEPTED");
        a->delivery = 2;
      } else {
        a->partstat = CALDB_PARTSTAT_NEEDSACTION;
        a->partstat_text = strdup("NEEDS-ACTION");
      }
      if (rsvp)
        a->flags |= CALDB_ATTENDEE_RSVP;
      else
        a->flags &= ~static_cast<uint32_t>(CALDB_ATTENDEE_RSVP);
      if (event->comp.attendees == nullptr) event->comp.attendees = array_new();
      if (event->comp.attendees == nullptr) {
        // No list exists to take the attendee over, so it is still owned here and has to be
        // released.
        caldb_FreeAttendee(&a);
      } else {
        const char* domain = user->acstore != nullptr ? user->acstore->domain : nullptr;
        int replaced = 0;
        // -1 marks that the resolution reported no detail; only another value leads to the display
        // error below.
        int detail = -1;
        Invite_and_Append_Attendee_Helper(event->comp.attendees, a, &replaced, &detail, 0,
                                          user->login, resolve, domain);
        // The helper has already released the attendee when it sets replaced, so the error names
        // the address as it was passed in.
        if (replaced && detail != -1) form_add_display_error(page, address, 5, detail);
      }
    }
  }
  array_t* list = event->comp.attendees;
  // Counting down keeps the positions still to be visited valid while entries are removed. The
  // index is unsigned, so it runs from the count to 1 and reads i - 1; an empty list ends the loop
  // at once.
  for (unsigned i = array_count(list); i > 0; --i) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(list, i - 1));
    if (a == nullptr || LookupStatus(a) == 0) continue;
    form_add_display_error(page, a->caladdress, LookupStatus(a), -1);
    array_removeat(list, i - 1);
    caldb_FreeAttendee(&a);
  }
}

// The addresses of the text, split at `separator`, each added in order.
void InviteEach(int slot, form_command_context* context, const char* text, char separator,
                int rsvp) {
  // Pieces are passed on untrimmed. For "a@x,b@x" the first round finds the separator at 3 and
  // passes "a@x"; the second starts at 4, finds none, passes "b@x" and stops. A trailing separator
  // gives an empty last piece, which adds no attendee.
  std::string all = text;
  size_t at = 0;
  for (;;) {
    size_t end = all.find(separator, at);
    // Without a further separator end is npos, and substr cuts the oversized length down to the
    // rest of the text.
    Core_Invite_Attendee(slot, context, all.substr(at, end - at).c_str(), rsvp);
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

}  // namespace

extern "C" {

// The attendee is appended before it is resolved, because the resolution works on the list. A null
// list or attendee gives -1 before anything is appended, so ownership then stays with the caller.
int Invite_and_Append_Attendee_Helper(array_t* list, CALDB_ATTENDEE* attendee, int* replaced,
                                      int* detail, int option, const char* login, int resolve,
                                      const char* domain) {
  int flag = 0;
  // The local flag stands in when the caller passes null, since the branch below needs the answer
  // either way.
  if (replaced == nullptr) replaced = &flag;
  *replaced = 0;
  if (list == nullptr || attendee == nullptr) return -1;
  array_append(list, attendee);
  int status = setAttendeeCalidFromDirectoryIfNecessary(list, attendee, replaced, detail, 0, option,
                                                        login, resolve, 1, domain, 0, 0);
  if (*replaced) {
    // The entries that replaced it stand before it: it is still the last.
    array_removeat(list, array_count(list) - 1);
    caldb_FreeAttendee(&attendee);
  } else {
    // Invite's sweep reads this value later: 0 keeps the entry, anything else turns it into a
    // display error.
    LookupStatus(attendee) = status;
  }
  // This comes last, after the attendee's status is stored, because the pointer is not used again
  // once entries may have been dropped.
  calparser_removeDuplicateAttendeeEntries(list);
  return status;
}

void Core_Invite_Attendee(int slot, form_command_context* context, const char* address, int rsvp) {
  // Switching on virtual domain support turns resolve off; the default is on. Invite_Group_Member
  // skips this setting and always passes 1.
  int resolve =
      config_get_switch(config_getdefaultcache(), "service.virtualdomain.support", 0) ? 0 : 1;
  Invite(slot, context != nullptr ? context->event : nullptr, address, rsvp, resolve);
}

void Invite_Group_Member(int slot, CALDB_VEVENT* event, const char* address) {
  Invite(slot, event, address, 1, 1);
}

int Mass_Attendee(int slot, form_command_context* context, const char* addresses, int rsvp) {
  if (addresses != nullptr) InviteEach(slot, context, addresses, ',', rsvp);
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder != nullptr && holder->context != nullptr) {
    // form_reshow_dialog sets the tab from the form. With the page on tab 3 and no "i_tab" field
    // it would become 1, so the old value is put back afterwards.
    int tab = holder->context->tab;
    form_reshow_dialog(slot, context, "new_event");
    holder->context->tab = tab;
  }
  return 1;
}

int Invite_Attendee_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  // Without an event the dialog is not shown again, and formResult is returned as it was on entry.
  if (context->event == nullptr) {
    addError(holder->user, "INVALID_URL", nullptr);
    return context->formResult;
  }
  // A given "inform" field means no reply is wanted: rsvp is 0 and the RSVP flag gets cleared.
  int rsvp = form_given(context->arguments, "inform") != nullptr ? 0 : 1;
  const char* invitee = form_given(context->arguments, "invitee");
  if (invitee != nullptr && strchr(invitee, ';') != nullptr)
    InviteEach(slot, context, invitee, ';', rsvp);
  else
    Core_Invite_Attendee(slot, context, invitee, rsvp);
  int tab = holder->context->tab;
  form_reshow_dialog(slot, context, "new_event");
  holder->context->tab = tab;
  return context->formResult;
}

int Mass_Invite_Attendee_FormHandling_Function(int slot, form_command_context* context) {
  if (context == nullptr) return 0;
  // Read directly, not with form_given, so an empty field stays distinct from an absent one: it
  // still makes one pass through Invite, while an absent field goes straight to the dialog.
  auto* v = static_cast<const char*>(caldict_get(context->arguments, "mass_invite", 0));
  std::string copy = v != nullptr ? v : "";
  context->formResult = Mass_Attendee(slot, context, v != nullptr ? copy.c_str() : nullptr, 1);
  return context->formResult;
}

int Mass_Inform_Attendee_FormHandling_Function(int slot, form_command_context* context) {
  if (context == nullptr) return 0;
  auto* v = static_cast<const char*>(caldict_get(context->arguments, "mass_inform", 0));
  std::string copy = v != nullptr ? v : "";
  context->formResult = Mass_Attendee(slot, context, v != nullptr ? copy.c_str() : nullptr, 0);
  return context->formResult;
}

int Remove_Attendee_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->context == nullptr || context == nullptr) return 0;
  const char* field =
      form_given(context->arguments, "remove_attendee") != nullptr ? "invitees" : "informees";
  auto* text = static_cast<const char*>(caldict_get(context->arguments, field, 0));
  if (text != nullptr) {
    // Earlier errors are dropped only when the chosen field is present; otherwise the list stays
    // as it is.
    form_reset_display_errors(holder->context);
    array_t* list = context->event != nullptr ? context->event->comp.attendees : nullptr;
    for (unsigned i = 0; i < array_count(list); ++i) {
      auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(list, i));
      if (a != nullptr && ((a->calid != nullptr && strcmp(a->calid, text) == 0) ||
                           (a->caladdress != nullptr && strcmp(a->caladdress, text) == 0))) {
        // Only the first match goes. The loop ends here because the removal has changed the
        // positions it was counting.
        array_removeat(list, i);
        caldb_FreeAttendee(&a);
        break;
      }
    }
  }
  int tab = holder->context->tab;
  form_reshow_dialog(slot, context, "new_event");
  holder->context->tab = tab;
  return context->formResult;
}

}  // extern "C"
