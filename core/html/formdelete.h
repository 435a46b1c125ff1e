/* Deleting from the dialogs (a component, a calendar, a calendar group), unsubscribing
 * the checked calendars of the calendar list, and deleting a calendar the user owns. */
#ifndef PAGEVIEW_FORMDELETE_H
#define PAGEVIEW_FORMDELETE_H

#include "acstore.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct form_command_context;

/* Rows "myaction" = "delete" and "unsubscribe"; the form result. */
OVK_EXPORT int Delete_FormHandling_Function(int slot, struct form_command_context* context);
OVK_EXPORT int Unsubscribe_FormHandling_Function(int slot, struct form_command_context* context);
/* Deletes the calendar when it is not the user's default calendar and the user is its
 * primary owner. 0. */
OVK_EXPORT int deleteCalendarFromDBIfPossible(ac_store* store, const char* calid);

OVK_END_C

#endif
