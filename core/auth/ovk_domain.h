/*
 * libdirlink: domain objects: a hosted domain's name, namespace DN and, on demand,
 * its preference attributes, cached in the object. Without virtual domains there is
 * one implicit domain whose namespace is local.ugldapbasedn. Conventions: ovk_vdom.h.
 * Names and namespace DNs longer than OVK_DOMAIN_MAX characters are refused with -1.
 */
#ifndef OVK_DOMAIN_H
#define OVK_DOMAIN_H

#include "domainmap.h"
#include "ovk_api.h"
#include "ovk_attribute.h"
#include "ovk_entry.h"

OVK_BEGIN_C

#define OVK_DOMAIN_MAX 127

struct ovkDirectory;

typedef struct ovkDomain {
  char name[OVK_DOMAIN_MAX + 1];
  char nameSpaceDn[OVK_DOMAIN_MAX + 1];
  char* pName;        /* NULL in legacy mode */
  char* pNameSpaceDn; /* NULL when no DN is known */
  ovkEntry attributeCache; /* type 1, keyed by preference index */
  DomainMap* domainMap;
  int virtualDomainMode;
} ovkDomain;

OVK_EXPORT ovkDomain* ovkDomain_new(const char* name, struct ovkDirectory* dir, int* err);
OVK_EXPORT ovkDomain* ovkDomain_new_byLogin(const char* login, struct ovkDirectory* dir,
                                            int* err);
OVK_EXPORT int ovkDomain_init(ovkDomain* d, const char* name, struct ovkDirectory* dir);
OVK_EXPORT int ovkDomain_init_byLogin(ovkDomain* d, const char* login, struct ovkDirectory* dir);
OVK_EXPORT int ovkDomain_reInit(ovkDomain* d, const char* name, struct ovkDirectory* dir);
OVK_EXPORT int ovkDomain_reInit_byLogin(ovkDomain* d, const char* login,
                                        struct ovkDirectory* dir);
OVK_EXPORT int ovkDomain_baseInit_legacy(ovkDomain* d, const char* name,
                                         struct ovkDirectory* dir);
OVK_EXPORT int ovkDomain_baseInit_virtDom(ovkDomain* d, const char* name,
                                          struct ovkDirectory* dir);
OVK_EXPORT void ovkDomain_clear(ovkDomain* d);
OVK_EXPORT void ovkDomain_free(ovkDomain** d);

OVK_EXPORT const char* ovkDomain_getDomainName(const ovkDomain* d);
OVK_EXPORT const char* ovkDomain_getNameSpaceDn(const ovkDomain* d);
OVK_EXPORT int ovkDomain_virtualDomainMode(const ovkDomain* d);
OVK_EXPORT int ovkDomain_compareName(const ovkDomain* a, const ovkDomain* b);

/* The attribute of preference row i, owned by the domain object; NULL with *err. */
OVK_EXPORT ovkAttribute* ovkDomain_getAttribute(ovkDomain* d, int i, int* err);
OVK_EXPORT const char* ovkDomain_getAttributeFirstValue(ovkDomain* d, int i, int* err);
OVK_EXPORT ovkAttribute* ovkDomain_addAttribute_byLookup(ovkDomain* d, int i, int* err);
OVK_EXPORT ovkAttribute* ovkDomain_addSearchOsiDns(ovkDomain* d, int* err);

OVK_END_C

#endif
