// The user-attribute layer with a user-preference plug-in loaded through the plug-in
// framework: reads asked of the plug-in first, the quoted multi-value form, commits the
// plug-in takes, and the plug-in's calendar search.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "calists.h"
#include "persona_fixture.h"
#include "plugin_helpers.h"
#include "strarray.h"
#include "userattr.h"
#include "uyattrs.h"
#include "zrapi.h"

namespace {

using Strings = std::vector<std::string>;

using personatest::Row;

// Turns an error text into a string and frees it, so the text must come from malloc. A null
// pointer and an empty text both give "", which is why the tests compare with "" to say that a
// call succeeded.
std::string Take(char* err) {
  std::string s = err ? err : "";
  free(err);
  return s;
}

class PrefsPluginTest : public personatest::DirectoryTest {
 protected:
  // The order matters: the directory comes up first, the plug-in is loaded next, and userattr_init
  // runs after that so that it finds the plug-in's table. The control functions are looked up in
  // the loaded plug-in, and a symbol that is not found ends the set-up before a test can call a
  // null pointer.
  void SetUp() override {
    DirectoryTest::SetUp();
    plugin_ = std::make_unique<personatest::LoadedPlugin>("prefs");
    ASSERT_TRUE(plugin_->loaded());
    ASSERT_EQ(zrapi_get_plugin_count(ZRAPI_PLUGIN_USERPREFS), 1);
    userattr_init();
    answer_ = plugin_->Fn<void (*)(const char*, const char*)>("zrpersona_set_answer");
    take_sets_ = plugin_->Fn<void (*)(int)>("zrpersona_set_take_sets");
    sets_ = plugin_->Fn<void (*)(char*, size_t)>("zrpersona_sets");
    results_ = plugin_->Fn<void (*)(const char* const*, int)>("zrpersona_set_results");
    ASSERT_TRUE(answer_ && take_sets_ && sets_ && results_);
  }
  // Runs the set-up backwards. After the reset the four function pointers lead into an unloaded
  // plug-in and must not be called.
  void TearDown() override {
    plugin_.reset();
    userattr_init();  // forget the unloaded plug-in's table
    DirectoryTest::TearDown();
  }
  // Returns what the plug-in has recorded of the writes offered to it, one "name=value" line for
  // each, in the order they came. The buffer is read up to its terminating zero.
  std::string Sets() {
    char buffer[4096];
    sets_(buffer, sizeof buffer);
    return buffer;
  }

  std::unique_ptr<personatest::LoadedPlugin> plugin_;
  void (*answer_)(const char*, const char*) = nullptr;
  void (*take_sets_)(int) = nullptr;
  void (*sets_)(char*, size_t) = nullptr;
  void (*results_)(const char* const*, int) = nullptr;
};

TEST_F(PrefsPluginTest, ReadsAskThePluginFirst) {
  // The answer is three quoted strings back to back, "x", "" and "y", so the middle value is
  // present but empty. A plain text such as UTC is a single value.
  answer_("ovkSet", "\"x\"\"\"\"y\"");
  answer_("ovkTimezone", "UTC");
  char* value = nullptr;
  userattr_multival multi = nullptr;
  // A quoted answer fills only the multi-value and leaves the single value null; the unquoted one
  // below does the reverse. The pointers are therefore reset to null between the reads.
  EXPECT_EQ(userattr_get_by_string(pool_, "alice", "ovkSet", &value, &multi), 0);
  EXPECT_EQ(value, nullptr);
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(Row(multi[0]), Strings({"x", "", "y"}));
  userattr_free_multival(multi);
  multi = nullptr;

  EXPECT_EQ(userattr_get_by_string(pool_, "alice", "ovkTimezone", &value, &multi), 0);
  EXPECT_STREQ(value, "UTC");
  EXPECT_EQ(multi, nullptr);
  userattr_free(value);
  value = nullptr;

  // A name the plug-in does not take is read from the directory.
  EXPECT_EQ(userattr_get_by_string(pool_, "alice", "mail", &value, &multi), 0);
  EXPECT_STREQ(value, "alice@orvalen.test");
  userattr_free(value);

  // The same quoted answer read through the list form gives one inner list for each name, in the
  // order asked.
  const char* names[] = {"ovkSet", "ovkTimezone", nullptr};
  array_t* list = nullptr;
  ASSERT_EQ(userattr_get_by_list(pool_, "alice", const_cast<char**>(names), &list), 0);
  ASSERT_EQ(array_count(list), 2u);
  auto* first = static_cast<array_t*>(array_elementat(list, 0));
  ASSERT_EQ(array_count(first), 1u);  // the list form stops at the empty pair
  EXPECT_STREQ(strarray_elementat(first, 0), "x");
  userattr_free_valuelist(list);

  // The walk over the standard attributes stops at the first without a value
  // (ovkDefaultSet) and hands back what it had read.
  userattr_result* all = nullptr;
  // A result other than 0 still hands over an allocated structure here, so it has to be freed in
  // this case too.
  ASSERT_EQ(userattr_get_all(pool_, "alice", &all), 94);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->from_plugin, 1);
  EXPECT_STREQ(userattr_get_string(all, 4), "UTC");
  EXPECT_STREQ(userattr_get_string(all, 1), "alice@orvalen.test");
  // Index 4 is the time zone, which holds the single value UTC; asking for it as a list gives 1
  // instead of 0.
  EXPECT_EQ(userattr_get_stringlist(all, 4, &multi), 1);
  userattr_free_all(&all);
}

TEST_F(PrefsPluginTest, CommitTakenByThePluginLeavesTheDirectoryAlone) {
  // The plug-in answers two names; the others, extended preferences included, come from
  // the directory.
  answer_("ovkTimezone", "UTC");
  answer_("ovkSubscribed", "a$A");
  take_sets_(1);
  UYUserAttributes* ctx = nullptr;
  ASSERT_EQ(Take(UYInitUserAttributes(pool_, &ctx, "alice", nullptr)), "");
  // This call hands the plug-in the bare value at once, without joining it to a$A.
  // UYAddUserAttribute further down works on the context instead and reaches the plug-in only at
  // the commit.
  EXPECT_EQ(Take(userattr_add_by_string(ctx, "alice", "ovkSubscribed", "b$B")), "");
  // The plug-in takes the write itself: nothing is queued.
  EXPECT_EQ(Take(userattr_set_by_string(ctx, "alice", "ovkFirstDay", "4")), "");
  EXPECT_EQ(Row(UY_FindMod(ctx->mods, "ovkFirstDay")->mod_values), Strings());
  EXPECT_EQ(Take(UYAddUserAttribute(ctx, "alice", "ovkSubscribed", "b$B")), "");
  EXPECT_EQ(Take(UYAddUserAttribute(ctx, "alice", "ovkSubscribed", "c$")), "");
  EXPECT_EQ(Take(UYSetUserAttribute(ctx, "alice", "uyColorSet", "blue")), "");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &ctx, "alice")), "");
  // The first two lines are the immediate writes, the last two come from the commit, which offers
  // only changed attributes. Several values are packed as a count and then a length and text for
  // each: "3,3,a$A3,b$B2,c$" is three values of 3, 3 and 2 characters. In the last line
  // "uyToolText=1" has 12 characters, and the 15 after it is the length of "uyColorSet=blue".
  EXPECT_EQ(Sets(),
            "ovkSubscribed=b$B\n"
            "ovkFirstDay=4\n"
            "ovkSubscribed=3,3,a$A3,b$B2,c$\n"
            "ovkExtendedUserPrefs=2,12,uyToolText=115,uyColorSet=blue\n");
  // Neither the taken changes nor the UTC that was read from the plug-in may show up in the
  // directory.
  EXPECT_EQ(Values(personatest::Dn("alice"), "ovkSubscribed"), Strings({"alice$Alice Archer"}));
  EXPECT_EQ(Values(personatest::Dn("alice"), "ovkTimezone"), Strings({"Europe/Paris"}));
}

TEST_F(PrefsPluginTest, ChangesThePluginDeclinesGoToTheDirectory) {
  answer_("ovkTimezone", "UTC");
  take_sets_(0);
  UYUserAttributes* ctx = nullptr;
  ASSERT_EQ(Take(UYInitUserAttributes(pool_, &ctx, "alice", nullptr)), "");
  EXPECT_EQ(Take(UYSetUserAttribute(ctx, "alice", "ovkTimezone", "Asia/Tokyo")), "");
  EXPECT_EQ(Take(UYCommitUserAttributes(pool_, &ctx, "alice")), "");
  // The plug-in is offered the change and records it even though it declines; only then is the
  // directory written.
  EXPECT_EQ(Sets(), "ovkTimezone=Asia/Tokyo\n");
  EXPECT_EQ(Values(personatest::Dn("alice"), "ovkTimezone"), Strings({"Asia/Tokyo"}));
}

TEST_F(PrefsPluginTest, PasswordChangeIsRefusedAndTheSearchAsksThePlugin) {
  // The old password is the right one, so the refusal comes from the loaded plug-in and not from a
  // failed bind.
  EXPECT_EQ(Take(UYChangePassword("alice", "alicepw", "n3w")),
            "Change password not supported by ZRAPI plugins");
  const char* results[] = {"a:one$One", "b:two$Two", "c:x"};
  results_(results, 3);
  array_t* list = nullptr;
  // "TWO" finds "b:two$Two", so letter case does not count, and the returned entry is cut before
  // the "$".
  EXPECT_EQ(ldap_pvt_searchcalprops(pool_, "TWO", "alice", CALSEARCH_NAME, CALSEARCH_CONTAINS,
                                    nullptr, &list),
            1);
  ASSERT_EQ(array_count(list), 1u);
  EXPECT_STREQ(strarray_elementat(list, 0), "b:two");
  strarray_free_and_destroy(&list);
  // The plug-in did return calendars, but none matches: the result is still 1 and the list is
  // empty, not null, so it must be freed.
  EXPECT_EQ(ldap_pvt_searchcalprops(pool_, "zzz", "alice", CALSEARCH_NAME, CALSEARCH_CONTAINS,
                                    nullptr, &list),
            1);
  EXPECT_EQ(array_count(list), 0u);
  strarray_free_and_destroy(&list);
  // With no calendars at all from the plug-in the search gives 0 and leaves the list null.
  results_(results, 0);
  EXPECT_EQ(ldap_pvt_searchcalprops(pool_, "two", "alice", CALSEARCH_NAME, CALSEARCH_CONTAINS,
                                    nullptr, &list),
            0);
  EXPECT_EQ(list, nullptr);
}

}  // namespace
