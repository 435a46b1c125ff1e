/*
 * libledgerlegacy: changing legacy calendar properties before they are mapped, and
 * readable text dumps of legacy records for a migration log. Dumps write to an NSPR
 * stream; a NULL stream writes nothing. Times in the dumps are shown in UTC, except
 * an alarm's trigger, which the alarm formatter shows in local time.
 */
#ifndef OVK2DBUT_H
#define OVK2DBUT_H

#include <prio.h>

#include "ovk2.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* names: NULL-terminated, or NULL. With replace the list is emptied first and every
 * name appended; without, names already present (exact comparison) are skipped.
 * 0, -1 when a list cannot be made. */
OVK_EXPORT int ovk2dbut_SetOwners(oVK2_CALPROPS* calprops, const char* const* owners, int replace);
OVK_EXPORT int ovk2dbut_SetCategory(oVK2_CALPROPS* calprops, const char* const* categories,
                                    int replace);
/* 0; 1 for a code above 4 (nothing changes). */
OVK_EXPORT int ovk2dbut_SetReadAccess(oVK2_CALPROPS* calprops, unsigned int code);
OVK_EXPORT int ovk2dbut_SetWriteAccess(oVK2_CALPROPS* calprops, unsigned int code);
/* One line for the attendee: "<address> RSVP=TRUE|FALSE" and its parameters. Caller
 * frees with free(); NULL for a NULL attendee or when memory runs out. */
OVK_EXPORT char* ovk2dbut_FmtAttendee(const oVK2_ATTENDEE* attendee);
OVK_EXPORT void ovk2dbut_PrintCalProps(const oVK2_CALPROPS* calprops, PRFileDesc* out);
/* 1 for a NULL record, else 0. */
OVK_EXPORT int ovk2dbut_PrintEvent(const oVK2_VEVENT* event, PRFileDesc* out);
OVK_EXPORT int ovk2dbut_PrintToDo(const oVK2_VTODO* todo, PRFileDesc* out);

OVK_END_C

#endif
