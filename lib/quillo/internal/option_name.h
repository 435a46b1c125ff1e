// The rules of option names in the configuration-file format, shared by its reader and
// its write driver.
#pragma once

#include <cstddef>
#include <cstring>

namespace quillo {

// Names are shorter than this.
constexpr std::size_t kOptionNameLimit = 512;

inline bool IsOptionNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '*' || c == '-' || c == '.' || c == ';' || c == '_';
}

// True when every ";" of the len bytes of name opens a language suffix ";lang-" with
// something after it.
inline bool SemicolonsOpenLanguageSuffixes(const char* name, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) {
    if (name[i] == ';' && (len - i <= 6 || std::strncmp(name + i, ";lang-", 6) != 0)) {
      return false;
    }
  }
  return true;
}

}  // namespace quillo
