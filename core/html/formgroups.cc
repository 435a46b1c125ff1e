// Calendar groups from the forms: the stored group value, and the group commands.
#include "formgroups.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ac.h"
#include "ac_calendar.h"
#include "calerr.h"
#include "formconv.h"
#include "pagegroups.h"
#include "pageview.h"
#include "qzlog.h"

namespace {

// The stored value has no escaping: "$" ends a field and ";" a calendar id.
bool Plain(const char* text) { return text == nullptr || strpbrk(text, "$;") == nullptr; }

CBGroupCal* Member(const CBGroup* group, unsigned i) {
  return static_cast<CBGroupCal*>(array_elementat(group->calendars, i));
}

bool HasMember(const CBGroup* group, const char* calid) {
  if (group == nullptr) return false;
  for (unsigned i = 0; i < array_count(group->calendars); ++i) {
    CBGroupCal* m = Member(group, i);
    if (m != nullptr && m->calid != nullptr && strcmp(m->calid, calid) == 0) return true;
  }
  return false;
}

bool AppendMember(CBGroup* group, const char* calid) {
  if (group->calendars == nullptr) group->calendars = array_new();
  CBGroupCal* m = new_CBGroupCal();
  if (group->calendars == nullptr || m == nullptr) {
    delete_CBGroupCal(m);
    return false;
  }
  m->calid = strdup(calid);
  array_append(group->calendars, m);
  return true;
}

std::string Prefix(const char* name) { return std::string("name=") + name + "$"; }

std::string Value(const CBGroup* group) {
  std::string v = Prefix(group->displayName) + "calendar=";
  bool first = true;
  for (unsigned i = 0; i < array_count(group->calendars); ++i) {
    CBGroupCal* m = Member(group, i);
    if (m == nullptr || m->calid == nullptr || m->calid[0] == '\0') continue;
    if (!first) v += ";";
    v += m->calid;
    first = false;
  }
  const bool zone = group->tzid != nullptr && group->tzid[0] != '\0';
  v += std::string("$tzmode=") + (zone ? "specify" : "default");
  v += std::string("$tz=") + (zone ? group->tzid : "");
  v += std::string("$mergeInDayView=") + (group->dayViewUnmerged == 0 ? "true" : "false");
  v += std::string("$description=") + (group->description != nullptr ? group->description : "");
  return v;
}

// The dialog a group command re-shows: the form's "type", else "new_group".
const char* GroupDialog(form_command_context* context) {
  const char* type = form_given(context->arguments, "type");
  return type != nullptr ? type : "new_group";
}

}  // namespace

extern "C" {

int groupStorable(const CBGroup* group) {
  if (group == nullptr || group->displayName == nullptr || !Plain(group->displayName)) return 0;
  for (unsigned i = 0; i < array_count(group->calendars); ++i) {
    CBGroupCal* m = Member(group, i);
    if (m != nullptr && !Plain(m->calid)) return 0;
  }
  return 1;
}

int saveGroup(CBGroup* group, CBUserStat* user, int slot) {
  if (group == nullptr || user == nullptr) return -1;
  if (!groupStorable(group)) {
    qzlog(nullptr, 3, "saveGroup: the group \"%s\" of %s holds \"$\" or \";\" in its name or a "
          "calendar id; it is not stored", group->displayName != nullptr ? group->displayName : "",
          user->login);
    return -1;
  }
  const std::string prefix = Prefix(group->displayName);
  const std::string value = Value(group);
  return form_change_user_attribute(slot, "ovkSet", prefix.c_str(),
                                    static_cast<int>(prefix.size()), value.c_str(), 0);
}

void DelCalGroup(int slot, const char* name, form_command_context*) {
  if (name == nullptr) return;
  const std::string prefix = Prefix(name);
  form_change_user_attribute(slot, "ovkSet", prefix.c_str(), static_cast<int>(prefix.size()),
                             nullptr, 1);
}

void addCalendarToGroup(const char* calid, CBUserStat* user, int slot) {
  if (calid == nullptr || user == nullptr) return;
  auto* target = static_cast<const char*>(caldict_get(user->args, "targetGroup", 0));
  CBGroup* group = target != nullptr ? findGroup(user->groups, const_cast<char*>(target)) : nullptr;
  if (group == nullptr || HasMember(group, calid)) return;
  if (AppendMember(group, calid)) saveGroup(group, user, slot);
}

void removeCalendarFromGroup(CBGroup* group, const char* calid, CBUserStat* user, int slot) {
  if (group == nullptr || calid == nullptr) return;
  bool removed = false;
  for (unsigned i = array_count(group->calendars); i > 0; --i) {
    CBGroupCal* m = Member(group, i - 1);
    if (m != nullptr && m->calid != nullptr && strcmp(m->calid, calid) == 0) {
      array_removeat(group->calendars, i - 1);
      delete_and_zero_CBGroupCal(&m);
      removed = true;
    }
  }
  if (removed) saveGroup(group, user, slot);
}

int CalGroups_Add_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  CBGroup* group = holder->context->group;
  const char* calid = form_given(context->arguments, "calid_list");
  if (calid != nullptr && !HasMember(group, calid)) {
    cal_comparray* found = nullptr;
    array_t* errors = nullptr;
    ac_search_calprops(calid, 0x801, 3, 200, holder->user->acstore, &found, &errors);
    if (group != nullptr && found != nullptr && array_count(found->calprops) == 1) {
      AppendMember(group, calid);
    } else {
      form_reset_display_errors(holder->context);
      form_add_display_error(holder->context, calid, 29, -1);
    }
    ac_err_FreeList(&errors);
    ac_FreeCalCompArray(&found);
  }
  return form_reshow_dialog_keeping_tab(slot, context, GroupDialog(context));
}

int CalGroups_Remove_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->context == nullptr || context == nullptr) return 0;
  CBGroup* group = holder->context->group;
  const char* calid = form_given(context->arguments, "Group_Member_list");
  if (calid != nullptr && group != nullptr) {
    for (unsigned i = 0; i < array_count(group->calendars); ++i) {
      CBGroupCal* m = Member(group, i);
      if (m != nullptr && m->calid != nullptr && strcmp(m->calid, calid) == 0) {
        array_removeat(group->calendars, i);
        delete_and_zero_CBGroupCal(&m);
        break;
      }
    }
  }
  return form_reshow_dialog_keeping_tab(slot, context, GroupDialog(context));
}

int DelCalGroup_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || context == nullptr) return 0;
  CBUserStat* user = holder->user;
  unsigned i = 0;
  while (i < array_count(user->groups)) {
    auto* group = static_cast<CBGroup*>(array_elementat(user->groups, i));
    const unsigned before = array_count(user->groups);
    if (group != nullptr && group->displayName != nullptr) {
      // Deleting rebuilds the group list, this group included.
      const std::string name = group->displayName;
      if (form_given(context->arguments, ("remove_group_" + name).c_str()) != nullptr)
        DelCalGroup(slot, name.c_str(), context);
    }
    if (array_count(user->groups) >= before) ++i;
  }
  if (user->groups != nullptr) form_reload_prefs(slot);
  char* address = form_reload_address(slot, context->arguments, "calendar_groupview", 1, nullptr,
                                      nullptr);
  form_pending_script(slot, context, "parent.jmain.location.href=\"", address, "\";");
  free(address);
  return context->formResult;
}

}  // extern "C"
