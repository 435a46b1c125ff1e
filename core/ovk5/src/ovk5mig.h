/*
 * libledgerbase: the migration side. A migration tool linking this library reads the
 * calendars of an older database, brings the people named in them up to the
 * directory's view (record mapping) and writes them into a target database through
 * the access-controlled operations declared here.
 *
 * Globals the tool sets before calling in: ldpool (the LDAP pool of the organizer
 * look-ups) and DBH (the handle of the target database, NULL: the calendar-database
 * layer's default database). Rule, when set, is the only recurrence rule of every
 * component written by ac_WriteOrLinkComponent.
 *
 * The operations run on one thread at a time. Access-layer operations over calendar
 * lists append one ac_err record per calendar and return the protocol error number of
 * the last one; their log lines begin with "ac" and the operation's name.
 */
#ifndef OVK5_OVK5MIG_H
#define OVK5_OVK5MIG_H

#include <stdint.h>

#include "acstore.h"
#include "array.h"
#include "caldb_records.h"
#include "calerr.h"
#include "busytime.h"
#include "ldappool.h"
#include "ovk5bind.h"
#include "ovk_api.h"

struct PRFileDesc;

OVK_BEGIN_C

/* ---- Record mapping ---------------------------------------------------------------- */

OVK_EXPORT extern LdPoolCtx* ldpool;

/* "\n~*~*~*~*~*\n": brackets the address of an attendee moved into a description. */
#define OVK5_MIG_DELIM "\n~*~*~*~*~*\n"

/* The process-wide preferences directory object: 0, or 1 when it cannot be made. */
OVK_EXPORT int dir_init(void);

/* The mappings change the record in place and trace to fd only when verbose is 2.
 * context is handed on to AttendeeMapping and not read. A series master (type 10 or
 * 11, not a link) gets the master bit, its recurrence and exception dates as the
 * default format-5 database stores them (a series scan takes each exception date out
 * with its recurrence date), and, when it has none, internal recurrence dates: its
 * recurrence dates without the exception dates. */
/* 0, or -1 when the description cannot be rebuilt (the changes so far stay). */
OVK_EXPORT int EventMapping(CALDB_VEVENT* event, void* context, struct PRFileDesc* fd,
                            int verbose);
OVK_EXPORT int ToDoMapping(CALDB_VTODO* todo, void* context, struct PRFileDesc* fd, int verbose);
/* 0 the attendee stays (mapped or as it was); 1 it cannot be resolved. */
OVK_EXPORT int AttendeeMapping(CALDB_ATTENDEE* attendee, void* context, struct PRFileDesc* fd,
                               int verbose);
/* The entry's event (type 0) or todo (type 1); 0, or -1 when that mapping failed. */
OVK_EXPORT int GseMapping(CALDB_GSE_ENTRY* entry, void* context, struct PRFileDesc* fd,
                          int verbose);
/* *mail: a copy of the calendar id's first mail address. 0 (also for look-up status
 * 2), else the look-up's status. */
OVK_EXPORT int ovk511_userattr_get_default_mail_from_calid(const char* calid, char** mail,
                                                           struct PRFileDesc* fd, int verbose);

/* ---- Fetching ---------------------------------------------------------------------- */

OVK_EXPORT extern void* DBH;

/* Fetch commands 0-13 (0 range, 1 last modification, 2 events by uid, 3 todos by uid,
 * 4 and 13 none, 5 calendar properties, 6 alarm range, 7 free/busy, 8 attendee errors,
 * 9 range with reply access, 10 range for owners, 11 attendee errors for owners, 12
 * range or busy blocks). comptype: 1 events, 2 todos, 3 both. calids empty or NULL:
 * the store's calendar. *out and *errors are the caller's (ac_FreeCalCompArray,
 * ac_err_FreeList); when they cannot be made the result is 0 with both NULL. The two
 * unnamed int arguments are not read. Returns getFetchError(command, last number). */
OVK_EXPORT int ac_fetch(const char* dtstart, const char* dtend, const char* uid, const char* rid,
                        int modifier, uint32_t statemask, const char* organizer, int comptype,
                        int command, int merge_freebusy, const char* tzid, array_t* calids,
                        ac_store* store, int, int override, cal_comparray** out,
                        array_t** errors, int whole_series, int);
/* Delete-log records of the range (8005: all of them without start and end); 56 for
 * a start with a negative end (no error list then); 57 for a calendar whose range
 * reaches into the purge window. */
OVK_EXPORT int ac_fetch_deletedcomponents(const char* dtstart, const char* dtend, const char* tzid,
                                          array_t* calids, ac_store* store, uint32_t kind_mask,
                                          int override, cal_comparray** out, array_t** errors,
                                          int command, int comptype, int whole_series);
OVK_EXPORT int ac_get_calprops(const char* tzid, array_t* calids, ac_store* store, int override,
                               cal_comparray** out, array_t** errors);
/* No range: every calendar records 39. */
OVK_EXPORT int ac_get_freebusy(const char* tzid, array_t* calids, ac_store* store, int override,
                               cal_comparray** out, array_t** errors);
/* comptype 2: todos by uid (command 3), else events (command 2). */
OVK_EXPORT int ac_fetchcomponents_by_ID_helper(const char* uid, const char* rid, int modifier,
                                               uint32_t statemask, const char* tzid,
                                               const char* calid, ac_store* store, int comptype,
                                               int unused, int override, cal_comparray** out,
                                               array_t** errors, int whole_series);
/* The by-id fetches over the helper: selection 1 events, 2 todos, 3 both; the event and
 * todo forms ask for every component but cancelled ones. */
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
OVK_EXPORT const char* getFetchCommandName(int command);
OVK_EXPORT int getFetchError(int command, int error);
OVK_EXPORT int getFetchErrorFromCommand(int command);
/* Times, access codes, the monitor flag and the nine strings (a NULL source string
 * keeps the destination's); lists untouched. */
OVK_EXPORT void ac_copyCalPropsExceptArrays(CALDB_CALPROPS* dst, const CALDB_CALPROPS* src);
/* Times, access codes, strings but the calendar id (the primary owner only with
 * with_primary_owner), owners, children and categories merged, access list replaced. */
OVK_EXPORT void ac_copyCalPropsOnlyAndACL(CALDB_CALPROPS* dst, const CALDB_CALPROPS* src,
                                          int with_primary_owner);

/* ---- Storing and deleting ---------------------------------------------------------- */

OVK_EXPORT extern char* Rule;

/* Stores comp into each calendar of calids (the store's calendar when empty): kind 0
 * events, 1 todos; method 1 PUBLISH, 2 REQUEST, 4 REPLY, 8 CANCEL; store_type 0 any,
 * 1 new only (63), 2 existing only (62). With rewrite, only masters and the instance
 * of the last recurrence id given are written; rule becomes Rule. Components are
 * written with sequence 0; no access right is checked. A new instance (rid given)
 * of a series whose master is stored is written as that instance alone, the master
 * kept and listing it in its internal recurrence dates. With use_argv nothing is
 * stored. Returns the last calendar's number. */
OVK_EXPORT int ovk_ac_storecomponents_with_comp_or_argv(
    CALDB_COMPONENT* comp, char** argv, int use_argv, const char* uid, const char* rid,
    int modifier, int rchange, int method, const char* tzid, array_t* calids, ac_store* store,
    char** out_uid, char** out_rid, int* out_modifier, array_t** errors, int kind,
    const char* language, int store_type, int expand_arg, int rewrite, char* rule);
OVK_EXPORT int ovk_ac_storecomponents_with_comp(CALDB_COMPONENT* comp, const char* uid,
                                                const char* rid, int modifier, int rchange,
                                                int method, const char* tzid, array_t* calids,
                                                ac_store* store, char** out_uid, char** out_rid,
                                                int* out_modifier, array_t** errors, int kind,
                                                const char* language, int store_type,
                                                int expand_arg, int rewrite, char* rule);
/* Writes each component of list into DBH with language and sequence 0 (under rewrite
 * only masters and the instance of the last recurrence id given); nothing without
 * write_flag. calid, flags, removed and gse_errors are not read: no scheduling entry
 * is written. 14 for the first failing write, else result. */
OVK_EXPORT int ac_WriteComponentsToDBandGSE(int result, array_t* list, const char* calid,
                                            CALDB_CALPROPS* calprops, uint32_t flags,
                                            array_t* removed, ac_gse_err** gse_errors,
                                            int write_flag, const char* language);
/* Reads the components of uid and rid (modifier 1..4; kind 0 events, else todos),
 * marks them cancelled or reply-deleted with sequence (0: the stored one plus 1) and
 * deletes them from DBH; a master with instances left gains the deleted ones' original
 * starts as exception dates, loses their recurrence ids from its internal and attendee
 * recurrence dates and is written back. *count: the number read. flags is not read.
 * The master read's result (0 when there is none), or the first read's failure with
 * *count 0. */
OVK_EXPORT int ovk_ac_DeleteCompsByComponentIDHelperGSE(ac_store* store, CALDB_CALPROPS* calprops,
                                                       const char* uid, const char* rid,
                                                       int modifier, int* count, int kind,
                                                       uint32_t sequence, int remove_mailto,
                                                       const char* tzid, uint32_t flags,
                                                       const char* language,
                                                       int force_new_reply);
/* Stores nothing: 0. */
OVK_EXPORT int ac_storecomponents(char** argv, array_t* calids, ac_store* store, char** out_uid,
                                  char** out_rid, int* out_modifier, array_t** errors, int unused,
                                  const char* language);
/* ";"-separated uids, recurrence ids and modifiers ("1".."4"); comptype 2 todos, else
 * events. An instance's original start joins the master's exception dates. 0, 59 not
 * found, 6 or 16 nothing deleted. */
OVK_EXPORT int ovk_ac_deletecomponents_by_id(const char* calid, const char* uids, const char* rids,
                                             const char* modifiers, const char* tzid,
                                             ac_store* store, int comptype, int unused,
                                             const char* language);
/* Queues cancellations (or deleted replies) of the range's components through
 * scheduling, with the delete right checked. comptype 1 events (22), 2 todos (23),
 * else both (21). */
OVK_EXPORT int ac_deletecomponents_by_range(const char* dtstart, const char* dtend,
                                            const char* tzid, array_t* calids, ac_store* store,
                                            int comptype, array_t** errors, const char* language,
                                            int force_new_reply);

/* ---- Calendars ---------------------------------------------------------------------- */

/* Arguments "owners", "acl", "name", "desc", "master", "charset", "lang", "tzid",
 * "categories", "read", "write" applied to the stored properties of calid (the
 * store's calendar when NULL) with the write-properties right checked. *error: a new
 * record; *primaryOwner (when asked): a copy of the primary owner. 0, 8, 28 or 29. */
OVK_EXPORT int ac_set_calprops(char** argv, const char* calid, ac_store* store, int index,
                               ac_err** error, char** primaryOwner);
/* The arguments of ac_set_calprops applied to calprops in this order: owners, acl,
 * name, desc, master, charset, lang, tzid, categories, read, write. 0, or 8 (an
 * allocation failure or a bad read or write value). */
OVK_EXPORT int ac_modify_calprops(CALDB_CALPROPS* calprops, char** argv, const char* login,
                                  const char* calid, const char* funcName);
/* Writes the record (a calendar not yet stored is created). 0, 8 or 28. */
OVK_EXPORT int ac_set_calprops_no_argv(CALDB_CALPROPS* calprops, ac_store* store, int index,
                                       ac_err** error);
/* The configured default entries of the login's domain, else the built-in three.
 * 0, or -1 when the list or an entry cannot be made. */
OVK_EXPORT int ac_getDefaultACL(array_t** aceList, const char* login);
/* The calendar "<login>:<name>". 0, 10, 25, 28 or 30. */
OVK_EXPORT int ac_createcalendar(const char* name, ac_store* store, char** argv,
                                 const char* funcName, int withArguments, char** calid,
                                 ac_err** error);
/* Deletes the calendar's properties (its components stay). 0, 11, 28 or the access
 * check's number. */
OVK_EXPORT int ac_deletecalendar(const char* calid, ac_store* store, ac_err** error,
                                 char** primaryOwner);
/* Writes component (sequence 0, language, Rule as its only rule when set), links it
 * when it is a link, or hands a REPLY to scheduling unless replyMode is 1. */
OVK_EXPORT int ac_WriteOrLinkComponent(CALDB_CALPROPS* calprops, CALDB_COMPONENT* component,
                                       const char* funcName, int replyMode,
                                       const char* language);

/* ---- Import -------------------------------------------------------------------------- */

/* Imports fileName or data (content type "text/calendar" or "text/xml", else by the
 * name: ".xml" XML, anything else iCalendar; another content type imports nothing)
 * into calid; mode 3 also takes over the file's calendar properties. With dtstart and
 * dtend, only the components of that range. 0, -1 missing arguments, -2 no such
 * calendar, 1 no memory, the parser's error, or (mode 3) the properties write's. */
OVK_EXPORT int ac_zrll_import(const char* calid, const char* dtstart, const char* dtend,
                              const char* fileName, const char* data, const char* contentType,
                              CALDB_CALPROPS* calprops, const char* tzid, int mode,
                              ac_store* session, const char* orgMail, const char* language,
                              const char* login);
/* calid NULL: the login's calendar, which the login must be able to write. 0, 29 or
 * 35. */
OVK_EXPORT int ac_import(const char* calid, const char* dtstart, const char* dtend,
                         const char* fileName, const char* contentType, ac_store* store,
                         const char* tzid, const char* language);

OVK_END_C

#endif
