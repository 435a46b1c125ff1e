// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF.
#pragma once

#include <stddef.h>

namespace icalread {

// Length of the well-formed UTF-8 sequence at p (p < end), 0 when p begins none.
inline size_t Utf8Length(const unsigned char* p, const unsigned char* end) {
  unsigned char c = *p;
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || static_cast<size_t>(end - p) < n) return 0;
  for (size_t i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  if (n == 2 && c < 0xC2) return 0;
  if (n == 3 && c == 0xE0 && p[1] < 0xA0) return 0;
  if (n == 3 && c == 0xED && p[1] >= 0xA0) return 0;
  if (n == 4 && (c > 0xF4 || (c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))) return 0;
  return n;
}

}  // namespace icalread
