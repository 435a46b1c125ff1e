/*
 * Checks an MD5 implementation against known digests, and a GUID generator for its field layout,
 * text forms and uniqueness. The MD5 tests push a string through init, update and final in pieces
 * of a chosen size and read the result out of the context itself. The GUID tests pick big-endian
 * words out of the raw bytes, while the uniqueness test gathers GUIDs from forked children over a
 * pipe and from threads of the parent, then counts the distinct ones in a single set.
 */
#include "calmd5.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Hex(const unsigned char* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

// Feeds the text in pieces, the last one possibly shorter: 80 bytes with a piece of 17 make four
// updates of 17 and one of 12. Empty text makes no update at all. The piece must not be 0, or the
// loop would never advance.
std::string Digest(const std::string& text, size_t piece) {
  util_MD5_CTX ctx;
  util_MD5Init(&ctx);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t off = 0; off < text.size(); off += piece) {
    size_t n = std::min(piece, text.size() - off);
    util_MD5Update(&ctx, p + off, static_cast<unsigned int>(n));
  }
  util_MD5Final(&ctx);
  return Hex(ctx.digest, sizeof ctx.digest);
}

// Reads the 32-bit word at the given index, high byte first: bytes 00 00 01 02 give 258.
uint32_t Field(const unsigned char* g, int index) {
  const unsigned char* p = g + 4 * index;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

TEST(UtilMd5, RfcVectorsWholeAndInPiecesLeaveDigestInContext) {
  struct Row {
    const char* input;
    const char* digest;
  };
  const Row rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(Digest(row.input, 1 << 20), row.digest);
    EXPECT_EQ(Digest(row.input, 1), row.digest);
    EXPECT_EQ(Digest(row.input, 17), row.digest);
  }
}

TEST(UtilMd5, ContextFieldsFollowTheRecordLayout) {
  util_MD5_CTX ctx;
  util_MD5Init(&ctx);
  EXPECT_EQ(ctx.i[0], 0u);
  EXPECT_EQ(ctx.buf[0], 0x67452301u);
  EXPECT_EQ(ctx.buf[3], 0x10325476u);
  const unsigned char text[] = "abc";
  util_MD5Update(&ctx, text, 3);
  EXPECT_EQ(ctx.i[0], 24u);  // bits, low word first
  EXPECT_EQ(ctx.i[1], 0u);
  // Three bytes do not fill a 64-byte block, so they still wait in the buffer.
  EXPECT_EQ(std::memcmp(ctx.in, "abc", 3), 0);
}

TEST(Guid, FieldsAreTimeRandCounterAndPid) {
  unsigned char a[CAL_GUID_SIZE], b[CAL_GUID_SIZE];
  uint32_t before = static_cast<uint32_t>(time(nullptr));
  ASSERT_EQ(cal_GenerateGUID(a), 0);
  ASSERT_EQ(cal_GenerateGUID(b), 0);
  uint32_t after = static_cast<uint32_t>(time(nullptr));
  // The clock is read before the first GUID and after the second, so a second ticking over in
  // between does no harm.
  EXPECT_GE(Field(a, 0), before);
  EXPECT_LE(Field(b, 0), after);
  EXPECT_EQ(Field(b, 2), Field(a, 2) + 1);
  EXPECT_EQ(Field(a, 3), static_cast<uint32_t>(getpid()));
}

TEST(Guid, TextFormsAndBufferSizes) {
  unsigned char g[CAL_GUID_SIZE];
  for (int i = 0; i < CAL_GUID_SIZE; i++) g[i] = static_cast<unsigned char>(0xf0 + i % 16);
  char buf[80];
  std::memset(buf, '#', sizeof buf);
  // The text needs 32 digits and a terminator, so 32 is one short, and the refused call must leave
  // the buffer alone.
  EXPECT_EQ(cal_strguid(buf, 32, g), 1);
  EXPECT_EQ(buf[0], '#');
  ASSERT_EQ(cal_strguid(buf, 33, g), 0);
  EXPECT_STREQ(buf, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(cal_strguid_128(buf, 64, g), 1);
  EXPECT_EQ(buf[0], '#');
  ASSERT_EQ(cal_strguid_128(buf, 65, g), 0);
  EXPECT_EQ(std::string(buf), std::string(32, '0') + "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  EXPECT_EQ(buf[65], '#');

  char s[65];
  ASSERT_EQ(cal_GetGuidString(s, sizeof s), 0);
  EXPECT_EQ(std::strlen(s), 64u);
  EXPECT_EQ(std::string(s, 32), std::string(32, '0'));
  EXPECT_EQ(cal_GetGuidString(s, 64), 1);
}

TEST(Guid, UniqueAcrossThreadsAndProcesses) {
  constexpr int kPerWorker = 2000;
  constexpr int kProcs = 4;
  constexpr int kThreads = 4;
  std::set<std::string> seen;

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  for (int p = 0; p < kProcs; p++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      for (int i = 0; i < kPerWorker; i++) {
        unsigned char g[CAL_GUID_SIZE];
        cal_GenerateGUID(g);
        // POSIX keeps pipe writes this small whole, so records of different children cannot mix.
        if (write(fds[1], g, sizeof g) != static_cast<ssize_t>(sizeof g)) _exit(1);
      }
      // Ends the child without running the rest of the test or the exit handlers inherited from
      // the parent.
      _exit(0);
    }
  }
  // The read loop below sees end of file only once every write end is closed, this one included.
  close(fds[1]);

  std::vector<std::vector<std::string>> local(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    // Each thread appends to its own vector, so no lock is needed.
    threads.emplace_back([&local, t] {
      for (int i = 0; i < kPerWorker; i++) {
        unsigned char g[CAL_GUID_SIZE];
        cal_GenerateGUID(g);
        local[t].push_back(Hex(g, sizeof g));
      }
    });
  }
  for (auto& th : threads) th.join();
  for (auto& v : local) seen.insert(v.begin(), v.end());

  unsigned char g[CAL_GUID_SIZE];
  size_t got = 0;
  // Drained before the wait: a child blocked on a full pipe would otherwise never exit.
  while (read(fds[0], g, sizeof g) == static_cast<ssize_t>(sizeof g)) {
    seen.insert(Hex(g, sizeof g));
    got++;
  }
  close(fds[0]);
  for (int p = 0; p < kProcs; p++) wait(nullptr);
  EXPECT_EQ(got, static_cast<size_t>(kProcs * kPerWorker));
  EXPECT_EQ(seen.size(), static_cast<size_t>((kProcs + kThreads) * kPerWorker));
}

}  // namespace
