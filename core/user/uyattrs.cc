// The attribute tables, names lists, value lists and change records of attribute contexts.

#include "uyattrs.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/persona_internal.h"
#include "userattr.h"

using namespace persona;

extern "C" {

const UYAttrRow UYUsrAttrs[] = {
    {"cn", UY_ATTR_READONLY},
    {"cn;lang-", UY_ATTR_READONLY | UY_ATTR_LANGUAGE},
    {"givenName", UY_ATTR_READONLY},
    {"givenName;lang-", UY_ATTR_READONLY | UY_ATTR_LANGUAGE},
    {"mail", UY_ATTR_READONLY},
    {"preferredlanguage", 0},
    {"sn", UY_ATTR_READONLY},
    {"sn;lang-", UY_ATTR_READONLY | UY_ATTR_LANGUAGE},
    {"ovkCalendar", 0},
    {"ovkTimezone", 0},
    {"ovkDefaultSet", 0},
    {"ovkFirstDay", 0},
    {"ovkSet", 0},
    {"ovkSubscribed", 0},
    {"ovkFreeBusy", 0},
    {"ovkExtendedUserPrefs", 0},
    {"qzwcalCALID", 0},
    {"ovkDWPHost", 0},
    {"ovkCalendarOwned", 0},
    {nullptr, 0},
};

const UYAttrRow UYPublicUsrAttrs[] = {
    {"cn", UY_ATTR_READONLY},        {"uid", UY_ATTR_READONLY}, {"mail", UY_ATTR_READONLY},
    {"givenName", UY_ATTR_READONLY}, {"sn", UY_ATTR_READONLY},  {"ovkCalendar", 0},
    {nullptr, 0},
};

char** UYUsrAttrNames = nullptr;

int calattr_getFlag(const char* name) {
  if (!name) return 0;
  for (const UYAttrRow* r = UYUsrAttrs; r->name; ++r)
    if (strcasecmp(r->name, name) == 0) return r->flags;
  return 0;
}

int UY_IsStdAttribute(const char* name) {
  if (!name || strcasecmp(name, "ovkExtendedUserPrefs") == 0) return 0;
  for (const UYAttrRow* r = UYUsrAttrs; r->name; ++r) {
    if (strcasecmp(r->name, name) == 0) return 1;
    if ((r->flags & UY_ATTR_LANGUAGE) && strncasecmp(name, r->name, strlen(r->name)) == 0)
      return 1;
  }
  return 0;
}

static char** NamesOf(const UYAttrRow* rows, const char* language) {
  size_t n = 0;
  while (rows[n].name) ++n;
  auto** list = static_cast<char**>(calloc(n + 1, sizeof(char*)));
  if (!list) return nullptr;
  for (size_t i = 0; i < n; ++i) {
    std::string name = rows[i].name;
    if ((rows[i].flags & UY_ATTR_LANGUAGE) && language && *language) name += language;
    list[i] = strdup(name.c_str());
    if (!list[i]) {
      UY_Free_AttrNames_List(list);
      return nullptr;
    }
  }
  return list;
}

char** UY_Init_AttrNames_List(const char* language) { return NamesOf(UYUsrAttrs, language); }

char** UY_Init_PublicAttrNames_List(void) { return NamesOf(UYPublicUsrAttrs, nullptr); }

void UY_Free_AttrNames_List(char** list) { FreeList(list); }

int UYInit_Names_List(void) {
  userattr_init();
  if (!UYUsrAttrNames) UYUsrAttrNames = NamesOf(UYUsrAttrs, nullptr);
  return 0;
}

int UY_AddValArray(char*** list, const char* value) {
  if (!list || !value) return 0;
  size_t n = 0;
  for (char** p = *list; p && *p; ++p, ++n)
    if (strcmp(*p, value) == 0) return 0;
  char* copy = strdup(value);
  auto** grown = copy ? static_cast<char**>(realloc(*list, (n + 2) * sizeof(char*))) : nullptr;
  if (!grown) {
    free(copy);
    return 1;
  }
  grown[n] = copy;
  grown[n + 1] = nullptr;
  *list = grown;
  return 0;
}

int UY_DelValArray(char*** list, const char* value, int n) {
  if (!list || !*list || !value) return 1;
  for (char** p = *list; *p; ++p) {
    bool match = n > 0 ? strncmp(*p, value, static_cast<size_t>(n)) == 0 : strcmp(*p, value) == 0;
    if (!match) continue;
    free(*p);
    for (char** q = p; *q; ++q) q[0] = q[1];
    return 0;
  }
  return 1;
}

void UY_FreeValArray(char** list) { FreeList(list); }

LDAPMod* UY_NewMod(const char* name, const char* value, int operation) {
  if (!name) return nullptr;
  auto* mod = static_cast<LDAPMod*>(calloc(1, sizeof(LDAPMod)));
  if (!mod) return nullptr;
  mod->mod_op = operation;
  mod->mod_type = strdup(name);
  mod->mod_values = static_cast<char**>(calloc(1, sizeof(char*)));
  if (!mod->mod_type || !mod->mod_values) {
    UY_FreeMod(mod);
    return nullptr;
  }
  if (value && UY_AddValArray(&mod->mod_values, value) != 0) {
    Log(QZLOG_DEBUG, "UY_NewMod AddValArray error: %s", name);
    UY_FreeMod(mod);
    return nullptr;
  }
  return mod;
}

void UY_FreeMod(LDAPMod* change) {
  if (!change) return;
  free(change->mod_type);
  FreeList(change->mod_values);
  free(change);
}

char* UY_AddModArray(LDAPMod*** list, LDAPMod* change) {
  if (!list) return Err("Invalid parameter");
  size_t n = 0;
  for (LDAPMod** p = *list; p && *p; ++p) ++n;
  auto** grown = static_cast<LDAPMod**>(realloc(*list, (n + 2) * sizeof(LDAPMod*)));
  if (!grown) return Err("Memory allocation error");
  grown[n] = change;
  grown[n + 1] = nullptr;
  *list = grown;
  return nullptr;
}

LDAPMod* UY_FindMod(LDAPMod** list, const char* name) {
  if (!name) return nullptr;
  for (LDAPMod** p = list; p && *p; ++p) {
    std::string type = (*p)->mod_type ? (*p)->mod_type : "";
    size_t semi = type.rfind(';');
    if (semi != std::string::npos) type.resize(semi);
    if (strcasecmp(type.c_str(), name) == 0) return *p;
  }
  return nullptr;
}

char* UYAddUsrAttrVals_ldapOp(UYUserAttributes* handle, const char* name, const char* value,
                              int operation) {
  if (!handle || !name) return Err("Invalid parameter");
  if (LDAPMod* mod = UY_FindMod(handle->mods, name)) {
    return UY_AddValArray(&mod->mod_values, value) == 0 ? nullptr
                                                        : Err("Memory allocation failure");
  }
  LDAPMod* mod = UY_NewMod(name, value, operation);
  if (!mod) return Err("Memory allocation failure");
  char* err = UY_AddModArray(&handle->mods, mod);
  if (err) UY_FreeMod(mod);
  return err;
}

char* UYAddUsrAttrVals(UYUserAttributes* handle, const char* name, const char* value) {
  return UYAddUsrAttrVals_ldapOp(handle, name, value, LDAP_MOD_REPLACE);
}

void UYFreeUsrAttrVals(LDAPMod** list) {
  if (!list) return;
  for (LDAPMod** p = list; *p; ++p) UY_FreeMod(*p);
  free(list);
}

}  // extern "C"
