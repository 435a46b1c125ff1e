// Memory mappings of real files and sending mapped ranges over a socket pair.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "torvo.h"

namespace {

// Passed as a size, the largest size_t asks for the file's present length; for the fixture's file
// that gives 20000.
constexpr size_t kCurrentSize = static_cast<size_t>(-1);

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

// How many mappings of the file at path this process holds.
int MappingsOf(const std::string& path) {
  // Linux ends the line of a file mapping with the file's path. Searching with the space before
  // and the newline after it keeps a longer path that merely contains this one from counting.
  std::string maps = ovktest::ReadFile("/proc/self/maps");
  int n = 0;
  for (size_t at = maps.find(" " + path + "\n"); at != std::string::npos;
       at = maps.find(" " + path + "\n", at + 1))
    n++;
  return n;
}

class MappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 20000 bytes are four pages of 4096 and part of a fifth, so the tests can use both page
    // boundaries and an uneven end.
    content_ = Pattern(20000);
    path_ = dir_.file("data");
    ovktest::WriteFile(path_, content_);
    // Opened for reading and writing, because a shared writable mapping needs both.
    fd_ = open(path_.c_str(), O_RDWR);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override { close(fd_); }
  ovktest::TempDir dir_{"torvo-map"};
  std::string content_;
  std::string path_;
  int fd_ = -1;
};

TEST_F(MappingTest, RefreshMapsSizeOrSizeWithSlack) {
  struct Row {
    size_t size;
    int flags;
    // With slack, sizes up to 12288 fit rounding up to a multiple of 512 and adding 512 more: 100
    // gives 512 + 512 = 1024. Above that the result is whole pages, so 12289 gives 16384. Without
    // slack the length is exact.
    size_t mapped;
  } rows[] = {
      {100, MAP_FLAG_SLACK, 1024},        {12288, MAP_FLAG_SLACK, 12800},
      {12289, MAP_FLAG_SLACK, 16384},     {512, MAP_FLAG_SLACK, 1024},
      {100, 0, 100},                      {20000, 0, 20000},
      {kCurrentSize, 0, 20000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.size << " flags " << row.flags);
    map_t* m = map_refresh(fd_, nullptr, row.flags, row.size);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mapped_length, row.mapped);
    EXPECT_EQ(m->size, row.size == kCurrentSize ? 20000 : row.size);
    EXPECT_EQ(m->flags, row.flags | MAP_FLAG_ALWAYS);
    EXPECT_EQ(m->refcount, 1);
    EXPECT_EQ(m->parent, nullptr);
    EXPECT_EQ(m->reserved1, 0);
    EXPECT_EQ(m->reserved2, 0);
    EXPECT_EQ(std::string(static_cast<char*>(m->base), 100), content_.substr(0, 100));
    map_free(m);
  }
  // mmap refuses a length of 0, yet an empty mapping is a valid result here: a map_t with a null
  // base, which is freed like the others.
  map_t* empty = map_refresh(fd_, nullptr, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->base, nullptr);
  EXPECT_EQ(empty->mapped_length, 0u);
  map_free(empty);
}

TEST_F(MappingTest, RefreshReusesFittingMappingAndReplacesOthers) {
  map_t* m = map_refresh(fd_, nullptr, MAP_FLAG_SLACK, 100);
  ASSERT_NE(m, nullptr);
  void* base = m->base;
  EXPECT_EQ(MappingsOf(path_), 1);
  // 900 fits into the 1024 bytes mapped for 100, so only the size changes and the base stays.
  EXPECT_EQ(map_refresh(fd_, m, MAP_FLAG_SLACK, 900), m);
  EXPECT_EQ(m->base, base);
  EXPECT_EQ(m->size, 900u);
  // 5000 does not fit, so the old mapping is replaced; 5000 rounds up to 5120, plus 512 makes
  // 5632. The result must be assigned to m, since the mapping passed in may be gone.
  m = map_refresh(fd_, m, MAP_FLAG_SLACK, 5000);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mapped_length, 5632u);
  EXPECT_EQ(m->size, 5000u);
  map_t* exact = map_refresh(fd_, m, 0, 5632);
  EXPECT_EQ(exact, m);
  // Without slack the mapped length has to match exactly: 5632 was kept above, but for 5000 the
  // longer mapping is replaced.
  m = map_refresh(fd_, m, 0, 5000);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->mapped_length, 5000u);
  EXPECT_EQ(MappingsOf(path_), 1) << "the replaced mapping was not released";
  map_free(m);
  EXPECT_EQ(MappingsOf(path_), 0);
}

TEST_F(MappingTest, RefreshWithWriteFlagWritesThroughAndNeverReusesReadOnly) {
  map_t* ro = map_refresh(fd_, nullptr, 0, 100);
  ASSERT_NE(ro, nullptr);
  // Length and size would fit, so only the missing write permission stands against reuse. The
  // memcpy below would crash on read-only pages.
  map_t* rw = map_refresh(fd_, ro, MAP_FLAG_WRITE, 100);
  ASSERT_NE(rw, nullptr);
  EXPECT_TRUE(rw->flags & MAP_FLAG_WRITE);
  memcpy(rw->base, "WRITTEN", 7);
  map_free(rw);
  char buf[8] = {};
  ASSERT_EQ(pread(fd_, buf, 7, 0), 7);
  EXPECT_STREQ(buf, "WRITTEN");
}

TEST_F(MappingTest, RefreshFailuresGiveNull) {
  map_t* m = map_refresh(fd_, nullptr, 0, 100);
  ASSERT_NE(m, nullptr);
  // The mapping passed in is released even when the call fails, so the caller must not free m
  // afterwards.
  EXPECT_EQ(map_refresh(-1, m, 0, kCurrentSize), nullptr);
  EXPECT_EQ(MappingsOf(path_), 0) << "the given mapping was not released";
  int wo = open(path_.c_str(), O_RDONLY);
  // The system refuses a shared writable mapping of a descriptor opened only for reading.
  EXPECT_EQ(map_refresh(wo, nullptr, MAP_FLAG_WRITE, 100), nullptr);
  close(wo);
}

TEST_F(MappingTest, OpenByPathSetsLengthForWritingOrMapsCurrentSize) {
  std::string path = dir_.file("made");
  map_t* m = map_open(path.c_str(), 5000, O_RDWR | O_CREAT, nullptr);
  ASSERT_NE(m, nullptr);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The new file is given its length before use, because touching a mapped page that lies wholly
  // beyond the end of the file raises SIGBUS.
  EXPECT_EQ(st.st_size, 5000);
  memcpy(m->base, "abc", 3);
  map_free(m);
  EXPECT_EQ(ovktest::ReadFile(path).substr(0, 3), "abc");

  map_t* whole = map_open(path_.c_str(), kCurrentSize, O_RDONLY, nullptr);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->size, 20000u);
  EXPECT_FALSE(whole->flags & MAP_FLAG_WRITE);
  EXPECT_EQ(std::string(static_cast<char*>(whole->base), whole->size), content_);
  map_free(whole);

  map_t* rw = map_open(path_.c_str(), kCurrentSize, O_RDWR, nullptr);
  ASSERT_NE(rw, nullptr);
  // The write flag follows the open mode: set for O_RDWR here, clear for O_RDONLY above.
  EXPECT_TRUE(rw->flags & MAP_FLAG_WRITE);
  map_free(rw);

  EXPECT_EQ(map_open(dir_.file("missing").c_str(), 10, O_RDONLY, nullptr), nullptr);
}

TEST_F(MappingTest, OpenWithDescriptorUsesOwnerOnlyTmpFile) {
  std::string name = "torvo-maptest-" + std::to_string(getpid());
  std::string tmp = "/tmp/." + name;
  // Removes what an aborted run with the same process id may have left, so that the mode and size
  // checked below belong to a new file.
  unlink(tmp.c_str());
  int fd = -1;
  map_t* m = map_open(name.c_str(), 4096, O_RDWR | O_CREAT, &fd);
  ASSERT_NE(m, nullptr);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 4096);
  struct stat by_name;
  ASSERT_EQ(stat(tmp.c_str(), &by_name), 0);
  // Equal inode numbers show that the returned descriptor and the name under /tmp refer to the
  // same file.
  EXPECT_EQ(by_name.st_ino, st.st_ino);
  map_free(m);
  close(fd);
  unlink(tmp.c_str());
}

TEST_F(MappingTest, OpenWithDescriptorRefusesNamesThatLeaveTmp) {
  // Slashes are refused, and so are two dots in a row even inside a name such as "x..y".
  const char* names[] = {"a/b", "..", "../etc/passwd", "x..y", ""};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Starts at a value other than -1, to show that a refused call overwrites the caller's
    // descriptor.
    int fd = 123;
    errno = 0;
    EXPECT_EQ(map_open(name, 10, O_RDWR | O_CREAT, &fd), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(fd, -1);
  }
}

TEST_F(MappingTest, OpenWithDescriptorDoesNotFollowLinkInTmp) {
  std::string name = "torvo-maplink-" + std::to_string(getpid());
  std::string tmp = "/tmp/." + name;
  unlink(tmp.c_str());
  // The link leads to the fixture's own writable file. If it were followed, the open could succeed
  // and setting the length to 10 would cut the file short, which the last check would notice.
  ASSERT_EQ(symlink(path_.c_str(), tmp.c_str()), 0);
  int fd = -1;
  EXPECT_EQ(map_open(name.c_str(), 10, O_RDWR | O_CREAT, &fd), nullptr);
  EXPECT_EQ(fd, -1);
  unlink(tmp.c_str());
  EXPECT_EQ(ovktest::ReadFile(path_), content_) << "the link's target was changed";
}

TEST_F(MappingTest, SubmapBoundsAndReferences) {
  map_t* m = map_refresh(fd_, nullptr, 0, 8192);
  ASSERT_NE(m, nullptr);
  struct Row {
    size_t offset, length;
    bool ok;
  } rows[] = {
      {10, 20, true},           {0, 8192, true},  {8192, 0, true},
      {8187, 6, false},         {8193, 0, false}, {1, static_cast<size_t>(-1), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.offset << "+" << row.length);
    map_t* sub = map_submap(m, row.offset, row.length);
    EXPECT_EQ(sub != nullptr, row.ok);
    if (!sub) continue;
    EXPECT_EQ(sub->base, static_cast<char*>(m->base) + row.offset);
    EXPECT_EQ(sub->mapped_length, row.length);
    EXPECT_EQ(sub->parent, m);
    // A sub-mapping holds one reference to its parent and gives it back when freed.
    EXPECT_EQ(m->refcount, 2);
    map_free(sub);
    EXPECT_EQ(m->refcount, 1);
  }
  map_t* sub = map_submap(m, 100, 10);
  ASSERT_NE(sub, nullptr);
  map_free(m);  // the sub-mapping keeps its parent mapped
  ASSERT_EQ(MappingsOf(path_), 1);
  EXPECT_EQ(std::string(static_cast<char*>(sub->base), 10), content_.substr(100, 10));
  map_free(sub);
  EXPECT_EQ(MappingsOf(path_), 0);
}

TEST_F(MappingTest, RangeStartsExactlyAtOffset) {
  // mmap takes only page-aligned offsets, so the range is a sub-mapping of a parent that starts at
  // the page before: 5000 lies 904 bytes into the page at 4096, and 12345 lies 57 bytes into the
  // one at 12288.
  for (off_t offset : {off_t{0}, off_t{4096}, off_t{5000}, off_t{12345}}) {
    SCOPED_TRACE(offset);
    map_t* m = map_range(fd_, 0, offset, 300);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->size, 300u);
    EXPECT_EQ(m->mapped_length, 300u);
    ASSERT_NE(m->parent, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->parent->base) % 4096, 0u);
    // The sub-mapping holds the only reference, so freeing it releases the parent too.
    EXPECT_EQ(m->parent->refcount, 1);
    EXPECT_EQ(std::string(static_cast<char*>(m->base), 300),
              content_.substr(static_cast<size_t>(offset), 300));
    map_free(m);
    EXPECT_EQ(MappingsOf(path_), 0);
  }
  EXPECT_EQ(map_range(-1, 0, 0, 10), nullptr);
}

class TransmitTest : public MappingTest {
 protected:
  void SetUp() override {
    MappingTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
  }
  void TearDown() override {
    if (sv_[0] >= 0) close(sv_[0]);
    close(sv_[1]);
    MappingTest::TearDown();
  }
  // Reads until n bytes have come, as a stream may deliver them in pieces. It asks for no more
  // than is missing, which leaves the bytes of a later send in the socket, and it blocks if fewer
  // than n were sent.
  std::string Take(size_t n) {
    std::string got;
    char buf[4096];
    while (got.size() < n) {
      ssize_t r = read(sv_[1], buf, std::min(sizeof buf, n - got.size()));
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  int sv_[2] = {-1, -1};
};

TEST_F(TransmitTest, SendsHeaderRangeTrailerWithAndWithoutHolder) {
  char head[] = "H:", tail[] = ":T";
  struct iovec h = {head, 2}, t = {tail, 2};
  // 2 + 50 + 2 = 54 bytes fit the socket buffer, so the same thread can send first and read
  // afterwards.
  EXPECT_EQ(transmitfile(fd_, sv_[0], nullptr, 0, 100, 50, &h, &t), 54);
  EXPECT_EQ(Take(54), "H:" + content_.substr(100, 50) + ":T");

  map_t* holder = nullptr;
  EXPECT_EQ(transmitfile(fd_, sv_[0], &holder, 0, 19990, 10, nullptr, nullptr), 10);
  EXPECT_EQ(Take(10), content_.substr(19990));
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->size, 20000u);  // the whole file for a holder
  map_t* kept = holder;
  // A holder that is already filled is used again: the pointer stays the same and one map_free at
  // the end is enough.
  EXPECT_EQ(retry_transmitfile(fd_, sv_[0], &holder, 0, 0, 5, &h, nullptr), 7);
  EXPECT_EQ(holder, kept);
  EXPECT_EQ(Take(7), "H:" + content_.substr(0, 5));
  map_free(holder);

  EXPECT_EQ(transmitfile(fd_, sv_[0], nullptr, 1000, 0, 3, nullptr, &t), 5);
  EXPECT_EQ(Take(5), content_.substr(0, 3) + ":T");
}

TEST_F(TransmitTest, RangeOutsideTheMappingIsRefused) {
  map_t* holder = map_refresh(fd_, nullptr, 0, 100);
  ASSERT_NE(holder, nullptr);
  errno = 0;
  // The range ends at 110. The file is long enough, but the holder maps only 100 bytes, and the
  // call fails rather than map more.
  EXPECT_EQ(transmitfile(fd_, sv_[0], &holder, 0, 90, 20, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(transmitfile(fd_, sv_[0], nullptr, 0, -1, 20, nullptr, nullptr), -1);
  EXPECT_EQ(retry_transmitfile(fd_, sv_[0], &holder, 0, 90, 20, nullptr, nullptr), -1);
  map_free(holder);
  EXPECT_EQ(transmitfile(-1, sv_[0], nullptr, 0, 0, 20, nullptr, nullptr), -1);
}

}  // namespace
