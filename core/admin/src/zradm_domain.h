/*
 * libstewardops: hosted-domain entries for the domain tool and the calendar lists and
 * single attributes of user and resource entries. Conventions of zradm.h and
 * zradm_ldap.h. The preference table is the caller's (keys and values are new
 * strings the caller frees: lower-case preference names, their values).
 */
#ifndef STEWARDOPS_ZRADM_DOMAIN_H
#define STEWARDOPS_ZRADM_DOMAIN_H

#include "zradm.h"

OVK_BEGIN_C

struct ldapmod;
struct PLHashTable;

/* Base search of dn; its entry becomes the current entry. */
OVK_EXPORT int zradm_search_domain(zradm_handle* context, const char* dn);
/* Reads the current entry's extended preferences into table, its ovkAllowRights into
 * *rights and whether it is a calendar domain; 1 when the preferences were read. The
 * fourth argument is not read. */
OVK_EXPORT int zradm_create_ext_attr_table(zradm_handle* context, struct PLHashTable* table,
                                           int* rights, void* unused, int* calendar_domain);
/* Sends the null-terminated modifications; "no such attribute" counts as success. */
OVK_EXPORT int zradm_modify_domain(zradm_handle* context, const char* dn,
                                   struct ldapmod** modifications);
OVK_EXPORT int zradm_list_domain_ldap(zradm_handle* context, const char* dn);

/* ---- Calendar lists and single attributes ------------------------------------ */

OVK_EXPORT int zradm_add_calendar_to_attr_list(zradm_handle* context, const char* owner,
                                               const char* calid, const char* name,
                                               const char* attribute);
OVK_EXPORT int zradm_remove_calendar_from_attr_list(zradm_handle* context, const char* owner,
                                                    const char* calid, int whole,
                                                    const char* attribute);
OVK_EXPORT int zradm_check_owner_ldap(zradm_handle* context, const char* owner);
/* operation 1 adds value, any other deletes it (NULL: the whole attribute). 1 also
 * when the entry does not exist. */
OVK_EXPORT int zradm_attr_ldap(zradm_handle* context, const char* attribute, const char* value,
                               int operation);
/* As zradm_attr_ldap; a value that exists already gives 0 silently. */
OVK_EXPORT int zradm_attr_ldapNew(zradm_handle* context, const char* attribute,
                                  const char* value, int operation);

OVK_END_C

#endif
