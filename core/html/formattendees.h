/* Inviting, informing and removing attendees of the event dialog. Addresses are
 * resolved against the directory; an address that does not resolve is reported as a
 * display error of the dialog and dropped. */
#ifndef PAGEVIEW_FORMATTENDEES_H
#define PAGEVIEW_FORMATTENDEES_H

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct form_command_context;

/* Appends the attendee (taken over) to the list and resolves its calendar id. When the
 * directory replaced it by other entries (a group's members), *replaced is set and the
 * attendee is taken out and released; otherwise the lookup status is kept in it.
 * *detail as the resolution set it. Duplicates are then removed. The status. */
OVK_EXPORT int Invite_and_Append_Attendee_Helper(array_t* list, CALDB_ATTENDEE* attendee,
                                                 int* replaced, int* detail, int option,
                                                 const char* login, int resolve,
                                                 const char* domain);
/* Adds one address to the dialog's event; rsvp sets the reply-wanted flag. */
OVK_EXPORT void Core_Invite_Attendee(int slot, struct form_command_context* context,
                                     const char* address, int rsvp);
/* Adds one address to the event, reply wanted. */
OVK_EXPORT void Invite_Group_Member(int slot, CALDB_VEVENT* event, const char* address);
/* Core_Invite_Attendee for each ","-separated address, then the dialog again. 1. */
OVK_EXPORT int Mass_Attendee(int slot, struct form_command_context* context,
                             const char* addresses, int rsvp);

/* Rows "invite", "inform", "mass_invite", "mass_inform", "remove_attendee" and
 * "remove_attendee_i" of the form command table. */
OVK_EXPORT int Invite_Attendee_FormHandling_Function(int slot,
                                                     struct form_command_context* context);
OVK_EXPORT int Mass_Invite_Attendee_FormHandling_Function(int slot,
                                                          struct form_command_context* context);
OVK_EXPORT int Mass_Inform_Attendee_FormHandling_Function(int slot,
                                                          struct form_command_context* context);
OVK_EXPORT int Remove_Attendee_FormHandling_Function(int slot,
                                                     struct form_command_context* context);

OVK_END_C

#endif
