// Private to libtoolbox: small text helpers shared by its files.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace ovk::toolbox {

// A new NUL-terminated copy of the bytes, allocated with malloc (the caller frees it
// with free()); NULL when memory runs out.
inline char* CopyText(const char* begin, size_t length) {
  auto* s = static_cast<char*>(std::malloc(length + 1));
  if (s == nullptr) return nullptr;
  if (length > 0) std::memcpy(s, begin, length);
  s[length] = '\0';
  return s;
}

inline char* CopyText(std::string_view text) { return CopyText(text.data(), text.size()); }

// ASCII letters and digits (the C locale: bytes from 128 up are neither).
inline bool IsAsciiAlnum(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The value of a hexadecimal digit of either case, -1 for any other character.
inline int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace ovk::toolbox
