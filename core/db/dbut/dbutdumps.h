/*
 * libstoretools: human-readable dumps of events, todos and attendees, written to an
 * NSPR output stream. Missing texts print as "<not specified>" (or as the dump names);
 * the dumps use dbut_strhash's shared buffer, so one thread dumps at a time.
 */
#ifndef DBUTDUMPS_H
#define DBUTDUMPS_H

#include <prio.h>

#include "caldb_records.h"
#include "dbut.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* One line (start and end in local time with time_format, uid, recurrence id,
 * summary), or the dump when details is non-zero. 1 for a NULL event, else 0. */
OVK_EXPORT int dbut_PrintEvent(CALDB_VEVENT* event, CALDB_CALPROPS* calprops,
                               const char* time_format, int details, PRFileDesc* out);
OVK_EXPORT int dbut_PrintToDo(CALDB_VTODO* todo, CALDB_CALPROPS* calprops, int details,
                              PRFileDesc* out);
/* Field-by-field dumps; calprops (may be NULL) gives the database key. 1 for a NULL
 * record, else 0. */
OVK_EXPORT int dbut_PrintEventDetails(CALDB_VEVENT* event, CALDB_CALPROPS* calprops,
                                      PRFileDesc* out);
OVK_EXPORT int dbut_PrintToDoDetails(CALDB_VTODO* todo, CALDB_CALPROPS* calprops,
                                     PRFileDesc* out);
/* The attendee as one line of text; caller owns (free()); NULL when memory runs out. */
OVK_EXPORT char* dbut_FmtAttendee(const CALDB_ATTENDEE* attendee);

OVK_END_C

#endif
