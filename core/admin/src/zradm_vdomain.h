/*
 * libstewardops: virtual-domain support of the administration context. Names of the
 * form name "@" domain, the base DN and people container of a domain, domain and
 * calendar-id checks, and the domain preferences, which fall back to their
 * configuration keys when virtual domains (service.virtualdomain.support) are off.
 * Conventions of zradm.h; texts returned as char* are copies (caller owns; free()).
 * The people container and people base DN are process-wide.
 */
#ifndef STEWARDOPS_ZRADM_VDOMAIN_H
#define STEWARDOPS_ZRADM_VDOMAIN_H

#include "zradm.h"

OVK_BEGIN_C

/* Set-up at tool start: 1, or 0 when the directory or the default domain fails. */
OVK_EXPORT int zradm_vdomain_init(zradm_handle* context);
OVK_EXPORT int zradm_vdomain_uninit(zradm_handle* context);
OVK_EXPORT int zradm_is_virtual_domain(zradm_handle* context);
/* Splits the user (or else the resource) name against domain into the context; "*"
 * counts as no name. owner_flag 1 makes the user the owner. */
OVK_EXPORT int zradm_set_domain_all(zradm_handle* context, const char* user,
                                    const char* resource, const char* domain, int owner_flag);
/* Each out-parameter optional; copies. Always 1. */
OVK_EXPORT int zradm_parse_domain_vdomain(zradm_handle* context, const char* name,
                                          const char* domain, char** uid, char** domain_out,
                                          char** login);
OVK_EXPORT int zradm_set_domain_basedn(zradm_handle* context, const char* domain);
OVK_EXPORT int zradm_checkAndSet_people(zradm_handle* context, const char* base_dn);
OVK_EXPORT void zradm_set_peopleContainer(const char* rdn);
OVK_EXPORT const char* zradm_get_peopleContainer(void);
OVK_EXPORT void zradm_set_peopleBaseDn(const char* dn);
/* NULL until a people container was found. */
OVK_EXPORT const char* zradm_get_peopleBaseDn(void);
OVK_EXPORT void zradm_set_domain_override_basedn(zradm_handle* context, const char* dn);
OVK_EXPORT void zradm_reset_domain_override_basedn(zradm_handle* context);
OVK_EXPORT int zradm_check_domain(zradm_handle* context, const char* domain);
OVK_EXPORT int zradm_has_valid_calid_form(zradm_handle* context, const char* calid, int flags);
/* The domain of a modify command (copy), or NULL: *error 0 none, 1 owner of another
 * domain, 2 other owner of another domain, 3 other owner not qualified. */
OVK_EXPORT char* zradm_check_domain_for_modify(zradm_handle* context, int* error);
OVK_EXPORT void zradm_set_domain_vdomain(zradm_handle* context, const char* domain);
OVK_EXPORT const char* zradm_get_domain_vdomain(zradm_handle* context);
OVK_EXPORT void zradm_set_domain_username(zradm_handle* context, const char* name);
OVK_EXPORT const char* zradm_get_domain_username(zradm_handle* context);
OVK_EXPORT void zradm_set_domain_resourcename(zradm_handle* context, const char* name);
OVK_EXPORT const char* zradm_get_domain_resourcename(zradm_handle* context);

OVK_EXPORT char* zradm_get_domain_pref_string(zradm_handle* context, const char* preference,
                                              const char* login, const char* def);
OVK_EXPORT int zradm_get_domain_pref_bool(zradm_handle* context, const char* preference,
                                          const char* login, int def);
OVK_EXPORT int zradm_get_domain_pref_user_dbbk(zradm_handle* context, const char* login,
                                               int def);
OVK_EXPORT int zradm_get_domain_pref_res_dbbk(zradm_handle* context, const char* login, int def);
OVK_EXPORT int zradm_get_domain_pref_calendar_lowercase(zradm_handle* context,
                                                        const char* login, int def);
OVK_EXPORT char* zradm_get_domain_pref_res_defacl(zradm_handle* context, const char* login,
                                                  const char* def);
OVK_EXPORT char* zradm_get_domain_pref_user_defacl(zradm_handle* context, const char* login,
                                                   const char* def);
OVK_EXPORT char* zradm_get_domain_pref_calmaster_cred(zradm_handle* context, const char* login,
                                                      const char* def);
OVK_EXPORT char* zradm_get_domain_pref_calmaster_userid(zradm_handle* context,
                                                        const char* login, const char* def);
OVK_EXPORT int zradm_set_domain_pref_calmaster(zradm_handle* context, const char* login);

OVK_END_C

#endif
