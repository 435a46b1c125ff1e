/*
 * libicalread: ISO 8601 dates and times. Conversions between the basic text forms
 * YYYYMMDD, YYYYMMDDTHHMMSS (wall clock of a zone) and YYYYMMDDTHHMMSSZ (UTC) and
 * time_t, in the zones of the time-zone table (calparser_tz.h).
 *
 * Conventions: results are 0 success, 2 invalid text; a NULL zone id means the
 * server's default zone. The day cache (years 1990-2010) only makes common
 * conversions faster: dates outside it convert the same way through the zone's ICU
 * object. The caches are built by time_cache_init during parser_init and only read
 * afterwards, so every conversion is thread-safe after start-up.
 */
#ifndef ICALREAD_CALPARSER_TIME_H
#define ICALREAD_CALPARSER_TIME_H

#include <stdint.h>
#include <time.h>

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define CALPARSER_CACHE_FIRST_YEAR 1990
#define CALPARSER_CACHE_LAST_YEAR 2010
#define CALPARSER_CACHE_YEARS (CALPARSER_CACHE_LAST_YEAR - CALPARSER_CACHE_FIRST_YEAR + 1)

/* Day table: days[(year - first) * 372 + (month - 1) * 31 + (day - 1)] is 00:00:00 UTC
 * of that date, -1 for a date that does not exist. NULL until built. */
typedef struct CALPARSER_TIME_CACHE {
  int32_t firstyear;
  int32_t lastyear;
  int32_t* days;
} CALPARSER_TIME_CACHE;

/* Per cached year the texts YYYYMMDDT000000Z of its days (366 slots, the last of a
 * common year NULL) and the year's first second. NULL until built. */
typedef struct CALPARSER_TIME_STRING_CACHE {
  int32_t firstyear;
  int32_t lastyear;
  char*** days;
  int32_t* yearstart;
} CALPARSER_TIME_STRING_CACHE;

/* 0 and the fields of YYYYMMDD (*date_only 1, time fields untouched) or
 * YYYYMMDDTHHMMSS with an optional 16th character (*date_only 0); 2 for any other
 * length, non-digits or fields out of range (February up to 29). */
OVK_EXPORT int calparser_validate_isodate(const char* text, int* year, int* month, int* day,
                                          int* hour, int* minute, int* second, int* date_only);
/* Through the day cache: 0; 2 invalid text or a date that does not exist (*t 0); 4 not
 * answerable from the cache (not built, or a year outside it). */
OVK_EXPORT int calparser_timecache_datez_to_timet(const char* text, time_t* t, int* date_only,
                                                  const char* tzid);
/* The system's text-to-time conversion: 0 or non-zero (2 invalid text). A text with
 * "Z" at position 15 is UTC; any other is the wall clock of tzid. date_only may be
 * NULL. */
OVK_EXPORT int calparser_datez_to_timet(const char* text, time_t* t, int* date_only,
                                        const char* tzid);
/* Wall-clock text in tzid through the time-zone table: 0 or 2. A NULL text clears
 * *flag and gives 0. */
OVK_EXPORT int calparser_copyURLEncodedDateTime(time_t* t, int* flag, const char* text,
                                                const char* tzid);

/* strftime-like formatting of t into buffer (length bytes, NUL-terminated) in the
 * wall clock of tzid (strtime) or in UTC (strgmtime). The format "%Y%m%dT%H%M%SZ"
 * gives YYYYMMDDTHHMMSS in a zone and YYYYMMDDTHHMMSSZ in UTC; "%Q" gives the
 * server's standard offset as GMT+hhmm. A time of 0 is the epoch. 1 when tzid is
 * unknown and the default zone was used, else 0. */
OVK_EXPORT int calparser_strtime(char* buffer, int length, const char* format, time_t t,
                                 const char* tzid);
OVK_EXPORT int calparser_strgmtime(char* buffer, int length, const char* format, time_t t,
                                   const char* tzid);
/* The parameter function is NSPR's PR_LocalTimeParameters or PR_GMTParameters (or
 * another PRTimeParamFn, which always takes the general formatter). */
OVK_EXPORT int __calparser_time(char* buffer, int length, const char* format, time_t t,
                                void* param_fn, const char* tzid);

/* The offset of tzid (NULL: the default zone; unknown: the default zone) in force at
 * t, as unsigned hours and minutes and "+" (east of UTC) or "-". 0. */
OVK_EXPORT int cal_strcustomtimezone(const char* tzid, time_t t, int* hours, int* minutes,
                                     char* sign);
/* The same in the form of the character-set library's zone procedure, which the daemons
 * give GLOSSA_SetCustomTimeZoneProc for its date strings. */
OVK_EXPORT int cal_glossa_timezone(const char* tzid, time_t t, unsigned int* hours,
                                   unsigned int* minutes, char* sign);

/* Crossover lists (time_t values stored in the array's slots; even positions begin
 * daylight-saving time, odd positions end it). */
OVK_EXPORT int isInDaylightSavings(time_t t, const array_t* crossovers);
/* The number of crossovers at or before t. */
OVK_EXPORT int findIndexToInsert(const array_t* crossovers, time_t t);
/* 1 when a daylight-saving change of tzid lies between start and end, else 0 (also
 * for a NULL or unknown id and zones without daylight-saving time). */
OVK_EXPORT int doesTimeSpanCrossDST(time_t start, time_t end, const char* tzid);

/* Builds (or rebuilds) both caches; 0, 3 when memory runs out (caches left empty). */
OVK_EXPORT int time_cache_init(void);
OVK_EXPORT CALPARSER_TIME_CACHE* getTimeCache(void);
OVK_EXPORT CALPARSER_TIME_STRING_CACHE* getTimeStringCache(void);

OVK_END_C

#endif
