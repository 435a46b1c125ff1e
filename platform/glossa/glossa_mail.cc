// Internet message encodings: mail bodies are sent as UTF-8 text, headers as
// RFC 2047 encoded words.
#include <cstring>
#include <string>

#include "glossa.h"
#include "internal/glossa_internal.h"

namespace {

// Bytes of UTF-8 text per encoded word: 45 bytes give 60 base64 characters, so a word
// ("=?UTF-8?B?" + 60 + "?=") stays within the 75 characters RFC 2047 allows.
constexpr size_t kWordBytes = 45;

bool Fits(const std::string& s, size_t size) { return s.size() < size; }

size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

void Base64(const unsigned char* p, size_t n, std::string* out) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < n; i += 3) {
    unsigned v = static_cast<unsigned>(p[i]) << 16;
    if (i + 1 < n) v |= static_cast<unsigned>(p[i + 1]) << 8;
    if (i + 2 < n) v |= p[i + 2];
    out->push_back(kAlphabet[(v >> 18) & 63]);
    out->push_back(kAlphabet[(v >> 12) & 63]);
    out->push_back(i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=');
    out->push_back(i + 2 < n ? kAlphabet[v & 63] : '=');
  }
}

int CopyOut(const std::string& s, char* out, size_t size) {
  if (!Fits(s, size)) return -1;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size());
}

}  // namespace

extern "C" int GLOSSA_WorstCaseMultiplier(const char* language, int from_utf8, int body) {
  (void)language;
  (void)from_utf8;
  // Body: a line feed may become CR LF. Header: a two-byte character alone makes a
  // whole encoded word of 16 characters.
  return body != 0 ? 2 : 8;
}

extern "C" const char* GLOSSA_InternetMessageContentTransferEncoding(const char* language,
                                                                     const char* text,
                                                                     int body) {
  (void)language;
  (void)body;
  return GLOSSA_IsASCIIString(text) ? "7bit" : "8bit";
}

extern "C" const char* GLOSSA_InternetMessageCharset(const char* language, const char* text) {
  (void)language;
  return GLOSSA_IsASCIIString(text) ? "us-ascii" : "UTF-8";
}

extern "C" int GLOSSA_UTF8ToInternetMessageHeader(const char* language, const char* text,
                                                  char* out, size_t size, int flag) {
  (void)language;
  (void)flag;
  if (text == nullptr || out == nullptr) return -1;
  if (GLOSSA_IsASCIIString(text) || glossa::CurrentSettings().allow8bit_headers)
    return CopyOut(text, out, size);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t n = std::strlen(text);
  std::string result;
  size_t i = 0;
  while (i < n) {
    // Take whole characters only, so every word decodes on its own.
    size_t end = i;
    while (end < n) {
      size_t len = SequenceLength(p[end]);
      if (end + len > n) len = n - end;
      if (end + len - i > kWordBytes && end > i) break;
      end += len;
    }
    if (!result.empty()) result += "\r\n ";
    result += "=?UTF-8?B?";
    Base64(p + i, end - i, &result);
    result += "?=";
    i = end;
  }
  return CopyOut(result, out, size);
}

extern "C" int GLOSSA_UTF8ToInternetMessageBody(const char* language, const char* text,
                                                char* out, size_t size, int crlf) {
  (void)language;
  if (text == nullptr || out == nullptr) return -1;
  std::string result;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n' && crlf != 0 && (p == text || p[-1] != '\r')) result.push_back('\r');
    result.push_back(*p);
  }
  return CopyOut(result, out, size);
}
