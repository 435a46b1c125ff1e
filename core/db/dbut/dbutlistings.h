/*
 * libstoretools: calendars found by owner, category, domain or calendar-id pattern —
 * listings, visits, domain-wide operations, and creating, disabling and deleting
 * calendars.
 *
 * Messages go to the caller's output stream, one line each. The queries run between a
 * policy open and close of the handle (dbut.h); the deletes by owner and category run
 * after the close, so the caller holds the database open for them. A NULL pattern
 * selects every calendar.
 */
#ifndef DBUTLISTINGS_H
#define DBUTLISTINGS_H

#include <stdio.h>

#include "caldb_records.h"
#include "dbut.h"
#include "dbutchores.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Called with a calendar found (borrowed, valid during the call). */
typedef int (*dbut_calendar_callback)(CALDB_CALPROPS* calprops, void* argument, void* extra);

/* Operations of dbut_ByDomain_Operation. */
#define DBUT_DOMAIN_LIST 0
#define DBUT_DOMAIN_ENABLE 1
#define DBUT_DOMAIN_DISABLE 2
#define DBUT_DOMAIN_DELETE 3

/* 0 listed, 1 nothing found, 2 query error. */
OVK_EXPORT int dbut_OwnedBy(dbut_handle* handle, const char* owner, FILE* out);
OVK_EXPORT int dbut_CategoryBy(dbut_handle* handle, const char* category, FILE* out);
/* For each calendar whose id begins with pattern: calendar(); when that gives 0 and
 * with_components is set, its events to events and then, when that gives 0 too, its
 * todos to todos (dbut_ReadComponentRange). The last result kept, or the search's
 * error. */
OVK_EXPORT int dbut_Calendars(dbut_handle* handle, const char* pattern,
                              dbut_calendar_callback calendar, int with_components,
                              void* argument, dbut_range_callback events,
                              dbut_range_callback todos, void* extra);
/* The same for the calendars of a domain; 1 for a NULL domain. */
OVK_EXPORT int dbut_Domain_Calendars(dbut_handle* handle, const char* domain,
                                     dbut_calendar_callback calendar, int with_components,
                                     void* argument, dbut_range_callback events,
                                     dbut_range_callback todos, void* extra);
/* callback() for every calendar whose id begins with pattern; the last result. */
OVK_EXPORT int dbut_Calendars_LdapMig(dbut_handle* handle, const char* pattern,
                                      dbut_calendar_callback callback, void* argument,
                                      void* extra);
/* Lists or disables the calendars of a domain: 1 no domain or no calendar, 2 query
 * error, else 0 (also when a disabling write fails: reported, and the rest left). */
OVK_EXPORT int dbut_ByDomain_Operation(dbut_handle* handle, const char* domain, int operation,
                                       FILE* out);
/* Creates the calendar's record in *out (caller's; caldb_FreeCalProps) with the
 * resource bit as asked and writes it when not yet stored: the creation's result.
 * keep_open: the caller holds the database open. */
OVK_EXPORT int dbut_CreateCalendar(dbut_handle* handle, const char* calid, CALDB_CALPROPS** out,
                                   int keep_open, int resource);
OVK_EXPORT int dbut_DeleteCalendar(dbut_handle* handle, const char* calid);
/* Sets or clears the disabled bit: the read's or the write's result. */
OVK_EXPORT int dbut_SetDisableCalendar(dbut_handle* handle, const char* calid, int on);
/* Deletes every calendar of the owner or category: 1 nothing found, 2 query error,
 * else the last delete's result; verbose reports each and stops at the first failure. */
OVK_EXPORT int dbut_DeleteByOwner(dbut_handle* handle, const char* owner, int verbose, FILE* out);
OVK_EXPORT int dbut_DeleteByCategory(dbut_handle* handle, const char* category, int verbose,
                                     FILE* out);

OVK_END_C

#endif
