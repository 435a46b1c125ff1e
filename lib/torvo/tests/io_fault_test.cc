// Faults on demand for the retrying I/O, file sending and paging advice. This binary
// defines writev, send and madvise itself: libtorvo's calls bind to these definitions
// (the executable comes first in symbol lookup), which pass through to the C library
// unless a test arms a fault for its descriptor.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "torvo.h"

namespace {

// The one set of switches and records shared by the replaced functions and the tests. It has no
// lock: the reader thread calls only read, which is not replaced, so the test thread alone touches
// it.
struct Faults {
  int fd = -1;                   // descriptor whose calls are watched; -1: none
  size_t cap = 0;                // at most this many bytes per call (0: no cap)
  int einval_above = 0;          // writev with more elements fails EINVAL (0: never)
  std::vector<int> fail_errno;   // errors returned by the next calls, in order
  std::vector<int> writev_counts;
  std::vector<size_t> send_lengths;
  // While set, madvise calls are noted and not carried out, whatever address they name.
  bool record_advice = false;
  struct Advice {
    uintptr_t start;
    size_t length;
    int advice;
  };
  std::vector<Advice> advice;
} g_faults;

template <class F>
F Real(const char* name) {
  // RTLD_NEXT searches the objects after this executable, so it finds the C library's function and
  // not the replacement, which would call itself.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Takes one entry off the list per call. A 0 uses up its turn without failing: {0, EIO} lets the
// first call through and fails the second. With an empty list errno stays as it was.
bool NextFailure() {
  if (g_faults.fail_errno.empty()) return false;
  errno = g_faults.fail_errno.front();
  g_faults.fail_errno.erase(g_faults.fail_errno.begin());
  return errno != 0;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_faults = Faults{};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
  }
  void TearDown() override {
    g_faults = Faults{};
    // Closing the sending end makes the reader's read return 0, which ends its loop. Joining
    // before this close would hang, and closing sv_[1] before the join would take the descriptor
    // from a thread still reading it.
    if (sv_[0] >= 0) close(sv_[0]);
    if (reader_.joinable()) reader_.join();
    close(sv_[1]);
  }
  void Watch() { g_faults.fd = sv_[0]; }
  // Needed by tests that send more than the socket buffer holds, since the blocking send would
  // otherwise wait forever. got_ belongs to this thread until it is joined.
  void StartReader() {
    reader_ = std::thread([this] {
      char buf[65536];
      ssize_t n;
      while ((n = read(sv_[1], buf, sizeof buf)) > 0) got_.append(buf, static_cast<size_t>(n));
    });
  }
  // Ends the sending side and returns all that arrived.
  const std::string& Received() {
    // Watching stops before the close, because the system may give the same descriptor number to
    // the next file opened.
    g_faults.fd = -1;
    close(sv_[0]);
    // Tells TearDown that this end is already closed.
    sv_[0] = -1;
    // The join makes it certain that the reader has seen the end of the stream and that got_ can
    // be read without a lock.
    reader_.join();
    return got_;
  }
  int sv_[2] = {-1, -1};
  std::thread reader_;
  std::string got_;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t writev(int fd, const struct iovec* vec, int n) {
  static auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  if (fd != g_faults.fd) return real(fd, vec, n);
  // Noted before any fault is applied, so refused calls appear in the record as well.
  g_faults.writev_counts.push_back(n);
  // Tested ahead of NextFailure, so a call refused for its element count does not use up an entry
  // of fail_errno.
  if (g_faults.einval_above && n > g_faults.einval_above) {
    errno = EINVAL;
    return -1;
  }
  if (NextFailure()) return -1;
  if (g_faults.cap == 0) return real(fd, vec, n);
  // The caller's vector is const, so the cap is applied to a copy. With cap 7 and elements of 20,
  // 1, 0 and 33 bytes the first call passes a single element of 7 bytes, and the caller sees a
  // partial write.
  std::vector<struct iovec> capped;
  size_t room = g_faults.cap;
  for (int i = 0; i < n && room > 0; i++) {
    size_t take = std::min(room, vec[i].iov_len);
    capped.push_back({vec[i].iov_base, take});
    room -= take;
  }
  return real(fd, capped.data(), static_cast<int>(capped.size()));
}

__attribute__((visibility("default"))) ssize_t send(int fd, const void* buf, size_t len,
                                                    int flags) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t, int)>("send");
  if (fd != g_faults.fd) return real(fd, buf, len, flags);
  g_faults.send_lengths.push_back(len);
  if (NextFailure()) return -1;
  if (g_faults.cap) len = std::min(len, g_faults.cap);
  return real(fd, buf, len, flags);
}

// The C library declares madvise noexcept in C++, and this definition has to agree with it.
__attribute__((visibility("default"))) int madvise(void* addr, size_t len, int advice) noexcept {
  static auto real = Real<int (*)(void*, size_t, int)>("madvise");
  if (!g_faults.record_advice) return real(addr, len, advice);
  g_faults.advice.push_back({reinterpret_cast<uintptr_t>(addr), len, advice});
  return 0;
}

}  // extern "C"

namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The period 23 shares no factor with powers of two, so a block of such a size that is lost,
  // doubled or misplaced shifts the letters and shows in the comparison.
  for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('A' + i % 23);
  return s;
}

TEST_F(FaultTest, WritevHalvesVectorLimitOnEinvalAndSplitsCalls) {
  StartReader();
  Watch();
  g_faults.einval_above = 1000;
  std::string data = Pattern(10000);
  std::vector<struct iovec> vec;
  // One element per byte gives 10000 elements, far more than Linux takes in one writev (1024), so
  // the data must go out in several calls.
  for (size_t i = 0; i < data.size(); i++) vec.push_back({&data[i], 1});
  EXPECT_EQ(retry_writev(sv_[0], vec.data(), 10000), 10000);
  const auto& counts = g_faults.writev_counts;
  ASSERT_GT(counts.size(), 1u);
  // Refused calls are repeated with half as many elements; accepted ones pass at most 1000.
  for (size_t i = 0; i + 1 < counts.size(); i++) {
    // The starting limit is left open and only neighbouring calls are compared: a refused call
    // with 1024 elements, for example, must be followed by one with 512.
    if (counts[i] > 1000) {
      EXPECT_EQ(counts[i + 1], counts[i] / 2);
    }
  }
  // The loop stops one short of the end, so the last call is checked here.
  EXPECT_LE(counts.back(), 1000);
  EXPECT_EQ(Received(), data);
}

TEST_F(FaultTest, WritevGivesUpWhenLimitReachesTen) {
  Watch();
  // Calls with a single element would be accepted. Halving all the way down would therefore
  // deliver the three bytes, and -1 shows that the retry stops earlier.
  g_faults.einval_above = 1;
  char c[3] = {'a', 'b', 'c'};
  struct iovec vec[] = {{c, 1}, {c + 1, 1}, {c + 2, 1}};
  EXPECT_EQ(retry_writev(sv_[0], vec, 3), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(FaultTest, WritevContinuesPartialWritesAndRestoresVector) {
  StartReader();
  Watch();
  g_faults.cap = 7;
  std::string a = Pattern(20), b = "x", c = Pattern(33);
  struct iovec vec[] = {{a.data(), a.size()}, {b.data(), 1}, {nullptr, 0}, {c.data(), c.size()}};
  // A partial write ends inside an element, so continuing means moving its base and length. The
  // copy shows that the caller gets the vector back as it was, the empty element with the null
  // base included.
  struct iovec before[4];
  std::copy(vec, vec + 4, before);
  EXPECT_EQ(retry_writev(sv_[0], vec, 4), 54);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(vec[i].iov_base, before[i].iov_base);
    EXPECT_EQ(vec[i].iov_len, before[i].iov_len);
  }
  // 20 + 1 + 0 + 33 = 54 bytes. Seven calls of 7 bytes carry 49, so at least eight are needed.
  EXPECT_GE(g_faults.writev_counts.size(), 8u);
  EXPECT_EQ(Received(), a + b + c);
}

TEST_F(FaultTest, WritevRestoresVectorOnFailureMidElement) {
  Watch();
  g_faults.cap = 5;
  // The first call writes 5 of the 12 bytes and the second fails. The result is -1 and not the 5
  // bytes already sent, and the element is whole again. No reader is needed, as 5 bytes fit the
  // socket buffer.
  g_faults.fail_errno = {0, EIO};
  std::string a = Pattern(12);
  struct iovec vec[] = {{a.data(), a.size()}};
  EXPECT_EQ(retry_writev(sv_[0], vec, 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(vec[0].iov_base, a.data());
  EXPECT_EQ(vec[0].iov_len, a.size());
}

TEST_F(FaultTest, TransientErrorsAreRetried) {
  StartReader();
  Watch();
  g_faults.fail_errno = {EINTR, ENOMEM, ENOSR, ENOBUFS};
  std::string data = Pattern(100);
  struct iovec vec[] = {{data.data(), data.size()}};
  EXPECT_EQ(retry_writev(sv_[0], vec, 1), 100);
  // The first call used up the list, one entry per attempt, so it is filled again for retry_send.
  g_faults.fail_errno = {EINTR, ENOMEM, ENOSR, ENOBUFS};
  EXPECT_EQ(retry_send(sv_[0], data.data(), 100), 100);
  EXPECT_EQ(Received(), data + data);
}

TEST_F(FaultTest, SendSplitsIntoHalvesOnShortage) {
  struct Row {
    const char* name;
    size_t length;
    int error;
    // Lengths that send must be asked for, in order. After a shortage 9001 splits into 9001 / 2 =
    // 4500 and the remaining 4501, so the odd byte goes with the second half. 3000 is too short to
    // split and is tried again unchanged.
    std::vector<size_t> calls;
  } rows[] = {
      {"ENOBUFS 10000", 10000, ENOBUFS, {10000, 5000, 5000}},
      {"ENOMEM 10000", 10000, ENOMEM, {10000, 5000, 5000}},
      {"ENOSR 9001", 9001, ENOSR, {9001, 4500, 4501}},
      {"below 4096 retried whole", 3000, ENOBUFS, {3000, 3000}},
  };
  StartReader();
  Watch();
  std::string expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_faults.send_lengths.clear();
    g_faults.fail_errno = {row.error};
    std::string data = Pattern(row.length);
    EXPECT_EQ(retry_send(sv_[0], data.data(), data.size()), static_cast<ssize_t>(row.length));
    EXPECT_EQ(g_faults.send_lengths, row.calls);
    expected += data;
  }
  EXPECT_EQ(Received(), expected);
}

TEST_F(FaultTest, SendHalvesSplitAgainAndPartialSendsContinue) {
  StartReader();
  Watch();
  g_faults.fail_errno = {ENOBUFS, ENOBUFS};
  std::string data = Pattern(10000);
  EXPECT_EQ(retry_send(sv_[0], data.data(), data.size()), 10000);
  // 10000 fails and becomes two halves, then the first 5000 fails and becomes 2500 + 2500. The
  // second 5000 comes last and goes out whole, because the list of errors is empty by then.
  EXPECT_EQ(g_faults.send_lengths, (std::vector<size_t>{10000, 5000, 2500, 2500, 5000}));
  // Ten sends of 999 bytes carry 9990, and an eleventh brings the last 10.
  g_faults.cap = 999;
  EXPECT_EQ(retry_send(sv_[0], data.data(), data.size()), 10000);
  g_faults.cap = 0;
  // This error is not retried. It strikes the first send, so the reader ends up with two copies of
  // the data and not a third.
  g_faults.fail_errno = {ECONNRESET};
  EXPECT_EQ(retry_send(sv_[0], data.data(), data.size()), -1);
  EXPECT_EQ(errno, ECONNRESET);
  EXPECT_EQ(Received(), data + data);
}

class TransmitFaultTest : public FaultTest {
 protected:
  void SetUp() override {
    // The base goes first because it clears the faults and makes the sockets. TearDown runs in the
    // opposite order.
    FaultTest::SetUp();
    content_ = Pattern(100000);
    ovktest::WriteFile(dir_.file("f"), content_);
    file_ = open(dir_.file("f").c_str(), O_RDONLY);
    ASSERT_GE(file_, 0);
  }
  void TearDown() override {
    close(file_);
    FaultTest::TearDown();
  }
  ovktest::TempDir dir_{"torvo-xmit"};
  std::string content_;
  int file_ = -1;
};

TEST_F(TransmitFaultTest, RetryTransmitContinuesHeaderThenRangeThenTrailer) {
  struct Row {
    const char* name;
    size_t cap;
    // Lengths of the plain send calls expected for the trailer. With cap 4099 there are none: 14
    // calls carry 57386 of the 60014 bytes, and the fifteenth has room for the remaining 2621
    // bytes of the range and the whole trailer.
    std::vector<size_t> trailer_sends;
  } rows[] = {
      {"no partial write", 0, {}},
      {"partial writes", 4099, {}},
      {"trailer left in part", 0, {2}},
  };
  StartReader();
  Watch();
  std::string expected;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string head = "HEADER:", tail = "TRAILER";
    struct iovec h = {head.data(), head.size()}, t = {tail.data(), tail.size()};
    off_t offset = 5000;
    size_t length = 60000;
    size_t total = head.size() + length + tail.size();
    // Only the third row takes the last branch. A cap of total - 2 = 60012 stops the first writev
    // two bytes before the end of the trailer, and these two then go out through send.
    g_faults.cap = row.cap ? row.cap : (row.trailer_sends.empty() ? 0 : total - 2);
    g_faults.send_lengths.clear();
    map_t* holder = nullptr;
    EXPECT_EQ(retry_transmitfile(file_, sv_[0], &holder, 0, offset, length, &h, &t),
              static_cast<ssize_t>(total));
    EXPECT_EQ(g_faults.send_lengths, row.trailer_sends);
    EXPECT_EQ(h.iov_base, head.data());
    EXPECT_EQ(h.iov_len, head.size());
    ASSERT_NE(holder, nullptr);
    // The holder receives a mapping of the whole file, not just of the range sent, and the caller
    // has to free it.
    EXPECT_EQ(holder->size, content_.size());
    map_free(holder);
    expected += head + content_.substr(5000, length) + tail;
  }
  EXPECT_EQ(Received(), expected);
}

TEST_F(TransmitFaultTest, RetryTransmitRetriesTransientAndReportsOtherErrors) {
  StartReader();
  Watch();
  g_faults.fail_errno = {EINTR, ENOBUFS};
  EXPECT_EQ(retry_transmitfile(file_, sv_[0], nullptr, 0, 0, 1000, nullptr, nullptr), 1000);
  // The error hits the first attempt, so this call adds nothing and the reader gets 1000 bytes in
  // all.
  g_faults.fail_errno = {EPIPE};
  EXPECT_EQ(retry_transmitfile(file_, sv_[0], nullptr, 0, 0, 1000, nullptr, nullptr), -1);
  EXPECT_EQ(errno, EPIPE);
  EXPECT_EQ(Received(), content_.substr(0, 1000));
}

TEST(MapAdviseTest, AlignmentThresholdsAndChoiceOfAdvice) {
  // Just a number that is a multiple of 4096; nothing is mapped there. That works because the
  // recording madvise notes the address without using it.
  const uintptr_t page = 0x40000000;
  struct Row {
    const char* name;
    uintptr_t address;
    size_t length;
    int flags;
    // Starts move to a multiple of 4096, and from 2048 bytes into a page they move up. At 3000 the
    // next boundary is 1096 bytes on, so 20000 shrinks to 18904, while 9000 shrinks to 7904, falls
    // below 8192 and gives no call. At 100 the start moves down and the length grows to 20100.
    std::vector<Faults::Advice> calls;
  } rows[] = {
      {"3000 into a page starts at the next boundary", page + 3000, 20000,
       MAP_ADVISE_SEQUENTIAL, {{page + 4096, 20000 - 1096, MADV_SEQUENTIAL}}},
      {"within the first half aligns down", page + 100, 20000, MAP_ADVISE_RANDOM,
       {{page, 20100, MADV_RANDOM}}},
      {"2048 into a page aligns up", page + 2048, 20000, MAP_ADVISE_NORMAL,
       {{page + 4096, 20000 - 2048, MADV_NORMAL}}},
      {"ends before the boundary", page + 3000, 1000, MAP_ADVISE_SEQUENTIAL, {}},
      {"below 8192 after alignment", page, 8191, MAP_ADVISE_SEQUENTIAL, {}},
      {"8192 exactly", page, 8192, MAP_ADVISE_SEQUENTIAL, {{page, 8192, MADV_SEQUENTIAL}}},
      {"shrunk below 8192", page + 3000, 9000, MAP_ADVISE_SEQUENTIAL, {}},
      {"normal wins over random", page, 10000, MAP_ADVISE_NORMAL | MAP_ADVISE_RANDOM,
       {{page, 10000, MADV_NORMAL}}},
      {"will-need capped", page, 200000, MAP_ADVISE_SEQUENTIAL | MAP_ADVISE_WILLNEED,
       {{page, 200000, MADV_SEQUENTIAL}, {page, 98304, MADV_WILLNEED}}},
      {"will-need wins over don't-need", page, 10000,
       MAP_ADVISE_WILLNEED | MAP_ADVISE_DONTNEED, {{page, 10000, MADV_WILLNEED}}},
      {"don't-need whole range", page, 200000, MAP_ADVISE_DONTNEED,
       {{page, 200000, MADV_DONTNEED}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_faults = Faults{};
    g_faults.record_advice = true;
    map_advise(reinterpret_cast<void*>(row.address), row.length, row.flags);
    // Recording covers the map_advise call alone, so that other uses of madvise in the process are
    // neither noted nor skipped.
    g_faults.record_advice = false;
    // Must be an ASSERT, since the loop below indexes both lists by the expected count.
    ASSERT_EQ(g_faults.advice.size(), row.calls.size());
    for (size_t i = 0; i < row.calls.size(); i++) {
      EXPECT_EQ(g_faults.advice[i].start, row.calls[i].start);
      EXPECT_EQ(g_faults.advice[i].length, row.calls[i].length);
      EXPECT_EQ(g_faults.advice[i].advice, row.calls[i].advice);
    }
  }
}

}  // namespace
