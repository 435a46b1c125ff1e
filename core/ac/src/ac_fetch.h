/*
 * libpermit: the access-checked fetch. Every read of calendar data on a user's behalf
 * goes through ac_fetch (or ac_fetch_deletedcomponents): per requested calendar a
 * mailto id is converted, the calendar opened with an access check, its properties
 * added to the reply, the visibility of private components decided, the queries of the
 * fetch command run, and one error record (ac_err, code 0 included) appended in
 * request order. A refused calendar is still listed, as an empty properties record.
 *
 * Fetch commands: 0 range, 1 last modification, 2 events by uid, 3 todos by uid, 4
 * none, 5 calendar properties, 6 alarm range, 7 free/busy, 8 attendee delivery
 * errors, 9 range with reply access, 10 range for owners, 11 delivery errors for
 * owners, 12 range with the busy fallback, 13 none, 14 export range.
 *
 * The caller owns *out and *errors (also after a non-zero result) and frees them with
 * ac_FreeCalCompArray and ac_err_FreeList; when they cannot be created the fetch
 * returns 0 with both NULL. calids is a string array of calendar ids; a mailto entry
 * is replaced in it by its calendar id. Without calids the session's calendar is
 * fetched (store required); store may be NULL only with a forced override.
 */
#ifndef PERMIT_AC_FETCH_H
#define PERMIT_AC_FETCH_H

#include <stdint.h>

#include "ac.h"

OVK_BEGIN_C

/* The result: getFetchError(cmd, code of the last calendar). */
OVK_EXPORT int ac_fetch(const char* start, const char* end, const char* uid, const char* rid,
                        int modifier, uint32_t statemask, const char* search, int selection,
                        int cmd, int combine, const char* tzid, array_t* calids, ac_store* store,
                        int max_results, int forced_override, cal_comparray** out,
                        array_t** errors, int recurring, int invitecount, const char* filter,
                        int searchopts, int dirfields);
OVK_EXPORT int ac_fetchcomponents(const char* start, const char* end, uint32_t statemask,
                                  const char* search, int combine, const char* tzid,
                                  array_t* calids, ac_store* store, int max_results,
                                  int forced_override, cal_comparray** out, array_t** errors,
                                  int cmd, int selection, int recurring, int invitecount,
                                  const char* filter, int searchopts);
OVK_EXPORT int ac_get_calprops(const char* tzid, array_t* calids, ac_store* store,
                               int forced_override, cal_comparray** out, array_t** errors,
                               int invitecount, int dirfields);
/* Without a range: every calendar reports 39. */
OVK_EXPORT int ac_get_freebusy(const char* tzid, array_t* calids, ac_store* store,
                               int forced_override, cal_comparray** out, array_t** errors);
OVK_EXPORT int ac_fetchcomponents_by_ID_helper(const char* uid, const char* rid, int modifier,
                                               uint32_t statemask, const char* tzid,
                                               const char* calid, ac_store* store, int selection,
                                               int max_results, int forced_override,
                                               cal_comparray** out, array_t** errors,
                                               int recurring);
OVK_EXPORT int ac_fetchcomponents_by_id(const char* uid, const char* rid, int modifier,
                                        uint32_t statemask, const char* tzid, const char* calid,
                                        ac_store* store, int selection, int max_results,
                                        cal_comparray** out, array_t** errors, int recurring);
OVK_EXPORT int ac_fetchevents_by_id(const char* uid, const char* rid, int modifier,
                                    const char* tzid, const char* calid, ac_store* store,
                                    int max_results, cal_comparray** out, array_t** errors);
OVK_EXPORT int ac_fetchtodos_by_id(const char* uid, const char* rid, int modifier,
                                   const char* tzid, const char* calid, ac_store* store,
                                   int max_results, cal_comparray** out, array_t** errors);
/* The delete log: query 8004 for a range, 8005 when start and end are both missing;
 * 56 (and no error list) for a start without a usable end. */
OVK_EXPORT int ac_fetch_deletedcomponents(const char* start, const char* end, const char* tzid,
                                          array_t* calids, ac_store* store, const char* search,
                                          int forced_override, cal_comparray** out,
                                          array_t** errors, int cmd, int selection,
                                          int recurring);

/* A whole-calendar export (command 14 without a range) read in parts. A fetch with kind
 * -1 reads what comes before the components: the calendars' properties and access
 * checks, the zones and one error record per calendar, and runs no query. A fetch with kind
 * 0 (events) or 1 (todos) reads one part of that kind of the calendar at index calendar
 * of calids (0 for the session's calendar): from resume (zero: the calendar's first
 * component) on, at least limit components and every component of the last series;
 * the container holds that calendar's properties and the components, the error list
 * its one record. more is 1 (resume set for the next part) until the last part. A
 * store that does not read in parts gives the whole calendar in the first. */
typedef struct ac_fetch_part {
  unsigned int calendar;
  int kind;
  uint32_t limit;
  int more;
  uint8_t resume[16];
} ac_fetch_part;
OVK_EXPORT int ac_fetchcomponents_part(const char* start, const char* end, uint32_t statemask,
                                       const char* search, int combine, const char* tzid,
                                       array_t* calids, ac_store* store, int forced_override,
                                       cal_comparray** out, array_t** errors, int cmd,
                                       int selection, int recurring, const char* filter,
                                       int searchopts, ac_fetch_part* part);

/* ac_fetchcomponents for a caller that only prints the components and then releases
 * them, changing none of them (no max_results: it is not used by that fetch either). */
OVK_EXPORT int ac_fetchcomponents_to_print(const char* start, const char* end,
                                           uint32_t statemask, const char* search, int combine,
                                           const char* tzid, array_t* calids, ac_store* store,
                                           int forced_override, cal_comparray** out,
                                           array_t** errors, int cmd, int selection,
                                           int recurring, int invitecount, const char* filter,
                                           int searchopts);

/* The command's name for log lines ("Fetchcomponents" for the commands without one). */
OVK_EXPORT const char* getFetchCommandName(int cmd);
/* The fetch result of a calendar's code under cmd. */
OVK_EXPORT int getFetchError(int cmd, int code);
/* The calendar's code when a query of cmd fails. */
OVK_EXPORT int getFetchErrorFromCommand(int cmd);
/* Pending invitations (REQUEST, NEEDS-ACTION or NEEDSNOACTION) of a calendar in a
 * range: 0 and *count; 29 without properties; else getFetchErrorFromCommand(cmd). */
OVK_EXPORT int ac_get_InviteCount(CALDB_CALPROPS* calprops, ac_store* store, const char* start,
                                  const char* end, const char* tzid, int cmd,
                                  int private_visible, int* count);
/* Adds the zones of a URL-encoded ";"-list of zone ids found in the parser's table. */
OVK_EXPORT void ac_fetchtimezones(const char* tzids, cal_comparray* container);
/* *out: a new list of the busy periods (type not 0) of list, by pointer. 1 for a NULL
 * argument; 0 (also when the list cannot be made: *out NULL). */
OVK_EXPORT int getBusyFBListOnly_TransferPointerOnly(const array_t* list, array_t** out);

OVK_END_C

#endif
