/* The new-calendar and new-group dialogs and the searches: the dialog steps (1 keeps
 * the dialog open, 0 finishes it) and their form commands. */
#ifndef PAGEVIEW_FORMDIALOGS_H
#define PAGEVIEW_FORMDIALOGS_H

#include "caldict.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct form_command_context;

/* On the page context's calendar properties: "addPerson" (a "newPerson" that
 * aclWhoChecked refuses is not added) and "deleteACE". */
OVK_EXPORT int handleNewCalDialog(_CALDICT* arguments, int slot);
/* On the page context's group: "addCalendar", "addCalendars" and "deleteCalendar". */
OVK_EXPORT int handleNewGroupDialog(_CALDICT* arguments, int slot);
/* "find" fills the request's calendar search results; "subscribe" subscribes the
 * chosen calendars, into a group when "selectedGroup" names one. */
OVK_EXPORT int handleSearchCalsDialog(_CALDICT* arguments, int slot);
/* Fills the request's component search results from the current calendars the user
 * may read; another's private components are left out and confidential ones are
 * searched without their texts. */
OVK_EXPORT int handleSearchComponentsDialog(_CALDICT* arguments, int slot);
/* On the user's group view: "include" and "exclude". */
OVK_EXPORT int handleGroupViewDialog(_CALDICT* arguments, int slot);

/* Rows "TYPE" = "new_cal", "new_group", "search_for_cals", "search_for_components",
 * "search_for_invite" and "search_for_inform"; the form result. */
OVK_EXPORT int New_Cal_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int New_Group_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int Search_Cals_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int Search_Components_FormHandling_Function(int slot,
                                                       struct form_command_context* context);
OVK_EXPORT int Search_Users_FormHandling_Function(int slot, struct form_command_context* context);

OVK_END_C

#endif
