// The access check: administrators, disabled calendars, the access-control plug-in,
// the cross-domain rule of hosted domains and the evaluation of entry lists.
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "calacl.h"
#include "calargs.h"
#include "calsasl.h"
#include "config.h"
#include "internal/aclrights.h"
#include "ovk_calid.h"
#include "ovk_directory.h"
#include "ovk_domain.h"
#include "ovk_domainaccess.h"
#include "ovk_domainprefs.h"
#include "ovk_loginid.h"
#include "strarray.h"
#include "zrapi.h"

namespace {

using commonops::acl::kDecisionOrder;
using commonops::acl::kRights;
using commonops::acl::RightOf;

// Domain preference domainAccess: the entries that open a domain's calendars to users
// of other domains.
constexpr int kPrefDomainAccess = 42;

// Bound once by acl_init, read afterwards.
AccessFuncs* g_access = nullptr;

// What an entry's who, or an element of a who list, stands for: an identity of the
// caller (a login, a domain suffix "@domain", an extra identity), matched by its text,
// or one of the special forms, matched as that form whatever its letter case.
enum class Form { kIdentity, kPrimary, kOwner, kNonOwner, kDomain, kEverybody };

struct WhoElement {
  std::string text;
  Form form;
};

using WhoList = std::vector<WhoElement>;

Form FormOf(const char* who) {
  static const struct {
    const char* text;
    Form form;
  } kForms[] = {{"@@p", Form::kPrimary},  {"@@o", Form::kOwner}, {"@@n", Form::kNonOwner},
                {"@@d", Form::kDomain},   {"@", Form::kEverybody}};
  for (const auto& f : kForms)
    if (strcasecmp(who, f.text) == 0) return f.form;
  return Form::kIdentity;
}

void AddIdentity(WhoList* who, const std::string& text) { who->push_back({text, Form::kIdentity}); }

void AddForm(WhoList* who, Form form) {
  static const char* const kTexts[] = {"", "@@p", "@@o", "@@n", "@@d", "@"};
  who->push_back({kTexts[static_cast<int>(form)], form});
}

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

bool EqualNoCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

// The text from the last "@" on, "@" included.
bool Suffix(const char* s, std::string* out) {
  const char* at = s != nullptr ? strrchr(s, '@') : nullptr;
  if (at == nullptr) return false;
  *out = at;
  return true;
}

bool InOwners(const array_t* owners, const char* login) {
  for (unsigned int i = 0; i < array_count(owners); i++)
    if (EqualNoCase(static_cast<const char*>(array_elementat(owners, i)), login)) return true;
  return false;
}

// "@@p" and "@@o" for the primary owner, "@@o" for an owner, else "@@n".
void OwnerForms(const char* login, const char* primary, const array_t* owners, WhoList* who) {
  if (EqualNoCase(login, primary)) {
    AddForm(who, Form::kPrimary);
    AddForm(who, Form::kOwner);
  } else if (InOwners(owners, login)) {
    AddForm(who, Form::kOwner);
  } else {
    AddForm(who, Form::kNonOwner);
  }
}

struct CalendarWho {
  WhoList who;
  bool domains_match = false;  // both suffixes exist and are equal
};

CalendarWho CalendarWhoList(const CALDB_CALPROPS* cp, const char* login, const array_t* extra) {
  CalendarWho out;
  std::string login_suffix, cal_suffix;
  bool login_has = Suffix(login, &login_suffix);
  bool cal_has = Suffix(cp->primaryowner, &cal_suffix);
  if (!Empty(login)) AddIdentity(&out.who, login);
  if (login_has) AddIdentity(&out.who, login_suffix);
  // An extra identity written as a special form would stand for that form: left out.
  for (unsigned int i = 0; i < array_count(extra); i++) {
    const char* s = static_cast<const char*>(array_elementat(extra, i));
    if (s != nullptr && !login_reserved_id(s)) AddIdentity(&out.who, s);
  }
  if (!Empty(login))
    OwnerForms(login, cp->primaryowner, cp->owners, &out.who);
  else
    AddForm(&out.who, Form::kNonOwner);
  out.domains_match = login_has && cal_has && EqualNoCase(login_suffix.c_str(), cal_suffix.c_str());
  if (out.domains_match || (!login_has && !cal_has)) AddForm(&out.who, Form::kDomain);
  AddForm(&out.who, Form::kEverybody);
  return out;
}

// An identity entry matches an identity element of the same text (ignoring case); a
// special-form entry matches the element of its form, "@@d" only when both domain
// suffixes exist and are equal.
bool Matches(const CALDB_ACE* ace, const WhoElement& element, bool domains_match) {
  if (ace->who == nullptr) return false;
  Form form = FormOf(ace->who);
  if (form != element.form) return false;
  if (form == Form::kIdentity) return strcasecmp(ace->who, element.text.c_str()) == 0;
  if (form == Form::kDomain) return domains_match;
  return true;
}

bool Names(const CALDB_ACE* ace, char letter) {
  for (const char* p = ace->rights; p != nullptr && *p != '\0'; p++)
    if (*p == letter || *p == letter - 'a' + 'A') return true;
  return false;
}

// The entry walk. lookup_explicit: lookup must be named like any other right (a
// domain's access list); otherwise any granting entry that matches grants lookup.
uint32_t Evaluate(const array_t* entries, const WhoList& who, uint32_t mask, int scope,
                  bool domains_match, bool lookup_explicit) {
  if (array_count(entries) == 0 || who.empty()) return 0;
  uint32_t result = 0, decided = 0;
  for (unsigned int i = 0; i < array_count(entries); i++) {
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(entries, i));
    if (ace == nullptr) continue;
    int code = acl_misc_getACEWhatFlags(ace);
    if (code != ACL_SCOPE_BOTH && code != scope) continue;
    const bool grant = (ace->flags & ACL_ACE_GRANT) != 0;
    for (const WhoElement& element : who) {
      if (Matches(ace, element, domains_match)) {
        for (char letter : kDecisionOrder) {
          uint32_t bit = RightOf(letter)->bit;
          if ((mask & bit) == 0 || (decided & bit) != 0 || !Names(ace, letter)) continue;
          decided |= bit;
          if (grant) result |= bit;
        }
        if (!lookup_explicit && grant && (mask & ACL_RIGHT_LOOKUP) != 0) {
          result |= ACL_RIGHT_LOOKUP;
          decided |= ACL_RIGHT_LOOKUP;
        }
      }
      if (decided == mask) return result;
    }
  }
  return result;
}

// The domain of a login as the login layer parses it; false when it has none.
bool LoginDomain(const char* login, std::string* out) {
  ovkLoginId lid;
  if (Empty(login) || ovk_loginid_init(&lid, login, nullptr, nullptr, nullptr) != 0) return false;
  const char* d = ovk_loginid_get_domain(&lid);
  if (d == nullptr) return false;
  *out = d;
  return true;
}

// Under the "primary" scope nobody but the site administrator reaches another
// domain's calendars, whatever that domain's access list says.
bool PrimaryScopeKeepsOut(const char* login) {
  ovkDomainAccess da;
  if (ovkDomainAccess_init(&da, login, OVK_USERTYPE_ASK) != 0) return false;
  bool out = da.scope == OVK_SCOPE_PRIMARY && da.userType != OVK_USERTYPE_SITEADMIN;
  ovkDomainAccess_clear(&da);
  return out;
}

// The cross-domain rule of hosted domains.
bool acl_misc_checkDomainAcls(const CALDB_CALPROPS* cp, const char* login, uint32_t mask,
                              int scope) {
  if (!config_get_switch(config_getdefaultcache(), "service.virtualdomain.support", 0)) return true;
  ovkDirectory* pref = ovk_directory_get_pref_global();
  if (cp->calid == nullptr || login == nullptr || pref == nullptr) return false;
  ovkCalid cid;
  if (ovkCalid_init(&cid, cp->calid) != 0) return false;
  ovkDomain domain;
  memset(&domain, 0, sizeof domain);
  bool ok = false;
  if (ovkDomain_init(&domain, ovkCalid_get_domain(&cid), pref) == 0) {
    ok = ovkDomain_allowAccess(login, 0, mask, scope, &domain) == 1;
    ovkDomain_clear(&domain);
  }
  ovkCalid_clear(&cid);
  return ok;
}

// Asks the access-control plug-in; true when it handled the request.
bool acl_misc_ZRAPI_access_control(const CALDB_CALPROPS* cp, const char* login, uint32_t mask,
                                   int scope, uint32_t* granted) {
  *granted = 0;
  if (g_access == nullptr || g_access->checkaccess == nullptr || login == nullptr) return false;
  const bool comps = scope == ACL_SCOPE_COMPONENTS || scope == ACL_SCOPE_BOTH;
  const bool props = scope == ACL_SCOPE_CALPROPS || scope == ACL_SCOPE_BOTH;
  int request = 0;
  for (const auto& r : kRights) {
    if ((mask & r.bit) == 0) continue;
    if (r.plugin_calprops == 0) {
      request |= static_cast<int>(r.plugin_components);
    } else {
      if (comps) request |= static_cast<int>(r.plugin_components);
      if (props) request |= static_cast<int>(r.plugin_calprops);
    }
  }
  int result = 0, handled = 0;
  g_access->checkaccess(g_access, login, cp->calid, request, &result, &handled);
  if (!handled) return false;
  const auto bits = static_cast<uint32_t>(result);
  for (const auto& r : kRights) {
    if ((mask & r.bit) == 0) continue;
    bool ok;
    if (r.plugin_calprops == 0) {
      ok = (bits & r.plugin_components) != 0;
    } else {
      ok = (comps || props) && (!comps || (bits & r.plugin_components) != 0) &&
           (!props || (bits & r.plugin_calprops) != 0);
    }
    if (ok) *granted |= r.bit;
  }
  return true;
}

bool ValidCommand(int command) { return command >= 0 && command < 20; }

// An administrator of the calendar's domain (the site administrator included).
bool DomainAdministrator(const CALDB_CALPROPS* cp, const char* login) {
  return login != nullptr && cp != nullptr && cp->calid != nullptr &&
         ovk_directory_login_is_administrator(login) &&
         ovkDomainAccess_calid_domainAdmin_access(login, cp->calid);
}

// The who list of a check against a domain; false for a missing login or domain name,
// a login that does not parse, and a login written as a special form.
bool DomainWhoList(const char* login, const char* domain_name, const char* primary_owner,
                   const array_t* owners, WhoList* who) {
  ovkLoginId lid;
  if (login == nullptr || domain_name == nullptr || login_reserved_id(login) ||
      ovk_loginid_init(&lid, login, nullptr, nullptr, nullptr) != 0)
    return false;
  const char* login_domain = ovk_loginid_get_domain(&lid);
  AddIdentity(who, login);
  if (login_domain != nullptr) AddIdentity(who, std::string("@") + login_domain);
  OwnerForms(login, primary_owner, owners, who);
  if (EqualNoCase(login_domain, domain_name)) AddForm(who, Form::kDomain);
  AddForm(who, Form::kEverybody);
  return true;
}

}  // namespace

extern "C" {

void acl_init(void) {
  g_access = nullptr;
  if (zrapi_get_plugin_count(ZRAPI_PLUGIN_ACCESSCONTROL) <= 0) return;
  zrapi_plugin_functions* rec = nullptr;
  if (zrapi_get_plugin_functions(ZRAPI_PLUGIN_ACCESSCONTROL, 0, &rec) == 0 && rec != nullptr)
    g_access = &rec->table.access;
}

int acl_checkadmin_rights(const char* login, const char* domain_name) {
  if (login == nullptr || domain_name == nullptr) return ACL_ADMIN_NO;
  if (ovk_directory_login_is_site_admin(login)) return ACL_ADMIN_YES;
  if (!ovk_directory_login_is_administrator(login)) return ACL_ADMIN_NO;
  if (ovkDomainAccess_domainAdmin_access_lid_dom(login, domain_name)) return ACL_ADMIN_YES;
  return ACL_ADMIN_NO;
}

array_t* acl_setup_who_array(const char* login, const char* domain_name, const char* primary_owner,
                             const array_t* owners, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  WhoList who;
  array_t* out = DomainWhoList(login, domain_name, primary_owner, owners, &who) ? strarray_new()
                                                                               : nullptr;
  if (out == nullptr) {
    *error = ACL_ADMIN_NO;
    return nullptr;
  }
  for (const auto& e : who) strarray_append(out, e.text.c_str());
  *error = 0;
  return out;
}

int acl_check_access_string(const char* login, int command, uint32_t mask, int scope,
                            const char* primary_owner, const char* domain_name,
                            const array_t* owners, const char* acl_text) {
  if (login == nullptr || acl_text == nullptr || domain_name == nullptr) return 0;
  if (acl_checkadmin_rights(login, domain_name) == ACL_ADMIN_YES) return 1;
  std::string login_domain;
  if (!LoginDomain(login, &login_domain)) return 0;
  array_t* entries = acl_get_ace_list_from_string(acl_text);
  if (entries == nullptr) return 0;
  uint32_t m = mask;
  int s = scope;
  if (mask == 0) {
    s = ACL_SCOPE_BOTH;
    acl_misc_get_flags(command, &m, &s);
  }
  WhoList who;
  int allowed = 0;
  if (DomainWhoList(login, domain_name, primary_owner, owners, &who)) {
    uint32_t granted =
        Evaluate(entries, who, m, s, EqualNoCase(login_domain.c_str(), domain_name), true);
    allowed = mask == 0 ? acl_misc_compare_flags(command, granted) : (granted == mask ? 1 : 0);
  }
  acl_misc_FreeACEList(&entries);
  return allowed;
}

int ovkDomain_allowAccess(const char* login, int command, uint32_t mask, int scope,
                          ovkDomain* domain) {
  ovkDirectory* pref = ovk_directory_get_pref_global();
  if (login == nullptr || domain == nullptr || pref == nullptr) return 0;
  if (!ovkDomain_virtualDomainMode(domain)) return 1;
  std::string login_domain;
  const char* name = ovkDomain_getDomainName(domain);
  if (!LoginDomain(login, &login_domain) || name == nullptr) return 0;
  if (EqualNoCase(login_domain.c_str(), name)) return 1;
  if (PrimaryScopeKeepsOut(login)) return 0;
  char* access = ovk_directory_get_domain_pref_string_domain(pref, name, kPrefDomainAccess, nullptr);
  if (access == nullptr) return 0;
  int allowed = acl_check_access_string(login, command, mask, scope, nullptr, name, nullptr, access);
  free(access);
  return allowed;
}

uint32_t acl_misc_checkACL(const CALDB_CALPROPS* cp, const char* login, const array_t* extra,
                           uint32_t mask, int scope) {
  if (cp == nullptr) return 0;
  char* uid = nullptr;
  int rc = cal_parseutil_get_uid_from_calid(cp->calid, &uid);
  free(uid);
  if (rc != 0 || cp->calid == nullptr) return 0;
  // A login written as a special form is no caller: it never stands for that form.
  if (login_reserved_id(login)) return 0;
  if (!acl_misc_checkDomainAcls(cp, login, mask, scope)) return 0;
  if (login != nullptr && EqualNoCase(login, cp->primaryowner)) return mask;
  CalendarWho who = CalendarWhoList(cp, login, extra);
  return Evaluate(cp->acl, who.who, mask, scope, who.domains_match, false);
}

int acl_checkaccess(const CALDB_CALPROPS* cp, const char* login, const array_t* extra,
                    uint32_t mask, int scope, int admin_override) {
  if (cp == nullptr) return ACL_ACCESS_NOCALPROPS;
  // An override reaches the calendars of the caller's own domain only (always so
  // without hosted domains); the site administrator reaches every calendar.
  bool own_domain = admin_override && login != nullptr && cp->calid != nullptr &&
                    ovkDomainAccess_calid_domainAdmin_access(login, cp->calid);
  if (ovk_directory_login_is_site_admin(login) || own_domain) return ACL_ACCESS_GRANTED;
  if ((cp->access & CALDB_CALPROPS_DISABLED) != 0) return ACL_ACCESS_DISABLED;
  uint32_t granted = 0;
  if (!acl_misc_ZRAPI_access_control(cp, login, mask, scope, &granted))
    granted = acl_misc_checkACL(cp, login, extra, mask, scope);
  return granted == mask ? ACL_ACCESS_GRANTED : ACL_ACCESS_DENIED;
}

int acl_checkaccess_command(const CALDB_CALPROPS* cp, const char* login, const array_t* extra,
                            int command, int admin_override) {
  if (cp == nullptr) return ACL_ACCESS_NOCALPROPS;
  // An unknown command asks for no right: it must not pass as an empty request.
  if (!ValidCommand(command)) return ACL_ACCESS_DENIED;
  uint32_t mask = 0;
  int scope = ACL_SCOPE_BOTH;
  acl_misc_get_flags(command, &mask, &scope);
  return acl_checkaccess(cp, login, extra, mask, scope, admin_override);
}

int acl_misc_checkaccess_command(const CALDB_CALPROPS* cp, const char* login,
                                 const array_t* extra, int command) {
  if (ovk_directory_login_is_site_admin(login) || DomainAdministrator(cp, login)) return 1;
  uint32_t mask = 0;
  int scope = ACL_SCOPE_BOTH;
  acl_misc_get_flags(command, &mask, &scope);
  return acl_misc_compare_flags(command, acl_misc_checkACL(cp, login, extra, mask, scope));
}

}  // extern "C"
