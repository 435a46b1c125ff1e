/* Owners and access entries in the calendar dialog ("new_cal"): the form commands that
 * add and remove owners and users in the calendar properties of the page context (kept
 * until the dialog is saved), and the default entries of a user. */
#ifndef PAGEVIEW_FORMOWNERS_H
#define PAGEVIEW_FORMOWNERS_H

#include "ovk_api.h"

OVK_BEGIN_C

struct ContextInfo;
struct form_command_context;

/* 1 when the text can be the "who" of an access entry taken from a form: one identifier
 * of 1 to 128 bytes, none of them a blank, a control character, "^" or ";" (which would
 * end the entry or the list in the entries' text form); else 0. */
OVK_EXPORT int aclWhoChecked(const char* who);
/* Appends the two default entries of who (granted, empty rights: both scopes, then
 * components only) to the dialog's calendar properties; nothing for a who that
 * aclWhoChecked refuses or when there are no properties. */
OVK_EXPORT void Add_Default_ACL(const char* who, int slot);
/* Removes every access entry of the dialog's calendar properties whose who is exactly who. */
OVK_EXPORT void Remove_ACL(const char* who, int slot, struct form_command_context* context);
/* Records the unknown user name in the dialog's display errors (code 142). */
OVK_EXPORT void addInvalidUserInPrivacyListError(struct ContextInfo* page, const char* name);

/* Rows "myaction" = "add_owner", "add_user", "remove_owner", "remove_user". */
OVK_EXPORT int AddOwner_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int AddUser_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int RemoveOwner_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int RemoveUser_FormHandling_Function(int slot, struct form_command_context* context);

OVK_END_C

#endif
