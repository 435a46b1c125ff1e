/*
 * libicalread: the tokeniser. Calendar text (iCalendar content lines or the XML form
 * of iCalendar, UTF-8) becomes a list of tokens, one per content line or XML element.
 *
 * Conventions: results are 0 success, 1 bad arguments (a NULL text, list pointer or
 * counter), 2 text that cannot be parsed, 3 out of memory. A token list is an array_t
 * of CALPARSER_TOKEN*; its tokens are owned by the list's owner and freed with
 * calparser_FreeTokenList. Texts held by tokens and parameters are owned heap copies
 * (free()). The text functions work in place on a NUL-terminated owned text. Line
 * numbers count from 1 over the whole stream; the caller keeps the counter across
 * working texts. Nothing here keeps state: any number of threads may tokenise at once
 * once the keyword table exists.
 */
#ifndef ICALREAD_CALPARSER_TOKEN_H
#define ICALREAD_CALPARSER_TOKEN_H

#include <stdint.h>

#include "array.h"
#include "calparser_keywords.h"
#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

/* A working text holds at most this many bytes; a logical line (with its folded
 * continuation lines and its line end) or an XML element with its text must fit. */
#define CALPARSER_WORKBUF_SIZE 16384
/* Bytes read from the stream per cycle. */
#define CALPARSER_READBUF_SIZE 4096

/* Input formats. */
#define CALPARSER_FORMAT_XML 1
#define CALPARSER_FORMAT_SXML 2
#define CALPARSER_FORMAT_ICAL 3
#define CALPARSER_FORMAT_ICAL_BEGIN 4 /* "BEGIN:VCALENDAR" required */

typedef struct CALPARSER_PARAM {
  iCal_Token_t code; /* 0 unknown, ICAL_X_PARAM an X- parameter */
  char* name;        /* X- parameters only: trimmed, upper case */
  int32_t unused;    /* left 0 */
  char* value;       /* quotes removed; "" when the parameter has no "=" */
} CALPARSER_PARAM;

typedef struct CALPARSER_TOKEN {
  iCal_Token_t code;      /* property code; 0 when not recognised */
  char* name;             /* ICAL_X properties only: trimmed, upper case */
  iCal_Token_t valuecode; /* BEGIN/END: component; METHOD/ACTION/STATUS/TRANSP: value */
  char* value;            /* NULL for BEGIN, END and the four keyword-valued properties */
  array_t* params;        /* of CALPARSER_PARAM*, always present once filled */
  int32_t line;           /* line on which the content line began */
} CALPARSER_TOKEN;

/* ---- Readers ---------------------------------------------------------------- */

/* Appends the tokens of text[0..length) to *list (created when NULL) and sets
 * *consumed to the bytes read up to the end of the last complete line or element;
 * the caller carries the rest into its next working text. A text without any
 * complete line consumes nothing, unless it holds CALPARSER_WORKBUF_SIZE bytes or
 * more: such a line cannot fit a working text, and is refused with an Error line and
 * result 2, as is any complete logical line longer than that. The text is all there
 * is: a line end at its last byte ends its line. format: 1 XML, 2 short
 * XML (yields nothing, 0), 3 iCalendar, 4 iCalendar whose text must hold a line
 * beginning "BEGIN:VCALENDAR" (else 2); any other format: 0. */
OVK_EXPORT int calparser_format_to_toklist(const char* text, int length, array_t** list,
                                           int* consumed, int* line_counter, int format);
OVK_EXPORT int calparser_icalbuf_to_toklist(const char* text, int length, array_t** list,
                                            int* consumed, int* line_counter, int require_begin);
OVK_EXPORT int calparser_xmlbuf_to_toklist(const char* text, int length, array_t** list,
                                           int* consumed, int* line_counter);
OVK_EXPORT int calparser_sxmlbuf_to_toklist(const char* text, int length, array_t** list,
                                            int* consumed, int* line_counter);

/* Reads the whole stream in CALPARSER_READBUF_SIZE pieces, converts them from
 * charset (NULL or "" for UTF-8) to UTF-8 with one converter, so a multi-byte
 * character split between two pieces is converted whole, and tokenises them into a
 * new *list (the caller frees it with calparser_FreeTokenList and array_delete).
 * Format 4 requires "BEGIN:VCALENDAR" in the first working text only. A line end at
 * the end of a read does not end a line (a fold may follow); only the end of the
 * stream does. Text behind the last complete line is not tokenised. 0; 1 bad arguments or an unknown
 * character set; the tokeniser's first positive result; 3 when the buffers cannot be
 * allocated. reserved is not used. */
OVK_EXPORT int calparser_create_token_list(protstream* stream, array_t** list, int format,
                                           int reserved, const char* charset);

/* ---- Filling one token --------------------------------------------------------- */

/* Fill an allocated token from one unfolded content line: 0; 1 NULL token; 3 no
 * memory for the parameter list. populate_token keeps an X- property's whole line as
 * its value; populateXToken_token its value part with escapes resolved;
 * populateRecurrence_token reads parameters as recurrence-rule parts. */
OVK_EXPORT int calparser_populate_token(CALPARSER_TOKEN* token, const char* line,
                                        int line_number);
OVK_EXPORT int calparser_populateRecurrence_token(CALPARSER_TOKEN* token, const char* line,
                                                  int line_number);
OVK_EXPORT int calparser_populateXToken_token(CALPARSER_TOKEN* token, const char* line,
                                              int line_number);
OVK_EXPORT int calparser_populate_token_helper(CALPARSER_TOKEN* token, const char* line,
                                               int line_number, int recurrence, int whole_line);
/* The same for one XML piece (from its "<" up to and including the next "<"). */
OVK_EXPORT int calparser_populate_xml_token(CALPARSER_TOKEN* token, const char* piece,
                                            int line_number);

/* Splits a content line: *name and *value point into line (lengths in *name_length,
 * *value_length; *value NULL when the line has no colon); the parameters are
 * appended to params. 0; 1 for a NULL argument. */
OVK_EXPORT int calparser_get_line_vals(const char* line, const char** name, int* name_length,
                                       const char** value, int* value_length, array_t* params,
                                       int recurrence);
/* Splits an XML piece the same way: 0; 1 for a NULL argument; 2 when the piece has
 * no element name, no ">" or no following "<". */
OVK_EXPORT int calparser_get_xml_line_vals(const char* piece, const char** name,
                                           int* name_length, const char** value,
                                           int* value_length, array_t* params);
/* Does nothing; 0. */
OVK_EXPORT int calparser_get_sxml_line_vals(const char* piece, const char** name,
                                            int* name_length, const char** value,
                                            int* value_length, array_t* params);

/* The first ":" of line[0..length) outside double-quoted text, or NULL. */
OVK_EXPORT const char* findValidICALColon(const char* line, int length);
/* The line end (LF, else CR) that ends the logical line starting at text, following
 * folds and quoted-printable soft breaks; NULL when the line is not complete within
 * length. Adds one to *line_counter per physical line end. */
OVK_EXPORT const char* calparser_find_next_valid_CR(const char* text, int length,
                                                    int* line_counter);
/* The next "<" that is not inside double-quoted text, searched from text + 1; NULL
 * when none (also behind an unclosed quote). Adds the line ends passed to
 * *line_counter. */
OVK_EXPORT const char* calparser_find_next_valid_XMLProp(const char* text, int* line_counter);
/* Adds the line ends in [from, to) to *line_counter (CR LF once, a lone CR or LF
 * once each). */
OVK_EXPORT void calparser_increment_lineNumber(const char* from, const char* to,
                                               int* line_counter);

/* ---- Text functions (in place) -------------------------------------------------- */

/* Unfolds a logical line: LF + blank removed, CRs removed, a final CR cut. 0; 1 NULL. */
OVK_EXPORT int calparser_trim_line(char* line);
/* XML white space: CRs removed, LFs and tabs become blanks, runs of blanks one. 0; 1. */
OVK_EXPORT int calparser_xml_trim_line(char* line);
/* Trims blanks and tabs at both ends and upper-cases. 0; 1 NULL. */
OVK_EXPORT int calparser_trim_and_capitalize_propName(char* name);
/* Backslash escapes: \n \N line feed, \r carriage return, \; \, \: the character. 0. */
OVK_EXPORT int calparser_convertPropValToValid(char* text);
/* &amp; &lt; &gt; and decimal references "&#" digits ";". 0. */
OVK_EXPORT int calparser_convertHTMLEncodedCharacters(char* text);
/* Puts a CR before every LF that lacks one; *text may be reallocated. 0; 1 NULL;
 * 3 out of memory (*text unchanged). */
OVK_EXPORT int calparser_addCR(char** text);
/* Cuts a trailing double quote; returns text behind a leading one (NULL for NULL). */
OVK_EXPORT char* calparser_trim_quotes(char* text);
/* Rewrites an XML X- element as a content line (see the tokeniser's XML form). */
OVK_EXPORT void convertXMLLineToICal(char* text);
/* 1 when text is well-formed UTF-8 (RFC 3629: no overlong forms, surrogates or code
 * points above U+10FFFF) or NULL, else 0. */
OVK_EXPORT int calparser_is_valid_utf8(const char* text);
/* Every byte that is not part of a well-formed UTF-8 sequence becomes "?"; the number
 * of bytes replaced (0 for NULL). */
OVK_EXPORT int calparser_replace_invalid_utf8(char* text);

/* ---- Records ---------------------------------------------------------------- */

/* 1 for ACTION, STATUS, TRANSP and METHOD. */
OVK_EXPORT int isKeywordPropertyType(iCal_Token_t code);
/* *value = the value of the first parameter with code (borrowed), or NULL. 0; 1 NULL
 * value pointer. */
OVK_EXPORT int calparser_FindParamInParamList(const array_t* params, iCal_Token_t code,
                                              const char** value);
/* Zeroed records, NULL when memory runs out. */
OVK_EXPORT CALPARSER_TOKEN* calparser_NewToken(void);
OVK_EXPORT CALPARSER_PARAM* calparser_NewParam(void);
/* Free everything the record owns and the record; *pointer becomes NULL. */
OVK_EXPORT void calparser_FreeToken(CALPARSER_TOKEN** token);
OVK_EXPORT void calparser_FreeParam(CALPARSER_PARAM** param);
/* Free and remove every entry, last first; the empty array stays the caller's. */
OVK_EXPORT void calparser_FreeTokenList(array_t* list);
OVK_EXPORT void calparser_FreeParamList(array_t* list);

/* Debug output of tokens to an NSPR file, one line each; *level is the nesting
 * level, raised by BEGIN and lowered after END. */
struct PRFileDesc;
OVK_EXPORT void calparser_debugPrintTokenList(const array_t* list, struct PRFileDesc* fd);
OVK_EXPORT void calparser_debugPrintToken(const CALPARSER_TOKEN* token, int* level,
                                          struct PRFileDesc* fd);
/* Writes the token as one XML element to the stream; nothing is escaped. */
OVK_EXPORT void calparser_PrintTokenToXML(protstream* stream, const CALPARSER_TOKEN* token);

OVK_END_C

#endif
