/*
 * libdirlink: LDAP search descriptions. A description is provided by the caller and
 * built from a search type, each standing for one question asked of the directory;
 * ovkLdapSearchInfo_free clears it without releasing its storage. Conventions:
 * ovk_vdom.h.
 *
 * Filters are built from templates whose placeholders take the arguments: "%s" the
 * first argument (templates 5, 7 and 9 only), "%U" the first, "%V" the second. Every
 * value is escaped as an RFC 4515 assertion value ("*", "(", ")", "\" written as
 * \2a, \28, \29, \5c), so an argument is always matched literally.
 */
#ifndef OVK_SEARCHINFO_H
#define OVK_SEARCHINFO_H

#include "ovk_api.h"

OVK_BEGIN_C

/* Search types. */
#define OVK_SEARCH_DC_DOMAIN 2          /* the DC node of a domain (base: the domain name) */
#define OVK_SEARCH_DC_ALL_DOMAINS 4     /* every DC tree domain */
#define OVK_SEARCH_DC_BY_BASEDN 6       /* the DC domain whose namespace is the argument */
#define OVK_SEARCH_DC_IN_OTHER_BASEDN 8 /* DC domains whose namespace ends with it */
#define OVK_SEARCH_SCHEMA2_DOMAIN 10    /* organisations whose preferred domain is it */
#define OVK_SEARCH_DN 12                /* the entry at the base */
#define OVK_SEARCH_AUTH 13              /* a user by uid, the domain's filter */

#define OVK_FILTER_MAX 256

typedef struct ovkLdapSearchInfo {
  int searchType;
  int filterTemplate;
  char* filter; /* owned */
  char* baseDn; /* owned */
  char* login;  /* owned */
  char** returnAttributes; /* borrowed; NULL: all */
  int scope;     /* LDAP_SCOPE_BASE 0 or LDAP_SCOPE_SUBTREE 2 */
  int sizeLimit; /* 0: none */
} ovkLdapSearchInfo;

OVK_EXPORT extern const char* const s_ovkLdapFilter_dcDomain;
OVK_EXPORT extern const char* const s_ovkLdapFilter_dcAllDoms;
OVK_EXPORT extern const char* const s_ovkLdapFilter_dcDomainByInetBaseDn;
OVK_EXPORT extern const char* const s_ovkLdapFilter_dcDomainInOtherBaseDn;
OVK_EXPORT extern const char* const s_ovkLdapFilter_domainSchema2;
OVK_EXPORT extern const char* const s_ovkLdapFilter_dn;
OVK_EXPORT extern const char* const s_ovkLdapFilter_auth;

/* attrs: NULL-terminated, borrowed; args: NULL-terminated values for the template. */
OVK_EXPORT int ovkLdapSearchInfo_init(ovkLdapSearchInfo* si, int type, const char* base,
                                      char** attrs, char** args);
OVK_EXPORT int ovkLdapSearchInfo_initWithLogin(ovkLdapSearchInfo* si, int type,
                                               const char* login, char** attrs, char** args);
OVK_EXPORT int ovkLdapSearchInfo_reInit(ovkLdapSearchInfo* si, int type, const char* base,
                                        char** attrs, char** args);
OVK_EXPORT int ovkLdapSearchInfo_reInitWithLogin(ovkLdapSearchInfo* si, int type,
                                                 const char* login, char** attrs, char** args);
OVK_EXPORT void ovkLdapSearchInfo_clear(ovkLdapSearchInfo* si);
OVK_EXPORT void ovkLdapSearchInfo_free(ovkLdapSearchInfo** si);

OVK_EXPORT int ovkLdapSearchInfo_setSearchType(ovkLdapSearchInfo* si, int type);
OVK_EXPORT int ovkLdapSearchInfo_setBaseDn(ovkLdapSearchInfo* si, const char* base);
OVK_EXPORT int ovkLdapSearchInfo_setBaseDnWithLogin(ovkLdapSearchInfo* si, const char* login);
OVK_EXPORT int ovkLdapSearchInfo_setReturnAttributes(ovkLdapSearchInfo* si, char** attrs);
OVK_EXPORT void ovkLdapSearchInfo_setScope(ovkLdapSearchInfo* si);
OVK_EXPORT int ovkLdapSearchInfo_setFilter(ovkLdapSearchInfo* si, int type, char** args);
OVK_EXPORT int ovkLdapSearchInfo_makeFilter(ovkLdapSearchInfo* si, int filterTemplate,
                                            char** args);

OVK_EXPORT const char* ovkLdapSearchInfo_getSBase(const ovkLdapSearchInfo* si);
OVK_EXPORT const char* ovkLdapSearchInfo_getFilter(const ovkLdapSearchInfo* si);
OVK_EXPORT char** ovkLdapSearchInfo_getReturnAttrs(const ovkLdapSearchInfo* si);

/* The template text (borrowed from the configuration or constant; for template 14 a
 * text that stays valid until the next call on the same thread); NULL for an unknown
 * template. */
OVK_EXPORT const char* ovk_vdom_get_ldapFilterTemplate(int filterTemplate, const char* login);
OVK_EXPORT void ovkLdapSearchInfo_createDCBaseDn(ovkLdapSearchInfo* si, const char* domain);
/* New text: "dc=" label "," per label, then service.dcroot; NULL when virtual domains
 * are off, the root is unset or domain holds ",". */
OVK_EXPORT char* ovkLdapSearchInfo_util_DnFromDns(const char* domain);

/* The value of a placeholder (borrowed from args) or NULL; 150 in *err when args is
 * missing or empty. */
OVK_EXPORT const char* ovkLdapSearchInfo_getFilterArgSType(int filterTemplate, char** args,
                                                           int index, int* err);
OVK_EXPORT const char* ovkLdapSearchInfo_getFilterArgUType(int filterTemplate, char** args,
                                                           int index, int* err);
OVK_EXPORT const char* ovkLdapSearchInfo_getFilterArgVType(int filterTemplate, char** args,
                                                           int index, int* err);

OVK_END_C

#endif
