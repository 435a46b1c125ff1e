/* Small operations of the page layer: numbers from request texts, date arithmetic on
 * the layer's date-time texts (UTC YYYYMMDDTHHMMSSZ, local YYYYMMDDTHHMMSS), the time
 * zone and calendars of a page, access checks, the tidying of fetched components, the
 * time block handed to printers, and the request's error list.
 *
 * Returned texts and lists belong to the caller unless said otherwise. */
#ifndef PAGEVIEW_PAGEUTIL_H
#define PAGEVIEW_PAGEUTIL_H

#include <time.h>

#include "array.h"
#include "caldb_records.h"
#include "caldict.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct CBUserStat;
struct ContextInfo;
struct cal_comparray;

/* The time range of a page. */
typedef struct TimeDateInfo {
  time_t now;
  char startUtc[256];
  char endUtc[256];
  char startLocal[256];
  char endLocal[256];
} TimeDateInfo;

/* One entry of the request's error list, newest first. */
typedef struct CBError {
  char* type;             /* owned, may be NULL */
  _CALDICT* attributes;   /* owned, values owned, may be NULL */
  struct CBError* next;   /* owned: the entry added before this one */
} CBError;

/* The decimal value of an optional "-" and digits only; fallback for NULL, empty or
 * anything else. */
OVK_EXPORT int safe_atoi(const char* text, int fallback);
/* Every "~" becomes a blank, in place. */
OVK_EXPORT void html_decode(char* text);

/* 0 and *end = start + the duration, or 1 (and *end = start) for hours outside 0-24,
 * minutes outside 0-60 or more than a day in all. */
OVK_EXPORT int addDurationToTime(time_t start, const char* hours, const char* minutes,
                                 time_t* end);
/* Hours and minutes of end - start, "%.2d"; each buffer holds at least 12 bytes. */
OVK_EXPORT void getDurationFromTime(time_t start, time_t end, char* hours, char* minutes);
/* Moves a date or date-time text (buffer of 17 bytes) to the next day, in place. */
OVK_EXPORT void calculateNextDay(char* date);
/* 23:59:59 in the second zone of the date the due time has in the first zone; the due
 * time unchanged when a zone is NULL. */
OVK_EXPORT time_t getCorrectedDtDue(time_t due, const char* first_tzid, const char* second_tzid);
/* 00:00:00 in the zone of the date the time has in the zone. */
OVK_EXPORT time_t getBeginningOfLocalDay(time_t t, const char* tzid);
OVK_EXPORT void fill_timeblock_from_ci(TimeDateInfo* block, struct ContextInfo* context);

/* The zone the request's page shows times in; never NULL. */
OVK_EXPORT char* getTimezone(int slot);
/* The time-zone chooser's tab: 2 Africa, Europe; 3 Asia, Australia, Pacific; else 1. */
OVK_EXPORT int getTimezoneTab(int slot);
/* The calendar ids the page shows (free with array_free_and_destroy); sets
 * user->currentCalCount. */
OVK_EXPORT array_t* getCurrCalids(struct CBUserStat* user);

/* 1 when the user holds the rights (ACL_RIGHT_*) on the calendar's components (scope
 * 0) or properties (scope 1), else 0. */
OVK_EXPORT int checkAccess(const char* calid, struct CBUserStat* user, int rights,
                           const char* tzid);
OVK_EXPORT int checkCalpropsAccess(CALDB_CALPROPS* props, struct CBUserStat* user, int rights);
OVK_EXPORT int checkCalcomponentsAccess(CALDB_CALPROPS* props, struct CBUserStat* user,
                                        int rights);

/* A new list of new lists, one per series; the events stay the caller's. NULL when the
 * list cannot be made. */
OVK_EXPORT array_t* compressEvents(array_t* events);
/* Frees the second and later copies of one event in the container's events. */
OVK_EXPORT void sortOutSameComponent(struct cal_comparray** container, struct CBUserStat* user);
/* array_locate's comparison of two texts, NULL first. */
OVK_EXPORT int stringLocate(const void* a, const void* b);

/* Pushes a new error (copies of type and of the complete pairs of attributes). */
OVK_EXPORT void addError(struct CBUserStat* user, const char* type, _CALDICT* attributes);
OVK_EXPORT void delete_Errors(CBError* list);

OVK_END_C

#endif
