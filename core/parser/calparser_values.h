/*
 * libicalread: property values. The builders of events, todos, alarms and time
 * zones hand a property's value text (and for some its token) to these functions,
 * which store it into the calendar record (caldb_records.h).
 *
 * Conventions: results 0 success, 1 bad argument, 3 out of memory. Lists are
 * array_t of owned strings (or, for date-time lists, of time_t values stored in the
 * slots); a list passed by address is created when it holds NULL. Times are
 * converted as calparser_time.h describes.
 */
#ifndef ICALREAD_CALPARSER_VALUES_H
#define ICALREAD_CALPARSER_VALUES_H

#include <stdint.h>
#include <time.h>

#include "array.h"
#include "caldb_records.h"
#include "calparser_keywords.h"
#include "calparser_token.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Event status codes (and todo codes) of the head's status field. */
#define CALPARSER_STATUS_CONFIRMED 0
#define CALPARSER_STATUS_CANCELLED 1
#define CALPARSER_STATUS_TENTATIVE 2
#define CALPARSER_STATUS_NEEDSACTION 3
#define CALPARSER_STATUS_COMPLETED 4
#define CALPARSER_STATUS_INPROCESS 5

/* ---- Scalars ----------------------------------------------------------------- */

/* *out = the value when all length characters are digits, else unchanged. 0. */
OVK_EXPORT int calparser_storeIntegerProperty(int32_t* out, const char* text, int length,
                                              void* scratch);
/* The value's low four bits become the priority: 0; 1 NULL head or not a number. */
OVK_EXPORT int calparser_populateEventPriorityProp(CALDB_COMPONENT* head, const char* text,
                                                   int length, void* scratch);
OVK_EXPORT int calparser_populateTodoPriorityProp(CALDB_COMPONENT* head, const char* text,
                                                  int length, void* scratch);
/* 0; 1 NULL head; 2 a status the component does not have (CONFIRMED, NEEDS-ACTION
 * stored). */
OVK_EXPORT int calparser_populateEventStatusProp(CALDB_COMPONENT* head, iCal_Token_t code);
OVK_EXPORT int calparser_populateTodoStatusProp(CALDB_COMPONENT* head, iCal_Token_t code);
/* TRANSPARENT sets the transparent flag, any other value clears it. 0; 1 NULL head. */
OVK_EXPORT int calparser_populateTranspProp(CALDB_COMPONENT* head, iCal_Token_t code);
/* 0 EMAIL (and unknown), 1 AUDIO, 2 DISPLAY, 3 PROCEDURE. 0; 1 NULL out. */
OVK_EXPORT int calparser_populateActionProp(int32_t* action, iCal_Token_t code);

/* ---- Date-times ------------------------------------------------------------- */

/* The text (cut after 17 characters) in the default zone. */
OVK_EXPORT int calparser_storeDateTimePropertyNoTimeZones(time_t* out, const char* text);
/* The text (cut after 16, for todos 17 characters) in the default zone; a date sets
 * the head's date-only start (is_start) or end flag. */
OVK_EXPORT int calparser_storeDateTimeOrDatePropertyNoTimeZones(time_t* out,
                                                                CALDB_COMPONENT* head,
                                                                int is_start, const char* text);
OVK_EXPORT int calparser_storeTodoDateTimeOrDatePropertyNoTimeZones(time_t* out,
                                                                    CALDB_COMPONENT* head,
                                                                    int is_start,
                                                                    const char* text);
/* With a TZID: through a zone of the same stream (zones, CAL_VTIMEZONE*) when one
 * has that id (any case), else through the process's table. Todos use only zones of
 * the stream. */
OVK_EXPORT int calparser_storeDateTimeOrDateProperty(time_t* out, CALDB_COMPONENT* head,
                                                     int is_start, const char* text,
                                                     const char* tzid, const array_t* zones);
OVK_EXPORT int calparser_storeTodoDateTimeOrDateProperty(time_t* out, CALDB_COMPONENT* head,
                                                         int is_start, const char* text,
                                                         const char* tzid,
                                                         const array_t* zones);
/* Each ";"-separated item converted and appended (as a time_t value) when the time
 * is positive. 0; 1 NULL list address; 3. */
OVK_EXPORT int calparser_populate_DateTimeList(array_t** list, const char* text,
                                               const array_t* zones, const char* tzid);

/* ---- Recurrence texts ------------------------------------------------------ */

/* Appends an upper-case copy (RRULE, EXRULE). */
OVK_EXPORT int calparser_storeRecurrencePropertyToVector(array_t** list, const char* text);
/* The non-empty ","-separated items of text[0..length) appended as they are. */
OVK_EXPORT int calparser_storeRecurDateTimePropertyToVector(array_t** list, const char* text,
                                                            int length);
/* The same, and every valid period among them (cal_time_NewPeriod) appended to
 * *periods. */
OVK_EXPORT int calparser_storeRecurDateTimePeriodPropertyToVector(array_t** dates,
                                                                  array_t** periods,
                                                                  const char* text,
                                                                  int length);

/* ---- Text lists -------------------------------------------------------------- */

/* Each ","-separated item appended as a copy. */
OVK_EXPORT int calparser_populate_commaListArray(array_t** list, const char* text);
/* Quoted, comma-separated addresses: quotes become blanks, items trimmed, non-empty
 * ones appended. */
OVK_EXPORT int calparser_addCalAddressListToList(array_t** list, const char* text);

/* ---- Organizer and attendees -------------------------------------------------- */

/* Creates *organizer when NULL; stores the known parameters and the value. 0; 1 NULL
 * argument or no value; 3 (the organizer is freed). */
OVK_EXPORT int calparser_storeOrganizerProperty(CALDB_ORGANIZER** organizer,
                                                const CALPARSER_TOKEN* token);
/* The attendees of one ATTENDEE token appended to *list, all or none. With
 * attendee_flag 0 the value is resolved against the directory: a calendar id to its
 * mail address, a mail address to its calendar ids (values are passed to the
 * directory searches, which escape them). 0; 1 (nothing appended); 3. */
OVK_EXPORT int calparser_storeAttendeeProperty(array_t** list, const CALPARSER_TOKEN* token,
                                               int unused, int attendee_flag,
                                               const char* options);
OVK_EXPORT int calparser_storeSingleAttendeeProp(array_t** list, const CALPARSER_TOKEN* token,
                                                 int unused, int attendee_flag,
                                                 const char* options);

OVK_END_C

#endif
