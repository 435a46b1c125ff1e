// Domain objects: name, namespace and the cached preference attributes of a domain.

#include "ovk_domain.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal/dirlink_internal.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "ovk_loginid.h"

using namespace dirlink;

namespace {

// Builds domain objects in one of two modes, chosen by the directory's hosted-domain switch. In
// the plain mode a domain has no name and takes the user/group base DN as its namespace; in hosted
// mode the name is looked up in the directory's domain map. Preference attributes exist only in
// hosted mode: the first request fetches them from the directory or the configuration and stores
// them in the object's cache, and later requests are served from there.
constexpr int kCacheType = 1;

// Copies text into a fixed field; -1 when it does not fit (never cut).
int CopyField(char* field, const char* text) {
  if (strlen(text) > OVK_DOMAIN_MAX) return -1;
  strcpy(field, text);
  return 0;
}

// Parses a login with the default rules; its domain (NULL under the legacy rule).
int LoginDomain(const char* login, std::string* domain, bool* has_domain) {
  ovkLoginId lid;
  int rc = ovk_loginid_init(&lid, login, nullptr, nullptr, nullptr);
  if (rc != 0) return rc;
  const char* d = ovk_loginid_get_domain(&lid);
  *has_domain = d != nullptr;
  // Copied because the parsed login ends with this function.
  if (d) *domain = d;
  return 0;
}

// The checks of the attribute calls: an error out-parameter, a domain (101) and
// hosted-domain mode (149). False, with *err set when there is one, when the call
// returns NULL at once.
bool AttributeCallAllowed(const ovkDomain* d, int* err) {
  if (!err) return false;
  if (!d) {
    *err = 101;
    return false;
  }
  if (!d->virtualDomainMode) {
    *err = 149;
    return false;
  }
  return true;
}

// Null values are stored as an empty list, so a known absence can be cached too. Callers release
// their strings right after this call or on return, so the entry has to hold its own copies.
ovkAttribute* Cache(ovkDomain* d, int i, char** values, int* err) {
  char* none[] = {nullptr};
  const char* name = ovk_vdom_get_pref_ldap_name(i);
  if (!name) name = ovk_vdom_get_pref_friendly_name(i);
  return ovkEntry_addAttribute_byValues(&d->attributeCache, i, name, 0, values ? values : none,
                                        err);
}

}  // namespace

extern "C" {

ovkDomain* ovkDomain_new(const char* name, ovkDirectory* dir, int* err) {
  if (!err) return nullptr;
  // A name is required only with hosted domains, so a login without a domain is refused with 101
  // there and accepted in the plain mode.
  if (!dir || (dir->virtualDomains && !name)) {
    *err = 101;
    return nullptr;
  }
  auto* d = static_cast<ovkDomain*>(calloc(1, sizeof(ovkDomain)));
  if (!d) {
    *err = 108;
    return nullptr;
  }
  *err = ovkDomain_init(d, name, dir);
  if (*err != 0) ovkDomain_free(&d);
  return d;
}

ovkDomain* ovkDomain_new_byLogin(const char* login, ovkDirectory* dir, int* err) {
  if (!err) return nullptr;
  std::string domain;
  bool has_domain = false;
  *err = LoginDomain(login, &domain, &has_domain);
  if (*err != 0) return nullptr;
  return ovkDomain_new(has_domain ? domain.c_str() : nullptr, dir, err);
}

int ovkDomain_init(ovkDomain* d, const char* name, ovkDirectory* dir) {
  if (!d) return 101;
  memset(d, 0, sizeof *d);
  return ovkDomain_reInit(d, name, dir);
}

int ovkDomain_init_byLogin(ovkDomain* d, const char* login, ovkDirectory* dir) {
  if (!d) return 101;
  memset(d, 0, sizeof *d);
  return ovkDomain_reInit_byLogin(d, login, dir);
}

// A login that does not parse leaves d as it was, while a failure after that point leaves it
// cleared.
int ovkDomain_reInit_byLogin(ovkDomain* d, const char* login, ovkDirectory* dir) {
  if (!d) return 101;
  std::string domain;
  bool has_domain = false;
  int rc = LoginDomain(login, &domain, &has_domain);
  if (rc != 0) return rc;
  return ovkDomain_reInit(d, has_domain ? domain.c_str() : nullptr, dir);
}

// d must be zeroed or already initialised, since it is cleared first. name must not point into d,
// because the clear wipes it before it is read.
int ovkDomain_reInit(ovkDomain* d, const char* name, ovkDirectory* dir) {
  if (!d || !dir) return 101;
  ovkDomain_clear(d);
  return dir->virtualDomains ? ovkDomain_baseInit_virtDom(d, name, dir)
                             : ovkDomain_baseInit_legacy(d, name, dir);
}

// The name is ignored and the attribute cache stays unused: with virtualDomainMode at 0 the
// attribute calls answer 149.
int ovkDomain_baseInit_legacy(ovkDomain* d, const char* /*name*/, ovkDirectory* dir) {
  if (!d || !dir) return 101;
  if (dir->ugBaseDn) {
    if (CopyField(d->nameSpaceDn, dir->ugBaseDn) != 0) return -1;
    d->pNameSpaceDn = d->nameSpaceDn;
  }
  d->pName = nullptr;
  d->virtualDomainMode = 0;
  return 0;
}

int ovkDomain_baseInit_virtDom(ovkDomain* d, const char* name, ovkDirectory* dir) {
  if (!d || !name || !dir) return 101;
  // Later steps run only while rc is 0, so the failures meet in one cleanup below: -1 for a text
  // that is too long, 145 for no map, 148 for a name without a namespace.
  int rc = CopyField(d->name, name);
  if (rc == 0 && !dir->domainMap) rc = 145;
  if (rc == 0) {
    // Borrowed, so the directory must outlive this domain.
    d->domainMap = dir->domainMap;
    int err = 0;
    DomainHandle* h = nullptr;
    char* ns = verifypass_dmap_get_base_dn(d->domainMap, DMAP_LOOKUP_NAME, name, &h,
                                           DMAP_BASEDN_NAMESPACE, &err);
    dmap_release_domain(h);
    if (!ns) rc = 148;
    if (rc == 0) rc = CopyField(d->nameSpaceDn, ns);
    free(ns);
  }
  if (rc == 0) rc = ovkEntry_init(&d->attributeCache, kCacheType);
  if (rc != 0) {
    ovkDomain_clear(d);
    return rc;
  }
  // These point into d itself, so a plain copy of the struct would still refer to the original.
  d->pName = d->name;
  d->pNameSpaceDn = d->nameSpaceDn;
  d->virtualDomainMode = 1;
  return 0;
}

void ovkDomain_clear(ovkDomain* d) {
  if (!d) return;
  ovkEntry_clear(&d->attributeCache);
  memset(d, 0, sizeof *d);
}

void ovkDomain_free(ovkDomain** d) {
  if (!d || !*d) return;
  ovkDomain_clear(*d);
  free(*d);
  *d = nullptr;
}

const char* ovkDomain_getDomainName(const ovkDomain* d) { return d ? d->pName : nullptr; }
const char* ovkDomain_getNameSpaceDn(const ovkDomain* d) { return d ? d->pNameSpaceDn : nullptr; }
int ovkDomain_virtualDomainMode(const ovkDomain* d) { return d ? d->virtualDomainMode : 0; }

// Unnamed domains give -1, even when both are unnamed, and so are never equal. That value can also
// mean "sorts before", so test the result against 0.
int ovkDomain_compareName(const ovkDomain* a, const ovkDomain* b) {
  if (!a || !b || !a->pName || !b->pName) return -1;
  return strcasecmp(a->pName, b->pName);
}

// The attribute belongs to d and is valid until d is cleared or initialised again. Cached values
// are not reread, so a long-lived domain does not see later changes.
ovkAttribute* ovkDomain_getAttribute(ovkDomain* d, int i, int* err) {
  if (!AttributeCallAllowed(d, err)) return nullptr;
  int cache_err = 0;
  ovkAttribute* cached = ovkEntry_getAttribute(&d->attributeCache, i, nullptr, &cache_err);
  if (cached) {
    *err = 0;
    return cached;
  }
  return i == OVK_PREF_SEARCH_OSI_DNS ? ovkDomain_addSearchOsiDns(d, err)
                                      : ovkDomain_addAttribute_byLookup(d, i, err);
}

const char* ovkDomain_getAttributeFirstValue(ovkDomain* d, int i, int* err) {
  ovkAttribute* a = ovkDomain_getAttribute(d, i, err);
  return a ? ovkAttribute_getFirstValue(a) : nullptr;
}

// Asks the directory first. An LDAP failure gives 155 and caches nothing, so the next request
// tries again. Other lookup failures fall back to the configuration: without a key for this
// preference the result is 144, and a key with no value caches an empty attribute.
ovkAttribute* ovkDomain_addAttribute_byLookup(ovkDomain* d, int i, int* err) {
  if (!AttributeCallAllowed(d, err)) return nullptr;
  const char* attr = ovk_vdom_get_pref_ldap_name(i);
  if (!attr) {
    *err = 146;
    return nullptr;
  }
  char** values = nullptr;
  int rc = verifypass_dmap_get_values(d->domainMap, DMAP_LOOKUP_NAME, d->pName, nullptr, attr, 2,
                                      &values);
  if (rc == 0) {
    ovkAttribute* a = Cache(d, i, values, err);
    dmap_free_values(values);
    return a;
  }
  if (rc == DMAP_ERR_LDAP) {
    // No answer from the directory is not the domain's absence of a value.
    *err = 155;
    return nullptr;
  }
  const char* key = ovk_vdom_get_pref_ovkconf_name(i);
  if (!key) {
    *err = 144;
    return nullptr;
  }
  const char* value = CfgStr(key);
  char* one[] = {const_cast<char*>(value), nullptr};
  return Cache(d, i, value ? one : nullptr, err);
}

ovkAttribute* ovkDomain_addSearchOsiDns(ovkDomain* d, int* err) {
  if (!AttributeCallAllowed(d, err)) return nullptr;
  std::vector<std::string> dns;
  // The domain's own namespace stays first, ahead of the user base DNs of its search domains.
  dns.emplace_back(d->nameSpaceDn);
  *err = 0;
  int names_err = 0;
  // A domain without search domains searches its own namespace alone.
  ovkAttribute* names = ovkDomain_getAttribute(d, OVK_PREF_SEARCH_DOMAIN_NAMES, &names_err);
  for (const char* name = names ? ovkAttribute_getFirstValue(names) : nullptr; name;
       name = ovkAttribute_getNextValue(names)) {
    char* dn = verifypass_dmap_get_base_dn(d->domainMap, DMAP_LOOKUP_NAME, name, nullptr,
                                           DMAP_BASEDN_USERS, err);
    if (!dn) break;
    dns.emplace_back(dn);
    free(dn);
  }
  // One failed search domain discards the whole list, so a partial one is not cached.
  if (*err != 0) return nullptr;
  std::vector<char*> list;
  // Pointers are taken only once dns is complete, because a growing vector may move its strings
  // and leave earlier pointers dangling.
  for (auto& s : dns) list.push_back(const_cast<char*>(s.c_str()));
  list.push_back(nullptr);
  return Cache(d, OVK_PREF_SEARCH_OSI_DNS, list.data(), err);
}

}  // extern "C"
