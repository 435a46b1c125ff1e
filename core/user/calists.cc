// Calendar-list updates of a user's entry and the search by owned calendars.

#include "calists.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "calacl.h"
#include "internal/persona_internal.h"
#include "ovk_directory.h"
#include "ovk_domain.h"
#include "strarray.h"
#include "userattr.h"
#include "uyattrs.h"

extern "C" {

const char* const pszNameAndId = "(&(ovkCalendarOwned=*%s*)(objectclass=ovkCalendarUser))";
const char* const pszNameOnly = "(&(ovkCalendarOwned=*$*%s*)(objectclass=ovkCalendarUser))";
const char* const pszOwner = "(&(|(uid=%s)(cn=*%s*))(objectclass=ovkCalendarUser))";
const char* const pszOwner1 = "(&(cn=*)(objectclass=ovkCalendarUser))";
const char* const pszIdOnly = "(&(ovkCalendarOwned=*%s*$*)(objectclass=ovkCalendarUser))";

}  // extern "C"

using namespace persona;

namespace {

constexpr int kCommandLookup = 19;
constexpr size_t kMaxFilter = 1023;
constexpr int kSearchLimit = 300;

// Applies a list operation to one attribute of the context.
bool ApplyList(UYUserAttributes* h, const char* uid, const char* attr, int op,
               const std::string& value, size_t prefix) {
  if (op == CALIST_REMOVE || op == CALIST_REPLACE) {
    char* err = userattr_remove_by_string(h, uid, attr, value.c_str(), static_cast<int>(prefix));
    if (err) {
      free(err);
      return false;
    }
  }
  if (op == CALIST_ADD || op == CALIST_REPLACE) {
    char* err = userattr_add_by_string(h, uid, attr, value.c_str());
    if (err) {
      free(err);
      return false;
    }
  }
  return true;
}

int Update(const char* calid, const char* name, int owned_op, int subscribed_op, int freebusy_op,
           const char* language, const char* uid) {
  if (!calid || !uid) return 1;
  UYUserAttributes* h = nullptr;
  char* err = UYInitUserAttributes(admin_ldpool, &h, uid, language);
  if (err) {
    free(err);
    return 1;
  }
  bool ok = true;
  if (freebusy_op == CALIST_ADD) {
    ok = ApplyList(h, uid, "ovkFreeBusy", CALIST_ADD, calid, 0);
  } else if (freebusy_op == CALIST_REMOVE) {
    ok = ApplyList(h, uid, "ovkFreeBusy", CALIST_REMOVE, calid, 0);
  }
  std::string value = std::string(calid) + "$" + (name ? name : "");
  size_t prefix = strlen(calid) + 1;
  if (ok) ok = ApplyList(h, uid, "ovkCalendarOwned", owned_op, value, prefix);
  if (ok) ok = ApplyList(h, uid, "ovkSubscribed", subscribed_op, value, prefix);
  if (!ok) {
    UYFreeUserAttributes(&h);
    return 1;
  }
  err = UYCommitUserAttributes(admin_ldpool, &h, uid);
  UYFreeUserAttributes(&h);
  if (err) {
    free(err);
    return 1;
  }
  return 0;
}

// Splits a calendar-list value at its first "$".
void SplitValue(const char* value, std::string* id, std::string* name) {
  const char* dollar = strchr(value, '$');
  if (dollar) {
    id->assign(value, static_cast<size_t>(dollar - value));
    name->assign(dollar + 1);
  } else {
    id->assign(value);
    name->clear();
  }
}

std::string Fill(const char* tmpl, const std::string& value) {
  std::string out;
  for (const char* p = tmpl; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      out += value;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string SearchFilter(const std::string& pattern, int flags) {
  std::string escaped = EscapeFilterValue(pattern);
  std::string filter;
  if (flags & CALSEARCH_ID)
    filter = Fill(pszNameAndId, escaped);
  else if (flags & CALSEARCH_NAME)
    filter = Fill(pszNameOnly, escaped);
  else if (flags & CALSEARCH_OWNER)
    filter = pattern.empty() ? pszOwner1 : Fill(pszOwner, escaped);
  replace_multistars(filter.data());
  filter.resize(strlen(filter.c_str()));
  return filter;
}

int SearchWithPlugin(const char* pattern, const std::string& copy, int flags, int mode,
                     array_t** list) {
  char** results = nullptr;
  int count = 0;
  user_funcs->search_calendars(user_funcs, copy.c_str(), flags, mode, &results, &count);
  if (count <= 0) {
    if (results) {
      int status = 0;
      user_funcs->free_search_results(user_funcs, results, &status);
    }
    return 0;
  }
  *list = strarray_new();
  for (int i = 0; i < count && results && *list; ++i) {
    if (!results[i]) continue;
    std::string id, name;
    SplitValue(results[i], &id, &name);
    if (ldap_SearchCalPropsCompare(pattern, flags, mode, id.c_str(), name.c_str()))
      strarray_append(*list, id.c_str());
  }
  int status = 0;
  user_funcs->free_search_results(user_funcs, results, &status);
  return 1;
}

int Search(LdPoolCtx* pool, const char* pattern, const char* login, int flags, int mode,
           array_t** list) {
  std::string copy = pattern ? pattern : "";
  if (user_funcs) return SearchWithPlugin(pattern, copy, flags, mode, list);
  if (!(flags & (CALSEARCH_ID | CALSEARCH_NAME | CALSEARCH_OWNER))) return 0;
  std::string filter = SearchFilter(copy, flags);
  if (filter.size() > kMaxFilter) return 0;
  int err = 0;
  array_t* domains =
      ovk_directory_get_domain_search_byLogin(ovk_directory_get_pref_global(), login, &err);
  if (!domains) return 0;
  unsigned int n = array_count(domains);
  int limit = n > 0 ? kSearchLimit / static_cast<int>(n) : kSearchLimit;
  const char* attrs[] = {"ovkCalendarOwned", nullptr};
  bool failed = false;
  for (unsigned int i = 0; i < n && !failed; ++i) {
    auto* d = static_cast<ovkDomain*>(array_elementat(domains, i));
    if (ovkDomain_allowAccess(login, kCommandLookup, 0, 0, d) != 1) continue;
    const char* base = ovkDomain_getNameSpaceDn(d);
    if (!base) continue;
    LDAPMessage* result = nullptr;
    int rc = LdPool_Search_Ext_S(pool, base, LDAP_SCOPE_SUBTREE, filter.c_str(),
                                 const_cast<char**>(attrs), 0, nullptr, nullptr, nullptr, limit,
                                 &result);
    if (rc != LDAP_SUCCESS) {
      failed = true;
    } else {
      LDAPMessage* entry = nullptr;
      LdPool_First_Entry(result, &entry);
      for (; entry; LdPool_Next_Entry(entry, &entry)) {
        if (!*list && !(*list = strarray_new())) break;
        char** values = nullptr;
        LdPool_Get_Values(entry, "ovkCalendarOwned", &values);
        for (char** v = values; v && *v; ++v) {
          std::string id, name;
          SplitValue(*v, &id, &name);
          if (ldap_SearchCalPropsCompare(pattern, flags, mode, id.c_str(), name.c_str()))
            strarray_append(*list, id.c_str());
        }
        if (values) ldap_value_free(values);
      }
    }
    if (result) ldap_msgfree(result);
  }
  ovk_directory_domain_list_free(&domains);
  if (failed || !*list || array_count(*list) == 0) {
    strarray_free_and_destroy(list);
    return 0;
  }
  return 1;
}

}  // namespace

extern "C" {

int updateCalendarLists(const char* calid, const char* name, int owned_op, int subscribed_op,
                        int freebusy_op, const char* language, const char* uid) {
  try {
    return Update(calid, name, owned_op, subscribed_op, freebusy_op, language, uid);
  } catch (...) {
    return 1;
  }
}

int ldap_pvt_searchcalprops(LdPoolCtx* pool, const char* pattern, const char* login, int flags,
                            int mode, void* extra, array_t** list) {
  (void)extra;
  if (!list) return 0;
  *list = nullptr;
  try {
    return Search(pool, pattern, login, flags, mode, list);
  } catch (...) {
    strarray_free_and_destroy(list);
    return 0;
  }
}

int ldap_StrFind(const char* pattern, const char* text, int mode) {
  if (mode == 2) {
    if (!pattern && !text) return 1;
    if (!pattern || !text) return 0;
    size_t p = strlen(pattern), t = strlen(text);
    return t >= p && strcasecmp(text + t - p, pattern) == 0 ? 1 : 0;
  }
  if (!pattern || !text) return 0;
  switch (mode) {
    case 1: return strncasecmp(text, pattern, strlen(pattern)) == 0 ? 1 : 0;
    case 3: return strcmp(text, pattern) == 0 ? 1 : 0;
    default: return strcasestr(text, pattern) != nullptr ? 1 : 0;
  }
}

int ldap_SearchCalPropsCompare(const char* pattern, int flags, int mode, const char* calid,
                               const char* name) {
  if (!pattern || (flags & CALSEARCH_OWNER)) return 1;
  if ((flags & CALSEARCH_ID) && ldap_StrFind(pattern, calid, mode)) return 1;
  if ((flags & CALSEARCH_NAME) && ldap_StrFind(pattern, name, mode)) return 1;
  return 0;
}

void replace_multistars(char* text) {
  if (!text) return;
  char* w = text;
  for (const char* r = text; *r; ++r)
    if (*r != '*' || w == text || w[-1] != '*') *w++ = *r;
  *w = '\0';
}

}  // extern "C"
