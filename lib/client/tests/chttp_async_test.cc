#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "chttp.h"
#include "loopback_http.h"

using namespace std::chrono_literals;
using ovktest::WaitUntil;
using webclient_test::LoopbackHttpServer;
using webclient_test::Reply;
using webclient_test::RunningDispatcher;
using webclient_test::Seen;
using webclient_test::Settings;

namespace {

struct Completion {
  std::atomic<int> calls{0};
  std::atomic<int> state{-1};
  std::atomic<bool> on_caller{false};
  std::thread::id caller = std::this_thread::get_id();
};

void Completed(void* p) {
  auto* ctx = static_cast<chttp_ctx*>(p);
  auto* c = static_cast<Completion*>(chttp_ctx_get_data(ctx));
  c->state = chttp_req_get_state(ctx->request);
  c->on_caller = std::this_thread::get_id() == c->caller;
  c->calls++;
}

// Counters of the single steps, reached through the context's user data.
struct Steps {
  std::atomic<int> writable{0};
  std::atomic<int> sent{0};
  std::atomic<int> readable{0};
};

Steps* StepsOf(void* ctx) {
  return static_cast<Steps*>(chttp_ctx_get_data(static_cast<chttp_ctx*>(ctx)));
}

class WebclientChttpAsync : public ::testing::Test {
 protected:
  void SetUp() override {
    client_ = chttp_init(dispatcher_.cx());
    ctx_ = chttp_ctx_new(client_);
    chttp_ctx_set_data(ctx_, &done_);
  }
  void TearDown() override {
    chttp_ctx_delete(ctx_);
    chttp_uninit(client_);
  }
  RunningDispatcher dispatcher_;
  chttp_client* client_ = nullptr;
  chttp_ctx* ctx_ = nullptr;
  Completion done_;
};

}  // namespace

// The chain sends the bare request line and gathers a reply that arrives in pieces.
TEST_F(WebclientChttpAsync, GetUrlChainsConnectSendAndRead) {
  LoopbackHttpServer server([](const Seen&) {
    return Reply{{"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nfirst", "-last"}};
  });
  chttp_ctx_add_header(ctx_, CHTTP_HDR_ACCEPT, "*/*");  // not sent on this path
  EXPECT_EQ(chttp_ctx_async_geturl(ctx_, "127.0.0.1", server.port(), "/a.wcap", Completed), 0);
  ASSERT_TRUE(WaitUntil([&] { return done_.calls.load() == 1; }, 5000ms));
  EXPECT_EQ(done_.state.load(), CHTTP_STATE_CONNECTED);
  EXPECT_FALSE(done_.on_caller.load());
  ASSERT_EQ(server.texts().size(), 1u);
  EXPECT_EQ(server.texts()[0], "GET /a.wcap HTTP/1.0\r\n\r\n");
  EXPECT_EQ(std::string(chttp_req_get_content(ctx_->request)), "first-last");
}

TEST_F(WebclientChttpAsync, GetUrlToAClosedPortCompletesDisconnected) {
  int port = ovktest::FreeLoopbackPort();
  chttp_ctx_async_geturl(ctx_, "127.0.0.1", port, "/", Completed);
  ASSERT_TRUE(WaitUntil([&] { return done_.calls.load() == 1; }, 5000ms));
  EXPECT_EQ(done_.state.load(), CHTTP_STATE_DISCONNECTED);
}

// A connect that cannot even start calls the completion at once, on the caller.
TEST_F(WebclientChttpAsync, GetUrlWithAnUnresolvableHostCompletesAtOnce) {
  chttp_ctx_async_geturl(ctx_, nullptr, 80, "/", Completed);
  EXPECT_EQ(done_.calls.load(), 1);
  EXPECT_EQ(done_.state.load(), CHTTP_STATE_DISCONNECTED);
  EXPECT_TRUE(done_.on_caller.load());
}

TEST_F(WebclientChttpAsync, SilentPeerEndsAtTheReadLimit) {
  Settings settings;
  settings.Set(CHTTP_CONF_READTIMEOUT, "1");
  chttp_ctx* ctx = chttp_ctx_new(client_);  // takes the limit when made
  chttp_ctx_set_data(ctx, &done_);
  LoopbackHttpServer server([](const Seen&) { return Reply{{}, false, true}; });
  chttp_ctx_async_geturl(ctx, "127.0.0.1", server.port(), "/", Completed);
  ASSERT_TRUE(WaitUntil([&] { return done_.calls.load() == 1; }, 10000ms));
  EXPECT_EQ(done_.state.load(), CHTTP_STATE_DISCONNECTED);
  chttp_ctx_delete(ctx);
}

TEST_F(WebclientChttpAsync, StepsOnTheirOwn) {
  LoopbackHttpServer server(
      [](const Seen&) { return Reply{{LoopbackHttpServer::Response("abc")}}; });
  chttp_ctx_async_connect(ctx_, "127.0.0.1", server.port(), Completed);
  ASSERT_TRUE(WaitUntil([&] { return done_.calls.load() == 1; }, 5000ms));
  ASSERT_EQ(done_.state.load(), CHTTP_STATE_CONNECTED);

  Steps steps;
  chttp_ctx_set_data(ctx_, &steps);
  chttp_ctx_async_writeable(ctx_, [](void* p) { StepsOf(p)->writable++; });
  ASSERT_TRUE(WaitUntil([&] { return steps.writable.load() == 1; }, 5000ms));

  chttp_ctx_set_requestline(ctx_, CHTTP_METHOD_HEAD, CHTTP_VERSION_HTTP11, "/");
  chttp_ctx_async_request(ctx_, [](void* p) { StepsOf(p)->sent++; });
  ASSERT_TRUE(WaitUntil([&] { return steps.sent.load() == 1; }, 5000ms));
  chttp_ctx_async_readable(ctx_, [](void* p) { StepsOf(p)->readable++; });
  ASSERT_TRUE(WaitUntil([&] { return steps.readable.load() == 1; }, 5000ms));
  EXPECT_EQ(server.texts()[0], "HEAD / HTTP/1.1\r\n\r\n");

  char buf[256];
  int n = chttp_ctx_async_read(ctx_, buf, sizeof buf, [](void*) {});
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), LoopbackHttpServer::Response("abc"));
}

TEST_F(WebclientChttpAsync, AsynchronousCallsDoNothingInBlockingMode) {
  chttp_ctx_set_blockingmode(ctx_, 1);
  char buf[4] = {};
  GDispFunc never = [](void*) { ADD_FAILURE() << "called"; };
  EXPECT_EQ(chttp_ctx_async_readable(ctx_, never), 0);
  EXPECT_EQ(chttp_ctx_async_writeable(ctx_, never), 0);
  EXPECT_EQ(chttp_ctx_async_read(ctx_, buf, 4, never), 0);
  EXPECT_EQ(chttp_ctx_async_write(ctx_, buf, 4, never), 0);
  EXPECT_EQ(chttp_ctx_async_request(ctx_, never), 0);
  EXPECT_EQ(chttp_ctx_async_geturl(ctx_, "127.0.0.1", 1, "/", never), 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calstrm_getlength(ctx_->request->request), 0);
}
