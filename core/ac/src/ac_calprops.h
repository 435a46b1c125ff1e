/*
 * libpermit: calendar properties changed on a user's behalf, from the protocol's
 * arguments (ac_set_calprops) or from a filled record (ac_set_calprops_no_argv, which
 * creates a calendar that does not exist yet), and the default values of new
 * calendars (primary owner, language, access-control list, double booking).
 *
 * Codes: 8 bad value, missing argument, no memory or failed write; 10 creation not
 * allowed or failed write of a new calendar; 25 calendar exists; 28 not allowed;
 * 29 calendar not found; 30 invalid calendar id. An argument list is a NULL-terminated
 * vector of "name=value" texts, names compared without regard to case. Error records
 * handed out belong to the caller (ac_err_free).
 */
#ifndef PERMIT_AC_CALPROPS_H
#define PERMIT_AC_CALPROPS_H

#include "ac.h"
#include "calerr.h"

OVK_BEGIN_C

/* Frees the list and its texts and builds a new one of copies of the non-empty texts,
 * each once; 0, or -1 when no list can be made. */
OVK_EXPORT int ac_SetArray(array_t** list, char** texts, int count);
OVK_EXPORT int ac_SetOwners(CALDB_CALPROPS* calprops, char** texts, int count);
OVK_EXPORT int ac_SetCategory(CALDB_CALPROPS* calprops, char** texts, int count);
/* A value replaces *field with a copy; no value but the argument present clears it;
 * otherwise the field stays. 0, or 8 when memory runs out. */
OVK_EXPORT int ac_modify_string_calprop(char** field, const char* value, const char* name,
                                        char** argv, const char* command);
/* Applies the property arguments, writes the properties and updates the primary
 * owner's calendar lists: 0 or 8 (a bad read, write or doublebooking value writes
 * nothing). */
OVK_EXPORT int ac_modify_calprops(CALDB_CALPROPS* calprops, char** argv, const char* login,
                                  const char* calid, const char* command);
/* calid NULL: the session's calendar. *error receives a new record. */
OVK_EXPORT int ac_set_calprops(char** argv, const char* calid, ac_store* store, int index,
                               ac_err** error);
OVK_EXPORT int ac_set_calprops_no_argv(CALDB_CALPROPS* calprops, ac_store* store, int index,
                                       ac_err** error);
/* One record per element in *errors (created here); 0, or 8 without errors or list. */
OVK_EXPORT int ac_set_calprops_array_no_argv(array_t* list, ac_store* store, array_t** errors);
/* Creates the calendar of a filled record; its id must be the caller's login or begin
 * with the login and ":" (28 otherwise). */
OVK_EXPORT int ac_createcalendar_no_argv(CALDB_CALPROPS* calprops, ac_store* store,
                                         ac_err** error);
/* The default access-control entries for calendars of the login: 0, or -1 when an
 * entry cannot be made. */
OVK_EXPORT int ac_getDefaultACL(array_t** list, const char* login);
OVK_EXPORT int ac_addDefaultACL(CALDB_CALPROPS* calprops, const char* login);
/* Primary owner, language of the session and default entries; the no-double-booking
 * bit when "user.allow.doublebook" is off. 0 or -1. */
OVK_EXPORT int ac_setup_default_calprops_values(CALDB_CALPROPS* calprops, const char* owner,
                                                ac_store* session);

OVK_END_C

#endif
