// The 16-bit string of the document model.
#include <cstring>

#include "internal/counters.h"
#include "internal/utf.h"
#include "stylist.h"

using stylist::internal::CountStringAllocated;
using stylist::internal::CountStringCreated;
using stylist::internal::CountStringDestroyed;
using stylist::internal::Utf16ToUtf8;
using stylist::internal::Utf8ToUtf16;

namespace {

// Holds text as UTF-16 code units and converts from and to UTF-8 at the edges. Lengths and offsets
// therefore count units, not characters or bytes. Constructors and the destructor report to the
// counting hooks, while assignment and the editing methods change the text without reporting.
std::u16string FromUcs2(const unsigned short* ucs2) {
  std::u16string out;
  if (ucs2 != nullptr)
    for (; *ucs2 != 0; ++ucs2) out.push_back(static_cast<char16_t>(*ucs2));
  return out;
}

}  // namespace

String::String() { CountStringCreated(); }

// A null pointer gives an empty string.
String::String(const char* utf8) : text_(Utf8ToUtf16(utf8 != nullptr ? utf8 : "")) {
  CountStringCreated();
  if (!text_.empty()) CountStringAllocated();
}

String::String(const unsigned short* ucs2) : text_(FromUcs2(ucs2)) {
  CountStringCreated();
  if (!text_.empty()) CountStringAllocated();
}

String::String(const std::u16string& text) : text_(text) {
  CountStringCreated();
  if (!text_.empty()) CountStringAllocated();
}

String::String(long number) : text_(Utf8ToUtf16(std::to_string(number))) {
  CountStringCreated();
}

// The class declares no move constructor, so moving a string also lands here, copies the text and
// is counted.
String::String(const String& other) : text_(other.text_) {
  CountStringCreated();
  if (!text_.empty()) CountStringAllocated();
}

String& String::operator=(const String& other) {
  text_ = other.text_;
  return *this;
}

String::~String() { CountStringDestroyed(); }

String& String::append(const char* utf8) {
  if (utf8 != nullptr) text_ += Utf8ToUtf16(utf8);
  return *this;
}

String& String::append(const String& other) {
  text_ += other.text_;
  return *this;
}

String& String::append(const unsigned short* ucs2) {
  text_ += FromUcs2(ucs2);
  return *this;
}

String& String::append(long number) { return append(std::to_string(number).c_str()); }

String& String::append(unsigned long number) { return append(std::to_string(number).c_str()); }

// Goes through the UTF-8 conversion, so only ASCII arrives unchanged: a lone byte from 0x80 up
// becomes U+FFFD, and '\0' adds nothing.
String& String::append(char c) {
  char one[2] = {c, '\0'};
  return append(one);
}

// Adds one raw unit, zero included. A character beyond U+FFFF takes two calls, such as 0xD83D then
// 0xDE00 for U+1F600.
String& String::appendChar(unsigned short c) {
  text_.push_back(static_cast<char16_t>(c));
  return *this;
}

void String::setLength(size_t length) {
  // Only shortens; a greater length is ignored. A cut between two surrogates leaves a lone one,
  // which utf8() turns into U+FFFD.
  if (length < text_.size()) text_.resize(length);
}

unsigned short String::charAt(size_t index) const {
  // Zero past the end looks the same as a stored zero unit; length() tells them apart.
  return index < text_.size() ? text_[index] : 0;
}

long String::indexOf(const String& sought, size_t from) const {
  size_t at = text_.find(sought.text_, from);
  return at == std::u16string::npos ? -1 : static_cast<long>(at);
}

long String::indexOf(unsigned short c, size_t from) const {
  size_t at = text_.find(static_cast<char16_t>(c), from);
  return at == std::u16string::npos ? -1 : static_cast<long>(at);
}

String& String::replace(size_t offset, size_t count, const String& with) {
  // The test keeps std::u16string from throwing. An offset equal to the length appends, and a
  // count past the end is clamped: "abc" with offset 1, count 10 and "X" becomes "aX".
  if (offset <= text_.size()) text_.replace(offset, count, with.text_);
  return *this;
}

String String::substring(size_t offset, size_t count) const {
  // Past the end the result is empty, where substr could throw.
  if (offset >= text_.size()) return String();
  return String(text_.substr(offset, count));
}

std::string String::utf8() const { return Utf16ToUtf8(text_); }

char* String::toChar(char* buffer, size_t size) const {
  if (buffer == nullptr || size == 0) return buffer;
  std::string bytes = utf8();
  // One byte is kept for the terminator. For "aé" (61 C3 A9) and size 3, n starts at 2; byte 2 is
  // a continuation, so n drops to 1 and only "a" is copied.
  size_t n = bytes.size() < size - 1 ? bytes.size() : size - 1;
  // Never cut inside a character: step back over continuation bytes.
  if (n < bytes.size())
    while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) --n;
  memcpy(buffer, bytes.data(), n);
  buffer[n] = '\0';
  return buffer;
}
