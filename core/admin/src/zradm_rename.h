/*
 * libstewardops: renaming calendar ids after the context's mapping table (old id to
 * "new id$"), in the property records of a database and in the directory entries
 * that refer to calendars; the calendar-lookup migration walk; the delete-log purge.
 * Conventions of zradm.h.
 *
 * The record operations work on the held calendar (read with reporting when none is
 * held) of a database utility handle whose secondary database is the target: they
 * write the changed record there and never change the live database. A failure to
 * write one record is printed on the error channel and in the error file and does not
 * stop a walk.
 */
#ifndef STEWARDOPS_ZRADM_RENAME_H
#define STEWARDOPS_ZRADM_RENAME_H

#include "zradm.h"

OVK_BEGIN_C

struct dbut_handle;

/* A new access-control entry text whose "who" part (the text before the first "^")
 * is replaced by its mapped id; NULL when the entry has no "^" or the part is not
 * mapped. Caller owns; release with free(). */
OVK_EXPORT char* zradm_acl_getAllocated_QualifiedAcl(zradm_handle* context, const char* entry);
/* Renames the held calendar's id (its base before the first ":"), primary owner,
 * other owners and access-control entries into the target: 0 only when no calendar
 * can be read, else 1. */
OVK_EXPORT int zradm_rename(zradm_handle* context, struct dbut_handle* db);
/* zradm_rename for every calendar of the live database; 1. */
OVK_EXPORT int zradm_rename_all(zradm_handle* context, struct dbut_handle* db);
/* The calendar-lookup migration of the held calendar, written into the target as its
 * result asks: 0 only when no calendar can be read, else 1. */
OVK_EXPORT int zradm_cldvd_migrate(zradm_handle* context, struct dbut_handle* db);
/* zradm_cldvd_migrate for every calendar of the live database; 1. */
OVK_EXPORT int zradm_cldvd_migrate_all(zradm_handle* context, struct dbut_handle* db);
/* Deletes the delete-log entries between the context's start and end times (an end
 * of 0 becomes the end of the current second and is stored): 1, or 0 (printed). */
OVK_EXPORT int zradm_purge_deletelog(zradm_handle* context, struct dbut_handle* db);

/* Rewrites, after the mapping table, the calendar references of every directory entry
 * that has a default calendar ("ovkCalendar"): 0 when the walk completed, 1 when the
 * directory of the hosted domains cannot be reached, another non-zero value when the
 * walk stopped on a directory failure. */
OVK_EXPORT int zradm_rename_in_ldap(zradm_handle* context);

OVK_END_C

#endif
