/*
 * libgrantlist: opening a calendar with an access check, and the double-booking
 * test of new or changed components.
 *
 * Conventions: results are 0 or an access or store code (28 denied, 34 calendar
 * closed to non-administrators, 52 no place for the result, 53 no calendar
 * properties, 11000-11999 remote-access errors). On success *out holds the calendar's
 * properties, which the caller frees with caldb_FreeCalProps; on failure *out is
 * NULL. extra is the caller's further identities (a string array, or NULL), handed
 * to the access check unchanged. Nothing here keeps state or takes a lock.
 */
#ifndef GRANTLIST_H
#define GRANTLIST_H

#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Reads the calendar's properties and checks rights (ACL_RIGHT_* mask) in scope.
 * Store errors of the remote-access range pass through; any other read failure, and
 * a NULL calendar id, give 53. */
OVK_EXPORT int acl_openCalendar_and_checkaccess(void* db, const char* calid, const char* login,
                                                const array_t* extra, uint32_t rights, int scope,
                                                int admin_check, CALDB_CALPROPS** out);
/* The same with the rights and scope of an access command (acl_misc_get_flags). */
OVK_EXPORT int acl_openCalendar_and_checkaccess_command(void* db, const char* calid,
                                                        const char* login, const array_t* extra,
                                                        int command, int admin_check,
                                                        CALDB_CALPROPS** out);
/* Access command 1 (write components); method and owner flag have no effect. Every
 * read failure gives 53. */
OVK_EXPORT int acl_openCalendar_and_checkaccess_store_method_command(
    void* db, const char* calid, const char* login, const array_t* extra, uint32_t method,
    int admin_check, CALDB_CALPROPS** out, int owner_flag);
/* Access command 2 (delete components). Every read failure gives 53. */
OVK_EXPORT int acl_openCalendar_and_checkaccess_delete_method_command(
    void* db, const char* calid, const char* login, const array_t* extra, int admin_check,
    CALDB_CALPROPS** out);

/* 1 when the calendar refuses double bookings, check is non-zero and a component of
 * components (CALDB_COMPONENT*) that is not transparent overlaps a stored event of
 * another uid; else 0. With conflicts given, *conflicts first receives a new empty
 * array (the caller deletes it with array_delete; its elements are values) to
 * which the start time of every conflicting component is appended as a value. Failed
 * queries count as no conflict. */
OVK_EXPORT int acl_isDoubleBooked(CALDB_CALPROPS* calprops, const array_t* components, int check,
                                  array_t** conflicts);

OVK_END_C

#endif
