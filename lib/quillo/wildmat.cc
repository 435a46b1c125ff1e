// Shell-style wildcard matching that scores how much of the pattern is literal.
#include "wildmat.h"

#include <cstring>

namespace {

// Returned when the text ran out while the pattern still needs characters: no later
// starting point of an enclosing star can match either, so the search stops there.
constexpr int kAbort = -1;

// Matches one class starting just after "[". Sets *end to the first pattern character
// after the class and returns 0 (no match), 1 (match) or 2 (match on a leading literal
// "]" or "-", which pins the character down a little more).
int MatchClass(unsigned char c, const char* p, const char** end) {
  bool reverse = false;
  if (*p == '^') {
    reverse = true;
    ++p;
  }
  bool matched = false;
  bool leading_literal = false;
  unsigned char last = 0;
  if (*p == ']' || *p == '-') {
    if (static_cast<unsigned char>(*p) == c) {
      matched = true;
      leading_literal = true;
    }
    last = static_cast<unsigned char>(*p);
    ++p;
  }
  for (; *p != '\0' && *p != ']'; ++p) {
    unsigned char pc = static_cast<unsigned char>(*p);
    if (pc == '-' && p[1] != ']' && p[1] != '\0') {
      unsigned char hi = static_cast<unsigned char>(*++p);
      if (c >= last && c <= hi) matched = true;
      last = hi;
    } else {
      if (pc == c) matched = true;
      last = pc;
    }
  }
  *end = (*p == ']') ? p + 1 : p;
  if (matched == reverse) return 0;
  return (leading_literal && !reverse) ? 2 : 1;
}

// Score (>= 1) of text against pattern, 0 for no match, kAbort when the text ran out.
int Match(const char* t, const char* p) {
  int score = 1;
  for (; *p != '\0'; ++t) {
    if (*t == '\0' && *p != '*') return kAbort;
    switch (*p) {
      case '\\':
        if (p[1] == '\0' || *t != p[1]) return 0;
        score += 2;
        p += 2;
        break;
      case '?':
        ++p;
        break;
      case '*': {
        while (*p == '*') ++p;
        if (*p == '\0') return score;
        for (; *t != '\0'; ++t) {
          int rest = Match(t, p);
          if (rest == kAbort) return kAbort;
          if (rest > 0) return score + rest - 1;
        }
        return kAbort;
      }
      case '[': {
        const char* end = nullptr;
        int r = MatchClass(static_cast<unsigned char>(*t), p + 1, &end);
        if (r == 0) return 0;
        score += r;
        p = end;
        break;
      }
      default:
        if (*t != *p) return 0;
        score += 2;
        ++p;
        break;
    }
  }
  return *t == '\0' ? score : 0;
}

}  // namespace

extern "C" int wildmat(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  int r = Match(text, pattern);
  return r > 0 ? r : 0;
}

extern "C" int iswildpat(const char* s) {
  if (s == nullptr) return 0;
  return std::strpbrk(s, "*?[]^\\") != nullptr ? 1 : 0;
}
