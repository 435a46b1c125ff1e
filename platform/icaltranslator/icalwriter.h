// Content lines of an iCalendar object: names, parameters and values escaped and
// quoted so that no value can end a line, open a component or add a property, every
// line UTF-8 and folded at 75 octets without splitting a character.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>

#include "array.h"
#include "prot.h"

namespace icaltext {

// Text built in place up to kInline bytes and on the heap beyond, so that a content
// line costs no allocation in the common case. Always NUL-terminated.
class LineText {
 public:
  static constexpr size_t kInline = 512;
  LineText() { inline_[0] = '\0'; }
  LineText(const LineText&) = delete;
  LineText& operator=(const LineText&) = delete;

  void append(const char* p, size_t n) {
    if (!heap_ && size_ + n < kInline) {
      memcpy(inline_ + size_, p, n);
      size_ += n;
      inline_[size_] = '\0';
      return;
    }
    grow(p, n);
  }
  void append(const char* p) { append(p, strlen(p)); }
  void push_back(char c) { append(&c, 1); }
  void insert(size_t at, char c);
  const char* data() const { return heap_ ? big_.data() : inline_; }
  char* data() { return heap_ ? big_.data() : inline_; }
  const char* c_str() const { return data(); }
  size_t size() const { return heap_ ? big_.size() : size_; }

 private:
  // append past the inline bytes.
  void grow(const char* p, size_t n);
  char inline_[kInline];
  size_t size_ = 0;
  bool heap_ = false;
  std::string big_;
};

class Line {
 public:
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  // Inline so that a constant name's length is known where it is written.
  explicit Line(const char* name) : Line(name, name != nullptr ? strlen(name) : 0) {}
  // The first length bytes of name.
  Line(const char* name, size_t length);
  // A parameter; a NULL value leaves it out. The value is quoted when it holds ";",
  // ":" or ","; double quotes and control characters are dropped.
  Line& Param(const char* name, const char* value) {
    return Param(name, name != nullptr ? strlen(name) : 0, value);
  }
  // The same for the first length bytes of name.
  Line& Param(const char* name, size_t length, const char* value);
  // The value escaped as TEXT (backslash, ";", ",", line ends). A line is written once.
  void Write(protstream* s, const char* text);
  // The value as it is, without control characters (rules, dates, addresses).
  void WriteRaw(protstream* s, const char* value);
  // The same for the value prefix followed by value.
  void WriteRaw(protstream* s, const char* prefix, const char* value);

 private:
  // Ends the line and writes it.
  void End(protstream* s);
  LineText head_;  // the name and parameters, then the whole line
};

// A property or parameter name: letters, digits and "-" only (others dropped),
// upper-cased; "X-" names keep their form.
std::string Name(const char* name);
// Escapes iCalendar TEXT.
std::string Text(const char* text);
// Folds the line (without its line end) at 75 octets and writes it with CR LF; bytes
// that are not UTF-8 are written as "?". line[length] must be a NUL.
void Emit(protstream* s, const char* line, size_t length);
// The same for a line the caller lets be changed in place: line[length] up to
// line[length + 2] are writable, and the line end goes out with the line.
void EmitOwned(protstream* s, char* line, size_t length);
inline void Emit(protstream* s, const std::string& line) { Emit(s, line.data(), line.size()); }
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
