// The fixed heads and tails of protocol replies and the short XML lines of events
// and todos. Texts from a request are made safe for the reply: escaped in XML,
// refused in iCalendar when they hold a line end, bytes that are not UTF-8 as "?".
#include <stdlib.h>
#include <string.h>

#include <string>

#include "calescape.h"
#include "calparser_print.h"
#include "calparser_token.h"
#include "compcmp.h"
#include "iso8601.h"

namespace icalread {
namespace {

const char* Text(const char* s) { return s ? s : ""; }

bool WantRid(const char* rid) { return rid != nullptr && strcmp(rid, "0") != 0; }

// A copy whose bytes that are not UTF-8 became "?".
std::string Utf8(const char* s) {
  std::string out = Text(s);
  calparser_replace_invalid_utf8(out.data());
  return out;
}

// A text as XML character data: markup characters and line ends as references,
// other control characters as blanks, bytes that are not UTF-8 as "?".
std::string Xml(const char* s) {
  std::string out;
  for (char c : Utf8(s)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        out += static_cast<unsigned char>(c) < 0x20 && c != '\t' ? ' ' : c;
        break;
    }
  }
  return out;
}

// A line end in a value would end its content line and let the rest add properties.
bool OneLine(const char* s) { return s == nullptr || strpbrk(s, "\r\n") == nullptr; }

std::string Utc(int32_t t) {
  char b[32] = "";
  cal_time_timet_to_datez(static_cast<time_t>(t), b);
  return b;
}

std::string Day(int32_t t) {
  char b[32] = "";
  cal_time_timet_to_datezAllDay(static_cast<time_t>(t), b);
  return b;
}

// Millionths of a degree as [-]degrees.dddddd.
std::string Degrees(int32_t millionths) {
  int64_t v = millionths;
  bool negative = v < 0;
  if (negative) v = -v;
  char b[32];
  snprintf(b, sizeof b, "%s%lld.%06lld", negative ? "-" : "", static_cast<long long>(v / 1000000),
           static_cast<long long>(v % 1000000));
  return b;
}

// One short XML line; end is the end or due time, end_key "DE" or "E".
int Line(protstream* s, const char* open, const CALDB_COMPONENT* c, int32_t end,
         const char* end_key, time_t t) {
  std::string out = std::string(open) + "I=" + Text(c->uid) + " DM=" + Utc(static_cast<int32_t>(t)) +
                    " S=" + Text(c->summary) + " ";
  if (c->flags.startdate) {
    out += "DS=\"" + Day(c->start) + ";V=D\" ";
    if (c->flags2 & CALDB_FLAGS2_ENDDATE) out += std::string(end_key) + "=\"" + Day(end) + ";V=D\" ";
  } else {
    out += "DS=" + Utc(c->start) + " " + end_key + "=" + Utc(end) + " ";
  }
  out += "CR=" + Utc(c->created) + " L=" + Utc(c->lastmod) + " SE=" + std::to_string(c->sequence) +
         " ";
  out += "GE=" + Degrees(c->latitude) + "," + Degrees(c->longitude) + " ";
  out += std::string("D=") + Text(c->description) + " U=" + Text(c->url) + " CL=" +
         Text(c->compclass) + " N=" + Text(c->location) + ">\n";
  return prot_printf(s, "%s", out.c_str());
}

template <class R, int (*Write)(const R*, protstream*, time_t)>
int WriteArray(const array_t* list, protstream* s, int framed) {
  time_t now = calutil_Time(nullptr);
  int rc = 0;
  if (framed) rc = calparser_sxml_header(s);
  for (unsigned int i = 0; i < array_count(list); ++i)
    rc = Write(static_cast<const R*>(array_elementat(list, i)), s, now);
  if (framed) rc = calparser_sxml_tail(s);
  return rc;
}

}  // namespace
}  // namespace icalread

using namespace icalread;

extern "C" {

int calparser_ical_header(protstream* s) {
  return prot_printf(s, "BEGIN:VCALENDAR\r\nPRODID:-//Vorn/Almanor//EN\r\nMETHOD:PUBLISH\r\nVERSION:2.0\r\n");
}

int calparser_ical_header_no_method(protstream* s) {
  return prot_printf(s, "BEGIN:VCALENDAR\r\nPRODID:-//Vorn/Almanor//EN\r\nVERSION:2.0\r\n");
}

int calparser_ical_component_head(protstream* s, int kind) {
  return prot_printf(s, kind == 1 ? "BEGIN:VEVENT\r\n" : "BEGIN:VTODO\r\n");
}

int calparser_ical_component_tail(protstream* s, int kind) {
  return prot_printf(s, kind == 1 ? "END:VEVENT\r\n" : "END:VTODO\r\n");
}

int calparser_ical_tail(protstream* s) { return prot_printf(s, "END:VCALENDAR\r\n"); }

int calparser_ical_uid_rid(protstream* s, const char* uid, const char* rid) {
  if (uid == nullptr) return 0;
  if (!OneLine(uid) || (WantRid(rid) && !OneLine(rid))) return PROT_EOF;
  int rc = prot_printf(s, "UID:%s\r\n", Utf8(uid).c_str());
  if (WantRid(rid)) rc = prot_printf(s, "RECURRENCE-ID:%s\r\n", Utf8(rid).c_str());
  return rc;
}

int calparser_ical_request_status(protstream* s, int choice, const char* code1, const char* text1,
                                  const char* code2, const char* text2) {
  prot_printf(s, "REQUEST-STATUS:");
  cal_parseutil_print_string_ical(s, Utf8(choice == 0 ? code1 : code2).c_str());
  prot_printf(s, ";");
  cal_parseutil_print_string_no_esc_ical(s, Utf8(choice == 0 ? text1 : text2).c_str());
  return prot_printf(s, "\r\n");
}

int calparser_ical_errno(protstream* s, int error) {
  return prot_printf(s, "X-QDMB-WCAP-ERRNO:%d\r\n", error);
}

int calparser_ical_errno_tok(protstream* s, int error, const char* name, int index, int indexed) {
  if (s == nullptr) return 0;
  if (name == nullptr) name = "X-QDMB-WCAP-ERRNO";
  if (indexed) return prot_printf(s, "%s%d:%d\r\n", name, index, error);
  return prot_printf(s, "%s:%d\r\n", name, error);
}

int calparser_xml_header(protstream* s) {
  return prot_printf(s,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iCalendar>\n<iCal version=\"2.0\" "
                     "prodid=\"-//Orvalen/Hostmere//EN\">\n");
}

int calparser_xml_tail(protstream* s) { return prot_printf(s, "</iCal>\n</iCalendar>\n"); }

int calparser_xml_component_head(protstream* s, int kind) {
  return prot_printf(s, kind == 1 ? "<EVENT>\n" : "<TODO>\n");
}

int calparser_xml_component_tail(protstream* s, int kind) {
  return prot_printf(s, kind == 1 ? "</EVENT>\n" : "</TODO>\n");
}

int calparser_xml_size(protstream* s, int size) { return prot_printf(s, "<SIZE>%d</SIZE>\n", size); }

int calparser_xml_filename(protstream* s, const char* name) {
  if (name == nullptr) return prot_printf(s, "<FILENAME></FILENAME>\n");
  return prot_printf(s, "<FILENAME>%s</FILENAME>\n", Xml(name).c_str());
}

int calparser_xml_uid_rid(protstream* s, const char* uid, const char* rid) {
  if (uid == nullptr) return 0;
  int rc = prot_printf(s, "<UID>%s</UID>\n", Xml(uid).c_str());
  if (WantRid(rid)) rc = prot_printf(s, "<RECURID>%s</RECURID>\n", Xml(rid).c_str());
  return rc;
}

int calparser_xml_request_status(protstream* s, int choice, const char* code1, const char* text1,
                                 const char* code2, const char* text2) {
  return prot_printf(s, "<RSTATUS>%s;%s</RSTATUS>\n", Xml(choice == 0 ? code1 : code2).c_str(),
                     Xml(choice == 0 ? text1 : text2).c_str());
}

int calparser_xml_errno(protstream* s, int error) {
  return prot_printf(s, "<X-QDMB-WCAP-ERRNO>%d</X-QDMB-WCAP-ERRNO>\n", error);
}

int calparser_xml_errno_tok(protstream* s, int error, const char* name, int index, int indexed) {
  if (s == nullptr) return 0;
  if (name == nullptr) name = "X-QDMB-WCAP-ERRNO";
  if (indexed) return prot_printf(s, "<%s%d>%d</%s%d>\n", name, index, error, name, index);
  return prot_printf(s, "<%s>%d</%s>\n", name, error, name);
}

int calparser_sxml_header(protstream* s) {
  return prot_printf(s, "<V V=2.0 P=-//Orvalen/Hostmere//EN M=PUBLISH>\n");
}

int calparser_sxml_tail(protstream* s) { return prot_printf(s, "</V>\n"); }

int calparser_event_to_sxml(const CALDB_VEVENT* event, protstream* s, time_t t) {
  if (event == nullptr || s == nullptr) return 0;
  return Line(s, "<E=", &event->comp, event->end, "DE", t);
}

int calparser_todo_to_sxml(const CALDB_VTODO* todo, protstream* s, time_t t) {
  if (todo == nullptr || s == nullptr) return 0;
  return Line(s, "<T=", &todo->comp, todo->due, "E", t);
}

int calparser_eventarray_to_sxml(const array_t* events, protstream* s, int framed) {
  return WriteArray<CALDB_VEVENT, calparser_event_to_sxml>(events, s, framed);
}

int calparser_todoarray_to_sxml(const array_t* todos, protstream* s, int framed) {
  return WriteArray<CALDB_VTODO, calparser_todo_to_sxml>(todos, s, framed);
}

}  // extern "C"
