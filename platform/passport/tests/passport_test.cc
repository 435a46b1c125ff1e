// The in-house single sign-on: which cookie a context takes, and how its session is
// verified locally, at the issuer, and in the issuer's verification reply.
#include "passport.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// This application ("cal") knows session "s-cal" of alice from 10.0.0.1; the issuer
// "mail" at its verify address knows "s-mail" of bob.
sso_user_info* Check(sso_env*, const char* id, const char* address) {
  if (strcmp(id, "s-cal") != 0 || strcmp(address, "10.0.0.1") != 0) return nullptr;
  return sso_new_user_info("alice@example.test", "plaintext", id, nullptr);
}
// The text comes from strdup because the environment gives it back through the free callback
// registered beside this one. Only "mail" has an address; "web" gets nullptr.
char* VerifyUrl(sso_env*, void*, const char* appid) {
  return strcmp(appid, "mail") == 0 ? strdup("http://mail.test") : nullptr;
}
// Holds the last remote query as "url cookie address". It outlives a test, so an assertion on it
// must follow a query made in the same test.
std::string g_asked;
char* Query(sso_env*, const char* url, const char* cookie, const char* address) {
  // Recorded before the cookie is judged, so refused queries leave their trace too.
  g_asked = std::string(url) + " " + cookie + " " + address;
  if (strcmp(cookie, "site-mail=s-mail") != 0) return nullptr;
  return strdup("version=1\nuser=bob\n");
}

// Builds an environment with all the callbacks the tests rely on, each text producer paired with
// its freer. The caller releases it with sso_free_env.
sso_env* Env() {
  sso_env* env = sso_new_env("site", "cal");
  sso_env_set_verify_url_cb(env, VerifyUrl, [](char* p) { free(p); });
  sso_env_set_query_remote_cb(env, Query, [](char* p) { free(p); });
  sso_env_set_check_session_cb(env, Check);
  return env;
}

TEST(Passport, ContextTakesOwnCookieFirstThenAnotherApplicationsOfThePrefix) {
  struct Row {
    const char* name;
    const char* header;
    const char* issuer;  // nullptr: no session
    const char* session;
  } rows[] = {
      {"own", "a=1; site-cal=s-cal", "cal", "s-cal"},
      {"own after another", "site-mail=s-mail; site-cal=s-cal", "cal", "s-cal"},
      {"another", "x=1; site-mail=s-mail", "mail", "s-mail"},
      {"first of two others", "site-mail=s-mail; site-web=s-web", "mail", "s-mail"},
      {"other prefix", "portal-cal=s-cal", nullptr, nullptr},
      {"empty value", "site-cal=", nullptr, nullptr},
      {"prefix alone", "site-=x", nullptr, nullptr},
      {"none", "", nullptr, nullptr},
  };
  sso_env* env = Env();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sso_ctx* ctx = sso_init_ctx(env, row.header, nullptr);
    ASSERT_NE(ctx, nullptr);
    // EXPECT_STREQ takes two null pointers as equal and null against a text as different, so a
    // nullptr in the row demands that no session was found.
    EXPECT_STREQ(row.issuer, sso_ctx_get_issuer(ctx));
    EXPECT_STREQ(row.session, sso_ctx_get_session(ctx));
    sso_free_ctx(ctx);
  }
  sso_free_env(env);
}

TEST(Passport, LocalSessionsByTheSessionCheckRemoteOnesByTheIssuer) {
  sso_env* env = Env();
  struct Row {
    const char* name;
    const char* header;
    const char* address;
    const char* local;   // user of the local check, nullptr: refused
    const char* remote;  // user of the remote check
  } rows[] = {
      {"own session", "site-cal=s-cal", "10.0.0.1", "alice@example.test", nullptr},
      {"own session, other client", "site-cal=s-cal", "10.0.0.2", nullptr, nullptr},
      {"unknown own session", "site-cal=forged", "10.0.0.1", nullptr, nullptr},
      {"issuer's session", "site-mail=s-mail", "10.0.0.1", nullptr, "bob"},
      {"session the issuer refuses", "site-mail=forged", "10.0.0.1", nullptr, nullptr},
      {"issuer without verify address", "site-web=s-web", "10.0.0.1", nullptr, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sso_ctx* ctx = sso_init_ctx(env, row.header, nullptr);
    // Both checks run on the same context in each row, which also shows that the application's own
    // session gets no user remotely and the issuer's session gets none locally.
    sso_user_info* local = sso_valid_local_session(ctx, row.address);
    sso_user_info* remote = sso_valid_remote_session(ctx, row.address);
    EXPECT_STREQ(row.local, local != nullptr ? local->name : nullptr);
    EXPECT_STREQ(row.remote, remote != nullptr ? remote->name : nullptr);
    sso_free_user_info(local);
    sso_free_user_info(remote);
    sso_free_ctx(ctx);
  }
  // The last row names "web", for which VerifyUrl gives nothing, so no query is made and the trace
  // is still that of the forged row before it. It also shows that the whole name=value pair is
  // sent, not the session alone.
  EXPECT_EQ(g_asked, "http://mail.test site-mail=forged 10.0.0.1");
  sso_free_env(env);
}

TEST(Passport, VerificationReplyOfTheIssuer) {
  sso_env* env = Env();
  sso_ctx* good = sso_init_ctx(env, "site-cal=s-cal", nullptr);
  char* ok = sso_verifysso_response(good, "10.0.0.1", "HTTP/1.1");
  EXPECT_STREQ(ok,
               "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 24\r\n\r\n"
               "user=alice@example.test\n");
  char* other = sso_verifysso_response(good, "10.0.0.9", "HTTP/1.0");
  EXPECT_STREQ(other, "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  // A missing client address gives the same refusal as a wrong one, not a null result.
  char* none = sso_verifysso_response(good, nullptr, "HTTP/1.0");
  EXPECT_STREQ(none, "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  free(ok);
  free(other);
  free(none);
  sso_free_ctx(good);
  sso_free_env(env);
}

TEST(Passport, EnvironmentNeedsEveryCallback) {
  sso_env* env = sso_new_env("site", "cal");
  int status = -1;
  // This environment has a prefix and an application id but no callbacks. The result is expected
  // both as the return value and in status.
  EXPECT_EQ(SSO_INCOMPLETE, sso_init_env(env, nullptr, &status));
  EXPECT_EQ(SSO_INCOMPLETE, status);
  sso_free_env(env);
  env = Env();
  EXPECT_EQ(SSO_OK, sso_init_env(env, nullptr, &status));
  EXPECT_EQ(SSO_OK, status);
  sso_free_env(env);
  // An empty prefix or a missing application id yields no environment at all, so there is nothing
  // to free here.
  EXPECT_EQ(nullptr, sso_new_env("", "cal"));
  EXPECT_EQ(nullptr, sso_new_env("site", nullptr));
}

}  // namespace
