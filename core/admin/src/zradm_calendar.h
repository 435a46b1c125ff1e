/*
 * libstewardops: calendar operations of the administration context on a database
 * handle of the database utility layer whose database is open: the held property
 * record, property records read into a caller's variable; listing calendars and their
 * components in the context's time range, deleting components of the range;
 * creating, modifying, deleting, enabling, disabling and resetting calendars; import
 * and export. Conventions of zradm.h: 1 success, 0 failure, every outcome printed.
 */
#ifndef STEWARDOPS_ZRADM_CALENDAR_H
#define STEWARDOPS_ZRADM_CALENDAR_H

#include "zradm.h"

OVK_BEGIN_C

struct dbut_handle;

/* Replaces the held record by the one of the context's calendar id; 1 when found.
 * With report 1 a failure is printed. */
OVK_EXPORT int zradm_read_calprops(zradm_handle* context, struct dbut_handle* db, int report);
/* Into the caller's variable (its old record freed first; caller owns, release with
 * zradm_free_calprops_local); 1 when found. */
OVK_EXPORT int zradm_read_calprops_local(zradm_handle* context, struct dbut_handle* db,
                                         const char* calid, struct CALDB_CALPROPS** record);
OVK_EXPORT void zradm_free_calprops_local(zradm_handle* context,
                                          struct CALDB_CALPROPS** record);
/* A property by number (4 description, 6 calendar id, 8 name, 9 character set, 10
 * language, 11 primary owner, 21 time zone), borrowed from record; NULL without one. */
OVK_EXPORT const char* zradm_read_calprop_local(zradm_handle* context, struct dbut_handle* db,
                                                struct CALDB_CALPROPS* record, int number);
/* Creates the context's calendar (resource 1: a resource calendar) and holds it. */
OVK_EXPORT int zradm_cal_create_calid(zradm_handle* context, struct dbut_handle* db,
                                      int resource);
/* Writes the context's owner, properties, double booking, ACL, categories and other
 * owners into the new calendar at once. */
OVK_EXPORT int zradm_cal_modify_after_create(zradm_handle* context, struct dbut_handle* db,
                                             const char* default_owner);
OVK_EXPORT int zradm_cal_delete_calid(zradm_handle* context, struct dbut_handle* db);
/* Every calendar whose primary owner is the context's owner; 0 when it has none. */
OVK_EXPORT int zradm_cal_delete_byowner(zradm_handle* context, struct dbut_handle* db);
/* Writes the context's given properties into the existing calendar at once. */
OVK_EXPORT int zradm_cal_modify_calid(zradm_handle* context, struct dbut_handle* db);
/* The same edits, written silently to the database utility layer's secondary database. */
OVK_EXPORT int zradm_cal_modify_calidNew(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_cal_enable_calid(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_cal_disable_calid(zradm_handle* context, struct dbut_handle* db);
/* Every calendar (of the domain); the calendar counter holds how many were written. */
OVK_EXPORT int zradm_cal_enable_all(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_cal_disable_all(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_cal_domain_enable_all(zradm_handle* context, struct dbut_handle* db,
                                           const char* domain);
OVK_EXPORT int zradm_cal_domain_disable_all(zradm_handle* context, struct dbut_handle* db,
                                            const char* domain);
/* Default properties: no character set, language, e-mail, time zone, categories or
 * other owners; the context's double booking; the default access-control list. */
OVK_EXPORT int zradm_cal_reset_calid(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_cal_reset_all(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_cal_domain_reset_all(zradm_handle* context, struct dbut_handle* db,
                                          const char* domain);

/* ---- Listings (results on the output channel unless quiet; details in verbose mode) */

/* The held calendar (read, reported, when none is held): a line with owner and status,
 * every property in verbose mode. */
OVK_EXPORT int zradm_cal_print_calid(zradm_handle* context, struct dbut_handle* db);
/* zradm_cal_print_calid, then in verbose mode the event, task and delete-log counts. */
OVK_EXPORT int zradm_cal_print(zradm_handle* context, struct dbut_handle* db);
/* Every calendar (of the domain); in verbose mode with counts and totals. */
OVK_EXPORT int zradm_cal_print_all(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_domain_print_all(zradm_handle* context, struct dbut_handle* db,
                                      const char* domain);
OVK_EXPORT int zradm_cal_print_owned_by(zradm_handle* context, struct dbut_handle* db,
                                        const char* owner);
/* An operation of dbut_ByDomain_Operation on the calendars of the domain. */
OVK_EXPORT int zradm_domain_operation(zradm_handle* context, struct dbut_handle* db,
                                      const char* domain, int operation);
/* The number of events (tasks) of the held calendar in the range, added to the
 * counter; the lists also print each one in full in verbose mode. Always 1. */
OVK_EXPORT int zradm_event_print_summary(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_todo_print_summary(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_event_print_list(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_todo_print_list(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_deletelog_print_summary(zradm_handle* context, struct dbut_handle* db);
/* Deletes the events (tasks) of the calendar in the range; *count the number deleted. */
OVK_EXPORT int zradm_event_delete(zradm_handle* context, struct dbut_handle* db, long* count);
OVK_EXPORT int zradm_todo_delete(zradm_handle* context, struct dbut_handle* db, long* count);
/* The statistics of the database in directory (NULL: the configured one). */
OVK_EXPORT int zradm_db_print_summary(zradm_handle* context, struct dbut_handle* db,
                                      const char* directory);
OVK_EXPORT void zradm_reset_counts(zradm_handle* context);
OVK_EXPORT void zradm_print_counts(zradm_handle* context, int with_components);

/* ---- Import and export; doing and done are the words of the messages ("exporting",
 * "exported"). The content type follows from the file name. */

OVK_EXPORT int zradm_export_calendar_to_file(zradm_handle* context, struct dbut_handle* db,
                                             const char* file, const char* doing,
                                             const char* done);
/* An existing calendar keeps its components (keep non-zero) or is emptied; a missing
 * one is created, refusing double booking unless the user preference allows it. */
OVK_EXPORT int zradm_import_setup_calendar(zradm_handle* context, struct dbut_handle* db,
                                           int keep);
/* 1 when file reads as a calendar in the format its name gives; 0 (reported) when not. */
OVK_EXPORT int zradm_check_calendar_file(zradm_handle* context, const char* file);
OVK_EXPORT int zradm_import_calendar_from_file(zradm_handle* context, struct dbut_handle* db,
                                               const char* file, const char* doing,
                                               const char* done);
/* The calendar of the same id from the database in directory, in place of what the
 * calendar held (emptied, or made, only once that database gave it); the live database
 * is open again afterwards. */
OVK_EXPORT int zradm_import_calendar_from_dir(zradm_handle* context, struct dbut_handle* db,
                                              const char* directory, const char* doing,
                                              const char* done);

OVK_END_C

#endif
