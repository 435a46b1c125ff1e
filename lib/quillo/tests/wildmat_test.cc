#include "wildmat.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  const char* text;
  const char* pattern;
  int score;  // 0: no match
};

// Scores: start at 1; +2 per literal or escaped character, +0 for "?", +1 per class
// (+1 more when a leading literal "]" or "-" is the member that matched).
const Case kCases[] = {
    {"literal", "abc", "abc", 7},
    {"literal mismatch", "abc", "abd", 0},
    {"case sensitive", "ABC", "abc", 0},
    {"trailing star", "abc", "a*", 3},
    {"star alone", "abc", "*", 1},
    {"star alone, empty text", "", "*", 1},
    {"stars collapse", "abc", "a***", 3},
    {"empty pattern, empty text", "", "", 1},
    {"empty pattern", "a", "", 0},
    {"question mark, empty text", "", "?", 0},
    {"question mark", "abc", "a?c", 5},
    {"text longer than pattern", "abcd", "abc", 0},
    {"text shorter than pattern", "ab", "abc", 0},
    {"inner star", "store.partition.p1.path", "store.partition.*.path", 1 + 2 * 16 + 2 * 5},
    {"inner star, reverse", "store.partition.*.path", "store.partition.*.path",
     1 + 2 * 16 + 2 * 5},
    {"inner star needs suffix", "store.partition.p1.paths", "store.partition.*.path", 0},
    {"star matches empty run", "ab", "a*b", 5},
    {"star, shortest skip first", "axbxb", "a*b", 5},
    {"two stars", "abcde", "a*c*e", 7},
    {"star with nothing left", "a", "a*b", 0},
    {"escaped star", "a*", "a\\*", 5},
    {"escaped star mismatch", "ab", "a\\*", 0},
    {"backslash at end", "a\\", "a\\", 0},
    {"class", "b", "[abc]", 2},
    {"class mismatch", "d", "[abc]", 0},
    {"negated class", "b", "[^a]", 2},
    {"negated class mismatch", "a", "[^a]", 0},
    {"range", "m", "[a-z]", 2},
    {"range mismatch", "M", "[a-z]", 0},
    {"leading hyphen literal matches", "-", "[-a]", 3},
    {"leading hyphen class, other member", "a", "[-a]", 2},
    {"leading bracket literal matches", "]", "[]a]", 3},
    {"negated leading hyphen", "-", "[^-a]", 0},
    {"negated leading hyphen, other", "b", "[^-a]", 2},
    {"trailing hyphen literal", "-", "[a-]", 2},
    {"unclosed class", "b", "[ab", 2},
    {"class then literal", "bx", "[ab]x", 4},
    {"star then class", "abc", "*[c]", 2},
};

TEST(WildmatTest, ScoresTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wildmat(c.text, c.pattern), c.score) << c.text << " / " << c.pattern;
  }
}

TEST(WildmatTest, NullArgumentsDoNotMatch) {
  EXPECT_EQ(wildmat(nullptr, "*"), 0);
  EXPECT_EQ(wildmat("a", nullptr), 0);
}

TEST(WildmatTest, ManyStarsAgainstLongTextStaysFast) {
  // Without giving up once the text is exhausted this takes exponential time.
  std::string text(200, 'a');
  EXPECT_EQ(wildmat(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*a*a*b"), 0);
}

TEST(WildmatTest, IsWildPattern) {
  struct WildCase {
    const char* text;
    int expect;
  };
  const WildCase cases[] = {
      {"store.partition.p1.path", 0}, {"store.partition.*.path", 1}, {"a?", 1}, {"[a]", 1},
      {"a]", 1}, {"^a", 1}, {"a\\b", 1}, {"", 0}, {"plain-name_1;lang-fr", 0},
  };
  for (const WildCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(iswildpat(c.text), c.expect);
  }
  EXPECT_EQ(iswildpat(nullptr), 0);
}

}  // namespace
