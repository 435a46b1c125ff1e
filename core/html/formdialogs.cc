// The new-calendar and new-group dialogs and the calendar, component and user searches.
#include "formdialogs.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ac.h"
#include "ac_calendar.h"
#include "calacl.h"
#include "calerr.h"
#include "calib.h"
#include "caldb.h"
#include "calurl.h"
#include "compquery.h"
#include "dirsup.h"
#include "formconv.h"
#include "formgroups.h"
#include "formowners.h"
#include "ovk_domainprefs.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"
#include "qzlog.h"
#include "strarray.h"

namespace {

// Read filters of the store: another's private components are dropped, confidential
// ones lose their texts before the search text is compared.
constexpr uint32_t kPrivateFilter = 0x2000u | 0x4000u;

// Takes over a malloc'ed text, so the result of a call can be appended to a string without
// leaking. Null becomes an empty string.
std::string Take(char* text) {
  std::string s = text != nullptr ? text : "";
  free(text);
  return s;
}

// Does not check the index against the count, which callers do. Callers that walk the list also
// test the result for null.
CBGroupCal* Member(const CBGroup* group, unsigned i) {
  return static_cast<CBGroupCal*>(array_elementat(group->calendars, i));
}

// Compares whole ids with regard to case; members without an id are passed over.
bool HasMember(const CBGroup* group, const char* calid) {
  for (unsigned i = 0; i < array_count(group->calendars); ++i) {
    CBGroupCal* m = Member(group, i);
    if (m != nullptr && m->calid != nullptr && strcmp(m->calid, calid) == 0) return true;
  }
  return false;
}

// Copies both texts and creates the list on first use. The returned member belongs to the group,
// and null means it could not be added. Duplicates are not looked for, so callers that care ask
// HasMember first.
CBGroupCal* AppendMember(CBGroup* group, const char* calid, const char* name) {
  if (group->calendars == nullptr) group->calendars = array_new();
  CBGroupCal* m = new_CBGroupCal();
  if (group->calendars == nullptr || m == nullptr) {
    delete_CBGroupCal(m);
    return nullptr;
  }
  m->calid = strdup(calid);
  m->displayName = name != nullptr ? strdup(name) : nullptr;
  array_append(group->calendars, m);
  return m;
}

// The positions named by the arguments "<prefix><number>".
std::set<int> NamedPositions(_CALDICT* arguments, const char* prefix) {
  // The set gives each position once and in rising order, which the callers build on. The numbers
  // come from the request and are not checked here against the list they index.
  std::set<int> out;
  const size_t n = strlen(prefix);
  for (int i = 0; i < caldict_length(arguments); ++i) {
    const char* name = caldict_get_indexed_name(arguments, i);
    if (name != nullptr && strncmp(name, prefix, n) == 0) out.insert(safe_atoi(name + n, 0));
  }
  return out;
}

// The values of the arguments whose names begin with the prefix.
std::vector<std::string> PrefixedValues(_CALDICT* arguments, const char* prefix) {
  std::vector<std::string> out;
  const size_t n = strlen(prefix);
  for (int i = 0; i < caldict_length(arguments); ++i) {
    char* name = nullptr;
    void* value = nullptr;
    caldict_get_indexed(arguments, i, &name, &value);
    // The values count, not the rest of the names, and they keep the order of the arguments,
    // duplicates included.
    if (name != nullptr && value != nullptr && strncmp(name, prefix, n) == 0)
      out.emplace_back(static_cast<const char*>(value));
  }
  return out;
}

// Subscribes the login and, with cache set, also changes the session's preference. Callers that
// pass false leave that preference as it is.
void Subscribe(CBUserStat* user, const char* calid, const char* name, int slot, bool cache) {
  subscribeCalendar(calid, name, user->sessionLanguage, user->login);
  if (cache) ChangeUserPrefs_inAC_MF("ovkSubscribed", calid, static_cast<int>(strlen(calid)), calid,
                                     0, slot);
}

// Shows the dialog again on the tab "i_tabswitch" names (0 without it).
int Reshow(int slot, form_command_context* context, const char* dialog) {
  // Uses the slot's context unchecked, so Valid has to have passed before.
  form_reshow_dialog(slot, context, dialog);
  const char* v = static_cast<const char*>(caldict_get(context->arguments, "i_tabswitch", 0));
  cal_html_GetContext(slot)->context->tab = v != nullptr ? safe_atoi(v, 0) : 0;
  return context->formResult;
}

// The common precondition of the form handlers below; after it they use holder, user and context
// without further tests.
bool Valid(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  return holder != nullptr && holder->user != nullptr && holder->context != nullptr &&
         context != nullptr;
}

// Private components of the calendar are visible to the user.
bool PrivateVisible(const CBUserStat* user, const CALDB_CALPROPS* props, int override) {
  // Any of three things opens private components: the domain does not filter them, an
  // administrator's override applies, or the user is an owner or the primary owner.
  if (!ovk_directory_get_domain_pref_switch_login(ovk_directory_get_pref_global(), user->login,
                                                  OVK_PREF_FILTER_PRIVATE_EVENTS, 1))
    return true;
  if (override != 0) return true;
  return ac_isPrimaryOwner(user->login, props) || ac_isOwner(user->login, props);
}

// Moves pointers, not copies: afterwards both lists name the same elements. The caller must then
// empty or discard the source list without freeing its elements. An empty source leaves a null
// target null.
void AppendAll(array_t** to, array_t* from) {
  if (array_count(from) == 0) return;
  if (*to == nullptr) *to = array_new();
  for (unsigned i = 0; *to != nullptr && i < array_count(from); ++i)
    array_append(*to, array_elementat(from, i));
}

}  // namespace

extern "C" {

// Returns 1 when the dialog should be shown again and 0 when the action is not one of its own,
// which New_Cal_FormHandling_Function turns into form result 2. Refused input also gives 1, so the
// user stays in the dialog.
int handleNewCalDialog(_CALDICT* arguments, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  CALDB_CALPROPS* props = holder != nullptr && holder->context != nullptr
                              ? holder->context->calprops
                              : nullptr;
  const char* action = form_given(arguments, "myaction");
  const char* person = form_given(arguments, "newPerson");
  if (action == nullptr) return 0;
  if (strcmp(action, "addPerson") == 0 && person != nullptr) {
    if (props == nullptr) return 1;
    // Checked before the access list is touched, so a refused name leaves the list as it was.
    if (!aclWhoChecked(person)) {
      qzlog(nullptr, 3, "handleNewCalDialog: \"%s\" cannot be the who of an access entry", person);
      return 1;
    }
    if (props->acl == nullptr) props->acl = array_new();
    CALDB_ACE* ace = acl_caldb_ace_NEW(1, 0, 0, person, "r");
    // The entry ends up either in the list or freed, whichever of the two allocations failed.
    if (props->acl != nullptr && ace != nullptr)
      array_append(props->acl, ace);
    else
      caldb_FreeACE(&ace);
    return 1;
  }
  if (strcmp(action, "deleteACE") != 0) return 0;
  if (props == nullptr || props->acl == nullptr) return 1;
  const std::set<int> positions = NamedPositions(arguments, "ACE_");
  // Walks from the highest position down. With 1 and 3 chosen, removing 1 first would move entry 3
  // to position 2 and the wrong one would go next.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (*it < 0 || static_cast<unsigned>(*it) >= array_count(props->acl)) continue;
    // The pointer is fetched before the removal, because afterwards the position holds the next
    // entry.
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, static_cast<unsigned>(*it)));
    array_removeat(props->acl, static_cast<unsigned>(*it));
    caldb_FreeACE(&ace);
  }
  return 1;
}

// Adds, edits or removes members of the group in the dialog. Returns 1 for showing the dialog
// again and 0 for an action it does not handle. The group itself is not saved here.
int handleNewGroupDialog(_CALDICT* arguments, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr) return 0;
  CBUserStat* user = holder->user;
  CBGroup* group = holder->context->group;
  const char* action = form_given(arguments, "myaction");
  const char* display = form_given(arguments, "newCalDisplayName");
  const char* address = form_given(arguments, "newCalAddr");
  // The address stands in when no display name was typed, so the name is set wherever an address
  // is.
  const char* name = display != nullptr ? display : address;
  if (action == nullptr) return 0;
  if (strcmp(action, "addCalendar") == 0 && address != nullptr) {
    const char* offset_text = static_cast<const char*>(caldict_get(arguments, "editOffset", 0));
    const int offset = offset_text != nullptr ? safe_atoi(offset_text, -1) : -1;
    const char* command = form_given(arguments, "editCommand");
    const bool edit = command != nullptr && strcmp(command, "edit") == 0;
    // An edit needs a group and an offset inside its list. Without these the request is treated as
    // an addition and the calendar goes to the end.
    if (edit && group != nullptr && offset >= 0 &&
        static_cast<unsigned>(offset) < array_count(group->calendars)) {
      CBGroupCal* m = Member(group, static_cast<unsigned>(offset));
      // The old texts can be freed first because the new ones come from the request arguments, not
      // from the member.
      free(m->calid);
      free(m->displayName);
      m->calid = strdup(address);
      m->displayName = strdup(name);
      Subscribe(user, m->calid, m->displayName, slot, false);
      return 1;
    }
    if (group != nullptr) {
      // No search for duplicates on this path, unlike the comma list below.
      CBGroupCal* m = AppendMember(group, address, name);
      if (m != nullptr) Subscribe(user, m->calid, m->displayName, slot, false);
    }
    return 1;
  }
  if (strcmp(action, "addCalendars") == 0 && address != nullptr) {
    if (group == nullptr) return 1;
    std::string list = address;
    size_t from = 0;
    // "a,,b" adds "a" and "b". After a trailing comma from equals the size, where substr still
    // gives a valid empty piece, and the loop then ends.
    while (from <= list.size()) {
      size_t comma = list.find(',', from);
      std::string piece = list.substr(from, comma == std::string::npos ? comma : comma - from);
      if (!piece.empty() && !HasMember(group, piece.c_str()))
        AppendMember(group, piece.c_str(), piece.c_str());
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    return 1;
  }
  if (strcmp(action, "deleteCalendar") != 0) return 0;
  if (group == nullptr || array_count(group->calendars) == 0) return 1;
  // Pointers are collected before anything is removed, since the positions in the request fit only
  // the unchanged list.
  std::vector<CBGroupCal*> chosen;
  for (int position : NamedPositions(arguments, "calendar_"))
    if (position >= 0 && static_cast<unsigned>(position) < array_count(group->calendars))
      chosen.push_back(Member(group, static_cast<unsigned>(position)));
  // The member's texts are needed for both unsubscriptions, so it is removed and freed last.
  for (CBGroupCal* m : chosen) {
    unsubscribeCalendar(m->calid, m->displayName, user->sessionLanguage, user->login);
    if (m->calid != nullptr)
      ChangeUserPrefs_inAC_MF("ovkSubscribed", m->calid, static_cast<int>(strlen(m->calid)),
                              nullptr, 1, slot);
    array_remove(group->calendars, m);
    delete_CBGroupCal(m);
  }
  // One reload for all removals, and none when nothing was chosen.
  if (!chosen.empty()) form_reload_prefs(slot);
  return 1;
}

// "find" returns 1 so that the dialog comes back with the results; "subscribe" returns 0, which
// ends it. Other actions, and a find without "which" or "how", also give 0.
int handleSearchCalsDialog(_CALDICT* arguments, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr) return 0;
  CBUserStat* user = holder->user;
  const char* action = form_given(arguments, "myaction");
  const char* what = form_given(arguments, "what");
  const char* which = form_given(arguments, "which");
  const char* how = form_given(arguments, "how");
  const char* selected = form_given(arguments, "selectedGroup");
  if (action == nullptr) return 0;
  if (strcmp(action, "find") == 0 && which != nullptr && how != nullptr) {
    // Each field named in "which" adds its own bit to the base: name and calid together give 2048
    // + 2 + 1 = 2051. The tests look for substrings, so the separator does not matter.
    uint32_t mask = 2048;
    if (strstr(which, "name") != nullptr) mask += 2;
    if (strstr(which, "primaryOwner") != nullptr) mask += 4;
    if (strstr(which, "calid") != nullptr) mask += 1;
    const uint32_t mode = strcmp(how, "1") == 0 ? 1 : 0;
    cal_comparray* found = nullptr;
    array_t* errors = nullptr;
    ac_search_calprops(what != nullptr ? what : "", mask, mode, 200, user->acstore, &found,
                       &errors);
    if (found != nullptr) {
      // The results join those already kept for the user. Emptying the source list then keeps
      // ac_FreeCalCompArray from freeing properties the user's list now holds; if that list could
      // not be made, they stay with the source and are freed there.
      AppendAll(&user->calSearchResults, found->calprops);
      if (user->calSearchResults != nullptr) array_removeall(found->calprops);
    }
    ac_FreeCalCompArray(&found);
    ac_err_FreeList(&errors);
    return 1;
  }
  if (strcmp(action, "subscribe") != 0) return 0;
  // Without a chosen group the calendars are only subscribed to, with an empty name.
  if (selected == nullptr) {
    for (const std::string& calid : PrefixedValues(arguments, "calendar_"))
      Subscribe(user, calid.c_str(), "", slot, true);
    return 0;
  }
  CBGroup* group = findGroup(user->groups, const_cast<char*>(selected));
  if (group == nullptr) return 0;
  bool added = false;
  for (const std::string& calid : PrefixedValues(arguments, "calendar")) {
    // Empty values and calendars already in the group are passed over, so sending the form twice
    // does not double a member.
    if (calid.empty() || HasMember(group, calid.c_str())) continue;
    if (AppendMember(group, calid.c_str(), nullptr) == nullptr) continue;
    Subscribe(user, calid.c_str(), "", slot, true);
    added = true;
  }
  // Saved once after the loop, and only when the group changed.
  if (added) saveGroup(group, user, slot);
  return 0;
}

// Searches the user's current calendars one after the other and adds what it finds to the user's
// result list. A calendar that cannot be read or is not open to the user is passed over without an
// error. Returns 1 once the search has run, even with no hits.
int handleSearchComponentsDialog(_CALDICT* arguments, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr) return 0;
  CBUserStat* user = holder->user;
  const char* given = form_given(arguments, "what");
  // The query takes a writable text, so it gets a copy that serves all calendars and is freed at
  // the end.
  char* text = strdup(given != nullptr ? given : "");
  if (text == nullptr) return 0;
  array_t* calids = getCurrCalids(user);
  const int admin = user->acstore != nullptr ? user->acstore->adminflag : 0;
  const int override = ac_isAdminOverrideAccessControl(admin, user->login);
  for (unsigned i = 0; i < array_count(calids); ++i) {
    const char* calid = strarray_elementat(calids, i);
    CALDB_CALPROPS* props = nullptr;
    if (calid == nullptr || caldb_ReadCalProps(nullptr, calid, &props) != 0 || props == nullptr) {
      caldb_FreeCalProps(&props);
      continue;
    }
    // Zero means access is granted. The check comes before the queries, so a refused calendar is
    // not queried at all.
    if (acl_checkaccess_command(props, user->login, nullptr, 18, override) == 0) {
      for (int query : {1004, 2004}) {
        CALDB_COMPQUERYDATA q;
        // Cleared for each query, so that options set for one calendar do not carry over to the
        // next.
        memset(&q, 0, sizeof q);
        q.search = text;
        q.statemask = ~0x80000u;
        // Decided for each calendar, since the user may own one and merely read another.
        if (!PrivateVisible(user, props, override)) q.options |= kPrivateFilter;
        array_t* found = nullptr;
        caldb_QueryComponents(nullptr, props, query, &q, &found);
        AppendAll(&user->compSearchResults, found);
        // Only the array goes here; its components now belong to the user's results.
        array_delete(found);
      }
    }
    caldb_FreeCalProps(&props);
  }
  array_free_and_destroy(&calids);
  free(text);
  return 1;
}

// Changes the members of the group in view, which stays in the session; nothing is saved here.
// Returns 1 when the dialog should be shown again.
int handleGroupViewDialog(_CALDICT* arguments, int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr) return 0;
  CBGroup* view = holder->user->currentGroup;
  const char* submit = form_given(arguments, "submitType");
  if (submit == nullptr) return 0;
  if (strcmp(submit, "include") == 0) {
    const char* address = form_given(arguments, "groupViewCalendarAddress");
    if (address != nullptr && view != nullptr) {
      // A temporary attendee carries the typed address through the helper, which works on
      // attendees and may change the address. The member is made from the outcome, not from the
      // input.
      CALDB_ATTENDEE* attendee = caldb_NewAttendee();
      if (attendee != nullptr) {
        attendee->caladdress = strdup(address);
        calparser_setAttendeeAddrToSchedulingCalendar(attendee);
        if (attendee->caladdress != nullptr)
          AppendMember(view, attendee->caladdress, form_given(arguments, "groupViewDisplayName"));
        // Can be freed at once because AppendMember has copied the address.
        caldb_FreeAttendee(&attendee);
      }
    }
    return 1;
  }
  if (strcmp(submit, "exclude") != 0) return 0;
  const char* prefix = "excludeGroupEntry_";
  for (int i = 0; view != nullptr && i < caldict_length(arguments); ++i) {
    const char* name = caldict_get_indexed_name(arguments, i);
    if (name == nullptr || strncmp(name, prefix, strlen(prefix)) != 0) continue;
    // The calendar id is part of the argument's name, as in "excludeGroupEntry_c1"; the value is
    // not looked at.
    const char* calid = name + strlen(prefix);
    for (unsigned j = 0; j < array_count(view->calendars); ++j) {
      CBGroupCal* m = Member(view, j);
      if (m != nullptr && m->calid != nullptr && strcmp(m->calid, calid) == 0) {
        array_removeat(view->calendars, j);
        delete_CBGroupCal(m);
        // The list has shifted after the removal, so the scan stops. Each argument thus removes
        // one member at most.
        break;
      }
    }
  }
  return 1;
}

int New_Cal_FormHandling_Function(int slot, form_command_context* context) {
  if (!Valid(slot, context)) return 0;
  if (handleNewCalDialog(context->arguments, slot) == 0) {
    context->formResult = 2;
    return 2;
  }
  return Reshow(slot, context, "new_cal");
}

int New_Group_FormHandling_Function(int slot, form_command_context* context) {
  if (!Valid(slot, context)) return 0;
  if (handleNewGroupDialog(context->arguments, slot) == 0) {
    context->formResult = 2;
    return 2;
  }
  return Reshow(slot, context, "new_group");
}

// Only stores the search text for the user and shows the invite dialog on tab 1; no search runs
// here. Without a "search" action and a text the earlier text stays.
int Search_Users_FormHandling_Function(int slot, form_command_context* context) {
  if (!Valid(slot, context)) return 0;
  CBUserStat* user = cal_html_GetContext(slot)->user;
  const char* action = form_given(context->arguments, "myaction");
  const char* what = form_given(context->arguments, "what");
  if (action != nullptr && strcmp(action, "search") == 0 && what != nullptr) {
    free(user->searchText);
    user->searchText = strdup(what);
  }
  form_reshow_dialog(slot, context, "search_for_invite");
  cal_html_GetContext(slot)->context->tab = 1;
  return context->formResult;
}

int Search_Cals_FormHandling_Function(int slot, form_command_context* context) {
  if (!Valid(slot, context)) return 0;
  // Nonzero shows the search dialog again. Zero ends it: the preferences are reloaded, then either
  // result 4 is given for the group dialog or the calendar list is opened.
  if (handleSearchCalsDialog(context->arguments, slot) != 0) {
    Reshow(slot, context, "search_for_cals");
    form_reload_prefs(slot);
    return context->formResult;
  }
  form_reload_prefs(slot);
  const char* prev = form_given(context->arguments, "prevview");
  if (prev != nullptr && strcmp(prev, "new_group") == 0) {
    context->formResult = 4;
    return 4;
  }
  CBUserStat* user = cal_html_GetContext(slot)->user;
  std::string a;
  // The proxy address is optional and goes in front of the base address.
  if (user->proxyURL != nullptr) a += user->proxyURL;
  a += user->baseURL;
  a += "/command.shtml?view=calendars";
  a += Take(form_pair("id", user->sessionId));
  a += "&crc=" + std::to_string(user->crc);
  a += Take(form_pair("date", user->date));
  if (const char* tzid = form_given(context->arguments, "tzid")) a += Take(form_pair("tzid", tzid));
  a += "&isAllGroup=true";
  // The script runs in the search window: it loads the list in the opener's frame and then closes
  // the window.
  return form_pending_script(slot, context, "parent.opener.jmain.location.href=\"", a.c_str(),
                             "\";  parent.window.close()");
}

int Search_Components_FormHandling_Function(int slot, form_command_context* context) {
  if (!Valid(slot, context)) return 0;
  if (handleSearchComponentsDialog(context->arguments, slot) != 0)
    return Reshow(slot, context, "search_for_components");
  // Valid has already ruled out a missing user, so this is reached only when the search text could
  // not be copied. The window then closes and the calendar list is loaded.
  char* address = form_reload_address(slot, context->arguments, "calendars", 0, nullptr, nullptr);
  form_pending_script(slot, context, "parent.opener.jmain.location.href=\"", address,
                      "\";  parent.window.close()");
  free(address);
  return context->formResult;
}

}  // extern "C"
