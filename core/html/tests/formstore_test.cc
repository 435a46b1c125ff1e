// The new-calendar branch of the store command against the real store and a private
// slapd.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "caldb.h"
#include "calerr.h"
#include "dirsup.h"
#include "formstore.h"
#include "pagegroups.h"
#include "pageview.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

// Searches the whole subtree under the suffix and returns the requested attributes as text. The
// tests read the directory through it, so they check what was written there and not what the
// session holds in memory.
std::string Entry(const char* uid, const char* attrs) {
  return Env::current()->slapd().Search(ovktest::Slapd::kSuffix,
                                        (std::string("(uid=") + uid + ")").c_str(), "sub", attrs);
}

// A calendar counts as present only when the read returns 0 and also yields a record. The record
// is released here, so the caller gets nothing to free.
bool Exists(const char* calid) {
  CALDB_CALPROPS* c = nullptr;
  bool found = caldb_ReadCalProps(nullptr, calid, &c) == 0 && c != nullptr;
  caldb_FreeCalProps(&c);
  return found;
}

// bob's request with the new-calendar dialog's properties in its page context.
class NewCalendar : public testing::Test {
 protected:
  // The context callbacks are registered once for the suite, before the first SetUp asks for a
  // slot.
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
  }

  void SetUp() override {
    Config().Set("service.wcap.allowcreatecalendars", "yes");
    // The page code and the directory code each keep their own pool pointer, so both are set to
    // the private slapd's pool here and both are cleared in TearDown.
    core_html_set_ldpool(nullptr, Env::current()->pool());
    core_dirsup_set_ldpool(nullptr, Env::current()->pool());
    slot_ = GetFreeCBContext();
    holder_ = cal_html_GetContext(slot_);
    strcpy(user_.login, "bob");
    strcpy(user_.baseURL, "http://cal.example");
    // This id comes back as "id=S1" in the script address that the creation test compares.
    user_.sessionId = id_;
    // The access store is only borrowed: session_ owns it and, being a fixture member, outlives
    // TearDown.
    user_.acstore = session_.get();
    user_.args = caldict_create();
    // Values are heap copies because TearDown hands free to caldict_delete_all; a literal here
    // would be passed to free.
    caldict_add_string(user_.args, "type", strdup("new_cal"), 1);
    caldict_add_string(user_.args, "myaction", strdup("store"), 1);
    caldict_sort(user_.args);
    holder_->user = &user_;
    holder_->context = calHTML_CBDataHolder();
    // State 2 is the form command state. A refused store is recognised by the handler changing it
    // to 1.
    holder_->state = 2;
  }

  void TearDown() override {
    // What the web command entry frees with the request: the lists the preference
    // reload built.
    for (unsigned i = 0; i < array_count(user_.subscribed); ++i)
      delete_CBGroupCal(static_cast<CBGroupCal*>(array_elementat(user_.subscribed, i)));
    array_delete(user_.subscribed);
    for (unsigned i = 0; i < array_count(user_.groups); ++i)
      delete_CBGroup(static_cast<CBGroup*>(array_elementat(user_.groups, i)));
    array_delete(user_.groups);
    caldict_delete_all(user_.args, free);
    caldict_delete_all(user_.prefs, free);
    // The context, with the calendar record or group last placed in it, is freed while the slot is
    // still held. The holder's pointers are then cleared, so the released slot does not keep the
    // address of user_, which ends with the test.
    freeContextInfo(holder_->context);
    holder_->context = nullptr;
    holder_->user = nullptr;
    ReleaseCBContext(slot_);
    core_html_set_ldpool(nullptr, nullptr);
    core_dirsup_set_ldpool(nullptr, nullptr);
  }

  // Runs the store command for a new calendar of that id and name.
  int Store(const char* calid, const char* name) {
    // The new record passes to the page context, which frees it later; the command context only
    // borrows the same pointer. Releasing the previous record first lets a test call this several
    // times. The return value is the handler's own form result.
    CALDB_CALPROPS* props = nullptr;
    EXPECT_EQ(0, caldb_NewCalProps(nullptr, calid, &props));
    props->name = strdup(name);
    props->primaryowner = strdup("bob");
    caldb_FreeCalProps(&holder_->context->calprops);
    holder_->context->calprops = props;
    form_command_context context{};
    context.arguments = user_.args;
    context.calprops = props;
    return Store_FormHandling_Function(slot_, &context);
  }

  int slot_ = -1;
  CBContextHolder* holder_ = nullptr;
  CBUserStat user_{};
  Session session_ = NewSession("bob");
  char id_[4] = "S1";
};

}  // namespace

// "alice:squat" lies under another user's id, while "bobx" and "bobx:work" merely begin with the
// letters of bob's login. A check that compared only the prefix "bob" would let the last two
// through.
TEST_F(NewCalendar, AnIdOfAnotherUserIsRefusedAndNothingIsWritten) {
  MakeCalendar("alice", "alice", nullptr);
  for (const char* id : {"alice:squat", "bobx", "bobx:work"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Store(id, "Mine now"), 1);
    EXPECT_EQ(holder_->state, 1);
    EXPECT_STREQ(holder_->context->view, "new_cal:main");
    // The same context serves all three passes, so a count of exactly one also shows that errors
    // of an earlier id do not pile up.
    ASSERT_EQ(array_count(holder_->context->displayErrors), 1u);
    auto* e = static_cast<display_error_entry*>(array_elementat(holder_->context->displayErrors, 0));
    EXPECT_STREQ(e->text2, id);
    EXPECT_EQ(e->code, 28);
  }
  EXPECT_FALSE(Exists("alice:squat"));
  EXPECT_FALSE(Exists("bobx"));
  // No other calendar in this test has the name "Mine now", so its absence shows that bob's
  // subscriptions were left alone too.
  EXPECT_EQ(Entry("bob", "ovkSubscribed").find("Mine now"), std::string::npos);
}

TEST_F(NewCalendar, AnExistingCalendarIsSavedAsItsAccessListAllows) {
  MakeCalendar("alice:own", "alice", nullptr);
  // bob may change this calendar's properties: a co-owner's save is stored.
  MakeCalendar("alice:shared", "alice", "bob^a^rwdsf^g");
  // The same edit by bob is tried on both calendars; only the access list given to MakeCalendar
  // differs in substance, and saved tells which one accepts it.
  struct Row {
    const char* calid;
    bool saved;
  } const rows[] = {{"alice:own", false}, {"alice:shared", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.calid);
    CALDB_CALPROPS* props = nullptr;
    ASSERT_EQ(0, caldb_ReadCalProps(nullptr, row.calid, &props));
    // The record came from the store and owns its name, so the old string is freed before the new
    // one takes its place.
    free(props->name);
    props->name = strdup("Renamed by bob");
    caldb_FreeCalProps(&holder_->context->calprops);
    holder_->context->calprops = props;
    form_command_context context{};
    context.arguments = user_.args;
    context.calprops = props;
    Store_FormHandling_Function(slot_, &context);
    unsigned errors = array_count(holder_->context->displayErrors);
    if (row.saved) {
      EXPECT_EQ(errors, 0u);
    } else {
      // This must stop the test on a mismatch, since the next statement reads element 0.
      ASSERT_EQ(errors, 1u);
      auto* e = static_cast<display_error_entry*>(
          array_elementat(holder_->context->displayErrors, 0));
      EXPECT_EQ(e->code, 28) << "no right to change it";
    }
    // The calendar is read again because the record in the context carries the new name whether or
    // not the save was accepted.
    CALDB_CALPROPS* stored = nullptr;
    ASSERT_EQ(0, caldb_ReadCalProps(nullptr, row.calid, &stored));
    EXPECT_EQ(stored->name != nullptr && strcmp(stored->name, "Renamed by bob") == 0, row.saved);
    // A save by bob must not make him the primary owner, even where he may change the properties.
    EXPECT_STREQ(stored->primaryowner, "alice");
    caldb_FreeCalProps(&stored);
  }
}

// Creation has to show up in three places: the calendar store, bob's subscribed list and his owned
// list. The directory values have the form id, dollar sign, name, as in "bob:team$Team".
TEST_F(NewCalendar, AnOwnIdIsCreatedSubscribedAndOwned) {
  EXPECT_EQ(Store("bob:team", "Team"), 2);
  EXPECT_EQ(array_count(holder_->context->displayErrors), 0u);
  EXPECT_TRUE(Exists("bob:team"));
  std::string entry = Entry("bob", "ovkSubscribed ovkCalendarOwned");
  EXPECT_NE(entry.find("ovkSubscribed: bob:team$Team"), std::string::npos) << entry;
  EXPECT_NE(entry.find("ovkCalendarOwned: bob:team$Team"), std::string::npos) << entry;
  ASSERT_NE(holder_->context->pendingScript, nullptr);
  // The crc is taken from the request after the store ran, because the script must carry the value
  // current at that point.
  EXPECT_EQ(std::string(holder_->context->pendingScript),
            "parent.opener.jmain.location.href=\"http://cal.example/command.shtml?view=calendars"
            "&id=S1&crc=" + std::to_string(user_.crc) +
            "&date=\";  parent.window.close()");
}

// "bob:team" is a prefix of "bob:team2", so a match on the start of the entry alone would replace
// or drop the longer one.
TEST_F(NewCalendar, ANewCalendarLeavesTheSubscriptionOfALongerIdThatBeginsWithIt) {
  auto* prefs = static_cast<OVKUserPrefs*>(calloc(1, sizeof(OVKUserPrefs)));
  // Two zeroed pointers give one entry and the null that ends the list.
  prefs->subscribed = static_cast<char**>(calloc(2, sizeof(char*)));
  prefs->subscribed[0] = strdup("bob:team2$Other");
  session_->uprefs = prefs;
  EXPECT_EQ(Store("bob:team", "Team"), 2);
  std::vector<std::string> cached;
  // The list is reached through prefs again, not through a pointer saved earlier, because adding
  // an entry may move the array.
  for (char** p = prefs->subscribed; p != nullptr && *p != nullptr; ++p) cached.push_back(*p);
  EXPECT_EQ(cached, (std::vector<std::string>{"bob:team2$Other", "bob:team$Team"}));
}

namespace {

// bob's group dialog: a group with two calendars, saved under the dialog's name.
class NewGroup : public NewCalendar {
 protected:
  // Replaces the arguments from SetUp, which name the calendar dialog, and builds a group holding
  // alice and bob. A null original stands for a new group; otherwise it is the name the group is
  // stored under now. The context takes the group over after the previous one is deleted.
  int StoreGroup(const char* original, const char* name) {
    caldict_delete_all(user_.args, free);
    user_.args = caldict_create();
    caldict_add_string(user_.args, "type", strdup("new_group"), 1);
    caldict_add_string(user_.args, "myaction", strdup("store"), 1);
    caldict_add_string(user_.args, "displayName", strdup(name), 1);
    caldict_sort(user_.args);
    CBGroup* group = new_CBGroup();
    group->originalDisplayName = original != nullptr ? strdup(original) : nullptr;
    for (const char* calid : {"alice", "bob"}) {
      CBGroupCal* member = new_CBGroupCal();
      member->calid = strdup(calid);
      array_append(group->calendars, member);
    }
    delete_and_zero_CBGroup(&holder_->context->group);
    holder_->context->group = group;
    form_command_context context{};
    context.arguments = user_.args;
    context.group = group;
    return Store_FormHandling_Function(slot_, &context);
  }
  // Cuts the values out of the search text. "ovkSet: " has 8 characters, so a value starts at at +
  // 8 and runs to the line end; the search resumes at at + 1 to find the next one.
  std::vector<std::string> Sets() {
    std::vector<std::string> out;
    std::string entry = Entry("bob", "ovkSet");
    for (size_t at = entry.find("ovkSet: "); at != std::string::npos;
         at = entry.find("ovkSet: ", at + 1))
      out.push_back(entry.substr(at + 8, entry.find('\n', at) - at - 8));
    return out;
  }
};

}  // namespace

TEST_F(NewGroup, AGroupIsSavedRenamedAndANameThatCannotBeStoredChangesNothing) {
  // The session's cached preferences, from which the request's groups are rebuilt.
  auto* prefs = static_cast<OVKUserPrefs*>(calloc(1, sizeof(OVKUserPrefs)));
  // A single null pointer makes an empty list, which differs from having no list.
  prefs->sets = static_cast<char**>(calloc(1, sizeof(char*)));
  session_->uprefs = prefs;
  EXPECT_EQ(StoreGroup(nullptr, "Team"), 2);
  ASSERT_EQ(Sets().size(), 1u);
  EXPECT_EQ(Sets()[0].find("name=Team$"), 0u) << Sets()[0];
  ASSERT_NE(holder_->context->pendingScript, nullptr);
  EXPECT_NE(std::string(holder_->context->pendingScript).find("view=calendar_groupview"),
            std::string::npos);

  // A rename removes the group stored under the old name.
  EXPECT_EQ(StoreGroup("Team", "Crew"), 2);
  ASSERT_EQ(Sets().size(), 1u);
  EXPECT_EQ(Sets()[0].find("name=Crew$"), 0u) << Sets()[0];

  // The dollar sign ends the name in the stored value, as in "name=Crew$", so the first name would
  // break that format; the second is empty. Both come as renames of "Crew", so removing the old
  // group before checking the new name would lose it.
  for (const char* bad : {"a$b;c", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(StoreGroup("Crew", bad), 1);
    EXPECT_STREQ(holder_->context->view, "new_group:main");
    ASSERT_EQ(array_count(holder_->context->displayErrors), 1u);
    auto* e = static_cast<display_error_entry*>(array_elementat(holder_->context->displayErrors, 0));
    EXPECT_EQ(e->code, 141);
    ASSERT_EQ(Sets().size(), 1u) << "the stored group stays";
    EXPECT_EQ(Sets()[0].find("name=Crew$"), 0u) << Sets()[0];
  }
}

// Both ids are added and then only "bob:team" is taken off, so "bob:team2" must remain in the
// cached list and in the directory.
TEST_F(NewCalendar, TakingACalendarOffTheFreeBusyListLeavesOneWhoseIdBeginsWithIt) {
  auto* prefs = static_cast<OVKUserPrefs*>(calloc(1, sizeof(OVKUserPrefs)));
  prefs->freebusy = static_cast<char**>(calloc(1, sizeof(char*)));
  session_->uprefs = prefs;
  setCalFreeBusy("bob:team2", &user_, 1, slot_);
  setCalFreeBusy("bob:team", &user_, 1, slot_);
  setCalFreeBusy("bob:team", &user_, 0, slot_);
  std::vector<std::string> cached;
  for (char** p = prefs->freebusy; p != nullptr && *p != nullptr; ++p) cached.push_back(*p);
  EXPECT_EQ(cached, std::vector<std::string>{"bob:team2"});
  std::string entry = Entry("bob", "ovkFreeBusy");
  EXPECT_NE(entry.find("ovkFreeBusy: bob:team2"), std::string::npos) << entry;
  // The line end is part of the search text because "ovkFreeBusy: bob:team" alone would also match
  // the entry for "bob:team2".
  EXPECT_EQ(entry.find("ovkFreeBusy: bob:team\n"), std::string::npos) << entry;
}
