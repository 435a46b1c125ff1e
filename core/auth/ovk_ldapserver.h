/*
 * libdirlink: the LDAP server objects: the authentication directory (kind 1,
 * local.authldap*) and the user/group directory (kind 2, local.ugldap*). Connecting
 * creates the process-wide connection pool of the settings used; searches, adds and
 * modifications go through it. Conventions: ovk_vdom.h.
 *
 * Entry lists are pointer arrays of ovkEntry*, owned by the caller and freed with
 * ovkLdapServer_freeEntryList. A search that finds nothing gives 0 and no list; a
 * directory error gives 155 and no list.
 */
#ifndef OVK_LDAPSERVER_H
#define OVK_LDAPSERVER_H

#include "array.h"
#include "ldappool.h"
#include "ovk_api.h"
#include "ovk_entry.h"
#include "ovk_searchinfo.h"

OVK_BEGIN_C

#define OVK_LDAP_AUTH 1
#define OVK_LDAP_USERGROUP 2
#define OVK_LDAP_CONNECT_FATAL 100

typedef struct ovkLdapServer {
  int kind;
  int connected;
  LdPoolCtx** poolSlot; /* the process-wide slot of the settings used */
} ovkLdapServer;

OVK_EXPORT ovkLdapServer* ovk_ldap_server_new(int kind);
/* 0 (kinds 1, 2), 104 (kind 3), 107 (other kinds), 101 (missing object). */
OVK_EXPORT int ovk_ldap_server_init(ovkLdapServer* s, int kind);
OVK_EXPORT void ovk_ldap_server_clear(ovkLdapServer* s);
OVK_EXPORT void ovk_ldap_server_free(ovkLdapServer** s);
OVK_EXPORT void ovk_ldap_server_ldappool_Exit(void);

/* Connects with retries (service.ldapretryinterval, service.ldapmaxretryinterval);
 * mode 100 ends the process (exit code 70) when the last attempt fails. A retry
 * interval of 0 or less makes a single attempt. */
OVK_EXPORT int ovk_ldap_server_connect(ovkLdapServer* s, int mode);
OVK_EXPORT int ovk_ldap_server_internal_connect(ovkLdapServer* s, int waited);
OVK_EXPORT LdPoolCtx* ovk_ldap_server_get_ldpool(const ovkLdapServer* s);

OVK_EXPORT int ovk_ldap_server_search(ovkLdapServer* s, const ovkLdapSearchInfo* search,
                                      array_t** list);
OVK_EXPORT int ovk_ldap_server_addEntry(ovkLdapServer* s, ovkEntry* entry);
OVK_EXPORT int ovk_ldap_server_modEntry(ovkLdapServer* s, ovkEntry* entry);
OVK_EXPORT int ovk_ldap_server_addEntryList(ovkLdapServer* s, array_t* list);
OVK_EXPORT void ovkLdapServer_freeEntryList(array_t** list);
OVK_EXPORT void ovk_ldap_server_freeEntryListProc(void* entry);
OVK_EXPORT array_t* ovk_ldap_server_getEntryList(LDAPMessage* result, int* rc);
/* The directory layer's code for an LDAP result code: 0 for success and for an entry
 * that does not exist (nothing found), 155 for every other error. */
OVK_EXPORT int ovk_ldap_server_ldapReturnToVDomReturn(int ldapCode);

OVK_END_C

#endif
