// Attribute contexts against a real slapd: the queued changes, their commit in one
// modification read back with ldapsearch, the object-class fix-up, the LDAP-entry cache
// and the password change.
#include "uyattrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ldapcache.h"
#include "persona_fixture.h"

namespace {

using personatest::Dn;
using Strings = std::vector<std::string>;

// Copies the text values of a modification. A null modification and one without values both give
// an empty list, so a test that must tell them apart asks UY_FindMod itself.
Strings ValuesOf(const LDAPMod* mod) {
  Strings out;
  for (char** v = mod ? mod->mod_values : nullptr; v && *v; ++v) out.emplace_back(*v);
  return out;
}

// Takes an error text (or none) and frees it.
std::string Take(char* err) {
  std::string s = err ? err : "";
  free(err);
  return s;
}

class UyAttrsTest : public personatest::DirectoryTest {
 protected:
  // The context may already be null here, because a commit releases it and resets the pointer. It
  // is freed before the directory goes down.
  void TearDown() override {
    UYFreeUserAttributes(&ctx_);
    DirectoryTest::TearDown();
  }
  // Opens the context that the other helpers read. The tests call it with ctx_ null, either at the
  // start or after a commit has reset it.
  void Open(const char* uid, const char* language = nullptr) {
    ASSERT_EQ(Take(UYInitUserAttributes(pool_, &ctx_, uid, language)), "");
    ASSERT_NE(ctx_, nullptr);
  }
  // The values now queued for an attribute, before anything is sent to the directory.
  Strings Pending(const char* name) { return ValuesOf(UY_FindMod(ctx_->mods, name)); }
  // Counts the modifications of one type without regard to letter case. UY_FindMod returns a
  // single one, so it cannot show that a type is queued twice.
  int Count(const char* type) {
    int n = 0;
    for (LDAPMod** m = ctx_->mods; m && *m; ++m) n += strcasecmp((*m)->mod_type, type) == 0;
    return n;
  }

  UYUserAttributes* ctx_ = nullptr;
};

TEST_F(UyAttrsTest, OpeningHoldsAReplacementOfEveryWritableAttribute) {
  Open("alice");
  // Opening reads the entry and queues its present values as replacements, so later additions and
  // deletions work on full lists. An attribute without a value, such as ovkFirstDay, has nothing
  // in its list.
  EXPECT_EQ(Pending("ovkTimezone"), Strings({"Europe/Paris"}));
  EXPECT_EQ(Pending("ovkExtendedUserPrefs"), Strings({"uyColorSet=red", "uyToolText=1"}));
  EXPECT_EQ(Pending("ovkFirstDay"), Strings());
  EXPECT_EQ(UY_FindMod(ctx_->mods, "cn"), nullptr);  // read-only
  EXPECT_EQ(UY_FindMod(ctx_->mods, "mail"), nullptr);
  EXPECT_EQ(ctx_->mods[0]->mod_op, LDAP_MOD_REPLACE);
}

TEST_F(UyAttrsTest, ExtendedPreferences) {
  Open("alice");
  // All extended preferences share one attribute as "name=value" texts. Setting one removes its
  // old text and appends the new one, so uyColorSet moves behind uyToolText; setting the same
  // value again changes nothing.
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "alice", "uyColorSet", "blue")), "");
  EXPECT_EQ(Pending("ovkExtendedUserPrefs"), Strings({"uyToolText=1", "uyColorSet=blue"}));
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "alice", "uyColorSet", "blue")), "");
  EXPECT_EQ(Pending("ovkExtendedUserPrefs"), Strings({"uyToolText=1", "uyColorSet=blue"}));
  // The name ends at the first "=", so the value may contain one itself: "uyNew=x=y" is uyNew with
  // the value "x=y".
  EXPECT_EQ(Take(UYAddUserAttribute(ctx_, "alice", "uyNew", "x=y")), "");
  EXPECT_EQ(Pending("ovkExtendedUserPrefs"),
            Strings({"uyToolText=1", "uyColorSet=blue", "uyNew=x=y"}));
  // Setting a preference to null removes it.
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "alice", "uyColorSet", nullptr)), "");
  // The length 6 makes this a prefix match: "uyTool" takes out "uyToolText=1" and leaves uyNew.
  EXPECT_EQ(Take(UYDelUserAttribute(ctx_, "alice", "uyTool", nullptr, 6)), "");
  EXPECT_EQ(Pending("ovkExtendedUserPrefs"), Strings({"uyNew=x=y"}));
}

TEST_F(UyAttrsTest, TableAttributeChanges) {
  Open("alice");
  // The steps share one context and each builds on the one before, so their order matters: the
  // additions expect the "cal01$Work" that the second step set.
  struct Step {
    const char* name;
    char* (*op)(UYUserAttributes*, const char*, const char*, const char*);
    const char* attr;
    const char* value;
    Strings after;
  } steps[] = {
      {"set without value empties", UYSetUserAttribute, "ovkTimezone", nullptr, {}},
      {"set replaces", UYSetUserAttribute, "ovkSubscribed", "cal01$Work", {"cal01$Work"}},
      {"add appends", UYAddUserAttribute, "ovkSubscribed", "cal01$Home", {"cal01$Work", "cal01$Home"}},
      {"add of a present value", UYAddUserAttribute, "ovkSubscribed", "cal01$Home",
       {"cal01$Work", "cal01$Home"}},
      {"add without value", UYAddUserAttribute, "ovkSubscribed", nullptr,
       {"cal01$Work", "cal01$Home"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(Take(s.op(ctx_, "alice", s.attr, s.value)), "");
    EXPECT_EQ(Pending(s.attr), s.after);
  }
  // The emptied attribute stays queued as a replacement without values, which in LDAP removes the
  // attribute from the entry.
  EXPECT_EQ(UY_FindMod(ctx_->mods, "ovkTimezone")->mod_op, LDAP_MOD_REPLACE);
  // The first six characters "cal01$" fit both values, yet only the first match, "cal01$Work", is
  // removed. Length 0 in the next call compares the whole value.
  EXPECT_EQ(Take(UYDelUserAttribute(ctx_, "alice", "ovkSubscribed", "cal01$", 6)), "");
  EXPECT_EQ(Pending("ovkSubscribed"), Strings({"cal01$Home"}));
  EXPECT_EQ(Take(UYDelUserAttribute(ctx_, "alice", "ovkSubscribed", "cal01$Home", 0)), "");
  EXPECT_EQ(Pending("ovkSubscribed"), Strings());

  // A language form is a table attribute, but its change is never found again.
  EXPECT_EQ(UY_IsStdAttribute("CN;lang-fr"), 1);
  EXPECT_EQ(UY_IsStdAttribute("ovkExtendedUserPrefs"), 0);
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "alice", "cn;lang-de", "A")), "");
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "alice", "cn;lang-de", "B")), "");
  // Setting A and then B queues two modifications instead of replacing the first, which is why
  // Count is used here.
  EXPECT_EQ(Count("cn;lang-de"), 2);

  // A missing context and a missing attribute name are refused alike, with a text that the caller
  // frees.
  EXPECT_EQ(Take(UYSetUserAttribute(nullptr, "alice", "ovkSet", "x")), "Invalid parameter");
  EXPECT_EQ(Take(UYDelUserAttribute(ctx_, "alice", nullptr, "x", 0)), "Invalid parameter");
}

TEST_F(UyAttrsTest, DirectOperationsQueueWithoutReading) {
  // These calls start from a null context and create it on the first accepted change; the two
  // refused calls must leave it null.
  UYUserAttributes* h = nullptr;
  EXPECT_STREQ(UYAddUserAttribute_addOnly(&h, "alice", "ovkSubscribed", nullptr),
               "UYAddUserAtribute_only ERROR -> value is NULL");
  EXPECT_STREQ(UYAddUserAttribute_addOnly(nullptr, "alice", "ovkSubscribed", "x$"),
               "UYAddUserAtribute_only ERROR -> context is NULL");
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(UYAddUserAttribute_addOnly(&h, "alice", "ovkSubscribed", "x$"), nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(UYDelUserAttribute_directLdap(&h, "alice", "ovkCalendarOwned", "alice$Alice Archer"),
            nullptr);
  ASSERT_NE(h->mods[0], nullptr);
  ASSERT_NE(h->mods[1], nullptr);
  // Additions and deletions name just the one value and not the full list, so the entry need not
  // be read first. Both calls append to the same context in the order they were made.
  EXPECT_EQ(h->mods[0]->mod_op, LDAP_MOD_ADD);
  EXPECT_EQ(h->mods[1]->mod_op, LDAP_MOD_DELETE);
  EXPECT_EQ(Take(UYCommitUserAttributes_dnOnly(pool_, &h, "alice")), "");
  EXPECT_EQ(h, nullptr);
  // The added value joins the one already in the directory, whereas a replacement would have
  // dropped it. Deleting the only value of ovkCalendarOwned leaves the attribute empty.
  EXPECT_EQ(Values(Dn("alice"), "ovkSubscribed"), Strings({"alice$Alice Archer", "x$"}));
  EXPECT_EQ(Values(Dn("alice"), "ovkCalendarOwned"), Strings());
}

TEST_F(UyAttrsTest, CommitWritesOneModificationThatLdapsearchReadsBack) {
  Open("alice");
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "alice", "ovkTimezone", "America/Denver")), "");
  // The value is appended to the list loaded at opening, so the replacement that is sent carries
  // both calendars.
  EXPECT_EQ(Take(UYAddUserAttribute(ctx_, "alice", "ovkSubscribed", "bob$Bob Baker")), "");
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "alice", "uyColorSet", "green")), "");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &ctx_, "alice")), "");
  // A commit consumes the context and resets the caller's pointer.
  EXPECT_EQ(ctx_, nullptr);
  EXPECT_EQ(Values(Dn("alice"), "ovkTimezone"), Strings({"America/Denver"}));
  EXPECT_EQ(Values(Dn("alice"), "ovkSubscribed"),
            Strings({"alice$Alice Archer", "bob$Bob Baker"}));
  EXPECT_EQ(Values(Dn("alice"), "ovkExtendedUserPrefs"),
            Strings({"uyToolText=1", "uyColorSet=green"}));
}

TEST_F(UyAttrsTest, ConcurrentChangeOfAnotherAttributeSurvivesTheCommit) {
  Open("alice");
  // Another writer changes the entry after the context read it.
  ASSERT_EQ(0, slapd_.Modify("dn: " + Dn("alice") +
                             "\nchangetype: modify\nreplace: ovkFirstDay\novkFirstDay: 3\n-\n"
                             "replace: ovkSubscribed\novkSubscribed: other$Other\n"));
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "alice", "ovkTimezone", "Asia/Tokyo")), "");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &ctx_, "alice")), "");
  EXPECT_EQ(Values(Dn("alice"), "ovkTimezone"), Strings({"Asia/Tokyo"}));
  // Both values of the other writer are intact, so only the attribute changed in the context was
  // sent.
  EXPECT_EQ(Values(Dn("alice"), "ovkFirstDay"), Strings({"3"}));
  EXPECT_EQ(Values(Dn("alice"), "ovkSubscribed"), Strings({"other$Other"}));
}

TEST_F(UyAttrsTest, ObjectClassFixUpAndTheOneRetry) {
  // carol lacks the calendar class: the first modification is refused, the fix-up adds
  // the class and the retry succeeds.
  Open("carol");
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "carol", "ovkTimezone", "Europe/Oslo")), "");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &ctx_, "carol")), "");
  Strings classes = Values(Dn("carol"), "objectClass");
  EXPECT_NE(std::find(classes.begin(), classes.end(), "ovkCalendarUser"), classes.end());
  EXPECT_EQ(Values(Dn("carol"), "ovkTimezone"), Strings({"Europe/Oslo"}));

  // alice has the class; a change the directory refuses for another reason (a second
  // value of the single-valued preferredLanguage) fails after one retry.
  Open("alice");
  // The loaded "en" and the added "de" go out together as one replacement with two values, which
  // the schema does not allow.
  EXPECT_EQ(Take(UYAddUserAttribute(ctx_, "alice", "preferredlanguage", "de")), "");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &ctx_, "alice")), "Unable to modify attributes");
  // The context is released after a failed commit as well, so the queued changes cannot be sent
  // again from it.
  EXPECT_EQ(ctx_, nullptr);
  EXPECT_EQ(Values(Dn("alice"), "preferredLanguage"), Strings({"en"}));
  // An entry that already has the class counts as success.
  EXPECT_EQ(Take(UYFixObjectclass(pool_, "alice")), "");
}

TEST_F(UyAttrsTest, CommitAndDnLookupErrors) {
  UYUserAttributes* empty = nullptr;
  // A pointer to a null context and a null pointer get the same error.
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &empty, "alice")), "Missing context");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, nullptr, "alice")), "Missing context");
  Open("alice");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &ctx_, nullptr)), "Missing UID");
  // Even a commit refused for its missing uid releases the context, so the caller must not free or
  // reuse it.
  EXPECT_EQ(ctx_, nullptr);
  EXPECT_NE(Take(UYInitUserAttributes(pool_, &ctx_, "dave", nullptr)), "");  // deleted
  EXPECT_EQ(ctx_, nullptr);

  struct Row {
    const char* uid;
    const char* error;  // "" for found
  } rows[] = {
      {"alice", ""},
      {"dave", "Entry count 0"},
      {"*", "Entry count 0"},
      {"a*", "Entry count 0"},
      {"*)(objectClass=*", "Entry count 0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.uid);
    char* dn = nullptr;
    EXPECT_EQ(Take(UY_GetUidEntryDN(pool_, r.uid, &dn, nullptr)), r.error);
    if (!*r.error) {
      EXPECT_STREQ(dn, Dn(r.uid).c_str());
    }
    free(dn);
    // The shorter lookup must answer each row like the full one. It writes to the same pointer, so
    // the first DN is freed before the call.
    EXPECT_EQ(Take(UY_GetUidEntryDN_only(pool_, r.uid, &dn, nullptr)), r.error);
    free(dn);
  }
}

class UyAttrsCacheTest : public UyAttrsTest {
 protected:
  // The cache directory is made when the fixture object is constructed, which is before SetUp, so
  // its path is already known here.
  void Configure(personatest::Config& c) override {
    c.Set("local.ldap.cache.enable", "yes").Set("local.ldap.cache.homedir.path", cache_.path());
  }
  // The cache is opened after the base set-up and closed before the base tear-down, so the
  // directory is running for as long as the cache is in use.
  void SetUp() override {
    UyAttrsTest::SetUp();
    int err = 0;
    ASSERT_EQ(LdapCacheInit(0, &err, nullptr), 0) << err;
  }
  void TearDown() override {
    int err = 0;
    LdapCacheUninit(0, &err);
    UyAttrsTest::TearDown();
  }
  // As a member it outlives TearDown, so the cache files are still there when the cache is shut
  // down.
  ovktest::TempDir cache_{"personacache"};
};

TEST_F(UyAttrsCacheTest, WriteTheCacheCannotFollowIsNotSentTwice) {
  // The cache compares attribute names exactly and cannot apply a deletion named in
  // other letter case; the directory has already taken it.
  personatest::LogCapture log;
  UYUserAttributes* h = nullptr;
  EXPECT_EQ(UYDelUserAttribute_directLdap(&h, "fay", "ovkfreebusy", "fay:a"), nullptr);
  // The commit reports success because the directory took the change; the failed cache update only
  // goes to the log. Sending the deletion again would fail, since fay:a is already gone.
  EXPECT_EQ(Take(UYCommitUserAttributes_dnOnly(pool_, &h, "fay")), "");
  EXPECT_NE(log.Text().find("cache update for fay failed (-10007)"), std::string::npos);
  EXPECT_EQ(Values(Dn("fay"), "ovkFreeBusy"), Strings({"fay:b", "fay:c"}));
  // The cached entry was reloaded from the directory.
  const char* names[] = {"ovkFreeBusy", nullptr};
  char*** values = nullptr;
  int state = -1;
  // Asks the cache alone, with no pool to fall back on, so these values must come from the
  // reloaded entry.
  ASSERT_EQ(LdapCacheGetValues("fay", const_cast<char**>(names), &values, &state), 0);
  ASSERT_NE(values, nullptr);
  Strings cached;
  for (char** v = values[0]; v && *v; ++v) cached.emplace_back(*v);
  LdPool_AttrVals_Free(values);
  EXPECT_EQ(cached, Strings({"fay:b", "fay:c"}));
}

// The read of one attribute of a user: its result and first value ("" for none).
std::pair<int, std::string> ReadOne(LdPoolCtx* pool, const char* user, const char* name) {
  // Frees both results and returns the code with the value, so that the reads of two users can be
  // compared as a whole.
  char* value = nullptr;
  userattr_multival multi = nullptr;
  int rc = userattr_get_by_string(pool, user, name, &value, &multi);
  std::string v = value ? value : "";
  userattr_free(value);
  userattr_free_multival(multi);
  return {rc, v};
}

TEST_F(UyAttrsCacheTest, ACommittedUserIsNotServedOnceDeleted) {
  Open("bob");
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "bob", "ovkTimezone", "Europe/Rome")), "");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &ctx_, "bob")), "");
  // A result of 0 means that the entry is there: the commit has put bob into the cache.
  ASSERT_EQ(LdapCacheIsEntryInCache("bob", nullptr), 0);
  EXPECT_EQ(ReadOne(pool_, "bob", "ovkTimezone"), std::make_pair(0, std::string("Europe/Rome")));
  EXPECT_EQ(ReadOne(pool_, "bob", "uid"), std::make_pair(0, std::string("bob")))
      << "an attribute the cache does not hold comes from the directory";

  // Deleted in the directory: the status and every attribute the cache lacks are read
  // there, as for a user who was never cached.
  ASSERT_EQ(0, slapd_.Modify("dn: " + Dn("bob") +
                             "\nchangetype: modify\nreplace: ovkStatus\novkStatus: deleted\n"));
  for (const char* name : {"ovkStatus", "inetUserStatus", "inetResourceStatus", "uid",
                           "objectClass", "ovkAllowedServiceAccess"}) {
    SCOPED_TRACE(name);
    // dave was already deleted in the test data, so he serves as the model for how a deleted user
    // must read, in both code and value.
    EXPECT_EQ(ReadOne(pool_, "bob", name), ReadOne(pool_, "dave", name));
    EXPECT_EQ(ReadOne(pool_, "bob", name).first, 16);
  }

  // Marked deleted through the cache: nothing of the user is served any more.
  LDAPMod* mod = UY_NewMod("inetUserStatus", "deleted", LDAP_MOD_REPLACE);
  LDAPMod* list[] = {mod, nullptr};
  // This way the cache learns of the status too. The modification still belongs to the caller, who
  // frees it afterwards.
  EXPECT_EQ(LdapCache_Modify_S("bob", pool_, Dn("bob").c_str(), list), 0);
  UY_FreeMod(mod);
  // This value was committed and then read as Europe/Rome above, yet it must no longer be served.
  EXPECT_EQ(ReadOne(pool_, "bob", "ovkTimezone").first, 16);
  EXPECT_EQ(ReadOne(pool_, "bob", "cn").first, 16);
}

// The fix-up writes to the entry's own DN (below ou=People), not to one made from the
// login and the search base.
TEST_F(UyAttrsCacheTest, ObjectClassFixUpUsesTheEntrysDn) {
  // Names and rows are matched by position, and a row that starts with null means no value. The
  // hand-made entry lacks the calendar class and is stored without a DN, so the DN has to be found
  // in another way.
  const char* names[] = {"objectClass", "ovkStatus", "inetUserStatus", "inetResourceStatus",
                         nullptr};
  char* classes[] = {const_cast<char*>("top"), const_cast<char*>("person"), nullptr};
  char* none[] = {nullptr};
  char** rows[] = {classes, none, none, none, nullptr};
  ASSERT_EQ(LdapCacheReplaceEntry("carol", const_cast<char**>(names), rows, 0), 0);
  EXPECT_EQ(Take(UYFixObjectclass(pool_, "carol")), "");
  Strings have = Values(Dn("carol"), "objectClass");
  // Looks in the directory under the entry's real DN, where the class must have arrived.
  EXPECT_NE(std::find(have.begin(), have.end(), "ovkCalendarUser"), have.end());

  // A commit keeps the DN in the cached entry; the fix-up then reads it from there.
  Open("gus");
  EXPECT_EQ(Take(UYSetUserAttribute(ctx_, "gus", "ovkTimezone", "Europe/Rome")), "");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &ctx_, "gus")), "");
  const char* dn_only[] = {"mail", nullptr};
  char*** values = nullptr;
  char* dn = nullptr;
  // The DN handed back must be the one of the entry itself. It is allocated apart from the values,
  // so each is freed on its own.
  ASSERT_EQ(LdapCache_GetAttrVals_S("gus", pool_, ovktest::Slapd::kSuffix, LDAP_SCOPE_SUBTREE,
                                    "(uid=gus)", const_cast<char**>(dn_only), 0, 0, &values, &dn),
            0);
  EXPECT_STREQ(dn, Dn("gus").c_str());
  free(dn);
  LdPool_AttrVals_Free(values);
}

TEST_F(UyAttrsTest, PasswordChangeBindsWithTheOldPassword) {
  // Started before the first call so that the log of all the attempts below can be searched at the
  // end.
  personatest::LogCapture log;
  EXPECT_EQ(Take(UYChangePassword("alice", "wrongOld", "N3wSecret")), "Incorrect Password");
  EXPECT_EQ(Take(UYChangePassword("alice", nullptr, "N3wSecret")),
            "Change password requires an old password");
  // An empty old password is refused like a missing one. In LDAP a simple bind with a DN and an
  // empty password is an unauthenticated bind, which a server may accept without proving anything.
  EXPECT_EQ(Take(UYChangePassword("alice", "", "N3wSecret")),
            "Change password requires an old password");
  EXPECT_EQ(Take(UYChangePassword("alice", "alicepw", nullptr)),
            "Change password requires a new password");
  // The user is looked up before any bind, so an unknown one gives the lookup's own error.
  EXPECT_EQ(Take(UYChangePassword("nobody", "alicepw", "N3wSecret")), "Entry count 0");
  // The bind with the right old password succeeds; the test directory's default access
  // rules let a user read only, so the write itself is refused.
  EXPECT_EQ(Take(UYChangePassword("alice", "alicepw", "N3wSecret")), "Error modifying password");
  EXPECT_EQ(Values(Dn("alice"), "userPassword"), Strings({"alicepw"}));
  // The root DN may write: its own entry (uid dirmanager) gets the new password.
  EXPECT_EQ(Take(UYChangePassword("dirmanager", slapd_.root_pw().c_str(), "N3wSecret")), "");
  EXPECT_EQ(Values("cn=admin,o=orvalen", "userPassword"), Strings({"N3wSecret"}));
  std::string text = log.Text();
  // None of the passwords used, whether right, wrong, new or the root one, may appear in the log,
  // on success or on failure.
  for (const std::string& secret : {std::string("wrongOld"), std::string("N3wSecret"),
                                    std::string("alicepw"), slapd_.root_pw()})
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

}  // namespace
