/*
 * Drives the configuration cache through its public C functions and checks return codes, values,
 * flags and log lines. Most tests use a fixture that writes a real file, loads it into a cache and
 * rewrites it before a refresh; the driver tests plug in a counting driver instead, to control
 * what a fetch delivers and returns. Small helpers turn the C arrays into C++ containers and check
 * their terminators on the way. The captured log is shared by the tests, so it is emptied before a
 * test whose log lines are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "config_test_log.h"
#include "ovk_testsupport.h"

namespace {

using configtest::TakeLog;
using configtest::TakeLogTexts;
using Strings = std::vector<std::string>;

// Compared as a whole line, so the wording and the order of the fields are part of what the tests
// pin down.
const char kNotRefreshable[] =
    "func=_config_set; error=not permitted to modify nonrefreshable configuration option";

// A NULL-terminated value array that lives as long as the object.
class Values {
 public:
  // Copies the texts first and takes the pointers afterwards, when s_ no longer grows and its
  // strings stay where they are. A null element is not possible here, because a std::string cannot
  // be built from one; tests of options without values call config_set_values directly.
  Values(std::initializer_list<const char*> v) : s_(v.begin(), v.end()) {
    // The loop variable must be a non-const reference: a copy would die at the end of each round
    // and leave its pointer dangling.
    for (auto& x : s_) p_.push_back(x.data());
    p_.push_back(nullptr);
  }
  // The array belongs to this object, so the result must not be used after the object is gone, nor
  // passed to config_freearray.
  char** get() { return p_.data(); }

 private:
  // Owns the characters that p_ points into. A copied Values would still point into the strings of
  // the first one, so use it in place, as Set does.
  std::vector<std::string> s_;
  std::vector<char*> p_;
};

// The array exists only until this returns, so it relies on the cache keeping its own copy of the
// values, which SetCopiesTheValues checks. Arguments follow the order of config_set_values: bits
// to clear come before bits to set.
int Set(config_cache* c, const char* name, std::initializer_list<const char*> v,
        uint32_t clear = 0, uint32_t set = 0) {
  Values values(v);
  return config_set_values(c, name, values.get(), clear, set);
}

// Copies count strings out of an array and checks that a null entry follows the last one. A null
// array is accepted with a count of 0 and gives an empty list; the caller still has to free the
// array.
Strings FromArray(char** a, int count) {
  Strings out;
  for (int i = 0; i < count; ++i) out.emplace_back(a[i]);
  if (a != nullptr) {
    EXPECT_EQ(a[count], nullptr);
  }
  return out;
}

// Lists option names matching the pattern, or every name for a null pattern, and frees the C array
// before returning.
Strings Keys(config_cache* c, const char* pattern) {
  // Both outputs start with values that no correct call leaves behind, so a call that returns 0
  // without writing them is noticed. An empty result has to be count 0 with a null array, not an
  // array holding just the terminator.
  int count = -1;
  char** names = reinterpret_cast<char**>(1);
  EXPECT_EQ(config_get_keys(c, pattern, &count, &names), 0);
  if (count == 0) {
    EXPECT_EQ(names, nullptr);
  }
  Strings out = FromArray(names, count);
  config_freearray(names);
  return out;
}

// Lists the name parts directly below a prefix. With branches 0 these are the parts that complete
// an option name, otherwise the parts that have further parts below them. The outputs are preset
// and checked as in Keys.
Strings Children(config_cache* c, const char* prefix, int branches) {
  int count = -1;
  char** names = reinterpret_cast<char**>(1);
  EXPECT_EQ(config_get_child(c, prefix, branches, &count, &names), 0);
  if (count == 0) {
    EXPECT_EQ(names, nullptr);
  }
  Strings out = FromArray(names, count);
  config_freearray(names);
  return out;
}

// Makes the three outcomes of config_get_string distinguishable in a comparison: a value, the
// default for an option that is absent or has no values, and a null pointer. For an option with
// several values it yields the first.
std::string Str(config_cache* c, const char* name) {
  const char* v = config_get_string(c, name, "<default>");
  return v != nullptr ? v : "<null>";
}

// A cache over a real file in a temporary directory.
class ConfigCacheTest : public ::testing::Test {
 protected:
  // Drops lines left by earlier tests, so that log comparisons see only what this test caused.
  void SetUp() override { TakeLog(); }
  void TearDown() override {
    // Also runs when Open failed or was never called; cache_ is then null, which config_freecache
    // accepts.
    config_freecache(cache_);
    TakeLog();
  }
  // Writes the file before creating the cache, since loading needs an existing file. It returns
  // void because ASSERT_NE can only be used in such functions. Call it once per test: a second
  // call would overwrite cache_ without freeing the first cache.
  void Open(const std::string& text, const char* pattern = nullptr) {
    ovktest::WriteFile(path_, text);
    cache_ = config_newcache_fromfile(path_.c_str(), pattern);
    ASSERT_NE(cache_, nullptr);
  }
  // Changes the file only; the cache keeps its old values until config_refresh is called.
  void Rewrite(const std::string& text) { ovktest::WriteFile(path_, text); }

  // Must be declared before path_, whose initializer calls it.
  ovktest::TempDir dir_{"cfgcache"};
  std::string path_ = dir_.file("ovk.conf");
  config_cache* cache_ = nullptr;
};

// Without a cache, getters fall back to the caller's default, listings are empty and succeed, and
// the remaining operations report 1.
TEST(ConfigCacheNullTest, GettersOnNullCacheGiveDefaults) {
  // Preset to something other than 0 to show that the output is cleared even when the lookup
  // fails.
  uint32_t flags = 99;
  EXPECT_EQ(config_get_flags(nullptr, "a", &flags), 1);
  EXPECT_EQ(flags, 0u);
  EXPECT_STREQ(config_get_string(nullptr, "a", "def"), "def");
  EXPECT_EQ(config_get_string(nullptr, "a", nullptr), nullptr);
  // The default is handed out as a heap copy too, so the caller can free the result without
  // knowing where it came from.
  char* copy = config_get_stringcopy(nullptr, "a", "def");
  EXPECT_STREQ(copy, "def");
  std::free(copy);
  EXPECT_EQ(config_get_stringcopy(nullptr, "a", nullptr), nullptr);
  EXPECT_EQ(config_get_multistringcopy(nullptr, "a"), nullptr);
  EXPECT_EQ(config_get_int(nullptr, "a", 42), 42);
  EXPECT_EQ(config_get_switch(nullptr, "a", 7), 7);
  EXPECT_EQ(Keys(nullptr, nullptr), Strings{});
  EXPECT_EQ(Children(nullptr, "a", 0), Strings{});
  // The callback would return 0, so the expected 1 can only come from the missing cache.
  EXPECT_EQ(config_scan_config(
                nullptr, [](config_cache*, const char*, char**, uint32_t, void*) { return 0; },
                nullptr, nullptr),
            1);
  EXPECT_EQ(config_set_values(nullptr, "a", nullptr, 0, 0), 1);
  EXPECT_EQ(config_fetch(nullptr), 1);
  EXPECT_EQ(config_refresh(nullptr), 1);
  // These return nothing to compare; the test passes here if the calls simply come back.
  config_freecache(nullptr);
  config_freearray(nullptr);
  config_refresh_notify_cancel(nullptr);
}

// The default 7 differs from both 0 and 1, so an unrecognised value cannot be mistaken for a
// recognised one.
TEST_F(ConfigCacheTest, SwitchRule) {
  struct Case {
    const char* value;  // nullptr: an option without values
    int expect;         // 7: the default
  };
  // The on and off words count only in all lower or all upper case: "ON" gives 1, but "On" and
  // "oN" give the default 7. The other words are accepted in mixed case, as "Yes" and "False"
  // show. A lone "o" is ambiguous and "2" is no switch value, so both give 7.
  const Case cases[] = {
      {"y", 1},   {"Yes", 1},   {"TRUE", 1}, {"1", 1},   {"on", 1},    {"ON", 1},
      {"t", 1},   {"no", 0},    {"False", 0}, {"0", 0},  {"OFF", 0},   {"off", 0},
      {"n", 0},   {"f", 0},     {"On", 7},   {"Off", 7}, {"oN", 7},    {"maybe", 7},
      {"o", 7},   {"2", 7},     {nullptr, 7},
  };
  Open("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(no values)");
    // The case without values needs a name of its own: setting no values on "s" would keep the
    // value of the previous round.
    if (c.value != nullptr)
      ASSERT_EQ(Set(cache_, "s", {c.value}), 0);
    else
      ASSERT_EQ(config_set_values(cache_, "none", nullptr, 0, 0), 0);
    EXPECT_EQ(config_get_switch(cache_, c.value ? "s" : "none", 7), c.expect);
  }
  EXPECT_EQ(config_get_switch(cache_, "absent", 7), 7);
}

// A number is an optional minus followed by digits, and reading stops at the first other
// character.
TEST_F(ConfigCacheTest, IntegerRule) {
  struct Case {
    const char* value;
    int expect;  // 99: the default
  };
  // "7days" gives 7 and "12abc" gives 12, while a plus sign, a leading blank or a minus without a
  // digit after it gives the default 99. "99999999999" does not fit an int and becomes INT_MAX.
  const Case cases[] = {
      {"-12", -12}, {"7", 7},     {"7days", 7},  {"12abc", 12}, {"0", 0},   {"+7", 99},
      {"- 7", 99},  {" 5", 99},   {"abc", 99},   {"-", 99},     {"-x", 99},
      // Out of range values are clamped rather than wrapped.
      {"99999999999", INT_MAX},   {"-99999999999", INT_MIN},
  };
  Open("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(Set(cache_, "i", {c.value}), 0);
    EXPECT_EQ(config_get_int(cache_, "i", 99), c.expect);
  }
  EXPECT_EQ(config_get_int(cache_, "absent", 99), 99);
  // An option that exists but has no values reads like an absent one.
  ASSERT_EQ(config_set_values(cache_, "none", nullptr, 0, 0), 0);
  EXPECT_EQ(config_get_int(cache_, "none", 99), 99);
}

// Single-value getters yield the first value of a list, and copies belong to the caller.
TEST_F(ConfigCacheTest, StringGettersAndCopies) {
  Open("a = one, two,\"three\"\nb=x\n");
  EXPECT_EQ(Str(cache_, "a"), "one");
  EXPECT_EQ(Str(cache_, "A"), "<default>");  // names are case-sensitive
  char* copy = config_get_stringcopy(cache_, "a", "def");
  EXPECT_STREQ(copy, "one");
  // Equal text at a different address: freeing the copy must leave the cache's own string alone.
  EXPECT_NE(copy, config_get_string(cache_, "a", nullptr));
  std::free(copy);
  copy = config_get_stringcopy(cache_, "absent", "def");
  EXPECT_STREQ(copy, "def");
  std::free(copy);
  EXPECT_EQ(config_get_stringcopy(cache_, "absent", nullptr), nullptr);

  // The copied list ends with a null entry, which FromArray expects at index 3, and is released
  // with config_freearray rather than std::free.
  char** all = config_get_multistringcopy(cache_, "a");
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(FromArray(all, 3), (Strings{"one", "two", "three"}));
  config_freearray(all);
  EXPECT_EQ(config_get_multistringcopy(cache_, "absent"), nullptr);
  // A name without values gives null here, the same answer as for an unknown name;
  // config_get_flags is what tells the two apart.
  ASSERT_EQ(config_set_values(cache_, "none", nullptr, 0, 0), 0);
  EXPECT_EQ(config_get_multistringcopy(cache_, "none"), nullptr);
}

// The result separates an unknown option (2) from a known one (0); the flags output is written in
// both cases.
TEST_F(ConfigCacheTest, FlagsOfOptions) {
  Open("a=1\n");
  uint32_t flags = 99;
  EXPECT_EQ(config_get_flags(cache_, "absent", &flags), 2);
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(config_get_flags(cache_, "a", &flags), 0);
  EXPECT_EQ(flags, 0u);
  // The special values argument changes flags alone, so the value loaded from the file is still
  // "1" below.
  ASSERT_EQ(config_set_values(cache_, "a", CONFIG_VALUES_UNCHANGED, 0, 0x10), 0);
  EXPECT_EQ(config_get_flags(cache_, "a", &flags), 0);
  EXPECT_EQ(flags, 0x10u);
  EXPECT_EQ(Str(cache_, "a"), "1");
}

// Follows one option through a refused change, a flags-only change and an accepted one. The order
// matters, because each step starts from the flags the previous one left.
TEST_F(ConfigCacheTest, NonRefreshableOptionRefusesNewValues) {
  Open("");
  ASSERT_EQ(Set(cache_, "a", {"first"}, 0, CONFIG_FLAG_NOTREFRESHABLE | 0x10), 0);
  EXPECT_EQ(TakeLog(), std::vector<configtest::LogLine>{});

  // Refused: the cleared bit 4 stays cleared, the bit to set is not applied.
  EXPECT_EQ(Set(cache_, "a", {"second"}, 0x10, 0x20), 1);
  EXPECT_EQ(TakeLog(), (std::vector<configtest::LogLine>{{QZLOG_ERR, kNotRefreshable}}));
  uint32_t flags = 0;
  ASSERT_EQ(config_get_flags(cache_, "a", &flags), 0);
  // It started with the non-refreshable bit and 0x10. The refused call removed 0x10 but did not
  // add 0x20, so just the non-refreshable bit remains.
  EXPECT_EQ(flags, static_cast<uint32_t>(CONFIG_FLAG_NOTREFRESHABLE));
  EXPECT_EQ(Str(cache_, "a"), "first");

  // Values left alone: allowed.
  EXPECT_EQ(config_set_values(cache_, "a", CONFIG_VALUES_UNCHANGED, 0, 0x40), 0);
  EXPECT_EQ(Str(cache_, "a"), "first");

  // The same call clearing bit 0 succeeds.
  EXPECT_EQ(Set(cache_, "a", {"third"}, CONFIG_FLAG_NOTREFRESHABLE, 0), 0);
  EXPECT_EQ(Str(cache_, "a"), "third");
  ASSERT_EQ(config_get_flags(cache_, "a", &flags), 0);
  // The 0x40 comes from the flags-only call above and outlives the change of value; the
  // non-refreshable bit was cleared by the last call. The clearing must take effect before the
  // check, or that call would have been refused.
  EXPECT_EQ(flags, 0x40u);
  EXPECT_EQ(TakeLog(), std::vector<configtest::LogLine>{});
}

// An empty list cannot be used to remove values: neither an array holding only the terminator nor
// a null array changes what is stored.
TEST_F(ConfigCacheTest, NoValuesKeepThePreviousOnes) {
  Open("");
  ASSERT_EQ(Set(cache_, "a", {"x", "y"}), 0);
  char* empty[] = {nullptr};
  ASSERT_EQ(config_set_values(cache_, "a", empty, 0, 0), 0);
  ASSERT_EQ(config_set_values(cache_, "a", nullptr, 0, 0), 0);
  char** all = config_get_multistringcopy(cache_, "a");
  EXPECT_EQ(FromArray(all, 2), (Strings{"x", "y"}));
  config_freearray(all);
}

// Overwrites the caller's buffer after the call; a cache that kept the pointer would now read
// "Xbc".
TEST_F(ConfigCacheTest, SetCopiesTheValues) {
  Open("");
  char v[] = "abc";
  char* values[] = {v, nullptr};
  ASSERT_EQ(config_set_values(cache_, "a", values, 0, 0), 0);
  v[0] = 'X';
  EXPECT_EQ(Str(cache_, "a"), "abc");
}

TEST_F(ConfigCacheTest, ManyOptionsStaySortedAndFound) {
  Open("");
  // Inserted in a scrambled order, past the table's first growth steps.
  for (int i = 0; i < 450; ++i) {
    // 37 and 450 share no factor, so k takes each value from 0 to 449 exactly once: 0, 37, 74 and
    // so on up to 444, then 31.
    int k = (i * 37) % 450;
    // Adding 1000 gives every name four digits, from opt.1000 to opt.1449, so sorting as text
    // equals sorting by number.
    std::string name = "opt." + std::to_string(1000 + k);
    ASSERT_EQ(Set(cache_, name.c_str(), {std::to_string(k).c_str()}), 0);
  }
  Strings keys = Keys(cache_, nullptr);
  ASSERT_EQ(keys.size(), 450u);
  // Checks the order of the listing; the loop after it checks that each single name is still found
  // by lookup and carries its own number.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  for (int k = 0; k < 450; ++k)
    EXPECT_EQ(config_get_int(cache_, ("opt." + std::to_string(1000 + k)).c_str(), -1), k);
}

// The query may contain wildcards, and so may the stored option names; either side can match the
// other.
TEST_F(ConfigCacheTest, KeyListingMatchesBothWays) {
  Open("store.partition.p1.path=/data/p1\n"
       "store.partition.*.path=/data/any\n"
       "store.partition.p2.size=5\n"
       "local.host=h\n");
  struct Case {
    const char* pattern;
    Strings expect;
  };
  // Expected lists are in sorted order, not file order, and "*" sorts before letters, so the
  // wildcard name precedes p1. The p2 option is missing from the path queries because it ends in
  // "size".
  const Case cases[] = {
      {nullptr, {"local.host", "store.partition.*.path", "store.partition.p1.path",
                 "store.partition.p2.size"}},
      {"store.partition.*.path", {"store.partition.*.path", "store.partition.p1.path"}},
      // A concrete query is answered by the wildcard option name too.
      {"store.partition.p9.path", {"store.partition.*.path"}},
      {"local.*", {"local.host"}},
      {"nothing.*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern ? c.pattern : "(null)");
    EXPECT_EQ(Keys(cache_, c.pattern), c.expect);
  }
}

// Unlike a key listing, a scan applies the pattern to the stored names only.
TEST_F(ConfigCacheTest, ScanMatchesOneWayAndStops) {
  Open("a.1=x\na.2=y\na.*=z\nb=w\n");
  struct Seen {
    Strings names;
    // No list size equals -1, so by default the scan runs to its end.
    int stop_at = -1;
  };
  // Captures nothing, so that it converts to the plain function pointer the scan takes; its state
  // travels through the user argument.
  auto cb = [](config_cache*, const char* name, char** values, uint32_t flags, void* user) {
    auto* s = static_cast<Seen*>(user);
    // Records name, first value and flags in one string; the flags come out in decimal, so 0x10 on
    // option b appears as "b=w/16".
    s->names.push_back(std::string(name) + "=" + (values ? values[0] : "<null>") + "/" +
                       std::to_string(flags));
    // A nonzero return ends the scan and becomes its result. With stop_at 2 the second match
    // returns 5, and "a.2" is never visited although it matches.
    return static_cast<int>(s->names.size()) == s->stop_at ? 5 : 0;
  };
  ASSERT_EQ(config_set_values(cache_, "b", CONFIG_VALUES_UNCHANGED, 0, 0x10), 0);
  Seen all;
  EXPECT_EQ(config_scan_config(cache_, cb, nullptr, &all), 0);
  EXPECT_EQ(all.names, (Strings{"a.*=z/0", "a.1=x/0", "a.2=y/0", "b=w/16"}));
  Seen some;
  EXPECT_EQ(config_scan_config(cache_, cb, "a.1", &some), 0);
  EXPECT_EQ(some.names, (Strings{"a.1=x/0"}));  // "a.*" as a pattern is not tried
  Seen stopped;
  stopped.stop_at = 2;
  EXPECT_EQ(config_scan_config(cache_, cb, "a.*", &stopped), 5);
  EXPECT_EQ(stopped.names, (Strings{"a.*=z/0", "a.1=x/0"}));
}

// The file mixes names that merely share leading characters with real children: administrator is
// not below logfile.admin, and ab is not below a.
TEST_F(ConfigCacheTest, ChildrenOfAPrefix) {
  Open("logfile.admin.loglevel=1\nlogfile.admin.logdir=d\nlogfile.admin.x.y=2\n"
       "logfile.admin=3\nlogfile.administrator.z=4\nlogfile.admin.x.z=5\n"
       "a.b=1\nab.c=2\na.b.c=3\na.d=4\n");
  struct Case {
    const char* prefix;
    int branches;
    Strings expect;
  };
  // Each part is listed once: admin.x.y and admin.x.z give a single "x". The part "b" is both an
  // option (a.b) and a branch (a.b.c), so it appears for either setting. A trailing dot in the
  // prefix makes no difference. A null prefix means the top level, while an empty one finds
  // nothing.
  const Case cases[] = {
      {"logfile.admin", 0, {"logdir", "loglevel"}},
      {"logfile.admin", 1, {"x"}},
      {"logfile.admin.", 0, {"logdir", "loglevel"}},
      {"a", 0, {"b", "d"}},
      {"a.", 0, {"b", "d"}},
      {"a", 1, {"b"}},
      {"ab", 0, {"c"}},
      {nullptr, 1, {"a", "ab", "logfile"}},
      {"", 0, {}},
      {"zzz", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix ? c.prefix : "(null)") + " / " + std::to_string(c.branches));
    EXPECT_EQ(Children(cache_, c.prefix, c.branches), c.expect);
  }
}

// Sets up one option for each way a refresh can treat a name, then compares them all after a
// single refresh.
TEST_F(ConfigCacheTest, RefreshReplacesDriverValuesAndKeepsTheRest) {
  Open("keep.pinned=old\nfile.changes=old\nfile.goes=old\nfile.overridden=file\n"
       "file.flagged=old\n");
  ASSERT_EQ(config_set_values(cache_, "keep.pinned", CONFIG_VALUES_UNCHANGED, 0,
                              CONFIG_FLAG_NOTREFRESHABLE), 0);
  ASSERT_EQ(Set(cache_, "code.only", {"mine"}), 0);
  ASSERT_EQ(Set(cache_, "file.overridden", {"code"}), 0);
  // Changing only the flags does not count as setting the option from code: its value still
  // follows the file, as the table below expects "new".
  ASSERT_EQ(config_set_values(cache_, "file.flagged", CONFIG_VALUES_UNCHANGED, 0, 0x10), 0);

  // Drops file.goes, adds file.added and changes the other names.
  Rewrite("keep.pinned=new\nfile.changes=new\nfile.overridden=file2\nfile.flagged=new\n"
          "file.added=new\n");
  ASSERT_EQ(config_refresh(cache_), 0);

  struct Case {
    const char* name;
    std::string value;
    uint32_t flags;
  };
  const Case cases[] = {
      {"keep.pinned", "old", CONFIG_FLAG_NOTREFRESHABLE},  // non-refreshable: kept
      {"file.changes", "new", 0},                          // refreshable: replaced
      {"file.goes", "<default>", 0},                       // gone from the file: no values
      {"file.overridden", "code", 0},                      // set from code: kept
      {"code.only", "mine", 0},                            // set from code: kept
      {"file.flagged", "new", 0x10},                       // flags survive
      {"file.added", "new", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Str(cache_, c.name), c.value);
    uint32_t flags = 99;
    // A result of 0 is expected for every case, including file.goes: losing its values does not
    // remove the option itself.
    EXPECT_EQ(config_get_flags(cache_, c.name, &flags), 0);
    EXPECT_EQ(flags, c.flags);
  }
  EXPECT_EQ(Keys(cache_, "file.goes"), Strings{"file.goes"});
  std::string seen;
  // A scan visits the emptied option too and passes a null values pointer, so callbacks must be
  // ready for that.
  config_scan_config(
      cache_,
      [](config_cache*, const char*, char** values, uint32_t, void* user) {
        *static_cast<std::string*>(user) = values == nullptr ? "null" : values[0];
        return 0;
      },
      "file.goes", &seen);
  EXPECT_EQ(seen, "null");
  // Passing over keep.pinned during a refresh is silent, whereas an explicit attempt to set such
  // an option logs an error.
  EXPECT_EQ(TakeLog(), std::vector<configtest::LogLine>{});

  // The name takes values again once the file has it again (a name left without values
  // by one refresh must not count as set from code at the next).
  Rewrite("file.goes=back\n");
  ASSERT_EQ(config_refresh(cache_), 0);
  EXPECT_EQ(Str(cache_, "file.goes"), "back");
}

// The new value of a stands before the broken line, so it is read successfully and must still not
// reach the cache. A refresh takes effect as a whole or not at all.
TEST_F(ConfigCacheTest, FailedRefreshKeepsOldValues) {
  Open("a=1\nb=2\n");
  Rewrite("a=9\n#broken\n");
  EXPECT_EQ(config_refresh(cache_), 1);
  EXPECT_EQ(Str(cache_, "a"), "1");
  EXPECT_EQ(Str(cache_, "b"), "2");
  EXPECT_EQ(TakeLogTexts(),
            (Strings{"func=_configdrv_file_readoption; error=option name contains illegal "
                     "character; line=#broken"}));
}

// The pattern given at creation applies to later refreshes as well: local.b is new and gets in,
// while other stays out.
TEST_F(ConfigCacheTest, RefreshKeepsTheDriverFilter) {
  Open("local.a=1\nother=2\n", "local.*");
  EXPECT_EQ(Keys(cache_, nullptr), Strings{"local.a"});
  Rewrite("local.a=3\nlocal.b=4\nother=5\n");
  ASSERT_EQ(config_refresh(cache_), 0);
  EXPECT_EQ(Keys(cache_, nullptr), (Strings{"local.a", "local.b"}));
  EXPECT_EQ(Str(cache_, "local.a"), "3");
}

// Walks three callbacks through a successful refresh, a failed one and two cancellations.
TEST_F(ConfigCacheTest, CallbacksRunInOrderAfterEachSuccessfulRefresh) {
  Open("a=1\n");
  struct Calls {
    Strings seen;
    config_cache* cache = nullptr;
    std::string value_seen;
  } calls;
  // Gives each registration its own name while all of them report into the same Calls object. The
  // tags live on the test's stack and are gone by the time TearDown frees the cache.
  struct Tag {
    Calls* calls;
    const char* name;
  };
  auto cb = [](void* user, config_cache* cache) {
    auto* t = static_cast<Tag*>(user);
    t->calls->seen.push_back(t->name);
    t->calls->cache = cache;
    // Reads the cache from inside the callback, so this also shows that a callback may call
    // getters on the cache being refreshed.
    t->calls->value_seen = config_get_string(cache, "a", "");
  };
  Tag first{&calls, "first"}, second{&calls, "second"}, third{&calls, "third"};
  config_refresh_record* h1 = nullptr;
  config_refresh_record* h2 = nullptr;
  EXPECT_EQ(config_refresh_notify(cache_, cb, &first, &h1), cache_);
  EXPECT_EQ(config_refresh_notify(cache_, cb, &second, &h2), cache_);
  // Without a place for the record there is no handle to cancel, so this registration lasts as
  // long as the cache.
  EXPECT_EQ(config_refresh_notify(cache_, cb, &third, nullptr), cache_);
  ASSERT_NE(h1, nullptr);
  ASSERT_NE(h2, nullptr);

  Rewrite("a=2\n");
  ASSERT_EQ(config_refresh(cache_), 0);
  EXPECT_EQ(calls.seen, (Strings{"first", "second", "third"}));
  EXPECT_EQ(calls.cache, cache_);
  EXPECT_EQ(calls.value_seen, "2");  // callbacks see the refreshed values

  calls.seen.clear();
  Rewrite("#broken\n");
  // The refresh fails on the broken line, so nobody is notified.
  EXPECT_EQ(config_refresh(cache_), 1);
  EXPECT_EQ(calls.seen, Strings{});

  // Removes the middle registration first, to show that its neighbours keep working and stay in
  // order.
  config_refresh_notify_cancel(h2);
  Rewrite("a=3\n");
  ASSERT_EQ(config_refresh(cache_), 0);
  EXPECT_EQ(calls.seen, (Strings{"first", "third"}));

  calls.seen.clear();
  config_refresh_notify_cancel(h1);
  // The file is the same as at the last refresh; the callback runs because the refresh succeeded,
  // not because a value changed.
  ASSERT_EQ(config_refresh(cache_), 0);
  EXPECT_EQ(calls.seen, Strings{"third"});
  // The remaining record is released with the cache, without being called.
}

// Each refresh loads the same text, so a reader must find the same value at every moment. A
// missing or different value means that it saw the cache halfway through a replacement.
TEST_F(ConfigCacheTest, ConcurrentReadersDuringRefresh) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "k" + std::to_string(i) + "=v" + std::to_string(i) + "\n";
  Open(text);
  std::atomic<bool> stop{false};
  // Atomic because all readers add to it; it is compared only after they have been joined.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        for (int i = 0; i < 100; ++i) {
          std::string name = "k" + std::to_string(i);
          // Takes a copy because a refresh replaces stored values, and the reader needs its string
          // to last beyond the call.
          char* v = config_get_stringcopy(cache_, name.c_str(), nullptr);
          if (v == nullptr || std::string(v) != "v" + std::to_string(i)) ++bad;
          std::free(v);
        }
      }
    });
  for (int r = 0; r < 50; ++r) ASSERT_EQ(config_refresh(cache_), 0);
  // The readers loop until this is set, so it has to come before the joins.
  stop = true;
  for (auto& th : readers) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// A driver that serves a fixed option list and counts its calls.
struct TestDriver {
  // Has to stay the first member: the cache hands back a config_driver pointer, and the callbacks
  // cast it to the whole TestDriver.
  config_driver base;
  std::vector<std::pair<std::string, std::string>> options;
  int result = 0;
  int fetches = 0;
  // Points to a counter in the test, which can still be read after the driver has deleted itself.
  int* frees;
};

// Delivers every option before returning its result, so a driver set up to fail has already passed
// on its values by then.
int TestFetch(config_driver* d, config_setoption_fn set, void* context) {
  auto* t = reinterpret_cast<TestDriver*>(d);
  ++t->fetches;
  for (auto& [name, value] : t->options) {
    // The array and the strings it points to are only lent to the set function for the duration of
    // the call.
    char* values[] = {value.data(), nullptr};
    set(context, name.c_str(), values);
  }
  return t->result;
}

void TestFree(config_driver* d) {
  auto* t = reinterpret_cast<TestDriver*>(d);
  // Counts first, because the pointer to the counter is lost with the object.
  ++*t->frees;
  delete t;
}

// Allocated on the heap since TestFree deletes it. After config_adddriver the cache frees the
// driver, but the test keeps its pointer to read the counters while the cache lives.
TestDriver* NewDriver(int* frees, std::vector<std::pair<std::string, std::string>> options,
                      int result = 0) {
  auto* t = new TestDriver{{TestFetch, TestFree, nullptr}, std::move(options), result, 0, frees};
  return t;
}

// A fetch asks only drivers that have not been fetched yet, in the order they were added, and
// gives back the result of the one that failed.
TEST(ConfigCacheDriverTest, FetchTakesNewDriversOnlyAndStopsAtAFailure) {
  int frees = 0;
  config_cache* c = config_newcache();
  ASSERT_NE(c, nullptr);
  TestDriver* a = NewDriver(&frees, {{"x", "a"}, {"only.a", "1"}});
  TestDriver* b = NewDriver(&frees, {{"x", "b"}}, 5);
  TestDriver* d = NewDriver(&frees, {{"x", "d"}});
  config_adddriver(c, nullptr, &a->base);
  EXPECT_EQ(config_fetch(c), 0);
  EXPECT_EQ(config_fetch(c), 0);
  // The second fetch found nothing new, so the driver was not asked again.
  EXPECT_EQ(a->fetches, 1);

  config_adddriver(c, "", &b->base);  // an empty pattern is no filter
  config_adddriver(c, nullptr, &d->base);
  EXPECT_EQ(config_fetch(c), 5);
  EXPECT_EQ(b->fetches, 1);
  // The driver added after the failing one has not been asked yet; the next fetch picks it up and
  // its value "d" replaces "b".
  EXPECT_EQ(d->fetches, 0);
  EXPECT_EQ(Str(c, "x"), "b");  // options before the failure arrived

  EXPECT_EQ(config_fetch(c), 0);  // the failed driver counts as fetched
  EXPECT_EQ(b->fetches, 1);
  EXPECT_EQ(d->fetches, 1);
  EXPECT_EQ(Str(c, "x"), "d");

  config_freecache(c);
  // Freeing the cache frees each of its drivers once, whether its fetch succeeded or failed.
  EXPECT_EQ(frees, 3);
}

// Of the three options delivered, pinned.x passes the filter but is refused, pinned.y is stored
// after that refusal, and other is filtered out without a log line.
TEST(ConfigCacheDriverTest, DriverFilterAndRefusedOptionsDoNotStopAFetch) {
  int frees = 0;
  config_cache* c = config_newcache();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(Set(c, "pinned.x", {"code"}, 0, CONFIG_FLAG_NOTREFRESHABLE), 0);
  TestDriver* a = NewDriver(&frees, {{"pinned.x", "file"}, {"pinned.y", "1"}, {"other", "2"}});
  config_adddriver(c, "pinned.*", &a->base);
  // Emptied just before the fetch, so that the refusal is the only line compared.
  TakeLog();
  EXPECT_EQ(config_fetch(c), 0);
  EXPECT_EQ(TakeLogTexts(), Strings{kNotRefreshable});
  EXPECT_EQ(Str(c, "pinned.x"), "code");
  EXPECT_EQ(Str(c, "pinned.y"), "1");
  EXPECT_EQ(Str(c, "other"), "<default>");
  config_freecache(c);
}

// Compares the cache and the fetch counts before and after a refresh in which the first of two
// drivers fails.
TEST(ConfigCacheDriverTest, FailedRefreshLeavesTheCacheAsItWas) {
  int frees = 0;
  config_cache* c = config_newcache();
  ASSERT_NE(c, nullptr);
  TestDriver* a = NewDriver(&frees, {{"x", "a1"}});
  TestDriver* b = NewDriver(&frees, {{"y", "b1"}});
  config_adddriver(c, nullptr, &a->base);
  config_adddriver(c, nullptr, &b->base);
  ASSERT_EQ(config_fetch(c), 0);
  // With result 3 the driver still hands over "a2" before failing, so an unchanged "a1" proves
  // that the values were discarded and not simply missing.
  a->options = {{"x", "a2"}};
  a->result = 3;
  // A refresh reports 1 for a failure, not the driver's own 3 as a fetch would.
  EXPECT_EQ(config_refresh(c), 1);
  // The second driver is not asked once the first has failed; its count is still that of the
  // initial fetch.
  EXPECT_EQ(b->fetches, 1);
  EXPECT_EQ(Str(c, "x"), "a1");
  // No driver is left looking unfetched, so a fetch afterwards changes nothing.
  EXPECT_EQ(config_fetch(c), 0);
  EXPECT_EQ(b->fetches, 1);
  EXPECT_EQ(Str(c, "x"), "a1");
  // Once the driver recovers, the same cache can be refreshed again and both drivers are read.
  a->result = 0;
  EXPECT_EQ(config_refresh(c), 0);
  EXPECT_EQ(Str(c, "x"), "a2");
  EXPECT_EQ(b->fetches, 2);
  config_freecache(c);
  EXPECT_EQ(frees, 2);
}

// Neither a missing nor a malformed file yields a cache, and each logs exactly one line. In the
// second file the leading blank makes " b" a continuation of a, which needs a comma first.
TEST(ConfigCacheFileTest, NewCacheFromFileFailures) {
  ovktest::TempDir dir("cfgcache");
  TakeLog();
  EXPECT_EQ(config_newcache_fromfile(dir.file("missing").c_str(), nullptr), nullptr);
  ovktest::WriteFile(dir.file("bad"), "a=1\n b\n");
  EXPECT_EQ(config_newcache_fromfile(dir.file("bad").c_str(), nullptr), nullptr);
  EXPECT_EQ(TakeLog().size(), 2u);
}

// The later line replaces the whole earlier list instead of adding to it, so the first value is
// now "2".
TEST(ConfigCacheFileTest, LastLineOfARepeatedNameStands) {
  ovktest::TempDir dir("cfgcache");
  ovktest::WriteFile(dir.file("ovk.conf"), "a=1\nb=x\na=2,3\n");
  config_cache* c = config_newcache_fromfile(dir.file("ovk.conf").c_str(), nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Str(c, "a"), "2");
  config_freecache(c);
}

// The line of blanks is accepted because no option line comes directly before it; after one it
// would count as a continuation.
TEST(ConfigCacheFileTest, EmptyAndCommentOnlyFilesGiveEmptyCaches) {
  ovktest::TempDir dir("cfgcache");
  for (const char* text : {"", "! only a comment\n\n  \n"}) {
    SCOPED_TRACE(text);
    ovktest::WriteFile(dir.file("ovk.conf"), text);
    config_cache* c = config_newcache_fromfile(dir.file("ovk.conf").c_str(), nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Keys(c, nullptr), Strings{});
    config_freecache(c);
  }
}

// Such names are not even listed, unlike a name that loses its values in a refresh, which stays
// known.
TEST(ConfigCacheFileTest, EmptyValuesLeaveTheOptionUndefined) {
  ovktest::TempDir dir("cfgcache");
  ovktest::WriteFile(dir.file("ovk.conf"), "a=\"\"\nb=\n");
  config_cache* c = config_newcache_fromfile(dir.file("ovk.conf").c_str(), nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Str(c, "a"), "<default>");
  EXPECT_EQ(Str(c, "b"), "<default>");
  EXPECT_EQ(Keys(c, nullptr), Strings{});
  config_freecache(c);
}

// Setting the default hands the cache back and does not add an owner: the single config_freecache
// below ends it.
TEST(ConfigCacheDefaultTest, DefaultCacheIsProcessWide) {
  config_cache* c = config_newcache();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(config_setdefaultcache(c), c);
  EXPECT_EQ(config_getdefaultcache(), c);
  // Freeing the default cache leaves no dangling default behind.
  config_freecache(c);
  EXPECT_EQ(config_getdefaultcache(), nullptr);
}

using ConfigCacheDeathTest = ConfigCacheTest;

// With the check switched on, config_get_string terminates the process when the option could be
// changed by a refresh, since the returned pointer might not stay valid.
TEST_F(ConfigCacheDeathTest, CacheCheckStopsOnUnsafeRead) {
  // Forked: a re-run child would make its own temporary directory and die with it.
  GTEST_FLAG_SET(death_test_style, "fast");
  Open("a=1\nb=2\n");
  ASSERT_EQ(config_set_values(cache_, "b", CONFIG_VALUES_UNCHANGED, 0,
                              CONFIG_FLAG_NOTREFRESHABLE), 0);
  // The second argument holds the bits to clear and the third the bits to set, as the opposite
  // call near the end shows.
  EXPECT_EQ(config_setoption(cache_, 0, CONFIG_CACHE_CHECK), cache_);
  // Non-refreshable options and absent ones are safe; the other getters do not check.
  EXPECT_EQ(Str(cache_, "b"), "2");
  EXPECT_EQ(Str(cache_, "absent"), "<default>");
  EXPECT_EQ(config_get_int(cache_, "a", 0), 1);
  char* copy = config_get_stringcopy(cache_, "a", nullptr);
  EXPECT_STREQ(copy, "1");
  std::free(copy);
  // The read runs in a child process that dies, so this process and its cache carry on; the text
  // is matched against the child's error output.
  EXPECT_DEATH(config_get_string(cache_, "a", nullptr),
               "func=config_get_string; error=unsafe access of configuration option; option=a");
  EXPECT_EQ(config_setoption(cache_, CONFIG_CACHE_CHECK, 0), cache_);
  // The very read that ended the child is accepted again once the check is off.
  EXPECT_EQ(Str(cache_, "a"), "1");
}

}  // namespace
