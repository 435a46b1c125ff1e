/* Calendar groups from the forms: writing and deleting a stored group (one value of the
 * user's "ovkSet", the text parseGroup reads), adding and removing one calendar, and
 * the form commands of the group dialog and the group list.
 *
 * The stored text has no escaping: a display name holding "$" or ";", or a calendar id
 * holding "$" or ";", would change what the value says, so such a group is refused.
 * Writing a group rebuilds the groups of the request's user state: a CBGroup borrowed
 * from user->groups is gone after saveGroup, DelCalGroup, addCalendarToGroup and
 * removeCalendarFromGroup. */
#ifndef PAGEVIEW_FORMGROUPS_H
#define PAGEVIEW_FORMGROUPS_H

#include "ovk_api.h"

OVK_BEGIN_C

struct CBGroup;
struct CBUserStat;
struct form_command_context;

/* 1 when the group's display name and calendar ids can be stored; 0 otherwise. */
OVK_EXPORT int groupStorable(const struct CBGroup* group);
/* Writes the group's value, replacing the one stored under its display name. 0 stored;
 * -1 nothing stored (no group, a group groupStorable refuses, the user's attributes
 * could not be opened or written). */
OVK_EXPORT int saveGroup(struct CBGroup* group, struct CBUserStat* user, int slot);
/* Deletes the stored value of the group with that display name. */
OVK_EXPORT void DelCalGroup(int slot, const char* name, struct form_command_context* context);
/* Adds the calendar to the user's group named by the request argument "targetGroup". */
OVK_EXPORT void addCalendarToGroup(const char* calid, struct CBUserStat* user, int slot);
/* Removes every member with that calendar id from the group, saving it when one went. */
OVK_EXPORT void removeCalendarFromGroup(struct CBGroup* group, const char* calid,
                                        struct CBUserStat* user, int slot);

/* Rows "myaction" = "add_cal", "remove_cal", "delete_calendar_group"; the form result. */
OVK_EXPORT int CalGroups_Add_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int CalGroups_Remove_FormHandling_Function(int slot,
                                                      struct form_command_context* context);
OVK_EXPORT int DelCalGroup_FormHandling_Function(int slot, struct form_command_context* context);

OVK_END_C

#endif
