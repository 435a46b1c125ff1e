// The iCalendar translator object, its factory and the rendering of one container.
#include "icaltext.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <charconv>
#include <string>
#include <string_view>

#include "busytime.h"
#include "calerr.h"
#include "caltz.h"
#include "calparser_comp.h"
#include "calparser_print.h"
#include "compcmp.h"
#include "dbt_plugin.h"
#include "icalwriter.h"

namespace {

using icaltext::Emit;
using icaltext::Line;
using icaltext::Out;
using icaltext::Utc;
using icaltext::UtcDate;

// The component kinds that the parser's head and tail printers take; Head and Tail below work from
// a bool instead.
constexpr int kEvent = 1;
constexpr int kTodo = 2;

bool IsEvent(const CALDB_COMPONENT* c) {
  return c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT;
}

// The line name + middle + value, for a name, parameters and value that hold nothing to
// drop, quote or escape (the names here, times, numbers, keywords): what the line
// writer makes of them, without taking them apart again.
void Known(Out* s, std::string_view name, std::string_view middle, const char* value) {
  // The 3 spare bytes are for the CR, LF and NUL that EmitOwned puts behind the text. Up to 157
  // bytes are thus built on the stack, and a longer line goes through Emit.
  char line[160];
  const size_t a = name.size();
  const size_t b = middle.size();
  const size_t c = strlen(value);
  if (a + b + c + 3 > sizeof line) {
    Emit(s, std::string(name).append(middle).append(value));
    return;
  }
  memcpy(line, name.data(), a);
  memcpy(line + a, middle.data(), b);
  memcpy(line + a + b, value, c);
  icaltext::EmitOwned(s, line, a + b + c);
}

// The same for a constant name and middle: a line that needs no folding and whose value
// is ASCII goes straight to the output as it is.
template <size_t A, size_t B>
void Known(Out* s, const char (&name)[A], const char (&middle)[B], const char* value) {
  // A and B count the closing NUL of the literals, which must not reach the output.
  constexpr size_t a = A - 1;
  constexpr size_t b = B - 1;
  const size_t c = strlen(value);
  // Folding and the UTF-8 check happen only on the slower way, so a long or non-ASCII value has to
  // take it. "DTSTAMP:" with a 16-character UTC time is 24 bytes and goes straight out.
  if (a + b + c > icaltext::kFold || !icaltext::Ascii(value, c)) {
    Known(s, std::string_view(name, a), std::string_view(middle, b), value);
    return;
  }
  // Room and Commit must be given the same sum, with nothing else written to s between them.
  char* p = s->Room(a + b + c + 2);
  memcpy(p, name, a);
  memcpy(p + a, middle, b);
  memcpy(p + a + b, value, c);
  p[a + b + c] = '\r';
  p[a + b + c + 1] = '\n';
  s->Commit(a + b + c + 2);
}

template <size_t A>
void Known(Out* s, const char (&name)[A], const char* value) {
  Known(s, name, ":", value);
}

// A line of constant text with its line end, as it is.
template <size_t N>
void Fixed(Out* s, const char (&line)[N]) {
  // Nothing is folded or checked here, so the constant must carry its own CR LF and keep within 75
  // octets.
  s->Write(line, N - 1);
}

template <size_t A>
void Known(Out* s, const char (&name)[A], long number) {
  // A 64-bit long takes at most 20 characters with its sign, so the conversion always fits and
  // leaves a place for the NUL.
  char digits[24];
  *std::to_chars(digits, digits + sizeof digits - 1, number).ptr = '\0';
  Known(s, name, ":", digits);
}

// A start, end or due time: a date for date-only values, else UTC.
template <size_t A>
void Time(Out* s, const char (&name)[A], int32_t t, bool date) {
  // The text objects are temporaries that live until the Known call returns: their c_str() may be
  // passed on like this but not kept in a variable.
  if (date) {
    Known(s, name, ";VALUE=DATE:", UtcDate(t).c_str());
  } else {
    Known(s, name, Utc(t).c_str());
  }
}

// What goes before an address so that it has its mailto: scheme.
const char* MailTo(const char* address) {
  // The scheme is matched without regard to case, so "MAILTO:a@b" does not get a second one.
  return strncasecmp(address, "mailto:", 7) == 0 ? "" : "mailto:";
}

// An X-property line "NAME;PARAM=VALUE:value", re-written through the line writer;
// lines without an X- name are left out.
void XProperty(Out* s, const char* text) {
  // The name runs up to the first ";" or ":", or to the end of the text. Fewer than three
  // characters cannot be "X-" with something behind it.
  const size_t name_end = strcspn(text, ";:");
  if (name_end < 3 || strncasecmp(text, "X-", 2) != 0) return;
  Line line(text, name_end);
  // Separators inside double quotes belong to the parameter. For X-A;P="a;b":v the loop collects
  // P="a;b" as one parameter and takes v as the value; the line writer drops the quotes and sets
  // new ones because of the ";".
  bool quoted = false;
  std::string param;
  const char* value = "";
  for (const char* p = text + name_end; *p != '\0'; p++) {
    char c = *p;
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ';' || c == ':')) {
      // Empty on the first pass, which stands on the separator right after the name, and also
      // between two adjacent separators.
      if (!param.empty()) {
        size_t eq = param.find('=');
        if (eq != std::string::npos) {
          // Cutting at the "=" makes two C strings out of one buffer. Line copies both into its
          // own text, so param can be cleared afterwards. A parameter without "=" is dropped.
          param[eq] = '\0';
          line.Param(param.c_str(), eq, param.c_str() + eq + 1);
        }
        param.clear();
      }
      if (c == ':') {
        // Only the first unquoted colon ends the parameters; later ones, as in a URL, stay part of
        // the value.
        value = p + 1;
        break;
      }
      continue;
    }
    param += c;
  }
  // The value is already in iCalendar form, so it is not escaped again; only control characters
  // go. Text without a colon gets an empty value.
  line.WriteRaw(s, value);
}

void Organizer(Out* s, const CALDB_COMPONENT* c) {
  const CALDB_ORGANIZER* o = c->organizer;
  const char* mail = c->orgemail;
  // An organizer needs an address: without orgemail and caladdress no line is written, even if a
  // name is known.
  if (mail == nullptr && (o == nullptr || o->caladdress == nullptr)) return;
  Line line("ORGANIZER");
  if (o != nullptr) {
    // Param leaves out a parameter whose value is null, so the optional fields need no tests here.
    line.Param("CN", o->cn).Param("DIR", o->dir).Param("SENT-BY", o->sentby)
        .Param("LANGUAGE", o->language);
    if (o->caladdress != nullptr) line.Param("X-V9RX-CALID", o->caladdress);
  }
  // orgemail wins over caladdress. The test at the top ensures that o is set when mail is null.
  const char* address = mail != nullptr ? mail : o->caladdress;
  line.WriteRaw(s, MailTo(address), address);
}

void Attendees(Out* s, const array_t* list) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(list, i));
    // An attendee needs one of the two identifiers; caladdress is preferred for the value, and
    // calid stands in for it below without a mailto: scheme.
    if (a == nullptr || (a->caladdress == nullptr && a->calid == nullptr)) continue;
    Line line("ATTENDEE");
    line.Param("ROLE", a->role).Param("CUTYPE", a->cutype).Param("PARTSTAT", getPartStatString(a))
        .Param("CN", a->cn).Param("DIR", a->dir).Param("SENT-BY", a->sentby)
        .Param("RSVP", (a->flags & CALDB_ATTENDEE_RSVP) ? "TRUE" : "FALSE");
    if (a->calid != nullptr) line.Param("X-V9RX-CALID", a->calid);
    if (a->caladdress != nullptr) {
      line.WriteRaw(s, MailTo(a->caladdress), a->caladdress);
    } else {
      line.WriteRaw(s, a->calid);
    }
  }
}

void Alarms(Out* s, const CALDB_COMPONENT* c) {
  for (unsigned int i = 0; i < array_count(c->alarms); i++) {
    auto* a = static_cast<const CALDB_VALARM*>(array_elementat(c->alarms, i));
    if (a == nullptr) continue;
    Fixed(s, "BEGIN:VALARM\r\n");
    char action[16];
    // An action without a name is written as EMAIL, and the comparisons below then treat the alarm
    // as an e-mail reminder too.
    if (comp_util_ActionToString(a->action, action, sizeof action) != 0) strcpy(action, "EMAIL");
    Known(s, "ACTION", action);
    Known(s, "TRIGGER", ";VALUE=DATE-TIME:", Utc(a->trigger).c_str());
    // REPEAT and DURATION belong together in iCalendar, so both are written or neither.
    if (a->repeat != 0 && a->interval > 0) {
      Known(s, "REPEAT", a->repeat);
      // The value is passed as the middle part with nothing after it; an interval of 300 gives
      // "DURATION:PT300S".
      Known(s, "DURATION", (":PT" + std::to_string(a->interval) + "S").c_str(), "");
    }
    // Every action but AUDIO has a description; a reminder without one gets the summary.
    const char* summary = a->summary != nullptr ? a->summary : c->summary;
    // An e-mail alarm must have a SUMMARY, so it falls back to the component's and then to an
    // empty one; other alarms get the line only if they have a summary of their own.
    if (strcmp(action, "EMAIL") == 0 || a->summary != nullptr)
      Line("SUMMARY").Write(s, summary != nullptr ? summary : "");
    if (strcmp(action, "AUDIO") != 0) {
      const char* d = a->description != nullptr ? a->description : summary;
      Line("DESCRIPTION").Write(s, d != nullptr ? d : "");
    }
    for (unsigned int j = 0; j < array_count(a->recipients); j++) {
      const char* r = static_cast<const char*>(array_elementat(a->recipients, j));
      if (r != nullptr) Line("ATTENDEE").WriteRaw(s, MailTo(r), r);
    }
    Fixed(s, "END:VALARM\r\n");
  }
}

void Head(Out* s, bool event) {
  if (event) {
    Fixed(s, "BEGIN:VEVENT\r\n");
  } else {
    Fixed(s, "BEGIN:VTODO\r\n");
  }
}

void Tail(Out* s, bool event) {
  if (event) {
    Fixed(s, "END:VEVENT\r\n");
  } else {
    Fixed(s, "END:VTODO\r\n");
  }
}

// stamp: the reply's DTSTAMP value, the same for every component.
void Component(Out* s, const CALDB_COMPONENT* c, const std::string& stamp) {
  // Decides once which structure c really is; the head, the casts and the tail below all depend on
  // this same answer.
  const bool event = IsEvent(c);
  Head(s, event);
  // Identifiers go out raw: escaping would change a UID that contains a comma or semicolon.
  if (c->uid != nullptr) Line("UID").WriteRaw(s, c->uid);
  if (c->rid != 0) Known(s, "RECURRENCE-ID", Utc(c->rid).c_str());
  Known(s, "DTSTAMP", stamp.c_str());
  const bool start_date = c->flags.startdate != 0;
  const bool end_date = (c->flags2 & CALDB_FLAGS2_ENDDATE) != 0;
  // A todo read without DTSTART holds its due time as its start and no original start
  // of its own: it is written without one again.
  const bool start_given =
      event || reinterpret_cast<const CALDB_VTODO*>(c)->due != c->start ||
      c->rid != 0 || hasOriginalDtStartXToken(c->xprops);
  if (c->start != 0 && start_given) Time(s, "DTSTART", c->start, start_date);
  if (event) {
    auto* e = reinterpret_cast<const CALDB_VEVENT*>(c);
    // For a date-only start an end equal to it adds nothing, so DTEND is omitted; a timed event
    // keeps its DTEND even when it equals the start.
    if (e->end != 0 && !(start_date && e->end == c->start)) Time(s, "DTEND", e->end, end_date);
    Known(s, "TRANSP", (c->flags2 & CALDB_FLAGS2_TRANSP) ? "TRANSPARENT" : "OPAQUE");
  } else {
    auto* t = reinterpret_cast<const CALDB_VTODO*>(c);
    if (t->due != 0) Time(s, "DUE", t->due, end_date);
    if (t->completed != 0) Known(s, "COMPLETED", Utc(t->completed).c_str());
    // A percentage outside 0 to 100 is left out, but 0 is a real value and is written.
    if (t->percent >= 0 && t->percent <= 100)
      Known(s, "PERCENT-COMPLETE", t->percent);
  }
  if (c->summary != nullptr) Line("SUMMARY").Write(s, c->summary);
  if (c->description != nullptr) Line("DESCRIPTION").Write(s, c->description);
  if (c->location != nullptr) Line("LOCATION").Write(s, c->location);
  if (c->url != nullptr) Line("URL").WriteRaw(s, c->url);
  // Name leaves only upper-case letters, digits and "-", which is what Known requires of a value.
  if (c->compclass != nullptr) Known(s, "CLASS", icaltext::Name(c->compclass).c_str());
  char status[16];
  if (comp_util_StatusToString(c->flags.status, status, sizeof status) == 0)
    Known(s, "STATUS", status);
  // iCalendar priorities end at 9, so larger stored values are cut to it.
  Known(s, "PRIORITY", c->flags.priority > 9 ? 9 : c->flags.priority);
  Known(s, "SEQUENCE", static_cast<long>(c->sequence));
  if (c->created != 0) Known(s, "CREATED", Utc(c->created).c_str());
  if (c->lastmod != 0) Known(s, "LAST-MODIFIED", Utc(c->lastmod).c_str());
  // Coordinates are stored in millionths of a degree: 52520000 becomes 52.520000. Both being zero
  // counts as no position; a single zero is still written.
  if (c->latitude != 0 || c->longitude != 0) {
    char geo[64];
    snprintf(geo, sizeof geo, "%.6f;%.6f", c->latitude / 1000000.0, c->longitude / 1000000.0);
    Known(s, "GEO", geo);
  }
  Organizer(s, c);
  Attendees(s, c->attendees);
  // Semicolons and commas are syntax in rules and date lists, so these go raw: as TEXT,
  // "FREQ=WEEKLY;BYDAY=MO" would come out as "FREQ=WEEKLY\;BYDAY=MO".
  icaltext::RawList(s, "RRULE", c->rrules);
  icaltext::RawList(s, "EXRULE", c->exrules);
  icaltext::RawList(s, "RDATE", c->rdates);
  icaltext::RawList(s, "EXDATE", c->exdates);
  // Each entry becomes a line of its own, because a comma inside an entry is escaped and cannot
  // separate values.
  icaltext::TextList(s, "CATEGORIES", c->categories);
  icaltext::TextList(s, "RESOURCES", c->resources);
  icaltext::TextList(s, "COMMENT", c->comments);
  icaltext::TextList(s, "CONTACT", c->contacts);
  icaltext::TextList(s, "RELATED-TO", c->relatedto);
  icaltext::RawList(s, "ATTACH", c->attachments);
  if (c->calid != nullptr) Line("X-V9RX-CALID").Write(s, c->calid);
  for (unsigned int i = 0; i < array_count(c->xprops); i++) {
    const char* x = static_cast<const char*>(array_elementat(c->xprops, i));
    if (x != nullptr) XProperty(s, x);
  }
  Alarms(s, c);
  Tail(s, event);
}

// REQUEST-STATUS of a store or delete record; other kinds have none.
void RequestStatus(Out* s, const ac_err* e) {
  if (e == nullptr) return;
  const bool ok = e->error == 0;
  const char* text = nullptr;
  // Operation 0 is a store and 1 a delete. For a delete, a nonzero detail means a single component
  // and zero a range.
  if (e->operation == 0) {
    text = ok ? "Success.  Store successful." : "Store failed. ";
  } else if (e->operation == 1) {
    if (e->detail != 0)
      text = ok ? "Success.  Delete successful." : "Delete failed. ";
    else
      text = ok ? "Delete by range successful on calendar." : "Delete by range failed on calendar.";
  }
  if (text == nullptr) return;
  // The semicolon between code and text is a separator and must stay bare, so only the text is
  // escaped and the joined value goes raw, as in "2.0;Success.  Store successful."
  Line("REQUEST-STATUS").WriteRaw(s, (std::string(ok ? "2.0" : "4.1") + ";" + icaltext::Text(text)).c_str());
}

// The short component of a store or delete reply.
void ShortComponent(Out* s, const CALDB_COMPONENT* c, const ac_err* status) {
  const bool event = IsEvent(c);
  // The parser's printers write to the stream itself and Line writes to Out's buffer. Take the
  // stream from s at each such call, as here, so that both kinds of output keep their order.
  calparser_ical_component_head(s->stream(), event ? kEvent : kTodo);
  if (c->uid != nullptr) Line("UID").WriteRaw(s, c->uid);
  if (c->rid != 0) Line("RECURRENCE-ID").WriteRaw(s, Utc(c->rid).c_str());
  RequestStatus(s, status);
  calparser_ical_component_tail(s->stream(), event ? kEvent : kTodo);
}

// The earlier-error list: a component with its request status for each delete of a
// named component, and one error number for the records that name none (the closing
// record of a store or delete by id carries the operation's result so).
void EarlierErrors(Out* s, array_t* earlier) {
  // This reorders the caller's array, which Render reads again for the status of a short reply.
  array_qsort(earlier, ac_err_compare_by_earlier_no);
  // numbered tells "no such record" from "the result is 0". With the errors 0, 5, 7 in sorted
  // order, number becomes 0, then 5, and stays 5.
  int32_t number = 0;
  bool numbered = false;
  for (unsigned int i = 0; i < array_count(earlier); i++) {
    auto* e = static_cast<const ac_err*>(array_elementat(earlier, i));
    if (e == nullptr || e->earlier == 0) continue;
    // Deletes that name a component are written at once; the other branch only gathers the number.
    // A store record with both detail and component set fits neither and writes nothing.
    if (e->operation == 1 && e->detail != 0 && e->component != 0) {
      const int kind = e->type == CALDB_COMP_EVENT || e->type == CALDB_COMP_RECURRING_EVENT ? kEvent : kTodo;
      calparser_ical_component_head(s->stream(), kind);
      if (e->uid != nullptr) Line("UID").WriteRaw(s, e->uid);
      // A rid of "0" means no single instance, and modifier 4 suppresses the line as well.
      // Modifiers 2 and 3 become the RANGE parameter.
      if (e->rid != nullptr && strcmp(e->rid, "0") != 0 && e->ridmodifier != 4) {
        Line rid("RECURRENCE-ID");
        if (e->ridmodifier == 2) rid.Param("RANGE", "THISANDFUTURE");
        if (e->ridmodifier == 3) rid.Param("RANGE", "THISANDPRIOR");
        rid.WriteRaw(s, e->rid);
      }
      RequestStatus(s, e);
      calparser_ical_component_tail(s->stream(), kind);
    } else if (e->detail == 0 || e->component == 0 || (e->operation != 0 && e->operation != 1)) {
      // One error number for the list: the first failure, else success.
      if (!numbered || (number == 0 && e->error != 0)) number = e->error;
      numbered = true;
    }
  }
  // Comes after all components of the list, and is left out when no record took part in it.
  if (numbered) calparser_ical_errno(s->stream(), number);
}

void CalProps(Out* s, const CALDB_CALPROPS* p) {
  if (p->calid != nullptr) Line("X-QDMB-CALPROPS-RELATIVE-CALID").Write(s, p->calid);
  // The name line is always written, with the calendar ID as the first substitute and an empty
  // value as the last.
  Line("X-QDMB-CALPROPS-NAME").Write(s, p->name != nullptr ? p->name : (p->calid ? p->calid : ""));
  if (p->description != nullptr) Line("X-QDMB-CALPROPS-DESCRIPTION").Write(s, p->description);
  if (p->primaryowner != nullptr) Line("X-QDMB-CALPROPS-PRIMARY-OWNER").Write(s, p->primaryowner);
  if (p->tzid != nullptr) Line("X-QDMB-CALPROPS-TZID").Write(s, p->tzid);
}

std::string Offset(int minutes) {
  char buf[16];
  // The sign is split off first, as division and remainder of a negative number would both be
  // negative: -330 gives 5 and 30, hence "-0530".
  int m = minutes < 0 ? -minutes : minutes;
  snprintf(buf, sizeof buf, "%c%02d%02d", minutes < 0 ? '-' : '+', m / 60, m % 60);
  return buf;
}

// A STANDARD or DAYLIGHT part of a time zone; its start and dates are local times.
void Observance(Out* s, const char* name, const CAL_VZONE* part) {
  if (part == nullptr || part->data == nullptr) return;
  const CALDB_VZONE* z = part->data;
  Emit(s, std::string("BEGIN:") + name);
  // No Z at the end: a zone's own start is local time.
  char start[64];
  snprintf(start, sizeof start, "%.4d%.2d%.2dT%.2d%.2d%.2d", part->year, part->mon, part->day,
           part->hour, part->minute, part->second);
  Line("DTSTART").WriteRaw(s, start);
  Line("TZOFFSETFROM").WriteRaw(s, Offset(z->offsetfrom).c_str());
  Line("TZOFFSETTO").WriteRaw(s, Offset(z->offsetto).c_str());
  icaltext::RawList(s, "RRULE", z->rrules);
  // RDATE values were read as times without a zone: their UTC form without the Z is the
  // local time they were given in.
  for (unsigned int i = 0; i < array_count(z->rdates); i++) {
    // The array holds the times themselves in its pointer slots, not pointers to them, so an
    // element must not be dereferenced, and a zero one is a time, not a gap.
    std::string local =
        Utc(static_cast<int32_t>(reinterpret_cast<intptr_t>(array_elementat(z->rdates, i))))
            .c_str();
    // For example 19701025T030000Z becomes 19701025T030000.
    if (!local.empty() && local.back() == 'Z') local.pop_back();
    Line("RDATE").WriteRaw(s, local.c_str());
  }
  icaltext::TextList(s, "TZNAME", z->tznames);
  icaltext::TextList(s, "COMMENT", z->comments);
  for (unsigned int i = 0; i < array_count(z->xprops); i++) {
    const char* x = static_cast<const char*>(array_elementat(z->xprops, i));
    if (x != nullptr) XProperty(s, x);
  }
  Emit(s, std::string("END:") + name);
}

void TimeZone(Out* s, const CAL_VTIMEZONE* z) {
  // Without a TZID nothing could refer to the zone, so it is skipped whole. Observance makes its
  // own test for a missing part.
  if (z == nullptr || z->data == nullptr || z->data->tzid == nullptr) return;
  Emit(s, "BEGIN:VTIMEZONE");
  Line("TZID").Write(s, z->data->tzid);
  if (z->data->tzurl != nullptr) Line("TZURL").WriteRaw(s, z->data->tzurl);
  if (z->data->lastmod != 0) Line("LAST-MODIFIED").WriteRaw(s, Utc(z->data->lastmod).c_str());
  icaltext::TextList(s, "X-V9RX-TZID-ALIAS", z->aliases);
  for (unsigned int i = 0; i < array_count(z->data->xprops); i++) {
    const char* x = static_cast<const char*>(array_elementat(z->data->xprops, i));
    if (x != nullptr) XProperty(s, x);
  }
  Observance(s, "STANDARD", z->standard);
  Observance(s, "DAYLIGHT", z->daylight);
  Emit(s, "END:VTIMEZONE");
}

void FreeBusy(Out* s, const cal_vfreebusy* v, bool busy_only, int32_t now) {
  Emit(s, "BEGIN:VFREEBUSY");
  Line("DTSTAMP").WriteRaw(s, Utc(now).c_str());
  if (v->calid != nullptr) Line("X-V9RX-CALID").Write(s, v->calid);
  Line("DTSTART").WriteRaw(s, Utc(v->start).c_str());
  Line("DTEND").WriteRaw(s, Utc(v->end).c_str());
  for (unsigned int i = 0; i < array_count(v->fblist); i++) {
    auto* p = static_cast<const cal_fb*>(array_elementat(v->fblist, i));
    // With busy_only the free periods are left out, so a gap between the listed periods stands for
    // free time.
    if (p == nullptr || (busy_only && p->type == CAL_FB_FREE)) continue;
    // A type not known here counts as BUSY, so the time is never reported as free by mistake.
    const char* type = p->type == CAL_FB_FREE               ? "FREE"
                       : p->type == CAL_FB_BUSY_TENTATIVE   ? "BUSY-TENTATIVE"
                       : p->type == CAL_FB_BUSY_UNAVAILABLE ? "BUSY-UNAVAILABLE"
                                                            : "BUSY";
    const std::string period = std::string(Utc(p->start).c_str()) + "/" + Utc(p->end).c_str();
    Line("FREEBUSY").Param("FBTYPE", type).WriteRaw(s, period.c_str());
  }
  Emit(s, "END:VFREEBUSY");
}

void ErrorNumbers(Out* s, const array_t* errors, const char* calid) {
  for (unsigned int i = 0; i < array_count(errors); i++) {
    auto* e = static_cast<const ac_err*>(array_elementat(errors, i));
    if (e == nullptr) continue;
    // With a calid only that calendar's records are written, and records without a calendar are
    // skipped; null lets all through.
    if (calid != nullptr && (e->calid == nullptr || strcmp(e->calid, calid) != 0)) continue;
    calparser_ical_errno(s->stream(), e->error);
  }
}

// The owned and subscribed calendar lists of the list commands.
void CalendarLists(Out* s, const cal_miscinfo* m) {
  // The order must match the index into m->calendars: 0 is owned, 1 is subscribed.
  static constexpr icaltext::FixedName kNames[] = {"X-V9RX-CALPROPS-OWNED-CALENDAR",
                                                   "X-V9RX-CALPROPS-SUBSCRIBED-CALENDAR"};
  for (int which = 0; which < 2; which++) {
    for (unsigned int i = 0; i < array_count(m->calendars[which]); i++) {
      auto* v = static_cast<const char*>(array_elementat(m->calendars[which], i));
      if (v != nullptr) Line(kNames[which]).Write(s, v);
    }
  }
}

// A reply in parts (the descriptor's part) writes its opening, components and
// closing in separate calls; a whole reply all of them in one.
void Render(cal_comparray* c, cal_miscinfo* m, array_t* errors, array_t* earlier,
            cal_compfmt* f, const char*, const char*, protstream* stream) {
  if (stream == nullptr) return;
  Out out(stream);
  Out* s = &out;
  // Without a descriptor the reply is whole, with its envelope and calendar properties and the
  // current time as its stamp.
  const intptr_t part = f != nullptr ? f->part : CAL_COMPFMT_WHOLE;
  const bool opening = part == CAL_COMPFMT_WHOLE || part == CAL_COMPFMT_OPENING;
  const bool components = part == CAL_COMPFMT_WHOLE || part == CAL_COMPFMT_COMPONENTS;
  const bool closing = part == CAL_COMPFMT_WHOLE || part == CAL_COMPFMT_CLOSING;
  const bool envelope = f == nullptr || f->noenvelope == 0;
  // A stamp in the descriptor gives replies written over several calls the same DTSTAMP in every
  // part; the clock could move between calls.
  const int32_t now = static_cast<int32_t>(f != nullptr && f->stamp != 0 ? f->stamp : time(nullptr));
  if (envelope && opening) calparser_ical_header(s->stream());
  // A failed login replaces the whole content with error number 1. The part tests still hold, so
  // head, number and tail each go out once over a split reply.
  if (f != nullptr && f->loginfailed) {
    if (opening) calparser_ical_errno(s->stream(), 1);
    if (envelope && closing) calparser_ical_tail(s->stream());
    return;
  }
  if (opening && m != nullptr) CalendarLists(s, m);
  if (opening && f != nullptr && f->earliererrors) EarlierErrors(s, earlier);
  if (c != nullptr && f != nullptr && f->components == 0) {
    // The first record serves as the status of every short component. If the earlier errors were
    // written above, the array is sorted by now and the first is the first in that order. Without
    // a record no status line appears.
    const ac_err* status = static_cast<const ac_err*>(array_elementat(earlier, 0));
    for (unsigned int i = 0; i < array_count(c->events); i++)
      ShortComponent(s, static_cast<CALDB_COMPONENT*>(array_elementat(c->events, i)), status);
    for (unsigned int i = 0; i < array_count(c->todos); i++)
      ShortComponent(s, static_cast<CALDB_COMPONENT*>(array_elementat(c->todos, i)), status);
  } else if (c != nullptr) {
    // Also governs the error numbers at the end, so a reply without envelope or calendar
    // properties has neither.
    const bool props = f == nullptr || (f->noenvelope == 0 && f->nocalprops == 0);
    for (unsigned int i = 0; opening && props && i < array_count(c->calprops); i++)
      CalProps(s, static_cast<CALDB_CALPROPS*>(array_elementat(c->calprops, i)));
    // Converted once and shared, so that the components need not each format the same time.
    const std::string stamp = Utc(now).c_str();
    for (unsigned int i = 0; opening && i < array_count(c->timezones); i++)
      TimeZone(s, static_cast<const CAL_VTIMEZONE*>(array_elementat(c->timezones, i)));
    for (unsigned int i = 0; components && i < array_count(c->events); i++) {
      auto* e = static_cast<CALDB_COMPONENT*>(array_elementat(c->events, i));
      if (e != nullptr) Component(s, e, stamp);
    }
    for (unsigned int i = 0; components && i < array_count(c->todos); i++) {
      auto* t = static_cast<CALDB_COMPONENT*>(array_elementat(c->todos, i));
      if (t != nullptr) Component(s, t, stamp);
    }
    for (unsigned int i = 0; components && i < array_count(c->freebusy); i++) {
      auto* v = static_cast<cal_vfreebusy*>(array_elementat(c->freebusy, i));
      if (v != nullptr) FreeBusy(s, v, f != nullptr && f->busyonly, now);
    }
    // Error numbers follow the components, hence they belong to the closing part.
    if (closing && f != nullptr && f->calerrors && props) ErrorNumbers(s, errors, nullptr);
  }
  if (envelope && closing) calparser_ical_tail(s->stream());
}

// What the shared plug-in code needs to know about this translator, handed to GetFactory as a
// template argument.
struct Traits {
  static inline const nsID kClassId = kCDBTranslatorICal;
  static constexpr const char* kContentType = "text/calendar";
  static constexpr const char* kDescription = "DB To iCalendar Translator Plugin";
  // The "::" is needed: a plain Render would name this member and call itself without end.
  static void Render(cal_comparray* c, cal_miscinfo* m, array_t* e, array_t* ee, cal_compfmt* f,
                     const char* lang, const char* mask, protstream* s) {
    ::Render(c, m, e, ee, f, lang, mask, s);
  }
};

}  // namespace

// The requested class ID and the out pointer go on unchanged, and GetFactory's result is returned
// as it is; the second argument is not used.
extern "C" OVK_EXPORT nsresult NSGetFactory(const nsID& cls, nsISupports*, nsIFactory** out) {
  return dbtplugin::GetFactory<Traits>(cls, out);
}
