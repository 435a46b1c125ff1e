/*
 * libpermit: the building blocks that keep a recurring component's master and
 * instances consistent when one instance, a range of instances or the whole series is
 * stored: the master's EXDATE and RDATE lists, changed fields, the instances a change
 * replaces, sequence numbers and attendee states. They read through
 * ac_ReadCompsByComponentIDHelper and leave writing to the caller, except
 * ac_DeleteMatchingCompsIfNecessary, which deletes through scheduling.
 *
 * Results are 0, or the read's, copy's or deletion's code; a missing master is not a
 * failure (0, no master). Masters and lists handed out belong to the caller.
 */
#ifndef PERMIT_AC_RECUR_H
#define PERMIT_AC_RECUR_H

#include <stdint.h>

#include "ac.h"
#include "ac_recur_steps.h"

OVK_BEGIN_C

/* Every instance takes the master's RDATE and EXDATE entries it lacks. 0. */
OVK_EXPORT int ac_ModifyExistingCompsWithExDatesRDates(array_t** instances,
                                                       const CALDB_COMPONENT* master, int unused);
/* *master: the stored master changed by changed (rules changed: rebuilt from it). 0
 * (also without stored master: *master untouched), the read's code, or 3. */
OVK_EXPORT int ac_FetchAndModifyMasterComponent(ac_store* store, CALDB_CALPROPS* calprops,
                                                const char* uid, const CALDB_COMPONENT* changed,
                                                CALDB_COMPONENT** master, int is_event,
                                                int time_changed, const char* tzid,
                                                uint32_t flags, int rules_changed,
                                                int rules_reset, int change_kind);
/* Deletes the components through scheduling (repair: with the master's recurrence
 * repair). 0 (also when there was nothing to delete) or the deletion's code. */
OVK_EXPORT int ac_DeleteMatchingCompsIfNecessary(int unused, ac_store* store,
                                                 CALDB_CALPROPS* calprops, const char* uid,
                                                 const char* rid, int modifier, int* count,
                                                 int todo, const char* command, uint32_t sequence,
                                                 int remove_mailto, const char* tzid,
                                                 uint32_t flags, const char* source, int option,
                                                 int repair);
/* Every component's recurrence id becomes its start. */
OVK_EXPORT void ac_UpdateRecurrenceID(array_t* list);

OVK_END_C

#endif
