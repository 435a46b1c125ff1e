// Attribute objects and the attribute-name table.

#include "ovk_attribute.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/dirlink_internal.h"

using namespace dirlink;

namespace {

const char* const s_attribute_names[] = {
    "cn",                          // 0
    "givenName",                   // 1
    "mail",                        // 2
    "preferredlanguage",           // 3
    "sn",                          // 4
    "uid",                         // 5
    "userPassword",                // 6
    "ovkAllowedServiceAccess",     // 7
    "ovkCalendar",                 // 8
    "ovkCalendarOwned",            // 9
    "ovkDefaultSet",               // 10
    "ovkDWPHost",                  // 11
    "ovkExtended",                 // 12
    "ovkExtendedUserPrefs",        // 13
    "ovkFirstDay",                 // 14
    "ovkFreeBusy",                 // 15
    "ovkGeo",                      // 16
    "ovkPartition",                // 17
    "ovkPreferredHost",            // 18
    "ovkQuota",                    // 19
    "ovkSet",                      // 20
    "ovkStatus",                   // 21
    "ovkSubscribed",               // 22
    "ovkTimezone",                 // 23
    "qzwcalDisallowAccess",        // 24
    "telephoneNumber",             // 25
    "facsimileTelephoneNumber",    // 26
    "postalAddress",               // 27
    "inetResourceStatus",          // 28
    "description",                 // 29
    "ovkAlias",                    // 30
    "ovkCapacity",                 // 31
    "ovkContact",                  // 32
    "ovkExtendedResourcePrefs",    // 33
    "ovkAllowRights",              // 34
    "ovkAnonymousAllowWrite",      // 35
    "ovkAnonymousCalendar",        // 36
    "ovkAnonymousDefaultSet",      // 37
    "ovkAnonymousLogin",           // 38
    "ovkAnonymousSet",             // 39
    "ovkDWPBackEndHosts",          // 40
    "ovkExtendedDomainPrefs",      // 41
    "ovkDefaultAccess",            // 42
    "ovkDomainAllowed",            // 43
    "ovkDomainNames",              // 44
    "ovkDomainNotAllowed",         // 45
    "ovkMandatorySubscribed",      // 46
    "ovkMandatoryView",            // 47
    "ovkRecurrenceBound",          // 48
    "ovkRecurrenceDate",           // 49
    "ovkSessionTimeout",           // 50
    "ovkSourceHtml",               // 51
    "inetdomainbasedn",            // 52
    "dc",                          // 53
    "objectclass",                 // 54
    "vornpreferreddomain",         // 55
    "vornorganizationAlias",       // 56
    "vornismanagedorganization",   // 57
    "vornRegisteredServiceName",   // 58
    "o",                           // 59
    "inetdomainstatus",            // 60
    "vornnamespaceuniqueattrs",    // 61
    nullptr,
};
static_assert(sizeof s_attribute_names / sizeof s_attribute_names[0] == OVK_ATTR_NAME_COUNT + 1);

const char* const* sAttributeNames = nullptr;

void FreeText(void* p) { free(p); }

bool HasValue(const ovkAttribute* a, const char* v) {
  for (unsigned int i = 0; i < array_count(a->values); ++i)
    if (strcmp(static_cast<const char*>(array_elementat(a->values, i)), v) == 0) return true;
  return false;
}

int AppendValue(ovkAttribute* a, const char* v) {
  if (HasValue(a, v)) return 0;
  char* copy = Dup(v);
  if (!copy) return 108;
  array_append(a->values, copy);
  return 0;
}

}  // namespace

extern "C" {

void ovkAttribute_prime(void) { sAttributeNames = s_attribute_names; }

ovkAttribute* ovkAttribute_new(int id, const char* name, int mode, char** values, int* err) {
  auto* a = static_cast<ovkAttribute*>(calloc(1, sizeof(ovkAttribute)));
  int rc = a ? ovkAttribute_init(a, id, name, mode, values) : 108;
  if (rc != 0 && a) {
    ovkAttribute_free(&a);
  }
  if (err) *err = rc;
  return a;
}

ovkAttribute* ovkAttribute_newSearch(int id, const char* name, const char* searchValue) {
  int err;
  ovkAttribute* a = ovkAttribute_new(id, name, 0, nullptr, &err);
  if (a && searchValue) {
    a->searchValue = Dup(searchValue);
    if (!a->searchValue) ovkAttribute_free(&a);
  }
  return a;
}

int ovkAttribute_init(ovkAttribute* a, int id, const char* name, int mode, char** values) {
  if (!a) return 101;
  memset(a, 0, sizeof *a);
  return ovkAttribute_reInit(a, id, name, mode, values);
}

int ovkAttribute_reInit(ovkAttribute* a, int id, const char* name, int mode, char** values) {
  if (!a) return 101;
  ovkAttribute_clear(a);
  a->id = -1;
  a->mode = mode;
  ovkAttribute_setNameAndId(a, name, id);
  a->values = array_new();
  if (!a->values) {
    ovkAttribute_clear(a);
    return 147;
  }
  if (values) {
    int rc = ovkAttribute_addValues(a, values, mode);
    if (rc != 0) {
      ovkAttribute_clear(a);
      return rc;
    }
  }
  return 0;
}

void ovkAttribute_clear(ovkAttribute* a) {
  if (!a) return;
  if (a->values) array_delete_all(a->values, FreeText);
  free(a->name);
  free(a->searchValue);
  free(a->modification.mod_values);
  memset(a, 0, sizeof *a);
}

void ovkAttribute_free(ovkAttribute** a) {
  if (!a || !*a) return;
  ovkAttribute_clear(*a);
  free(*a);
  *a = nullptr;
}

void ovkAttribute_setNameAndId(ovkAttribute* a, const char* name, int id) {
  if (!a) return;
  free(a->name);
  a->name = !Empty(name) ? Dup(name) : Dup(ovkAttribute_getNameFromId(id));
  a->id = id == -1 ? ovkAttribute_determineId(a->name) : id;
}

int ovkAttribute_determineId(const char* name) {
  if (!name || !sAttributeNames) return -1;
  for (int i = 0; sAttributeNames[i]; ++i)
    if (strcasecmp(sAttributeNames[i], name) == 0) return i;
  return -1;
}

const char* ovkAttribute_getNameFromId(int id) {
  if (!sAttributeNames || id < 0 || id >= OVK_ATTR_NAME_COUNT) return nullptr;
  return sAttributeNames[id];
}

const char* ovkAttribute_getFirstValue(ovkAttribute* a) {
  if (!a) return nullptr;
  a->readCursor = 0;
  return ovkAttribute_getNextValue(a);
}

const char* ovkAttribute_getNextValue(ovkAttribute* a) {
  if (!a || a->readCursor < 0 || static_cast<unsigned int>(a->readCursor) >= array_count(a->values))
    return nullptr;
  return static_cast<const char*>(array_elementat(a->values, a->readCursor++));
}

int ovkAttribute_findValue(const ovkAttribute* a, const char* text) {
  if (!a || !text) return -1;
  for (unsigned int i = 0; i < array_count(a->values); ++i)
    if (strcasecmp(static_cast<const char*>(array_elementat(a->values, i)), text) == 0)
      return static_cast<int>(i);
  return -1;
}

int ovkAttribute_addValues(ovkAttribute* a, char** values, int mode) {
  if (!a || !values || !a->values) return 101;
  ovkAttribute_assignMode(a, mode);
  for (char** v = values; *v; ++v) {
    int rc = AppendValue(a, *v);
    if (rc != 0) return rc;
  }
  return 0;
}

int ovkAttribute_addAValue(ovkAttribute* a, const char* value, int mode) {
  if (!a || !a->values) return 101;
  ovkAttribute_assignMode(a, mode);
  if (Empty(value)) return 0;
  return AppendValue(a, value);
}

int ovkAttribute_clearValues(ovkAttribute* a) {
  if (!a || !a->values) return 101;
  array_t* fresh = array_new();
  if (!fresh) return 147;
  array_delete_all(a->values, FreeText);
  a->values = fresh;
  a->readCursor = 0;
  return 0;
}

int ovkAttribute_setValues(ovkAttribute* a, char** values, int mode) {
  int rc = ovkAttribute_clearValues(a);
  return rc != 0 ? rc : ovkAttribute_addValues(a, values, mode);
}

int ovkAttribute_setValues_byAttribute(ovkAttribute* a, const ovkAttribute* other) {
  if (!a || !other) return 101;
  int rc = ovkAttribute_clearValues(a);
  if (rc != 0) return rc;
  for (unsigned int i = 0; i < array_count(other->values); ++i) {
    rc = AppendValue(a, static_cast<const char*>(array_elementat(other->values, i)));
    if (rc != 0) return rc;
  }
  a->mode = other->mode;
  return 0;
}

int ovkAttribute_assignMode(ovkAttribute* a, int mode) {
  if (!a) return 101;
  if (mode >= OVK_ATTR_MODE_NONE && mode <= OVK_ATTR_MODE_ADD)
    a->mode = mode;
  else if (mode != OVK_ATTR_MODE_KEEP)
    a->mode = OVK_ATTR_MODE_NONE;
  return 0;
}

int ovkAttribute_setMode(ovkAttribute* a, int mode) {
  if (!a) return 101;
  a->mode = mode;
  return 0;
}

int ovkAttribute_getId(const ovkAttribute* a) { return a ? a->id : -1; }
const char* ovkAttribute_getName(const ovkAttribute* a) { return a ? a->name : nullptr; }
const char* ovkAttribute_getLdapName(const ovkAttribute* a) { return a ? a->name : nullptr; }
int ovkAttribute_getMode(const ovkAttribute* a) { return a ? a->mode : OVK_ATTR_MODE_NONE; }

int ovkAttribute_getLdapOp(const ovkAttribute* a) {
  switch (a ? a->mode : -1) {
    case OVK_ATTR_MODE_ADD:
      return LDAP_MOD_ADD;
    case OVK_ATTR_MODE_DELETE:
      return LDAP_MOD_DELETE;
    case OVK_ATTR_MODE_REPLACE:
      return LDAP_MOD_REPLACE;
    default:
      return -1;
  }
}

LDAPMod* ovkAttribute_getLdapMod(ovkAttribute* a) {
  if (!a) return nullptr;
  a->modification.mod_op = ovkAttribute_getLdapOp(a);
  a->modification.mod_type = a->name;
  if (a->mode != OVK_ATTR_MODE_NOVALUES) {
    free(a->modification.mod_values);
    unsigned int n = array_count(a->values);
    auto** list = static_cast<char**>(calloc(n + 1, sizeof(char*)));
    if (!list) {
      a->modification.mod_values = nullptr;
      return nullptr;
    }
    for (unsigned int i = 0; i < n; ++i) list[i] = static_cast<char*>(array_elementat(a->values, i));
    a->modification.mod_values = list;
  }
  return &a->modification;
}

int ovkAttribute_keyCompare(const ovkAttribute* key, const ovkAttribute* a) {
  if (!key || !a) return -1;
  if (key->id != -1) return key->id == a->id ? 0 : -1;
  if (key->name && a->name) return strcmp(key->name, a->name) == 0 ? 0 : -1;
  if (key->searchValue && ovkAttribute_findValue(a, key->searchValue) >= 0) return 0;
  return -1;
}

int ovkAttribute_keyCompare_arrayt(const void* key, const void* a) {
  return ovkAttribute_keyCompare(static_cast<const ovkAttribute*>(key),
                                 static_cast<const ovkAttribute*>(a));
}

void ovkAttribute_printAttribute(const ovkAttribute* a) {
  if (!a) return;
  printf("\t%-10s: %-15s\t%-6s: %d\n\tValues   :\n", "name", a->name ? a->name : "unknown name",
         "id", a->id);
  for (unsigned int i = 0; i < array_count(a->values); ++i)
    printf("\t%20s\n", static_cast<const char*>(array_elementat(a->values, i)));
}

}  // extern "C"
