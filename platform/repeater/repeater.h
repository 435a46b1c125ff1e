/*
 * librepeater: recurrence expansion, time-zone objects and date-time texts, on
 * libical (recurrence rules) and ICU (zones).
 *
 * Conventions:
 * - Strings are NUL-terminated ASCII. Date-time texts have the ISO 8601 basic forms
 *   "YYYYMMDD" (date), "YYYYMMDDTHHMMSS" (wall-clock time) and "YYYYMMDDTHHMMSSZ"
 *   (UTC); the ninth character of a date-time is not examined.
 * - A time-zone object ("zone") is an icu::TimeZone* created with new, seen from C as
 *   void*. The creators below hand it to the caller, who owns it and releases it with
 *   delete (CAL_VTIMEZONE_FREE does). A zone is only read by this library.
 * - Wall-clock times that fall into a daylight-saving gap are read with the offset in
 *   force before the gap (02:30 on the spring-forward night is 03:30 daylight time);
 *   wall-clock times that occur twice are read as the first one (daylight time), as
 *   RFC 5545 (3.3.5) reads them.
 * - Times are UTC seconds (time_t); month numbers in zone rules and in datetime_get
 *   are 0-11, weekdays 1 (Sunday) to 7 (Saturday).
 * - Returned char* are new heap strings the caller frees with free().
 * - Everything is thread-safe; recurrence_init and recurrence_uninit run during
 *   single-threaded start-up and shutdown.
 */
#ifndef REPEATER_H
#define REPEATER_H

#include <stdint.h>
#include <time.h>

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Library start and end --------------------------------------------- */

/* Starts the library; tzlist (the caller's time-zone table, may be NULL) is recorded
 * only. 0, or 1 when ICU's data cannot be loaded. */
OVK_EXPORT int recurrence_init(void* tzlist);
/* Ends the library; 0. */
OVK_EXPORT int recurrence_uninit(void);

/* ---- Recurrence expansion ---------------------------------------------- */

/* Result codes of recurrence_GenerateDates. */
#define RECURRENCE_OK 0
#define RECURRENCE_BADARGS 1  /* NULL dates array; nothing generated */
#define RECURRENCE_BADTEXT 2  /* a rule or date text was skipped; the rest generated */
#define RECURRENCE_NOMEMORY 3 /* out of memory; the dates appended so far stay */
#define RECURRENCE_NOINSTANCE 4 /* an RRULE gave no instance within the work bound; nothing
                                   generated */

/* Appends to dates the start times of the occurrences of a recurring component, in
 * ascending order, at most bound of them (none for bound < 1):
 *   the start itself when include_start is non-zero,
 *   + the instances of every RRULE text in rrules (iCalendar recurrence rules, as
 *     "FREQ=WEEKLY;COUNT=4;BYDAY=MO,WE"), counted from start,
 *   + every RDATE text in rdates (a date-time, a date, or a period "start/end" or
 *     "start/duration" of which the start is taken),
 *   - the instances of every EXRULE text in exrules, counted from start,
 *   - every EXDATE text in exdates;
 * a time produced twice appears once. Rules are evaluated on the wall clock of zone
 * (UTC for a NULL zone), so a daily 09:00 stays 09:00 across daylight-saving
 * changes; a rule's UNTIL in UTC ("Z") is compared in UTC, a wall-clock UNTIL on
 * the zone's wall clock, a date UNTIL includes that whole day. With include_start,
 * the start is the first of a rule's COUNT occurrences whether or not the rule
 * produces it (RFC 5545); without, COUNT counts the rule's own instances. BYWEEKNO
 * counts weeks as RFC 5545 does, from WKST. Wall-clock RDATE and EXDATE texts are
 * read in zone; a date RDATE is that day at the start's wall-clock time; a date
 * EXDATE removes every occurrence on that day. Any list may be NULL.
 * Every element appended is a new time_t allocated with malloc (release each with
 * free, e.g. array_free_element). The work is bounded: libical examines at most
 * 100,000 candidate times per expansion, shared by its RRULE and EXRULE texts, so a
 * rule is searched that many of its periods (seconds for FREQ=SECONDLY, days for
 * DAILY, ...) past the start; instances beyond are left out, and an RRULE that gives
 * none within its share, and would not have ended by its own COUNT or UNTIL, makes
 * the result RECURRENCE_NOINSTANCE. Result: one of the RECURRENCE_ codes. */
OVK_EXPORT int recurrence_GenerateDates(time_t start, const array_t* rrules,
                                        const array_t* rdates, const array_t* exrules,
                                        const array_t* exdates, int bound, array_t* dates,
                                        const void* zone, int include_start);

/* ---- Time-zone objects -------------------------------------------------- */

/* A zone with a yearly daylight-saving rule (an icu::SimpleTimeZone): standard
 * offset raw_offset and daylight saving savings, both in milliseconds; daylight time
 * begins in start_month (0-11) on week start_week of the month (1-5, or -1 to -5
 * counted from the end) on weekday start_day (1-7), at start_time milliseconds past
 * midnight of the wall clock in force before the change, and ends by the end_ values
 * likewise. A week of 6-31 with a weekday means the day of the month on or after
 * which the weekday falls (week 8, Sunday: the first Sunday on or after the 8th);
 * a start or end week of 0 means no daylight-saving time (a rule the parser reset);
 * other values are read as ICU's SimpleTimeZone reads them. NULL for a NULL tzid,
 * rules ICU refuses, or out of memory. Caller owns; release with delete. */
OVK_EXPORT void* timezone_CreateSimpleTimeZone(int32_t raw_offset, const char* tzid,
                                               int8_t start_month, int8_t start_week,
                                               int8_t start_day, int32_t start_time,
                                               int8_t end_month, int8_t end_week,
                                               int8_t end_day, int32_t end_time,
                                               int32_t savings);
/* A zone with the fixed offset raw_offset (milliseconds east of UTC) and no
 * daylight-saving time. NULL for a NULL tzid or out of memory. Caller owns. */
OVK_EXPORT void* timezone_CreateSimpleTimeZoneShort(int32_t raw_offset, const char* tzid);

/* The UTC time of a date-time text: a "Z" text as UTC, any other as the wall clock
 * of zone (a date as its midnight). A day past the end of its month counts on into
 * the next (20110229 is 20110301). 0 for a NULL or malformed text or a NULL zone. */
OVK_EXPORT time_t timezone_DateTimeApplyTimeZone(const char* datetime, const void* zone);
/* Writes the wall-clock time of t in zone as "YYYYMMDDTHHMMSS" into buf (length
 * bytes, at least 16). 0; 1 for a NULL zone or buffer, a length below 16 or a year
 * outside 0-9999 (buf then holds an empty string when it has room for one). */
OVK_EXPORT int timezone_DateTimeApplyTimeZoneToString(time_t t, const void* zone, char* buf,
                                                      int length);
/* The server's default zone id: the host's zone (from TZ or /etc/localtime) as ICU
 * names it, such as "America/New_York"; "Africa/Casablanca" when ICU does not know the
 * host's zone. Caller owns; free with free(). NULL when memory runs out. */
OVK_EXPORT char* timezone_getDefaultTZID(void);

/* ---- Date-time texts ---------------------------------------------------- */

/* Fields of datetime_get (ICU's calendar field numbers). */
#define DATETIME_YEAR 1
#define DATETIME_MONTH 2 /* 0-11 */
#define DATETIME_DATE 5 /* day of the month, 1-31 */
#define DATETIME_DAY_OF_WEEK 7          /* 1 Sunday - 7 Saturday */
#define DATETIME_DAY_OF_WEEK_IN_MONTH 8 /* 1-5: which such weekday of the month */
#define DATETIME_HOUR_OF_DAY 11
#define DATETIME_MINUTE 12
#define DATETIME_SECOND 13

/* 1 when text is a date or date-time of the forms above with fields in range and a
 * day that exists in its month, else 0 (also for NULL). */
OVK_EXPORT int datetime_IsParseable(const char* text);
/* One field of the date and wall-clock time written in text (no zone conversion; a
 * date counts as its midnight). -1 for a text datetime_IsParseable refuses or a field
 * not listed above. */
OVK_EXPORT int datetime_get(const char* text, int field);
/* Reads a UTC offset "+hhmm", "-hhmm", "+hhmmss" or "-hhmmss" (seconds dropped): 0
 * with hours and minutes, both carrying the sign ("-0330" gives -3 and -30, so
 * hours * 60 + minutes is the offset in minutes). 2 for a NULL or malformed text or
 * minutes above 59 (both outputs 0); 1 for a NULL output. */
OVK_EXPORT int datetime_parseUTCOffset(const char* text, int* hours, int* minutes);

OVK_END_C

#endif
