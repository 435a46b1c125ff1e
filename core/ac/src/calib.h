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
 * mail address); *index: the position of the first attendee left without one, -1 when
 * none. 0. */
OVK_EXPORT int calparser_fixupAttendees_in_complist(array_t* list, int* index, int unused,
                                                    const char* login, int lookup,
                                                    const char* domain);
/* The attendee's calendar id from the directory when it has none; 0, or non-zero when
 * the lookup failed. */
OVK_EXPORT int setAttendeeCalidFromDirectoryIfNecessary(CALDB_ATTENDEE* attendee,
                                                        const char* login);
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

OVK_END_C

#endif
