/*
 * libpermit: storing events and todos on a user's behalf, and deleting them by range
 * and by id. Each target calendar is checked for the right to store (delete), the
 * stored component with the same uid and recurrence id found, the new component built
 * from the request's arguments or taken from the caller, recurring instances kept
 * consistent with their master, double bookings refused, and the components written
 * (deleted) through scheduling so that invitations, updates, replies and cancellations
 * reach the attendees.
 *
 * Every operation creates *errors (ac_err records, one per calendar or item and a
 * final record; the caller frees them with ac_err_FreeList) and returns the last
 * calendar's (item's) code, 0 for success. Store codes: 14/15 no such instance or a
 * refused new reply (events/todos), 31/32 the stored component is a link, 40 double
 * booking, 43 written but an attendee could not be resolved, 45 not allowed to
 * request or publish, 47 a non-public component of a non-owner while private events
 * are filtered, 59 not found, 60 unusable arguments, 62 change-only without stored
 * component, 63 create-only and the uid exists, 64 no copy, 67 organizer details
 * without organizer, 68 CLASS or TRANSP of one instance differs. Delete codes: 6/16
 * identifiers missing or nothing deleted, 21/22/23 a query or deletion failed, 59.
 * Argument lists are NULL-terminated "name=value" vectors; calids a string array.
 */
#ifndef PERMIT_AC_STORE_H
#define PERMIT_AC_STORE_H

#include "ac.h"
#include "calerr.h"

OVK_BEGIN_C

OVK_EXPORT int ac_storecomponents(char** argv, array_t* calids, ac_store* store, char** out_uid,
                                  int32_t* out_rid, int* out_modifier, array_t** errors, int todo,
                                  const char* source, int include_start);
/* component stays the caller's (changed in place: organizer, attendee state,
 * sequence, critical flag). */
OVK_EXPORT int ac_storecomponents_with_comp(CALDB_COMPONENT* component, const char* uid,
                                            const char* rid, int modifier, int rchange,
                                            int method, const char* tzid, array_t* calids,
                                            ac_store* store, char** out_uid, int32_t* out_rid,
                                            int* out_modifier, array_t** errors, int todo,
                                            const char* source, int storetype,
                                            int include_start);
OVK_EXPORT int ac_storecomponents_with_comp_or_argv(
    CALDB_COMPONENT* component, char** argv, int use_argv, const char* uid, const char* rid,
    int modifier, int rchange, int method, const char* tzid, array_t* calids, ac_store* store,
    char** out_uid, int32_t* out_rid, int* out_modifier, array_t** errors, int todo,
    const char* source, int storetype, int include_start);

/* Removes and returns the first component whose recurrence id is rid (with rid 0 and
 * modifier 4: the first component); NULL when none. */
OVK_EXPORT CALDB_COMPONENT* getMatchingComponentAndPopFromList(array_t* list, int32_t rid,
                                                               int modifier);
/* The match; the other components and the list are freed, *list NULL. */
OVK_EXPORT CALDB_COMPONENT* getExistingComponentAndFreeRestOfList(array_t** list, int32_t rid,
                                                                  int modifier);
OVK_EXPORT void freeComponentsExistingList(array_t** list);
/* Removes and frees the components of list with the uid and recurrence id of one of
 * to_remove. */
OVK_EXPORT void removeCompsFromList(array_t* list, const array_t* to_remove);
/* 1 with more than one attendee, or one that is not calid; else 0. */
OVK_EXPORT int hasOtherAttendees(const CALDB_COMPONENT* component, const char* calid);

/* kind: 1 events, 2 todos, 3 both. */
OVK_EXPORT int ac_deletecomponents_by_range(const char* start, const char* end, const char* tzid,
                                            array_t* calids, ac_store* store, int kind,
                                            array_t** errors, const char* source, int smtp);
/* uids, rids, modifiers: ";"-separated texts, item by item. kind 2 todos, else events. */
OVK_EXPORT int ac_deletecomponents_by_id(const char* calid, const char* uids, const char* rids,
                                         const char* modifiers, const char* tzid,
                                         ac_store* store, int kind, array_t** errors,
                                         const char* source, int smtp);

OVK_END_C

#endif
