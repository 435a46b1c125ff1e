/*
 * Exercises the protstream calls over descriptors, growing memory buffers and read-only text,
 * comparing what arrives with a generated pattern. The write tests follow bytes from the stream's
 * buffer to a file or to memory, and the read tests cross buffer edges in the other direction. The
 * spill tests give a memory stream a bound and check when its bytes move to a file. Errors stick
 * to a stream: once one is marked, later writes and flushes report PROT_EOF, and among these tests
 * a memory stream is cleared of it by prot_memory_reuse. Streams over a descriptor leave closing
 * it to the test, after prot_free has flushed.
 */
#include "prot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "ovk_testsupport.h"

namespace {

// A null result, as from a stream that has spilled, becomes an empty string. Tests that must tell
// the two apart call prot_memory_bytes directly.
std::string MemoryText(const protstream* s) {
  size_t n = 0;
  const char* p = prot_memory_bytes(s, &n);
  return p != nullptr ? std::string(p, n) : std::string();
}

// The alphabet repeats every 26 bytes, so index 27 holds 'b'. A block moved by an offset that is
// not a multiple of 26 therefore changes the text.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST(ProtWriteTest, FileStreamFlushesWhenTheBufferFills) {
  ovktest::TempDir dir("prot");
  std::string path = dir.file("out");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  protstream* s = prot_file(fd, 1);
  ASSERT_NE(s, nullptr);
  std::string text = Pattern(PROT_BUFSIZE * 2 + 100);
  for (size_t i = 0; i < PROT_BUFSIZE; ++i) ASSERT_EQ(prot_putc(text[i], s), text[i]);
  // The buffer filled with the last character and went out at once.
  EXPECT_EQ(ovktest::ReadFile(path), text.substr(0, PROT_BUFSIZE));
  // Starts non-zero so that the check below proves the count was written.
  size_t buffered = 99;
  prot_buffered(s, &buffered);
  EXPECT_EQ(buffered, 0u);
  // This one call carries PROT_BUFSIZE + 100 bytes, more than a buffer holds, so the stream has to
  // send some on midway.
  ASSERT_EQ(prot_write(s, text.data() + PROT_BUFSIZE, text.size() - PROT_BUFSIZE), 0);
  ASSERT_EQ(prot_printf(s, "|%d|%s|", 42, "x"), 0);
  EXPECT_EQ(prot_free(s), 0);  // flushes
  close(fd);
  EXPECT_EQ(ovktest::ReadFile(path), text + "|42|x|");
}

TEST(ProtWriteTest, PrintfLongerThanItsScratchBuffer) {
  protstream* s = prot_memory();
  std::string big = Pattern(5000);
  ASSERT_EQ(prot_printf(s, "<%s>", big.c_str()), 0);
  EXPECT_EQ(MemoryText(s), "<" + big + ">");
  prot_free(s);
}

TEST(ProtWriteTest, MemoryStreamKeepsEveryByteBuffered) {
  protstream* s = prot_memory();
  ASSERT_NE(s, nullptr);
  std::string text = Pattern(3 * PROT_BUFSIZE + 7);
  for (char c : text) ASSERT_NE(prot_putc(c, s), PROT_EOF);
  ASSERT_EQ(prot_flush(s), 0);
  EXPECT_EQ(MemoryText(s), text);
  size_t n = 0;
  const char* b = prot_buffered(s, &n);
  EXPECT_EQ(std::string(b, n), text);
  // The byte just past the counted ones is zero, so the text can also be used as a C string; n
  // does not include it.
  EXPECT_EQ(prot_memory_bytes(s, &n)[n], '\0');
  prot_free(s);
}

TEST(ProtWriteTest, ErrorMarkDropsLaterOutput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  // Writing to a pipe with no reader raises SIGPIPE, which ends the process by default. Ignored,
  // it lets the write fail and the stream take its error mark.
  signal(SIGPIPE, SIG_IGN);
  protstream* s = prot_file(fds[1], 1);
  ASSERT_EQ(prot_write(s, "abc", 3), 0);  // only buffered
  EXPECT_EQ(prot_flush(s), PROT_EOF);
  EXPECT_EQ(prot_putc('x', s), PROT_EOF);
  EXPECT_EQ(prot_write(s, "abc", 3), PROT_EOF);
  EXPECT_EQ(prot_printf(s, "%s", "abc"), PROT_EOF);
  // Freeing reports the mark too, so a caller that checks only this last result still learns that
  // output was lost.
  EXPECT_EQ(prot_free(s), PROT_EOF);
  close(fds[1]);
}

TEST(ProtWriteTest, FlushedColumnCountsBytesAfterTheLastFlushedLineFeed) {
  ovktest::TempDir dir("prot");
  int fd = open(dir.file("col").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  protstream* s = prot_file(fd, 1);
  EXPECT_EQ(prot_flushed_column(s), 0u);
  // Two bytes follow the line feed, giving column 2. The next write has no line feed and adds 3 to
  // make 5, and a lone line feed brings it back to 0.
  prot_write(s, "abc\nde", 6);
  prot_flush(s);
  EXPECT_EQ(prot_flushed_column(s), 2u);
  prot_write(s, "fgh", 3);
  prot_flush(s);
  EXPECT_EQ(prot_flushed_column(s), 5u);
  prot_write(s, "\n", 1);
  prot_flush(s);
  EXPECT_EQ(prot_flushed_column(s), 0u);
  prot_free(s);
  close(fd);
}

TEST(ProtReadTest, ReadsAcrossBufferBoundaries) {
  ovktest::TempDir dir("prot");
  std::string text = Pattern(PROT_BUFSIZE * 3 + 123);
  ovktest::WriteFile(dir.file("in"), text);
  int fd = open(dir.file("in").c_str(), O_RDONLY);
  protstream* s = prot_file(fd, 0);
  std::string got;
  char buf[1000];
  int n;
  while ((n = prot_read(s, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, text);
  // The end of input is lasting: asking again gives PROT_EOF from fill and 0 from read.
  EXPECT_EQ(prot_fill(s), PROT_EOF);
  EXPECT_EQ(prot_read(s, buf, sizeof buf), 0);
  prot_free(s);
  close(fd);
}

TEST(ProtReadTest, FillAndPushBackAtABufferBoundary) {
  ovktest::TempDir dir("prot");
  std::string text = Pattern(PROT_BUFSIZE + 1);
  ovktest::WriteFile(dir.file("in"), text);
  int fd = open(dir.file("in").c_str(), O_RDONLY);
  protstream* s = prot_file(fd, 0);
  // Takes exactly one buffer's worth from a file one byte longer, so the last byte can come only
  // from a refill.
  std::string first(PROT_BUFSIZE, '\0');
  ASSERT_EQ(prot_read(s, first.data(), first.size()), PROT_BUFSIZE);
  // Nothing is buffered: fill reads the last byte from the file; it is pushed back.
  int c = prot_fill(s);
  ASSERT_EQ(c, static_cast<unsigned char>(text.back()));
  EXPECT_EQ(prot_ungetc(c, s), c);
  // Peeking does not consume, so the read that follows still gets the same byte.
  EXPECT_EQ(prot_peek(s), c);
  char last = 0;
  EXPECT_EQ(prot_read(s, &last, 1), 1);
  EXPECT_EQ(last, text.back());
  EXPECT_EQ(prot_peek(s), PROT_EOF);
  EXPECT_EQ(prot_ungetc(PROT_EOF, s), PROT_EOF);
  prot_free(s);
  close(fd);
}

TEST(ProtReadTest, ReadmapStream) {
  protstream* s = prot_readmap("hi\nthere", 8);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(prot_getc(s), 'h');
  char buf[16];
  // One of the 8 bytes is already taken, so a request for 16 returns the 7 that remain.
  EXPECT_EQ(prot_read(s, buf, sizeof buf), 7);
  EXPECT_EQ(std::string(buf, 7), "i\nthere");
  EXPECT_EQ(prot_fill(s), PROT_EOF);
  EXPECT_EQ(prot_write(s, "x", 1), PROT_EOF);  // a read stream takes no output
  prot_free(s);

  // Null text of length 0 makes a valid stream that is at its end from the start.
  protstream* empty = prot_readmap(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(prot_peek(empty), PROT_EOF);
  prot_free(empty);
}

// Misuse gives the same results as an ended stream: 0 from read and PROT_EOF from the others. A
// negative descriptor yields no stream at all, so there is nothing to free.
TEST(ProtReadTest, NullAndWrongDirection) {
  char buf[4];
  EXPECT_EQ(prot_read(nullptr, buf, 4), 0);
  EXPECT_EQ(prot_fill(nullptr), PROT_EOF);
  EXPECT_EQ(prot_putc('a', nullptr), PROT_EOF);
  EXPECT_EQ(prot_flush(nullptr), PROT_EOF);
  EXPECT_EQ(prot_file(-1, 1), nullptr);
  protstream* m = prot_memory();
  EXPECT_EQ(prot_read(m, buf, 4), 0);
  EXPECT_EQ(prot_fill(m), PROT_EOF);
  prot_free(m);
}

// The bytes of a stream's spill file.
std::string SpillText(protstream* s) {
  int fd = prot_spill_fd(s);
  if (fd < 0) return "";
  std::string out;
  char buf[1000];
  off_t at = 0;
  // pread takes its own offset and leaves the descriptor's position alone, so looking at the file
  // does not disturb where the stream would write next.
  for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n) out.append(buf, n);
  return out;
}

// A directory that cannot be opened counts as 0, the same as an empty one.
size_t Entries(const std::string& dir) {
  size_t n = 0;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") n++;
  closedir(d);
  return n;
}

// Each way of writing, below, at and past the bound: the stream keeps its bytes in
// memory up to the bound and in its file past it, every byte once and in order, and
// the file has no name.
TEST(ProtSpillTest, BytesPastTheBoundGoOnInAnUnnamedFile) {
  // The bound is inclusive: 100 bytes under a bound of 100 stay in memory, and the 101st moves the
  // stream to its file.
  struct Case {
    const char* how;
    size_t bytes;
    size_t bound;
    bool spills;
  } const kCases[] = {
      {"write", 100, 100, false},           {"write", 101, 100, true},
      {"write", 3 * 65536 + 5, 1000, true}, {"putc", 4096, 4096, false},
      {"putc", 4097, 4096, true},           {"putc", 70000, 5000, true},
      {"printf", 9000, 2000, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.bytes) + "/" +
                 std::to_string(c.bound));
    ovktest::TempDir dir("spill");
    protstream* s = prot_memory();
    ASSERT_EQ(prot_spill(s, dir.path().c_str(), c.bound), 0);
    const std::string text = Pattern(c.bytes);
    const std::string how = c.how;
    for (size_t at = 0; at < text.size();) {
      // Pieces of 777 make the bound fall inside a piece. With 9000 bytes and a bound of 2000, two
      // pieces reach 1554 and the third, ending at 2331, crosses it.
      const size_t n = std::min<size_t>(text.size() - at, 777);
      if (how == "write") {
        ASSERT_EQ(prot_write(s, text.data() + at, n), 0);
      } else if (how == "putc") {
        ASSERT_NE(prot_putc(text[at], s), PROT_EOF);
        at++;
        continue;
      } else {
        ASSERT_EQ(prot_printf(s, "%s", text.substr(at, n).c_str()), 0);
      }
      at += n;
    }
    // The count covers bytes in memory and in the file alike, and needs no flush first.
    EXPECT_EQ(prot_written(s), text.size());
    // The tail of the text may still sit in the buffer, so the file is complete only after this
    // flush.
    ASSERT_EQ(prot_flush(s), 0);
    if (c.spills) {
      size_t n = 1;
      EXPECT_EQ(prot_memory_bytes(s, &n), nullptr);
      EXPECT_EQ(SpillText(s), text);
    } else {
      EXPECT_EQ(prot_spill_fd(s), -1);
      EXPECT_EQ(MemoryText(s), text);
    }
    EXPECT_EQ(Entries(dir.path()), 0u) << "the spill file has no name";
    EXPECT_EQ(prot_free(s), 0);
  }
}

// The column of the line being written carries over into the file: the translators
// fold their lines by it.
TEST(ProtSpillTest, TheCurrentLineKeepsItsColumn) {
  ovktest::TempDir dir("spill");
  protstream* s = prot_memory();
  ASSERT_EQ(prot_spill(s, dir.path().c_str(), 8), 0);
  prot_write(s, "abc\ndef", 7);
  // The first 7 bytes fit under the bound of 8; these two would make 9, so the earlier 7 go to the
  // file and only "gh" stays buffered.
  prot_write(s, "gh", 2);  // past the bound
  size_t buffered = 0;
  const char* b = prot_buffered(s, &buffered);
  ASSERT_EQ(std::string(b, buffered), "gh");
  EXPECT_EQ(prot_flushed_column(s), 3u) << "\"def\" went to the file";
  prot_free(s);
}

// A spill file that cannot be made, or that stops taking bytes half-way (a file size
// limit standing for a full disk), gives the stream its error mark: the bytes it holds
// are not the whole.
TEST(ProtSpillTest, AFileThatFailsMarksTheStream) {
  ovktest::TempDir dir("spill");
  const std::string text = Pattern(300000);
  {
    protstream* s = prot_memory();
    // Setting the bound succeeds even though this directory does not exist, because the file is
    // made only when needed: 999 bytes fit, and 2 more make 1001 and fail.
    ASSERT_EQ(prot_spill(s, dir.file("missing").c_str(), 1000), 0);
    EXPECT_EQ(prot_write(s, text.data(), 999), 0);
    EXPECT_EQ(prot_write(s, text.data(), 2), PROT_EOF);
    EXPECT_EQ(prot_flush(s), PROT_EOF);
    EXPECT_EQ(prot_spill_fd(s), -1);
    prot_free(s);
  }
  {
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default; ignored, it
    // leaves a failed write for the stream to notice.
    signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered, so the old value can be put back without privileges.
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    protstream* s = prot_memory();
    ASSERT_EQ(prot_spill(s, dir.path().c_str(), 1000), 0);
    int rc = 0;
    // Stops at the first failed write. The text is three times the limit, so the file cannot take
    // it all.
    for (size_t at = 0; at < text.size() && rc == 0; at += 1000)
      rc = prot_write(s, text.data() + at, 1000);
    const int flushed = prot_flush(s);
    // The limit holds for the whole process, so it is lifted before any expectation can print or
    // end the test.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(flushed, PROT_EOF);
    EXPECT_EQ(prot_spill_fd(s), -1);
    prot_free(s);
  }
  {
    protstream* s = prot_memory();
    prot_write(s, "abc", 3);
    prot_set_error(s);
    EXPECT_EQ(prot_flush(s), PROT_EOF);
    prot_free(s);
  }
}

// A memory stream used again after each way it can have ended: it holds only what is
// written after, keeps the room it grew to, and carries no error mark or spill bound
// from before. A stream that spilled to its file, and other streams, are refused.
TEST(ProtMemoryReuseTest, AReusedStreamStartsEmptyWithItsRoom) {
  ovktest::TempDir dir("reuse");
  const std::string big = Pattern(5 * PROT_BUFSIZE + 3);
  enum class Before { kWritten, kErrorMark, kSpillBoundNotReached, kSpilled };
  for (Before before : {Before::kWritten, Before::kErrorMark, Before::kSpillBoundNotReached,
                        Before::kSpilled}) {
    SCOPED_TRACE(static_cast<int>(before));
    protstream* s = prot_memory();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(prot_memory_capacity(s), static_cast<size_t>(PROT_BUFSIZE));
    // The bound leaves 10 bytes spare above the big text, so that text alone stays in memory.
    if (before == Before::kSpillBoundNotReached || before == Before::kSpilled)
      ASSERT_EQ(prot_spill(s, dir.path().c_str(), big.size() + 10), 0);
    ASSERT_EQ(prot_write(s, big.data(), big.size()), 0);
    if (before == Before::kErrorMark) prot_set_error(s);
    if (before == Before::kSpilled) {
      // Twenty bytes overrun the 10 spare ones, so the stream spills here and can no longer be
      // reused.
      ASSERT_EQ(prot_write(s, big.data(), 20), 0);
      EXPECT_EQ(prot_memory_reuse(s), PROT_EOF);
      EXPECT_EQ(prot_memory_capacity(s), 0u);
      prot_free(s);
      continue;
    }
    const size_t room = prot_memory_capacity(s);
    // The extra byte is room for the zero after the text.
    EXPECT_GE(room, big.size() + 1);
    ASSERT_EQ(prot_memory_reuse(s), 0);
    EXPECT_EQ(prot_memory_capacity(s), room);
    EXPECT_EQ(prot_written(s), 0u);
    EXPECT_EQ(MemoryText(s), "");
    EXPECT_EQ(prot_flushed_column(s), 0u);
    // Past the old spill bound, and more than the old text: all of it stays in memory.
    ASSERT_EQ(prot_printf(s, "%s|%s", big.c_str(), "tail"), 0);
    ASSERT_EQ(prot_flush(s), 0);
    EXPECT_EQ(MemoryText(s), big + "|tail");
    EXPECT_EQ(prot_spill_fd(s), -1);
    // A second reuse with a much shorter text shows that nothing of the longer one remains
    // visible.
    ASSERT_EQ(prot_memory_reuse(s), 0);
    ASSERT_EQ(prot_write(s, "ab", 2), 0);
    EXPECT_EQ(MemoryText(s), "ab");
    EXPECT_EQ(Entries(dir.path()), 0u);
    EXPECT_EQ(prot_free(s), 0);
  }
  ovktest::TempDir files("reuse-file");
  int fd = open(files.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  protstream* f = prot_file(fd, 1);
  EXPECT_EQ(prot_memory_reuse(f), PROT_EOF);
  EXPECT_EQ(prot_memory_capacity(f), 0u);
  prot_free(f);
  close(fd);
  protstream* r = prot_readmap("abc", 3);
  EXPECT_EQ(prot_memory_reuse(r), PROT_EOF);
  // The refused call must leave the read stream as it was, still at its first byte.
  EXPECT_EQ(prot_getc(r), 'a');
  prot_free(r);
  EXPECT_EQ(prot_memory_reuse(nullptr), PROT_EOF);
}

// Refusal covers descriptor streams, read streams and null, while a null stream counts as having 0
// bytes written.
TEST(ProtSpillTest, OnlyAMemoryStreamSpills) {
  ovktest::TempDir dir("spill");
  int fd = open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  protstream* f = prot_file(fd, 1);
  EXPECT_EQ(prot_spill(f, dir.path().c_str(), 10), PROT_EOF);
  prot_free(f);
  close(fd);
  protstream* r = prot_readmap("abc", 3);
  EXPECT_EQ(prot_spill(r, dir.path().c_str(), 10), PROT_EOF);
  prot_free(r);
  EXPECT_EQ(prot_spill(nullptr, dir.path().c_str(), 10), PROT_EOF);
  EXPECT_EQ(prot_written(nullptr), 0u);
}

}  // namespace
