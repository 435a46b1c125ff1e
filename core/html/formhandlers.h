/* Form handlers of the options pages, the scheduling lists, the task list and the
 * recurrence dialog, and the attachment import and export of a form.
 *
 * Handlers take the request's slot and the dispatch's form command context and return
 * the form result they set (the context's form result is what counts). Texts are
 * NUL-terminated UTF-8; returned texts are the caller's, released with free(). */
#ifndef PAGEVIEW_FORMHANDLERS_H
#define PAGEVIEW_FORMHANDLERS_H

#include <time.h>

#include "acstore.h"
#include "array.h"
#include "caldb_records.h"
#include "caldict.h"
#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

struct form_command_context;

/* Preferences: handleOptions writes every preference the form carries into the
 * user's entry (nothing when the entry cannot be opened); SavePrefs then reloads the
 * options page (result 2) or the window (6); ReloadView shows "i_mainview" (and
 * ":" "i_subnview") again, result 1. */
OVK_EXPORT void handleOptions(_CALDICT* arguments, const char* user, int language, int slot);
OVK_EXPORT int SavePrefs_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int ReloadView_FormHandling_Function(int slot, struct form_command_context* context);

/* The export list of the page context: "export_other" added once, the last
 * "export_includes" removed; the options page is shown again (result 1). */
OVK_EXPORT int Export_Add_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int Export_Remove_FormHandling_Function(int slot,
                                                   struct form_command_context* context);

/* Replies: the reply dialog's participation status, the invitations list's replies
 * and deletions, the errors list's deletions. The form result is left as dispatched;
 * failures are kept as the context's status. */
OVK_EXPORT int Reply_Event_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int Invitations_List_FormHandling_Function(int slot,
                                                      struct form_command_context* context);
OVK_EXPORT int ErrorsList_FormHandling_Function(int slot, struct form_command_context* context);

/* One task shown on the task list page. */
typedef struct task_state {
  char* uid;   /* owned */
  char* rid;   /* owned */
  char* calid; /* owned */
  int done;    /* 1 when the page showed the task as done */
  int seen;    /* 1 when the submission carries the task's done box */
} task_state;

/* The task list: newly checked tasks completed at the request time, cleared ones not
 * completed, checked delete boxes deleted. */
OVK_EXPORT int Task_List_FormHandling_Function(int slot, struct form_command_context* context);
/* Fetches the task and, when its completion time differs, stores it completed at
 * `completed` (0: not completed). */
OVK_EXPORT void task_set_completed_by_uid(const char* uid, const char* rid, const char* calid,
                                          time_t completed, const char* tzid,
                                          struct form_command_context* context, int slot);
/* The index of the first record with exactly this uid and rid; -1 when none (also for
 * a NULL list or uid). */
OVK_EXPORT int findTaskState(array_t* states, const char* uid, const char* rid);
OVK_EXPORT void cleanup_task_state(task_state* state);
/* The due time minus offset; for a date-only due time the start of that day in tzid
 * minus offset. */
OVK_EXPORT time_t setTaskAlarmTrigger(CALDB_VTODO* task, int offset, const char* tzid);
/* For a task: a missing start becomes now; from_due moves the start to the due time
 * (now without one), otherwise a due time before the start becomes the start. */
OVK_EXPORT void SetDTStartOfComponentIfTodo(CALDB_COMPONENT* component, int from_due);

/* The recurrence dialog: one rule from the dialog's checked values on the page
 * context's component; the update sends the browser back to the editor (result 2). */
OVK_EXPORT int Recurrence_Dialog_FormHandling_Function(int slot,
                                                       struct form_command_context* context);
OVK_EXPORT int Recurrence_Update_FormHandling_Function(int slot,
                                                       struct form_command_context* context);
OVK_EXPORT int handleDailyRecurrence(int slot, struct form_command_context* context,
                                     CALDB_COMPONENT* component);
OVK_EXPORT int handleWeeklyRecurrence(int slot, struct form_command_context* context,
                                      CALDB_COMPONENT* component);
OVK_EXPORT int handleMonthlyRecurrence(int slot, struct form_command_context* context,
                                       CALDB_COMPONENT* component);
OVK_EXPORT int handleYearlyRecurrence(int slot, struct form_command_context* context,
                                      CALDB_COMPONENT* component);
/* Appends ";WKST=", then ";COUNT=" or ";UNTIL=" to *rule, a text of the caller's
 * (malloc) that is replaced by the longer one; nothing for a NULL rule. 0. */
OVK_EXPORT int setRepetitionTimes(char** rule, int slot, struct form_command_context* context);
/* Replaces the component's rules by one copy of rule; nothing for a NULL argument. */
OVK_EXPORT void setRRule(CALDB_COMPONENT* component, const char* rule);

/* Import results. */
#define IMPORT_FILE_NONE 0
#define IMPORT_FILE_NO_STORE 1
#define IMPORT_FILE_FAILED 2
#define IMPORT_FILE_BAD_RANGE 3
#define IMPORT_FILE_NO_DATA 4
#define IMPORT_FILE_REFUSED 5
#define IMPORT_FILE_IMPORTED 6
/* Export results. */
#define EXPORT_FILE_DONE 0
#define EXPORT_FILE_NO_CALENDAR 2
#define EXPORT_FILE_BAD_RANGE 3
#define EXPORT_FILE_FAILED 4

/* Writes the uploaded file (mode 0600) under "<attachment_dir>/attachments/<id>",
 * imports it and removes the file and its directory again. */
OVK_EXPORT int import_file(char* body, int body_length, _CALDICT* arguments, ac_store* store,
                           int language, const char* content_type, char* file_data,
                           char* boundary, const char* attachment_dir);
/* Exports the chosen calendars into reply; on success *no_output is 1 and
 * *content_type the type used (borrowed from the arguments or static). A failed export
 * writes nothing. */
OVK_EXPORT int export_file(_CALDICT* arguments, ac_store* store, int language, protstream* reply,
                           int* no_output, const char** content_type);
/* A new GUID text (65-byte buffer); NULL when memory runs out. */
OVK_EXPORT char* make_unique_filename(void);

OVK_END_C

#endif
