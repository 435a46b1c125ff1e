/*
 * libpersona: user attribute contexts, the read-modify-write layer of a user's LDAP
 * entry: the table of calendar attributes, extended preferences (name=value values of
 * "ovkExtendedUserPrefs" for every name outside the table), contexts that collect
 * pending changes as LDAP modification records, their commit, and the password change.
 * A loaded user-preference plug-in (type 2) is offered every change first.
 *
 * A commit writes only the changes that alter the entry: a change that still holds the
 * values read when the context was opened is not sent, so a concurrent change of
 * another attribute of the entry survives the commit.
 *
 * Conventions: operations returning char* give NULL on success or a new English error
 * text that the caller frees (the direct operations excepted, see there). uid is a
 * login as the directory layer parses it; the set, add and remove operations receive it
 * but do not use it. language (may be NULL) names the language forms. Filter values
 * are escaped by RFC 4515. No locks: a context belongs to the thread that created it.
 * Passwords are never logged.
 */
#ifndef PERSONA_UYATTRS_H
#define PERSONA_UYATTRS_H

#include <ldap.h>

#include "ldappool.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define UY_ATTR_READONLY 1
#define UY_ATTR_LANGUAGE 2 /* the name ends in ";lang-" and takes a language tag */

#define UY_NUM_USR_ATTRS 19
#define UY_NUM_PUBLIC_USR_ATTRS 6

typedef struct UYAttrRow {
  const char* name;
  int flags;
} UYAttrRow;

/* The attribute table (UY_NUM_USR_ATTRS rows) and the public table
 * (UY_NUM_PUBLIC_USR_ATTRS rows), each followed by a row {NULL, 0}. */
OVK_EXPORT extern const UYAttrRow UYUsrAttrs[];
OVK_EXPORT extern const UYAttrRow UYPublicUsrAttrs[];
/* Copies of the table's names, set by UYInit_Names_List (NULL before). */
OVK_EXPORT extern char** UYUsrAttrNames;

/* A context: the pending changes and, for the changes made when it was opened, the
 * values the entry held then. */
typedef struct UYUserAttributes {
  LDAPMod** mods;       /* NULL-terminated; the records, names and values are owned */
  char*** read_values;  /* read_count lists, one per change mods[0 .. read_count-1] */
  int read_count;
} UYUserAttributes;

/* ---- Tables and names ---------------------------------------------------------- */

OVK_EXPORT int calattr_getFlag(const char* name);
/* 1 for a table attribute (ignoring case; a language form with any tag), 0 for an
 * extended preference and for "ovkExtendedUserPrefs". */
OVK_EXPORT int UY_IsStdAttribute(const char* name);
/* NULL-terminated lists of new names, released with UY_Free_AttrNames_List; NULL when
 * memory runs out. Language forms get language appended when it is given. */
OVK_EXPORT char** UY_Init_AttrNames_List(const char* language);
OVK_EXPORT char** UY_Init_PublicAttrNames_List(void);
OVK_EXPORT void UY_Free_AttrNames_List(char** list);
OVK_EXPORT int UYInit_Names_List(void);

/* ---- Value lists and changes ------------------------------------------------------- */

/* 0, or 1 when memory runs out. A missing value, or one already present, adds
 * nothing. */
OVK_EXPORT int UY_AddValArray(char*** list, const char* value);
/* Removes the first value equal to value (n 0) or agreeing in its first n characters;
 * 0 when one was removed, else 1. */
OVK_EXPORT int UY_DelValArray(char*** list, const char* value, int n);
OVK_EXPORT void UY_FreeValArray(char** list);
/* A new change (operation LDAP_MOD_ADD, _DELETE or _REPLACE) holding value when given;
 * NULL for a missing name or when memory runs out. */
OVK_EXPORT LDAPMod* UY_NewMod(const char* name, const char* value, int operation);
OVK_EXPORT void UY_FreeMod(LDAPMod* change);
/* Appends change (taken over) to *list. */
OVK_EXPORT char* UY_AddModArray(LDAPMod*** list, LDAPMod* change);
/* The first change whose name, cut at its last ";", equals name ignoring case; borrowed. */
OVK_EXPORT LDAPMod* UY_FindMod(LDAPMod** list, const char* name);
OVK_EXPORT char* UYAddUsrAttrVals(UYUserAttributes* handle, const char* name, const char* value);
OVK_EXPORT char* UYAddUsrAttrVals_ldapOp(UYUserAttributes* handle, const char* name,
                                         const char* value, int operation);
OVK_EXPORT void UYFreeUsrAttrVals(LDAPMod** list);

/* ---- Contexts ---------------------------------------------------------------------- */

/* Reads the user's current values into a new context stored in *handle (NULL on
 * error). */
OVK_EXPORT char* UYInitUserAttributes(LdPoolCtx* pool, UYUserAttributes** handle,
                                      const char* uid, const char* language);
OVK_EXPORT char* UYSetUserAttribute(UYUserAttributes* handle, const char* uid, const char* name,
                                    const char* value);
OVK_EXPORT char* UYAddUserAttribute(UYUserAttributes* handle, const char* uid, const char* name,
                                    const char* value);
OVK_EXPORT char* UYDelUserAttribute(UYUserAttributes* handle, const char* uid, const char* name,
                                    const char* value, int n);
/* Queue an add (delete) of one value without reading the entry, creating the context
 * when *handle is NULL. NULL on success, else a constant text (never freed). */
OVK_EXPORT const char* UYAddUserAttribute_addOnly(UYUserAttributes** handle, const char* uid,
                                                  const char* name, const char* value);
OVK_EXPORT const char* UYDelUserAttribute_directLdap(UYUserAttributes** handle, const char* uid,
                                                     const char* name, const char* value);
/* Write the pending changes and release the context (*handle becomes NULL), except
 * after "Missing context" and "Unable to init attribute list". */
OVK_EXPORT char* UYCommitUserAttributes(LdPoolCtx* pool, UYUserAttributes** handle,
                                        const char* uid);
OVK_EXPORT char* UYCommitUserAttributes_dnOnly(LdPoolCtx* pool, UYUserAttributes** handle,
                                               const char* uid);
OVK_EXPORT void UYFreeUserAttributes(UYUserAttributes** handle);

/* ---- Entry operations ----------------------------------------------------------------- */

OVK_EXPORT char* UYFixObjectclass(LdPoolCtx* pool, const char* uid);
/* *dn receives a new DN of the user's entry. unused is not read. */
OVK_EXPORT char* UY_GetUidEntryDN(LdPoolCtx* pool, const char* uid, char** dn, void* unused);
OVK_EXPORT char* UY_GetUidEntryDN_only(LdPoolCtx* pool, const char* uid, char** dn, void* unused);
/* Writes one change (not taken over). */
OVK_EXPORT char* UYCommitAttribute(LdPoolCtx* pool, const char* uid, const char* dn,
                                   LDAPMod* change);
/* Binds to the authentication directory as the user with the old password and replaces
 * "userpassword" with the new one. The connection follows no referrals, so neither
 * password ever reaches another server. */
OVK_EXPORT char* UYChangePassword(const char* uid, const char* old_password,
                                  const char* new_password);

OVK_END_C

#endif
