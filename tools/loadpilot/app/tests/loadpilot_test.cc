// The loadpilot program run as a child: its options, its commands from a script, the
// log file and the login sources.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace {

using namespace std::chrono_literals;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

class LoadpilotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(dir_.file("config").c_str(), 0755);
    ovktest::WriteFile(dir_.file("config/ovk.conf"), "local.instancedir = \".\"\n", 0644);
  }
  Outcome Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv{OVK_LOADPILOT};
    argv.insert(argv.end(), args.begin(), args.end());
    ovktest::Child::Options o;
    o.cwd = dir_.path();
    o.env = env;
    unlink(dir_.file("stdout").c_str());
    unlink(dir_.file("stderr").c_str());
    o.stdout_path = dir_.file("stdout");
    o.stderr_path = dir_.file("stderr");
    ovktest::Child child(argv, o);
    auto status = child.Wait(60s);
    Outcome r;
    if (status && status->exited) r.code = status->code;
    r.out = ovktest::ReadFile(dir_.file("stdout"));
    r.err = ovktest::ReadFile(dir_.file("stderr"));
    return r;
  }
  // Runs the lines as a script.
  Outcome Script(const std::string& lines, std::vector<std::string> args = {},
             const std::map<std::string, std::string>& env = {}) {
    ovktest::WriteFile(dir_.file("script"), lines);
    args.push_back("-I");
    args.push_back(dir_.file("script"));
    return Start(args, env);
  }
  ovktest::TempDir dir_{"loadpilot-app"};
};

TEST_F(LoadpilotTest, OptionsAndTheirMessages) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    const char* out;
  };
  const Row rows[] = {
      {"bad port", {"-p", "abc"}, 1, "Error: Bad number: abc\n"},
      {"host missing", {"-h"}, 0, "Error: A hostname must be specified\n"},
      {"prefix missing", {"-userpre"}, 0, "Error: A hostname must be specified\n"},
      {"threads missing", {"-td"}, 0, "Error: A thread count must be specified\n"},
      {"one random bound", {"-ruid", "3"}, 0,
       "Error: A minimum and maximum number for min & max userid must be specified\n"},
      {"random files", {"-rf"}, 0, "Error: Don't support this. Use -ruid min max\n"},
      {"url", {"-url", "http://127.0.0.1/"}, 0, "You have provided the url\n"},
      {"profile missing", {"-pf"}, 0, "Error: A filename must be specified\n"},
      {"no log directory", {"-logdir", "/nonexistent/dir"}, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome r = Start(row.args);
    EXPECT_EQ(r.code, row.code) << r.out << r.err;
    EXPECT_EQ(r.out, row.out);
  }
  Outcome r = Start({"-bogus"});
  EXPECT_EQ(r.code, 255);
  EXPECT_NE(r.err.find("unrecognized option: -bogus"), std::string::npos) << r.err;
}

// A number option's value that cannot be read or does not fit an int is refused before
// it reaches a setting; the largest int is taken as given.
TEST_F(LoadpilotTest, OutOfRangeOptionNumbersRefused) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* bad;
  };
  const Row rows[] = {
      {"port past int", {"-p", "4294967377"}, "4294967377"},
      {"port past long", {"-p", "99999999999999999999"}, "99999999999999999999"},
      {"no digits", {"-wait", "soon"}, "soon"},
      {"threads below int", {"-td", "-4294967295"}, "-4294967295"},
      {"start-up delay past int", {"-startup", "2147483648"}, "2147483648"},
      {"random high bound past int", {"-ruid", "1", "4294967296"}, "4294967296"},
      {"empty", {"-p", ""}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Outcome r = Start(row.args);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, std::string("Error: Bad number: ") + row.bad + "\n");
  }
  Outcome r = Script("info\n", {"-wait", "2147483647", "-ruid", "-2147483648", "7"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("random low id = -2147483648, high id = 7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Timeout = 2147483647\n"), std::string::npos) << r.out;
}

TEST_F(LoadpilotTest, CommandsFromAScript) {
  Outcome r = Script(
      "Port abc\nPort 8081\nSleepR 5 2\nENDTIME\nuserprefix pre\nvb on\nruid 3 9\n"
      "Logname bob:s3cret\nnosuch\ninfo\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("bad port number: abc\n"), std::string::npos) << r.out;
  size_t at = r.out.find("end time = ");
  ASSERT_NE(at, std::string::npos);
  long end = 0;
  long elapsed = -1;
  ASSERT_EQ(2, sscanf(r.out.c_str() + at, "end time = %ld ms, elapsed time = %ld ms", &end, &elapsed));
  EXPECT_EQ(end, elapsed);
  EXPECT_NE(r.out.find("Current LoadPilot information:\n"), std::string::npos);
  EXPECT_NE(r.out.find("Port = 8081\nrandom low id = 3, high id = 9\nLogin = bob:***\n"
                       "Verbose = on\nShow Timing = off\nTimeout = 60\nUserPrefix = pre\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE((r.out + r.err).find("Unrecognized command"), std::string::npos);
}

// The echo of a script shows no secret; reversed sleep bounds are refused.
TEST_F(LoadpilotTest, ScriptEchoMasksTheLoginPasswordAndRefusesReversedBounds) {
  Outcome r = Script("Logname bob:s3cret\nl carol:pw2 \nSleepR 5 2\ninfo\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("in> Logname bob:***\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("in> l carol:*** \n"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos) << r.out;
  EXPECT_EQ((r.out + r.err).find("pw2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERROR: bad sleep range: 5, 2\n"), std::string::npos) << r.out;
}

TEST_F(LoadpilotTest, LoginFromAFileOrTheEnvironment) {
  ovktest::WriteFile(dir_.file("login"), "carol:pw1\n");
  Outcome r = Script("info\n", {"-l", "@" + dir_.file("login")});
  EXPECT_NE(r.out.find("Login = carol:***\n"), std::string::npos) << r.out;
  r = Script("info\n", {}, {{"LOADPILOT_LOGIN", "dave:pw2"}});
  EXPECT_NE(r.out.find("Login = dave:***\n"), std::string::npos) << r.out;
  r = Script("info\n", {"-l", "erin"}, {{"LOADPILOT_LOGIN", "dave:pw2"}});
  EXPECT_NE(r.out.find("Login = erin\n"), std::string::npos) << r.out;
}

// The log file is new, of a unique name and readable by its owner only.
TEST_F(LoadpilotTest, LogFileMadeUniqueAndPrivate) {
  mkdir(dir_.file("logs").c_str(), 0755);
  Outcome r = Start({"-logdir", dir_.file("logs")});
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> names;
  DIR* d = opendir(dir_.file("logs").c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].size(), 16u);
  EXPECT_EQ(names[0].rfind("loadpilot_", 0), 0u);
  struct stat st{};
  ASSERT_EQ(0, stat(dir_.file("logs/" + names[0]).c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoadpilotTest, TimingLinesMaskPasswords) {
  Outcome r = Start({"-t", "on", "-h", "", "-wc", "/login.wcap?user=a&password=zz9", "2"});
  EXPECT_EQ(r.code, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("TIME: wc /login.wcap?user=a&password=***\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Error: A hostname is required\n"), std::string::npos);
  EXPECT_EQ(r.out.find("zz9"), std::string::npos);
}

}  // namespace
