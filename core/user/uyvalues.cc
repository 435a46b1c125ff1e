// A user's attributes and extended preferences as entries for display.

#include "uyvalues.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calargs.h"
#include "internal/persona_internal.h"
#include "internal/uy_internal.h"
#include "ovk_directory.h"
#include "ovk_vdom.h"
#include "uyattrs.h"

using namespace persona;

namespace {

constexpr const char* kExtended = "ovkExtendedUserPrefs";

struct Entry {
  std::string name;
  int kind;
  int row;                          // kinds 0 and 1: the row of values
  std::vector<std::string> own;     // kind 2: its value
};

// The kind-2 entries of the values of "ovkExtendedUserPrefs".
void AddExtended(const std::vector<std::string>& values, std::vector<Entry>* out) {
  for (const auto& item : values) {
    size_t eq = item.find('=');
    Entry e{item.substr(0, eq), UY_ENTRY_EXTENDED, -1, {}};
    if (eq != std::string::npos && eq + 1 < item.size()) e.own.push_back(item.substr(eq + 1));
    out->push_back(std::move(e));
  }
}

// Builds the context from the rows and the entry plan.
char* Store(const Rows& rows, const std::vector<Entry>& plan, int owned,
            UYUserAttributeValues** context) {
  auto* ctx = static_cast<UYUserAttributeValues*>(calloc(1, sizeof(UYUserAttributeValues)));
  if (!ctx) return Err("Memory allocation failure");
  ctx->owned = owned;
  ctx->values = static_cast<char***>(calloc(rows.size() + 1, sizeof(char**)));
  ctx->entries = static_cast<UYAttrValueEntry*>(calloc(plan.size() + 1, sizeof(UYAttrValueEntry)));
  if (!ctx->values || !ctx->entries) {
    UYFreeUserAttributeValues(ctx);
    return Err("Memory allocation failure");
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    ctx->values[i] = CopyList(rows[i]);
    if (!ctx->values[i]) {
      UYFreeUserAttributeValues(ctx);
      return Err("Memory allocation failure");
    }
  }
  char* err = nullptr;
  size_t n = 0;
  for (const Entry& e : plan) {
    UYAttrValueEntry& out = ctx->entries[n];
    out.name = strdup(e.name.c_str());
    out.kind = e.kind;
    out.values = e.kind == UY_ENTRY_EXTENDED ? CopyList(e.own) : ctx->values[e.row];
    if (!out.name || !out.values) {
      free(out.name);
      if (e.kind == UY_ENTRY_EXTENDED) FreeList(out.values);
      out = UYAttrValueEntry{};
      err = Err("Memory allocation failure");
      break;
    }
    ++n;
  }
  *context = ctx;
  return err;
}

char* OwnValues(LdPoolCtx* pool, const char* uid, UYUserAttributeValues** context,
                const char* language) {
  char** names = UY_Init_AttrNames_List(language);
  if (!names) return Err("Unable to init attribute list");
  Rows rows;
  char* err = ReadRows(pool, uid, names, &rows, "UYGetUserAttributeValues");
  UY_Free_AttrNames_List(names);
  if (err) return err;
  std::vector<Entry> plan;
  for (size_t i = 0; UYUsrAttrs[i].name && i < rows.size(); ++i) {
    const UYAttrRow& r = UYUsrAttrs[i];
    if (r.flags & UY_ATTR_LANGUAGE) {
      if (!rows[i].empty() && !plan.empty()) plan.back().row = static_cast<int>(i);
    } else if (strcasecmp(r.name, kExtended) == 0) {
      AddExtended(rows[i], &plan);
    } else {
      plan.push_back(Entry{r.name, (r.flags & UY_ATTR_READONLY) ? UY_ENTRY_READONLY
                                                                : UY_ENTRY_WRITABLE,
                           static_cast<int>(i), {}});
    }
  }
  return Store(rows, plan, user_funcs ? 1 : 0, context);
}

bool SplitNames(const char* text, std::vector<std::string>* names) {
  char** list = nullptr;
  int count = 0;
  if (cal_parseutil_get_semicolon_list(text, &list, &count) != 0) return false;
  for (int i = 0; i < count; ++i)
    if (list[i] && *list[i]) names->emplace_back(list[i]);
  cal_parseutil_free_char_list(&list, count);
  return !names->empty();
}

struct Connection {
  LDAP* ld = nullptr;
  LDAPMessage* result = nullptr;
  LDAPControl* control = nullptr;
  ~Connection() {
    if (result) ldap_msgfree(result);
    if (control) ldap_control_free(control);
    if (ld) ldap_unbind_ext_s(ld, nullptr, nullptr);
  }
};

int Bind(LDAP* ld, const char* dn, const char* password) {
  struct berval cred;
  cred.bv_val = const_cast<char*>(password ? password : "");
  cred.bv_len = password ? strlen(password) : 0;
  return ldap_sasl_bind_s(ld, dn ? dn : "", LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
}

// Reads the names of target's entry on a connection of its own.
char* ReadOther(LdPoolCtx* pool, const char* target, const char* asking_uid, const char* bind_uid,
                const char* bind_password, const std::vector<std::string>& names, Rows* rows) {
  Connection c;
  c.ld = OpenOwnConnection(AuthLdapUri());
  if (!c.ld) return Err("ldap_init failed");
  std::string uid = target;
  if (CfgSwitch("service.virtualdomain.support", false)) uid = uid.substr(0, uid.find('@'));
  std::string filter = "(uid=" + EscapeFilterValue(uid) + ")";
  int err = 0;
  char* base = ovk_directory_get_user_osiDn(ovk_directory_get_pref_global(), target, &err);
  if (!base) {
    Log(QZLOG_WARNING, "UYGetOtherUserAttributeValues: Unable to retrieve basedn: %d", err);
    return Err(ovk_vdom_getString(err));
  }
  std::string basedn = base;
  free(base);
  std::vector<char*> attrs;
  for (const auto& n : names) attrs.push_back(const_cast<char*>(n.c_str()));
  attrs.push_back(nullptr);
  if (bind_password) {
    char* bind_dn = nullptr;
    if (char* e = UY_GetUidEntryDN(pool, bind_uid, &bind_dn, nullptr)) return e;
    int rc = Bind(c.ld, bind_dn, bind_password);
    free(bind_dn);
    if (rc != LDAP_SUCCESS) return Err("Cannot bind to ldap server - Cannot bind to the server");
    char* asking_dn = nullptr;
    if (char* e = UY_GetUidEntryDN(pool, asking_uid, &asking_dn, nullptr)) return e;
    std::string authzid = std::string("dn:") + asking_dn;
    free(asking_dn);
    struct berval value;
    value.bv_val = authzid.data();
    value.bv_len = authzid.size();
    if (ldap_control_create(LDAP_CONTROL_PROXY_AUTHZ, 1, &value, 1, &c.control) != LDAP_SUCCESS)
      return Err("ldap_create_proxyauth_control failed");
    LDAPControl* controls[] = {c.control, nullptr};
    if (ldap_search_ext_s(c.ld, basedn.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), attrs.data(),
                          0, controls, nullptr, nullptr, 0, &c.result) != LDAP_SUCCESS)
      return Err("ldap_search_ext failed.  Proxied auth failed.");
  } else {
    if (Bind(c.ld, nullptr, nullptr) != LDAP_SUCCESS)
      return Err("Incorrect Password or cannot bind to ldap server");
    if (ldap_search_ext_s(c.ld, basedn.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(), attrs.data(),
                          0, nullptr, nullptr, nullptr, 0, &c.result) != LDAP_SUCCESS)
      return Err("Search failed");
  }
  LDAPMessage* entry = c.result ? ldap_first_entry(c.ld, c.result) : nullptr;
  if (!entry) return Err("No entry found.");
  for (const auto& n : names) {
    std::vector<std::string> row;
    struct berval** values = ldap_get_values_len(c.ld, entry, n.c_str());
    for (int i = 0; values && values[i]; ++i)
      row.emplace_back(values[i]->bv_val, values[i]->bv_len);
    if (values) ldap_value_free_len(values);
    rows->push_back(std::move(row));
  }
  return nullptr;
}

char* OtherValues(LdPoolCtx* pool, const char* target, const char* asking_uid,
                  const char* bind_uid, const char* bind_password,
                  UYUserAttributeValues** context, const char* attribute_list) {
  std::vector<std::string> names;
  std::string configured = CfgStr("local.getuserprefattrlist");
  if (attribute_list) {
    if (!SplitNames(attribute_list, &names)) return Err("Unable to init single attribute list");
  } else if (!configured.empty()) {
    if (!SplitNames(configured.c_str(), &names)) return Err("Unable to init attribute list");
  } else {
    for (const UYAttrRow* r = UYPublicUsrAttrs; r->name; ++r) names.emplace_back(r->name);
  }
  Rows rows;
  char* err = nullptr;
  if (user_funcs) {
    std::vector<char*> list;
    for (auto& n : names) list.push_back(n.data());
    list.push_back(nullptr);
    err = ReadRows(pool, target, list.data(), &rows, "UYGetOtherUserAttributeValues");
  } else {
    err = ReadOther(pool, target, asking_uid, bind_uid, bind_password, names, &rows);
  }
  if (err) return err;
  std::vector<Entry> plan;
  for (size_t i = 0; i < names.size() && i < rows.size(); ++i) {
    if (strcasecmp(names[i].c_str(), kExtended) == 0)
      AddExtended(rows[i], &plan);
    else
      plan.push_back(Entry{names[i], UY_ENTRY_WRITABLE, static_cast<int>(i), {}});
  }
  err = Store(rows, plan, user_funcs ? 1 : 0, context);
  if (err) {
    UYFreeUserAttributeValues(*context);
    *context = nullptr;
  }
  return err;
}

}  // namespace

extern "C" {

char* UYGetUserAttributeValues(LdPoolCtx* pool, const char* uid, UYUserAttributeValues** context,
                               const char* language) {
  if (!uid || !context) return Err("Invalid Parameter");
  *context = nullptr;
  try {
    return OwnValues(pool, uid, context, language);
  } catch (...) {
    return Err("Memory allocation failure");
  }
}

char* UYGetOtherUserAttributeValues(LdPoolCtx* pool, const char* target, const char* asking_uid,
                                    const char* bind_uid, const char* bind_password,
                                    UYUserAttributeValues** context, const char* attribute_list) {
  if (!target || !context) return Err("Invalid Parameter");
  *context = nullptr;
  char* err = nullptr;
  try {
    err = OtherValues(pool, target, asking_uid, bind_uid, bind_password, context, attribute_list);
  } catch (...) {
    err = Err("Memory allocation failure");
  }
  if (err) Log(QZLOG_WARNING, "UYGetOtherUserAttributeValues: %s", err);
  return err;
}

void UYFreeUserAttributeValues(UYUserAttributeValues* context) {
  if (!context) return;
  for (UYAttrValueEntry* e = context->entries; e && e->name; ++e) {
    free(e->name);
    if (e->kind == UY_ENTRY_EXTENDED) FreeList(e->values);
  }
  free(context->entries);
  FreeMulti(context->values);
  free(context);
}

}  // extern "C"
