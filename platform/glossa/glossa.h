/*
 * libglossa: character sets, language ids, accept-language lists, Internet message
 * encodings and localized date strings, on ICU.
 *
 * Conventions: strings are NUL-terminated; text inside the system is UTF-8. Character
 * sets are named as ICU names them ("UTF-8", "ISO-8859-1", "Shift_JIS", ...); a NULL
 * character-set name means the process's local character set (the locale's, UTF-8
 * when the locale names plain ASCII). Returned "char *" results are new heap strings
 * that the caller frees with free(); "const char *" results are borrowed from the
 * library and stay valid for the life of the process. Language ids are small
 * integers of this library; -1 means "no language". Settings are written during
 * single-threaded start-up (GLOSSA_Initialize, GLOSSA_SetCustomTimeZoneProc); every
 * other operation is thread-safe. A converter belongs to one thread at a time.
 */
#ifndef GLOSSA_H
#define GLOSSA_H

#include <stddef.h>
#include <time.h>

#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Start and end ------------------------------------------------------- */

typedef struct GLOSSA_Config {
  int allow8bit_headers;      /* non-zero: 8-bit text goes into mail headers unencoded */
  int reserved;               /* callers pass 1; not used */
  const char* reserved_path1; /* callers pass "."; not used */
  const char* reserved_path2; /* callers pass "."; not used */
} GLOSSA_Config;

/* Starts the library. instancedir is recorded only; config may be NULL (defaults).
 * 0, or -1 when the character-set data cannot be loaded. */
OVK_EXPORT int GLOSSA_Initialize(const char* instancedir, const GLOSSA_Config* config);
/* Ends the library: settings return to their defaults. */
OVK_EXPORT void GLOSSA_Terminate(void);
/* The same as GLOSSA_Initialize. */
OVK_EXPORT int DEZ_Initialize(const char* instancedir, const GLOSSA_Config* config);

/* The offset of a time zone at time t: hours and minutes of its absolute value and
 * the sign, '+' east of UTC, '-' otherwise; 0 on success. */
typedef int (*GLOSSA_TimeZoneProc)(const char* tzid, time_t t, unsigned int* hours,
                                   unsigned int* minutes, char* sign);
/* With enable non-zero, date strings take the offset of their zone from proc (the
 * system's own time-zone table) instead of ICU's zone data; enable 0 or a NULL proc
 * switches it off. */
OVK_EXPORT void GLOSSA_SetCustomTimeZoneProc(GLOSSA_TimeZoneProc proc, int enable);

/* ---- Languages ----------------------------------------------------------- */

/* The id of a language text (an RFC 1766 / BCP 47 tag such as "en", "pt-BR" or
 * "zh_TW", compared ignoring case, "_" taken as "-"; a tag whose region is not known
 * gives the id of its primary language). -1 for NULL, an unknown language or a text
 * that does not have the shape of a language tag. */
OVK_EXPORT int GLOSSA_GetIntLanguageID(const char* language);
/* The RFC 1766 tag of an id ("en", "ja", "zh-TW"), NULL for an unknown id. */
OVK_EXPORT const char* GLOSSA_GetRFC1766LanguageID(int id);
/* The character set of HTTP replies in a language: "UTF-8". */
OVK_EXPORT const char* GLOSSA_HTTPContentCharset(const char* language);
/* 1 for the languages written with double-byte character sets (ja, ko, zh), else 0. */
OVK_EXPORT int GLOSSA_IsDBCSLanguage(int id);
/* 1 when no byte of text has the high bit set (also for NULL), else 0. */
OVK_EXPORT int GLOSSA_IsASCIIString(const char* text);
/* Parses an HTTP Accept-Language value into the language tags it lists, best first
 * (by q value, equal values in the order given; "*", q=0 and texts that are not
 * language tags are left out). *languages_out receives a new NULL-terminated array
 * of new strings (free each and the array with free(); config_freearray does both),
 * or NULL when the count is 0. The count, or -1 for NULL arguments or when memory
 * runs out (*languages_out NULL). */
OVK_EXPORT int DEZ_AcceptLangList(const char* accept_language, char*** languages_out);

/* ---- Character-set conversion ------------------------------------------- */

/* New strings converted between character sets; NULL for NULL text, an unknown
 * character set or when memory runs out. Characters that the target cannot hold
 * become its substitution character; malformed input becomes U+FFFD. */
OVK_EXPORT char* GLOSSA_UTF8ToLocal(const char* text, const char* charset);
OVK_EXPORT char* GLOSSA_LocalToUTF8(const char* text);
OVK_EXPORT char* DEZ_LocalToUTF8(const char* text);
OVK_EXPORT char* GLOSSA_LocalToLocal(const char* text, const char* from_charset,
                                     const char* to_charset);
/* Converts count strings into out[0..count-1] (new strings). 0, or -1 for bad
 * arguments or a failed conversion (then every out entry is NULL). */
OVK_EXPORT int GLOSSA_ConvertBufferArray(const char* const* in, char** out, int count,
                                         const char* from_charset, const char* to_charset);

/* A converter for a stream of buffers: a multi-byte character split between two
 * buffers is converted whole when the second one arrives. Release with
 * GLOSSA_CloseConverter. NULL for an unknown character set. */
typedef struct GLOSSA_Converter GLOSSA_Converter;
OVK_EXPORT GLOSSA_Converter* GLOSSA_OpenConverter(const char* from_charset,
                                                  const char* to_charset);
/* Converts in_length bytes into out (at most out_size bytes, not NUL-terminated).
 * Bytes of an incomplete character at the end of the input are kept for the next
 * call; with flush non-zero (the last buffer) they are converted as malformed.
 * The number of bytes written; -1 for bad arguments or a conversion failure, -2 when
 * the output does not fit (the converter is reset then). */
OVK_EXPORT int GLOSSA_ConvertBuffer(GLOSSA_Converter* converter, const char* in,
                                    size_t in_length, char* out, size_t out_size, int flush);
OVK_EXPORT void GLOSSA_CloseConverter(GLOSSA_Converter* converter);

/* ---- Internet mail ------------------------------------------------------- */

/* How many output bytes one input byte may need: body 1 for the body encoder (which
 * may turn line feeds into CR LF), 0 for the header encoder. from_utf8: callers pass
 * 1 (UTF-8 input). */
OVK_EXPORT int GLOSSA_WorstCaseMultiplier(const char* language, int from_utf8, int body);
/* "7bit" for NULL or 7-bit text, else "8bit" (the body is sent as UTF-8 text). */
OVK_EXPORT const char* GLOSSA_InternetMessageContentTransferEncoding(const char* language,
                                                                     const char* text,
                                                                     int body);
/* "us-ascii" for NULL or 7-bit text, else "UTF-8" (for every language, "yi" too). */
OVK_EXPORT const char* GLOSSA_InternetMessageCharset(const char* language, const char* text);
/* Header form of a UTF-8 text: 7-bit text (and any text when 8-bit headers are
 * allowed) is copied; other text becomes RFC 2047 encoded words in UTF-8, folded with
 * CR LF and a blank between words. flag: callers pass 1; not used. The length
 * written (NUL-terminated), or -1 when out (size bytes) is too small or an argument
 * is NULL. */
OVK_EXPORT int GLOSSA_UTF8ToInternetMessageHeader(const char* language, const char* text,
                                                  char* out, size_t size, int flag);
/* Body form of a UTF-8 text: the text as UTF-8; with crlf non-zero every line feed
 * not preceded by a carriage return becomes CR LF. The length written
 * (NUL-terminated), or -1 when out is too small or an argument is NULL. */
OVK_EXPORT int GLOSSA_UTF8ToInternetMessageBody(const char* language, const char* text,
                                                char* out, size_t size, int crlf);

/* ---- Dates --------------------------------------------------------------- */

/* A localized text of time t in zone tzid (an Olson id; NULL or unknown: UTC) for a
 * language (NULL or unknown: "en"), with weekday, date, time and zone, for example
 * "Mon, Mar 15, 2004, 2:30 PM GMT". New string; NULL when memory runs out. */
OVK_EXPORT char* GLOSSA_GetDateString(const char* language, const char* tzid, time_t t);

OVK_END_C

#endif
