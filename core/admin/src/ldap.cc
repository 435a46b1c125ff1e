// The directory connection of the context, the LDAP error report, the location and
// reading of one entry, the printing of entries and the single-value lookups.
#include <ldap.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "caldb_records.h"
#include "internal/context.h"
#include "internal/directory.h"
#include "internal/ldfilter.h"
#include "ldappool.h"
#include "userattr.h"
#include "verifypass.h"
#include "zradm_ldap.h"

extern "C" {

const char* const zradm_all_attrs[] = {nullptr};
const char* const zradm_user_attrs[] = {
    "cn",         "ovkCalendar",   "ovkAllowedServiceAccess", "ovkPreferredHost",
    "ovkDefaultSet", "ovkSet",     "ovkSubscribed",           "ovkFreeBusy",
    "ovkFirstDay", "ovkTimezone",  "ovkExtendedUserPrefs",    "ovkDWPHost",
    "ovkStatus",  "ovkCalendarOwned", nullptr};
const char* const zradm_pobble_user_attrs[] = {
    "cn", "qzwcalCALID", "qzwcalDisallowAccess", "qzwcalExtendedUserPrefs", nullptr};
const char* const zradm_resource_attrs[] = {
    "cn", "ovkCalendar", "ovkAllowedServiceAccess", "ovkDWPHost", "ovkDomainNames",
    "ovkPartition", nullptr};

}  // extern "C"

namespace zradm {
namespace {

bool Build(std::string* out, const char* format, std::initializer_list<const char*> values,
           bool pattern) {
  out->clear();
  auto it = values.begin();
  for (const char* p = format; *p != '\0'; p++) {
    if (p[0] == '%' && p[1] == 's' && it != values.end()) {
      const char* v = *it != nullptr ? *it : "";
      ++it;
      if (!pattern) {
        *out += ldappool::EscapeFilterValue(v, strlen(v));
      } else {
        for (const char* s = v;;) {
          const char* star = strchr(s, '*');
          size_t n = star != nullptr ? static_cast<size_t>(star - s) : strlen(s);
          *out += ldappool::EscapeFilterValue(s, n);
          if (star == nullptr) break;
          *out += '*';
          s = star + 1;
        }
      }
      p++;
    } else {
      *out += *p;
    }
  }
  return out->size() <= kFilterMax;
}

// The presence flags recorded by attribute name, in the entry state's order.
struct Presence {
  const char* attribute;
  int zradm_entry_state::*flag;
};
const Presence kPresence[] = {
    {"ovkPreferredHost", &zradm_entry_state::preferred_host},
    {"ovkDefaultSet", &zradm_entry_state::default_set},
    {"ovkSet", &zradm_entry_state::set},
    {"ovkSubscribed", &zradm_entry_state::subscribed},
    {"ovkFreeBusy", &zradm_entry_state::freebusy},
    {"ovkFirstDay", &zradm_entry_state::first_day},
    {"ovkTimezone", &zradm_entry_state::timezone},
    {"ovkDWPHost", &zradm_entry_state::dwp_host},
    {"ovkCalendarOwned", &zradm_entry_state::calendar_owned},
    {"ovkStatus", &zradm_entry_state::status},
};

void PrintEntry(zradm_handle* z, LDAPMessage* entry, const char* dn, bool record, bool* ended) {
  BerElement* position = nullptr;
  char* attribute = nullptr;
  LdPool_First_Attribute(entry, &position, &attribute);
  while (attribute != nullptr) {
    if (record) {
      if (zradm_value_ldap(z, attribute) < 0) {
        ldap_memfree(attribute);
        if (ended != nullptr) *ended = true;
        break;
      }
    } else {
      zradm_print_ldap(z, attribute, dn);
    }
    ldap_memfree(attribute);
    attribute = nullptr;
    LdPool_Next_Attribute(entry, position, &attribute);
  }
  if (position != nullptr) ber_free(position, 0);
}

// Walks one entry: records or prints its attributes, naming it by dn or its own DN.
void WalkEntry(zradm_handle* z, LDAPMessage* entry, const char* dn, int record) {
  z->state.calendar_id = 0;
  z->state.http_allowed = 1;
  Dn own;
  if (dn == nullptr) {
    LdPool_Get_DN(entry, &own.text);
    dn = own.text != nullptr ? own.text : "";
  }
  PrintEntry(z, entry, dn, record != 0, nullptr);
}

const char* NoneFound(const zradm_handle* z) {
  return z->ldap_kind == 1 ? "Could not find any calendar users\n"
                           : "Could not find any calendar resources\n";
}

}  // namespace

bool BuildFilter(std::string* out, const char* format, std::initializer_list<const char*> values) {
  return Build(out, format, values, false);
}

bool BuildPattern(std::string* out, const char* format,
                  std::initializer_list<const char*> values) {
  return Build(out, format, values, true);
}

void SetText(char** field, const char* value) {
  char* copy = value != nullptr ? strdup(value) : nullptr;
  free(*field);
  *field = copy;
}

void FreeSearch(zradm_handle* z) {
  if (z->ldap_result != nullptr) ldap_msgfree(static_cast<LDAPMessage*>(z->ldap_result));
  z->ldap_result = nullptr;
  z->ldap_entry = nullptr;
}

const char* CalendarClass(const zradm_handle* z) {
  if (z->ldap_schema == 1) return "qzwcalUser";
  return z->ldap_kind == 1 ? "ovkCalendarUser" : "ovkCalendarResource";
}

void ModList::Add(int op, const char* attribute, std::vector<std::string> values) {
  records_.push_back({op, attribute, std::move(values), true});
}

void ModList::AddNoValues(int op, const char* attribute) {
  records_.push_back({op, attribute, {}, false});
}

LDAPMod** ModList::get() {
  value_ptrs_.clear();
  mods_.clear();
  ptrs_.clear();
  value_ptrs_.reserve(records_.size());
  mods_.reserve(records_.size());
  for (Record& r : records_) {
    std::vector<char*> list;
    for (std::string& v : r.values) list.push_back(v.data());
    list.push_back(nullptr);
    value_ptrs_.push_back(std::move(list));
    LDAPMod m{};
    m.mod_op = r.op;
    m.mod_type = r.attribute.data();
    m.mod_values = r.has_values ? value_ptrs_.back().data() : nullptr;
    mods_.push_back(m);
  }
  for (LDAPMod& m : mods_) ptrs_.push_back(&m);
  ptrs_.push_back(nullptr);
  return ptrs_.data();
}

}  // namespace zradm

using zradm::BuildFilter;
using zradm::SetText;

extern "C" {

// ---- Accessors --------------------------------------------------------------

#define ZRADM_TEXT_ACCESSORS(name, field)                                                   \
  OVK_EXPORT void zradm_set_##name##_ldap(zradm_handle* z, const char* v) {                \
    SetText(&z->field, v);                                                                  \
  }                                                                                         \
  OVK_EXPORT const char* zradm_get_##name##_ldap(zradm_handle* z) { return z->field; }

ZRADM_TEXT_ACCESSORS(basedn, ldap_basedn)
ZRADM_TEXT_ACCESSORS(calid, entry_calid)
ZRADM_TEXT_ACCESSORS(preflang, entry_preflang)
ZRADM_TEXT_ACCESSORS(cn, entry_cn)
ZRADM_TEXT_ACCESSORS(email, entry_mail)
ZRADM_TEXT_ACCESSORS(givenname, entry_givenname)
ZRADM_TEXT_ACCESSORS(surname, entry_surname)
ZRADM_TEXT_ACCESSORS(userpasswd, entry_password)
ZRADM_TEXT_ACCESSORS(dwphost, entry_dwphost)
#undef ZRADM_TEXT_ACCESSORS

OVK_EXPORT void zradm_set_create_ldap(zradm_handle* z, int v) { z->ldap_create = v; }
OVK_EXPORT int zradm_get_create_ldap(zradm_handle* z) { return z->ldap_create; }
OVK_EXPORT void zradm_set_schema_ldap(zradm_handle* z, int v) { z->ldap_schema = v; }
OVK_EXPORT int zradm_get_schema_ldap(zradm_handle* z) { return z->ldap_schema; }
OVK_EXPORT void zradm_set_domain_ldap(zradm_handle* z, const char* v) {
  SetText(&z->entry_domain_names, v);
}
OVK_EXPORT void zradm_set_partition_ldap(zradm_handle* z, const char* v) {
  SetText(&z->entry_partition, v);
}
OVK_EXPORT int zradm_get_domain_ldap(zradm_handle* z) { return z->ldap_domain_flag; }
OVK_EXPORT const char* zradm_get_dcroot_ldap(zradm_handle* z) { return z->dcroot; }
OVK_EXPORT const char* zradm_get_dwpbasedn_ldap(zradm_handle* z) {
  return z->dwp_hosttable_basedn;
}
OVK_EXPORT int zradm_has_calid_ldap(zradm_handle* z) { return z->state.calendar_id; }
OVK_EXPORT void zradm_set_dwp_mode(zradm_handle* z) { z->ldap_dwp_mode = 1; }

OVK_EXPORT int zradm_set_user_ldap(zradm_handle* z, const char* word) {
  if (word == nullptr) return 0;
  if (strcasecmp(word, "resource") == 0) {
    z->ldap_kind = 0;
  } else if (strcasecmp(word, "user") == 0) {
    z->ldap_kind = 1;
  } else {
    return 0;
  }
  return 1;
}
OVK_EXPORT int zradm_get_user_ldap(zradm_handle* z) { return z->ldap_kind; }

// ---- Connection -------------------------------------------------------------

OVK_EXPORT int zradm_init_ldap(zradm_handle* z, int selector) {
  if (selector == 0) z->ldap_kind = 1;
  if (selector == 2) z->ldap_domain_flag = 1;
  z->ldap_dwp_mode = 0;
  z->ldap_schema = 0;
  return 1;
}

OVK_EXPORT void zradm_error_ldap(zradm_handle* z, int code) {
  zradm_fprintf(z, z->err, "LDAP error %d: %s\n", code, ldap_err2string(code));
  if (z->ldap_cld_migration != 0 && z->calprops != nullptr) {
    const CALDB_CALPROPS* cp = z->calprops;
    zradm_fprintf(z, z->err, "     ***** %s *****\n", cp->calid != nullptr ? cp->calid : "");
    zradm_fprintf(z, z->err, "     ***** %s *****\n",
                  cp->primaryowner != nullptr ? cp->primaryowner : "");
  }
}

OVK_EXPORT int zradm_new_ldap(zradm_handle* z) {
  if (z->ldap_pool != nullptr) return 1;
  LdPoolCtx* pool = nullptr;
  int rc = LdPoolCtx_New(z->ldap_binddn, z->ldap_passwd, z->ldap_host, z->ldap_basedn, nullptr,
                         z->ldap_port, 2, 128, 0, -1, -1, 3, 3, 1, &pool);
  if (rc != 0 || pool == nullptr) {
    zradm_error_ldap(z, rc != 0 ? rc : LDAP_OTHER);
    return 0;
  }
  z->ldap_pool = pool;
  userattr_set_lookup_ldpool(nullptr, pool);
  return 1;
}

OVK_EXPORT void zradm_free_ldap(zradm_handle* z) {
  zradm::FreeSearch(z);
  if (z->ldap_pool == nullptr) return;
  userattr_set_lookup_ldpool(nullptr, nullptr);
  LdPoolCtx_Delete(z->ldap_pool);
  z->ldap_pool = nullptr;
}

OVK_EXPORT void zradm_exit_ldap(zradm_handle* z) { zradm_free_ldap(z); }

OVK_EXPORT int zradm_verify_ldap(zradm_handle* z) {
  if (z->ldap_binddn == nullptr) {
    zradm_fprintf(z, z->err, "A user must be specified\n");
    return 0;
  }
  if (z->ldap_passwd == nullptr) {
    zradm_fprintf(z, z->err, "A password must be specified\n");
    return 0;
  }
  if (z->ldap_basedn == nullptr) {
    zradm_fprintf(z, z->err, "A basedn must be specified\n");
    return 0;
  }
  return 1;
}

// ---- Lookup and reading -----------------------------------------------------

OVK_EXPORT int zradm_search_ldap(zradm_handle* z, const char* base, int scope,
                                 const char* filter, const char* const* attributes,
                                 int check_class) {
  if (check_class != 0) {
    z->state.calendar_class = 0;
    int rc = LdPool_Compare_S(z->ldap_pool, base, "objectclass", zradm::CalendarClass(z));
    if (rc == LDAP_COMPARE_TRUE) {
      z->state.calendar_class = 1;
    } else if (rc != LDAP_COMPARE_FALSE) {
      zradm_error_ldap(z, rc);
      return 0;
    }
  }
  zradm::FreeSearch(z);
  LDAPMessage* result = nullptr;
  int rc = LdPool_Search_Ext_S(z->ldap_pool, base, scope, filter,
                               const_cast<char**>(attributes), 0, nullptr, nullptr, nullptr, 0,
                               &result);
  if (rc != LDAP_SUCCESS) {
    if (result != nullptr) ldap_msgfree(result);
    zradm_error_ldap(z, rc);
    return 0;
  }
  z->ldap_result = result;
  return 1;
}

OVK_EXPORT int zradm_get_dn_ldap(zradm_handle* z, char** dn, int quiet) {
  *dn = nullptr;
  const char* value;
  std::string filter;
  bool fits;
  if (z->ldap_kind == 1) {
    value = z->user_id;
    fits = BuildFilter(&filter, "(uid=%s)", {value});
  } else if (z->ldap_dwp_mode == 1) {
    value = z->entry_cn;
    fits = BuildFilter(&filter, "(&(ovkDWPHost=%s)(objectclass=ovkCalendarDWPHost))", {value});
  } else if (z->ldap_cld_migration != 0) {
    value = z->entry_calid;
    fits = BuildFilter(&filter, "(&(ovkCalendar=%s)(objectclass=ovkCalendarResource))", {value});
  } else {
    value = z->entry_cn;
    fits = BuildFilter(&filter, "(&(cn=%s)(objectclass=ovkCalendarResource))", {value});
  }
  if (!fits) {
    zradm_error_ldap(z, LDAP_FILTER_ERROR);
    return -1;
  }
  zradm::Result result;
  int rc = LdPool_Search_Ext_S(z->ldap_pool, z->ldap_basedn, LDAP_SCOPE_SUBTREE, filter.c_str(),
                               nullptr, 0, nullptr, nullptr, nullptr, 0, &result.msg);
  if (rc == LDAP_NO_SUCH_OBJECT) {
    if (quiet == 0) zradm_fprintf(z, z->err, "Could not find %s\n", value);
    return 1;
  }
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z, rc);
    return -1;
  }
  int count = 0;
  if (LdPool_Count_Entries(result.msg, &count) != LDAP_SUCCESS) {
    zradm_error_ldap(z, -1);
    return -1;
  }
  if (count > 1) {
    zradm_fprintf(z, z->err, "%s is not unique\n", value);
    return -1;
  }
  LDAPMessage* entry = nullptr;
  if (count == 0 || LdPool_First_Entry(result.msg, &entry) != LDAP_SUCCESS || entry == nullptr) {
    if (quiet == 0) zradm_fprintf(z, z->err, "Could not find %s\n", value);
    return 1;
  }
  zradm::Dn found;
  if (LdPool_Get_DN(entry, &found.text) != LDAP_SUCCESS || found.text == nullptr) {
    zradm_fprintf(z, z->err, "Could not get dn for %s\n", value);
    return -1;
  }
  *dn = strdup(found.text);
  return *dn != nullptr ? 0 : -1;
}

OVK_EXPORT int zradm_first_ldap(zradm_handle* z, const char* dn, int record) {
  LDAPMessage* entry = nullptr;
  if (z->ldap_result == nullptr ||
      LdPool_First_Entry(static_cast<LDAPMessage*>(z->ldap_result), &entry) != LDAP_SUCCESS ||
      entry == nullptr) {
    zradm_fprintf(z, z->err, "%s", dn != nullptr ? "Could not get attributes\n" : zradm::NoneFound(z));
    return 0;
  }
  z->ldap_entry = entry;
  zradm::WalkEntry(z, entry, dn, record);
  return 1;
}

OVK_EXPORT int zradm_next_ldap(zradm_handle* z) {
  LDAPMessage* entry = nullptr;
  if (z->ldap_entry == nullptr ||
      LdPool_Next_Entry(static_cast<LDAPMessage*>(z->ldap_entry), &entry) != LDAP_SUCCESS ||
      entry == nullptr) {
    z->ldap_entry = nullptr;
    return 0;
  }
  z->ldap_entry = entry;
  zradm::WalkEntry(z, entry, nullptr, 0);
  return 1;
}

OVK_EXPORT int zradm_get_ldap(zradm_handle* z, const char* dn) {
  const char* const* attributes = z->ldap_schema == 1 ? zradm_pobble_user_attrs : zradm_user_attrs;
  if (zradm_search_ldap(z, dn, LDAP_SCOPE_BASE, "(objectclass=*)", attributes, 1) == 0) return -1;
  int found = zradm_first_ldap(z, dn, 1);
  zradm::FreeSearch(z);
  if (found == 0) return -1;
  return z->state.calendar_class != 0 && z->state.http_allowed != 0 ? 0 : 1;
}

OVK_EXPORT void zradm_print_ldap(zradm_handle* z, const char* attribute, const char* dn) {
  zradm::Values values;
  LdPool_Get_Values(static_cast<LDAPMessage*>(z->ldap_entry), attribute, &values.list);
  for (int i = 0; values.list != nullptr && values.list[i] != nullptr; i++)
    zradm_fprintf(z, z->out, "%s has %s: %s\n", dn, attribute, values.list[i]);
}

OVK_EXPORT int zradm_value_ldap(zradm_handle* z, const char* attribute) {
  zradm::Values values;
  LdPool_Get_Values(static_cast<LDAPMessage*>(z->ldap_entry), attribute, &values.list);
  if (values.list == nullptr || values.list[0] == nullptr) return -1;
  const char* first = values.list[0];
  if (strcasecmp(attribute, "cn") == 0) {
    SetText(&z->entry_cn, first);
  } else if (strcasecmp(attribute, "ovkCalendar") == 0) {
    z->state.calendar_id = 1;
    zradm_set_calid(z, first);
  } else if (strcasecmp(attribute, "ovkAllowedServiceAccess") == 0) {
    z->state.service_access = 1;
    if (auth_checkprotocol(first, "http") == 0) z->state.http_allowed = 0;
  } else {
    for (const zradm::Presence& p : zradm::kPresence)
      if (strcasecmp(attribute, p.attribute) == 0) z->state.*p.flag = 1;
  }
  return 0;
}

OVK_EXPORT int zradm_list_object_ldap(zradm_handle* z, const char* const* attributes,
                                      const char* dn) {
  if (zradm_search_ldap(z, dn, LDAP_SCOPE_BASE, "(objectclass=*)", attributes, 0) == 0) return 0;
  zradm_first_ldap(z, dn, 0);
  zradm::FreeSearch(z);
  return 1;
}

OVK_EXPORT int zradm_list_objects_ldap(zradm_handle* z, const char* filter,
                                       const char* const* attributes) {
  if (zradm_search_ldap(z, z->ldap_basedn, LDAP_SCOPE_SUBTREE, filter, attributes, 0) == 0)
    return 0;
  if (zradm_first_ldap(z, nullptr, 0) != 0)
    while (zradm_next_ldap(z) != 0) {
    }
  zradm::FreeSearch(z);
  return 1;
}

OVK_EXPORT void zradm_mod_ldap(LDAPMod* record, int operation, char* attribute, char** list,
                               char* value) {
  record->mod_op = operation;
  record->mod_type = attribute;
  if (list == nullptr) {
    record->mod_values = nullptr;
    return;
  }
  list[0] = value;
  list[1] = nullptr;
  record->mod_values = list;
}

OVK_EXPORT void zradm_multi_mod_ldap(LDAPMod* record, int operation, char* attribute,
                                     char** list) {
  record->mod_op = operation;
  record->mod_type = attribute;
  record->mod_values = list;
}

// ---- Single values ----------------------------------------------------------

OVK_EXPORT int zradm_get_val_ldap_local(zradm_handle* z, int kind, const char* name,
                                        const char* attribute, char** value) {
  *value = nullptr;
  std::string filter;
  bool fits = kind == 1
                  ? BuildFilter(&filter,
                                "(&(|(objectclass=ovkCalendarUser)(objectclass=qzCalUser))(uid=%s))",
                                {name})
                  : BuildFilter(&filter,
                                "(&(|(objectclass=ovkCalendarResource)(objectclass=qzCalResource))"
                                "(cn=%s))",
                                {name});
  if (!fits) {
    zradm_error_ldap(z, LDAP_FILTER_ERROR);
    return 0;
  }
  const char* attrs[] = {attribute, nullptr};
  zradm::Result result;
  int rc = LdPool_Search_Ext_S(z->ldap_pool, z->ldap_basedn, LDAP_SCOPE_SUBTREE, filter.c_str(),
                               const_cast<char**>(attrs), 0, nullptr, nullptr, nullptr, 0,
                               &result.msg);
  if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_OBJECT) {
    zradm_error_ldap(z, rc);
    return 0;
  }
  LDAPMessage* entry = nullptr;
  zradm::Values values;
  if (rc == LDAP_SUCCESS && LdPool_First_Entry(result.msg, &entry) == LDAP_SUCCESS &&
      entry != nullptr)
    LdPool_Get_Values(entry, attribute, &values.list);
  if (values.list == nullptr || values.list[0] == nullptr) {
    zradm_fprintf(z, z->err, "Could not find %s\n", name);
    return 0;
  }
  *value = strdup(values.list[0]);
  return *value != nullptr ? 1 : 0;
}

OVK_EXPORT int zradm_get_val_ldap(zradm_handle* z, int kind, const char* attribute,
                                  char** value) {
  return zradm_get_val_ldap_local(z, kind, kind != 0 ? z->user_id : z->entry_cn, attribute,
                                  value);
}

OVK_EXPORT int zradm_set_val_ldap(zradm_handle* z, int naming, const char* attribute,
                                  const char* value) {
  std::string dn = std::string(naming == 1 ? "cn" : "uid") + "=" +
                   ldappool::EscapeDnValue(z->user_id != nullptr ? z->user_id : "") + "," +
                   (z->ldap_basedn != nullptr ? z->ldap_basedn : "");
  zradm::ModList mods;
  mods.Add(LDAP_MOD_ADD, attribute, {value != nullptr ? value : ""});
  int rc = LdPool_Add_S(z->ldap_pool, dn.c_str(), mods.get());
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z, rc);
    return 0;
  }
  return 1;
}

OVK_EXPORT int zradm_hbq_to_ovk_ldap(zradm_handle* z, LdPoolCtx* pool, const char* base,
                                     int kind, const char* item_id, char** name, char** calid) {
  if (name != nullptr) *name = nullptr;
  if (calid != nullptr) *calid = nullptr;
  if (pool == nullptr) pool = z->ldap_pool;
  if (base == nullptr) base = z->ldap_basedn;
  std::string filter;
  bool fits = kind == 1 ? BuildFilter(&filter, "(&(qzCalXItemId=%s)(objectclass=qzCalUser))",
                                      {item_id})
                        : BuildFilter(&filter, "(&(qzCalXItemId=%s)(objectclass=qzCalResource))",
                                      {item_id});
  if (!fits) {
    zradm_error_ldap(z, LDAP_FILTER_ERROR);
    return 0;
  }
  const char* first = kind == 1 ? "uid" : "cn";
  const char* attrs[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  if (name != nullptr) attrs[n++] = first;
  if (calid != nullptr) attrs[n++] = "ovkCalendar";
  if (n == 0) return 0;
  zradm::Result result;
  int rc = LdPool_Search_Ext_S(pool, base, LDAP_SCOPE_SUBTREE, filter.c_str(),
                               const_cast<char**>(attrs), 0, nullptr, nullptr, nullptr, 0,
                               &result.msg);
  if (rc != LDAP_SUCCESS && rc != LDAP_NO_SUCH_OBJECT) {
    zradm_error_ldap(z, rc);
    return 0;
  }
  LDAPMessage* entry = nullptr;
  if (rc == LDAP_SUCCESS) LdPool_First_Entry(result.msg, &entry);
  int found = 0;
  if (entry != nullptr) {
    for (int i = 0; i < n; i++) {
      zradm::Values values;
      LdPool_Get_Values(entry, attrs[i], &values.list);
      if (values.list == nullptr || values.list[0] == nullptr) continue;
      char** out = attrs[i] == first ? name : calid;
      *out = strdup(values.list[0]);
      found = 1;
    }
  }
  if (found == 0) zradm_fprintf(z, z->err, "Could not find %s\n", item_id);
  return found;
}

namespace {

int OwnerHasEntry(zradm_handle* z, const char* owner) {
  std::string filter;
  if (!BuildFilter(&filter, "(uid=%s)", {owner})) {
    zradm_error_ldap(z, LDAP_FILTER_ERROR);
    return 0;
  }
  zradm::Result result;
  int rc = LdPool_Search_Ext_S(z->ldap_pool, z->ldap_basedn, LDAP_SCOPE_SUBTREE, filter.c_str(),
                               nullptr, 0, nullptr, nullptr, nullptr, 0, &result.msg);
  if (rc == LDAP_NO_SUCH_OBJECT) return 0;
  if (rc != LDAP_SUCCESS) {
    zradm_error_ldap(z, rc);
    return 0;
  }
  int count = 0;
  if (LdPool_Count_Entries(result.msg, &count) != LDAP_SUCCESS) {
    zradm_error_ldap(z, -1);
    return 0;
  }
  return count > 0 ? 1 : 0;
}

}  // namespace

OVK_EXPORT int zradm_check_resourceowner(zradm_handle* z) {
  return OwnerHasEntry(z, z->resource_owner);
}

OVK_EXPORT int zradm_check_calendarowner(zradm_handle* z) {
  return OwnerHasEntry(z, z->calendar_owner);
}

// ---- DWP host locality of directory entries ---------------------------------

namespace {

int EntryIsLocal(zradm_handle* z, int kind, const char* name) {
  if (z->ldap_cld == 0) return 1;
  if (zradm_new_ldap(z) == 0) return 0;
  char* host = nullptr;
  if (zradm_get_val_ldap_local(z, kind, name, "ovkDWPHost", &host) == 0) return 0;
  int local = CompareHostWithLocal(z, host);
  free(host);
  return local;
}

}  // namespace

OVK_EXPORT int zradm_dwp_user_is_local(zradm_handle* z, const char* user) {
  return EntryIsLocal(z, 1, user);
}

OVK_EXPORT int zradm_dwp_resource_is_local(zradm_handle* z, const char* resource) {
  return EntryIsLocal(z, 0, resource);
}

}  // extern "C"
