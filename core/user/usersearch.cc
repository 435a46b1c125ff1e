// The user search of the directory search page.

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calargs.h"
#include "dwpport.h"
#include "internal/lookup_internal.h"
#include "internal/persona_internal.h"
#include "ovk_directory.h"
#include "strarray.h"
#include "userattr.h"
#include "userlookup.h"

namespace persona {
namespace {

std::string LoginBase(const char* login) {
  if (!login) return "o";
  int err = 0;
  char* dn = ovk_directory_get_user_osiDn(ovk_directory_get_pref_global(), login, &err);
  std::string base = dn ? dn : "";
  free(dn);
  return base;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  array_t* words = strarray_new();
  if (!words) return out;
  std::string copy = text;
  cal_parseutil_delimit_by_space_or_tab(copy.data(), words);
  for (unsigned int i = 0; i < array_count(words); ++i)
    out.emplace_back(strarray_elementat(words, i));
  strarray_free_and_destroy(&words);
  return out;
}

int UserSearch(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool, const char* login, const char* url,
               array_t** records, long* return_code, int* is_group, const char* domain,
               int max_size) {
  SearchAttrs a;
  const char* attrs[] = {a.uid.c_str(),  a.mail.c_str(),      a.calendar.c_str(),
                         a.cn.c_str(),   a.objectclass.c_str(), a.memberurl.c_str(),
                         a.uniquemember.c_str(), a.givenname.c_str(), a.sn.c_str(),
                         a.status.c_str(), nullptr};
  *return_code = 0;
  check_qcl();
  if (qcl_funcs) return 0;
  UrlHolder su;
  const char* value = LookupUrlValue("userattr_get_user_search", url, &su);
  if (!value) return 2;
  bool res_ugldap = CfgSwitch("local.lookupldap.resource.use.ugldap", false);
  bool vmode = CfgSwitch("calstore.virtualdomain.mode", false);
  int m = CfgInt("local.lookupldap.search.minwildcardsize", iDefWildcardSize);
  int kind = su.url->type;
  std::string base;
  if (lookup_pool && lookup_pool != admin_pool) {
    base = CfgStr("local.lookupldapbasedn");
    if (base.empty() || (kind == CAL_SIMPLE_URL_RES && res_ugldap)) base = LoginBase(login);
  } else {
    base = LoginBase(login);
  }
  if (base.empty()) {
    *return_code = 1;
    return 1;
  }
  WildcardPolicy wild = UserSearchWildcards(m);
  std::string filter;
  bool ok = true;
  switch (kind) {
    case CAL_SIMPLE_URL_UID:
      ok = ReplaceString(
          Template("local.lookupldap.uid.search", pkDefaultLookupQueryStrUIDSearch).c_str(),
          Qualified(vmode, domain, value).c_str(), "", m, wild, &filter);
      break;
    case CAL_SIMPLE_URL_CN:
      if (!ReplaceStrings(
              Template("local.lookupldap.cn.search", pkDefaultLookupQueryStrCNSearch).c_str(),
              Template("local.lookupldap.cn.searchsub", pkDefaultLookupQueryStrCNSearch_Sub).c_str(),
              Words(Qualified(vmode, domain, value)), m, wild, &filter)) {
        Log(QZLOG_DEBUG, "lookup_helper_replace_strings: bad filter");
        return 87;
      }
      break;
    case CAL_SIMPLE_URL_GID:
      ok = ReplaceString(
          Template("local.lookupldap.gid", pkDefaultLookupQueryStrGIDSearch).c_str(),
          Qualified(vmode, domain, value).c_str(), "", 0, wild, &filter);
      break;
    case CAL_SIMPLE_URL_RES:
      ok = ReplaceString(ResourceTemplate(res_ugldap).c_str(), value, "", m, wild, &filter);
      break;
    case CAL_SIMPLE_URL_MAILTO: {
      if (!lookup_helper_isAllowableDomainToSearchOn(vmode ? 1 : 0, domain, value)) {
        *return_code = 1;
        return 0;
      }
      ok = MailtoFilter(value, m, wild, &filter);
      break;
    }
    default:
      // Member URLs and member DNs are directory searches in themselves: a request
      // text may not choose them.
      Log(QZLOG_DEBUG, "userattr_get_user_search: bad type from %s", url);
      return 3;
  }
  if (!ok) {
    Log(QZLOG_DEBUG, "userattr_get_user_search: bad value from %s", url);
    return 2;
  }
  DistListInfo info;
  userattr_initDistListInfo(&info, 0);
  SearchTarget t{lookup_pool, admin_pool, &info, records, return_code, is_group,
                 "userattr_get_user_search"};
  LdPoolCtx* pool = kind == CAL_SIMPLE_URL_RES && res_ugldap ? admin_pool : lookup_pool;
  int rc = SearchLoginDomains(t, pool, login, filter, const_cast<char**>(attrs),
                              max_size > 0 ? max_size : 0, 0);
  userattr_clearDistListInfo(&info);
  return rc;
}

}  // namespace
}  // namespace persona

using namespace persona;

extern "C" {

int userattr_get_user_search(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool, const char* login,
                             const char* url, array_t** records, long* return_code, int* is_group,
                             const char* domain, int max_size) {
  if (!records || !return_code) return 2;
  try {
    return UserSearch(lookup_pool, admin_pool, login, url, records, return_code, is_group, domain,
                      max_size);
  } catch (...) {
    return 2;
  }
}

}  // extern "C"
