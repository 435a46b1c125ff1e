/*
 * The store's operations on calendars held by another back-end server, over the DWP
 * client (dwpclient.h): one request each, answered with the records of the
 * serialised-data operation (sdop.h). The calendar query and search ask every
 * configured server and merge the answers.
 *
 * Results: 0; the client's codes (11003 short or corrupt reply, 11004 no pool, 11006
 * no value, 11007 no session, 11008 version refused); the pool's; 12; otherwise the
 * server's status. Values and lists handed out are the caller's.
 */
#ifndef ZRLEDGER_DWPOPS_H
#define ZRLEDGER_DWPOPS_H

#include <stdint.h>

#include "array.h"
#include "calprops.h"
#include "compquery.h"
#include "dbenv.h"
#include "deletelog.h"
#include "dwpclient.h"
#include "ovk_api.h"

OVK_BEGIN_C

OVK_EXPORT int cdwp_readcalprops(cdwp_ctx* ctx, const char* qualified, uint8_t key[16],
                                 char** value, uint32_t* length);
OVK_EXPORT int cdwp_deletecalprops(cdwp_ctx* ctx, const char* qualified, void* unused);
OVK_EXPORT int cdwp_writecalprops(cdwp_ctx* ctx, const char* qualified, uint32_t flags,
                                  const uint8_t key[16], const char* value, uint32_t length);
/* key: the 36-byte component key. */
OVK_EXPORT int cdwp_readcomponent(cdwp_ctx* ctx, const char* qualified, int todo,
                                  const CALDB_COMP_HASH* key, uint32_t flags, char** value,
                                  uint32_t* length);
OVK_EXPORT int cdwp_writecomponent(cdwp_ctx* ctx, CALDB_CALPROPS* cal, const char* qualified,
                                   CALDB_COMPONENT* component, uint32_t flags);
OVK_EXPORT int cdwp_deletecomponent(cdwp_ctx* ctx, const char* qualified, int todo,
                                    const char* uid, int32_t rid, uint32_t flags,
                                    CALDB_COMPONENT* component);
OVK_EXPORT int cdwp_querycomponents(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                                    const char* qualified, int query_id,
                                    CALDB_COMPQUERYDATA* query, array_t** out);
OVK_EXPORT int cdwp_querycalendars(DB_SUBSYSTEM* record, int query_id,
                                   CALDB_CALPROPS_QUERYDATA* query, array_t** out);
OVK_EXPORT int cdwp_searchcalprops(DB_SUBSYSTEM* record, const char* pattern, uint32_t flags,
                                   uint32_t option, uint32_t limit, array_t** out);
OVK_EXPORT int cdwp_querydeletelog(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal,
                                   const char* qualified, CALDB_DELETELOG_QUERYINFO* query,
                                   array_t** out);
OVK_EXPORT int cdwp_getservertime(DB_SUBSYSTEM* record, void* unused, const char* qualified,
                                  int32_t* out);

/* The store's remote reads into Berkeley DB records: value->data is a new buffer
 * (free()) and value->size its length; key of readcomponent: the 36-byte component
 * key. Not exported. */
int cdwp_store_readcalprops(DB_SUBSYSTEM* record, const char* qualified, uint8_t key[16],
                            DBT* value);
int cdwp_store_readcomponent(DB_SUBSYSTEM* record, const char* qualified, int todo,
                             const DBT* key, uint32_t flags, DBT* value);

/* List readers: a 32-bit big-endian count, then the records, each read only within
 * the bytes that remain. 0, or 12 (logged) when a record cannot be made or read; the
 * records read before stay in the list. */
OVK_EXPORT int cdwp_BuildComponentList(DB_SUBSYSTEM* record, CALDB_CALPROPS* cal, int type,
                                       const char* data, uint32_t length, array_t** out);
OVK_EXPORT int cdwp_BuildCalPropList(DB_SUBSYSTEM* record, const char* data, uint32_t length,
                                     array_t** list);
OVK_EXPORT int cdwp_BuildDeleteLogList(DB_SUBSYSTEM* record, const char* data, uint32_t length,
                                       array_t** list);

OVK_END_C

#endif
