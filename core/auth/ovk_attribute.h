/*
 * libdirlink: attribute objects: one attribute of a directory entry with its values
 * and the mode an update applies to it. Conventions: ovk_vdom.h.
 */
#ifndef OVK_ATTRIBUTE_H
#define OVK_ATTRIBUTE_H

#include <ldap.h>

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define OVK_ATTR_MODE_NONE 0
#define OVK_ATTR_MODE_DELETE 1
#define OVK_ATTR_MODE_REPLACE 2
#define OVK_ATTR_MODE_ADD 3
#define OVK_ATTR_MODE_KEEP 4      /* on input: leave the mode unchanged */
#define OVK_ATTR_MODE_NOVALUES 5  /* a modification without values */

#define OVK_ATTR_NAME_COUNT 62

typedef struct ovkAttribute {
  int id;           /* index in the name table, -1 none (preference index in caches) */
  char* name;       /* owned */
  int mode;
  array_t* values;  /* of owned texts, no two equal */
  int readCursor;
  LDAPMod modification; /* its value list is owned, its texts borrowed from values */
  char* searchValue;    /* owned */
} ovkAttribute;

/* Installs the attribute-name table; before it runs no name is found by id. */
OVK_EXPORT void ovkAttribute_prime(void);

OVK_EXPORT ovkAttribute* ovkAttribute_new(int id, const char* name, int mode, char** values,
                                          int* err);
/* A search key: matches by id, else by name, else by a value equal to searchValue. */
OVK_EXPORT ovkAttribute* ovkAttribute_newSearch(int id, const char* name,
                                                const char* searchValue);
OVK_EXPORT int ovkAttribute_init(ovkAttribute* a, int id, const char* name, int mode,
                                 char** values);
OVK_EXPORT int ovkAttribute_reInit(ovkAttribute* a, int id, const char* name, int mode,
                                   char** values);
OVK_EXPORT void ovkAttribute_clear(ovkAttribute* a);
OVK_EXPORT void ovkAttribute_free(ovkAttribute** a);

OVK_EXPORT void ovkAttribute_setNameAndId(ovkAttribute* a, const char* name, int id);
OVK_EXPORT int ovkAttribute_determineId(const char* name);
OVK_EXPORT const char* ovkAttribute_getNameFromId(int id);

OVK_EXPORT const char* ovkAttribute_getFirstValue(ovkAttribute* a);
OVK_EXPORT const char* ovkAttribute_getNextValue(ovkAttribute* a);
OVK_EXPORT int ovkAttribute_findValue(const ovkAttribute* a, const char* text);
/* values: NULL-terminated; copies are added, texts already present are dropped. */
OVK_EXPORT int ovkAttribute_addValues(ovkAttribute* a, char** values, int mode);
OVK_EXPORT int ovkAttribute_addAValue(ovkAttribute* a, const char* value, int mode);
OVK_EXPORT int ovkAttribute_clearValues(ovkAttribute* a);
OVK_EXPORT int ovkAttribute_setValues(ovkAttribute* a, char** values, int mode);
OVK_EXPORT int ovkAttribute_setValues_byAttribute(ovkAttribute* a, const ovkAttribute* other);

/* Stores modes 0-3, keeps the mode for 4 (OVK_ATTR_MODE_KEEP), stores 0 for anything
 * else; 0, or 101 for a missing attribute. */
OVK_EXPORT int ovkAttribute_assignMode(ovkAttribute* a, int mode);
OVK_EXPORT int ovkAttribute_setMode(ovkAttribute* a, int mode);
OVK_EXPORT int ovkAttribute_getId(const ovkAttribute* a);
OVK_EXPORT const char* ovkAttribute_getName(const ovkAttribute* a);
OVK_EXPORT const char* ovkAttribute_getLdapName(const ovkAttribute* a);
OVK_EXPORT int ovkAttribute_getMode(const ovkAttribute* a);
OVK_EXPORT int ovkAttribute_getLdapOp(const ovkAttribute* a);
/* The attribute's modification record, rebuilt at each call; borrowed. */
OVK_EXPORT LDAPMod* ovkAttribute_getLdapMod(ovkAttribute* a);

/* 0 when a matches the key, else -1. */
OVK_EXPORT int ovkAttribute_keyCompare(const ovkAttribute* key, const ovkAttribute* a);
OVK_EXPORT int ovkAttribute_keyCompare_arrayt(const void* key, const void* a);
OVK_EXPORT void ovkAttribute_printAttribute(const ovkAttribute* a);

OVK_END_C

#endif
