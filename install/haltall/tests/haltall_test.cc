// haltall against a recording stand-in for the stop tool, in a temporary instance laid
// out as <prefix>/bin/haltall and <prefix>/lib/tkhalt.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "ovk_testsupport.h"

namespace {

using namespace std::chrono_literals;

class HaltallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prefix_ = std::filesystem::canonical(dir_.path()).string();
    std::filesystem::create_directories(prefix_ + "/bin");
    std::filesystem::create_directories(prefix_ + "/lib");
    std::filesystem::copy_file(OVK_HALTALL_PROGRAM, program());
  }

  std::string program() const { return prefix_ + "/bin/haltall"; }
  std::string record() const { return prefix_ + "/record"; }
  std::string errors() const { return prefix_ + "/stderr"; }

  // A tkhalt that writes its working directory and its arguments, one a line.
  void InstallTool(int exit_code, mode_t mode = 0755) {
    ovktest::WriteFile(prefix_ + "/lib/tkhalt",
                       "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" + record() + "'\nexit " +
                           std::to_string(exit_code) + "\n",
                       mode);
  }

  int Run(std::vector<std::string> argv, const std::string& cwd = "/") {
    ovktest::Child::Options options;
    options.cwd = cwd;
    options.stderr_path = errors();
    ovktest::Child child(argv, options);
    auto status = child.Wait(20s);
    if (!status || !status->exited) return -1000;
    return status->code;
  }

  // The arguments the tool received, after checking it ran in the instance's lib.
  std::string Received() {
    std::string text = ovktest::ReadFile(record());
    std::string expected_dir = prefix_ + "/lib\n";
    EXPECT_EQ(text.substr(0, expected_dir.size()), expected_dir);
    text = text.substr(std::min(text.size(), expected_dir.size()));
    for (auto& c : text) {
      if (c == '\n') c = ' ';
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  ovktest::TempDir dir_{"haltall"};
  std::string prefix_;
};

TEST_F(HaltallTest, FirstArgumentBeginningWithHaAsksForHighAvailabilityStop) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* tool_args;
  };
  const Row rows[] = {
      {"HA", {"HA"}, "-1 -5 service"},
      {"ha", {"ha"}, "-1 -5 service"},
      {"Ha", {"Ha"}, "-1 -5 service"},
      {"hA", {"hA"}, "-1 -5 service"},
      {"longer word", {"hastop"}, "-1 -5 service"},
      {"further arguments ignored", {"HA", "x", "y"}, "-1 -5 service"},
      {"no argument", {}, "-1 service"},
      {"h alone", {"h"}, "-1 service"},
      {"other word", {"stop"}, "-1 service"},
      {"ha only looked at first", {"x", "HA"}, "-1 service"},
  };
  InstallTool(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(record());
    std::vector<std::string> argv = {program()};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    EXPECT_EQ(Run(argv), 0);
    EXPECT_EQ(Received(), row.tool_args);
  }
}

TEST_F(HaltallTest, HelpOrAnOptionPrintsTheUsageAndStopsNothing) {
  struct Row {
    const char* arg;
    int status;
  };
  const Row rows[] = {{"-h", 0}, {"-?", 0}, {"--help", 0}, {"-x", 64}};
  InstallTool(0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arg);
    std::filesystem::remove(record());
    EXPECT_EQ(Run({program(), row.arg}), row.status);
    EXPECT_FALSE(ovktest::FileExists(record())) << "the stop tool was not run";
  }
}

TEST_F(HaltallTest, FindsInstanceFromRelativeProgramPath) {
  InstallTool(0);
  EXPECT_EQ(Run({"bin/haltall"}, prefix_), 0);
  EXPECT_EQ(Received(), "-1 service");
}

TEST_F(HaltallTest, FailingToolStillGivesZero) {
  InstallTool(3);
  EXPECT_EQ(Run({program(), "HA"}), 0);
  EXPECT_EQ(Received(), "-1 -5 service");
}

TEST_F(HaltallTest, MissingOrUnrunnableToolGivesOneAndSaysSo) {
  struct Row {
    const char* name;
    bool install;
    const char* reason;
  };
  const Row rows[] = {
      {"missing", false, "No such file or directory"},
      {"not executable", true, "Permission denied"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.install) InstallTool(0, 0644);
    std::filesystem::remove(errors());
    EXPECT_EQ(Run({program()}), 1);
    EXPECT_FALSE(ovktest::FileExists(record()));
    EXPECT_EQ(ovktest::ReadFile(errors()), "haltall: cannot run the stop tool " + prefix_ +
                                               "/lib/tkhalt: " + row.reason +
                                               "; no service was stopped\n");
  }
}

}  // namespace
