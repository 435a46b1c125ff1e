// The argument vector built for a program that a script starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/wbt_host.h"

namespace {

TEST(ExecArgs, VectorFollowsWrappersPrintStateAndQuotes) {
  struct Case {
    const char* name;
    const char* line;
    const char* purify;   // purify command (state on), or null
    const char* target;   // or null
    const char* print;    // print string (state on), or null
    const char* program;  // program started
    std::vector<std::string> argv;
  } const cases[] = {
      {"plain program", "prog a b", nullptr, nullptr, nullptr, "prog", {"/w/prog", "a", "b"}},
      {"quoted argument with a blank", "prog \"x y\" z", nullptr, nullptr, nullptr, "prog",
       {"/w/prog", "x y", "z"}},
      {"empty quotes and runs of blanks", "prog  \"\"   q", nullptr, nullptr, nullptr, "prog",
       {"/w/prog", "", "q"}},
      {"unclosed quote runs to the end", "prog \"open end", nullptr, nullptr, nullptr, "prog",
       {"/w/prog", "open end"}},
      {"wrapper for every program", "prog a", "chk -x -y", nullptr, nullptr, "chk",
       {"chk", "-x", "-y", "prog", "a"}},
      {"wrapper for its target", "prog a", "chk", "prog", nullptr, "chk", {"chk", "prog", "a"}},
      {"no wrapper for another target", "prog a", "chk -x", "other", nullptr, "prog",
       {"/w/prog", "a"}},
      {"print string first", "prog a", nullptr, nullptr, "tag", "prog",
       {"/w/prog", "-9", "tag", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WBT_Handle h;
    h.purify_state = c.purify != nullptr;
    h.purify_command = c.purify != nullptr ? strdup(c.purify) : nullptr;
    h.target = c.target != nullptr ? strdup(c.target) : nullptr;
    h.print_state = c.print != nullptr;
    h.print_string = c.print != nullptr ? strdup(c.print) : nullptr;
    std::vector<std::string> argv;
    std::string program;
    ASSERT_TRUE(wbt::BuildExecArgs(&h, c.line, "/w", &argv, &program));
    EXPECT_EQ(program, c.program);
    EXPECT_EQ(argv, c.argv);
    free(h.purify_command);
    free(h.target);
    free(h.print_string);
  }
}

// The program's path in argument 0 is joined to the working directory with a slash.
TEST(ExecArgs, ArgumentZeroJoinsTheDirectoryWithASlashNotABackslash) {
  WBT_Handle h;
  std::vector<std::string> argv;
  std::string program;
  ASSERT_TRUE(wbt::BuildExecArgs(&h, "tool", "/work/dir", &argv, &program));
  ASSERT_FALSE(argv.empty());
  EXPECT_EQ(argv[0], "/work/dir/tool");
  EXPECT_FALSE(wbt::BuildExecArgs(&h, "", "/w", &argv, &program));
}

}  // namespace
