/*
 * libpersona: a user's calendar attributes and extended preferences as a flat list of
 * named entries for display: the logged-in user's own attributes (through the
 * LDAP-entry cache or the user-preference plug-in), and another user's public
 * attributes read on a connection of its own, anonymously or bound as a given user
 * with proxied authorisation so that the directory's access rules for the asking user
 * apply. That connection follows no referrals: the bind password goes to no other
 * server. Filter values are escaped by RFC 4515.
 *
 * Results: NULL on success or a new English error text that the caller frees. The
 * context is stored only when the read succeeded (one exception: see
 * UYGetUserAttributeValues). No shared state is written.
 */
#ifndef PERSONA_UYVALUES_H
#define PERSONA_UYVALUES_H

#include "ldappool.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define UY_ENTRY_WRITABLE 0 /* a writable table attribute; any attribute of another user */
#define UY_ENTRY_READONLY 1 /* "cn", "givenName", "mail", "sn" */
#define UY_ENTRY_EXTENDED 2 /* an extended preference */

typedef struct UYAttrValueEntry {
  char* name;    /* owned by the entry */
  int kind;      /* UY_ENTRY_* */
  char** values; /* NULL-terminated; kind 2 owns it, the others borrow it from values */
} UYAttrValueEntry;

typedef struct UYUserAttributeValues {
  char*** values;            /* one NULL-terminated list per requested name, then NULL */
  UYAttrValueEntry* entries; /* ended by an entry whose name is NULL */
  int owned;                 /* 1: the lists came from the plug-in's answers */
} UYUserAttributeValues;

/* The table attributes of uid (language forms with language appended; a language form
 * with a value replaces the plain attribute's values). When a kind-2 value cannot be
 * copied the error is returned and the context stored all the same. */
OVK_EXPORT char* UYGetUserAttributeValues(LdPoolCtx* pool, const char* uid,
                                          UYUserAttributeValues** context,
                                          const char* language);
/* The attributes named in attribute_list (";"-separated), else in
 * local.getuserprefattrlist, else the public ones, of the user target. With
 * bind_password the read binds as bind_uid (found through pool) and asks with
 * proxied authorisation as asking_uid; without, it reads anonymously. */
OVK_EXPORT char* UYGetOtherUserAttributeValues(LdPoolCtx* pool, const char* target,
                                               const char* asking_uid, const char* bind_uid,
                                               const char* bind_password,
                                               UYUserAttributeValues** context,
                                               const char* attribute_list);
OVK_EXPORT void UYFreeUserAttributeValues(UYUserAttributeValues* context);

OVK_END_C

#endif
