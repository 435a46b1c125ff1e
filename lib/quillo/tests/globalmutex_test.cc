// Named global mutexes between real processes, in the test's own lock directory.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lock.h"
#include "lock_test_util.h"

namespace {

using locktest::Pipe;
using locktest::Reap;
using locktest::RunChild;
using locktest::Spawn;

// Unlike the file lock tests, the parent takes mutexes itself here. A fresh instance for each test
// keeps equal names in different tests apart.
class GlobalMutexTest : public ::testing::Test {
 protected:
  locktest::Instance inst_;
};

TEST_F(GlobalMutexTest, ExcludesAnotherProcess) {
  globalmutex_handle* mine = globalmutex_open("shared");
  ASSERT_NE(mine, nullptr);
  Pipe to_child, from_child;
  pid_t child = Spawn([&] {
    // The child opens the name itself and does not use the inherited handle, so what excludes is
    // the mutex behind the name.
    globalmutex_handle* h = globalmutex_open("shared");
    if (h == nullptr || globalmutex_hold(h) != 0) return 10;
    from_child.Send('H');
    to_child.Receive();
    int rc = globalmutex_release(h);
    // Sent after the release, unlike a byte sent before it, so the parent's hold finds the mutex
    // free.
    from_child.Send('R');
    globalmutex_close(h);
    return rc == 0 ? 0 : 11;
  });
  ASSERT_EQ(from_child.Receive(), 'H');
  // Asked between 'H' and 'G', while the child is sure to hold the mutex; the call must return
  // without waiting.
  EXPECT_EQ(globalmutex_try(mine), -1);
  to_child.Send('G');
  EXPECT_EQ(from_child.Receive(), 'R');
  EXPECT_EQ(globalmutex_hold(mine), 0);
  EXPECT_EQ(globalmutex_release(mine), 0);
  EXPECT_EQ(globalmutex_try(mine), 0);
  EXPECT_EQ(globalmutex_release(mine), 0);
  EXPECT_EQ(Reap(child), 0);
  globalmutex_close(mine);
}

TEST_F(GlobalMutexTest, FileNameAndModes) {
  // Slash and backslash both become underscores behind the prefix "gm_", so "a/b\c" ends as
  // "a_b_c" and the name cannot lead into another directory.
  globalmutex_handle* h = globalmutex_open("qzlog_mutex_a/b\\c");
  ASSERT_NE(h, nullptr);
  // Closing leaves the file in place; the checks below look at it afterwards.
  globalmutex_close(h);
  struct stat st;
  ASSERT_EQ(stat((inst_.lockdir() + "/gm_qzlog_mutex_a_b_c").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GE(st.st_size, 40);
  // The side file used while setting the mutex up is gone.
  EXPECT_FALSE(ovktest::FileExists(inst_.lockdir() + "/gm_qzlog_mutex_a_b_c.lock"));
  ASSERT_EQ(stat(inst_.lockdir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The mutex file is sized and written: through a planted link that would change the
// file the link names.
TEST_F(GlobalMutexTest, MutexFilesAreNeverOpenedThroughALink) {
  // Made by hand, because the links must be there before the first open.
  ASSERT_EQ(mkdir(inst_.lockdir().c_str(), 0700), 0);
  const std::string victim = inst_.file("victim");
  ovktest::WriteFile(victim, "keep\n");
  // The first link stands where the mutex file of "linked" goes, the second where the side file of
  // "side" goes, so both opens are covered.
  for (const char* name : {"gm_linked", "gm_side.lock"}) {
    ASSERT_EQ(symlink(victim.c_str(), (inst_.lockdir() + "/" + name).c_str()), 0);
  }
  EXPECT_EQ(globalmutex_open("linked"), nullptr);
  // ELOOP is what open gives for a symbolic link under O_NOFOLLOW.
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(globalmutex_open("side"), nullptr);
  EXPECT_EQ(ovktest::ReadFile(victim), "keep\n");
}

TEST_F(GlobalMutexTest, LockDirectoryWritableByOthersIsRefused) {
  ASSERT_EQ(mkdir(inst_.lockdir().c_str(), 0700), 0);
  // The sticky bit in 01777 stops others from removing files, but not from adding their own, so it
  // makes no difference to the refusal.
  for (mode_t mode : {0777, 01777}) {
    SCOPED_TRACE(mode);
    // chmod sets the exact mode; a mode given to mkdir is cut by the umask.
    ASSERT_EQ(chmod(inst_.lockdir().c_str(), mode), 0);
    EXPECT_EQ(globalmutex_open("open"), nullptr);
    EXPECT_EQ(errno, EACCES);
    // The directory is judged before a file is created in it.
    EXPECT_FALSE(ovktest::FileExists(inst_.lockdir() + "/gm_open"));
  }
}

TEST_F(GlobalMutexTest, MutexOfAKilledOwnerIsRecovered) {
  struct Row {
    const char* name;
    // The two ways to take a mutex, each of which has to cope with a dead owner by itself.
    int (*take)(globalmutex_handle*);
  };
  const Row rows[] = {{"hold", globalmutex_hold}, {"try", globalmutex_try}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A name for each row, so the second row does not meet the mutex that the first has already
    // recovered.
    std::string name = std::string("orphan_") + row.name;
    Pipe from_child;
    pid_t child = Spawn([&] {
      globalmutex_handle* h = globalmutex_open(name.c_str());
      if (h == nullptr || globalmutex_hold(h) != 0) return 10;
      from_child.Send('H');
      // The child holds the mutex until SIGKILL, which gives it no chance to release.
      pause();
      return 0;
    });
    ASSERT_EQ(from_child.Receive(), 'H');
    kill(child, SIGKILL);
    // Waits until the child is really dead; before that the mutex still has a living owner. The
    // result is 255 for a signal and is not needed.
    Reap(child);

    globalmutex_handle* h = globalmutex_open(name.c_str());
    ASSERT_NE(h, nullptr);
    // The caller sees plain success and is not told that the previous owner died.
    EXPECT_EQ(row.take(h), 0);
    EXPECT_EQ(globalmutex_release(h), 0);
    // Consistent again: another process can take it in turn.
    EXPECT_EQ(RunChild([&] {
                globalmutex_handle* m = globalmutex_open(name.c_str());
                return m != nullptr && globalmutex_try(m) == 0 && globalmutex_release(m) == 0
                           ? 0
                           : 1;
              }),
              0);
    globalmutex_close(h);
  }
}

// Processes that open one new mutex at the same moment and then increment a counter
// file under it: a mutex set up twice, or not excluding, loses increments.
TEST_F(GlobalMutexTest, ConcurrentOpenersShareOneMutex) {
  std::string counter = inst_.file("counter");
  ovktest::WriteFile(counter, "0");
  constexpr int kProcs = 6, kRounds = 200;
  Pipe start;
  std::vector<pid_t> kids;
  for (int i = 0; i < kProcs; ++i) {
    kids.push_back(Spawn([&] {
      // The gate comes before the open, so that the processes also race to create the mutex.
      start.Receive();
      globalmutex_handle* h = globalmutex_open("counter");
      if (h == nullptr) return 10;
      for (int r = 0; r < kRounds; ++r) {
        if (globalmutex_hold(h) != 0) return 11;
        int fd = open(counter.c_str(), O_RDWR);
        char buf[32] = {};
        if (pread(fd, buf, sizeof buf - 1, 0) < 0) return 12;
        std::string next = std::to_string(std::atoi(buf) + 1);
        if (pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size())) return 13;
        // Closed before the release in each round; otherwise every process would collect 200
        // descriptors.
        close(fd);
        if (globalmutex_release(h) != 0) return 14;
      }
      globalmutex_close(h);
      return 0;
    }));
  }
  for (int i = 0; i < kProcs; ++i) start.Send('G');
  for (pid_t k : kids) EXPECT_EQ(Reap(k), 0);
  // 6 processes times 200 rounds gives "1200".
  EXPECT_EQ(ovktest::ReadFile(counter), std::to_string(kProcs * kRounds));
}

TEST_F(GlobalMutexTest, OnlyTheOwningThreadReleases) {
  globalmutex_handle* h = globalmutex_open("owned");
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(globalmutex_hold(h), 0);
  int rc = 0, err = 0;
  std::thread other([&] {
    rc = globalmutex_release(h);
    // errno belongs to the thread, so it is copied here; the main thread would read its own.
    err = errno;
  });
  other.join();
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(err, EPERM);
  // The refused release changed nothing: the mutex still belongs to this thread.
  EXPECT_EQ(globalmutex_release(h), 0);
  globalmutex_close(h);
}

TEST_F(GlobalMutexTest, RecoveryReplacesAStuckMutex) {
  Pipe from_child;
  // A holder that stays alive: its mutex is stuck for everyone else.
  pid_t child = Spawn([&] {
    globalmutex_handle* h = globalmutex_open("stuck");
    if (h == nullptr || globalmutex_hold(h) != 0) return 10;
    from_child.Send('H');
    pause();
    return 0;
  });
  ASSERT_EQ(from_child.Receive(), 'H');
  globalmutex_handle* old = globalmutex_open("stuck");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(globalmutex_try(old), -1);
  globalmutex_close(old);
  // Removes the file but not the child's hold. The child keeps the old mutex, while the next open
  // of the name makes a new one that is free.
  lock_recover(0);
  EXPECT_FALSE(ovktest::FileExists(inst_.lockdir() + "/gm_stuck"));
  globalmutex_handle* fresh = globalmutex_open("stuck");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(globalmutex_try(fresh), 0);
  EXPECT_EQ(globalmutex_release(fresh), 0);
  globalmutex_close(fresh);
  // The child sleeps in pause and would not end by itself, so Reap would wait forever without the
  // kill.
  kill(child, SIGKILL);
  Reap(child);
}

// A null name or handle gives the ordinary failure result, and closing null does nothing.
TEST_F(GlobalMutexTest, NullArguments) {
  EXPECT_EQ(globalmutex_open(nullptr), nullptr);
  EXPECT_EQ(globalmutex_hold(nullptr), -1);
  EXPECT_EQ(globalmutex_try(nullptr), -1);
  EXPECT_EQ(globalmutex_release(nullptr), -1);
  globalmutex_close(nullptr);
}

}  // namespace
