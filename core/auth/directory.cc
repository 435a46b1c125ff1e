// The directory object: settings, LDAP server, hosted-domain map; administrators and
// base DNs of user entries.

#include "ovk_directory.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "internal/dirlink_internal.h"
#include "ovk_dn.h"
#include "ovk_domainprefs.h"
#include "ovk_loginid.h"
#include "ovk_vdom.h"
#include "torvo_host.h"

using namespace dirlink;

namespace dirlink {
namespace {

// Builds directory objects from the configuration and answers questions about logins, domains and
// DNs with them. Initialisation runs in a fixed order: settings, then the LDAP connection, then
// the hosted-domain map, which needs both the settings and the connection pool. The two pointers
// here hold the process-wide preference and authentication directories; the administrator checks
// read the first, and a cache refresh updates both. The lookup calls take a directory as argument
// and go through its map when hosted domains are on.
ovkDirectory* sPrefDirectory = nullptr;
ovkDirectory* sAuthDirectory = nullptr;
int sAdminToolSwitch = OVK_VDOM_NO;

void FreeDomain(void* p) {
  auto* d = static_cast<ovkDomain*>(p);
  ovkDomain_free(&d);
}

// The fallback key is read only when the first key yields null.
char* CopyOfFirst(const char* key, const char* fallback_key) {
  const char* v = CfgStr(key);
  if (!v && fallback_key) v = CfgStr(fallback_key);
  return Dup(v);
}

}  // namespace

int AdminToolSwitch() { return sAdminToolSwitch; }

}  // namespace dirlink

extern "C" {

ovkDirectory* ovk_directory_new(int tag, int kind, DomainMap* map) {
  auto* dir = static_cast<ovkDirectory*>(calloc(1, sizeof(ovkDirectory)));
  if (!dir) ovk_vdom_fatal(108, nullptr);
  if (ovk_directory_init(dir, tag, kind, map) != 0) ovk_directory_free(&dir);
  return dir;
}

// Wipes dir without releasing what it held, so a live directory must be cleared first. kind must
// be set before ovk_directory_set_virtFuncs, which picks the initialiser from it. On failure the
// parts already filled stay in dir; ovk_directory_new frees them, and a direct caller has to call
// ovk_directory_clear.
int ovk_directory_init(ovkDirectory* dir, int tag, int kind, DomainMap* map) {
  if (!dir) return 101;
  memset(dir, 0, sizeof *dir);
  dir->tag = tag;
  dir->kind = kind;
  int rc = ovk_directory_set_virtFuncs(dir);
  if (rc != 0) return rc;
  return dir->initialise(dir, map);
}

void ovk_directory_clear(ovkDirectory* dir) {
  if (!dir) return;
  // A borrowed map is left to its owner, which must outlive this directory. An owned map was built
  // on the pool of ldapServer, so it goes before the server is cleared.
  if (dir->ownsDomainMap) dmap_dispose_domain_map(dir->domainMap, nullptr);
  ovk_ldap_server_clear(&dir->ldapServer);
  free(dir->ugBaseDn);
  free(dir->dcRoot);
  free(dir->defaultDomain);
  free(dir->siteAdmin);
  free(dir->schema2Root);
  memset(dir, 0, sizeof *dir);
}

void ovk_directory_free(ovkDirectory** dir) {
  if (!dir || !*dir) return;
  ovk_directory_clear(*dir);
  free(*dir);
  *dir = nullptr;
}

int ovk_directory_set_virtFuncs(ovkDirectory* dir) {
  if (!dir) return 101;
  // A kind other than OVK_DIRECTORY_AUTH gets the preference initialiser.
  dir->initialise =
      dir->kind == OVK_DIRECTORY_AUTH ? vf_ovk_directory_init_auth : vf_ovk_directory_init_pref;
  return 0;
}

int vf_ovk_directory_init_pref(ovkDirectory* dir, DomainMap* map) {
  if (!dir) return 101;
  int rc = ovk_directory_get_config(dir);
  if (rc != 0) return rc;
  ovk_ldap_server_init(&dir->ldapServer, OVK_LDAP_USERGROUP);
  rc = ovk_ldap_server_connect(&dir->ldapServer, OVK_LDAP_CONNECT_FATAL);
  if (rc != 0) ovk_vdom_fatal(rc, nullptr);
  // When both roles use the same LDAP server, the caller's map is borrowed instead of building a
  // second one; ownsDomainMap stays 0 so that clearing this directory leaves it alone.
  if (map && ovk_directory_same_prefauth_ldap() == OVK_VDOM_EQUAL) {
    dir->domainMap = map;
    dir->ownsDomainMap = 0;
    return rc;
  }
  return ovk_directory_set_dmap(dir);
}

// Ignores the offered map: this kind of directory does not borrow one.
int vf_ovk_directory_init_auth(ovkDirectory* dir, DomainMap* /*map*/) {
  if (!dir) return 101;
  int rc = ovk_directory_get_config(dir);
  if (rc != 0) return rc;
  ovk_ldap_server_init(&dir->ldapServer, OVK_LDAP_AUTH);
  rc = ovk_ldap_server_connect(&dir->ldapServer, OVK_LDAP_CONNECT_FATAL);
  if (rc != 0) ovk_vdom_fatal(rc, nullptr);
  ovk_directory_set_dmap(dir);
  return 0;
}

int ovk_directory_get_config(ovkDirectory* dir) {
  if (!dir) return 101;
  // Must be set before the refresh, which demands a default domain only in hosted-domain mode.
  dir->virtualDomains = CfgSwitch("service.virtualdomain.support", false) ? 1 : 0;
  int rc = ovk_directory_config_refresh(dir);
  if (rc != 0) return rc;
  const char* scope = CfgStr("service.virtualdomain.scope", "primary");
  // Compares six letters without regard to case, so "Selected" also chooses the select scope;
  // other values mean primary.
  dir->scope = strncasecmp(scope, "select", 6) == 0 ? OVK_SCOPE_SELECT : OVK_SCOPE_PRIMARY;
  if (dir->virtualDomains) {
    int version = CfgInt("local.schemaversion", 1);
    if (version == 1) {
      dir->schemaVersion = dir->domainMapIndex = 1;
    } else if (version == 2) {
      dir->schemaVersion = dir->domainMapIndex = 2;
      Assign(&dir->schema2Root, CfgStr("service.schema2root"));
    } else {
      dir->schemaVersion = dir->domainMapIndex = 0;
    }
  }
  char host[1025] = {0};
  // The buffer is zeroed and one byte longer than the length passed, so the name stays terminated
  // even if gethostname fills all 1024 bytes.
  if (gethostname(host, 1024) != 0) return 116;
  torvo_hostbuf buf;
  struct hostent* he = torvo_gethostbyname(host, &buf);
  if (!he || !he->h_name) return 115;
  snprintf(dir->hostName, sizeof dir->hostName, "%s", he->h_name);
  return 0;
}

// Rereads these four strings only; the hosted-domain switch, scope, schema version and host name
// keep their values from initialisation. The new strings are already in place when 132 reports a
// missing default domain.
int ovk_directory_config_refresh(ovkDirectory* dir) {
  if (!dir) return 101;
  Assign(&dir->dcRoot, CfgStr("service.dcroot"));
  Assign(&dir->defaultDomain, CfgStr("service.defaultdomain"));
  Assign(&dir->siteAdmin, CfgStr("service.siteadmin.userid"));
  Assign(&dir->ugBaseDn, CfgStr("local.ugldapbasedn"));
  return dir->virtualDomains && !dir->defaultDomain ? 132 : 0;
}

int ovk_directory_same_prefauth_ldap(void) {
  int auth_port = CfgInt("local.authldapport", 0);
  int ug_port = CfgInt("local.ugldapport", 0);
  const char* auth_host = CfgStr("local.authldaphost");
  const char* ug_host = CfgStr("local.ugldaphost");
  // An incomplete pair of settings counts as equal, which lets the preference directory share a
  // map.
  if (!auth_port || !ug_port || !auth_host || !ug_host) return OVK_VDOM_EQUAL;
  if (strncasecmp(auth_host, ug_host, strlen(auth_host)) != 0 || auth_port != ug_port)
    return OVK_VDOM_DIFFERENT;
  return OVK_VDOM_EQUAL;
}

// The server must be connected first, as the map parameters are made from its pool. dir must not
// already own a map, because the pointer is overwritten. Without hosted domains no map is made and
// the result is still 0.
int ovk_directory_set_dmap(ovkDirectory* dir) {
  if (!dir) return 101;
  if (!dir->virtualDomains) return 0;
  dmap_parameters* p = dmap_initialize_parameters(ovk_ldap_server_get_ldpool(&dir->ldapServer));
  if (!p) ovk_vdom_fatal(108, nullptr);
  // The authentication settings win and the user/group settings fill the gaps, here and for the
  // host and bind values.
  p->port = CfgInt("local.authldapport", CfgInt("local.ugldapport", 0));
  p->host = CopyOfFirst("local.authldaphost", "local.ugldaphost");
  p->binddn = CopyOfFirst("local.authldapbinddn", "local.enduseradmindn");
  p->bindcred = CopyOfFirst("local.authldapbindcred", "local.enduseradmincred");
  p->schema_version = CfgInt("local.schemaversion", 1);
  // Schema version 1 is rooted at the dcroot setting and other versions at schema2root; without a
  // root there is no map and the call returns -1.
  p->root = Dup(CfgStr(p->schema_version == 1 ? "service.dcroot" : "service.schema2root"));
  if (!p->root) {
    dmap_free_parameters(p);
    return -1;
  }
  DomainMap* map = dmap_initialize_domain_map(p, nullptr);
  dmap_free_parameters(p);
  if (!map) {
    char detail[1024];
    snprintf(detail, sizeof detail, "Cannot initialize domain map: %s", domainMap_err2string(0));
    ovk_vdom_fatal(112, detail);
  }
  dir->domainMap = map;
  dir->ownsDomainMap = 1;
  return 0;
}

// Stores the pointer, not a copy. Freeing the directory does not reset it, so set another one or
// null before the free; the same goes for the authentication pointer.
void ovk_directory_set_pref_global(ovkDirectory* dir) { sPrefDirectory = dir; }
ovkDirectory* ovk_directory_get_pref_global(void) { return sPrefDirectory; }
void ovk_directory_set_auth_global(ovkDirectory* dir) { sAuthDirectory = dir; }
ovkDirectory* ovk_directory_get_auth_global(void) { return sAuthDirectory; }

void ovk_directory_cache_refresh(void) {
  if (sAuthDirectory) ovk_directory_config_refresh(sAuthDirectory);
  if (sPrefDirectory) ovk_directory_config_refresh(sPrefDirectory);
  vko_loginid_config_refresh();
}

// x serves as a condition and is handed back unchanged: null leaves the switch as it was.
void* ovk_directory_set_adminTool_switch_on(void* x) {
  if (x) sAdminToolSwitch = OVK_VDOM_YES;
  return x;
}

void* ovk_directory_set_adminTool_switch_off(void* x) {
  if (x) sAdminToolSwitch = OVK_VDOM_NO;
  return x;
}

// A null directory yields the error number 101 in place of a kind.
int ovk_directory_type(const ovkDirectory* dir) { return dir ? dir->kind : 101; }

int ovk_directory_is_virtual_domain(const ovkDirectory* dir) {
  return dir && dir->virtualDomains ? OVK_VDOM_YES : OVK_VDOM_NO;
}

const char* ovk_directory_get_dcroot(const ovkDirectory* dir) { return dir ? dir->dcRoot : nullptr; }

LdPoolCtx* ovk_directory_get_ldapPool(const ovkDirectory* dir) {
  return dir ? ovk_ldap_server_get_ldpool(&dir->ldapServer) : nullptr;
}

// Returns 1 for a match, the reverse of strcasecmp, and a null never matches, not even another
// null. The administrator check relies on this when a domain has no calmaster.
int ovk_directory_compare_logins(const char* a, const char* b) {
  return a && b && strcasecmp(a, b) == 0 ? 1 : 0;
}

int ovk_directory_login_is_site_admin(const char* login) {
  if (Empty(login) || !sPrefDirectory || Empty(sPrefDirectory->siteAdmin)) return 0;
  return ovk_directory_compare_logins(login, sPrefDirectory->siteAdmin);
}

// Tries the site administrator, then the calmaster of the login's domain, then the space-separated
// list in service.http.admins, and stops at the first match.
int ovk_directory_login_is_administrator(const char* login) {
  if (!login) return 0;
  if (ovk_directory_login_is_site_admin(login)) return 1;
  char* calmaster = ovk_directory_get_domain_pref_string_login(sPrefDirectory, login,
                                                               OVK_PREF_CALMASTER_UID, nullptr);
  int is_master = ovk_directory_compare_logins(login, calmaster);
  free(calmaster);
  if (is_master) return 1;
  const char* admins = CfgStr("service.http.admins");
  if (!admins) return 0;
  std::istringstream in(admins);
  std::string one;
  // Double spaces produce empty pieces, which are skipped: "ann  bob" yields "ann", "" and "bob".
  while (std::getline(in, one, ' '))
    if (!one.empty() && ovk_directory_compare_logins(login, one.c_str())) return 1;
  return 0;
}

char* ovk_directory_get_domain_osiDn(ovkDirectory* dir, const char* domain, int* err) {
  int local;
  // Lets the rest of the function write through err even when the caller passed null.
  if (!err) err = &local;
  if (!dir || !domain) {
    *err = 101;
    return nullptr;
  }
  int map_err = 0;
  DomainHandle* h = nullptr;
  char* dn = verifypass_dmap_get_base_dn(dir->domainMap, DMAP_LOOKUP_NAME, domain, &h,
                                         DMAP_BASEDN_USERS, &map_err);
  // The handle is released on success and failure alike; the returned string is separate and goes
  // to the caller. Failures of the map are all reported as -1.
  dmap_release_domain(h);
  *err = dn ? 0 : -1;
  return dn;
}

char* ovk_directory_get_ovkLogin_osiDn(ovkDirectory* dir, const ovkLoginId* loginId, int* err) {
  int local;
  if (!err) err = &local;
  if (!dir || !loginId) {
    *err = 101;
    return nullptr;
  }
  if (!dir->virtualDomains) {
    *err = 0;
    // A copy, so that the caller frees the result in the same way in both modes.
    return Dup(dir->ugBaseDn);
  }
  return ovk_directory_get_domain_osiDn(dir, ovk_loginid_get_domain(loginId), err);
}

char* ovk_directory_get_user_osiDn(ovkDirectory* dir, const char* loginText, int* err) {
  int local;
  if (!err) err = &local;
  if (!dir || !loginText) {
    *err = 101;
    return nullptr;
  }
  ovkLoginId lid;
  int rc = ovk_loginid_init(&lid, loginText, nullptr, nullptr, nullptr);
  if (rc != 0) {
    *err = rc;
    return nullptr;
  }
  return ovk_directory_get_ovkLogin_osiDn(dir, &lid, err);
}

char* ovk_directory_get_dcdn_domain(ovkDirectory* dir, const char* domain) {
  if (!dir || !domain) return nullptr;
  return dns_to_domain_dn(domain, dir->dcRoot);
}

// Finds the hosted domain that holds a user by trying ever shorter tails of the DN. For
// "uid=jo,ou=people,o=x,o=root" it looks up "ou=people,o=x,o=root", then "o=x,o=root", then
// "o=root", and stops at the first hit. On success the handle passes to the caller.
int ovk_directory_get_domain_entry_by_userdn(ovkDirectory* dir, const char* userDn,
                                             DomainHandle** domainHandle, int* err) {
  int local;
  if (!err) err = &local;
  if (!dir || !userDn || !domainHandle) return 0;
  *domainHandle = nullptr;
  ovkDn dn;
  *err = ovkDn_init(&dn, userDn);
  if (*err != 0) return 0;
  int found = 0;
  if (ovkDn_getFirstRdnValue(&dn)) {
    // Called for its side effect: it sets the cursor to 1, so the walk starts after the user's own
    // RDN.
    ovkDn_getFullDn(&dn);
    for (const char* partial = ovkDn_getNextPartialDn(&dn); partial && !found;
         partial = ovkDn_getNextPartialDn(&dn)) {
      char* ns = verifypass_dmap_get_base_dn(dir->domainMap, DMAP_LOOKUP_DN, partial,
                                             domainHandle, DMAP_BASEDN_NAMESPACE, err);
      free(ns);
      found = *err == 0;
    }
  }
  ovkDn_clear(&dn);
  return found;
}

// The login's own domain comes first in the list. Its search domains follow only in hosted-domain
// mode with the select scope. The list owns its domains, so release it with
// ovk_directory_domain_list_free.
array_t* ovk_directory_get_domain_search_byLogin(ovkDirectory* dir, const char* login, int* err) {
  if (!err) return nullptr;
  if (!dir || !login) {
    *err = 101;
    return nullptr;
  }
  ovkDomain* own = ovkDomain_new_byLogin(login, dir, err);
  if (!own) return nullptr;
  array_t* list = array_new();
  array_append(list, own);
  if (dir->virtualDomains && dir->scope == OVK_SCOPE_SELECT) {
    // A domain without search domains searches itself alone.
    int attr_err = 0;
    ovkAttribute* names = ovkDomain_getAttribute(own, OVK_PREF_SEARCH_DOMAIN_NAMES, &attr_err);
    for (const char* name = names ? ovkAttribute_getFirstValue(names) : nullptr; name;
         name = ovkAttribute_getNextValue(names)) {
      ovkDomain* d = ovkDomain_new(name, dir, err);
      if (!d) {
        // One search domain that cannot be built fails the whole call, and this also frees the
        // login's own domain, already in the list.
        ovk_directory_domain_list_free(&list);
        return nullptr;
      }
      array_append(list, d);
    }
  }
  *err = 0;
  return list;
}

void ovk_directory_domain_list_free(array_t** list) {
  if (!list || !*list) return;
  array_delete_all(*list, FreeDomain);
  *list = nullptr;
}

// The second argument is used as a domain name, not as a DN: ovkDomain_new looks it up by name.
ovkDomain* ovkDirectory_getDomain_byDomainDn(ovkDirectory* dir, const char* domainName, int* err) {
  if (!err) return nullptr;
  if (!dir || !domainName) {
    *err = 101;
    return nullptr;
  }
  return ovkDomain_new(domainName, dir, err);
}

ovkDomain* ovkDirectory_getDomain_byLoginId(ovkDirectory* dir, const char* login, int* err) {
  return ovkDomain_new_byLogin(login, dir, err);
}

// Without hosted domains the answer is 1. Otherwise login takes precedence over domainName, and
// with neither, or with a domain that cannot be built, the answer is 0.
int ovk_directory_domainIsCalendarEnabled(ovkDirectory* dir, const char* login,
                                          const char* domainName) {
  if (!dir) return 0;
  if (!dir->virtualDomains) return 1;
  int err = 0;
  ovkDomain* d = login        ? ovkDomain_new_byLogin(login, dir, &err)
                 : domainName ? ovkDomain_new(domainName, dir, &err)
                              : nullptr;
  if (!d) return 0;
  ovkAttribute* classes = ovkDomain_getAttribute(d, OVK_PREF_OBJECTCLASS, &err);
  int enabled = classes && ovkAttribute_findValue(classes, "ovkcalendardomain") >= 0 ? 1 : 0;
  // classes belongs to the cache of d, so it has to be examined before this.
  ovkDomain_free(&d);
  return enabled;
}

}  // extern "C"
