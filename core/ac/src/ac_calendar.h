/*
 * libpermit: whole calendars on a user's behalf: creating a calendar under the
 * user's id, linking components of one calendar into another, finding calendars by
 * their properties with every hit filtered by the user's rights, deleting a calendar
 * with its owner's calendar lists, and the writer the import stores components with.
 *
 * Codes: 10 creation refused or failed; 11 deletion refused or failed; 12 link
 * arguments missing; 14 a link could not be written; 25 calendar exists; 28 anonymous
 * user or access denied; 30 name unusable as calendar id; the access-check codes of
 * ac_log_checkaccess_state. A failed directory update after a create or delete undoes
 * the database change. Error records and containers handed out belong to the caller.
 */
#ifndef PERMIT_AC_CALENDAR_H
#define PERMIT_AC_CALENDAR_H

#include "ac.h"
#include "calerr.h"

OVK_BEGIN_C

/* The calendar id is the login, ":" and the name without the characters calendar ids
 * cannot hold; *new_calid receives it (caller frees) whenever it was built. With
 * modify, the property arguments of argv are applied. */
OVK_EXPORT int ac_createcalendar(const char* name, ac_store* store, char** argv,
                                 const char* command, int modify, char** new_calid,
                                 ac_err** error);
/* Links min(uid_count, rid_count) components of the source (read right) into the
 * target (write right). */
OVK_EXPORT int ac_addlink(const char* source, const char* target, char** uids, int uid_count,
                          char** rids, int rid_count, ac_store* store, ac_err** error);
/* Up to max_results calendars matching the search that the user may see, with one
 * record each. 0. */
OVK_EXPORT int ac_search_calprops(const char* text, uint32_t mask, uint32_t argument,
                                  int max_results, ac_store* store, cal_comparray** out,
                                  array_t** errors);
/* The same over the database only, with the lookup right. */
OVK_EXPORT int ac_lookup_calendar(const char* text, uint32_t mask, uint32_t argument,
                                  int max_results, ac_store* store, cal_comparray** out,
                                  array_t** errors);
OVK_EXPORT int ac_deletecalendar(const char* calid, ac_store* store, ac_err** error, char** argv);
/* Writes a component into the calendar, or re-creates a link; a REPLY goes through
 * scheduling unless direct is 1. login: the user on whose behalf the import writes
 * (the acting user of scheduling; a link needs his read right on the linked calendar).
 * The store's or the scheduling write's code. */
OVK_EXPORT int ac_WriteOrLinkComponent(CALDB_CALPROPS* calprops, CALDB_COMPONENT* component,
                                       const char* command, int direct, const char* source,
                                       const char* login);

OVK_END_C

#endif
