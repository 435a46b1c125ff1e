// Starting programs through NSPR: detached, and as a child that is waited for. Kept
// apart from the tests that wait for their own children, since NSPR collects every
// child of a process that waits through it.
#include "calexec.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ovk_testsupport.h"

namespace {

using namespace std::chrono_literals;

class CalexecLaunchTest : public ::testing::Test {
 protected:
  std::string Script(int exit_code, mode_t mode = 0755) {
    std::string path = dir_.file("tool.sh");
    ovktest::WriteFile(path,
                       "#!/bin/sh\nprintf '%s|' \"$@\" \"$OVK_LAUNCH_MARK\" > '" + Record() +
                           ".tmp'\nmv '" + Record() + ".tmp' '" + Record() + "'\nexit " +
                           std::to_string(exit_code) + "\n",
                       mode);
    return path;
  }
  std::string Record() const { return dir_.file("record"); }

  ovktest::TempDir dir_{"calexec_launch"};
};

std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

TEST_F(CalexecLaunchTest, StartAndWaitRunsToTheEndWhateverTheExitCode) {
  setenv("OVK_LAUNCH_MARK", "inherited", 1);
  for (int code : {0, 3}) {
    SCOPED_TRACE(code);
    std::string path = Script(code);
    std::vector<std::string> args = {path, "-1", "service"};
    auto argv = Argv(args);
    EXPECT_EQ(calexec_start_and_wait(path.c_str(), argv.data()), 0);
    EXPECT_EQ(ovktest::ReadFile(Record()), "-1|service|inherited|");
  }
}

TEST_F(CalexecLaunchTest, MissingOrUnrunnableProgramIsRefused) {
  std::string missing = dir_.file("missing");
  std::vector<std::string> args = {missing};
  auto argv = Argv(args);
  EXPECT_EQ(calexec_start_and_wait(missing.c_str(), argv.data()), -1);
  EXPECT_EQ(calexec_start(missing.c_str(), argv.data()), -1);
  std::string plain = Script(0, 0644);
  EXPECT_EQ(calexec_start_and_wait(plain.c_str(), argv.data()), -1);
  EXPECT_EQ(calexec_start_and_wait(dir_.path().c_str(), argv.data()), -1);
  EXPECT_FALSE(ovktest::FileExists(Record()));
}

TEST_F(CalexecLaunchTest, DetachedStartReturnsAndTheProgramRuns) {
  std::string path = Script(0);
  std::vector<std::string> args = {path, "detached"};
  auto argv = Argv(args);
  ASSERT_EQ(calexec_start(path.c_str(), argv.data()), 0);
  EXPECT_TRUE(ovktest::WaitUntil([&] { return ovktest::FileExists(Record()); }, 10s));
  EXPECT_EQ(ovktest::ReadFile(Record()).substr(0, 9), "detached|");
}

}  // namespace
