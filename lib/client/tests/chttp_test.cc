#include "chttp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <future>
#include <string>

#include "loopback_http.h"

using namespace std::chrono_literals;
using webclient_test::CapturedLog;
using webclient_test::LoopbackHttpServer;
using webclient_test::Reply;
using webclient_test::RunningDispatcher;
using webclient_test::Seen;
using webclient_test::Settings;

extern "C" int webclient_header_c_check(void);

namespace {

std::string Body(chttp_req* req) {
  const char* content = chttp_req_get_content(req);
  const char* length = chttp_req_get_content_length(req);
  if (!content || !length) return "";
  return std::string(content, atoi(length));
}

std::string Value(const char* v) { return v ? std::string(v) : std::string("<null>"); }

class WebclientChttp : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = chttp_init(dispatcher_.cx());
    ASSERT_NE(client_, nullptr);
    ctx_ = chttp_ctx_new(client_);
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    chttp_ctx_delete(ctx_);
    chttp_uninit(client_);
  }
  // Runs a blocking call on another thread so a hang shows as a failure, not a stall.
  template <class F>
  bool FinishesWithin(std::chrono::milliseconds limit, F f) {
    auto done = std::async(std::launch::async, f);
    return done.wait_for(limit) == std::future_status::ready;
  }

  CapturedLog log_;
  RunningDispatcher dispatcher_;
  chttp_client* client_ = nullptr;
  chttp_ctx* ctx_ = nullptr;
};

}  // namespace

TEST(WebclientTables, NamesAndIdsAsGiven) {
  chttp_client* c = chttp_init(nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->initialised, 1);
  EXPECT_EQ(c->owns_dispatcher, 1);
  const char* versions[] = {"HTTP/0.9", "HTTP/0.9", "HTTP/1.0", "HTTP/1.1"};
  for (int i = 0; i < CHTTP_NUM_VERSIONS; i++) {
    EXPECT_EQ(c->versions[i].id, i);
    EXPECT_STREQ(c->versions[i].name, versions[i]);
  }
  const char* methods[] = {"UNKNOWN", "OPTIONS", "GET",   "HEAD",    "POST",
                           "PUT",     "DELETE",  "TRACE", "CONNECT", "EXTENSION"};
  for (int i = 0; i < CHTTP_NUM_METHODS; i++) {
    EXPECT_EQ(c->methods[i].id, i);
    EXPECT_STREQ(c->methods[i].name, methods[i]);
  }
  struct {
    int index;
    const char* name;
  } headers[] = {{0, "Accept:"},       {9, "Connection:"},       {12, "Content-Length:"},
                 {14, "Content-MD5:"}, {16, "Content-Type:"},    {31, "Pragma:"},
                 {38, "TE:"},          {46, "WWW-Authenticate:"}};
  for (auto& h : headers) {
    EXPECT_EQ(c->headers[h.index].id, h.index);
    EXPECT_STREQ(c->headers[h.index].name, h.name);
  }
  for (int i = 0; i < CHTTP_NUM_HEADERS; i++) {
    size_t n = strlen(c->headers[i].name);
    ASSERT_GT(n, 1u);
    EXPECT_EQ(c->headers[i].name[n - 1], ':') << i;
  }
  chttp_uninit(c);
  EXPECT_GT(webclient_header_c_check(), 0);
}

TEST(WebclientMemnstr, Cases) {
  const char hay[] = "ab\0cd\r\n\r\nxy";
  int n = sizeof hay - 1;
  struct Row {
    const char* name;
    const char* haystack;
    const char* needle;
    int n;
    int want;  // offset, or -1 for NULL
  } rows[] = {
      {"empty needle", hay, "", n, 0},
      {"n of 0", hay, "a", 0, -1},
      {"empty needle and n of 0", hay, "", 0, -1},
      {"after a NUL byte", hay, "cd", n, 3},
      {"end of headers", hay, "\r\n\r\n", n, 5},
      {"at the very end", hay, "xy", n, 9},
      {"cut by n", hay, "xy", n - 1, -1},
      {"absent", hay, "zz", n, -1},
      {"longer than n", "abc", "abcd", 3, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    char* got = memnstr(r.haystack, r.needle, r.n);
    if (r.want < 0) {
      EXPECT_EQ(got, nullptr);
    } else {
      EXPECT_EQ(got, r.haystack + r.want);
    }
  }
}

TEST_F(WebclientChttp, GetWithoutHeadersIsTheRequestLineAndOneEmptyLine) {
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{LoopbackHttpServer::Response("hello")}, true};
  });
  chttp_ctx_geturl(ctx_, "127.0.0.1", server.port(), "/ping.wcap?x=1");
  ASSERT_EQ(server.texts().size(), 1u);
  EXPECT_EQ(server.texts()[0], "GET /ping.wcap?x=1 HTTP/1.0\r\n\r\n");
  EXPECT_EQ(chttp_req_get_state(ctx_->request), CHTTP_STATE_CONNECTED);
  EXPECT_EQ(Body(ctx_->request), "hello");
}

// A status line, Content-Length 5, an empty line and the body, in two reads.
TEST_F(WebclientChttp, ReplySplitAcrossReadsIsCompleteAfterTheLastPiece) {
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhe", "llo"}};  // stays open
  });
  chttp_ctx_set_blockingmode(ctx_, 1);
  chttp_ctx_connect(ctx_, "127.0.0.1", server.port());
  chttp_ctx_set_requestline(ctx_, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP10, "/");
  ASSERT_TRUE(FinishesWithin(5000ms, [&] { EXPECT_EQ(chttp_ctx_request(ctx_), 0); }));
  chttp_req* req = ctx_->request;
  EXPECT_EQ(Value(chttp_req_get_content_length(req)), " 5\r");
  ASSERT_NE(chttp_req_get_content(req), nullptr);
  EXPECT_EQ(std::string(chttp_req_get_content(req)), "hello");  // a zero byte follows
  EXPECT_EQ(calstrm_getlength(req->response), 43);
}

TEST_F(WebclientChttp, PostCarriesPaddedContentLengthAndBody) {
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{LoopbackHttpServer::Response("ok")}, true};
  });
  std::string twelve = "0123456789ab";
  chttp_ctx_posturl(ctx_, "127.0.0.1", server.port(), "/store.dwp", twelve.data(), 12);
  chttp_ctx* big = chttp_ctx_new(client_);
  std::string body(12345, 'b');
  chttp_ctx_posturl(big, "127.0.0.1", server.port(), "/big", body.data(),
                    static_cast<int>(body.size()));
  chttp_ctx_delete(big);
  auto texts = server.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "POST /store.dwp HTTP/1.0\r\nContent-Length:   12\r\n\r\n0123456789ab");
  EXPECT_EQ(texts[1], "POST /big HTTP/1.0\r\nContent-Length: 12345\r\n\r\n" + body);
}

TEST_F(WebclientChttp, HeadersInOrderAndPostDataOnlyWithPost) {
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{LoopbackHttpServer::Response("")}, true};
  });
  chttp_ctx_set_blockingmode(ctx_, 1);
  chttp_ctx_connect(ctx_, "127.0.0.1", server.port());
  chttp_ctx_set_requestline(ctx_, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP11, "/a");
  EXPECT_EQ(chttp_ctx_add_header(ctx_, CHTTP_HDR_ACCEPT, "*/*"), 0);
  EXPECT_EQ(chttp_ctx_add_header(ctx_, CHTTP_HDR_VIA, "one"), 0);
  EXPECT_EQ(chttp_ctx_add_header(ctx_, CHTTP_HDR_VIA, "two"), 0);
  EXPECT_EQ(chttp_ctx_add_header(ctx_, CHTTP_HDR_ACCEPT, nullptr), -1);
  EXPECT_EQ(chttp_ctx_change_header(ctx_, CHTTP_HDR_ACCEPT, "text/xml"), 0);
  EXPECT_EQ(chttp_ctx_set_postdata(ctx_, "data", 4), 0);
  EXPECT_EQ(chttp_ctx_request(ctx_), 0);
  ASSERT_EQ(server.texts().size(), 1u);
  EXPECT_EQ(server.texts()[0],
            "GET /a HTTP/1.1\r\nVia: one\r\nVia: two\r\nAccept: text/xml\r\n"
            "Content-Length:    4\r\n\r\n");
}

TEST_F(WebclientChttp, DeleteHeaderRemovesTheFirstOfThatNameIgnoringCase) {
  chttp_ctx_add_header(ctx_, CHTTP_HDR_VIA, "one");
  chttp_ctx_add_header(ctx_, CHTTP_HDR_ACCEPT, "x");
  chttp_ctx_add_header(ctx_, CHTTP_HDR_VIA, "two");
  strcpy(static_cast<char*>(array_elementat(ctx_->request->rec->req_header_names, 0)), "VIA:");
  EXPECT_EQ(chttp_ctx_delete_header(ctx_, CHTTP_HDR_VIA), 0);
  array_t* values = ctx_->request->rec->req_header_values;
  ASSERT_EQ(array_count(values), 2u);
  EXPECT_STREQ(static_cast<char*>(array_elementat(values, 0)), "x");
  EXPECT_STREQ(static_cast<char*>(array_elementat(values, 1)), "two");
  EXPECT_EQ(chttp_ctx_delete_header(ctx_, CHTTP_HDR_WARNING), 0);  // absent
}

TEST_F(WebclientChttp, HeaderParseKeepsBlanksAndCarriageReturnsAndSkipsTheBody) {
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{"HTTP/1.1 200 OK\r\ncontent-length: 9\r\nPragma:  httppc=1, dwp=1.0.0\r\n"
                  "Pragma: second\r\nX-Odd\r\n\r\nServer: x"},
                 true};
  });
  chttp_ctx_geturl(ctx_, "127.0.0.1", server.port(), "/");
  chttp_req* req = ctx_->request;
  EXPECT_EQ(Value(chttp_req_get_content_length(req)), " 9\r");
  EXPECT_EQ(Value(chttp_req_get_header_val(req, CHTTP_HDR_PRAGMA)), "  httppc=1, dwp=1.0.0\r");
  EXPECT_EQ(chttp_req_get_header_val(req, CHTTP_HDR_SERVER), nullptr);  // body text
  EXPECT_EQ(chttp_req_get_header_val(req, static_cast<chttp_header_index>(47)), nullptr);
  EXPECT_EQ(array_count(req->rec->resp_header_names), 3u);
  EXPECT_EQ(Body(req), "Server: x");
}

TEST_F(WebclientChttp, ReplyWithoutContentLength) {
  struct Row {
    const char* name;
    Reply reply;
    std::string body;
  } rows[] = {
      // Nothing after the empty line: complete although the peer keeps the connection.
      {"empty body, open", Reply{{"HTTP/1.1 204 No Content\r\nServer: t\r\n\r\n"}}, ""},
      // A body without length ends when the peer closes.
      {"body, then close", Reply{{"HTTP/1.0 200 OK\r\n\r\nab", "cd"}, true}, "abcd"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    LoopbackHttpServer server([&](const Seen&) { return row.reply; });
    chttp_ctx* ctx = chttp_ctx_new(client_);
    ASSERT_TRUE(
        FinishesWithin(5000ms, [&] { chttp_ctx_geturl(ctx, "127.0.0.1", server.port(), "/"); }));
    EXPECT_EQ(chttp_req_get_state(ctx->request), CHTTP_STATE_CONNECTED);
    EXPECT_EQ(std::string(chttp_req_get_content(ctx->request)), row.body);
    chttp_ctx_delete(ctx);
  }
}

// More bytes than announced: the reply ends at its length even though the peer
// keeps the connection open.
TEST_F(WebclientChttp, ReplyLongerThanItsContentLengthDoesNotHang) {
  Settings settings;
  settings.Set(CHTTP_CONF_READTIMEOUT, "60");
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "SURPLUS"}};
  });
  ASSERT_TRUE(
      FinishesWithin(10000ms, [&] { chttp_ctx_geturl(ctx_, "127.0.0.1", server.port(), "/"); }));
  EXPECT_EQ(Body(ctx_->request), "hello");
  EXPECT_EQ(chttp_req_get_state(ctx_->request), CHTTP_STATE_CONNECTED);
}

// A chunked reply is not decoded; on a connection the peer keeps open it ends at the
// read limit as a read error.
TEST_F(WebclientChttp, ChunkedReplyEndsAtTheReadLimit) {
  Settings settings;
  settings.Set(CHTTP_CONF_READTIMEOUT, "1");
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}};
  });
  chttp_ctx* ctx = chttp_ctx_new(client_);
  chttp_ctx_set_blockingmode(ctx, 1);
  chttp_ctx_connect(ctx, "127.0.0.1", server.port());
  chttp_ctx_set_requestline(ctx, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP11, "/");
  int rc = -1;
  ASSERT_TRUE(FinishesWithin(10000ms, [&] { rc = chttp_ctx_request(ctx); }));
  EXPECT_EQ(rc, ETIMEDOUT);
  EXPECT_EQ(chttp_req_get_state(ctx->request), CHTTP_STATE_DISCONNECTED);
  EXPECT_EQ(std::string(chttp_req_get_content(ctx->request)), "5\r\nhello\r\n0\r\n\r\n");
  EXPECT_EQ(log_.Count("client http chttp_ctx_request: ASock_Recv: nWritten = -2, asock error = " +
                       std::to_string(ETIMEDOUT)),
            1);
  chttp_ctx_delete(ctx);
}

TEST_F(WebclientChttp, PeerThatNeverAnswersGives32AtTheReadLimit) {
  Settings settings;
  settings.Set(CHTTP_CONF_READTIMEOUT, "1");
  LoopbackHttpServer server([](const Seen&) { return Reply{{}, false, true}; });
  chttp_ctx* ctx = chttp_ctx_new(client_);
  ASSERT_TRUE(
      FinishesWithin(10000ms, [&] { chttp_ctx_geturl(ctx, "127.0.0.1", server.port(), "/"); }));
  EXPECT_EQ(chttp_req_get_state(ctx->request), CHTTP_STATE_DISCONNECTED);
  EXPECT_EQ(log_.Count("client http chttp_ctx_request: ASock_Recv: nTotalWritten = 0, "
                       "nWritten = -2, asock error = 32"),
            1);
  EXPECT_EQ(log_.Count("client http chttp_ctx_request: Setting connection state to DISCONNECTED"),
            1);
  // The request object is now disconnected: the next request fails at once.
  EXPECT_EQ(chttp_ctx_request(ctx), CHTTP_ERR_NOCONNECTION);
  chttp_ctx_delete(ctx);
}

TEST_F(WebclientChttp, PeerClosingWithoutAReplyGives32) {
  LoopbackHttpServer server([](const Seen&) {
    Reply r;
    r.close_at_once = true;
    return r;
  });
  chttp_ctx_set_blockingmode(ctx_, 1);
  chttp_ctx_connect(ctx_, "127.0.0.1", server.port());
  chttp_ctx_set_requestline(ctx_, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP11, "/");
  EXPECT_EQ(chttp_ctx_request(ctx_), CHTTP_ERR_NOCONNECTION);
  EXPECT_EQ(chttp_req_get_state(ctx_->request), CHTTP_STATE_DISCONNECTED);
}

TEST_F(WebclientChttp, RequestOnADisconnectedRequestSendsNothing) {
  chttp_ctx_set_blockingmode(ctx_, 1);
  chttp_ctx_set_requestline(ctx_, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP10, "/");
  EXPECT_EQ(chttp_req_get_state(ctx_->request), CHTTP_STATE_DISCONNECTED);
  EXPECT_EQ(chttp_ctx_request(ctx_), CHTTP_ERR_NOCONNECTION);
  EXPECT_EQ(calstrm_getlength(ctx_->request->request), 0);
}

TEST_F(WebclientChttp, RequestInAsynchronousModeDoesNothing) {
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{LoopbackHttpServer::Response("x")}, true};
  });
  chttp_ctx_connect(ctx_, "127.0.0.1", server.port());
  ASSERT_EQ(chttp_req_get_state(ctx_->request), CHTTP_STATE_CONNECTED);
  EXPECT_EQ(chttp_ctx_get_blockingmode(ctx_), 0);
  chttp_ctx_set_requestline(ctx_, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP10, "/");
  EXPECT_EQ(chttp_ctx_request(ctx_), 0);
  EXPECT_EQ(calstrm_getlength(ctx_->request->request), 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(server.texts().empty());
}

TEST_F(WebclientChttp, ConnectFailures) {
  int closed_port = ovktest::FreeLoopbackPort();
  chttp_ctx_set_blockingmode(ctx_, 1);
  chttp_ctx_connect(ctx_, "127.0.0.1", closed_port);
  EXPECT_EQ(chttp_req_get_state(ctx_->request), CHTTP_STATE_DISCONNECTED);

  chttp_ctx* unnamed = chttp_ctx_new(client_);
  EXPECT_EQ(chttp_ctx_async_connect(unnamed, nullptr, 80, [](void*) {}), -1);
  EXPECT_EQ(log_.Count("chttp_ctx_async_connect: hostname of NULL is not resolvable.  Please "
                       "check that hostname is correct and that hostname resolver is correct."),
            1);
  chttp_ctx_delete(unnamed);
}

// A listener whose backlog is full never completes a connect: the connect limit ends it.
TEST_F(WebclientChttp, ConnectEndsAtTheConnectLimit) {
  Settings settings;
  settings.Set(CHTTP_CONF_CONNECTTIMEOUT, "1");
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  listen(fd, 0);
  int port = ntohs(sa.sin_port);
  chttp_ctx* filler = chttp_ctx_new(client_);
  chttp_ctx_connect(filler, "127.0.0.1", port);
  ASSERT_EQ(chttp_req_get_state(filler->request), CHTTP_STATE_CONNECTED);
  chttp_ctx* ctx = chttp_ctx_new(client_);
  ASSERT_TRUE(FinishesWithin(10000ms, [&] { chttp_ctx_geturl(ctx, "127.0.0.1", port, "/"); }));
  EXPECT_EQ(chttp_req_get_state(ctx->request), CHTTP_STATE_DISCONNECTED);
  chttp_ctx_delete(ctx);
  chttp_ctx_delete(filler);
  close(fd);
}

TEST_F(WebclientChttp, HostNamesResolveAtOnceOrThroughTheDispatcher) {
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{LoopbackHttpServer::Response("x")}, true};
  });
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    chttp_ctx* ctx = chttp_ctx_new(client_);
    chttp_ctx_connect(ctx, host, server.port());
    EXPECT_EQ(chttp_req_get_state(ctx->request), CHTTP_STATE_CONNECTED);
    EXPECT_EQ(ctx->address, htonl(INADDR_LOOPBACK));
    chttp_ctx_delete(ctx);
  }
  // A dotted name that is not an address goes to the dispatcher's resolver; a failed
  // lookup ends the connect with state 9.
  chttp_ctx* ctx = chttp_ctx_new(client_);
  chttp_ctx_connect(ctx, "no-such-host.invalid.", server.port());
  EXPECT_EQ(chttp_req_get_state(ctx->request), CHTTP_STATE_DISCONNECTED);
  chttp_ctx_delete(ctx);
}

TEST_F(WebclientChttp, ResetKeepsStateAndRequestHeadersOfTheOwnRequest) {
  LoopbackHttpServer server(
      [](const Seen&) { return Reply{{LoopbackHttpServer::Response("one")}}; });
  chttp_ctx_set_blockingmode(ctx_, 1);
  chttp_ctx_connect(ctx_, "127.0.0.1", server.port());
  chttp_ctx_set_requestline(ctx_, CHTTP_METHOD_POST, CHTTP_VERSION_HTTP11, "/first");
  chttp_ctx_add_header(ctx_, CHTTP_HDR_CONNECTION, "Keep-Alive");
  chttp_ctx_set_postdata(ctx_, "abc", 3);
  ASSERT_EQ(chttp_ctx_request(ctx_), 0);
  chttp_req* own = ctx_->request;
  ASSERT_NE(chttp_req_get_header_val(own, CHTTP_HDR_CONTENT_LENGTH), nullptr);

  chttp_req_reset(ctx_, own);
  EXPECT_EQ(ctx_->request, own);
  EXPECT_EQ(own->rec->url, nullptr);
  EXPECT_EQ(own->rec->postdata, nullptr);
  EXPECT_EQ(own->rec->headers_parsed, 0);
  EXPECT_EQ(array_count(own->rec->resp_header_names), 0u);
  EXPECT_EQ(calstrm_getlength(own->response), 0);
  EXPECT_EQ(calstrm_getlength(own->request), 0);
  EXPECT_EQ(array_count(own->rec->req_header_names), 2u);  // Connection, Content-Length
  EXPECT_EQ(chttp_req_get_state(own), CHTTP_STATE_CONNECTED);

  chttp_req_reset(ctx_, nullptr);
  EXPECT_EQ(chttp_req_get_state(ctx_->request), CHTTP_STATE_DISCONNECTED);
  EXPECT_EQ(array_count(ctx_->request->rec->req_header_names), 0u);
  chttp_req_set_state_connected(ctx_->request);
  EXPECT_EQ(chttp_req_get_state(ctx_->request), CHTTP_STATE_CONNECTED);
}

TEST_F(WebclientChttp, RequestLineMayReuseTheCurrentUrl) {
  chttp_ctx_set_requestline(ctx_, CHTTP_METHOD_GET, CHTTP_VERSION_HTTP10, "/same");
  EXPECT_EQ(chttp_ctx_set_requestline(ctx_, CHTTP_METHOD_HEAD, CHTTP_VERSION_HTTP11,
                                      ctx_->request->rec->url),
            0);
  EXPECT_STREQ(ctx_->request->rec->url, "/same");
  EXPECT_EQ(ctx_->request->rec->method, CHTTP_METHOD_HEAD);
  EXPECT_EQ(chttp_ctx_set_requestline(ctx_, CHTTP_NUM_METHODS, CHTTP_VERSION_HTTP11, "/"), -1);
}

TEST_F(WebclientChttp, UserDataAndBlockingMode) {
  int marker;
  EXPECT_EQ(chttp_ctx_get_data(ctx_), nullptr);
  chttp_ctx_set_data(ctx_, &marker);
  EXPECT_EQ(chttp_ctx_get_data(ctx_), &marker);
  char buf[4];
  EXPECT_EQ(chttp_ctx_read(ctx_, buf, 4), 0);  // asynchronous mode
  EXPECT_EQ(chttp_ctx_write(ctx_, buf, 4), 0);
  chttp_ctx_set_blockingmode(ctx_, 1);
  EXPECT_EQ(chttp_ctx_get_blockingmode(ctx_), 1);
}
