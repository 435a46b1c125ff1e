// The XML document: head and calendar wrappers, calendar properties, time zones,
// events and todos under a component mask, free/busy lists, store and delete results
// and error numbers.
#include "xmlrender.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "busytime.h"
#include "calacl.h"
#include "calerr.h"
#include "calescape.h"
#include "calparser_comp.h"
#include "calparser_keywords.h"
#include "calparser_time.h"
#include "calparser_token.h"
#include "caltz.h"
#include "compcmp.h"
#include "compfmt.h"
#include "iso8601.h"
#include "smtp.h"
#include "xmlwriter.h"

namespace zrmarkup {

const char* const kFullMask =
    "%U%R%C%S%B%F%G%e%t%M%p%s%P%O%i%u%c%L%J%g%h%x%X%y%E%o%k%v%a%r%H%K%Z%6%5%2%w%9%8%7%4%3%2%1%b%0%T%N";

namespace {

// Flags of the component head (first and second flag words).
constexpr uint16_t kOrphan = 0x4000;  // an instance that carries its own rule lists
constexpr unsigned kOngoing = 2;       // the upper of the two reserved bits
// The alarm's flag word: the trigger is absolute.
constexpr uint32_t kAbsoluteTrigger = 0x80000000u;

bool IsEvent(const CALDB_COMPONENT* c) {
  return c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT;
}

// One rendering of one reply. The pointers are borrowed: nothing here frees the container, the
// lists or the format, but Write and EarlierErrors reorder lists in place. Write chooses between a
// part, a login failure, an empty reply, short store or delete results and the full document. All
// of them append to the same buffer as they go, so the order of the calls is the order of the
// text, and an element left open with Open needs a later Close of the same name.
class Document {
 public:
  Document(Buffer& out, cal_comparray* c, cal_miscinfo* misc, array_t* errors,
           array_t* earlier, cal_compfmt* f)
      : out_(out), c_(c), misc_(misc), errors_(errors), earlier_(earlier), f_(f) {}

  void Write(const char* mask);

 private:
  void WritePart(const char* mask);
  void Head();
  void Wrapper(bool with_lists);
  void Tails();
  void EarlierErrors();
  void RequestStatus(const ac_err* e);
  void RecordUidRid(const ac_err* e);
  void ErrorNumber(int32_t code) { Element(out_, "X-QDMB-WCAP-ERRNO").Integer(code); }
  void ShortComponent(const CALDB_COMPONENT* comp);
  void CalProps(const CALDB_CALPROPS* p);
  void TimeZone(const CAL_VTIMEZONE* z);
  void Zone(const char* name, const CAL_VZONE* part);
  void FreeBusy(const cal_vfreebusy* v);
  void Component(const CALDB_COMPONENT* comp, const char* mask);
  void Code(char code, const CALDB_COMPONENT* comp, int32_t stamp);
  void StartTime(const char* name, int32_t t, bool date, const char* tzid_of_date);
  void Alarms(const CALDB_COMPONENT* comp);
  void Alarm(const CALDB_COMPONENT* comp, const CALDB_VALARM* a);
  void Organizer(const CALDB_COMPONENT* comp);
  void Attendee(const CALDB_ATTENDEE* a);
  void XProperties(const array_t* list);
  bool RuleCondition(const CALDB_COMPONENT* comp) const;

  Buffer& out_;
  cal_comparray* c_;
  cal_miscinfo* misc_;
  array_t* errors_;
  array_t* earlier_;
  cal_compfmt* f_;
  // Set by Head. With one wrapper per calendar the head waits for the first usable properties
  // record, and the end of the document is written only if the head was.
  bool header_written_ = false;
};

// Leaves iCalendar open; Tails or a separate Close has to end it.
void Document::Head() {
  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  out_.NewlineFlush();
  out_ << "<iCalendar>";
  out_.NewlineFlush();
  header_written_ = true;
}

// Opens iCal and leaves it open for the caller to close. Without with_lists, as after a failed
// login, the calendar lists and the results of earlier operations stay out.
void Document::Wrapper(bool with_lists) {
  Element w(out_, "iCal");
  w.Param("version", "2.0").Param("prodid", "-//Vorn/Almanor//EN");
  if (f_->exportform) w.Param("X-V9RX-EXPORTVERSION", "6.0");
  w.Param("METHOD", "PUBLISH").Open();
  if (f_->filenameflag) {
    Element(out_, "FILENAME").String(f_->filename != nullptr ? f_->filename : "");
    Element(out_, "SIZE").Integer(f_->filesize);
  }
  if (!with_lists) return;
  if (misc_ != nullptr) {
    StringList(out_, "X-V9RX-CALPROPS-OWNED-CALENDAR", misc_->calendars[0]);
    StringList(out_, "X-V9RX-CALPROPS-SUBSCRIBED-CALENDAR", misc_->calendars[1]);
  }
  if (f_->earliererrors) EarlierErrors();
}

void Document::Tails() {
  Close(out_, "iCal");
  Close(out_, "iCalendar");
}

// Joins a status number and a text: operation 0 with error 0 gives "2.0;Success.  Store
// successful.", and a nonzero error gives 4.1 with the failure text. For operation 1 a nonzero
// detail means the delete of a component, zero a delete by range. A null record or another
// operation writes nothing, so callers can pass the first earlier record without a check.
void Document::RequestStatus(const ac_err* e) {
  if (e == nullptr) return;
  const bool ok = e->error == 0;
  const char* text = nullptr;
  if (e->operation == 0) {
    text = ok ? "Success.  Store successful." : "Store failed. ";
  } else if (e->operation == 1) {
    if (e->detail != 0) {
      text = ok ? "Success.  Delete successful." : "Delete failed. ";
    } else {
      text = ok ? "Delete by range successful on calendar." : "Delete by range failed on calendar.";
    }
  }
  if (text == nullptr) return;
  Element(out_, "RSTATUS").String((std::string(ok ? "2.0" : "4.1") + ";" + text).c_str());
}

// The recurrence id is text here, and "0" stands for none. Modifier 2 or 3 adds the matching
// RANGE, 4 suppresses the RECURID altogether, and other values write it without a range.
void Document::RecordUidRid(const ac_err* e) {
  Element(out_, "UID").String(e->uid);
  if (e->rid != nullptr && strcmp(e->rid, "0") != 0 && e->ridmodifier != 4) {
    Element rid(out_, "RECURID");
    if (e->ridmodifier == 2) rid.Param("RANGE", "THISANDFUTURE");
    if (e->ridmodifier == 3) rid.Param("RANGE", "THISANDPRIOR");
    rid.String(e->rid);
  }
}

// Sorts the records in place first, since the order decides which failure counts as the first.
// Records whose earlier number is 0 are skipped. A delete of a single component gets its own
// element with UID and status; the list-wide results are folded into one number. A store record
// with both detail and component set matches neither branch and adds nothing here.
void Document::EarlierErrors() {
  array_qsort(earlier_, ac_err_compare_by_earlier_no);
  int32_t number = 0;
  bool numbered = false;
  for (unsigned int i = 0; i < array_count(earlier_); i++) {
    auto* e = static_cast<const ac_err*>(array_elementat(earlier_, i));
    if (e == nullptr || e->earlier == 0) continue;
    if (e->operation == 1 && e->detail != 0 && e->component != 0) {
      const char* tag = e->type == CALDB_COMP_EVENT || e->type == CALDB_COMP_RECURRING_EVENT ? "EVENT" : "TODO";
      Element(out_, tag).Open();
      RecordUidRid(e);
      RequestStatus(e);
      Close(out_, tag);
    } else if (e->detail == 0 || e->component == 0 || (e->operation != 0 && e->operation != 1)) {
      // One error number for the list: the first failure, else success.
      if (!numbered || (number == 0 && e->error != 0)) number = e->error;
      numbered = true;
    }
  }
  // Without a list-wide record no number is written at all, not even a 0 for success.
  if (numbered) ErrorNumber(number);
}

// The short form for store and delete replies: status and identity only. The status is that of the
// first earlier record, whichever component is being written.
void Document::ShortComponent(const CALDB_COMPONENT* comp) {
  const char* tag = IsEvent(comp) ? "EVENT" : "TODO";
  Element(out_, tag).Open();
  RequestStatus(static_cast<const ac_err*>(array_elementat(earlier_, 0)));
  Element(out_, "UID").String(comp->uid);
  if (comp->rid != 0) Element(out_, "RECURID").Time(comp->rid);
  Close(out_, tag);
}

void Document::CalProps(const CALDB_CALPROPS* p) {
  Element(out_, "X-QDMB-CALPROPS-LAST-MODIFIED").Time(p->lastmod);
  Element(out_, "X-QDMB-CALPROPS-CREATED").Time(p->created);
  // The two 999 values are fixed and do not come from the record.
  Element(out_, "X-QDMB-CALPROPS-READ").Integer(999);
  Element(out_, "X-QDMB-CALPROPS-WRITE").Integer(999);
  Element(out_, "X-QDMB-CALPROPS-DESCRIPTION").String(p->description);
  Element(out_, "X-QDMB-CALPROPS-PARENT-CALID").String(p->parent);
  if (p->calid != nullptr)
    Element(out_, "X-QDMB-CALPROPS-RELATIVE-CALID").Param("X-V9RX-EMAIL", p->mem_str1).String(p->calid);
  Element(out_, "X-QDMB-CALPROPS-CALMASTER").String(p->calmaster);
  // A calendar without a name shows its calendar id.
  Element(out_, "X-QDMB-CALPROPS-NAME").String(p->name != nullptr ? p->name : p->calid);
  Element(out_, "X-QDMB-CALPROPS-CHARSET").String(p->charset);
  Element(out_, "X-QDMB-CALPROPS-LANGUAGE").String(p->language);
  Element(out_, "X-QDMB-CALPROPS-PRIMARY-OWNER").String(p->primaryowner);
  Element(out_, "X-QDMB-CALPROPS-TZID").String(p->tzid);
  StringList(out_, "X-QDMB-CALPROPS-OWNERS", p->owners);
  StringList(out_, "X-QDMB-CALPROPS-CHILDREN", p->children);
  StringList(out_, "X-QDMB-CALPROPS-CATEGORIES", p->categories);
  for (unsigned int i = 0; i < array_count(p->acl); i++) {
    auto* ace = static_cast<const CALDB_ACE*>(array_elementat(p->acl, i));
    char* text = nullptr;
    // An entry that can't be turned into text is left out whole. The text is a new allocation for
    // each entry and is freed once it has been written.
    if (ace == nullptr || acl_ACE_to_string(ace, &text) != 0) continue;
    Element(out_, "X-QDMB-CALPROPS-ACCESS-CONTROL-ENTRY").String(text);
    free(text);
  }
  Element(out_, "X-QDMB-CALPROPS-RESOURCE").Integer((p->access & CALDB_CALPROPS_RESOURCE) ? 1 : 0);
  // The stored bit has the opposite sense of the element: NOOVERLAP set writes 0, clear writes 1.
  Element(out_, "X-V9RX-CALPROPS-ALLOW-DOUBLEBOOKING").Integer((p->access & CALDB_CALPROPS_NOOVERLAP) ? 0 : 1);
  // In-memory settings: free/busy inclusion known (0x10) and its value (0x20),
  // invitation count known (0x08).
  if (p->storeflags & 0x10) Element(out_, "X-V9RX-CALPROPS-FB-INCLUDE").Integer((p->storeflags & 0x20) ? 1 : 0);
  Element(out_, "X-V9RX-CALPROPS-COMMON-NAME").String(p->mem_str2);
  if (p->storeflags & 0x08) Element(out_, "X-V9RX-CALPROPS-INVITATION-COUNT").Integer(p->word6);
}

// Formats an offset in minutes as sign, hours and minutes. The sign is taken off first so that
// division and remainder work on a positive number: -330 becomes 330, then 5 and 30, giving
// "-0530". Zero gives "+0000".
std::string Offset(int minutes) {
  char buf[16];
  int m = minutes < 0 ? -minutes : minutes;
  snprintf(buf, sizeof buf, "%c%02d%02d", minutes < 0 ? '-' : '+', m / 60, m % 60);
  return buf;
}

// A missing part writes nothing, so a zone without daylight time has a STANDARD element alone. The
// start date comes from the outer record, the offsets and rules from its data.
void Document::Zone(const char* name, const CAL_VZONE* part) {
  if (part == nullptr || part->data == nullptr) return;
  const CALDB_VZONE* z = part->data;
  Element(out_, name).Open();
  char start[64];
  // Zero-padded fields without a trailing Z, as the start of a zone part is local time: 1987, 4,
  // 5, 2, 0, 0 gives 19870405T020000.
  snprintf(start, sizeof start, "%.4d%.2d%.2dT%.2d%.2d%.2d", part->year, part->mon, part->day,
           part->hour, part->minute, part->second);
  Element(out_, "START").String(start);
  Element(out_, "TZOFFSETFROM").String(Offset(z->offsetfrom).c_str());
  Element(out_, "TZOFFSETTO").String(Offset(z->offsetto).c_str());
  StringList(out_, "TZNAME", z->tznames);
  StringList(out_, "COMMENT", z->comments);
  // The zone's RDATE list holds times.
  for (unsigned int i = 0; i < array_count(z->rdates); i++) {
    // The array slot holds the time itself in place of a pointer, so the value is cast back and
    // never dereferenced.
    Element(out_, "RDATE").Time(static_cast<int32_t>(reinterpret_cast<intptr_t>(array_elementat(z->rdates, i))));
  }
  StringList(out_, "RRULE", z->rrules);
  XProperties(z->xprops);
  Close(out_, name);
}

// Written once in each calendar's section. The aliases hang on the outer record, the other
// properties on its data, and without data the zone is left out.
void Document::TimeZone(const CAL_VTIMEZONE* z) {
  if (z == nullptr || z->data == nullptr) return;
  Element(out_, "TIMEZONE").Open();
  Element(out_, "TZID").String(z->data->tzid);
  StringList(out_, "X-V9RX-TZID-ALIAS", z->aliases);
  Element(out_, "TZURL").String(z->data->tzurl);
  XProperties(z->data->xprops);
  Zone("STANDARD", z->standard);
  Zone("DAYLIGHT", z->daylight);
  Close(out_, "TIMEZONE");
}

void Document::FreeBusy(const cal_vfreebusy* v) {
  Element(out_, "FREEBUSY").Open();
  Element(out_, "START").Time(v->start);
  Element(out_, "END").Time(v->end);
  for (unsigned int i = 0; i < array_count(v->fblist); i++) {
    auto* p = static_cast<const cal_fb*>(array_elementat(v->fblist, i));
    // With busyonly the free periods are dropped, while the FREEBUSY element and its range are
    // still written.
    if (p == nullptr || (f_->busyonly && p->type == CAL_FB_FREE)) continue;
    // A type not named here is reported as plain BUSY, so an unknown value doesn't read as free
    // time.
    const char* type = p->type == CAL_FB_FREE               ? "FREE"
                       : p->type == CAL_FB_BUSY_TENTATIVE   ? "BUSY-TENTATIVE"
                       : p->type == CAL_FB_BUSY_UNAVAILABLE ? "BUSY-UNAVAILABLE"
                                                            : "BUSY";
    // Both ends are in UTC whatever output zone was asked for, joined by a slash into one value.
    Element(out_, "FB").Param("FBTYPE", type).String((Utc(p->start) + "/" + Utc(p->end)).c_str());
  }
  Close(out_, "FREEBUSY");
}

// A stored line "NAME:value" whose name is already in its upper-case form, without
// parameters, and whose value holds no backslash (nor, for a property of its own code,
// a line end, and is not empty): the element the token reading gives it, written
// without the reading. false for any other line.
bool PlainXProperty(Buffer& out, const char* line) {
  const char* colon = strchr(line, ':');
  // An empty name or one not starting with a capital letter goes to the token reading.
  if (colon == nullptr || colon == line || !(line[0] >= 'A' && line[0] <= 'Z')) return false;
  const size_t n = static_cast<size_t>(colon - line);
  char name[96];
  // Leaves a byte for the terminator, so names of up to 95 characters take this path.
  if (n >= sizeof name) return false;
  // A semicolon fails this test, and that is how lines with parameters are recognised: "X-FOO:bar"
  // passes, "X-FOO;A=1:bar" is refused at the semicolon.
  for (const char* p = line; p < colon; p++)
    if (!((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '-')) return false;
  if (strchr(colon + 1, '\\') != nullptr) return false;
  memcpy(name, line, n);
  name[n] = '\0';
  const char* value = colon + 1;
  const iCal_Token_t code = calparser_getPropType(name, static_cast<int>(n));
  if (code == 0) return false;
  // An extension property keeps its stored name and may have an empty value. A property with a
  // code of its own is written under the library's name for that code.
  if (code == ICAL_X) {
    Element(out, name).String(value);
    return true;
  }
  const char* known = calparser_getICALString(code);
  if (known == nullptr || *value == '\0' || strchr(value, '\n') != nullptr) return false;
  // The result is true even when the name can't serve as an element name: the line has been dealt
  // with, and the token reading would drop it by the same test.
  if (SafeName(known)) Element(out, known).String(value);
  return true;
}

// Tries the direct path for each line and parses only what that refuses. One token is allocated
// per parsed line and freed whether or not the parse succeeded.
void Document::XProperties(const array_t* list) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    const char* line = static_cast<const char*>(array_elementat(list, i));
    if (line == nullptr || PlainXProperty(out_, line)) continue;
    CALPARSER_TOKEN* t = calparser_NewToken();
    if (t == nullptr) continue;
    if (calparser_populateXToken_token(t, line, 0) == 0) {
      // A token carries either its name as text or only a code; the code is turned back into text
      // when the name is missing. Parameters and values below follow the same rule.
      const char* name = t->name != nullptr ? t->name : calparser_getICALString(t->code);
      // The names become element and attribute names, which can't be escaped as values can. A bad
      // property name drops the whole property, a bad parameter name just that parameter.
      if (SafeName(name)) {
        Element e(out_, name);
        for (unsigned int j = 0; j < array_count(t->params); j++) {
          auto* p = static_cast<const CALPARSER_PARAM*>(array_elementat(t->params, j));
          if (p == nullptr) continue;
          const char* pname = p->name != nullptr ? p->name : calparser_getICALString(p->code);
          if (SafeName(pname)) e.Param(pname, p->value);
        }
        e.String(t->value != nullptr ? t->value : calparser_getICALString(t->valuecode));
      }
    }
    calparser_FreeToken(&t);
  }
}

// Expanded mode: an instance with a recurrence id gets rule lists only when it carries
// its own (level 2), never at level 1.
bool Document::RuleCondition(const CALDB_COMPONENT* comp) const {
  // Outside expanded mode, and for a component without a recurrence id, the rule lists are not
  // held back.
  if (!f_->expanded || comp->rid == 0) return true;
  // Code already lets the rule codes through from level 1, so the stricter demand for instances
  // has to be made here.
  return f_->detail == 2 && (comp->flags2 & kOrphan) != 0;
}

// Writes a time in one of four forms. A time uses the output zone, a date the component's own
// zone, because the day depends on where midnight is counted: 1104555600 is midnight of 20050101
// in New York but still 20041231 in Los Angeles. With no zone, a time is written by Time and a
// date by the all-day conversion.
void Document::StartTime(const char* name, int32_t t, bool date, const char* tzid_of_date) {
  const char* zone = date ? tzid_of_date : f_->tzidout;
  if (zone != nullptr && *zone != '\0') {
    char buf[64] = {0};
    calparser_strtime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", static_cast<time_t>(t), zone);
    // Cuts the formatted text after the day for a date, or after the seconds for a time.
    // 20050101T100000Z becomes 20050101 or 20050101T100000; the Z has to go because the value is
    // local to the zone.
    buf[date ? 8 : 15] = '\0';
    if (date) {
      Element(out_, name).Param("VALUE", "DATE").String(buf);
    } else {
      Element(out_, name).Param("TZID", zone).String(buf);
    }
  } else if (date) {
    char buf[16];
    cal_time_timet_to_datezAllDay(static_cast<time_t>(t), buf);
    Element(out_, name).Param("VALUE", "DATE").String(buf);
  } else {
    Element(out_, name).Time(t);
  }
}

void Document::Alarm(const CALDB_COMPONENT* comp, const CALDB_VALARM* a) {
  Element(out_, "ALARM").Open();
  char action[16];
  if (comp_util_ActionToString(a->action, action, sizeof action) == 0) Element(out_, "ACTION").String(action);
  const bool event = IsEvent(comp);
  int32_t base = event ? comp->start : reinterpret_cast<const CALDB_VTODO*>(comp)->due;
  bool absolute = false, relative = false;
  switch (f_->alarmform) {
    case 0: absolute = true; break;
    case 1: relative = true; break;
    case 2: (event ? relative : absolute) = true; break;
    case 3: (event ? absolute : relative) = true; break;
    case 4: ((static_cast<uint32_t>(a->storeflags) & kAbsoluteTrigger) ? absolute : relative) = true; break;
    default: break;
  }
  if (absolute) {
    char trigger[32];
    // A failed conversion leaves an empty text, so the buffer is never read uninitialised.
    if (cal_time_timet_to_datez(static_cast<time_t>(a->trigger), trigger) != 0) trigger[0] = '\0';
    Element(out_, "TRIGGER").Param("VALUE", "DATE-TIME").String(trigger);
  } else if (relative) {
    CAL_TIME_DURATION d{};
    char buf[CAL_TIME_DURATION_BUFSIZE] = {0};
    // The stored trigger is a point in time even when a relative one is asked for, so the duration
    // is worked out from base here.
    cal_time_calculateDurationBetweenTimes(&d, static_cast<time_t>(base), static_cast<time_t>(a->trigger));
    cal_time_duration_to_buf(&d, buf);
    Element(out_, "TRIGGER").String(buf);
  }
  // An interval below 1 writes no DURATION. The formatted number is wrapped as seconds: 300
  // becomes PT300S.
  if (a->interval >= 1) {
    char secs[32] = {0};
    cal_strvalarm(secs, sizeof secs, "%D", a);
    Element(out_, "DURATION").String((std::string("PT") + secs + "S").c_str());
  }
  if (a->repeat != 0) Element(out_, "REPEAT").Integer(a->repeat);
  Element(out_, "SUMMARY").String(a->summary);
  Element(out_, "DESC").String(a->description);
  StringList(out_, "ATTACH", a->list1);
  XProperties(a->list2);
  for (unsigned int i = 0; i < array_count(a->recipients); i++) {
    const char* r = static_cast<const char*>(array_elementat(a->recipients, i));
    // The prefix is added without a test, so the recipients list has to hold addresses that have
    // no scheme yet.
    if (r != nullptr) Element(out_, "ATTENDEE").String((std::string("MAILTO:") + r).c_str());
  }
  Close(out_, "ALARM");
}

// Two passes over the list put alarms of action 2 before the others and keep the list order within
// each group: actions 1, 2, 3, 2 come out as the second, fourth, first and third alarm.
void Document::Alarms(const CALDB_COMPONENT* comp) {
  for (int display_pass = 1; display_pass >= 0; display_pass--) {
    for (unsigned int i = 0; i < array_count(comp->alarms); i++) {
      auto* a = static_cast<const CALDB_VALARM*>(array_elementat(comp->alarms, i));
      if (a != nullptr && (a->action == 2) == (display_pass == 1)) Alarm(comp, a);
    }
  }
}

// Ignores case, and answers false for null, so callers may pass an address that is absent.
bool HasMailto(const char* s) { return s != nullptr && strncasecmp(s, "mailto:", 7) == 0; }

// The bare address of a mailto: address as the mail filter gives it, held on the stack
// (on the heap only when long); text is NULL for other addresses.
struct BareAddress {
  explicit BareAddress(const char* address) {
    if (!HasMailto(address)) return;
    size_t length = 0;
    // The result is a stretch inside the given address with a length and no terminator of its own,
    // hence the copy.
    const char* begin = smtp_FilterAddressSpan(address, &length);
    if (begin == nullptr) return;
    // Strictly less, to leave room for the terminator: 159 characters still fit on the stack.
    if (length < sizeof small) {
      memcpy(small, begin, length);
      small[length] = '\0';
      text = small;
    } else {
      big.assign(begin, length);
      text = big.c_str();
    }
  }
  // text may point into this object's own small array, so a copied object would point into the
  // first one.
  BareAddress(const BareAddress&) = delete;
  BareAddress& operator=(const BareAddress&) = delete;
  const char* text = nullptr;
  char small[160];
  std::string big;
};

// The element with the address as its value, given its mailto: scheme.
void MailtoString(Element& e, const char* s) {
  // An address that has the scheme in any case is passed on unchanged, so it is never doubled.
  if (HasMailto(s)) {
    e.String(s);
  } else {
    char small[160];
    // The address must not be null; both callers test it first.
    const size_t n = strlen(s);
    // Seven bytes for the scheme and one for the terminator, so 152 characters is the longest
    // address built on the stack. The second copy takes n + 1 bytes to bring the terminator along.
    if (n + 8 <= sizeof small) {
      memcpy(small, "mailto:", 7);
      memcpy(small + 7, s, n + 1);
      e.String(small);
    } else {
      e.String((std::string("mailto:") + s).c_str());
    }
  }
}

void Document::Organizer(const CALDB_COMPONENT* comp) {
  const CALDB_ORGANIZER* o = comp->organizer;
  const char* mail = comp->orgemail;
  if (o == nullptr && mail == nullptr) return;
  // An organizer record without a calendar address is of use only if there is a mail address; past
  // this line at least one of the two exists.
  if ((o == nullptr || o->caladdress == nullptr) && mail == nullptr) return;
  Element e(out_, "ORGANIZER");
  if (o != nullptr) {
    e.Param("CN", o->cn).Param("DIR", o->dir).Param("SENTBY", o->sentby).Param("LANG", o->language)
        .Param("X-QDMB-ORGANIZER-UID", o->userid).Param("X-QDMB-ORGANIZER-SENT-BY-UID", o->sentbyuserid);
  }
  // The record's calendar address holds the organizer's calendar id.
  const char* calid = o != nullptr ? o->caladdress : nullptr;
  // Either the mail address is the value and the calendar id an attribute, or the other way round.
  // The mail form is used when asked for or when there is no calendar id. The other branch is
  // reached only with a calendar id, given the test above, so its value is not null.
  if (mail != nullptr && (f_->attendeeform || calid == nullptr)) {
    if (calid != nullptr) e.Param("X-V9RX-CALID", calid);
    MailtoString(e, mail);
  } else {
    BareAddress bare(mail);
    // An address without the mailto: scheme yields no bare text and is written as stored.
    e.Param("X-V9RX-EMAIL", bare.text != nullptr ? bare.text : mail);
    e.String(calid);
  }
}

// Quotes each address and joins them with commas: a and b give "a","b". The comma depends on
// whether something has been written already, so skipped null entries leave no stray comma.
std::string AddressList(const array_t* list) {
  std::string out;
  for (unsigned int i = 0; i < array_count(list); i++) {
    const char* s = static_cast<const char*>(array_elementat(list, i));
    if (s == nullptr) continue;
    if (!out.empty()) out += ",";
    out.append("\"").append(s).append("\"");
  }
  return out;
}

void Document::Attendee(const CALDB_ATTENDEE* a) {
  // An attendee needs an address or a calendar id, since one of them becomes the element's value.
  if (a->caladdress == nullptr && a->calid == nullptr) return;
  Element e(out_, "ATTENDEE");
  e.Param("ROLE", a->role, "REQ-PARTICIPANT").Param("CUTYPE", a->cutype, "INDIVIDUAL")
      .Param("PARTSTAT", getPartStatString(a), "NEEDS-ACTION").Param("CN", a->cn);
  // The address lists as one attribute each: the addresses in double quotes, commas between.
  if (array_count(a->members) > 0) e.Param("MEMBER", AddressList(a->members).c_str());
  if (array_count(a->delegatedto) > 0) e.Param("DELTO", AddressList(a->delegatedto).c_str());
  if (array_count(a->delegatedfrom) > 0) e.Param("DELFROM", AddressList(a->delegatedfrom).c_str());
  e.Param("DIR", a->dir).Param("SENTBY", a->sentby).Param("LANG", a->str1)
      .Param("RSVP", (a->flags & CALDB_ATTENDEE_RSVP) ? "TRUE" : "FALSE")
      .Param("X-QDMB-ATTENDEE-GSE-STATUS", std::to_string(a->delivery).c_str());
  // The same choice as for the organizer: the address is the value when asked for or when it is
  // all there is. In the other branch calid is set, because the first test of this method excludes
  // the case where both are missing.
  if (a->caladdress != nullptr && (f_->attendeeform || a->calid == nullptr)) {
    if (a->calid != nullptr) e.Param("X-V9RX-CALID", a->calid);
    MailtoString(e, a->caladdress);
  } else {
    if (a->caladdress != nullptr) {
      BareAddress bare(a->caladdress);
      e.Param("X-V9RX-EMAIL", bare.text != nullptr ? bare.text : a->caladdress);
    }
    e.String(a->calid);
  }
}

// "method-state" into out (size bytes), cut as snprintf cuts it.
void JoinStateNames(char* out, size_t size, const char* method, const char* state) {
  // size must be at least 1 and both names non-null. n never passes size - 1, so the subtraction
  // can't wrap and the terminator fits. With a size of 8, "REQUEST" takes all 7 places, and the
  // dash and the state add 0 bytes.
  size_t n = 0;
  for (const char* part : {method, "-", state}) {
    const size_t k = std::min(strlen(part), size - 1 - n);
    memcpy(out + n, part, k);
    n += k;
  }
  out[n] = '\0';
}

// Sorts list by compare unless it is in that order already (as a stable sort leaves it).
void SortUnlessInOrder(array_t* list, int (*compare)(const void*, const void*)) {
  // Compares neighbours by the addresses of their slots, the form a sort callback expects. Equal
  // neighbours count as in order, so a list already grouped by calendar keeps the sequence of its
  // components. Lists of zero or one element are never compared.
  const unsigned int n = array_count(list);
  unsigned int i = 1;
  while (i < n && compare(&list->elements[i - 1], &list->elements[i]) <= 0) i++;
  if (i < n) array_qsort(list, compare);
}

// The level a code needs: 0 every level, 1 levels 1 and 2, 2 level 2 only; 3 for the
// event and todo codes, written at any level.
int Level(char code) {
  // A code that is handled in Code but not listed here falls to the default and appears at level 2
  // only.
  switch (code) {
    case 'U': case 'R': case 'S': case 'B': case 'L': return 0;
    case 'E': case 'X': case 'x': case 'y': case 'c': case 'w': return 1;
    case 'e': case 'h': case '8': case 'F': case 'G': case 'P': case '7': return 3;
    default: return 2;
  }
}

// Writes the element or elements of one mask letter, if the detail level, the component kind and
// the plain setting allow it. The level is tested first, then each case applies its own
// conditions.
void Document::Code(char code, const CALDB_COMPONENT* comp, int32_t stamp) {
  const int need = Level(code);
  const intptr_t level = f_->detail;
  if (need != 3) {
    // Outside 0 to 2 only the codes of need 3 remain. At level 1, %E passes with need 1, %i with
    // need 2 is dropped, and %e is written regardless.
    if (level < 0 || level > 2) return;
    if (need > level) return;
  }
  const bool event = IsEvent(comp);
  const bool plain = f_->plain != 0;
  // Exactly one of ev and td is set. The cases that read them test event first, and that order
  // guards the pointer.
  const CALDB_VEVENT* ev = event ? reinterpret_cast<const CALDB_VEVENT*>(comp) : nullptr;
  const CALDB_VTODO* td = event ? nullptr : reinterpret_cast<const CALDB_VTODO*>(comp);
  const bool start_date = comp->flags.startdate != 0;
  const bool end_date = (comp->flags2 & CALDB_FLAGS2_ENDDATE) != 0;
  char buf[64];
  switch (code) {
    case 'U': Element(out_, "UID").String(comp->uid); break;
    case 'R': if (comp->rid != 0) Element(out_, "RECURID").Time(comp->rid); break;
    case 'S': Element(out_, "SUMMARY").String(comp->summary); break;
    case 'B': if (event || comp->start != 0) StartTime("START", comp->start, start_date, comp->starttzid); break;
    case 'L': Element(out_, "LOCATION").String(comp->location); break;
    case 'E': if (RuleCondition(comp)) StringList(out_, "EXRULE", comp->exrules); break;
    case 'X': if (RuleCondition(comp)) StringList(out_, "EXDATE", comp->exdates); break;
    case 'x': if (RuleCondition(comp)) StringList(out_, "RDATE", comp->rdates); break;
    case 'y': if (RuleCondition(comp)) StringList(out_, "RRULE", comp->rrules); break;
    case 'c': if (!plain) Element(out_, "CLASS").String(comp->compclass ? comp->compclass : "PUBLIC"); break;
    case 'w': Alarms(comp); break;
    // The time of rendering, not a stored one.
    case 'C': Element(out_, "DTSTAMP").Time(stamp); break;
    case 'M': Element(out_, "LAST-MOD").Time(comp->lastmod); break;
    case 't': if (!plain) Element(out_, "CREATED").Time(comp->created); break;
    case 's': if (!plain) Element(out_, "SEQUENCE").Integer(comp->sequence); break;
    case 'p': if (!plain) Element(out_, "PRIORITY").Integer(comp->flags.priority); break;
    case 'g':
      if (!plain && comp_util_StatusToString(comp->flags.status, buf, sizeof buf) == 0)
        Element(out_, "STATUS").String(buf);
      break;
    case 'O':
      if (comp->latitude != 0 && comp->longitude != 0) {
        // Coordinates are stored in millionths of a degree: 48858400 is written as 48.8584.
        snprintf(buf, sizeof buf, "%.4f;%.4f", static_cast<double>(comp->latitude / 1000000.0f),
                 static_cast<double>(comp->longitude / 1000000.0f));
        Element(out_, "GEO").String(buf);
      }
      break;
    case 'i': Element(out_, "DESC").String(comp->description); break;
    case 'u': Element(out_, "URL").String(comp->url); break;
    case 'J': Organizer(comp); break;
    case 'v':
      for (unsigned int i = 0; i < array_count(comp->attendees); i++) {
        auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(comp->attendees, i));
        if (a != nullptr) Attendee(a);
      }
      break;
    case 'o': StringList(out_, "RELATED", comp->relatedto); break;
    case 'k': StringList(out_, "CATEGORIES", comp->categories); break;
    case 'a': StringList(out_, "ATTACH", comp->attachments); break;
    case 'r': StringList(out_, "RESOURCES", comp->resources); break;
    case 'H': StringList(out_, "CONTACT", comp->contacts); break;
    case 'K': StringList(out_, "COMMENT", comp->comments); break;
    case 'Z': XProperties(comp->xprops); break;
    case '6': Element(out_, "X-QDMB-LANGUAGE").String(comp->language); break;
    case '5': Element(out_, "X-QDMB-CHARSET").String(comp->charset); break;
    case '9': Element(out_, "X-QDMB-DTSTART-TZID").String(comp->starttzid); break;
    case '2': if (comp->flags.link) Element(out_, "X-QDMB-LINK-CALID").String(comp->store_str5); break;
    case '4': if (!plain) Element(out_, "X-QDMB-TOMBSTONE").Integer(comp->flags.tombstone ? 1 : 0); break;
    case '3': if (!plain) Element(out_, "X-QDMB-ONGOING").Integer((comp->flags.reserved & kOngoing) ? 1 : 0); break;
    case '1': Element(out_, "X-QDMB-ORGANIZER-EMAIL").String(comp->orgemail); break;
    case 'b':
      if (!plain) {
        // The state as METHOD-STATE, its number as the value.
        char text[96];
        JoinStateNames(text, sizeof text, caldb_GetCompStateMethodString(comp->state),
                       caldb_GetCompStateStateString(comp->state));
        // The conversion adds no terminator itself; it is given one byte less than the array so
        // that the zero put at its end pointer stays inside.
        char number[16];
        *std::to_chars(number, number + sizeof number - 1, comp->state).ptr = '\0';
        Element(out_, "X-QDMB-GSE-COMPONENT-STATE").Param("X-QDMB-GSE-COMMENT", text).String(number);
      }
      break;
    case '0':
      Element(out_, "X-QDMB-COMPONENT-SOURCE").String(comp->wire_str1);
      Element(out_, "X-QDMB-TRIGGERED_BY").String(comp->wire_str2);
      break;
    case 'T': RequestStatus(static_cast<const ac_err*>(array_elementat(earlier_, 0))); break;
    case 'N':
      // The recurrence summary goes with the master flag. It is left out in plain output and for
      // the instances of an expanded reply.
      if (comp->flags.master && !plain && !(f_->expanded && comp->rid != 0)) {
        if (comp->rcount != 0) Element(out_, "X-V9RX-RECURRENCE-COUNT").Integer(comp->rcount);
        Element(out_, "X-V9RX-RECURRENCE-UNTIL").String(comp->rruntil);
        StringList(out_, "X-V9RX-RECURRENCE-RDATELIST", comp->internalrdates);
        StringList(out_, "X-V9RX-RECURRENCE-EXDATELIST", comp->internalexdates);
        StringList(out_, "X-V9RX-ATTENDEE-RDATELIST", comp->attendeerdates);
        StringList(out_, "X-V9RX-ATTENDEE-EXDATELIST", comp->attendeeexdates);
      }
      break;
    // An all-day event whose end equals its start has no END, since the start date alone covers
    // it. A timed event with equal times still gets one.
    case 'e': if (event && !(start_date && ev->end == comp->start)) StartTime("END", ev->end, end_date, comp->starttzid); break;
    case 'h':
      if (event && !plain && comp_util_TranspToString((comp->flags2 & CALDB_FLAGS2_TRANSP) ? 1 : 0, buf, sizeof buf) == 0)
        Element(out_, "TRANSP").String(buf);
      break;
    case '8': if (event) Element(out_, "X-QDMB-DTEND-TZID").String(ev->endtzid); break;
    // A due time of 0 means none. A due date is read in the component's start zone; duetzid is
    // only reported under its own code.
    case 'F': if (!event && td->due != 0) StartTime("DUE", td->due, end_date, comp->starttzid); break;
    case 'G': if (!event && td->completed != 0) Element(out_, "COMPLETED").Time(td->completed); break;
    case 'P': if (!event && !plain) Element(out_, "PERCENT").Integer(td->percent); break;
    case '7': if (!event) Element(out_, "X-QDMB-DUE-TZID").String(td->duetzid); break;
    default: break;
  }
}

// Walks the mask once. Letters after a percent sign go to Code, and other characters are copied to
// the output unchanged, so "%U-%S" puts a dash between the two elements. The stamp is taken once
// per component.
void Document::Component(const CALDB_COMPONENT* comp, const char* mask) {
  const char* tag = IsEvent(comp) ? "EVENT" : "TODO";
  const int32_t stamp = static_cast<int32_t>(time(nullptr));
  Element(out_, tag).Open();
  for (const char* p = mask; *p; p++) {
    if (*p != '%') {
      out_.Append(p, 1);
      continue;
    }
    // A lone percent sign at the end of the mask stops the walk before it could step past the
    // terminator.
    if (p[1] == '\0') break;
    Code(*++p, comp, stamp);
  }
  Close(out_, tag);
}

// Advances *cursor past components that belong to calendars sorted before calid, then
// returns the end of calid's run.
template <class GetId>
unsigned int Run(const array_t* list, const char* calid, unsigned int* cursor, GetId id_of) {
  // The list must be sorted by calendar id. The cursor only moves forward: for ids a, a, c and
  // calendar c it goes from 0 to 2, and that start index is returned. The callers get the end of
  // the run from a separate call.
  while (*cursor < array_count(list)) {
    const char* id = id_of(array_elementat(list, *cursor));
    // A missing id on either side stops the walk, so strcmp is never given null.
    if (id == nullptr || calid == nullptr || strcmp(id, calid) >= 0) break;
    (*cursor)++;
  }
  return *cursor;
}

// A document written in parts: the opening (given every calendar's properties) writes
// the head, and the wrapper when one wrapper holds all calendars; then for each
// calendar a calendar opening (given its properties and the zones: its own wrapper
// and properties otherwise, the zones), parts of components (the container's events
// and todos in its order) and a calendar closing (given its error records: their
// numbers, the end of its own wrapper); the closing the tails. The text is the one a
// whole document of the same calendars and components writes.
void Document::WritePart(const char* mask) {
  // Worked out anew for each part from the container given with it, as no state lasts from one
  // Render call to the next. The opening and the closing must therefore both see the calendar
  // properties, or the closing would end a wrapper that was never opened.
  const bool single = f_->exportform || c_ == nullptr || array_count(c_->calprops) == 0;
  const bool suppressed = f_->noenvelope || f_->nocalprops;
  switch (f_->part) {
    case CAL_COMPFMT_OPENING:
      Head();
      if (single) Wrapper(true);
      break;
    case CAL_COMPFMT_CALENDAR_OPENING:
      for (unsigned int i = 0; c_ != nullptr && i < array_count(c_->calprops); i++) {
        auto* p = static_cast<const CALDB_CALPROPS*>(array_elementat(c_->calprops, i));
        if (p == nullptr) continue;
        if (!f_->exportform) {
          Wrapper(true);
          if (!suppressed) CalProps(p);
        }
        // The zones are written in export form too, where the calendar has no wrapper of its own.
        for (unsigned int z = 0; z < array_count(c_->timezones); z++)
          TimeZone(static_cast<const CAL_VTIMEZONE*>(array_elementat(c_->timezones, z)));
      }
      break;
    case CAL_COMPFMT_COMPONENTS:
      // Nothing is sorted or matched by calendar here; the caller has to supply components of the
      // calendar that is open.
      for (unsigned int k = 0; c_ != nullptr && k < array_count(c_->events); k++)
        Component(static_cast<const CALDB_COMPONENT*>(array_elementat(c_->events, k)), mask);
      for (unsigned int k = 0; c_ != nullptr && k < array_count(c_->todos); k++)
        Component(static_cast<const CALDB_COMPONENT*>(array_elementat(c_->todos, k)), mask);
      break;
    case CAL_COMPFMT_CALENDAR_CLOSING:
      // All the records given are taken to belong to this calendar; their calendar ids are not
      // compared.
      for (unsigned int k = 0; !suppressed && f_->calerrors && k < array_count(errors_); k++) {
        auto* e = static_cast<const ac_err*>(array_elementat(errors_, k));
        if (e != nullptr) ErrorNumber(e->error);
      }
      // Mirrors the condition under which the calendar opening wrote its own wrapper.
      if (!f_->exportform) Close(out_, "iCal");
      break;
    case CAL_COMPFMT_CLOSING:
      if (single) {
        Tails();
      } else {
        Close(out_, "iCalendar");
      }
      break;
    default:
      break;
  }
}

void Document::Write(const char* mask) {
  // Writing in parts applies to component output alone; a login failure or a short result is
  // always a whole document.
  if (f_->part != CAL_COMPFMT_WHOLE && !f_->loginfailed && f_->components) {
    WritePart(mask);
    return;
  }
  // Tested before the container is touched: the reply is an empty calendar with error number 1.
  if (f_->loginfailed) {
    Head();
    Wrapper(false);
    ErrorNumber(1);
    Tails();
    return;
  }
  if (c_ == nullptr) {
    Head();
    Wrapper(true);
    Tails();
    return;
  }
  // The reply to a store or delete: a short element for each component, without sorting, zones or
  // calendar properties.
  if (!f_->components) {
    Head();
    Wrapper(true);
    for (unsigned int i = 0; i < array_count(c_->events); i++) {
      auto* e = static_cast<const CALDB_COMPONENT*>(array_elementat(c_->events, i));
      if (e != nullptr) ShortComponent(e);
    }
    for (unsigned int i = 0; i < array_count(c_->todos); i++) {
      auto* t = static_cast<const CALDB_COMPONENT*>(array_elementat(c_->todos, i));
      if (t != nullptr) ShortComponent(t);
    }
    Tails();
    return;
  }
  // The main loop makes one forward pass over lists ordered by calendar id, so these sorts must
  // come before it. They act on the caller's own arrays, which stay reordered afterwards.
  array_qsort(c_->calprops, comp_util_calprops_compare);
  SortUnlessInOrder(c_->events, comp_util_vEvent_compare_by_calid);
  SortUnlessInOrder(c_->todos, comp_util_vTodo_compare_by_calid);
  array_qsort(c_->freebusy, cal_vfreebusy_sort_compare_by_calid);
  array_qsort(errors_, ac_err_compare_by_calid);
  const bool suppressed = f_->noenvelope || f_->nocalprops;
  const unsigned int ncal = array_count(c_->calprops);
  const bool single = f_->exportform || ncal == 0;
  if (single) {
    Head();
    Wrapper(true);
  }
  auto comp_id = [](void* p) -> const char* {
    return p != nullptr ? static_cast<CALDB_COMPONENT*>(p)->calid : nullptr;
  };
  auto fb_id = [](void* p) -> const char* {
    return p != nullptr ? static_cast<cal_vfreebusy*>(p)->calid : nullptr;
  };
  // The three cursors live outside the loop so that each calendar goes on where the one before it
  // stopped.
  unsigned int ev = 0, td = 0, fb = 0;
  // Components are reached only through a properties record. With none, the loop does not run and
  // the document is an empty wrapper.
  for (unsigned int i = 0; i < ncal; i++) {
    auto* p = static_cast<const CALDB_CALPROPS*>(array_elementat(c_->calprops, i));
    if (p == nullptr) continue;
    const char* calid = p->calid;
    if (!single) {
      // Written once, ahead of the first calendar's wrapper.
      if (!header_written_) Head();
      Wrapper(true);
      if (!suppressed) CalProps(p);
    }
    for (unsigned int z = 0; z < array_count(c_->timezones); z++)
      TimeZone(static_cast<const CAL_VTIMEZONE*>(array_elementat(c_->timezones, z)));
    unsigned int start = Run(c_->events, calid, &ev, comp_id);
    unsigned int end = cal_comparray_getEndIndex(c_->events, calid, start);
    for (unsigned int k = start; k < end; k++)
      Component(static_cast<const CALDB_COMPONENT*>(array_elementat(c_->events, k)), mask);
    // Moves the cursor past this run, so the next calendar does not go over it again.
    ev = end;
    start = Run(c_->todos, calid, &td, comp_id);
    end = cal_comparray_getEndIndex(c_->todos, calid, start);
    for (unsigned int k = start; k < end; k++)
      Component(static_cast<const CALDB_COMPONENT*>(array_elementat(c_->todos, k)), mask);
    td = end;
    start = Run(c_->freebusy, calid, &fb, fb_id);
    end = cal_vfreebusy_getEndIndex(c_->freebusy, calid, start);
    for (unsigned int k = start; k < end; k++)
      FreeBusy(static_cast<const cal_vfreebusy*>(array_elementat(c_->freebusy, k)));
    fb = end;
    if (!suppressed && f_->calerrors) {
      // Scans the whole error list for each calendar and writes the numbers that match its id;
      // records without a calendar id are passed over.
      for (unsigned int k = 0; k < array_count(errors_); k++) {
        auto* e = static_cast<const ac_err*>(array_elementat(errors_, k));
        if (e != nullptr && e->calid != nullptr && calid != nullptr && strcmp(e->calid, calid) == 0)
          ErrorNumber(e->error);
      }
    }
    if (!single) Close(out_, "iCal");
  }
  if (single) {
    Tails();
  } else if (header_written_) {
    // If all the properties records were null, no head was written and there is nothing to close.
    Close(out_, "iCalendar");
  }
}

}  // namespace

void Render(cal_comparray* c, cal_miscinfo* misc, array_t* errors, array_t* earlier,
            cal_compfmt* f, const char* mask, protstream* stream) {
  // Without a format or a stream there is nowhere to write and no settings to go by, so the call
  // does nothing.
  if (f == nullptr || stream == nullptr) return;
  Buffer out(stream);
  if (!out.ok()) return;
  out.Batch();
  Document(out, c, misc, errors, earlier, f).Write(mask != nullptr ? mask : kFullMask);
  // The document was collected in the buffer, so the flush has to come after Write.
  out.Flush();
}

}  // namespace zrmarkup
