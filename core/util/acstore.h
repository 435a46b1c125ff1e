/*
 * libcommonops: the session access store, the per-session record that every calendar
 * operation on a user's behalf receives: the user, the default calendar and its
 * calendar properties, the language, the administrator flags and three preference
 * records read from the directory.
 *
 * Conventions: every string member is an owned heap copy or NULL. A multi-valued
 * attribute result ("multival") is a NULL-terminated list of rows, each row a
 * NULL-terminated list of strings; the setters use its first row and copy it. A store
 * belongs to one session: nothing here takes a lock.
 */
#ifndef COMMONOPS_ACSTORE_H
#define COMMONOPS_ACSTORE_H

#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* User preferences. Entries of the subscribed and free/busy lists are calendar ids or
 * a calendar id, "$" and a display name. Arrays are NULL-terminated. */
typedef struct OVKUserPrefs {
  char* timezone;   /* ovkTimezone */
  char* defaultset; /* ovkDefaultSet */
  char* firstday;   /* ovkFirstDay */
  char** sets;      /* ovkSet */
  char** subscribed; /* ovkSubscribed */
  char** freebusy;  /* ovkFreeBusy */
} OVKUserPrefs;

typedef struct ACCBUserAppearance {
  char* toolText;
  char* toolImage;
  char* colorSet;
  char* fontFace;
  char* fontSizeDelta;
} ACCBUserAppearance;

typedef struct ACCBUserSettings {
  char* unnamed1;
  char* defaultView;
  char* dateOrder;
  char* dateSeparator;
  char* clock;
  char* dayHead;
  char* dayTail;
  char* interval;
  char* unnamed2;
  char* defaultAlarmStart;
  char* defaultAlarmEmail;
  char* notifyEnable;
  char* notifyEmail;
  char* singleCalendarTZID;
  char* excludeSatSun;
  char* groupInviteAll;
  char* allCalendarTZIDs;
  char* timeZone;
} ACCBUserSettings;

typedef struct ac_store {
  CALDB_CALPROPS* calprops; /* of the default calendar; filled by the session code */
  char* userid;
  char* defaultcalid;
  char* mail;
  int languageid;
  char* givenname;
  char* surname;
  OVKUserPrefs* uprefs;
  ACCBUserAppearance* appearance;
  ACCBUserSettings* settings;
  int adminflag;     /* the calendar master of the user's domain */
  int siteadminflag; /* the site administrator */
  char* domain;
} ac_store;

/* A zero-filled store filled as acstore_renew fills it; NULL when memory runs out.
 * Release with acstore_delete. */
OVK_EXPORT ac_store* acstore_new(const char* user_id, const char* default_calid, int language_id,
                                 const char* mail, const char* given_name, const char* surname,
                                 int admin_flag, const char* domain);
/* Replaces the six strings (NULL leaves a member NULL), sets language and the
 * administrator flag and frees the three preference records; the calendar properties
 * and the site-administrator flag stay. Returns store. */
OVK_EXPORT ac_store* acstore_renew(const char* user_id, const char* default_calid,
                                   int language_id, const char* mail, const char* given_name,
                                   const char* surname, int admin_flag, const char* domain,
                                   ac_store* store);
/* Frees the calendar properties (caldb_FreeCalProps), the strings, the preference
 * records and the store; NULL is ignored. 0. */
OVK_EXPORT int acstore_delete(ac_store* store);

/* Create the record when the store has none and replace its members with copies;
 * return store. A NULL store, or a record that cannot be created, changes nothing.
 * The subscribed and free/busy lists get the default calendar appended when the
 * domain preferences subIncludeDefCal and fbIncludeDefCal (default on) ask for it. */
OVK_EXPORT ac_store* acstore_set_uprefs(ac_store* store, const char* time_zone,
                                        const char* default_set, const char* first_day,
                                        char*** sets, char*** subscribed, char*** freebusy);
OVK_EXPORT ac_store* acstore_set_userAppearance(ac_store* store, const char* tool_text,
                                                const char* tool_image, const char* color_set,
                                                const char* font_face,
                                                const char* font_size_delta);
OVK_EXPORT ac_store* acstore_set_userSettings(
    ac_store* store, const char* unnamed1, const char* default_view, const char* date_order,
    const char* date_separator, const char* clock, const char* day_head, const char* day_tail,
    const char* interval, const char* unnamed2, const char* default_alarm_start,
    const char* default_alarm_email, const char* notify_enable, const char* notify_email,
    const char* single_calendar_tzid, const char* exclude_sat_sun, const char* group_invite_all,
    const char* all_calendar_tzids, const char* time_zone);

/* Free the record and set the holder to NULL: 0; 1 for a NULL address, 2 when it
 * holds NULL. */
OVK_EXPORT int free_e_OVKUserPrefs(OVKUserPrefs** record);
OVK_EXPORT int free_e_ACCBUserAppearance(ACCBUserAppearance** record);
OVK_EXPORT int free_e_ACCBUserSettings(ACCBUserSettings** record);

/* 1 when an entry of the first row of list equals calid or begins with calid and
 * "$", else 0. */
OVK_EXPORT int isInSubscribedList(char*** list, const char* calid);
/* 1 when an entry of the first row of list equals calid exactly, else 0. */
OVK_EXPORT int isInFreebusyList(char*** list, const char* calid);
/* Replaces *array: copies of the first row of list followed by a copy of extra (when
 * given); NULL when both are NULL. */
OVK_EXPORT void set_uprefs_array(char*** array, char*** list, const char* extra);

OVK_END_C

#endif
