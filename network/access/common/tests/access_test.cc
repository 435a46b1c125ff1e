// The shared access helpers against a private slapd: appearance and settings of the
// access store, renewal of a session's store, logout through the session table.
#include <gtest/gtest.h>

#include <string>

#include "acstore.h"
#include "persona_fixture.h"
#include "visitstate.h"
#include "wireshared.h"

namespace {

using personatest::DirectoryTest;

// Runs the access helpers against directory entries and a session table. The fixture publishes the
// base class's pool as the administration pool and adds preferences to alice's entry, which the
// appearance and renewal tests then read back through the store. The logout test needs no
// directory and sets up its own session table in a temporary directory.
class AccessTest : public DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // tested here before the pool is used.
    if (HasFatalFailure()) return;
    Access_set_ldpool(nullptr, pool_);
    std::string out;
    // The change adds values beside those the entry already has, which is what lets the tests
    // check that the last one wins.
    ASSERT_EQ(0, slapd_.Modify("dn: " + personatest::Dn("alice") +
                                   "\nchangetype: modify\nadd: ovkExtendedUserPrefs\n"
                                   "ovkExtendedUserPrefs: uyDefaultView=week\n"
                                   "ovkExtendedUserPrefs: uyDefaultAlarmEmail=a@x.test;b@y.test\n"
                                   "ovkExtendedUserPrefs: uyColorSet=blue\n",
                               &out))
        << out;
  }
  void TearDown() override {
    // Clears the global pointer before the base class tears down, so this test's pool is not left
    // published.
    Access_set_ldpool(nullptr, nullptr);
    DirectoryTest::TearDown();
  }
};

// Makes NULL comparable and printable; building a std::string from a null pointer is undefined.
std::string Str(const char* s) { return s ? s : "(null)"; }

TEST_F(AccessTest, AdminPoolIsWhatWasSet) { EXPECT_EQ(Get_Access_admin_ldpool(), pool_); }

TEST_F(AccessTest, AppearanceAndSettingsFromPreferences) {
  ac_store* store = acstore_new("alice", "alice", 0, nullptr, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(setup_ac_store_user_appearance_and_settings(store, "alice", 0), store);
  ASSERT_NE(store->appearance, nullptr);
  ASSERT_NE(store->settings, nullptr);
  // SetUp doesn't add this value, nor the time zone below; both come from the entry the base
  // fixture provides.
  EXPECT_EQ(Str(store->appearance->toolText), "1");
  EXPECT_EQ(Str(store->appearance->colorSet), "blue") << "the last value counts";
  EXPECT_EQ(Str(store->appearance->fontFace), "(null)");
  EXPECT_EQ(Str(store->settings->defaultView), "week");
  // The ";" between the two addresses has become a line break.
  EXPECT_EQ(Str(store->settings->defaultAlarmEmail), "a@x.test\nb@y.test");
  EXPECT_EQ(Str(store->settings->timeZone), "Europe/Paris");
  // An unnamed member has no attribute to be read from, so it stays NULL whatever the entry holds.
  EXPECT_EQ(store->settings->unnamed1, nullptr);
  acstore_delete(store);
}

TEST_F(AccessTest, UserWithoutPreferencesGetsEmptyRecords) {
  struct Row {
    const char* name;
    const char* user;
  };
  // An entry without the attributes and a missing entry must end alike, as a failed read is not
  // told apart from an empty one.
  const Row rows[] = {{"no appearance attributes", "gus"}, {"no such user", "nobody"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ac_store* store = acstore_new(row.user, row.user, 0, nullptr, nullptr, nullptr, 0, nullptr);
    setup_ac_store_user_appearance_and_settings(store, row.user, 0);
    // The records themselves must exist even though the members checked below are NULL.
    ASSERT_NE(store->appearance, nullptr);
    ASSERT_NE(store->settings, nullptr);
    EXPECT_EQ(store->appearance->toolText, nullptr);
    EXPECT_EQ(store->appearance->colorSet, nullptr);
    EXPECT_EQ(store->settings->defaultView, nullptr);
    EXPECT_EQ(store->settings->timeZone, nullptr);
    acstore_delete(store);
  }
  // A NULL store comes back before anything is read.
  EXPECT_EQ(setup_ac_store_user_appearance_and_settings(nullptr, "alice", 0), nullptr);
}

TEST_F(AccessTest, RenewRefillsTheStoreFromTheEntry) {
  session_context* session = session_context_new(nullptr);
  // The store starts with outdated values, so the checks below can only pass if renewal replaced
  // them.
  ac_store* store = acstore_new("alice", "stale", 0, "old@x", "Old", "Name", 0, nullptr);
  session_set_data(session, store);
  session_user* user = session_get_user_session(session);
  strcpy(user->userid, "alice");
  // The flag comes from the session's user record and not from the directory entry.
  user->adminflag = 1;
  renew_session(session);
  // Renewal refills the same store object, so pointers to it stay good.
  ASSERT_EQ(session_get_data(session), store);
  EXPECT_EQ(Str(store->userid), "alice");
  EXPECT_EQ(Str(store->defaultcalid), "alice");
  EXPECT_EQ(Str(store->mail), "alice@orvalen.test");
  EXPECT_EQ(Str(store->givenname), "Alice");
  EXPECT_EQ(Str(store->surname), "Archer");
  EXPECT_EQ(store->adminflag, 1);
  // "alice" holds no "@", hence no domain.
  EXPECT_EQ(store->domain, nullptr);
  ASSERT_NE(store->uprefs, nullptr);
  EXPECT_EQ(Str(store->uprefs->timezone), "Europe/Paris");
  ASSERT_NE(store->uprefs->subscribed, nullptr);
  EXPECT_EQ(Str(store->uprefs->subscribed[0]), "alice$Alice Archer");
  ASSERT_NE(store->appearance, nullptr);
  EXPECT_EQ(Str(store->appearance->colorSet), "blue");

  // An entry without ovkCalendar: the login id is the calendar id.
  strcpy(user->userid, "carol");
  // The same session and store now pass to another user, so alice's values and her administrator
  // flag must not linger.
  user->adminflag = 0;
  renew_session(session);
  EXPECT_EQ(Str(store->userid), "carol");
  EXPECT_EQ(Str(store->defaultcalid), "carol");
  EXPECT_EQ(Str(store->mail), "carol@orvalen.test");

  // No entry: nothing changes.
  renew_session_context(session, "nobody", user, nullptr);
  // The failed read returns before acstore_renew, which leaves carol's data in place.
  EXPECT_EQ(Str(store->userid), "carol");

  acstore_delete(store);
  session_context_free(session);
  renew_session(nullptr);
}

TEST_F(AccessTest, RenewWithoutStoreDoesNothing) {
  session_context* session = session_context_new(nullptr);
  strcpy(session_get_user_session(session)->userid, "alice");
  renew_session(session);
  // Renewal fills an existing store but doesn't create one.
  EXPECT_EQ(session_get_data(session), nullptr);
  session_context_free(session);
}

TEST(AccessLogout, DeletesTheRequestsSession) {
  ovktest::TempDir dir("wireshared");
  ovktest::TestConfig config;
  config.Set("local.instance.lockdir.path", dir.path());
  session_table* table =
      session_init("wiretest", "http", 1, nullptr, dir.path().c_str(), nullptr, 0, 0);
  ASSERT_NE(table, nullptr);
  // Zeroed, so the request has no session for the first call.
  http_request request{};
  EXPECT_EQ(access_logout(&request), 0) << "no session";
  EXPECT_EQ(access_logout(nullptr), 0);

  session_context* c = session_context_new(nullptr);
  session_key key = 0;
  ASSERT_EQ(session_add_ctx(table, c, &key, "alice"), 0);
  // The lookup has to be paired with the session_release below.
  session_context* found = session_get_from_key(table, key, nullptr);
  ASSERT_EQ(found, c);
  request.session = found;
  // The result is 0 without a session too, so the proof of deletion is the lookup by key at the
  // end, which must find nothing.
  EXPECT_EQ(access_logout(&request), 0);
  session_release(table, found);
  EXPECT_EQ(session_get_from_key(table, key, nullptr), nullptr);
  session_exit(&table);
}

}  // namespace
