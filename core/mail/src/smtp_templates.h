/*
 * libpostman: message templates and the formatting of one template line.
 *
 * A template is a string array (strarray.h) of lines; line 0 is the subject. A line
 * beginning "~~" is a message header line (header codes below), one beginning "~!"
 * an alarm line (the alarm formatter of compfmt.h), any other a body line (the event
 * or todo formatter of compfmt.h). A template set holds one template per message
 * kind; the mailer keeps one set per language, loaded from the files that the
 * calmail.<kind>.fname options name under config/<language>/, plus the built-in set.
 *
 * Header codes: %m method, %c component name, %s character set, %x transfer
 * encoding, %t content type, %b boundary, %N CR LF; "%" and any other character give
 * that character.
 *
 * Results are 0 or the codes given per function; failures are logged at Error. Texts
 * handed out are new heap strings (free()).
 */
#ifndef POSTMAN_SMTP_TEMPLATES_H
#define POSTMAN_SMTP_TEMPLATES_H

#include <stddef.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* ---- Message kinds ------------------------------------------------------------ */

#define SMTP_KIND_EVENTREMINDER 0
#define SMTP_KIND_TODOREMINDER 1
#define SMTP_KIND_IMIPEVENTPUBLISH 2
#define SMTP_KIND_IMIPEVENTREQUEST 3
#define SMTP_KIND_IMIPEVENTNOTIFICATION 4
#define SMTP_KIND_IMIPEVENTREPLY 5
#define SMTP_KIND_IMIPEVENTCANCEL 6
#define SMTP_KIND_IMIPTODOPUBLISH 7
#define SMTP_KIND_IMIPTODOREQUEST 8
#define SMTP_KIND_IMIPTODOREPLY 9
#define SMTP_KIND_IMIPTODOCANCEL 10
#define SMTP_KIND_COUNT 11

/* One template per kind, in kind order; a kind whose file is not configured has an
 * empty template. */
typedef struct smtp_TemplateSet {
  char* language;
  array_t* templates[SMTP_KIND_COUNT];
} smtp_TemplateSet;

/* What the header codes are replaced by; NULL members give empty texts. */
typedef struct smtp_HeaderInfo {
  const char* method;      /* %m: "PUBLISH", "REQUEST", "REPLY", "CANCEL" */
  const char* component;   /* %c: "vevent", "vtodo" */
  const char* charset;     /* %s */
  const char* encoding;    /* %x */
  const char* contenttype; /* %t */
  int boundaryindex;       /* %b: the element of boundaries at this index */
  const array_t* boundaries;
} smtp_HeaderInfo;

/* A component formatter: *text receives a new text of format applied to component
 * (allocated with PR_Malloc, freed by the caller with PR_Free); 0 or non-zero. */
typedef int (*smtp_CompFormatter)(char** text, const char* format, const void* component);

/* The event and todo formatters of compfmt.h in that form. */
OVK_EXPORT int smtp_EventFormatter(char** text, const char* format, const void* event);
OVK_EXPORT int smtp_ToDoFormatter(char** text, const char* format, const void* todo);

/* ---- Template sets -------------------------------------------------------------- */

/* Loads the set of language into the mailer's dictionary; with NULL builds the
 * built-in set "en" (the default set when there is none yet; not entered in the
 * dictionary). 0; -1 when the language is loaded already; 12 out of memory; -16, 1,
 * 2 or 3 from the first kind that failed (the language is then recorded as failed). */
OVK_EXPORT int smtp_LoadTemplateArray(const char* language);
/* Fills *tmpl (a new string array when NULL) with the template of kind_key for
 * language; with NULL language copies builtin and returns -1. 0 also when the kind's
 * file is not configured (the template stays empty); -16 when the file is not found;
 * else smtp_LoadFmtListCore's code. */
OVK_EXPORT int smtp_LoadFmtList(const char* language, array_t** tmpl, const char* kind_key,
                                const char* const* builtin);
/* Appends the lines of the file at path: 0; 1 cannot open; 2 out of memory; 3 read
 * error (the lines read stay). */
OVK_EXPORT int smtp_LoadFmtListCore(array_t* tmpl, const char* path);
/* *tmpl receives the template of kind for *language (borrowed from the mailer, valid
 * until smtp_Exit), loading the language on first use and falling back to the default
 * set; *language may be replaced by "en". 0, -14 or -15. */
OVK_EXPORT int smtp_GetMessageTypeFormatArray(const char** language, int kind, array_t** tmpl);
/* The template of a kind (borrowed), NULL for NULL set or kind outside 0 to 10. */
OVK_EXPORT array_t* smtp_GetFmtListByIndex(const smtp_TemplateSet* set, int kind);
/* Frees *set, takes it out of the mailer (default set, dictionary) and sets *set to
 * NULL: 0, -1 for a NULL address, -2 for a NULL set. */
OVK_EXPORT int smtp_FreeTemplateArray(smtp_TemplateSet** set);
/* Frees the templates, the name and the set. */
OVK_EXPORT void smtp_FreeTemplateArrayCore(smtp_TemplateSet* set);

/* ---- Formatting ------------------------------------------------------------------- */

/* Formats one template line into *result (new text; "" when the line gives nothing):
 * header lines with info (without info the line is copied), alarm lines against alarm,
 * other lines with formatter against component; encode non-zero encodes alarm and body
 * lines for the message body of language. 0, or 12 out of memory (*result NULL). */
OVK_EXPORT int smtp_FormatText(const void* component, const CALDB_VALARM* alarm,
                               smtp_CompFormatter formatter, const smtp_HeaderInfo* info,
                               const char* language, const char* line, char** result, int encode);
/* Copies text into out (size bytes, NUL-terminated) replacing the header codes: 0, or
 * 12 when out was too small (the text is cut). */
OVK_EXPORT int strmime(char* out, size_t size, const char* text, const smtp_HeaderInfo* info);
/* 1 when text is NULL, empty or only bytes below 128; else 0. */
OVK_EXPORT int isusasciistring(const char* text);

OVK_END_C

#endif
