/*
 * Exercises connecting, transfers, readiness waits, accepting and asynchronous reads and writes
 * over real loopback connections. Each test runs a dispatcher loop on its own thread, starts
 * operations from the test thread and receives completions on worker threads. A completion stores
 * its error before raising its call count, so a test that has seen the count can read the error.
 * The far end is usually a plain blocking descriptor that the test reads, writes and closes by
 * hand, which lets it decide when data or the end of the stream arrives.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "nimbleio.h"
#include "ovk_testsupport.h"

using namespace std::chrono_literals;
using ovktest::WaitUntil;

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

// A plain listening socket on 127.0.0.1 the tests accept from by hand.
class Listener {
 public:
  explicit Listener(int backlog = 16) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the kernel choose a free port, and getsockname reads back which one it was.
    sockaddr_in sa = Loopback(0);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    // The kernel completes connections into the backlog by itself, so a connect can succeed before
    // the test calls Accept.
    listen(fd_, backlog);
  }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  int Accept() { return accept(fd_, nullptr, nullptr); }

 private:
  int fd_;
  int port_;
};

// A dispatcher with a running loop and one handle.
class Loop {
 public:
  // Starts with no workers, so the pool has to grow on demand up to 4; the 65536-byte stack is
  // raised to the 256 KB minimum. cx_ is declared before d_ and is therefore ready when the handle
  // is created.
  Loop() : cx_(GDispCx_New(0, 4, 65536)), d_(GDisp_New(cx_)) {
    thread_ = std::thread([this] { GDispCx_DispatchLoop(cx_); });
  }
  ~Loop() {
    // Shutdown is lasting, so this also works if the thread has not entered the loop yet. The join
    // comes before the deletion, which frees the handle too.
    GDispCx_Shutdown(cx_);
    thread_.join();
    GDispCx_Delete(cx_);
  }
  GDisp* d() const { return d_; }
  GDispCx* cx() const { return cx_; }

 private:
  GDispCx* cx_;
  GDisp* d_;
  std::thread thread_;
};

// Records one completion and the handle's asynchronous error at that moment.
struct Done {
  GDisp* d;
  std::atomic<int> calls{0};
  // Starts at -1, so a completion that reports success (0) differs from one that never ran.
  std::atomic<int> err{-1};
  static void Fn(void* p) {
    auto* c = static_cast<Done*>(p);
    // Stored before the count goes up, because Wait returns on the count and the error is read
    // right after it.
    c->err = GDisp_GetAsyncError(c->d);
    c->calls++;
  }
  bool Wait() {
    return WaitUntil([this] { return calls.load() > 0; }, 5000ms);
  }
};

// Connects s to 127.0.0.1:port through the dispatcher; the asynchronous error.
int ConnectVia(Loop& loop, ASock* s, int port) {
  sockaddr_in sa = Loopback(port);
  Done done{loop.d()};
  int rc = ASock_Connect(s, loop.d(), &sa, sizeof sa, Done::Fn, &done);
  // A connect that fails to start is reported directly, without waiting for a completion. The -1
  // below is no errno value, so a missing completion cannot pass for a connect error.
  if (rc != 0) return rc;
  if (!done.Wait()) return -1;
  return done.err.load();
}

}  // namespace

TEST(NimbleioSocket, ConnectCompletesThroughTheDispatcher) {
  Loop loop;
  Listener l;
  ASock* s = ASock_New();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ConnectVia(loop, s, l.port()), 0);
  int peer = l.Accept();
  EXPECT_GE(peer, 0);
  close(peer);
  ASock_Delete(s, 1);
}

TEST(NimbleioSocket, RefusedConnectReportsTheError) {
  Loop loop;
  int port = ovktest::FreeLoopbackPort();
  ASock* s = ASock_New();
  EXPECT_EQ(ConnectVia(loop, s, port), ECONNREFUSED);
  ASock_Delete(s, 1);
}

// A listener whose backlog is full leaves further connects pending.
TEST(NimbleioSocket, ConnectEndsAtTheWriteTimeout) {
  Loop loop;
  // On Linux a backlog of 0 still holds one finished connection. The filler takes that place, so
  // the next connect stays unanswered, and the 200 ms write time-out ends it long before the
  // kernel would give up.
  Listener l(0);
  ASock* filler = ASock_New();
  ASSERT_EQ(ConnectVia(loop, filler, l.port()), 0);
  ASock* s = ASock_New();
  ASock_SetWriteTimeout(s, 200);
  EXPECT_EQ(ConnectVia(loop, s, l.port()), ETIMEDOUT);
  ASock_Delete(s, 1);
  ASock_Delete(filler, 1);
}

TEST(NimbleioSocket, BlockingTransfersAndEndOfStream) {
  Loop loop;
  Listener l;
  ASock* s = ASock_New();
  ASSERT_EQ(ConnectVia(loop, s, l.port()), 0);
  int peer = l.Accept();
  ASock_SetBlockingMode(s, 1);
  std::string big(300000, 'x');
  // The peer reads on its own thread because a blocking send of 300000 bytes may have to wait
  // until the other side makes room.
  std::thread reader([&] {
    std::string got;
    char buf[65536];
    while (got.size() < big.size()) {
      ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, n);
    }
    EXPECT_EQ(got, big);
    EXPECT_EQ(write(peer, "pong", 4), 4);
    // Closes only the sending side, so the receive loop gets "pong" and then 0 for the end of the
    // stream. A time-out or error would leave n at -2 instead.
    shutdown(peer, SHUT_WR);
  });
  EXPECT_EQ(ASock_Send(s, big.data(), static_cast<int>(big.size())), static_cast<int>(big.size()));
  char buf[16];
  std::string reply;
  int n;
  while ((n = ASock_Recv(s, buf, sizeof buf)) > 0) reply.append(buf, n);
  reader.join();
  EXPECT_EQ(reply, "pong");
  EXPECT_EQ(n, 0);
  close(peer);
  ASock_Delete(s, 1);
}

TEST(NimbleioSocket, ReceiveTimeoutAndNonBlockingReceive) {
  Loop loop;
  Listener l;
  ASock* s = ASock_New();
  ASSERT_EQ(ConnectVia(loop, s, l.port()), 0);
  int peer = l.Accept();
  char buf[8];
  // Mode 0 never waits.
  EXPECT_EQ(ASock_Recv(s, buf, sizeof buf), -2);
  EXPECT_EQ(ASock_GetLastError(s), EWOULDBLOCK);
  ASock_SetBlockingMode(s, 1);
  // Nothing is ever sent, so the same call that failed at once with EWOULDBLOCK now waits 100 ms
  // and fails with ETIMEDOUT.
  ASock_SetReadTimeout(s, 100);
  EXPECT_EQ(ASock_Recv(s, buf, sizeof buf), -2);
  EXPECT_EQ(ASock_GetLastError(s), ETIMEDOUT);
  close(peer);
  ASock_Delete(s, 1);
}

TEST(NimbleioSocket, ReadableWaitFiresOnDataOrTimesOut) {
  Loop loop;
  Listener l;
  ASock* s = ASock_New();
  ASSERT_EQ(ConnectVia(loop, s, l.port()), 0);
  int peer = l.Accept();
  // The time-out also bounds readiness waits: with a silent peer, the wait completes after 150 ms
  // with ETIMEDOUT.
  ASock_SetReadTimeout(s, 150);
  Done quiet{loop.d()};
  ASSERT_EQ(ASock_Readable(s, loop.d(), Done::Fn, &quiet), 0);
  ASSERT_TRUE(quiet.Wait());
  EXPECT_EQ(quiet.err.load(), ETIMEDOUT);

  // Removes the time-out, so only arriving data can complete the next wait.
  ASock_SetReadTimeout(s, -1);
  Done data{loop.d()};
  ASSERT_EQ(ASock_Readable(s, loop.d(), Done::Fn, &data), 0);
  Done second{loop.d()};
  EXPECT_EQ(ASock_Readable(s, loop.d(), Done::Fn, &second), -1);  // one per direction
  EXPECT_EQ(write(peer, "a", 1), 1);
  ASSERT_TRUE(data.Wait());
  EXPECT_EQ(data.err.load(), 0);
  // The byte is never received, so the socket stays readable; a wait that was still armed would
  // have time to fire again here.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(data.calls.load(), 1);  // one-shot
  close(peer);
  ASock_Delete(s, 1);
}

TEST(NimbleioSocket, DeletedSocketNeverCallsItsWait) {
  Loop loop;
  Listener l;
  ASock* s = ASock_New();
  ASSERT_EQ(ConnectVia(loop, s, l.port()), 0);
  int peer = l.Accept();
  Done never{loop.d()};
  ASSERT_EQ(ASock_Readable(s, loop.d(), Done::Fn, &never), 0);
  // Deleted with the wait still pending; the write that follows and the 100 ms pause would give a
  // leftover wait the chance to run.
  ASock_Delete(s, 1);
  ssize_t ignored = write(peer, "a", 1);  // would have made the socket readable
  (void)ignored;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(never.calls.load(), 0);
  close(peer);
}

TEST(NimbleioSocket, AcceptsWaitingConnectionsWithThePeerAddress) {
  Loop loop;
  int port = ovktest::FreeLoopbackPort();
  ASock* listener = ASock_NewBound("127.0.0.1", port);
  ASSERT_NE(listener, nullptr);
  sockaddr_in peer_addr{};
  // Goes in as the space available and comes back as the length used, 16 bytes for an IPv4
  // address.
  int len = sizeof peer_addr;
  EXPECT_EQ(ASock_Accept(listener, &peer_addr, &len), nullptr);  // none waiting

  Done ready{loop.d()};
  ASSERT_EQ(ASock_Acceptable(listener, loop.d(), Done::Fn, &ready), 0);
  int c = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa = Loopback(port);
  // Completes through the listener's backlog, before anything has been accepted.
  ASSERT_EQ(connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_TRUE(ready.Wait());
  ASock* accepted = ASock_Accept(listener, &peer_addr, &len);
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(len, 16);
  EXPECT_EQ(peer_addr.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  ASock_Delete(accepted, 1);
  close(c);
  ASock_Delete(listener, 1);
  EXPECT_EQ(ASock_NewBound("not an address", port), nullptr);
}

TEST(NimbleioSocket, AsyncReadReportsPendingThenData) {
  Loop loop;
  Listener l;
  ASock* s = ASock_New();
  ASSERT_EQ(ConnectVia(loop, s, l.port()), 0);
  int peer = l.Accept();
  char buf[16];
  Done later{loop.d()};
  // The pending call only waits for readiness and leaves the buffer alone; the five bytes are
  // fetched by the second call, after the completion.
  EXPECT_EQ(ASock_AsyncRead(s, loop.d(), buf, sizeof buf, Done::Fn, &later), 0);
  EXPECT_EQ(ASock_GetLastError(s), EWOULDBLOCK);
  EXPECT_EQ(write(peer, "hello", 5), 5);
  ASSERT_TRUE(later.Wait());
  Done unused{loop.d()};
  EXPECT_EQ(ASock_AsyncRead(s, loop.d(), buf, sizeof buf, Done::Fn, &unused), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  close(peer);
  // Gives the peer's close time to arrive. The read then returns 0 again, and only the last error
  // tells the end of the stream (0) from nothing yet (EWOULDBLOCK).
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ASock_AsyncRead(s, loop.d(), buf, sizeof buf, Done::Fn, &unused), 0);
  EXPECT_EQ(ASock_GetLastError(s), 0);  // end of stream, no callback
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(unused.calls.load(), 0);
  ASock_Delete(s, 1);
}

// More than the socket buffers hold: the rest goes out in the background and the
// function runs once at the end.
TEST(NimbleioSocket, AsyncWriteFinishesInTheBackground) {
  Loop loop;
  Listener l;
  ASock* s = ASock_New();
  ASSERT_EQ(ConnectVia(loop, s, l.port()), 0);
  int peer = l.Accept();
  std::vector<char> data(16 * 1024 * 1024);
  // Neighbouring bytes differ by 7 (0, 7, 14, and 3 at index 37, as 259 wraps), so a chunk sent
  // twice or out of place is likely to show in the comparison.
  for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 7);
  Done done{loop.d()};
  int at_once =
      ASock_AsyncWrite(s, loop.d(), data.data(), static_cast<int>(data.size()), Done::Fn, &done);
  ASSERT_GE(at_once, 0);
  ASSERT_LT(at_once, static_cast<int>(data.size()));
  std::vector<char> got;
  char buf[65536];
  // Reading makes room in the socket buffers, and that is what lets the background part of the
  // write go on.
  while (got.size() < data.size()) {
    ssize_t n = read(peer, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.insert(got.end(), buf, buf + n);
  }
  ASSERT_TRUE(done.Wait());
  EXPECT_EQ(done.err.load(), 0);
  EXPECT_TRUE(got == data);
  // Leaves time for a wrong second completion to show up before the count is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(done.calls.load(), 1);
  close(peer);
  ASock_Delete(s, 1);
}

TEST(NimbleioSocket, AsyncWriteOfAShortBufferIsDoneAtOnce) {
  Loop loop;
  Listener l;
  ASock* s = ASock_New();
  ASSERT_EQ(ConnectVia(loop, s, l.port()), 0);
  int peer = l.Accept();
  Done never{loop.d()};
  // Three bytes fit into the empty send buffer, so the full count comes back at once and no
  // completion may follow.
  EXPECT_EQ(ASock_AsyncWrite(s, loop.d(), "abc", 3, Done::Fn, &never), 3);
  char buf[3];
  EXPECT_EQ(read(peer, buf, 3), 3);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(never.calls.load(), 0);
  close(peer);
  ASock_Delete(s, 1);
}
