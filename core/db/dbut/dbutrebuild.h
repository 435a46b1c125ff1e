/*
 * libstoretools: copying the calendar database into a second database while changing
 * it — renaming calendar ids and the calendar-lookup and virtual-domain migration into
 * the handle's secondary database, the rebuilds of calendar properties from components
 * and of components from calendar properties, and the consistency check. The copying
 * is the store's; these open and close the two databases around it and report on the
 * output stream (NULL: standard output). Directories are created owner-only.
 */
#ifndef DBUTREBUILD_H
#define DBUTREBUILD_H

#include <prio.h>

#include "dbut.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct hashtable_s;

/* Creates directory (NULL: "MigratedDB"), empties the database there and opens a new
 * one as the handle's secondary database (left open until dbut_CmdCloseDB). 1, or 0
 * (reported). */
OVK_EXPORT int dbut_cldvd_migrate_open_target(dbut_handle* handle, const char* directory);
/* Renames the default database into the secondary one by the mapping (the tools'
 * table of old id to "new id$"): 1 when the rename succeeded and the source closed,
 * else 0. An old on-disk version or a version mismatch ends the process. */
OVK_EXPORT int dbut_rename(dbut_handle* handle, struct hashtable_s* map, int renaming);
/* Migrates the default database into the secondary one; with output, a dry run that
 * reports there. 1 once the source is closed again, 0 when it cannot be opened or
 * closed; the migration's own result does not change it. */
OVK_EXPORT int dbut_cldvd_migrate_update_db(dbut_handle* handle, struct hashtable_s* map,
                                            PRFileDesc* output);
/* Rebuild of calendar properties from components (with the scheduling queue when
 * asked) into target_dir (NULL: "temp"), of components from calendar properties, and
 * the check (in a "purge" directory it removes again): 0; -1 the directory cannot be
 * created; -2 a database cannot be opened; -3 the source cannot be closed. */
OVK_EXPORT int dbut_RecoverCalProps(const char* source_home, const char* target_dir,
                                    PRFileDesc* output, int with_scheduling);
OVK_EXPORT int dbut_RecoverComponents(const char* source_home, const char* target_dir,
                                      PRFileDesc* output);
OVK_EXPORT int dbut_RecoverConsistencyCheck(const char* source_home, PRFileDesc* output);

OVK_END_C

#endif
