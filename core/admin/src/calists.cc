// Calendar lists of owner entries ("%s$%s" values), the owner check, and single
// attribute edits of the entry the context names.
#include <ldap.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "internal/context.h"
#include "internal/directory.h"
#include "ldappool.h"
#include "ovk_directory.h"
#include "ovk_loginid.h"
#include "zradm_domain.h"
#include "zradm_ldap.h"
#include "zradm_vdomain.h"

namespace {

using zradm::BuildFilter;

// A value belongs to the calendar when it begins with the id followed by "$".
bool Belongs(const char* value, const std::string& calid) {
  return strncmp(value, calid.c_str(), calid.size()) == 0 && value[calid.size()] == '$';
}

// The owner's entry: its DN and the values of attribute. False after the message.
bool FindOwner(zradm_handle* z, const char* owner, const char* attribute, bool by_domain,
               std::string* dn, std::vector<std::string>* values) {
  std::string base = z->ldap_basedn != nullptr ? z->ldap_basedn : "";
  std::string uid = owner != nullptr ? owner : "";
  if (by_domain && zradm_is_virtual_domain(z) != 0 && z->vd_directory != nullptr) {
    ovkLoginId lid;
    memset(&lid, 0, sizeof lid);
    if (ovk_loginid_init(&lid, owner, nullptr, nullptr, nullptr) == 0) {
      int err = 0;
      char* osi = ovk_loginid_get_domain(&lid) != nullptr
                      ? ovk_directory_get_domain_osiDn(z->vd_directory,
                                                       ovk_loginid_get_domain(&lid), &err)
                      : nullptr;
      if (osi != nullptr) {
        base = osi;
        uid = ovk_loginid_get_uid(&lid) != nullptr ? ovk_loginid_get_uid(&lid) : "";
        free(osi);
      }
    }
    ovk_loginid_clear(&lid);
  }
  std::string filter;
  if (!BuildFilter(&filter, "(uid=%s)", {uid.c_str()})) {
    zradm_error_ldap(z, LDAP_FILTER_ERROR);
    return false;
  }
  const char* attrs[] = {attribute, nullptr};
  zradm::Result result;
  int rc = LdPool_Search_Ext_S(z->ldap_pool, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                               const_cast<char**>(attrs), 0, nullptr, nullptr, nullptr, 0,
                               &result.msg);
  if (rc == LDAP_NO_SUCH_OBJECT) {
    zradm_fprintf(z, z->err, "Could not find %s\n", owner);
    return false;
  }
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z, rc);
    return false;
  }
  int count = 0;
  if (LdPool_Count_Entries(result.msg, &count) != LDAP_SUCCESS) {
    zradm_error_ldap(z, -1);
    return false;
  }
  if (count > 1) {
    zradm_fprintf(z, z->err, "%s is not unique\n", owner);
    return false;
  }
  LDAPMessage* entry = nullptr;
  if (count == 0 || LdPool_First_Entry(result.msg, &entry) != LDAP_SUCCESS || entry == nullptr) {
    zradm_fprintf(z, z->err, "Could not find %s\n", owner);
    return false;
  }
  zradm::Dn found;
  if (LdPool_Get_DN(entry, &found.text) != LDAP_SUCCESS || found.text == nullptr) {
    zradm_fprintf(z, z->err, "Could not get dn for %s\n", owner);
    return false;
  }
  *dn = found.text;
  zradm::Values list;
  LdPool_Get_Values(entry, attribute, &list.list);
  for (int i = 0; list.list != nullptr && list.list[i] != nullptr; i++)
    values->push_back(list.list[i]);
  return true;
}

int Modify(zradm_handle* z, const std::string& dn, zradm::ModList* mods) {
  int rc = LdPool_Modify_S(z->ldap_pool, dn.c_str(), mods->get());
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z, rc);
    return 0;
  }
  return 1;
}

int EditAttribute(zradm_handle* z, const char* attribute, const char* value, int operation,
                  bool quiet_exists) {
  char* found = nullptr;
  int rc = zradm_get_dn_ldap(z, &found, 1);
  if (rc == 1) return 1;
  if (rc != 0) return 0;
  std::string dn = found;
  free(found);
  zradm::ModList mods;
  int op = operation == 1 ? LDAP_MOD_ADD : LDAP_MOD_DELETE;
  if (value != nullptr)
    mods.Add(op, attribute, {value});
  else
    mods.AddNoValues(op, attribute);
  rc = LdPool_Modify_S(z->ldap_pool, dn.c_str(), mods.get());
  if (rc == LDAP_SUCCESS) return 1;
  if (!(quiet_exists && rc == LDAP_TYPE_OR_VALUE_EXISTS)) zradm_error_ldap(z, rc);
  return 0;
}

}  // namespace

namespace zradm {

int PutInList(zradm_handle* z, const char* owner, const char* attribute,
              const std::string& match_id, const std::string& value, bool write) {
  std::string dn;
  std::vector<std::string> values;
  if (!FindOwner(z, owner, attribute, true, &dn, &values)) return 0;
  if (!write) return 1;
  zradm::ModList mods;
  if (values.empty()) {
    mods.Add(LDAP_MOD_ADD, attribute, {value});
  } else {
    std::vector<std::string> updated = values;
    bool replaced = false;
    for (std::string& v : updated)
      if (Belongs(v.c_str(), match_id)) {
        v = value;
        replaced = true;
      }
    if (!replaced) updated.push_back(value);
    if (updated == values) return 1;
    mods.Add(LDAP_MOD_REPLACE, attribute, updated);
  }
  int rc = LdPool_Modify_S(z->ldap_pool, dn.c_str(), mods.get());
  if (rc != LDAP_SUCCESS && rc != LDAP_TYPE_OR_VALUE_EXISTS) {
    zradm_error_ldap(z, rc);
    return 0;
  }
  return 1;
}

}  // namespace zradm

extern "C" {

OVK_EXPORT int zradm_add_calendar_to_attr_list(zradm_handle* z, const char* owner,
                                               const char* calid, const char* name,
                                               const char* attribute) {
  if (calid == nullptr || attribute == nullptr) return 0;
  std::string value = std::string(calid) + "$" + (name != nullptr ? name : "");
  return zradm::PutInList(z, owner, attribute, calid, value, true);
}

OVK_EXPORT int zradm_remove_calendar_from_attr_list(zradm_handle* z, const char* owner,
                                                    const char* calid, int whole,
                                                    const char* attribute) {
  if (calid == nullptr || attribute == nullptr) return 0;
  std::string dn;
  std::vector<std::string> values;
  if (!FindOwner(z, owner, attribute, false, &dn, &values)) return 0;
  zradm::ModList mods;
  if (whole != 0) {
    mods.AddNoValues(LDAP_MOD_DELETE, attribute);
  } else {
    if (values.empty()) return 1;
    std::vector<std::string> kept;
    for (const std::string& v : values)
      if (!Belongs(v.c_str(), calid)) kept.push_back(v);
    if (kept.size() == values.size()) return 1;
    if (kept.empty())
      mods.AddNoValues(LDAP_MOD_DELETE, attribute);
    else
      mods.Add(LDAP_MOD_REPLACE, attribute, kept);
  }
  return Modify(z, dn, &mods);
}

OVK_EXPORT int zradm_check_owner_ldap(zradm_handle* z, const char* owner) {
  std::string dn;
  std::vector<std::string> classes;
  if (!FindOwner(z, owner, "objectclass", true, &dn, &classes)) return 0;
  for (const std::string& c : classes)
    if (strcasecmp(c.c_str(), "ovkCalendarUser") == 0) return 1;
  zradm_fprintf(z, z->err, "%s is not calendar enabled\n", dn.c_str());
  return 0;
}

OVK_EXPORT int zradm_attr_ldap(zradm_handle* z, const char* attribute, const char* value,
                               int operation) {
  return EditAttribute(z, attribute, value, operation, false);
}

OVK_EXPORT int zradm_attr_ldapNew(zradm_handle* z, const char* attribute, const char* value,
                                  int operation) {
  return EditAttribute(z, attribute, value, operation, true);
}

}  // extern "C"
