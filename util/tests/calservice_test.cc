// Service states in pidfiles, waits, refresh and the last-resort stop, with real child
// services; the start-up helpers in processes of their own.
#include "calservice.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "calsvc_fixture.h"
#include "ovk_testsupport.h"

namespace {

using calsvc_test::Prog;
using namespace std::chrono_literals;

class CalserviceTest : public calsvc_test::ServiceInstance {};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) n++;
  return n;
}

TEST_F(CalserviceTest, StateCodesOfPidfileLines) {
  struct Row {
    const char* name;
    const char* content;  // nullptr: no pidfile
    int result;
    pid_t pid;
    int state;
    bool warns;
  };
  const Row rows[] = {
      {"init", "123 init\n", 0, 123, CALSERVICE_INIT, false},
      {"ready", "123 ready\n456 child_process\n", 0, 123, CALSERVICE_READY, false},
      {"child_process first", "123 child_process\n", 0, 123, CALSERVICE_UNKNOWN, true},
      {"other word", "123 starting\n", 0, 123, CALSERVICE_UNKNOWN, true},
      {"case matters", "123 READY\n", 0, 123, CALSERVICE_UNKNOWN, true},
      {"no pid", "ready\n", -1, 0, CALSERVICE_NOPIDFILE, false},
      {"missing", nullptr, -1, 0, CALSERVICE_NOPIDFILE, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(Pidfile("svc"));
    if (row.content != nullptr) ovktest::WriteFile(Pidfile("svc"), row.content);
    size_t warnings = Count(LogText(), "svc has an unknown state");
    pid_t pid = -7;
    int state = -7;
    EXPECT_EQ(calservice_get_state("svc", &pid, &state), row.result);
    EXPECT_EQ(pid, row.pid);
    EXPECT_EQ(state, row.state);
    EXPECT_EQ(Count(LogText(), "svc has an unknown state"), warnings + (row.warns ? 1 : 0));
  }
}

TEST_F(CalserviceTest, StateWritersProduceThePidfileLines) {
  std::string me = std::to_string(getpid());
  ASSERT_EQ(calservice_set_started("svc"), 0);
  EXPECT_EQ(ovktest::ReadFile(Pidfile("svc")), me + " init\n");
  ASSERT_EQ(calservice_set_ready("svc"), 0);
  ASSERT_EQ(calservice_append_child_pid("svc"), 0);
  EXPECT_EQ(ovktest::ReadFile(Pidfile("svc")), me + " ready\n" + me + " child_process\n");
  ASSERT_EQ(calservice_set_stopped("svc"), 0);
  EXPECT_FALSE(ovktest::FileExists(Pidfile("svc")));
  EXPECT_EQ(calservice_set_stopped("svc"), 0);
}

TEST_F(CalserviceTest, PollingStepCountsSleepAndStopsPastTheTimeout) {
  int elapsed = 0;
  EXPECT_EQ(calservice_wait_sleep(0, &elapsed), 0);  // a time-out of 0 still sleeps once
  EXPECT_EQ(elapsed, 1);
  EXPECT_EQ(calservice_wait_sleep(0, &elapsed), -1);
  EXPECT_EQ(elapsed, 1);
  elapsed = 0;
  EXPECT_EQ(calservice_wait_sleep(-1, &elapsed), -1);
  EXPECT_EQ(elapsed, 0);

  // The step length is read at every step.
  char* two[] = {const_cast<char*>("2"), nullptr};
  ASSERT_EQ(config_set_values(config_getdefaultcache(), "service.admin.sleeptime", two, 0, 0), 0);
  elapsed = 1;
  EXPECT_EQ(calservice_wait_sleep(1, &elapsed), 0);
  EXPECT_EQ(elapsed, 3);
}

TEST_F(CalserviceTest, RealServiceGoesFromInitToReadyAndStopsItself) {
  ovktest::Child* child = Start("serve");
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        pid_t pid = 0;
        int state = -1;
        return calservice_get_state("calsvc_child", &pid, &state) == 0 &&
               state == CALSERVICE_INIT && pid == child->pid();
      },
      10s));
  pid_t pid = 0;
  EXPECT_EQ(calservice_wait_ready("calsvc_child", 0, &pid), -1);  // still "init"
  EXPECT_EQ(pid, child->pid());
  Go();
  ASSERT_EQ(calservice_wait_ready("calsvc_child", 10, &pid), 0);
  EXPECT_EQ(pid, child->pid());

  child->Signal(SIGTERM);  // an orderly stop: the service removes its pidfile
  EXPECT_EQ(calservice_wait_stopped("calsvc_child", 10), 0);
  auto status = child->Wait(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->exited);
  EXPECT_EQ(status->code, 0);
}

TEST_F(CalserviceTest, WaitStoppedLooksAtThePidfileOnly) {
  EXPECT_EQ(calservice_wait_stopped("svc", 5), 0);  // no pidfile: stopped at once
  ASSERT_EQ(calservice_set_ready("svc"), 0);
  EXPECT_EQ(calservice_wait_stopped("svc", 0), -1);
  EXPECT_EQ(calservice_wait_ready("svc", 0, nullptr), 0);
}

TEST_F(CalserviceTest, RefreshReachesTheRunningService) {
  Go();
  ovktest::Child* child = Start("serve");
  ASSERT_TRUE(WaitReady("calsvc_child", child->pid()));
  EXPECT_EQ(calservice_signal("calsvc_child", "refresh"), 0);
  EXPECT_TRUE(ovktest::WaitUntil(
      [&] { return ovktest::ReadFile(File("refreshes")) == "refresh\n"; }, 10s));
  EXPECT_EQ(Count(LogText(), "service=calsvc_child, cmd=refresh, result=OK"), 1u);
  EXPECT_TRUE(child->running());
}

TEST_F(CalserviceTest, OnlyRefreshIsACommand) {
  Go();
  ovktest::Child* child = Start("serve");
  ASSERT_TRUE(WaitReady("calsvc_child", child->pid()));
  std::string before = LogText();
  for (const char* command : {"stop", "Refresh", "", "refresh "}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(calservice_signal("calsvc_child", command), 1);
  }
  EXPECT_EQ(calservice_signal("calsvc_child", nullptr), 1);
  EXPECT_EQ(LogText(), before);
  EXPECT_TRUE(child->running());
  EXPECT_FALSE(ovktest::FileExists(File("refreshes")));
}

TEST_F(CalserviceTest, RefreshOfAGoneServiceCountsAsDone) {
  ovktest::WriteFile(Pidfile("svc"), std::to_string(DeadPid()) + " ready\n");
  EXPECT_EQ(calservice_signal("svc", "refresh"), 0);
  EXPECT_EQ(Count(LogText(), "service=svc, cmd=refresh, result=OK"), 1u);

  EXPECT_EQ(calservice_signal("nopidfile", "refresh"), 1);
  EXPECT_EQ(Count(LogText(), "service=nopidfile, cmd=refresh, result=readpidfile error"), 1u);
}

TEST_F(CalserviceTest, PidOfAnotherProgramIsNeverSignalled) {
  // "sleep" dies of SIGHUP and of SIGKILL alike: any signal would show.
  ovktest::Child other({"/bin/sleep", "30"});
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        std::string comm = ovktest::ReadFile("/proc/" + std::to_string(other.pid()) + "/comm");
        return comm == "sleep\n";
      },
      5s));
  for (const char* service : {"calsvc_child", "http", "store"}) {
    SCOPED_TRACE(service);
    ovktest::WriteFile(Pidfile(service), std::to_string(other.pid()) + " ready\n");
    EXPECT_EQ(calservice_signal(service, "refresh"), 0);
    EXPECT_TRUE(other.running());
  }
  // The stale pidfile counts as a stopped service and is removed.
  EXPECT_EQ(calservice_stop("calsvc_child", other.pid(), 1), 0);
  EXPECT_TRUE(other.running());
  EXPECT_FALSE(ovktest::FileExists(Pidfile("calsvc_child")));
}

TEST_F(CalserviceTest, StopKillsAServiceThatDoesNotEndAfterTheGraceTime) {
  UseConfig("", /*stoptime_next=*/1);
  Go();
  ovktest::Child* child = Start("stubborn");
  ASSERT_TRUE(WaitReady("calsvc_child", child->pid()));
  EXPECT_EQ(calservice_stop("calsvc_child", child->pid(), 30), 0);
  auto status = child->Wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_FALSE(ovktest::FileExists(Pidfile("calsvc_child")));
}

TEST_F(CalserviceTest, StopOfAGoneProcessRemovesThePidfile) {
  ovktest::WriteFile(Pidfile("svc"), "999999 ready\n");
  pid_t dead = DeadPid();
  EXPECT_EQ(calservice_stop("svc", dead, 0), 0);
  EXPECT_FALSE(ovktest::FileExists(Pidfile("svc")));
}

// The identity switch, in a process of its own.
struct Ident {
  int code;
  std::string out;
  std::string err;
};

Ident RunIdent(const std::string& dir, const std::string& path) {
  ovktest::Child::Options options;
  options.stdout_path = dir + "/ident.out";
  options.stderr_path = dir + "/ident.err";
  std::filesystem::remove(options.stdout_path);
  std::filesystem::remove(options.stderr_path);
  ovktest::Child child({Prog("calsvc_tool"), "ident", path}, options);
  auto status = child.Wait(10s);
  Ident r{status && status->exited ? status->code : -1, ovktest::ReadFile(options.stdout_path),
          ovktest::ReadFile(options.stderr_path)};
  return r;
}

TEST_F(CalserviceTest, IdentityOfTheProgramFileOwner) {
  Ident missing = RunIdent(root_, File("absent"));
  EXPECT_EQ(missing.code, 70);
  EXPECT_EQ(missing.err, "Fatal error: Could not get file to compute permissions\n");

  // A file owned by root: as root the switch succeeds and root is refused; otherwise
  // the group switch is refused.
  Ident rooted = RunIdent(root_, "/bin/sh");
  if (geteuid() == 0) {
    EXPECT_EQ(rooted.code, 64);
    EXPECT_EQ(rooted.err,
              "Fatal error: must run command as the almanor user... root not allowed\n"
              "             Server needs to be run with user permissions of user root\n");
  } else {
    EXPECT_EQ(rooted.code, 70);
    EXPECT_EQ(rooted.err,
              "Fatal error: Could not setgid to calendar group\n"
              "             Server needs to be run with group permissions of group root\n");
  }

  // A program file of an unprivileged user: the process becomes that user.
  uid_t uid = getuid();
  gid_t gid = getgid();
  std::string program = File("owned");
  std::filesystem::copy_file(Prog("calsvc_tool"), program);
  if (geteuid() == 0) {
    ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
    ASSERT_EQ(chown(program.c_str(), uid, gid), 0);
  }
  Ident owned = RunIdent(root_, program);
  EXPECT_EQ(owned.code, 0) << owned.err;
  EXPECT_EQ(owned.err, "");
  std::string ids = "uid=" + std::to_string(uid) + " euid=" + std::to_string(uid) +
                    " gid=" + std::to_string(gid) + " groups=";
  EXPECT_EQ(owned.out.substr(0, ids.size()), ids);
  if (geteuid() == 0) {
    // No supplementary group of root's is left.
    std::string groups = owned.out.substr(ids.size());
    EXPECT_EQ(("," + groups).find(",0,"), std::string::npos) << groups;
    EXPECT_EQ(("," + groups).find(",0\n"), std::string::npos) << groups;
  }
}

// An owner that has no group entry, or no password entry, cannot be taken on.
TEST_F(CalserviceTest, OwnerWithoutGroupOrPasswordEntryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to an unknown owner needs root";
  uid_t uid = 0;
  gid_t gid = 0;
  ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
  id_t unknown = 54321;
  while (getpwuid(unknown) != nullptr || getgrgid(unknown) != nullptr) unknown++;
  struct Row {
    const char* name;
    gid_t group;
    std::string err;
  };
  const Row rows[] = {
      {"no group entry", unknown, "Fatal error: Could not setgid to calendar group\n"},
      {"no password entry", gid, "Fatal error: Cannot setuid to the calendar user\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = File("anonymous");
    ovktest::WriteFile(path, "x");
    ASSERT_EQ(chown(path.c_str(), unknown, row.group), 0);
    Ident r = RunIdent(root_, path);
    EXPECT_EQ(r.code, 70);
    EXPECT_EQ(r.err, row.err);
    EXPECT_EQ(r.out.substr(0, 12), "uid=0 euid=0");  // still itself
  }
}

struct ToolRun {
  int code;
  std::string out;
};

ToolRun RunTool(const std::string& dir, const std::string& cwd, std::vector<std::string> args) {
  ovktest::Child::Options options;
  options.cwd = cwd;
  options.stdout_path = dir + "/tool.out";
  options.stderr_path = dir + "/tool.out";
  std::filesystem::remove(options.stdout_path);
  args.insert(args.begin(), Prog("calsvc_tool"));
  ovktest::Child child(args, options);
  auto status = child.Wait(10s);
  return {status && status->exited ? status->code : -1, ovktest::ReadFile(options.stdout_path)};
}

TEST_F(CalserviceTest, ServerConfigurationPathFromTheProgramPath) {
  std::filesystem::create_directories(root_ + "/x/bin");
  std::filesystem::create_directories(root_ + "/x/lib");
  const std::string bin = root_ + "/x/bin";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string cwd;
    std::string out;
    std::string cwd_after;
  };
  const Row rows[] = {
      {"absolute program", {bin + "/tkhalt"}, root_, bin + "/config/ovk.conf", bin},
      {"named file", {bin + "/tkhalt", "other.conf"}, root_, bin + "/config/other.conf", bin},
      {"relative program", {"x/bin/tkhalt"}, root_, bin + "/config/ovk.conf", bin},
      {"backslash separator", {bin + "\\tkhalt"}, root_, bin + "/config/ovk.conf", bin},
      {"absolute name", {bin + "/tkhalt", "/etc/other.conf"}, root_, "/etc/other.conf", root_},
      {"no directory part", {"tkhalt"}, root_, "config/ovk.conf", root_},
      {"one character", {"t"}, root_, "config/ovk.conf", root_},
      {"no program", {"NULL"}, root_, "config/ovk.conf", root_},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"serverconf"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    ToolRun r = RunTool(root_, row.cwd, args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "out=" + row.out + "\ncwd=" + row.cwd_after + "\n");
  }
}

TEST_F(CalserviceTest, ChangeToTheLibDirectoryBesideTheProgram) {
  std::filesystem::create_directories(root_ + "/x/bin");
  std::filesystem::create_directories(root_ + "/x/lib");
  const std::string bin = root_ + "/x/bin";
  EXPECT_EQ(RunTool(root_, root_, {"changedir", bin + "/haltall"}).out,
            "cwd=" + root_ + "/x/lib\n");
  EXPECT_EQ(RunTool(root_, bin, {"changedir", "haltall"}).out, "cwd=" + root_ + "/x/lib\n");
  EXPECT_EQ(RunTool(root_, bin, {"changedir", "h"}).out, "cwd=" + bin + "\n");
}

TEST_F(CalserviceTest, FatalExitReportsAndEndsWithTheCode) {
  ToolRun r = RunTool(root_, root_, {"fatal", "Unable to set started state", "70"});
  EXPECT_EQ(r.code, 70);
  EXPECT_NE(r.out.find("Fatal error 70: Unable to set started state\n"), std::string::npos);
}

}  // namespace
