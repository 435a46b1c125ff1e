/* The event or task of an editor page, built from the request: the dates of the form
 * fields, the e-mail alarm of the reminder dialog or of the hidden alarm fields, the
 * user's default alarm, and the expansion of the whole component into the page
 * context.
 *
 * Times are seconds since 1970; a zone is a time-zone id. Alarm recipients are mail
 * addresses (an optional "mailto:", a local part, "@", a domain of letters, digits,
 * "-" and "."): any other text is dropped, and only the user's own address and the
 * addresses of the component's attendees receive mail. */
#ifndef PAGEVIEW_FORMEXPAND_H
#define PAGEVIEW_FORMEXPAND_H

#include <time.h>

#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct CBUserStat;
struct form_command_context;

/* The time of the year, month, day, hour, minute and afternoon fields (12-hour clock
 * unless the preference "uyClock" is "24") as local time of the zone. 0, or non-zero
 * when the text does not convert (*t unchanged). */
OVK_EXPORT int html_BuildDateFromForm(struct CBUserStat* user, time_t* t, const char* year,
                                      const char* month, const char* day, const char* hour,
                                      const char* minute, const char* pm, const char* tzid,
                                      int slot);
/* The form's date at the wall-clock time `base` has in the zone. */
OVK_EXPORT int html_BuildDateFromFormNoTime(struct CBUserStat* user, time_t* t, time_t base,
                                            const char* year, const char* month,
                                            const char* day, const char* tzid, int slot);
/* Local noon of the form's date; 0, or 1 when it does not convert. */
OVK_EXPORT int html_BuildAllDayDateFromForm(struct CBUserStat* user, time_t* t,
                                            const char* year, const char* month,
                                            const char* day, const char* tzid);

/* The e-mail alarm of the reminder dialog ("Remind", "Others", ...): 0, -1 (offset not
 * a number or fixed trigger not a time; the latter records "INVALID_STARTDATETIME"),
 * -2 (unknown unit), -3 (task without due time). */
OVK_EXPORT int html_NewAlarm(int slot, struct CBUserStat* user, CALDB_COMPONENT* component);
/* The e-mail alarm of the hidden "e_alarm_" fields (or of the reminder dialog when
 * "Others" is given). */
OVK_EXPORT void expand_alarms(CALDB_COMPONENT* component, int slot);
/* The user's default alarm ("uyDefaultAlarmEmail", "uyDefaultAlarmStart" P<n>M|H|D): 0,
 * -1 (no default), -2 (offset text not of that form), -3 (no start or due time). */
OVK_EXPORT int NewAlarmFromPref(int slot, CALDB_COMPONENT* component);

/* The edited event or task of the request into the page context's event or task list
 * (its last element); the form context may be NULL. */
OVK_EXPORT void html_expand_event(struct form_command_context* context, int slot);
OVK_EXPORT void html_expand_task(struct form_command_context* context, int slot);
/* The component the request names, or a new default one, into the page context. */
OVK_EXPORT void html_default_event(int slot);
OVK_EXPORT void html_default_task(int slot);
/* Fetches the event (is_event 1) or task (0) named by "uid"/"e_uid", "rid"/"e_rid",
 * "tzid" and "calid" and hands it to html_expand_event_or_task_byid. 0. */
OVK_EXPORT int html_event_or_task_byid(int slot, int is_event);
/* A copy of the first fetched event (task) appended to the page context's list. */
OVK_EXPORT void html_expand_event_or_task_byid(int slot, int is_event);
/* The hidden fields common to events and tasks ("e_Calid", "e_Summary", ...). */
OVK_EXPORT void expand_local_component(CALDB_COMPONENT* component,
                                       struct form_command_context* context, int slot);

OVK_END_C

#endif
