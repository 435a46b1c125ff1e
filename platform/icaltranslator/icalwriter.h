// Content lines of an iCalendar object: names, parameters and values escaped and
// quoted so that no value can end a line, open a component or add a property, every
// line UTF-8 and folded at 75 octets without splitting a character.
#pragma once

#include <stdint.h>

#include <string>

#include "array.h"
#include "prot.h"

namespace icaltext {

class Line {
 public:
  explicit Line(const char* name);
  // A parameter; a NULL value leaves it out. The value is quoted when it holds ";",
  // ":" or ","; double quotes and control characters are dropped.
  Line& Param(const char* name, const char* value);
  // The value escaped as TEXT (backslash, ";", ",", line ends). A line is written once.
  void Write(protstream* s, const char* text);
  // The value as it is, without control characters (rules, dates, addresses).
  void WriteRaw(protstream* s, const char* value);

 private:
  std::string head_;  // the name and parameters, then the whole line
};

// A property or parameter name: letters, digits and "-" only (others dropped),
// upper-cased; "X-" names keep their form.
std::string Name(const char* name);
// Escapes iCalendar TEXT.
std::string Text(const char* text);
// Folds the line (without its line end) at 75 octets and writes it with CR LF; bytes
// that are not UTF-8 are written as "?".
void Emit(protstream* s, const std::string& line);
// A time's text, held without an allocation.
struct TimeText {
  char text[32];
  const char* c_str() const { return text; }
};
// UTC date-time YYYYMMDDTHHMMSSZ, or the date YYYYMMDD.
TimeText Utc(int32_t t);
TimeText UtcDate(int32_t t);

// One line per list entry.
void TextList(protstream* s, const char* name, const array_t* list);
void RawList(protstream* s, const char* name, const array_t* list);

}  // namespace icaltext
