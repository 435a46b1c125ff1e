/*
 * libpermit: attendee replies, critical changes and organizer helpers. Storing the
 * same reply components into a list of calendars; whether a change is critical (the
 * attendees are asked again); which attendees a change dropped; the organizer and
 * SENT-BY of new components; whether a user may publish or request a component;
 * merging replies read from a file into the stored meeting; URL-encoded attendee
 * lists.
 *
 * Components are CALDB_COMPONENT heads of events and todos; lists are array_t of them
 * (the caller frees them with caldb_FreeList, kind 8). Error records and lists handed
 * out belong to the caller (ac_err_FreeList).
 */
#ifndef PERMIT_AC_REPLY_H
#define PERMIT_AC_REPLY_H

#include "ac.h"
#include "calerr.h"

OVK_BEGIN_C

/* Writes the components through the scheduling method of the first one's state word
 * into every calendar of calids (the session's calendar when none) that grants the
 * REPLY store right. One record per calendar in *errors (created here); the last
 * calendar's result. */
OVK_EXPORT int ac_storecomponents_reply_array(array_t* components, array_t* calids,
                                              ac_store* store, array_t** errors, int todo,
                                              const char* source);

/* 1 when start, its date-only flag or LOCATION differ, or (both events) end or its
 * date-only flag, (both todos) due or its flag; else 0 (also when either is NULL). */
OVK_EXPORT int isCriticalChange(const CALDB_COMPONENT* old_comp, const CALDB_COMPONENT* new_comp);
OVK_EXPORT int isCriticalChangeEvent(const CALDB_COMPONENT* old_comp,
                                     const CALDB_COMPONENT* new_comp);
OVK_EXPORT int isCriticalChangeTodo(const CALDB_COMPONENT* old_comp,
                                    const CALDB_COMPONENT* new_comp);
/* Missing and empty texts are equal; otherwise a byte comparison. 1 different. */
OVK_EXPORT int isDifferentStringProperty(const char* a, const char* b);

/* *removed: a new list of copies of old's attendees that new_comp no longer has (the
 * organizer left out), ready for a REMOVE message. 0; 1 when removed is NULL. */
OVK_EXPORT int getRemovedAttendees(const CALDB_COMPONENT* old_comp,
                                   const CALDB_COMPONENT* new_comp, array_t** removed, int smtp);

/* The component's calendar id, organizer mail, organizer (made when missing) with
 * userid as its user id and login as SENT-BY-UID when it is not the calendar. */
OVK_EXPORT void ac_helper_set_organizer_orgemail_and_calid(CALDB_COMPONENT* component,
                                                           const char* calid,
                                                           const char* orgmail,
                                                           const char* userid,
                                                           const char* login);
/* SENT-BY "mailto:" + address on an organizer that has none yet. */
OVK_EXPORT void ac_SetSentByOfOrganizerOnComponent(CALDB_COMPONENT* component,
                                                   const char* address);
OVK_EXPORT void ac_SetSentByOfOrganizerIfNecessary(array_t* components, const char* address);

/* 1 when login organizes the component, or the calendar organizes it and login may
 * write its components; else 0. */
OVK_EXPORT int isAllowedToRequestPublishComponent(const CALDB_COMPONENT* component,
                                                  const char* login,
                                                  const CALDB_CALPROPS* calprops,
                                                  const array_t* extra);

/* The reply's attendees and comments merged into stored: 1, or 0 when either is NULL. */
OVK_EXPORT int mergeReplyIntoComponent(CALDB_COMPONENT* stored, const CALDB_COMPONENT* reply);
/* *stored: the calendar's copy of the reply's component (the caller frees it), NULL
 * when none; 1 when the sequences match and the reply was merged into it, else 0. */
OVK_EXPORT int mergeReplyComponent(CALDB_COMPONENT** reply, CALDB_CALPROPS* calprops,
                                   CALDB_COMPONENT** stored);
/* Moves the components of list, last first, to *out (created when NULL): a REPLY with
 * a stored counterpart is replaced by that copy (and freed). list is left empty.
 * 0; 1 for a NULL out or when no list can be made. */
OVK_EXPORT int mergeReplyComponentsList(array_t* list, CALDB_CALPROPS* calprops, array_t** out);

/* Attendee records from a URL-encoded list appended to *attendees (created when NULL):
 * 0 (also for no text); 1 a NULL attendees address or an unusable list; 3 no memory. */
OVK_EXPORT int ac_copyURLEncodedAttendeeList_to_array(const char* text, array_t** attendees,
                                                      int replace, const char* login);

OVK_END_C

#endif
