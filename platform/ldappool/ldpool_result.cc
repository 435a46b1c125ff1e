// Walking search results outside the pool, and the attribute-value reader.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ldappool.h"

namespace ldpool {
namespace {

// The library's parsing calls want a valid handle for their error state only; each
// thread gets its own unconnected one, so results can be walked anywhere.
LDAP* ParseHandle() {
  struct Holder {
    LDAP* ld = nullptr;
    ~Holder() {
      if (ld) ldap_unbind_ext_s(ld, nullptr, nullptr);
    }
  };
  thread_local Holder holder;
  if (!holder.ld && ldap_initialize(&holder.ld, nullptr) != LDAP_SUCCESS) holder.ld = nullptr;
  return holder.ld;
}

void ClearError(LDAP* ld) {
  int ok = LDAP_SUCCESS;
  ldap_set_option(ld, LDAP_OPT_RESULT_CODE, &ok);
}

int LastError(LDAP* ld) {
  int rc = LDAP_SUCCESS;
  ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &rc);
  return rc;
}

char** CopyValues(LDAP* ld, LDAPMessage* entry, const char* attr) {
  struct berval** bv = ldap_get_values_len(ld, entry, attr);
  size_t n = bv ? static_cast<size_t>(ldap_count_values_len(bv)) : 0;
  char** list = static_cast<char**>(calloc(n + 1, sizeof(char*)));
  if (!list) {
    ldap_value_free_len(bv);
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) {
    list[i] = static_cast<char*>(malloc(bv[i]->bv_len + 1));
    if (!list[i]) {
      for (size_t j = 0; j < i; ++j) free(list[j]);
      free(list);
      ldap_value_free_len(bv);
      return nullptr;
    }
    memcpy(list[i], bv[i]->bv_val, bv[i]->bv_len);
    list[i][bv[i]->bv_len] = '\0';
  }
  ldap_value_free_len(bv);
  return list;
}

}  // namespace
}  // namespace ldpool

using namespace ldpool;

extern "C" {

int LdPool_Count_Entries(LDAPMessage* result, int* count) {
  if (!result || !count) return LDAP_PARAM_ERROR;
  LDAP* ld = ParseHandle();
  if (!ld) return LDAP_NO_MEMORY;
  int n = ldap_count_entries(ld, result);
  if (n < 0) return LDAP_DECODING_ERROR;
  *count = n;
  return LDAP_SUCCESS;
}

int LdPool_First_Entry(LDAPMessage* result, LDAPMessage** entry) {
  if (!entry) return LDAP_PARAM_ERROR;
  *entry = nullptr;
  if (!result) return LDAP_PARAM_ERROR;
  LDAP* ld = ParseHandle();
  if (!ld) return LDAP_NO_MEMORY;
  *entry = ldap_first_entry(ld, result);
  return LDAP_SUCCESS;
}

int LdPool_Next_Entry(LDAPMessage* entry, LDAPMessage** next) {
  if (!next) return LDAP_PARAM_ERROR;
  *next = nullptr;
  if (!entry) return LDAP_PARAM_ERROR;
  LDAP* ld = ParseHandle();
  if (!ld) return LDAP_NO_MEMORY;
  *next = ldap_next_entry(ld, entry);
  return LDAP_SUCCESS;
}

int LdPool_Get_DN(LDAPMessage* entry, char** dn) {
  if (!dn) return LDAP_PARAM_ERROR;
  *dn = nullptr;
  if (!entry) return LDAP_PARAM_ERROR;
  LDAP* ld = ParseHandle();
  if (!ld) return LDAP_NO_MEMORY;
  *dn = ldap_get_dn(ld, entry);
  return *dn ? LDAP_SUCCESS : LDAP_DECODING_ERROR;
}

int LdPool_First_Attribute(LDAPMessage* entry, BerElement** position, char** attribute) {
  if (!position || !attribute) return LDAP_PARAM_ERROR;
  *position = nullptr;
  *attribute = nullptr;
  if (!entry) return LDAP_PARAM_ERROR;
  LDAP* ld = ParseHandle();
  if (!ld) return LDAP_NO_MEMORY;
  ClearError(ld);
  *attribute = ldap_first_attribute(ld, entry, position);
  return *attribute ? LDAP_SUCCESS : LastError(ld);
}

int LdPool_Next_Attribute(LDAPMessage* entry, BerElement* position, char** attribute) {
  if (!attribute) return LDAP_PARAM_ERROR;
  *attribute = nullptr;
  if (!entry || !position) return LDAP_PARAM_ERROR;
  LDAP* ld = ParseHandle();
  if (!ld) return LDAP_NO_MEMORY;
  ClearError(ld);
  *attribute = ldap_next_attribute(ld, entry, position);
  return *attribute ? LDAP_SUCCESS : LastError(ld);
}

int LdPool_Get_Values(LDAPMessage* entry, const char* attribute, char*** values) {
  if (!values) return LDAP_PARAM_ERROR;
  *values = nullptr;
  if (!entry || !attribute) return LDAP_PARAM_ERROR;
  LDAP* ld = ParseHandle();
  if (!ld) return LDAP_NO_MEMORY;
  *values = ldap_get_values(ld, entry, attribute);
  return *values ? LDAP_SUCCESS : LDAP_NO_SUCH_ATTRIBUTE;
}

int LdPool_Get_Values_Len(LDAPMessage* entry, const char* attribute, struct berval*** values) {
  if (!values) return LDAP_PARAM_ERROR;
  *values = nullptr;
  if (!entry || !attribute) return LDAP_PARAM_ERROR;
  LDAP* ld = ParseHandle();
  if (!ld) return LDAP_NO_MEMORY;
  *values = ldap_get_values_len(ld, entry, attribute);
  return *values ? LDAP_SUCCESS : LDAP_NO_SUCH_ATTRIBUTE;
}

int LdPool_GetAttrVals_S(LdPoolCtx* pool, const char* base, int scope, const char* filter,
                         char** attrs, int attrsonly, int sizelimit, char**** values, char** dn) {
  if (!values) return LDAP_PARAM_ERROR;
  *values = nullptr;
  if (dn) *dn = nullptr;
  if (!attrs) return LDAP_PARAM_ERROR;
  LDAPMessage* res = nullptr;
  int rc = LdPool_Search_Ext_S(pool, base, scope, filter, attrs, attrsonly, nullptr, nullptr,
                               nullptr, sizelimit, &res);
  if (rc != LDAP_SUCCESS) return rc;
  LDAP* ld = ParseHandle();
  LDAPMessage* entry = ld ? ldap_first_entry(ld, res) : nullptr;
  if (!entry) {
    ldap_msgfree(res);
    return ld ? LDAP_NO_RESULTS_RETURNED : LDAP_NO_MEMORY;
  }
  size_t n = 0;
  while (attrs[n]) ++n;
  char*** out = static_cast<char***>(calloc(n + 1, sizeof(char**)));
  rc = out ? LDAP_SUCCESS : LDAP_NO_MEMORY;
  for (size_t i = 0; rc == LDAP_SUCCESS && i < n; ++i) {
    out[i] = CopyValues(ld, entry, attrs[i]);
    if (!out[i]) rc = LDAP_NO_MEMORY;
  }
  char* copy = nullptr;
  if (rc == LDAP_SUCCESS && dn) {
    char* d = ldap_get_dn(ld, entry);
    copy = d ? strdup(d) : nullptr;
    ldap_memfree(d);
    if (!copy) rc = d ? LDAP_NO_MEMORY : LDAP_DECODING_ERROR;
  }
  ldap_msgfree(res);
  if (rc != LDAP_SUCCESS) {
    LdPool_AttrVals_Free(out);
    return rc;
  }
  *values = out;
  if (dn) *dn = copy;
  return LDAP_SUCCESS;
}

void LdPool_AttrVals_Free(char*** values) {
  if (!values) return;
  for (char*** list = values; *list; ++list) {
    for (char** v = *list; *v; ++v) free(*v);
    free(*list);
  }
  free(values);
}

}  // extern "C"
