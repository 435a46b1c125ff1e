// The form command table and its dispatcher.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <string>

#include "ac.h"
#include "ac_fetch.h"
#include "caldb_records.h"
#include "calerr.h"
#include "formattendees.h"
#include "formdelete.h"
#include "formdialogs.h"
#include "formexpand.h"
#include "formframe.h"
#include "formgroups.h"
#include "formhandlers.h"
#include "formowners.h"
#include "formstore.h"
#include "internal/pageview_internal.h"
#include "iso8601.h"
#include "pageutil.h"
#include "pageview_data.h"
#include "qzlog.h"

namespace {

// A fixed limit: AddFormHandling_Function logs and refuses any row beyond it.
constexpr int kTableSize = 200;

// One condition and its handler. The strings are copies, so a row stays valid after the caller's
// text is gone.
struct trigset {
  char* field;  // owned; NULL for the row that runs for every form
  char* value;  // owned; NULL: any non-empty value
  form_handler_fn handler;
};

// Rows 0 to trigset_max_index - 1 are in use, and their index is the order they run in. Nothing
// here locks the table, so setting it up or clearing it must not overlap with the handling of
// forms.
trigset trigset_array[kTableSize];
int trigset_max_index = 0;

struct FormRow {
  const char* field;
  const char* value;
  form_handler_fn handler;
};

// The rows in the order they run.
const FormRow kFormRows[] = {
    {nullptr, nullptr, EveryTime_FormHandling_Function},
    {"TYPE", "recurrence", Recurrence_Dialog_FormHandling_Function},
    {"TYPE", "event_recurrence", Recurrence_Dialog_FormHandling_Function},
    {"TYPE", "task_recurrence", Recurrence_Dialog_FormHandling_Function},
    {"TYPE", "new_cal", New_Cal_FormHandling_Function},
    {"TYPE", "new_group", New_Group_FormHandling_Function},
    {"TYPE", "search_for_cals", Search_Cals_FormHandling_Function},
    {"TYPE", "search_for_components", Search_Components_FormHandling_Function},
    {"TYPE", "search_for_invite", Search_Users_FormHandling_Function},
    {"TYPE", "search_for_inform", Search_Users_FormHandling_Function},
    {"i_tabswitch", nullptr, TabSwitch_FormHandling_Function},
    {"TYPE", "reply_event", Reply_Event_FormHandling_Function},
    {"TYPE", "invitations_list", Invitations_List_FormHandling_Function},
    {"myaction", "delete", Delete_FormHandling_Function},
    {"myaction", "unsubscribe", Unsubscribe_FormHandling_Function},
    {"myaction", "remove_user", RemoveUser_FormHandling_Function},
    {"myaction", "remove_owner", RemoveOwner_FormHandling_Function},
    {"myaction", "delete_calendar_group", DelCalGroup_FormHandling_Function},
    {"myaction", "add_cal", CalGroups_Add_FormHandling_Function},
    {"myaction", "remove_cal", CalGroups_Remove_FormHandling_Function},
    {"myaction", "export_add_cal", Export_Add_FormHandling_Function},
    {"myaction", "export_remove_cal", Export_Remove_FormHandling_Function},
    {"myaction", "change_calendar", Change_Calendar_FormHandling_Function},
    {"remove_attendee", nullptr, Remove_Attendee_FormHandling_Function},
    {"remove_attendee_i", nullptr, Remove_Attendee_FormHandling_Function},
    {"invite", nullptr, Invite_Attendee_FormHandling_Function},
    {"inform", nullptr, Invite_Attendee_FormHandling_Function},
    {"mass_invite", nullptr, Mass_Invite_Attendee_FormHandling_Function},
    {"mass_inform", nullptr, Mass_Inform_Attendee_FormHandling_Function},
    {"myaction", "add_user", AddUser_FormHandling_Function},
    {"myaction", "add_owner", AddOwner_FormHandling_Function},
    {"myaction", "store", Store_FormHandling_Function},
    {"myaction", "saveprefs", SavePrefs_FormHandling_Function},
    {"view", "logout", Logout_FormHandling_Function},
    {"TYPE", "task_list", Task_List_FormHandling_Function},
    {"myaction", "update_recurrence", Recurrence_Update_FormHandling_Function},
    {"TYPE", "errors_list", ErrorsList_FormHandling_Function},
};

// Null has a meaning of its own in a row and must survive the copy; strdup does not accept it.
char* Dup(const char* s) { return s != nullptr ? strdup(s) : nullptr; }

// A field is given when it is present with at least one character.
const char* Given(_CALDICT* arguments, const char* name) {
  auto* v = static_cast<const char*>(caldict_get(arguments, name, 0));
  return v != nullptr && v[0] != '\0' ? v : nullptr;
}

// A row {"i_tabswitch", null} fires for "2" but not for an empty or absent field. With a value
// set, the text must be equal, including case.
bool Fires(const trigset& row, _CALDICT* arguments) {
  if (row.field == nullptr) return true;
  const char* v = Given(arguments, row.field);
  if (v == nullptr) return false;
  return row.value == nullptr || strcmp(v, row.value) == 0;
}

// Decides both where the arguments come from and, at the end of the dispatch, whether they are
// released. Both uses must give the same answer.
bool HasMultipartBody(const CBUserStat* user) {
  return user->postArg1 != 0 && user->postArg2 != nullptr && user->postArg3 > 0;
}

void FreeValue(void* value) { free(value); }

// Whether the form asks to skip its import or export.
bool DoNotProcess(_CALDICT* arguments) {
  const char* v = Given(arguments, "doNotProcess");
  return v != nullptr && strcmp(v, "1") == 0;
}

bool FormNamed(_CALDICT* arguments, const char* name) {
  const char* v = Given(arguments, "formName");
  return v != nullptr && strcmp(v, name) == 0;
}

// The dictionary of a multipart body, whose import form is imported; none when the
// Content-Type names no boundary.
_CALDICT* MultipartArguments(CBUserStat* user, form_command_context* context) {
  // Parses the body into a new dictionary that passes to the caller; html_handle_form_command
  // releases it after the last handler. The file data and the boundary are needed only for the
  // import and are freed here.
  const char* at = user->contentType != nullptr ? strstr(user->contentType, "boundary=") : nullptr;
  if (at == nullptr) return nullptr;
  char* boundary = strdup(at + strlen("boundary="));
  if (boundary == nullptr) return nullptr;
  _CALDICT* arguments = nullptr;
  char* file_data = nullptr;
  convertArgumentsReturnCaldict(user->postArg2, boundary, &arguments, &file_data);
  // A multipart form carries its session id in the body. sessionId is pointed at formSessionId's
  // memory and has no copy of its own, so the two must be changed together.
  if (const char* id = Given(arguments, "id")) {
    free(user->formSessionId);
    user->formSessionId = strdup(id);
    if (user->formSessionId != nullptr) user->sessionId = user->formSessionId;
  }
  if (!DoNotProcess(arguments) && FormNamed(arguments, "importForm"))
    context->fileResult = import_file(user->postArg2, user->postArg3, arguments, user->acstore,
                                      user->sessionLanguage, user->contentType, file_data,
                                      boundary, user->uploadRoot);
  free(file_data);
  free(boundary);
  return arguments;
}

bool IsOneOf(const char* text, const char* const* names, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (strcmp(text, names[i]) == 0) return true;
  return false;
}

// The local date "YYYYMMDD" of a time; empty when it cannot be printed.
std::string DateOf(time_t t) {
  char text[32] = "";
  if (cal_time_timet_to_date(t, text) != 0) return "";
  // Cut to eight digits with the year first, so comparing two such strings as text also orders
  // them by date.
  return std::string(text, strnlen(text, 8));
}

// Creates the list on first use and leaves it to the caller to release. A null errors means the
// caller wants no records.
void AppendError(array_t** errors, const char* calid, int code) {
  if (errors == nullptr) return;
  if (*errors == nullptr) *errors = array_new();
  if (*errors != nullptr) array_append(*errors, ac_err_new_with_calid(calid, code));
}

}  // namespace

extern "C" {

// Appends a row that runs after all those already present. Returns -1 for a full table and 0
// otherwise.
int AddFormHandling_Function(const char* field, const char* value, form_handler_fn handler) {
  if (trigset_max_index == kTableSize) {
    qzlog(nullptr, 3, "AddFormHandling_Function: the form command table holds %d rows; the row "
          "for %s=%s is not added", kTableSize, field != nullptr ? field : "(every form)",
          value != nullptr ? value : "(any)");
    return -1;
  }
  trigset& row = trigset_array[trigset_max_index++];
  row.field = Dup(field);
  row.value = Dup(value);
  row.handler = handler;
  return 0;
}

void form_in_init(void) {
  // Makes a second call harmless, but rows added by AddFormHandling_Function beforehand would also
  // keep the built-in ones out. This call therefore has to come first.
  if (trigset_max_index != 0) return;
  for (const FormRow& row : kFormRows) AddFormHandling_Function(row.field, row.value, row.handler);
}

void form_in_uninit(void) {
  for (int i = 0; i < trigset_max_index; ++i) {
    free(trigset_array[i].field);
    free(trigset_array[i].value);
    trigset_array[i] = trigset{};
  }
  // Back at 0, the table can be filled again by form_in_init.
  trigset_max_index = 0;
}

// Runs each row that fires, in table order, on one shared context. That context starts out empty,
// so the row without a field must come first: its handler, EveryTime_FormHandling_Function,
// supplies the arguments the other rows are tested against and the records their handlers work on.
int html_handle_form_command(int slot) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr) return 0;
  CBUserStat* user = holder->user;
  form_command_context context{};
  // Taken once, so all handlers of this form see the same time.
  holder->context->now = time(nullptr);
  for (int i = 0; i < trigset_max_index; ++i) {
    const trigset& row = trigset_array[i];
    if (row.handler != nullptr && Fires(row, context.arguments)) row.handler(slot, &context);
    // The return values of the handlers are not looked at; recorded errors alone end the loop. A
    // calendar dialog that fails to expand thus never reaches the "store" row.
    if (user->errors != nullptr) break;
  }
  holder->context->formResult = context.formResult;
  // Only a dictionary built from a multipart body is released here. user->args belongs to the user
  // and must outlive this call.
  if (HasMultipartBody(user) && context.arguments != nullptr && context.arguments != user->args)
    caldict_delete_all(context.arguments, FreeValue);
  return context.formResult;
}

// Prepares the context for the rows that follow: picks the arguments, runs an import or export,
// expands the dialog's fields into the page, then points the context at the results.
int EveryTime_FormHandling_Function(int slot, form_command_context* context) {
  CBContextHolder* holder = cal_html_GetContext(slot);
  if (holder == nullptr || holder->user == nullptr || holder->context == nullptr ||
      context == nullptr)
    return 0;
  CBUserStat* user = holder->user;
  ContextInfo* page = holder->context;
  if (HasMultipartBody(user)) {
    context->arguments = MultipartArguments(user, context);
  } else {
    context->arguments = user->args;
    if (!DoNotProcess(context->arguments) && FormNamed(context->arguments, "exportForm")) {
      const char* type = nullptr;
      context->fileResult = export_file(context->arguments, user->acstore, user->sessionLanguage,
                                        holder->out, &user->exportFlag, &type);
      if (context->fileResult == EXPORT_FILE_DONE) {
        user->exportType = const_cast<char*>(type);
        // The export has been written to holder->out, so the dialogs are not expanded and the
        // record pointers in the context stay null.
        return 5;
      }
    }
  }

  const char* tab = static_cast<const char*>(caldict_get(context->arguments, "i_tab", 0));
  // A missing tab counts as the first.
  page->tab = tab != nullptr ? safe_atoi(tab, 1) : 1;

  if (const char* type = Given(context->arguments, "type")) {
    static const char* const kTaskDialogs[] = {"new_task", "task_list", "task_recurrence"};
    static const char* const kEventDialogs[] = {"new_event", "availability", "reply_event",
                                                "event_recurrence"};
    // The type decides which fields are expanded and sets isTask, which the store calls receive
    // later. Other types, such as "invitations_list", expand nothing here and leave isTask at 0.
    if (IsOneOf(type, kTaskDialogs, sizeof kTaskDialogs / sizeof kTaskDialogs[0])) {
      html_expand_task(context, slot);
      context->isTask = 1;
    } else if (IsOneOf(type, kEventDialogs, sizeof kEventDialogs / sizeof kEventDialogs[0])) {
      html_expand_event(context, slot);
      context->isTask = 0;
    }
  }

  // The calendar and group dialogs; one whose fields record an error is shown again.
  if (const char* type = Given(context->arguments, "type")) {
    bool calendar = strcmp(type, "new_cal") == 0;
    if (calendar || strcmp(type, "new_group") == 0) {
      if (calendar)
        expand_calendar(slot);
      else
        expand_group(slot);
      // Shows the same dialog again, for example with the view "new_cal:main". Returning here
      // leaves calprops and group unset in the context.
      if (user->errors != nullptr) {
        holder->state = 1;
        snprintf(page->view, sizeof page->view, "%s:main", type);
        context->formResult = 1;
        return 1;
      }
    }
  }

  // These pointers are borrowed from the page, which keeps the records. Each is null when nothing
  // was expanded, and the handlers test for that.
  context->task = array_count(page->tasks) > 0
                      ? static_cast<CALDB_VTODO*>(array_elementat(page->tasks, 0))
                      : nullptr;
  context->event = array_count(page->events) > 0
                       ? static_cast<CALDB_VEVENT*>(array_elementat(page->events, 0))
                       : nullptr;
  context->calprops = page->calprops;
  context->group = page->group;
  return 0;
}

// Drops the alarms of kind 0 and returns a fresh one. The new alarm is not put in the list; that
// is left to the caller, who also owns it until then.
CALDB_VALARM* get_new_alarm_and_clean_alarmlist(array_t** alarms, unsigned int) {
  if (alarms == nullptr) return nullptr;
  if (*alarms == nullptr) *alarms = array_new();
  array_t* list = *alarms;
  // Runs from the end, since removing an element shifts those behind it. Going forward, the second
  // of two neighbouring alarms of kind 0 would be skipped.
  for (unsigned i = array_count(list); i > 0; --i) {
    auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(list, i - 1));
    if (alarm != nullptr && alarm->kind == 0) {
      array_removeat(list, i - 1);
      caldb_FreeAlarm(&alarm);
    }
  }
  return caldb_NewAlarm();
}

// Tells whether one instance may move to its new time without disturbing the rest of its series.
// Returns 0 if so, 2 with error 66 when another instance already has the new date, and 1 with
// error 65 when the move passes over or overlaps another instance.
int ValidateChangetoThisInstance(CALDB_VEVENT* event, const char* tzid, ac_store* store,
                                 array_t** errors) {
  if (event == nullptr || event->comp.uid == nullptr) return 0;
  cal_comparray* fetched = nullptr;
  // No recurrence id and modifier 4 ask for the instances of the whole series, as Reply does for
  // "all".
  ac_fetchcomponents_by_id(event->comp.uid, nullptr, 4, AC_DEFAULT_COMPSTATE, tzid,
                           event->comp.calid, store, 1, 0, &fetched, errors, 0);
  array_t* instances = fetched != nullptr ? fetched->events : nullptr;
  const std::string changed = DateOf(event->comp.start);
  // With no stored instance of the recurrence id the change is taken as not moving it.
  std::string stored = changed;
  for (unsigned i = 0; i < array_count(instances); ++i) {
    auto* e = static_cast<CALDB_VEVENT*>(array_elementat(instances, i));
    if (e->comp.rid == event->comp.rid) {
      stored = DateOf(e->comp.start);
      break;
    }
  }
  const std::string& o = stored;
  const std::string& n = changed;
  // Counts the instances dated between the old and the new day. The moved one counts itself once,
  // so 1 is still allowed.
  int counter = 0;
  int result = 0;
  for (unsigned i = 0; i < array_count(instances) && result == 0; ++i) {
    auto* e = static_cast<CALDB_VEVENT*>(array_elementat(instances, i));
    // Only another instance can overlap, and one that ends exactly when the changed one starts
    // does not. Setting 2 exceeds the limit at once, whatever the dates are.
    if (e->comp.rid != event->comp.rid && e->comp.start < event->end && e->end > event->comp.start)
      counter = 2;
    const std::string s = DateOf(e->comp.start);
    // With instances on days 5, 12 and 19, moving 5 to 8 counts only itself and passes. Moving 5
    // to 14 counts 5 and 12 and fails with 65. Moving 12 back to 9 counts only itself, through the
    // last condition.
    if ((o <= s && s <= n) || (n <= s && s < o) || (s == o && o > n)) {
      ++counter;
      // Moving day 5 to day 12 lands on an existing date. This ends the loop and takes precedence
      // over 65, which is reported only while result is 0.
      if (n == s && o != n) {
        AppendError(errors, event->comp.calid, 66);
        result = 2;
      }
    }
  }
  if (result == 0 && counter > 1) {
    AppendError(errors, event->comp.calid, 65);
    result = 1;
  }
  ac_FreeCalCompArray(&fetched);
  return result;
}

}  // extern "C"
