// webfrontd started and stopped over the configuration an installed instance gets
// (instance/ovk.conf.in) plus the site's settings: an orderly start and stop write no
// error or warning into the service log.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using namespace std::chrono_literals;

// Builds the configuration by filling in the template from the source tree. The search restarts at
// the front after each replacement and ends once no placeholder is left, so dir must not contain
// the placeholder text itself.
std::string InstanceConfiguration(const std::string& dir) {
  std::string text = ovktest::ReadFile(std::string(OVK_SOURCE_DIR) + "/instance/ovk.conf.in");
  // The 13 in the replacement is the length of "@INSTANCEDIR@"; the two must change together.
  for (size_t at; (at = text.find("@INSTANCEDIR@")) != std::string::npos;)
    text.replace(at, 13, dir);
  return text;
}

// The lines of the log at level Error or Warning.
std::vector<std::string> Complaints(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  // A plain substring match: a line counts wherever "Error:" or "Warning:" stands in it, and a
  // line with both is added once.
  for (std::string line; std::getline(in, line);)
    if (line.find("Error:") != std::string::npos || line.find("Warning:") != std::string::npos)
      out.push_back(line);
  return out;
}

TEST(InstanceLogTest, StartAndStopOfTwoWorkersLogNoErrorOrWarning) {
  ovktest::Slapd slapd;
  ASSERT_TRUE(slapd.ok()) << slapd.error();
  ovktest::TempDir dir("instance-log");
  // These must exist before the copies and the configuration file below, as copy_file creates no
  // parent directories.
  for (const char* d : {"config", "plugins", "db", "logs", "lock"})
    mkdir(dir.file(d).c_str(), 0755);
  std::filesystem::copy_file(OVK_WEBFRONTD, dir.file("webfrontd"));
  chmod(dir.file("webfrontd").c_str(), 0755);
  std::filesystem::copy_file(OVK_ZRLEDGER, dir.file("plugins/zrledger.so"));
  // Held by the test and handed to the daemon, so that no other server takes the port.
  ovktest::LoopbackListener listener;
  const int port = listener.port();
  // The site's settings follow the filled-in template in one file. The port is the one the
  // listener already holds, so the configuration and the inherited socket agree.
  ovktest::WriteFile(
      dir.file("config/ovk.conf"),
      InstanceConfiguration(dir.path()) + "service.http.listenaddr = \"127.0.0.1\"\n" +
          "service.http.port = \"" + std::to_string(port) + "\"\n" +
          "service.http.numprocesses = \"2\"\n"
          "service.http.maxthreads = \"8\"\n"
          "caldb.berkeleydb.homedir.path = \"" + dir.file("db") + "\"\n" +
          "local.ugldaphost = \"127.0.0.1\"\n"
          "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n" +
          "local.ugldapbasedn = \"o=orvalen\"\n"
          "local.ugldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n" +
          "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n" +
          "local.enduseradmindn = \"" + ovktest::Slapd::kRootDn + "\"\n" +
          "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n",
      0644);
  // As root, the whole tree is handed to the service user. This comes after the last file is
  // written, because a file created later would still belong to root.
  if (geteuid() == 0) {
    uid_t uid = 0;
    gid_t gid = 0;
    ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
    ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                      dir.path());
  }

  ovktest::Child::Options o;
  o.cwd = dir.path();
  o.stderr_path = dir.file("stderr");
  // The descriptor has to stay open in the child under the same number, since that number is
  // passed as the argument of -d.
  o.inherit_fds = {listener.fd()};
  ovktest::Child child({"./webfrontd", "-d", std::to_string(listener.fd())}, o);
  const std::string pidfile = dir.file("config/pidfile.http");
  // Ready means a "ready" line and exactly three line ends: one line for the master and one for
  // each of the two workers. Counting line ends rather than pids keeps a half-written last line
  // from passing.
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        std::string text = ovktest::ReadFile(pidfile);
        return text.find(" ready\n") != std::string::npos &&
               std::count(text.begin(), text.end(), '\n') == 3;
      },
      60s))
      << ovktest::ReadFile(dir.file("stderr")) << ovktest::ReadFile(dir.file("logs/server.log"));
  // The worker pids are collected before the stop, while the pidfile is known to be complete.
  // Lines have the form "pid state", and the master's line is skipped because its state is not
  // "child_process".
  std::vector<pid_t> workers;
  {
    std::istringstream in(ovktest::ReadFile(pidfile));
    long pid;
    std::string state;
    while (in >> pid >> state)
      if (state == "child_process") workers.push_back(static_cast<pid_t>(pid));
  }
  child.Signal(SIGTERM);
  auto st = child.Wait(40s);
  ASSERT_TRUE(st.has_value());
  // The daemon has to exit by itself with code 0; ending through the signal would not count as an
  // orderly stop.
  EXPECT_TRUE(st->exited && st->code == 0);
  // The workers' last lines are in the log once they are gone.
  for (pid_t pid : workers) {
    EXPECT_TRUE(ovktest::WaitUntil(
        [&] {
          char state = ovktest::ProcessState(pid);
          return state == '?' || state == 'Z';
        },
        20s))
        << pid;
  }

  std::string log = ovktest::ReadFile(dir.file("logs/server.log"));
  // Shows that the log was really written up to the end of the stop. Without it a missing or empty
  // log would pass the check for complaints below.
  EXPECT_NE(log.find("webfrontd is stopped"), std::string::npos) << log;
  EXPECT_EQ(Complaints(log), std::vector<std::string>()) << log;
}

}  // namespace
