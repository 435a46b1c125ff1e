/* The page layer of the web user interface (libpageview): the per-request user state,
 * the page context, the context slots and their entry, the loaded page documents.
 *
 * Every function of the layer takes the request's slot and reaches the request's state
 * through cal_html_GetContext(slot). Texts are NUL-terminated UTF-8. Records are
 * zero-filled at creation; "owned" members are freed with their record. */
#ifndef PAGEVIEW_H
#define PAGEVIEW_H

#include <time.h>

#include "acstore.h"
#include "array.h"
#include "caldb_records.h"
#include "caldict.h"
#include "dllist.h"
#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

struct CBGroup;
struct CBError;
struct cal_comparray;

/* The per-request user state, made and freed by the web front end's command entry. */
typedef struct CBUserStat {
  char* sessionId; /* borrowed */
  char baseURL[2048];
  char hostBaseURL[2048];
  char* proxyURL; /* owned */
  char login[128];
  char defaultCalid[128];
  char view[128];
  char date[128];
  _CALDICT* args; /* owned, sorted; values owned */
  ac_store* acstore; /* borrowed */
  int postArg1;    /* raw-body flag of the POST path, 0 for GET */
  char* postArg2;  /* the body (borrowed), NULL for GET */
  int postArg3;    /* the body's length */
  int sessionLanguage;
  char* contentType; /* borrowed */
  char* uploadRoot;  /* owned */
  char* fullName;    /* owned */
  char* firstName;   /* owned */
  char* lastName;    /* owned */
  char* mail;        /* owned */
  int exportFlag;
  char* exportType; /* borrowed */
  void* httpSession; /* borrowed */
  void (*reloadPrefs)(void* httpSession);
  _CALDICT* prefs; /* owned */
  unsigned int crc;
  int dayStartHour;
  int dayHourCount;
  struct CBGroup* currentGroup; /* owned */
  struct CBError* errors;       /* owned */
  array_t* groups;              /* owned, of CBGroup* */
  array_t* subscribed;          /* owned, of CBGroupCal* */
  array_t* calSearchResults;    /* owned, of CALDB_CALPROPS* */
  array_t* compSearchResults;   /* owned, components */
  int currentCalCount;
  char* searchText; /* owned */
  char* userAgent;  /* owned */
  char* formSessionId; /* owned: the id a multipart form carried; sessionId points to it */
  char formToken[40];  /* the session's form token, "" for the anonymous session */
} CBUserStat;

/* The page context of one request. */
typedef struct ContextInfo {
  char view[1024];
  char* auxText; /* owned */
  int flag1;
  array_t* fetchErrors;               /* owned, of ac_err */
  struct cal_comparray* fetchResult;  /* owned */
  array_t* texts;                     /* owned, of owned texts */
  time_t now;
  char startUtc[256];
  char currentUtc[256];
  char endUtc[256];
  char startLocal[256];
  char currentLocal[256];
  char endLocal[256];
  int fetchStatus;
  array_t* events; /* owned, of CALDB_VEVENT* */
  array_t* tasks;  /* owned, of CALDB_VTODO* */
  int rruleChanged;
  char* newOrgCalid;         /* owned */
  CALDB_CALPROPS* calprops;  /* owned */
  int freeBusy;
  struct CBGroup* group;     /* owned */
  int flag2;
  char* pendingScript;       /* owned script text */
  int formResult;
  int tab;
  int flag3;
  int flag4;
  array_t* displayErrors;    /* owned */
  int prefsPass;
  int flag5;
  void* calendarElement;     /* the page's "calendar" element; not owned */
  void* errorsListElement;   /* the page's "errorslist" element; not owned */
  array_t* exportList;       /* owned string array */
} ContextInfo;

/* The holder of one slot. */
typedef struct CBContextHolder {
  protstream* out;
  int state; /* 1 render, 2 run the form command */
  CBUserStat* user;
  ContextInfo* context;
  struct CBContextHolder* saved;
} CBContextHolder;

typedef struct CBFreeNode {
  int slot;
  struct CBFreeNode* next;
} CBFreeNode;

typedef struct CBContextEntry {
  int inUse;
  DLList* blockCommands; /* first entry only */
  CBFreeNode* node;
  CBContextHolder* holder;
} CBContextEntry;

typedef ContextInfo* (*cal_html_dh_fn)(void);
typedef ContextInfo* (*cal_html_dh_copy_fn)(int slot);
typedef void (*cal_html_hss_fn)(int slot);
typedef int (*cal_html_hs_fn)(int slot, int* logout);

/* Creates the slot table once (service.http.maxthreads slots, default 1000) and keeps
 * the callbacks; any may be NULL. */
OVK_EXPORT void cal_html_context_init(cal_html_dh_fn dh, cal_html_dh_copy_fn dh_copy,
                                      cal_html_hss_fn hss, cal_html_hs_fn hs);
/* The entry of every request: slot -1 for a new one. *mode 1 builds the page, 0 leaves
 * the checksum in *mode, 2 writes the current time into the user's date. Returns 1
 * when the request asked to log out, else 0; -1 when no slot came free in time. */
OVK_EXPORT int calhtml_callback(protstream* stream, int slot, const char* name,
                                CBUserStat* user, int* mode);
/* A free slot, marked in use; -1 when none came free within the wait limit. */
OVK_EXPORT int GetFreeCBContext(void);
OVK_EXPORT void ReleaseCBContext(int slot);
/* Borrowed; NULL for a slot out of range. */
OVK_EXPORT CBContextHolder* cal_html_GetContext(int slot);
OVK_EXPORT void cal_html_SetContext(int slot, CBContextHolder* holder);
OVK_EXPORT CBContextHolder* cal_html_PushContext(int slot);
OVK_EXPORT CBContextHolder* cal_html_PopContext(int slot);
/* The process-wide blocked-command list; guard it with cal_html_LockBlockCommands. */
OVK_EXPORT DLList* cal_html_GetBlockCommands(void);
OVK_EXPORT void cal_html_LockBlockCommands(void);
OVK_EXPORT void cal_html_UnlockBlockCommands(void);
OVK_EXPORT void freeContextInfo(ContextInfo* context);

/* The four procedures the start-up hands to the slot table: a new page context (with an
 * empty text list), a copy of a slot's page context, the state set-up (2 for a form
 * submission, else 1) and the state machine (1 when the request was answered). */
OVK_EXPORT ContextInfo* calHTML_CBDataHolder(void);
OVK_EXPORT ContextInfo* calHTML_CBDataHolder_Copy(int slot);
OVK_EXPORT void cal_html_State_Setup(int slot);
OVK_EXPORT int cal_html_State(int slot, int* logout);

/* Writes the script page that ends a dialog, chosen by the page context's form result,
 * unless an export wrote the reply already. Request values in it are URL-encoded; the
 * checksum is printed unsigned. */
OVK_EXPORT void html_js_return(int slot);

/* The record every form handler receives; one per dispatch, cleared before the first row. */
typedef struct form_command_context {
  int status;                 /* last status of an access-controlled operation */
  array_t* errors;            /* of ac_err, from those operations */
  int isTask;                 /* 1 when the dialog edits a task */
  int fileResult;             /* result of the attachment import or export, 0 when none ran */
  int formResult;             /* what the state machine acts on */
  CALDB_VEVENT* event;        /* borrowed: first event of the page context's list */
  CALDB_VTODO* task;          /* borrowed: first task of the page context's list */
  CALDB_CALPROPS* calprops;   /* borrowed from the page context */
  struct CBGroup* group;      /* borrowed from the page context */
  _CALDICT* arguments;        /* the request's arguments, or those of a multipart body */
} form_command_context;

typedef int (*form_handler_fn)(int slot, form_command_context* context);

/* Fills the form command table (at most 200 rows) once; form_in_uninit empties it. */
OVK_EXPORT void form_in_init(void);
OVK_EXPORT void form_in_uninit(void);
/* Appends a row that fires when the form argument `field` is given (and equals `value`
 * when one is given); a NULL field fires for every form. Field and value are copied.
 * 0, or -1 (logged) when the table is full. */
OVK_EXPORT int AddFormHandling_Function(const char* field, const char* value,
                                        form_handler_fn handler);
/* Runs the matching rows in table order, stopping at the first page error; stores and
 * returns the form result. */
OVK_EXPORT int html_handle_form_command(int slot);
/* The first row: the form arguments (multipart bodies converted), the tab, the dialog's
 * components. 0. */
OVK_EXPORT int EveryTime_FormHandling_Function(int slot, form_command_context* context);
/* Checks a change of one instance of a recurring event against the stored instances:
 * 0 fine; 2 (error 66 appended) when it moves onto the day of another instance; 1
 * (error 65) when it overlaps another instance or moves past one. */
OVK_EXPORT int ValidateChangetoThisInstance(CALDB_VEVENT* event, const char* tzid,
                                            ac_store* store, array_t** errors);
/* Removes and frees every kind-0 alarm of *alarms (creating the list when *alarms is
 * NULL) and returns a new alarm (caller owns); NULL when alarms is NULL. */
OVK_EXPORT CALDB_VALARM* get_new_alarm_and_clean_alarmlist(array_t** alarms,
                                                           unsigned int ignored);

/* The ISO 8601 week (1-53) of a date or date-time text "YYYYMMDD...", the week of
 * RFC 5545 with WKST=MO; 0 for a text that is no date. The zone is not needed. */
OVK_EXPORT unsigned calculateWeekNumber(const char* date, const char* tzid);
/* Build and release the shared date-time attribute nodes and the tag lookup. */
OVK_EXPORT void init_attr_caches(void);
OVK_EXPORT void uninit_attr_caches(void);

/* Saving one preference of the preference forms. save_pref: the form field `name` given
 * with a value other than the current preference stores it; given empty, it clears the
 * preference (never "ovkTimeZone"); absent, nothing changes. save_pref_with_value: the
 * value into the directory attributes (a UYUserAttributes context; NULL skips that),
 * the request's preferences and the session's access store. */
OVK_EXPORT void save_pref(void* attributes, _CALDICT* arguments, const char* name,
                          const char* attribute, int slot);
OVK_EXPORT void save_pref_with_value(void* attributes, const char* name, const char* attribute,
                                     const char* value, int slot);
/* Whether value is one the preference name may hold: an hour of the day (0-23) for
 * "uyDayHead" and "uyDayTail", a duration of one minute to one day for "uyInterval", a
 * weekday 1-7 for "ovkFirstDay"; an empty value and other names always pass.
 * save_pref and save_pref_with_value do not store a value outside its range. */
OVK_EXPORT int cal_pref_in_range(const char* name, const char* value);
/* The hour 0-23 that an hour preference's text gives; fallback when the text is empty,
 * not a number or out of range. */
OVK_EXPORT int cal_pref_hour(const char* value, int fallback);

/* The documents of one directory. */
typedef enum DOCORIGIN { DOC_XML = 0, DOC_XSL = 1 } DOCORIGIN;
typedef struct _DOCDATA {
  DOCORIGIN origin;
  char* directory; /* owned */
  array_t* names;  /* owned texts */
  array_t* documents; /* owned Document*, NULL where a file did not parse */
} _DOCDATA;

/* A new record of every ".xml" (origin 0) or ".xsl" (1) file of the directory; NULL when
 * the directory cannot be opened. */
OVK_EXPORT _DOCDATA* cal_load_doc_files(const char* directory, DOCORIGIN origin);
OVK_EXPORT void cal_html_free_DOCDATA(_DOCDATA** docs);

/* Start-up and shutdown of the page layer. */
OVK_EXPORT void cal_html_Init(int reload);
OVK_EXPORT void cal_html_Uninit(void);
OVK_EXPORT void cal_html_ReloadFiles(void);
OVK_EXPORT void core_html_set_ldpool(void* instance, void* pool);
OVK_EXPORT void core_html_set_lookup_ldpool(void* instance, void* pool);
OVK_EXPORT _DOCDATA* get_xsl_xml_directory(int want_stylesheets, int slot);
OVK_EXPORT const char* check_l10n_directory(int slot);

/* Renders the request's view into the holder's stream. */
OVK_EXPORT void process_xsl(int slot, _DOCDATA* templates, _DOCDATA* stylesheets);
OVK_EXPORT int isBrowserXSLCapable(int slot);
OVK_EXPORT int isNumericEntityTranslationRequired(int slot);
OVK_EXPORT int isPageRenderable(const char* view);

/* The arguments of a multipart/form-data body ("boundary" as in its Content-Type, without
 * the leading "--"). *arguments is always set: a NULL-ended list of owned "name=value"
 * texts (caller frees each and the list), or a new sorted dictionary of owned values;
 * *file_data (when asked for) is an owned copy of the last file part's data, or NULL.
 * A value begins after the blank line that ends its part's headers. */
OVK_EXPORT void convertArguments(char* body, const char* boundary, char*** arguments,
                                 char** file_data);
OVK_EXPORT void convertArgumentsReturnCaldict(char* body, char* boundary, _CALDICT** arguments,
                                              char** file_data);
/* Replaces every `from` in the text by `to`, in place; returns the text. */
OVK_EXPORT char* char_replace(char* text, int from, int to);

OVK_END_C

#endif
