// A copy of an event or todo whose texts are safe to print into iCalendar lines.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "caldb_records.h"

namespace postman {

// The view shares nothing the formatter writes: TEXT values (summary, description,
// location, UID, comments) carry iCalendar escapes, parameter values (common name,
// role, user type, delegates) lose control characters and double quotes and are
// quoted when they hold ";", ":" or ",", and addresses and rule or date values lose
// their control characters, so no value can end its line or start another. Attendee
// addresses are "mailto:" URIs; the view of a cancellation has the status CANCELLED.
// The component must outlive the view.
class IcalView {
 public:
  IcalView(const CALDB_VEVENT* event, bool cancelled);
  IcalView(const CALDB_VTODO* todo, bool cancelled);
  IcalView(const IcalView&) = delete;
  IcalView& operator=(const IcalView&) = delete;

  // The copy, of the type it was made from.
  const void* get() const { return is_event_ ? static_cast<const void*>(&event_) : &todo_; }

 private:
  void Build(CALDB_COMPONENT* comp, bool cancelled);
  char* Keep(std::string text);
  char* Text(const char* value);
  char* Plain(const char* value);
  char* Param(const char* value);
  char* Address(const char* value);
  array_t* List(const array_t* list, char* (IcalView::*convert)(const char*));
  array_t* Attendees(const array_t* list);
  array_t* Array(std::vector<void*> elements);

  bool is_event_;
  CALDB_VEVENT event_{};
  CALDB_VTODO todo_{};
  CALDB_ORGANIZER organizer_{};
  std::deque<std::string> texts_;
  std::deque<std::vector<void*>> elements_;
  std::deque<array_t> arrays_;
  std::deque<CALDB_ATTENDEE> attendees_;
};

}  // namespace postman
