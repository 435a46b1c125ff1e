// Cross-domain reach under the configured scope, and the domain-administrator tests.

#include "ovk_domainaccess.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/dirlink_internal.h"
#include "ovk_calid.h"
#include "ovk_loginid.h"
#include "ovk_vdom.h"

using namespace dirlink;

namespace {

int sScopeSetting = OVK_SCOPE_ALL;
int sVirtualDomainSupport = OVK_VDOM_NO;
ovkDirectory* sScopeDirectory = nullptr;

bool LoginDomain(const char* login, std::string* domain) {
  ovkLoginId lid;
  if (Empty(login) || ovk_loginid_init(&lid, login, nullptr, nullptr, nullptr) != 0) return false;
  const char* d = ovk_loginid_get_domain(&lid);
  if (!d) return false;
  *domain = d;
  return true;
}

bool CalidDomain(const char* calid, std::string* domain) {
  ovkCalid c;
  if (ovkCalid_init(&c, calid) != 0) return false;
  const char* d = ovkCalid_get_domain(&c);
  bool ok = d != nullptr;
  if (ok) *domain = d;
  ovkCalid_clear(&c);
  return ok;
}

bool SameDomain(const char* a, const std::string& b) {
  return strncasecmp(a, b.c_str(), sizeof(ovkDomainAccess::ownDomain) - 1) == 0;
}

void FreeName(void* p) { free(p); }

bool InList(const array_t* list, const std::string& domain) {
  for (unsigned int i = 0; i < array_count(list); ++i)
    if (ovkDomainAccess_compareDomains(static_cast<const char*>(array_elementat(list, i)),
                                       domain.c_str()) == 0)
      return true;
  return false;
}

}  // namespace

extern "C" {

int ovkDomainAccess_prime(ovkDirectory* dir) {
  if (!dir) return 101;
  sScopeDirectory = dir;
  if (!CfgSwitch("service.virtualdomain.support", false)) {
    sScopeSetting = OVK_SCOPE_ALL;
    sVirtualDomainSupport = OVK_VDOM_NO;
    return 0;
  }
  sVirtualDomainSupport = OVK_VDOM_YES;
  const char* scope = CfgStr("service.virtualdomain.scope", ovk_vdom_getString(140));
  if (strncasecmp(scope, "all", 3) == 0)
    sScopeSetting = OVK_SCOPE_ALL;
  else if (strncasecmp(scope, "primary", 7) == 0)
    sScopeSetting = OVK_SCOPE_PRIMARY;
  else if (strncasecmp(scope, "select", 6) == 0)
    sScopeSetting = OVK_SCOPE_SELECT;
  return 0;
}

ovkDomainAccess* ovkDomainAccess_new(const char* login, int type, int* err) {
  int local;
  if (!err) err = &local;
  auto* da = static_cast<ovkDomainAccess*>(calloc(1, sizeof(ovkDomainAccess)));
  if (!da) {
    *err = 108;
    return nullptr;
  }
  *err = ovkDomainAccess_init(da, login, type);
  if (*err != 0) ovkDomainAccess_free(&da);
  return da;
}

void ovkDomainAccess_free(ovkDomainAccess** da) {
  if (!da || !*da) return;
  ovkDomainAccess_clear(*da);
  free(*da);
  *da = nullptr;
}

void ovkDomainAccess_initClear(ovkDomainAccess* da) {
  if (!da) return;
  memset(da, 0, sizeof *da);
  da->listsLoaded = OVK_VDOM_NO;
  da->secondFlag = OVK_VDOM_NO;
}

int ovkDomainAccess_init(ovkDomainAccess* da, const char* login, int type) {
  if (!da || Empty(login)) return 101;
  ovkDomainAccess_initClear(da);
  da->scope = sScopeSetting;
  da->virtualDomains = sVirtualDomainSupport;
  if (sVirtualDomainSupport != OVK_VDOM_YES) {
    da->scope = OVK_SCOPE_ALL;
    return 0;
  }
  std::string domain;
  if (!LoginDomain(login, &domain) || domain.size() >= sizeof da->ownDomain) return 143;
  strcpy(da->ownDomain, domain.c_str());
  ovkDomainAccess_set_UserType(da, login, type);
  return 0;
}

void ovkDomainAccess_set_UserType(ovkDomainAccess* da, const char* login, int type) {
  if (!da) return;
  if (type == OVK_USERTYPE_OTHER || type == OVK_USERTYPE_SITEADMIN)
    da->userType = type;
  else if (type == OVK_USERTYPE_ASK)
    da->userType =
        ovk_directory_login_is_site_admin(login) ? OVK_USERTYPE_SITEADMIN : OVK_USERTYPE_USER;
  else
    da->userType = OVK_USERTYPE_USER;
}

void ovkDomainAccess_clear(ovkDomainAccess* da) {
  if (!da) return;
  array_delete_all(da->includeList, FreeName);
  array_delete_all(da->excludeList, FreeName);
  ovkDomainAccess_initClear(da);
}

int ovkDomainAccess_get_domain_lists(ovkDomainAccess* da) {
  if (!da) return 101;
  da->listsLoaded = OVK_VDOM_YES;
  return 0;
}

int ovkDomainAccess_scope_loginid(ovkDomainAccess* da, const char* otherLogin) {
  if (!da || !otherLogin) return 0;
  if (da->userType == OVK_USERTYPE_SITEADMIN) return OVK_USERTYPE_SITEADMIN;
  if (da->virtualDomains != OVK_VDOM_YES) return da->userType;
  std::string domain;
  if (!LoginDomain(otherLogin, &domain)) return 0;
  if (SameDomain(da->ownDomain, domain)) return da->userType;
  switch (da->scope) {
    case OVK_SCOPE_PRIMARY:
      return 0;
    case OVK_SCOPE_ALL:
      return OVK_USERTYPE_USER;
    case OVK_SCOPE_SELECT:
      if (da->listsLoaded != OVK_VDOM_YES) ovkDomainAccess_get_domain_lists(da);
      return InList(da->includeList, domain) ? 1 : 0;
    default:
      return 0;
  }
}

int ovkDomainAccess_scope_calid(ovkDomainAccess* da, const char* calid) {
  if (!da || !calid) return 0;
  if (da->userType == OVK_USERTYPE_SITEADMIN) return OVK_USERTYPE_SITEADMIN;
  if (da->virtualDomains != OVK_VDOM_YES) return da->userType;
  std::string domain;
  if (!CalidDomain(calid, &domain)) return 0;
  if (SameDomain(da->ownDomain, domain)) return da->userType;
  return OVK_USERTYPE_USER;
}

int ovkDomainAccess_loginid_access(const char* login, const char* otherLogin, int type) {
  ovkDomainAccess da;
  if (ovkDomainAccess_init(&da, login, type) != 0) return 0;
  int reach = ovkDomainAccess_scope_loginid(&da, otherLogin);
  ovkDomainAccess_clear(&da);
  return reach;
}

int ovkDomainAccess_calid_access(const char* login, const char* calid, int type) {
  ovkDomainAccess da;
  if (ovkDomainAccess_init(&da, login, type) != 0) return 0;
  int reach = ovkDomainAccess_scope_calid(&da, calid);
  ovkDomainAccess_clear(&da);
  return reach;
}

int ovkDomainAccess_loginid_access_repeat(ovkDomainAccess* da, const char* otherLogin) {
  return da ? ovkDomainAccess_scope_loginid(da, otherLogin) : 0;
}

int ovkDomainAccess_calid_access_repeat(ovkDomainAccess* da, const char* calid) {
  return da ? ovkDomainAccess_scope_calid(da, calid) : 0;
}

array_t* ovkDomainAccess_get_scope_include_list(const ovkDomainAccess* da) {
  return da ? da->includeList : nullptr;
}

array_t* ovkDomainAccess_get_scope_exclude_list(const ovkDomainAccess* da) {
  return da ? da->excludeList : nullptr;
}

int ovkDomainAccess_compareDomains(const char* a, const char* b) {
  if (!a || !b) return -1;
  return strncasecmp(a, b, strlen(a));
}

int ovkDomainAccess_calid_domainAdmin_access(const char* login, const char* calid) {
  if (!login || !calid) return 0;
  if (sVirtualDomainSupport != OVK_VDOM_YES) return 1;
  std::string login_domain, calid_domain;
  if (!LoginDomain(login, &login_domain) || !CalidDomain(calid, &calid_domain)) return 0;
  // The whole domain name must match: a login of a.example.evil administers nothing
  // of a.example.
  return strcasecmp(login_domain.c_str(), calid_domain.c_str()) == 0 ? 1 : 0;
}

int ovkDomainAccess_domainAdmin_access_lid_dom(const char* login, const char* domain) {
  if (!login || !domain) return 0;
  std::string login_domain;
  if (!LoginDomain(login, &login_domain)) return 0;
  return ovkDomainAccess_domainAdmin_access_domdom(login_domain.c_str(), domain);
}

int ovkDomainAccess_domainAdmin_access_domdom(const char* d1, const char* d2) {
  if (!d1 || !d2) return 0;
  if (sVirtualDomainSupport != OVK_VDOM_YES) return 1;
  return strcasecmp(d1, d2) == 0 ? 1 : 0;
}

}  // extern "C"
