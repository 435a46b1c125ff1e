/*
 * libcommonops: access-control entries and the access check.
 *
 * An entry (CALDB_ACE, caldb_records.h) reads who^what^rights^grant in text form: who
 * is a user id, "@domain", "@@p" (primary owner), "@@o" (an owner), "@@n" (not an
 * owner), "@@d" (the calendar's domain), "@" (everybody) or any other literal; what is
 * a (all), c (components) or p (calendar properties); rights are letters of the rights
 * below; grant is g or d (deny). A list is entries joined by ";" and is an array_t of
 * CALDB_ACE pointers.
 *
 * Conventions: strings are NUL-terminated; records, lists and strings handed out
 * belong to the caller (free with acl_free_ace / acl_misc_FreeACEList / free()).
 * Everything is re-entrant; acl_init binds the access-control plug-in once during
 * start-up, before any check runs.
 */
#ifndef COMMONOPS_CALACL_H
#define COMMONOPS_CALACL_H

#include <stdint.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct ovkDomain;

/* Flag bits of CALDB_ACE. */
#define ACL_ACE_GRANT 0x80u
#define ACL_ACE_COMPONENTS 0x40u
#define ACL_ACE_CALPROPS 0x20u

/* Rights (masks are unsigned 32-bit). Letters in written order: r l w d s f z e i c. */
#define ACL_RIGHT_READ 1u
#define ACL_RIGHT_WRITE 2u
#define ACL_RIGHT_DELETE 4u
#define ACL_RIGHT_SCHEDULE 8u
#define ACL_RIGHT_FREEBUSY 16u
#define ACL_RIGHT_SELFADMIN 32u
#define ACL_RIGHT_AOB_REPLY 64u
#define ACL_RIGHT_AOB_INVITE 128u
#define ACL_RIGHT_AOB_CANCEL 256u
#define ACL_RIGHT_LOOKUP 512u

/* Scope of a request. */
#define ACL_SCOPE_COMPONENTS 0
#define ACL_SCOPE_CALPROPS 1
#define ACL_SCOPE_BOTH 2

/* Results of the checks. */
#define ACL_ACCESS_GRANTED 0
#define ACL_ACCESS_DENIED 28
#define ACL_ACCESS_DISABLED 34
#define ACL_ACCESS_NOCALPROPS 53

/* Results of acl_checkadmin_rights. */
#define ACL_ADMIN_YES 100
#define ACL_ADMIN_NO 101

/* ---- Rights and scopes ------------------------------------------------------- */

/* 1 when mask and bit share a set bit, else 0; the getters test one right each. */
OVK_EXPORT int acl_misc_getACEState(uint32_t mask, uint32_t bit);
OVK_EXPORT int acl_misc_getReadACEState(uint32_t mask);
OVK_EXPORT int acl_misc_getLookupACEState(uint32_t mask);
OVK_EXPORT int acl_misc_getWriteACEState(uint32_t mask);
OVK_EXPORT int acl_misc_getDeleteACEState(uint32_t mask);
OVK_EXPORT int acl_misc_getScheduleACEState(uint32_t mask);
OVK_EXPORT int acl_misc_getFreebusyACEState(uint32_t mask);
OVK_EXPORT int acl_misc_getSelfAdminACEState(uint32_t mask);
OVK_EXPORT int acl_misc_getAOBReplyACEState(uint32_t mask);
OVK_EXPORT int acl_misc_getAOBInviteACEState(uint32_t mask);
OVK_EXPORT int acl_misc_getAOBCancelACEState(uint32_t mask);
/* The entry's scope code: 2 for both scopes or neither, 0 components, 1 calendar
 * properties. */
OVK_EXPORT int acl_misc_getACEWhatFlags(const CALDB_ACE* ace);

/* ---- Entries and lists -------------------------------------------------------- */

/* A new entry with the three flag bits (non-zero sets) and copies of who and rights
 * (NULL stored as ""); NULL when memory runs out. */
OVK_EXPORT CALDB_ACE* acl_caldb_ace_NEW(int grant, int components, int calprops, const char* who,
                                        const char* rights);
/* Parses one entry into *ace, which must hold NULL (a NULL text or out-pointer, or a
 * *ace already set: 0 and nothing done). 1 for invalid text (*ace stays NULL). */
OVK_EXPORT int acl_create_ace(const char* text, CALDB_ACE** ace);
/* *list (which must hold NULL) receives a list of every entry of texts (a string
 * array) that parses; the others are dropped. */
OVK_EXPORT void acl_create_ace_list(const array_t* texts, array_t** list);
/* *text receives the entry's text form. 1 (and *text NULL) for a NULL entry, 1 for a
 * NULL out-pointer, else 0 (*text NULL when memory runs out). */
OVK_EXPORT int acl_ACE_to_string(const CALDB_ACE* ace, char** text);
/* Frees a list already in *list and parses text (entries joined by ";") into a new
 * one. 1 for a NULL text or out-pointer, else 0. */
OVK_EXPORT int acl_misc_reset_ACL(const char* text, array_t** list);
/* The list parsed from text; NULL for NULL text or when nothing could be split. */
OVK_EXPORT array_t* acl_get_ace_list_from_string(const char* text);
/* Deep copies. 1 for a NULL out-pointer, 2 for a NULL source, else 0. */
OVK_EXPORT int acl_caldb_ace_COPY(const CALDB_ACE* ace, CALDB_ACE** copy);
OVK_EXPORT int acl_caldb_ace_COPY_LIST(const array_t* list, array_t** copy);
/* Frees every entry and the list, *list becomes NULL: 0; 1 for a NULL address, 2 when
 * it holds NULL. */
OVK_EXPORT int acl_misc_FreeACEList(array_t** list);
OVK_EXPORT void acl_free_ace(CALDB_ACE** ace);
OVK_EXPORT void acl_free_ace_list(array_t** list);
/* *result receives copies of the entries of list whose who equals who exactly and
 * that apply to components (kind 0), calendar properties (kind 1) or both (other
 * kinds). 1 for a NULL out-pointer, 2 for a NULL who, 3 when the result list cannot
 * be made, else 0. */
OVK_EXPORT int acl_misc_getACLListContainingWho(const char* who, int kind, const array_t* list,
                                                array_t** result);
/* *list receives the entries of a legacy permission byte (read class in the high four
 * bits, write class in the low four; private 0, public 1, domain 2, control 3, primary
 * 4), or NULL when the list cannot be made. Always 0. */
OVK_EXPORT int acl_misc_read_write_bits_to_acl(const uint8_t* permission_byte, array_t** list);

/* ---- Commands ---------------------------------------------------------------- */

/* ORs the rights of command 0-19 into *mask and sets *scope; other commands or a NULL
 * pointer change nothing. */
OVK_EXPORT void acl_misc_get_flags(int command, uint32_t* mask, int* scope);
/* 1 when granted holds what command needs, else 0 (0 for commands outside 0-19). */
OVK_EXPORT int acl_misc_compare_flags(int command, uint32_t granted);

/* ---- Checks --------------------------------------------------------------------- */

/* Binds the first loaded access-control plug-in (type 8), if any. */
OVK_EXPORT void acl_init(void);
/* The full check: ACL_ACCESS_GRANTED, _DENIED, _DISABLED or _NOCALPROPS. extra: a
 * string array of further identities of the caller, or NULL. admin_override: the caller
 * is an administrator who may override access control; it reaches only calendars of
 * the caller's own domain (the site administrator reaches every calendar). */
OVK_EXPORT int acl_checkaccess(const CALDB_CALPROPS* calprops, const char* login,
                               const array_t* extra, uint32_t mask, int scope, int admin_override);
OVK_EXPORT int acl_checkaccess_command(const CALDB_CALPROPS* calprops, const char* login,
                                       const array_t* extra, int command, int admin_override);
/* 1 when the command is allowed: the site administrator, an administrator of the
 * calendar's domain, or the entry list. */
OVK_EXPORT int acl_misc_checkaccess_command(const CALDB_CALPROPS* calprops, const char* login,
                                            const array_t* extra, int command);
/* The granted part of mask by the entry list alone (with the cross-domain rule and
 * the primary-owner rule). */
OVK_EXPORT uint32_t acl_misc_checkACL(const CALDB_CALPROPS* calprops, const char* login,
                                      const array_t* extra, uint32_t mask, int scope);
/* 1 when login may reach a calendar of domain, else 0. Under the "primary" domain
 * scope only the site administrator reaches calendars of another domain. */
OVK_EXPORT int ovkDomain_allowAccess(const char* login, int command, uint32_t mask, int scope,
                                     struct ovkDomain* domain);
/* 1 when the entries of acl_text grant what is asked (mask, or command when mask is
 * 0), else 0. owners: a string array or NULL. */
OVK_EXPORT int acl_check_access_string(const char* login, int command, uint32_t mask, int scope,
                                       const char* primary_owner, const char* domain_name,
                                       const array_t* owners, const char* acl_text);
/* The who list of a check against a domain: a new string array, or NULL with *error
 * 101 (NULL login or domain name, or a login id that does not parse). */
OVK_EXPORT array_t* acl_setup_who_array(const char* login, const char* domain_name,
                                        const char* primary_owner, const array_t* owners,
                                        int* error);
/* ACL_ADMIN_YES when login is the site administrator or an administrator of
 * domain_name, else ACL_ADMIN_NO. */
OVK_EXPORT int acl_checkadmin_rights(const char* login, const char* domain_name);

OVK_END_C

#endif
