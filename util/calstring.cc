// Small string functions: trimming, numbers, case and the file-name scrambler.
#include <cstdlib>

#include "calargs.h"

namespace {

// Shifts of the file-name scrambler, each at most 6, so that every letter and digit
// keeps its place in the ASCII order ("Z" + 6 stays below "a").
constexpr int kShifts[6] = {3, 6, 1, 5, 2, 4};

char Shift(int ch, int k) { return static_cast<char>(static_cast<unsigned char>(ch + k)); }

// One byte of the scrambler; a 0 byte stays 0. Encoding adds the shift; digits that
// pass "9" continue at "a". That leaves the k codes after "9" unused and gives the
// first k codes from "a" on twice, so the k bytes before "a" ("[" to "`") that shift
// into them take the unused codes instead, and the byte that would shift to 0 takes
// the code k, which only 0 would shift to. Decoding undoes exactly that, so the pair
// is an exact inverse for every byte; every other byte keeps its plain shift.
char ScrambleByte(int ch, int k, bool encode) {
  if (ch == 0) return 0;
  if (encode) {
    if (ch <= '9' && ch + k > '9') return Shift(ch, k + 39);
    if (ch < 'a' && ch + k >= 'a') return Shift(ch, k - 39);
    if (Shift(ch, k) == 0) return static_cast<char>(k);
    return Shift(ch, k);
  }
  if (ch >= 'a' && ch - k < 'a') return Shift(ch, -k - 39);
  if (ch > '9' && ch - k <= '9') return Shift(ch, -k + 39);
  if (ch == k) return Shift(0, -k);
  return Shift(ch, -k);
}

int Scramble(const char* in, char** out_inout, int length, bool encode) {
  if (in == nullptr || out_inout == nullptr || *out_inout == nullptr || length < 1) return 0;
  char* out = *out_inout;
  for (int i = 0; i < length; ++i)
    out[i] = ScrambleByte(static_cast<signed char>(in[i]), kShifts[i % 6], encode);
  return 0;
}

}  // namespace

extern "C" char* cal_parseutil_trim(char* text) {
  if (text == nullptr || *text == '\0') return text;
  char* end = text;
  while (*end != '\0') ++end;
  while (end > text && (end[-1] == ' ' || end[-1] == '\t')) --end;
  *end = '\0';
  return text;
}

extern "C" long cal_parseutil_getInteger(const char* text, long def) {
  if (text == nullptr) return def;
  const char* p = text;
  if (*p == '-' || *p == '+') ++p;
  for (const char* q = p; *q != '\0'; ++q)
    if (*q < '0' || *q > '9') return def;
  if (*p == '\0') return 0;
  return std::strtol(text, nullptr, 10);
}

extern "C" int cal_parseutil_getBool(const char* text) {
  return cal_parseutil_getInteger(text, 0) == 1 ? 1 : 0;
}

extern "C" void cal_parseutil_str_tolower(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

extern "C" void cal_parseutil_str_toupper(char* text) {
  if (text == nullptr) return;
  for (char* p = text; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

extern "C" int cal_parseutil_dumbEnCrypt(const char* in, char** out_inout, int length) {
  return Scramble(in, out_inout, length, true);
}

extern "C" int cal_parseutil_dumbDeCrypt(const char* in, char** out_inout, int length) {
  return Scramble(in, out_inout, length, false);
}
