// The script page: declarations and constructors, one constructor call per time
// zone, calendar, event and todo, the todo index, error and statistics variables.
#include "jsrender.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "busytime.h"
#include "calerr.h"
#include "calparser_tz.h"
#include "caltz.h"
#include "compcmp.h"
#include "iso8601.h"
#include "jsvalues.h"
#include "qzlog.h"

namespace zrscript {

namespace {

using dbtplugin::Buffer;

constexpr const char* kFullEvent = "%U%R%@%B%e%g%?%S%t%M%s%O%i%u%c%L%w%y%x%E%X%I%p%o%r%k%a%H%v%1%2";
constexpr const char* kFullTodo = "%U%R%@%B%F%g%?%S%t%M%s%O%i%u%c%L%w%y%x%E%X%G%P%I%p%o%r%k%a%H%v%1%2";
constexpr const char* kBriefEvent = "%U%R%@%B%e%?%S%t%M%i%L%I%2";
constexpr const char* kBriefTodo = "%U%R%@%B%F%?%S%t%M%i%L%G%P%I%2";

struct Ctor {
  const char* name;
  const char* props[35];  // "=" marks a property passed through iso()
};

const Ctor kTZ = {"TZ", {"tzid", "sName", "dName", "sOffset", "dOffset", "crossOver"}};
const Ctor kCP = {"CP", {"calid", "name", "parent", "tzid", "read", "write", "charset", "lang",
                         "master", "desc", "=lastMod", "=created", "primaryOwner", "owners",
                         "categories"}};
const Ctor kE = {"E", {"uid", "rid", "calid", "=dtstart", "=dtend", "status", "isAllDay", "summary",
                       "=created", "=lastMod", "seq", "geo", "", "desc", "ovkUrl", "ovkClass",
                       "location", "=alarmStart", "alarmEmails", "rrules", "rdates", "exrules",
                       "exdates", "tzid", "priority", "relatedTos", "resources", "categories",
                       "attachments", "contacts", "attendees", "orgEmail", "linkCalid"}};
const Ctor kT = {"T", {"uid", "rid", "calid", "=dtstart", "=due", "status", "isAllDay", "summary",
                       "=created", "=lastMod", "seq", "geo", "", "desc", "ovkUrl", "ovkClass",
                       "location", "=alarmStart", "alarmEmails", "rrules", "rdates", "exrules",
                       "exdates", "=completed", "percent", "tzid", "priority", "relatedTos",
                       "resources", "categories", "attachments", "contacts", "attendees",
                       "orgEmail", "linkCalid"}};
const Ctor kEc = {"Ec", {"uid", "rid", "calid", "=dtstart", "=dtend", "isAllDay", "summary",
                         "=created", "=lastMod", "desc", "location", "tzid", "linkCalid"}};
const Ctor kTc = {"Tc", {"uid", "rid", "calid", "=dtstart", "=due", "isAllDay", "summary",
                         "=created", "=lastMod", "desc", "location", "=completed", "percent",
                         "tzid", "linkCalid"}};

int Count(const Ctor& c) {
  int n = 0;
  while (n < 35 && c.props[n] != nullptr) n++;
  return n;
}

bool IsEvent(const CALDB_COMPONENT* c) {
  return c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT;
}

std::string Utc(int32_t t) {
  char buf[32];
  cal_time_timet_to_datez(static_cast<time_t>(t), buf);
  return buf;
}

struct CalidEntry {
  int32_t todos;
  char* calid;
};

class Page {
 public:
  Page(Buffer& out, cal_comparray* c, array_t* errors, array_t* earlier, cal_compfmt* f)
      : out_(out), c_(c), errors_(errors), earlier_(earlier), f_(f) {}
  ~Page() {
    for (unsigned int i = 0; i < array_count(index_); i++) {
      auto* e = static_cast<CalidEntry*>(array_elementat(index_, i));
      free(e->calid);
      free(e);
    }
    array_delete(index_);
  }
  void Write();

 private:
  // Value forms; each followed by "," and a line end unless told otherwise.
  void End(bool comma, bool newline) {
    if (comma) out_ << ",";
    if (newline) out_.NewlineFlush();
  }
  void Str(const char* v, const char* lang, bool comma = true, bool newline = true) {
    out_ << "'" << (v != nullptr ? Escape(Convert(v, lang)) : std::string()) << "'";
    End(comma, newline);
  }
  void Raw(const char* v, bool comma = true, bool newline = true) {
    out_ << "'" << (v != nullptr ? Escape(v) : std::string()) << "'";
    End(comma, newline);
  }
  void Int(long v, bool comma = true, bool newline = true) {
    out_ << v;
    End(comma, newline);
  }
  void Time(int32_t t, bool comma = true, bool newline = true) {
    char buf[32] = {0};
    char* p = buf;
    if (f_->tzid == nullptr || calparser_applyTimeZoneToTimeT(f_->tzid, static_cast<time_t>(t), &p, sizeof buf) != 0)
      cal_time_timet_to_gmtdate(static_cast<time_t>(t), buf);
    Raw(buf, comma, newline);
  }
  void List(const array_t* list, const char* lang, bool converted, bool comma = true, bool newline = true) {
    out_ << "new Array(";
    for (unsigned int i = 0; i < array_count(list); i++) {
      if (i > 0) out_ << ",";
      const char* v = static_cast<const char*>(array_elementat(list, i));
      if (converted) {
        Str(v, lang, false, false);
      } else {
        Raw(v, false, false);
      }
    }
    out_ << ")";
    End(comma, newline);
  }

  void HtmlHead();
  void SessionHeader();
  void Tail();
  void EarlierErrors();
  void Declarations();
  void Constructor(const Ctor& c, bool blank);
  void TimeZones();
  void TimeZone(int i, const CAL_VTIMEZONE* z);
  void CalProps();
  void Components();
  void Call(const CALDB_COMPONENT* comp, const char* array, int number);
  void Code(char code, const CALDB_COMPONENT* comp);
  void TodoIndex();
  void Statistics();
  bool AddToIndex(const char* calid);

  Buffer& out_;
  cal_comparray* c_;
  array_t* errors_;
  array_t* earlier_;
  cal_compfmt* f_;
  array_t* index_ = nullptr;
};

void Page::HtmlHead() {
  out_ << "<html><head><script>\nfunction color(s) { if (s) document.bgColor=s }\n";
  if (f_->relaxdomain) {
    out_ << "var i,s=document.domain\nif (s && (i=s.indexOf('.')+1)!=0) {\n s=s.substring(i,s.length)\n"
            " if (s.indexOf('.')!=-1)\n  document.domain=s\n}\n";
  }
}

void Page::SessionHeader() {
  HtmlHead();
  if (f_->hasstore) {
    const char* user = f_->userid != nullptr ? f_->userid : "";
    out_ << "var id='" << Escape(f_->sessionid != nullptr ? f_->sessionid : "0") << "'\nvar userid='"
         << Escape(user) << "'\nvar calid='" << Escape(f_->calid != nullptr ? f_->calid : user) << "'\n";
  }
  out_ << "var errno=new Array()\n";
}

void Page::Tail() {
  out_ << "if (parent && parent.uyCB) parent.uyCB(window.name);\n</script></head></html>";
  out_.NewlineFlush();
}

void Page::EarlierErrors() {
  array_qsort(earlier_, ac_err_compare_by_earlier_no);
  for (unsigned int i = 0; i < array_count(earlier_); i++) {
    auto* e = static_cast<const ac_err*>(array_elementat(earlier_, i));
    if (e == nullptr || e->earlier == 0) continue;
    const bool first = e->order == 0;
    if (e->component == 0) {
      out_ << "errno[" << e->order << "]=" << e->error;
      out_.NewlineFlush();
    } else if (e->operation != 1) {
      if (first) out_ << "var store_layer_errno = new Array()\n";
      out_ << "store_layer_errno[" << e->order << "]=" << e->error;
      out_.NewlineFlush();
    } else if (e->detail == 0) {
      if (first) out_ << "var delete_layer_errno = new Array()\n";
      out_ << "delete_layer_errno[" << e->order << "]=" << e->error;
      out_.NewlineFlush();
    } else {
      const char* kind = e->type == CALDB_COMP_TODO ? "todo" : "event";
      if (first) {
        out_ << "var delete_" << kind << "_errno = new Array()\n";
        out_ << "var delete_" << kind << "_count = new Array()\n";
      }
      out_ << "delete_" << kind << "_errno[" << e->order << "]=" << e->error;
      out_.NewlineFlush();
      out_ << "delete_" << kind << "_count[" << e->order << "]=" << e->further;
      out_.NewlineFlush();
    }
  }
}

void Page::Constructor(const Ctor& c, bool blank) {
  int n = Count(c);
  out_ << "function " << c.name << "(";
  for (int i = 1; i <= n; i++) out_ << (i > 1 ? "," : "") << "a" << i;
  out_ << ")" << (blank ? " {" : "{") << "\n";
  for (int i = 0; i < n; i++) {
    const char* p = c.props[i];
    if (*p == '\0') continue;  // the second half of geo
    if (strcmp(p, "geo") == 0) {
      out_ << "this.geo=new Array(a" << (i + 1) << ",a" << (i + 2) << ")\n";
    } else if (*p == '=') {
      out_ << "this." << (p + 1) << "=iso(a" << (i + 1) << ")\n";
    } else {
      out_ << "this." << p << "=a" << (i + 1) << "\n";
    }
  }
  out_ << "}" << (blank ? "\n" : "");
  out_.Flush();
}

void Page::Declarations() {
  out_ << "var timezoneList = new Array()\nvar calprops = new Array()\nvar layer_errno = new Array()\n\n";
  out_ << "function iso(p) {\n if (!p) return null\n return parent.main.getNewUyDate(p.substring(0,4), "
          "p.substring(4,6)-1, p.substring(6,8), p.substring(9,11), p.substring(11,13), "
          "p.substring(13,15), 0)\n}\n";
  out_.Flush();
  const bool brief = f_->brief != 0;
  if (f_->events) Constructor(brief ? kEc : kE, false);
  if (f_->events && f_->todos) out_ << "\n";
  if (f_->todos) Constructor(brief ? kTc : kT, false);
  out_ << "\n";
  Constructor(kTZ, true);
  Constructor(kCP, true);
  if (f_->events) {
    out_ << "var event=new Array()";
    out_.NewlineFlush();
  }
  if (f_->todos) {
    out_ << "var todo=new Array()";
    out_.NewlineFlush();
  }
  out_ << "var status_types=new Array('confirmed', 'tentative', 'cancelled')";
  out_.NewlineFlush();
  if (f_->events && f_->todos) {
    out_ << "var todoIndex=new Array()";
    out_.NewlineFlush();
  }
}

void Page::TimeZone(int i, const CAL_VTIMEZONE* z) {
  if (z->data == nullptr || z->icuzone == nullptr || z->standard == nullptr || z->standard->data == nullptr)
    return;
  char std_off[8], dl_off[8];
  if (cal_time_minutes_to_tzOffsetString(z->standard->data->offsetto, std_off) != 0) return;
  const CALDB_VZONE* dl = z->daylight != nullptr ? z->daylight->data : nullptr;
  bool dl_ok = dl != nullptr && cal_time_minutes_to_tzOffsetString(dl->offsetto, dl_off) == 0;
  if (!dl_ok) strcpy(dl_off, std_off);
  const char* sname = static_cast<const char*>(array_elementat(z->standard->data->tznames, 0));
  const char* dname = dl != nullptr ? static_cast<const char*>(array_elementat(dl->tznames, 0)) : sname;
  out_ << "timezoneList[" << i << "] = new TZ(";
  Raw(z->data->tzid);
  Raw(sname);
  Raw(dname);
  Raw(std_off);
  Raw(dl_off);
  if (!dl_ok) {
    out_ << "new Array()";
  } else {
    out_ << "new Array(";
    const unsigned int pairs = array_count(z->crossovers) / 2;
    const bool all = f_->rangestart == 0 && f_->rangeend == 0;
    int written = 0;
    for (unsigned int k = 0; k < pairs; k++) {
      auto a = static_cast<int32_t>(reinterpret_cast<intptr_t>(array_elementat(z->crossovers, 2 * k)));
      auto b = static_cast<int32_t>(reinterpret_cast<intptr_t>(array_elementat(z->crossovers, 2 * k + 1)));
      if (!all && !((a > f_->rangestart || b > f_->rangestart) && (a < f_->rangeend || b < f_->rangeend)))
        continue;
      for (int32_t t : {a, b}) {
        if (written > 0) {
          out_ << ",";
          if (all && written % 4 == 3) out_.NewlineFlush();
          if (!all && written % 4 == 0) out_.NewlineFlush();
        }
        Raw(Utc(t).c_str(), false, false);
        written++;
      }
    }
    out_ << ")";
  }
  out_ << ")";
  out_.NewlineFlush();
}

void Page::TimeZones() {
  unsigned int n = array_count(c_->timezones);
  if (n == 0) {
    out_ << "timezoneList[0]=new TZ('GMT',";
    out_.NewlineFlush();
    out_ << "'GMT',\n'GMT',\n'+0000',\n'+0000',\nnew Array())";
    out_.NewlineFlush();
    return;
  }
  for (unsigned int i = 0; i < n; i++) {
    auto* z = static_cast<const CAL_VTIMEZONE*>(array_elementat(c_->timezones, i));
    if (z != nullptr) TimeZone(static_cast<int>(i), z);
  }
}

bool Page::AddToIndex(const char* calid) {
  auto* e = static_cast<CalidEntry*>(calloc(1, sizeof(CalidEntry)));
  if (e != nullptr) e->calid = strdup(calid);
  if (e == nullptr || e->calid == nullptr) {
    free(e);
    qzlog(nullptr, QZLOG_ERR, "%s: Ran out of memory allocating array.", "emitter");
    return false;
  }
  array_append(index_, e);
  return true;
}

void Page::CalProps() {
  array_qsort(c_->calprops, comp_util_calprops_compare);
  const bool envelope = !f_->noenvelope;
  for (unsigned int i = 0; i < array_count(errors_); i++) {
    auto* e = static_cast<const ac_err*>(array_elementat(errors_, i));
    if (e == nullptr) continue;
    const CALDB_CALPROPS* p = nullptr;
    for (unsigned int k = 0; e->calid != nullptr && k < array_count(c_->calprops); k++) {
      auto* q = static_cast<const CALDB_CALPROPS*>(array_elementat(c_->calprops, k));
      if (q != nullptr && q->calid != nullptr && strcmp(q->calid, e->calid) == 0) {
        p = q;
        break;
      }
    }
    if (p != nullptr && e->error == 0) {
      if (envelope) {
        const char* lang = p->language;
        out_ << "calprops[" << static_cast<int>(i) << "] = new CP(";
        Str(p->calid, lang);
        Str(p->name != nullptr ? p->name : p->calid, lang);
        Str(p->parent, lang);
        Str(p->tzid, lang);
        Int(999);
        Int(999);
        Str(p->charset, lang);
        Str(p->language, lang);
        Str(p->calmaster, lang);
        Str(p->description, lang);
        Time(p->lastmod);
        Time(p->created);
        Str(p->primaryowner, lang);
        List(p->owners, lang, true);
        List(p->categories, lang, true, false, false);
        out_ << ")";
        out_.NewlineFlush();
      }
      AddToIndex(p->calid);
    } else if (envelope) {
      out_ << "calprops[" << static_cast<int>(i) << "] = new CP('" << Escape(e->calid ? e->calid : "") << "')";
      out_.NewlineFlush();
    }
    if (envelope) {
      out_ << "layer_errno[" << static_cast<int>(i) << "]=" << e->error;
      out_.NewlineFlush();
    }
  }
}

void Page::Code(char code, const CALDB_COMPONENT* comp) {
  const bool event = IsEvent(comp);
  const char* lang = comp->language;
  const auto* ev = reinterpret_cast<const CALDB_VEVENT*>(comp);
  const auto* td = reinterpret_cast<const CALDB_VTODO*>(comp);
  char buf[64];
  switch (code) {
    case 'U': Str(comp->uid, lang); break;
    case 'S': Str(comp->summary, lang); break;
    case 'i': Str(comp->description, lang); break;
    case 'L': Str(comp->location, lang); break;
    case 'u': Str(comp->url, lang); break;
    case 'c': Str(comp->compclass, lang); break;
    case 'R':
      if (comp->rid != 0) {
        Raw(Utc(comp->rid).c_str());
      } else {
        Int(0);
      }
      break;
    case '@': Str(comp->calid, lang); break;
    case 'B': Time(comp->start); break;
    case 'e': if (event) Time(ev->end); break;
    case 'F': if (!event) Time(td->due); break;
    case 'G': if (!event) Time(td->completed); break;
    case 'P': if (!event) Int(td->percent); break;
    case 'g': Int(comp->flags.status, true, false); break;
    case '?': Int(comp->flags.startdate ? 1 : 0, true, false); break;
    case 't': Time(comp->created, true, false); break;
    case 'M': Time(comp->lastmod); break;
    case 's': Int(static_cast<long>(comp->sequence)); break;
    case 'p': Int(comp->flags.priority); break;
    case 'O':
      snprintf(buf, sizeof buf, "'%.4f','%.4f'", static_cast<double>(comp->latitude / 1000000.0f),
               static_cast<double>(comp->longitude / 1000000.0f));
      out_ << buf;
      End(true, true);
      break;
    case 'w': {
      auto* a = static_cast<const CALDB_VALARM*>(array_elementat(comp->alarms, 0));
      if (a == nullptr) {
        out_ << "0,";
        out_.NewlineFlush();
        out_ << "new Array()";
      } else {
        Time(a->trigger);
        List(a->recipients, lang, true, false, false);
      }
      End(true, true);
      break;
    }
    case 'y': List(comp->rrules, lang, false); break;
    case 'x': List(comp->rdates, lang, false); break;
    case 'E': List(comp->exrules, lang, false); break;
    case 'X': List(comp->exdates, lang, false, true, false); break;
    case 'I':
      if (f_->tzid != nullptr) {
        Str(f_->tzid, lang, true, false);
      } else {
        out_ << "'GMT',";
      }
      break;
    case 'o': List(comp->relatedto, lang, true); break;
    case 'r': List(comp->resources, lang, true); break;
    case 'k': List(comp->categories, lang, true); break;
    case 'a': List(comp->attachments, lang, true); break;
    case 'H': List(comp->contacts, lang, true); break;
    case 'v': {
      out_ << "new Array(";
      bool first = true;
      for (unsigned int i = 0; i < array_count(comp->attendees); i++) {
        auto* at = static_cast<const CALDB_ATTENDEE*>(array_elementat(comp->attendees, i));
        if (at == nullptr) continue;
        if (!first) out_ << ",";
        first = false;
        Str(at->caladdress, lang, false, false);
      }
      out_ << ")";
      End(true, true);
      break;
    }
    case '1': Str(comp->orgemail, lang); break;
    case '2':
      if (comp->flags.link && comp->store_str5 != nullptr) {
        Str(comp->store_str5, lang, false, false);
      } else {
        out_ << "''";
      }
      break;
    default: break;
  }
}

void Page::Call(const CALDB_COMPONENT* comp, const char* array, int number) {
  const bool event = IsEvent(comp);
  const bool brief = f_->brief != 0;
  const char* ctor = event ? (brief ? "Ec" : "E") : (brief ? "Tc" : "T");
  const char* mask = event ? (brief ? kBriefEvent : kFullEvent) : (brief ? kBriefTodo : kFullTodo);
  out_ << array << "[" << number << "]=new " << ctor << "(";
  for (const char* p = mask; *p; p++) {
    if (*p == '%' && p[1] != '\0') Code(*++p, comp);
  }
  out_ << ")";
  out_.NewlineFlush();
}

void Page::Components() {
  const bool both = f_->events && f_->todos;
  int timed = 0, day = 0;
  for (unsigned int i = 0; i < array_count(c_->events); i++) {
    auto* comp = static_cast<const CALDB_COMPONENT*>(array_elementat(c_->events, i));
    if (comp == nullptr) continue;
    const auto* ev = reinterpret_cast<const CALDB_VEVENT*>(comp);
    const bool is_timed = IsEvent(comp) && !comp->flags.startdate &&
                          static_cast<int64_t>(ev->end) - comp->start < 86400;
    if (is_timed || !IsEvent(comp)) {
      Call(comp, IsEvent(comp) ? "event" : "todo", timed++);
    } else {
      if (both && day == 0) {
        out_ << "var eventD=new Array()";
        out_.NewlineFlush();
      }
      Call(comp, both ? "eventD" : "event", day++);
    }
  }
  int n = 0;
  for (unsigned int i = 0; i < array_count(c_->todos); i++) {
    auto* comp = static_cast<const CALDB_COMPONENT*>(array_elementat(c_->todos, i));
    if (comp != nullptr) Call(comp, IsEvent(comp) ? "event" : "todo", n++);
  }
}

int CompareEntries(const void* a, const void* b) {
  auto* x = *static_cast<CalidEntry* const*>(a);
  auto* y = *static_cast<CalidEntry* const*>(b);
  return strcmp(x->calid, y->calid);
}

void Page::TodoIndex() {
  array_qsort(index_, CompareEntries);
  for (unsigned int j = 0; j < array_count(c_->todos); j++) {
    auto* t = static_cast<const CALDB_COMPONENT*>(array_elementat(c_->todos, j));
    if (t == nullptr || t->calid == nullptr) continue;
    CalidEntry key{0, const_cast<char*>(t->calid)};
    CalidEntry* kp = &key;
    void** slot = array_bsearch(index_, &kp, CompareEntries);
    if (slot == nullptr) continue;
    auto* e = static_cast<CalidEntry*>(*slot);
    const std::string id = Escape(e->calid);
    if (e->todos == 0) {
      out_ << "todoIndex['" << id << "']=new Array()";
      out_.NewlineFlush();
    }
    out_ << "todoIndex['" << id << "'][" << e->todos << "]=" << static_cast<int>(j);
    out_.NewlineFlush();
    e->todos++;
  }
}

void Page::Statistics() {
  const intptr_t kind = f_->statkind;
  if (kind == 0 || kind == 1) {
    if (f_->events) {
      out_ << "var size=" << static_cast<int>(array_count(c_->events));
      out_.NewlineFlush();
    }
    if (f_->todos) {
      out_ << "var todosize=" << static_cast<int>(array_count(c_->todos));
      out_.NewlineFlush();
    }
  } else if (kind == 3) {
    out_ << "var calsize=" << static_cast<long>(f_->calcount);
    out_.NewlineFlush();
    out_ << "var maxReturnSize=" << static_cast<long>(f_->maxresults);
    out_.NewlineFlush();
  }
  if (kind == 0 || kind == 2) {
    const bool none = f_->rangestart == 0 || f_->rangeend == 0;
    std::string s = none ? "0" : Utc(static_cast<int32_t>(f_->rangestart));
    std::string e = none ? "0" : Utc(static_cast<int32_t>(f_->rangeend));
    out_ << "var dtstartrange=\"" << s << "\"\nvar dtendrange=\"" << e << "\"";
    out_.NewlineFlush();
  }
  out_ << "errno[" << static_cast<long>(f_->statindex) << "]=" << static_cast<long>(f_->errorno);
  out_.NewlineFlush();
}

void Page::Write() {
  if (f_->loginfailed) {
    HtmlHead();
    out_ << "var errno = new Array()\nerrno[0]=1\n</script></head></html>";
    out_.NewlineFlush();
    return;
  }
  if (c_ == nullptr) {
    SessionHeader();
    EarlierErrors();
    Tail();
    return;
  }
  index_ = array_new();
  if (index_ == nullptr) {
    qzlog(nullptr, QZLOG_ERR, "%s: Ran out of memory allocating array.", "emitter");
    return;
  }
  array_qsort(c_->events, comp_util_vEvent_compare);
  array_qsort(c_->todos, comp_util_vTodo_compare);
  const bool envelope = !f_->noenvelope;
  if (envelope) {
    SessionHeader();
    EarlierErrors();
    if (f_->components) Declarations();
  }
  if (f_->components) {
    if (envelope) TimeZones();
    CalProps();
    Components();
    if (envelope) {
      if (f_->events && f_->todos) TodoIndex();
      Statistics();
    }
  }
  if (envelope) Tail();
}

}  // namespace

void Render(cal_comparray* c, array_t* errors, array_t* earlier, cal_compfmt* f, protstream* stream) {
  if (f == nullptr || stream == nullptr) return;
  Buffer out(stream, Fold);
  if (!out.ok()) return;
  Page(out, c, errors, earlier, f).Write();
  out.Flush();
}

}  // namespace zrscript
