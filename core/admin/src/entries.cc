// User, resource and DWP host entries: create, delete, disable, enable, reset, check
// and list.
#include <ldap.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "config.h"
#include "internal/context.h"
#include "internal/directory.h"
#include "internal/ldfilter.h"
#include "ldappool.h"
#include "ovk_calid.h"
#include "zradm_ldap.h"
#include "zradm_vdomain.h"

namespace {

using zradm::BuildFilter;
using zradm::BuildPattern;
using zradm::ModList;

bool Set(const char* v) { return v != nullptr && v[0] != '\0'; }

int DwpEnabled() { return config_get_switch(config_getdefaultcache(), "service.dwp.enable", 0); }

// One attribute of a new entry with its value. An add carries no attribute without
// values (the client library refuses the whole request), so an unset one is left out.
void Value(ModList* mods, const char* attribute, const char* value) {
  if (value != nullptr) mods->Add(LDAP_MOD_ADD, attribute, {value});
}

std::string EntryDn(const char* naming, const char* value, const char* base) {
  return std::string(naming) + "=" + ldappool::EscapeDnValue(value != nullptr ? value : "") + "," +
         (base != nullptr ? base : "");
}

const char* PeopleOrBase(const zradm_handle* z) {
  const char* people = zradm_get_peopleBaseDn();
  return people != nullptr ? people : z->ldap_basedn;
}

// Locates the entry of the context's kind: 0 and the DN, 1 none, -1 an error.
int Locate(zradm_handle* z, std::string* dn, int quiet) {
  char* found = nullptr;
  int rc = zradm_get_dn_ldap(z, &found, quiet);
  if (rc == 0) *dn = found;
  free(found);
  return rc;
}

int Send(zradm_handle* z, const std::string& dn, ModList* mods) {
  return LdPool_Modify_S(z->ldap_pool, dn.c_str(), mods->get());
}

void ClearState(zradm_handle* z) { z->state = zradm_entry_state{}; }

int ListFiltered(zradm_handle* z, bool fits, const std::string& filter,
                 const char* const* attributes) {
  if (!fits) {
    zradm_error_ldap(z, LDAP_FILTER_ERROR);
    return 1;
  }
  zradm_list_objects_ldap(z, filter.c_str(), attributes);
  return 1;
}

// The user attribute list, cut to its first three names unless verbose.
std::vector<const char*> UserAttributes(const zradm_handle* z) {
  const char* const* list = z->ldap_schema == 1 ? zradm_pobble_user_attrs : zradm_user_attrs;
  std::vector<const char*> out;
  for (int i = 0; list[i] != nullptr && (z->verbose != 0 || i < 3); i++) out.push_back(list[i]);
  out.push_back(nullptr);
  return out;
}

int ListOne(zradm_handle* z, const char* const* attributes) {
  std::string dn;
  int rc = Locate(z, &dn, 0);
  if (rc != 0) return rc;
  return zradm_list_object_ldap(z, attributes, dn.c_str());
}

// The whole-attribute deletions of a reset that the entry state calls for, in order,
// and (with_class) the calendar class value.
void CalendarDeletions(const zradm_handle* z, ModList* mods, bool with_class) {
  bool pobble = z->ldap_schema == 1;
  const zradm_entry_state& s = z->state;
  const struct {
    int present;
    const char* attribute;
  } rows[] = {
      {s.service_access, pobble ? "qzwcalDisallowAccess" : "ovkAllowedServiceAccess"},
      {s.calendar_id, pobble ? "qzwcalCALID" : "ovkCalendar"},
      {s.preferred_host, "ovkPreferredHost"},
      {s.default_set, "ovkDefaultSet"},
      {s.set, "ovkSet"},
      {s.subscribed, "ovkSubscribed"},
      {s.freebusy, "ovkFreeBusy"},
      {s.first_day, "ovkFirstDay"},
      {s.timezone, "ovkTimezone"},
      {s.dwp_host, "ovkDWPHost"},
      {s.calendar_owned, "ovkCalendarOwned"},
      {s.status, "ovkStatus"},
  };
  for (const auto& row : rows)
    if (row.present != 0) mods->AddNoValues(LDAP_MOD_DELETE, row.attribute);
  if (with_class && s.calendar_class != 0)
    mods->Add(LDAP_MOD_DELETE, "objectclass", {pobble ? "qzwcalUser" : "ovkCalendarUser"});
}

}  // namespace

extern "C" {

OVK_EXPORT int zradm_create_ldap(zradm_handle* z, const char* dn, const char* calid,
                                 const char* uid, const char* cn) {
  ModList mods;
  std::vector<std::string> classes;
  if (z->ldap_kind == 1) classes = {"top", "person", "organizationalPerson", "inetOrgPerson"};
  if (z->ldap_dwp_mode == 1) {
    mods.Add(LDAP_MOD_ADD, "objectclass", {"ovkCalendarDWPHost"});
    if (DwpEnabled()) Value(&mods, "ovkDWPHost", z->entry_dwphost);
    if (z->entry_domain_names != nullptr) Value(&mods, "ovkDomainNames", z->entry_domain_names);
    if (z->entry_partition != nullptr) Value(&mods, "ovkPartition", z->entry_partition);
    Value(&mods, "mail", z->entry_mail);
  } else if (z->ldap_schema == 1) {
    classes.push_back("qzwcalUser");
    mods.Add(LDAP_MOD_ADD, "objectclass", classes);
    Value(&mods, "uid", uid);
    Value(&mods, "preferredlanguage", z->entry_preflang);
    Value(&mods, "givenName", z->entry_givenname);
    Value(&mods, "sn", z->entry_surname);
    Value(&mods, "userPassword", z->entry_password);
    Value(&mods, "cn", cn);
    Value(&mods, "qzwcalCALID", calid);
  } else if (z->ldap_kind == 1) {
    for (const char* c : {"inetUser", "orvUser", "ovkCalendarUser"}) classes.push_back(c);
    mods.Add(LDAP_MOD_ADD, "objectclass", classes);
    Value(&mods, "uid", uid);
    Value(&mods, "preferredlanguage", z->entry_preflang);
    Value(&mods, "givenName", z->entry_givenname);
    Value(&mods, "mail", z->entry_mail);
    Value(&mods, "sn", z->entry_surname);
    Value(&mods, "userPassword", z->entry_password);
    if (DwpEnabled()) Value(&mods, "ovkDWPHost", z->entry_dwphost);
    std::string list = std::string(calid != nullptr ? calid : "") + "$" +
                       (Set(z->name) ? std::string(z->name)
                                     : std::string(z->entry_givenname != nullptr ? z->entry_givenname : "") +
                                           " " + (z->entry_surname != nullptr ? z->entry_surname : ""));
    mods.Add(LDAP_MOD_ADD, "ovkSubscribed", {list});
    mods.Add(LDAP_MOD_ADD, "ovkCalendarOwned", {list});
    Value(&mods, "cn", cn);
    Value(&mods, "ovkCalendar", calid);
  } else {
    mods.Add(LDAP_MOD_ADD, "objectclass", {"top", "inetResource", "ovkCalendarResource"});
    if (uid != nullptr) Value(&mods, "uid", uid);
    if (DwpEnabled()) Value(&mods, "ovkDWPHost", z->entry_dwphost);
    Value(&mods, "mail", z->entry_mail);
    Value(&mods, "cn", cn);
    Value(&mods, "ovkCalendar", calid);
  }
  int rc = LdPool_Add_S(z->ldap_pool, dn, mods.get());
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z, rc);
    return 0;
  }
  z->state.calendar_class = 1;
  z->state.calendar_id = 1;
  z->state.http_allowed = 1;
  return 1;
}

OVK_EXPORT int zradm_create_user_ldap(zradm_handle* z) {
  z->ldap_kind = 1;
  std::string found;
  int rc = Locate(z, &found, 1);
  if (rc == 0) {
    zradm_fprintf(z, z->err, "%s is already created\n", z->user_id);
    return 0;
  }
  if (rc < 0) {
    zradm_fprintf(z, z->err, "Error creating %s\n", z->user_id);
    return 0;
  }
  const char* calid = Set(z->entry_calid) ? z->entry_calid : z->user_id;
  std::string cn = z->entry_cn != nullptr
                       ? z->entry_cn
                       : std::string(z->entry_givenname != nullptr ? z->entry_givenname : "") + " " +
                             (z->entry_surname != nullptr ? z->entry_surname : "");
  std::string dn = EntryDn(z->ldap_create == 1 ? "cn" : "uid", z->user_id, PeopleOrBase(z));
  if (zradm_create_ldap(z, dn.c_str(), calid, z->user_id, cn.c_str()) == 0) {
    zradm_fprintf(z, z->err, "Error creating %s\n", dn.c_str());
    return 0;
  }
  zradm_quiet_fprintf(z, z->out, "%s has been created\n", dn.c_str());
  return 1;
}

OVK_EXPORT int zradm_create_resource_ldap(zradm_handle* z) {
  z->ldap_kind = 0;
  std::string found;
  int rc = Locate(z, &found, 1);
  if (rc == 0) {
    zradm_fprintf(z, z->err, "%s is already created\n", z->entry_calid);
    return 0;
  }
  if (rc < 0) {
    zradm_fprintf(z, z->err, "Error creating %s\n", z->entry_calid);
    return 0;
  }
  const char* cn = z->entry_cn != nullptr ? z->entry_cn : z->entry_calid;
  std::string dn;
  if (z->ldap_dwp_mode == 1)
    dn = EntryDn("ovkDWPHost", z->entry_dwphost, z->ldap_basedn);
  else if (z->ldap_create == 1)
    dn = EntryDn("cn", cn, PeopleOrBase(z));
  else
    dn = EntryDn("ovkCalendar", z->entry_calid, z->ldap_basedn);
  std::string uid = z->entry_calid != nullptr ? z->entry_calid : "";
  if (zradm_is_virtual_domain(z) != 0) {
    ovkCalid c;
    memset(&c, 0, sizeof c);
    if (ovkCalid_init(&c, z->entry_calid) == 0 && ovkCalid_get_userid(&c) != nullptr)
      uid = ovkCalid_get_userid(&c);
    ovkCalid_clear(&c);
  }
  int ok = zradm_create_ldap(z, dn.c_str(), z->entry_calid, uid.c_str(), cn);
  if (z->ldap_cld_migration == 0) {
    if (ok)
      zradm_quiet_fprintf(z, z->out, "%s has been created\n", dn.c_str());
    else
      zradm_fprintf(z, z->err, "Error creating %s\n", dn.c_str());
  }
  return ok;
}

OVK_EXPORT int zradm_delete_ldap(zradm_handle* z, const char* dn) {
  int rc = LdPool_Delete_S(z->ldap_pool, dn);
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z, rc);
    return 0;
  }
  return 1;
}

OVK_EXPORT int zradm_delete_object_ldap(zradm_handle* z) {
  std::string dn;
  if (Locate(z, &dn, 0) != 0) return 0;
  int ok = zradm_delete_ldap(z, dn.c_str());
  if (z->ldap_cld_migration == 0) {
    if (ok)
      zradm_quiet_fprintf(z, z->out, "%s has been deleted\n", dn.c_str());
    else
      zradm_fprintf(z, z->err, "Error deleting %s\n", dn.c_str());
  }
  return ok;
}

OVK_EXPORT int zradm_delete_user_ldap(zradm_handle* z) {
  z->ldap_kind = 1;
  return zradm_delete_object_ldap(z);
}

OVK_EXPORT int zradm_delete_resource_ldap(zradm_handle* z) {
  z->ldap_kind = 0;
  return zradm_delete_object_ldap(z);
}

OVK_EXPORT int zradm_disable_ldap(zradm_handle* z, const char* dn) {
  ModList mods;
  if (z->state.calendar_class == 0)
    mods.Add(LDAP_MOD_ADD, "objectclass",
             {z->ldap_kind == 1 ? "ovkCalendarUser" : "ovkCalendarResource"});
  mods.Add(LDAP_MOD_ADD, "ovkAllowedServiceAccess", {"http"});
  int rc = Send(z, dn, &mods);
  int ok = rc == LDAP_SUCCESS || rc == LDAP_TYPE_OR_VALUE_EXISTS;
  if (ok) {
    z->state.calendar_class = 1;
    z->state.http_allowed = 0;
    zradm_quiet_fprintf(z, z->out, "%s has been disabled\n", dn);
  } else {
    zradm_error_ldap(z, rc);
    zradm_fprintf(z, z->err, "Error disabling %s\n", dn);
  }
  return ok ? 1 : 0;
}

OVK_EXPORT int zradm_enable_ldap(zradm_handle* z, const char* dn, const char* calid) {
  ModList mods;
  if (z->state.calendar_class == 0)
    mods.Add(LDAP_MOD_ADD, "objectclass",
             {z->ldap_kind == 1 ? "ovkCalendarUser" : "ovkCalendarResource"});
  if (z->state.calendar_id == 0) mods.Add(LDAP_MOD_ADD, "ovkCalendar", {calid});
  if (z->state.subscribed == 0 || z->state.calendar_owned == 0) {
    const char* name = Set(z->name) ? z->name : Set(z->entry_cn) ? z->entry_cn : calid;
    std::string list = std::string(calid) + "$" + name;
    if (z->state.subscribed == 0) mods.Add(LDAP_MOD_ADD, "ovkSubscribed", {list});
    if (z->state.calendar_owned == 0) mods.Add(LDAP_MOD_ADD, "ovkCalendarOwned", {list});
  }
  if (z->state.service_access != 0) mods.Add(LDAP_MOD_DELETE, "ovkAllowedServiceAccess", {"http"});
  bool host_added = false;
  if (z->state.dwp_host == 0 && z->ldap_cld != 0) {
    char* host = zradm_dwp_get_local_host_name(z);
    zradm::SetText(&z->entry_dwphost, host);
    if (z->dwp_mode == 1) {
      zradm_fprintf(z, z->err, "User can not be enable in server %s\n", host);
      free(host);
      return 0;
    }
    mods.Add(LDAP_MOD_ADD, "ovkDWPHost", {host != nullptr ? host : ""});
    free(host);
    host_added = true;
  }
  if (!mods.empty()) {
    int rc = Send(z, dn, &mods);
    if (rc != LDAP_SUCCESS && rc != LDAP_TYPE_OR_VALUE_EXISTS) {
      zradm_error_ldap(z, rc);
      zradm_fprintf(z, z->err, "Error enabling %s\n", dn);
      return 0;
    }
  }
  z->state.calendar_class = 1;
  z->state.calendar_id = 1;
  z->state.subscribed = 1;
  z->state.calendar_owned = 1;
  z->state.http_allowed = 1;
  if (host_added) z->state.dwp_host = 1;
  z->state.service_access = 0;
  zradm_quiet_fprintf(z, z->out, "%s has been enabled\n", dn);
  return 1;
}

OVK_EXPORT int zradm_disable_object_ldap(zradm_handle* z) {
  std::string dn;
  if (Locate(z, &dn, 0) != 0) return 0;
  int rc = zradm_get_ldap(z, dn.c_str());
  if (rc < 0) return 0;
  if (rc == 1) {
    zradm_fprintf(z, z->err, "%s is already disabled\n", dn.c_str());
    return 0;
  }
  return zradm_disable_ldap(z, dn.c_str());
}

OVK_EXPORT int zradm_disable_user_ldap(zradm_handle* z) {
  z->ldap_kind = 1;
  return zradm_disable_object_ldap(z);
}

OVK_EXPORT int zradm_enable_object_ldap(zradm_handle* z) {
  std::string dn;
  if (Locate(z, &dn, 0) != 0) return 0;
  int rc = zradm_get_ldap(z, dn.c_str());
  if (rc < 0) return 0;
  if (rc == 0) {
    zradm_fprintf(z, z->err, "%s is already enabled\n", dn.c_str());
    return 0;
  }
  const char* calid = Set(z->entry_calid) ? z->entry_calid : z->user_id;
  return zradm_enable_ldap(z, dn.c_str(), calid != nullptr ? calid : "");
}

OVK_EXPORT int zradm_enable_user_ldap(zradm_handle* z) {
  z->ldap_kind = 1;
  return zradm_enable_object_ldap(z);
}

OVK_EXPORT int zradm_disable_resource_ldap(zradm_handle* z) {
  z->ldap_kind = 0;
  return 1;
}

OVK_EXPORT int zradm_enable_resource_ldap(zradm_handle* z) {
  z->ldap_kind = 0;
  return 1;
}

OVK_EXPORT int zradm_reset_ldap(zradm_handle* z, const char* dn) {
  bool pobble = z->ldap_schema == 1;
  ModList prefs;
  prefs.AddNoValues(LDAP_MOD_DELETE, pobble ? "qzwcalExtendedUserPrefs" : "ovkExtendedUserPrefs");
  int rc = Send(z, dn, &prefs);
  if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_ATTRIBUTE) {
    zradm_error_ldap(z, rc);
    zradm_fprintf(z, z->err, "Error reseting %s\n", dn);
    return 0;
  }
  ModList mods;
  CalendarDeletions(z, &mods, true);
  if (!mods.empty()) {
    rc = Send(z, dn, &mods);
    if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_ATTRIBUTE) {
      // The class may be what allows the entry's mail addresses: the retry, from a
      // fresh read, keeps the class and never touches the addresses.
      ModList retry;
      if (zradm_get_ldap(z, dn) >= 0) CalendarDeletions(z, &retry, false);
      rc = retry.empty() ? LDAP_SUCCESS : Send(z, dn, &retry);
      if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_ATTRIBUTE) {
        zradm_error_ldap(z, rc);
        zradm_fprintf(z, z->err, "Error reseting %s\n", dn);
        return 0;
      }
    }
  }
  ClearState(z);
  zradm_quiet_fprintf(z, z->out, "%s has been reset\n", dn);
  return 1;
}

OVK_EXPORT int zradm_reset_user_ldap(zradm_handle* z) {
  std::string dn;
  if (Locate(z, &dn, 0) != 0) return 0;
  int rc = zradm_get_ldap(z, dn.c_str());
  if (rc < 0) return 0;
  if (rc == 1) {
    zradm_fprintf(z, z->err, "%s is not calendar enabled and cannot be reset\n", dn.c_str());
    return 0;
  }
  return zradm_reset_ldap(z, dn.c_str());
}

OVK_EXPORT int zradm_check_user_ldap(zradm_handle* z) {
  z->ldap_kind = 1;
  std::string dn;
  if (Locate(z, &dn, 0) != 0) return 0;
  int rc = zradm_get_ldap(z, dn.c_str());
  if (rc < 0) return 0;
  if (rc == 0)
    zradm_quiet_fprintf(z, z->out, "%s is calendar enabled\n", dn.c_str());
  else
    zradm_fprintf(z, z->err, "%s is not calendar enabled\n", dn.c_str());
  return 1;
}

OVK_EXPORT int zradm_get_default_calid_ldap(zradm_handle* z, int* flag) {
  std::string dn;
  if (Locate(z, &dn, 0) != 0) return 0;
  if (zradm_get_ldap(z, dn.c_str()) < 0) return 0;
  if (flag != nullptr) *flag = z->state.calendar_id;
  return 1;
}

OVK_EXPORT int zradm_list_user_ldap(zradm_handle* z, int all) {
  z->ldap_kind = 1;
  if (z->verbose != 0 && all == 1) return ListOne(z, zradm_all_attrs);
  std::vector<const char*> attributes = UserAttributes(z);
  return ListOne(z, attributes.data());
}

OVK_EXPORT int zradm_list_resource_ldap(zradm_handle* z, int all) {
  z->ldap_kind = 0;
  return ListOne(z, all != 0 && z->verbose != 0 ? zradm_all_attrs : zradm_resource_attrs);
}

OVK_EXPORT int zradm_list_resources_ldap(zradm_handle* z, const char* pattern) {
  z->ldap_kind = 0;
  bool every = pattern == nullptr || pattern[0] == '*';
  const char* host = z->entry_dwphost;
  std::string filter;
  bool fits;
  if (z->ldap_dwp_mode == 1) {
    fits = every ? BuildFilter(&filter, "(objectclass=ovkCalendarDWPHost)", {})
                 : BuildPattern(&filter, "(&(objectclass=ovkCalendarDWPHost)(ovkDWPHost=%s))",
                                {pattern});
  } else if (every) {
    fits = host == nullptr
               ? BuildFilter(&filter, "(objectclass=ovkCalendarResource)", {})
               : BuildFilter(&filter, "(&(objectclass=ovkCalendarResource)(ovkDWPHost=%s))",
                             {host});
  } else {
    fits = host == nullptr
               ? BuildPattern(&filter, "(&(objectclass=ovkCalendarResource)(cn=%s))", {pattern})
               : BuildPattern(&filter,
                              "(&(objectclass=ovkCalendarResource)(cn=%s)(ovkDWPHost=%s))",
                              {pattern, host});
  }
  return ListFiltered(z, fits, filter, zradm_resource_attrs);
}

OVK_EXPORT int zradm_list_users_ldap(zradm_handle* z, const char* pattern) {
  z->ldap_kind = 1;
  bool every = pattern == nullptr || pattern[0] == '*';
  const char* host = z->entry_dwphost;
  std::string filter;
  bool fits;
  if (z->ldap_schema == 1) {
    fits = every ? BuildFilter(&filter, "(|(objectclass=qzwcalUser)(qzwcalExtendedUserPrefs=*))", {})
                 : BuildPattern(&filter,
                                "(&(|(objectclass=qzwcalUser)(qzwcalExtendedUserPrefs=*))(uid=%s))",
                                {pattern});
  } else if (every) {
    fits = host == nullptr
               ? BuildFilter(&filter, "(|(objectclass=ovkCalendarUser)(ovkExtendedUserPrefs=*))", {})
               : BuildFilter(&filter,
                             "(&(|(objectclass=ovkCalendarUser)(ovkExtendedUserPrefs=*))"
                             "(ovkDWPHost=%s))",
                             {host});
  } else {
    fits = host == nullptr
               ? BuildPattern(&filter,
                              "(&(|(objectclass=ovkCalendarUser)(ovkExtendedUserPrefs=*))(uid=%s))",
                              {pattern})
               : BuildPattern(&filter,
                              "(&(|(objectclass=ovkCalendarUser)(ovkExtendedUserPrefs=*))"
                              "(&(uid=%s)(ovkDWPHost=%s)))",
                              {pattern, host});
  }
  std::vector<const char*> attributes = UserAttributes(z);
  return ListFiltered(z, fits, filter, attributes.data());
}

}  // extern "C"
