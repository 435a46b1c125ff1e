// The in-house single-sign-on cookie a login sets.
#include <string>

#include <gtest/gtest.h>

#include "prot.h"
#include "test_config.h"
#include "visitstate.h"
#include "wireshared.h"

namespace {

// Checks the exact header text print_SSO_cookie writes for combinations of configuration and SSL.
// Each row gets its own configuration, session and in-memory output stream, and the bytes in that
// stream are compared with the row's header, where an empty string means that nothing may be
// written.
struct Row {
  const char* name;
  const char* enable;  // nullptr: unset
  const char* appid;
  const char* domain;
  int ssl;
  std::string header;  // "" when no cookie is written
};

TEST(PrintSsoCookie, WrittenOnlyForEnableOneAndHttpOnly) {
  // The hidden id expected for the key 0xabc12 set below: its hex digits with zeros in front.
  const std::string id = "000000000000000000000000000abc12";
  const Row rows[] = {
      {"enabled", "1", "cal", nullptr, 0, "Set-Cookie: site-cal=" + id + ";path=/;HttpOnly;SameSite=Lax\r\n"},
      {"with a cookie domain", "1", "cal", "example.test", 0,
       "Set-Cookie: site-cal=" + id + ";path=/;domain=example.test;HttpOnly;SameSite=Lax\r\n"},
      {"over SSL", "1", "cal", nullptr, 1,
       "Set-Cookie: site-cal=" + id + ";path=/;HttpOnly;SameSite=Lax;Secure\r\n"},
      {"over SSL with a domain", "1", "cal", "example.test", 1,
       "Set-Cookie: site-cal=" + id + ";path=/;domain=example.test;HttpOnly;SameSite=Lax;Secure\r\n"},
      {"enable yes is not 1", "yes", "cal", nullptr, 0, ""},
      {"enable unset", nullptr, "cal", nullptr, 0, ""},
      {"no application id", "1", nullptr, nullptr, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Made anew for each row, so a key one row sets doesn't carry over to a row that needs it
    // unset.
    ovktest::TestConfig cfg;
    cfg.Set("sso.appprefix", "site");
    if (row.enable != nullptr) cfg.Set("sso.enable", row.enable);
    if (row.appid != nullptr) cfg.Set("sso.appid", row.appid);
    if (row.domain != nullptr) cfg.Set("sso.cookiedomain", row.domain);
    session_context* session = session_context_new(nullptr);
    // The key must not be 0, which stands for no session and would suppress the cookie in all
    // rows.
    session->user.key = 0xabc12;
    http_output out{prot_memory(), -1};
    http_request request{};
    request.out = &out;
    request.ssl = row.ssl;
    char buffer[256];
    print_SSO_cookie(&request, session, buffer);
    size_t n = 0;
    const char* bytes = prot_memory_bytes(out.prot, &n);
    // The length n bounds the comparison, and a NULL buffer counts as empty output.
    EXPECT_EQ(row.header, std::string(bytes != nullptr ? bytes : "", n));
    prot_free(out.prot);
    session_context_free(session);
  }
}

}  // namespace
