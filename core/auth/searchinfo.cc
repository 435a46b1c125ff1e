// LDAP search descriptions: base, scope and filter of each question asked of the
// directory.

#include "ovk_searchinfo.h"

#include <ldap.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "domainmap.h"
#include "internal/dirlink_internal.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"

extern "C" {
const char* const s_ovkLdapFilter_dcDomain = "(objectclass=inetDomain)";
const char* const s_ovkLdapFilter_dcAllDoms = "(&(objectclass=inetDomain)(dc=*))";
const char* const s_ovkLdapFilter_dcDomainByInetBaseDn =
    "(&(objectclass=inetDomain)(inetdomainbasedn=%s))";
const char* const s_ovkLdapFilter_dcDomainInOtherBaseDn =
    "(&(objectclass=inetDomain)(inetdomainbasedn=*%s))";
const char* const s_ovkLdapFilter_domainSchema2 =
    "(&(objectclass=organization)(vornpreferreddomain=%s))";
const char* const s_ovkLdapFilter_dn = "(objectclass=*)";
const char* const s_ovkLdapFilter_auth = "(uid=%U)";
}

using namespace dirlink;

namespace {

enum class Base { DcDomain, DcRoot, Schema2Root, Given };

struct SearchType {
  int type;
  int filterTemplate;
  Base base;
  int scope;
};

const SearchType kTypes[] = {
    {2, 1, Base::DcDomain, LDAP_SCOPE_BASE},       {4, 3, Base::DcRoot, LDAP_SCOPE_SUBTREE},
    {6, 5, Base::DcRoot, LDAP_SCOPE_SUBTREE},      {8, 7, Base::DcRoot, LDAP_SCOPE_SUBTREE},
    {10, 9, Base::Schema2Root, LDAP_SCOPE_SUBTREE}, {12, 11, Base::Given, LDAP_SCOPE_BASE},
    {13, 14, Base::Given, LDAP_SCOPE_SUBTREE},
};

struct Template {
  int filterTemplate;
  const char* const* builtin;
  const char* key;
};

const Template kTemplates[] = {
    {1, &s_ovkLdapFilter_dcDomain, "local.lookupldap.dcdomain.search"},
    {3, &s_ovkLdapFilter_dcAllDoms, "local.lookupldap.dc.alldomain.search"},
    {5, &s_ovkLdapFilter_dcDomainByInetBaseDn, "local.lookupldap.dc.basedn.search"},
    {7, &s_ovkLdapFilter_dcDomainInOtherBaseDn, "local.lookupldap.dc.basedn.search"},
    {9, &s_ovkLdapFilter_domainSchema2, "local.lookupldap.domain.schema2.search"},
    {11, &s_ovkLdapFilter_dn, "local.lookupldap.search.dn"},
};

constexpr int kAuthTemplate = 14;

const SearchType* FindType(int type) {
  for (const auto& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}

// The check of the filter-argument getters: *err (may be NULL) is 150 without a
// first argument, else 0.
bool HasFilterArg(char** args, int* err) {
  int local;
  if (!err) err = &local;
  *err = args && args[0] ? 0 : 150;
  return *err == 0;
}

// A root key's value when virtual domains are on and it is set, else a single blank.
char* RootBase(const char* key) {
  const char* root = CfgSwitch("service.virtualdomain.support", false) ? CfgStr(key) : nullptr;
  return Dup(root ? root : " ");
}

}  // namespace

extern "C" {

int ovkLdapSearchInfo_init(ovkLdapSearchInfo* si, int type, const char* base, char** attrs,
                           char** args) {
  if (!si) return 101;
  memset(si, 0, sizeof *si);
  return ovkLdapSearchInfo_reInit(si, type, base, attrs, args);
}

int ovkLdapSearchInfo_initWithLogin(ovkLdapSearchInfo* si, int type, const char* login,
                                    char** attrs, char** args) {
  if (!si || !login) return 101;
  memset(si, 0, sizeof *si);
  return ovkLdapSearchInfo_reInitWithLogin(si, type, login, attrs, args);
}

int ovkLdapSearchInfo_reInit(ovkLdapSearchInfo* si, int type, const char* base, char** attrs,
                             char** args) {
  if (!si) return 101;
  ovkLdapSearchInfo_clear(si);
  int rc = ovkLdapSearchInfo_setSearchType(si, type);
  if (rc != 0) return rc;
  ovkLdapSearchInfo_setBaseDn(si, base);
  ovkLdapSearchInfo_setReturnAttributes(si, attrs);
  ovkLdapSearchInfo_setScope(si);
  return ovkLdapSearchInfo_makeFilter(si, si->filterTemplate, args);
}

int ovkLdapSearchInfo_reInitWithLogin(ovkLdapSearchInfo* si, int type, const char* login,
                                      char** attrs, char** args) {
  if (!si || !login) return 101;
  ovkLdapSearchInfo_clear(si);
  si->login = Dup(login);
  if (!si->login) return 108;
  int rc = ovkLdapSearchInfo_setSearchType(si, type);
  if (rc == 0) rc = ovkLdapSearchInfo_setBaseDnWithLogin(si, login);
  if (rc == 0) {
    ovkLdapSearchInfo_setReturnAttributes(si, attrs);
    ovkLdapSearchInfo_setScope(si);
    rc = ovkLdapSearchInfo_makeFilter(si, si->filterTemplate, args);
  }
  // A failed description keeps no copy of the login: a later init zeroes the object.
  if (rc != 0) {
    free(si->login);
    si->login = nullptr;
  }
  return rc;
}

void ovkLdapSearchInfo_clear(ovkLdapSearchInfo* si) {
  if (!si) return;
  free(si->filter);
  free(si->baseDn);
  free(si->login);
  memset(si, 0, sizeof *si);
}

void ovkLdapSearchInfo_free(ovkLdapSearchInfo** si) {
  if (!si || !*si) return;
  ovkLdapSearchInfo_clear(*si);
  *si = nullptr;
}

int ovkLdapSearchInfo_setSearchType(ovkLdapSearchInfo* si, int type) {
  if (!si) return 101;
  const SearchType* t = FindType(type);
  if (!t) {
    si->searchType = si->filterTemplate = 0;
    return -1;
  }
  si->searchType = type;
  si->filterTemplate = t->filterTemplate;
  return 0;
}

int ovkLdapSearchInfo_setBaseDn(ovkLdapSearchInfo* si, const char* base) {
  if (!si) return 101;
  const SearchType* t = FindType(si->searchType);
  Base kind = t ? t->base : Base::Given;
  if (kind == Base::DcDomain) {
    ovkLdapSearchInfo_createDCBaseDn(si, base);
    return 0;
  }
  free(si->baseDn);
  si->baseDn = nullptr;
  if (kind == Base::DcRoot)
    si->baseDn = RootBase("service.dcroot");
  else if (kind == Base::Schema2Root)
    si->baseDn = RootBase("service.schema2root");
  else if (base)
    si->baseDn = Dup(base);
  return 0;
}

int ovkLdapSearchInfo_setBaseDnWithLogin(ovkLdapSearchInfo* si, const char* login) {
  if (!si || !login) return 101;
  int err = 0;
  free(si->baseDn);
  si->baseDn = ovk_directory_get_user_osiDn(ovk_directory_get_pref_global(), login, &err);
  return err;
}

int ovkLdapSearchInfo_setReturnAttributes(ovkLdapSearchInfo* si, char** attrs) {
  if (!si) return 101;
  si->returnAttributes = attrs && attrs[0] ? attrs : nullptr;
  return 0;
}

void ovkLdapSearchInfo_setScope(ovkLdapSearchInfo* si) {
  if (!si) return;
  si->scope = si->searchType == 2 || si->searchType == 12 ? LDAP_SCOPE_BASE : LDAP_SCOPE_SUBTREE;
}

int ovkLdapSearchInfo_setFilter(ovkLdapSearchInfo* si, int type, char** args) {
  int rc = ovkLdapSearchInfo_setSearchType(si, type);
  if (rc != 0) return rc;
  return ovkLdapSearchInfo_makeFilter(si, si->filterTemplate, args);
}

int ovkLdapSearchInfo_makeFilter(ovkLdapSearchInfo* si, int filterTemplate, char** args) {
  if (!si) return 101;
  free(si->filter);
  si->filter = nullptr;
  const char* tmpl = ovk_vdom_get_ldapFilterTemplate(filterTemplate, si->login);
  if (!tmpl) return 151;
  if (strlen(tmpl) >= OVK_FILTER_MAX) return 152;
  std::string out;
  try {
    for (const char* p = tmpl; *p; ++p) {
      if (*p != '%') {
        out += *p;
        continue;
      }
      int err = 0;
      const char* value;
      switch (p[1]) {
        case 's':
          value = ovkLdapSearchInfo_getFilterArgSType(filterTemplate, args, 0, &err);
          break;
        case 'U':
          value = ovkLdapSearchInfo_getFilterArgUType(filterTemplate, args, 0, &err);
          break;
        case 'V':
          value = ovkLdapSearchInfo_getFilterArgVType(filterTemplate, args, 0, &err);
          break;
        default:
          return 153;
      }
      if (!value) return 167;
      out += EscapeFilterValue(value);
      ++p;
    }
  } catch (...) {
    return 108;
  }
  si->filter = Dup(out);
  return si->filter ? 0 : 108;
}

const char* ovkLdapSearchInfo_getSBase(const ovkLdapSearchInfo* si) {
  return si && !Empty(si->baseDn) ? si->baseDn : nullptr;
}
const char* ovkLdapSearchInfo_getFilter(const ovkLdapSearchInfo* si) {
  return si ? si->filter : nullptr;
}
char** ovkLdapSearchInfo_getReturnAttrs(const ovkLdapSearchInfo* si) {
  return si ? si->returnAttributes : nullptr;
}

const char* ovk_vdom_get_ldapFilterTemplate(int filterTemplate, const char* login) {
  for (const auto& t : kTemplates)
    if (t.filterTemplate == filterTemplate) return CfgStr(t.key, *t.builtin);
  if (filterTemplate != kAuthTemplate) return nullptr;
  // The domain's filter comes back as a new text; keep it for the caller.
  thread_local std::string held;
  char* def = const_cast<char*>(s_ovkLdapFilter_auth);
  char* v = ovk_directory_get_domain_pref_string_login(ovk_directory_get_pref_global(), login,
                                                       OVK_PREF_AUTHFILTER, def);
  if (v == def) return s_ovkLdapFilter_auth;
  try {
    held = v ? v : "";
  } catch (...) {
    free(v);
    return nullptr;
  }
  free(v);
  return held.c_str();
}

void ovkLdapSearchInfo_createDCBaseDn(ovkLdapSearchInfo* si, const char* domain) {
  if (!si) return;
  free(si->baseDn);
  si->baseDn = ovkLdapSearchInfo_util_DnFromDns(domain);
  if (!si->baseDn) si->baseDn = Dup(domain);
}

char* ovkLdapSearchInfo_util_DnFromDns(const char* domain) {
  if (!domain || strchr(domain, ',')) return nullptr;
  if (!CfgSwitch("service.virtualdomain.support", false)) return nullptr;
  const char* root = CfgStr("service.dcroot");
  if (!root) return nullptr;
  return dns_to_domain_dn(domain, root);
}

const char* ovkLdapSearchInfo_getFilterArgSType(int filterTemplate, char** args, int /*index*/,
                                                int* err) {
  if (!HasFilterArg(args, err)) return nullptr;
  return filterTemplate == 5 || filterTemplate == 7 || filterTemplate == 9 ? args[0] : nullptr;
}

const char* ovkLdapSearchInfo_getFilterArgUType(int /*filterTemplate*/, char** args,
                                                int /*index*/, int* err) {
  if (!HasFilterArg(args, err)) return nullptr;
  return args[0];
}

const char* ovkLdapSearchInfo_getFilterArgVType(int /*filterTemplate*/, char** args,
                                                int /*index*/, int* err) {
  if (!HasFilterArg(args, err)) return nullptr;
  return args[1];
}

}  // extern "C"
