/*
 * libicalread: copies, comparisons and merges of calendar components, the helpers of
 * recurring series (copies between instances, the original-start token, the
 * internal date lists of a master), the URL-encoded values of protocol requests and
 * X-property edits.
 *
 * Conventions: results are 0 success, 1 bad argument, 3 out of memory unless a
 * function says otherwise. Records are those of caldb_records.h and are made and
 * released through the calendar-database layer (a database plug-in must be
 * loaded). A list passed by address is created when it holds NULL. String lists are
 * string arrays of owned copies. Component lists of the parser are array_t of
 * CAL_VCOMPONENT*. Times are stored as the records' 32-bit seconds. Comparisons
 * return 0 for equal and non-zero for different; two NULLs are equal. Nothing here
 * keeps state except the two pool handles of parser_set_ldpool.
 */
#ifndef ICALREAD_CALPARSER_COMP_H
#define ICALREAD_CALPARSER_COMP_H

#include <stdint.h>
#include <time.h>

#include "acstore.h"
#include "array.h"
#include "caldb_records.h"
#include "calparser_keywords.h"
#include "calparser_token.h"
#include "iso8601.h"
#include "ldappool.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* The parser's wrapper of one event or todo. */
typedef struct CAL_VCOMPONENT {
  CALDB_COMPONENT* component; /* a CALDB_VEVENT or CALDB_VTODO, by type */
  int32_t type;               /* 0 event, 1 todo (10, 11 for recurring masters) */
} CAL_VCOMPONENT;

/* Modification flags of an event's and a todo's own fields, behind the common ones
 * (CALDB_MOD_*). */
#define CALPARSER_MOD_DTEND CALDB_MOD_BIT(45)
#define CALPARSER_MOD_ENDTZID CALDB_MOD_BIT(46)
#define CALPARSER_MOD_DUE CALDB_MOD_BIT(45)
#define CALPARSER_MOD_COMPLETED CALDB_MOD_BIT(46)
#define CALPARSER_MOD_DUETZID CALDB_MOD_BIT(47)
#define CALPARSER_MOD_PERCENT CALDB_MOD_BIT(48)

#define CALPARSER_ORIGINAL_DTSTART "X-QDMB-ORIGINAL-DTSTART"
#define CALPARSER_ATTENDEE_DELETE "X-QDMB-WCAP-ATTENDEE-DELETE"
#define CALPARSER_XPROP_OPERATION "X-QDMB-ORIGINAL-OPERATION"

/* X-property operations. */
#define CALPARSER_XPROP_DELETE 0
#define CALPARSER_XPROP_REPLACE 1
#define CALPARSER_XPROP_ADD 2

/* ---- Wrappers and list release ------------------------------------------------ */

/* A wrapper around a new component of type (caldb_NewComponent), or NULL. */
OVK_EXPORT CAL_VCOMPONENT* CAL_VCOMPONENT_NEW(int type);
/* Frees the component and the wrapper; *wrapper becomes NULL. */
OVK_EXPORT void CAL_VCOMPONENT_FREE(CAL_VCOMPONENT** wrapper);
/* Frees and removes every wrapper, last first; the empty list stays. */
OVK_EXPORT void calparser_FreeCalVCompList(array_t* list);
/* Free every element (last first) and empty the array; AndDestroy also frees the
 * array and sets *array to NULL. Period arrays hold CAL_TIME_PERIOD*. */
OVK_EXPORT void calparser_recurrence_FreeTimeTPtrArrayAndClear(array_t* array);
OVK_EXPORT void calparser_recurrence_FreeTimeTPtrArrayAndDestroy(array_t** array);
OVK_EXPORT void calparser_recurrence_FreeStringArrayAndClear(array_t* array);
OVK_EXPORT void calparser_recurrence_FreeStringArrayAndDestroy(array_t** array);
OVK_EXPORT void calparser_recurrence_FreePeriodArrayAndDestroy(array_t** array);

/* ---- Copies ------------------------------------------------------------------ */

/* A new record with every field of source and source's own start and recurrence id.
 * 0 (also when memory runs out: *copy NULL); 1 NULL argument. */
OVK_EXPORT int calparser_copyConstructorEvent(const CALDB_VEVENT* source, CALDB_VEVENT** copy);
OVK_EXPORT int calparser_copyConstructorTodo(const CALDB_VTODO* source, CALDB_VTODO** copy);
/* By source's type: 0 and 10 events, all other types todos. */
OVK_EXPORT int calparser_copyConstructorComponent(const CALDB_COMPONENT* source,
                                                  CALDB_COMPONENT** copy);
/* Calendar properties into an existing record: times and access bits, the nine
 * strings (a NULL source string keeps the destination's), the three lists extended,
 * the access-control list replaced, the store's flag byte. 0; 1 NULL argument. */
OVK_EXPORT int calparser_copyCalProps(CALDB_CALPROPS* destination, const CALDB_CALPROPS* source);
/* *copy = a new list of re-created entries (entries that cannot be made left out). */
OVK_EXPORT int calparser_copyACEList(const array_t* source, array_t** copy);
/* Alarm fields into an existing alarm; lists extended with missing entries. */
OVK_EXPORT int calparser_copyAlarm(CALDB_VALARM* destination, const CALDB_VALARM* source);
/* Deep copies into *out (created when NULL; on failure freed and NULL). */
OVK_EXPORT int calparser_recurrence_populateAttendee(CALDB_ATTENDEE** out,
                                                     const CALDB_ATTENDEE* source);
OVK_EXPORT int calparser_recurrence_populateOrganizer(CALDB_ORGANIZER** out,
                                                      const CALDB_ORGANIZER* source);
/* *list freed and replaced by deep copies of source's attendees: 0 or 3. */
OVK_EXPORT int calparser_copy_attendee_arrays(array_t** list, const array_t* source);
/* *field replaced by a copy of text: 0; 1 NULL field or text (field kept); 3. */
OVK_EXPORT int calparser_recurrence_populateProperties(char** field, const char* text);
OVK_EXPORT int calparser_populateStringProperty(char** field, const char* text);
/* Appends a copy of text. */
OVK_EXPORT int calparser_addStringToPropertyArray(array_t** list, const char* text);
/* Appends copies of every string of source: 0 or 3 (the whole list freed). */
OVK_EXPORT int calparser_append_arrays(array_t** list, const array_t* source);
/* The same, adding only strings not yet present and no second original-start token. */
OVK_EXPORT int calparser_append_arrays_unique(array_t** list, const array_t* source);

/* ---- Comparison ------------------------------------------------------------------ */

OVK_EXPORT int calparser_CompareDateTimeProperty(int32_t a, int32_t b);
OVK_EXPORT int calparser_CompareIntegerProperty(int32_t a, int32_t b);
/* NULL and "" are equal; otherwise ignoring case. */
OVK_EXPORT int calparser_CompareStringProperty(const char* a, const char* b);
/* Same counts and strings position by position. */
OVK_EXPORT int calparser_CompareStringPropertyArray(const array_t* a, const array_t* b);
OVK_EXPORT int calparser_CompareOrganizerProperty(const CALDB_ORGANIZER* a,
                                                  const CALDB_ORGANIZER* b);
/* Address (any case), RSVP flag and participation status. */
OVK_EXPORT int calparser_CompareAttendeeProperty(const CALDB_ATTENDEE* a, const CALDB_ATTENDEE* b);
/* As sets: order does not matter. */
OVK_EXPORT int calparser_CompareAttendeePropertyArray(const array_t* a, const array_t* b);
OVK_EXPORT int calparser_CompareAlarm(const CALDB_VALARM* a, const CALDB_VALARM* b);
OVK_EXPORT int calparser_CompareAlarmArray(const array_t* a, const array_t* b);
/* 0 same, 1 different, 2 only alarms, X- properties or SEQUENCE differ. */
OVK_EXPORT int calparser_CompareComponent(const CALDB_COMPONENT* a, const CALDB_COMPONENT* b);
OVK_EXPORT int calparser_CompareEvent(const CALDB_VEVENT* a, const CALDB_VEVENT* b);
OVK_EXPORT int calparser_CompareTodo(const CALDB_VTODO* a, const CALDB_VTODO* b);

/* ---- Modification flags ---------------------------------------------------------- */

/* Sets in changed the flags of the fields that differ from old (flags already set
 * stay). type 0 or 10: events, else todos. 0; 1 NULL argument. */
OVK_EXPORT int calparser_getComponentModFields(const CALDB_COMPONENT* old, CALDB_COMPONENT* changed,
                                               int type);
OVK_EXPORT int calparser_getComponentModFieldsHelper(const CALDB_COMPONENT* old,
                                                     CALDB_COMPONENT* changed);
OVK_EXPORT int calparser_getEventModFields(const CALDB_VEVENT* old, CALDB_VEVENT* changed);
OVK_EXPORT int calparser_getTodoModFields(const CALDB_VTODO* old, CALDB_VTODO* changed);

/* ---- Attendee lists ---------------------------------------------------------------- */

/* The entry matching attendee (borrowed) and its position in *index (may be NULL);
 * NULL when none. */
OVK_EXPORT CALDB_ATTENDEE* calparser_findAttendeeInList(const array_t* list,
                                                        const CALDB_ATTENDEE* attendee,
                                                        int* index);
/* A matching entry is replaced by a copy of attendee (removed only, for a removal
 * request): 1, the caller keeps attendee. No match: attendee itself is appended when
 * append is set and it is no removal request, and the list owns it: 0. */
OVK_EXPORT int calparser_merge_attendee(array_t* list, CALDB_ATTENDEE* attendee, int append);
OVK_EXPORT int calparser_array_append_unique_attendee(array_t* list, CALDB_ATTENDEE* attendee);
OVK_EXPORT int calparser_merge_attendee_list(array_t* list, const array_t* other);
OVK_EXPORT void calparser_removeDuplicateAttendeeEntries(array_t* list);
/* key: a calendar address; entry: the address of a CALDB_ATTENDEE* slot. */
OVK_EXPORT int attendee_index_key_compare(const void* key, const void* entry);
/* *code = the participation status of user's attendee, 1 when there is none. 0; 1. */
OVK_EXPORT int calparser_getUserPartStatFromAttendeeList(const char* user, const array_t* list,
                                                         int32_t* code);

/* ---- Small conversions and predicates ------------------------------------------ */

/* REQUEST 2, REPLY 4, CANCEL 8, COUNTER 64, every other method 1. */
OVK_EXPORT uint32_t calparser_getCompStateMethod(iCal_Token_t method);
/* *text = "METHOD-STATE" of the state word (free()). */
OVK_EXPORT int getCompStateStringToICAL(uint32_t state, char** text);
/* The PARTSTAT keyword of the attendee's code (constant or the attendee's own text). */
OVK_EXPORT const char* getPartStatString(const CALDB_ATTENDEE* attendee);
/* *field = a copy of text without a leading "mailto:"/"MAILTO:". */
OVK_EXPORT int calparser_storeEmailProperty(char** field, const char* text);
/* *out = the addresses behind "mailto:" of every entry that has one; NULL for none. */
OVK_EXPORT int calparser_MakeEmailRecipientList(array_t** out, const array_t* entries);
/* One more SEQUENCE for every component (CALDB_COMPONENT*) of list. */
OVK_EXPORT void calparser_bump_sequence_number_on_complist(array_t* list);
OVK_EXPORT int bIsMailto(const char* text);
OVK_EXPORT int isEmailAddress(const char* text);
OVK_EXPORT int IsPossibleCalid(const char* text);
/* 1 when no calendar properties are given or their entries grant the store's user
 * the schedule right. */
OVK_EXPORT int bHasScheduleAccessToCalProps(const ac_store* store, const CALDB_CALPROPS* calprops);
/* The directory pools of the attendee lookups. */
struct ovkDirectory;
OVK_EXPORT void parser_set_ldpool(struct ovkDirectory* directory, LdPoolCtx* pool);
OVK_EXPORT void parser_set_lookup_ldpool(struct ovkDirectory* directory, LdPoolCtx* pool);

/* ---- Copies between instances of a series ------------------------------------- */

OVK_EXPORT int calparser_recurrence_copyComponentPropertiesExceptDates(CALDB_COMPONENT* destination,
                                                                       const CALDB_COMPONENT* source,
                                                                       int only_changed, int force);
OVK_EXPORT int calparser_recurrence_copyEventPropertiesExceptStartEndRecID(
    CALDB_VEVENT* destination, const CALDB_VEVENT* source, int only_changed, int force);
OVK_EXPORT int calparser_recurrence_copyTodoPropertiesExceptStartDueRecID(
    CALDB_VTODO* destination, const CALDB_VTODO* source, int only_changed, int force);
/* Properties, then start and recurrence id = start, end (due) moved along, alarms
 * moved from source's start to start. */
OVK_EXPORT int calparser_recurrence_copyEvent(CALDB_VEVENT* destination, const CALDB_VEVENT* source,
                                              time_t start, int only_changed, int force);
OVK_EXPORT int calparser_recurrence_copyTodo(CALDB_VTODO* destination, const CALDB_VTODO* source,
                                             time_t start, int only_changed, int force);
/* Full copy for the instance at start; the length from the sorted RDATE periods
 * (CAL_TIME_PERIOD*) when one starts there, else source's own. */
OVK_EXPORT int calparser_recurrence_copyEventPeriod(CALDB_VEVENT* destination,
                                                    const CALDB_VEVENT* source,
                                                    const array_t* periods, time_t start,
                                                    int with_alarms);
OVK_EXPORT int calparser_recurrence_copyTodoPeriod(CALDB_VTODO* destination,
                                                   const CALDB_VTODO* source,
                                                   const array_t* periods, time_t start,
                                                   int with_alarms);
/* 1 for NULL arguments or components of different kinds. */
OVK_EXPORT int calparser_recurrence_copyComponentPeriodExceptAlarms(CALDB_COMPONENT* destination,
                                                                    const CALDB_COMPONENT* source,
                                                                    const array_t* periods,
                                                                    time_t start);
/* The component's alarms replaced by copies of alarms moved from old_start to
 * new_start. */
OVK_EXPORT int calparser_alarmCopyHelper(CALDB_COMPONENT* component, const array_t* alarms,
                                         time_t old_start, time_t new_start);
/* Copies appended to out: 0; 1 no alarms; 3 no out list or out of memory. */
OVK_EXPORT int calparser_recurrence_copyAlarms(const array_t* alarms, time_t old_start,
                                               time_t new_start, array_t* out);

/* ---- Changing a series ------------------------------------------------------------ */

/* instances: CALDB_VEVENT* (CALDB_VTODO*). */
OVK_EXPORT int calparser_ModifyRecurringEventList(array_t* instances, const CALDB_VEVENT* changed,
                                                  int move_start, int force);
OVK_EXPORT int calparser_ModifyRecurringEvent(CALDB_VEVENT* instance, const CALDB_VEVENT* changed,
                                              time_t shift, time_t length, int move_start,
                                              int force);
OVK_EXPORT int calparser_ModifyRecurringTodoList(array_t* instances, const CALDB_VTODO* changed,
                                                 int move_start, int force);
OVK_EXPORT int calparser_ModifyRecurringTodo(CALDB_VTODO* instance, const CALDB_VTODO* changed,
                                             time_t shift, time_t length, int move_start,
                                             int force);
OVK_EXPORT int calparser_ModifyRecurringComponentExDateRDate(CALDB_COMPONENT* component,
                                                             const CALDB_COMPONENT* source);
/* 0; 3 out of memory (the master is freed, *master NULL). removals: string list or
 * NULL. */
OVK_EXPORT int calparser_ModifyMasterEventExDateRDate(CALDB_COMPONENT** master,
                                                      const CALDB_COMPONENT* instance,
                                                      const array_t* removals,
                                                      int attendee_lists);
/* 1 when list (CAL_VCOMPONENT*) already holds component's instance (same type, uid
 * and recurrence id), which then takes component's missing rules and dates. */
OVK_EXPORT int calparser_RecurringInstanceAlreadyInList(array_t* list,
                                                        const CALDB_COMPONENT* component);
/* One component standing for the instances: 0; 1 no output or no instances; 3. */
OVK_EXPORT int calparser_CreateCompressedRecurringEventFromList(CALDB_VEVENT** event,
                                                                const array_t* instances,
                                                                const char* sentby);
OVK_EXPORT int calparser_CreateCompressedRecurringTodoFromList(CALDB_VTODO** todo,
                                                               const array_t* instances,
                                                               const char* sentby);

/* ---- Original-start token ------------------------------------------------------- */

OVK_EXPORT int isOriginalDTStartXTokenString(const char* text);
/* Borrowed from list; NULL when none. */
OVK_EXPORT const char* getOriginalDtStartXToken(const array_t* list);
OVK_EXPORT int hasOriginalDtStartXToken(const array_t* list);
OVK_EXPORT int calparser_addOriginalDtStartXTokenIfNotAlreadyExists(array_t** list,
                                                                     const char* datetime);
OVK_EXPORT int calparser_addOriginalDtStartXTokenIfNotAlreadyExistsOnComponent(
    CALDB_COMPONENT* component);
OVK_EXPORT int resetOriginalDtStartXTokenToNewTime(CALDB_COMPONENT* component);
OVK_EXPORT time_t getOriginalStartTimeXTokenVal(const CALDB_COMPONENT* component);

/* ---- URL-encoded values of requests ------------------------------------------------ */

/* In place: the last "^" becomes ":", the others ";". */
OVK_EXPORT void convertHatCharToSemicolonAndLastToColon(char* text);
/* *token = a new token of the value (free with calparser_FreeToken): 0; 1. */
OVK_EXPORT int parseHatSeperatedStringIntoToken(const char* text, CALPARSER_TOKEN** token);
/* 0; 1 bad argument or an attendee that cannot be resolved. */
OVK_EXPORT int calparser_recurrence_copyURLEncodedAttendee_to_array(const char* text,
                                                                    array_t** list, int upper,
                                                                    int unique,
                                                                    const char* options);
OVK_EXPORT int calparser_copyURLEncodedOrganizer(const char* text, CALDB_ORGANIZER** organizer,
                                                 int upper);
OVK_EXPORT int calparser_recurrence_copyURLEncodedRecurrenceString_to_array(const char* text,
                                                                            array_t** list,
                                                                            int upper, int unique);
/* entries: string list of NAME=encoded-rest. 0; 5 on the first failure (the entries
 * before it stay applied). */
OVK_EXPORT int calparser_copyURLEncodedXProperties_to_array(array_t** list,
                                                            const array_t* entries);

/* ---- X properties ---------------------------------------------------------------- */

/* 0; 1 bad argument; 2 no "="; 3 out of memory. */
OVK_EXPORT int cal_parseutil_parseXProperty(const char* text, CALPARSER_TOKEN** token);
/* 0 only X- parameters (or none); 2 others; 1 NULL. */
OVK_EXPORT int calparser_checkTokForXParams(const CALPARSER_TOKEN* token);
/* CALPARSER_XPROP_*; -1 for NULL. */
OVK_EXPORT int calparser_getXPropertyOperation(const CALPARSER_TOKEN* token);
/* The position of the first entry named name (any case) followed by ";" or ":", or
 * -1. */
OVK_EXPORT int calparser_getXPropertyIndex(const array_t* list, const char* name);
/* *text = NAME;PARAM=VALUE...:VALUE (free()): 0; 1 no token, name or value; 3 a
 * parameter without name; 4 a parameter without value. */
OVK_EXPORT int calparser_convertTok_to_xProperty_string(char** text, const CALPARSER_TOKEN* token);

/* ---- Durations --------------------------------------------------------------------- */

/* End (due) = start + duration, or start when that fails. 0; 1. */
OVK_EXPORT int calparser_addDurationToEvent(const CAL_TIME_DURATION* duration, CALDB_VEVENT* event);
OVK_EXPORT int calparser_addDurationToTodo(const CAL_TIME_DURATION* duration, CALDB_VTODO* todo);
/* 0; 1 missing argument or the addition fails. */
OVK_EXPORT int calparser_computeAlarmTrigger(const CAL_TIME_DURATION* duration, time_t base,
                                             time_t* trigger);

OVK_END_C

#endif
