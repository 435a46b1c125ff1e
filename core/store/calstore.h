/*
 * libcalrepo: the calendar store facade of the protocol handlers. Each operation runs
 * one access-checked operation of libpermit and renders its result (components,
 * calendar properties, free/busy and per-calendar error records) into the reply
 * stream through the output translator of the MIME type (NULL: "text/calendar"), then
 * frees what it fetched. Also starts the access-control layer and writes calendar
 * exports to files.
 *
 * Conventions: the fetch-and-render operations return 0; their outcome travels in the
 * descriptor's error number and in the rendered error records. They fetch only when
 * the descriptor's fetch switch is on and its login-failed switch off (otherwise the
 * error number is 0 and nothing is fetched); without a descriptor nothing is fetched
 * or rendered. Lists of calendar ids and of UIDs are string arrays or ";"-separated
 * texts as each operation says. Runs on the caller's thread; no state but start-up.
 */
#ifndef CALREPO_CALSTORE_H
#define CALREPO_CALSTORE_H

#include <stdint.h>

#include "ac.h"
#include "array.h"
#include "busytime.h"
#include "calerr.h"
#include "compcmp.h"
#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

/* "calstore". */
OVK_EXPORT extern const char* QZLOG_STORE_SUBSYSTEM;
/* "Combined_Calendars": the calendar id of a combined free/busy result. */
OVK_EXPORT extern const char* kCombinedCalendars;

/* The output translators, then the access-control layer. */
OVK_EXPORT void calstore_init(void);
OVK_EXPORT void calstore_uninit(void);
OVK_EXPORT int calstore_logon(const char* login, const char* password, void* reserved1,
                              void* reserved2, void* store);
/* Frees *calprops (NULL afterwards) when both are given. 0. */
OVK_EXPORT int calstore_logoff(void* store, CALDB_CALPROPS** calprops);
OVK_EXPORT int calstore_admin_get_calprops(void* a, void* b, void* c, void* d);
OVK_EXPORT int calstore_admin_set_calprops(void* a, void* b, void* c, void* d, void* e);

OVK_EXPORT int calstore_get_calprops(protstream* stream, const char* mime, const char* tzid,
                                     array_t* calids, array_t* earlier, cal_compfmt* format,
                                     ac_store* store, int invitecount);
OVK_EXPORT int calstore_search_calprops(protstream* stream, const char* mime, const char* text,
                                        uint32_t mask, uint32_t argument, int max_results,
                                        ac_store* store, cal_compfmt* format);
OVK_EXPORT int calstore_fetchcomponents_by_range(
    protstream* stream, const char* mime, const char* start, const char* end,
    uint32_t statemask, const char* search, int combine, const char* tzid, array_t* calids,
    ac_store* store, int max_results, int forced_override, cal_compfmt* format, int cmd,
    int selection, int recurring, int invitecount, const char* filter, int searchopts);
/* calids: ";"-separated. */
OVK_EXPORT int calstore_export(protstream* stream, const char* mime, const char* start,
                               const char* end, const char* tzid, const char* calids,
                               ac_store* store, int forced_override, cal_compfmt* format);
OVK_EXPORT int calstore_fetch_deletedcomponents(protstream* stream, const char* mime,
                                                const char* start, const char* end,
                                                const char* tzid, array_t* calids,
                                                ac_store* store, const char* search,
                                                int forced_override, cal_compfmt* format,
                                                int cmd, int selection, int recurring);
OVK_EXPORT int calstore_fetchcomponents_by_ID(protstream* stream, const char* mime,
                                              const char* tzid, const char* calid,
                                              const char* uid, const char* rid, int modifier,
                                              uint32_t statemask, ac_store* store, int selection,
                                              int max_results, array_t* earlier,
                                              cal_compfmt* format, int recurring);
/* Nothing rendered. uids, rids: ";"-separated. *missing_uids and *missing_rids (string
 * arrays, created here) receive the pairs for which nothing came back. 0, 46 for lists
 * of different lengths, or the first fetch failure other than 59. */
OVK_EXPORT int calstore_verifycomponents_by_ID(const char* tzid, const char* calid,
                                               const char* uids, const char* rids, int modifier,
                                               uint32_t statemask, ac_store* store,
                                               int selection, int max_results,
                                               array_t** missing_uids, array_t** missing_rids);
/* Nothing rendered: the container is appended to *containers and the error records to
 * *errors (both created when NULL), for calstore_printFreeBusyComponents. */
OVK_EXPORT int calstore_fetchFreeBusyComponents(
    array_t** containers, array_t** errors, protstream* unused1, const char* unused2,
    const char* start, const char* end, uint32_t statemask, const char* search, int combine,
    const char* tzid, array_t* calids, ac_store* store, int max_results, int forced_override,
    cal_compfmt* format, int selection, int recurring, const char* combined_id,
    const char* combined_value);
OVK_EXPORT int calstore_printFreeBusyComponents(array_t* containers, array_t* errors,
                                                protstream* stream, const char* mime,
                                                cal_compfmt* format);
/* Writes the calendar's events and todos into path (created or truncated, mode 0600)
 * in the MIME type. 0; -1 for missing arguments, an unreadable calendar, a file or
 * stream that cannot be made, or an export that failed. */
OVK_EXPORT int zrll_export(const char* calid, const char* path, const char* mime,
                           CALDB_CALPROPS* calprops);
/* Borrowed: explicit, else the session's calendar id, else its login id, else "". */
OVK_EXPORT const char* calstore_get_target_calid_to_emit(ac_store* store, const char* explicit_calid);
OVK_EXPORT int calstore_print_earlier_errorlist(protstream* stream, array_t* errors,
                                                ac_store* store, const char* session_id,
                                                int security, int error_number,
                                                const char* mime);
OVK_EXPORT int calstore_print_earlier_error(protstream* stream, ac_err* error, ac_store* store,
                                            const char* session_id, int security,
                                            int error_number, const char* mime);
/* Appends the elements of source to destination: 0; 1 when either is NULL. */
OVK_EXPORT int calstore_combine_array(array_t* destination, array_t* source);
/* Replaces the records by one for calid: code 0 when any record has 0, else the last
 * record's code. */
OVK_EXPORT void combineAndSetErrorList(array_t* list, const char* calid);
OVK_EXPORT void calstore_null_ptr(void** pointer);

OVK_END_C

#endif
