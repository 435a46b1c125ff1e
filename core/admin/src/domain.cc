// Domain entries: the entry read, its extended preferences, rights and calendar
// class, the modifications of the domain tool, and the listing.
#include <ldap.h>
#include <plhash.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "calargs.h"
#include "internal/context.h"
#include "internal/directory.h"
#include "ldappool.h"
#include "zradm_domain.h"
#include "zradm_ldap.h"

namespace {

// Stores value under key, replacing (and freeing) an earlier pair of that key.
void Store(PLHashTable* table, const std::string& key, const std::string& value) {
  PLHashEntry** hep = PL_HashTableRawLookup(table, PL_HashString(key.c_str()), key.c_str());
  if (hep != nullptr && *hep != nullptr) {
    free((*hep)->value);
    (*hep)->value = strdup(value.c_str());
    return;
  }
  PL_HashTableAdd(table, strdup(key.c_str()), strdup(value.c_str()));
}

// name=value: the name without trailing blanks, lower-cased; the value after every
// following blank and "=". A value without "=" is skipped.
void ParsePreference(PLHashTable* table, const char* text) {
  const char* eq = strchr(text, '=');
  if (eq == nullptr) return;
  std::string name(text, static_cast<size_t>(eq - text));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  const char* v = eq;
  while (*v == ' ' || *v == '\t' || *v == '=') v++;
  std::string lower = name;
  cal_parseutil_str_tolower(lower.data());
  Store(table, lower, v);
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_search_domain(zradm_handle* z, const char* dn) {
  if (zradm_search_ldap(z, dn, LDAP_SCOPE_BASE, "(objectclass=*)", zradm_all_attrs, 0) == 0)
    return 0;
  LDAPMessage* entry = nullptr;
  if (LdPool_First_Entry(static_cast<LDAPMessage*>(z->ldap_result), &entry) != LDAP_SUCCESS ||
      entry == nullptr)
    return 0;
  z->ldap_entry = entry;
  return 1;
}

OVK_EXPORT int zradm_create_ext_attr_table(zradm_handle* z, PLHashTable* table, int* rights,
                                           void*, int* calendar_domain) {
  if (calendar_domain != nullptr) *calendar_domain = 0;
  LDAPMessage* entry = static_cast<LDAPMessage*>(z->ldap_entry);
  if (entry == nullptr) return 0;
  BerElement* position = nullptr;
  char* attribute = nullptr;
  int result = 0;
  // Every attribute is examined: the rights may follow the preferences.
  LdPool_First_Attribute(entry, &position, &attribute);
  while (attribute != nullptr) {
    zradm::Values values;
    LdPool_Get_Values(entry, attribute, &values.list);
    if (values.list != nullptr && values.list[0] != nullptr) {
      if (strcasecmp(attribute, "ovkAllowRights") == 0) {
        if (rights != nullptr) *rights = atoi(values.list[0]);
      } else if (strcasecmp(attribute, "objectclass") == 0) {
        for (int i = 0; values.list[i] != nullptr; i++)
          if (strcasecmp(values.list[i], "ovkCalendarDomain") == 0 && calendar_domain != nullptr)
            *calendar_domain = 1;
      } else if (strcasecmp(attribute, "ovkextendeddomainprefs") == 0) {
        for (int i = 0; values.list[i] != nullptr; i++) ParsePreference(table, values.list[i]);
        result = 1;
      }
    }
    ldap_memfree(attribute);
    attribute = nullptr;
    LdPool_Next_Attribute(entry, position, &attribute);
  }
  if (position != nullptr) ber_free(position, 0);
  return result;
}

OVK_EXPORT int zradm_modify_domain(zradm_handle* z, const char* dn, LDAPMod** modifications) {
  int rc = LdPool_Modify_S(z->ldap_pool, dn, modifications);
  if (rc == LDAP_SUCCESS || rc == LDAP_NO_SUCH_ATTRIBUTE) return 1;
  zradm_error_ldap(z, rc);
  return 0;
}

OVK_EXPORT int zradm_list_domain_ldap(zradm_handle* z, const char* dn) {
  return zradm_list_object_ldap(z, zradm_all_attrs, dn);
}

}  // extern "C"
