// Calendar-id and mail lookups.

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "calacl.h"
#include "dwpport.h"
#include "internal/lookup_internal.h"
#include "internal/persona_internal.h"
#include "ovk_calid.h"
#include "ovk_directory.h"
#include "ovk_domain.h"
#include "ovk_loginid.h"
#include "qclrec.h"
#include "smtp.h"
#include "strarray.h"
#include "userattr.h"
#include "userlookup.h"

namespace persona {
namespace {

constexpr int kCommandLookup = 19;

struct LdapUrlHolder {
  LDAPURLDesc* desc = nullptr;
  ~LdapUrlHolder() {
    if (desc) ldap_free_urldesc(desc);
  }
};

std::string BaseDn(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool, LdPoolCtx* mail_pool,
                   const char* login, bool res_in_ug) {
  if (lookup_pool && lookup_pool != admin_pool) {
    std::string base = CfgStr("local.lookupldapbasedn");
    if (base.empty() || res_in_ug) base = CfgStr("local.ugldapbasedn");
    return base;
  }
  if (mail_pool && mail_pool != admin_pool) return CfgStr("local.maillookupldapbasedn");
  if (!login) return CfgStr("local.ugldapbasedn");
  int err = 0;
  char* dn = ovk_directory_get_user_osiDn(ovk_directory_get_pref_global(), login, &err);
  std::string base = dn ? dn : "";
  free(dn);
  return base;
}

std::string LoginDomain(const char* login) {
  if (!login || !CfgSwitch("service.virtualdomain.support", false)) return "";
  ovkLoginId lid;
  if (ovk_loginid_init(&lid, login, nullptr, nullptr, nullptr) != 0) return "";
  const char* d = ovk_loginid_get_domain(&lid);
  std::string out = d ? d : "";
  ovk_loginid_clear(&lid);
  return out;
}

// The mailto lookup's second search: the address read as a calendar id, below the
// namespace of its domain.
int SearchAddressAsCalid(const SearchTarget& t, LdPoolCtx* pool, const char* login,
                         const char* address, char** attrs, int rc) {
  ovkCalid cid;
  if (ovkCalid_init(&cid, address) != 0) return rc;
  std::string user = ovkCalid_get_userid(&cid) ? ovkCalid_get_userid(&cid) : "";
  std::string domain_name = ovkCalid_get_domain(&cid) ? ovkCalid_get_domain(&cid) : "";
  ovkCalid_clear(&cid);
  if (domain_name.empty()) return rc;
  ovkDomain d;
  if (ovkDomain_init(&d, domain_name.c_str(), ovk_directory_get_pref_global()) != 0) return rc;
  if (ovkDomain_allowAccess(login, kCommandLookup, 0, 0, &d) == 1 && ovkDomain_getNameSpaceDn(&d)) {
    std::string filter;
    if (ReplaceString(Template("local.lookupldap.userid.calid",
                               pkDefaultLookupQueryStrUseridCalidSearch)
                          .c_str(),
                      address, user.c_str(), 0, LiteralWildcards(), &filter)) {
      LDAPMessage* result = nullptr;
      int src = LdPool_Search_Ext_S(pool, ovkDomain_getNameSpaceDn(&d), LDAP_SCOPE_SUBTREE,
                                    filter.c_str(), attrs, 0, nullptr, nullptr, nullptr, 0, &result);
      rc = HandleSearch(t, src, result, ovkDomain_getDomainName(&d), true);
      if (result) ldap_msgfree(result);
    }
  }
  ovkDomain_clear(&d);
  return rc;
}

int GetCalids(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool, LdPoolCtx* mail_pool,
              const char* login, const char* url, array_t** records, long* return_code,
              int* is_group, const char* domain, DistListInfo* list_info, char** attributes) {
  SearchAttrs a;
  const char* defaults[] = {a.uid.c_str(),       a.mail.c_str(),      a.calendar.c_str(),
                            a.cn.c_str(),        a.objectclass.c_str(), a.memberurl.c_str(),
                            a.uniquemember.c_str(), a.givenname.c_str(), a.sn.c_str(),
                            "ovkExtendedUserPrefs", a.status.c_str(),  "ovkFreeBusy",
                            nullptr};
  char** attrs = attributes ? attributes : const_cast<char**>(defaults);
  check_qcl();
  if (qcl_funcs) {
    char* answer = nullptr;
    int out1 = 0;
    int code = static_cast<int>(*return_code);
    qcl_funcs->findcalid(qcl_funcs, url, &answer, &out1, &code);
    *return_code = code;
    return 0;
  }
  UrlHolder su;
  const char* value = LookupUrlValue("userattr_get_calids", url, &su);
  if (!value) return 2;
  bool res_ugldap = CfgSwitch("local.lookupldap.resource.use.ugldap", false);
  bool vmode = CfgSwitch("calstore.virtualdomain.mode", false);
  int kind = su.url->type;
  bool res_in_ug = kind == CAL_SIMPLE_URL_RES && res_ugldap;
  std::string base = BaseDn(lookup_pool, admin_pool, mail_pool, login, res_in_ug);
  if (base.empty()) {
    *return_code = 1;
    return 1;
  }
  int scope = LDAP_SCOPE_SUBTREE;
  WildcardPolicy literal = LiteralWildcards();
  std::string filter;
  bool ok = true;
  LdapUrlHolder lud;
  switch (kind) {
    case CAL_SIMPLE_URL_UID:
      ok = ReplaceString(Template("local.lookupldap.uid.direct", pkDefaultLookupQueryStrUIDDirect).c_str(),
                         Qualified(vmode, domain, value).c_str(), "", 0, literal, &filter);
      break;
    case CAL_SIMPLE_URL_CALID:
      ok = ReplaceString(
          Template("local.lookupldap.calid.direct", pkDefaultLookupQueryStrCalidDirect).c_str(),
          Qualified(vmode, domain, value).c_str(), "", 0, literal, &filter);
      break;
    case CAL_SIMPLE_URL_CN:
      ok = ReplaceString(Template("local.lookupldap.cn.direct", pkDefaultLookupQueryStrCNDirect).c_str(),
                         value, "", 0, literal, &filter);
      break;
    case CAL_SIMPLE_URL_MAIL:
      ok = ReplaceString(Template("local.lookupldap.mailtocalid.search",
                                  pkDefaultLookupQueryStrMailtoCalidSearch)
                             .c_str(),
                         value, "", 0, literal, &filter);
      break;
    case CAL_SIMPLE_URL_RES:
      ok = ReplaceString(ResourceTemplate(res_ugldap).c_str(), value, "", 0, literal, &filter);
      break;
    case CAL_SIMPLE_URL_MAILTO: {
      if (!lookup_helper_isAllowableDomainToSearchOn(vmode ? 1 : 0, domain, value)) {
        *return_code = 1;
        return 0;
      }
      ok = MailtoFilter(value, 0, literal, &filter);
      break;
    }
    case CAL_SIMPLE_URL_GID:
      ok = ReplaceString(Template("local.lookupldap.gid", pkDefaultLookupQueryStrGIDSearch).c_str(),
                         Qualified(vmode, domain, value).c_str(), "", 0, literal, &filter);
      break;
    case CAL_SIMPLE_URL_MEMBERURL: {
      int rc = ldap_url_parse(value, &lud.desc);
      if (rc != LDAP_URL_SUCCESS) {
        Log(QZLOG_DEBUG, "userattr_get_calids: ldap_url_parse error=%d", rc);
        return rc;
      }
      filter = lud.desc->lud_filter ? lud.desc->lud_filter : "(objectclass=*)";
      base = lud.desc->lud_dn ? lud.desc->lud_dn : "";
      scope = lud.desc->lud_scope == LDAP_SCOPE_DEFAULT ? LDAP_SCOPE_BASE : lud.desc->lud_scope;
      break;
    }
    case CAL_SIMPLE_URL_UNIQUEMEMBER:
      base = value;
      filter = "(objectclass=*)";
      scope = LDAP_SCOPE_BASE;
      break;
    default:
      Log(QZLOG_DEBUG, "userattr_get_calids: bad type from %s", url);
      return 2;
  }
  // An empty filter would match every entry below the base.
  if (!ok || filter.empty() || filter.size() > kMaxFilter) {
    Log(QZLOG_DEBUG, "userattr_get_calids: bad value from %s", url);
    return 2;
  }
  SearchTarget t{lookup_pool, admin_pool, list_info, records, return_code, is_group,
                 "userattr_get_calids"};
  bool found = false;
  auto note = [&](int rc) {
    if (rc == 0 && *return_code == 0 && *records && array_count(*records) > 0) found = true;
    return rc;
  };
  int rc = 0;
  if (kind == CAL_SIMPLE_URL_MAILTO) {
    rc = note(SearchLoginDomains(t, lookup_pool, login, filter, attrs, 0, 0));
    if (CfgSwitch("service.virtualdomain.support", false))
      rc = note(SearchAddressAsCalid(t, lookup_pool, login, value, attrs, rc));
  } else {
    LdPoolCtx* pool = lookup_pool;
    std::string domain_name;
    if (kind == CAL_SIMPLE_URL_RES && res_ugldap) pool = admin_pool;
    if (kind == CAL_SIMPLE_URL_MAIL) {
      pool = mail_pool ? mail_pool : lookup_pool;
      domain_name = LoginDomain(login);
    }
    LDAPMessage* result = nullptr;
    int src = LdPool_Search_Ext_S(pool, base.c_str(), scope, filter.c_str(), attrs, 0, nullptr,
                                  nullptr, nullptr, 0, &result);
    rc = note(HandleSearch(t, src, result, domain_name.empty() ? nullptr : domain_name.c_str(),
                           false));
    if (result) ldap_msgfree(result);
  }
  if (found) *return_code = 0;
  return rc;
}

// Builds the lookup URL of a value and checks that it reads back as that kind and
// value, so that a value cannot turn the lookup into another kind.
bool BuildUrl(const char* prefix, int kind, const char* value, std::string* url) {
  *url = std::string(prefix) + value;
  cal_simple_url* parsed = cal_simple_url_from_string(url->c_str());
  const char* v = parsed ? cal_simple_val(parsed) : nullptr;
  bool ok = parsed && parsed->type == kind && v && strcmp(v, value) == 0;
  cal_simple_url_Free(&parsed);
  return ok;
}

array_t* Ensure(array_t** list) {
  if (list && !*list) *list = strarray_new();
  return list ? *list : nullptr;
}

// A lookup with group expansion on; the records, and the return code. *result, when
// given, receives the lookup's own result (an LDAP code when the directory failed).
long Lookup(const std::string& url, const char* login, int* is_group, array_t** records,
            int* result = nullptr) {
  DistListInfo info;
  userattr_initDistListInfo(&info, 1);
  long return_code = 0;
  int rc = userattr_get_calids(lookup_ldpool, admin_ldpool, maillookup_ldpool, login, url.c_str(),
                               records, &return_code, is_group, nullptr, &info, nullptr);
  userattr_clearDistListInfo(&info);
  if (result) *result = rc;
  return return_code;
}

// An answer of SearchCalids as a run keeps it.
struct KeptCalids {
  int rc = 0;
  int is_group = 0;
  std::vector<std::string> calids, cns, mails;
};

// The answers kept during a run of this thread (userattr_run_cache), by lookup and
// login; a bounded number of them.
constexpr size_t kRunCacheMax = 20000;
thread_local std::map<std::string, KeptCalids>* tl_run_cache = nullptr;

// The key of a lookup in the run's answers: its URL and login, with a mail address in
// lower case, as the directory matches it.
std::string RunKey(const std::string& url, int kind, const char* login) {
  std::string key = url;
  if (kind == CAL_SIMPLE_URL_MAIL)
    for (char& ch : key) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  key += '\n';
  if (login) key += login;
  return key;
}

void AppendAll(array_t** list, const std::vector<std::string>& values) {
  if (!list || !*list) return;
  for (const std::string& v : values) strarray_append(*list, v.c_str());
}

int SearchCalids(const char* prefix, int kind, const char* value, const char* login,
                 array_t** calids, array_t** cns, array_t** mails, int* is_group) {
  Ensure(calids);
  Ensure(cns);
  Ensure(mails);
  std::string url;
  if (!value || !BuildUrl(prefix, kind, value, &url)) return 2;
  std::string key;
  if (tl_run_cache != nullptr) {
    key = RunKey(url, kind, login);
    auto kept = tl_run_cache->find(key);
    if (kept != tl_run_cache->end()) {
      const KeptCalids& k = kept->second;
      if (is_group) *is_group = k.is_group;
      AppendAll(calids, k.calids);
      AppendAll(cns, k.cns);
      AppendAll(mails, k.mails);
      return k.rc;
    }
  }
  array_t* records = nullptr;
  int result = 0;
  int group = is_group ? *is_group : 0;
  long rc = Lookup(url, login, &group, &records, &result);
  if (is_group) *is_group = group;
  // A lookup that failed before anything was found leaves the return code at 0: answer
  // its result instead (2 for a value that cannot be looked up, else the LDAP code of
  // the failure), so that a directory failure does not read as an empty success.
  if (rc == 0 && result != 0 && array_count(records) == 0) rc = result;
  KeptCalids k;
  k.rc = static_cast<int>(rc);
  k.is_group = group;
  if (rc == 0) {
    for (unsigned int i = 0; i < array_count(records); ++i) {
      auto* r = static_cast<cal_qclstruct*>(array_elementat(records, i));
      if (!r) continue;
      if (r->calid || r->userid) k.calids.emplace_back(r->calid ? r->calid : r->userid);
      if (r->cn) k.cns.emplace_back(r->cn);
      if (r->mail) k.mails.emplace_back(r->mail);
    }
  }
  cal_qclstruct_FreeList(&records);
  AppendAll(calids, k.calids);
  AppendAll(cns, k.cns);
  AppendAll(mails, k.mails);
  // A failure is kept too: the run answers it again without asking the directory.
  if (tl_run_cache != nullptr && tl_run_cache->size() < kRunCacheMax)
    tl_run_cache->emplace(std::move(key), std::move(k));
  return static_cast<int>(rc);
}

int SearchMail(const char* prefix, int kind, const char* value, array_t** mails,
               const char* login) {
  Ensure(mails);
  if (!value) return 0;
  std::string url;
  if (!BuildUrl(prefix, kind, value, &url)) return 2;
  std::string key;
  if (tl_run_cache != nullptr) {
    key = "mails of " + RunKey(url, kind, login);
    auto kept = tl_run_cache->find(key);
    if (kept != tl_run_cache->end()) {
      AppendAll(mails, kept->second.mails);
      return kept->second.rc;
    }
  }
  array_t* records = nullptr;
  long rc = Lookup(url, login, nullptr, &records);
  KeptCalids k;
  k.rc = static_cast<int>(rc);
  if (rc == 0) {
    for (unsigned int i = 0; i < array_count(records); ++i) {
      auto* r = static_cast<cal_qclstruct*>(array_elementat(records, i));
      if (r && r->mail) k.mails.emplace_back(r->mail);
    }
  }
  cal_qclstruct_FreeList(&records);
  AppendAll(mails, k.mails);
  if (tl_run_cache != nullptr && tl_run_cache->size() < kRunCacheMax)
    tl_run_cache->emplace(std::move(key), std::move(k));
  return static_cast<int>(rc);
}

}  // namespace
}  // namespace persona

using namespace persona;

extern "C" {

int userattr_get_calids(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool, LdPoolCtx* mail_pool,
                        const char* login, const char* url, array_t** records, long* return_code,
                        int* is_group, const char* domain, DistListInfo* list_info,
                        char** attributes) {
  if (!records || !return_code) return 2;
  try {
    return GetCalids(lookup_pool, admin_pool, mail_pool, login, url, records, return_code,
                     is_group, domain, list_info, attributes);
  } catch (...) {
    return 2;
  }
}

void userattr_run_cache(int on) {
  delete tl_run_cache;
  tl_run_cache = on ? new std::map<std::string, KeptCalids>() : nullptr;
}

int userattr_search_calids_with_uid(const char* uid, array_t** calids, array_t** cns,
                                    array_t** mails, int* is_group, const char* login) {
  try {
    return SearchCalids("ovk://uid=", CAL_SIMPLE_URL_UID, uid, login, calids, cns, mails,
                        is_group);
  } catch (...) {
    return 2;
  }
}

int userattr_search_calids_with_mail(const char* address, const char* login, array_t** calids,
                                     array_t** cns, array_t** mails, int* is_group) {
  try {
    return SearchCalids("ovk://mail=", CAL_SIMPLE_URL_MAIL, address, login, calids, cns, mails,
                        is_group);
  } catch (...) {
    return 2;
  }
}

int userattr_search_mail_with_calid(const char* calid, array_t** mails, const char* login) {
  try {
    return SearchMail("ovk://calid=", CAL_SIMPLE_URL_CALID, calid, mails, login);
  } catch (...) {
    return 2;
  }
}

int userattr_search_mail_with_uid(const char* uid, array_t** mails, const char* login) {
  try {
    return SearchMail("ovk://uid=", CAL_SIMPLE_URL_UID, uid, mails, login);
  } catch (...) {
    return 2;
  }
}

int userattr_get_default_calid_from_mailto(const char* address, const char* login, char** calid) {
  char* mail = smtp_FilterAddress(address);
  Log(QZLOG_DEBUG, "userattr_get_default_calid_from_mailto: pMail = %s.\n", mail ? mail : "NULL");
  array_t* list = nullptr;
  int is_group = 0;
  int rc = userattr_search_calids_with_mail(mail, login, &list, nullptr, nullptr, &is_group);
  if (rc == 1) {
    Log(QZLOG_DEBUG,
        "userattr_get_default_calid_with_mail: returned an status of %d for pMail = %s meaning "
        "no entries were found.\n",
        rc, mail ? mail : "NULL");
    rc = 0;
  } else if (rc == 0) {
    int count = userattr_get_first_calid(list, calid);
    if (count > 1)
      Log(QZLOG_WARNING,
          "userattr_get_first_calid: *%d* calids found for email=%s, using first value of %s.\n",
          count, mail ? mail : "NULL", calid && *calid ? *calid : "NULL");
  }
  strarray_free_and_destroy(&list);
  free(mail);
  return rc;
}

int userattr_get_first_calid(array_t* list, char** calid) {
  int count = static_cast<int>(array_count(list));
  if (count >= 1 && calid) {
    const char* first = strarray_elementat(list, 0);
    if (first) {
      *calid = strdup(first);
      if (count == 1)
        Log(QZLOG_DEBUG, "userattr_get_first_calid: *ppCalid = %s.\n", *calid ? *calid : "NULL");
    }
  }
  return count;
}

int userattr_get_default_mail_from_calid(const char* calid, char** mail, const char* login) {
  char* owner = userattr_get_calid_from_calid_with_suffix(calid);
  array_t* mails = nullptr;
  int rc = userattr_search_mail_with_calid(owner, &mails, login);
  if (rc == 1) {
    Log(QZLOG_DEBUG,
        "userattr_search_mail_with_calid: returned an status of %d for pCalid = %s meaning no "
        "entries were found.\n",
        rc, owner ? owner : "NULL");
  } else if (rc == 0 && array_count(mails) > 0 && mail) {
    *mail = strdup(strarray_elementat(mails, 0));
    if (array_count(mails) > 1)
      Log(QZLOG_WARNING,
          "userattr_get_default_mail_from_calid : *%d* mails found for pCalid=%s, using first "
          "value of %s.\n",
          static_cast<int>(array_count(mails)), owner ? owner : "NULL", *mail ? *mail : "NULL");
  }
  strarray_free_and_destroy(&mails);
  free(owner);
  return rc;
}

char* userattr_get_calid_from_calid_with_suffix(const char* calid) {
  if (!calid) return nullptr;
  const char* colon = strchr(calid, ':');
  return colon ? strndup(calid, static_cast<size_t>(colon - calid)) : strdup(calid);
}

}  // extern "C"
