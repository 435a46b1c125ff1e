// Every administration tool asked for its usage (no arguments, -?, -h) or given an
// option it does not have, on an instance whose directory server and administration
// daemon are listeners that never answer: the usage comes, with its status, and nothing
// was connected to.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace {

struct ToolFile {
  const char* name;
  const char* path;
  bool h_is_an_option;  // -h has a meaning of its own
};

const ToolFile kTools[] = {
    {"tkasset", OVK_TKASSET, true},     {"tkrealm", OVK_TKREALM, false},
    {"tksweep", OVK_TKSWEEP, false},    {"tksave", OVK_TKSAVE, false},
    {"tkrestock", OVK_TKRESTOCK, false}, {"tkqueue", OVK_TKQUEUE, false},
    {"tklaunch", OVK_TKLAUNCH, false},  {"tkprops", OVK_TKPROPS, false},
    {"tkhalt", OVK_TKHALT, false},      {"tkitems", OVK_TKITEMS, false},
    {"tkretitle", OVK_TKRETITLE, false}, {"tkrealmmove", OVK_TKREALMMOVE, false},
    {"tkaddon", OVK_TKADDON, false},    {"tkmetrics", OVK_TKMETRICS, false},
    {"tkintake", OVK_TKINTAKE, false},  {"tkdump", OVK_TKDUMP, false},
    {"tkexpunge", OVK_TKEXPUNGE, false},
};

struct ToolRun {
  int code = -1000;
  std::string out;
  std::string err;
};

// Whether someone connected to the listener since the last call (the connection waits
// in its queue whether or not it was given up).
bool Connected(const ovktest::LoopbackListener& listener) {
  bool any = false;
  for (;;) {
    int fd = accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0) return any;
    close(fd);
    any = true;
  }
}

class ToolUsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int flags = fcntl(directory_.fd(), F_GETFL);
    fcntl(directory_.fd(), F_SETFL, flags | O_NONBLOCK);
    flags = fcntl(daemon_.fd(), F_GETFL);
    fcntl(daemon_.fd(), F_SETFL, flags | O_NONBLOCK);
    lib_ = std::filesystem::canonical(dir_.path()).string() + "/lib";
    for (const char* d : {"", "/config", "/plugins", "/db", "/logs"})
      mkdir((lib_ + d).c_str(), 0755);
    for (const ToolFile& t : kTools)
      ovktest::WriteFile(lib_ + "/" + t.name, ovktest::ReadFile(t.path), 0755);
    Configure("");
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
      ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                        dir_.path());
    }
  }

  // The instance's configuration, with extra settings.
  void Configure(const std::string& extra) {
    const std::string port = std::to_string(directory_.port());
    ovktest::WriteFile(lib_ + "/config/ovk.conf",
                       "local.instancedir = \"" + lib_ + "\"\n" +
                           "local.plugindir.path = \"" + lib_ + "/plugins\"\n" +
                           "logfile.logdir = \"" + lib_ + "/logs\"\n" +
                           "caldb.berkeleydb.homedir.path = \"" + lib_ + "/db\"\n" +
                           "local.hostname = \"cal.orvalen.test\"\n" +
                           "local.ugldaphost = \"127.0.0.1\"\nlocal.ugldapport = \"" + port +
                           "\"\nlocal.authldaphost = \"127.0.0.1\"\nlocal.authldapport = \"" +
                           port + "\"\nlocal.ugldapbasedn = \"o=orvalen\"\n" +
                           "service.http.port = \"" + std::to_string(daemon_.port()) + "\"\n" +
                           "service.admin.port = \"" + std::to_string(daemon_.port()) + "\"\n" +
                           extra,
                       0644);
  }

  ToolRun Tool(const std::string& args) {
    ToolRun r;
    const std::string out = dir_.file("out"), err = dir_.file("err");
    r.code = ovktest::RunShell("(cd '" + lib_ + "' && ./" + args + " < /dev/null > '" + out +
                               "' 2> '" + err + "')");
    r.out = ovktest::ReadFile(out);
    r.err = ovktest::ReadFile(err);
    return r;
  }

  ovktest::TempDir dir_{"toolusage"};
  ovktest::LoopbackListener directory_;
  ovktest::LoopbackListener daemon_;
  std::string lib_;
};

TEST_F(ToolUsageTest, EveryToolAnswersHelpAndWrongOptionsWithItsUsageBeforeConnecting) {
  struct Case {
    const char* name;
    const char* args;  // after the tool's name
    int code;
    const char* err;
  };
  const Case cases[] = {
      {"no arguments", "", 255, ""},
      {"-?", " '-?'", 0, ""},
      {"-h", " -h", 0, ""},
      {"-h after a command word", " version -h", 0, ""},
      {"an unknown option", " -Z", 64, "Invalid option\n"},
      {"an unknown option among known ones", " -q -Z version", 64, "Invalid option\n"},
  };
  for (const ToolFile& t : kTools) {
    // The usage of each tool, as it prints it without arguments.
    const ToolRun plain = Tool(t.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t.name) + ": " + c.name);
      if (t.h_is_an_option && std::string(c.args).find("-h") != std::string::npos) continue;
      ToolRun r = Tool(std::string(t.name) + c.args);
      EXPECT_EQ(r.code, c.code) << r.out << r.err;
      EXPECT_EQ(r.err, c.err);
      EXPECT_NE(r.out.find(t.name), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(plain.out.substr(plain.out.find('\n') + 1)), std::string::npos)
          << "the usage text: " << r.out;
      EXPECT_FALSE(Connected(directory_)) << "the directory was reached";
      EXPECT_FALSE(Connected(daemon_)) << "the administration daemon was reached";
    }
  }
}

TEST_F(ToolUsageTest, InVirtualDomainModeTheToolsWhoseUsageNeedsNoDirectoryAnswerFirst) {
  Configure("service.virtualdomain.support = \"yes\"\n"
            "service.dcroot = \"o=internet,o=orvalen\"\n"
            "service.defaultdomain = \"east.example\"\nlocal.schemaversion = \"1\"\n");
  for (const char* name : {"tkrealm", "tksweep", "tkretitle", "tkrealmmove", "tksave",
                           "tkrestock", "tkitems", "tkintake"}) {
    for (const char* args : {"", " -h", " -Z"}) {
      SCOPED_TRACE(std::string(name) + args);
      ToolRun r = Tool(std::string(name) + args);
      EXPECT_NE(r.out.find(name), std::string::npos) << r.out << r.err;
      EXPECT_FALSE(Connected(directory_)) << "the directory was reached";
    }
  }
}

TEST_F(ToolUsageTest, NumericOptionsTakeOnlyNumbers) {
  struct Case {
    const char* args;
    const char* err;
  };
  const Case cases[] = {
      {"tkmetrics -i abc list", "Invalid iteration count\n"},
      {"tkmetrics -i -1 list", "Invalid iteration count\n"},
      {"tkmetrics -i 2 -s 1x list", "Invalid delay\n"},
      {"tksweep -g five clean '*'", "Invalid graceperiod\n"},
      {"tksweep -g 5days clean '*'", "Invalid graceperiod\n"},
      {"tksweep -g '' clean '*'", "Invalid graceperiod\n"},
      {"tkqueue -c many list", "Invalid count\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = Tool(c.args);
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(Connected(directory_)) << "nothing is read before the options";
  }
}

}  // namespace
