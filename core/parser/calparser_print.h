/*
 * libicalread: the fixed frame of protocol replies in iCalendar (CR LF line ends),
 * XML and short XML (LF line ends), and the short XML lines of events and todos.
 *
 * Conventions: every function writes to the stream with prot_printf and returns its
 * result (0 for a NULL stream where the function writes nothing). The uid, rid,
 * file-name and request-status texts are written with every byte that is not UTF-8
 * as "?"; the XML forms escape them as character data. The short XML lines write
 * their texts as given. kind: 1 an event, any other value a todo.
 */
#ifndef ICALREAD_CALPARSER_PRINT_H
#define ICALREAD_CALPARSER_PRINT_H

#include <time.h>

#include "array.h"
#include "caldb_records.h"
#include "ovk_api.h"
#include "prot.h"

OVK_BEGIN_C

OVK_EXPORT int calparser_ical_header(protstream* stream);
OVK_EXPORT int calparser_ical_header_no_method(protstream* stream);
OVK_EXPORT int calparser_ical_component_head(protstream* stream, int kind);
OVK_EXPORT int calparser_ical_component_tail(protstream* stream, int kind);
OVK_EXPORT int calparser_ical_tail(protstream* stream);
/* Nothing for a NULL uid; the RECURRENCE-ID line unless rid is NULL or "0". A uid or
 * written rid holding a CR or LF is refused: nothing is written, PROT_EOF. */
OVK_EXPORT int calparser_ical_uid_rid(protstream* stream, const char* uid, const char* rid);
/* choice 0: code1 and text1, else code2 and text2; the code escaped as TEXT, line
 * ends in either as backslash escapes. */
OVK_EXPORT int calparser_ical_request_status(protstream* stream, int choice, const char* code1,
                                             const char* text1, const char* code2,
                                             const char* text2);
OVK_EXPORT int calparser_ical_errno(protstream* stream, int error);
/* name NULL: "X-QDMB-WCAP-ERRNO"; indexed: the index follows the name. */
OVK_EXPORT int calparser_ical_errno_tok(protstream* stream, int error, const char* name,
                                        int index, int indexed);

OVK_EXPORT int calparser_xml_header(protstream* stream);
OVK_EXPORT int calparser_xml_tail(protstream* stream);
OVK_EXPORT int calparser_xml_component_head(protstream* stream, int kind);
OVK_EXPORT int calparser_xml_component_tail(protstream* stream, int kind);
OVK_EXPORT int calparser_xml_size(protstream* stream, int size);
OVK_EXPORT int calparser_xml_filename(protstream* stream, const char* name);
OVK_EXPORT int calparser_xml_uid_rid(protstream* stream, const char* uid, const char* rid);
OVK_EXPORT int calparser_xml_request_status(protstream* stream, int choice, const char* code1,
                                            const char* text1, const char* code2,
                                            const char* text2);
OVK_EXPORT int calparser_xml_errno(protstream* stream, int error);
OVK_EXPORT int calparser_xml_errno_tok(protstream* stream, int error, const char* name,
                                       int index, int indexed);

OVK_EXPORT int calparser_sxml_header(protstream* stream);
OVK_EXPORT int calparser_sxml_tail(protstream* stream);
/* One line per component, stamped with t (UTC); NULL writes nothing. */
OVK_EXPORT int calparser_event_to_sxml(const CALDB_VEVENT* event, protstream* stream, time_t t);
OVK_EXPORT int calparser_todo_to_sxml(const CALDB_VTODO* todo, protstream* stream, time_t t);
/* Every component of the array (CALDB_VEVENT*, CALDB_VTODO*), stamped with the
 * current time; framed by the short XML head and tail when framed is non-zero. */
OVK_EXPORT int calparser_eventarray_to_sxml(const array_t* events, protstream* stream, int framed);
OVK_EXPORT int calparser_todoarray_to_sxml(const array_t* todos, protstream* stream, int framed);

OVK_END_C

#endif
