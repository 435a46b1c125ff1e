/*
 * libstewardops: the calendar-lookup migration of the directory, for the held
 * calendar of the administration context. Conventions of zradm.h.
 */
#ifndef STEWARDOPS_ZRADM_MIGRATE_H
#define STEWARDOPS_ZRADM_MIGRATE_H

#include "zradm.h"

OVK_BEGIN_C

/* Brings the held calendar into calendar-lookup form (subscription switch not 0), or
 * rewrites the references of the user named by it (switch 0). With a dry-run file
 * only reports. 1 the record's calendar id changed, 2 kept with the directory
 * updated, 0 skipped or failed (always 0 for the subscription pass). */
OVK_EXPORT int zradm_ldap_cld_migration(zradm_handle* context);

OVK_END_C

#endif
