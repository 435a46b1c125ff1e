/*
 * Runs the delete and unsubscribe form handlers against stored calendars and checks what is left.
 * A test stores events, calendars, groups or subscriptions, describes the dialog through arguments
 * and the command context, and calls the handler. It then reads back the store, the directory
 * entry and the cached preferences, since one deletion may have to change several of them. The
 * handler's return value tells apart a finished action, a page to show and a script that reloads a
 * view.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ac_store.h"
#include "caldb.h"
#include "dirsup.h"
#include "form_request.h"
#include "formdelete.h"
#include "formgroups.h"
#include "pagegroups.h"
#include "permit_test_util.h"
#include "store_test_util.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

using formtest::Arg;

// Counts a calendar as present if the read succeeds and also yields properties. These are freed on
// both outcomes.
bool Exists(const char* calid) {
  CALDB_CALPROPS* p = nullptr;
  bool found = caldb_ReadCalProps(nullptr, calid, &p) == 0 && p != nullptr;
  caldb_FreeCalProps(&p);
  return found;
}

// Bob's default calendar is made once for the whole suite and shared by its tests, so each stored
// series needs a uid of its own to be counted separately.
class Deletion : public formtest::FormRequest {
 protected:
  static void SetUpTestSuite() {
    FormRequest::SetUpTestSuite();
    // Set before any handler runs, so that calendar deletion is allowed by the configuration.
    permittest::Config().Set("service.wcap.allowdeletecalendars", "yes");
    ac_init();
    core_dirsup_set_ldpool(nullptr, permittest::Env::current()->pool());
    permittest::MakeCalendar("bob", "bob", permittest::kStoreAcl);
  }
  static void TearDownTestSuite() {
    // Detaches the directory pool before the access layer is shut down, the reverse of the set-up
    // order.
    core_dirsup_set_ldpool(nullptr, nullptr);
    ac_uninit();
  }
  void SetUp() override {
    FormRequest::SetUp();
    // Empties the attributes the tests compare as whole lists, so that values written by an
    // earlier test cannot appear in them.
    SetEntry("ovkSet", {});
    SetEntry("ovkSubscribed", {});
    SetEntry("ovkFreeBusy", {});
  }
  // A daily series of five from 4 January 2027 09:00 UTC in bob's calendar.
  void StoreSeries(const std::string& uid) {
    // The instances fall on 4 to 8 January. A failed ASSERT_EQ leaves this helper but not the
    // calling test, so a caller that depends on the series should check Count.
    permittest::Ids cal({"bob"});
    permittest::Argv args({"uid=" + uid, "dtstart=20270104T090000Z", "dtend=20270104T100000Z",
                           "rrules=FREQ=DAILY;COUNT=5", "summary=" + uid});
    permittest::Stored s;
    ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), store_, &s.uid, &s.rid, &s.modifier,
                                    &s.errors, 0, "WCAP", 1));
  }
  // The dialog shows the instance of the series at index.
  void Show(const std::string& uid, unsigned index) {
    // Instances hands over all events of the series. The chosen one passes to the page and is
    // erased from the vector before the rest is freed; otherwise the page would keep a pointer to
    // a freed event. The command context then borrows it from the page.
    std::vector<CALDB_VEVENT*> all = permittest::Instances("bob", uid.c_str());
    ASSERT_GT(all.size(), index);
    page()->events = array_new();
    array_append(page()->events, all[index]);
    all.erase(all.begin() + index);
    permittest::Free(all);
    context_.event = static_cast<CALDB_VEVENT*>(array_elementat(page()->events, 0));
  }
  size_t Count(const std::string& uid) {
    std::vector<CALDB_VEVENT*> all = permittest::Instances("bob", uid.c_str());
    size_t n = all.size();
    permittest::Free(all);
    return n;
  }
};

}  // namespace

// Index 2 is the third of five instances. Without a modifier it goes alone and 4 are left;
// THISANDFUTURE takes the third to the fifth and leaves 2; THISANDALL leaves none.
TEST_F(Deletion, AnInstanceIsDeletedUnderTheModifierOfTheForm) {
  struct Row {
    const char* name;
    const char* uid;
    const char* modifier;
    size_t left;
  } const rows[] = {
      {"this instance", "del-one", nullptr, 4},
      {"this and future", "del-future", "THISANDFUTURE", 2},
      {"all", "del-all", "THISANDALL", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StoreSeries(row.uid);
    ASSERT_EQ(Count(row.uid), 5u);
    NewArgs({{"type", "new_event"}, {"myaction", "delete"}});
    if (row.modifier != nullptr) Args({{"e_repeatModifier", row.modifier}});
    Show(row.uid, 2);
    context_.formResult = 0;
    EXPECT_EQ(Delete_FormHandling_Function(slot_, &context_), 0);
    EXPECT_EQ(context_.status, 0);
    EXPECT_EQ(Count(row.uid), row.left);
    // Show sets the page's event list without freeing an earlier one, so each row works in a
    // request of its own.
    End();
    Begin("bob");
  }
}

// The result 2 goes with a pending script instead of a dialog. Of prevView "dayview:main" just the
// part before the colon reaches the address, and calid and security are carried over. One of the
// five instances is gone.
TEST_F(Deletion, AShortcutDeletionReloadsThePreviousView) {
  StoreSeries("del-shortcut");
  Args({{"myaction", "delete"}, {"shortcut", "1"}, {"prevView", "dayview:main"},
        {"security", "1"}, {"calid", "bob"}});
  Show("del-shortcut", 0);
  EXPECT_EQ(Delete_FormHandling_Function(slot_, &context_), 2);
  EXPECT_EQ(Count("del-shortcut"), 4u);
  EXPECT_STREQ(page()->pendingScript,
               "window.location.href=\"http://cal.example:8080/command.shtml?view=dayview&id=S1"
               "&crc=7&date=20270104T000000Z&calid=bob&security=1\";");
}

// Unlike the tests below, this one sets no calendar properties, so the handler has no calendar to
// delete and shows the dialog again.
TEST_F(Deletion, ACalendarDialogWithoutPropertiesEndsTheRequestWithThePage) {
  Args({{"type", "new_cal"}, {"myaction", "delete"}});
  EXPECT_EQ(Delete_FormHandling_Function(slot_, &context_), 1);
  // State word 1: the state machine renders the dialog instead of asking for a second
  // form pass.
  EXPECT_EQ(holder_->state, 1);
  EXPECT_STREQ(page()->view, "new_cal:main");
}

// Team holds bob:work and alice, Solo just bob:work. After the deletion Team keeps alice, and Solo
// survives with an empty calendar list instead of being removed.
TEST_F(Deletion, ADeletedCalendarLeavesTheGroupsAndTheSubscriptions) {
  permittest::MakeCalendar("bob:work", "bob", nullptr);
  SetEntry("ovkSubscribed", {"bob:work$Work", "alice$Alice"});
  prefs_.subscribed = formtest::NewList({"bob:work$Work", "alice$Alice"});
  for (const char* name : {"Team", "Solo"}) {
    CBGroup* g = new_CBGroup();
    g->displayName = strdup(name);
    for (const char* id : {"bob:work", "alice"}) {
      if (strcmp(name, "Solo") == 0 && strcmp(id, "alice") == 0) continue;
      CBGroupCal* m = new_CBGroupCal();
      m->calid = strdup(id);
      array_append(g->calendars, m);
    }
    ASSERT_EQ(saveGroup(g, &user_, slot_), 0);
    delete_CBGroup(g);
  }
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "bob:work", &page()->calprops));
  // The command context shares the properties with the page.
  context_.calprops = page()->calprops;
  Args({{"type", "new_cal"}, {"myaction", "delete"}});
  EXPECT_EQ(Delete_FormHandling_Function(slot_, &context_), 0);
  EXPECT_EQ(context_.status, 0);
  EXPECT_FALSE(Exists("bob:work"));
  std::vector<std::string> sets = Entry("ovkSet");
  // Sorted because the test does not depend on the order in which the directory returns values.
  std::sort(sets.begin(), sets.end());
  EXPECT_EQ(sets, (std::vector<std::string>{
                      "name=Solo$calendar=$tzmode=default$tz=$mergeInDayView=true$description=",
                      "name=Team$calendar=alice$tzmode=default$tz=$mergeInDayView=true$description="}));
  EXPECT_EQ(Entry("ovkSubscribed"), std::vector<std::string>{"alice$Alice"});
  // The subscription has to leave the cached list as well as the directory entry, or the page
  // would go on showing it.
  EXPECT_EQ(formtest::List(prefs_.subscribed), std::vector<std::string>{"alice$Alice"});
}

// A subscription is either an id alone or an id, a dollar sign and a name. The id must match in
// full: "bob:work" is removed, while "bob:work2$Other" begins with the same letters and stays.
TEST_F(Deletion, ADeletedCalendarLeavesASubscriptionOfItsIdAloneAndKeepsALongerId) {
  permittest::MakeCalendar("bob:work", "bob", nullptr);
  SetEntry("ovkSubscribed", {"bob:work", "bob:work2$Other", "alice$Alice"});
  prefs_.subscribed = formtest::NewList({"bob:work", "bob:work2$Other", "alice$Alice"});
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "bob:work", &page()->calprops));
  context_.calprops = page()->calprops;
  Args({{"type", "new_cal"}, {"myaction", "delete"}});
  EXPECT_EQ(Delete_FormHandling_Function(slot_, &context_), 0);
  std::vector<std::string> left = Entry("ovkSubscribed");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"alice$Alice", "bob:work2$Other"}));
  std::vector<std::string> cached = formtest::List(prefs_.subscribed);
  std::sort(cached.begin(), cached.end());
  EXPECT_EQ(cached, (std::vector<std::string>{"alice$Alice", "bob:work2$Other"}));
}

TEST_F(Deletion, TheGroupOfTheGroupDialogIsDeleted) {
  CBGroup* g = new_CBGroup();
  g->displayName = strdup("Team");
  ASSERT_EQ(saveGroup(g, &user_, slot_), 0);
  // Lent to the handler, which deletes the stored group but not this object; the test frees it at
  // the end.
  context_.group = g;
  Args({{"type", "new_group"}, {"myaction", "delete"}});
  context_.formResult = 1;
  EXPECT_EQ(Delete_FormHandling_Function(slot_, &context_), 0);
  EXPECT_TRUE(Entry("ovkSet").empty());
  delete_CBGroup(g);
}

// The calendar to drop is named in the field itself, as in remove_calid_bob. That removes
// "bob$Bob" and the bare "alice", but not "bob:work$Work". The free-busy list holds plain ids and
// follows the same rule.
TEST_F(Deletion, UnsubscribingACalendarKeepsOneWhoseIdBeginsWithIt) {
  const std::vector<std::string> subscribed = {"bob:work$Work", "bob$Bob", "alice"};
  SetEntry("ovkSubscribed", subscribed);
  SetEntry("ovkFreeBusy", {"bob", "bob:work", "alice"});
  prefs_.subscribed = formtest::NewList(subscribed);
  Args({{"myaction", "unsubscribe"}, {"remove_calid_bob", "on"}, {"remove_calid_alice", "on"}});
  EXPECT_EQ(Unsubscribe_FormHandling_Function(slot_, &context_), 2);
  EXPECT_EQ(formtest::List(prefs_.subscribed), std::vector<std::string>{"bob:work$Work"});
  EXPECT_EQ(Entry("ovkSubscribed"), std::vector<std::string>{"bob:work$Work"});
  EXPECT_EQ(Entry("ovkFreeBusy"), std::vector<std::string>{"bob:work"});
  EXPECT_STREQ(page()->pendingScript,
               ("parent.jmain.location.href=\"http://cal.example:8080/command.shtml?"
                "view=calendars&id=S1&crc=" + std::to_string(user_.crc) +
                "&date=20270104T000000Z\";").c_str());
}

// The call returns 0 even when it keeps the calendar, so just the store shows the outcome. "bob"
// stays as the default calendar, and "alice:shared" stays because it belongs to someone else.
TEST_F(Deletion, OnlyAnOwnedCalendarOtherThanTheDefaultIsDeletedOutright) {
  permittest::MakeCalendar("bob:spare", "bob", nullptr);
  permittest::MakeCalendar("alice:shared", "alice", permittest::kStoreAcl);
  struct Row {
    const char* calid;
    bool kept;
  } const rows[] = {{"bob", true}, {"alice:shared", true}, {"bob:spare", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.calid);
    EXPECT_EQ(deleteCalendarFromDBIfPossible(store_, row.calid), 0);
    EXPECT_EQ(Exists(row.calid), row.kept);
  }
}
