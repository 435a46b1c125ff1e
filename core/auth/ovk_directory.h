/*
 * libdirlink: the directory object, a process's handle on the LDAP directory: the
 * directory settings, the LDAP server object and, with hosted (virtual) domains, the
 * hosted-domain map. Conventions: ovk_vdom.h.
 *
 * A serving process creates one preferences directory at start-up
 * (ovk_directory_new(3, 6, map)), registers it with ovk_directory_set_pref_global and
 * frees it at shut-down; the registration is a plain pointer written before worker
 * threads exist. Creation ends the process (exit code 70) when the directory cannot be
 * reached within the retry time or the domain map cannot be built.
 */
#ifndef OVK_DIRECTORY_H
#define OVK_DIRECTORY_H

#include "array.h"
#include "domainmap.h"
#include "ldappool.h"
#include "ovk_api.h"
#include "ovk_domain.h"
#include "ovk_ldapserver.h"
#include "ovk_loginid.h"

OVK_BEGIN_C

#define OVK_DIRECTORY_AUTH 5
#define OVK_DIRECTORY_PREF 6
#define OVK_SCOPE_PRIMARY 6
#define OVK_SCOPE_SELECT 7

typedef struct ovkDirectory ovkDirectory;
typedef int (*ovkDirectoryInitFn)(ovkDirectory* dir, DomainMap* map);

struct ovkDirectory {
  int tag;
  int kind;           /* 5 authentication directory, else preferences directory */
  int virtualDomains; /* service.virtualdomain.support */
  int scope;          /* 7 "select", else 6 */
  char* ugBaseDn;     /* owned: local.ugldapbasedn */
  char* dcRoot;       /* owned: service.dcroot */
  char* defaultDomain; /* owned: service.defaultdomain */
  char* siteAdmin;    /* owned: service.siteadmin.userid */
  int ownsDomainMap;
  DomainMap* domainMap;
  int schemaVersion;  /* 1, 2, or 0 without virtual domains */
  int domainMapIndex;
  char* schema2Root;  /* owned: service.schema2root (schema 2) */
  ovkLdapServer ldapServer;
  char hostName[1024];
  ovkDirectoryInitFn initialise;
};

/* ---- Life cycle ------------------------------------------------------------ */

OVK_EXPORT ovkDirectory* ovk_directory_new(int tag, int kind, DomainMap* map);
OVK_EXPORT int ovk_directory_init(ovkDirectory* dir, int tag, int kind, DomainMap* map);
OVK_EXPORT void ovk_directory_clear(ovkDirectory* dir);
OVK_EXPORT void ovk_directory_free(ovkDirectory** dir);
OVK_EXPORT int ovk_directory_set_virtFuncs(ovkDirectory* dir);
OVK_EXPORT int vf_ovk_directory_init_pref(ovkDirectory* dir, DomainMap* map);
/* map is not used: an authentication directory always builds its own. */
OVK_EXPORT int vf_ovk_directory_init_auth(ovkDirectory* dir, DomainMap* map);
OVK_EXPORT int ovk_directory_get_config(ovkDirectory* dir);
OVK_EXPORT int ovk_directory_config_refresh(ovkDirectory* dir);
OVK_EXPORT int ovk_directory_same_prefauth_ldap(void);
OVK_EXPORT int ovk_directory_set_dmap(ovkDirectory* dir);

/* ---- Process-wide objects --------------------------------------------------- */

OVK_EXPORT void ovk_directory_set_pref_global(ovkDirectory* dir);
OVK_EXPORT ovkDirectory* ovk_directory_get_pref_global(void);
OVK_EXPORT void ovk_directory_set_auth_global(ovkDirectory* dir);
OVK_EXPORT ovkDirectory* ovk_directory_get_auth_global(void);
OVK_EXPORT void ovk_directory_cache_refresh(void);
OVK_EXPORT void* ovk_directory_set_adminTool_switch_on(void* x);
OVK_EXPORT void* ovk_directory_set_adminTool_switch_off(void* x);

/* ---- Accessors ----------------------------------------------------------------- */

OVK_EXPORT int ovk_directory_type(const ovkDirectory* dir);
OVK_EXPORT int ovk_directory_is_virtual_domain(const ovkDirectory* dir);
OVK_EXPORT const char* ovk_directory_get_dcroot(const ovkDirectory* dir);
OVK_EXPORT LdPoolCtx* ovk_directory_get_ldapPool(const ovkDirectory* dir);

/* ---- Administrators -------------------------------------------------------------- */

OVK_EXPORT int ovk_directory_compare_logins(const char* a, const char* b);
OVK_EXPORT int ovk_directory_login_is_site_admin(const char* login);
OVK_EXPORT int ovk_directory_login_is_administrator(const char* login);

/* ---- Base DNs of user entries (new texts) -------------------------------------- */

OVK_EXPORT char* ovk_directory_get_domain_osiDn(ovkDirectory* dir, const char* domain, int* err);
OVK_EXPORT char* ovk_directory_get_ovkLogin_osiDn(ovkDirectory* dir, const ovkLoginId* loginId,
                                                  int* err);
OVK_EXPORT char* ovk_directory_get_user_osiDn(ovkDirectory* dir, const char* loginText, int* err);
OVK_EXPORT char* ovk_directory_get_dcdn_domain(ovkDirectory* dir, const char* domain);
/* 1 when a hosted domain owns userDn (*domainHandle: the domain, released by the caller
 * with dmap_release_domain), else 0. */
OVK_EXPORT int ovk_directory_get_domain_entry_by_userdn(ovkDirectory* dir, const char* userDn,
                                                        DomainHandle** domainHandle, int* err);

/* ---- Domains of a login ------------------------------------------------------------ */

/* A pointer array of ovkDomain*, freed with ovk_directory_domain_list_free. */
OVK_EXPORT array_t* ovk_directory_get_domain_search_byLogin(ovkDirectory* dir, const char* login,
                                                            int* err);
OVK_EXPORT void ovk_directory_domain_list_free(array_t** list);
OVK_EXPORT ovkDomain* ovkDirectory_getDomain_byDomainDn(ovkDirectory* dir, const char* domainName,
                                                        int* err);
OVK_EXPORT ovkDomain* ovkDirectory_getDomain_byLoginId(ovkDirectory* dir, const char* login,
                                                       int* err);
OVK_EXPORT int ovk_directory_domainIsCalendarEnabled(ovkDirectory* dir, const char* login,
                                                     const char* domainName);

OVK_END_C

#endif
