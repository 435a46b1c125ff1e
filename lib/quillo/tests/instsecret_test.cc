// Secrets of the instance in the lock directory, and the keyed hash against the
// reference vectors of SipHash-2-4.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "instsecret.h"
#include "lock.h"
#include "lock_test_util.h"

namespace {

TEST(InstSecret, SipHashGivesTheReferenceValues) {
  unsigned char key[INSTSECRET_BYTES];
  unsigned char data[15];
  // The reference vectors use the key bytes 0, 1, 2 up to 15 and message bytes that count up from
  // 0 in the same way.
  for (int i = 0; i < 16; i++) key[i] = static_cast<unsigned char>(i);
  for (int i = 0; i < 15; i++) data[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(instsecret_siphash(key, data, 0), 0x726fdb47dd0e0e31ULL);
  // Length 0 has no message block at all. Length 15 is one full block of 8 bytes and a rest of 7,
  // the longest rest there is.
  EXPECT_EQ(instsecret_siphash(key, data, 15), 0xa129ca6149be45e5ULL);
}

TEST(InstSecret, OneSecretPerNameMadeOnceOwnerOnly) {
  locktest::Instance inst;
  unsigned char a[INSTSECRET_BYTES], b[INSTSECRET_BYTES], c[INSTSECRET_BYTES];
  ASSERT_EQ(instsecret_get("first_key", a), 0);
  ASSERT_EQ(instsecret_get("first_key", b), 0);
  EXPECT_EQ(memcmp(a, b, sizeof a), 0) << "read back, not made again";
  ASSERT_EQ(instsecret_get("second_key", c), 0);
  // The name selects the secret, so two names must not share one.
  EXPECT_NE(memcmp(a, c, sizeof a), 0);
  struct stat st;
  ASSERT_EQ(stat((inst.lockdir() + "/first_key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, INSTSECRET_BYTES);

  // A name is a file name.
  for (const char* name : {"", "../escape", "sub/key"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(instsecret_get(name, a), -1);
  }
}

// The length is passed explicitly because a key is binary: a zero byte in it would end a C string
// early.
std::string KeyText(const unsigned char key[INSTSECRET_BYTES]) {
  return std::string(reinterpret_cast<const char*>(key), INSTSECRET_BYTES);
}

// A regular file of the wrong size was never used by any process: a fresh key takes its
// place, and is the one read from then on.
TEST(InstSecret, DamagedKeyFileIsReplacedByAFreshKey) {
  locktest::Instance inst;
  // Called so that the directory exists before the test writes files into it; the returned path is
  // not needed and is freed at once.
  free(lock_directory());
  const struct {
    const char* name;
    std::string text;
  } rows[] = {{"empty", ""}, {"short", "abc"}, {"long", std::string(INSTSECRET_BYTES + 1, 'k')}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = inst.lockdir() + "/" + row.name;
    ovktest::WriteFile(path, row.text);
    unsigned char a[INSTSECRET_BYTES], b[INSTSECRET_BYTES];
    ASSERT_EQ(instsecret_get(row.name, a), 0);
    // The file holds exactly the key that was returned, with nothing left of the damaged text.
    EXPECT_EQ(ovktest::ReadFile(path), KeyText(a));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mode is that of the new key, whatever mode the damaged file had.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(instsecret_get(row.name, b), 0);
    EXPECT_EQ(KeyText(b), KeyText(a));
  }
}

// What is no key, or a key others could read, change or have placed, is neither used
// nor replaced.
TEST(InstSecret, KeyFileThatIsNoSecretIsRefusedAndKept) {
  locktest::Instance inst;
  free(lock_directory());
  const std::string good(INSTSECRET_BYTES, 'g');
  // Writes a key of the right size, so that only the mode, the owner or the link can be the reason
  // for the refusal. chmod makes the mode independent of the umask.
  auto file = [&](const std::string& name, mode_t mode) {
    std::string path = inst.lockdir() + "/" + name;
    ovktest::WriteFile(path, good);
    return chmod(path.c_str(), mode) == 0;
  };
  const struct {
    const char* name;
    // A std::function, since some rows capture the local helper and the instance.
    std::function<bool(const std::string&)> make;
    bool root_only;
  } rows[] = {
      {"directory", [](const std::string& path) { return mkdir(path.c_str(), 0700) == 0; }, false},
      {"fifo", [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }, false},
      {"symlink",
       [&](const std::string& path) {
         // The target would be accepted under its own name, so the refusal is due to the link.
         return file("target", 0600) && symlink((inst.lockdir() + "/target").c_str(),
                                                path.c_str()) == 0;
       },
       false},
      {"group_readable", [&](const std::string&) { return file("group_readable", 0640); }, false},
      {"group_writable", [&](const std::string&) { return file("group_writable", 0620); }, false},
      {"others_readable", [&](const std::string&) { return file("others_readable", 0604); }, false},
      {"another_users",
       [&](const std::string& path) {
         if (!file("another_users", 0600)) return false;
         inst.Own(path);
         struct stat st;
         // Own does not report a failure to its caller, so the row checks that the owner has
         // really changed.
         return stat(path.c_str(), &st) == 0 && st.st_uid != geteuid();
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Only root can give a file away, so without root or a test user this row is skipped.
    if (row.root_only && (geteuid() != 0 || !inst.CanRunUnprivileged())) continue;
    std::string path = inst.lockdir() + "/" + row.name;
    ASSERT_TRUE(row.make(path));
    struct stat before, after;
    // lstat describes the link itself; stat would describe its target, and a replaced link could
    // go unnoticed.
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    unsigned char key[INSTSECRET_BYTES];
    // For the fifo this also shows that the call does not wait: a blocking open for reading would
    // sleep until a writer came.
    EXPECT_EQ(instsecret_get(row.name, key), -1);
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    // The same inode and mode mean that the entry was neither replaced nor repaired in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    // Only regular files are read back; reading the fifo would block.
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(ovktest::ReadFile(path), good);
    }
  }
}

// The temporary file is made afresh: one left by a dead process of the same pid (of
// this thread's id) is removed, and a link left there is not followed.
TEST(InstSecret, StaleTemporaryFileOfTheSamePidIsMadeAgain) {
  locktest::Instance inst;
  free(lock_directory());
  std::string victim = inst.file("victim");
  ovktest::WriteFile(victim, "untouched");
  const struct {
    const char* name;
    bool link;
  } rows[] = {{"stale_file", false}, {"stale_link", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = inst.lockdir() + "/" + row.name;
    // Process 4321 uses "stale_file.4321" for the key "stale_file". The call below runs in the
    // main thread, whose id on Linux is the pid, so it meets this file.
    std::string temp = path + "." + std::to_string(getpid());
    if (row.link) {
      ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);
    } else {
      ovktest::WriteFile(temp, "left by a dead process");
    }
    unsigned char key[INSTSECRET_BYTES];
    ASSERT_EQ(instsecret_get(row.name, key), 0);
    EXPECT_EQ(ovktest::ReadFile(path), KeyText(key));
    struct stat st;
    // lstat also finds a link that is left behind, which stat would follow.
    EXPECT_NE(lstat(temp.c_str(), &st), 0) << "the temporary file is removed";
    EXPECT_EQ(ovktest::ReadFile(victim), "untouched");
  }
}

// Processes (and threads of each) that find a damaged file at once replace it once and
// all end with the key that is then in place.
TEST(InstSecret, ProcessesThatFindADamagedKeyAtOnceAllGetOneKey) {
  // 8 processes with 4 threads each make 32 calls at once, and the file is damaged again in each
  // of the 20 rounds.
  constexpr int kProcesses = 8, kThreads = 4, kRounds = 20;
  locktest::Instance inst;
  free(lock_directory());
  std::string path = inst.lockdir() + "/shared_key";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ovktest::WriteFile(path, "damaged");
    int start[2], keys[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(keys), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      children.push_back(locktest::Spawn([&] {
        // The child must drop its own copy of the write end. The pipe reaches its end only when no
        // process holds one, so otherwise the read below would never return.
        close(start[1]);
        char c;
        if (read(start[0], &c, 1) != 0) return 1;  // every child starts when the pipe closes
        unsigned char got[kThreads][INSTSECRET_BYTES];
        int results[kThreads];
        std::vector<std::thread> threads;
        // Each thread gets its own t by value and writes only its own slots, so the results need
        // no lock.
        for (int t = 0; t < kThreads; ++t)
          threads.emplace_back([&, t] { results[t] = instsecret_get("shared_key", got[t]); });
        for (auto& th : threads) th.join();
        for (int t = 0; t < kThreads; ++t) {
          if (results[t] != 0) return 2;
          // The threads of one process must agree first; then a single key can stand for the
          // process.
          if (memcmp(got[t], got[0], INSTSECRET_BYTES) != 0) return 3;
        }
        return write(keys[1], got[0], INSTSECRET_BYTES) == INSTSECRET_BYTES ? 0 : 4;
      }));
    }
    close(start[0]);
    // The start signal: once the children have closed their copies too, their reads return 0
    // together.
    close(start[1]);
    // Without this the read loop below would wait forever after the last key, since the parent
    // itself would still be a possible writer.
    close(keys[1]);
    // Reaped before the pipe is read; the few short keys fit in its buffer, so no child blocks in
    // write.
    for (pid_t child : children) EXPECT_EQ(locktest::Reap(child), 0);
    std::string in_place = ovktest::ReadFile(path);
    ASSERT_EQ(in_place.size(), static_cast<size_t>(INSTSECRET_BYTES));
    char key[INSTSECRET_BYTES];
    int reported = 0;
    // Writes this short are atomic on a pipe, so keys of different processes do not mix and each
    // read gets one whole key.
    while (read(keys[0], key, sizeof key) == static_cast<ssize_t>(sizeof key)) {
      EXPECT_EQ(std::string(key, sizeof key), in_place);
      ++reported;
    }
    close(keys[0]);
    EXPECT_EQ(reported, kProcesses);
  }
}

}  // namespace
