// Whole-file locks between real processes, in a lock environment of the test's own.
// Every process that locks is a child: the lock environment is per process and lives
// in the lock directory that is current when the process first locks.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lock.h"
#include "lock_test_util.h"
#include "torvo.h"

namespace {

using locktest::Pipe;
using locktest::Reap;
using locktest::RunChild;
using locktest::Spawn;

// Each test gets its own instance, so its lock directory is not shared with another test. The
// Instance constructor makes its configuration cache the default one, and children inherit that
// through fork. Children report through their exit code, because an EXPECT that failed in a child
// would not reach the parent's result.
class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    target_ = inst_.file("target");
    ovktest::WriteFile(target_, "data\n");
  }
  // The path is looked up at each call: after a rename this opens the new file, while descriptors
  // opened before it still refer to the old one.
  int OpenTarget() const { return open(target_.c_str(), O_RDWR); }

  locktest::Instance inst_;
  std::string target_;
};

// Codes children report.
enum : int { kOk = 0, kOpenFailed = 10, kLockFailed, kWrongErrno, kUnexpected };

TEST_F(FileLockTest, SecondProcessWaitsForTheFirst) {
  // The pipes must exist before the forks, so that parent and children share them. There is one
  // for each direction in use, so nobody reads back its own byte.
  Pipe to_holder, from_holder, from_waiter;
  pid_t holder = Spawn([&] {
    int fd = OpenTarget();
    if (fd < 0) return int(kOpenFailed);
    if (lock_blocking(fd) != 0) return int(kLockFailed);
    // Sent once the lock is held. The parent starts the waiter after this byte, so the waiter
    // cannot win the lock first.
    from_holder.Send('L');
    to_holder.Receive();  // until the parent says "release"
    // Sent before the unlock, so 'U' means that the release is about to happen. The waiter's 'B'
    // is what proves the release.
    from_holder.Send('U');
    // On success lock_unlock returns the descriptor it was given, not 0.
    return lock_unlock(fd) == fd ? int(kOk) : int(kUnexpected);
  });
  ASSERT_EQ(from_holder.Receive(), 'L');

  pid_t waiter = Spawn([&] {
    int fd = OpenTarget();
    if (fd < 0) return int(kOpenFailed);
    // The attempt that does not wait comes first: it proves that the two processes conflict before
    // the blocking call starts to wait.
    if (lock_nonblocking(fd) != -1) return int(kUnexpected);
    if (errno != EAGAIN) return int(kWrongErrno);
    from_waiter.Send('N');
    if (lock_blocking(fd) != 0) return int(kLockFailed);
    from_waiter.Send('B');
    lock_unlock(fd);
    return int(kOk);
  });
  ASSERT_EQ(from_waiter.Receive(), 'N') << "lock_nonblocking did not fail with EAGAIN";
  // The waiter must still be blocked while the holder holds the lock.
  EXPECT_FALSE(from_waiter.Ready(300));
  to_holder.Send('R');
  // 'U' and 'B' come through separate pipes, so the order of these two reads does not depend on
  // which child runs first.
  EXPECT_EQ(from_holder.Receive(), 'U');
  EXPECT_EQ(from_waiter.Receive(), 'B');
  EXPECT_EQ(Reap(holder), kOk);
  EXPECT_EQ(Reap(waiter), kOk);
}

// Processes that open the lock environment at the same moment and then increment a
// counter under the file lock: a failed start or a lock that does not exclude shows.
TEST_F(FileLockTest, ConcurrentFirstUseSharesOneEnvironment) {
  // Replaces the text from SetUp, since the children read the file as a number.
  ovktest::WriteFile(target_, "0");
  constexpr int kProcs = 6, kRounds = 100;
  Pipe start;
  std::vector<pid_t> kids;
  for (int i = 0; i < kProcs; ++i) {
    kids.push_back(Spawn([&] {
      // One pipe serves as the gate for all children: each takes one byte, and the parent sends as
      // many bytes as there are children, after the last fork.
      start.Receive();
      int fd = OpenTarget();
      if (fd < 0) return int(kOpenFailed);
      for (int r = 0; r < kRounds; ++r) {
        if (lock_blocking(fd) != 0) return int(kLockFailed);
        // Zero filled and read one byte short, so atoi finds a terminated string.
        char buf[32] = {};
        if (pread(fd, buf, sizeof buf - 1, 0) < 0) return int(kUnexpected);
        std::string next = std::to_string(std::atoi(buf) + 1);
        // No truncation is needed because the number never gets shorter: "100" written at offset 0
        // covers "99" completely.
        if (pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size())) {
          return int(kUnexpected);
        }
        if (lock_unlock(fd) != fd) return int(kUnexpected);
      }
      return int(kOk);
    }));
  }
  for (int i = 0; i < kProcs; ++i) start.Send('G');
  for (pid_t k : kids) EXPECT_EQ(Reap(k), kOk);
  // 6 processes times 100 rounds gives "600". Two processes that read the same value would write
  // the same successor, and the total would come out lower.
  EXPECT_EQ(ovktest::ReadFile(target_), std::to_string(kProcs * kRounds));
}

// The lock belongs to the descriptor, not to the process. POSIX record locks alone would not pass
// here, since those of one process do not conflict with each other.
TEST_F(FileLockTest, TwoDescriptorsOfOneFileExcludeEachOther) {
  EXPECT_EQ(RunChild([&] {
              int a = OpenTarget(), b = OpenTarget();
              if (a < 0 || b < 0) return int(kOpenFailed);
              if (lock_nonblocking(a) != 0) return int(kLockFailed);
              // errno is looked at only after the call has returned -1; on success its value means
              // nothing.
              if (lock_nonblocking(b) != -1 || errno != EAGAIN) return int(kUnexpected);
              lock_unlock(a);
              // The same call that was refused now succeeds, so the refusal came from the lock on
              // a.
              if (lock_nonblocking(b) != 0) return int(kLockFailed);
              lock_unlock(b);
              return int(kOk);
            }),
            kOk);
}

TEST_F(FileLockTest, DescriptorBeyondTheLimitIsEBADF) {
  EXPECT_EQ(RunChild([&] {
              struct rlimit rl;
              // Read before setmaxfd lowers the limit, because the hard limit is needed further
              // down to raise it again.
              getrlimit(RLIMIT_NOFILE, &rl);
              // The table takes its size from the limit when the environment opens:
              // open it under a low limit, then raise the limit and lock above it.
              if (setmaxfd(64) != 0) return int(kUnexpected);
              int fd = OpenTarget();
              if (fd < 0) return int(kOpenFailed);
              // The first lock opens the environment, so it has to happen while the limit is still
              // 64.
              if (lock_blocking(fd) != 0) return int(kLockFailed);
              lock_unlock(fd);
              // Raises the limit to at most 512: a hard limit of 4096 gives 512, one of 256 gives
              // 256. It must end above 100, or the dup2 below could not succeed.
              if (setmaxfd(static_cast<int>(rl.rlim_max > 512 ? 512 : rl.rlim_max)) != 0 ||
                  getmaxfd() <= 100) {
                return int(kUnexpected);
              }
              // Descriptor 100 is really open and names a lockable file, so EBADF below comes from
              // the size of the table and not from a closed descriptor.
              if (dup2(fd, 100) != 100) return int(kOpenFailed);
              if (lock_blocking(100) != -1 || errno != EBADF) return int(kWrongErrno);
              if (lock_nonblocking(100) != -1 || errno != EBADF) return int(kWrongErrno);
              if (lock_blocking(-1) != -1 || errno != EBADF) return int(kWrongErrno);
              return int(kOk);
            }),
            kOk);
}

TEST_F(FileLockTest, DoubleLockOfOneDescriptorFails) {
  EXPECT_EQ(RunChild([&] {
              int fd = OpenTarget();
              if (lock_blocking(fd) != 0) return int(kLockFailed);
              // The second attempt is the one that does not wait: a blocking call that missed the
              // double lock could wait for its own process forever.
              if (lock_nonblocking(fd) != -1) return int(kUnexpected);
              if (lock_unlock(fd) != fd) return int(kUnexpected);
              // Unlocking what is not locked is harmless.
              if (lock_unlock(fd) != fd) return int(kUnexpected);
              return int(kOk);
            }),
            kOk);
}

TEST_F(FileLockTest, ReopenFollowsARenameAndLocksTheNewFile) {
  Pipe to_child, from_child;
  std::string replacement = inst_.file("target.new");
  pid_t child = Spawn([&] {
    int fd = OpenTarget();
    if (fd < 0) return int(kOpenFailed);
    // The parent renames only after this byte, so fd is sure to refer to the old file.
    from_child.Send('O');
    to_child.Receive();  // the parent renames a new file over the path
    struct stat st;
    // Must still read "none" afterwards: lock_reopen names a step only when that step failed.
    const char* action = "none";
    // The result is the descriptor that holds the lock, and it is the one to unlock. It need not
    // be the number that was passed in.
    int locked = lock_reopen(fd, target_.c_str(), &st, &action);
    if (locked < 0) return int(kLockFailed);
    struct stat named;
    // st is filled by lock_reopen. The same inode as the path has now means that the rename was
    // followed and the lock is not on the replaced file.
    if (stat(target_.c_str(), &named) != 0 || named.st_ino != st.st_ino) return int(kUnexpected);
    if (std::strcmp(action, "none") != 0) return int(kUnexpected);
    from_child.Send('L');
    // Keeps the lock until the parent has probed the new file from another process.
    to_child.Receive();
    lock_unlock(locked);
    return int(kOk);
  });
  ASSERT_EQ(from_child.Receive(), 'O');
  ovktest::WriteFile(replacement, "new\n");
  ASSERT_EQ(rename(replacement.c_str(), target_.c_str()), 0);
  to_child.Send('G');
  ASSERT_EQ(from_child.Receive(), 'L');
  // The new file is the one locked.
  EXPECT_EQ(RunChild([&] {
              // Opened after the rename, so this is the new file, and EAGAIN shows that the
              // child's lock is on it.
              int fd = OpenTarget();
              if (lock_nonblocking(fd) != -1) return int(kUnexpected);
              return errno == EAGAIN ? int(kOk) : int(kWrongErrno);
            }),
            kOk);
  to_child.Send('R');
  EXPECT_EQ(Reap(child), kOk);
}

TEST_F(FileLockTest, ReopenReportsTheFailedStep) {
  EXPECT_EQ(RunChild([&] {
              int fd = OpenTarget();
              // fd stays usable after the unlink, so locking works and the lookup of the path is
              // the step that fails.
              unlink(target_.c_str());
              const char* action = nullptr;
              if (lock_reopen(fd, target_.c_str(), nullptr, &action) != -1) return int(kUnexpected);
              // 20 to 22 lie outside the enum, whose values are 0 and 10 to 13, so the exit code
              // alone tells which check failed.
              if (action == nullptr || std::strcmp(action, "stating") != 0) return 20;
              // errno still has to be that of the failed lookup, although the lock was released
              // after it.
              if (errno != ENOENT) return int(kWrongErrno);
              // The failed step left no lock behind.
              if (lock_nonblocking(fd) != 0) return int(kLockFailed);
              lock_unlock(fd);
              action = nullptr;
              // The path is missing here too, so "locking" also shows that the lock is taken
              // before the path is looked at.
              if (lock_reopen(999999, target_.c_str(), nullptr, &action) != -1) return 21;
              if (action == nullptr || std::strcmp(action, "locking") != 0) return 22;
              return int(kOk);
            }),
            kOk);
}

TEST_F(FileLockTest, SearchlockNamesDescriptorAndProcess) {
  std::string out = inst_.file("stderr");
  EXPECT_EQ(RunChild([&] {
              int err = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
              // searchlock reports on stderr; with descriptor 2 on the file, the parent can read
              // the report after the child has ended.
              dup2(err, 2);
              int fd = OpenTarget();
              if (lock_blocking(fd) != 0) return int(kLockFailed);
              // The parent cannot know these two numbers, so the child writes them as the first
              // line for sscanf to read back.
              std::fprintf(stderr, "fd=%d pid=%d\n", fd, static_cast<int>(getpid()));
              // The id of the lock is not known here, so a whole range is asked for. At least one
              // id must be found and at least one must give "Not found".
              for (int id = 0; id < 64; ++id) searchlock(id);
              // Spawn ends the child with _exit, which does not flush stdio.
              std::fflush(stderr);
              return int(kOk);
            }),
            kOk);
  std::string text = ovktest::ReadFile(out);
  int fd = -1, pid = -1;
  ASSERT_EQ(std::sscanf(text.c_str(), "fd=%d pid=%d", &fd, &pid), 2);
  // With fd 5 and pid 4321 this is " fd 5 pid 4321 thread "; the thread's value is left open.
  std::string want = " fd " + std::to_string(fd) + " pid " + std::to_string(pid) + " thread ";
  EXPECT_NE(text.find("found locker "), std::string::npos) << text;
  EXPECT_NE(text.find(want), std::string::npos) << text;
  EXPECT_NE(text.find("Not found\n"), std::string::npos) << text;
}

TEST_F(FileLockTest, LockDirectoryIsCreatedOwnerOnly) {
  EXPECT_EQ(RunChild([&] {
              int fd = OpenTarget();
              // Instance only names the directory; the first lock has to create it.
              return lock_blocking(fd) == 0 ? int(kOk) : int(kLockFailed);
            }),
            kOk);
  struct stat st;
  ASSERT_EQ(stat(inst_.lockdir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileLockTest, LockDirectoryDefaultsBelowTheInstance) {
  // A cache without local.instance.lockdir.path, unlike that of the fixture, so the path must be
  // derived from the instance directory.
  config_cache* cache = config_newcache();
  locktest::SetOption(cache, "local.instancedir", inst_.path());
  config_setdefaultcache(cache);
  char* dir = lock_directory();
  EXPECT_EQ(std::string(dir), inst_.path() + "/lock");
  // The string is allocated for the caller, who frees it.
  std::free(dir);
  config_freecache(cache);
}

TEST_F(FileLockTest, UnusableLockEnvironmentEndsTheProcess) {
  // The parent directory "missing" does not exist, so the lock directory cannot be made. The
  // option is set before the fork, and the child inherits it.
  locktest::SetOption(inst_.cache(), "local.instance.lockdir.path", inst_.file("missing/lock"));
  std::string out = inst_.file("stderr");
  EXPECT_EQ(RunChild([&] {
              int err = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
              dup2(err, 2);
              int fd = OpenTarget();
              lock_blocking(fd);
              // Reached only if lock_blocking returns. That gives 13, which differs from the exit
              // code 1 expected of the failed start.
              return int(kUnexpected);
            }),
            1);
  EXPECT_NE(ovktest::ReadFile(out).find("cannot open locking subsystem: "), std::string::npos)
      << ovktest::ReadFile(out);
}

TEST_F(FileLockTest, RecoverRemovesMutexFilesOnly) {
  ASSERT_EQ(mkdir(inst_.lockdir().c_str(), 0700), 0);
  // Mutex files, a side file, a file of the lock environment and an unrelated one. Despite the
  // test's name the environment file has to go as well; only keep.txt stays.
  for (const char* name : {"gm_a", "gm_qzlog_mutex_x", "gm_b.lock", "__db_lock.share", "keep.txt"}) {
    ovktest::WriteFile(inst_.lockdir() + "/" + name, "x");
  }
  // The argument comes back as the result, here 7.
  EXPECT_EQ(lock_recover(7), 7);
  std::set<std::string> left;
  DIR* d = opendir(inst_.lockdir().c_str());
  ASSERT_NE(d, nullptr);
  while (struct dirent* de = readdir(d)) {
    if (de->d_name[0] != '.') left.insert(de->d_name);
  }
  closedir(d);
  EXPECT_EQ(left, std::set<std::string>{"keep.txt"});
}

TEST_F(FileLockTest, DatabaseMutexHoldsAndReleases) {
  EXPECT_EQ(RunChild([&] {
              db_globalmutex* m = db_globalmutex_open("dbm");
              if (m == nullptr) return int(kOpenFailed);
              // The mutex is free at this point, and the try form still returns -1: for this kind
              // of mutex hold is the way to take it.
              if (db_globalmutex_try(m) != -1) return int(kUnexpected);
              if (db_globalmutex_hold(m) != 0) return int(kLockFailed);
              if (db_globalmutex_release(m) != 0) return int(kUnexpected);
              // Taken again so that the close below finds it held.
              if (db_globalmutex_hold(m) != 0) return int(kLockFailed);
              db_globalmutex_close(m);  // releases what it holds
              db_globalmutex* again = db_globalmutex_open("dbm");
              // Would not get the mutex if closing the first handle had left it held.
              if (again == nullptr || db_globalmutex_hold(again) != 0) return int(kLockFailed);
              db_globalmutex_close(again);
              return int(kOk);
            }),
            kOk);
}

}  // namespace
