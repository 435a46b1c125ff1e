// The format-5 DWP client against a running ledgerd (a second process on loopback),
// with a relay in between that keeps what the client sends: the login posts its
// credential as a form, and the requests carry the session but no protocol version.

#include <gtest/gtest.h>

#include <string>

#include "dwpclient.h"
#include "dwpops.h"
#include "ledger_server.h"
#include "ovk5db.h"
#include "tcp_relay.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

TEST(Ovk5Dwp, LoginPostsItsCredentialAndRequestsGoWithoutVersion) {
  ledgertest::Server server("ovk5-ledgerd", "127.0.0.1");
  server.Start();
  ovktest::TcpRelay relay(server.address(), server.port());
  ASSERT_TRUE(relay.ok());
  ovktest::TestConfig config;
  config.Set("caldb.dwp.server.back.ip", "127.0.0.1")
      .Set("caldb.dwp.server.back.port", std::to_string(relay.port()))
      .Set("caldb.dwp.server.back.admin", ledgertest::kAdmin)
      .Set("caldb.dwp.server.back.cred", ledgertest::kCred)
      .Set("caldb.dwp.initconns", "1");
  cdwp_ctx* ctx = cdwp_init();
  ASSERT_NE(ctx, nullptr);
  char* session = cdwp_get_sessionid_from_host_and_port(ctx, "127.0.0.1", relay.port());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(strlen(session), 32u) << "logged in: " << session << server.Log();
  const std::string id = session;
  free(session);

  // ledgerd answers a request without protocol version with its version refusal.
  DB_SUBSYSTEM record;
  memset(&record, 0, sizeof record);
  record.pDwp = ctx;
  int32_t t = 0;
  const std::string qualified = "dwp://127.0.0.1:" + std::to_string(relay.port()) + "/jo";
  EXPECT_EQ(cdwp_getservertime(&record, nullptr, qualified.c_str(), &t), 11008);
  cdwp_uninit(ctx);

  bool login = false, request = false;
  for (const std::string& line : relay.RequestLines()) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find("password"), std::string::npos);
    EXPECT_EQ(line.find("dwp-secret"), std::string::npos);
    EXPECT_EQ(line.find("iVersion"), std::string::npos);
    login = login || line == "POST /login.dwp HTTP/1.1";
    request = request || line == "GET /getservertime.dwp?&id=" + id + " HTTP/1.1";
  }
  EXPECT_TRUE(login) << relay.Sent();
  EXPECT_TRUE(request) << relay.Sent();
  EXPECT_NE(relay.Sent().find("\r\n\r\nuser=frontend&password=dwp-secret%26x%3D1&hostname=127.0.0.1&port="),
            std::string::npos)
      << "the credential travels encoded in the body";
  EXPECT_EQ(server.Log().find("dwp-secret"), std::string::npos);
}

}  // namespace
