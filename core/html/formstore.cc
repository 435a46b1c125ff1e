// Storing the event, task or new calendar of an edit dialog.
#include "formstore.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ac.h"
#include "ac_calprops.h"
#include "ac_store.h"
#include "calargs.h"
#include "caldb.h"
#include "calerr.h"
#include "callang.h"
#include "calparser_time.h"
#include "dirsup.h"
#include "formconv.h"
#include "formgroups.h"
#include "iso8601.h"
#include "ovk_directory.h"
#include "pagegroups.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"
#include "qzlog.h"

namespace {

// Methods go into the upper 16 bits of a component's state and the two states below into the lower
// 16, so neither may outgrow its half.
constexpr int kMethodPublish = 1;
constexpr int kMethodRequest = 2;
constexpr int kMethodReply = 4;
constexpr int kStatePending = 1;
constexpr int kStateCompleted = 2;

template <typename T>
T* FirstOf(array_t* list) {
  return array_count(list) > 0 ? static_cast<T*>(array_elementat(list, 0)) : nullptr;
}

bool Named(const char* text) { return text != nullptr && text[0] != '\0'; }

// The component's own calendar gives a list of one; the "calid" argument is used only when the
// component names none, and may list several. The result can be null. Its strings belong to the
// caller, who releases them with the list, hence the strdup.
array_t* CalendarList(CALDB_COMPONENT* c, _CALDICT* arguments) {
  array_t* list = nullptr;
  if (Named(c->calid)) {
    list = array_new();
    if (list != nullptr) array_append(list, strdup(c->calid));
    return list;
  }
  auto* calid = static_cast<const char*>(caldict_get(arguments, "calid", 0));
  if (calid == nullptr) return nullptr;
  // Decoding works in place, so it is done on a copy and the argument dictionary keeps its text.
  std::string copy = calid;
  html_decode(copy.data());
  cal_parseutil_get_semicolon_array(copy.c_str(), &list);
  return list;
}

// The first failing record becomes the dialog's display error; false when none failed.
bool ShowStoreError(ContextInfo* page, array_t* errors, CALDB_COMPONENT* c) {
  // Old display errors are cleared even when no record has failed, so a successful store leaves
  // none behind.
  form_reset_display_errors(page);
  for (unsigned i = 0; i < array_count(errors); ++i) {
    auto* e = static_cast<ac_err*>(array_elementat(errors, i));
    // A record with code 0 reports no failure; it must not stop the search for a later one that
    // does.
    if (e == nullptr || e->error == 0) continue;
    // Code 40 can bring a list of double_book_err entries. The first one's calendar is then shown
    // as the subject, since it may differ from the calendar being stored to, and a second message,
    // 140, follows.
    if (e->error == 40) {
      const char* subject = c->calid;
      if (e->gse != nullptr && array_count(e->gse->list) > 0) {
        auto* first = static_cast<double_book_err*>(array_elementat(e->gse->list, 0));
        if (first != nullptr && first->calid != nullptr) subject = first->calid;
      }
      form_add_display_error(page, subject, 40, -1);
      form_add_display_error(page, "", 140, -1);
    } else {
      form_add_display_error(page, c->calid, e->error, -1);
    }
    return true;
  }
  return false;
}

// Works on the first task or event that EveryTime_FormHandling_Function expanded into the page. It
// settles method, state and modifier, validates a change to one instance, stores, and for a move
// then deletes the original. Failures reach the user through the error list, not through the
// return value. The caller has checked holder, user and page.
int StoreComponent(int slot, form_command_context* context, const char* type) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder->user;
  ContextInfo* page = holder->context;
  _CALDICT* arguments = context->arguments;
  CALDB_COMPONENT* c = nullptr;
  int method = kMethodPublish;
  if (strcmp(type, "new_task") == 0) {
    if (auto* task = FirstOf<CALDB_VTODO>(page->tasks)) c = &task->comp;
  } else if (auto* event = FirstOf<CALDB_VEVENT>(page->events)) {
    // A reply keeps its method whether or not there are attendees; other events become a request
    // as soon as they have one. Tasks stay with publish.
    c = &event->comp;
    if (strcmp(type, "reply_event") == 0)
      method = kMethodReply;
    else if (array_count(c->attendees) > 0)
      method = kMethodRequest;
  }
  if (c == nullptr) return context->formResult;
  FormZone zone(slot);
  array_t* calids = CalendarList(c, arguments);
  char rid[32] = "";
  // rid stays empty for a component that is no recurrence instance; the move below relies on that.
  if (c->rid != 0) cal_time_timet_to_datez(c->rid, rid);
  // Goes into the lower half of the state. An event with attendees gets (2 << 16) | 1 = 0x20001,
  // one without gets (1 << 16) | 2 = 0x10002.
  const bool attendees = array_count(c->attendees) > 0;
  // A reply too is PENDING: the scheduling engine takes its answer from the replying
  // attendee's participation status.
  c->state = (static_cast<uint32_t>(method) << 16) |
             static_cast<uint32_t>(attendees ? kStatePending : kStateCompleted);
  const int modifier = form_repeat_modifier(arguments);
  int rchange = page->rruleChanged != 0 ? 1 : 0;
  // Modifier 1 changes this instance alone, so a changed rule of the series must not be applied
  // with it.
  if (modifier == 1 && c->rid != 0) rchange = 0;
  ac_store* store = user->acstore;
  SetComponentLanguage(c, store != nullptr ? store->languageid : 0);

  auto* from = static_cast<const char*>(caldict_get(arguments, "e_org_Calid", 0));
  // A move needs both calendars: the one the dialog started from and a different one now set in
  // the component.
  const bool moved = from != nullptr && Named(c->calid) && strcmp(from, c->calid) != 0;
  std::string old_uid;
  bool has_old = false;
  if (moved) {
    // The old uid is kept for the deletion, then cleared in the component, so that the new
    // calendar's copy is not stored under it.
    if (c->uid != nullptr) {
      old_uid = c->uid;
      has_old = true;
    }
    free(c->uid);
    c->uid = nullptr;
    // This comes after the reset above on purpose of order: a moved instance is stored with the
    // rule marked as changed, even with modifier 1.
    if (rid[0] != '\0') rchange = 1;
  }

  context->status = 0;
  // Type 0 marks an event, which the cast depends on. A non-zero status skips both the store and
  // the deletion of a move, and the records added here are displayed below.
  if (c->type == 0 && c->rid != 0 && modifier == 1)
    context->status = ValidateChangetoThisInstance(reinterpret_cast<CALDB_VEVENT*>(c), zone.text,
                                                   store, &context->errors);
  if (context->status == 0) {
    char* out_uid = nullptr;
    int32_t out_rid = 0;
    int out_modifier = 0;
    context->status = ac_storecomponents_with_comp(
        c, c->uid, rid, modifier, rchange, method, zone.text, calids, store, &out_uid, &out_rid,
        &out_modifier, &context->errors, context->isTask, FORM_COMPONENT_SOURCE, 0, 0);
    free(out_uid);
  }
  // The original is deleted only after the new copy has been stored, so a failed store loses
  // nothing.
  if (moved && has_old && context->status == 0) {
    FormZone delete_zone(slot);
    char old_rid[64] = "";
    if (c->rid != 0)
      calparser_strgmtime(old_rid, sizeof old_rid, "%Y%m%dT%H%M%SZ", c->rid, delete_zone.text);
    // A component without a recurrence id is deleted with empty rid and modifier; an instance
    // passes "2" on if that was the modifier and "1" in all other cases.
    const char* rid_modifier = c->rid == 0 ? "" : modifier == 2 ? "2" : "1";
    ac_deletecomponents_by_id(from, old_uid.c_str(), old_rid, rid_modifier, delete_zone.text,
                              store, c->type == 0 ? 1 : 2, &context->errors,
                              FORM_COMPONENT_SOURCE, 1);
  }
  if (ShowStoreError(page, context->errors, c)) {
    // Tab 4 wins over the type: a reply sent from it returns to "availability", one from tab 1 or
    // 2 to "reply_event", and one from another tab to "new_event".
    const int tab = form_tab(arguments);
    const char* dialog = tab == 4 ? "availability"
                         : strcmp(type, "reply_event") == 0 && (tab == 1 || tab == 2)
                             ? "reply_event"
                             : "new_event";
    form_reshow_dialog(slot, context, dialog);
  }
  if (calids != nullptr) array_free_and_destroy(&calids);
  if (context->errors != nullptr) ac_err_FreeList(&context->errors);
  return context->formResult;
}

// A calendar made from the dialog is the user's own ("login" or "login:..."), as the
// creation of calendars requires, unless she is the site administrator.
bool MayCreate(const char* calid, const char* login) {
  // calid[n] may be read because the first n characters have matched, so the id is at least that
  // long. For the login "joe", "Joe:work" passes, while "joela" fails on the "l" after the prefix.
  // An empty login owns nothing.
  size_t n = strlen(login);
  if (n > 0 && strncasecmp(calid, login, n) == 0 && (calid[n] == '\0' || calid[n] == ':'))
    return true;
  return ovk_directory_login_is_site_admin(login) != 0;
}

// Checks the right to create, saves the properties, and only then enters the calendar in the
// user's free/busy list, subscriptions, owner list and group. A refusal or a failed save shows the
// dialog again before any of those are touched.
int StoreCalendar(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder->user;
  ContextInfo* page = holder->context;
  CALDB_CALPROPS* props = context->calprops;
  if (props == nullptr || props->calid == nullptr) return context->formResult;
  const std::string calid = props->calid;
  const std::string name = props->name != nullptr ? props->name : "";
  form_reset_display_errors(page);
  // An existing calendar is saved as its access list allows (co-owners and delegates
  // included); only a new one must bear the editor's own id.
  CALDB_CALPROPS* stored = nullptr;
  // The record is read only to learn whether it exists. A failed read counts as a new calendar, so
  // MayCreate has to agree then.
  const bool exists = caldb_ReadCalProps(nullptr, calid.c_str(), &stored) == 0 && stored != nullptr;
  caldb_FreeCalProps(&stored);
  if (!exists && !MayCreate(calid.c_str(), user->login)) {
    qzlog(nullptr, 3, "Store_FormHandling_Function: %s may not create the calendar %s",
          user->login, calid.c_str());
    form_add_display_error(page, calid.c_str(), 28, -1);
    return form_reshow_dialog(slot, context, "new_cal");
  }
  ac_err* err = nullptr;
  ac_set_calprops_no_argv(props, user->acstore, 0, &err);
  // Success is a record with code 0. No record at all is treated as failure 8.
  const int code = err != nullptr ? err->error : 8;
  if (code != 0) {
    form_add_display_error(page, calid.c_str(), code, -1);
    form_reshow_dialog(slot, context, "new_cal");
    ac_err_free(&err);
    return context->formResult;
  }
  setCalFreeBusy(calid.c_str(), user, page->freeBusy, slot);
  subscribeCalendar(calid.c_str(), name.c_str(), user->sessionLanguage, user->login);
  AddCalendarToOwnerList(calid.c_str(), name.c_str(), user->sessionLanguage, user->login);
  // The whole id and its "$": another calendar whose id begins with this one stays.
  const std::string key = calid + "$";
  // For "joe" named "Home" the key is "joe$" with length 4 and the value "joe$Home". The entry
  // "joe:work$Work" does not start with that key.
  const std::string value = key + name;
  ChangeUserPrefs_inAC_MF("ovkSubscribed", key.c_str(), static_cast<int>(key.size()),
                          value.c_str(), 0, slot);
  addCalendarToGroup(calid.c_str(), user, slot);
  // Comes after all the preference changes above, so that the reload can pick them up.
  form_reload_prefs(slot);
  ac_err_free(&err);
  char* address = form_reload_address(slot, context->arguments, "calendars", 1, nullptr, nullptr);
  form_pending_script(slot, context, "parent.opener.jmain.location.href=\"", address,
                      "\";  parent.window.close()");
  free(address);
  return context->formResult;
}

// The group dialog's group, saved under the name of the form; a rename removes the
// group stored under the old name first. A name that cannot be stored is shown again
// with code 141 and changes nothing.
int StoreGroup(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  CBUserStat* user = holder->user;
  ContextInfo* page = holder->context;
  CBGroup* group = context->group;
  if (group == nullptr) return context->formResult;
  const char* given = static_cast<const char*>(caldict_get(user->args, "displayName", 0));
  if (given == nullptr) given = static_cast<const char*>(caldict_get(user->args, "e_displayName", 0));
  const std::string name = given != nullptr ? given : "";
  // Copied before the old name is freed, so running out of memory leaves the group as it was.
  char* display = strdup(name.c_str());
  if (display == nullptr) return context->formResult;
  free(group->displayName);
  // Set ahead of the checks because groupStorable looks at the group itself, and the dialog shown
  // again then has the name the user typed.
  group->displayName = display;
  if (!cal_parseutil_isValidGroupID(name.c_str()) || !groupStorable(group)) {
    form_reset_display_errors(page);
    form_add_display_error(page, name.c_str(), 141, -1);
    return form_reshow_dialog(slot, context, "new_group");
  }
  if (group->originalDisplayName != nullptr && name != group->originalDisplayName) {
    // A copy, so the name stays valid whatever DelCalGroup does with the group in the context.
    const std::string old = group->originalDisplayName;
    if (findGroup(user->groups, const_cast<char*>(old.c_str())) != nullptr)
      DelCalGroup(slot, old.c_str(), context);
    free(group->originalDisplayName);
    group->originalDisplayName = nullptr;
  }
  // From here on the stored name is the original one, so saving the same group again is not taken
  // for a rename.
  if (group->originalDisplayName == nullptr) group->originalDisplayName = strdup(name.c_str());
  if (saveGroup(group, user, slot) != 0) {
    form_reset_display_errors(page);
    form_add_display_error(page, name.c_str(), 141, -1);
    return form_reshow_dialog(slot, context, "new_group");
  }
  form_reload_prefs(slot);
  char* address =
      form_reload_address(slot, context->arguments, "calendar_groupview", 1, nullptr, nullptr);
  form_pending_script(slot, context, "parent.opener.jmain.location.href=\"", address,
                      "\";  parent.window.close()");
  free(address);
  return context->formResult;
}

}  // namespace

extern "C" {

// A language already present is never replaced. The component owns the copied tag.
void SetComponentLanguage(CALDB_COMPONENT* component, int language_id) {
  if (component == nullptr || component->language != nullptr) return;
  const char* tag = cal_i18n_get_sessionlanguagestring(language_id);
  if (tag != nullptr) component->language = strdup(tag);
}

void setCalFreeBusy(const char* calid, CBUserStat*, int include, int slot) {
  if (calid == nullptr) return;
  // Adding passes the calendar as the later string with no earlier one; removing passes it as the
  // earlier string and sets the final flag.
  if (include)
    form_change_user_attribute(slot, "ovkFreeBusy", nullptr, 0, calid, 0);
  else
    form_change_user_attribute(slot, "ovkFreeBusy", calid, 0, nullptr, 1);
}

// Tests the pointers that the three store functions use without further checks, so they should be
// reached only through here. A type it does not know leaves the form result as it was.
int Store_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  auto* type = static_cast<const char*>(caldict_get(context->arguments, "type", 0));
  if (type == nullptr) return context->formResult;
  if (strcmp(type, "new_task") == 0 || strcmp(type, "new_event") == 0 ||
      strcmp(type, "reply_event") == 0)
    return StoreComponent(slot, context, type);
  if (strcmp(type, "new_cal") == 0) return StoreCalendar(slot, context);
  if (strcmp(type, "new_group") == 0) return StoreGroup(slot, context);
  return context->formResult;
}

}  // extern "C"
