/*
 * libpersona: single attributes of a user's entry by name, by position in the table of
 * standard attributes, or for a list of names, and all standard attributes at once.
 * Reads ask the user-preference plug-in (type 2) first when one is bound and otherwise
 * read the directory through the LDAP-entry cache; writes go to the plug-in first and
 * otherwise into an attribute context (uyattrs.h) that the caller commits.
 *
 * The user's entry is found below the user subtree of the login's domain with the
 * filter (&(uid=<uid part>)(!(ovkStatus=deleted))), the uid escaped by RFC 4515; a
 * deleted user is never found.
 *
 * Read results: 0 success; 1 out of memory; 16 the entry could not be located or the
 * directory gave no answer; 94 no value; a directory-layer code when the login does not
 * parse (userattr_get_by_string); any other value is an LDAP result code.
 *
 * Everything handed out is new and belongs to the caller: texts (userattr_free),
 * multi-values (userattr_free_multival), results (userattr_free_all), value lists
 * (userattr_free_valuelist). The pools and plug-in bindings are written during
 * start-up; every operation may then run on many threads.
 */
#ifndef PERSONA_USERATTR_H
#define PERSONA_USERATTR_H

#include "array.h"
#include "ldappool.h"
#include "ovk_api.h"
#include "uyattrs.h"

OVK_BEGIN_C

struct ovkDirectory;

#define USERATTR_NUM_STD 17

/* A NULL-terminated list of rows, each a NULL-terminated list of texts. */
typedef char*** userattr_multival;

/* All standard attributes of a user: from the directory (values, one row per
 * standard attribute in table order) or from the plug-in (plugin_values, a string
 * array with one entry per standard attribute, NULL where it gave none). */
typedef struct userattr_result {
  userattr_multival values;
  array_t* plugin_values;
  int from_plugin;
} userattr_result;

/* ---- Set-up --------------------------------------------------------------------- */

OVK_EXPORT void userattr_set_ldpool(struct ovkDirectory* directory, LdPoolCtx* pool);
OVK_EXPORT void userattr_set_lookup_ldpool(struct ovkDirectory* directory, LdPoolCtx* pool);
OVK_EXPORT void userattr_set_maillookup_ldpool(struct ovkDirectory* directory, LdPoolCtx* pool);
/* Binds the first user-preference plug-in and the first qualified-calendar-id lookup
 * plug-in among those loaded; 0. */
OVK_EXPORT int userattr_init(void);
OVK_EXPORT void userattr_uninit(void);
OVK_EXPORT int check_qcl(void);
/* A new copy of the standard attribute's name, NULL for an index outside 0-16. */
OVK_EXPORT char* string_from_index(int index);

/* ---- Reading ------------------------------------------------------------------------ */

OVK_EXPORT int userattr_get_by_string(LdPoolCtx* pool, const char* user, const char* name,
                                      char** value, userattr_multival* multi);
OVK_EXPORT int userattr_get_by_index(LdPoolCtx* pool, const char* user, int index, char** value,
                                     userattr_multival* multi);
OVK_EXPORT int userattr_get_multivals(LdPoolCtx* pool, const char* user, const char* name,
                                      userattr_multival* multi);
OVK_EXPORT int userattr_get_all(LdPoolCtx* pool, const char* user, userattr_result** result);
/* Borrowed from result. */
OVK_EXPORT const char* userattr_get_string(const userattr_result* result, int index);
OVK_EXPORT int userattr_get_stringlist(const userattr_result* result, int index,
                                       userattr_multival* multi);
OVK_EXPORT int userattr_attrs_is_there(const userattr_result* result);
/* names: NULL-terminated. *list receives (created when NULL) one pointer array of
 * texts per name. */
OVK_EXPORT int userattr_get_by_list(LdPoolCtx* pool, const char* uid, char** names,
                                    array_t** list);
OVK_EXPORT int userattr_in_attrval_list(const char* uid, const char* name, const char* value,
                                        int n, int* found);
OVK_EXPORT int userattr_get_cn_from_uid(const char* uid, char** cn);
OVK_EXPORT int userattr_get_cn_from_calid(const char* calid, char** cn);
OVK_EXPORT int userattr_get_default_calid_from_calid(const char* calid, char** calid_out);

/* ---- Writing ------------------------------------------------------------------------ */

OVK_EXPORT char* userattr_set_by_string(UYUserAttributes* handle, const char* uid,
                                        const char* name, const char* value);
OVK_EXPORT char* userattr_add_by_string(UYUserAttributes* handle, const char* uid,
                                        const char* name, const char* value);
OVK_EXPORT char* userattr_remove_by_string(UYUserAttributes* handle, const char* uid,
                                           const char* name, const char* value, int n);
/* 1 when the set failed, else 0. */
OVK_EXPORT int userattr_set_by_index(UYUserAttributes* handle, const char* uid, int index,
                                     const char* value);
/* names and values: pointer arrays of texts of equal length. */
OVK_EXPORT int userattr_set_by_list(UYUserAttributes* handle, const char* uid, array_t* names,
                                    array_t* values);

/* ---- Releasing ------------------------------------------------------------------------ */

OVK_EXPORT void userattr_free(char* text);
OVK_EXPORT void userattr_free_multival(userattr_multival multi);
OVK_EXPORT void userattr_free_all(userattr_result** result);
OVK_EXPORT int userattr_free_valuelist(array_t* list);

OVK_END_C

#endif
