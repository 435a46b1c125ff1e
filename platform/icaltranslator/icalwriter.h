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

// Content lines are folded after this many octets.
constexpr size_t kFold = 75;

// Whether the n bytes at s are ASCII.
inline bool Ascii(const char* s, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, s + i, sizeof w);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; i++)
    if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
  return true;
}

// Bytes gathered for a stream and written to it in pieces of up to kSize, so that the
// lines of a reply cost a write every few components rather than one each. The
// destructor writes what is left.
class Out {
 public:
  static constexpr size_t kSize = 8192;
  explicit Out(protstream* s) : s_(s) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { Flush(); }
  void Write(const char* p, size_t n) {
    if (n > kSize - used_) {
      Spill(p, n);
      return;
    }
    memcpy(buf_ + used_, p, n);
    used_ += n;
  }
  // Room for n bytes (at most kSize) behind those gathered; Commit(n) keeps them.
  char* Room(size_t n) {
    if (n > kSize - used_) Flush();
    return buf_ + used_;
  }
  void Commit(size_t n) { used_ += n; }
  // The stream with everything gathered written to it, for what writes to it directly.
  protstream* stream() {
    Flush();
    return s_;
  }
  void Flush();

 private:
  // Write() of bytes that do not fit behind those gathered.
  void Spill(const char* p, size_t n);
  protstream* s_;
  size_t used_ = 0;
  char buf_[kSize];
};

// A constant property or parameter name that is already as Name() gives it (upper-case
// letters, digits and "-"), checked where it is compiled so that it is written as it is.
class FixedName {
 public:
  template <size_t N>
  consteval FixedName(const char (&name)[N]) : text_(name), size_(N - 1) {
    if (N < 2) throw "a name is not empty";
    for (size_t i = 0; i + 1 < N; i++) {
      const char c = name[i];
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
        throw "a name holds upper-case letters, digits and - only";
    }
  }
  const char* data() const { return text_; }
  size_t size() const { return size_; }

 private:
  const char* text_;
  size_t size_;
};

class Line {
 public:
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  explicit Line(FixedName name) { head_.append(name.data(), name.size()); }
  // The first length bytes of name, as Name() gives them.
  Line(const char* name, size_t length);
  // A parameter; a NULL value leaves it out. The value is quoted when it holds ";",
  // ":" or ","; double quotes and control characters are dropped.
  Line& Param(FixedName name, const char* value) {
    if (value == nullptr) return *this;
    head_.push_back(';');
    head_.append(name.data(), name.size());
    return Value(value);
  }
  // The same for the first length bytes of name, as Name() gives them.
  Line& Param(const char* name, size_t length, const char* value);
  // The value escaped as TEXT (backslash, ";", ",", line ends). A line is written once.
  void Write(Out* s, const char* text);
  // The value as it is, without control characters (rules, dates, addresses).
  void WriteRaw(Out* s, const char* value);
  // The same for the value prefix followed by value.
  void WriteRaw(Out* s, const char* prefix, const char* value);

 private:
  // "=" and the parameter's value.
  Line& Value(const char* value);
  // Ends the line and writes it.
  void End(Out* s);
  LineText head_;  // the name and parameters, then the whole line
};

// A property or parameter name: letters, digits and "-" only (others dropped),
// upper-cased; "X-" names keep their form.
std::string Name(const char* name);
// Escapes iCalendar TEXT.
std::string Text(const char* text);
// Folds the line (without its line end) at 75 octets and writes it with CR LF; bytes
// that are not UTF-8 are written as "?". line[length] must be a NUL.
void Emit(Out* s, const char* line, size_t length);
// The same for a line the caller lets be changed in place: line[length] up to
// line[length + 2] are writable, and the line end goes out with the line.
void EmitOwned(Out* s, char* line, size_t length);
inline void Emit(Out* s, const std::string& line) { Emit(s, line.data(), line.size()); }
// A time's text, held without an allocation.
struct TimeText {
  char text[32];
  const char* c_str() const { return text; }
};
// UTC date-time YYYYMMDDTHHMMSSZ, or the date YYYYMMDD.
TimeText Utc(int32_t t);
TimeText UtcDate(int32_t t);

// One line per list entry.
void TextList(Out* s, FixedName name, const array_t* list);
void RawList(Out* s, FixedName name, const array_t* list);

}  // namespace icaltext
