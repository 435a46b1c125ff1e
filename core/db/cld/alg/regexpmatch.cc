// The expression test of the rule-based calendar lookup, on POSIX regcomp/regexec.
#include "regexpmatch.h"

#include <regex.h>

extern "C" int RegExpMatch(const char* expression, const char* text) {
  if (expression == nullptr || text == nullptr) return 0;
  regex_t compiled;
  if (regcomp(&compiled, expression, REG_NOSUB) != 0) return 0;
  int matched = regexec(&compiled, text, 0, nullptr, 0) == 0 ? 1 : 0;
  regfree(&compiled);
  return matched;
}
