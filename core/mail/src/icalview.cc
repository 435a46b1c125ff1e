// Component copies with iCalendar-safe texts for the iMIP templates.
#include "internal/icalview.h"

#include <strings.h>

#include <cstring>

namespace postman {
namespace {

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

constexpr uint16_t kStatusCancelled = 1;

}  // namespace

IcalView::IcalView(const CALDB_VEVENT* event, bool cancelled) : is_event_(true), event_(*event) {
  Build(&event_.comp, cancelled);
  event_.endtzid = Plain(event->endtzid);
}

IcalView::IcalView(const CALDB_VTODO* todo, bool cancelled) : is_event_(false), todo_(*todo) {
  Build(&todo_.comp, cancelled);
  todo_.duetzid = Plain(todo->duetzid);
}

void IcalView::Build(CALDB_COMPONENT* c, bool cancelled) {
  if (cancelled) c->flags.status = kStatusCancelled;
  c->summary = Text(c->summary);
  c->description = Text(c->description);
  c->location = Text(c->location);
  c->uid = Text(c->uid);
  c->url = Plain(c->url);
  c->compclass = Plain(c->compclass);
  c->orgemail = Plain(c->orgemail);
  c->starttzid = Plain(c->starttzid);
  if (c->organizer != nullptr) {
    organizer_ = *c->organizer;
    organizer_.cn = Param(organizer_.cn);
    c->organizer = &organizer_;
  }
  c->attendees = Attendees(c->attendees);
  c->rrules = List(c->rrules, &IcalView::Plain);
  c->exrules = List(c->exrules, &IcalView::Plain);
  c->rdates = List(c->rdates, &IcalView::Plain);
  c->exdates = List(c->exdates, &IcalView::Plain);
  c->comments = List(c->comments, &IcalView::Text);
}

char* IcalView::Keep(std::string text) {
  texts_.push_back(std::move(text));
  return texts_.back().data();
}

// A TEXT value: backslash, semicolon and comma escaped, line ends as "\n".
char* IcalView::Text(const char* value) {
  if (value == nullptr) return nullptr;
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\\' || c == ';' || c == ',') {
      out.push_back('\\');
      out.push_back(*p);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      if (p[1] != '\n') out += "\\n";
    } else if (!IsControl(c)) {
      out.push_back(*p);
    }
  }
  return Keep(std::move(out));
}

char* IcalView::Plain(const char* value) {
  if (value == nullptr) return nullptr;
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (!IsControl(static_cast<unsigned char>(*p))) out.push_back(*p);
  }
  return Keep(std::move(out));
}

char* IcalView::Param(const char* value) {
  if (value == nullptr) return nullptr;
  std::string out;
  for (const char* p = value; *p != '\0'; ++p) {
    if (!IsControl(static_cast<unsigned char>(*p)) && *p != '"') out.push_back(*p);
  }
  if (out.find_first_of(";:,") != std::string::npos) out = "\"" + out + "\"";
  return Keep(std::move(out));
}

// A CAL-ADDRESS value: a "mailto:" URI (a local attendee is known by its mail address).
char* IcalView::Address(const char* value) {
  char* plain = Plain(value);
  if (plain == nullptr || *plain == '\0' || strncasecmp(plain, "mailto:", 7) == 0) return plain;
  return Keep(std::string("mailto:") + plain);
}

array_t* IcalView::Array(std::vector<void*> elements) {
  elements_.push_back(std::move(elements));
  std::vector<void*>& e = elements_.back();
  array_t a{};
  a.elements = e.data();
  a.capacity = a.count = static_cast<unsigned int>(e.size());
  arrays_.push_back(a);
  return &arrays_.back();
}

array_t* IcalView::List(const array_t* list, char* (IcalView::*convert)(const char*)) {
  if (list == nullptr) return nullptr;
  std::vector<void*> out;
  for (unsigned int i = 0; i < array_count(list); ++i) {
    out.push_back((this->*convert)(static_cast<const char*>(array_elementat(list, i))));
  }
  return Array(std::move(out));
}

// Delegates are printed in double quotes: they only lose what cannot stand there.
array_t* IcalView::Attendees(const array_t* list) {
  if (list == nullptr) return nullptr;
  std::vector<void*> out;
  for (unsigned int i = 0; i < array_count(list); ++i) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(list, i));
    if (a == nullptr) continue;
    attendees_.push_back(*a);
    CALDB_ATTENDEE& copy = attendees_.back();
    copy.caladdress = Address(a->caladdress);
    copy.role = Param(a->role);
    copy.cutype = Param(a->cutype);
    auto quoted = [this](const array_t* l) {
      if (l == nullptr) return static_cast<array_t*>(nullptr);
      std::vector<void*> v;
      for (unsigned int k = 0; k < array_count(l); ++k) {
        const char* s = static_cast<const char*>(array_elementat(l, k));
        if (s == nullptr) {
          v.push_back(nullptr);
          continue;
        }
        std::string t;
        for (const char* p = s; *p != '\0'; ++p) {
          if (!IsControl(static_cast<unsigned char>(*p)) && *p != '"') t.push_back(*p);
        }
        v.push_back(Keep(std::move(t)));
      }
      return Array(std::move(v));
    };
    copy.delegatedto = quoted(a->delegatedto);
    copy.delegatedfrom = quoted(a->delegatedfrom);
    out.push_back(&copy);
  }
  return Array(std::move(out));
}

}  // namespace postman
