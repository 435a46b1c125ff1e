// Processes: descriptor maps, exit codes, the child reaper and forking.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "torvo.h"

namespace {

using namespace std::chrono_literals;

// Starts real children through process_new, forkprocess and detachprocess and checks the status
// that process_wait or waitpid gives for them. A descriptor is recognised by its device and inode,
// which the probe program writes to a report file in the same form as Identity, so the two texts
// compare directly. The tests first place descriptors at fixed low numbers, then pass a map whose
// index is the child's number and whose value is the parent's, ended by -1. Where the status
// matters SIGCHLD must be blocked before the child exists, because a child can be collected only
// once.
const std::string kProbe = OVK_TEST_PROGDIR "/fd_probe";

// Duplicates of a descriptor share device and inode, so the text stays the same when High or FdAt
// moves the file to another number.
std::string Identity(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "closed";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// Keeps SIGCHLD pending while alive, so the reaper cannot collect a child before
// process_wait does.
class HoldChildSignal {
 public:
  HoldChildSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGCHLD);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~HoldChildSignal() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

// Moves a descriptor to a high number, out of the way of the numbers the tests place.
int High(int fd) {
  // Takes the lowest free number from 200 up, clear of the copies FdAt saves from 100 up. If fd is
  // -1 from a failed open, the result is -1 too, which a caller can still test.
  int high = fcntl(fd, F_DUPFD_CLOEXEC, 200);
  close(fd);
  return high;
}

// Places a descriptor at a chosen number for the test and puts back what was there.
class FdAt {
 public:
  FdAt(int source, int at) : at_(at) {
    // When nothing is open at this number the call fails and saved_ is -1, which tells the
    // destructor to close the number instead of restoring it. The saved copy is close-on-exec, so
    // it does not survive into an executed program.
    saved_ = fcntl(at, F_DUPFD_CLOEXEC, 100);
    EXPECT_EQ(dup2(source, at), at);
  }
  ~FdAt() {
    if (saved_ >= 0) {
      dup2(saved_, at_);
      close(saved_);
    } else {
      close(at_);
    }
  }

 private:
  int at_;
  int saved_;
};

class ProcessTest : public ::testing::Test {
 protected:
  ovktest::TempDir dir_{"torvo-proc"};
  std::string report_ = dir_.file("report");

  // The result points into the strings of words, so words must outlive it and stay unmodified
  // until process_new has run. The null entry ends the list.
  std::vector<char*> Argv(std::vector<std::string>& words) {
    std::vector<char*> v;
    for (auto& w : words) v.push_back(w.data());
    v.push_back(nullptr);
    return v;
  }
};

TEST_F(ProcessTest, MapMovesDescriptorToZeroAndClosesIt) {
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(write(in[1], "hello", 5), 5);
  // With the write end closed, the probe reads the five buffered bytes and then end of file; an
  // open write end would keep it waiting.
  close(in[1]);
  in[0] = High(in[0]);
  std::string pipe_id = Identity(in[0]);
  HoldChildSignal hold;
  int code = -2;
  {
    FdAt five(in[0], 5);
    close(in[0]);
    std::vector<std::string> words = {kProbe, report_, "0", "5"};
    auto argv = Argv(words);
    // Slot 0 takes the parent's 5, slots 1 and 2 keep their own. Number 5 is no slot of the map,
    // so the child must find it closed.
    const int map[] = {5, 1, 2, -1};
    pid_t pid = 0;
    ASSERT_EQ(process_new(argv.data(), map, &pid), 0);
    ASSERT_GT(pid, 0);
    code = process_wait(pid);
  }
  EXPECT_EQ(code, 9);
  EXPECT_EQ(ovktest::ReadFile(report_), "hello\n0 " + pipe_id + "\n5 closed\n");
}

TEST_F(ProcessTest, MapWhoseSourceIsAnotherSlotPlacesTheOriginal) {
  // Slot 2 takes a file while slot 3 takes the parent's descriptor 2: applying the map
  // one slot at a time would give slot 3 the file as well.
  int nul = High(open("/dev/null", O_RDONLY));
  ASSERT_GE(nul, 0);
  std::string file = dir_.file("slot2");
  ovktest::WriteFile(file, "x");
  int f = High(open(file.c_str(), O_RDONLY));
  ASSERT_GE(f, 0);
  // Both identities are taken before the descriptors are placed, as the reference for what slots 3
  // and 2 must hold in the child.
  std::string stderr_id = Identity(2), file_id = Identity(f);
  HoldChildSignal hold;
  int code = -2;
  {
    FdAt five(nul, 5), six(f, 6);
    close(nul);
    close(f);
    std::vector<std::string> words = {kProbe, report_, "2", "3", "5", "6"};
    auto argv = Argv(words);
    // Read by slot: 0 takes 5 (/dev/null), 1 takes 1, 2 takes 6 (the file) and 3 takes 2 (the
    // parent's stderr). Standard input is empty, so the report starts with a bare newline.
    const int map[] = {5, 1, 6, 2, -1};
    pid_t pid = 0;
    ASSERT_EQ(process_new(argv.data(), map, &pid), 0);
    code = process_wait(pid);
  }
  EXPECT_EQ(code, 9);
  EXPECT_EQ(ovktest::ReadFile(report_),
            "\n2 " + file_id + "\n3 " + stderr_id + "\n5 closed\n6 closed\n");
}

TEST_F(ProcessTest, WaitReportsExitCodeOrMinusOne) {
  HoldChildSignal hold;
  int nul = High(open("/dev/null", O_RDONLY));
  ASSERT_GE(nul, 0);
  // The probe copies its standard input until end of file, so /dev/null at 0 lets it finish at
  // once whatever the test itself was started with.
  FdAt zero(nul, 0);
  close(nul);
  const int map[] = {0, 1, 2, -1};
  {
    SCOPED_TRACE("exit status");
    std::vector<std::string> words = {kProbe, report_};
    auto argv = Argv(words);
    pid_t pid = 0;
    ASSERT_EQ(process_new(argv.data(), map, &pid), 0);
    EXPECT_EQ(process_wait(pid), 9);
  }
  {
    SCOPED_TRACE("program that cannot be executed");
    std::vector<std::string> words = {dir_.file("no-such-program")};
    auto argv = Argv(words);
    pid_t pid = 0;
    // process_new succeeds although the program does not exist; the failure shows only later, as
    // exit status 255.
    ASSERT_EQ(process_new(argv.data(), nullptr, &pid), 0);
    EXPECT_EQ(process_wait(pid), 255);
  }
  {
    SCOPED_TRACE("ended by a signal");
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    in[0] = High(in[0]);
    FdAt five(in[0], 5);
    close(in[0]);
    std::vector<std::string> words = {kProbe, report_};
    auto argv = Argv(words);
    // The test holds in[1] open and writes nothing, so the probe blocks in its read and cannot
    // exit by itself before SIGKILL arrives.
    const int blocking[] = {5, 1, 2, -1};
    pid_t pid = 0;
    ASSERT_EQ(process_new(argv.data(), blocking, &pid), 0);
    kill(pid, SIGKILL);
    EXPECT_EQ(process_wait(pid), -1);
    close(in[1]);
  }
  // A process is not its own child, so there is nothing to wait for.
  EXPECT_EQ(process_wait(getpid()), -1);
}

// SIGCHLD is deliberately not held here: the reaper has to win, and process_wait then finds no
// child left.
TEST_F(ProcessTest, WaitOnChildCollectedByReaperReturnsMinusOne) {
  std::vector<std::string> words = {dir_.file("no-such-program")};
  auto argv = Argv(words);
  pid_t pid = 0;
  ASSERT_EQ(process_new(argv.data(), nullptr, &pid), 0);
  // A zombie still answers kill(pid, 0); a reaped child does not.
  ASSERT_TRUE(ovktest::WaitUntil([&] { return kill(pid, 0) != 0 && errno == ESRCH; }, 5s))
      << "the reaper did not collect the child";
  EXPECT_EQ(process_wait(pid), -1);
}

TEST_F(ProcessTest, ForkedChildIgnoresSigpipe) {
  HoldChildSignal hold;
  pid_t pid = forkprocess();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    struct sigaction sa;
    sigaction(SIGPIPE, nullptr, &sa);
    // _exit leaves without running the test framework's remaining code in the copied process. The
    // result travels back as the exit status.
    _exit(sa.sa_handler == SIG_IGN ? 0 : 1);
  }
  EXPECT_EQ(process_wait(pid), 0);
  EXPECT_EQ(process_id(), getpid());
}

TEST_F(ProcessTest, DetachEndsParentWithZeroAndChildGoesOn) {
  HoldChildSignal hold;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // detachprocess ends its caller, so it runs in a forked middle process. The detached grandchild
  // is not a child of the test and can report only through the pipe.
  pid_t middle = fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    close(p[0]);
    int r = detachprocess();
    // Only the detached child gets here.
    pid_t me = getpid();
    char msg[64];
    int n = snprintf(msg, sizeof msg, "%d %d", r, static_cast<int>(me));
    if (write(p[1], msg, static_cast<size_t>(n)) != n) _exit(3);
    _exit(0);
  }
  // The read loop below ends when the last write end closes, so the test must give up its own
  // copy; then the detached child's exit ends the loop.
  close(p[1]);
  int status = 0;
  ASSERT_EQ(waitpid(middle, &status, 0), middle);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  char buf[64] = {};
  std::string got;
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  close(p[0]);
  // The message is "<result> <pid>": "0 4711" passes the prefix check and substr(2) yields 4711,
  // which must differ from the middle process.
  ASSERT_EQ(got.rfind("0 ", 0), 0u) << got;
  EXPECT_NE(std::stoi(got.substr(2)), middle);
}

}  // namespace
