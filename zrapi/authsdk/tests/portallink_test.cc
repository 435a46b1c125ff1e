// portallink's proxy login against a scripted front end on 127.0.0.1: what it sends,
// and which address it takes from the reply.
#include "portallink.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"

namespace {

// Accepts one connection, reads the request (head and Content-Length body), and sends
// the reply's pieces one by one; the request is kept.
class FrontEnd {
 public:
  // Listens before the thread starts, so a client may connect as soon as the constructor returns.
  // sin_port is left 0, which lets the kernel pick a free port; getsockname reads it back for
  // port().
  explicit FrontEnd(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    listen(fd_, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FrontEnd() {
    // Waits for Serve, which holds on up to 20 s for a client, and closes the listening socket
    // only once Serve no longer uses it.
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // Serve stops changing request_ before it sends the first piece, so a test reads it after the
  // login call has returned.
  const std::string& request() const { return request_; }

 private:
  void Serve() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) return;
    int c = accept(fd_, nullptr, nullptr);
    int one = 1;
    // Sends each small piece at once instead of holding it back to join it with the next.
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buf[4096];
    for (;;) {
      size_t end = request_.find("\r\n\r\n");
      if (end != std::string::npos) {
        size_t cl = request_.find("Content-Length: ");
        size_t want = cl != std::string::npos ? strtoul(request_.c_str() + cl + 16, nullptr, 10) : 0;
        // Reading ends once the head, its blank line (4 bytes) and the announced body are in.
        // Closing with unread data could reset the connection and cost the client the reply.
        if (request_.size() >= end + 4 + want) break;
      }
      ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) break;
      request_.append(buf, n);
    }
    for (const std::string& piece : pieces_) {
      send(c, piece.data(), piece.size(), MSG_NOSIGNAL);
      // Apart, so that the client reads the pieces one by one.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    close(c);
  }

  int fd_ = -1;
  int port_ = 0;
  std::vector<std::string> pieces_;
  std::string request_;
  std::thread thread_;
};

class PortalLinkTest : public ::testing::Test {
 protected:
  // Without directory arguments Init only stores the credentials, so each test has to name the
  // host. The space and '&' in them exercise the form encoding.
  void SetUp() override { ASSERT_EQ(0, UYXP_Init(nullptr, nullptr, nullptr, 0, nullptr, nullptr, "cal admin", "s&cret pw")); }
  void TearDown() override { UYXP_Shutdown(); }
};

TEST_F(PortalLinkTest, LocationHeaderSplitAcrossReadsGivesTheWholeAddress) {
  const std::string where = "http://cal.test/command.shtml?id=0123&calid=alice";
  struct Row {
    const char* name;
    std::vector<std::string> pieces;
    std::string address;
  } rows[] = {
      {"in one piece", {"HTTP/1.0 302 OK\r\nDate: x\r\nLocation: " + where + "\r\n\r\n"}, where},
      {"header split across reads", {"HTTP/1.0 302 OK\r\nLoca", "tion: " + where + "\r\n\r\n"}, where},
      {"address split across reads",
       {"HTTP/1.0 302 OK\r\nLocation: http://cal.test/comm", "and.shtml?id=0123&calid=alice\r\n\r\n"},
       where},
      {"no Location header", {"HTTP/1.0 200 OK\r\nContent-length: 0\r\n\r\n"}, ""},
      {"closed without a reply", {}, ""},
      {"Location in the body only", {"HTTP/1.0 200 OK\r\n\r\nLocation: " + where + "\r\n"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new front end for each row, as one serves a single connection; its destructor joins the
    // thread at the end of the row.
    FrontEnd fe(row.pieces);
    UYXP_SetHttpPort(fe.port());
    char url[UYXP_URL_SIZE];
    // Filled so that the terminating NUL, also that of an empty address, must come from the call.
    memset(url, 'x', sizeof url);
    EXPECT_EQ(0, UYXP_GenerateLoginURL("alice", "192.0.2.7", "127.0.0.1", url));
    EXPECT_EQ(row.address, url);
  }
}

TEST_F(PortalLinkTest, CredentialsGoInThePostBodyEncoded) {
  FrontEnd fe({"HTTP/1.0 302 OK\r\nLocation: /x\r\n\r\n"});
  UYXP_SetHttpPort(fe.port());
  char url[UYXP_URL_SIZE];
  // Unencoded, the '&' in the user id would start a second fmt-out field.
  ASSERT_EQ(0, UYXP_GenerateLoginURL("alice&fmt-out=x", "192.0.2.7", "127.0.0.1", url));
  const std::string& req = fe.request();
  std::string line = req.substr(0, req.find("\r\n"));
  EXPECT_EQ(line, "POST /login.wcap HTTP/1.0");
  EXPECT_EQ(req.substr(req.find("\r\n\r\n") + 4),
            "user=cal%20admin&password=s%26cret%20pw&proxyauth=alice%26fmt-out%3Dx"
            "&proxyaddress=192.0.2.7&fmt-out=text%2Fhtml");
  EXPECT_NE(req.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
}

TEST_F(PortalLinkTest, UnreachableHostFails) {
  UYXP_SetHttpPort(ovktest::FreeLoopbackPort());
  char url[UYXP_URL_SIZE];
  EXPECT_EQ(-1, UYXP_GenerateLoginURL("alice", "192.0.2.7", "127.0.0.1", url));
  // Names under .invalid do not resolve, so this fails in the lookup, while the call above fails
  // in connect.
  EXPECT_EQ(-1, UYXP_GenerateLoginURL("alice", "192.0.2.7", "no-such-host.invalid", url));
}

}  // namespace
