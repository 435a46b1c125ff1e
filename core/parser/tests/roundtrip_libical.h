// What libical reads of an iCalendar text (kept apart from the parser's headers,
// whose token names clash with libical's).
#pragma once

#include <time.h>

#include <string>
#include <vector>

namespace roundtrip {

struct Event {
  std::string uid, summary, description;
  time_t start = 0, end = 0, rid = 0;
};

// false when libical cannot parse the text.
bool Read(const std::string& text, std::string* prodid, std::vector<Event>* events);

}  // namespace roundtrip
