#include "caldaemon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The options a walk reports, as "<option>=<value>" ("-" for none), for a table of
// command lines.
TEST(CaldaemonTest, OptionWalkReportsRejectedOptionsAndStopsAtTheFirstAnswer) {
  const struct {
    std::vector<std::string> words;
    char stop_at;  // the option whose call answers 7; 0: none
    const char* seen;
    int result;
  } rows[] = {
      {{"d", "-s", "-p", "80"}, 0, "s=- p=80 ", 0},
      {{"d", "-z", "-s"}, 0, "?=- s=- ", 0},        // unknown option
      {{"d", "-s", "-p"}, 0, "s=- ?=- ", 0},        // value missing
      {{"d", "loose", "-s"}, 0, "s=- ", 0},         // a word that is no option
      {{"d", "-#", "-h", "-s"}, 'h', "#=- h=- ", 7},  // nothing after the answer
      {{"d", "-z", "-s"}, '?', "?=- ", 7},
  };
  for (const auto& row : rows) {
    std::vector<std::string> copy = row.words;
    std::vector<char*> argv;
    for (std::string& w : copy) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string seen;
    int result = caldaemon::EachOption(
        static_cast<int>(copy.size()), argv.data(), "sh#p:",
        [&](char option, const char* value) {
          seen += std::string(1, option) + "=" + (value != nullptr ? value : "-") + " ";
          return option == row.stop_at ? 7 : 0;
        });
    EXPECT_EQ(seen, row.seen) << row.words[1];
    EXPECT_EQ(result, row.result) << row.words[1];
  }
}

TEST(CaldaemonTest, UsageLinesArePaddedToTheWidthAndEndInCrLf) {
  const caldaemon_usage_line lines[] = {{"-a:", "Alpha"}, {"-b <x>:", "Beta"}};
  testing::internal::CaptureStderr();
  caldaemon_print_usage("usage: %s [-a] [-b x]\r\n", "prog", 9, lines, 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "usage: prog [-a] [-b x]\r\nwhere:\r\n  -a:      Alpha\r\n  -b <x>:  Beta\r\n\r\n");
}

// The launch of the workers, with launch functions that record what they were given.
struct Launch {
  int bound = 0;
  int unbound = 0;
  std::vector<long> ids;
  std::vector<std::string> parsed;
} launched;

int LaunchBound(struct http_engine*, const char* program, int count, const long* ids) {
  launched.bound++;
  EXPECT_STREQ(program, "prog");
  launched.ids.assign(ids, ids + count);
  return 0;
}

int LaunchUnbound(struct http_engine*, const char* program) {
  launched.unbound++;
  EXPECT_STREQ(program, "prog");
  return 0;
}

int Parse(int argc, char** argv, const char* options) {
  EXPECT_STREQ(options, "b:");
  for (int i = 0; i < argc; i++) launched.parsed.push_back(argv[i]);
  EXPECT_EQ(argv[argc], nullptr);
  return 0;
}

TEST(CaldaemonTest, MasterBindsItselfToTheFirstProcessorOfItsWorkers) {
  char program[] = "prog";
  launched = Launch();
  caldaemon_launch_workers(nullptr, program, 1000, LaunchBound, LaunchUnbound, Parse, "b:");
  // This process may run on at least one processor, so the workers are bound.
  ASSERT_EQ(launched.bound, 1);
  EXPECT_EQ(launched.unbound, 0);
  ASSERT_FALSE(launched.ids.empty());
  EXPECT_EQ(launched.parsed,
            (std::vector<std::string>{"prog", "-b", std::to_string(launched.ids[0])}));

  // A table of no processors finds none: the workers are started unbound.
  launched = Launch();
  caldaemon_launch_workers(nullptr, program, 0, LaunchBound, LaunchUnbound, Parse, "b:");
  EXPECT_EQ(launched.bound, 0);
  EXPECT_EQ(launched.unbound, 1);
  EXPECT_TRUE(launched.parsed.empty());
}

}  // namespace
