// Entry objects: a DN and its attribute objects.

#include "ovk_entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/dirlink_internal.h"
#include "ldappool.h"

using namespace dirlink;

namespace {

constexpr int kExtendedDomainPrefs = 41;

void FreeAttribute(void* p) {
  auto* a = static_cast<ovkAttribute*>(p);
  ovkAttribute_free(&a);
}

}  // namespace

extern "C" {

ovkEntry* ovkEntry_new(int type, int* err) {
  auto* e = static_cast<ovkEntry*>(calloc(1, sizeof(ovkEntry)));
  int rc = e ? ovkEntry_init(e, type) : 108;
  if (rc != 0 && e) {
    free(e);
    e = nullptr;
  }
  if (err) *err = rc;
  return e;
}

int ovkEntry_init(ovkEntry* e, int type) {
  if (!e) return 101;
  memset(e, 0, sizeof *e);
  return ovkEntry_reInit(e, type);
}

int ovkEntry_reInit(ovkEntry* e, int type) {
  if (!e) return 101;
  ovkEntry_clear(e);
  e->type = ovkEntry_checkType(type);
  e->mode = 0;
  e->attributes = array_new();
  if (!e->attributes) {
    ovkEntry_clear(e);
    return 147;
  }
  return 0;
}

void ovkEntry_clear(ovkEntry* e) {
  if (!e) return;
  if (e->attributes) array_delete_all(e->attributes, FreeAttribute);
  free(e->dn);
  free(e->modifications);
  memset(e, 0, sizeof *e);
}

void ovkEntry_free(ovkEntry** e) {
  if (!e || !*e) return;
  ovkEntry_clear(*e);
  free(*e);
  *e = nullptr;
}

int ovkEntry_checkType(int type) { return type >= 0 && type <= 3 ? type : 0; }

void ovkEntry_setDn(ovkEntry* e, const char* dn) {
  if (!e || !dn) return;
  Assign(&e->dn, dn);
}

const char* ovkEntry_getDn(const ovkEntry* e) { return e ? e->dn : nullptr; }

void ovkEntry_setMode(ovkEntry* e, int mode) {
  if (!e) return;
  if (mode >= 0 && mode <= 3) {
    e->mode = mode;
    ovkEntry_setModeOnAttributes(e, mode);
  } else {
    e->mode = 0;
  }
}

void ovkEntry_setModeOnAttributes(ovkEntry* e, int mode) {
  if (!e) return;
  for (unsigned int i = 0; i < array_count(e->attributes); ++i)
    ovkAttribute_setMode(static_cast<ovkAttribute*>(array_elementat(e->attributes, i)), mode);
}

ovkAttribute* ovkEntry_addAttribute_byValues(ovkEntry* e, int id, const char* name, int mode,
                                             char** values, int* err) {
  if (!err) return nullptr;
  if (!e) {
    *err = 101;
    return nullptr;
  }
  ovkAttribute* a = ovkAttribute_new(id, name, mode, values, err);
  if (!a) return nullptr;
  int key_err;
  ovkAttribute* present = ovkEntry_getAttribute(e, a->id, a->name, &key_err);
  *err = ovkEntry_addAttribute_byAttribute(e, a);
  if (*err != 0 || present) {
    // Not taken by the entry: either it failed or an existing attribute took the values.
    ovkAttribute_free(&a);
    return *err == 0 ? present : nullptr;
  }
  return a;
}

ovkAttribute* ovkEntry_addAttribute_byAValue(ovkEntry* e, int id, const char* name, int mode,
                                             const char* value, int* err) {
  if (!err) return nullptr;
  if (!e) {
    *err = 101;
    return nullptr;
  }
  std::string item;
  const char* attr_name = name;
  if (id == kExtendedDomainPrefs) {
    try {
      item = std::string(name ? name : "") + "=" + (value ? value : "");
    } catch (...) {
      *err = 108;
      return nullptr;
    }
    value = item.c_str();
    attr_name = ovkAttribute_getNameFromId(kExtendedDomainPrefs);
    if (!attr_name) attr_name = "ovkExtendedDomainPrefs";
  }
  char* values[] = {const_cast<char*>(value), nullptr};
  return ovkEntry_addAttribute_byValues(e, id, attr_name, mode, value ? values : nullptr, err);
}

int ovkEntry_addAttribute_byAttribute(ovkEntry* e, ovkAttribute* a) {
  if (!e || !a) return 101;
  int err;
  ovkAttribute* present = ovkEntry_getAttribute(e, a->id, a->name, &err);
  if (present) return ovkAttribute_setValues_byAttribute(present, a);
  if (!e->attributes) {
    e->attributes = array_new();
    if (!e->attributes) return 147;
  }
  array_append(e->attributes, a);
  return 0;
}

ovkAttribute* ovkEntry_getAttribute(const ovkEntry* e, int id, const char* name, int* err) {
  if (!err) return nullptr;
  if (!e) {
    *err = 101;
    return nullptr;
  }
  ovkAttribute* key = ovkAttribute_newSearch(id, name, nullptr);
  if (!key) {
    *err = 108;
    return nullptr;
  }
  ovkAttribute* found = ovkEntry_findAttribute(e, key, err);
  ovkAttribute_free(&key);
  return found;
}

ovkAttribute* ovkEntry_findAttribute(const ovkEntry* e, const ovkAttribute* key, int* err) {
  if (!err) return nullptr;
  if (!e || !key) {
    *err = 101;
    return nullptr;
  }
  int i = array_locate(e->attributes, key, ovkAttribute_keyCompare_arrayt);
  if (i < 0) {
    *err = 144;
    return nullptr;
  }
  *err = 0;
  return static_cast<ovkAttribute*>(array_elementat(e->attributes, static_cast<unsigned int>(i)));
}

const char* ovkEntry_getAttributeFirstValue(const ovkEntry* e, int id, const char* name,
                                            int* err) {
  int local;
  if (!err) err = &local;
  ovkAttribute* a = ovkEntry_getAttribute(e, id, name, err);
  return a ? ovkAttribute_getFirstValue(a) : nullptr;
}

LDAPMod** ovkEntry_getLdapMods(ovkEntry* e) {
  if (!e || !e->attributes) return nullptr;
  unsigned int n = array_count(e->attributes);
  auto** mods = static_cast<LDAPMod**>(calloc(n + 1, sizeof(LDAPMod*)));
  if (!mods) return nullptr;
  for (unsigned int i = 0; i < n; ++i) {
    mods[i] = ovkAttribute_getLdapMod(static_cast<ovkAttribute*>(array_elementat(e->attributes, i)));
    if (!mods[i]) {
      free(mods);
      return nullptr;
    }
  }
  free(e->modifications);
  e->modifications = mods;
  return mods;
}

int ovkEntry_setFromRead(ovkEntry* e, LDAPMessage* ldapEntry) {
  if (!e || !ldapEntry) return -1;
  BerElement* pos = nullptr;
  char* name = nullptr;
  int rc = LdPool_First_Attribute(ldapEntry, &pos, &name) == LDAP_SUCCESS ? 0 : -1;
  while (rc == 0 && name) {
    char** values = nullptr;
    if (LdPool_Get_Values(ldapEntry, name, &values) == LDAP_SUCCESS) {
      int err;
      if (!ovkEntry_addAttribute_byValues(e, -1, name, 0, values, &err)) rc = -1;
      ldap_value_free(values);
    }
    ldap_memfree(name);
    name = nullptr;
    if (rc == 0 && LdPool_Next_Attribute(ldapEntry, pos, &name) != LDAP_SUCCESS) rc = -1;
  }
  ldap_memfree(name);
  if (pos) ber_free(pos, 0);
  if (rc != 0) return -1;
  char* dn = nullptr;
  if (LdPool_Get_DN(ldapEntry, &dn) != LDAP_SUCCESS) return -1;
  ovkEntry_setDn(e, dn);
  ldap_memfree(dn);
  return e->dn ? 0 : -1;
}

void ovkEntry_printEntry(const ovkEntry* e) {
  if (!e) return;
  printf("Entry type: %d\n", e->type);
  printf("Entry mode: %d\n", e->mode);
  printf("Entry   dn: %s\n", e->dn ? e->dn : "no dn");
  printf("Entry attributes:\n");
  printf("\tcount     : %d\n", static_cast<int>(array_count(e->attributes)));
  for (unsigned int i = 0; i < array_count(e->attributes); ++i)
    ovkAttribute_printAttribute(static_cast<ovkAttribute*>(array_elementat(e->attributes, i)));
  printf("\n");
}

}  // extern "C"
