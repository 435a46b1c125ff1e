// Escaped, quoted and folded iCalendar content lines.
#include "icalwriter.h"

#include <ctype.h>
#include <string.h>

#include "calparser_token.h"
#include "iso8601.h"

namespace icaltext {

namespace {

constexpr size_t kFold = 75;

bool Control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// Appends v without its control characters.
void AppendClean(std::string* out, const char* v) {
  const char* run = v;
  for (const char* p = v;; p++) {
    if (*p != '\0' && !Control(static_cast<unsigned char>(*p))) continue;
    out->append(run, static_cast<size_t>(p - run));
    if (*p == '\0') return;
    run = p + 1;
  }
}

}  // namespace

std::string Name(const char* name) {
  const char* p = name;
  while (p != nullptr && ((*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '-')) p++;
  if (p != nullptr && *p == '\0' && p != name) return std::string(name, static_cast<size_t>(p - name));
  std::string out;
  for (p = name; p && *p; p++) {
    char c = *p;
    if (c >= 'a' && c <= 'z') {
      out += static_cast<char>(c - 'a' + 'A');
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      out += c;
    }
  }
  return out.empty() ? "X-UNNAMED" : out;
}

namespace {

bool Plain(unsigned char c) {
  return !Control(c) && c != '\\' && c != ';' && c != ',';
}

// Appends text escaped as TEXT.
void AppendText(std::string* out, const char* text) {
  for (const char* p = text; p && *p; p++) {
    const char* run = p;
    while (*p != '\0' && Plain(static_cast<unsigned char>(*p))) p++;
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

bool Ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

}  // namespace

std::string Text(const char* text) {
  std::string out;
  AppendText(&out, text);
  return out;
}

void Emit(protstream* s, const std::string& text) {
  // Replies are UTF-8: stored bytes that are not go out as "?".
  std::string repaired;
  if (!Ascii(text) && !calparser_is_valid_utf8(text.c_str())) {
    repaired = text;
    calparser_replace_invalid_utf8(repaired.data());
  }
  const std::string& line = repaired.empty() ? text : repaired;
  size_t pos = 0;
  size_t width = kFold;
  while (line.size() - pos > width) {
    size_t cut = pos + width;
    // Never inside a UTF-8 sequence.
    while (cut > pos + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
    prot_write(s, line.data() + pos, cut - pos);
    prot_write(s, "\r\n ", 3);
    pos = cut;
    width = kFold - 1;
  }
  prot_write(s, line.data() + pos, line.size() - pos);
  prot_write(s, "\r\n", 2);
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

Line::Line(const char* name) {
  head_.reserve(kFold + 1);
  head_.append(Name(name));
}

Line& Line::Param(const char* name, const char* value) {
  if (value == nullptr) return *this;
  head_.append(";").append(Name(name)).append("=");
  const size_t at = head_.size();
  bool quote = false;
  for (const char* p = value; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (Control(c) || c == '"') continue;
    if (c == ';' || c == ':' || c == ',') quote = true;
    head_.push_back(static_cast<char>(c));
  }
  if (quote) {
    head_.insert(at, 1, '"');
    head_.push_back('"');
  }
  return *this;
}

void Line::Write(protstream* s, const char* text) {
  head_.push_back(':');
  AppendText(&head_, text);
  Emit(s, head_);
}

void Line::WriteRaw(protstream* s, const char* value) {
  head_.push_back(':');
  if (value != nullptr) AppendClean(&head_, value);
  Emit(s, head_);
}

void TextList(protstream* s, const char* name, const array_t* list) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    const char* v = static_cast<const char*>(array_elementat(list, i));
    if (v != nullptr) Line(name).Write(s, v);
  }
}

void RawList(protstream* s, const char* name, const array_t* list) {
  for (unsigned int i = 0; i < array_count(list); i++) {
    const char* v = static_cast<const char*>(array_elementat(list, i));
    if (v != nullptr && *v) Line(name).WriteRaw(s, v);
  }
}

}  // namespace icaltext
