/*
 * The recurrence steps libpermit and libledgerbase both define, each through its own
 * ac_ReadCompsByComponentIDHelper: the master's date lists, changed fields, the
 * instances a change replaces, sequence numbers and attendee states.
 */
#ifndef PERMIT_AC_RECUR_STEPS_H
#define PERMIT_AC_RECUR_STEPS_H

#include <stdint.h>

#include "acstore.h"
#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* *master: a copy of the stored master with its recurrence-date lists updated for the
 * moved or removed instance (dates: recurrence ids to remove; attendee_lists: the
 * attendee lists instead). 0 (also without stored master), the read's code, or 3. */
OVK_EXPORT int ac_UpdateMasterWithNewExDateAndRDate(ac_store* store, CALDB_CALPROPS* calprops,
                                                    const char* uid,
                                                    const CALDB_COMPONENT* instance,
                                                    CALDB_COMPONENT** master, int is_event,
                                                    int master_option, const char* tzid,
                                                    uint32_t flags, const array_t* dates,
                                                    int attendee_lists);
/* Marks in every component of *list the fields that differ from the stored master. */
OVK_EXPORT void ac_UpdateRecurrenceFlags(ac_store* store, CALDB_CALPROPS* calprops,
                                         const char* uid, int is_event, const char* tzid,
                                         uint32_t flags, array_t** list);
/* *instances: the stored instances of uid under the modifier, sorted, with changed
 * applied; *starts (time_changed): their former starts, last first. The read's code,
 * or start_result without uid. */
OVK_EXPORT int ac_FetchAndModifyExistingCompsThatMatch(int start_result, ac_store* store,
                                                       CALDB_CALPROPS* calprops, const char* uid,
                                                       const char* rid, int modifier,
                                                       array_t** instances,
                                                       const CALDB_COMPONENT* changed,
                                                       int is_event, int time_changed,
                                                       const char* tzid, uint32_t flags,
                                                       array_t** starts);
/* Change kinds 1 and 2 only: sequences raised to sequence; when it exceeds old_sequence,
 * state and attendee states set anew (in libledgerbase only under an organizer with a
 * calendar id, asked for new replies by each component's force-new-reply flag). */
OVK_EXPORT void ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
    uint32_t sequence, array_t* list, int kind, uint32_t old_sequence, uint32_t state, int option);

OVK_END_C

#endif
