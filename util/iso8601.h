/*
 * ISO 8601 dates, times, durations and periods (cal_time_).
 *
 * Text forms (ASCII digits, no separators): date-time "YYYYMMDDTHHMMSS" (15),
 * UTC date-time "YYYYMMDDTHHMMSSZ" (16), date "YYYYMMDD" (8), zone offset "+hhmm",
 * durations ("[+-]P...") and periods ("start/end" or "start/duration").
 *
 * Conventions: time_t is 64 bits; a time whose year lies outside 0-9999 cannot be
 * written as text and is refused (result 1, empty buffer). The counts of a duration
 * are 32-bit: a text whose count does not fit is refused as invalid. Caller buffers
 * must hold the form's length plus the terminator. No state, no locks.
 */
#ifndef ISO8601_H
#define ISO8601_H

#include <stdint.h>
#include <time.h>

#include "ovk_api.h"

OVK_BEGIN_C

#define CAL_TIME_DURATION_POSITIVE 0
#define CAL_TIME_DURATION_NEGATIVE 1
#define CAL_TIME_DURATION_INVALID 2

/* Room for the longest duration text (sign, "P", six counts of up to eleven
 * characters with their designators, "T") and the terminator. */
#define CAL_TIME_DURATION_BUFSIZE 80

typedef struct CAL_TIME_DURATION {
  int32_t years;
  int32_t months;
  int32_t days;
  int32_t hours;
  int32_t minutes;
  int32_t seconds;
  int32_t weeks; /* a week duration holds only the week count */
  int32_t sign;  /* CAL_TIME_DURATION_POSITIVE, _NEGATIVE or _INVALID */
} CAL_TIME_DURATION;

typedef struct CAL_TIME_PERIOD {
  time_t start;
  time_t end;                   /* 0 when the period is given by a duration */
  CAL_TIME_DURATION* duration;  /* owned by the period, or NULL */
} CAL_TIME_PERIOD;

/* Month lengths, January first; the leap table has 29 days in February. */
OVK_EXPORT extern const int cal_time_DAYS_IN_MONTH[12];
OVK_EXPORT extern const int cal_time_DAYS_IN_MONTH_LEAP[12];

/* ---- Printing a time (0, or 1 with an empty buffer when the year does not fit) -- */

OVK_EXPORT int cal_time_timet_to_date(time_t t, char* buf);          /* local, 16 bytes */
OVK_EXPORT int cal_time_timet_to_gmtdate(time_t t, char* buf);       /* UTC, no "Z", 16 */
OVK_EXPORT int cal_time_timet_to_datez(time_t t, char* buf);         /* UTC with "Z", 17 */
OVK_EXPORT int cal_time_timet_to_dateAllDay(time_t t, char* buf);    /* local date, 9 */
OVK_EXPORT int cal_time_timet_to_datezAllDay(time_t t, char* buf);   /* UTC date, 9 */

/* "+hhmm" or "-hhmm" of a zone offset in minutes (0 gives "+0000"); the count of
 * characters written. buf holds 6 bytes; an offset of 100 hours or more is refused
 * (0, empty buffer). */
OVK_EXPORT int cal_time_minutes_to_tzOffsetString(int minutes, char* buf);
/* A recurrence-id modifier: 1 this instance, 2 this and the later instances, 3 this
 * and the earlier instances, 4 all instances. */
typedef int CAL_TIME_REC_MODIFIER;

/* The recurrence modifier of a decimal text: 1, 2, 3 or 4; 1 for anything else. */
OVK_EXPORT int cal_time_getModifier(const char* text);
/* 0 and the decimal value of exactly the first width characters in *value_out; 2
 * (value untouched) when one of them is not a digit or the value does not fit. */
OVK_EXPORT int cal_time_atoi_size(const char* text, int width, int* value_out);

/* ---- Checking and reading date texts ------------------------------------- */

/* 1 for a valid date (8 characters) or date-time (more than 14 characters: date,
 * any ninth character, hours, minutes, seconds; the rest is not looked at). */
OVK_EXPORT int cal_time_isValidDateOrDateTimeString(const char* text);
OVK_EXPORT int cal_time_isValidDateOnlyString(const char* text);
/* 0 and the time, or 2 for an invalid text (time untouched). *date_only_out (may be
 * NULL) is 1 for an 8-character text, else 0. A 16-character text ending in "Z" is
 * read as UTC, any other as local time; the _gmt_ form reads every text as UTC, and
 * the helper does so when utc is non-zero. */
OVK_EXPORT int cal_time_datez_to_timet(const char* text, time_t* t_out, int* date_only_out);
OVK_EXPORT int cal_time_datez_to_gmt_timet(const char* text, time_t* t_out, int* date_only_out);
OVK_EXPORT int cal_time_datez_to_timet_helper(const char* text, time_t* t_out,
                                              int* date_only_out, int utc);

/* ---- Durations ----------------------------------------------------------- */

/* Parses an ISO 8601 duration into *duration: 0 and all eight fields; 1 for a NULL
 * duration; 2 for an invalid text (only sign written, as CAL_TIME_DURATION_INVALID). */
OVK_EXPORT int cal_time_buf_to_duration(const char* text, CAL_TIME_DURATION* duration);
/* Writes the duration into buf (CAL_TIME_DURATION_BUFSIZE bytes): "invalid duration",
 * "[-]PnW", or "[-]P[nY][nM][nD][T[nH][nM][nS]]" ("T" only before a time count; a
 * zero duration is "PT0S"). Nothing for a NULL argument. */
OVK_EXPORT void cal_time_duration_to_buf(const CAL_TIME_DURATION* duration, char* buf);
/* Frees *duration_inout and sets it to NULL; 0. */
OVK_EXPORT int cal_time_FreeDuration(CAL_TIME_DURATION** duration_inout);
/* Adds (sign 0) or subtracts the counts to t's local broken-down time and normalises
 * it; 0 with the result in *t_out ((time_t)-1 when it cannot be represented), 1 for a
 * NULL argument. */
OVK_EXPORT int cal_time_addDurationToTimeT(const CAL_TIME_DURATION* duration, time_t t,
                                           time_t* t_out);
/* Fills *duration with b - a in days, hours, minutes and seconds; sign 0 when a < b,
 * else 1. 0; 1 for NULL (and sign CAL_TIME_DURATION_INVALID when the days do not fit). */
OVK_EXPORT int cal_time_calculateDurationBetweenTimes(CAL_TIME_DURATION* duration, time_t a,
                                                      time_t b);
/* Adds a duration to the wall-clock date-time text (its first 15 characters) the way
 * people count: years and months on the calendar with month-end clamping (31 January
 * plus one month is the last day of February), the rest as exact seconds. 0 with the
 * time (read as UTC) in *t_out and "YYYYMMDDTHHMMSS" in the buffer *text_out (16
 * bytes); 2 for an invalid date-time or duration (nothing written); 1 for NULL. */
OVK_EXPORT int cal_addLogicalDurationToLocalISO(const char* duration_text,
                                                const char* datetime_text, time_t* t_out,
                                                char** text_out);

/* ---- Periods ------------------------------------------------------------- */

/* Parses "start/end" or "start/duration": 0; 1 for a NULL period or no "/"; 2 for an
 * invalid text (also a date-only start); 3 when memory runs out. The period is
 * untouched on failure. */
OVK_EXPORT int cal_time_buf_to_period(const char* text, CAL_TIME_PERIOD* period);
/* A new zeroed period filled from text (left zeroed when the text is invalid); NULL
 * for NULL or when memory runs out. Release with cal_time_DestroyPeriod. */
OVK_EXPORT CAL_TIME_PERIOD* cal_time_NewPeriod(const char* text);
/* Frees the period and its duration and sets *period_inout to NULL; 0. */
OVK_EXPORT int cal_time_DestroyPeriod(CAL_TIME_PERIOD** period_inout);
/* With an end: 1 when start <= end. Without: 1 when a duration with sign 0 is
 * present. Else 0. */
OVK_EXPORT int cal_time_IsValidPeriod(const CAL_TIME_PERIOD* period);
/* 1 when text has a "/" at position 15 or later. */
OVK_EXPORT int cal_time_MightBePeriodString(const char* text);
/* end - start, or the duration added to time 0; 0 for NULL. */
OVK_EXPORT time_t cal_time_getOffset(const CAL_TIME_PERIOD* period);
/* qsort-style ordering of period pointers by start (arguments: addresses of period
 * pointers; NULL periods first). */
OVK_EXPORT int cal_time_period_compare(const void* a_ref, const void* b_ref);
/* Search function: t_ref is the address of a time_t, period_ref the address of a
 * period pointer; 1 when the period is NULL or the time is later than its start, 0
 * when equal, -1 when earlier. */
OVK_EXPORT int cal_time_timet_period_compare(const void* t_ref, const void* period_ref);

OVK_END_C

#endif
