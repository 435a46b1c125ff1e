// Starting programs through NSPR: detached, and as a child that is waited for. Kept
// apart from the tests that wait for their own children, since NSPR collects every
// child of a process that waits through it.
#include "calexec.h"

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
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

// NSPR waits for its children through a SIGCHLD handler of its own; the runtime's
// child reaper replaces it (and NSPR's replaces the reaper), so a wait through NSPR
// never returned once the reaper had taken SIGCHLD over.
TEST_F(CalexecLaunchTest, StartAndWaitReturnsWhoeverHandlesSigchld) {
  const std::vector<std::vector<std::string>> orders = {
      {"wait", "reaper", "wait"},
      {"detached", "reaper", "wait"},
      {"reaper", "detached", "wait"},
  };
  for (const auto& order : orders) {
    std::string name;
    for (const auto& step : order) name += step + " ";
    SCOPED_TRACE(name);
    ovktest::Child::Options options;
    options.stdout_path = dir_.file("waiter.out");
    std::remove(options.stdout_path.c_str());
    std::vector<std::string> args = {OVK_TEST_PROGDIR "/calexec_waiter", "/bin/true"};
    args.insert(args.end(), order.begin(), order.end());
    ovktest::Child child(args, options);
    auto status = child.Wait(20s);
    ASSERT_TRUE(status.has_value()) << "the wait did not return";
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 0);
    std::string expected;
    for (const auto& step : order)
      if (step == "wait") expected += "wait=0\n";
    EXPECT_EQ(ovktest::ReadFile(options.stdout_path), expected);
  }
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
