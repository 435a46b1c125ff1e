#include "ldif.h"

#include <cstring>

namespace dirmigrate {

namespace {

constexpr size_t kFoldWidth = 76;

}  // namespace

bool NeedsBase64(const std::string& value) {
  if (value.empty()) return false;
  char first = value.front();
  if (first == ' ' || first == ':' || first == '<' || value.back() == ' ') return true;
  for (unsigned char c : value)
    if (c < 0x20 || c >= 0x7F) return true;
  return false;
}

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string LdifLine(const std::string& attr, const std::string& value) {
  std::string line = NeedsBase64(value) ? attr + ":: " + Base64(value) : attr + ": " + value;
  if (line.size() <= kFoldWidth) return line + "\n";
  std::string out = line.substr(0, kFoldWidth) + "\n";
  for (size_t pos = kFoldWidth; pos < line.size(); pos += kFoldWidth - 1)
    out += " " + line.substr(pos, kFoldWidth - 1) + "\n";
  return out;
}

std::string EscapeRdnValue(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    bool special = std::strchr(",+\"\\<>;=", c) != nullptr || (i == 0 && (c == ' ' || c == '#')) ||
                   (i + 1 == value.size() && c == ' ');
    if (c == '\0') {
      out += "\\00";
      continue;
    }
    if (special) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace dirmigrate
