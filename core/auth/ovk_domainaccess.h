/*
 * libdirlink: cross-domain reach under service.virtualdomain.scope ("all", "primary",
 * "select") and the domain-administrator tests. Conventions: ovk_vdom.h.
 *
 * Reach codes: 0 not reachable; 9 site administrator; 10 ordinary user; 1 a domain
 * of the "select" include list; with virtual domains off, the object's user type (0).
 */
#ifndef OVK_DOMAINACCESS_H
#define OVK_DOMAINACCESS_H

#include "array.h"
#include "ovk_api.h"
#include "ovk_directory.h"

OVK_BEGIN_C

#define OVK_SCOPE_ALL 5

#define OVK_USERTYPE_OTHER 8
#define OVK_USERTYPE_SITEADMIN 9
#define OVK_USERTYPE_USER 10
#define OVK_USERTYPE_ASK 11

typedef struct ovkDomainAccess {
  int scope;
  int virtualDomains; /* 100 on, 101 off */
  char ownDomain[129];
  int userType;
  array_t* includeList; /* of owned domain names */
  array_t* excludeList;
  int listsLoaded; /* 101 until loaded */
  int secondFlag;
} ovkDomainAccess;

OVK_EXPORT int ovkDomainAccess_prime(ovkDirectory* dir);
OVK_EXPORT ovkDomainAccess* ovkDomainAccess_new(const char* login, int type, int* err);
OVK_EXPORT void ovkDomainAccess_free(ovkDomainAccess** da);
OVK_EXPORT int ovkDomainAccess_init(ovkDomainAccess* da, const char* login, int type);
OVK_EXPORT void ovkDomainAccess_initClear(ovkDomainAccess* da);
OVK_EXPORT void ovkDomainAccess_set_UserType(ovkDomainAccess* da, const char* login, int type);
OVK_EXPORT void ovkDomainAccess_clear(ovkDomainAccess* da);
/* Loads the "select" lists; nothing is loaded (they stay empty). */
OVK_EXPORT int ovkDomainAccess_get_domain_lists(ovkDomainAccess* da);

OVK_EXPORT int ovkDomainAccess_scope_loginid(ovkDomainAccess* da, const char* otherLogin);
OVK_EXPORT int ovkDomainAccess_scope_calid(ovkDomainAccess* da, const char* calid);
OVK_EXPORT int ovkDomainAccess_loginid_access(const char* login, const char* otherLogin, int type);
OVK_EXPORT int ovkDomainAccess_calid_access(const char* login, const char* calid, int type);
OVK_EXPORT int ovkDomainAccess_loginid_access_repeat(ovkDomainAccess* da, const char* otherLogin);
OVK_EXPORT int ovkDomainAccess_calid_access_repeat(ovkDomainAccess* da, const char* calid);
OVK_EXPORT array_t* ovkDomainAccess_get_scope_include_list(const ovkDomainAccess* da);
OVK_EXPORT array_t* ovkDomainAccess_get_scope_exclude_list(const ovkDomainAccess* da);
OVK_EXPORT int ovkDomainAccess_compareDomains(const char* a, const char* b);

OVK_EXPORT int ovkDomainAccess_calid_domainAdmin_access(const char* login, const char* calid);
OVK_EXPORT int ovkDomainAccess_domainAdmin_access_lid_dom(const char* login, const char* domain);
OVK_EXPORT int ovkDomainAccess_domainAdmin_access_domdom(const char* d1, const char* d2);

OVK_END_C

#endif
