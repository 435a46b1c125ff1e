// Attribute contexts: reading the entry into pending changes, and queuing changes.

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/persona_internal.h"
#include "internal/uy_internal.h"
#include "ldapcache.h"
#include "ovk_directory.h"
#include "ovk_vdom.h"
#include "userattr.h"
#include "uyattrs.h"

namespace persona {
namespace {

constexpr const char* kExtended = "ovkExtendedUserPrefs";

// The current values of names, one row per name, through the plug-in.
char* ReadRowsFromPlugin(LdPoolCtx* pool, const char* uid, char** names, Rows* rows) {
  bool any = false;
  for (char** n = names; *n; ++n) {
    char* value = nullptr;
    userattr_multival multi = nullptr;
    userattr_get_by_string(pool, uid, *n, &value, &multi);
    std::vector<std::string> row;
    if (strcasecmp(*n, kExtended) == 0 && multi && multi[0]) {
      row = ToVector(multi[0]);
    } else if (value) {
      row.emplace_back(value);
    }
    any = any || value || (multi && multi[0] && multi[0][0]);
    userattr_free(value);
    userattr_free_multival(multi);
    rows->push_back(std::move(row));
  }
  return any ? nullptr : Err("No values returned");
}

}  // namespace

char* ReadRows(LdPoolCtx* pool, const char* uid, char** names, Rows* rows, const char* caller) {
  if (user_funcs) return ReadRowsFromPlugin(pool, uid, names, rows);
  int err = 0;
  char* base = ovk_directory_get_user_osiDn(ovk_directory_get_pref_global(), uid, &err);
  if (!base) {
    Log(QZLOG_WARNING, "%s: Unable to retrieve basedn: %d", caller, err);
    return Err(ovk_vdom_getString(err));
  }
  std::string filter = UserEntryFilter(UidPart(uid));
  char*** values = nullptr;
  char* dn = nullptr;
  int rc = LdapCache_GetAttrVals_S(uid, pool, base, LDAP_SCOPE_SUBTREE, filter.c_str(), names, 0,
                                   0, &values, &dn);
  free(base);
  free(dn);
  if (rc != 0 && rc != LDAP_NO_RESULTS_RETURNED) {
    LdPool_AttrVals_Free(values);
    return Err("Unable to get attribute values");
  }
  if (!values) return Err("No values returned");
  for (char*** row = values; *row; ++row) rows->push_back(ToVector(*row));
  LdPool_AttrVals_Free(values);
  return nullptr;
}

bool NamePartEquals(const char* item, const char* name, int n) {
  const char* eq = strchr(item, '=');
  std::string part = eq ? std::string(item, static_cast<size_t>(eq - item)) : std::string(item);
  return n > 0 ? strncmp(part.c_str(), name, static_cast<size_t>(n)) == 0 : part == name;
}

}  // namespace persona

using namespace persona;

namespace {

char* SetExtended(UYUserAttributes* handle, const char* name, const char* value) {
  LDAPMod* mod = UY_FindMod(handle->mods, kExtended);
  if (!mod) {
    mod = UY_NewMod(kExtended, nullptr, LDAP_MOD_REPLACE);
    if (!mod) return Err("Memory allocation failure");
    if (char* err = UY_AddModArray(&handle->mods, mod)) {
      UY_FreeMod(mod);
      return err;
    }
  }
  for (char** p = mod->mod_values; p && *p; ++p) {
    if (NamePartEquals(*p, name, 0)) {
      std::string item = *p;
      UY_DelValArray(&mod->mod_values, item.c_str(), 0);
      break;
    }
  }
  if (!value) return nullptr;
  std::string item = std::string(name) + "=" + value;
  return UY_AddValArray(&mod->mod_values, item.c_str()) == 0 ? nullptr
                                                              : Err("Memory allocation failure");
}

UYUserAttributes* NewContext() {
  return static_cast<UYUserAttributes*>(calloc(1, sizeof(UYUserAttributes)));
}

}  // namespace

extern "C" {

char* UYInitUserAttributes(LdPoolCtx* pool, UYUserAttributes** handle, const char* uid,
                           const char* language) {
  if (!handle || !uid) return Err("Invalid parameter");
  *handle = nullptr;
  char** names = UY_Init_AttrNames_List(language);
  if (!names) return Err("Failure to init attrnames list");
  UYUserAttributes* ctx = NewContext();
  if (!ctx) {
    UY_Free_AttrNames_List(names);
    return Err("Memory allocation failure");
  }
  *handle = ctx;
  char* err = nullptr;
  try {
    Rows rows;
    err = ReadRows(pool, uid, names, &rows, "UYInitUserAttributes");
    if (!err) {
      size_t count = 0;
      while (UYUsrAttrs[count].name) ++count;
      ctx->read_values = static_cast<char***>(calloc(count + 1, sizeof(char**)));
      if (!ctx->read_values) err = Err("Memory allocation failure");
      for (size_t i = 0; !err && i < count; ++i) {
        if (UYUsrAttrs[i].flags & UY_ATTR_READONLY) continue;
        if (i >= rows.size()) break;
        LDAPMod* mod = UY_NewMod(names[i], nullptr, LDAP_MOD_REPLACE);
        char** read = CopyList(rows[i]);
        bool ok = mod && read;
        for (const auto& v : rows[i])
          if (ok) ok = UY_AddValArray(&mod->mod_values, v.c_str()) == 0;
        if (!ok) {
          UY_FreeMod(mod);
          FreeList(read);
          err = Err("Memory allocation failure");
          break;
        }
        if ((err = UY_AddModArray(&ctx->mods, mod)) != nullptr) {
          UY_FreeMod(mod);
          FreeList(read);
          break;
        }
        ctx->read_values[ctx->read_count++] = read;
      }
    }
  } catch (...) {
    free(err);
    err = Err("Memory allocation failure");
  }
  UY_Free_AttrNames_List(names);
  if (err) UYFreeUserAttributes(handle);
  return err;
}

char* UYSetUserAttribute(UYUserAttributes* handle, const char* uid, const char* name,
                         const char* value) {
  (void)uid;
  if (!handle || !name) return Err("Invalid parameter");
  if (!UY_IsStdAttribute(name)) return SetExtended(handle, name, value);
  LDAPMod* mod = UY_FindMod(handle->mods, name);
  if (!mod) {
    Log(QZLOG_WARNING, "UYSetUserAttribute failed to find expected attribute: %s", name);
    mod = UY_NewMod(name, nullptr, LDAP_MOD_REPLACE);
    if (!mod) return Err("Memory allocation failure");
    if (char* err = UY_AddModArray(&handle->mods, mod)) {
      UY_FreeMod(mod);
      return err;
    }
  }
  auto** empty = static_cast<char**>(calloc(1, sizeof(char*)));
  if (!empty) return Err("Memory allocation failure");
  FreeList(mod->mod_values);
  mod->mod_values = empty;
  if (value && UY_AddValArray(&mod->mod_values, value) != 0)
    return Err("Memory allocation failure");
  return nullptr;
}

char* UYAddUserAttribute(UYUserAttributes* handle, const char* uid, const char* name,
                         const char* value) {
  if (!handle || !name) return Err("Invalid parameter");
  if (!UY_IsStdAttribute(name)) return UYSetUserAttribute(handle, uid, name, value);
  if (!value) {
    Log(QZLOG_WARNING, "UYAddUserAttribute passed NULL value: %s", name);
    return nullptr;
  }
  return UYAddUsrAttrVals(handle, name, value);
}

char* UYDelUserAttribute(UYUserAttributes* handle, const char* uid, const char* name,
                         const char* value, int n) {
  (void)uid;
  if (!handle || !name) return Err("Invalid parameter");
  if (UY_IsStdAttribute(name)) {
    if (!value) {
      Log(QZLOG_WARNING, "UYDelUserAttribute passed NULL value: %s", name);
      return nullptr;
    }
    LDAPMod* mod = UY_FindMod(handle->mods, name);
    if (!mod) {
      Log(QZLOG_WARNING, "UYDelUserAttribute failed to find expected attribute: %s", name);
      return nullptr;
    }
    UY_DelValArray(&mod->mod_values, value, n);
    return nullptr;
  }
  LDAPMod* mod = UY_FindMod(handle->mods, kExtended);
  if (!mod || !mod->mod_values) return nullptr;
  for (char** p = mod->mod_values; *p; ++p) {
    if (NamePartEquals(*p, name, n)) {
      std::string item = *p;
      UY_DelValArray(&mod->mod_values, item.c_str(), 0);
      break;
    }
  }
  return nullptr;
}

const char* UYAddUserAttribute_addOnly(UYUserAttributes** handle, const char* uid,
                                       const char* name, const char* value) {
  if (!name) return "Invalid parameter";
  if (!value) {
    Log(QZLOG_WARNING, "UYAddUserAttribute_addOnly Error Value is NULL: %s", name);
    return "UYAddUserAtribute_only ERROR -> value is NULL";
  }
  if (!handle) {
    Log(QZLOG_WARNING, "UYAddUserAttribute_addOnly Error context is NULL");
    return "UYAddUserAtribute_only ERROR -> context is NULL";
  }
  if (!*handle && !(*handle = NewContext())) {
    Log(QZLOG_WARNING, "UYAddUserAttribute_only ERROR -> Memory allocation failure");
    return "UYAddUserAttribute_only ERROR -> Memory allocation failure";
  }
  char* err = UY_IsStdAttribute(name)
                  ? UYAddUsrAttrVals_ldapOp(*handle, name, value, LDAP_MOD_ADD)
                  : UYSetUserAttribute(*handle, uid, name, value);
  if (!err) return nullptr;
  free(err);
  return "Memory allocation failure";
}

const char* UYDelUserAttribute_directLdap(UYUserAttributes** handle, const char* uid,
                                          const char* name, const char* value) {
  (void)uid;
  if (!name) return "Invalid parameter";
  if (!value) {
    Log(QZLOG_WARNING, "UYDelUserAttribute_directLdap Error Value is NULL: %s", name);
    return "UYDelUserAttribute_directLdap ERROR -> value is NULL";
  }
  if (!handle) {
    Log(QZLOG_WARNING, "UYDelUserAttribute_directLdap Error context is NULL: %s", name);
    return "UYDelUserAttribute_directLdap ERROR -> context is NULL";
  }
  if (!*handle && !(*handle = NewContext())) {
    Log(QZLOG_WARNING, "UYDelUserAttribute_directLdap ERROR -> Memory allocation failure");
    return "UYDelUserAttribute_directLdap ERROR -> Memory allocation failure";
  }
  char* err = UYAddUsrAttrVals_ldapOp(*handle, name, value, LDAP_MOD_DELETE);
  if (!err) return nullptr;
  free(err);
  return "Memory allocation failure";
}

void UYFreeUserAttributes(UYUserAttributes** handle) {
  if (!handle || !*handle) return;
  UYUserAttributes* ctx = *handle;
  UYFreeUsrAttrVals(ctx->mods);
  for (int i = 0; i < ctx->read_count; ++i) FreeList(ctx->read_values[i]);
  free(ctx->read_values);
  free(ctx);
  *handle = nullptr;
}

}  // extern "C"
