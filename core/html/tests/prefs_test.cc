/*
 * Loads, looks up, checksums and writes back user preferences, using a session's access store with
 * known contents. The fixture copies the shipped page directory into a temporary one, makes it the
 * working directory and initialises the library once for the suite. SetUp then builds a new store
 * and attaches it to a request slot. SetUserPrefs fills the request's dictionary, groups and
 * subscribed list from that store, so most checks compare the request's data with the store's
 * before and after a change.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "acstore.h"
#include "ovk_testsupport.h"
#include "pageview_calendars.h"

namespace {

// A NULL-terminated list of copies; the store frees it.
char** List(std::vector<std::string> items) {
  // calloc with one extra element leaves the last pointer null, which ends the list: two items
  // take three slots.
  auto** list = static_cast<char**>(calloc(items.size() + 1, sizeof(char*)));
  for (size_t i = 0; i < items.size(); ++i) list[i] = strdup(items[i].c_str());
  return list;
}

// A null list reads as an empty vector, so a comparison works before the store has made the list.
std::vector<std::string> Items(char** list) {
  std::vector<std::string> out;
  for (char** p = list; p != nullptr && *p != nullptr; ++p) out.emplace_back(*p);
  return out;
}

// The shipped user-interface directory, loaded, and one request slot whose session has
// an access store.
class Prefs : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ovktest::TempDir("prefs");
    std::filesystem::copy(PAGEVIEW_UI_DIR, dir_->file("html"),
                          std::filesystem::copy_options::recursive);
    ASSERT_EQ(chdir(dir_->path().c_str()), 0);
    cal_html_Init(0);
  }
  static void TearDownTestSuite() {
    cal_html_Uninit();
    delete dir_;
  }
  void SetUp() override {
    // The slot has to be taken before anything that goes through slot_, and the store is attached
    // last, once it is filled.
    slot_ = Take(&user_);
    store_ = acstore_new("alice", "alice", 0, "alice@orvalen.test", "Alice", "Archer", 0, nullptr);
    store_->uprefs = static_cast<OVKUserPrefs*>(calloc(1, sizeof(OVKUserPrefs)));
    store_->uprefs->timezone = strdup("Europe/Berlin");
    store_->uprefs->subscribed = List({"alice$Alice Archer", "bob$Bob"});
    // Fields are separated by '$' and calendars by ';'. bob stands first, so the loaded group's
    // element 0 is bob.
    store_->uprefs->sets = List({"name=Team$calendar=bob;alice$tzmode=default$tz=$"
                                 "mergeInDayView=true$description=x"});
    store_->appearance = static_cast<ACCBUserAppearance*>(calloc(1, sizeof(ACCBUserAppearance)));
    store_->appearance->fontSizeDelta = strdup("2");
    store_->settings = static_cast<ACCBUserSettings*>(calloc(1, sizeof(ACCBUserSettings)));
    store_->settings->dayHead = strdup("7");
    user_.acstore = store_;
  }
  // The request's data goes first, while its acstore pointer still refers to a live store.
  void TearDown() override {
    Release(slot_, &user_);
    acstore_delete(store_);
  }
  // Binds a zeroed user to a free slot and gives it a new context. The thread test calls it again
  // for a second request.
  static int Take(CBUserStat* user) {
    int slot = GetFreeCBContext();
    CBContextHolder* h = cal_html_GetContext(slot);
    h->user = user;
    h->context = calHTML_CBDataHolder();
    snprintf(user->login, sizeof user->login, "alice");
    return slot;
  }
  // Frees what loading put into the user, elements before the arrays that hold them. The store is
  // left alone because two requests may share it.
  static void Release(int slot, CBUserStat* user) {
    cal_UnloadUserPrefs(user);
    for (unsigned i = 0; i < array_count(user->groups); ++i)
      delete_CBGroup(static_cast<CBGroup*>(array_elementat(user->groups, i)));
    array_delete(user->groups);
    for (unsigned i = 0; i < array_count(user->subscribed); ++i)
      delete_CBGroupCal(static_cast<CBGroupCal*>(array_elementat(user->subscribed, i)));
    array_delete(user->subscribed);
    free(user->fullName);
    free(user->firstName);
    free(user->lastName);
    free(user->mail);
    ReleaseCBContext(slot);
  }
  std::string Pref(const char* name) { return cal_GetUserPref(name, slot_); }
  // Gives a preference's position, or -1 when the dictionary lacks it. Pref cannot tell these
  // cases apart: an unknown name and an empty value both read as "".
  int Index(const char* name) {
    for (int i = 0; cal_GetUserPrefNameIndex(i, slot_) != nullptr; ++i)
      if (strcmp(cal_GetUserPrefNameIndex(i, slot_), name) == 0) return i;
    return -1;
  }
  // Walks a document made of the text, as a page template.
  void Walk(const std::string& xml) {
    // The same file is rewritten on each call. The document is deleted after the walk, so nothing
    // may keep pointers into it.
    std::string path = dir_->file("walk.xml");
    ovktest::WriteFile(path, xml, 0644);
    Document* doc = parseFile(dir_->path().c_str(), "walk.xml", DOC_XML);
    ASSERT_NE(doc, nullptr);
    process_xml_node(doc, doc->getFirstChild(), slot_);
    delete doc;
  }

  static ovktest::TempDir* dir_;
  CBUserStat user_ = {};
  ac_store* store_ = nullptr;
  int slot_ = -1;
};

ovktest::TempDir* Prefs::dir_ = nullptr;

}  // namespace

TEST_F(Prefs, UserValuesReplaceTheDefaultsInTheirPlaces) {
  SetUserPrefs(slot_);
  EXPECT_EQ(Pref("uyDayHead"), "7");
  EXPECT_EQ(Pref("uyDayTail"), "18");
  EXPECT_EQ(Pref("uyFontSizeDelta"), "2");
  EXPECT_EQ(Pref("ovkTimeZone"), "Europe/Berlin");
  EXPECT_EQ(Pref("uyNotifyEmail"), "alice@orvalen.test") << "the $email token";
  EXPECT_EQ(Pref("nosuch"), "");
  EXPECT_LT(Index("uyColorSet"), Index("uyDayHead")) << "the document's order is kept";
  EXPECT_EQ(Index("ovkTimeZone"), caldict_length(user_.prefs) - 1)
      << "a name no default declares comes last";
  EXPECT_STREQ(user_.fullName, "Alice Archer");
  EXPECT_STREQ(user_.mail, "alice@orvalen.test");
  ASSERT_EQ(array_count(user_.subscribed), 2u);
  ASSERT_EQ(array_count(user_.groups), 1u);
  // The group's own entry holds just the ids bob and alice, so the display name has to be looked
  // up in "bob$Bob".
  auto* team = static_cast<CBGroup*>(array_elementat(user_.groups, 0));
  auto* bob = static_cast<CBGroupCal*>(array_elementat(team->calendars, 0));
  EXPECT_STREQ(bob->displayName, "Bob") << "names come from the subscribed list";

  // A set value beats the fallback and an empty one yields to it, but text that is no number gives
  // 8 whatever the fallback of 6 says.
  struct Row {
    const char* head;
    int fallback;
    int expected;
  } const rows[] = {{"7", 6, 7}, {"", 6, 6}, {"x", 6, 8}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.head);
    cal_SetUserPref("uyDayHead", row.head, slot_);
    EXPECT_EQ(attrlist_GetDayStart(row.fallback, slot_), row.expected);
  }
  EXPECT_EQ(attrlist_GetDayEnd(20, slot_), 18);
  EXPECT_EQ(attrlist_GetDaySplit(&user_), 3600);
}

TEST_F(Prefs, TheChecksumFollowsEveryPreferenceListAndGroup) {
  CBUserStat bare = {};
  EXPECT_EQ(cal_ComputeCacheCRC(&bare), 0u) << "an empty dictionary without a store";
  SetUserPrefs(slot_);
  unsigned first = user_.crc;
  SetUserPrefs(slot_);
  EXPECT_EQ(user_.crc, first) << "the same preferences give the same checksum";
  EXPECT_NE(first, 0u);
  cal_SetUserPref("uyClock", "12", slot_);
  EXPECT_NE(user_.crc, first);
  // The clock value was set in the dictionary alone, so loading from the store again drops it and
  // the first checksum returns.
  SetUserPrefs(slot_);
  EXPECT_EQ(user_.crc, first);
  ChangeUserPrefs_inAC_MF("ovkSubscribed", "bob", 3, nullptr, 1, slot_);
  EXPECT_NE(cal_ComputeCacheCRC(&user_), first);
}

TEST_F(Prefs, TheUserprefElement) {
  SetUserPrefs(slot_);
  Walk("<page><userpref name=\"top\" default_value=\"1\"/></page>");
  EXPECT_EQ(Index("top"), -1) << "after the load, top-level defaults do nothing";
  // Setting the pass back to 0 lets top-level defaults be taken again, as during the load.
  cal_html_GetContext(slot_)->context->prefsPass = 0;
  // The token counts only as the whole value: "$email" becomes the address while "$emailx" stays
  // as written.
  Walk("<page><userpref name=\"a\" default_value=\"$email\"/>"
       "<userpref name=\"b\" default_value=\"$emailx\"/><userpref name=\"c\"/>"
       "<userpref name=\"_SimulateOutputDataMode\" default_value=\"25\"/></page>");
  EXPECT_EQ(Pref("a"), "alice@orvalen.test");
  EXPECT_EQ(Pref("b"), "$emailx");
  EXPECT_EQ(Index("c"), -1) << "without a value nothing is set";
  EXPECT_EQ(Index("_SimulateOutputDataMode"), -1);
  // The pointer is cleared after the free so that acstore_delete does not free it twice. Without
  // an address the token still adds an entry, with an empty value, which is why Index is checked
  // too.
  free(store_->mail);
  store_->mail = nullptr;
  Walk("<page><userpref name=\"d\" default_value=\"$email\"/></page>");
  EXPECT_EQ(Index("d"), caldict_length(user_.prefs) - 1);
  EXPECT_EQ(Pref("d"), "");
}

TEST_F(Prefs, ListChangesAreMirroredIntoTheAccessStore) {
  SetUserPrefs(slot_);
  OVKUserPrefs* p = store_->uprefs;
  // The arguments are the list, a key with its length, the new entry and a mode. Mode 0 replaces
  // the matching entry or adds one, and mode 1 removes it.
  ChangeUserPrefs_inAC_MF("ovkFreeBusy", "x", 1, "alice", 0, slot_);
  EXPECT_EQ(Items(p->freebusy), std::vector<std::string>{"alice"}) << "a missing list is made";
  ChangeUserPrefs_inAC_MF("ovkFreeBusy", "bob", 3, "bob", 2, slot_);
  EXPECT_EQ(Items(p->freebusy), std::vector<std::string>{"alice"}) << "mode 2 adds nothing";
  ChangeUserPrefs_inAC_MF("ovkSubscribed", "nosuch", 6, nullptr, 1, slot_);
  EXPECT_EQ(Items(p->subscribed).size(), 2u);
  // The key matches the start of an entry: "b" with length 1 finds "bob$Bob", which is replaced in
  // its place.
  ChangeUserPrefs_inAC_MF("ovkSubscribed", "b", 1, "bob$Robert", 0, slot_);
  EXPECT_EQ(Items(p->subscribed), (std::vector<std::string>{"alice$Alice Archer", "bob$Robert"}));
  // Two entries share the key "name=A$". The old strings and their array are freed here because
  // the store knows just the new list afterwards.
  p->sets = [&] {
    char** grown = List({"name=A$calendar=x$", "name=A$calendar=y$"});
    for (char** q = p->sets; *q != nullptr; ++q) free(*q);
    free(p->sets);
    return grown;
  }();
  ChangeUserPrefs_inAC_MF("ovkSet", "name=A$", 7, "name=A$calendar=z$", 0, slot_);
  EXPECT_EQ(Items(p->sets), (std::vector<std::string>{"name=A$calendar=z$", "name=A$calendar=y$"}))
      << "only the first entry with the key changes";
  ASSERT_EQ(array_count(user_.groups), 2u) << "the groups are read again";
  auto* a = static_cast<CBGroup*>(array_elementat(user_.groups, 0));
  EXPECT_STREQ(static_cast<CBGroupCal*>(array_elementat(a->calendars, 0))->calid, "z");
  // An unknown list name with a null key has to return quietly; nothing is compared.
  ChangeUserPrefs_inAC_MF("ovkOther", nullptr, 0, "v", 0, slot_);

  StoreUserPrefs_inAC("uyDayTail", "17", slot_);
  EXPECT_STREQ(store_->settings->dayTail, "17");
  // A null value leaves the stored time zone as it was.
  StoreUserPrefs_inAC("ovkTimeZone", nullptr, slot_);
  EXPECT_STREQ(p->timezone, "Europe/Berlin");
  StoreUserPrefs_inAC("ovkTimeZone", "Asia/Tokyo", slot_);
  EXPECT_STREQ(p->timezone, "Asia/Tokyo");
  StoreUserPrefs_inAC("nosuch", "1", slot_);
}

TEST_F(Prefs, TheModificationChecksumWithoutCalendarsLeavesTheOutValue) {
  // With no calendars the out value is not written, so a caller has to initialise it.
  unsigned out = 77;
  GetCRC(slot_, &out);
  EXPECT_EQ(out, 77u);
}

// Two requests of one session: one changes the session's lists while the other loads
// them.
TEST_F(Prefs, RequestsOfOneSessionChangeAndReadTheAccessStoreSafely) {
  // Both users point to one store, but each has its own slot, dictionary and groups.
  CBUserStat other = {};
  int second = Take(&other);
  other.acstore = store_;
  std::thread writer([&] {
    // Each round removes what it added, so the two original subscriptions remain at the end.
    for (int i = 0; i < 300; ++i) {
      ChangeUserPrefs_inAC_MF("ovkSet", "name=N$", 7, "name=N$calendar=n$", 0, second);
      ChangeUserPrefs_inAC_MF("ovkSet", "name=N$", 7, nullptr, 1, second);
      ChangeUserPrefs_inAC_MF("ovkSubscribed", "carol", 5, "carol$Carol", 0, second);
      ChangeUserPrefs_inAC_MF("ovkSubscribed", "carol", 5, nullptr, 1, second);
    }
  });
  for (int i = 0; i < 300; ++i) SetUserPrefs(slot_);
  // The writer is joined before the list is read and before its slot and user are released.
  writer.join();
  EXPECT_EQ(Items(store_->uprefs->subscribed).size(), 2u);
  Release(second, &other);
}
