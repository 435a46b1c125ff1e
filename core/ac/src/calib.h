/*
 * libpermit: the calendar library operations the access-controlled operations and the
 * web user interface build on: attendee scheduling state, attendee calendar ids,
 * reading calendar files into component lists, the directory search of calendars and
 * components built from request arguments with their recurrences expanded.
 *
 * Conventions: lists are array_t of CALDB_COMPONENT* (the caller frees them with
 * caldb_FreeList, kind 8) unless said otherwise; attendee lists are array_t of
 * CALDB_ATTENDEE*. Argument lists are NULL-terminated vectors of "name=value" texts.
 * Results are 0 for success. Records are made through the calendar-database layer.
 */
#ifndef PERMIT_CALIB_H
#define PERMIT_CALIB_H

#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Attendee scheduling state ---------------------------------------------------- */

/* Every attendee back to an invitation not yet delivered. */
OVK_EXPORT void calparser_ResetAttendeeState(array_t* attendees);
/* For a component of state: every attendee other than the organizer is to be sent
 * (again); with flag set a reply is asked for. */
OVK_EXPORT void calparser_SetAttendeeStateForceNewReply(array_t* attendees,
                                                        const CALDB_ORGANIZER* organizer,
                                                        uint32_t state, int flag);
/* Every attendee: sequence, delivery state (critical changes and a changed sequence
 * ask for a new delivery), RSVP for REQUEST. */
OVK_EXPORT void calparser_setAttendeesState(array_t* attendees, uint32_t state, int unused,
                                            int critical, uint32_t sequence,
                                            const CALDB_ORGANIZER* organizer, int smtp);
/* One attendee: sequence, reply asked for (rsvp), delivery not sent. */
OVK_EXPORT void calparser_setAttendeeVars(CALDB_ATTENDEE* attendee, int unused1, int unused2,
                                          int unused3, uint32_t sequence, int unused4, int rsvp,
                                          int smtp);
/* Calendar ids of the attendees of every component of list from the directory (by
 * mail address); *index: the position of the first attendee left with neither a
 * calendar id nor a "mailto:" mail address to be mailed at, -1 when none. 0. */
OVK_EXPORT int calparser_fixupAttendees_in_complist(array_t* list, int* index, int unused,
                                                    const char* login, int lookup,
                                                    const char* domain);
/* The calendar id of attendee, an entry of list, from the directory when it has none.
 * A mail address (with or without "mailto:") is looked up by mail with login; any
 * other address is a calendar id as typed, or with resolve 0 (hosted domains) a user
 * id looked up qualified with domain. An address of a group resolves to its members:
 * copies of the attendee, one per member with its calendar id and address, are put
 * into list before the attendee, which stays in the list and is the caller's to take
 * out, and *replaced is set (else cleared). *detail is left as the caller set it.
 * 0; 2 when the directory knows no one by the address, or the lookup's return code;
 * 1 out of memory. */
OVK_EXPORT int setAttendeeCalidFromDirectoryIfNecessary(array_t* list, CALDB_ATTENDEE* attendee,
                                                        int* replaced, int* detail, int unused1,
                                                        int unused2, const char* login,
                                                        int resolve, int unused3,
                                                        const char* domain, int unused4,
                                                        int unused5);
/* The attendee's address becomes its calendar id (the calendar that receives the
 * invitation), when it has one. */
OVK_EXPORT void calparser_setAttendeeAddrToSchedulingCalendar(CALDB_ATTENDEE* attendee);
/* Prepares the attendees of a component for a scheduling write: calendar ids from the
 * directory, delivery not sent; with smtp, outside addresses are kept for mail. */
OVK_EXPORT int urlencoded_modify_component_gse_state(CALDB_COMPONENT* component,
                                                     const char* calid, const char* domain,
                                                     int smtp);

/* ---- Files and the directory ------------------------------------------------------------ */

/* Reads a calendar file (path) or text (data) in format 4 (iCalendar) or 1 (XML) into
 * *lists: the parser's component array, whose elements 1 and 2 are the lists of event
 * and todo wrappers (CAL_VCOMPONENT*, a wrapper's first field is the component); free
 * it with calparser_FreeComponentArrayAndDestroy. *direct becomes 0 when the text
 * carries an iTIP method other than PUBLISH. 0; 1 bad arguments or an unreadable
 * file; the parser's code. */
OVK_EXPORT int calparser_format_to_componentsList(const char* path, const char* data,
                                                  array_t** lists, int format, int unused1,
                                                  int unused2, const char* tzid,
                                                  CALDB_CALPROPS* calprops, int* direct,
                                                  int unused3, const char* login);
/* Calendar ids whose calendar-list entries match the text (mask: 1 id, 2 name, 4
 * owner; argument: 0 contains, 1 begins, 2 ends, 3 equals), searched in the directory
 * with the text escaped for the filter. 1 with *calids (a string array), else 0. */
OVK_EXPORT int ldap_SearchCalProps(const char* text, const char* login, uint32_t mask,
                                   uint32_t argument, void* unused, array_t** calids);

/* ---- Components from request arguments ---------------------------------------------
 * argv: the request's "name=value" texts (names compared ignoring case). Times are
 * ISO 8601 basic dates or date-times, read in the zone of "tzid" (else, for a stored
 * component, its start zone, else default_zone); a "Z" time is UTC. Lists are
 * ";"-separated; attendees and the organizer are URL-encoded ("^" between parameters,
 * the last "^" before the value). Arguments read: dtstart, dtend (events), due,
 * completed, percent (todos), isAllDay, tzid, summary, desc, location, ovkUrl, ovkClass,
 * status, priority, seq, transparent, geo ("lat;lon"), rrules, exrules, rdates,
 * exdates, categories, resources, relatedTos, contacts, attachments, attendees (with
 * replace), orgCalid, orgEmail, orgCN, orgUID, sentby, sentbyUID, alarmStart (a
 * time or a duration from the start; given but empty: no alarm), alarmEmails; uid for
 * a new component. A text or list given but empty is cleared.
 * until: a buffer of at least 18 bytes, receiving the UTC start (YYYYMMDDTHHMMSSZ) of
 * the last instance, "" when the component does not recur; *count the number of
 * instances, 0 when it does not recur. Both may be NULL. */

/* A new component of calendar calid (organizer: the arguments' one, else
 * org_calid, else the calendar, with login as SENT-BY-UID when it differs) expanded
 * into its instances, appended to *list (created when NULL). 0; 1 when an argument is
 * unusable, a new event has no start, or every occurrence is excluded (*list as it
 * was). */
OVK_EXPORT int urlencoded_to_list(char** argv, array_t** list, const char* default_zone,
                                  const char* language, int todo, const char* calid, int method,
                                  const char* mail, const char* login, const char* domain,
                                  int* count, char* until, const char* org_calid,
                                  int include_start);
/* Applies the arguments to *component; existing 1 for a stored component (only the
 * arguments given change it; a moved start keeps the length). 0; 1 when an argument
 * is unusable (the component is left as it was). */
OVK_EXPORT int urlencoded_modify_component(char** argv, const char* default_zone,
                                           const char* language, int todo,
                                           CALDB_COMPONENT** component, int existing,
                                           const char* calid, int method, const char* mail,
                                           const char* login, const char* domain,
                                           const char* org_calid);
/* Append copies of *component for its occurrences (recurrence id = start, alarms
 * moved along, at most calstore.recurrence.bound of them; the start itself only
 * with include_start or when a rule yields it) to *list (created when NULL). A
 * component without RRULE, RDATE, EXRULE and EXDATE, and an instance with modifier 1
 * and rules unchanged, is appended as one copy; an instance with modifier 2 (3)
 * keeps only the occurrences from (up to) its recurrence id. Rules run on the wall
 * clock of the component's start zone, else of "tzid" (argv) or tzid, else of
 * default_zone. A component without UID gets one first. 0; 1 bad argument; 3 out of
 * memory (nothing appended). */
OVK_EXPORT int urlencoded_expand_component(char** argv, array_t** list, const char* default_zone,
                                           int todo, CALDB_COMPONENT** component, int unused,
                                           int rchange, int* count, char* until,
                                           int include_start);
OVK_EXPORT int urlencoded_expand_component_no_argv(array_t** list, const char* default_zone,
                                                   const char* tzid, int modifier, int rchange,
                                                   int todo, CALDB_COMPONENT** component,
                                                   int unused, int include_start, int* count,
                                                   char* until);

OVK_END_C

#endif
