/*
 * libldappool: certificate mapping, which finds the directory entry of the user a
 * TLS client certificate belongs to.
 *
 * The caller installs the LDAP operations the mapping searches through
 * (ldapu_VTable_set) and reads the certificate map (ldapu_certmap_init). The map file
 * is optional: without one every certificate is mapped by the default rule. Its
 * lines (blank lines and lines beginning with "#" are ignored):
 *
 *     certmap <name> <issuer DN | "default">
 *     <name>:FilterComps <attribute>[,<attribute>...]
 *
 * A certificate whose issuer equals a mapping's issuer DN (ignoring case) uses that
 * mapping, any other the "default" one. The mapping searches below the caller's base
 * DN, subtree, for the entries whose attributes equal the values of the same
 * attributes in the certificate's subject DN (all of them); the default FilterComps
 * is "uid". Exactly one entry must match.
 *
 * Results are 0 (LDAPU_SUCCESS) or a negative LDAPU_ code; ldapu_err2string gives the
 * constant text of a code. The state is written by ldapu_VTable_set,
 * ldapu_certmap_init and ldaputil_exit during single-threaded start-up and exit, and
 * read by ldapu_cert_to_user from any thread.
 */
#ifndef LDAPPOOL_LDAPU_H
#define LDAPPOOL_LDAPU_H

#include <ldap.h>

#include "ovk_api.h"

OVK_BEGIN_C

#define LDAPU_SUCCESS 0
#define LDAPU_FAILED (-1)              /* no entry matches the certificate */
#define LDAPU_ERR_MULTIPLE_MATCHES (-2)
#define LDAPU_ERR_NOT_INITIALIZED (-3) /* no LDAP operations or no map read */
#define LDAPU_ERR_CONFIG_SYNTAX (-4)
#define LDAPU_ERR_CONFIG_READ (-5)
#define LDAPU_ERR_NO_MAPPING (-6)
#define LDAPU_ERR_BAD_CERTIFICATE (-7)
#define LDAPU_ERR_OUT_OF_MEMORY (-8)
#define LDAPU_ERR_LDAP (-9)
#define LDAPU_ERR_INVALID_ARGUMENT (-10)

/* A client certificate, as the TLS layer hands it over: its subject and issuer DNs
 * in LDAP string form. */
typedef struct LDAPUCertificate {
  const char* subject_dn;
  const char* issuer_dn;
} LDAPUCertificate;

/* The LDAP operations of the mapping, eighteen slots; each takes the LDAP handle that
 * the mapping was given first. The mapping calls search_s, count_entries,
 * first_entry, msgfree, get_dn, memfree, get_values and value_free; empty slots are
 * never called. */
typedef struct LDAPUDispatchVector_t {
  void* f_init;
  void* f_set_option;
  void* f_simple_bind_s;
  void* f_unbind;
  int (*f_search_s)(LDAP* ld, const char* base, int scope, const char* filter, char** attrs,
                    int attrsonly, LDAPMessage** result);
  int (*f_count_entries)(LDAP* ld, LDAPMessage* result);
  LDAPMessage* (*f_first_entry)(LDAP* ld, LDAPMessage* result);
  LDAPMessage* (*f_next_entry)(LDAP* ld, LDAPMessage* entry);
  int (*f_msgfree)(LDAP* ld, LDAPMessage* result);
  char* (*f_get_dn)(LDAP* ld, LDAPMessage* entry);
  void (*f_memfree)(LDAP* ld, void* p);
  void* f_first_attribute;
  void* f_next_attribute;
  void* f_ber_free;
  char** (*f_get_values)(LDAP* ld, LDAPMessage* entry, const char* attribute);
  void (*f_value_free)(LDAP* ld, char** values);
  struct berval** (*f_get_values_len)(LDAP* ld, LDAPMessage* entry, const char* attribute);
  void (*f_value_free_len)(LDAP* ld, struct berval** values);
} LDAPUDispatchVector_t;

/* Installs a copy of the table. */
OVK_EXPORT void ldapu_VTable_set(const LDAPUDispatchVector_t* table);

/* Reads the map file at path (a missing file gives the default mapping alone) for
 * the service (not read). The two out-parameters, when not NULL, receive NULL.
 * 0, LDAPU_ERR_CONFIG_READ, LDAPU_ERR_CONFIG_SYNTAX or LDAPU_ERR_OUT_OF_MEMORY. */
OVK_EXPORT int ldapu_certmap_init(const char* path, const char* service, void** reserved1,
                                  void** reserved2);

/* Maps the certificate: 0 with *result the search result holding the one matching
 * entry (released through the table's msgfree) and *uid a new copy of its uid
 * (released with ldapu_free); else a negative code and both NULL. ld is handed to the
 * table's operations. */
OVK_EXPORT int ldapu_cert_to_user(const LDAPUCertificate* certificate, LDAP* ld,
                                  const char* basedn, LDAPMessage** result, char** uid);
OVK_EXPORT void ldapu_free(void* p);
/* Constant text; codes it does not know give "unknown certificate mapping error". */
OVK_EXPORT const char* ldapu_err2string(int code);
/* Forgets the map and the table. */
OVK_EXPORT void ldaputil_exit(void);

OVK_END_C

#endif
