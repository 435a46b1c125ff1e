/*
 * libstewardops: the directory operations of the administration context: its
 * connection, the entry it names and what a read of that entry found, user, resource
 * and DWP host entries, calendar lists in entries, domain entries, virtual domains and
 * the calendar-lookup migration.
 *
 * Conventions of zradm.h. Directory lookups return 1 for success and 0 for failure
 * unless said otherwise and print their own messages; every value put into a search
 * filter is escaped (RFC 4515). Modification records are the LDAP C API's LDAPMod
 * (operation 0 add, 1 delete, 2 replace; attribute; null-terminated value list).
 * Attribute lists are null-terminated; the empty list asks for every attribute.
 */
#ifndef STEWARDOPS_ZRADM_LDAP_H
#define STEWARDOPS_ZRADM_LDAP_H

#include "zradm.h"

OVK_BEGIN_C

struct ldapmod;
struct LdPoolCtx;
struct PLHashTable;
struct dbut_handle;

OVK_EXPORT extern const char* const zradm_all_attrs[];
OVK_EXPORT extern const char* const zradm_user_attrs[];
OVK_EXPORT extern const char* const zradm_pobble_user_attrs[];
OVK_EXPORT extern const char* const zradm_resource_attrs[];

/* ---- Entry values (setters copy; getters return the context's pointer) ------ */

OVK_EXPORT void zradm_set_basedn_ldap(zradm_handle* context, const char* dn);
OVK_EXPORT const char* zradm_get_basedn_ldap(zradm_handle* context);
OVK_EXPORT void zradm_set_calid_ldap(zradm_handle* context, const char* calid);
OVK_EXPORT const char* zradm_get_calid_ldap(zradm_handle* context);
OVK_EXPORT void zradm_set_preflang_ldap(zradm_handle* context, const char* language);
OVK_EXPORT const char* zradm_get_preflang_ldap(zradm_handle* context);
OVK_EXPORT void zradm_set_cn_ldap(zradm_handle* context, const char* cn);
OVK_EXPORT const char* zradm_get_cn_ldap(zradm_handle* context);
OVK_EXPORT void zradm_set_email_ldap(zradm_handle* context, const char* mail);
OVK_EXPORT const char* zradm_get_email_ldap(zradm_handle* context);
OVK_EXPORT void zradm_set_givenname_ldap(zradm_handle* context, const char* name);
OVK_EXPORT const char* zradm_get_givenname_ldap(zradm_handle* context);
OVK_EXPORT void zradm_set_surname_ldap(zradm_handle* context, const char* name);
OVK_EXPORT const char* zradm_get_surname_ldap(zradm_handle* context);
OVK_EXPORT void zradm_set_userpasswd_ldap(zradm_handle* context, const char* password);
OVK_EXPORT const char* zradm_get_userpasswd_ldap(zradm_handle* context);
OVK_EXPORT void zradm_set_dwphost_ldap(zradm_handle* context, const char* host);
OVK_EXPORT const char* zradm_get_dwphost_ldap(zradm_handle* context);
/* 1 names new resource entries by common name. */
OVK_EXPORT void zradm_set_create_ldap(zradm_handle* context, int value);
OVK_EXPORT int zradm_get_create_ldap(zradm_handle* context);
/* 1 the older pobble schema, any other value the current one. */
OVK_EXPORT void zradm_set_schema_ldap(zradm_handle* context, int value);
OVK_EXPORT int zradm_get_schema_ldap(zradm_handle* context);
OVK_EXPORT void zradm_set_domain_ldap(zradm_handle* context, const char* names);
OVK_EXPORT void zradm_set_partition_ldap(zradm_handle* context, const char* partition);
/* The domain flag of zradm_init_ldap. */
OVK_EXPORT int zradm_get_domain_ldap(zradm_handle* context);
OVK_EXPORT const char* zradm_get_dcroot_ldap(zradm_handle* context);
OVK_EXPORT const char* zradm_get_dwpbasedn_ldap(zradm_handle* context);
/* Whether the last entry read held a calendar id. */
OVK_EXPORT int zradm_has_calid_ldap(zradm_handle* context);
/* Works on DWP host entries instead of resources from now on. */
OVK_EXPORT void zradm_set_dwp_mode(zradm_handle* context);
/* "user" (kind 1) or "resource" (kind 0), any case: 1; any other word: 0, kind kept. */
OVK_EXPORT int zradm_set_user_ldap(zradm_handle* context, const char* word);
OVK_EXPORT int zradm_get_user_ldap(zradm_handle* context);

/* ---- Connection ------------------------------------------------------------ */

/* 1 when the bind DN, its password and the base DN are set; else names the first
 * missing one on the error channel and gives 0. */
OVK_EXPORT int zradm_verify_ldap(zradm_handle* context);
/* "LDAP error %d: %s\n" on the error channel; -1 is a pool failure without a code. */
OVK_EXPORT void zradm_error_ldap(zradm_handle* context, int code);

/* ---- Lookup and reading ---------------------------------------------------- */

/* Searches into the context's search result (scope 0 base, 2 subtree); with
 * check_class, first compares the entry at base with the calendar class of the
 * context's kind. */
OVK_EXPORT int zradm_search_ldap(zradm_handle* context, const char* base, int scope,
                                 const char* filter, const char* const* attributes,
                                 int check_class);
/* The one entry of the context's kind: 0 and *dn (caller owns; free()), 1 none, -1 an
 * error or more than one. */
OVK_EXPORT int zradm_get_dn_ldap(zradm_handle* context, char** dn, int quiet);
/* Reads the entry's calendar attributes into the entry state: -1 unreadable, 0
 * calendar enabled, 1 not. */
OVK_EXPORT int zradm_get_ldap(zradm_handle* context, const char* dn);
/* Walk the search result: record (record 1) or print the first entry; print the next.
 * 0 when there is no entry. */
OVK_EXPORT int zradm_first_ldap(zradm_handle* context, const char* dn, int record);
OVK_EXPORT int zradm_next_ldap(zradm_handle* context);
OVK_EXPORT void zradm_print_ldap(zradm_handle* context, const char* attribute, const char* dn);
/* -1 when the attribute has no value, else 0. */
OVK_EXPORT int zradm_value_ldap(zradm_handle* context, const char* attribute);
OVK_EXPORT int zradm_list_object_ldap(zradm_handle* context, const char* const* attributes,
                                      const char* dn);
/* filter is used as given: callers escape its values. */
OVK_EXPORT int zradm_list_objects_ldap(zradm_handle* context, const char* filter,
                                       const char* const* attributes);
/* Fills record with one value written into the caller's two-slot list (no values when
 * list is NULL), or with the caller's list as it is. */
OVK_EXPORT void zradm_mod_ldap(struct ldapmod* record, int operation, char* attribute,
                               char** list, char* value);
OVK_EXPORT void zradm_multi_mod_ldap(struct ldapmod* record, int operation, char* attribute,
                                     char** list);

/* ---- Single values --------------------------------------------------------- */

/* The first value of the attribute of the user (kind 1) or resource named; *value a
 * copy (caller owns; free()). */
OVK_EXPORT int zradm_get_val_ldap_local(zradm_handle* context, int kind, const char* name,
                                        const char* attribute, char** value);
OVK_EXPORT int zradm_get_val_ldap(zradm_handle* context, int kind, const char* attribute,
                                  char** value);
OVK_EXPORT int zradm_set_val_ldap(zradm_handle* context, int naming, const char* attribute,
                                  const char* value);
/* pool and base NULL mean the context's; out-parameters copies (caller owns). */
OVK_EXPORT int zradm_hbq_to_ovk_ldap(zradm_handle* context, struct LdPoolCtx* pool,
                                     const char* base, int kind, const char* item_id,
                                     char** name, char** calid);
OVK_EXPORT int zradm_check_resourceowner(zradm_handle* context);
OVK_EXPORT int zradm_check_calendarowner(zradm_handle* context);
/* 1 when lookup does not go through the directory, else whether the entry's
 * ovkDWPHost names this host (no value: 0). */
OVK_EXPORT int zradm_dwp_user_is_local(zradm_handle* context, const char* user);
OVK_EXPORT int zradm_dwp_resource_is_local(zradm_handle* context, const char* resource);

/* ---- User, resource and DWP host entries ------------------------------------ */

OVK_EXPORT int zradm_create_ldap(zradm_handle* context, const char* dn, const char* calid,
                                 const char* uid, const char* cn);
OVK_EXPORT int zradm_create_user_ldap(zradm_handle* context);
OVK_EXPORT int zradm_create_resource_ldap(zradm_handle* context);
OVK_EXPORT int zradm_delete_ldap(zradm_handle* context, const char* dn);
OVK_EXPORT int zradm_delete_object_ldap(zradm_handle* context);
OVK_EXPORT int zradm_delete_user_ldap(zradm_handle* context);
OVK_EXPORT int zradm_delete_resource_ldap(zradm_handle* context);
OVK_EXPORT int zradm_disable_ldap(zradm_handle* context, const char* dn);
OVK_EXPORT int zradm_enable_ldap(zradm_handle* context, const char* dn, const char* calid);
OVK_EXPORT int zradm_disable_object_ldap(zradm_handle* context);
OVK_EXPORT int zradm_disable_user_ldap(zradm_handle* context);
OVK_EXPORT int zradm_enable_object_ldap(zradm_handle* context);
OVK_EXPORT int zradm_enable_user_ldap(zradm_handle* context);
/* Select kind resource and give 1; the entry is left as it is. */
OVK_EXPORT int zradm_disable_resource_ldap(zradm_handle* context);
OVK_EXPORT int zradm_enable_resource_ldap(zradm_handle* context);
OVK_EXPORT int zradm_reset_ldap(zradm_handle* context, const char* dn);
OVK_EXPORT int zradm_reset_user_ldap(zradm_handle* context);
OVK_EXPORT int zradm_check_user_ldap(zradm_handle* context);
/* Reads the entry; *flag whether it holds a calendar id, which becomes the context's
 * calendar id. */
OVK_EXPORT int zradm_get_default_calid_ldap(zradm_handle* context, int* flag);
/* One entry: the lookup's result (1 none, -1 error) unless exactly one was found. */
OVK_EXPORT int zradm_list_user_ldap(zradm_handle* context, int all);
OVK_EXPORT int zradm_list_resource_ldap(zradm_handle* context, int all);
/* Every matching entry; a pattern beginning with "*" lists all. 1. */
OVK_EXPORT int zradm_list_users_ldap(zradm_handle* context, const char* pattern);
OVK_EXPORT int zradm_list_resources_ldap(zradm_handle* context, const char* pattern);

OVK_END_C

#endif
