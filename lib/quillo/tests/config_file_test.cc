/*
 * Tests the driver that reads options from a file, mainly with a table of small texts, each paired
 * with the result, the options delivered and the lines logged. A driver is created for a path,
 * fetched with a callback that records what it receives, and released by a small wrapper. Other
 * tests cover files that are missing, replaced or changed between the two steps, the one-key
 * shortcut, and threads reading at the same time. A file has to be written before its driver is
 * created, because creation refuses a path without one.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config.h"
#include "config_test_log.h"
#include "ovk_testsupport.h"

namespace {

using Options = std::vector<std::pair<std::string, std::vector<std::string>>>;
using configtest::TakeLog;
using configtest::TakeLogTexts;

// Copies name and values, so the result stays usable after the fetch. Repeated names are kept as
// separate entries in the order of delivery, which a map would hide. Its 0 tells the driver that
// the option was taken.
int Record(void* context, const char* name, char** values) {
  auto* out = static_cast<Options*>(context);
  std::vector<std::string> v;
  for (char** p = values; p != nullptr && *p != nullptr; ++p) v.emplace_back(*p);
  out->emplace_back(name, std::move(v));
  return 0;
}

// Releases the driver through its own free function when the scope ends. The pointer is null if
// creation failed, so check it before calling Fetch. It must not be copied, as both objects would
// free the same driver.
struct Driver {
  explicit Driver(const std::string& path) : d(config_readdriver_fileinit(path.c_str())) {}
  ~Driver() {
    if (d != nullptr) d->free(d);
  }
  int Fetch(Options* out) { return d->fetch(d, Record, out); }
  config_driver* d;
};

// A macro and not a constant, so that the compiler can join it with the string literal that
// follows it in the table.
#define E "func=_configdrv_file_readoption; error="

// One input with everything it must cause. The options list also counts when the result is 1: it
// then holds what was delivered before the error.
struct ReadCase {
  const char* name;
  std::string text;
  int result;
  Options options;
  std::vector<std::string> log;
};

// The two sides of the length limit: 511 characters are the most a name may have, and 512 are
// refused.
const std::string kName511(511, 'n');
const std::string kName512(512, 'n');

// The first group of cases is accepted with result 0 and an empty log; the second group gives 1
// and exactly one log line. An option is delivered only when its list is known to be complete.
// That is why "a=b" is lost when the next line is a bad continuation, but arrives when an empty
// line ends it before the error.
std::vector<ReadCase> ReadCases() {
  // Empty items are dropped, so "a=,b,,c," delivers b and c, and an option left with no values is
  // not delivered at all. Quoted input in the log stops at the line end, a carriage return
  // included, and after 79 bytes: a "#" and 100 x come out as "#" and 78 x.
  return {
      {"empty file", "", 0, {}, {}},
      {"comments and empty lines", "! one\n\n! two\r\n \t\n\r\n!three", 0, {}, {}},
      {"bare value", "a=b\n", 0, {{"a", {"b"}}}, {}},
      {"blanks around", "a \t= \tb , c \t\n", 0, {{"a", {"b", "c"}}}, {}},
      {"no final line end", "a=b", 0, {{"a", {"b"}}}, {}},
      {"CR LF lines", "a=b\r\nc=d\r\n", 0, {{"a", {"b"}}, {"c", {"d"}}}, {}},
      {"mixed line ends", "a=b\r\nc=d\n\r\ne=f\n", 0,
       {{"a", {"b"}}, {"c", {"d"}}, {"e", {"f"}}}, {}},
      {"name characters", "Ab0*-._z;lang-fr=1\n", 0, {{"Ab0*-._z;lang-fr", {"1"}}}, {}},
      {"quoted comma and spaces", "a=\"x, y  z\"\n", 0, {{"a", {"x, y  z"}}}, {}},
      {"quoted escapes", "a=\"q\\\"b\\\\s\\nn\\rr\\tt\"\n", 0, {{"a", {"q\"b\\s\nn\rr\tt"}}}, {}},
      {"bare special characters", "a=!#=*;\n", 0, {{"a", {"!#=*;"}}}, {}},
      {"mixed bare and quoted", "a=x,\"y\" , z\n", 0, {{"a", {"x", "y", "z"}}}, {}},
      {"empty quoted value", "a=\"\"\nb=1\n", 0, {{"b", {"1"}}}, {}},
      {"equals and nothing", "a=\nb=1\n", 0, {{"b", {"1"}}}, {}},
      {"equals at end of input", "a=  ", 0, {}, {}},
      {"empty list items", "a=,b,,c,\n", 0, {{"a", {"b", "c"}}}, {}},
      {"dangling separator", "a=b,\nc=d\n", 0, {{"a", {"b"}}, {"c", {"d"}}}, {}},
      {"dangling separator at end", "a=b,", 0, {{"a", {"b"}}}, {}},
      {"continuation after value", "a=b\n  ,c\n\t, d\ne=f\n", 0,
       {{"a", {"b", "c", "d"}}, {"e", {"f"}}}, {}},
      {"continuation after value, CR LF", "a=b\r\n  ,c\r\n\t, d\r\ne=f\r\n", 0,
       {{"a", {"b", "c", "d"}}, {"e", {"f"}}}, {}},
      {"continuation after separator", "a=b,\n  c,\n \"d\"\n", 0, {{"a", {"b", "c", "d"}}}, {}},
      {"continuation after separator, CR LF", "a=b,\r\n  c,\r\n \"d\"\r\n", 0,
       {{"a", {"b", "c", "d"}}}, {}},
      {"continuation after equals", "a=\n  ,b\n", 0, {{"a", {"b"}}}, {}},
      {"name repeated", "a=1\na=2\n", 0, {{"a", {"1"}}, {"a", {"2"}}}, {}},
      {"name of 511 characters", kName511 + "=v\n", 0, {{kName511, {"v"}}}, {}},
      {"comment ended by lone CR goes on", "!c\ra=b\nc=d\n", 0, {{"c", {"d"}}}, {}},

      {"blank line after option", "a=b\n   \nc=d\n", 1, {},
       {E "invalid value list separator; data="}},
      {"continuation without separator", "a=b\n  c\n", 1, {},
       {E "invalid value list separator; data=c"}},
      {"continuation blanks at end of input", "a=b\n  ", 1, {},
       {E "invalid value list separator; data="}},
      {"last line blanks without line end", "a=b\n\n  \t", 1, {{"a", {"b"}}},
       {E "bad comment line; line=  \t"}},
      {"indented option after empty line", "a=b\n\n  c=d\n", 1, {{"a", {"b"}}},
       {E "bad comment line; line=  c=d"}},
      {"lone CR at line start", "\ra=b\n", 1, {}, {E "bad comment line; line="}},
      {"vertical tab at line start", "\va=b\n", 1, {}, {E "bad comment line; line=\va=b"}},
      {"hash is not a comment", "#a=b\n", 1, {}, {E "option name contains illegal character; line=#a=b"}},
      {"illegal first character", "=b\n", 1, {}, {E "option name contains illegal character; line==b"}},
      {"language suffix without tag", "a;lang-=b\n", 1, {},
       {E "option name contains illegal character; line=a;lang-=b"}},
      {"semicolon elsewhere", "a;b=c\n", 1, {}, {E "option name contains illegal character; line=a;b=c"}},
      {"name at end of input", "a=1\nabc", 1, {{"a", {"1"}}},
       {E "option name not followed by =value; line=abc"}},
      {"name of 512 characters", kName512 + "=v\n", 1, {},
       {E "option name is too long; line=" + std::string(79, 'n') + ": maxoptionnamelength=512"}},
      {"name without equals", "abc\n", 1, {}, {E "option name should be followed by '='; line=abc"}},
      {"name, blank, other", "a b=c\r\n", 1, {}, {E "option name should be followed by '='; line=a b=c"}},
      {"name, blanks, end of input", "a  ", 1, {}, {E "option name should be followed by '='; line=a  "}},
      {"tab inside quotes", "a=\"x\ty\"\n", 1, {}, {E "error in reading value; data=\"x\ty\""}},
      {"unknown escape", "a=\"x\\q\"\n", 1, {}, {E "error in reading value; data=\"x\\q\""}},
      {"missing closing quote", "a=\"xy\nb=1\n", 1, {}, {E "error in reading value; data=\"xy"}},
      {"backslash at end of input", "a=\"xy\\", 1, {}, {E "error in reading value; data=\"xy\\"}},
      {"quote after bare value", "a=b\"c\"\n", 1, {}, {E "unexpected character after value; data=\"c\""}},
      {"text after quoted value", "a=\"b\"c\n", 1, {}, {E "unexpected character after value; data=c"}},
      {"backslash in bare value", "a=b\\c\n", 1, {}, {E "unexpected character after value; data=\\c"}},
      {"CR without LF after value", "a=b\rc\n", 1, {}, {E "unexpected character after value; data="}},
      {"lines before the error reach the callback", "a=1\nb=2\n#x\nc=3\n", 1,
       {{"a", {"1"}}, {"b", {"2"}}}, {E "option name contains illegal character; line=#x"}},
      {"line quote cut at 79 bytes", "#" + std::string(100, 'x') + "\n", 1, {},
       {E "option name contains illegal character; line=#" + std::string(78, 'x')}},
      {"data quote cut at 79 bytes", "a=b " + std::string(100, 'y') + "\n", 1, {},
       {E "unexpected character after value; data=" + std::string(79, 'y')}},
  };
}

// Reuses one path for all cases but creates a new driver each time, and names the case in any
// failure.
TEST(ConfigFileTest, ReadsEveryLineKind) {
  ovktest::TempDir dir("cfgfile");
  const std::string path = dir.file("ovk.conf");
  for (const ReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.name);
    ovktest::WriteFile(path, c.text);
    Driver d(path);
    ASSERT_NE(d.d, nullptr);
    // Drops anything logged earlier, so that the lines collected below come from this fetch alone.
    TakeLog();
    Options got;
    EXPECT_EQ(d.Fetch(&got), c.result);
    EXPECT_EQ(got, c.options);
    std::vector<configtest::LogLine> log = TakeLog();
    std::vector<std::string> texts;
    // The level is the same for every case, so it is checked here and the table holds only the
    // texts.
    for (const auto& l : log) {
      EXPECT_EQ(l.level, QZLOG_ERR);
      texts.push_back(l.text);
    }
    EXPECT_EQ(texts, c.log);
  }
}

// A null and an empty path are reported as missing arguments. A directory exists, yet is reported
// like an absent file, because only a file will do.
TEST(ConfigFileTest, DriverNeedsAnExistingFile) {
  ovktest::TempDir dir("cfgfile");
  TakeLog();
  EXPECT_EQ(config_readdriver_fileinit(nullptr), nullptr);
  EXPECT_EQ(config_readdriver_fileinit(""), nullptr);
  const std::string missing = dir.file("missing.conf");
  EXPECT_EQ(config_readdriver_fileinit(missing.c_str()), nullptr);
  EXPECT_EQ(config_readdriver_fileinit(dir.path().c_str()), nullptr);
  std::vector<configtest::LogLine> expect = {
      {QZLOG_ERR, "func=config_readdriver_fileinit; error=need config file path"},
      {QZLOG_ERR, "func=config_readdriver_fileinit; error=need config file path"},
      {QZLOG_ERR, "func=config_readdriver_fileinit; filename=" + missing +
                      "; error=file doesn't exist"},
      {QZLOG_ERR, "func=config_readdriver_fileinit; filename=" + dir.path() +
                      "; error=file doesn't exist"},
  };
  EXPECT_EQ(TakeLog(), expect);
}

// The driver does not keep the content it saw at creation or at the last fetch, which is what lets
// a refresh notice changes.
TEST(ConfigFileTest, FetchReadsTheFileAsItIsNow) {
  ovktest::TempDir dir("cfgfile");
  const std::string path = dir.file("ovk.conf");
  ovktest::WriteFile(path, "a=1\n");
  Driver d(path);
  Options first, second;
  EXPECT_EQ(d.Fetch(&first), 0);
  ovktest::WriteFile(path, "a=2\nb=3\n");
  EXPECT_EQ(d.Fetch(&second), 0);
  EXPECT_EQ(first, (Options{{"a", {"1"}}}));
  EXPECT_EQ(second, (Options{{"a", {"2"}}, {"b", {"3"}}}));
}

TEST(ConfigFileTest, FetchOfVanishedFileFailsWithOne) {
  ovktest::TempDir dir("cfgfile");
  const std::string path = dir.file("ovk.conf");
  ovktest::WriteFile(path, "a=1\n");
  Driver d(path);
  // Removed only after the driver was made, since creation would otherwise fail and the fetch
  // would never be reached.
  ASSERT_EQ(unlink(path.c_str()), 0);
  TakeLog();
  Options got;
  EXPECT_EQ(d.Fetch(&got), 1);
  EXPECT_EQ(TakeLogTexts(),
            (std::vector<std::string>{"func=_configdrv_file_fetch; error=unable to open config "
                                      "file; file=" + path +
                                      "; syserror=No such file or directory"}));
}

// Result 2 tells a file that opened but could not be mapped from one that could not be opened,
// which gives 1.
TEST(ConfigFileTest, FetchOfUnmappableFileFailsWithTwo) {
  // The driver was made for a file; a directory now stands in its place and opens
  // read-only, but cannot be mapped.
  ovktest::TempDir dir("cfgfile");
  const std::string path = dir.file("ovk.conf");
  ovktest::WriteFile(path, "a=1\n");
  Driver d(path);
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  TakeLog();
  Options got;
  EXPECT_EQ(d.Fetch(&got), 2);
  std::vector<std::string> log = TakeLogTexts();
  ASSERT_EQ(log.size(), 1u);
  // Only the part up to the system's error text is compared, as that text can differ between
  // systems; the last check merely requires that it is not empty.
  const std::string prefix =
      "func=_configdrv_file_fetch; error=unable to map config file; file=" + path + "; syserr=";
  EXPECT_EQ(log[0].substr(0, prefix.size()), prefix);
  EXPECT_GT(log[0].size(), prefix.size());
}

// Looks up single keys without a cache and covers each result: 0 with or without a value, 1 for a
// file that cannot be read and 2 for one that cannot be parsed.
TEST(ConfigFileTest, GetKey) {
  ovktest::TempDir dir("cfgfile");
  const std::string path = dir.file("ovk.conf");
  // The last line that has values decides, and only its first value is returned: "second". The
  // final "a=" delivers nothing and so does not undo it.
  ovktest::WriteFile(path, "a=first,x\nb=1\na=\"second\",y\na=\n");
  char* value = nullptr;
  EXPECT_EQ(configdrvr_file_getkey(path.c_str(), "a", &value), 0);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "second");
  std::free(value);

  // Starts as a non-null pointer to show that an absent key is a success that sets the output to
  // null.
  value = reinterpret_cast<char*>(1);
  EXPECT_EQ(configdrvr_file_getkey(path.c_str(), "zz", &value), 0);
  EXPECT_EQ(value, nullptr);

  value = nullptr;
  EXPECT_EQ(configdrvr_file_getkey(dir.file("missing").c_str(), "a", &value), 1);
  EXPECT_EQ(value, nullptr);

  ovktest::WriteFile(path, "a=1\n#broken\n");
  // On a parse error the output must stay untouched, even though a=1 was read before the broken
  // line. Comparing with the address of a local buffer proves it.
  char canary[] = "canary";
  value = canary;
  EXPECT_EQ(configdrvr_file_getkey(path.c_str(), "a", &value), 2);
  EXPECT_EQ(value, canary);
  // Clears the messages of the failed lookups, so that they do not reach the next test.
  TakeLog();
}

TEST(ConfigFileTest, ConcurrentReadsKeepTheirOwnState) {
  // Each thread reads its own file many times; parse state shared between calls would
  // mix options of different files.
  ovktest::TempDir dir("cfgfile");
  constexpr int kThreads = 8;
  std::vector<std::string> paths;
  for (int t = 0; t < kThreads; ++t) {
    std::string text;
    // Each option spans two lines and mixes a quoted with a bare value and both kinds of line end.
    // Thread 3, option 7 is written as t3.o7 = "v3", followed by an indented w7.
    for (int i = 0; i < 200; ++i)
      text += "t" + std::to_string(t) + ".o" + std::to_string(i) + " = \"v" +
              std::to_string(t) + "\",\n  w" + std::to_string(i) + "\r\n";
    paths.push_back(dir.file("f" + std::to_string(t)));
    ovktest::WriteFile(paths.back(), text);
  }
  // One element per thread, so no lock is needed; they are read only after all threads have been
  // joined. Elements of a std::vector<bool> could share a byte and would not allow this.
  std::vector<int> bad(kThreads, 0);
  std::vector<std::thread> threads;
  // Each thread gets its own copy of t, because the loop goes on changing the variable while the
  // threads run.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      Driver d(paths[t]);
      for (int round = 0; round < 20; ++round) {
        Options got;
        // A wrong number of options counts as one error and skips the comparison by position,
        // which would have little meaning then.
        if (d.Fetch(&got) != 0 || got.size() != 200) {
          ++bad[t];
          continue;
        }
        for (size_t i = 0; i < got.size(); ++i)
          if (got[i].first != "t" + std::to_string(t) + ".o" + std::to_string(i) ||
              got[i].second != std::vector<std::string>{"v" + std::to_string(t),
                                                        "w" + std::to_string(i)})
            ++bad[t];
      }
    });
  for (auto& th : threads) th.join();
  // Checked in the main thread, with the thread number in the message to show whose file was
  // misread.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
