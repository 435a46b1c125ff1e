// Attribute values for display: the own user's table attributes with language forms and
// extended preferences, and another user's attributes read anonymously or with
// proxied authorisation.
#include "uyvalues.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "persona_fixture.h"

namespace {

using Strings = std::vector<std::string>;

// Frees the error text after copying it; "" means that there was no error.
std::string Take(char* err) {
  std::string s = err ? err : "";
  free(err);
  return s;
}

// Holds copies, so the result of Entries stays valid after the context is freed.
struct Seen {
  int kind;
  Strings values;
};

// The entries by name (the last one of a name wins) and their names in order.
std::map<std::string, Seen> Entries(const UYUserAttributeValues* ctx, Strings* order = nullptr) {
  std::map<std::string, Seen> out;
  // The entries end at the first one without a name. The order list keeps repeated names, while
  // the map holds one entry for each name.
  for (const UYAttrValueEntry* e = ctx->entries; e && e->name; ++e) {
    Seen s{e->kind, {}};
    for (char** v = e->values; v && *v; ++v) s.values.emplace_back(*v);
    out[e->name] = s;
    if (order) order->push_back(e->name);
  }
  return out;
}

class UyValuesTest : public personatest::DirectoryTest {
 protected:
  // Frees the context that a test left behind; tests that end without one pass null here.
  void TearDown() override {
    UYFreeUserAttributeValues(ctx_);
    ctx_ = nullptr;
    DirectoryTest::TearDown();
  }
  UYUserAttributeValues* ctx_ = nullptr;
};

TEST_F(UyValuesTest, LanguageFormReplacesThePlainName) {
  ASSERT_EQ(Take(UYGetUserAttributeValues(pool_, "maria", &ctx_, "de")), "");
  Strings order;
  auto e = Entries(ctx_, &order);
  // The German form of the name is delivered under the plain name "cn", so a caller need not know
  // about language suffixes.
  EXPECT_EQ(e["cn"].values, Strings({"Marie"}));
  EXPECT_EQ(e["cn"].kind, UY_ENTRY_READONLY);
  EXPECT_EQ(e["ovkCalendar"].kind, UY_ENTRY_WRITABLE);
  EXPECT_EQ(order, Strings({"cn", "givenName", "mail", "preferredlanguage", "sn", "ovkCalendar",
                            "ovkTimezone", "ovkDefaultSet", "ovkFirstDay", "ovkSet",
                            "ovkSubscribed", "ovkFreeBusy", "qzwcalCALID", "ovkDWPHost",
                            "ovkCalendarOwned"}));
  // The free call takes the pointer by value and cannot reset it, so the test does so before using
  // it again.
  UYFreeUserAttributeValues(ctx_);
  ctx_ = nullptr;
  // Without a language the plain form is used, which gives Maria instead of Marie.
  ASSERT_EQ(Take(UYGetUserAttributeValues(pool_, "maria", &ctx_, nullptr)), "");
  EXPECT_EQ(Entries(ctx_)["cn"].values, Strings({"Maria"}));
}

TEST_F(UyValuesTest, ExtendedPreferencesBecomeEntriesOfTheirOwn) {
  // Covers the three shapes a stored preference can have: a value after the "=", nothing after it,
  // and no "=" at all. The last two both become entries without values.
  ASSERT_EQ(0, slapd_.Modify("dn: " + personatest::Dn("alice") +
                             "\nchangetype: modify\nreplace: ovkExtendedUserPrefs\n"
                             "ovkExtendedUserPrefs: uyColorSet=blue\n"
                             "ovkExtendedUserPrefs: uyDayHead=\novkExtendedUserPrefs: uyFlag\n"));
  ASSERT_EQ(Take(UYGetUserAttributeValues(pool_, "alice", &ctx_, "en")), "");
  auto e = Entries(ctx_);
  EXPECT_EQ(e["uyColorSet"].kind, UY_ENTRY_EXTENDED);
  EXPECT_EQ(e["uyColorSet"].values, Strings({"blue"}));
  EXPECT_EQ(e["uyDayHead"].values, Strings());
  EXPECT_EQ(e["uyFlag"].values, Strings());
  // The attribute that holds the preferences is not listed itself. The test uses count because
  // indexing the map would create the entry.
  EXPECT_EQ(e.count("ovkExtendedUserPrefs"), 0u);
}

TEST_F(UyValuesTest, ReadErrors) {
  EXPECT_EQ(Take(UYGetUserAttributeValues(pool_, nullptr, &ctx_, nullptr)), "Invalid Parameter");
  // A deleted user's entry exists in the directory, but it is reported as having no values and no
  // context is made.
  EXPECT_EQ(Take(UYGetUserAttributeValues(pool_, "dave", &ctx_, nullptr)), "No values returned");
  EXPECT_EQ(ctx_, nullptr);
  EXPECT_EQ(Take(UYGetOtherUserAttributeValues(pool_, nullptr, "alice", nullptr, nullptr, &ctx_,
                                               nullptr)),
            "Invalid Parameter");
}

TEST_F(UyValuesTest, OtherUserAnonymously) {
  // With neither a bind user nor a password the search runs anonymously. The names in the last
  // argument are separated by semicolons.
  ASSERT_EQ(Take(UYGetOtherUserAttributeValues(pool_, "bob", "alice", nullptr, nullptr, &ctx_,
                                               "cn;mail")),
            "");
  Strings order;
  auto e = Entries(ctx_, &order);
  EXPECT_EQ(order, Strings({"cn", "mail"}));
  EXPECT_EQ(e["mail"].values, Strings({"bob@orvalen.test"}));
  EXPECT_EQ(e["mail"].kind, UY_ENTRY_WRITABLE);
  UYFreeUserAttributeValues(ctx_);
  ctx_ = nullptr;

  // Without a list of names a default set of six attributes is read.
  ASSERT_EQ(Take(UYGetOtherUserAttributeValues(pool_, "bob", "alice", nullptr, nullptr, &ctx_,
                                               nullptr)),
            "");
  // Entries only appends to the list, so the names from the first read must be removed.
  order.clear();
  e = Entries(ctx_, &order);
  EXPECT_EQ(order, Strings({"cn", "uid", "mail", "givenName", "sn", "ovkCalendar"}));
  EXPECT_EQ(e["ovkCalendar"].values, Strings({"bob"}));
  UYFreeUserAttributeValues(ctx_);
  ctx_ = nullptr;

  // Apart from the unknown user, these targets would find entries if they were used as filter
  // syntax; each must be treated as a plain name.
  for (const char* target : {"nobody", "*", "b*", "*)(uid=bob"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Take(UYGetOtherUserAttributeValues(pool_, target, "alice", nullptr, nullptr, &ctx_,
                                                 nullptr)),
              "No entry found.");
    EXPECT_EQ(ctx_, nullptr);
  }
}

TEST_F(UyValuesTest, OtherUserWithProxiedAuthorisation) {
  // The root DN may act for anyone: its entry carries the uid dirmanager.
  ASSERT_EQ(Take(UYGetOtherUserAttributeValues(pool_, "bob", "alice", "dirmanager",
                                               slapd_.root_pw().c_str(), &ctx_, "cn")),
            "");
  EXPECT_EQ(Entries(ctx_)["cn"].values, Strings({"Bob Baker"}));
  UYFreeUserAttributeValues(ctx_);
  ctx_ = nullptr;
  // An ordinary user may not: the directory refuses the critical control.
  EXPECT_EQ(Take(UYGetOtherUserAttributeValues(pool_, "bob", "carol", "alice", "alicepw", &ctx_,
                                               "cn")),
            "ldap_search_ext failed.  Proxied auth failed.");
  // The remaining cases fail earlier: a wrong password fails at the bind, and an unknown bind user
  // fails when its DN is looked up.
  EXPECT_EQ(Take(UYGetOtherUserAttributeValues(pool_, "bob", "carol", "alice", "wrong", &ctx_,
                                               "cn")),
            "Cannot bind to ldap server - Cannot bind to the server");
  EXPECT_EQ(Take(UYGetOtherUserAttributeValues(pool_, "bob", "carol", "nobody", "x", &ctx_, "cn")),
            "Entry count 0");
  // None of the three failures leaves a context behind.
  EXPECT_EQ(ctx_, nullptr);
}

}  // namespace
