// The text forms of the serialised-data requests: an id as 32 hexadecimal digits, a
// time as a hexadecimal number.

#include <stdlib.h>

#include "sdop.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int caldb_pvt_StringToId(const char* text, uint8_t out[16]) {
  for (int i = 0; i < 16; i++) {
    int hi = text != nullptr ? HexDigit(text[2 * i]) : -1;
    int lo = hi >= 0 ? HexDigit(text[2 * i + 1]) : -1;
    if (lo < 0) return 1;
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return 0;
}

extern "C" int caldb_pvt_StringToCaltime(const char* text, int32_t* out) {
  if (out == nullptr) return 0;
  *out = 0;
  if (text != nullptr) *out = static_cast<int32_t>(strtoul(text, nullptr, 16));
  return 0;
}
