// Set-up of certificate mapping for SASL EXTERNAL and the LDAP operations handed to it.

#include <cstdlib>
#include <string>

#include "calsasl.h"
#include "config.h"
#include "ldapu.h"
#include "ldappool.h"
#include "qzlog.h"
#include "verifypass.h"

namespace calsasl {
namespace {

// -1 while the set-up runs, 1 once it succeeded.
int g_certmap_state = 0;
bool g_exit_registered = false;

}  // namespace
}  // namespace calsasl

using namespace calsasl;

extern "C" {

int login_init(void* context) {
  std::string instancedir =
      config_get_string(config_getdefaultcache(), "local.instancedir", ".");
  verifypass_init(context);
  return external_init(instancedir.c_str(), "msg");
}

int external_init(const char* instancedir, const char* service) {
  g_certmap_state = -1;
  LDAPUDispatchVector_t table = {};
  table.f_search_s = ext_search_s;
  table.f_count_entries = ext_count_entries;
  table.f_first_entry = ext_first_entry;
  table.f_next_entry = ext_next_entry;
  table.f_msgfree = ext_msgfree;
  table.f_get_dn = ext_get_dn;
  table.f_memfree = ext_memfree;
  table.f_get_values = ext_get_values;
  table.f_value_free = ext_value_free;
  table.f_get_values_len = ext_get_values_len;
  table.f_value_free_len = ext_value_free_len;
  ldapu_VTable_set(&table);
  std::string path = std::string(instancedir ? instancedir : ".") + "/config/certmap.conf";
  void* unused1 = nullptr;
  void* unused2 = nullptr;
  int rc = ldapu_certmap_init(path.c_str(), service, &unused1, &unused2);
  if (rc != LDAPU_SUCCESS) {
    qzlog(nullptr, QZLOG_CRIT | QZLOG_FAC_GENERAL, "cannot initialize cert mapping library: %s",
          ldapu_err2string(rc));
    return rc;
  }
  qzlog(nullptr, QZLOG_DEBUG | QZLOG_FAC_GENERAL,
        "external_init(): initialized cert mapping library: %s, rc=%d", path.c_str(), rc);
  g_certmap_state = 1;
  if (!g_exit_registered) {
    g_exit_registered = true;
    atexit(external_init_exit);
  }
  return 0;
}

void external_init_exit(void) {
  if (g_certmap_state != 1) return;
  ldaputil_exit();
  g_certmap_state = 0;
}

int ext_search_s(LDAP*, const char* base, int scope, const char* filter, char** attrs,
                 int attrsonly, LDAPMessage** result) {
  return LdPool_Search_S(nullptr, base, scope, filter, attrs, attrsonly, result);
}

int ext_count_entries(LDAP*, LDAPMessage* result) {
  int count = -1;
  return LdPool_Count_Entries(result, &count) == LDAP_SUCCESS ? count : -1;
}

LDAPMessage* ext_first_entry(LDAP*, LDAPMessage* result) {
  LDAPMessage* entry = nullptr;
  LdPool_First_Entry(result, &entry);
  return entry;
}

LDAPMessage* ext_next_entry(LDAP*, LDAPMessage* entry) {
  LDAPMessage* next = nullptr;
  LdPool_Next_Entry(entry, &next);
  return next;
}

int ext_msgfree(LDAP*, LDAPMessage* result) { return ldap_msgfree(result); }

char* ext_get_dn(LDAP*, LDAPMessage* entry) {
  char* dn = nullptr;
  LdPool_Get_DN(entry, &dn);
  return dn;
}

void ext_memfree(LDAP*, void* p) { ldap_memfree(p); }

char** ext_get_values(LDAP*, LDAPMessage* entry, const char* attribute) {
  char** values = nullptr;
  LdPool_Get_Values(entry, attribute, &values);
  return values;
}

void ext_value_free(LDAP*, char** values) { ldap_value_free(values); }

struct berval** ext_get_values_len(LDAP*, LDAPMessage* entry, const char* attribute) {
  struct berval** values = nullptr;
  LdPool_Get_Values_Len(entry, attribute, &values);
  return values;
}

void ext_value_free_len(LDAP*, struct berval** values) { ldap_value_free_len(values); }

}  // extern "C"
