/*
 * Argument lists, calendar ids and small string functions (cal_parseutil_).
 *
 * Conventions: no function keeps state or takes a lock. Argument arrays are
 * NULL-terminated arrays of "name=value" strings that are never copied or freed here;
 * values returned from them point into their strings. String arrays are array_t of
 * heap strings (strarray.h). New strings are allocated with malloc and freed by the
 * caller with free(). In-place operations only ever shorten their text.
 * The calendar-id part functions return 0, CAL_PARSEUTIL_E_INVALIDARG or
 * CAL_PARSEUTIL_E_OUTOFMEMORY.
 */
#ifndef CALARGS_H
#define CALARGS_H

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define CAL_PARSEUTIL_E_INVALIDARG ((int)0x80070057)
#define CAL_PARSEUTIL_E_OUTOFMEMORY ((int)0x8007000e)

#ifndef DOMAIN_DELIMITER
#define DOMAIN_DELIMITER '@'
#endif
#ifndef SUFFIX_DELIMITER
#define SUFFIX_DELIMITER ':'
#endif

/* ---- Calendar ids and group ids ------------------------------------------ */

/* Calendar-id characters: A-Z a-z 0-9 _ - . @ ' % / !; group-id characters:
 * A-Z a-z 0-9 _ - . and the blank. A byte with the high bit set is neither.
 * 1 when c is NOT such a character, else 0. */
OVK_EXPORT int cal_parseutil_isNotAllowableCalidChar(int c);
OVK_EXPORT int cal_parseutil_isNotAllowableGroupIDChar(int c);
/* 1 when every character is a calendar-id character, one ":" anywhere being allowed
 * too; 0 for NULL, "", a second ":" or any other character. No length limit. */
OVK_EXPORT int cal_parseutil_isValidCalid(const char* calid);
/* 1 when non-empty and every character is a group-id character, else 0. */
OVK_EXPORT int cal_parseutil_isValidGroupID(const char* groupid);
/* Removes in place every character that is not a calendar-id character (":" too).
 * 1 when a non-empty string remains; 0 when it became empty or calid_inout or
 * *calid_inout is NULL. */
OVK_EXPORT int cal_parseutil_validate_calid(char** calid_inout);
/* Checks the placement of "@" and ":": *valid_out becomes 0 for NULL, for "@" or ":"
 * first or last, or for both present with ":" not at least two places after "@";
 * else 1 ("" is well formed). CAL_PARSEUTIL_E_INVALIDARG only for a NULL valid_out. */
OVK_EXPORT int cal_parseutil_validate_calid_for_cld(const char* calid, int* valid_out);
/* *out must be NULL. A new string (caller frees) of: everything before the first ":"
 * (uid); the text between the first "@" and the first ":" (domain); the text after
 * the first ":" (suffix). Without "@" (domain) or ":" (suffix): 0 and *out NULL.
 * An ill-formed id (cal_parseutil_validate_calid_for_cld) gives INVALIDARG. */
OVK_EXPORT int cal_parseutil_get_uid_from_calid(const char* calid, char** out);
OVK_EXPORT int cal_parseutil_get_domain_from_calid(const char* calid, char** out);
OVK_EXPORT int cal_parseutil_get_suffix_from_calid(const char* calid, char** out);
/* Joins the non-NULL parts uid, domain, suffix (no delimiters inserted) into a new
 * string in *calid_out (which must hold NULL); *flag_out is set to 0. INVALIDARG for a
 * NULL flag_out or calid_out, or when the result is ill formed (the string then stays
 * in *calid_out for the caller to free); OUTOFMEMORY. */
OVK_EXPORT int cal_parseutil_create_calid(const char* uid, const char* domain,
                                          const char* suffix, char** calid_out, int* flag_out);

/* ---- Argument arrays ----------------------------------------------------- */

/* 1 when an element is name or begins with name followed by "=" (name compared
 * ignoring case), else 0 (also for a NULL or empty array). */
OVK_EXPORT int cal_parseutil_is_an_arg(char** argv, const char* name);
/* The value of the first matching element: the text after its first "=", leading
 * blanks and tabs skipped; NULL when none matches, when that element has no "=", or
 * when the value is empty or blank. Borrowed from the element. */
OVK_EXPORT char* cal_parseutil_arg_value(char** argv, const char* name);
/* As cal_parseutil_arg_value, but an empty or blank value gives the empty string at
 * the element's end. */
OVK_EXPORT char* cal_parseutil_arg_value_or_empty(char** argv, const char* name);
/* As cal_parseutil_arg_value over the elements of a string array. */
OVK_EXPORT char* cal_parseutil_arg_value_from_strarray(const array_t* array, const char* name);
/* Splits a query in place at "&" into at most max_args - 1 arguments (leading blanks
 * and tabs skipped), stores NULL after the last and percent-decodes each with "+" as
 * a blank (cal_parseutil_unescape). The count stored; 0 (and argv_out[0] NULL) for a
 * NULL or empty query or max_args below 2. */
OVK_EXPORT int cal_parseutil_decode_url(char* query, int max_args, char** argv_out);
/* Appends to *array_inout (created when it holds NULL) copies of the name=value
 * elements whose name matches pattern: mode 1 prefix, 2 suffix, 3 contains, other
 * exact (all case-sensitive). 1 for a NULL argv, argv[0], pattern or array_inout;
 * 2 when the array cannot be created; else 0. */
OVK_EXPORT int cal_parseutil_searchForString(char** argv, const char* pattern, int mode,
                                             array_t** array_inout);
/* Matchers over the first name_length characters of name: 0 when they match,
 * 1 when the pattern is longer than the name, else -1. */
OVK_EXPORT int cal_parseutil_PrefixSearch(const char* name, const char* pattern, int name_length);
OVK_EXPORT int cal_parseutil_SuffixSearch(const char* name, const char* pattern, int name_length);
OVK_EXPORT int cal_parseutil_ContainsSearch(const char* name, const char* pattern,
                                            int name_length);
OVK_EXPORT int cal_parseutil_ExactSearch(const char* name, const char* pattern, int name_length);

/* ---- Lists --------------------------------------------------------------- */

/* Splits text at separator into a new character list (a block of *count_out new
 * strings; free with cal_parseutil_free_char_list). A piece opened by a double quote
 * before the next separator runs to the closing quote, without the quotes; empty
 * pieces stay. Results: 0 (also for a NULL text: count 0, list untouched); 1 when the
 * first allocation fails; 3 when a later one fails (count 0, list NULL). */
OVK_EXPORT int cal_parseutil_get_char_list(const char* text, char*** list_out, int* count_out,
                                           char separator);
OVK_EXPORT int cal_parseutil_get_comma_list(const char* text, char*** list_out, int* count_out);
OVK_EXPORT int cal_parseutil_get_semicolon_list(const char* text, char*** list_out,
                                                int* count_out);
/* Frees the first count entries (NULL entries skipped) and the block; *list_inout
 * becomes NULL. 1 for a NULL address, 2 for a NULL list, else 0. */
OVK_EXPORT int cal_parseutil_free_char_list(char*** list_inout, int count);
/* The same split into a new string array in *array_out (caller frees with
 * strarray_free_and_destroy). 0 (nothing created for a NULL text or array_out; *array_out
 * NULL when the array cannot be created); 2 when a piece cannot be copied (the pieces so
 * far stay). */
OVK_EXPORT int cal_parseutil_get_char_array(const char* text, char separator,
                                            array_t** array_out);
OVK_EXPORT int cal_parseutil_get_comma_array(const char* text, array_t** array_out);
OVK_EXPORT int cal_parseutil_get_semicolon_array(const char* text, array_t** array_out);
/* A new string array in *array_out holding copies of the count strings; the count
 * (nothing appended below 1), or -1 (*array_out NULL) when memory runs out. */
OVK_EXPORT int cal_parseutil_to_calstrarray(array_t** array_out, int count, char** strings);
/* Cuts text in place at every blank and tab and appends a copy of each piece to array
 * (consecutive blanks give empty pieces; a blank at the end gives no empty last
 * piece). Always 0. */
OVK_EXPORT int cal_parseutil_delimit_by_space_or_tab(char* text, array_t* array);

/* ---- Small functions ----------------------------------------------------- */

/* Removes trailing blanks and tabs in place; returns text. */
OVK_EXPORT char* cal_parseutil_trim(char* text);
/* The decimal value of an optionally signed text of digits; def for NULL or any other
 * character; 0 for "" or a sign alone. */
OVK_EXPORT long cal_parseutil_getInteger(const char* text, long def);
/* 1 when cal_parseutil_getInteger(text, 0) is 1, else 0. */
OVK_EXPORT int cal_parseutil_getBool(const char* text);
OVK_EXPORT void cal_parseutil_str_tolower(char* text);
OVK_EXPORT void cal_parseutil_str_toupper(char* text);
/* The file-name scrambler: writes length bytes into the caller's buffer *out_inout,
 * each input byte shifted by a position-dependent amount (a 0 byte stays 0).
 * DeCrypt undoes EnCrypt for letters, digits and the characters below "0"; in reads
 * length bytes. Always 0; nothing is written for a NULL argument or length below 1. */
OVK_EXPORT int cal_parseutil_dumbEnCrypt(const char* in, char** out_inout, int length);
OVK_EXPORT int cal_parseutil_dumbDeCrypt(const char* in, char** out_inout, int length);

OVK_END_C

#endif
