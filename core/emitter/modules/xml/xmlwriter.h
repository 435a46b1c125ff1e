// XML elements written through the translators' buffer: string, integer and time
// elements, parameters (attributes), lists. Every value that reaches the document is
// made safe for it: control characters become blanks, bytes that are not UTF-8 become
// "?", and a value holding a character XML gives a meaning to is converted to
// character references (element content: line ends, "\", "&", "<", ">"; attribute
// values also the double quote).
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>

#include "array.h"
#include "dbt_buffer.h"

namespace zrmarkup {

using dbtplugin::Buffer;

// Safe element content.
std::string Content(const char* value);
// Safe attribute value.
std::string Attribute(const char* value);
// An element or attribute name: kept when it is a plain XML name (letters, digits,
// "-", "_", "." after a letter or "_").
bool SafeName(const char* name);

// An element written straight into the buffer; name is retained and must outlive it.
// The parameters of an element, each as its name and raw value, each NUL-terminated:
// held in place up to kInline bytes and on the heap beyond, so that an element costs no
// allocation in the common case.
class ParamText {
 public:
  static constexpr size_t kInline = 320;
  ParamText() = default;
  ParamText(const ParamText&) = delete;
  ParamText& operator=(const ParamText&) = delete;
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  const char* c_str() const { return heap_ ? big_.data() : inline_; }
  // text and its NUL at the end.
  void Append(const char* text);
  // text (without a NUL) before byte at.
  void Insert(size_t at, const char* text);

 private:
  void ToHeap();
  char inline_[kInline];
  size_t size_ = 0;
  bool heap_ = false;
  std::string big_;
};

class Element {
 public:
  Element(Buffer& out, const char* name)
      : out_(out), name_(name), size_(name != nullptr ? strlen(name) : 0) {}
  // A parameter; the default when value is NULL; left out when both are NULL. A name
  // given again adds its value to the first, after a comma: an element holds each
  // attribute once.
  Element& Param(const char* name, const char* value, const char* fallback = nullptr);
  // The element with a string value on its own line; nothing for a NULL value. Values
  // of 70 bytes or more stand on a line of their own inside the element.
  void String(const char* value);
  void Integer(long value);
  // UTC YYYYMMDDTHHMMSSZ.
  void Time(int32_t t);
  // Start tag with its parameters, then the line end (blocks such as ALARM).
  void Open();

 private:
  // Writes the start tag with its parameters.
  void Start();
  Buffer& out_;
  const char* name_;
  size_t size_;  // of name_
  ParamText params_;
};

void Close(Buffer& out, const char* name);
void StringList(Buffer& out, const char* name, const array_t* list);
std::string Utc(int32_t t);

}  // namespace zrmarkup
