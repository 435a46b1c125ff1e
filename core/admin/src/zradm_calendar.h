/*
 * libstewardops: calendar operations of the administration context on a database
 * handle of the database utility layer whose database is open: the held property
 * record, property records read into a caller's variable, and creating, writing,
 * deleting, enabling and disabling the context's calendar. Conventions of zradm.h.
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
OVK_EXPORT int zradm_cal_enable_calid(zradm_handle* context, struct dbut_handle* db);
OVK_EXPORT int zradm_cal_disable_calid(zradm_handle* context, struct dbut_handle* db);

OVK_END_C

#endif
