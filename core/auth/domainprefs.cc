// Domain preferences: the table and the lookups with their configuration fall-backs.

#include "ovk_domainprefs.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/dirlink_internal.h"
#include "ovk_calid.h"
#include "ovk_loginid.h"
#include "ovk_vdom.h"

using namespace dirlink;

namespace {

constexpr int S = OVK_PREF_TYPE_STRING;
constexpr int I = OVK_PREF_TYPE_INT;
constexpr int W = OVK_PREF_TYPE_SWITCH;
constexpr int VALUE = OVK_PREF_ORIGIN_VALUE;
constexpr int EXT = OVK_PREF_ORIGIN_EXTENDED;
constexpr int BIT = OVK_PREF_ORIGIN_RIGHTS;
constexpr int MULTI = OVK_PREF_ORIGIN_MULTI;
constexpr int COMPUTED = OVK_PREF_ORIGIN_COMPUTED;

constexpr const char* kRights = "ovkAllowRights";
constexpr const char* kExtended = "ovkExtendedDomainPrefs";

// Values for a domain, freed with dmap_free_values.
struct Values {
  char** v = nullptr;
  ~Values() { dmap_free_values(v); }
  const char* first() const { return v && v[0] ? v[0] : nullptr; }
};

// The item of an extended preference: the text after the "=" of the first value that
// begins with the friendly name, leading blanks skipped.
const char* ExtendedItem(const Values& values, const char* friendly) {
  size_t n = strlen(friendly);
  for (char** p = values.v; p && *p; ++p) {
    if (strncasecmp(*p, friendly, n) != 0) continue;
    const char* eq = strchr(*p, '=');
    if (!eq) continue;
    ++eq;
    while (*eq == ' ' || *eq == '\t') ++eq;
    return eq;
  }
  return nullptr;
}

const char* RightsAnswer(const Values& values, unsigned int bit) {
  const char* number = values.first();
  if (!number) return nullptr;
  unsigned long rights = strtoul(number, nullptr, 10);
  return rights & bit ? "yes" : "no";
}

// The domain of a login text, or empty.
std::string DomainOfLogin(const char* login) {
  if (Empty(login)) return {};
  ovkLoginId lid;
  if (ovk_loginid_init(&lid, login, nullptr, nullptr, nullptr) != 0) return {};
  const char* d = ovk_loginid_get_domain(&lid);
  return d ? d : "";
}

std::string DomainOfCalid(const char* calid) {
  if (Empty(calid)) return {};
  ovkCalid c;
  if (ovkCalid_init(&c, calid) != 0) return {};
  const char* d = ovkCalid_get_domain(&c);
  std::string out = d ? d : "";
  ovkCalid_clear(&c);
  return out;
}

const char* OrNull(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

char* StringOr(char* text, char* def) { return text ? text : def; }

int IntOr(char* text, int def) {
  if (!text) return def;
  int v = atoi(text);
  free(text);
  return v;
}

int SwitchOr(char* text, int def) {
  if (!text) return def;
  int v = text[0] == 'y' || text[0] == 'Y' ? 1 : 0;
  free(text);
  return v;
}

bool RowIs(int i, int type) { return ovk_vdom_get_pref_type(i) == type; }

}  // namespace

extern "C" {

const ovkVdomDomainPreference ovkVdomDomainPreferences[] = {
    {"allowedAccessProtocols", "ovkAllowedServiceAccess", nullptr, S, VALUE, 0},
    {"allowCalendarCreation", kRights, "service.wcap.allowcreatecalendars", W, BIT, 0x1},
    {"allowCalendarDeletion", kRights, "service.wcap.allowdeletecalendars", W, BIT, 0x2},
    {"allowPublicWritableCalendars", kRights, "service.wcap.allowpublicwritablecalendars", W, BIT,
     0x4},
    {"allowPublicReadableCalendars", kRights, nullptr, W, BIT, 0x8},
    {"allowModifyUserPreferences", kRights, "service.admin.calmaster.wcap.allowgetmodifyuserprefs",
     W, BIT, 0x10},
    {"allowModifyPassword", kRights, "service.wcap.allowchangepassword", W, BIT, 0x20},
    {"allowModifyUserDefaultCalendar", kRights, nullptr, W, BIT, 0x40},
    {"allowCalidAsUrl", kRights, nullptr, W, BIT, 0x80},
    {"allowUserDoubleBook", kRights, "user.allow.doublebook", W, BIT, 0x100},
    {"allowResourceDoubleBook", kRights, "resource.allow.doublebook", W, BIT, 0x200},
    {"allowSetCn", kRights, "service.wcap.allowsetprefs.cn", W, BIT, 0x400},
    {"allowSetGivenName", kRights, "service.wcap.allowsetprefs.givenname", W, BIT, 0x800},
    {"allowSetMail", kRights, "service.wcap.allowsetprefs.mail", W, BIT, 0x1000},
    {"allowSetPrefLang", kRights, "service.wcap.allowsetprefs.preferredlanguage", W, BIT, 0x2000},
    {"allowSetSn", kRights, "service.wcap.allowsetprefs.sn", W, BIT, 0x4000},
    {"allowSetQzwcalid", kRights, "service.wcap.allowsetprefs.ovkCalendar", W, BIT, 0x8000},
    {"allowAnonymousWrite", "ovkAnonymousAllowWrite",
     "service.wcap.anonymous.allowpubliccalendarwrite", W, VALUE, 0},
    {"anonymousCalendarId", "ovkAnonymousCalendar", "calstore.anonymous.calid", S, VALUE, 0},
    {"anonymousDefaultCalSet", "ovkAnonymousDefaultSet", nullptr, S, VALUE, 0},
    {"anonymousLoginAllowed", "ovkAnonymousLogin", "service.http.allowanonymouslogin", W, VALUE, 0},
    {"anonymousCalendarSet", "ovkAnonymousSet", nullptr, S, VALUE, 0},
    {"dwpHostDefault", "ovkDWPHost", nullptr, S, VALUE, 0},
    {"searchFilter", kExtended, "local.user.authfilter", S, EXT, 0},
    {"language", kExtended, "local.domain.language", S, EXT, 0},
    {"createLowercase", kExtended, "calstore.calendar.create.lowercase", W, EXT, 0},
    {"filterPrivateEvents", kExtended, "calstore.filterprivateevents", W, EXT, 0},
    {"fbIncludeDefCal", kExtended, "calstore.freebusy.include.defaultcalendar", W, EXT, 0},
    {"groupMaxSize", kExtended, "calstore.group.attendee.maxsize", I, EXT, 0},
    {"subIncludeDefCal", kExtended, "calstore.subscribed.include.defaultcalendar", W, EXT, 0},
    {"resourceDefaultAcl", kExtended, "resource.default.acl", S, EXT, 0},
    {"calmasterCred", kExtended, "service.admin.calmaster.cred", S, EXT, 0},
    {"calmasterUid", kExtended, "service.admin.calmaster.userid", S, EXT, 0},
    {"calmasterAccessOverride", kExtended, "service.admin.calmaster.overrides.accesscontrol", W,
     EXT, 0},
    {"allowProxyLogin", kExtended, "service.http.allowadminproxy", W, EXT, 0},
    {"uiAllowAnyone", kExtended, "ui.allow.anyone", W, EXT, 0},
    {"uiAllowDomain", kExtended, "ui.allow.domain", W, EXT, 0},
    {"uiBaseUrl", kExtended, "ui.base.url", S, EXT, 0},
    {"uiConfigFile", kExtended, "ui.config.file", S, EXT, 0},
    {"uiProxyUrl", kExtended, "ui.proxyaddress.url", S, EXT, 0},
    {"ssoUserDomain", kExtended, "sso.userdomain", S, EXT, 0},
    {"ssoCookieDomain", kExtended, "sso.cookiedomain", S, EXT, 0},
    {"domainAccess", kExtended, "calstore.calendar.domain.default.acl", S, EXT, 0},
    {"userDefaultAcl", "ovkDefaultAccess", "calstore.calendar.default.acl", S, VALUE, 0},
    {"domainsAllowedAccess", "ovkDomainAllowed", "service.http.domainallowed", S, VALUE, 0},
    {"domainsNotAllowedAccess", "ovkDomainNotAllowed", "service.http.domainnotallowed", S, VALUE,
     0},
    {"mandatorySubsribedUserCalendar", "ovkMandatorySubscribed", nullptr, S, VALUE, 0},
    {"preferredFrontEndHost", "ovkPreferredHost", nullptr, S, VALUE, 0},
    {"calendarQuota", "ovkQuota", nullptr, I, VALUE, 0},
    {"recurrenceBoundNumber", "ovkRecurrenceBound", "calstore.recurrence.bound", I, VALUE, 0},
    {"recurrenceBoundDate", "ovkRecurrenceDate", nullptr, S, VALUE, 0},
    {"sessionTimeout", "ovkSessionTimeout", "service.http.idletimeout", I, VALUE, 0},
    {"sourceClientHtml", "ovkSourceHtml", "service.http.uidir.path", S, VALUE, 0},
    {"statusCalendarDomain", "ovkStatus", nullptr, S, VALUE, 0},
    {"timezone", "ovkTimezone", "calstore.default.timezoneID", S, VALUE, 0},
    {"searchDomainNames", "ovkDomainNames", nullptr, S, MULTI, 0},
    {"searchOsiDns", nullptr, nullptr, S, COMPUTED, 0},
    {"objectclass", "objectclass", nullptr, S, MULTI, 0},
    {"authfilter", "inetdomainsearchfilter", "local.user.authfilter", S, VALUE, 0},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};
static_assert(sizeof ovkVdomDomainPreferences / sizeof ovkVdomDomainPreferences[0] ==
              OVK_PREF_COUNT + 1);

const char* const ovkVdomDomainAttrNames[] = {"ovkDWPHost", "ovkDWPBackEndHosts", "ovkDomainNames",
                                              nullptr};

static bool InRange(int i) { return i >= 0 && i < OVK_PREF_COUNT; }

const char* ovk_vdom_get_pref_friendly_name(int i) {
  return InRange(i) ? ovkVdomDomainPreferences[i].friendlyName : nullptr;
}
const char* ovk_vdom_get_pref_ldap_name(int i) {
  return InRange(i) ? ovkVdomDomainPreferences[i].ldapName : nullptr;
}
const char* ovk_vdom_get_pref_ovkconf_name(int i) {
  return InRange(i) ? ovkVdomDomainPreferences[i].configName : nullptr;
}
int ovk_vdom_get_pref_type(int i) { return InRange(i) ? ovkVdomDomainPreferences[i].type : 8; }
int ovk_vdom_get_pref_origin(int i) { return InRange(i) ? ovkVdomDomainPreferences[i].origin : 8; }
unsigned int ovk_vdom_get_pref_bit(int i) { return InRange(i) ? ovkVdomDomainPreferences[i].bit : 0; }

int ovk_vdom_get_pref_id(const char* name) {
  if (!name) return OVK_PREF_COUNT;
  size_t n = strlen(name);
  for (int i = 0; i < OVK_PREF_COUNT; ++i)
    if (strncasecmp(ovkVdomDomainPreferences[i].friendlyName, name, n) == 0) return i;
  return OVK_PREF_COUNT;
}

const char* ovk_vdom_get_pref_friendly_name_by_prefname(const char* name) {
  return ovk_vdom_get_pref_friendly_name(ovk_vdom_get_pref_id(name));
}
const char* ovk_vdom_get_pref_ldap_name_by_prefname(const char* name) {
  return ovk_vdom_get_pref_ldap_name(ovk_vdom_get_pref_id(name));
}
const char* ovk_vdom_get_pref_ovkconf_name_by_prefname(const char* name) {
  return ovk_vdom_get_pref_ovkconf_name(ovk_vdom_get_pref_id(name));
}
int ovk_vdom_get_pref_type_by_prefname(const char* name) {
  return ovk_vdom_get_pref_type(ovk_vdom_get_pref_id(name));
}
int ovk_vdom_get_pref_origin_by_prefname(const char* name) {
  return ovk_vdom_get_pref_origin(ovk_vdom_get_pref_id(name));
}
unsigned int ovk_vdom_get_pref_bit_by_prefname(const char* name) {
  return ovk_vdom_get_pref_bit(ovk_vdom_get_pref_id(name));
}

const char* ovk_vdom_get_domainAttributeName(int i) {
  return i >= 0 && i <= 2 ? ovkVdomDomainAttrNames[i] : nullptr;
}

char* ovk_directory_get_domain_string_domain(ovkDirectory* dir, const char* domain, int i) {
  if (!dir || !InRange(i)) return nullptr;
  const ovkVdomDomainPreference& row = ovkVdomDomainPreferences[i];
  const char* found = nullptr;
  Values values;
  if (domain && dir->virtualDomains) {
    if (row.origin == MULTI || row.origin == COMPUTED) return nullptr;
    if (row.ldapName) {
      DomainHandle* h = nullptr;
      int err = 0;
      if (dmap_locate_domain(dir->domainMap, domain, strlen(domain), &h, nullptr, &err) == 0) {
        dmap_get_values_copy(h, row.ldapName, &values.v, nullptr, dir->domainMapIndex, nullptr);
        dmap_release_domain(h);
      } else if (err == DMAP_ERR_LDAP) {
        // The directory did not answer: the domain's own setting is unknown, so the
        // configuration must not stand in for it.
        return nullptr;
      }
      if (row.origin == VALUE)
        found = values.first();
      else if (row.origin == EXT)
        found = ExtendedItem(values, row.friendlyName);
      else if (row.origin == BIT)
        found = RightsAnswer(values, row.bit);
    }
  }
  if (found) return Dup(found);
  if (row.configName && AdminToolSwitch() == OVK_VDOM_NO) return CfgCopy(row.configName);
  return nullptr;
}

char* ovk_directory_get_domain_string_login(ovkDirectory* dir, const char* login, int i) {
  if (!dir) return nullptr;
  std::string domain = DomainOfLogin(login);
  return ovk_directory_get_domain_string_domain(dir, OrNull(domain), i);
}

char* ovk_directory_get_domain_string_calid(ovkDirectory* dir, const char* calid, int i) {
  if (!dir) return nullptr;
  std::string domain = DomainOfCalid(calid);
  return ovk_directory_get_domain_string_domain(dir, OrNull(domain), i);
}

char* ovk_directory_get_domain_pref_string_login(ovkDirectory* dir, const char* login, int i,
                                                 char* def) {
  if (!dir) return def;
  if (!RowIs(i, S)) return nullptr;
  return StringOr(ovk_directory_get_domain_string_login(dir, login, i), def);
}
char* ovk_directory_get_domain_pref_string_calid(ovkDirectory* dir, const char* calid, int i,
                                                 char* def) {
  if (!dir) return def;
  if (!RowIs(i, S)) return nullptr;
  return StringOr(ovk_directory_get_domain_string_calid(dir, calid, i), def);
}
char* ovk_directory_get_domain_pref_string_domain(ovkDirectory* dir, const char* domain, int i,
                                                  char* def) {
  if (!dir) return def;
  if (!RowIs(i, S)) return nullptr;
  return StringOr(ovk_directory_get_domain_string_domain(dir, domain, i), def);
}

int ovk_directory_get_domain_pref_int_login(ovkDirectory* dir, const char* login, int i, int def) {
  if (!dir) return def;
  if (!RowIs(i, I)) return 0;
  return IntOr(ovk_directory_get_domain_string_login(dir, login, i), def);
}
int ovk_directory_get_domain_pref_int_calid(ovkDirectory* dir, const char* calid, int i, int def) {
  if (!dir) return def;
  if (!RowIs(i, I)) return 0;
  return IntOr(ovk_directory_get_domain_string_calid(dir, calid, i), def);
}
int ovk_directory_get_domain_pref_int_domain(ovkDirectory* dir, const char* domain, int i,
                                             int def) {
  if (!dir) return def;
  if (!RowIs(i, I)) return 0;
  return IntOr(ovk_directory_get_domain_string_domain(dir, domain, i), def);
}

int ovk_directory_get_domain_pref_switch_login(ovkDirectory* dir, const char* login, int i,
                                               int def) {
  if (!dir) return def;
  if (!RowIs(i, W)) return 0;
  return SwitchOr(ovk_directory_get_domain_string_login(dir, login, i), def);
}
int ovk_directory_get_domain_pref_switch_calid(ovkDirectory* dir, const char* calid, int i,
                                               int def) {
  if (!dir) return def;
  if (!RowIs(i, W)) return 0;
  return SwitchOr(ovk_directory_get_domain_string_calid(dir, calid, i), def);
}
int ovk_directory_get_domain_pref_switch_domain(ovkDirectory* dir, const char* domain, int i,
                                                int def) {
  if (!dir) return def;
  if (!RowIs(i, W)) return 0;
  return SwitchOr(ovk_directory_get_domain_string_domain(dir, domain, i), def);
}

int ovk_directory_get_login_allowAnon(ovkDirectory* dir, const char* login) {
  if (!dir || !login) return 0;
  return ovk_directory_get_domain_pref_switch_login(dir, login, OVK_PREF_ANONYMOUS_LOGIN, 0);
}

int ovk_directory_get_login_allowProxy(ovkDirectory* dir, const char* login) {
  if (!dir || !login) return 0;
  return ovk_directory_get_domain_pref_switch_login(dir, login, OVK_PREF_ALLOW_PROXY_LOGIN, 0);
}

}  // extern "C"
