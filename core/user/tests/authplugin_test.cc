// The login check with an authentication plug-in loaded through the plug-in framework:
// the plug-in decides the requests it takes, the password verification the others.
#include <gtest/gtest.h>

#include <memory>

#include "calsasl.h"
#include "ovklogin.h"
#include "persona_fixture.h"
#include "plugin_helpers.h"
#include "verifypass.h"
#include "zrapi.h"

namespace {

// Runs ovklogin_plaintext against a loaded plug-in and a test directory, to show who decides a
// login. SetUp loads the plug-in before login_initialize, because that call binds the first
// authentication plug-in. The plug-in's own call counter, fetched as logins_, tells whether it was
// asked, while message and attrs tell whether the password verification took part.
class AuthPluginTest : public personatest::DirectoryTest {
 protected:
  void Configure(personatest::Config& c) override {
    c.Set("local.instancedir", instance_.path())
        .Set("local.instance.counter.path", instance_.file("counter"));
  }
  void SetUp() override {
    DirectoryTest::SetUp();
    plugin_ = std::make_unique<personatest::LoadedPlugin>("auth");
    ASSERT_TRUE(plugin_->loaded());
    ASSERT_EQ(zrapi_get_plugin_count(ZRAPI_PLUGIN_AUTHENTICATION), 1);
    ASSERT_EQ(login_initialize(1, pool_), 0);
    logins_ = plugin_->Fn<int (*)()>("zrpersona_logins");
    ASSERT_NE(logins_, nullptr);
  }
  void TearDown() override {
    // The plug-in has to go first: login_initialize then finds none to bind, and the null pool
    // replaces the one the base class is about to take down.
    plugin_.reset();
    login_initialize(0, nullptr);  // forget the unloaded plug-in's table
    DirectoryTest::TearDown();
  }

  int Login(const char* user, const char* password, const char** message, userattrs** attrs) {
    login_params params;
    int discard = 0;
    login_init_params(&params, nullptr, "http", nullptr, &discard, 1, nullptr);
    return ovklogin_plaintext(user, &params, attrs, password, 0, message);
  }

  ovktest::TempDir instance_{"personaauth"};
  std::unique_ptr<personatest::LoadedPlugin> plugin_;
  int (*logins_)() = nullptr;
};

TEST_F(AuthPluginTest, PluginDecidesTheRequestsItTakes) {
  // A marker text that must survive a login the plug-in decides, since such a login leaves the
  // message alone.
  static const char* const kUntouched = "untouched";
  struct Row {
    const char* name;
    const char* user;
    const char* password;
    int rc;
    const char* message;  // what the message holds afterwards
    bool directory;       // the password verification read the user's entry
  } rows[] = {
      {"plug-in accepts a user the directory lacks", "plugged", "plugpw", 0, kUntouched, false},
      {"plug-in refuses", "plugged", "nope", 1, kUntouched, false},
      {"plug-in refuses every password", "refused", "alicepw", 1, kUntouched, false},
      {"plug-in leaves it to the directory", "alice", "alicepw", 0, kUntouched, true},
      {"the directory refuses", "alice", "nope", 1, "Invalid login", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int before = logins_();
    const char* message = kUntouched;
    userattrs* attrs = nullptr;
    EXPECT_EQ(Login(r.user, r.password, &message, &attrs), r.rc);
    // The plug-in is asked exactly once in every row, also when it leaves the decision to the
    // directory.
    EXPECT_EQ(logins_(), before + 1);
    EXPECT_STREQ(message, r.message);
    // Attributes come back only when the directory accepts the password, so the row with alice's
    // wrong password expects none.
    EXPECT_EQ(attrs != nullptr, r.directory);
    userattrs_free(attrs);
  }
}

TEST_F(AuthPluginTest, CipherRuleComesBeforeThePlugin) {
  config_.Set("service.http.plaintextmincipher", "-1");
  int before = logins_();
  const char* message = nullptr;
  userattrs* attrs = nullptr;
  EXPECT_EQ(Login("plugged", "plugpw", &message, &attrs), 1);
  EXPECT_STREQ(message, "Plaintext passwords not accepted");
  // An unchanged counter proves that the refusal came before the plug-in was asked, although it
  // would accept this password.
  EXPECT_EQ(logins_(), before);
}

}  // namespace
