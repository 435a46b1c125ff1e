// Saving the preferences of the options pages, and switching their view.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "callang.h"
#include "formconv.h"
#include "formhandlers.h"
#include "internal/pageview_internal.h"
#include "pageview.h"
#include "qzlog.h"
#include "uyattrs.h"

namespace {

// The rows save_pref writes: form field (also the preference) and attribute.
struct SavedRow {
  // In kSavedFirst this is the request field and the preference name at once; in kSwitches it is
  // only the request field, and the attribute column also names the preference.
  const char* field;
  const char* attribute;
};
const SavedRow kSavedFirst[] = {
    {"uyDefaultAgenda", "ovkDefaultSet"},
    {"uyDefaultView", "uyDefaultView"},
    {"uyDateOrder", "uyDateOrder"},
    {"uyDateSeparator", "uyDateSeparator"},
    {"uyClock", "uyClock"},
    {"uyDayHead", "uyDayHead"},
    {"uyDayTail", "uyDayTail"},
    {"uyInterval", "uyInterval"},
    {"ovkFirstDay", "ovkFirstDay"},
    {"ovkTimeZone", "ovkTimeZone"},
};
// The switches of the settings tab: form field and preference (also the attribute).
const SavedRow kSwitches[] = {
    {"uyExcludeSatSun", "uyExcludeSatSun"},  {"uyGroupInviteAll", "uyGroupInviteAll"},
    {"uyCalidTZID", "uySingleCalendarTZID"}, {"uyAllCalidTZIDs", "uyAllCalendarTZIDs"},
    {"uyNotifyEnable", "uyNotifyEnable"},
};

}  // namespace

extern "C" {

// Changes are collected in attrs and written by the one commit at the end, so a new preference
// must be saved before that call. Nothing is returned: errors go to the log and the caller carries
// on.
void handleOptions(_CALDICT* arguments, const char* user, int language, int slot) {
  auto* pool = static_cast<LdPoolCtx*>(pageview::html_admin_ldpool);
  UYUserAttributes* attrs = nullptr;
  char* err = UYInitUserAttributes(pool, &attrs, user != nullptr ? user : "",
                                   cal_i18n_get_sessionlanguagestring(language));
  if (err != nullptr || attrs == nullptr) {
    qzlog(nullptr, 3, "handleOptions: UYInitUserAttributes(%s): %s", user != nullptr ? user : "",
          err != nullptr ? err : "no attributes");
    // The error text is owned here and must be freed. attrs is released as well, since this branch
    // also covers an error that came with attributes.
    free(err);
    UYFreeUserAttributes(&attrs);
    return;
  }
  for (const SavedRow& row : kSavedFirst)
    save_pref(attrs, arguments, row.field, row.attribute, slot);

  const char* tab = form_given(arguments, "optionsTab");
  // A browser sends no field for an unticked box, so a missing switch has to mean "0". That
  // reading holds only on the tab that shows the switches; applied to a save from another tab it
  // would turn all five off.
  if (tab != nullptr && strcmp(tab, "settings") == 0)
    for (const SavedRow& row : kSwitches)
      save_pref_with_value(attrs, row.attribute, row.attribute,
                           form_given(arguments, row.field) != nullptr ? "1" : "0", slot);

  if (auto* email = static_cast<const char*>(caldict_get(arguments, "NotifyEmail", 0)))
    save_pref_with_value(attrs, "uyNotifyEmail", "uyNotifyEmail", email, slot);

  const char* before = form_given(arguments, "before");
  const char* units = form_given(arguments, "units");
  // Both parts are needed to touch the preference. When they are given without "remind", the empty
  // start is saved, which replaces an earlier one.
  if (before != nullptr && units != nullptr) {
    std::string start;
    // A one-character number gets a leading zero: "5" gives "P05" and "15" gives "P15", each
    // followed by the units text as sent.
    if (form_given(arguments, "remind") != nullptr)
      start = std::string(strlen(before) == 1 ? "P0" : "P") + before + units;
    save_pref_with_value(attrs, "uyDefaultAlarmStart", "uyDefaultAlarmStart", start.c_str(), slot);
  }

  auto* alarms = static_cast<const char*>(caldict_get(arguments, "alarms", 0));
  // The exact text "$email" is not stored; the address saved earlier then stays as it is.
  if (alarms != nullptr && strcmp(alarms, "$email") != 0)
    save_pref_with_value(attrs, "uyDefaultAlarmEmail", "uyDefaultAlarmEmail", alarms, slot);

  save_pref(attrs, arguments, "uyColorSet", "uyColorSet", slot);
  save_pref(attrs, arguments, "uyFontSizeDelta", "uyFontSizeDelta", slot);

  // One choice drives two preferences: "on" sets both to "1", the other two known words set one to
  // "1" and the other to "0".
  if (const char* tool = form_given(arguments, "uyTool")) {
    const char* text = nullptr;
    const char* image = nullptr;
    if (strcmp(tool, "on") == 0) {
      text = "1";
      image = "1";
    } else if (strcmp(tool, "uyToolImage") == 0) {
      text = "0";
      image = "1";
    } else if (strcmp(tool, "uyToolText") == 0) {
      text = "1";
      image = "0";
    }
    // text stays null for an unknown word, and then neither preference changes. Text and image are
    // set together in each branch, so testing one is enough.
    if (text != nullptr) {
      save_pref_with_value(attrs, "uyToolText", "uyToolText", text, slot);
      save_pref_with_value(attrs, "uyToolImage", "uyToolImage", image, slot);
    }
  }

  save_pref(attrs, arguments, "uyFontFace", "uyFontFace", slot);

  err = UYCommitUserAttributes(pool, &attrs, user);
  if (err != nullptr) {
    qzlog(nullptr, 3, "handleOptions: UYCommitUserAttributes(%s): %s", user, err);
    free(err);
  }
  // Needed after a failed commit as well as a good one; the commit gets the address of attrs, and
  // this call releases what is left there.
  UYFreeUserAttributes(&attrs);
}

// The preferences are saved before the request type is looked at, so they are kept whichever
// result follows: 6 for a type other than "options", 2 when a reload script is pending, 0 when no
// address could be built.
int SavePrefs_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  CBUserStat* user = holder->user;
  _CALDICT* args = context->arguments;
  handleOptions(args, user->login, user->sessionLanguage, slot);
  const char* type = form_given(args, "type");
  if (type == nullptr || strcmp(type, "options") != 0) {
    context->formResult = 6;
    return 6;
  }
  const char* tab = form_given(args, "i_tab");
  // Falls back to tab "1" when the request names none. The pair is a heap string, freed once the
  // address has been built.
  char* tab_pair = form_pair("tab", tab != nullptr ? tab : "1");
  std::string tail;
  // Only fields the request gave are carried over to the reloaded page; a pair that could not be
  // made is left out and the reload goes on.
  for (const char* name : {"prevView", "security"}) {
    if (const char* value = form_given(args, name)) {
      char* pair = form_pair(name, value);
      if (pair != nullptr) tail += pair;
      free(pair);
    }
  }
  char* address = form_reload_address(slot, args, type, 1, tab_pair, tail.c_str());
  free(tab_pair);
  if (address == nullptr) return 0;
  // type is known to be "options" here, so the main frame returns to the options page on the tab
  // just saved.
  form_pending_script(slot, context, "parent.jmain.location.href=\"", address, "\";");
  free(address);
  return 2;
}

int ReloadView_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->context == nullptr || context == nullptr) return 0;
  _CALDICT* args = context->arguments;
  const char* main_view = form_given(args, "i_mainview");
  // Without a view to show the dialog keeps the one it has.
  if (main_view == nullptr) return 0;
  const char* sub_view = form_given(args, "i_subnview");
  ContextInfo* page = holder->context;
  // Writes "main:sub", or "main" with no colon when there is no sub view. snprintf cuts a longer
  // text to the size of page->view and keeps it terminated.
  snprintf(page->view, sizeof page->view, "%s%s%s", main_view, sub_view != nullptr ? ":" : "",
           sub_view != nullptr ? sub_view : "");
  holder->state = 1;
  page->tab = form_tab(args);
  context->formResult = 1;
  return 1;
}

}  // extern "C"
