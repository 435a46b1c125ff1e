/*
 * libcommonops: text of one event, todo or alarm made from a format string with
 * %-codes (as strftime makes text of a time), the folding of a text into iCalendar
 * continuation lines, and time formatting with the %Q zone extension.
 *
 * Format strings: text outside codes is copied. A code is "%", optionally
 * "(" argument ")", any number of the prefixes "?" (conditional: an empty value
 * empties the whole result) and "Z" (events and todos: times in GMT as
 * "%Y%m%dT%H%M%SZ"), then the code character; "%%" writes "%", an unknown code
 * character writes itself. Times are seconds since 1970; the time functions take 0 as
 * "now".
 *
 * The _Core functions hand out a text allocated with NSPR (PR_Malloc) that the caller
 * frees with PR_Free; on every non-zero result, and when a conditional code empties
 * the text, that text is empty (NULL only when even that cannot be allocated).
 */
#ifndef COMMONOPS_COMPFMT_H
#define COMMONOPS_COMPFMT_H

#include <stddef.h>
#include <time.h>

#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* Results of the formatters. */
#define CAL_STRV_OK 0
#define CAL_STRV_E_FORMAT (-1)     /* NULL or empty format, or no component */
#define CAL_STRV_E_MEMORY (-2)
#define CAL_STRV_E_FOLD 1          /* the folded description does not fit its buffer */
#define CAL_STRV_E_FOLDMEMORY 2    /* memory exhausted while folding */

OVK_EXPORT int cal_strveventCore(char** text, const char* format, const CALDB_VEVENT* event);
OVK_EXPORT int cal_strvtodoCore(char** text, const char* format, const CALDB_VTODO* todo);
OVK_EXPORT int cal_strvalarmCore(char** text, const char* format, const CALDB_VALARM* alarm);

/* Format into buffer: 0 when the text is shorter than size and was copied; 1 with an
 * empty buffer when it does not fit (also for a NULL buffer or size 0); otherwise the
 * formatter's non-zero result with an empty buffer. */
OVK_EXPORT int cal_strvevent(char* buffer, size_t size, const char* format,
                             const CALDB_VEVENT* event);
OVK_EXPORT int cal_strvtodo(char* buffer, size_t size, const char* format,
                            const CALDB_VTODO* todo);
OVK_EXPORT int cal_strvalarm(char* buffer, size_t size, const char* format,
                             const CALDB_VALARM* alarm);

/* Writes prefix and text into buffer, folding after 72 columns ("\r\n" and a blank)
 * and writing a blank after every line feed of text, and ends with "\r\n" and a NUL.
 * 0; 1 when buffer (or size) does not hold it all. NULL prefix or text count as "". */
OVK_EXPORT int cal_FoldIcalString(const char* prefix, const char* text, char* buffer, size_t size);

/* strftime-style formatting (NSPR's PR_FormatTime) of time in local time or in GMT;
 * the first "%Q" of format writes "GMT" and the zone's standard offset as a sign and
 * four digits (GMT-0800). The text is cut to size. Both return 0. */
OVK_EXPORT int cal_strtime(char* buffer, size_t size, const char* format, time_t time);
OVK_EXPORT int cal_strgmtime(char* buffer, size_t size, const char* format, time_t time);
/* The routine of both: gmt non-zero formats in GMT. */
OVK_EXPORT int __cal_time(char* buffer, size_t size, const char* format, time_t time, int gmt);

OVK_END_C

#endif
