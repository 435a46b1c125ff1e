/*
 * libpersona: directory lookups of users, groups and resources. A request is a simple
 * URL (kind uid, cn, gid, res, mailto, memberurl, uniquemember, mail or calid, and a
 * value); each kind has a filter template (configuration, with the built-in defaults
 * below); the value is substituted into the template; the search runs in the domains
 * the requesting login may look up; every entry found becomes a qualified-calendar
 * record (cal_qclstruct), and groups met by a calendar-id lookup expand into their
 * members.
 *
 * Values in filters. Every value is escaped for LDAP filters before it is substituted.
 * Only the user search (userattr_get_user_search), the explicit search a user types,
 * keeps the wildcards "*" of its value, and only when the value without them has at
 * least the minimum wildcard size (local.lookupldap.search.minwildcardsize, default
 * iDefWildcardSize) characters; a shorter value's "*" are matched literally. Every
 * other lookup (calendar ids, attendee and organizer addresses, group members) escapes
 * "*" too (RFC 4515), so an address such as mailto:* matches no one but an entry
 * holding that very text.
 *
 * Templates: %s the escaped value, %o the escaped value without its wildcards, %h the
 * escaped second value (the local part of a mail address), %w the value under the
 * wildcard rule: substring match "*v*" when it has at least m characters, prefix match
 * "v*" with m-1, exact match otherwise. Runs of "*" are reduced to one. A filter longer
 * than 1023 characters is refused as a bad request.
 *
 * Return codes (the out-parameter return_code): 0 found, 1 no such object, no base DN
 * or a domain that may not be searched, 2 nothing found.
 *
 * Records, lists and filters handed out are new and belong to the caller; record lists
 * are released with cal_qclstruct_FreeList, string arrays with
 * strarray_free_and_destroy. The template variables are read-only. Each call works on
 * its own data; the pools lock for themselves.
 */
#ifndef PERSONA_USERLOOKUP_H
#define PERSONA_USERLOOKUP_H

#include <ldap.h>

#include "array.h"
#include "ldappool.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Templates ------------------------------------------------------------------ */

OVK_EXPORT extern const char* const pkDefaultLookupQueryStrUIDSearch;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrCNSearch;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrCNSearch_Sub;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrGIDSearch;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrResSearch;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrResUGLDAPSearch;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrMailtoInDomainSearch;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrMailtoOutDomainSearch;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrUIDDirect;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrCalidDirect;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrCNDirect;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrMailtoCalidSearch;
OVK_EXPORT extern const char* const pkDefaultLookupQueryStrUseridCalidSearch;
OVK_EXPORT extern const int iDefWildcardSize;

/* ---- Distribution lists (group expansion) ---------------------------------------- */

/* One per top-level lookup, shared by its nested lookups. */
typedef struct DistListInfo {
  array_t* seen; /* DNs (new texts) of the entries converted so far; NULL: expansion off */
  int expand;    /* 1 when expansion is on */
  int depth;     /* 0 at the top level, one more per group being expanded */
  int maximum;   /* calstore.group.attendee.maxsize: 0 no limit, < 0 never expand */
} DistListInfo;

/* Per entry converted. */
typedef struct DistListLocal {
  int depth;
  int maximum;
  int taken;   /* member records taken for the entry */
  int base;    /* records in the list when the entry's conversion began */
  int refused; /* member records refused because of the maximum */
  int empty;   /* member lookups that returned nothing */
  int nested;  /* 1 when the lookup expands */
} DistListLocal;

/* 0, 1 for no record, 2 when the seen list cannot be made. mode 1 switches expansion
 * on. */
OVK_EXPORT int userattr_initDistListInfo(DistListInfo* info, int mode);
OVK_EXPORT int userattr_clearDistListInfo(DistListInfo* info);
/* 0 new entry (or nothing to do), 101 no DN, 102 already seen (DNs compared ignoring
 * case). */
OVK_EXPORT int dlist_addEntryToList(LDAPMessage* entry, DistListInfo* info);
OVK_EXPORT int dlist_incrementDepth(DistListInfo* info);
OVK_EXPORT int dlist_decrementDepth(DistListInfo* info);
OVK_EXPORT int dlist_getDepth(DistListInfo* info);
OVK_EXPORT int dlistLocal_init(DistListLocal* local, DistListInfo* info, array_t* records);
OVK_EXPORT int dlistLocal_processNested(DistListLocal* local);
OVK_EXPORT int dlistLocal_canExpand(DistListLocal* local, int n);
OVK_EXPORT int dlistLocal_canAddGroup(DistListLocal* local, array_t* records);
OVK_EXPORT int dlistLocal_cleanAttendeeList(DistListLocal* local, array_t* records);

/* ---- Filter substitution ---------------------------------------------------------- */

/* Substitutes value (and second_value for %h) into tmpl with minimum wildcard size m;
 * the value's own wildcards are kept when it has at least m characters without them.
 * 0 with *filter a new text, 1 for a missing argument or an empty %o. */
OVK_EXPORT int lookup_helper_replace_string(const char* tmpl, const char* value,
                                            const char* second_value, char** filter, int m);
/* The common-name search of several words (a string array): each word usable under
 * sub_template joined into the %s of tmpl. 0, or 1 when no word was used. */
OVK_EXPORT int lookup_helper_replace_strings(const char* tmpl, const char* sub_template,
                                             array_t* words, char** filter, int m);
/* "(" ")" "\" escaped as \28 \29 \5c into a new *escaped; 0 (1 for a missing
 * argument or no memory). */
OVK_EXPORT int lookup_helper_replace_specialchars(const char* text, char** escaped);
/* Copies text without its "*" into out (room for strlen(text) + 1 bytes). */
OVK_EXPORT void lookup_helper_remove_wildcards(const char* text, char* out);
/* Reduces every run of "*" in place. */
OVK_EXPORT void lookup_helper_replace_multistars(char* text);
OVK_EXPORT int lookup_helper_numberOfPercentStr(const char* text, const char* placeholder);
/* value "@" domain when mode is on, a domain is given and value has no "@"; else a
 * copy of value. */
OVK_EXPORT char* allocateFilterValWithDomainNameIfNecessary(int mode, const char* domain,
                                                            const char* value);
/* 1 when the address may be searched in domain's hosted-domain mode, else 0. */
OVK_EXPORT int lookup_helper_isAllowableDomainToSearchOn(int mode, const char* domain,
                                                         const char* address);

/* ---- Entries to records --------------------------------------------------------------- */

/* Converts one entry into records appended to records; domain_name qualifies user ids;
 * info (may be NULL) expands groups. 0, 100/101 from the group bookkeeping, or an LDAP
 * result. */
OVK_EXPORT int userattr_get_vals(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool,
                                 LDAPMessage* entry, array_t* records, long* return_code,
                                 int* is_group, const char* domain_name, DistListInfo* info);
/* Converts every entry of a search result. 0; else, unless keep_list, *records is
 * released and set to NULL, and the LDAP result or the conversion's result is given. */
OVK_EXPORT int userattr_return_vals(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool,
                                    LDAPMessage* result, array_t** records, long* return_code,
                                    int* is_group, const char* domain_name, DistListInfo* info,
                                    int keep_list);

/* ---- Lookups ---------------------------------------------------------------------------- */

/* The user search of the directory search page. Returns 0, 1 (no base DN), 2 (bad
 * request, or the last search gave no result), 3 (kind not handled), 87 (no usable
 * word of a common-name search), or an LDAP result code. */
OVK_EXPORT int userattr_get_user_search(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool,
                                        const char* login, const char* url, array_t** records,
                                        long* return_code, int* is_group, const char* domain,
                                        int max_size);
/* The calendar-id lookup with group expansion as list_info says. attributes:
 * NULL-terminated, NULL for the default twelve. return_code is not cleared here. */
OVK_EXPORT int userattr_get_calids(LdPoolCtx* lookup_pool, LdPoolCtx* admin_pool,
                                   LdPoolCtx* mail_pool, const char* login, const char* url,
                                   array_t** records, long* return_code, int* is_group,
                                   const char* domain, DistListInfo* list_info,
                                   char** attributes);
/* The lists (string arrays) are created when they hold NULL; cns and mails may be
 * NULL when not wanted. The lookup's return code. */
OVK_EXPORT int userattr_search_calids_with_uid(const char* uid, array_t** calids, array_t** cns,
                                               array_t** mails, int* is_group,
                                               const char* login);
OVK_EXPORT int userattr_search_calids_with_mail(const char* address, const char* login,
                                                array_t** calids, array_t** cns,
                                                array_t** mails, int* is_group);
/* A bulk run of this thread (an import) keeps the answers of the two searches above
 * and of the two mail searches below (by lookup and login, a mail address in any case,
 * a failure as the failure) and gives them again: 1 starts keeping (anew), 0 ends it
 * and frees what was kept. */
OVK_EXPORT void userattr_run_cache(int on);
OVK_EXPORT int userattr_search_mail_with_calid(const char* calid, array_t** mails,
                                               const char* login);
OVK_EXPORT int userattr_search_mail_with_uid(const char* uid, array_t** mails, const char* login);
/* 0 when the return code is 0 or 1, else it; *calid receives a new text when one was
 * found. */
OVK_EXPORT int userattr_get_default_calid_from_mailto(const char* address, const char* login,
                                                      char** calid);
/* The number of elements; *calid receives a copy of the first. */
OVK_EXPORT int userattr_get_first_calid(array_t* list, char** calid);
OVK_EXPORT int userattr_get_default_mail_from_calid(const char* calid, char** mail,
                                                    const char* login);
/* The part before the first ":", or a copy of the whole id; NULL for NULL. */
OVK_EXPORT char* userattr_get_calid_from_calid_with_suffix(const char* calid);

OVK_END_C

#endif
