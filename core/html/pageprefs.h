/* User preferences of the page layer: for one request, a dictionary of preference name
 * to text in the request's user state, filled from the default-preferences documents
 * and the session's access store; its checksum; the checksum of the shown calendars'
 * modification times; and the mirroring of preference changes into the access store.
 *
 * The access store is shared by the requests of one session: the page layer reads and
 * changes its preference records only under one lock. */
#ifndef PAGEVIEW_PAGEPREFS_H
#define PAGEVIEW_PAGEPREFS_H

#include "ovk_api.h"

OVK_BEGIN_C

struct CBUserStat;

/* Borrowed from the dictionary; "" (never NULL) for a name that is not set. */
OVK_EXPORT const char* cal_GetUserPref(const char* name, int slot);
/* Name and value of the entry at index, in insertion order; NULL past the end. */
OVK_EXPORT const char* cal_GetUserPrefNameIndex(int index, int slot);
OVK_EXPORT const char* cal_GetUserPrefIndex(int index, int slot);
/* Stores a copy of value (NULL does nothing) and recomputes the checksum. */
OVK_EXPORT void cal_SetUserPref(const char* name, const char* value, int slot);
OVK_EXPORT void cal_SetUserPrefFromUS(const char* name, const char* value,
                                      struct CBUserStat* user);
/* The preference checksum, also stored in user->crc. */
OVK_EXPORT unsigned cal_ComputeCacheCRC(struct CBUserStat* user);
OVK_EXPORT void cal_InitUserPrefs(struct CBUserStat* user);
OVK_EXPORT void cal_UnloadUserPrefs(struct CBUserStat* user);
/* Loads the request's preferences, names, groups and subscribed calendars. */
OVK_EXPORT void SetUserPrefs(int slot);
/* The modification checksum of the readable shown calendars into *out; *out is left
 * alone when their modification times add up to 0. */
OVK_EXPORT void GetCRC(int slot, unsigned* out);
OVK_EXPORT void Process_Default_Preferences(int pass, int slot);
/* The replacement of a token value (borrowed), or NULL when value is no token. */
OVK_EXPORT char* xml_ProcessPrefsTokens(char* value, int slot);
OVK_EXPORT int attrlist_GetDayStart(int fallback, int slot);
OVK_EXPORT int attrlist_GetDayEnd(int fallback, int slot);
OVK_EXPORT int attrlist_GetDaySplit(struct CBUserStat* user);
/* Mirrors a change of "ovkSet", "ovkFreeBusy" or "ovkSubscribed" into the access
 * store: mode 0 adds or replaces the first entry whose first key_length bytes are key's,
 * mode 1 removes it. */
OVK_EXPORT void ChangeUserPrefs_inAC_MF(const char* attribute, const char* key, int key_length,
                                        const char* value, int mode, int slot);
OVK_EXPORT void ChangeUserPrefs_inAC_MF_AddItem(char*** list, const char* value, int slot);
/* Stores a single-valued preference in the access store's records. */
OVK_EXPORT void StoreUserPrefs_inAC(const char* name, const char* value, int slot);
OVK_EXPORT void StoreUserPrefs_inAC_if(const char* candidate, char** field, const char* name,
                                       const char* value, int slot);

OVK_END_C

#endif
