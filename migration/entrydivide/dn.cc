/*
 * Reduces a "dn:" line to a canonical string, so that a plain string comparison tells whether two
 * lines name the same entry. DnKey takes the text after the first colon, decodes it when a second
 * colon marks base64, splits it into RDNs and those into pairs, normalises each pair and joins
 * them again with "," and "+". Both splits keep the backslash escapes, which are resolved only
 * when a pair is normalised. The C functions hand out the same key as an allocated string and
 * compare two keys byte by byte; nothing is kept between calls.
 */
#include "dn.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace entrydivide {

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// One attribute=value pair, normalised.
std::string NormaliseAva(const std::string& ava) {
  // Without "=" the whole text becomes the type and the value is empty, so "cn" gives "cn=".
  size_t eq = ava.find('=');
  std::string type = ava.substr(0, eq);
  std::string raw = eq == std::string::npos ? "" : ava.substr(eq + 1);
  type.erase(0, type.find_first_not_of(' '));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(), Lower);

  // Unescape; escaped spaces are significant, plain ones at either end are not.
  std::string value;
  std::vector<bool> escaped;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      int h = Hex(raw[i + 1]), l = i + 2 < raw.size() ? Hex(raw[i + 2]) : -1;
      // Two hex digits make one byte: "\2C" gives 2 * 16 + 12 = 44, a comma. Otherwise the
      // backslash is dropped and the next character taken as it is, so "\," gives the same comma.
      if (h >= 0 && l >= 0) {
        value += static_cast<char>(h * 16 + l);
        i += 2;
      } else {
        value += raw[++i];
      }
      escaped.push_back(true);
    } else {
      value += raw[i];
      escaped.push_back(false);
    }
  }
  size_t b = 0, e = value.size();
  while (b < e && value[b] == ' ' && !escaped[b]) ++b;
  while (e > b && value[e - 1] == ' ' && !escaped[e - 1]) --e;
  std::string out;
  for (size_t i = b; i < e; ++i) {
    // Looks at the last byte written, not at the flags, so an escaped space inside a run is
    // collapsed too.
    if (value[i] == ' ' && !out.empty() && out.back() == ' ') continue;
    out += Lower(value[i]);
  }
  return type + "=" + out;
}

// Splits at unescaped separators.
std::vector<std::string> SplitUnescaped(const std::string& text, const char* separators) {
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    // Keeps the backslash with its character, so "a\,b" stays one part and NormaliseAva still sees
    // the escape.
    if (text[i] == '\\' && i + 1 < text.size()) {
      cur += text[i];
      cur += text[++i];
    } else if (std::strchr(separators, text[i]) != nullptr) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += text[i];
    }
  }
  // The last part is added even when empty, so the result has at least one part.
  parts.push_back(cur);
  return parts;
}

}  // namespace

std::string Base64Decode(const std::string& text) {
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (char c : text) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // strchr would also find the terminating NUL of the alphabet, so a NUL must not reach it.
    const char* p = c != '\0' ? std::strchr(alphabet, c) : nullptr;
    // Padding and line breaks are skipped; the bit count alone decides when a byte is complete.
    if (p == nullptr) continue;
    buf = (buf << 6) | static_cast<unsigned>(p - alphabet);
    bits += 6;
    // Four characters carry 24 bits and give three bytes. Two characters carry 12, which give one
    // byte and leave 4 bits that are dropped at the end.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buf >> bits) & 0xFF);
    }
  }
  return out;
}

std::string DnKey(const std::string& dn_line) {
  size_t colon = dn_line.find(':');
  std::string value = colon == std::string::npos ? "" : dn_line.substr(colon + 1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  bool base64 = !value.empty() && value[0] == ':';
  if (base64) value.erase(0, 1);
  value.erase(0, value.find_first_not_of(' '));
  if (base64) value = Base64Decode(value);

  std::string key;
  for (const std::string& rdn : SplitUnescaped(value, ",;")) {
    std::vector<std::string> avas;
    for (const std::string& ava : SplitUnescaped(rdn, "+")) avas.push_back(NormaliseAva(ava));
    // Sorting makes "cn=a+uid=b" and "uid=b+cn=a" give the same key.
    std::sort(avas.begin(), avas.end());
    if (!key.empty()) key += ',';
    for (size_t i = 0; i < avas.size(); ++i) key += (i > 0 ? "+" : "") + avas[i];
  }
  return key;
}

}  // namespace entrydivide

extern "C" __attribute__((visibility("default"))) int MakeStr(const char* text, char** words) {
  if (words == nullptr) return -1;
  *words = nullptr;
  if (text == nullptr) return -1;
  const std::string key = entrydivide::DnKey(text);
  *words = strdup(key.c_str());
  return *words != nullptr ? static_cast<int>(strlen(*words)) : -1;
}

extern "C" __attribute__((visibility("default"))) int StrEqual(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcmp(a, b) == 0 ? 1 : 0;
}
