// Process table, signals and the stop escalation, against real child services.
#include "calexec.h"

#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "calsvc_fixture.h"
#include "ovk_testsupport.h"

namespace {

using calsvc_test::Prog;
using namespace std::chrono_literals;

// Tests the calls of calexec.h on services started by the base fixture, adding helpers to run a
// call in a throwaway process and to list a service's registered workers.
class CalexecTest : public calsvc_test::ServiceInstance {
 protected:
  // Runs fn in a forked process and returns its exit code (for calls that change the
  // process's identity or limits).
  template <class F>
  static int InChild(F fn) {
    pid_t pid = fork();
    // _exit skips the exit handlers and buffered output inherited from the test program, which
    // would otherwise run or appear twice.
    if (pid == 0) _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    // Only the low 8 bits of fn's result arrive, so it should stay within 0 to 255; a child ended
    // by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Reads the pids marked "child_process" in the service's pidfile. The callee allocates the list
  // and it is freed here; a count of zero or below gives an empty vector.
  std::vector<pid_t> Workers(const char* service) {
    pid_t* pids = nullptr;
    int n = config_readpidfile_list(service, &pids, "child_process");
    std::vector<pid_t> out(pids, pids + (n > 0 ? n : 0));
    free(pids);
    return out;
  }

  static bool Alive(pid_t pid) { return calexec_stopped(pid) == 0; }
};

TEST_F(CalexecTest, PathIsTheProgramInTheWorkingDirectory) {
  // The working directory belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  char saved[PATH_MAX];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  array_t* args = nullptr;
  ASSERT_EQ(calexec_path("tkhalt", &args), 0);
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(array_count(args), 1u);
  EXPECT_EQ(std::string(static_cast<char*>(array_elementat(args, 0))), root_ + "/tkhalt");
  array_append(args, strdup("-1"));
  ASSERT_EQ(calexec_path("other", &args), 0);  // the previous array is freed first
  EXPECT_EQ(array_count(args), 1u);
  EXPECT_EQ(std::string(static_cast<char*>(array_elementat(args, 0))), root_ + "/other");
  // A name too long for the path fails, and the array from the call before is gone as well: args
  // is null afterwards, not the old content.
  EXPECT_EQ(calexec_path(std::string(1100, 'p').c_str(), &args), -1);
  EXPECT_EQ(args, nullptr);
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(CalexecTest, StripnameSteps) {
  struct Row {
    const char* in;
    int blank, base, ext;
    const char* out;
  };
  const Row rows[] = {
      {"/usr/lib/webfrontd -0", 1, 1, 0, "webfrontd"},
      {"a/b/prog.sh", 1, 1, 1, "prog"},
      {"/usr/lib/webfrontd -0", 0, 1, 0, "webfrontd -0"},
      {"/usr/lib/webfrontd -0", 1, 0, 0, "/usr/lib/webfrontd"},
      {"keeperd.pl", 1, 1, 0, "keeperd.pl"},
      {"x.tar.gz", 0, 0, 1, "x.tar"},
      {"plain", 1, 1, 1, "plain"},
  };
  // The flags work independently: blank cuts at the first space, base removes the directories, and
  // ext removes only the last suffix, so "x.tar.gz" becomes "x.tar". The name is edited in place,
  // hence the writable copy.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    char buf[64];
    snprintf(buf, sizeof buf, "%s", row.in);
    calexec_stripname(buf, row.blank, row.base, row.ext);
    EXPECT_STREQ(buf, row.out);
  }
}

TEST_F(CalexecTest, ProcessTableHoldsThisProcessAndEndsCleanly) {
  calexec_proclist* list = nullptr;
  ASSERT_EQ(calexec_getproclist(&list), 0);
  ASSERT_NE(list, nullptr);
  std::string comm = ovktest::ReadFile("/proc/self/comm");
  // The kernel ends this text with a newline, which the process table's name does not have.
  comm.pop_back();
  bool found = false;
  pid_t pid;
  char* name;
  int entries = 0;
  for (int r = calexec_getfirstproc(list, &pid, &name); r == 0;
       r = calexec_getnextproc(list, &pid, &name)) {
    entries++;
    if (pid == getpid()) {
      found = true;
      EXPECT_EQ(std::string(name), comm);
    }
  }
  EXPECT_TRUE(found);
  EXPECT_GT(entries, 1);
  EXPECT_EQ(calexec_getnextproc(list, &pid, &name), -1);  // and again after the end
  EXPECT_EQ(calexec_getnextproc(list, &pid, &name), -1);
  // Freeing also clears the caller's pointer, which is why a second call with the same variable
  // does no harm.
  calexec_freeproclist(&list);
  EXPECT_EQ(list, nullptr);
  calexec_freeproclist(&list);
  calexec_freeproclist(nullptr);
}

TEST_F(CalexecTest, FindprocMatchesIgnoringCase) {
  // A program of a name no other process has.
  std::string name = "cxfind" + std::to_string(getpid() % 100000);
  std::string program = File(name.c_str());
  // Running a copy of sleep gives the process the name of the copy. At most 11 characters long, it
  // stays below the 15 to which Linux cuts process names.
  std::filesystem::copy_file("/bin/sleep", program);
  ovktest::Child child({program, "30"});
  std::string upper = name;
  for (auto& c : upper) c = static_cast<char>(toupper(c));
  pid_t pid = 0;
  // Until the child has executed the program it still carries the name of the test program, so the
  // search is repeated.
  ASSERT_TRUE(ovktest::WaitUntil([&] { return calexec_findproc(&pid, upper.c_str()) == 0; }, 5s));
  EXPECT_EQ(pid, child.pid());
  EXPECT_EQ(calexec_findproc(&pid, "no-such-program-here"), -1);
}

TEST_F(CalexecTest, SignalsToGoneAndInvalidProcesses) {
  pid_t dead = DeadPid();
  std::string before = LogText();
  // A process that is already gone counts as stopped, so the result is success with or without the
  // group flag.
  EXPECT_EQ(calexec_stoppid(dead, 0, 0), 0);
  EXPECT_EQ(calexec_stoppid(dead, 1, 1), 0);
  EXPECT_EQ(LogText().find("kill error"), before.find("kill error"));  // nothing logged
  EXPECT_EQ(calexec_stopped(dead), 1);
  EXPECT_EQ(calexec_stopped(getpid()), 0);

  // Never the caller's own group (0), all processes (-1 as a group), or a negative id.
  for (pid_t bad : {0, -1, -5}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(calexec_stoppid(bad, 0, 0), -1);
    EXPECT_EQ(calexec_stoppid(bad, 0, 1), -1);
    EXPECT_EQ(calexec_stopped(bad), 1);
  }
  // As a group, pid 1 would become the target -1, which kill() takes as every process. The call is
  // refused with EINVAL instead.
  EXPECT_EQ(calexec_stoppid(1, 0, 1), -1);
  EXPECT_NE(LogText().find("kill error=22 (Invalid argument) for group pid=-(1)."),
            std::string::npos);
}

TEST_F(CalexecTest, OrderlyStopLeavesThePidfileToTheService) {
  Go();
  ovktest::Child* child = Start("keep");
  // A signal sent before the service is ready could end it by default action instead of through
  // its own orderly shutdown.
  ASSERT_TRUE(WaitReady("calsvc_child", child->pid()));
  EXPECT_EQ(calexec_stop("calsvc_child", child->pid(), 10, 0), 0);
  auto status = child->Wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 0);
  EXPECT_TRUE(ovktest::FileExists(Pidfile("calsvc_child")));  // this service keeps it
}

TEST_F(CalexecTest, StubbornServiceIsSignalledAgainThenKilledAndItsPidfileRemoved) {
  // One second between repeated signals keeps the escalation short enough to observe.
  UseConfig("", /*stoptime_next=*/1);
  Go();
  ovktest::Child* child = Start("stubborn");
  ASSERT_TRUE(WaitReady("calsvc_child", child->pid()));
  EXPECT_EQ(calexec_stop("calsvc_child", child->pid(), 1, 0), 0);
  auto status = child->Wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  // SIGTERM at 0 seconds, then every second (stoptime.next) until the time-out of 1
  // was exceeded at 2 seconds; then SIGKILL, which may overtake the last SIGTERM.
  std::string stoponce = "calexec_stoponce: calling calexec_stoppid(), bGroup=PR_TRUE: pid=" +
                         std::to_string(child->pid()) + ".";
  std::string log = LogText();
  size_t signals = 0;
  // Counts every occurrence of the message; p + 1 moves the search past the match just found.
  for (size_t p = log.find(stoponce); p != std::string::npos; p = log.find(stoponce, p + 1)) {
    signals++;
  }
  // Three SIGTERMs, at 0, 1 and 2 seconds, and one SIGKILL.
  EXPECT_EQ(signals, 4u);
  std::string terms = ovktest::ReadFile(File("terms"));
  // The last SIGTERM may lose the race against SIGKILL, so two marks are accepted as well as
  // three.
  EXPECT_TRUE(terms == "TT" || terms == "TTT") << terms;
  // A process ended by SIGKILL cannot clean up, so the stop has to remove the pidfile itself.
  EXPECT_FALSE(ovktest::FileExists(Pidfile("calsvc_child")));
}

TEST_F(CalexecTest, ForcedStopRemovesThePidfile) {
  Go();
  ovktest::Child* child = Start("keep");
  ASSERT_TRUE(WaitReady("calsvc_child", child->pid()));
  // The last argument forces the stop: SIGKILL is used without waiting for the time-out of 10.
  EXPECT_EQ(calexec_stop("calsvc_child", child->pid(), 10, 1), 0);
  auto status = child->Wait(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);
  EXPECT_FALSE(ovktest::FileExists(Pidfile("calsvc_child")));
}

TEST_F(CalexecTest, GroupSignalReachesTheGroupExceptForStore) {
  // The store is signalled as a single process: its group member survives.
  std::string keeper = File("keeperd.pl");
  std::filesystem::copy_file(Prog("calsvc_child"), keeper);
  Go();
  ovktest::Child* store = Start("family", "store", keeper);
  ASSERT_TRUE(WaitReady("store", store->pid()));
  ovktest::Child* other = Start("family");
  ASSERT_TRUE(WaitReady("calsvc_child", other->pid()));

  // Collects the live processes in the leader's process group, without the leader itself.
  auto members = [](pid_t leader) {
    std::vector<pid_t> out;
    calexec_proclist* list = nullptr;
    calexec_getproclist(&list);
    pid_t pid;
    char* name;
    for (int r = calexec_getfirstproc(list, &pid, &name); r == 0;
         r = calexec_getnextproc(list, &pid, &name)) {
      if (pid != leader && getpgid(pid) == leader && Alive(pid)) out.push_back(pid);
    }
    calexec_freeproclist(&list);
    return out;
  };
  std::vector<pid_t> store_members, other_members;
  // The group member may appear only after the service reports ready, so the table is read until
  // it does; the assignment keeps the list that met the condition.
  ASSERT_TRUE(ovktest::WaitUntil([&] { return (store_members = members(store->pid())).size() == 1; }, 5s));
  ASSERT_TRUE(ovktest::WaitUntil([&] { return (other_members = members(other->pid())).size() == 1; }, 5s));

  // Both calls differ only in service and pid, so the service name decides whether the whole group
  // is signalled.
  EXPECT_EQ(calexec_stop_pid("store", store->pid(), 10, 0), 0);
  EXPECT_EQ(calexec_stop_pid("calsvc_child", other->pid(), 10, 0), 0);
  EXPECT_TRUE(ovktest::WaitUntil([&] { return !Alive(other_members[0]); }, 5s));
  EXPECT_TRUE(Alive(store_members[0]));
  // Nothing else ends the surviving member, so the test has to.
  kill(store_members[0], SIGKILL);
}

TEST_F(CalexecTest, RegisteredWorkersAreStoppedWithEscalation) {
  Go();
  ovktest::Child* master = Start("workers");
  ASSERT_TRUE(WaitReady("calsvc_child", master->pid()));
  std::vector<pid_t> workers;
  ASSERT_TRUE(ovktest::WaitUntil([&] { return (workers = Workers("calsvc_child")).size() == 2; }, 5s));
  EXPECT_EQ(calexec_stop_children("calsvc_child", 0, 0), 0);
  for (pid_t w : workers) {
    SCOPED_TRACE(w);
    EXPECT_TRUE(ovktest::WaitUntil([&] { return !Alive(w); }, 5s));
  }
  EXPECT_TRUE(master->running());  // only the workers were signalled
  std::string log = LogText();
  // Looking for the second worker's pid shows that the stop goes on past the first entry.
  EXPECT_NE(log.find("calexec_stop_children: trying to stop children by calling calexec_stoppid(): "
                     "service=calsvc_child pid=" + std::to_string(workers[1]) + "."),
            std::string::npos);
  // A service with no registered workers is not an error.
  EXPECT_EQ(calexec_stop_children("calsvc_child-none", 0, 0), 0);
}

TEST_F(CalexecTest, PidsOfAnotherProgramAreNotSignalled) {
  ovktest::Child other({"/bin/sleep", "30"});
  // Before the exec the child still has the test program's name, and the comparison with the
  // service's program must see "sleep".
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] { return ovktest::ReadFile("/proc/" + std::to_string(other.pid()) + "/comm") == "sleep\n"; },
      5s));
  std::string pid = std::to_string(other.pid());
  // The pidfile names the foreign process both as the service and as its worker, as can happen
  // when a pid has been reused.
  ovktest::WriteFile(Pidfile("calsvc_child"), pid + " ready\n" + pid + " child_process\n");
  // The force flag would mean SIGKILL, so the process surviving shows that its program was checked
  // before any signal. The result is still 0, since the service is not running.
  EXPECT_EQ(calexec_stop("calsvc_child", other.pid(), 1, 1), 0);
  EXPECT_EQ(calexec_stop_pid("http", other.pid(), 1, 1), 0);
  EXPECT_TRUE(other.running());
  EXPECT_FALSE(ovktest::FileExists(Pidfile("calsvc_child")));  // stale, so removed
}

TEST_F(CalexecTest, UserAndGroupSwitchByName) {
  // Each result names the step that failed: 1 for an unknown group, 2 for a refused group change,
  // 3 for an unknown user, 4 for a refused user change. Null skips that step.
  EXPECT_EQ(InChild([] { return calexec_setusergroup(nullptr, "no-such-group-ovk"); }), 1);
  EXPECT_EQ(InChild([] { return calexec_setusergroup("no-such-user-ovk", nullptr); }), 3);
  EXPECT_EQ(InChild([] { return calexec_setusergroup(nullptr, nullptr); }), 0);
  if (geteuid() != 0) {
    EXPECT_EQ(InChild([] { return calexec_setusergroup(nullptr, "root"); }), 2);
    EXPECT_EQ(InChild([] { return calexec_setusergroup("root", nullptr); }), 4);
    return;
  }
  uid_t uid;
  gid_t gid;
  ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
  EXPECT_EQ(InChild([&] {
              if (calexec_setusergroup("ovktest", "ovktest") != 0) return 10;
              gid_t groups[8];
              int n = getgroups(8, groups);
              // A single supplementary group, equal to the new gid, shows that root's own groups
              // were dropped and not carried over to the new user.
              return getuid() == uid && getgid() == gid && n == 1 && groups[0] == gid ? 0 : 11;
            }),
            0);
}

TEST_F(CalexecTest, FixfileGivesTheJoinedPathAway) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives files away";
  uid_t uid;
  gid_t gid;
  ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
  ovktest::WriteFile(File("given"), "x");
  // The pieces are joined without separators up to the closing null, so "/", "giv" and "en" behind
  // the root directory name the file "given".
  calexec_fixfile(uid, gid, root_.c_str(), "/", "giv", "en", nullptr);
  struct stat st;
  ASSERT_EQ(stat(File("given").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid);
  EXPECT_EQ(st.st_gid, gid);
}

TEST_F(CalexecTest, LimitsAreOnlyRaised) {
  EXPECT_EQ(InChild([] {
              struct rlimit before, after, as;
              getrlimit(RLIMIT_NOFILE, &before);
              calexec_setlimits();
              getrlimit(RLIMIT_NOFILE, &after);
              getrlimit(RLIMIT_AS, &as);
              // The hard limit on open files may grow but not shrink, and the soft limit has to
              // stay as it was.
              if (after.rlim_max < before.rlim_max || after.rlim_cur != before.rlim_cur) return 1;
              // Raising a hard limit takes privilege, so an unlimited address space is expected
              // only when running as root.
              if (geteuid() == 0 && (as.rlim_cur != RLIM_INFINITY || as.rlim_max != RLIM_INFINITY)) {
                return 2;
              }
              return 0;
            }),
            0);
}

}  // namespace
