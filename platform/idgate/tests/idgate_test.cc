// The identity provider's client: which token cookies and notices it accepts, the
// token's properties, and the listeners a notice reaches.
#include "idgate.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "test_idp.h"

namespace {

// Runs the token library against a provider simulated inside the test. The fixture writes the
// provider's key to a temporary file, initialises the library with it and registers a listener
// that appends "ZRSID/event" to a vector. The tests pass signed cookies and notices in, then
// compare the returned status, the token's properties and that vector. The shared fixture adds a
// token directory, so that a helper program can register tokens this process must hear about
// later. Library state is process-wide, which is why the fixtures pair every initialisation with a
// shutdown.
constexpr const char* kIssuer = "https://idp.test:8443/naming";
const std::string kDn = "uid=alice,ou=People,o=orvalen";

// The buffer holds exactly '%', two hex digits and the terminator. The cast keeps a char above
// 0x7F from being sign-extended into more digits. A token starts with "wjt1", whose base64url form
// begins with 'd', so the percent-encoded row below starts with "%64".
std::string Escaped(char c) {
  char buf[4];
  snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
  return buf;
}

class IdgateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file ends in a newline but the provider signs with the bare key, so tokens verify only
    // if the library leaves the line end out of the key.
    ovktest::WriteFile(dir_.file("idp.key"), idp_.key + "\n", 0600);
    ASSERT_EQ(WJ_SUCCESS, Init(dir_.file("idp.key")));
    ASSERT_EQ(WJ_SUCCESS, wj_sso_add_listener(&IdgateTest::Heard, this, 0));
  }
  void TearDown() override { wj_sso_shutdown(); }

  // An empty key_file leaves the property unset instead of setting it to an empty text. EXPECT is
  // used because ASSERT macros return void and cannot stand in a function that returns a status.
  static wj_status Init(const std::string& key_file, const char* encoded = "true") {
    wj_properties* p = nullptr;
    EXPECT_EQ(WJ_SUCCESS, wj_properties_create(&p));
    wj_properties_set(p, "com.vorn.wj.namingURL", kIssuer);
    wj_properties_set(p, "com.vorn.wj.cookieEncoded", encoded);
    if (!key_file.empty()) wj_properties_set(p, "com.vorn.wj.keyFile", key_file.c_str());
    wj_status rc = wj_sso_init(p);
    wj_properties_destroy(p);
    return rc;
  }
  static void Heard(wj_sso_token token, int event, void* arg) {
    auto* self = static_cast<IdgateTest*>(arg);
    // The property comes back as a malloc'ed text, so it is freed once copied. A token without a
    // session id is recorded as "-", for example "-/1" for event 1.
    char* zrsid = wj_sso_get_property(token, "ZRSID");
    self->heard_.push_back(std::string(zrsid != nullptr ? zrsid : "-") + "/" +
                           std::to_string(event));
    free(zrsid);
  }

  ovktest::TempDir dir_{"idgate"};
  idptest::Provider idp_{kIssuer, "provider-secret-0123456789"};
  std::vector<std::string> heard_;
  long long later_ = time(nullptr) + 3600;
  long long earlier_ = time(nullptr) - 10;
};

TEST_F(IdgateTest, AcceptsOnlyUnexpiredTokensTheProviderSigned) {
  idptest::Provider other_key{kIssuer, "someone-else's-key"};
  // Shares the real key, so its signatures verify and only the issuer line can get its token
  // refused.
  idptest::Provider other_issuer{"https://elsewhere/naming", idp_.key};
  std::string good = idp_.Token("t1", later_, kDn);
  // Another principal under the good token's signature.
  std::string tampered = idptest::B64Url("wjt1\n" + std::string(kIssuer) + "\nt1\n" +
                             std::to_string(later_) + "\nuid=root,o=orvalen") +
             good.substr(good.find('.'));
  // An expired token still yields a handle and a readable principal; only its validity is 0. The
  // other bad cookies must yield no handle at all.
  struct Row {
    const char* name;
    std::string cookie;
    wj_status create;
    int valid;
  } rows[] = {
      {"signed by the provider", good, WJ_SUCCESS, 1},
      {"percent-encoded", Escaped(good[0]) + good.substr(1), WJ_SUCCESS, 1},
      {"expired", idp_.Token("t2", earlier_, kDn), WJ_SUCCESS, 0},
      {"another key", other_key.Token("t3", later_, kDn), WJ_INVALID_TOKEN, 0},
      {"another issuer", other_issuer.Token("t4", later_, kDn), WJ_INVALID_TOKEN, 0},
      {"principal changed", tampered, WJ_INVALID_TOKEN, 0},
      {"a notice, not a token", idp_.Notice("t5", later_, 1), WJ_INVALID_TOKEN, 0},
      {"no principal", idp_.Token("t6", later_, ""), WJ_INVALID_TOKEN, 0},
      {"no signature", good.substr(0, good.find('.')), WJ_INVALID_TOKEN, 0},
      {"garbage", "not a token at all", WJ_INVALID_TOKEN, 0},
      {"broken escape", good + "%4", WJ_INVALID_TOKEN, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts from a non-null dummy so that the null check below proves a failed create clears the
    // handle. The validity and destroy calls then run on null for those rows.
    wj_sso_token t = reinterpret_cast<wj_sso_token>(1);
    EXPECT_EQ(row.create, wj_sso_create_sso_token_handle(&t, row.cookie.c_str(), 1));
    EXPECT_EQ(row.valid, wj_sso_is_valid_token(t));
    if (row.create == WJ_SUCCESS) {
      EXPECT_EQ(kDn, wj_sso_get_principal(t));
    } else {
      EXPECT_EQ(nullptr, t);
    }
    wj_sso_destroy_sso_token_handle(t);
  }
}

TEST_F(IdgateTest, PropertiesAreCopiedAndUserIdIsThePrincipal) {
  wj_sso_token t = nullptr;
  ASSERT_EQ(WJ_SUCCESS, wj_sso_create_sso_token_handle(&t, idp_.Token("p", later_, kDn).c_str(), 1));
  char* user = wj_sso_get_property(t, "UserId");
  EXPECT_STREQ(kDn.c_str(), user);
  free(user);
  // A property that was never set reads as null, while UserId above is there without being set.
  EXPECT_EQ(nullptr, wj_sso_get_property(t, "ZRSID"));
  EXPECT_EQ(WJ_SUCCESS, wj_sso_set_property(t, "ZRSID", "abc"));
  char* zrsid = wj_sso_get_property(t, "ZRSID");
  EXPECT_STREQ("abc", zrsid);
  free(zrsid);
  wj_sso_destroy_sso_token_handle(t);
}

TEST_F(IdgateTest, SignedNoticeReachesTheListenersOfHeldTokensOnly) {
  wj_sso_token t = nullptr;
  ASSERT_EQ(WJ_SUCCESS, wj_sso_create_sso_token_handle(&t, idp_.Token("n1", later_, kDn).c_str(), 1));
  wj_sso_set_property(t, "ZRSID", "s1");
  idptest::Provider other_key{kIssuer, "someone-else's-key"};
  // The token row uses "1" as its principal, so its payload has the same five lines as a notice
  // for event 1 except for the leading "wjt1" in place of "wjn1". Only that tag can tell them
  // apart.
  struct Row {
    const char* name;
    std::string body;
    wj_status rc;
  } refused[] = {
      {"another key", other_key.Notice("n1", later_, 1), WJ_INVALID_TOKEN},
      {"expired", idp_.Notice("n1", earlier_, 1), WJ_EXPIRED},
      {"a token, not a notice", idp_.Token("n1", later_, "1"), WJ_INVALID_TOKEN},
      {"unsigned", "n1", WJ_INVALID_TOKEN},
  };
  for (const Row& row : refused) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.rc, wj_notify(row.body.c_str(), nullptr));
  }
  EXPECT_TRUE(heard_.empty());
  // A valid notice for a token nobody holds is accepted, yet calls no listener.
  EXPECT_EQ(WJ_SUCCESS, wj_notify(idp_.Notice("other", later_, 1).c_str(), nullptr));
  EXPECT_TRUE(heard_.empty());
  // The line end added after the signature must not spoil the notice.
  EXPECT_EQ(WJ_SUCCESS, wj_notify((idp_.Notice("n1", later_, 2) + "\r\n").c_str(), nullptr));
  EXPECT_EQ(std::vector<std::string>{"s1/2"}, heard_);
  wj_sso_destroy_sso_token_handle(t);
  heard_.clear();
  EXPECT_EQ(WJ_SUCCESS, wj_notify(idp_.Notice("n1", later_, 1).c_str(), nullptr));
  EXPECT_TRUE(heard_.empty()) << "a released token is no longer reached";
}

// A listener may release the last other handle of the token it is given.
TEST_F(IdgateTest, ListenerMayReleaseTheToken) {
  // Static because the lambda below captures nothing, as it must to convert to a plain function
  // pointer.
  static wj_sso_token held = nullptr;
  ASSERT_EQ(WJ_SUCCESS,
            wj_sso_create_sso_token_handle(&held, idp_.Token("r", later_, kDn).c_str(), 1));
  // The fixture's listener is registered too and reads a property of the same token, so delivery
  // itself has to keep the token alive until the listeners are done.
  ASSERT_EQ(WJ_SUCCESS, wj_sso_add_listener(
                            [](wj_sso_token t, int, void*) {
                              if (t == held) {
                                wj_sso_destroy_sso_token_handle(held);
                                held = nullptr;
                              }
                            },
                            nullptr, 0));
  EXPECT_EQ(WJ_SUCCESS, wj_notify(idp_.Notice("r", later_, 1).c_str(), nullptr));
  EXPECT_EQ(nullptr, held);
  EXPECT_EQ(std::vector<std::string>{"-/1"}, heard_);
}

// The workers of an instance share a token directory: a notice that reaches one of
// them ends the tokens another one logged in, once.
class IdgateSharedTest : public IdgateTest {
 protected:
  // Repeats the base steps instead of calling them, because the library has to be initialised with
  // the token directory from the start. TearDown is inherited.
  void SetUp() override {
    ovktest::WriteFile(dir_.file("idp.key"), idp_.key + "\n", 0600);
    ASSERT_EQ(WJ_SUCCESS, InitShared(dir_.file("tokens")));
    ASSERT_EQ(WJ_SUCCESS, wj_sso_add_listener(&IdgateTest::Heard, this, 0));
  }
  wj_status InitShared(const std::string& token_dir) {
    wj_properties* p = nullptr;
    EXPECT_EQ(WJ_SUCCESS, wj_properties_create(&p));
    wj_properties_set(p, "com.vorn.wj.namingURL", kIssuer);
    wj_properties_set(p, "com.vorn.wj.keyFile", dir_.file("idp.key").c_str());
    wj_properties_set(p, "com.vorn.wj.tokenDir", token_dir.c_str());
    wj_status rc = wj_sso_init(p);
    wj_properties_destroy(p);
    return rc;
  }
  // Another process logs the token of id in under the session id.
  void RegisterElsewhere(const std::string& id, long long expires, const std::string& zrsid) {
    std::string out;
    // The helper destroys its handle and exits, so what a later notice finds is the record left in
    // the directory. A failed ASSERT here ends only this function, not the test that called it.
    ASSERT_EQ(0, ovktest::RunShell(std::string(OVK_TEST_PROGDIR) + "/wjregister '" + kIssuer +
                                       "' '" + dir_.file("idp.key") + "' '" +
                                       dir_.file("tokens") + "' '" +
                                       idp_.Token(id, expires, kDn) + "' '" + zrsid + "'",
                                   &out))
        << out;
  }
};

TEST_F(IdgateSharedTest, NoticeReachesTokensAnotherProcessRegistered) {
  RegisterElsewhere("w1", later_, "s-other");
  wj_sso_token mine = nullptr;
  ASSERT_EQ(WJ_SUCCESS, wj_sso_create_sso_token_handle(&mine, idp_.Token("w1", later_, kDn).c_str(), 1));
  ASSERT_EQ(WJ_SUCCESS, wj_sso_set_property(mine, "ZRSID", "s-mine"));
  EXPECT_EQ(WJ_SUCCESS, wj_notify(idp_.Notice("other", later_, 1).c_str(), nullptr));
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(WJ_SUCCESS, wj_notify(idp_.Notice("w1", later_, 1).c_str(), nullptr));
  // Sorted because the order between this process's handle and the registered login is not part of
  // the expectation.
  std::sort(heard_.begin(), heard_.end());
  EXPECT_EQ((std::vector<std::string>{"s-mine/1", "s-other/1"}), heard_)
      << "each login once, this process's from its own handle";
  // With the own handle gone, the second notice could be heard only through a leftover
  // registration.
  wj_sso_destroy_sso_token_handle(mine);
  heard_.clear();
  EXPECT_EQ(WJ_SUCCESS, wj_notify(idp_.Notice("w1", later_, 1).c_str(), nullptr));
  EXPECT_TRUE(heard_.empty()) << "a notice forgets the registered tokens it ended";
}

TEST_F(IdgateSharedTest, RegisteredTokensAreKeptADayPastTheirExpiry) {
  // One hour past expiry is within the day of grace, two days is beyond it. The notices sent below
  // are themselves unexpired, so only the age of the records decides.
  RegisterElsewhere("late", time(nullptr) - 3600, "s-late");
  RegisterElsewhere("gone", time(nullptr) - 2 * 24 * 3600, "s-gone");
  wj_sso_shutdown();
  ASSERT_EQ(WJ_SUCCESS, InitShared(dir_.file("tokens")));
  // The listener has to be added again after a shutdown. Had the first one survived, "s-late/3"
  // would be heard twice.
  ASSERT_EQ(WJ_SUCCESS, wj_sso_add_listener(&IdgateTest::Heard, this, 0));
  EXPECT_EQ(WJ_SUCCESS, wj_notify(idp_.Notice("gone", later_, 3).c_str(), nullptr));
  EXPECT_EQ(WJ_SUCCESS, wj_notify(idp_.Notice("late", later_, 3).c_str(), nullptr));
  EXPECT_EQ(std::vector<std::string>{"s-late/3"}, heard_);
}

TEST_F(IdgateSharedTest, UnusableTokenDirectoryIsAConfigurationError) {
  wj_sso_shutdown();
  // A regular file cannot serve as the directory, and the second path lacks its parent.
  ovktest::WriteFile(dir_.file("plain"), "", 0600);
  EXPECT_EQ(WJ_CONFIG_ERROR, InitShared(dir_.file("plain")));
  EXPECT_EQ(WJ_CONFIG_ERROR, InitShared(dir_.file("missing/tokens")));
}

TEST(IdgateInit, NeedsTheProvidersKey) {
  ovktest::TempDir dir("idgate-init");
  // Holds nothing but a line end, which counts as no key.
  ovktest::WriteFile(dir.file("empty.key"), "\n", 0600);
  struct Row {
    const char* name;
    std::string key_file;
  } rows[] = {{"no key file", ""}, {"missing file", dir.file("none.key")},
              {"empty key", dir.file("empty.key")}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    wj_properties* p = nullptr;
    ASSERT_EQ(WJ_SUCCESS, wj_properties_create(&p));
    wj_properties_set(p, "com.vorn.wj.namingURL", kIssuer);
    if (!row.key_file.empty()) wj_properties_set(p, "com.vorn.wj.keyFile", row.key_file.c_str());
    EXPECT_EQ(WJ_CONFIG_ERROR, wj_sso_init(p));
    wj_properties_destroy(p);
  }
  // After the failed initialisations the library must report that it is not initialised, rather
  // than judge the malformed cookie.
  wj_sso_token t = nullptr;
  EXPECT_EQ(WJ_NOT_INITIALIZED, wj_sso_create_sso_token_handle(&t, "a.b", 1));
}

}  // namespace
