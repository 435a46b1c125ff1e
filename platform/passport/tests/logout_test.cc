// The headers of a logout: which single-sign-on cookies they expire.
#include <string>

#include <gtest/gtest.h>

#include "passport.h"
#include "prot.h"
#include "test_config.h"

namespace {

// The tail of each expected Set-Cookie line: the optional domain comes before it and ";Secure"
// after it, so a row adds those parts around this text.
const std::string kGone = ";Max-Age=0;expires=Thu, 01 Jan 1970 00:00:00 GMT;HttpOnly";

struct Row {
  const char* name;
  const char* enable;  // nullptr: unset
  const char* appid;
  const char* domain;
  const char* singlesignoff;
  const char* cookie;  // the request's Cookie header; nullptr: none
  int ssl;
  std::string headers;
};

TEST(SsoLogoutHeaders, ExpireOwnCookieAndWithSingleSignOffTheOthersOfThePrefix) {
  // Only site-mail may be expired beside the application's own cookie. The rest are near misses:
  // no prefix, another prefix, the prefix with no application id after it, and a name with a quote
  // in it.
  const char* kCookies = "theme=blue; site-mail=m1; site-cal=c1; other-wiki=w1; site-=x; site-w\"x=y";
  const Row rows[] = {
      {"own cookie", "1", "cal", nullptr, nullptr, kCookies, 0,
       "Set-Cookie: site-cal=;path=/" + kGone + "\r\n"},
      {"enable as a switch", "yes", "cal", nullptr, nullptr, nullptr, 0,
       "Set-Cookie: site-cal=;path=/" + kGone + "\r\n"},
      {"with the cookie domain, over SSL", "1", "cal", "example.test", nullptr, nullptr, 1,
       "Set-Cookie: site-cal=;path=/;domain=example.test" + kGone + ";Secure\r\n"},
      {"single sign-off", "1", "cal", nullptr, "true", kCookies, 0,
       "Set-Cookie: site-cal=;path=/" + kGone + "\r\nSet-Cookie: site-mail=;path=/" + kGone +
           "\r\n"},
      {"single sign-off needs the text true", "1", "cal", nullptr, "yes", kCookies, 0,
       "Set-Cookie: site-cal=;path=/" + kGone + "\r\n"},
      {"single sign-off without cookies", "1", "cal", nullptr, "true", nullptr, 0,
       "Set-Cookie: site-cal=;path=/" + kGone + "\r\n"},
      {"single sign-on off", "no", "cal", nullptr, "true", kCookies, 0, ""},
      {"enable unset", nullptr, "cal", nullptr, nullptr, kCookies, 0, ""},
      {"no application id", "1", nullptr, nullptr, nullptr, kCookies, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ovktest::TestConfig cfg;
    cfg.Set("sso.appprefix", "site");
    // A nullptr in the row leaves the key unset, which the table keeps apart from a key set to
    // some text.
    if (row.enable != nullptr) cfg.Set("sso.enable", row.enable);
    if (row.appid != nullptr) cfg.Set("sso.appid", row.appid);
    if (row.domain != nullptr) cfg.Set("sso.cookiedomain", row.domain);
    if (row.singlesignoff != nullptr) cfg.Set("sso.singlesignoff", row.singlesignoff);
    // The request header points into this string's buffer, so the string must live until the
    // headers have been printed.
    std::string cookie_line = std::string("Cookie: ") + (row.cookie != nullptr ? row.cookie : "");
    // The response goes to a memory stream, so its exact bytes can be read back without a socket.
    http_output out{prot_memory(), -1};
    http_request request{};
    request.out = &out;
    request.ssl = row.ssl;
    if (row.cookie != nullptr) {
      request.headers[0] = cookie_line.data();
      request.nheaders = 1;
    }
    SSO_print_logout_headers_cookie(&request);
    size_t n = 0;
    const char* bytes = prot_memory_bytes(out.prot, &n);
    // Null bytes become an empty string, so the rows that expect no header pass with either form
    // of an empty stream.
    EXPECT_EQ(row.headers, std::string(bytes != nullptr ? bytes : "", n));
    prot_free(out.prot);
  }
}

}  // namespace
