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

std::string ParamValue(const char* v) {
  std::string clean;
  bool quote = false;
  for (const char* p = v; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (Control(c) || c == '"') continue;
    if (c == ';' || c == ':' || c == ',') quote = true;
    clean += static_cast<char>(c);
  }
  return quote ? "\"" + clean + "\"" : clean;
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

std::string Text(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case ';': out += "\\;"; break;
      case ',': out += "\\,"; break;
      case '\n': out += "\\n"; break;
      case '\r':
        if (p[1] != '\n') out += "\\n";
        break;
      default:
        if (!Control(c) || c == '\t') out += static_cast<char>(c);
        break;
    }
  }
  return out;
}

void Emit(protstream* s, const std::string& text) {
  // Replies are UTF-8: stored bytes that are not go out as "?".
  std::string repaired;
  if (!calparser_is_valid_utf8(text.c_str())) {
    repaired = text;
    calparser_replace_invalid_utf8(repaired.data());
  }
  const std::string& line = repaired.empty() ? text : repaired;
  if (line.size() <= kFold) {
    prot_write(s, line.data(), line.size());
    prot_write(s, "\r\n", 2);
    return;
  }
  size_t pos = 0;
  size_t width = kFold;
  std::string out;
  while (line.size() - pos > width) {
    size_t cut = pos + width;
    // Never inside a UTF-8 sequence.
    while (cut > pos + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) cut--;
    out.append(line, pos, cut - pos).append("\r\n ");
    pos = cut;
    width = kFold - 1;
  }
  out.append(line, pos, std::string::npos).append("\r\n");
  prot_write(s, out.data(), out.size());
}

std::string Utc(int32_t t) {
  char buf[32];
  cal_time_timet_to_datez(static_cast<time_t>(t), buf);
  return buf;
}

std::string UtcDate(int32_t t) {
  char buf[32];
  cal_time_timet_to_datezAllDay(static_cast<time_t>(t), buf);
  return buf;
}

Line::Line(const char* name) : head_(Name(name)) {}

Line& Line::Param(const char* name, const char* value) {
  if (value != nullptr) head_.append(";").append(Name(name)).append("=").append(ParamValue(value));
  return *this;
}

std::string Line::Write(protstream* s, const char* text) {
  std::string line = head_ + ":" + Text(text);
  Emit(s, line);
  return line;
}

std::string Line::WriteRaw(protstream* s, const char* value) {
  std::string line;
  line.reserve(head_.size() + 1 + (value != nullptr ? strlen(value) : 0));
  line.append(head_).append(":");
  if (value != nullptr) AppendClean(&line, value);
  Emit(s, line);
  return line;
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
