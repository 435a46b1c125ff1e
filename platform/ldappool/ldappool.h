/*
 * libldappool: pools of bound LDAP connections over the OpenLDAP client library.
 *
 * Conventions: every operation returns 0 or an LDAP result code (LDAP_SERVER_DOWN
 * when no connection can be had). A pool is thread-safe: each operation checks a
 * connection out, uses it alone and returns it; a connection lost under an operation
 * is replaced (connect and simple bind again) and the operation retried, up to the
 * pool's retry count. A NULL pool means the process's default pool: the oldest pool
 * still open.
 *
 * What the operations hand out is the LDAP library's own: search results are freed
 * with ldap_msgfree, DNs and attribute names with ldap_memfree, value lists with
 * ldap_value_free / ldap_value_free_len, an attribute position with ber_free(pos, 0).
 * The result-walking operations need no pool and may run on any thread. Exceptions:
 * LdPool_GetAttrVals_S hands out plain C allocations (free(), or LdPool_AttrVals_Free).
 */
#ifndef LDAPPOOL_H
#define LDAPPOOL_H

#include <ldap.h>

#include "ovk_api.h"

OVK_BEGIN_C

typedef struct LdPoolCtx LdPoolCtx;

/*
 * Opens a pool and its first `initial` connections (each bound with binddn and
 * bindcred; a NULL or empty binddn binds nothing, i.e. anonymous) to host, which is
 * one or more blank-separated host names, host:port pairs or ldap:// URLs; port
 * applies to names without one. At most `maximum` connections are open at once.
 *   basedn      the callers' search base; not used by the pool; may be NULL
 *   reserved    must be NULL
 *   timelimit   server time limit of each search, seconds; <= 0 none
 *   nettimeout  time limit for making a connection, seconds; <= 0 the library's
 *   waitlimit   time an operation waits for a free connection, seconds; <= 0 no limit
 *   retries     attempts of one operation when its connection is lost (at least 1)
 *   version     LDAP protocol version (2 or 3)
 *   referrals   1 follow referrals, 0 return them
 * On 0 *out receives the pool; on failure *out is unchanged and the result is the
 * LDAP code of the first connection's failure (LDAP_PARAM_ERROR for bad arguments).
 */
OVK_EXPORT int LdPoolCtx_New(const char* binddn, const char* bindcred, const char* host,
                             const char* basedn, const char* reserved, int port, int initial,
                             int maximum, int timelimit, int nettimeout, int waitlimit,
                             int retries, int version, int referrals, LdPoolCtx** out);
/* Closes every connection and frees the pool; NULL does nothing. No operation may be
 * running on the pool. */
OVK_EXPORT void LdPoolCtx_Delete(LdPoolCtx* pool);

/* ---- Operations (each on one pooled connection) ------------------------ */

/* Synchronous search; *result receives the answer on 0 and NULL on any error.
 * timeout NULL: the pool's time limit. sizelimit 0: none. */
OVK_EXPORT int LdPool_Search_Ext_S(LdPoolCtx* pool, const char* base, int scope,
                                   const char* filter, char** attrs, int attrsonly,
                                   LDAPControl** serverctrls, LDAPControl** clientctrls,
                                   struct timeval* timeout, int sizelimit, LDAPMessage** result);
OVK_EXPORT int LdPool_Search_S(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                               char** attrs, int attrsonly, LDAPMessage** result);
OVK_EXPORT int LdPool_Add_S(LdPoolCtx* pool, const char* dn, LDAPMod** mods);
OVK_EXPORT int LdPool_Modify_S(LdPoolCtx* pool, const char* dn, LDAPMod** mods);
OVK_EXPORT int LdPool_Delete_S(LdPoolCtx* pool, const char* dn);
/* LDAP_COMPARE_TRUE (6) when the entry holds the value, LDAP_COMPARE_FALSE (5) when
 * not, else an error code. */
OVK_EXPORT int LdPool_Compare_S(LdPoolCtx* pool, const char* dn, const char* attr,
                                const char* value);

/*
 * The values of each of attrs (NULL-terminated) in the first entry that the search
 * finds: *values receives a NULL-terminated array holding, per name in order, a
 * NULL-terminated list of copies (an empty list for a name without values); dn, when
 * not NULL, receives a copy of the entry's DN. All of it is malloc'ed: release values
 * with LdPool_AttrVals_Free and dn with free(). attrsonly and sizelimit as in the
 * search. LDAP_NO_RESULTS_RETURNED when nothing matched; on any error the outputs are
 * NULL.
 */
OVK_EXPORT int LdPool_GetAttrVals_S(LdPoolCtx* pool, const char* base, int scope,
                                    const char* filter, char** attrs, int attrsonly,
                                    int sizelimit, char**** values, char** dn);
/* Frees an array of value lists: every text, every list and the array (free()); the
 * array ends at its first NULL slot. NULL does nothing. */
OVK_EXPORT void LdPool_AttrVals_Free(char*** values);

/* ---- Walking a search result (no pool needed) ---------------------------- */

OVK_EXPORT int LdPool_Count_Entries(LDAPMessage* result, int* count);
/* *entry receives the first / next entry, or NULL at the end (still 0). */
OVK_EXPORT int LdPool_First_Entry(LDAPMessage* result, LDAPMessage** entry);
OVK_EXPORT int LdPool_Next_Entry(LDAPMessage* entry, LDAPMessage** next);
/* *dn: the entry's DN, freed with ldap_memfree. */
OVK_EXPORT int LdPool_Get_DN(LDAPMessage* entry, char** dn);
/* *attribute: the first / next attribute name (ldap_memfree), NULL at the end; the
 * position is released by the caller with ber_free(position, 0) after the walk. */
OVK_EXPORT int LdPool_First_Attribute(LDAPMessage* entry, BerElement** position,
                                      char** attribute);
OVK_EXPORT int LdPool_Next_Attribute(LDAPMessage* entry, BerElement* position,
                                     char** attribute);
/* *values: the attribute's values (ldap_value_free / ldap_value_free_len);
 * LDAP_NO_SUCH_ATTRIBUTE and NULL when the entry has none. */
OVK_EXPORT int LdPool_Get_Values(LDAPMessage* entry, const char* attribute, char*** values);
OVK_EXPORT int LdPool_Get_Values_Len(LDAPMessage* entry, const char* attribute,
                                     struct berval*** values);

OVK_END_C

#endif
