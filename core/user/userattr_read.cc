// Reading single attributes, lists of attributes and all standard attributes of a user.

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calversion.h"
#include "internal/persona_internal.h"
#include "ldapcache.h"
#include "ovk_directory.h"
#include "ovk_loginid.h"
#include "strarray.h"
#include "userattr.h"

using namespace persona;

namespace {

// The texts of the quoted pairs of a plug-in answer; stop_at_empty ends the walk at
// the first empty pair.
std::vector<std::string> QuotedValues(const char* answer, bool stop_at_empty) {
  std::vector<std::string> out;
  const char* p = answer;
  for (;;) {
    const char* open = strchr(p, '"');
    if (!open) break;
    const char* close = strchr(open + 1, '"');
    if (!close) break;
    std::string v(open + 1, static_cast<size_t>(close - open - 1));
    if (v.empty() && stop_at_empty) break;
    out.push_back(std::move(v));
    p = close + 1;
  }
  return out;
}

userattr_multival OneRow(const std::vector<std::string>& values) {
  auto multi = static_cast<userattr_multival>(calloc(2, sizeof(char**)));
  if (!multi) return nullptr;
  multi[0] = CopyList(values);
  if (!multi[0]) {
    free(multi);
    return nullptr;
  }
  return multi;
}

// The user's base DN and filter; the directory layer's code when the login does not
// parse or has no base DN (0 with an empty base when there is none without a code).
int EntryLocation(const char* user, std::string* base, std::string* filter) {
  ovkLoginId lid;
  int rc = ovk_loginid_init(&lid, user, nullptr, nullptr, nullptr);
  if (rc != 0) return rc;
  int err = 0;
  char* dn = ovk_directory_get_ovkLogin_osiDn(ovk_directory_get_pref_global(), &lid, &err);
  const char* uid = ovk_loginid_get_uid(&lid);
  *filter = UserEntryFilter(uid ? uid : user);
  ovk_loginid_clear(&lid);
  if (!dn) return err;
  base->assign(dn);
  free(dn);
  return 0;
}

int GetByString(LdPoolCtx* pool, const char* user, const char* name, char** value,
                userattr_multival* multi) {
  if (user_funcs) {
    char* answer = nullptr;
    int handled = 0;
    user_funcs->get_attribute(user_funcs, user, name, &answer, &handled);
    if (answer) {
      if (strchr(answer, '"')) {
        *multi = OneRow(QuotedValues(answer, false));
      } else {
        *value = strdup(answer);
      }
      int status = 0;
      user_funcs->free_attribute(user_funcs, answer, &status);
      return (*multi || *value) ? 0 : 1;
    }
    if (handled) return 0;
  }
  if (!user || !name) return 16;
  std::string base, filter;
  int rc = EntryLocation(user, &base, &filter);
  if (rc != 0) return rc;
  if (base.empty()) return 0;
  const char* names[] = {name, nullptr};
  char*** values = nullptr;
  rc = LdapCache_GetAttrVals_S(user, pool, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                               const_cast<char**>(names), 0, 0, &values, nullptr);
  if (rc != 0 || !values) {
    LdPool_AttrVals_Free(values);
    return 16;
  }
  if (!values[0] || !values[0][0]) {
    LdPool_AttrVals_Free(values);
    return 94;
  }
  *value = strdup(values[0][0]);
  if (!*value) {
    LdPool_AttrVals_Free(values);
    return 1;
  }
  if (values[0][1])
    *multi = values;
  else
    LdPool_AttrVals_Free(values);
  return 0;
}

int GetAll(LdPoolCtx* pool, const char* user, userattr_result** result) {
  auto* r = static_cast<userattr_result*>(calloc(1, sizeof(userattr_result)));
  if (!r) return 1;
  if (user_funcs) {
    r->from_plugin = 1;
    r->plugin_values = strarray_new();
    if (!r->plugin_values) {
      free(r);
      return 1;
    }
    for (int i = 0; i < USERATTR_NUM_STD; ++i) {
      const char* name = kStdAttrs[i];
      char* value = nullptr;
      userattr_multival multi = nullptr;
      int rc = userattr_get_by_string(pool, user, name, &value, &multi);
      if (rc != 0) {
        *result = r;
        return rc;
      }
      userattr_free_multival(multi);
      unsigned int before = array_count(r->plugin_values);
      if (value)
        strarray_append(r->plugin_values, value);
      else
        array_append(r->plugin_values, nullptr);
      free(value);
      if (array_count(r->plugin_values) == before) {
        *result = r;
        return 1;
      }
    }
    *result = r;
    return 0;
  }
  std::string base, filter;
  if (EntryLocation(user, &base, &filter) != 0 || base.empty()) {
    free(r);
    return 16;
  }
  char*** values = nullptr;
  int rc = LdapCache_GetAttrVals_S(user, pool, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                                   const_cast<char**>(kStdAttrs), 0, 0, &values, nullptr);
  if (rc != 0) {
    LdPool_AttrVals_Free(values);
    *result = r;
    return rc;
  }
  if (!values) {
    free(r);
    return 16;
  }
  r->values = values;
  *result = r;
  return 0;
}

array_t* NewValues() {
  array_t* a = array_new();
  if (!a) Log(QZLOG_DEBUG, "userattr_get_by_list: array_new failed, out of memory!");
  return a;
}

int GetByList(LdPoolCtx* pool, const char* uid, char** names, array_t* list) {
  if (user_funcs && names && names[0]) {
    for (char** n = names; *n; ++n) {
      array_t* values = NewValues();
      if (!values) return 1;
      char* answer = nullptr;
      int handled = 0;
      user_funcs->get_attribute(user_funcs, uid, *n, &answer, &handled);
      if (answer) {
        if (strchr(answer, '"')) {
          for (const auto& v : QuotedValues(answer, true)) strarray_append(values, v.c_str());
        } else {
          strarray_append(values, answer);
        }
        int status = 0;
        user_funcs->free_attribute(user_funcs, answer, &status);
      }
      array_append(list, values);
    }
    return 0;
  }
  std::string prefs = CfgStr("local.ugldapovkextendeduserprefs");
  std::vector<std::string> request;
  std::vector<bool> extended;
  int first_extended = -1;
  for (char** n = names; n && *n; ++n) {
    bool ext = !prefs.empty() && cal_strexactcasestr(prefs.c_str(), *n, nullptr) != nullptr;
    if (ext && first_extended < 0) first_extended = static_cast<int>(request.size());
    request.emplace_back(ext ? "ovkExtendedUserPrefs" : *n);
    extended.push_back(ext);
  }
  std::string base, filter;
  if (EntryLocation(uid, &base, &filter) != 0 || base.empty()) return 94;
  std::vector<char*> attrs;
  for (auto& r : request) attrs.push_back(r.data());
  attrs.push_back(nullptr);
  char*** values = nullptr;
  int rc = LdapCache_GetAttrVals_S(uid, pool, base.c_str(), LDAP_SCOPE_SUBTREE, filter.c_str(),
                                   attrs.data(), 0, 0, &values, nullptr);
  if (rc != 0) {
    LdPool_AttrVals_Free(values);
    return rc;
  }
  if (!values) return 16;
  if (!values[0] || !values[0][0]) {
    LdPool_AttrVals_Free(values);
    return 94;
  }
  int result = 0;
  for (size_t i = 0; i < request.size(); ++i) {
    array_t* out = NewValues();
    if (!out) {
      result = 1;
      break;
    }
    if (extended[i]) {
      std::string key = Lower(std::string(names[i]) + "=");
      for (char** v = values[first_extended]; v && *v; ++v) {
        std::string lowered = Lower(*v);
        size_t at = lowered.find(key);
        if (at == std::string::npos) continue;
        strarray_append(out, *v + at + key.size());
        break;
      }
    } else {
      for (char** v = values[i]; v && *v; ++v) strarray_append(out, *v);
    }
    array_append(list, out);
  }
  LdPool_AttrVals_Free(values);
  return result;
}

int ReadOwnerAttr(const char* calid, const char* name, char** out) {
  if (!calid || !out) return 16;
  const char* colon = strchr(calid, ':');
  std::string owner = colon ? std::string(calid, static_cast<size_t>(colon - calid)) : calid;
  char* value = nullptr;
  userattr_multival multi = nullptr;
  int rc = userattr_get_by_string(admin_ldpool, owner.c_str(), name, &value, &multi);
  userattr_free_multival(multi);
  if (value) {
    *out = value;
    value = nullptr;
  }
  free(value);
  return rc;
}

}  // namespace

extern "C" {

int userattr_get_by_string(LdPoolCtx* pool, const char* user, const char* name, char** value,
                           userattr_multival* multi) {
  char* v = nullptr;
  userattr_multival m = nullptr;
  int rc = 1;
  try {
    rc = GetByString(pool, user, name, &v, &m);
  } catch (...) {
    rc = 1;
  }
  if (value)
    *value = v;
  else
    free(v);
  if (multi)
    *multi = m;
  else
    FreeMulti(m);
  return rc;
}

int userattr_get_by_index(LdPoolCtx* pool, const char* user, int index, char** value,
                          userattr_multival* multi) {
  char* name = string_from_index(index);
  int rc = userattr_get_by_string(pool, user, name, value, multi);
  free(name);
  return rc;
}

int userattr_get_multivals(LdPoolCtx* pool, const char* user, const char* name,
                           userattr_multival* multi) {
  if (!multi) return 1;
  *multi = nullptr;
  char* value = nullptr;
  userattr_multival m = nullptr;
  int rc = userattr_get_by_string(pool, user, name, &value, &m);
  if (value && !m) {
    auto** row = static_cast<char**>(calloc(2, sizeof(char*)));
    m = row ? static_cast<userattr_multival>(calloc(2, sizeof(char**))) : nullptr;
    if (!m) {
      free(row);
      free(value);
      return 1;
    }
    row[0] = value;
    m[0] = row;
    value = nullptr;
  }
  free(value);
  *multi = m;
  return rc;
}

int userattr_get_all(LdPoolCtx* pool, const char* user, userattr_result** result) {
  if (!result) return 1;
  *result = nullptr;
  try {
    return GetAll(pool, user, result);
  } catch (...) {
    return 1;
  }
}

const char* userattr_get_string(const userattr_result* result, int index) {
  if (!result || index < 0 || index >= USERATTR_NUM_STD) return nullptr;
  if (result->from_plugin)
    return result->plugin_values
               ? strarray_elementat(result->plugin_values, static_cast<unsigned int>(index))
               : nullptr;
  if (!result->values) return nullptr;
  for (int i = 0; i < index; ++i)
    if (!result->values[i]) return nullptr;
  char** row = result->values[index];
  return row ? row[0] : nullptr;
}

int userattr_get_stringlist(const userattr_result* result, int index, userattr_multival* multi) {
  if (!multi) return 1;
  *multi = nullptr;
  if (!result || result->from_plugin) return 1;
  if (!result->values || index < 0 || index >= USERATTR_NUM_STD) return 0;
  for (int i = 0; i < index; ++i)
    if (!result->values[i]) return 0;
  try {
    userattr_multival m = OneRow(ToVector(result->values[index]));
    if (!m) return 1;
    *multi = m;
    return 0;
  } catch (...) {
    return 1;
  }
}

int userattr_attrs_is_there(const userattr_result* result) {
  if (!result) return 0;
  if (result->from_plugin) return result->plugin_values || result->values ? 1 : 0;
  return result->values ? 1 : 0;
}

int userattr_get_by_list(LdPoolCtx* pool, const char* uid, char** names, array_t** list) {
  if (!list) return 1;
  if (!*list && !(*list = NewValues())) return 1;
  try {
    return GetByList(pool, uid, names, *list);
  } catch (...) {
    return 1;
  }
}

int userattr_in_attrval_list(const char* uid, const char* name, const char* value, int n,
                             int* found) {
  if (found) *found = 0;
  char* first = nullptr;
  userattr_multival multi = nullptr;
  int rc = userattr_get_by_string(admin_ldpool, uid, name, &first, &multi);
  if (rc == 0 && value) {
    auto match = [&](const char* v) {
      return v && (n > 0 ? strncmp(v, value, static_cast<size_t>(n)) == 0 : strcmp(v, value) == 0);
    };
    bool hit = match(first);
    for (char** v = multi && multi[0] ? multi[0] : nullptr; !hit && v && *v; ++v) hit = match(*v);
    if (hit && found) *found = 1;
  }
  free(first);
  FreeMulti(multi);
  return rc == 94 ? 0 : rc;
}

int userattr_get_cn_from_uid(const char* uid, char** cn) {
  if (!uid || !cn) return 16;
  char* value = nullptr;
  userattr_multival multi = nullptr;
  int rc = userattr_get_by_string(admin_ldpool, uid, "cn", &value, &multi);
  FreeMulti(multi);
  if (value) *cn = value;
  return rc;
}

int userattr_get_cn_from_calid(const char* calid, char** cn) {
  return ReadOwnerAttr(calid, "cn", cn);
}

int userattr_get_default_calid_from_calid(const char* calid, char** calid_out) {
  return ReadOwnerAttr(calid, "ovkCalendar", calid_out);
}

}  // extern "C"
