/*
 * libpersona: updates of a user's calendar lists ("ovkCalendarOwned" and
 * "ovkSubscribed", values calendar id "$" name; "ovkFreeBusy", bare calendar ids) in
 * one read-modify-write of the user's entry, and the search for calendars by their
 * owners' calendar lists.
 *
 * The search pattern is escaped by RFC 4515 before it goes into the filter, its "*"
 * included: the match modes compare it literally.
 */
#ifndef PERSONA_CALISTS_H
#define PERSONA_CALISTS_H

#include "array.h"
#include "ldappool.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* List operations. */
#define CALIST_LEAVE 0
#define CALIST_ADD 1
#define CALIST_REMOVE 2
#define CALIST_REPLACE 3

/* Search flags and match modes of ldap_pvt_searchcalprops. */
#define CALSEARCH_ID 1
#define CALSEARCH_NAME 2
#define CALSEARCH_OWNER 4
#define CALSEARCH_CONTAINS 0
#define CALSEARCH_BEGINS 1
#define CALSEARCH_ENDS 2
#define CALSEARCH_EQUALS 3

OVK_EXPORT extern const char* const pszNameAndId;
OVK_EXPORT extern const char* const pszNameOnly;
OVK_EXPORT extern const char* const pszOwner;
OVK_EXPORT extern const char* const pszOwner1;
OVK_EXPORT extern const char* const pszIdOnly;

/* 0 on success, 1 on any failure (nothing is written when a step before the commit
 * fails). The free/busy list takes CALIST_ADD and CALIST_REMOVE only. */
OVK_EXPORT int updateCalendarLists(const char* calid, const char* name, int owned_op,
                                   int subscribed_op, int freebusy_op, const char* language,
                                   const char* uid);

/* 1 when calendar ids were found: *list receives a string array of them (release with
 * strarray_free_and_destroy); else 0 and *list NULL. extra is not read. */
OVK_EXPORT int ldap_pvt_searchcalprops(LdPoolCtx* pool, const char* pattern, const char* login,
                                       int flags, int mode, void* extra, array_t** list);
OVK_EXPORT int ldap_StrFind(const char* pattern, const char* text, int mode);
OVK_EXPORT int ldap_SearchCalPropsCompare(const char* pattern, int flags, int mode,
                                          const char* calid, const char* name);
/* Reduces every run of "*" in place. */
OVK_EXPORT void replace_multistars(char* text);

OVK_END_C

#endif
