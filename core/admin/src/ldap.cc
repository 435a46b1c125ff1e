// The directory connection of the context: its entry kind and its LDAP pool.
#include <ldap.h>

#include "internal/context.h"
#include "ldappool.h"
#include "userattr.h"

extern "C" {

OVK_EXPORT int zradm_init_ldap(zradm_handle* z, int selector) {
  if (selector == 0) z->ldap_kind = 1;
  if (selector == 2) z->ldap_domain_flag = 1;
  z->ldap_dwp_mode = 0;
  z->ldap_schema = 0;
  return 1;
}

OVK_EXPORT int zradm_new_ldap(zradm_handle* z) {
  if (z->ldap_pool != nullptr) return 1;
  LdPoolCtx* pool = nullptr;
  int rc = LdPoolCtx_New(z->ldap_binddn, z->ldap_passwd, z->ldap_host, z->ldap_basedn, nullptr,
                         z->ldap_port, 2, 128, 0, -1, -1, 3, 3, 1, &pool);
  if (rc != 0 || pool == nullptr) {
    zradm_fprintf(z, z->err, "LDAP error: %s\n", ldap_err2string(rc));
    return 0;
  }
  z->ldap_pool = pool;
  userattr_set_lookup_ldpool(nullptr, pool);
  return 1;
}

OVK_EXPORT void zradm_free_ldap(zradm_handle* z) {
  if (z->ldap_pool == nullptr) return;
  userattr_set_lookup_ldpool(nullptr, nullptr);
  LdPoolCtx_Delete(z->ldap_pool);
  z->ldap_pool = nullptr;
}

OVK_EXPORT void zradm_exit_ldap(zradm_handle* z) { zradm_free_ldap(z); }

}  // extern "C"
