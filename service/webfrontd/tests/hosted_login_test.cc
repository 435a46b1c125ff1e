// WCAP logins in hosted domains over a real webfrontd on 127.0.0.1: the Host header
// names the login domain, with or without a port; without one the default domain
// (west.example, no calendar domain) is the login's.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

class HostedLogin : public wcaptest::Suite<HostedLogin> {
 protected:
  static void SetUpTestSuite() {
    StartServer(std::string("service.virtualdomain.support = \"yes\"\n"
                            "service.defaultdomain = \"west.example\"\n"
                            "service.siteadmin.userid = \"calmaster\"\n"
                            "local.schemaversion = \"1\"\n"
                            "service.dcroot = \"") +
                ovktest::Slapd::kDcRoot + "\"\n");
  }

  // The user id of a WCAP login sent with the given Host header; "" when refused.
  static std::string LoginUser(const std::string& host, const std::string& user,
                               const std::string& password) {
    webtest::Client c(server_->port());
    c.Send("GET /login.wcap?user=" + user + "&password=" + password +
           "&fmt-out=text%2Fxml HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    webtest::Reply r = c.Read();
    std::smatch m;
    if (!std::regex_search(r.body, m, std::regex("<X-QDMB-WCAP-SESSION-ID>[^<]+<")))
      return "";
    return std::regex_search(r.body, m, std::regex("<X-QDMB-WCAP-USER-ID>([^<]*)<"))
               ? m[1].str()
               : "?";
  }
};

TEST_F(HostedLogin, HostHeaderNamesTheDomainWithOrWithoutAPort) {
  struct Row {
    const char* host;
    const char* user;
    const char* password;
    const char* uid;  // "": refused (the default domain west.example has no calendar users)
  } rows[] = {
      {"calendar.east.example", "alice", "alicepw", "alice@east.example"},
      {"calendar.east.example:8080", "alice", "alicepw", "alice@east.example"},
      {"east.example:80", "alice", "alicepw", "alice@east.example"},
      {"calendar.east.example:8080", "alice", "wrong", ""},
      {"127.0.0.1:8080", "alice", "alicepw", ""},
      {"127.0.0.1:8080", "alice@east.example", "alicepw", "alice@east.example"},
      {"calendar.west.example:8080", "erin", "erinpw", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.host);
    EXPECT_EQ(LoginUser(r.host, r.user, r.password), r.uid) << server_->Log();
  }
}

}  // namespace
