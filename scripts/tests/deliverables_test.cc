// The target "deliverables" that scripts/run builds, read from this build's Ninja graph:
// its commands make every build-tree file an install copies, and no test or benchmark.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "ovk_testsupport.h"

namespace {

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.insert(line);
  return out;
}

TEST(DeliverablesTarget, BuildsWhatTheInstallCopiesAndNoTest) {
  const std::string build = OVK_BINARY_DIR;
  if (!ovktest::FileExists(build + "/build.ninja")) GTEST_SKIP() << "not a Ninja build";
  std::string commands;
  ASSERT_EQ(ovktest::RunShell("ninja -C '" + build + "' -t commands deliverables 2>&1", &commands),
            0)
      << commands;

  // Build-tree files named by the install scripts, relative to the build directory.
  std::string installed;
  ASSERT_EQ(ovktest::RunShell("grep -rhoE 'FILES \"" + build +
                                  "/[^\"]+\"' --include=cmake_install.cmake '" + build +
                                  "' | sed -e 's|^FILES \"" + build + "/||' -e 's|\"$||' | sort -u",
                              &installed),
            0);
  std::set<std::string> copied = Lines(installed);
  ASSERT_FALSE(copied.empty());
  for (const std::string& file : copied) {
    bool made = commands.find(" " + file) != std::string::npos ||
                commands.find(build + "/" + file) != std::string::npos;
    EXPECT_TRUE(made) << file;
  }

  // The whitebox framework lives under tests/ but is compiled into the test tools that
  // an instance installs.
  const std::string framework = "/tests/whitebox/framework";
  for (size_t at; (at = commands.find(framework)) != std::string::npos;)
    commands.erase(at, framework.size());
  for (const char* word : {"/tests/", "_test.cc", " bench/", "/bench/"})
    EXPECT_EQ(commands.find(word), std::string::npos) << word;
}

}  // namespace
