/* Small form commands of the page frame and the dialogs: logout, moving the dialog's
 * component to another calendar, and switching the tab of a dialog or the options page. */
#ifndef PAGEVIEW_FORMFRAME_H
#define PAGEVIEW_FORMFRAME_H

#include "ovk_api.h"

OVK_BEGIN_C

struct form_command_context;

/* Rows "view" = "logout", "myaction" = "change_calendar", "i_tabswitch"; the form result. */
OVK_EXPORT int Logout_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int Change_Calendar_FormHandling_Function(int slot,
                                                     struct form_command_context* context);
OVK_EXPORT int TabSwitch_FormHandling_Function(int slot, struct form_command_context* context);

OVK_END_C

#endif
