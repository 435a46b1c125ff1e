/*
 * libicalread: the parser entry. Calendar text (iCalendar, or its XML form) read from
 * a protocol stream becomes a component array of exactly five arrays:
 *   [0] time zones (CAL_VTIMEZONE*), [1] events and [2] todos (CAL_VCOMPONENT*),
 *   [3] and [4] reserved, always empty.
 * Recurring events and todos (with RRULE, RDATE, EXRULE or EXDATE and no
 * RECURRENCE-ID) are replaced by their instances, at most calstore.recurrence.bound
 * of them per series.
 *
 * Conventions: results 0 success, 1 bad arguments, 2 text that cannot be parsed, 3
 * out of memory. Problems inside a component are logged and the component is built
 * from what was read; a component holding a value that its record cannot represent
 * (a time outside the records' 32-bit range, a GEO value out of range) is refused
 * whole: it is logged and left out, and the entry answers 2 with the other
 * components. The caller owns the component array (also when the entry answers 2)
 * and frees it with calparser_FreeComponentArrayAndDestroy. Records are made
 * through the calendar-database layer, so a database plug-in must be loaded, and the
 * keyword and time-zone tables must exist (parser_init). Parsing takes no lock:
 * several threads may parse at once.
 */
#ifndef ICALREAD_CALPARSER_H
#define ICALREAD_CALPARSER_H

#include <stdint.h>
#include <time.h>

#include "array.h"
#include "caldb_records.h"
#include "calparser_comp.h"
#include "calparser_keywords.h"
#include "calparser_token.h"
#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

/* Passes of the component creation; the alarm builder builds in pass 3. */
typedef enum CALPARSER_PARSER_PASS {
  CALPARSER_PASS_1 = 1,
  CALPARSER_PASS_2 = 2,
  CALPARSER_PASS_3 = 3
} CALPARSER_PARSER_PASS;

/* Positions in the component array. */
#define CALPARSER_ARRAY_TIMEZONES 0
#define CALPARSER_ARRAY_EVENTS 1
#define CALPARSER_ARRAY_TODOS 2
#define CALPARSER_ARRAY_COUNT 5

/* One built component's recurrence texts: an array_t of exactly five arrays
 * [0] RRULE, [1] RDATE, [2] EXRULE, [3] EXDATE (string lists), [4] RDATE periods
 * (CAL_TIME_PERIOD*). A vvRecurrenceInfoList holds one per built component. */
typedef array_t vRecurrenceInfo;
typedef array_t vvRecurrenceInfoList;

#define CALPARSER_RECUR_RRULE 0
#define CALPARSER_RECUR_RDATE 1
#define CALPARSER_RECUR_EXRULE 2
#define CALPARSER_RECUR_EXDATE 3
#define CALPARSER_RECUR_PERIODS 4

/* ---- Entry -------------------------------------------------------------------- */

/* Parses the stream into *components (an array already there is freed first).
 * format: 1 XML, 2 short XML (yields nothing: 2), 3 iCalendar, 4 iCalendar that must
 * begin with "BEGIN:VCALENDAR". charset: NULL or "" for UTF-8. tzid: the default zone
 * of recurrence expansion. calprops: receives the stream's X-QDMB-CALPROPS lines, or
 * NULL. method: receives the method bit of the last METHOD line (PUBLISH 1 without
 * one), or NULL. options: handed to the attendee lookups. */
OVK_EXPORT int calparser_prot_to_dbstruct(protstream* stream, array_t** components, int format,
                                          int reserved, const char* charset, const char* tzid,
                                          CALDB_CALPROPS* calprops, uint32_t* method,
                                          const char* options);
/* One pass over the tokens: 0; 1 no token; 2 a component was refused (pass 2); 3. */
OVK_EXPORT int calparser_create_components_from_tokens(array_t* components, const array_t* tokens,
                                                       int pass, const char* tzid,
                                                       CALDB_CALPROPS* calprops,
                                                       uint32_t* method, const char* options);
/* Stores one X-QDMB-CALPROPS token into calprops (nothing without a record or for
 * another code). 0. */
OVK_EXPORT int calparser_handle_X_QDMB_tokens(const CALPARSER_TOKEN* token,
                                              CALDB_CALPROPS* calprops);
/* Frees every inner array with its entries and the outer array; *components NULL. 0. */
OVK_EXPORT int calparser_FreeComponentArrayAndDestroy(array_t** components);
/* Frees the inner arrays from the last down to index 1; the time-zone array stays as
 * the only element. 0. */
OVK_EXPORT int calparser_FreeComponentArrayExceptTimeZones(array_t* components);

/* ---- Builders ------------------------------------------------------------------
 * The iterator stands on the component's BEGIN token and is left on its END token
 * (or where the builder stopped). Pass 1 only moves the iterator; pass 2 builds.
 * 0; 1 no token after the BEGIN line; 2 the component ended abruptly, an alarm had
 * errors or the component was refused; 3 out of memory. */

OVK_EXPORT int calparser_create_vevent_from_tokens(const array_t* tokens, array_iterator* it,
                                                   array_t* events, vvRecurrenceInfoList* recur,
                                                   const array_t* zones, int pass,
                                                   iCal_Token_t method, int attendee_flag,
                                                   const char* options);
OVK_EXPORT int calparser_create_vtodo_from_tokens(const array_t* tokens, array_iterator* it,
                                                  array_t* todos, vvRecurrenceInfoList* recur,
                                                  const array_t* zones, int pass,
                                                  iCal_Token_t method, int attendee_flag,
                                                  const char* options);
/* Builds in pass 3 only; the alarm goes to alarms, or is freed when alarms is NULL. */
OVK_EXPORT int calparser_create_valarm_from_tokens(const array_t* tokens, array_iterator* it,
                                                   array_t* alarms, time_t base, int pass,
                                                   iCal_Token_t method);
/* Skips a VJOURNAL, VFREEBUSY or X- component. */
OVK_EXPORT int calparser_create_unsupported_component_from_tokens(const array_t* tokens,
                                                                  array_iterator* it,
                                                                  iCal_Token_t code, int unused1,
                                                                  int unused2, int pass,
                                                                  iCal_Token_t method);
/* Store one property token; nothing for a NULL record or token. The vectors are the
 * component's recurrence texts; *duration is allocated on first use. */
OVK_EXPORT int calparser_populateVEventProp(const CALPARSER_TOKEN* token, CALDB_VEVENT* event,
                                            CAL_TIME_DURATION** duration, array_t** rrules,
                                            array_t** rdates, array_t** exrules,
                                            array_t** exdates, array_t** periods,
                                            const array_t* zones, int attendee_flag,
                                            const char* options);
OVK_EXPORT int calparser_populateVTodoProp(const CALPARSER_TOKEN* token, CALDB_VTODO* todo,
                                           CAL_TIME_DURATION** duration, array_t** rrules,
                                           array_t** rdates, array_t** exrules,
                                           array_t** exdates, array_t** periods,
                                           const array_t* zones, int attendee_flag,
                                           const char* options);
OVK_EXPORT int calparser_populateAlarmProp(const CALPARSER_TOKEN* token, CALDB_VALARM* alarm,
                                           array_t* unused, time_t base);
/* 0; 1 NULL record. */
OVK_EXPORT int calparser_event_set_defaults(CALDB_VEVENT* event, const CAL_TIME_DURATION* duration);
OVK_EXPORT int calparser_todo_set_defaults(CALDB_VTODO* todo, const CAL_TIME_DURATION* duration);
/* Always 1. */
OVK_EXPORT int calparser_isValidEvent(const CALDB_VEVENT* event, iCal_Token_t method);
OVK_EXPORT int calparser_isValidTodo(const CALDB_VTODO* todo, iCal_Token_t method);
OVK_EXPORT int calparser_isValidAlarm(const CALDB_VALARM* alarm);
/* When *out is NULL: a copy of text behind its first "MAILTO:" (any case), or of the
 * whole text. */
OVK_EXPORT void calparser_valarm_stripMailto(const char* text, char** out);

/* ---- Recurrence expansion --------------------------------------------------------- */

/* Expands every component of components (type 0 events, 1 todos) with the
 * information at the same index, last first. 0; 1 NULL argument; 2 a component was
 * refused by its expansion (the others are expanded). */
OVK_EXPORT int calparser_expand_components_list(array_t* components, int type,
                                                vvRecurrenceInfoList* recur, const char* tzid,
                                                int keep_master);
/* Replaces the master at index by its instances (with keep_master: adds the missing
 * instances behind it and marks it as the master, type 10 or 11). 0; 1 bad argument;
 * 2 a rule gave no instance within the expansion's search bound (RECURRENCE_NOINSTANCE;
 * no instance is made, so without keep_master the component is removed); 3 out of
 * memory. */
OVK_EXPORT int calparser_expand_component(CAL_VCOMPONENT* component, int type,
                                          vRecurrenceInfo* info, array_t* components,
                                          int index, const char* tzid, int keep_master);
OVK_EXPORT int calparser_free_contents_vRecurrenceInfo(vRecurrenceInfo* info);
OVK_EXPORT int calparser_free_contents_vvRecurrenceInfoList(vvRecurrenceInfoList* list);

OVK_END_C

#endif
