#include "calhttp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ovk_testsupport.h"

namespace {

using namespace std::chrono_literals;

// Reads what the client sends until a blank line (or until it stops sending).
std::string ReadRequest(int fd) {
  std::string got;
  char buf[512];
  while (got.find("\n\n") == std::string::npos) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 3000) != 1) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

void WriteAll(int fd, const std::string& text) {
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

// A server on 127.0.0.1 that hands each accepted connection (numbered from 0) to the
// behaviour, in its own thread, and closes it afterwards unless the behaviour did.
class LoopbackServer {
 public:
  using Behaviour = std::function<void(int fd, int index, LoopbackServer& server)>;

  explicit LoopbackServer(Behaviour behaviour) : behaviour_(std::move(behaviour)) {
    for (int attempt = 0; attempt < 20 && listener_ < 0; attempt++) {
      port_ = ovktest::FreeLoopbackPort();
      int s = socket(AF_INET, SOCK_STREAM, 0);
      int one = 1;
      setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port_));
      if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, 8) == 0)
        listener_ = s;
      else
        close(s);
    }
    thread_ = std::thread([this] { Serve(); });
  }

  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  int port() const { return port_; }
  bool stopping() const { return stop_; }

  void Record(const std::string& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Serve() {
    int index = 0;
    while (!stop_) {
      pollfd p = {listener_, POLLIN, 0};
      if (poll(&p, 1, 20) != 1) continue;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      behaviour_(fd, index++, *this);
      close(fd);
    }
  }

  Behaviour behaviour_;
  int listener_ = -1;
  int port_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

LoopbackServer::Behaviour Answer(const std::string& reply) {
  return [reply](int fd, int, LoopbackServer& server) {
    server.Record(ReadRequest(fd));
    WriteAll(fd, reply);
  };
}

// Resets the first connection once go is set, answers the later ones.
LoopbackServer::Behaviour ResetFirst(const std::string& reply, std::atomic<bool>* go,
                                     std::atomic<bool>* reset_done) {
  return [reply, go, reset_done](int fd, int index, LoopbackServer& server) {
    if (index == 0) {
      while (!*go && !server.stopping()) std::this_thread::sleep_for(5ms);
      linger hard = {1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      *reset_done = true;  // the server's close sends the reset
      return;
    }
    server.Record(ReadRequest(fd));
    WriteAll(fd, reply);
  };
}

// Accepts and never answers, until the server stops.
void Silent(int, int, LoopbackServer& server) {
  while (!server.stopping()) std::this_thread::sleep_for(10ms);
}

std::vector<std::string> ReadLines(calhttp_conn* conn, int size) {
  std::vector<std::string> lines;
  std::vector<char> buf(static_cast<size_t>(size) + 8, '#');
  while (calhttp_ReadGet(conn, buf.data(), size) == 0) {
    lines.emplace_back(buf.data());
    EXPECT_EQ(buf[static_cast<size_t>(size)], '#');  // nothing written past size bytes
  }
  return lines;
}

class CalhttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calhttp_SetGlobalTimeout(2);
    calhttp_SetGlobalShowwait(0);
  }
  void TearDown() override {
    calhttp_Close(&conn_);
    calhttp_SetGlobalTimeout(CALHTTP_DEFAULT_TIMEOUT);
  }
  calhttp_conn* conn_ = nullptr;
};

TEST_F(CalhttpTest, GetAndReadTheReplyLineByLine) {
  LoopbackServer server(Answer("HTTP/1.0 200 OK\nContent-Type: text/plain\n\nlast"));
  uint32_t elapsed = 12345;
  ASSERT_EQ(calhttp_Open("127.0.0.1", server.port(), &conn_, &elapsed), 0);
  ASSERT_NE(conn_, nullptr);
  EXPECT_EQ(conn_->outstanding, 0);
  char line[64];
  EXPECT_EQ(calhttp_ReadGet(conn_, line, sizeof line), -1);  // nothing asked yet
  ASSERT_EQ(calhttp_SendGet(conn_, "/status.wcap", "?id=1&fmt=text"), 0);
  EXPECT_EQ(ReadLines(conn_, 64),
            (std::vector<std::string>{"HTTP/1.0 200 OK\n", "Content-Type: text/plain\n", "\n", "last"}));
  EXPECT_EQ(conn_->outstanding, 0);
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /status.wcap?id=1&fmt=text HTTP/1.0\n\n"});
}

TEST_F(CalhttpTest, RequestForms) {
  struct Row {
    const char* name;
    std::function<int(calhttp_conn*)> send;
    std::string request;
  } rows[] = {
      {"empty query", [](calhttp_conn* c) { return calhttp_SendGet(c, "/p", ""); }, "GET /p HTTP/1.0\n\n"},
      {"NULL query", [](calhttp_conn* c) { return calhttp_SendGet(c, "/p", nullptr); },
       "GET /p HTTP/1.0\n\n"},
      {"header lines",
       [](calhttp_conn* c) { return SSO_calhttp_SendGet(c, "/p", "?q", "Cookie: s=1\nX-A: b"); },
       "GET /p?q HTTP/1.0\nCookie: s=1\nX-A: b\n\n"},
      {"raw", [](calhttp_conn* c) { return calhttp_SendRaw(c, "HEAD / HTTP/1.0\n\n"); },
       "HEAD / HTTP/1.0\n\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoopbackServer server(Answer("HTTP/1.0 204 No Content\n\n"));
    ASSERT_EQ(calhttp_Open("127.0.0.1", server.port(), &conn_, nullptr), 0);
    ASSERT_EQ(row.send(conn_), 0);
    EXPECT_EQ(ReadLines(conn_, 100), (std::vector<std::string>{"HTTP/1.0 204 No Content\n", "\n"}));
    EXPECT_EQ(server.requests(), std::vector<std::string>{row.request});
    EXPECT_EQ(calhttp_Close(&conn_), 0);
    EXPECT_EQ(conn_, nullptr);
  }
}

TEST_F(CalhttpTest, LongLinesComeInPieces) {
  std::string longline(3000, 'x');
  for (size_t i = 0; i < longline.size(); i++) longline[i] = static_cast<char>('a' + i % 26);
  LoopbackServer server(Answer("abcdefghij\n" + longline + "\nend\n"));
  ASSERT_EQ(calhttp_Open("127.0.0.1", server.port(), &conn_, nullptr), 0);
  ASSERT_EQ(calhttp_SendGet(conn_, "/", nullptr), 0);
  std::vector<std::string> lines = ReadLines(conn_, 5);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "abcd");
  EXPECT_EQ(lines[1], "efgh");
  EXPECT_EQ(lines[2], "ij\n");
  std::string joined;
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_LE(lines[i].size(), 4u);
    joined += lines[i];
  }
  EXPECT_EQ(joined, "abcdefghij\n" + longline + "\nend\n");

  // With a large buffer a line longer than the connection's buffer comes as 1024-byte
  // parts.
  calhttp_Close(&conn_);
  ASSERT_EQ(calhttp_Open("127.0.0.1", server.port(), &conn_, nullptr), 0);
  ASSERT_EQ(calhttp_SendGet(conn_, "/", nullptr), 0);
  lines = ReadLines(conn_, 4096);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "abcdefghij\n");
  EXPECT_EQ(lines[1], longline.substr(0, 1024));
  EXPECT_EQ(lines[2], longline.substr(1024, 1024));
  EXPECT_EQ(lines[3], longline.substr(2048) + "\n");
  EXPECT_EQ(lines[4], "end\n");
}

TEST_F(CalhttpTest, BlocksAndRawTcp) {
  LoopbackServer server(Answer("0123456789"));
  ASSERT_EQ(calhttp_Open("127.0.0.1", server.port(), &conn_, nullptr), 0);
  ASSERT_EQ(calhttp_SendGet(conn_, "/", nullptr), 0);
  std::vector<std::string> blocks;
  char buf[8];
  while (calhttp_ReadRaw(conn_, buf, 4) == 0) blocks.emplace_back(buf);
  EXPECT_EQ(blocks, (std::vector<std::string>{"012", "345", "678", "9"}));
  calhttp_Close(&conn_);

  LoopbackServer echo([](int fd, int, LoopbackServer&) {
    char data[64];
    ssize_t n = read(fd, data, sizeof data);
    if (n > 0) WriteAll(fd, std::string(data, static_cast<size_t>(n)));
  });
  ASSERT_EQ(calhttp_Open("127.0.0.1", echo.port(), &conn_, nullptr), 0);
  ASSERT_EQ(calhttp_SendTCPRaw(conn_, "ping\0x", 6), 0);
  char got[16];
  int total = 0;
  while (total < 6) {
    int n = calhttp_ReadTCPRaw(conn_, got + total, static_cast<int>(sizeof got) - total);
    ASSERT_GT(n, 0);
    total += n;
  }
  EXPECT_EQ(std::string(got, 6), std::string("ping\0x", 6));
  EXPECT_EQ(calhttp_ReadTCPRaw(conn_, got, sizeof got), 0);  // the server closed
}

TEST_F(CalhttpTest, ServerThatClosesAtOnce) {
  LoopbackServer server([](int, int, LoopbackServer&) {});
  ASSERT_EQ(calhttp_Open("127.0.0.1", server.port(), &conn_, nullptr), 0);
  calhttp_SendGet(conn_, "/", nullptr);  // may already see the close, or not yet
  char line[64];
  EXPECT_EQ(calhttp_ReadGet(conn_, line, sizeof line), -1);
  EXPECT_EQ(calhttp_ReadGet(conn_, line, sizeof line), -1);
  EXPECT_EQ(calhttp_ReadRaw(conn_, line, sizeof line), -1);
}

TEST_F(CalhttpTest, ResetConnectionIsReopenedOnce) {
  std::atomic<bool> go{false};
  std::atomic<bool> reset_done{false};
  LoopbackServer server(ResetFirst("HTTP/1.0 200 OK\n\n", &go, &reset_done));
  ASSERT_EQ(calhttp_Open("127.0.0.1", server.port(), &conn_, nullptr), 0);
  go = true;
  ASSERT_TRUE(ovktest::WaitUntil([&] { return reset_done.load(); }, 5s));
  // Let the reset reach the client's socket.
  char probe;
  ASSERT_TRUE(ovktest::WaitUntil([&] { return calhttp_ReadTCPRaw(conn_, &probe, 1) <= 0; }, 5s));
  ASSERT_EQ(calhttp_SendGet(conn_, "/again", nullptr), 0);
  EXPECT_EQ(ReadLines(conn_, 64), (std::vector<std::string>{"HTTP/1.0 200 OK\n", "\n"}));
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /again HTTP/1.0\n\n"});
}

TEST_F(CalhttpTest, SilentServerTimesOut) {
  calhttp_SetGlobalTimeout(1);
  LoopbackServer server(Silent);
  ASSERT_EQ(calhttp_Open("127.0.0.1", server.port(), &conn_, nullptr), 0);
  EXPECT_EQ(conn_->timeout, 1);
  ASSERT_EQ(calhttp_SendGet(conn_, "/", nullptr), 0);
  char buf[64];
  EXPECT_EQ(calhttp_ReadGet(conn_, buf, sizeof buf), -1);
  EXPECT_EQ(calhttp_ReadRaw(conn_, buf, sizeof buf), -1);
  EXPECT_EQ(calhttp_ReadTCPRaw(conn_, buf, sizeof buf), -1);
  EXPECT_EQ(conn_->outstanding, 1);  // still waiting for a reply
}

TEST_F(CalhttpTest, NothingListening) {
  calhttp_SetGlobalTimeout(1);
  calhttp_SetGlobalShowwait(1);
  int port = ovktest::FreeLoopbackPort();
  conn_ = reinterpret_cast<calhttp_conn*>(16);  // must be cleared
  testing::internal::CaptureStdout();
  int rc = calhttp_Open("127.0.0.1", port, &conn_, nullptr);
  std::string dots = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, CALHTTP_ECONNECT);
  EXPECT_EQ(conn_, nullptr);
  // Two attempts, one second apart: a dot for the new socket and one for the connect in
  // progress, a dot for the retry and one for its connect, then a line feed.
  EXPECT_EQ(dots, "....\n");
}

TEST_F(CalhttpTest, RefusedArguments) {
  std::string longhost(CALHTTP_BUFSIZE, 'h');
  EXPECT_EQ(calhttp_Open(longhost.c_str(), 80, &conn_, nullptr), CALHTTP_ERESOLVE);
  EXPECT_EQ(calhttp_Open(nullptr, 80, &conn_, nullptr), CALHTTP_ERESOLVE);
  EXPECT_EQ(calhttp_Open("127.0.0.1", 0, &conn_, nullptr), CALHTTP_ECONNECT);
  EXPECT_EQ(conn_, nullptr);
  EXPECT_EQ(calhttp_Close(&conn_), -1);
  EXPECT_EQ(calhttp_Close(nullptr), -1);
  EXPECT_EQ(calhttp_SendGet(nullptr, "/", nullptr), -1);
  char buf[8];
  EXPECT_EQ(calhttp_ReadGet(nullptr, buf, sizeof buf), -1);
  calhttp_Timeout(nullptr, 3);
  calhttp_Showwait(nullptr, 1);

  LoopbackServer server(Silent);
  ASSERT_EQ(calhttp_Open("127.0.0.1", server.port(), &conn_, nullptr), 0);
  std::string path(CALHTTP_BUFSIZE, 'p');
  EXPECT_EQ(calhttp_SendGet(conn_, path.c_str(), nullptr), -1);  // does not fit the buffer
  EXPECT_EQ(calhttp_ReadGet(conn_, buf, sizeof buf), -1);
  calhttp_Timeout(conn_, 7);
  calhttp_Showwait(conn_, 1);
  EXPECT_EQ(conn_->timeout, 7);
  EXPECT_EQ(conn_->showwait, 1);
}

}  // namespace
