// Committing attribute contexts: the entry's DN, the object-class fix-up and the write.

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/persona_internal.h"
#include "internal/uy_internal.h"
#include "ldapcache.h"
#include "ovk_directory.h"
#include "ovk_loginid.h"
#include "ovk_vdom.h"
#include "userattr.h"
#include "uyattrs.h"

using namespace persona;

namespace {

// Whether a change alters the entry: every change queued after the context was opened
// does; a replacement made when it was opened only when its values changed.
bool Alters(const UYUserAttributes* ctx, int index) {
  if (index >= ctx->read_count) return true;
  const LDAPMod* mod = ctx->mods[index];
  if ((mod->mod_op & ~LDAP_MOD_BVALUES) != LDAP_MOD_REPLACE) return true;
  std::vector<std::string> now = ToVector(mod->mod_values);
  std::vector<std::string> then = ToVector(ctx->read_values[index]);
  std::sort(now.begin(), now.end());
  std::sort(then.begin(), then.end());
  return now != then;
}

std::vector<LDAPMod*> Pending(const UYUserAttributes* ctx) {
  std::vector<LDAPMod*> out;
  for (int i = 0; ctx->mods && ctx->mods[i]; ++i)
    if (Alters(ctx, i)) out.push_back(ctx->mods[i]);
  return out;
}

// The value text handed to the plug-in: lists as count and length-prefixed values.
std::string PluginValueText(const LDAPMod* mod) {
  const char* name = mod->mod_type;
  bool list = !UY_IsStdAttribute(name) || strcasecmp(name, "ovkSubscribed") == 0 ||
              strcasecmp(name, "ovkCalendarOwned") == 0;
  if (!list) return mod->mod_values && mod->mod_values[0] ? mod->mod_values[0] : "";
  std::vector<std::string> values = ToVector(mod->mod_values);
  std::string text = std::to_string(values.size()) + ",";
  for (const auto& v : values) text += std::to_string(v.size()) + "," + v;
  return text;
}

char* EntryDn(LdPoolCtx* pool, const char* uid, char** dn, bool dn_only) {
  return dn_only ? UY_GetUidEntryDN_only(pool, uid, dn, nullptr)
                 : UY_GetUidEntryDN(pool, uid, dn, nullptr);
}

// The names the LDAP-entry cache keeps for the user: the table in the user's preferred
// language ("en" when none).
char** CacheNames(LdPoolCtx* pool, const char* uid) {
  userattr_result* all = nullptr;
  userattr_get_all(pool, uid, &all);
  const char* language = userattr_get_string(all, 2);
  std::string lang = language && *language ? language : "en";
  userattr_free_all(&all);
  return UY_Init_AttrNames_List(lang.c_str());
}

// Replaces the user's cached entry with the entry's current values of names and of
// the status attributes (without which the cache serves nothing), and the entry's DN;
// failures are not reported.
void RefreshCache(LdPoolCtx* pool, const char* uid, char** names) {
  ovkLoginId lid;
  if (ovk_loginid_init(&lid, uid, nullptr, nullptr, nullptr) != 0) return;
  int err = 0;
  char* base = ovk_directory_get_ovkLogin_osiDn(ovk_directory_get_pref_global(), &lid, &err);
  std::string filter = "(uid=" + EscapeFilterValue(UidPart(uid)) + ")";
  ovk_loginid_clear(&lid);
  if (!base) return;
  std::vector<char*> request;
  for (char** n = names; n && *n; ++n) request.push_back(*n);
  static const char* const kStatus[] = {"ovkStatus", "inetUserStatus", "inetResourceStatus"};
  for (const char* status : kStatus) {
    bool listed = false;
    for (char** n = names; n && *n && !listed; ++n) listed = strcasecmp(*n, status) == 0;
    if (!listed) request.push_back(const_cast<char*>(status));
  }
  request.push_back(nullptr);
  char*** values = nullptr;
  char* dn = nullptr;
  if (LdPool_GetAttrVals_S(pool, base, LDAP_SCOPE_SUBTREE, filter.c_str(), request.data(), 0, 0,
                           &values, &dn) == 0 &&
      values)
    LdapCacheReplaceEntryWithDn(uid, dn, request.data(), values, 0);
  LdPool_AttrVals_Free(values);
  free(dn);
  free(base);
}

bool CacheCodeNeedsResync(int rc) {
  return rc != 0 && rc != CLDCACHE_E_NOTENABLED && rc != CLDCACHE_E_NOINSTANCE &&
         rc != CLDCACHE_E_NORECORD;
}

// Sends one modification and brings the cached entry along. The result is the
// directory's alone: once the directory took the modification it is never sent again,
// whatever the cache answers; a cache that could not follow is reloaded instead.
int WriteModification(const char* uid, LdPoolCtx* pool, const char* dn, LDAPMod** mods) {
  int rc = LdPool_Modify_S(pool, dn, mods);
  if (rc != LDAP_SUCCESS) return rc;
  int cache = LdapCacheModifyEntry(uid, mods, 0);
  if (CacheCodeNeedsResync(cache)) {
    Log(QZLOG_DEBUG, "UYCommitUserAttributes: cache update for %s failed (%d), reloading", uid,
        cache);
    if (char** names = CacheNames(pool, uid)) {
      RefreshCache(pool, uid, names);
      UY_Free_AttrNames_List(names);
    }
  }
  return LDAP_SUCCESS;
}

char* CommitWithPlugin(LdPoolCtx* pool, UYUserAttributes* ctx, const char* uid, bool dn_only) {
  char* dn = nullptr;
  char* err = nullptr;
  for (LDAPMod* mod : Pending(ctx)) {
    std::string text = PluginValueText(mod);
    int handled = 0;
    user_funcs->set_attribute(user_funcs, uid, mod->mod_type, text.c_str(), &handled);
    if (handled) continue;
    if (!dn && (err = EntryDn(pool, uid, &dn, dn_only)) != nullptr) break;
    if ((err = UYCommitAttribute(pool, uid, dn, mod)) != nullptr) break;
  }
  free(dn);
  return err;
}

char* Commit(LdPoolCtx* pool, UYUserAttributes** handle, const char* uid, bool dn_only) {
  if (!handle || !*handle) return Err("Missing context");
  if (!uid) {
    UYFreeUserAttributes(handle);
    return Err("Missing UID");
  }
  UYUserAttributes* ctx = *handle;
  if (user_funcs) {
    char* err = CommitWithPlugin(pool, ctx, uid, dn_only);
    UYFreeUserAttributes(handle);
    return err;
  }
  std::vector<LDAPMod*> pending = Pending(ctx);
  if (pending.empty()) {
    UYFreeUserAttributes(handle);
    return nullptr;
  }
  char* dn = nullptr;
  if (char* err = EntryDn(pool, uid, &dn, dn_only)) {
    UYFreeUserAttributes(handle);
    return err;
  }
  int state = 0;
  int cached = LdapCacheIsEntryInCache(uid, &state);
  if (cached != CLDCACHE_E_NOTENABLED && (cached == CLDCACHE_E_NORECORD || state != 0)) {
    char** names = CacheNames(pool, uid);
    if (!names) {
      free(dn);
      return Err("Unable to init attribute list");
    }
    RefreshCache(pool, uid, names);
    UY_Free_AttrNames_List(names);
  }
  pending.push_back(nullptr);
  char* err = nullptr;
  if (WriteModification(uid, pool, dn, pending.data()) != LDAP_SUCCESS) {
    err = UYFixObjectclass(pool, uid);
    if (!err && WriteModification(uid, pool, dn, pending.data()) != LDAP_SUCCESS)
      err = Err("Unable to modify attributes");
  }
  free(dn);
  UYFreeUserAttributes(handle);
  return err;
}

char* FindDn(LdPoolCtx* pool, const char* uid, char** dn, bool dn_only) {
  if (!dn) return Err("Invalid parameter");
  *dn = nullptr;
  if (!uid) return Err("Missing UID");
  int err = 0;
  char* base = ovk_directory_get_user_osiDn(ovk_directory_get_pref_global(), uid, &err);
  if (!base) {
    Log(QZLOG_WARNING, "UY_GetUidEntryDN: Unable to retrieve basedn: %d", err);
    return Err(ovk_vdom_getString(err));
  }
  std::string filter = UserEntryFilter(UidPart(uid));
  const char* only[] = {"dn", nullptr};
  LDAPMessage* res = nullptr;
  int rc = LdPool_Search_S(pool, base, LDAP_SCOPE_SUBTREE, filter.c_str(),
                           dn_only ? const_cast<char**>(only) : nullptr, 0, &res);
  free(base);
  if (rc != LDAP_SUCCESS) {
    if (res) ldap_msgfree(res);
    return Err("Unable to locate user");
  }
  int count = 0;
  LdPool_Count_Entries(res, &count);
  if (count != 1) {
    ldap_msgfree(res);
    return ErrF("Entry count %d", count);
  }
  LDAPMessage* entry = nullptr;
  LdPool_First_Entry(res, &entry);
  char* found = nullptr;
  if (entry) LdPool_Get_DN(entry, &found);
  ldap_msgfree(res);
  if (!found) return Err("Unable to locate first user entry");
  *dn = strdup(found);
  ldap_memfree(found);
  return *dn ? nullptr : Err("Memory allocation failure");
}

}  // namespace

extern "C" {

char* UYCommitUserAttributes(LdPoolCtx* pool, UYUserAttributes** handle, const char* uid) {
  try {
    return Commit(pool, handle, uid, false);
  } catch (...) {
    UYFreeUserAttributes(handle);
    return Err("Memory allocation failure");
  }
}

char* UYCommitUserAttributes_dnOnly(LdPoolCtx* pool, UYUserAttributes** handle, const char* uid) {
  try {
    return Commit(pool, handle, uid, true);
  } catch (...) {
    UYFreeUserAttributes(handle);
    return Err("Memory allocation failure");
  }
}

char* UY_GetUidEntryDN(LdPoolCtx* pool, const char* uid, char** dn, void* unused) {
  (void)unused;
  try {
    return FindDn(pool, uid, dn, false);
  } catch (...) {
    return Err("Memory allocation failure");
  }
}

char* UY_GetUidEntryDN_only(LdPoolCtx* pool, const char* uid, char** dn, void* unused) {
  (void)unused;
  try {
    return FindDn(pool, uid, dn, true);
  } catch (...) {
    return Err("Memory allocation failure");
  }
}

char* UYCommitAttribute(LdPoolCtx* pool, const char* uid, const char* dn, LDAPMod* change) {
  if (!change || !dn) return Err("Invalid parameter");
  LDAPMod* list[] = {change, nullptr};
  try {
    return WriteModification(uid, pool, dn, list) == LDAP_SUCCESS ? nullptr
                                                                  : Err("LdPool_Modify_S failure");
  } catch (...) {
    return Err("Memory allocation failure");
  }
}

char* UYFixObjectclass(LdPoolCtx* pool, const char* uid) {
  try {
    ovkLoginId lid;
    int err = ovk_loginid_init(&lid, uid, nullptr, nullptr, nullptr);
    char* base = err == 0 ? ovk_directory_get_ovkLogin_osiDn(ovk_directory_get_pref_global(),
                                                             &lid, &err)
                          : nullptr;
    ovk_loginid_clear(&lid);
    if (!base) {
      Log(QZLOG_WARNING, "UYFixObjectclass: Unable to retrieve basedn: %d", err);
      return Err(ovk_vdom_getString(err));
    }
    std::string filter = UserEntryFilter(UidPart(uid));
    const char* names[] = {"objectClass", nullptr};
    char*** values = nullptr;
    char* dn = nullptr;
    int rc = LdapCache_GetAttrVals_S(uid, pool, base, LDAP_SCOPE_SUBTREE, filter.c_str(),
                                     const_cast<char**>(names), 0, 0, &values, &dn);
    free(base);
    if (rc != 0 || !values || !dn) {
      Log(QZLOG_WARNING, "UYFixObjectclass: Unable to retrieve attributes: %d", rc);
      LdPool_AttrVals_Free(values);
      free(dn);
      return Err("Unable to retrieve attributes");
    }
    bool present = false;
    for (char** v = values[0]; v && *v && !present; ++v)
      present = strcasecmp(*v, "ovkCalendarUser") == 0;
    LdPool_AttrVals_Free(values);
    if (present) {
      free(dn);
      return nullptr;
    }
    LDAPMod* mod = UY_NewMod("objectClass", "ovkCalendarUser", LDAP_MOD_ADD);
    if (!mod) {
      free(dn);
      return Err("Memory allocation error");
    }
    LDAPMod* list[] = {mod, nullptr};
    rc = WriteModification(uid, pool, dn, list);
    UY_FreeMod(mod);
    free(dn);
    if (rc != LDAP_SUCCESS) {
      Log(QZLOG_WARNING, "UYFixObjectclass: Error adding ovkCalendarUser: %d", rc);
      return Err("Unable to modify attributes");
    }
    return nullptr;
  } catch (...) {
    return Err("Memory allocation failure");
  }
}

}  // extern "C"
