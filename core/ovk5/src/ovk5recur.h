/*
 * libledgerbase: the recurrence helpers of the migration store. They read through
 * this library's ac_ReadCompsByComponentIDHelper (a master with modifier 1 and flag
 * 0x20000, state mask 0xFFF7FFFF) and write nothing. libpermit's ac_recur.h declares
 * that library's ac_FetchAndModifyMasterComponent with other arguments: a source
 * includes one of the two headers, not both.
 */
#ifndef OVK5_OVK5RECUR_H
#define OVK5_OVK5RECUR_H

#include <stdint.h>

#include "acstore.h"
#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* The stored master of uid against new: 1 the recurrence rules differ, 2 the
 * exception rules, 3 the start, 4 a recurring event's end, 5 a recurring todo's due,
 * else 0. Without a stored master: 1 when new has recurrence rules, 2 exception
 * rules, else 0. */
OVK_EXPORT int haveRulesChanged(ac_store* store, CALDB_CALPROPS* calprops, const char* uid,
                                const CALDB_COMPONENT* new_comp, int is_event, int start_changed,
                                const char* tzid, uint32_t flags);
/* Each component becomes CANCEL (originating copy or no attendees; PENDING with
 * attendees, else COMPLETED) or REPLY-0x80, its attendee states reset (asked for new
 * replies with force_new_reply when the organizer has a calendar id), its sequence
 * sequence; with remove_mailto the "mailto:" attendees go. */
OVK_EXPORT void ac_UpdateComponentListStateToCancelOrReplyDeleted(array_t* list, uint32_t sequence,
                                                                  ac_store* store,
                                                                  int remove_mailto,
                                                                  int force_new_reply);
/* *master: a copy of the stored master with its exception and recurrence dates
 * updated for the changed instance. 0 (also without a stored master: *master NULL),
 * the read's failure, or 3 when the copy fails. */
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
/* *master: the stored master with changed applied (with start_changed also its start
 * and original start), recurrence id 0. With clear_lists its recurrence, exception and
 * internal dates are dropped first, and its rules too when rules_changed is set or
 * changed has its exception dates or rules modified. 0; *master untouched without a
 * stored master. */
OVK_EXPORT int ac_FetchAndModifyMasterComponent(ac_store* store, CALDB_CALPROPS* calprops,
                                                const char* uid, const CALDB_COMPONENT* changed,
                                                CALDB_COMPONENT** master, int is_event,
                                                int start_changed, const char* tzid,
                                                uint32_t flags, int clear_lists,
                                                int rules_changed);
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
/* Methods 1 and 2 only: each sequence raised to sequence; when it exceeds old_sequence,
 * the state becomes state and, under an organizer with a calendar id, the attendee
 * states are set for it with each component's force-new-reply flag. */
OVK_EXPORT void ac_UpdateSequenceNumberAndComponentsStateOnRecurringEventsIfNecessary(
    uint32_t sequence, array_t* list, int method, uint32_t old_sequence, uint32_t state,
    int force_new_reply);

OVK_END_C

#endif
