// Text of one event, todo or alarm from a format string with %-codes.
#include "compfmt.h"

#include <prmem.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "glossa.h"

namespace {

enum class Kind { kEvent, kTodo, kAlarm };

constexpr const char* kDefaultTimeFormat = "%b %d, %Y %H:%M:%S %Q";
constexpr const char* kDateFormat = "%b %d, %Y";
constexpr const char* kGmtFormat = "%Y%m%dT%H%M%SZ";
constexpr const char* kGmtDateFormat = "%Y%m%d";
constexpr const char* kTriggerFormat = "%b %d, %Y %H:%M:%S";
// A longer argument is cut to this many bytes; the rest up to the closing parenthesis is skipped,
// not printed.
constexpr size_t kMaxArgument = 1023;
constexpr const char* kDescriptionPrefix = "DESCRIPTION:";

// Status texts by the component's status code; codes above 7 count as 0.
const char* StatusText(unsigned int code) {
  static const char* const texts[] = {"CONFIRMED", "CANCELLED",  "TENTATIVE", "NEEDS-ACTION",
                                      "COMPLETED", "IN-PROCESS", "DRAFT",     "FINAL"};
  return texts[code > 7 ? 0 : code];
}

// nullptr for other codes, such as 0 or 6, makes Attendees leave the PARTSTAT parameter out.
const char* PartstatText(int code) {
  switch (code) {
    case 1: return "NEEDS-ACTION";
    case 2: return "ACCEPTED";
    case 3: return "DECLINED";
    case 4: return "TENTATIVE";
    case 5: return "DELEGATED";
    case 9: return "XPARAM";
    default: return nullptr;
  }
}

// A failure that ends the formatter with its result code.
struct Failure {
  int code;
};

class Formatter {
 public:
  Formatter(Kind kind, const char* format) : kind_(kind), format_(format) {}

  void SetEvent(const CALDB_VEVENT* e) {
    comp_ = &e->comp;
    event_ = e;
  }
  void SetTodo(const CALDB_VTODO* t) {
    comp_ = &t->comp;
    todo_ = t;
  }
  void SetAlarm(const CALDB_VALARM* a) { alarm_ = a; }

  // The text, or the empty text when a conditional code emptied it.
  std::string Run() {
    std::string out;
    const char* f = format_;
    const size_t flen = strlen(f);
    size_t pos = 0;
    while (pos < flen) {
      const char* pct = strchr(f + pos, '%');
      if (pct == nullptr) {
        out.append(f + pos);
        break;
      }
      out.append(f + pos, static_cast<size_t>(pct - (f + pos)));
      size_t i = static_cast<size_t>(pct - f) + 1;
      // Prefixes belong to one code; without this reset an argument or GMT request would carry
      // over to the next.
      arg_.clear();
      gmt_ = false;
      bool conditional = false;
      // Reads prefixes in any order until something else turns up, which is the code. In
      // "%?(%H:%M)B" the loop sets conditional, stores "%H:%M" and stops at B, so a 09:30 start
      // prints 09:30. An argument and Z both write arg_ and the later one wins: "%(%H)ZB" prints
      // the full GMT stamp, "%Z(%H)B" only the hour, in GMT.
      for (;;) {
        char c = f[i];
        if (c == '(') {
          const char* close = strchr(f + i + 1, ')');
          // Without a closing parenthesis the "(" itself becomes the code and prints as is, so
          // "%(abc" gives "(abc".
          if (close == nullptr) break;
          size_t n = static_cast<size_t>(close - (f + i + 1));
          arg_.assign(f + i + 1, n < kMaxArgument ? n : kMaxArgument);
          i = static_cast<size_t>(close - f) + 1;
        } else if (c == '?') {
          conditional = true;
          i++;
        } else if (c == 'Z' && kind_ != Kind::kAlarm) {
          gmt_ = true;
          arg_ = kGmtFormat;
          i++;
        } else {
          break;
        }
      }
      char code = f[i];
      bool empties = false;
      std::string value = Code(code, conditional, &empties);
      if (conditional && (value.empty() || empties)) return std::string();
      out += value;
      // The format ended in "%" or in a prefix, so the code is the terminating NUL; there is
      // nothing after it to walk.
      if (code == '\0') break;
      pos = i + 1;
    }
    return out;
  }

 private:
  std::string Code(char code, bool conditional, bool* empties) {
    switch (kind_) {
      case Kind::kAlarm: return AlarmCode(code);
      case Kind::kEvent:
      case Kind::kTodo: return ComponentCode(code, conditional, empties);
    }
    return std::string();
  }

  static std::string Text(const char* s) { return s != nullptr ? s : ""; }
  // Meant for short numeric output: anything beyond 127 characters is cut.
  static std::string Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2))) {
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
  }

  size_t TimeBuffer() const { return kind_ == Kind::kEvent ? 512 : 256; }

  std::string Format(time_t t, const char* fmt, bool gmt) const {
    // The buffer starts as all NULs, so if nothing is written the result is empty. The resize
    // below cuts the string to the text, or the padding NULs would end up in the output.
    std::string buf(TimeBuffer(), '\0');
    __cal_time(buf.data(), buf.size(), fmt, t, gmt ? 1 : 0);
    buf.resize(strlen(buf.c_str()));
    return buf;
  }

  // A time code: the date format for dates, else the argument or the default format;
  // in GMT under the "Z" prefix.
  std::string TimeValue(time_t t, bool is_date) const {
    // For a date the argument is ignored: "%(%H:%M)B" on a date-only start prints month, day and
    // year.
    const char* fmt = is_date ? kDateFormat : (arg_.empty() ? kDefaultTimeFormat : arg_.c_str());
    return Format(t, fmt, gmt_);
  }

  std::string GmtStamp(time_t t, bool is_date) const {
    return Format(t, is_date ? kGmtDateFormat : kGmtFormat, true);
  }

  std::string LocalizedDate(time_t t, const char* tzid) const {
    const char* language = comp_->language != nullptr ? comp_->language : "en";
    char* s = GLOSSA_GetDateString(language, tzid, t);
    // The exception turns into CAL_STRV_E_MEMORY in RunCore, so a NULL result fails the whole text
    // instead of leaving a gap.
    if (s == nullptr) throw std::bad_alloc();
    std::string out(s);
    free(s);
    return out;
  }

  // One CRLF-ended line per entry, skipping NULLs. An empty list gives no text, so under "?" it
  // drops the whole output.
  static std::string Lines(const array_t* list, const char* name) {
    std::string out;
    for (unsigned int i = 0; i < array_count(list); i++) {
      const char* s = static_cast<const char*>(array_elementat(list, i));
      if (s != nullptr) out.append(name).append(":").append(s).append("\r\n");
    }
    return out;
  }

  static std::string Delegates(const char* name, const array_t* list) {
    std::string out;
    for (unsigned int i = 0; i < array_count(list); i++) {
      const char* s = static_cast<const char*>(array_elementat(list, i));
      if (s == nullptr) continue;
      // An empty out marks the first address actually written, so leading NULL entries cause no
      // stray comma. Two addresses a and b give ;DELEGATED-TO="a","b".
      out += out.empty() ? std::string(";") + name + "=" : std::string(",");
      out.append("\"").append(s).append("\"");
    }
    return out;
  }

  std::string Attendees() const {
    std::string out;
    for (unsigned int i = 0; i < array_count(comp_->attendees); i++) {
      auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(comp_->attendees, i));
      if (a == nullptr) continue;
      out += "ATTENDEE;RSVP=";
      out += (a->flags & CALDB_ATTENDEE_RSVP) ? "TRUE" : "FALSE";
      if (kind_ == Kind::kEvent) {
        if (a->role != nullptr) out.append(";ROLE=").append(a->role);
        if (a->cutype != nullptr) out.append(";CUTYPE=").append(a->cutype);
      }
      if (const char* ps = PartstatText(a->partstat)) out.append(";PARTSTAT=").append(ps);
      out += Delegates("DELEGATED-TO", a->delegatedto);
      out += Delegates("DELEGATED-FROM", a->delegatedfrom);
      out.append(":").append(Text(a->caladdress)).append("\r\n");
    }
    return out;
  }

  std::string Organizer() const {
    const char* address = comp_->orgemail;
    if (address == nullptr) return std::string();
    std::string out;
    if (kind_ == Kind::kEvent) {
      // A common name is written only when there is one: "CN=" alone names nobody.
      const char* cn = comp_->organizer != nullptr ? comp_->organizer->cn : nullptr;
      out.append("ORGANIZER");
      if (cn != nullptr && *cn != '\0') out.append(";CN=").append(Text(cn));
      out.append(":");
    }
    if (strncmp(address, "mailto:", 7) != 0) out += "mailto:";
    return out + address;
  }

  std::string FoldedDescription() const {
    const char* d = comp_->description;
    if (d == nullptr) return std::string();
    size_t len = strlen(d);
    // Every line feed takes two bytes, every fold three.
    size_t size = strlen(kDescriptionPrefix) + 2 * len + 3 * (len / 71 + 2) + 3;
    char* buf = static_cast<char*>(calloc(1, size));
    if (buf == nullptr) throw Failure{CAL_STRV_E_FOLDMEMORY};
    int rc = cal_FoldIcalString(kDescriptionPrefix, d, buf, size);
    std::string out(buf);
    free(buf);
    // Checked only after the buffer is freed, so that throwing does not leak it.
    if (rc != 0) throw Failure{CAL_STRV_E_FOLD};
    return out;
  }

  // Days are those of the process's local time zone, not of the event's own zone. The day of the
  // year needs the year beside it to be unique.
  static bool SameLocalDay(time_t a, time_t b) {
    struct tm ta, tb;
    localtime_r(&a, &ta);
    localtime_r(&b, &tb);
    return ta.tm_year == tb.tm_year && ta.tm_yday == tb.tm_yday;
  }

  std::string ComponentCode(char code, bool conditional, bool* empties) {
    const CALDB_COMPONENT& c = *comp_;
    const bool event = kind_ == Kind::kEvent;
    const bool start_date = c.flags.startdate != 0;
    const bool end_date = (c.flags2 & CALDB_FLAGS2_ENDDATE) != 0;
    switch (code) {
      case 's': return Text(c.summary);
      case 'd': return Text(c.description);
      case 'F': return FoldedDescription();
      case 'L': return Text(c.location);
      case 'U': return Text(c.uid);
      case 'u': return Text(c.url);
      case 'c': return c.compclass != nullptr ? c.compclass : (event ? "PUBLIC" : "");
      case 'f': return Text(c.starttzid);
      case 'z': return Text(c.calid);
      case 'g': return Text(c.orgemail);
      case 'K': return Organizer();
      case 'O': return Attendees();
      case 'B': return TimeValue(c.start, start_date);
      case 'C': return TimeValue(c.created, false);
      case 'M': return TimeValue(c.lastmod, false);
      case 'n': {
        std::string fmt = arg_.empty() ? kDefaultTimeFormat : arg_;
        // Always GMT, with or without the Z prefix; Z only changes the format here.
        return Format(time(nullptr), fmt.c_str(), true);
      }
      case '0': return LocalizedDate(c.start, c.starttzid);
      // A recurrence id of 0 means there is none, and R, r and q then give no value. R writes the
      // full property line, r the bare GMT stamp and q the stored number.
      case 'R':
        return c.rid != 0 ? "RECURRENCE-ID:" + GmtStamp(c.rid, false) + "\r\n" : std::string();
      case 'r': return c.rid != 0 ? GmtStamp(c.rid, false) : std::string();
      case 'q': return c.rid != 0 ? Printf("%d", c.rid) : std::string();
      case 'l': return Lines(c.rrules, "RRULE");
      case 'e': return Lines(c.exrules, "EXRULE");
      case 'A': return Lines(c.rdates, "RDATE");
      case 'a': return Lines(c.exdates, "EXDATE");
      case 'S': return Printf("%lu", static_cast<unsigned long>(c.sequence));
      case 'P': return Printf("%d", static_cast<int>(c.flags.priority));
      case 't': return StatusText(c.flags.status);
      // No position is stored as 0;0: with "?" that gives no value.
      case 'G':
        if (conditional && c.latitude == 0 && c.longitude == 0) return std::string();
        // Coordinates are stored in millionths of a degree: 37386013 prints as 37.386013. Without
        // "?" a missing position prints as 0.000000;0.000000.
        return Printf("%f;%f", c.latitude / 1000000.0, c.longitude / 1000000.0);
      case 'k': return Printf("%lu", static_cast<unsigned long>(array_count(c.alarms)));
      case 'Q': {
        const char* first = static_cast<const char*>(array_elementat(c.comments, 0));
        return Text(first);
      }
      case 'N': return "\r\n";
      case 'b': {
        std::string out = "DTSTART";
        if (start_date) out += ";VALUE=DATE";
        out += ":" + GmtStamp(c.start, start_date);
        if (!event) return out;
        out += "\r\nDTEND";
        if (end_date) out += ";VALUE=DATE";
        return out + ":" + GmtStamp(event_->end, end_date) + "\r\n";
      }
      default: break;
    }
    if (event) {
      switch (code) {
        case 'E':
          // Under "?" the end of a date-only event that starts and ends on one local day is
          // suppressed. The value itself is not empty, so the flag has to tell Run to drop the
          // text.
          if (conditional && start_date && end_date && SameLocalDay(c.start, event_->end))
            *empties = true;
          return TimeValue(event_->end, start_date);
        // An end without its own zone is shown in the zone of the start.
        case '1': return LocalizedDate(event_->end, event_->endtzid ? event_->endtzid : c.starttzid);
        case 'T': return (c.flags2 & CALDB_FLAGS2_TRANSP) ? "TRANSPARENT" : "OPAQUE";
        default: break;
      }
    } else {
      switch (code) {
        case 'D': return todo_->due != 0 ? TimeValue(todo_->due, end_date) : std::string();
        case 'E': return todo_->due != 0 ? "DUE:" + GmtStamp(todo_->due, false) + "\r\n" : "";
        case '1': return LocalizedDate(todo_->due, todo_->duetzid ? todo_->duetzid : c.starttzid);
        default: break;
      }
    }
    // An unknown code prints itself, which is how "%%" yields a percent sign.
    return code != '\0' ? std::string(1, code) : std::string();
  }

  // Alarms have their own set of letters: T is the trigger here but the transparency of an event.
  // Numeric codes always give text, so "%?D" with an interval of 0 prints 0 and does not empty the
  // output.
  std::string AlarmCode(char code) {
    const CALDB_VALARM& a = *alarm_;
    switch (code) {
      // The trigger has a fixed format in local time; an argument has no effect on it.
      case 'T': return Format(a.trigger, kTriggerFormat, false);
      case 'D': return Printf("%ld", static_cast<long>(a.interval));
      case 'A': return Printf("%ld", static_cast<long>(a.action));
      case 'R': return Printf("%ld", static_cast<long>(a.repeat));
      case 'U': return Text(a.alarmid);
      case 's': return Text(a.summary);
      case 'd': return Text(a.description);
      case 'M': {
        std::string out;
        for (unsigned int i = 0; i < array_count(a.recipients); i++) {
          const char* r = static_cast<const char*>(array_elementat(a.recipients, i));
          // The space follows each recipient, the last one included: "a b ".
          if (r != nullptr) out.append(r).append(" ");
        }
        return out;
      }
      case 'r': return Printf("%ld", static_cast<long>(array_count(a.recipients)));
      case 'N': return "\r\n";
      default: return code != '\0' ? std::string(1, code) : std::string();
    }
  }

  Kind kind_;
  const char* format_;
  const CALDB_COMPONENT* comp_ = nullptr;
  const CALDB_VEVENT* event_ = nullptr;
  const CALDB_VTODO* todo_ = nullptr;
  const CALDB_VALARM* alarm_ = nullptr;
  std::string arg_;
  bool gmt_ = false;
};

// Hands text to the caller as an NSPR allocation; the empty text on failure.
int HandOut(char** out, const std::string& text, int rc) {
  const std::string& t = rc == 0 ? text : std::string();
  char* p = static_cast<char*>(PR_Malloc(static_cast<PRUint32>(t.size() + 1)));
  if (p != nullptr) memcpy(p, t.c_str(), t.size() + 1);
  *out = p;
  // Running out of memory is reported only if nothing failed earlier, so the first error code
  // survives. *out can be NULL only along with a nonzero result.
  if (p == nullptr && rc == 0) return CAL_STRV_E_MEMORY;
  return rc;
}

// Common frame of the three Core functions. No exception may leave it, since its callers have C
// linkage; each is turned into a result code. The setup runs only when there is a record, so the
// setters never see NULL. Apart from a NULL text address, every path sets *text, which the caller
// releases with PR_Free.
template <class Setup>
int RunCore(char** text, const char* format, Kind kind, bool have_record, Setup setup) {
  if (text == nullptr) return CAL_STRV_E_FORMAT;
  if (format == nullptr || *format == '\0' || !have_record)
    return HandOut(text, std::string(), CAL_STRV_E_FORMAT);
  try {
    Formatter f(kind, format);
    setup(f);
    return HandOut(text, f.Run(), 0);
  } catch (const Failure& failure) {
    return HandOut(text, std::string(), failure.code);
  } catch (const std::bad_alloc&) {
    return HandOut(text, std::string(), CAL_STRV_E_MEMORY);
  } catch (...) {
    return HandOut(text, std::string(), CAL_STRV_E_MEMORY);
  }
}

// Copies the whole text or none of it. "PUBLIC" needs 7 bytes: with size 6 the result is 1 and the
// buffer holds the empty string, not a cut text.
template <class Core>
int IntoBuffer(char* buffer, size_t size, Core core) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  char* text = nullptr;
  int rc = core(&text);
  if (rc == 0) {
    // A result of 0 guarantees that text is not NULL, because HandOut reports a failed allocation
    // as an error.
    size_t len = strlen(text);
    if (buffer != nullptr && len < size) {
      memcpy(buffer, text, len + 1);
    } else {
      rc = 1;
    }
  }
  // Needed on failure too, as the core then usually hands out an allocated empty text.
  PR_Free(text);
  return rc;
}

}  // namespace

extern "C" {

int cal_strveventCore(char** text, const char* format, const CALDB_VEVENT* event) {
  return RunCore(text, format, Kind::kEvent, event != nullptr,
                 [event](Formatter& f) { f.SetEvent(event); });
}

int cal_strvtodoCore(char** text, const char* format, const CALDB_VTODO* todo) {
  return RunCore(text, format, Kind::kTodo, todo != nullptr,
                 [todo](Formatter& f) { f.SetTodo(todo); });
}

int cal_strvalarmCore(char** text, const char* format, const CALDB_VALARM* alarm) {
  return RunCore(text, format, Kind::kAlarm, alarm != nullptr,
                 [alarm](Formatter& f) { f.SetAlarm(alarm); });
}

int cal_strvevent(char* buffer, size_t size, const char* format, const CALDB_VEVENT* event) {
  return IntoBuffer(buffer, size, [&](char** t) { return cal_strveventCore(t, format, event); });
}

int cal_strvtodo(char* buffer, size_t size, const char* format, const CALDB_VTODO* todo) {
  return IntoBuffer(buffer, size, [&](char** t) { return cal_strvtodoCore(t, format, todo); });
}

int cal_strvalarm(char* buffer, size_t size, const char* format, const CALDB_VALARM* alarm) {
  return IntoBuffer(buffer, size, [&](char** t) { return cal_strvalarmCore(t, format, alarm); });
}

}  // extern "C"
