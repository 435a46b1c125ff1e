/*
 * Exercises an HTTP connection pool over real loopback sockets against a server whose answers each
 * test scripts. A connection joins the pool by a HEAD handshake; later requests get a body naming
 * the connection that served them, so a test can tell which one the pool picked. Checks combine
 * return codes, request state, the exact text the server read, the pool's counters and the log.
 * Responders run on the server's own threads, so what they share with a test is atomic or
 * constant. Tests that need overlapping requests hold one back in the server and wait until it is
 * there before going on.
 */
#include "chttpool.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "loopback_http.h"

using namespace std::chrono_literals;
using ovktest::WaitUntil;
using webclient_test::CapturedLog;
using webclient_test::LoopbackHttpServer;
using webclient_test::Reply;
using webclient_test::RunningDispatcher;
using webclient_test::Seen;
using webclient_test::Settings;

namespace {

const std::string kHandshake = "HEAD / HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n";

bool IsHead(const Seen& s) { return s.text.compare(0, 5, "HEAD ") == 0; }

// Takes what lies between the first two spaces, for any method and with the query string included.
// For "GET /a HTTP/1.1" the first space is at 3, so a is 4, the next space is at 6 and the result
// is the 2 characters "/a".
std::string Path(const Seen& s) {
  size_t a = s.text.find(' ') + 1;
  return s.text.substr(a, s.text.find(' ', a) - a);
}

// The handshake reply of a wire-protocol server, with or without "httppc".
Reply Handshake(bool pool_server) {
  std::string pragma =
      pool_server ? "Pragma: no-cache, httppc=1, dwp=1.0.0\r\n" : "Pragma: no-cache\r\n";
  return Reply{{"HTTP/1.1 200 OK\r\nContent-type: bin/dwp\r\nContent-length: 0\r\n" + pragma +
                "Server: test\r\n\r\n"}};
}

// The body names the connection that served the request: "c<connection> <path>".
Reply Served(const Seen& s) {
  return Reply{{LoopbackHttpServer::Response("c" + std::to_string(s.connection) + " " + Path(s))}};
}

// Copies as many bytes as the Content-Length header says, so the content needs no terminating
// null. The result is "" when either part is missing, which makes a failed request look like an
// empty body; tests that care check the state or the return code too. Call it before the request
// is deleted.
std::string Body(chttp_req* req) {
  const char* content = chttp_req_get_content(req);
  const char* length = chttp_req_get_content_length(req);
  if (!content || !length) return "";
  return std::string(content, atoi(length));
}

// Holds requests for "/slow" until released.
struct Gate {
  // A handler counts itself in waiting before it starts to poll open. Once a test sees waiting at
  // 1, the server has read the request and its connection is occupied. Declare a Gate before the
  // server that uses it: the server's destructor joins its handlers, which still refer to the
  // gate.
  std::atomic<bool> open{false};
  std::atomic<int> waiting{0};
  void Pass() {
    waiting++;
    while (!open.load()) std::this_thread::sleep_for(2ms);
  }
};

// Owns the log view, the dispatcher and the pools of one test. A test's server is a local, so it
// is gone before TearDown deletes the pools; the dispatcher is a member and keeps running until
// after TearDown, so its loop is still there while pools and pooling object are taken down.
class WebclientPool : public ::testing::Test {
 protected:
  void SetUp() override {
    pooling_ = chttpool_init(dispatcher_.cx());
    ASSERT_NE(pooling_, nullptr);
    // The dispatcher belongs to the fixture, which deletes it in its own destructor, so the
    // pooling object must not regard itself as the owner.
    EXPECT_EQ(pooling_->owns_dispatcher, 0);
  }
  void TearDown() override {
    // Pools are deleted before the pooling object they were made from. Tests therefore never
    // delete a pool obtained from Pool().
    for (chttpool_ctx* p : pools_) chttpool_ctx_delete(p);
    chttpool_uninit(pooling_);
  }
  // The tests all pass a bound of 1: a single request in progress is enough to make a connection
  // count as busy, and the next request then opens another one if the maximum allows it.
  chttpool_ctx* Pool(int port, int initial, unsigned maximum, unsigned bound) {
    chttpool_ctx* p = chttpool_ctx_new(pooling_, "127.0.0.1", port, initial, maximum, bound);
    pools_.push_back(p);
    return p;
  }
  // A GET on another thread; the future gives the result and the served body.
  std::future<std::pair<int, std::string>> GetAsync(chttpool_ctx* pool, std::string url) {
    // The URL is captured by value because the thread may outlive the caller's string. The body is
    // copied out before the request is deleted. A future from std::async blocks in its destructor,
    // so a test has to let the request finish before the future goes out of scope.
    return std::async(std::launch::async, [pool, url] {
      chttp_req* req = nullptr;
      int rc = chttpool_ctx_geturl(pool, url.c_str(), &req);
      std::string body = req ? Body(req) : "";
      chttp_req_delete(req);
      return std::make_pair(rc, body);
    });
  }

  // Starts at the current end of the process-wide log, so counts made through it leave out lines
  // written by earlier tests.
  CapturedLog log_;
  RunningDispatcher dispatcher_;
  chttpool* pooling_ = nullptr;
  std::vector<chttpool_ctx*> pools_;
};

}  // namespace

TEST_F(WebclientPool, InitialConnectionsPassTheHandshake) {
  LoopbackHttpServer server([](const Seen& s) { return IsHead(s) ? Handshake(true) : Served(s); });
  chttpool_ctx* pool = Pool(server.port(), 2, 10, 1);
  EXPECT_EQ(pool->count, 2u);
  EXPECT_EQ(array_count(pool->connections), 2u);
  // Both handshakes have been read by the time Pool() returns, so no waiting is needed here.
  // Exactly two requests, one for each initial connection, shows that set-up sends nothing else.
  auto texts = server.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], kHandshake);
  EXPECT_EQ(texts[1], kHandshake);
}

TEST_F(WebclientPool, ServerWithoutHttppcJoinsNoConnectionUntilItQualifies) {
  std::atomic<bool> qualifies{false};
  LoopbackHttpServer server(
      [&](const Seen& s) { return IsHead(s) ? Handshake(qualifies.load()) : Served(s); });
  chttpool_ctx* pool = Pool(server.port(), 2, 10, 1);
  EXPECT_EQ(pool->count, 0u);
  EXPECT_EQ(server.connections(), 1);  // the first failure ends the initial set-up
  std::string line =
      "pchttpool_ctx_setup_connection: cannot setup connection to DWP server 127.0.0.1:" +
      std::to_string(server.port());
  EXPECT_EQ(log_.Count(line), 1);
  for (int i = 0; i < 2; i++) {
    // A non-null start value proves that a failing call overwrites the caller's pointer with null
    // and does not merely leave it alone.
    chttp_req* req = reinterpret_cast<chttp_req*>(1);
    EXPECT_EQ(chttpool_ctx_geturl(pool, "/x", &req), CHTTPOOL_ERR_EMPTYPOOL);
    EXPECT_EQ(req, nullptr);
  }
  chttp_req* req = nullptr;
  // For the same failure the POST call returns a plain -1, where the GET call returns a specific
  // error code.
  EXPECT_EQ(chttpool_ctx_posturl(pool, "/x", "a", 1, nullptr, &req), -1);
  EXPECT_EQ(req, nullptr);
  qualifies = true;
  // An empty pool is not final: each request tries to open a connection again, so the first one
  // after the server qualifies succeeds and leaves that connection in the pool.
  ASSERT_EQ(chttpool_ctx_geturl(pool, "/x", &req), 0);
  EXPECT_EQ(pool->count, 1u);
  EXPECT_EQ(chttp_req_get_state(req), CHTTP_STATE_CONNECTED);
  chttp_req_delete(req);
}

TEST_F(WebclientPool, ConsecutiveRequestsTakeTheConnectionsInTurn) {
  LoopbackHttpServer server([](const Seen& s) { return IsHead(s) ? Handshake(true) : Served(s); });
  chttpool_ctx* pool = Pool(server.port(), 2, 10, 1);
  std::vector<std::string> bodies;
  for (const char* url : {"/a", "/b", "/c"}) {
    chttp_req* req = nullptr;
    ASSERT_EQ(chttpool_ctx_geturl(pool, url, &req), 0);
    bodies.push_back(Body(req));
    chttp_req_delete(req);
  }
  EXPECT_EQ(bodies, (std::vector<std::string>{"c0 /a", "c1 /b", "c0 /c"}));
  auto seen = server.requests();
  // Two handshakes come first, then the three GETs in order, as each ends before the next begins.
  // Index 2 is therefore "/a" and index 4 is "/c".
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[2].text, "GET /a HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(seen[4].text, "GET /c HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(pool->inflight, 0u);
}

TEST_F(WebclientPool, BusyConnectionLeadsToANewOneBelowTheMaximum) {
  Gate gate;
  LoopbackHttpServer server([&](const Seen& s) {
    if (IsHead(s)) return Handshake(true);
    if (Path(s) == "/slow") gate.Pass();
    return Served(s);
  });
  chttpool_ctx* pool = Pool(server.port(), 1, 3, 1);
  auto slow = GetAsync(pool, "/slow");
  // Without this wait "/quick" could reach the pool first and take connection 0, and the expected
  // numbers would no longer hold.
  ASSERT_TRUE(WaitUntil([&] { return gate.waiting.load() == 1; }, 5000ms));
  auto quick = GetAsync(pool, "/quick");
  ASSERT_EQ(quick.wait_for(5000ms), std::future_status::ready);
  EXPECT_EQ(quick.get(), std::make_pair(0, std::string("c1 /quick")));
  EXPECT_EQ(pool->count, 2u);
  gate.open = true;
  EXPECT_EQ(slow.get(), std::make_pair(0, std::string("c0 /slow")));
}

TEST_F(WebclientPool, AtTheMaximumARequestWaitsForTheLeastLoadedConnection) {
  Gate gate;
  LoopbackHttpServer server([&](const Seen& s) {
    if (IsHead(s)) return Handshake(true);
    if (Path(s) == "/slow") gate.Pass();
    return Served(s);
  });
  // With initial and maximum both 1 the pool cannot grow, so the second request has to queue for
  // connection 0 while "/slow" occupies it.
  chttpool_ctx* pool = Pool(server.port(), 1, 1, 1);
  auto slow = GetAsync(pool, "/slow");
  ASSERT_TRUE(WaitUntil([&] { return gate.waiting.load() == 1; }, 5000ms));
  auto waiting = GetAsync(pool, "/after");
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  gate.open = true;
  EXPECT_EQ(slow.get(), std::make_pair(0, std::string("c0 /slow")));
  EXPECT_EQ(waiting.get(), std::make_pair(0, std::string("c0 /after")));
  EXPECT_EQ(server.connections(), 1);
}

// The extra connection fails its handshake: the request fails although a connection
// remains.
TEST_F(WebclientPool, FailedExtraConnectionFailsTheRequest) {
  Gate gate;
  LoopbackHttpServer server([&](const Seen& s) {
    // Only connection 0 passes the handshake. The pool may hold 2, so the busy connection makes it
    // try a second one, which is refused. The error differs from that of an empty pool, and the
    // count stays at 1.
    if (IsHead(s)) return Handshake(s.connection == 0);
    if (Path(s) == "/slow") gate.Pass();
    return Served(s);
  });
  chttpool_ctx* pool = Pool(server.port(), 1, 2, 1);
  auto slow = GetAsync(pool, "/slow");
  ASSERT_TRUE(WaitUntil([&] { return gate.waiting.load() == 1; }, 5000ms));
  chttp_req* req = reinterpret_cast<chttp_req*>(1);
  EXPECT_EQ(chttpool_ctx_geturl(pool, "/x", &req), CHTTPOOL_ERR_NOCONNECTION);
  EXPECT_EQ(req, nullptr);
  EXPECT_EQ(chttpool_ctx_posturl(pool, "/x", "a", 1, nullptr, &req), -1);
  EXPECT_EQ(req, nullptr);
  EXPECT_EQ(pool->count, 1u);
  gate.open = true;
  EXPECT_EQ(slow.get().first, 0);
}

TEST_F(WebclientPool, LostConnectionIsRetriedOnceOnAFreshOne) {
  // Each connection serves one GET and then closes, unknown to the client.
  LoopbackHttpServer server([](const Seen& s) {
    if (IsHead(s)) return Handshake(true);
    Reply r = Served(s);
    // The reply carries no header announcing the close, so the client can only find out when it
    // next uses the connection.
    r.close = true;
    return r;
  });
  chttpool_ctx* pool = Pool(server.port(), 1, 4, 1);
  chttp_req* req = nullptr;
  ASSERT_EQ(chttpool_ctx_geturl(pool, "/first?user=admin&password=secret&id=77", &req), 0);
  EXPECT_EQ(Body(req), "c0 /first?user=admin&password=secret&id=77");
  chttp_req_delete(req);
  ASSERT_EQ(chttpool_ctx_geturl(pool, "/second", &req), 0);
  EXPECT_EQ(chttp_req_get_state(req), CHTTP_STATE_CONNECTED);
  EXPECT_EQ(Body(req), "c1 /second");
  chttp_req_delete(req);
  // The retry line has "Retrying - " ahead of "url is", so it is not counted by the next check,
  // and each of the two lines is matched on its own.
  EXPECT_EQ(log_.Count("chttpool_ctx_geturl: Connection may be lost. Retrying - url is /second"),
            1);
  EXPECT_EQ(log_.Count("chttpool_ctx_geturl: url is /second"), 1);
  // Credentials and session ids stay out of the log.
  EXPECT_EQ(log_.Count("secret"), 0);
  EXPECT_EQ(log_.Count("id=77"), 0);
  EXPECT_EQ(log_.Count("chttpool_ctx_geturl: url is /first?user=admin&password=***&id=***"), 1);
  EXPECT_EQ(pool->count, 1u);
  EXPECT_EQ(server.connections(), 2);
}

// Every GET is answered by a closed connection: the caller gets 0 and a request in
// state 9 after one retry.
TEST_F(WebclientPool, SecondLostConnectionReachesTheCallerAsState9) {
  LoopbackHttpServer server([](const Seen& s) {
    if (IsHead(s)) return Handshake(true);
    Reply r;
    r.close_at_once = true;
    return r;
  });
  chttpool_ctx* pool = Pool(server.port(), 1, 4, 1);
  chttp_req* req = nullptr;
  // A return value of 0 means only that a request was handed over, not that it was answered; the
  // caller has to look at its state.
  ASSERT_EQ(chttpool_ctx_geturl(pool, "/x", &req), 0);
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(chttp_req_get_state(req), CHTTP_STATE_DISCONNECTED);
  chttp_req_delete(req);
  EXPECT_EQ(log_.Count("Connection may be lost. Retrying"), 1);
  EXPECT_EQ(pool->count, 0u);
  // A POST that reached the server is not sent again.
  ASSERT_EQ(chttpool_ctx_posturl(pool, "/y", "ab", 2, nullptr, &req), 0);
  EXPECT_EQ(chttp_req_get_state(req), CHTTP_STATE_DISCONNECTED);
  chttp_req_delete(req);
  EXPECT_EQ(log_.Count("chttpool_ctx_posturl: url is /y"), 1);
}

// A POST that may have reached the server (it may have stored it) is sent once; one
// on a connection the server had closed while it was idle never left and goes on a
// fresh connection, and so does one whose idle connection the server ended before any
// byte of an answer; a GET is repeated.
TEST_F(WebclientPool, OnlyRequestsSafeToRepeatAreSentAgain) {
  Settings settings;
  settings.Set(CHTTP_CONF_READTIMEOUT, "1");
  enum Answer { kServed, kClosed, kPartThenReset, kSilent };
  // The seen column separates a resend from a single attempt. In the first row the POST is read on
  // connection 0, closed without a byte, sent again on connection 1 and closed there too: 2. In
  // the rows closed while idle the server reads nothing more on connection 0, so only the copy on
  // connection 1 counts: 1.
  struct Row {
    const char* name;
    bool post;
    int initial;             // 0: the request opens its connection, else a GET used it first
    bool closed_while_idle;  // the server closes the connection after that GET
    Answer answer;           // what the server does with the request (once read)
    int seen;                // times the server sees the request
    int state;               // of the request the caller gets
  } rows[] = {
      {"POST on an idle connection read and closed without an answer", true, 1, false, kClosed,
       2, CHTTP_STATE_DISCONNECTED},
      {"POST on a connection opened for it closed without an answer", true, 0, false, kClosed, 1,
       CHTTP_STATE_DISCONNECTED},
      {"POST answered in part, then reset", true, 1, false, kPartThenReset, 1,
       CHTTP_STATE_DISCONNECTED},
      {"POST at the read limit", true, 1, false, kSilent, 1, CHTTP_STATE_DISCONNECTED},
      {"POST on a connection closed while idle", true, 1, true, kServed, 1,
       CHTTP_STATE_CONNECTED},
      {"GET read and closed without an answer", false, 1, false, kClosed, 2,
       CHTTP_STATE_DISCONNECTED},
      {"GET answered in part, then reset", false, 1, false, kPartThenReset, 2,
       CHTTP_STATE_DISCONNECTED},
      {"GET on a connection closed while idle", false, 1, true, kServed, 1,
       CHTTP_STATE_CONNECTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoopbackHttpServer server([&row](const Seen& s) {
      if (IsHead(s)) return Handshake(true);
      if (Path(s) == "/warm") {
        Reply r = Served(s);
        r.close = row.closed_while_idle;
        return r;
      }
      Reply r;
      switch (row.answer) {
        case kServed: return Served(s);
        case kClosed: r.close_at_once = true; break;
        // A status line without the end of the headers: a byte of an answer has arrived, which is
        // what rules out sending a POST again, while a GET may still be repeated.
        case kPartThenReset: r.pieces = {"HTTP/1.1 200 OK\r\n"}; r.reset = true; break;
        case kSilent: r.silent = true; break;
      }
      return r;
    });
    chttpool_ctx* pool = Pool(server.port(), row.initial, 1, 1);
    chttp_req* req = nullptr;
    if (row.initial > 0) {
      ASSERT_EQ(chttpool_ctx_geturl(pool, "/warm", &req), 0);
      EXPECT_EQ(Body(req), "c0 /warm");
      chttp_req_delete(req);
    }
    if (row.closed_while_idle) {
      // The server's close has reached the client before the next request.
      ASSERT_EQ(pool->count, 1u);
      auto* conn = static_cast<chttpool_conn*>(array_elementat(pool->connections, 0));
      int fd = ASock_GetDescriptor(conn->ctx->socket);
      ASSERT_TRUE(WaitUntil(
          [fd] {
            // A zero timeout makes this a mere look at the socket. It consumes nothing, so the
            // pool still has to discover the close itself. Going on too early would turn the row
            // into a close that crosses the request.
            pollfd p{fd, POLLIN | POLLRDHUP, 0};
            return poll(&p, 1, 0) > 0;
          },
          5000ms));
    }
    int rc = row.post ? chttpool_ctx_posturl(pool, "/store.dwp", "body", 4, nullptr, &req)
                      : chttpool_ctx_geturl(pool, "/store.dwp", &req);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(chttp_req_get_state(req), row.state);
    if (row.answer == kServed) EXPECT_EQ(Body(req), "c1 /store.dwp");
    chttp_req_delete(req);
    int seen = 0;
    // The list also holds handshakes and "/warm", so requests are counted by path; each comparison
    // adds 0 or 1.
    for (const Seen& s : server.requests()) seen += Path(s) == "/store.dwp";
    EXPECT_EQ(seen, row.seen);
  }
}

// The server ends an idle connection just as a POST goes out on it: the client found
// the connection open and wrote, the server never read the request, and no byte of an
// answer came. The POST goes once more, on a new connection, whether the end reached
// the client as an end of stream or as a reset.
TEST_F(WebclientPool, PostCrossingTheCloseOfAnIdleConnectionGoesOnceMore) {
  struct Row {
    const char* name;
    bool reset;
  } rows[] = {{"end of stream", false}, {"reset", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoopbackHttpServer server([&row](const Seen& s) {
      if (IsHead(s)) return Handshake(true);
      Reply r = Served(s);
      if (Path(s) == "/warm") {
        // The server answers "/warm", waits until the next request's bytes arrive and ends the
        // connection without reading them. That POST therefore never appears in the server's list.
        r.close_at_next = true;
        r.reset = row.reset;
      }
      return r;
    });
    chttpool_ctx* pool = Pool(server.port(), 1, 1, 1);
    chttp_req* req = nullptr;
    ASSERT_EQ(chttpool_ctx_geturl(pool, "/warm", &req), 0);
    EXPECT_EQ(Body(req), "c0 /warm");
    chttp_req_delete(req);
    // Made after the warm-up, so it sees only the POST. Two "url is" lines there mean two
    // attempts, against the one request the server read.
    CapturedLog log;
    ASSERT_EQ(chttpool_ctx_posturl(pool, "/store.dwp", "body", 4, nullptr, &req), 0);
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(chttp_req_get_state(req), CHTTP_STATE_CONNECTED);
    EXPECT_EQ(Body(req), "c1 /store.dwp");
    chttp_req_delete(req);
    EXPECT_EQ(log.Count("chttpool_ctx_posturl: url is /store.dwp"), 2);
    EXPECT_EQ(server.connections(), 2);
    int seen = 0;
    for (const Seen& s : server.requests()) seen += Path(s) == "/store.dwp";
    EXPECT_EQ(seen, 1) << "the server read it once, on the new connection";
  }
}

// A server that takes the handshake and then never answers: each attempt ends at the
// read limit and the caller gets the failed request.
TEST_F(WebclientPool, SilentServerEndsAtTheReadLimit) {
  Settings settings;
  settings.Set(CHTTP_CONF_READTIMEOUT, "1");
  LoopbackHttpServer server([](const Seen& s) {
    // The third member is silent: no pieces, no close, and the connection stays open. Connection 0
    // runs into the read limit, the single retry does the same on connection 1, and the caller
    // gets 0 with an empty body.
    return IsHead(s) ? Handshake(true) : Reply{{}, false, true};
  });
  chttpool_ctx* pool = Pool(server.port(), 1, 2, 1);
  auto get = GetAsync(pool, "/x");
  ASSERT_EQ(get.wait_for(20000ms), std::future_status::ready);
  EXPECT_EQ(get.get(), std::make_pair(0, std::string()));
  EXPECT_EQ(log_.Count("Connection may be lost. Retrying"), 1);
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(WebclientPool, PostCarriesTheExtraHeaderAndTheBody) {
  LoopbackHttpServer server([](const Seen& s) { return IsHead(s) ? Handshake(true) : Served(s); });
  chttpool_ctx* pool = Pool(server.port(), 1, 1, 1);
  chttpool_header type{CHTTP_HDR_CONTENT_TYPE, "bin/dwp"};
  // A pair whose value is null must add no header line at all, giving the same request text as
  // passing no pair.
  chttpool_header none{CHTTP_HDR_CONTENT_TYPE, nullptr};
  struct Row {
    const char* name;
    const chttpool_header* extra;
    std::string sent;
  } rows[] = {
      {"extra header", &type,
       "POST /store.dwp HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Type: bin/dwp\r\n"
       "Content-Length:    4\r\n\r\nbody"},
      {"null value", &none,
       "POST /store.dwp HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length:    4\r\n\r\nbody"},
      {"no pair", nullptr,
       "POST /store.dwp HTTP/1.1\r\nConnection: Keep-Alive\r\nContent-Length:    4\r\n\r\nbody"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    chttp_req* req = nullptr;
    ASSERT_EQ(chttpool_ctx_posturl(pool, "/store.dwp", "body", 4, row.extra, &req), 0);
    EXPECT_EQ(Body(req), "c0 /store.dwp");
    chttp_req_delete(req);
    EXPECT_EQ(server.texts().back(), row.sent);
  }
}

TEST_F(WebclientPool, ChangedHeaderGoesWithTheNextRequestOnly) {
  LoopbackHttpServer server([](const Seen& s) { return IsHead(s) ? Handshake(true) : Served(s); });
  chttpool_ctx* pool = Pool(server.port(), 1, 1, 1);
  EXPECT_EQ(chttpool_ctx_change_header(pool, CHTTP_HDR_USER_AGENT, "t"), 0);
  for (int i = 0; i < 2; i++) {
    chttp_req* req = nullptr;
    ASSERT_EQ(chttpool_ctx_geturl(pool, "/a", &req), 0);
    chttp_req_delete(req);
  }
  auto texts = server.texts();
  // One handshake and two GETs. The changed header shows up in the first GET and is gone from the
  // second, so a caller who wants it on every request has to set it each time.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1], "GET /a HTTP/1.1\r\nUser-Agent: t\r\nConnection: Keep-Alive\r\n\r\n");
  EXPECT_EQ(texts[2], "GET /a HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
}

TEST_F(WebclientPool, HandedOverRequestOutlivesItsConnection) {
  LoopbackHttpServer server([](const Seen& s) {
    if (IsHead(s)) return Handshake(true);
    return Reply{{LoopbackHttpServer::Response("payload", "Content-MD5: 0123456789abcdef\r\n")}};
  });
  chttpool_ctx* pool = Pool(server.port(), 1, 1, 1);
  chttp_req* req = nullptr;
  ASSERT_EQ(chttpool_ctx_geturl(pool, "/a", &req), 0);
  // Drops the connection while the caller still holds the request. Body and headers must stay
  // readable afterwards, because another request may cause such a drop at any time.
  chttpool_ctx_delete_connections(pool);
  EXPECT_EQ(pool->count, 0u);
  EXPECT_EQ(Body(req), "payload");
  const char* md5 = chttp_req_get_header_val(req, CHTTP_HDR_CONTENT_MD5);
  ASSERT_NE(md5, nullptr);
  // The returned pointer still has the space after the colon in front of the value, hence the + 1.
  // The fixed length of 16 avoids relying on where the value ends.
  EXPECT_EQ(std::string(md5 + 1, 16), "0123456789abcdef");
  chttp_req_delete(req);
}

TEST_F(WebclientPool, DroppingAnEmptyPoolTakesNoLock) {
  chttpool_ctx* pool = Pool(ovktest::FreeLoopbackPort(), 0, 1, 1);
  ASSERT_EQ(pool->count, 0u);
  // The test holds the pool's lock itself, so the drop can finish only if it does not take the
  // lock for an empty pool. It runs on another thread to let the wait time out, and the check is
  // an EXPECT so that the lock is released in either case.
  mutex_hold(pool->lock);
  auto drop = std::async(std::launch::async, [pool] { chttpool_ctx_delete_connections(pool); });
  EXPECT_EQ(drop.wait_for(5000ms), std::future_status::ready);
  mutex_release(pool->lock);
}

TEST_F(WebclientPool, NoRoomForAnyConnection) {
  LoopbackHttpServer server([](const Seen& s) { return IsHead(s) ? Handshake(true) : Served(s); });
  // A maximum of 0 leaves no room even for the first connection: requests fail as on an empty
  // pool, and the server is never contacted.
  chttpool_ctx* pool = Pool(server.port(), 0, 0, 1);
  chttp_req* req = nullptr;
  EXPECT_EQ(chttpool_ctx_geturl(pool, "/a", &req), CHTTPOOL_ERR_EMPTYPOOL);
  EXPECT_EQ(chttpool_ctx_posturl(pool, "/a", "x", 1, nullptr, &req), -1);
  EXPECT_EQ(server.connections(), 0);
}

// A request waiting for a connection that another request finds lost: the drop waits
// until the waiting request has finished with it, and both end on fresh connections.
TEST_F(WebclientPool, DropWaitsForRequestsThatChoseTheConnection) {
  Gate gate;
  LoopbackHttpServer server([&](const Seen& s) {
    if (IsHead(s)) return Handshake(true);
    // Only the first attempt is held and then closed. The retry of "/slow" arrives on a later
    // connection and is served normally.
    if (Path(s) == "/slow" && s.connection == 0) {
      gate.Pass();
      Reply r;
      r.close_at_once = true;
      return r;
    }
    return Served(s);
  });
  chttpool_ctx* pool = Pool(server.port(), 1, 1, 1);
  auto slow = GetAsync(pool, "/slow");
  ASSERT_TRUE(WaitUntil([&] { return gate.waiting.load() == 1; }, 5000ms));
  auto queued = GetAsync(pool, "/queued");
  // Waits until both requests are counted in the pool, not just until the second thread has
  // started; otherwise connection 0 could be dropped before "/queued" had chosen it. The counter
  // is read under the lock because the other threads change it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        mutex_hold(pool->lock);
        unsigned int n = pool->inflight;
        mutex_release(pool->lock);
        return n == 2;
      },
      5000ms));
  gate.open = true;
  ASSERT_EQ(slow.wait_for(10000ms), std::future_status::ready);
  ASSERT_EQ(queued.wait_for(10000ms), std::future_status::ready);
  auto s = slow.get();
  auto q = queued.get();
  EXPECT_EQ(s.first, 0);
  EXPECT_EQ(q.first, 0);
  // Only the path is checked, since which fresh connection serves which request depends on timing.
  EXPECT_NE(s.second.find("/slow"), std::string::npos);
  EXPECT_NE(q.second.find("/queued"), std::string::npos);
  EXPECT_EQ(pool->inflight, 0u);
}

TEST_F(WebclientPool, ManyThreadsShareAPool) {
  LoopbackHttpServer server([](const Seen& s) { return IsHead(s) ? Handshake(true) : Served(s); });
  chttpool_ctx* pool = Pool(server.port(), 2, 4, 1);
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    // The loop variable t is captured by value, as it changes while the threads run; the pool and
    // the counter are shared by reference. With 8 threads of 20 requests, all 160 must bring back
    // their own URL.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; i++) {
        std::string url = "/t" + std::to_string(t) + "-" + std::to_string(i);
        chttp_req* req = nullptr;
        if (chttpool_ctx_geturl(pool, url.c_str(), &req) == 0 &&
            Body(req).find(" " + url) != std::string::npos) {
          good++;
        }
        chttp_req_delete(req);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 160);
  EXPECT_EQ(pool->inflight, 0u);
  EXPECT_LE(pool->count, 4u);
  // Once all threads have ended, a load other than 0 would mean a request never gave its
  // connection back, and that connection would go on looking busy.
  for (unsigned i = 0; i < pool->count; i++) {
    EXPECT_EQ(static_cast<chttpool_conn*>(array_elementat(pool->connections, i))->load, 0);
  }
}
