// Safe XML values and the element forms of the XML translator.
#include "xmlwriter.h"

#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <charconv>

#include "calescape.h"
#include "iso8601.h"

namespace zrmarkup {

namespace {

// Length of the UTF-8 sequence at p (bounded by end), 0 when it is not one or is a
// character XML does not allow.
size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  unsigned char c = *p;
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || static_cast<size_t>(end - p) < n) return 0;
  for (size_t i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  if (n == 2 && c < 0xC2) return 0;                       // overlong
  if (n == 3 && c == 0xE0 && p[1] < 0xA0) return 0;       // overlong
  if (n == 3 && c == 0xED && p[1] >= 0xA0) return 0;      // surrogates
  // U+FFFE and U+FFFF are no XML characters: a parser refuses the whole reply.
  if (n == 3 && c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;
  if (n == 4 && (c > 0xF4 || (c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))) return 0;
  return n;
}

// Control characters other than tab and line ends become blanks; bytes that are not
// UTF-8 become "?".
std::string Valid(const char* value) {
  const auto* p = reinterpret_cast<const unsigned char*>(value);
  const unsigned char* end = p + strlen(value);
  // Printable ASCII, tabs and line ends pass as they are.
  const unsigned char* q = p;
  while (q < end && ((*q >= 0x20 && *q < 0x7f) || *q == '\t' || *q == '\n' || *q == '\r')) q++;
  if (q == end) return std::string(value, static_cast<size_t>(end - p));
  std::string out(value, static_cast<size_t>(q - p));
  p = q;
  while (p < end) {
    size_t n = Utf8Length(p, end);
    if (n == 0) {
      out += '?';
      p++;
      continue;
    }
    if (n == 1 && *p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r') {
      out += ' ';
    } else if (n == 1 && *p == 0x7f) {
      out += ' ';
    } else {
      out.append(reinterpret_cast<const char*>(p), n);
    }
    p += n;
  }
  return out;
}

std::string Convert(const std::string& value, const char* triggers) {
  if (value.find_first_of(triggers) == std::string::npos) return value;
  char* converted = nullptr;
  if (cal_parseutil_convert_to_xml_string_always(value.c_str(), &converted, 1) != 0 ||
      converted == nullptr) {
    return std::string();
  }
  std::string out(converted);
  free(converted);
  return out;
}

}  // namespace

constexpr char kContentTriggers[] = "\n\r\\&<>";

std::string Content(const char* value) { return Convert(Valid(value), kContentTriggers); }

std::string Attribute(const char* value) { return Convert(Valid(value), "\n\r\\&<>\"\t"); }

bool SafeName(const char* name) {
  if (name == nullptr || !(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    return false;
  for (const char* p = name; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!isalnum(c) && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

std::string Utc(int32_t t) {
  char buf[32];
  cal_time_timet_to_datez(static_cast<time_t>(t), buf);
  return buf;
}

void ParamText::ToHeap() {
  if (heap_) return;
  big_.assign(inline_, size_);
  heap_ = true;
}

void ParamText::Append(const char* text) {
  const size_t n = strlen(text) + 1;
  if (!heap_ && size_ + n <= kInline) {
    memcpy(inline_ + size_, text, n);
    size_ += n;
    return;
  }
  ToHeap();
  big_.append(text, n);
  size_ = big_.size();
}

void ParamText::Insert(size_t at, const char* text) {
  const size_t n = strlen(text);
  if (!heap_ && size_ + n <= kInline) {
    memmove(inline_ + at + n, inline_ + at, size_ - at);
    memcpy(inline_ + at, text, n);
    size_ += n;
    return;
  }
  ToHeap();
  big_.insert(at, text, n);
  size_ = big_.size();
}

Element& Element::Param(const char* name, const char* value, const char* fallback) {
  const char* v = value != nullptr ? value : fallback;
  if (v == nullptr) return *this;
  for (size_t at = 0; at < params_.size();) {
    const size_t value_at = at + strlen(params_.c_str() + at) + 1;
    const size_t value_end = value_at + strlen(params_.c_str() + value_at);
    if (strcmp(params_.c_str() + at, name) == 0) {
      params_.Insert(value_end, ",");
      params_.Insert(value_end + 1, v);
      return *this;
    }
    at = value_end + 1;
  }
  params_.Append(name);
  params_.Append(v);
  return *this;
}

namespace {

// True when value is an attribute value as it stands: printable ASCII with nothing to
// convert.
bool PlainAttribute(const char* value) {
  for (const char* p = value; *p != '\0'; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x7f || c == '\\' || c == '&' || c == '<' || c == '>' || c == '"')
      return false;
  }
  return true;
}

}  // namespace

void Element::Start() {
  if (params_.empty()) {
    const size_t n = size_;
    char* p = out_.Extend(n + 2);
    if (p == nullptr) return;
    *p = '<';
    memcpy(p + 1, name_, n);
    p[n + 1] = '>';
    return;
  }
  out_.Append("<", 1);
  out_.Append(name_, size_);
  for (size_t at = 0; at < params_.size();) {
    const char* name = params_.c_str() + at;
    const char* value = name + strlen(name) + 1;
    out_.Append(" ", 1);
    out_.Append(name);
    out_.Append("=\"", 2);
    if (PlainAttribute(value)) {
      out_.Append(value);
    } else {
      out_.Append(Attribute(value));
    }
    out_.Append("\"", 1);
    at = static_cast<size_t>(value - params_.c_str()) + strlen(value) + 1;
  }
  out_.Append(">", 1);
}

namespace {

// Length of value when it is content as it stands (printable ASCII or tabs, nothing
// to escape); -1 otherwise.
long PlainContent(const char* value) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  auto equal = [](uint64_t w, unsigned char c) {
    const uint64_t x = w ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
  };
  const size_t n = strlen(value);
  size_t i = 0;
  // Eight bytes at a time while none is a control character, a high byte or one of
  // the characters converted; the bytes of a word that has one, one by one.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, value + i, sizeof w);
    if (((w - kOnes * 0x20) & ~w & kHighs) | (w & kHighs) | equal(w, 0x7f) | equal(w, '\\') |
        equal(w, '&') | equal(w, '<') | equal(w, '>'))
      break;
  }
  for (; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    if ((c < 0x20 && c != '\t') || c >= 0x7f || c == '\\' || c == '&' || c == '<' || c == '>')
      return -1;
  }
  return static_cast<long>(n);
}

}  // namespace

void Element::String(const char* value) {
  if (value == nullptr) return;
  long plain = PlainContent(value);
  if (plain >= 0 && plain < 70 && params_.empty()) {
    // "<name>value</name>" and its line end in one piece.
    const size_t n = size_;
    const size_t size = static_cast<size_t>(plain);
    char* p = out_.Extend(2 * n + size + 6);
    if (p == nullptr) return;
    *p++ = '<';
    memcpy(p, name_, n);
    p += n;
    *p++ = '>';
    memcpy(p, value, size);
    p += size;
    *p++ = '<';
    *p++ = '/';
    memcpy(p, name_, n);
    p += n;
    *p++ = '>';
    *p = '\n';
    out_.LineDone();
    return;
  }
  std::string v;
  if (plain < 0) v = Valid(value);
  size_t size = plain >= 0 ? static_cast<size_t>(plain) : v.size();
  bool long_value = size >= 70;
  Start();
  if (long_value) out_.NewlineFlush();
  if (plain >= 0) {
    out_.Append(value, size);
  } else {
    out_ << Convert(v, kContentTriggers);
  }
  if (long_value) out_.NewlineFlush();
  out_.Append("</", 2);
  out_.Append(name_, size_);
  out_.Append(">", 1);
  out_.NewlineFlush();
}

void Element::Integer(long value) {
  char digits[24];
  const int size = static_cast<int>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  Start();
  const size_t n = size_;
  char* p = out_.Extend(static_cast<size_t>(size) + n + 4);
  if (p == nullptr) return;
  memcpy(p, digits, static_cast<size_t>(size));
  p += size;
  *p++ = '<';
  *p++ = '/';
  memcpy(p, name_, n);
  p += n;
  *p++ = '>';
  *p = '\n';
  out_.LineDone();
}

void Element::Time(int32_t t) {
  // The reply's stamp and other repeated times are formatted once.
  thread_local int32_t last __attribute__((tls_model("initial-exec"))) = 0;
  thread_local char text[32] __attribute__((tls_model("initial-exec"))) = "";
  if (t != last || text[0] == '\0') {
    if (cal_time_timet_to_datez(static_cast<time_t>(t), text) != 0) text[0] = '\0';
    last = t;
  }
  String(text);
}

void Element::Open() {
  Start();
  out_.NewlineFlush();
}

void Close(Buffer& out, const char* name) {
  out << "</" << name << ">";
  out.NewlineFlush();
}

void StringList(Buffer& out, const char* name, const array_t* list) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    Element(out, name).String(static_cast<const char*>(array_elementat(list, i)));
  }
}

}  // namespace zrmarkup
