// The login check against a real slapd: the plain-text rule, the password verification
// with good, wrong, disabled and deleted users, the counters and the log.
#include "ovklogin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calsasl.h"
#include "perfcount.h"
#include "persona_fixture.h"
#include "verifypass.h"

namespace {

using personatest::Config;

// Logs in through ovklogin_plaintext with a fresh instance directory for each test, so the
// counters of one test cannot show up in another.
class LoginTest : public personatest::DirectoryTest {
 protected:
  void Configure(Config& c) override {
    c.Set("local.instancedir", instance_.path())
        .Set("local.instance.counter.path", instance_.file("counter"));
  }
  void SetUp() override {
    DirectoryTest::SetUp();
    // Needs pool_ from the base class, so it comes after the base set-up. The 1 turns password
    // verification on.
    ASSERT_EQ(0, login_initialize(1, pool_));
    login_initcounters();
  }

  // ovklogin_plaintext over a connection of the given service and cipher strength.
  int Login(const char* user, const char* password, const char** message,
            userattrs** attrs = nullptr, const char* service = "http", int strength = 0) {
    login_params params;
    int discard = 0;
    login_init_params(&params, nullptr, service, nullptr, &discard, 1, nullptr);
    // Has to follow login_init_params, which fills in the structure first.
    params.cipher_strength = strength;
    userattrs* local = nullptr;
    // A caller that passes attrs owns the result and frees it. Otherwise it lands in local and is
    // freed here; local stays null in the first case.
    int rc = ovklogin_plaintext(user, &params, attrs ? attrs : &local, password, 0, message);
    userattrs_free(local);
    login_free_params(&params);
    return rc;
  }

  // Opens the counters by their registry file and reads one by name, so it sees what the login
  // code stored there and not a copy held by the test.
  long Counter(const char* name) {
    counter_instance* inst = nullptr;
    std::string registry = instance_.file("counter");
    counter_object* obj = countermsg_create_instance("authstat", 1, 100, "global", &inst, nullptr,
                                                     registry.c_str(), nullptr);
    counter_handle h = 0;
    counterobject_getcounterinfo(obj, name, &h, nullptr, nullptr);
    // Starts at -1, so a counter that could not be read is not mistaken for one that is 0.
    long v = -1;
    counter_getone(inst, h, &v);
    counterinstance_close(inst);
    counterobject_close(obj);
    return v;
  }

  ovktest::TempDir instance_{"personalogin"};
};

// Alice's right password is used in each row, so a refusal can only come from the cipher rule. -1
// refuses at any strength, other negative values ask only for some encryption, and a positive
// value is a lowest strength that is itself allowed: 56 bits fail a minimum of 128, 128 bits pass.
TEST_F(LoginTest, CipherRuleRefusesWithItsThreeMessagesAndLetsTheRestThrough) {
  struct Row {
    const char* name;
    const char* minimum;  // nullptr: option not set
    int strength;
    const char* message;  // nullptr: accepted
  } rows[] = {
      {"no rule", nullptr, 0, nullptr},
      {"never, plain", "-1", 0, "Plaintext passwords not accepted"},
      {"never, even over TLS", "-1", 256, "Plaintext passwords not accepted"},
      {"128 without TLS", "128", 0, "SSL encryption required for plaintext passwords"},
      {"128 over 56 bits", "128", 56, "Stronger SSL encryption required for plaintext passwords"},
      {"128 over 128 bits", "128", 128, nullptr},
      {"other negative without TLS", "-5", 0, "SSL encryption required for plaintext passwords"},
      {"other negative over TLS", "-5", 40, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.minimum) config_.Set("service.http.plaintextmincipher", r.minimum);
    // The option is kept per service. The row without a rule logs in as "dav", for which no
    // minimum is set.
    const char* service = r.minimum ? "http" : "dav";
    const char* message = nullptr;
    int rc = Login("alice", "alicepw", &message, nullptr, service, r.strength);
    if (r.message) {
      EXPECT_EQ(rc, 1);
      ASSERT_NE(message, nullptr);
      EXPECT_STREQ(message, r.message);
    } else {
      EXPECT_EQ(rc, 0) << (message ? message : "");
    }
  }
}

// A disabled or deleted account is named as such only to someone who knows its password: dave with
// "davepw" gets "Account deleted", with "x" the same "Invalid login" as an unknown user. In the
// last row the literal is split because "c" and "e" are hex digits and would otherwise be read as
// part of the \x01 escape.
TEST_F(LoginTest, PasswordVerificationOfGoodWrongDisabledAndDeletedUsers) {
  struct Row {
    const char* name;
    const char* user;
    const char* password;
    const char* message;  // nullptr: accepted, as uid
    const char* uid;
  } rows[] = {
      {"clear-text password", "alice", "alicepw", nullptr, "alice"},
      {"hashed password", "bob", "bobpw", nullptr, "bob"},
      {"blanks around the login", "  alice ", "alicepw", nullptr, "alice"},
      {"user without calendar class", "carol", "carolpw", nullptr, "carol"},
      {"wrong password", "alice", "bobpw", "Invalid login", nullptr},
      {"unknown user", "nobody", "alicepw", "Invalid login", nullptr},
      {"disabled user, right password", "erin", "erinpw", "Account inactive", nullptr},
      {"deleted user, right password", "dave", "davepw", "Account deleted", nullptr},
      {"deleted user, wrong password", "dave", "x", "Invalid login", nullptr},
      {"empty password", "alice", "", "Password required", nullptr},
      {"wildcard login", "ali*", "alicepw", "Invalid login", nullptr},
      {"filter in the login", "*)(uid=alice", "alicepw", "Invalid login", nullptr},
      {"control character", "ali\x01" "ce", "alicepw", "Invalid user id", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const char* message = nullptr;
    userattrs* attrs = nullptr;
    int rc = Login(r.user, r.password, &message, &attrs);
    if (r.message) {
      EXPECT_NE(rc, 0);
      ASSERT_NE(message, nullptr);
      EXPECT_STREQ(message, r.message);
      // A refused login hands out no user record, even where the password was right.
      EXPECT_EQ(attrs, nullptr);
    } else {
      EXPECT_EQ(rc, 0) << (message ? message : "");
      ASSERT_NE(attrs, nullptr);
      EXPECT_STREQ(attrs->uid, r.uid);
      // The record must be that of the expected entry, so both its uid and its distinguished name
      // are compared.
      EXPECT_STREQ(attrs->dn, personatest::Dn(r.uid).c_str());
    }
    userattrs_free(attrs);
  }
}

// Directory entries whose uid is written as an access-control who form: their logins
// are refused, whatever the password, since such a login could pass for that form.
TEST_F(LoginTest, LoginsWrittenAsAccessFormsAreRefused) {
  std::string out;
  // Both entries exist and have the passwords used below, so neither an unknown user nor a wrong
  // password can explain the refusals.
  std::string ldif = personatest::Person("@@o", "Owner Form", true, "userPassword: ownerpw\n") +
                     personatest::Person("@", "All Form", true, "userPassword: allpw\n");
  ASSERT_EQ(0, slapd_.Add(ldif, &out)) << out;
  struct Row {
    const char* user;
    const char* password;
  } rows[] = {{"@@o", "ownerpw"}, {"@@O", "ownerpw"}, {" @@o", "ownerpw"}, {"@", "allpw"}};
  // Other letter case and a leading blank are tried too, because blanks around a login are dropped
  // and " @@o" would otherwise get through as "@@o".
  for (const Row& r : rows) {
    SCOPED_TRACE(r.user);
    const char* message = nullptr;
    userattrs* attrs = nullptr;
    EXPECT_EQ(Login(r.user, r.password, &message, &attrs), 1);
    // The message is the one for a wrong password and does not tell why the login was refused.
    EXPECT_STREQ(message, "Invalid login");
    EXPECT_EQ(attrs, nullptr);
  }
}

// The add calls accumulate, so two failures read as 2, while the set call stores its value as it
// is.
TEST_F(LoginTest, CountersFollowTheLogins) {
  EXPECT_EQ(Counter("numFailedLogins"), 0);
  EXPECT_EQ(login_addint_authstat_numFailedLogins(1), 0);
  EXPECT_EQ(login_addint_authstat_numFailedLogins(1), 0);
  EXPECT_EQ(login_addint_authstat_numSuccessfulLogins(1), 0);
  EXPECT_EQ(login_setint_authstat_lastLoginTime(1234567), 0);
  EXPECT_EQ(Counter("numFailedLogins"), 2);
  EXPECT_EQ(Counter("numSuccessfulLogins"), 1);
  EXPECT_EQ(Counter("lastLoginTime"), 1234567);
}

TEST_F(LoginTest, PasswordsNeverReachTheLog) {
  // Created before the logins, so that its text covers both of them.
  personatest::LogCapture log;
  const char* message = nullptr;
  // One refused and one accepted login, since each takes its own way through the code and either
  // could write the password.
  EXPECT_NE(Login("alice", "Wr0ngSecret!", &message), 0);
  EXPECT_EQ(Login("alice", "alicepw", &message), 0);
  std::string text = log.Text();
  // The log is written (the set-up's line is there) but holds no password.
  EXPECT_NE(ovktest::ReadFile(personatest::LogPath()).find("login_initialize:2:values"),
            std::string::npos);
  EXPECT_EQ(text.find("Wr0ngSecret!"), std::string::npos);
  EXPECT_EQ(text.find("alicepw"), std::string::npos);
}

// With verification off (0) the pool is still kept for login_getldpool. Setting null clears it
// again.
TEST_F(LoginTest, InitializeWithoutVerificationStillStoresThePool) {
  EXPECT_EQ(login_initialize(0, pool_), 0);
  EXPECT_EQ(login_getldpool(), pool_);
  login_setldpool(nullptr);
  EXPECT_EQ(login_getldpool(), nullptr);
}

}  // namespace

// The hosted test needs the sample directory, which the base fixture loads when built
// with sample true.
namespace {

class HostedDirectoryLoginTest : public personatest::DirectoryTest {
 protected:
  HostedDirectoryLoginTest() : DirectoryTest(true) {}
  void Configure(Config& c) override {
    c.Set("local.instancedir", instance_.path())
        .Set("local.instance.counter.path", instance_.file("counter"))
        .Set("service.virtualdomain.support", "yes")
        .Set("service.defaultdomain", "east.example")
        .Set("service.dcroot", ovktest::Slapd::kDcRoot)
        .Set("local.schemaversion", "1");
  }
  ovktest::TempDir instance_{"personahosted"};
};

TEST_F(HostedDirectoryLoginTest, HostedLoginsFindTheirDomainsUsers) {
  ASSERT_EQ(0, login_initialize(1, pool_));
  ASSERT_NE(verifypass_get_dmap(), nullptr);
  struct Row {
    const char* user;
    const char* password;
    const char* uid;  // nullptr: refused
  } rows[] = {
      {"alice@east.example", "alicepw", "alice@east.example"},
      {"alice", "alicepw", "alice@east.example"},
      {"erin@west.example", "erinpw", "erin@west.example"},
      {"erin", "erinpw", nullptr},
      {"alice@nowhere.example", "alicepw", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.user);
    login_params params;
    // The structure is zeroed by hand here, so the cipher strength is 0. That is accepted because
    // this fixture sets no minimum for "http".
    memset(&params, 0, sizeof params);
    params.service = "http";
    userattrs* attrs = nullptr;
    const char* message = nullptr;
    int rc = ovklogin_plaintext(r.user, &params, &attrs, r.password, 0, &message);
    if (r.uid) {
      ASSERT_EQ(rc, 0) << (message ? message : "");
      ASSERT_NE(attrs, nullptr);
      EXPECT_STREQ(attrs->uid, r.uid);
    } else {
      // Refused rows check only the result, not which message was given.
      EXPECT_NE(rc, 0);
    }
    userattrs_free(attrs);
  }
}

}  // namespace
