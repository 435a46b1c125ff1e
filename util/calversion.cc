// Product banner, whole-word search in delimited lists, error-code ranges.
#include "calversion.h"

#include <plstr.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Formats the product banner, finds whole words in delimited lists and sorts error codes into
// ranges. The three jobs are independent: both searches go through ExactWord with a case flag, and
// the banner buffer, filled on the first call, is the only state kept.
constexpr const char* kProduct = "Tarvish Almanor 6";
constexpr const char* kRelease = "REL-07";

char* ExactWord(const char* text, const char* word, const char* delimiters, bool ignore_case) {
  if (text == nullptr || word == nullptr || *word == '\0') return nullptr;
  if (delimiters == nullptr || *delimiters == '\0') delimiters = ",; ";
  const char* at = ignore_case ? PL_strcasestr(text, word) : std::strstr(text, word);
  if (at == nullptr) return nullptr;
  // The test for the start of the text comes first, so at[-1] is read only when a character
  // precedes the word. Looking for "green" in "evergreen,green" gives NULL, because the "r" before
  // the first match is no delimiter.
  bool starts = at == text || std::strchr(delimiters, at[-1]) != nullptr;
  char after = at[std::strlen(word)];
  bool ends = after == '\0' || std::strchr(delimiters, after) != nullptr;
  return starts && ends ? const_cast<char*>(at) : nullptr;
}

}  // namespace

extern "C" const char* ovk_product_and_version(void) {
  static char banner[128];
  static std::once_flag once;
  // The text never changes, so it is written once and every caller reads the same bytes.
  std::call_once(once, [] {
    std::snprintf(banner, sizeof banner, "%s %s (built %s)", kProduct, kRelease, __DATE__);
  });
  return banner;
}

extern "C" char* cal_strexactstr(const char* text, const char* word, const char* delimiters) {
  return ExactWord(text, word, delimiters, false);
}

extern "C" char* cal_strexactcasestr(const char* text, const char* word, const char* delimiters) {
  return ExactWord(text, word, delimiters, true);
}

extern "C" int cal_checkErrorRange(int error_class, int code) {
  // Classes are compared as whole values, not as bits: 3 is not remote plus store but falls to the
  // default.
  switch (error_class) {
    case CAL_ERRORRANGE_REMOTE:
      return code >= 11000 && code <= 11999 ? 1 : 0;
    case CAL_ERRORRANGE_STORE:
      return code >= 10000 && code <= 10999 ? 1 : 0;
    case CAL_ERRORRANGE_OTHER:
      return code >= 5000 && code <= 5999 ? 1 : 0;
    default:
      return 0;
  }
}
