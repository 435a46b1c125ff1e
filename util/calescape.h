/*
 * Escaping and unescaping text for URLs, JavaScript, XML and iCalendar
 * (cal_parseutil_).
 *
 * Conventions: strings are NUL-terminated UTF-8; a byte with the high bit set is never
 * escaped. Decoders work in place and never lengthen their text. Encoders return new
 * strings that the caller frees with free(). Printers write into a protocol stream
 * (prot.h) and return 1 for a NULL stream, else 0 (unless stated); after the stream's
 * error mark their output is dropped silently. Nothing here keeps state or locks.
 */
#ifndef CALESCAPE_H
#define CALESCAPE_H

#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

/* ---- Decoding in place --------------------------------------------------- */

/* Percent-decodes text in place, in one pass: "%" and two characters that are digits
 * or "A"-"F" give that byte; "%u" becomes backslash and "u"; any other "%" stays;
 * with plus_is_blank non-zero "+" becomes a blank. A decoded "%" is never decoded
 * again. Returns text (NULL for NULL). */
OVK_EXPORT char* cal_parseutil_unescape(char* text, int plus_is_blank);
/* In place: "%u" becomes backslash and "u"; "%" and two hexadecimal digits (either
 * case) give that byte; everything else is copied. */
OVK_EXPORT void cal_parseutil_unescape_escaped_unicode(char* text);

/* ---- Encoding into new strings ------------------------------------------- */

/* Every byte 1-127 that is not an ASCII letter or digit becomes "%" and two upper-case
 * hexadecimal digits. NULL for NULL or "" or when memory runs out. */
OVK_EXPORT char* cal_parseutil_URLencode(const char* text);
/* A copy safe inside a JavaScript string literal in an HTML script element: single
 * quote, double quote, backslash, backspace, form feed, line feed and carriage return
 * become backslash escapes, and "'+'" is inserted after every "/" that precedes "s" or
 * "S" (so no closing script tag appears). NULL gives ""; NULL only when memory runs
 * out. */
OVK_EXPORT char* cal_parseutil_JSencode(const char* text);
/* Build an XML-safe copy in *out_inout (a string already there is freed first). With
 * crlf_to_lf non-zero every carriage return directly before a line feed is dropped
 * first. The plain form replaces line feed and carriage return by "&#10;"; the
 * "_always" form also replaces " & ' / < > by "&#34;" "&#38;" "&#39;" "&#47;" "&#60;"
 * "&#62;". 0; 1 for a NULL text or when memory runs out; 2 for a NULL out_inout. */
OVK_EXPORT int cal_parseutil_convert_to_xml_string(const char* text, char** out_inout,
                                                   int crlf_to_lf);
OVK_EXPORT int cal_parseutil_convert_to_xml_string_always(const char* text, char** out_inout,
                                                          int crlf_to_lf);
/* In place: every byte below 32 other than tab, line feed and carriage return
 * becomes a blank. */
OVK_EXPORT void cal_parseutil_ValidateXMLData(char* text);

/* ---- Printing into a protocol stream ------------------------------------- */

/* One character with JavaScript escapes: backspace, line feed, form feed, carriage
 * return, single and double quote, backslash and "/" become backslash escapes. */
OVK_EXPORT int cal_parseutil_print_char(int c, protstream* stream);
/* One character with the XML printer's escapes: line feed "&#10;", carriage return
 * "&#13;", "&" "&#38;", "<" "&#60;", ">" "&#62;", double quote "&#34;"; backspace,
 * form feed and backslash as backslash escapes. */
OVK_EXPORT int cal_parseutil_print_xml_char(int c, protstream* stream);
/* One character with iCalendar escapes (backspace, line feed, form feed, carriage
 * return and backslash; the _es form also "," and ";"), folding first ("\n" and a
 * blank) when *line_length_inout is above 73; the counter is set to 1 by a fold and
 * grows by 1 for a two-character escape (the caller adds 1 for every character).
 * A NULL counter disables folding. */
OVK_EXPORT int cal_parseutil_print_char_ical_es(int c, protstream* stream, int* line_length_inout);
OVK_EXPORT int cal_parseutil_print_char_ical_no_es(int c, protstream* stream,
                                                   int* line_length_inout);
/* One character without escapes, folding first when the current output line already
 * holds more than 73 bytes. A NULL stream writes nothing and gives 0. */
OVK_EXPORT int cal_parseutil_print_char_ical(protstream* stream, int c);
/* One character without escapes; a NULL stream gives 0. */
OVK_EXPORT int cal_parseutil_print_char_xml(protstream* stream, int c);
/* A whole string with iCalendar escapes (escape non-zero: "," and ";" too) and
 * folding, counted from the length of the current output line. Folds fall in front of
 * an ASCII character or in front of a whole UTF-8 sequence, never inside one; a line
 * holds at most 74 bytes before its line feed (75 when it ends in a two-character
 * escape). */
OVK_EXPORT int cal_parseutil_print_string_ical_es(protstream* stream, const char* text, int escape);
OVK_EXPORT int cal_parseutil_print_string_ical(protstream* stream, const char* text);
OVK_EXPORT int cal_parseutil_print_string_no_esc_ical(protstream* stream, const char* text);
/* A whole string, every byte below 128 through cal_parseutil_print_xml_char; the
 * escape argument makes no difference (both short forms escape). */
OVK_EXPORT int cal_parseutil_print_string_xml_es(protstream* stream, const char* text, int escape);
OVK_EXPORT int cal_parseutil_print_string_xml(protstream* stream, const char* text);
OVK_EXPORT int cal_parseutil_print_string_xml_no_esc(protstream* stream, const char* text);

OVK_END_C

#endif
