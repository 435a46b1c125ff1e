// Retrying reads and writes on real pipes and sockets.
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "torvo.h"

namespace {

// Reads a descriptor to its end in a thread of its own.
class Drain {
 public:
  // The thread starts inside the constructor and takes over fd, closing it at end of file. Callers
  // must not close that end themselves.
  explicit Drain(int fd) : thread_([this, fd] {
      char buf[65536];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) got_.append(buf, static_cast<size_t>(n));
      close(fd);
    }) {}
  // Every write end must be closed first, or the join never returns. Joining also makes got_
  // readable without a lock, and it may be done only once.
  const std::string& Finish() {
    thread_.join();
    return got_;
  }

 private:
  std::string got_;
  // Must stay declared after got_: members are built in order, and the thread appends to got_ as
  // soon as it starts.
  std::thread thread_;
};

// A read that returns 0 leaves errno alone, so a retry decision taken from errno at end of file
// would act on a stale value such as EINTR and could loop forever.
TEST(RetryReadTest, EndOfFileReturnsZeroWhateverErrnoHeld) {
  for (int held : {0, EINTR, ENOMEM, ENOSR, ENOBUFS}) {
    SCOPED_TRACE(held);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    close(p[1]);
    char c;
    errno = held;
    EXPECT_EQ(retry_read(p[0], &c, 1), 0);
    close(p[0]);
  }
}

TEST(RetryReadTest, ReadsDataAndReportsOtherErrors) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1], "abc", 3), 3);
  char buf[8];
  // Three bytes are waiting and eight are asked for: the call returns the three and does not wait
  // to fill the buffer.
  EXPECT_EQ(retry_read(p[0], buf, sizeof buf), 3);
  close(p[0]);
  close(p[1]);
  EXPECT_EQ(retry_read(p[0], buf, sizeof buf), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(RetryWriteTest, WritesEverythingZeroForNothingMinusOneOnError) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // A megabyte is more than a pipe holds by default, so without a concurrent reader the blocking
  // write below would never finish.
  Drain drain(p[0]);
  std::string data(1 << 20, '\0');
  // The bytes run 0, 7, 14 and so on, repeating after 256, so most lost or misplaced stretches
  // change the comparison.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  EXPECT_EQ(retry_write(p[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  EXPECT_EQ(retry_write(p[1], data.data(), 0), 0);
  close(p[1]);
  EXPECT_EQ(drain.Finish(), data);
  EXPECT_EQ(retry_write(p[1], "x", 1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(RetryWritevTest, TenThousandElementsAllWrittenVectorUnchanged) {
  // More elements than one system call takes: the kernel refuses over-long vectors
  // with EINVAL, which halves the limit until a call goes through.
  std::string data;
  std::vector<struct iovec> vec;
  std::vector<std::string> pieces;
  pieces.reserve(10000);
  for (int i = 0; i < 10000; i++) {
    // Lengths cycle through 0 to 4, so every fifth element is empty and the total is 2000 * 10 =
    // 20000 bytes.
    pieces.push_back(std::string(static_cast<size_t>(i % 5), static_cast<char>('a' + i % 26)));
    data += pieces.back();
  }
  // Pointers are taken only after all pieces are stored, since a short string may keep its text
  // inside the object and would move with it.
  for (auto& p : pieces) vec.push_back({p.data(), p.size()});
  // Continuing after a partial write can mean altering an element's base and length. The copy lets
  // the end of the test demand that the caller's array looks untouched.
  std::vector<struct iovec> before = vec;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Drain drain(p[0]);
  EXPECT_EQ(retry_writev(p[1], vec.data(), static_cast<int>(vec.size())),
            static_cast<ssize_t>(data.size()));
  close(p[1]);
  EXPECT_EQ(drain.Finish(), data);
  for (size_t i = 0; i < vec.size(); i++) {
    EXPECT_EQ(vec[i].iov_base, before[i].iov_base);
    EXPECT_EQ(vec[i].iov_len, before[i].iov_len);
  }
}

TEST(RetryWritevTest, LeadingEmptyElementsAndSendvOnSocket) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  Drain drain(sv[1]);
  char a[] = "head", b[] = "tail";
  // The lengths 0, 0, 4, 0, 4 add up to 8. The empty elements, with or without a pointer, must
  // neither end the transfer early nor count as an error.
  struct iovec vec[] = {{nullptr, 0}, {a, 0}, {a, 4}, {nullptr, 0}, {b, 4}};
  EXPECT_EQ(retry_sendv(sv[0], vec, 5), 8);
  struct iovec empty[] = {{nullptr, 0}, {nullptr, 0}};
  EXPECT_EQ(retry_writev(sv[0], empty, 2), 0);
  close(sv[0]);
  EXPECT_EQ(drain.Finish(), "headtail");
  EXPECT_EQ(retry_writev(sv[0], vec, 5), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(RetrySendRecvTest, RoundTripOnSocketPair) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::string data(300000, 'q');
  // The sender runs in its own thread because 300000 bytes may exceed the socket buffers. It also
  // closes its end, which is what finally makes retry_recv return 0.
  std::thread writer([&] {
    EXPECT_EQ(retry_send(sv[0], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    EXPECT_EQ(retry_send(sv[0], data.data(), 0), 0);
    close(sv[0]);
  });
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = retry_recv(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  writer.join();
  EXPECT_EQ(n, 0);
  EXPECT_EQ(got, data);
  close(sv[1]);
  EXPECT_EQ(retry_send(sv[0], "x", 1), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(RetrySendRecvTest, RecvvScattersIntoVector) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(write(sv[0], "abcdef", 6), 6);
  char x[2], y[8];
  struct iovec vec[] = {{x, sizeof x}, {y, sizeof y}};
  // Ten bytes of room but six sent: x takes "ab", y takes "cdef", and the call returns 6 without
  // waiting for more. With the peer closed, the next call returns 0.
  EXPECT_EQ(retry_recvv(sv[1], vec, 2), 6);
  EXPECT_EQ(std::string(x, 2), "ab");
  EXPECT_EQ(std::string(y, 4), "cdef");
  close(sv[0]);
  EXPECT_EQ(retry_recvv(sv[1], vec, 2), 0);
  close(sv[1]);
}

}  // namespace
