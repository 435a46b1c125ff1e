// Attribute-value lists of event references: topic cut, pairs, decoding, matching.
#include <gtest/gtest.h>

#include <string>

#include "tidings.h"

namespace {

// Checks attribute-value lists through tables of references. Parsed copies a reference, loads its
// list from that copy and frees it at the end; the load table then compares the topic and two
// values, while the match table loads a filter and a list and compares them.
struct Parsed {
  std::string text;
  avpl_t* list = nullptr;
  explicit Parsed(const std::string& ref) : text(ref) { list = avpl_load(text.data(), "&?", '='); }
  ~Parsed() { free(list); }
  // Going through c_str() stops at the first NUL, so this gives what avpl_load left as the topic,
  // not the whole text.
  std::string topic() const { return text.c_str(); }
  std::string get(const char* name) const {
    const char* v = avpl_get_value(list, name);
    // Keeps a missing name ("<null>") apart from a name with an empty value ("").
    return v ? v : "<null>";
  }
};

// Splitting comes before decoding: "a%20b%26calid%3Dx" stays one value, "a b&calid=x", and its
// decoded '&' starts no new pair.
TEST(TidingsAvpl, LoadTable) {
  struct Row {
    const char* name;
    const char* ref;
    const char* topic;
    bool has_list;
    const char* calid;
    const char* uid;
  } rows[] = {
      {"plain topic", "enp:///ovk/alarm", "enp:///ovk/alarm", false, "<null>", "<null>"},
      {"empty query", "enp:///ovk/alarm?", "enp:///ovk/alarm", false, "<null>", "<null>"},
      {"pairs", "enp:///ovk/alarm?calid=jdoe&uid=u1&rid=0", "enp:///ovk/alarm", true, "jdoe", "u1"},
      {"empty value", "t?calid=&uid=x", "t", true, "", "x"},
      {"part without '='", "t?flag&calid=c", "t", true, "c", "<null>"},
      {"only parts without '='", "t?a&b", "t", false, "<null>", "<null>"},
      {"repeated separators", "t?&&calid=c&&", "t", true, "c", "<null>"},
      {"percent-decoded", "t?calid=a%20b%26calid%3Dx&uid=%41", "t", true, "a b&calid=x", "A"},
      {"bad escapes kept, plus kept", "t?calid=50%&uid=a+b%zz", "t", true, "50%", "a+b%zz"},
      {"first value wins", "t?calid=one&calid=two", "t", true, "one", "<null>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Parsed p(row.ref);
    EXPECT_EQ(p.topic(), row.topic);
    EXPECT_EQ(p.list != nullptr, row.has_list);
    EXPECT_EQ(p.get("calid"), row.calid);
    EXPECT_EQ(p.get("uid"), row.uid);
  }
}

// Each pair of the filter must be in the list with the same value, while extra pairs in the list
// do no harm. The argument order therefore matters.
TEST(TidingsAvpl, MatchTable) {
  struct Row {
    const char* name;
    const char* filter;
    const char* list;
    int match;
  } rows[] = {
      {"no filter matches all", "t", "t?calid=a", 1},
      {"no filter, no list", "t", "t", 1},
      {"equal pair", "t?calid=a", "t?uid=u&calid=a", 1},
      {"value differs", "t?calid=a", "t?calid=ab", 0},
      {"pair missing", "t?calid=a&uid=u", "t?calid=a", 0},
      {"filter against no list", "t?calid=a", "t", 0},
      {"names are case-sensitive", "t?CALID=a", "t?calid=a", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Parsed f(row.filter), l(row.list);
    EXPECT_EQ(avpl_match(f.list, l.list), row.match);
  }
}

}  // namespace
