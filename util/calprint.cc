// Printing characters and strings into a protocol stream with the escapes of
// JavaScript, XML and iCalendar, folding long iCalendar lines.
#include <cstring>

#include "calescape.h"

namespace {

constexpr int kFoldAfter = 73;

void Put(protstream* s, const char* text) {
  for (; *text != '\0'; ++text) prot_putc(static_cast<unsigned char>(*text), s);
}

void Escape(protstream* s, char letter) {
  prot_putc('\\', s);
  prot_putc(letter, s);
}

struct EscapeRow {
  char c;
  const char* text;
};

// cal_parseutil_print_char. One character at a time cannot see what follows "/": "\/"
// keeps "</script" out, and the double quote is escaped too.
constexpr EscapeRow kJsEscapes[] = {
    {'\b', "\\b"}, {'\n', "\\n"}, {'\f', "\\f"}, {'\r', "\\r"},
    {'\'', "\\'"}, {'"', "\\\""}, {'\\', "\\\\"}, {'/', "\\/"},
};

// cal_parseutil_print_xml_char; the double quote is escaped for attribute values.
constexpr EscapeRow kXmlEscapes[] = {
    {'\b', "\\b"},   {'\n', "&#10;"}, {'\f', "\\f"},   {'\r', "&#13;"}, {'&', "&#38;"},
    {'<', "&#60;"},  {'>', "&#62;"},  {'"', "&#34;"}, {'\\', "\\\\"},
};

// Writes c, or its replacement from the table.
template <size_t N>
int PrintEscaped(const EscapeRow (&table)[N], int c, protstream* s) {
  if (s == nullptr) return 1;
  for (const EscapeRow& row : table) {
    if (row.c == c) {
      Put(s, row.text);
      return 0;
    }
  }
  prot_putc(c, s);
  return 0;
}

// The length of the output line being written: the buffered bytes after the last
// line feed among them (the most recent byte left out of the search); with none,
// every buffered byte plus what was already flushed of the line.
int CurrentLineLength(const protstream* s) {
  size_t n = 0;
  const char* b = prot_buffered(s, &n);
  if (b != nullptr && n > 1) {
    const void* nl = nullptr;
    for (size_t i = n - 1; i > 0; --i)
      if (b[i - 1] == '\n') {
        nl = b + i - 1;
        break;
      }
    if (nl != nullptr) return static_cast<int>(b + n - static_cast<const char*>(nl) - 1);
  }
  size_t total = n + prot_flushed_column(s);
  return total > 0x7fffffff ? 0x7fffffff : static_cast<int>(total);
}

void Fold(protstream* s) {
  prot_putc('\n', s);
  prot_putc(' ', s);
}

int PrintIcal(int c, protstream* s, int* line_length, bool escape_separators) {
  if (s == nullptr) return 1;
  if (line_length != nullptr && *line_length > kFoldAfter) {
    Fold(s);
    *line_length = 1;
  }
  char letter = 0;
  switch (c) {
    case '\b':
      letter = 'b';
      break;
    case '\n':
      letter = 'n';
      break;
    case '\f':
      letter = 'f';
      break;
    case '\r':
      letter = 'r';
      break;
    case '\\':
      letter = '\\';
      break;
    case ',':
    case ';':
      if (escape_separators) letter = static_cast<char>(c);
      break;
    default:
      break;
  }
  if (letter != 0) {
    Escape(s, letter);
    if (line_length != nullptr) ++*line_length;
  } else {
    prot_putc(c, s);
  }
  return 0;
}

// The length of the UTF-8 sequence that a lead byte opens (1 for anything else).
int SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  return 1;
}

}  // namespace

extern "C" int cal_parseutil_print_char(int c, protstream* stream) {
  return PrintEscaped(kJsEscapes, c, stream);
}

extern "C" int cal_parseutil_print_xml_char(int c, protstream* stream) {
  return PrintEscaped(kXmlEscapes, c, stream);
}

extern "C" int cal_parseutil_print_char_ical_es(int c, protstream* stream, int* line_length_inout) {
  return PrintIcal(c, stream, line_length_inout, true);
}

extern "C" int cal_parseutil_print_char_ical_no_es(int c, protstream* stream,
                                                   int* line_length_inout) {
  return PrintIcal(c, stream, line_length_inout, false);
}

extern "C" int cal_parseutil_print_char_ical(protstream* stream, int c) {
  if (stream == nullptr) return 0;
  if (CurrentLineLength(stream) > kFoldAfter) Fold(stream);
  prot_putc(c, stream);
  return 0;
}

extern "C" int cal_parseutil_print_char_xml(protstream* stream, int c) {
  if (stream != nullptr) prot_putc(c, stream);
  return 0;
}

extern "C" int cal_parseutil_print_string_ical_es(protstream* stream, const char* text,
                                                  int escape) {
  if (stream == nullptr) return 1;
  if (text == nullptr || *text == '\0') return 0;
  int line = CurrentLineLength(stream);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p & 0x80) {
      // A whole UTF-8 sequence goes onto one line: fold in front of its lead byte
      // when it would not fit, never in front of a continuation byte.
      int len = SequenceLength(*p);
      if (len > 1 && line + len - 1 > kFoldAfter) {
        Fold(stream);
        line = 1;
      }
      prot_putc(*p, stream);
    } else if (escape != 0) {
      cal_parseutil_print_char_ical_es(*p, stream, &line);
    } else {
      cal_parseutil_print_char_ical_no_es(*p, stream, &line);
    }
    ++line;
  }
  return 0;
}

extern "C" int cal_parseutil_print_string_ical(protstream* stream, const char* text) {
  return cal_parseutil_print_string_ical_es(stream, text, 1);
}

extern "C" int cal_parseutil_print_string_no_esc_ical(protstream* stream, const char* text) {
  return cal_parseutil_print_string_ical_es(stream, text, 0);
}

extern "C" int cal_parseutil_print_string_xml_es(protstream* stream, const char* text,
                                                 int escape) {
  (void)escape;
  if (stream == nullptr) return 1;
  if (text == nullptr) return 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p & 0x80)
      prot_putc(*p, stream);
    else
      cal_parseutil_print_xml_char(*p, stream);
  }
  return 0;
}

extern "C" int cal_parseutil_print_string_xml(protstream* stream, const char* text) {
  return cal_parseutil_print_string_xml_es(stream, text, 1);
}

extern "C" int cal_parseutil_print_string_xml_no_esc(protstream* stream, const char* text) {
  return cal_parseutil_print_string_xml_es(stream, text, 0);
}
