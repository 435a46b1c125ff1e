/* Storing from the edit dialogs: the event or task of the dialog (new, changed, a reply
 * or a move to another calendar) and a new calendar. */
#ifndef PAGEVIEW_FORMSTORE_H
#define PAGEVIEW_FORMSTORE_H

#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct CBUserStat;
struct form_command_context;

/* The row "myaction" = "store" of the form command table; the form result. */
OVK_EXPORT int Store_FormHandling_Function(int slot, struct form_command_context* context);
/* A component without a language gets the tag of the language id. */
OVK_EXPORT void SetComponentLanguage(CALDB_COMPONENT* component, int language_id);
/* Adds the calendar to the user's free/busy calendars ("ovkFreeBusy") when include is
 * non-zero, removes it otherwise; nothing changes when the user's attributes cannot be
 * opened. */
OVK_EXPORT void setCalFreeBusy(const char* calid, struct CBUserStat* user, int include, int slot);

OVK_END_C

#endif
