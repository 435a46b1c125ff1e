/*
 * libdirlink: domain preferences. The constant table of the 59 settings a hosted
 * domain may carry in its directory entry, and the lookups that read a preference for
 * a domain, the domain of a login or the domain of a calendar id, falling back to the
 * configuration key of the same meaning when the domain does not set it (not while
 * the admin-tool switch is on). Conventions: ovk_vdom.h.
 */
#ifndef OVK_DOMAINPREFS_H
#define OVK_DOMAINPREFS_H

#include "ovk_api.h"
#include "ovk_directory.h"

OVK_BEGIN_C

#define OVK_PREF_COUNT 59

#define OVK_PREF_TYPE_STRING 0
#define OVK_PREF_TYPE_INT 1
#define OVK_PREF_TYPE_SWITCH 2

#define OVK_PREF_ORIGIN_VALUE 3    /* the attribute's first value */
#define OVK_PREF_ORIGIN_EXTENDED 4 /* an item name=value of ovkExtendedDomainPrefs */
#define OVK_PREF_ORIGIN_RIGHTS 5   /* a bit of the number in ovkAllowRights */
#define OVK_PREF_ORIGIN_MULTI 6    /* read through the domain object */
#define OVK_PREF_ORIGIN_COMPUTED 7 /* computed by the domain object */

/* Rows used by name in the code. */
#define OVK_PREF_ANONYMOUS_LOGIN 20
#define OVK_PREF_FILTER_PRIVATE_EVENTS 26
#define OVK_PREF_CALMASTER_UID 32
#define OVK_PREF_ALLOW_PROXY_LOGIN 34
#define OVK_PREF_SEARCH_DOMAIN_NAMES 55
#define OVK_PREF_SEARCH_OSI_DNS 56
#define OVK_PREF_OBJECTCLASS 57
#define OVK_PREF_AUTHFILTER 58

typedef struct ovkVdomDomainPreference {
  const char* friendlyName;
  const char* ldapName;
  const char* configName;
  int type;
  int origin;
  unsigned int bit;
} ovkVdomDomainPreference;

/* 59 rows, then an end row whose columns are all empty. */
OVK_EXPORT extern const ovkVdomDomainPreference ovkVdomDomainPreferences[];
/* ovkDWPHost, ovkDWPBackEndHosts, ovkDomainNames, then NULL. */
OVK_EXPORT extern const char* const ovkVdomDomainAttrNames[];

/* Table accessors; an index outside 0-58 gives NULL, 8, 8 and 0. */
OVK_EXPORT const char* ovk_vdom_get_pref_friendly_name(int i);
OVK_EXPORT const char* ovk_vdom_get_pref_ldap_name(int i);
OVK_EXPORT const char* ovk_vdom_get_pref_ovkconf_name(int i);
OVK_EXPORT int ovk_vdom_get_pref_type(int i);
OVK_EXPORT int ovk_vdom_get_pref_origin(int i);
OVK_EXPORT unsigned int ovk_vdom_get_pref_bit(int i);
/* The first row whose friendly name begins with name (ignoring case); 59 for none. */
OVK_EXPORT int ovk_vdom_get_pref_id(const char* name);
OVK_EXPORT const char* ovk_vdom_get_pref_friendly_name_by_prefname(const char* name);
OVK_EXPORT const char* ovk_vdom_get_pref_ldap_name_by_prefname(const char* name);
OVK_EXPORT const char* ovk_vdom_get_pref_ovkconf_name_by_prefname(const char* name);
OVK_EXPORT int ovk_vdom_get_pref_type_by_prefname(const char* name);
OVK_EXPORT int ovk_vdom_get_pref_origin_by_prefname(const char* name);
OVK_EXPORT unsigned int ovk_vdom_get_pref_bit_by_prefname(const char* name);
OVK_EXPORT const char* ovk_vdom_get_domainAttributeName(int i);

/* The preference text (new text) or NULL. */
OVK_EXPORT char* ovk_directory_get_domain_string_domain(ovkDirectory* dir, const char* domain,
                                                        int i);
OVK_EXPORT char* ovk_directory_get_domain_string_login(ovkDirectory* dir, const char* login,
                                                       int i);
OVK_EXPORT char* ovk_directory_get_domain_string_calid(ovkDirectory* dir, const char* calid,
                                                       int i);

/* String lookups: a new text, or def itself (not a copy) when nothing is found; NULL
 * when row i is not a string. */
OVK_EXPORT char* ovk_directory_get_domain_pref_string_login(ovkDirectory* dir, const char* login,
                                                            int i, char* def);
OVK_EXPORT char* ovk_directory_get_domain_pref_string_calid(ovkDirectory* dir, const char* calid,
                                                            int i, char* def);
OVK_EXPORT char* ovk_directory_get_domain_pref_string_domain(ovkDirectory* dir,
                                                             const char* domain, int i,
                                                             char* def);
/* Integer lookups: atoi of the text, def when nothing is found; 0 for a row of
 * another type. */
OVK_EXPORT int ovk_directory_get_domain_pref_int_login(ovkDirectory* dir, const char* login,
                                                       int i, int def);
OVK_EXPORT int ovk_directory_get_domain_pref_int_calid(ovkDirectory* dir, const char* calid,
                                                       int i, int def);
OVK_EXPORT int ovk_directory_get_domain_pref_int_domain(ovkDirectory* dir, const char* domain,
                                                        int i, int def);
/* Switch lookups: 1 when the text begins with y or Y, else 0; def when nothing is
 * found; 0 for a row of another type. */
OVK_EXPORT int ovk_directory_get_domain_pref_switch_login(ovkDirectory* dir, const char* login,
                                                          int i, int def);
OVK_EXPORT int ovk_directory_get_domain_pref_switch_calid(ovkDirectory* dir, const char* calid,
                                                          int i, int def);
OVK_EXPORT int ovk_directory_get_domain_pref_switch_domain(ovkDirectory* dir,
                                                           const char* domain, int i, int def);

OVK_EXPORT int ovk_directory_get_login_allowAnon(ovkDirectory* dir, const char* login);
OVK_EXPORT int ovk_directory_get_login_allowProxy(ovkDirectory* dir, const char* login);

OVK_END_C

#endif
