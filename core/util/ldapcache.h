/*
 * libcommonops: the LDAP-entry cache. Per user id, the attribute names and values last
 * committed for the user, kept in a Berkeley DB environment on local disk shared by
 * several processes (as the calendar-lookup cache of cldcache.h, whose codes it
 * shares, plus LDAPCACHE_E_NOATTRIBUTE). The process that initialises it with
 * start_threads 1 runs its checkpoint thread and its cleanup thread, which removes
 * entries at least local.ldap.cache.entryttl seconds old.
 *
 * Entries are keyed by the canonical login (the login as the login layer parses it,
 * in lower case), so "jo", "JO" and, with hosted domains, "jo@<default domain>" share
 * one entry. Reads never serve an entry that old. The read wrapper answers from an
 * entry only for attributes the entry holds, only when the entry holds the status
 * attributes (ovkStatus, inetUserStatus, inetResourceStatus) and none marks the user
 * inactive, deleted or removed, and only when the held attributes satisfy the caller's
 * filter; the status attributes themselves are always read from the directory, and so
 * is everything else: any filter other than equality tests, their negations and "&" of
 * them, and a DN asked of an entry whose DN is not known. Every failure of the cache
 * sends the read wrapper to the directory.
 *
 * Attribute names and values cross the interface as NULL-terminated arrays of heap
 * strings; a value array is parallel to its name array, one NULL-terminated list of
 * values per name. Arrays handed out belong to the caller and are released with
 * LdPool_AttrVals_Free (values) or by freeing every string and the array (names).
 */
#ifndef COMMONOPS_LDAPCACHE_H
#define COMMONOPS_LDAPCACHE_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "cldcache.h"
#include "ldappool.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define LDAPCACHE_E_NOATTRIBUTE (-10007)

/* As CldCacheInit; runs only when local.ldap.cache.enable is on (else *error and the
 * result are CLDCACHE_E_NOTENABLED). */
OVK_EXPORT int LdapCacheInit(int start_threads, int* error, const char* base_directory);
OVK_EXPORT void LdapCacheUninit(int ignored, int* error);
/* 0 with the entry's state when the user has an entry; CLDCACHE_E_NORECORD (state
 * too) when not; CLDCACHE_E_NOTENABLED, CLDCACHE_E_NOINSTANCE, 12. */
OVK_EXPORT int LdapCacheIsEntryInCache(const char* user_id, int* state);
/* 0 with state 0 when the user has an entry: *values receives one list per requested
 * name (names compared ignoring case; an empty list for a name the entry lacks), or
 * stays NULL when the entry holds no attributes. CLDCACHE_E_NORECORD (state too,
 * *values NULL) when the user has no entry; other codes as above. */
OVK_EXPORT int LdapCacheGetValues(const char* user_id, char** attribute_names, char**** values,
                                  int* state);
/* Stores a new entry for the user with the current time, the state and copies of the
 * names and values. The write transaction's result, 12, or the codes above. */
OVK_EXPORT int LdapCacheReplaceEntry(const char* user_id, char** attribute_names,
                                     char*** attribute_values, int state);
/* The same, keeping dn (the directory entry's DN, or NULL when not known) in the
 * entry: the DN the read wrapper hands out. */
OVK_EXPORT int LdapCacheReplaceEntryWithDn(const char* user_id, const char* dn,
                                           char** attribute_names, char*** attribute_values,
                                           int state);
/* Applies an LDAP modification list to the user's cached entry and writes it back
 * stamped with the current time and state: CLDCACHE_E_NORECORD when the user has no
 * entry, LDAPCACHE_E_NOATTRIBUTE (entry unchanged) when a deletion names an attribute
 * the entry lacks, else the write transaction's result. */
OVK_EXPORT int LdapCacheModifyEntry(const char* user_id, LDAPMod** modifications, int state);
/* Applies modifications to the arrays in place (names compared exactly): adds of new
 * values to existing attributes, deletions, replacements (appending an attribute the
 * arrays lack). 0, or LDAPCACHE_E_NOATTRIBUTE when a deletion names an attribute that
 * is not there (later modifications are not applied). 12 when memory runs out. */
OVK_EXPORT int parseLdapMod(LDAPMod** modifications, char*** attribute_names,
                            char**** attribute_values);
/* The attribute read through the cache: the cached values when the cache may answer
 * for user_id, these names and filter (see above; *dn, when dn is not NULL, receives a
 * copy of the entry's DN); otherwise LdPool_GetAttrVals_S with every argument passed
 * through. */
OVK_EXPORT int LdapCache_GetAttrVals_S(const char* user_id, LdPoolCtx* pool, const char* base_dn,
                                       int scope, const char* filter, char** attribute_names,
                                       int option1, int option2, char**** values, char** dn);
/* LdPool_Modify_S, then, when it succeeded and the cache is enabled, the cached entry
 * modified with LdapCacheModifyEntry(user_id, modifications, 0) and that result. */
OVK_EXPORT int LdapCache_Modify_S(const char* user_id, LdPoolCtx* pool, const char* dn,
                                  LDAPMod** modifications);
/* Walks the whole cache in one write transaction: operation 1 logs every entry,
 * operation 3 removes the entries at least the entry lifetime old. */
OVK_EXPORT int LdapCacheDbBatchOperation(int operation);

/* Serialisation as in cldcache.h, each growing the buffer by exactly what it needs:
 * 4-byte integers in network order, strings with their NUL (a single NUL for NULL),
 * and the attribute part of a record (count; per attribute its name, value count and
 * values). */
OVK_EXPORT int ldap_cache_SerializeUInt32(char** start, char** pos, char** last, uint32_t value);
OVK_EXPORT int ldap_cache_SerializeDateTime(char** start, char** pos, char** last, time_t value);
OVK_EXPORT int ldap_cache_SerializeCalString(char** start, char** pos, char** last,
                                             const char* value);
OVK_EXPORT int ldap_cache_SerializeCalAttributesAndValues(char** start, char** pos, char** last,
                                                          char** attribute_names,
                                                          char*** attribute_values);
OVK_EXPORT int ldap_cache_ResizeBuffer(char** start, char** pos, char** last, size_t size);
OVK_EXPORT void LdapCacheMD5Hash(const char* text, unsigned char digest[16]);

OVK_END_C

#endif
