// Allocation helpers and the thin system wrappers: open flags, descriptor limits,
// copying and syncing files, time conversion.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "torvo.h"

namespace {

// Exercises the allocation helpers and system wrappers, checking their results against what the
// system itself reports through calls such as fstat, fcntl and getrlimit. The tests do not depend
// on one another, and the file tests work in a temporary directory held by their fixture. State
// that belongs to the whole process needs care: the umask and descriptor limit are put back after
// use, and the file size limit is set only in a forked child.
TEST(MemoryTest, AllocatorsAndStringCopies) {
  struct Row {
    const char* text;
    size_t n;
    const char* want;
  } rows[] = {{"hello", 3, "hel"}, {"hi", 10, "hi"}, {"abc", 0, ""}, {"", 5, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    char* copy = xstrndup(row.text, row.n);
    EXPECT_STREQ(copy, row.want);
    // fs_give takes the address of the pointer, so it can free the block and also clear the
    // caller's variable.
    fs_give(reinterpret_cast<void**>(&copy));
    EXPECT_EQ(copy, nullptr);
  }
  char* dup = xstrdup("portable");
  EXPECT_STREQ(dup, "portable");
  free(dup);

  auto* zeros = static_cast<unsigned char*>(xcalloc(64, 16));
  for (int i = 0; i < 1024; i++) ASSERT_EQ(zeros[i], 0);
  free(zeros);
  void* none = xmalloc(0);
  // The C library may return null for a size of zero; xmalloc must not, so callers can treat its
  // result as a valid block.
  EXPECT_NE(none, nullptr);
  free(none);
  void* p = xrealloc(nullptr, 10);
  ASSERT_NE(p, nullptr);
  // Ten bytes are nine digits and the terminator, which is why the text can be compared as a
  // string after the block has grown.
  memcpy(p, "123456789", 10);
  p = xrealloc(p, 100000);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(static_cast<char*>(p), "123456789");
  void* block = fs_get(16);
  fs_give(&p);
  fs_give(&block);
  EXPECT_EQ(p, nullptr);
  fs_give(&p);  // an empty pointer is fine
}

class FileTest : public ::testing::Test {
 protected:
  ovktest::TempDir dir_{"torvo-sys"};
};

TEST_F(FileTest, OpenFlagsModeAndCloseOnExec) {
  // The umask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 077 the mode expected below is 0640 & ~077 = 0600.
  mode_t mask = umask(0);
  umask(mask);
  std::string path = dir_.file("f");
  int fd = torvo_open(path.c_str(), O_RDWR | O_CREAT, 0640);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~mask);
  // Without the runtime's flag the descriptor stays open across exec.
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  // 0x10000 is the runtime's close-on-exec flag, not the platform flag sharing its value.
  fd = torvo_open(path.c_str(), O_RDONLY | TORVO_O_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  close(fd);
  EXPECT_EQ(torvo_open(dir_.file("missing").c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(LimitTest, MaxFdReadsAndSetsSoftLimitWithinHardLimit) {
  struct rlimit rl;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &rl), 0);
  EXPECT_EQ(static_cast<rlim_t>(getmaxfd()), rl.rlim_cur);
  // Lowers only the soft limit. Had the hard limit dropped too, the raise that follows could not
  // reach it.
  ASSERT_EQ(setmaxfd(64), 0);
  EXPECT_EQ(getmaxfd(), 64);
  // Keeps the addition within int. A request one above the hard limit succeeds but is cut down to
  // it: with a hard limit of 4096, asking for 4097 gives 4096.
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < INT_MAX) {
    ASSERT_EQ(setmaxfd(static_cast<int>(rl.rlim_max) + 1), 0);
    EXPECT_EQ(static_cast<rlim_t>(getmaxfd()), rl.rlim_max);
  }
  EXPECT_EQ(setmaxfd(-1), -1);
  // The limit applies to the whole process, so later tests would otherwise run with the changed
  // value.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
}

TEST_F(FileTest, CopyFileCopiesReplacesOrRefusesExistingTarget) {
  std::string data(100000, '\0');
  // The pattern repeats every 251 bytes, which does not divide common buffer sizes, so a repeated
  // or swapped block shows up in the comparison.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i % 251);
  std::string src = dir_.file("src"), dst = dir_.file("dst");
  ovktest::WriteFile(src, data);
  EXPECT_EQ(copy_file(src.c_str(), dst.c_str(), 1), 0);
  EXPECT_EQ(ovktest::ReadFile(dst), data);

  ovktest::WriteFile(dst, "keep me");
  // A non-zero last argument refuses an existing target and must leave its content alone; 0
  // replaces it.
  EXPECT_EQ(copy_file(src.c_str(), dst.c_str(), 1), -1);
  EXPECT_EQ(ovktest::ReadFile(dst), "keep me");

  // The old target is twice as long as the source, so a copy that overwrote without truncating
  // would leave a tail of z.
  ovktest::WriteFile(dst, std::string(200000, 'z'));
  EXPECT_EQ(copy_file(src.c_str(), dst.c_str(), 0), 0);
  EXPECT_EQ(ovktest::ReadFile(dst), data);

  std::string empty = dir_.file("empty"), empty_copy = dir_.file("empty-copy");
  ovktest::WriteFile(empty, "");
  EXPECT_EQ(copy_file(empty.c_str(), empty_copy.c_str(), 1), 0);
  EXPECT_EQ(ovktest::ReadFile(empty_copy), "");

  EXPECT_EQ(copy_file(dir_.file("missing").c_str(), dir_.file("t").c_str(), 0), -1);
  EXPECT_FALSE(ovktest::FileExists(dir_.file("t")));
  EXPECT_EQ(copy_file(src.c_str(), dir_.file("no-dir/t").c_str(), 0), -1);
}

// Truncating the target before looking at it emptied a source copied onto itself.
TEST_F(FileTest, CopyFileOntoItsOwnSourceLeavesItIntact) {
  const std::string data(20000, 'q');
  std::string src = dir_.file("src"), soft = dir_.file("soft"), hard = dir_.file("hard");
  ovktest::WriteFile(src, data);
  ASSERT_EQ(symlink(src.c_str(), soft.c_str()), 0);
  ASSERT_EQ(link(src.c_str(), hard.c_str()), 0);
  // The same path, a symbolic link and a hard link all lead to one file. The link names differ
  // from the source path, so comparing paths would not reveal it.
  for (const std::string& target : {src, soft, hard}) {
    SCOPED_TRACE(target);
    errno = 0;
    EXPECT_EQ(copy_file(src.c_str(), target.c_str(), 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ovktest::ReadFile(src), data);
    EXPECT_TRUE(ovktest::FileExists(target));
  }
}

TEST_F(FileTest, CopyFileDeletesTargetAfterShortWrite) {
  std::string src = dir_.file("src"), dst = dir_.file("dst");
  ovktest::WriteFile(src, std::string(50000, 'x'));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A file size limit makes the write stop part way.
    signal(SIGXFSZ, SIG_IGN);
    // Of the 50000 bytes only 1000 fit. With SIGXFSZ ignored, writing beyond that fails with an
    // error and does not kill the process.
    struct rlimit rl = {1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(3);
    // Exit 0 means copy_file reported the failure, 1 that it claimed success; 3 above means the
    // limit could not be set.
    _exit(copy_file(src.c_str(), dst.c_str(), 0) == -1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(ovktest::FileExists(dst));
}

TEST_F(FileTest, SyncFileModes) {
  int fd = open(dir_.file("s").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  for (int mode : {0, 1, 2, 7}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(sync_file(fd, mode), 0);
  }
  close(fd);
  // The descriptor is closed now. Mode 0 still succeeds, so it does not depend on the descriptor,
  // while modes 1 and 2 must report the error.
  EXPECT_EQ(sync_file(fd, 0), 0);
  EXPECT_EQ(sync_file(fd, 1), -1);
  EXPECT_EQ(sync_file(fd, 2), -1);
}

TEST(TimeTest, ConversionsFillCallersRecord) {
  // 1970 has 365 days, so the first term reaches the new year, and 3661 = 3600 + 60 + 1 gives one
  // hour, one minute and one second.
  time_t t = 86400 * 365 + 3661;  // 1971-01-01 01:01:01 UTC
  struct tm out = {};
  EXPECT_EQ(mtgmtime(&t, &out), &out);
  EXPECT_EQ(out.tm_year, 71);
  EXPECT_EQ(out.tm_yday, 0);
  EXPECT_EQ(out.tm_hour, 1);
  EXPECT_EQ(out.tm_min, 1);
  EXPECT_EQ(out.tm_sec, 1);
  struct tm local = {}, expect = {};
  EXPECT_EQ(mtlocaltime(&t, &local), &local);
  localtime_r(&t, &expect);
  // Local fields depend on the machine's time zone, so the result is compared with that of
  // localtime_r and not with fixed numbers.
  EXPECT_EQ(mktime(&local), mktime(&expect));
}

TEST(PathTest, AbsoluteWhenStartingWithSlash) {
  struct Row {
    const char* path;
    int want;
  } rows[] = {{"/etc", 1}, {"/", 1}, {"etc", 0}, {"./x", 0}, {"", 0}, {nullptr, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path ? row.path : "(null)");
    EXPECT_EQ(path_is_absolute(row.path), row.want);
  }
}

}  // namespace
