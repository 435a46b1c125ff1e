// Virtual-domain support: names joined with their domain by "@", the base DN and
// people container of a domain, domain and calendar-id checks, and the domain
// preferences with their configuration fallbacks.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "array.h"
#include "config.h"
#include "internal/context.h"
#include "internal/directory.h"
#include "ovk_calid.h"
#include "ovk_directory.h"
#include "ovk_domainprefs.h"
#include "ovk_loginid.h"
#include "ovk_searchinfo.h"
#include "zradm_ldap.h"
#include "zradm_vdomain.h"

namespace {

// Process-wide: the people container (NULL: the default) and the people base DN.
char* gPeopleContainer = nullptr;
char* gPeopleBaseDn = nullptr;
constexpr const char* kDefaultPeople = "ou=people";

config_cache* Cache() { return config_getdefaultcache(); }

char* ConfigCopy(const char* key) {
  const char* v = config_get_string(Cache(), key, nullptr);
  return v != nullptr ? strdup(v) : nullptr;
}

// Splits name against domain: the uid, the domain and the full login id.
bool Split(const char* name, const char* domain, std::string* uid, std::string* dom,
           std::string* login) {
  ovkLoginId lid;
  memset(&lid, 0, sizeof lid);
  bool ok = ovk_loginid_init(&lid, name, nullptr, domain, nullptr) == 0;
  if (ok) {
    const char* u = ovk_loginid_get_uid(&lid);
    const char* d = ovk_loginid_get_domain(&lid);
    const char* l = ovk_loginid_get_loginid(&lid);
    if (uid != nullptr) *uid = u != nullptr ? u : "";
    if (dom != nullptr) *dom = d != nullptr ? d : "";
    if (login != nullptr) *login = l != nullptr ? l : "";
  }
  ovk_loginid_clear(&lid);
  return ok;
}

const char* DomainPart(const char* text) {
  const char* at = text != nullptr ? strchr(text, '@') : nullptr;
  return at != nullptr ? at + 1 : nullptr;
}

int Row(const char* preference) { return ovk_vdom_get_pref_id(preference); }

void FreeDirectory(zradm_handle* z) {
  if (z->vd_directory == nullptr) return;
  if (ovk_directory_get_auth_global() == z->vd_directory) ovk_directory_set_auth_global(nullptr);
  ovk_directory_free(&z->vd_directory);
}

}  // namespace

using zradm::SetText;

extern "C" {

OVK_EXPORT int zradm_vdomain_init(zradm_handle* z) {
  FreeDirectory(z);
  SetText(&z->vd_domain, nullptr);
  z->vd_basedn_override = 0;
  z->vd_switch = config_get_switch(Cache(), "service.virtualdomain.support", 0);
  if (z->vd_switch == 0) {
    free(z->ldap_basedn);
    z->ldap_basedn = ConfigCopy("local.ugldapbasedn");
    return 1;
  }
  ovk_loginid_prime();
  z->vd_directory = ovk_directory_new(3, OVK_DIRECTORY_AUTH, nullptr);
  if (z->vd_directory == nullptr) return 0;
  ovk_directory_set_auth_global(z->vd_directory);
  if (zradm_set_domain_all(z, nullptr, nullptr, nullptr, 0) == 0) return 0;
  free(z->server_admin);
  free(z->server_passwd);
  z->server_admin = ConfigCopy("service.siteadmin.userid");
  z->server_passwd = ConfigCopy("service.siteadmin.cred");
  return 1;
}

OVK_EXPORT int zradm_vdomain_uninit(zradm_handle* z) {
  if (z->vd_switch != 0) FreeDirectory(z);
  SetText(&z->vd_domain, nullptr);
  SetText(&z->vd_username, nullptr);
  SetText(&z->vd_resourcename, nullptr);
  return 1;
}

OVK_EXPORT int zradm_is_virtual_domain(zradm_handle* z) { return z->vd_switch; }

OVK_EXPORT int zradm_parse_domain_vdomain(zradm_handle*, const char* name, const char* domain,
                                          char** uid, char** domain_out, char** login) {
  std::string u, d, l;
  bool ok = Split(name, domain, &u, &d, &l);
  if (uid != nullptr) *uid = ok ? strdup(u.c_str()) : nullptr;
  if (domain_out != nullptr) *domain_out = ok && !d.empty() ? strdup(d.c_str()) : nullptr;
  if (login != nullptr) *login = ok ? strdup(l.c_str()) : nullptr;
  return 1;
}

OVK_EXPORT int zradm_set_domain_all(zradm_handle* z, const char* user, const char* resource,
                                    const char* domain, int owner_flag) {
  bool have_user = user != nullptr && strcmp(user, "*") != 0;
  bool have_resource = resource != nullptr && strcmp(resource, "*") != 0;
  if (z->vd_switch == 0) {
    SetText(&z->vd_username, user);
    SetText(&z->vd_resourcename, resource);
    SetText(&z->owner_full_name, user);
    if (z->owner == nullptr) SetText(&z->owner, user);
    zradm_checkAndSet_people(z, z->ldap_basedn);
    return 1;
  }
  std::string uid, dom, login;
  if (have_user) {
    if (!Split(user, domain, &uid, &dom, &login)) return 0;
    if (owner_flag == 1) {
      SetText(&z->owner_full_name, login.c_str());
      SetText(&z->owner, uid.c_str());
    } else {
      SetText(&z->vd_username, login.c_str());
      SetText(&z->user_id, uid.c_str());
    }
  } else if (have_resource) {
    if (!Split(resource, domain, &uid, &dom, &login)) return 0;
    SetText(&z->vd_resourcename, login.c_str());
    SetText(&z->entry_cn, uid.c_str());
  } else {
    if (!Split("dummyUser", domain, nullptr, &dom, nullptr)) return 0;
    SetText(&z->vd_username, nullptr);
    SetText(&z->entry_cn, nullptr);
  }
  SetText(&z->vd_domain, dom.empty() ? nullptr : dom.c_str());
  return zradm_set_domain_basedn(z, z->vd_domain);
}

OVK_EXPORT int zradm_set_domain_basedn(zradm_handle* z, const char* domain) {
  if (z->vd_switch == 0 || z->vd_basedn_override != 0) return 1;
  int err = 0;
  char* dn = domain != nullptr && z->vd_directory != nullptr
                 ? ovk_directory_get_domain_osiDn(z->vd_directory, domain, &err)
                 : nullptr;
  if (dn == nullptr) return 0;
  free(z->ldap_basedn);
  z->ldap_basedn = dn;
  return zradm_checkAndSet_people(z, dn);
}

OVK_EXPORT int zradm_checkAndSet_people(zradm_handle* z, const char* base) {
  if (z == nullptr || base == nullptr) return 0;
  ovkDirectory* dir = ovk_directory_get_auth_global();
  if (dir == nullptr) return 0;
  std::string candidate = std::string(gPeopleContainer != nullptr ? gPeopleContainer
                                                                  : kDefaultPeople) +
                          "," + base;
  ovkLdapSearchInfo info;
  memset(&info, 0, sizeof info);
  array_t* found = nullptr;
  bool one = ovkLdapSearchInfo_init(&info, OVK_SEARCH_DN, candidate.c_str(), nullptr, nullptr) == 0 &&
             ovk_ldap_server_search(&dir->ldapServer, &info, &found) == 0 && found != nullptr &&
             static_cast<int>(array_count(found)) == 1;
  ovkLdapServer_freeEntryList(&found);
  ovkLdapSearchInfo_clear(&info);
  if (one) {
    zradm_set_peopleBaseDn(candidate.c_str());
    return 1;
  }
  if (gPeopleContainer != nullptr) {
    fprintf(stderr, "people container is invalid: %s\n", gPeopleContainer);
    return 0;
  }
  return 1;
}

OVK_EXPORT void zradm_set_peopleContainer(const char* text) { SetText(&gPeopleContainer, text); }
OVK_EXPORT const char* zradm_get_peopleContainer(void) {
  return gPeopleContainer != nullptr ? gPeopleContainer : kDefaultPeople;
}
OVK_EXPORT void zradm_set_peopleBaseDn(const char* text) { SetText(&gPeopleBaseDn, text); }
OVK_EXPORT const char* zradm_get_peopleBaseDn(void) { return gPeopleBaseDn; }

OVK_EXPORT void zradm_set_domain_override_basedn(zradm_handle* z, const char* dn) {
  SetText(&z->ldap_basedn, dn);
  z->vd_basedn_override = 1;
}
OVK_EXPORT void zradm_reset_domain_override_basedn(zradm_handle* z) { z->vd_basedn_override = 0; }

OVK_EXPORT int zradm_check_domain(zradm_handle* z, const char* domain) {
  if (z->vd_switch == 0) return 1;
  if (domain == nullptr || z->vd_directory == nullptr) return 0;
  int err = 0;
  char* dn = ovk_directory_get_domain_osiDn(z->vd_directory, domain, &err);
  free(dn);
  return dn != nullptr ? 1 : 0;
}

OVK_EXPORT int zradm_has_valid_calid_form(zradm_handle* z, const char* calid, int) {
  if (calid == nullptr || ovkCalid_validCalid(calid, nullptr) != 0) return 0;
  if (z->vd_switch == 0) return 1;
  ovkCalid c;
  memset(&c, 0, sizeof c);
  if (ovkCalid_init(&c, calid) != 0) return 0;
  std::string domain = ovkCalid_get_domain(&c) != nullptr ? ovkCalid_get_domain(&c) : "";
  ovkCalid_clear(&c);
  return zradm_check_domain(z, domain.empty() ? nullptr : domain.c_str());
}

OVK_EXPORT char* zradm_check_domain_for_modify(zradm_handle* z, int* error) {
  *error = 0;
  if (z->vd_switch == 0) return nullptr;
  std::string domain;
  if (const char* d = DomainPart(z->calid)) {
    ovkCalid c;
    memset(&c, 0, sizeof c);
    if (ovkCalid_init(&c, z->calid) == 0 && ovkCalid_get_domain(&c) != nullptr)
      domain = ovkCalid_get_domain(&c);
    else
      domain = d;
    ovkCalid_clear(&c);
  }
  if (domain.empty() && z->vd_domain != nullptr) domain = z->vd_domain;
  const char* owner_domain = DomainPart(z->owner);
  if (domain.empty() && owner_domain != nullptr) domain = owner_domain;
  if (domain.empty()) {
    const char* def = config_get_string(Cache(), "service.defaultdomain", nullptr);
    if (def != nullptr) domain = def;
  }
  if (owner_domain != nullptr && strcasecmp(owner_domain, domain.c_str()) != 0) *error = 1;
  for (int i = 0; *error == 0 && z->others != nullptr && i < static_cast<int>(array_count(z->others)); i++) {
    char* other = static_cast<char*>(array_elementat(z->others, static_cast<unsigned>(i)));
    if (other == nullptr) continue;
    const char* other_domain = DomainPart(other);
    if (other_domain == nullptr) {
      std::string login;
      if (!Split(other, domain.c_str(), nullptr, nullptr, &login) || login.empty()) {
        *error = 3;
        break;
      }
      array_modifyat(z->others, strdup(login.c_str()), static_cast<unsigned>(i));
      free(other);
    } else if (strcasecmp(other_domain, domain.c_str()) != 0) {
      *error = 2;
    }
  }
  return *error == 0 ? strdup(domain.c_str()) : nullptr;
}

OVK_EXPORT void zradm_set_domain_vdomain(zradm_handle* z, const char* v) {
  SetText(&z->vd_domain, v);
}
OVK_EXPORT const char* zradm_get_domain_vdomain(zradm_handle* z) { return z->vd_domain; }
OVK_EXPORT void zradm_set_domain_username(zradm_handle* z, const char* v) {
  SetText(&z->vd_username, v);
}
OVK_EXPORT const char* zradm_get_domain_username(zradm_handle* z) { return z->vd_username; }
OVK_EXPORT void zradm_set_domain_resourcename(zradm_handle* z, const char* v) {
  SetText(&z->vd_resourcename, v);
}
OVK_EXPORT const char* zradm_get_domain_resourcename(zradm_handle* z) {
  return z->vd_resourcename;
}

OVK_EXPORT char* zradm_get_domain_pref_string(zradm_handle* z, const char* preference,
                                              const char* login, const char* def) {
  char* fallback = def != nullptr ? strdup(def) : nullptr;
  if (z->vd_directory == nullptr) return fallback;
  char* v = ovk_directory_get_domain_pref_string_login(z->vd_directory, login, Row(preference),
                                                       fallback);
  if (v != fallback) free(fallback);
  return v;
}

OVK_EXPORT int zradm_get_domain_pref_bool(zradm_handle* z, const char* preference,
                                          const char* login, int def) {
  if (z->vd_directory == nullptr) return def;
  return ovk_directory_get_domain_pref_switch_login(z->vd_directory, login, Row(preference), def);
}

namespace {

int Switch(zradm_handle* z, const char* preference, const char* key, const char* login,
           int def) {
  if (z->vd_switch != 0) return zradm_get_domain_pref_bool(z, preference, login, def);
  return config_get_switch(Cache(), key, def);
}

char* Text(zradm_handle* z, const char* preference, const char* key, const char* login,
           const char* def) {
  if (z->vd_switch != 0) return zradm_get_domain_pref_string(z, preference, login, def);
  const char* v = config_get_string(Cache(), key, def);
  return v != nullptr ? strdup(v) : nullptr;
}

}  // namespace

OVK_EXPORT int zradm_get_domain_pref_user_dbbk(zradm_handle* z, const char* login, int def) {
  return Switch(z, "allowUserDoubleBook", "user.allow.doublebook", login, def);
}
OVK_EXPORT int zradm_get_domain_pref_res_dbbk(zradm_handle* z, const char* login, int def) {
  return Switch(z, "allowResourceDoubleBook", "resource.allow.doublebook", login, def);
}
OVK_EXPORT int zradm_get_domain_pref_calendar_lowercase(zradm_handle* z, const char* login,
                                                        int def) {
  return Switch(z, "createLowercase", "calstore.calendar.create.lowercase", login, def);
}
OVK_EXPORT char* zradm_get_domain_pref_res_defacl(zradm_handle* z, const char* login,
                                                  const char* def) {
  return Text(z, "resourceDefaultAcl", "resource.default.acl", login, def);
}
OVK_EXPORT char* zradm_get_domain_pref_user_defacl(zradm_handle* z, const char* login,
                                                   const char* def) {
  return Text(z, "userDefaultAcl", "calstore.calendar.default.acl", login, def);
}
OVK_EXPORT char* zradm_get_domain_pref_calmaster_cred(zradm_handle* z, const char* login,
                                                      const char* def) {
  return Text(z, "calmasterCred", "service.admin.calmaster.cred", login, def);
}
OVK_EXPORT char* zradm_get_domain_pref_calmaster_userid(zradm_handle* z, const char* login,
                                                        const char* def) {
  return Text(z, "calmasterUid", "service.admin.calmaster.userid", login, def);
}

OVK_EXPORT int zradm_set_domain_pref_calmaster(zradm_handle* z, const char* login) {
  char* uid = zradm_get_domain_pref_calmaster_userid(z, login, nullptr);
  char* cred = zradm_get_domain_pref_calmaster_cred(z, login, nullptr);
  if (uid != nullptr && cred != nullptr) {
    free(z->server_admin);
    free(z->server_passwd);
    z->server_admin = uid;
    z->server_passwd = cred;
  } else {
    free(uid);
    free(cred);
  }
  return 1;
}

}  // extern "C"
