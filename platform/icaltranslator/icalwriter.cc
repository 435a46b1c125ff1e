// Escaped, quoted and folded iCalendar content lines.
#include "icalwriter.h"

#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include "calparser_token.h"
#include "iso8601.h"

namespace icaltext {

namespace {

bool Control(unsigned char c) { return c < 0x20 || c == 0x7f; }

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Whether a byte of w is below n (n at most 128), or equal to c.
uint64_t Below(uint64_t w, unsigned n) { return (w - kOnes * n) & ~w & kHighs; }
uint64_t Equal(uint64_t w, unsigned char c) {
  const uint64_t x = w ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}

// The length of the leading bytes of s[0, n) that keep(byte) accepts, eight at a time
// while none of them is one that quick(word) flags.
template <class Quick, class Keep>
size_t Span(const char* s, size_t n, Quick quick, Keep keep) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, s + i, sizeof w);
    if (quick(w)) break;
  }
  while (i < n && keep(static_cast<unsigned char>(s[i]))) i++;
  return i;
}

size_t CleanSpan(const char* s, size_t n) {
  return Span(
      s, n, [](uint64_t w) { return Below(w, 0x20) | Equal(w, 0x7f); },
      [](unsigned char c) { return !Control(c); });
}

// Appends v without its control characters.
template <class Text>
void AppendClean(Text* out, const char* v) {
  const char* end = v + strlen(v);
  for (const char* p = v; p < end; p++) {
    const size_t k = CleanSpan(p, static_cast<size_t>(end - p));
    out->append(p, k);
    p += k;
  }
}

// The bytes a name keeps as they are: upper-case letters, digits and "-".
constexpr struct NameBytes {
  bool kept[256];
  constexpr NameBytes() : kept() {
    for (int c = 'A'; c <= 'Z'; c++) kept[c] = true;
    for (int c = '0'; c <= '9'; c++) kept[c] = true;
    kept[static_cast<int>('-')] = true;
  }
} kNameBytes;

// Appends the length bytes of name as Name() gives them.
template <class Text>
void AppendName(Text* out, const char* name, size_t length) {
  const char* end = name + length;
  const char* p = name;
  while (p != end && kNameBytes.kept[static_cast<unsigned char>(*p)]) p++;
  if (p == end && p != name) {
    out->append(name, length);
    return;
  }
  const size_t before = out->size();
  for (p = name; p != end; p++) {
    char c = *p;
    if (c >= 'a' && c <= 'z') {
      out->push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      out->push_back(c);
    }
  }
  if (out->size() == before) out->append("X-UNNAMED");
}

template <class Text>
void AppendName(Text* out, const char* name) {
  AppendName(out, name, name != nullptr ? strlen(name) : 0);
}

}  // namespace

void Out::Flush() {
  if (used_ > 0) prot_write(s_, buf_, used_);
  used_ = 0;
}

void Out::Spill(const char* p, size_t n) {
  Flush();
  if (n > kSize) {
    prot_write(s_, p, n);
    return;
  }
  memcpy(buf_, p, n);
  used_ = n;
}

void LineText::grow(const char* p, size_t n) {
  if (!heap_) {
    big_.reserve(2 * (size_ + n));
    big_.assign(inline_, size_);
    heap_ = true;
  }
  big_.append(p, n);
}

void LineText::insert(size_t at, char c) {
  if (!heap_ && size_ + 1 < kInline) {
    memmove(inline_ + at + 1, inline_ + at, size_ - at + 1);  // with its NUL
    inline_[at] = c;
    size_++;
    return;
  }
  if (!heap_) {
    big_.assign(inline_, size_);
    heap_ = true;
  }
  big_.insert(at, 1, c);
}

std::string Name(const char* name) {
  std::string out;
  AppendName(&out, name);
  return out;
}

namespace {

bool Plain(unsigned char c) {
  return !Control(c) && c != '\\' && c != ';' && c != ',';
}

size_t PlainSpan(const char* s, size_t n) {
  return Span(
      s, n,
      [](uint64_t w) {
        return Below(w, 0x20) | Equal(w, 0x7f) | Equal(w, '\\') | Equal(w, ';') | Equal(w, ',');
      },
      [](unsigned char c) { return Plain(c); });
}

// Appends text escaped as TEXT.
template <class Text>
void AppendText(Text* out, const char* text) {
  const char* end = text != nullptr ? text + strlen(text) : nullptr;
  for (const char* p = text; p && *p; p++) {
    const char* run = p;
    p += PlainSpan(p, static_cast<size_t>(end - p));
    out->append(run, static_cast<size_t>(p - run));
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\0': return;
      case '\\': out->append("\\\\"); break;
      case ';': out->append("\\;"); break;
      case ',': out->append("\\,"); break;
      case '\n': out->append("\\n"); break;
      case '\r':
        if (p[1] != '\n') out->append("\\n");
        break;
      case '\t': out->push_back('\t'); break;
      default: break;  // other control characters are dropped
    }
  }
}

}  // namespace

std::string Text(const char* text) {
  std::string out;
  AppendText(&out, text);
  return out;
}

namespace {

bool Utf8(const char* line, size_t length) {
  return Ascii(line, length) || calparser_is_valid_utf8(line);
}

// Writes line[0, length) folded, each piece straight to the output. With ended, the
// line end already stands at line[length] and goes out with the last piece, so that a
// line of up to 75 octets takes one write; else it is written after it.
void Folded(Out* s, const char* line, size_t length, bool ended) {
  size_t pos = 0;
  size_t width = kFold;
  while (length - pos > width) {
    size_t cut = pos + width;
    // Never inside a UTF-8 sequence.
    while (cut > pos + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
    s->Write(line + pos, cut - pos);
    s->Write("\r\n ", 3);
    pos = cut;
    width = kFold - 1;
  }
  if (ended) {
    s->Write(line + pos, length - pos + 2);
  } else {
    s->Write(line + pos, length - pos);
    s->Write("\r\n", 2);
  }
}

// line[0, length) followed by CR LF and a NUL, all the caller's to change: bytes that
// are not UTF-8 become "?" in place.
void Ended(Out* s, char* line, size_t length) {
  if (!Utf8(line, length)) calparser_replace_invalid_utf8(line);
  Folded(s, line, length, true);
}

}  // namespace

void Emit(Out* s, const char* line, size_t length) {
  if (length <= kFold) {
    char whole[kFold + 3];
    memcpy(whole, line, length);
    EmitOwned(s, whole, length);
  } else if (Utf8(line, length)) {
    Folded(s, line, length, false);
  } else {
    std::string repaired(line, length);
    calparser_replace_invalid_utf8(repaired.data());
    Folded(s, repaired.data(), length, false);
  }
}

void EmitOwned(Out* s, char* line, size_t length) {
  line[length] = '\r';
  line[length + 1] = '\n';
  line[length + 2] = '\0';
  Ended(s, line, length);
}

TimeText Utc(int32_t t) {
  TimeText out{};
  cal_time_timet_to_datez(static_cast<time_t>(t), out.text);
  return out;
}

TimeText UtcDate(int32_t t) {
  TimeText out{};
  cal_time_timet_to_datezAllDay(static_cast<time_t>(t), out.text);
  return out;
}

Line::Line(const char* name, size_t length) { AppendName(&head_, name, length); }

namespace {

// The leading bytes of a parameter value that go out as they are and ask for no quotes:
// no control character, double quote, ';', ':' or ','.
size_t QuietSpan(const char* s, size_t n) {
  return Span(
      s, n,
      [](uint64_t w) {
        return Below(w, 0x20) | Equal(w, 0x7f) | Equal(w, '"') | Equal(w, ';') | Equal(w, ':') |
               Equal(w, ',');
      },
      [](unsigned char c) { return !Control(c) && c != '"' && c != ';' && c != ':' && c != ','; });
}

}  // namespace

Line& Line::Param(const char* name, size_t length, const char* value) {
  if (value == nullptr) return *this;
  head_.push_back(';');
  AppendName(&head_, name, length);
  return Value(value);
}

Line& Line::Value(const char* value) {
  head_.push_back('=');
  const size_t at = head_.size();
  bool quote = false;
  const char* end = value + strlen(value);
  for (const char* p = value; p < end; p++) {
    // Runs of quiet bytes at once; ';', ':' and ',' are kept and ask for quotes, control
    // characters and double quotes are dropped.
    const size_t k = QuietSpan(p, static_cast<size_t>(end - p));
    head_.append(p, k);
    p += k;
    if (p == end) break;
    const char c = *p;
    if (c == ';' || c == ':' || c == ',') {
      quote = true;
      head_.push_back(c);
    }
  }
  if (quote) {
    head_.insert(at, '"');
    head_.push_back('"');
  }
  return *this;
}

void Line::End(Out* s) {
  const size_t length = head_.size();
  head_.append("\r\n", 2);
  Ended(s, head_.data(), length);
}

void Line::Write(Out* s, const char* text) {
  head_.push_back(':');
  AppendText(&head_, text);
  End(s);
}

void Line::WriteRaw(Out* s, const char* value) { WriteRaw(s, "", value); }

void Line::WriteRaw(Out* s, const char* prefix, const char* value) {
  head_.push_back(':');
  AppendClean(&head_, prefix);
  if (value != nullptr) AppendClean(&head_, value);
  End(s);
}

void TextList(Out* s, FixedName name, const array_t* list) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    const char* v = static_cast<const char*>(array_elementat(list, i));
    if (v != nullptr) Line(name).Write(s, v);
  }
}

void RawList(Out* s, FixedName name, const array_t* list) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    const char* v = static_cast<const char*>(array_elementat(list, i));
    if (v != nullptr && *v) Line(name).WriteRaw(s, v);
  }
}

}  // namespace icaltext
