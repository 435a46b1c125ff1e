// Deleting from the dialogs and unsubscribing calendars.
#include "formdelete.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ac_calendar.h"
#include "ac_store.h"
#include "caldb.h"
#include "calerr.h"
#include "calparser_time.h"
#include "dirsup.h"
#include "formconv.h"
#include "formgroups.h"
#include "formstore.h"
#include "internal/pageprefs_internal.h"
#include "internal/pageview_internal.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"
#include "userattr.h"

namespace {

// Deletes the calendar of the calendar dialog and takes it out of the user's lists.
void DeleteCalendar(int slot, form_command_context* context, CBUserStat* user) {
  // The id belongs to the dialog's calendar properties, which must stay alive until the last
  // preference change below.
  const char* calid = context->calprops->calid;
  ac_err* err = nullptr;
  context->status = ac_deletecalendar(calid, user->acstore, &err, nullptr);
  ac_err_free(&err);
  // When the store refuses, groups and subscriptions stay as they are; only the status tells the
  // caller, as the error list is freed.
  if (context->status != 0) return;
  context->formResult = 0;
  // Each change rebuilds the group list: the groups are found again by name.
  std::vector<std::string> names;
  // The names are copied because the group objects may not outlive the first removal.
  for (unsigned i = 0; i < array_count(user->groups); ++i) {
    auto* g = static_cast<CBGroup*>(array_elementat(user->groups, i));
    if (g != nullptr && g->displayName != nullptr) names.emplace_back(g->displayName);
  }
  for (std::string& name : names)
    removeCalendarFromGroup(findGroup(user->groups, name.data()), calid, user, slot);
  // The stored values are "calid$name": the whole id and its "$".
  const std::string key = std::string(calid) + "$";
  form_change_user_attribute(slot, "ovkSubscribed", key.c_str(), static_cast<int>(key.size()),
                             nullptr, 1);
  // A value may hold the id alone, without "$" and name.
  form_change_user_attribute(slot, "ovkSubscribed", calid, 0, nullptr, 1);
}

// Deletes the dialog's event or task (kind 1 or 2) under the modifier of the form.
void DeleteComponent(int slot, form_command_context* context, CBUserStat* user, bool task) {
  CALDB_COMPONENT* c = task ? (context->task != nullptr ? &context->task->comp : nullptr)
                            : (context->event != nullptr ? &context->event->comp : nullptr);
  // Without a component of the requested kind nothing is deleted and the status keeps its earlier
  // value.
  if (c == nullptr) return;
  char rid[32] = "";
  // A nonzero recurrence id is passed as text such as "20240305T143000Z"; for zero it stays empty.
  if (c->rid != 0) {
    char* tzid = getTimezone(slot);
    calparser_strgmtime(rid, sizeof rid, "%Y%m%dT%H%M%SZ", c->rid, tzid);
    free(tzid);
  }
  // The modifier comes from the form and goes to the store with the recurrence id, so both must
  // describe the same request.
  const char* modifier = form_repeat_modifier_text(form_repeat_modifier(context->arguments));
  context->status = ac_deletecomponents_by_id(c->calid, c->uid, rid, modifier, "Africa/Casablanca",
                                              user->acstore, task ? 2 : 1, &context->errors,
                                              FORM_COMPONENT_SOURCE, 1);
  // The errors are freed at once, so the status is all that remains of the outcome.
  ac_err_FreeList(&context->errors);
}

// The view a shortcut deletion reloads: "prevView" up to its first ":".
std::string PreviousView(form_command_context* context) {
  const char* v = form_given(context->arguments, "prevView");
  if (v == nullptr) return "";
  // "week:3" gives "week"; a value without a colon is used whole, a missing one gives an empty
  // view.
  const char* colon = strchr(v, ':');
  return colon != nullptr ? std::string(v, static_cast<size_t>(colon - v)) : std::string(v);
}

// The subscribed values: the session's cached list, else the user's entry.
bool SubscribedValues(CBUserStat* user, std::vector<std::string>* out) {
  {
    // The lock covers the copying of the cached list and ends with this block, so it is not held
    // during the directory lookup below. Copies are needed because the caller changes the same
    // preference while walking the values.
    std::lock_guard<std::mutex> hold(pageview::AcStoreLock());
    OVKUserPrefs* prefs = user->acstore != nullptr ? user->acstore->uprefs : nullptr;
    if (prefs != nullptr && prefs->subscribed != nullptr) {
      for (char** p = prefs->subscribed; *p != nullptr; ++p) out->emplace_back(*p);
      return true;
    }
  }
  // Read only when the session has no cached list. False means that the lookup failed; a user
  // without subscriptions can still give true with an empty list.
  userattr_multival multi = nullptr;
  int rc = userattr_get_multivals(static_cast<LdPoolCtx*>(pageview::html_admin_ldpool),
                                  user->login, "ovkSubscribed", &multi);
  if (rc == 0 && multi != nullptr)
    for (char** p = multi[0]; p != nullptr && *p != nullptr; ++p) out->emplace_back(*p);
  userattr_free_multival(multi);
  return rc == 0;
}

}  // namespace

extern "C" {

// The "type" field selects the branch: "new_cal" and "new_group" delete the dialog's calendar or
// group, "new_task" a task, and any other or missing type an event. The result is what the branch,
// or an earlier step, left in formResult.
int Delete_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  CBUserStat* user = holder->user;
  const char* type = form_given(context->arguments, "type");
  if (type != nullptr && strcmp(type, "new_cal") == 0) {
    if (context->calprops != nullptr && context->calprops->calid != nullptr)
      DeleteCalendar(slot, context, user);
    else
      // Nothing to delete: the dialog is shown again, so the request ends with a page.
      form_reshow_dialog(slot, context, "new_cal");
    return context->formResult;
  }
  if (type != nullptr && strcmp(type, "new_group") == 0) {
    if (context->group != nullptr && context->group->displayName != nullptr) {
      // Copied so that the name passed down does not live inside the group being deleted.
      const std::string name = context->group->displayName;
      DelCalGroup(slot, name.c_str(), context);
      context->formResult = 0;
    }
    return context->formResult;
  }
  // A shortcut deletion comes from a page, not from a dialog, so that page is reloaded on the view
  // it came from. The reload is scheduled whatever status the deletion had.
  const bool shortcut = form_given(context->arguments, "shortcut") != nullptr;
  DeleteComponent(slot, context, user, type != nullptr && strcmp(type, "new_task") == 0);
  if (shortcut) {
    const char* security = form_given(context->arguments, "security");
    // Without a security field the pair is null and the address is built without it; freeing null
    // is harmless.
    char* pair = security != nullptr ? form_pair("security", security) : nullptr;
    char* address = form_reload_address(slot, context->arguments, PreviousView(context).c_str(), 1,
                                        nullptr, pair);
    form_pending_script(slot, context, "window.location.href=\"", address, "\";");
    free(address);
    free(pair);
  }
  return context->formResult;
}

// Goes through the user's subscriptions and drops those whose "remove_calid_" field came with the
// form. The preferences are reloaded and the calendar list is shown again even when nothing was
// dropped.
int Unsubscribe_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || context == nullptr) return 0;
  CBUserStat* user = holder->user;
  std::vector<std::string> values;
  if (SubscribedValues(user, &values)) {
    for (const std::string& value : values) {
      // "c1$Work" splits into the id "c1" and the name "Work", and its field is "remove_calid_c1".
      // Without a "$" the find result is npos, so substr takes the whole value as the id.
      const size_t dollar = value.find('$');
      const std::string calid = value.substr(0, dollar);
      const std::string name = dollar != std::string::npos ? value.substr(dollar + 1) : "";
      if (form_given(context->arguments, ("remove_calid_" + calid).c_str()) == nullptr) continue;
      // No "$" is passed on as a null name, which differs from "c1$" with its empty name.
      unsubscribeCalendar(calid.c_str(), dollar != std::string::npos ? name.c_str() : nullptr,
                          user->sessionLanguage, user->login);
      // The whole value: a calendar whose id begins with this one stays subscribed.
      ChangeUserPrefs_inAC_MF("ovkSubscribed", value.c_str(), static_cast<int>(value.size()),
                              nullptr, 1, slot);
      setCalFreeBusy(calid.c_str(), user, 0, slot);
    }
  }
  // Done once after the loop, so the page built next sees all changes together.
  form_reload_prefs(slot);
  char* address = form_reload_address(slot, context->arguments, "calendars", 1, nullptr, nullptr);
  form_pending_script(slot, context, "parent.jmain.location.href=\"", address, "\";");
  free(address);
  return context->formResult;
}

// Returns 0 in every case, so the caller cannot tell whether anything was deleted. The user's
// default calendar is ruled out before the properties are read.
int deleteCalendarFromDBIfPossible(ac_store* store, const char* calid) {
  if (store == nullptr || calid == nullptr || store->userid == nullptr) return 0;
  if (store->defaultcalid != nullptr && strcmp(calid, store->defaultcalid) == 0) return 0;
  CALDB_CALPROPS* props = nullptr;
  // The primary owner must equal the store's user id exactly, case included. Properties that
  // cannot be read or name no owner count as not owned.
  if (caldb_ReadCalProps(nullptr, calid, &props) == 0 && props != nullptr &&
      props->primaryowner != nullptr && strcmp(props->primaryowner, store->userid) == 0) {
    ac_err* err = nullptr;
    ac_deletecalendar(calid, store, &err, nullptr);
    ac_err_free(&err);
  }
  // Reached on every path after the read; props is still null if nothing was read.
  caldb_FreeCalProps(&props);
  return 0;
}

}  // extern "C"
