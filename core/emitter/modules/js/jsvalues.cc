// Escaping, character-set conversion and line folding of the script page.
#include "jsvalues.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "glossa.h"

namespace zrscript {

std::string Escape(const std::string& v) {
  std::string out;
  out.reserve(v.size() + 8);
  for (size_t i = 0; i < v.size(); i++) {
    char c = v[i];
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '"': out += "\\\""; break;
      case '<': {
        // Nor can a page parser meet "<!--" or "<script" in a string.
        out += '<';
        char next = i + 1 < v.size() ? v[i + 1] : '\0';
        if (next == '!' || next == 's' || next == 'S') out += "'+'";
        break;
      }
      case '/': {
        out += '/';
        bool after_lt = i > 0 && v[i - 1] == '<';
        bool before_s = i + 1 < v.size() && (v[i + 1] == 's' || v[i + 1] == 'S');
        if (after_lt || before_s) out += "'+'";
        break;
      }
      default:
        // Other control characters and the line separators would end the literal in
        // older engines; write them as escapes.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
          out += buf;
        } else if (c == '\xe2' && i + 2 < v.size() && v[i + 1] == '\x80' &&
                   (v[i + 2] == '\xa8' || v[i + 2] == '\xa9')) {
          out += v[i + 2] == '\xa8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += c;
        }
        break;
    }
  }
  return out;
}

std::string Convert(const char* value, const char* language) {
  if (value == nullptr) return std::string();
  const char* lang = language != nullptr ? language : "en";
  if (*lang == '\0') return value;
  char* local = GLOSSA_UTF8ToLocal(value, GLOSSA_HTTPContentCharset(lang));
  if (local == nullptr) return std::string();
  std::string out(local);
  free(local);
  return out;
}

namespace {

constexpr size_t kLongest = 154;
constexpr size_t kBreak = 153;
constexpr char kInsert[] = "'+\n'";

// The places of a line (from its start) before which a break may go: inside a string
// literal, not after a backslash of an escape, not inside a UTF-8 character.
std::vector<bool> BreakPlaces(const char* line, size_t n) {
  std::vector<bool> ok(n + 1, false);
  bool in_string = false;
  for (size_t i = 0; i < n; i++) {
    char c = line[i];
    if (in_string && i > 0 && line[i - 1] != '\\' && (static_cast<unsigned char>(c) & 0xC0) != 0x80 &&
        c != '\'')
      ok[i] = true;
    if (!in_string) {
      if (c == '\'') in_string = true;
    } else if (c == '\\') {
      i++;  // the escaped character
    } else if (c == '\'') {
      in_string = false;
    }
  }
  return ok;
}

// One scan from offset; returns the position just after the last break, or npos. A
// line is measured from the newline before it (the first from the scan's start).
size_t Scan(dbtplugin::Buffer& b, size_t from) {
  size_t last = std::string::npos;
  size_t measure = from;  // where the line's length is counted from
  size_t content = from;  // its first byte
  for (;;) {
    dbtrans_buffer* raw = b.raw();
    const size_t len = raw->length;
    if (content >= len) break;
    const char* data = raw->data;
    const char* nl = static_cast<const char*>(memchr(data + content, '\n', len - content));
    size_t end = nl != nullptr ? static_cast<size_t>(nl - data) : len;
    if (end - measure > kLongest) {
      std::vector<bool> ok = BreakPlaces(data + content, end - content);
      size_t at = measure + kBreak - content;
      while (at > 0 && !ok[at]) at--;
      if (at > 0) {
        if (!b.Reserve(sizeof kInsert - 1)) return last;
        raw = b.raw();
        size_t pos = content + at;
        memmove(raw->data + pos + (sizeof kInsert - 1), raw->data + pos, raw->length - pos + 1);
        memcpy(raw->data + pos, kInsert, sizeof kInsert - 1);
        raw->length += sizeof kInsert - 1;
        raw->position = raw->length;
        last = pos + 3;  // just after the inserted newline
        const char* next = static_cast<const char*>(memchr(raw->data + last, '\n', raw->length - last));
        if (next == nullptr) break;
        measure = static_cast<size_t>(next - raw->data);
        content = measure + 1;
        continue;
      }
    }
    if (nl == nullptr) break;
    measure = end;
    content = end + 1;
  }
  return last;
}

}  // namespace

void Fold(dbtplugin::Buffer& b) {
  if (!b.ok() || b.raw()->length == 0) return;
  size_t last = Scan(b, 0);
  if (last != std::string::npos) Scan(b, last);
}

}  // namespace zrscript
