/*
 * libpermit: the access-control layer through which every calendar operation made on
 * a user's behalf passes. This header is its core: start-up and shutdown, the rights
 * checks, mailto calendar ids, calendar-properties records, the component readers the
 * other operations share and the release of fetched containers.
 *
 * Conventions: results are 0 or a protocol error number (9 event read or allocation
 * failure, 17 todo read failure, 28 access denied, 29 calendar not found, 30 no
 * calendar id, 34 calendar closed to non-administrators, 53 no calendar properties,
 * 69 directory lookup failed); the store's 10000 (not found) and remote-access codes
 * 11000-11999 pass through where said. Every store call uses the default database.
 * Records and lists handed out belong to the caller (caldb_FreeCalProps,
 * caldb_FreeList with kind 8, ac_FreeCalCompArray); strings are NUL-terminated UTF-8.
 * Refusals and failures are logged to the service's default log with "ac" first. No
 * locks: the module state is written once by ac_init.
 */
#ifndef PERMIT_AC_H
#define PERMIT_AC_H

#include <stdint.h>

#include "acstore.h"
#include "array.h"
#include "busytime.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* "ac": the name this layer puts first in its log lines. */
OVK_EXPORT extern const char* QZLOG_AC_SUBSYSTEM;

/* Component selection of a fetch. */
typedef enum eAC_FUNC_COMP_TYPE {
  eAC_FUNC_COMP_EVENTS = 1,
  eAC_FUNC_COMP_TODOS = 2,
  eAC_FUNC_COMP_BOTH = 3
} eAC_FUNC_COMP_TYPE;

/* The range of a by-id read; an unknown modifier text reads as 1. */
typedef enum eCAL_TIME_REC_MODIFIER {
  eCAL_TIME_REC_THISINSTANCE = 1,
  eCAL_TIME_REC_THISANDFUTURE = 2,
  eCAL_TIME_REC_THISANDPRIOR = 3,
  eCAL_TIME_REC_ALL = 4
} eCAL_TIME_REC_MODIFIER;

/* The default component-state filter: every state but the CANCEL method bit. */
#define AC_DEFAULT_COMPSTATE 0xfff7ffffu

/* ---- Start-up ------------------------------------------------------------------- */

/* The parser's tables, the access-control plug-in and the scheduling method objects.
 * Once per process, before any other operation. */
OVK_EXPORT void ac_init(void);
OVK_EXPORT void ac_uninit(void);

/* ---- Checks --------------------------------------------------------------------- */

OVK_EXPORT int ac_ReadCalProps(const char* calid, CALDB_CALPROPS** out);
/* 1 when admin_flag is set and the domain of login lets its calendar administrator
 * override access control (calmasterAccessOverride, default no); else 0. */
OVK_EXPORT int ac_isAdminOverrideAccessControl(int admin_flag, const char* login);
/* acl_openCalendar_and_checkaccess_command with its arguments unchanged. */
OVK_EXPORT int ac_OpenCalendar_And_CheckAccess_Command(void* db, const char* calid,
                                                       const char* login, const array_t* extra,
                                                       int command, int override,
                                                       CALDB_CALPROPS** out);
/* The code of a check result (0, remote-access codes unchanged, 53 gives 29, 34
 * stays, anything else 28), with the refusal's log line. */
OVK_EXPORT int ac_log_checkaccess_state(int result, const char* operation, const char* login,
                                        const char* calid);
/* Letter case does not count; 0 for NULL arguments. */
OVK_EXPORT int ac_isPrimaryOwner(const char* login, const CALDB_CALPROPS* calprops);
OVK_EXPORT int ac_isOwner(const char* login, const CALDB_CALPROPS* calprops);

/* The calendar id of the directory entry whose mail address a mailto calendar id
 * holds: 0 and a new *out (the caller frees it) for the first entry found; 30 for a
 * NULL id (*out NULL); 53 when no entry has the address and 69 when the search failed,
 * *out then being mailto itself (not a copy). */
OVK_EXPORT int ac_convertto_realcalid(const char* mailto, char** out, const char* login);

/* ---- Calendar properties ---------------------------------------------------------- */

/* Replaces *field by a copy of source; nothing when either is NULL. */
OVK_EXPORT void ac_copyString(const char* source, char** field);
/* Copies times, access switches, strings (a NULL source string keeps the
 * destination's), merges the owners, children and categories lists and replaces the
 * access-control list. Nothing when either is NULL. */
OVK_EXPORT void ac_copyCalProps(CALDB_CALPROPS* destination, const CALDB_CALPROPS* source);
/* The same without the calendar id, the primary owner only with with_primary_owner,
 * and leaving the destination's second flag byte alone. */
OVK_EXPORT void ac_copyCalPropsOnlyAndACL(CALDB_CALPROPS* destination, const CALDB_CALPROPS* source,
                                          int with_primary_owner);
/* A zeroed record holding a copy of calid (release with caldb_FreeCalProps); 1 when
 * out is NULL or memory runs out (*out NULL then). */
OVK_EXPORT int ac_CreateCalProps(const char* calid, CALDB_CALPROPS** out);
/* Common name and free/busy inclusion of the calendar from the directory; 0 or 69. */
OVK_EXPORT int ac_calprops_set_fields_fromLDAP(const char* calid, CALDB_CALPROPS* calprops);
/* Lists a calendar that cannot be read or is refused, by id, in a reply. */
OVK_EXPORT void ac_addDummyCalendarToComponentArray(cal_comparray* container, const char* calid);

/* ---- Component readers -------------------------------------------------------------- */

/* rid: recurrence-id text read in tzid, NULL for the master or a single event. The
 * store's result. */
OVK_EXPORT int ac_ReadEvent(ac_store* store, CALDB_CALPROPS* calprops, const char* uid,
                            const char* rid, uint32_t flags, CALDB_VEVENT** out,
                            const char* tzid);
/* Query 1003 with the caller's record (range and filters are in the record). */
OVK_EXPORT int ac_ReadEventListByRange(ac_store* store, CALDB_CALPROPS* calprops,
                                       const char* start, const char* end,
                                       CALDB_COMPQUERYDATA* query, array_t** out);
/* Every stored component of the uid: 0, or 9 (events) / 17 (todos). */
OVK_EXPORT int ac_FetchAllCompsWithUID(const char* uid, CALDB_CALPROPS* calprops, array_t** out,
                                       int is_event, uint32_t flags);
/* The components of a uid and recurrence id under a modifier (flags 0x40000: the
 * master with its recurrence-date instances): 0, 9, 17 or 10000. */
OVK_EXPORT int ac_ReadCompsByComponentIDHelper(ac_store* store, CALDB_CALPROPS* calprops,
                                               const char* uid, const char* rid, int modifier,
                                               uint32_t statemask, array_t** out, int is_event,
                                               const char* tzid, uint32_t flags);
/* Every component of the list becomes type 9 (busy). */
OVK_EXPORT void ac_mark_as_busy(array_t* list);
OVK_EXPORT int IsAnEventFuncType(int selection);
OVK_EXPORT int IsAnTodoFuncType(int selection);

/* ---- Release ------------------------------------------------------------------------ */

/* Frees the container with its records (time zones are borrowed), *container NULL:
 * 0; 1 for a NULL address, 2 for a NULL container. */
OVK_EXPORT int ac_FreeCalCompArray(cal_comparray** container);
/* Frees each container of the list that way and the list; *list NULL. 0. */
OVK_EXPORT int ac_FreeArrayOfCompLists(array_t** list);

OVK_END_C

#endif
