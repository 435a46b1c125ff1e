// In-place text functions of the tokeniser: unfolding, white space, escapes,
// character references and the XML-to-content-line rewrite.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "calparser_token.h"
#include "internal/token_util.h"
#include "internal/utf8.h"

namespace icalread {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The caller guarantees that s is no longer than the text it replaces; the extra byte is the
// terminator.
void Store(char* text, const std::string& s) { memcpy(text, s.c_str(), s.size() + 1); }

}  // namespace

// Works in place because an escape of two characters gives one, so out cannot pass p. A backslash
// before any other character is copied as it is. With pairs set, a doubled backslash is taken as a
// unit, so its second half cannot start another escape.
void ResolveEscapes(char* text, bool pairs) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* p = text; *p;) {
    if (*p == '\\') {
      char next = p[1];
      if (next == 'n' || next == 'N') {
        *out++ = '\n';
        p += 2;
        continue;
      }
      if (next == 'r') {
        *out++ = '\r';
        p += 2;
        continue;
      }
      if (next == ';' || next == ',' || next == ':' || (pairs && next == '\\')) {
        *out++ = next;
        p += 2;
        continue;
      }
    }
    *out++ = *p++;
  }
  *out = '\0';
}

}  // namespace icalread

using icalread::IsBlank;
using icalread::Store;

extern "C" {

// Unfolds the line: a line feed with a space behind it goes together with that space, and carriage
// returns go too. "AB\r\n C\r" becomes "ABC".
int calparser_trim_line(char* line) {
  if (line == nullptr) return 1;
  const char* first = strpbrk(line, "\r\n");
  if (first == nullptr) return 0;
  const size_t n = strlen(line);
  // Most lines are not folded: their one line end is the final CR.
  if (*first == '\r' && first == line + n - 1) {
    line[n - 1] = '\0';
    return 0;
  }
  // Walked from the last character to the first: what stands behind a position is
  // the text kept so far, line[kept, n), written backwards over what was read.
  size_t kept = n;
  for (size_t i = n; i > 0; --i) {
    char c = line[i - 1];
    // line[kept] is the text as unfolded so far, not the input: in "A\n\n  B" the second line feed
    // takes one space, the first then meets the other, and the result is "AB".
    if (c == '\n' && kept < n && line[kept] == ' ') {
      ++kept;
      continue;
    }
    // While nothing is kept yet, a carriage return is stored as the last character, and the check
    // behind the loop cuts it off.
    if (c == '\r' && kept < n) continue;
    line[--kept] = c;
  }
  size_t end = n;
  if (end > kept && line[end - 1] == '\r') --end;
  memmove(line, line + kept, end - kept);
  line[end - kept] = '\0';
  return 0;
}

// Carriage returns go, except one at the very end; line feeds and tabs become spaces, and runs of
// spaces shrink to one. The result cannot grow, so it fits back into line. Text without a line end
// or tab returns early, its runs of spaces unchanged.
int calparser_xml_trim_line(char* line) {
  if (line == nullptr) return 1;
  if (strpbrk(line, "\r\n\t") == nullptr) return 0;
  size_t n = strlen(line);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    char c = line[i];
    if (c == '\r' && i + 1 < n) continue;
    if (c == '\n' || c == '\t') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out.push_back(c);
  }
  Store(line, out);
  return 0;
}

int calparser_trim_and_capitalize_propName(char* name) {
  if (name == nullptr) return 1;
  size_t n = strlen(name);
  size_t start = 0;
  while (start < n && IsBlank(name[start])) ++start;
  while (n > start && IsBlank(name[n - 1])) --n;
  memmove(name, name + start, n - start);
  name[n - start] = '\0';
  for (char* p = name; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  return 0;
}


int calparser_convertPropValToValid(char* text) {
  icalread::ResolveEscapes(text, false);
  return 0;
}

// Decoded characters are not scanned again, so "&amp;lt;" gives "&lt;" and not "<".
int calparser_convertHTMLEncodedCharacters(char* text) {
  if (text == nullptr) return 0;
  static const struct {
    const char* entity;
    char c;
  } kNamed[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
  char* out = text;
  const char* p = text;
  while (*p) {
    if (*p != '&') {
      *out++ = *p++;
      continue;
    }
    bool done = false;
    for (const auto& e : kNamed) {
      size_t len = strlen(e.entity);
      if (strncmp(p, e.entity, len) == 0) {
        *out++ = e.c;
        p += len;
        done = true;
        break;
      }
    }
    if (done) continue;
    if (p[1] == '#') {
      const char* digits = p + 2;
      int semi = -1;  // offset of a ";" within the four characters behind "&#"
      for (int i = 0; i < 4 && digits[i]; ++i) {
        if (digits[i] == ';') {
          semi = i;
          break;
        }
      }
      // At most two digits count, so a decoded code lies between 1 and 99 and fits one byte.
      // "&#39;" gives an apostrophe; "&#100;" has its semicolon at offset 3 but n at 2, and stays
      // as written.
      int n = 0;
      int value = 0;
      while (n < 2 && isdigit(static_cast<unsigned char>(digits[n]))) value = value * 10 + (digits[n++] - '0');
      // A reference to code 0 would cut the text: such a sequence stays as it is.
      if (semi >= 1 && semi == n && value > 0) {
        *out++ = static_cast<char>(value);
        p = digits + semi + 1;
        continue;
      }
      if (semi < 0 && n == 2 && value > 0) {
        *out++ = static_cast<char>(value);
        p = digits + 2;
        continue;
      }
    }
    *out++ = *p++;
  }
  *out = '\0';
  return 0;
}

// *text must come from malloc, since it is freed and replaced when a carriage return has to be
// added. With nothing to add, or when malloc fails (3), the caller's text stays as it was.
int calparser_addCR(char** text) {
  if (text == nullptr || *text == nullptr) return 1;
  const char* s = *text;
  size_t extra = 0;
  for (size_t i = 0; s[i]; ++i)
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) ++extra;
  if (extra == 0) return 0;
  size_t n = strlen(s);
  char* out = static_cast<char*>(malloc(n + extra + 1));
  if (out == nullptr) return 3;
  char* o = out;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) *o++ = '\r';
    *o++ = s[i];
  }
  *o = '\0';
  free(*text);
  *text = out;
  return 0;
}

// The result may point one character into text, so the caller must free the original pointer, not
// this one.
char* calparser_trim_quotes(char* text) {
  if (text == nullptr) return nullptr;
  if (*text == '"') ++text;
  size_t n = strlen(text);
  if (n > 0 && text[n - 1] == '"') text[n - 1] = '\0';
  return text;
}

// The bracket that opens a tag becomes a space, spaces in the tag become semicolons and its end a
// colon; the lone "<" at the end of a piece cuts the text. <X-A B="c">d< becomes X-A;B="c":d with
// a space in front.
void convertXMLLineToICal(char* text) {
  if (text == nullptr) return;
  bool in_tag = false;
  for (char* p = text; *p; ++p) {
    if (in_tag) {
      if (*p == ' ')
        *p = ';';
      else if (*p == '>') {
        *p = ':';
        in_tag = false;
      }
    } else if (*p == '<') {
      if (p[1] == '\0') {
        *p = '\0';
        break;
      }
      if (p[1] != '/') {
        *p = ' ';
        in_tag = true;
      }
    }
  }
}

void calparser_increment_lineNumber(const char* from, const char* to, int* line_counter) {
  if (from == nullptr || to == nullptr || line_counter == nullptr) return;
  for (const char* p = from; p < to; ++p) {
    if (*p == '\r') {
      ++*line_counter;
      if (p + 1 < to && p[1] == '\n') ++p;
    } else if (*p == '\n') {
      ++*line_counter;
    }
  }
}

int calparser_is_valid_utf8(const char* text) {
  if (text == nullptr) return 1;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + strlen(text);
  while (p < end) {
    size_t n = icalread::Utf8Length(p, end);
    if (n == 0) return 0;
    p += n;
  }
  return 1;
}

// Overwrites one byte and goes on at the next, so the length does not change and one malformed
// sequence may count several times.
int calparser_replace_invalid_utf8(char* text) {
  if (text == nullptr) return 0;
  auto* p = reinterpret_cast<unsigned char*>(text);
  const unsigned char* end = p + strlen(text);
  int replaced = 0;
  while (p < end) {
    size_t n = icalread::Utf8Length(p, end);
    if (n == 0) {
      *p = '?';
      ++replaced;
      n = 1;
    }
    p += n;
  }
  return replaced;
}

}  // extern "C"
