// The in-house single sign-on between two real webfrontd on 127.0.0.1 sharing one
// slapd: "mail" issues the sessions, "cal" has them verified by mail's "/VerifySSO"
// before it logs the user in itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using wcaptest::Header;
using wcaptest::Server;
using webtest::Reply;

// Both daemons get the same settings apart from the name, each as one process, so the sessions a
// daemon issues and looks up stay within that process.
wcaptest::Options Opts(const char* name) {
  wcaptest::Options opt;
  opt.name = name;
  opt.timezones = "";
  opt.processes = 1;
  opt.threads = 8;
  return opt;
}

// The status of a GET of target with a cookie sent from the loopback address source.
int StatusFrom(int port, const char* source, const std::string& target, const std::string& cookie) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0 from the zero initialisation, which lets the kernel pick a free one at bind.
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string req = "GET " + target + " HTTP/1.0\r\nCookie: " + cookie + "\r\n\r\n";
  std::string reply;
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, req.data(), req.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(req.size())) {
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    // The status line is enough, so reading stops at the first CRLF. The 20 seconds limit each
    // wait for data, not the whole reply.
    while (reply.find("\r\n") == std::string::npos && poll(&p, 1, 20000) > 0) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, n);
    }
  }
  close(fd);
  // The number follows the first space: "HTTP/1.1 404 Not Found" leaves "404 Not Found" for atoi,
  // which gives 404.
  size_t sp = reply.find(' ');
  return sp != std::string::npos ? atoi(reply.c_str() + sp + 1) : 0;
}

class PassportLogin : public ::testing::Test {
 protected:
  // The order is fixed: both servers take the directory, and cal's configuration holds mail's
  // port, so mail has to be started before that text is built. If slapd fails, the assertion
  // returns early with mail_ and cal_ still null, which delete accepts in the teardown.
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    // "yes" switches the flows on but sets no cookie at login.
    mail_ = new Server(*slapd_,
                       "local.hostname = \"127.0.0.1\"\nsso.enable = \"yes\"\n"
                       "sso.appprefix = \"site\"\nsso.appid = \"mail\"\n",
                       Opts("mail"));
    mail_->Start();
    // Only "mail" gets a verify address here, so cal has nobody to ask about a cookie that names
    // another issuer.
    cal_ = new Server(*slapd_,
                      "local.hostname = \"127.0.0.1\"\nsso.enable = \"1\"\n"
                      "sso.appprefix = \"site\"\nsso.appid = \"cal\"\n"
                      "sso.mail.url = \"http://127.0.0.1:" + std::to_string(mail_->port()) + "\"\n",
                      Opts("cal"));
    cal_->Start();
  }
  // Runs against the order of creation, since both servers were built on *slapd_.
  static void TearDownTestSuite() {
    delete cal_;
    delete mail_;
    delete slapd_;
  }

  // Gives "" when the redirect carries no id of 32 lower-case hex digits, so callers check the
  // size before using it. The leading [?&] keeps a parameter that merely ends in "id=" from
  // matching. The header is held in a local because the match points into it.
  static std::string SessionOf(const Reply& r) {
    std::smatch m;
    std::string location = Header(r, "Location");
    return std::regex_search(location, m, std::regex("[?&]id=([0-9a-f]{32})")) ? m[1].str() : "";
  }
  static Reply StartPage(Server* s, const std::string& cookie) {
    return s->Get("/default.html", "Cookie: " + cookie + "\r\n");
  }

  static inline ovktest::Slapd* slapd_ = nullptr;
  static inline Server* mail_ = nullptr;
  static inline Server* cal_ = nullptr;
};

TEST_F(PassportLogin, IssuersSessionLogsTheUserInElsewhere) {
  Reply login = mail_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fhtml");
  ASSERT_EQ(login.status, 302) << login.head << mail_->Log();
  // With no cookie set by mail, the test has to build one itself from sso.appprefix, sso.appid and
  // the session id, as "site-mail=" and the id.
  EXPECT_EQ(Header(login, "Set-Cookie"), "<none>") << "sso.enable is not \"1\"";
  std::string mail_id = SessionOf(login);
  ASSERT_EQ(mail_id.size(), 32u) << login.head;
  const std::string cookie = "site-mail=" + mail_id;

  // The unrelated pair in front shows that the session cookie is found when it is not the first
  // one in the header.
  Reply own = StartPage(mail_, "x=1; " + cookie);
  EXPECT_EQ(own.status, 302) << own.head << mail_->Log();
  EXPECT_EQ(SessionOf(own).size(), 32u);

  // The id was issued by mail, so cal can accept it only by asking there. It must answer with an
  // id of its own, in a cookie under its own appid.
  Reply r = StartPage(cal_, cookie);
  ASSERT_EQ(r.status, 302) << r.head << cal_->Log();
  std::string cal_id = SessionOf(r);
  ASSERT_EQ(cal_id.size(), 32u) << r.head;
  EXPECT_EQ(Header(r, "Set-Cookie"), "site-cal=" + cal_id + ";path=/;HttpOnly;SameSite=Lax");
  // Asking cal itself shows that the new id is a live session there and not just text in a
  // redirect.
  Reply check = cal_->Get("/check_id.wcap?id=" + cal_id + "&fmt-out=text%2Fxml");
  EXPECT_EQ(wcaptest::Value(check.body, "X-QDMB-WCAP-CHECK-ID"), "1") << check.body;
}

// The resolver gives a numeric address back as its name: that names no domain.
TEST_F(PassportLogin, VerificationAddsNoDomainFromANumericClientAddress) {
  Reply login = mail_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fhtml");
  std::string mail_id = SessionOf(login);
  ASSERT_EQ(mail_id.size(), 32u) << login.head;
  Reply verify = mail_->Get("/VerifySSO?client=127.0.0.1", "Cookie: site-mail=" + mail_id + "\r\n");
  EXPECT_EQ(verify.status, 200) << verify.head;
  EXPECT_EQ(verify.body, "user=alice\n");
  Reply other = mail_->Get("/VerifySSO?client=127.0.0.2", "Cookie: site-mail=" + mail_id + "\r\n");
  EXPECT_EQ(other.status, 403) << other.head;
}

TEST_F(PassportLogin, UnknownSessionsAndOtherClientsAreRefused) {
  Reply login = mail_->Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fhtml");
  std::string mail_id = SessionOf(login);
  ASSERT_EQ(mail_id.size(), 32u) << login.head;
  // Each row changes one thing in the request that succeeds after the loop: the id, the issuer,
  // the client address or the prefix.
  struct Row {
    const char* name;
    const char* source;
    std::string cookie;
  } rows[] = {
      {"session the issuer never made", "127.0.0.1", "site-mail=" + std::string(32, 'a')},
      {"issuer without a verify address", "127.0.0.1", "site-web=" + mail_id},
      {"another client's session", "127.0.0.2", "site-mail=" + mail_id},
      {"another prefix", "127.0.0.1", "portal-mail=" + mail_id},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(404, StatusFrom(cal_->port(), row.source, "/default.html", row.cookie));
  }
  // The same session still works after the refused attempts, which shows that the 404s came from
  // the altered part and that none of them ended the session.
  EXPECT_EQ(302, StatusFrom(cal_->port(), "127.0.0.1", "/default.html?action=view",
                            "site-mail=" + mail_id));
  // A valid cookie must not log the user in again on the page that a logout leads to.
  EXPECT_EQ(404, StatusFrom(cal_->port(), "127.0.0.1", "/default.html?action=logout",
                            "site-mail=" + mail_id));
}

}  // namespace
