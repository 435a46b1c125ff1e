/*
 * Passes submitted form fields to save_pref and checks the places a value can reach: the request's
 * preference dictionary, the session's access store and bob's directory entry. The entry is
 * involved only in the test that opens an attribute context; the others pass null for it. The
 * fixture starts the dictionary and the store with equal values, so a difference afterwards comes
 * from the call under test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "pageprefs.h"
#include "pageview.h"
#include "permit_env.h"
#include "uyattrs.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

// bob's entry, the attributes named.
std::string Entry(const char* attrs) {
  // Asks the directory server itself, so the result shows what was really committed.
  return permittest::Env::current()->slapd().Search(ovktest::Slapd::kSuffix, "(uid=bob)",
                                                    "sub", attrs);
}

// A request whose preferences hold a time zone and a colour set, with the session's
// access store holding the same values.
class SavePref : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The context functions are registered before SetUp takes the first slot.
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
  }

  void SetUp() override {
    slot_ = GetFreeCBContext();
    holder_ = cal_html_GetContext(slot_);
    holder_->user = &user_;
    holder_->context = calHTML_CBDataHolder();
    // The structs are members of the fixture but their strings are on the heap, because save_pref
    // replaces them and TearDown frees whatever is there at the end.
    prefs_.timezone = strdup("Europe/Berlin");
    appearance_.colorSet = strdup("blue");
    store_.uprefs = &prefs_;
    store_.appearance = &appearance_;
    store_.settings = &settings_;
    user_.acstore = &store_;
    cal_SetUserPref("ovkTimeZone", "Europe/Berlin", slot_);
    cal_SetUserPref("uyColorSet", "blue", slot_);
    form_ = caldict_create();
  }

  void TearDown() override {
    free(prefs_.timezone);
    free(appearance_.colorSet);
    free(settings_.dayHead);
    caldict_delete_all(form_, free);
    caldict_delete_all(user_.prefs, free);
    // The user is a fixture member, so the slot must not keep a pointer to it.
    holder_->user = nullptr;
    ReleaseCBContext(slot_);
  }

  // The dictionary gets its own copy, which TearDown releases with free.
  void Field(const char* name, const char* value) {
    caldict_add_string(form_, name, strdup(value), 1);
  }

  int slot_ = -1;
  CBContextHolder* holder_ = nullptr;
  CBUserStat user_{};
  ac_store store_{};
  OVKUserPrefs prefs_{};
  ACCBUserAppearance appearance_{};
  ACCBUserSettings settings_{};
  _CALDICT* form_ = nullptr;
};

}  // namespace

TEST_F(SavePref, AnEmptyTimeZoneFieldLeavesTheZoneAndAnEmptyFieldClearsOthers) {
  Field("ovkTimeZone", "");
  Field("uyColorSet", "");
  save_pref(nullptr, form_, "ovkTimeZone", "ovkTimeZone", slot_);
  save_pref(nullptr, form_, "uyColorSet", "ovkColorSet", slot_);
  EXPECT_STREQ(cal_GetUserPref("ovkTimeZone", slot_), "Europe/Berlin");
  EXPECT_STREQ(prefs_.timezone, "Europe/Berlin");
  EXPECT_STREQ(cal_GetUserPref("uyColorSet", slot_), "");
  EXPECT_STREQ(appearance_.colorSet, "");
}

TEST_F(SavePref, ANewValueIsStoredAndTheCurrentOneOrAnAbsentFieldChangesNothing) {
  // The checksum serves as a witness: it must stay equal while the submitted value is the current
  // one or the field is missing.
  unsigned before = user_.crc;
  Field("uyColorSet", "blue");
  save_pref(nullptr, form_, "uyColorSet", "ovkColorSet", slot_);
  save_pref(nullptr, form_, "uyDayHead", "ovkDayHead", slot_);
  EXPECT_EQ(user_.crc, before);
  EXPECT_EQ(settings_.dayHead, nullptr);
  EXPECT_STREQ(cal_GetUserPref("uyDayHead", slot_), "");

  Field("uyDayHead", "7");
  save_pref(nullptr, form_, "uyDayHead", "ovkDayHead", slot_);
  EXPECT_STREQ(cal_GetUserPref("uyDayHead", slot_), "7");
  EXPECT_STREQ(settings_.dayHead, "7");
  EXPECT_NE(user_.crc, before);
}

TEST_F(SavePref, TheChecksumCoversThePreferencesAndTheSubscribedAndGroupLists) {
  unsigned plain = cal_ComputeCacheCRC(&user_);
  // With no lists in the store, the checksum is that of the dictionary alone.
  EXPECT_EQ(plain, caldict_get_CRC32(user_.prefs));
  char sub[] = "alice$Alice";
  char* subscribed[] = {sub, nullptr};
  prefs_.subscribed = subscribed;
  unsigned with_list = cal_ComputeCacheCRC(&user_);
  // The list lives on this stack, so the store lets go of it before the test ends. The last
  // computation ran with the list, and its result was also kept in user_.crc.
  prefs_.subscribed = nullptr;
  EXPECT_NE(with_list, plain);
  EXPECT_EQ(user_.crc, with_list);
}

TEST_F(SavePref, OnlyChangedValuesReachTheDirectoryEntry) {
  LdPoolCtx* pool = permittest::Env::current()->pool();
  cal_SetUserPref("uyFontFace", "Arial", slot_);
  const std::string zone_before = Entry("ovkTimezone");
  // The three fields cover an empty time zone, a changed colour and a font equal to the current
  // one. Just the colour may reach the entry.
  Field("ovkTimeZone", "");
  Field("uyColorSet", "teal");
  Field("uyFontFace", "Arial");
  UYUserAttributes* ctx = nullptr;
  ASSERT_EQ(UYInitUserAttributes(pool, &ctx, "bob", nullptr), nullptr);
  save_pref(ctx, form_, "ovkTimeZone", "ovkTimezone", slot_);
  save_pref(ctx, form_, "uyColorSet", "uyColorSet", slot_);
  save_pref(ctx, form_, "uyFontFace", "uyFontFace", slot_);
  // Commit returns null on success or an allocated message, and free accepts both.
  char* err = UYCommitUserAttributes(pool, &ctx, "bob");
  EXPECT_EQ(err, nullptr) << err;
  free(err);
  UYFreeUserAttributes(&ctx);
  std::string extended = Entry("ovkExtendedUserPrefs");
  EXPECT_NE(extended.find("uyColorSet=teal"), std::string::npos) << extended;
  EXPECT_EQ(extended.find("uyFontFace"), std::string::npos) << extended;
  EXPECT_EQ(Entry("ovkTimezone"), zone_before);
}

TEST_F(SavePref, AValueOutsideThePreferencesRangeIsNotSaved) {
  // The rows sit at the edges of the ranges: hours run from 0 to 23, so "24" is refused, and an
  // interval of one minute passes while 59 seconds does not.
  struct Row {
    const char* name;
    const char* value;
    bool saved;
  } const rows[] = {
      {"uyDayHead", "0", true},       {"uyDayHead", "23", true},     {"uyDayHead", "24", false},
      {"uyDayHead", "99", false},     {"uyDayHead", "-1", false},    {"uyDayHead", "8am", false},
      {"uyDayTail", "18", true},      {"uyDayTail", "100", false},   {"uyInterval", "PT30M", true},
      {"uyInterval", "PT1M", true},   {"uyInterval", "PT1S", false}, {"uyInterval", "PT59S", false},
      {"uyInterval", "PT25H", false}, {"uyInterval", "-PT1H", false},
      {"uyInterval", "often", false}, {"ovkFirstDay", "7", true},    {"ovkFirstDay", "8", false},
      {"ovkFirstDay", "0", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + "=" + row.value);
    // The preference is emptied first, so a value saved by an earlier row cannot stand in for this
    // one.
    cal_SetUserPref(row.name, "", slot_);
    caldict_delete_all(form_, free);
    form_ = caldict_create();
    Field(row.name, row.value);
    save_pref(nullptr, form_, row.name, row.name, slot_);
    EXPECT_STREQ(cal_GetUserPref(row.name, slot_), row.saved ? row.value : "");
  }
  // The accepted rows left strings in fields that TearDown does not free.
  free(settings_.interval);
  settings_.interval = nullptr;
  free(prefs_.firstday);
  prefs_.firstday = nullptr;
  free(settings_.dayTail);
  settings_.dayTail = nullptr;
}
