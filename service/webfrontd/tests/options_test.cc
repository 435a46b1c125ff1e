// webfrontd's answers to help, version and bad options, run from an instance directory
// whose pidfile names a running master: they end the process before any file is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kUsage =
    "usage: webfrontd [-#] [-d <desc>] [-p port] [-s]\r\n"
    "where:\r\n"
    "  -#:              Prints version information\r\n"
    "  -d <desc>:       Specifies socket file descriptor\r\n"
    "  -p <port>:       Specifies port to listen on\r\n"
    "  -s:              Redirects logging to stderr\r\n"
    "\r\n";

// Every file below the directory, with the contents of those in config/, for a before
// and after comparison.
std::string Listing(const std::string& dir) {
  std::string out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    out += e.path().string() + "\n";
    if (e.is_regular_file() && e.path().parent_path().filename() == "config")
      out += ovktest::ReadFile(e.path().string());
  }
  return out;
}

TEST(WebfrontdOptionsTest, HelpVersionAndBadOptionsTouchNoFile) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string text;
  };
  const Row rows[] = {
      {"-h", {"-h"}, 64, kUsage},
      {"-m", {"-m"}, 64, kUsage},
      {"-h after other options", {"-s", "-p", "1", "-h"}, 64, kUsage},
      {"rejected option", {"-x"}, 64, kUsage},
      {"-#", {"-#"}, 0, "\nBuild date is: Oct 15 2003\n\nVersion is: REL-07\n"},
  };
  ovktest::TempDir dir("webfrontd-options");
  for (const char* d : {"config", "logs", "lock", "plugins"})
    mkdir(dir.file(d).c_str(), 0755);
  std::filesystem::copy_file(OVK_WEBFRONTD, dir.file("webfrontd"));
  chmod(dir.file("webfrontd").c_str(), 0755);
  ovktest::WriteFile(dir.file("config/ovk.conf"),
                     "local.instancedir = \"" + dir.path() + "\"\n" +
                         "local.instance.lockdir.path = \"" + dir.file("lock") + "\"\n" +
                         "logfile.logdir = \"" + dir.file("logs") + "\"\n",
                     0644);
  ovktest::WriteFile(dir.file("config/pidfile.http"), "4321 ready\n4322 child_process\n", 0644);
  // Owned as an installed instance is: the program runs as the owner of its file.
  if (geteuid() == 0) {
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
    ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                      dir.path());
  }
  const std::string before = Listing(dir.path());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> argv = {"./webfrontd"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    ovktest::Child::Options o;
    o.cwd = dir.path();
    o.stderr_path = dir.path() + ".stderr";
    ovktest::Child child(argv, o);
    auto st = child.Wait(20s);
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(st->exited);
    EXPECT_EQ(st->code, row.code);
    EXPECT_EQ(ovktest::ReadFile(o.stderr_path), row.text);
    EXPECT_EQ(Listing(dir.path()), before);
    std::filesystem::remove(o.stderr_path);
  }
}

}  // namespace
