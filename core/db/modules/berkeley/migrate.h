/*
 * Copying the events, todos and scheduling-queue entries of a source store into a
 * target store while replacing calendar ids by a mapping (the tools' PLHashTable of
 * old id to "newid$..." strings, passed as struct hashtable_s). The target must hold
 * the calendar properties under the new ids already. Both stores are the caller's.
 */
#ifndef ZRLEDGER_MIGRATE_H
#define ZRLEDGER_MIGRATE_H

#include <prio.h>

#include "dbenv.h"

#ifdef __cplusplus
extern "C" {
#endif

struct hashtable_s;

/* Calendar-lookup and virtual-domain migration; with output given, a dry run that only
 * reports there. 0 when the scan completed; 12 when a record cannot be allocated or
 * the scheduling-queue cursor cannot be opened; a component cursor's error. */
int caldb_pvt_CldvdMigrate(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, struct hashtable_s* map,
                           PRFileDesc* output);
/* Renaming: an id base:suffix is renamed by its base and keeps its suffix; the target
 * is always written. Results as the migration's; the last argument is not used. */
int caldb_pvt_Rename(DB_SUBSYSTEM* source, DB_SUBSYSTEM* target, struct hashtable_s* map,
                     void* unused);

#ifdef __cplusplus
}
#endif

#endif
