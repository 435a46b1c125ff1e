/*
 * libledgerlegacy: filling current calendar records (caldb_records.h) from legacy
 * ones (ovk2.h). The caller creates the current record; the mapping creates only
 * the organizer, attendees and alarms below an event or todo (with the creators of
 * the calendar-database layer, so a database plug-in must be loaded). The legacy
 * record is only read: texts and lists are copied. Results: 0, or 1 when a list or
 * sub-record cannot be made; what was filled stays in the current record, which the
 * caller releases with its caldb_Free* operation. Output goes to an NSPR stream, or
 * nowhere when the stream is NULL.
 */
#ifndef OVK2MAP_H
#define OVK2MAP_H

#include <prio.h>

#include "caldb_records.h"
#include "ovk2.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Scheduling and free/busy policies of CalPropsMapping. */
#define OVK2_POLICY_EVERYBODY 0 /* on every calendar */
#define OVK2_POLICY_OWN 1       /* on a calendar whose primary owner is its id */
#define OVK2_POLICY_NONE 2

/* current: a calendar whose calid the caller set. The access-control list is
 * replaced by the entries of the legacy access codes, the policies and the other
 * owners; "Primary Owner: %s\n" is written when print or level is at least 1. */
OVK_EXPORT int CalPropsMapping(const oVK2_CALPROPS* legacy, CALDB_CALPROPS** current,
                               int schedule, int freebusy, int print, PRFileDesc* out,
                               int level);
/* current: a new event whose calid is set; organizer_uid may be NULL. A record with
 * recurrence id 0 whose calendar in the open legacy database holds records of its uid
 * under other recurrence ids becomes a series master (type 10, 11 for a todo, master
 * bit) listing those recurrence ids, but its exception dates, as internal recurrence
 * dates. */
OVK_EXPORT int EventMapping(const oVK2_VEVENT* legacy, CALDB_VEVENT** current,
                            const char* organizer_uid, void* reserved, PRFileDesc* out,
                            int level);
OVK_EXPORT int ToDoMapping(const oVK2_VTODO* legacy, CALDB_VTODO** current,
                           const char* organizer_uid, void* reserved, PRFileDesc* out,
                           int level);
OVK_EXPORT int AttendeeMapping(const oVK2_ATTENDEE* legacy, CALDB_ATTENDEE** current,
                               void* reserved, PRFileDesc* out, int level);
/* todo: the owning component's type (0 event, 1 todo). */
OVK_EXPORT int AlarmMapping(const oVK2_VALARM* legacy, CALDB_VALARM** current, int todo,
                            void* reserved, PRFileDesc* out, int level);

OVK_END_C

#endif
