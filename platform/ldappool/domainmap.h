/*
 * The hosted-domain map: which hosted domains the directory holds, their entries,
 * namespaces (the subtree of a domain's users and groups) and attribute values.
 *
 * Two directory layouts:
 *   schema 1  a DC tree under the root: domain a.b is the entry dc=a,dc=b,<root> of
 *             class inetDomain, whose inetDomainBaseDN names its namespace;
 *   schema 2  organisations under the root: the entry of class organization whose
 *             vornPreferredDomain is the domain name is itself the namespace.
 * A domain's user subtree is "ou=People," followed by its namespace.
 *
 * The map reads the directory at each lookup (through its connection pool), so it
 * always answers from the directory's current state; it keeps no state besides its
 * settings and is safe to use from any thread. A located domain (DomainHandle) is a
 * snapshot of the domain's entry owned by the caller, released with
 * dmap_release_domain. Debug context arguments are accepted and not used.
 *
 * Error codes (the int out-parameters): 0 success, else a DMAP_ERR_ code.
 * Texts are malloc'ed unless a function says they are borrowed.
 */
#ifndef LDAPPOOL_DOMAINMAP_H
#define LDAPPOOL_DOMAINMAP_H

#include <stddef.h>

#include "ldappool.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define DMAP_LOOKUP_NAME 4 /* key: a DNS domain name */
#define DMAP_LOOKUP_DN 5   /* key: a namespace DN */

#define DMAP_BASEDN_NAMESPACE 1 /* the domain's namespace */
#define DMAP_BASEDN_USERS 2     /* the domain's user subtree */

#define DMAP_ERR_ARGUMENT 1
#define DMAP_ERR_NOT_FOUND 2
#define DMAP_ERR_LDAP 3
#define DMAP_ERR_NO_MEMORY 4
#define DMAP_ERR_NO_VALUE 5
#define DMAP_ERR_NO_ROOT 6

typedef struct DomainMap DomainMap;
typedef struct DomainHandle DomainHandle;

/* Settings of a map. The texts belong to the record: assign malloc'ed copies (or
 * NULL); dmap_free_parameters frees them. */
typedef struct dmap_parameters {
  LdPoolCtx* pool;    /* connection pool to read through; NULL: the map opens its own */
  int port;           /* for a pool of its own */
  char* host;         /* for a pool of its own */
  char* binddn;       /* for a pool of its own */
  char* bindcred;     /* for a pool of its own */
  int schema_version; /* 1, else schema 2 */
  char* root;         /* the DC tree root (schema 1) or the organisation root (schema 2) */
} dmap_parameters;

/* A zeroed record holding pool and schema version 1; NULL when out of memory. */
OVK_EXPORT dmap_parameters* dmap_initialize_parameters(LdPoolCtx* pool);
OVK_EXPORT void dmap_free_parameters(dmap_parameters* params);

/* A map over the settings (copied; params may be freed afterwards), or NULL when it
 * cannot be made: no root, no pool to be had, or the root not readable.
 * domainMap_err2string(0) then tells why. A pool given in the settings must outlive
 * the map. */
OVK_EXPORT DomainMap* dmap_initialize_domain_map(const dmap_parameters* params, void* debug);
OVK_EXPORT void dmap_dispose_domain_map(DomainMap* map, void* debug);

/* Constant text of an error code; code 0: why the process's last map initialisation
 * failed ("no error" when none did). Borrowed. */
OVK_EXPORT const char* domainMap_err2string(int code);

/* Locates the domain named by the first length bytes of name: 0 and *handle, else the
 * error code (also in *err when err is not NULL) and *handle NULL. */
OVK_EXPORT int dmap_locate_domain(DomainMap* map, const char* name, size_t length,
                                  DomainHandle** handle, void* debug, int* err);
/* Copies of the values of an attribute of the domain's entry (name compared ignoring
 * case): 0 with a NULL-terminated list in *values (freed with dmap_free_values) and
 * its length in *count when count is not NULL; DMAP_ERR_NO_VALUE and NULL when the
 * entry has none. index (the caller's map index) does not change the answer. */
OVK_EXPORT int dmap_get_values_copy(DomainHandle* domain, const char* attribute, char*** values,
                                    int* count, int index, void* debug);
OVK_EXPORT void dmap_free_values(char** values);
OVK_EXPORT void dmap_release_domain(DomainHandle* domain);
/* The domain's name, borrowed from the handle. */
OVK_EXPORT const char* dmap_get_canonical_name(DomainHandle* domain);

/* The base DN of the given kind (DMAP_BASEDN_) of the domain found by key (lookup
 * DMAP_LOOKUP_NAME or DMAP_LOOKUP_DN): a new text, or NULL with *err set. When handle
 * is not NULL it receives the located domain (NULL on failure), which the caller
 * releases. */
OVK_EXPORT char* verifypass_dmap_get_base_dn(DomainMap* map, int lookup, const char* key,
                                             DomainHandle** handle, int kind, int* err);
/* The values of an attribute of the domain found by key: 0 and a list for
 * dmap_free_values, else an error code and NULL. handle as above. reserved is not
 * used. */
OVK_EXPORT int verifypass_dmap_get_values(DomainMap* map, int lookup, const char* key,
                                          DomainHandle** handle, const char* attribute,
                                          int reserved, char*** values);

/* "dc=" label "," for each "."-separated label of domain, then root: a new text, or
 * NULL when an argument is missing or empty or a label is empty. Labels are escaped
 * as DN values (RFC 4514). */
OVK_EXPORT char* dns_to_domain_dn(const char* domain, const char* root);

OVK_END_C

#endif
