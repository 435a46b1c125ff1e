// URL, cookie, HTML, "full" and "alpha" encoders and the URL decoders.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <string>

#include "calurl.h"
#include "internal/caltext.h"

namespace {

// A code map: the replacement text of each byte, NULL where the byte stays.
class CodeMap {
 public:
  template <class Build>
  explicit CodeMap(Build build) {
    // The callable fills the map through Set and Hex. Bytes it does not touch keep the NULL that
    // table_{} gave them.
    build(*this);
  }
  CodeMap(const CodeMap&) = delete;  // the table points into texts_
  CodeMap& operator=(const CodeMap&) = delete;
  const char* const* table() const { return table_.data(); }
  void Set(unsigned char byte, std::string text) {
    texts_[byte] = std::move(text);
    // The pointer is taken after the move, once the text is in its final place. A second Set for
    // the same byte replaces both text and pointer, which the blank relies on.
    table_[byte] = texts_[byte].c_str();
  }
  void Hex(unsigned char byte, char marker) {
    // The marker, two digits and the terminator fill the four bytes: 0xE9 with "%" gives "%E9".
    char text[4];
    snprintf(text, sizeof text, "%c%02X", marker, byte);
    Set(byte, text);
  }

 private:
  std::array<std::string, 256> texts_;
  std::array<const char*, 256> table_{};
};

using ovk::toolbox::HexValue;
using ovk::toolbox::IsAsciiAlnum;

// The maps are built once, on first use; function-local statics are thread-safe.
const CodeMap& UrlMap() {
  static const CodeMap map([](CodeMap& m) {
    // Byte 0 ends a text and needs no code; strchr would also find it in its list, as the
    // terminator.
    for (int b = 1; b < 256; b++) {
      auto c = static_cast<unsigned char>(b);
      if (!IsAsciiAlnum(c) && !strchr("-_.*@", c)) m.Hex(c, '%');
    }
    // Must follow the loop, which has just given the blank "%20".
    m.Set(' ', "+");
  });
  return map;
}

const CodeMap& CookieMap() {
  static const CodeMap map([](CodeMap& m) {
    m.Set(' ', "+");
    m.Set(',', "%2C");
    m.Set(';', "%3B");
  });
  return map;
}

const CodeMap& HtmlMap() {
  static const CodeMap map([](CodeMap& m) {
    m.Set('"', "&quot;");
    m.Set('&', "&amp;");
    m.Set('>', "&gt;");
    m.Set('<', "&lt;");
    m.Set('\'', "&#39;");  // attribute values may be quoted either way
  });
  return map;
}

const CodeMap& FullMap() {
  static const CodeMap map([](CodeMap& m) {
    for (int b = 1; b < 256; b++)
      if (!IsAsciiAlnum(static_cast<unsigned char>(b))) m.Hex(static_cast<unsigned char>(b), '^');
    // Comes last for the same reason: the loop left "^20" for the blank.
    m.Set(' ', "+");
  });
  return map;
}

// Works in a single pass, so decoded characters are not decoded again: "%2541" becomes "%41".
// "a%2Fb+c" gives "a/b c", and "%00" is copied as three characters because a zero byte would end
// the result early.
char* Decode(const char* text, char marker) {
  if (text == nullptr) return nullptr;
  std::string out;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p == '+') {
      out += ' ';
    } else if (*p == marker && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0 &&
               (HexValue(p[1]) | HexValue(p[2])) != 0) {
      out += static_cast<char>(HexValue(p[1]) * 16 + HexValue(p[2]));
      // Skips the two digits; the loop's own step passes the marker.
      p += 2;
    } else {
      out += *p;
    }
  }
  return strdup(out.c_str());
}

}  // namespace

extern "C" {

char* url_EncodeCore(const char* const* table, const char* text) {
  if (table == nullptr || text == nullptr) return nullptr;
  std::string out;
  out.reserve(strlen(text));
  for (const char* p = text; *p != '\0'; p++) {
    // Without the cast, a byte from 0x80 up would be a negative index where char is signed.
    const char* code = table[static_cast<unsigned char>(*p)];
    if (code != nullptr)
      out += code;
    else
      out += *p;
  }
  return strdup(out.c_str());
}

char* url_Encode(const char* text) { return url_EncodeCore(UrlMap().table(), text); }
char* url_EncodeCookie(const char* text) { return url_EncodeCore(CookieMap().table(), text); }
char* url_EncodeHTML(const char* text) { return url_EncodeCore(HtmlMap().table(), text); }
char* full_Encode(const char* text) { return url_EncodeCore(FullMap().table(), text); }

char* alpha_Encode(const char* text) {
  if (text == nullptr) return nullptr;
  char* out = strdup(text);
  if (out == nullptr) return nullptr;
  // Goes byte by byte, so a two-byte UTF-8 letter becomes two underscores.
  for (char* p = out; *p != '\0'; p++)
    if (!IsAsciiAlnum(static_cast<unsigned char>(*p))) *p = '_';
  return out;
}

char* url_Decode(const char* text) { return Decode(text, '%'); }
char* full_Decode(const char* text) { return Decode(text, '^'); }

int xdtoi(int c) {
  // HexValue is negative for a character that is no hex digit; the result 0 therefore does not
  // tell "0" from such a character.
  int v = HexValue(c);
  return v < 0 ? 0 : v;
}

int xtoi(const char* text) {
  // The tests run left to right, so for "" the second character is not read.
  if (text == nullptr || HexValue(text[0]) < 0 || HexValue(text[1]) < 0) return 0;
  return HexValue(text[0]) * 16 + HexValue(text[1]);
}

}  // extern "C"
