/*
 * libdirlink: entry objects: a DN and a list of attribute objects. Conventions:
 * ovk_vdom.h.
 */
#ifndef OVK_ENTRY_H
#define OVK_ENTRY_H

#include <ldap.h>

#include "array.h"
#include "ovk_api.h"
#include "ovk_attribute.h"

OVK_BEGIN_C

typedef struct ovkEntry {
  int type;              /* 0-3; search results and built entries 0, domain caches 1 */
  int mode;              /* 0-3, the mode last set for all attributes */
  char* dn;              /* owned */
  array_t* attributes;   /* of owned ovkAttribute*, one per key */
  LDAPMod** modifications; /* owned array of the attributes' own records */
} ovkEntry;

OVK_EXPORT ovkEntry* ovkEntry_new(int type, int* err);
OVK_EXPORT int ovkEntry_init(ovkEntry* e, int type);
OVK_EXPORT int ovkEntry_reInit(ovkEntry* e, int type);
OVK_EXPORT void ovkEntry_clear(ovkEntry* e);
OVK_EXPORT void ovkEntry_free(ovkEntry** e);
OVK_EXPORT int ovkEntry_checkType(int type);

OVK_EXPORT void ovkEntry_setDn(ovkEntry* e, const char* dn);
OVK_EXPORT const char* ovkEntry_getDn(const ovkEntry* e);
OVK_EXPORT void ovkEntry_setMode(ovkEntry* e, int mode);
OVK_EXPORT void ovkEntry_setModeOnAttributes(ovkEntry* e, int mode);

/* The added (or updated) attribute, borrowed from the entry; NULL with *err. */
OVK_EXPORT ovkAttribute* ovkEntry_addAttribute_byValues(ovkEntry* e, int id, const char* name,
                                                        int mode, char** values, int* err);
/* For id 41 (ovkExtendedDomainPrefs) name is the item name: the value becomes
 * name "=" value. */
OVK_EXPORT ovkAttribute* ovkEntry_addAttribute_byAValue(ovkEntry* e, int id, const char* name,
                                                        int mode, const char* value, int* err);
/* 0: a belongs to the entry, or (same key present) its values and mode were copied and
 * a stays the caller's. */
OVK_EXPORT int ovkEntry_addAttribute_byAttribute(ovkEntry* e, ovkAttribute* a);
OVK_EXPORT ovkAttribute* ovkEntry_getAttribute(const ovkEntry* e, int id, const char* name,
                                               int* err);
OVK_EXPORT ovkAttribute* ovkEntry_findAttribute(const ovkEntry* e, const ovkAttribute* key,
                                                int* err);
OVK_EXPORT const char* ovkEntry_getAttributeFirstValue(const ovkEntry* e, int id,
                                                       const char* name, int* err);
/* NULL-terminated array of the attributes' modification records, owned by the entry. */
OVK_EXPORT LDAPMod** ovkEntry_getLdapMods(ovkEntry* e);
/* Fills the entry from an entry of a search result: 0 or -1. */
OVK_EXPORT int ovkEntry_setFromRead(ovkEntry* e, LDAPMessage* ldapEntry);
OVK_EXPORT void ovkEntry_printEntry(const ovkEntry* e);

OVK_END_C

#endif
