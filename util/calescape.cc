// Decoding of request text and escaped copies for URLs, JavaScript and XML.
#include <cstdlib>
#include <cstring>
#include <string>

#include "calescape.h"
#include "internal/caltext.h"

namespace {

using ovk::toolbox::CopyText;
using ovk::toolbox::HexValue;
using ovk::toolbox::IsAsciiAlnum;

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsHex(char c) { return HexValue(c) >= 0; }

int ToXml(const char* text, char** out_inout, int crlf_to_lf, bool always) {
  if (out_inout == nullptr) return 2;
  std::free(*out_inout);
  *out_inout = nullptr;
  if (text == nullptr) return 1;
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (crlf_to_lf != 0 && p[0] == '\r' && p[1] == '\n') continue;
    const char* ref = nullptr;
    switch (*p) {
      case '\n':
      case '\r':
        ref = "&#10;";
        break;
      case '"':
        ref = always ? "&#34;" : nullptr;
        break;
      case '&':
        ref = always ? "&#38;" : nullptr;
        break;
      case '\'':
        ref = always ? "&#39;" : nullptr;
        break;
      case '/':
        ref = always ? "&#47;" : nullptr;
        break;
      case '<':
        ref = always ? "&#60;" : nullptr;
        break;
      case '>':
        ref = always ? "&#62;" : nullptr;
        break;
      default:
        break;
    }
    if (ref != nullptr)
      out += ref;
    else
      out.push_back(*p);
  }
  *out_inout = CopyText(out);
  return *out_inout != nullptr ? 0 : 1;
}

}  // namespace

extern "C" char* cal_parseutil_unescape(char* text, int plus_is_blank) {
  if (text == nullptr) return nullptr;
  // One pass only: decoding the result again would turn "%252F" or "..%2%46" into
  // characters that the sender never sent.
  char* w = text;
  for (const char* r = text; *r != '\0';) {
    if (r[0] == '%' && r[1] == 'u') {
      *w++ = '\\';
      *w++ = 'u';
      r += 2;
    } else if (r[0] == '%' && IsUpperHex(r[1]) && IsUpperHex(r[2])) {
      *w++ = static_cast<char>(HexValue(r[1]) * 16 + HexValue(r[2]));
      r += 3;
    } else if (r[0] == '+' && plus_is_blank != 0) {
      *w++ = ' ';
      ++r;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
  return text;
}

extern "C" void cal_parseutil_unescape_escaped_unicode(char* text) {
  if (text == nullptr) return;
  char* start = std::strchr(text, '%');
  if (start == nullptr) return;
  char* w = start;
  for (const char* r = start; *r != '\0';) {
    if (r[0] == '%' && r[1] == 'u') {
      *w++ = '\\';
      *w++ = 'u';
      r += 2;
    } else if (r[0] == '%' && IsHex(r[1]) && IsHex(r[2])) {
      *w++ = static_cast<char>(HexValue(r[1]) * 16 + HexValue(r[2]));
      r += 3;
    } else {
      *w++ = *r++;
    }
  }
  *w = '\0';
}

extern "C" char* cal_parseutil_URLencode(const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(std::strlen(text) * 3);
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    if (*p < 128 && !IsAsciiAlnum(*p)) {
      out.push_back('%');
      out.push_back(kHex[*p >> 4]);
      out.push_back(kHex[*p & 15]);
    } else {
      out.push_back(static_cast<char>(*p));
    }
  }
  return CopyText(out);
}

extern "C" char* cal_parseutil_JSencode(const char* text) {
  if (text == nullptr) return CopyText("", 0);
  std::string out;
  out.reserve(std::strlen(text) * 2);
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '/':
        out.push_back('/');
        // Breaks "</script" in any case: the HTML parser ends a script element there
        // even inside a string literal.
        if (p[1] == 's' || p[1] == 'S') out += "'+'";
        break;
      default:
        out.push_back(*p);
        break;
    }
  }
  return CopyText(out);
}

extern "C" int cal_parseutil_convert_to_xml_string(const char* text, char** out_inout,
                                                   int crlf_to_lf) {
  return ToXml(text, out_inout, crlf_to_lf, false);
}

extern "C" int cal_parseutil_convert_to_xml_string_always(const char* text, char** out_inout,
                                                          int crlf_to_lf) {
  return ToXml(text, out_inout, crlf_to_lf, true);
}

extern "C" void cal_parseutil_ValidateXMLData(char* text) {
  if (text == nullptr) return;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p)
    if (*p < 32 && *p != '\t' && *p != '\n' && *p != '\r') *p = ' ';
}
