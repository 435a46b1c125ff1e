/*
 * Saves calendar groups for a user, changes them and deletes them, through direct calls and
 * through form handlers. A group built in memory is written by saveGroup as one "$"-separated text
 * in the "ovkSet" entry and is then found again through the user's loaded group list. The fixture
 * makes two calendars once for the suite and empties the entry before a test starts, so groups
 * don't carry over. The dialog test works on the group held by the page instead, and expects the
 * stored entry to stay empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calerr.h"
#include "form_request.h"
#include "formgroups.h"
#include "pagegroups.h"
#include "permit_test_util.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

using formtest::Arg;

// The group gets heap copies of its texts, and the tests release it with delete_CBGroup. A null
// tzid or description stays null in the group; name must not be null.
CBGroup* Group(const char* name, const std::vector<const char*>& calids, const char* tzid = nullptr,
               int unmerged = 0, const char* description = nullptr) {
  CBGroup* g = new_CBGroup();
  g->displayName = strdup(name);
  for (const char* id : calids) {
    CBGroupCal* m = new_CBGroupCal();
    // A null id still makes a member, which lets a test save a group with an id missing.
    m->calid = id != nullptr ? strdup(id) : nullptr;
    array_append(g->calendars, m);
  }
  g->tzid = tzid != nullptr ? strdup(tzid) : nullptr;
  g->dayViewUnmerged = unmerged;
  g->description = description != nullptr ? strdup(description) : nullptr;
  return g;
}

// A null group gives an empty list, so the result of a failed lookup can be passed in directly. A
// null id is written as "(null)" because a std::string can't be built from a null pointer.
std::vector<std::string> Calids(const CBGroup* g) {
  std::vector<std::string> out;
  for (unsigned i = 0; g != nullptr && i < array_count(g->calendars); ++i) {
    auto* m = static_cast<CBGroupCal*>(array_elementat(g->calendars, i));
    out.push_back(m->calid != nullptr ? m->calid : "(null)");
  }
  return out;
}

class Groups : public formtest::FormRequest {
 protected:
  // This static method hides the one of the base class, so the base setup has to be called by
  // name.
  static void SetUpTestSuite() {
    FormRequest::SetUpTestSuite();
    ac_init();
    // One id is the beginning of the other. If members were compared by prefix, "bob:workshop"
    // would count as present in a group that holds only "bob:work".
    permittest::MakeCalendar("bob:work", "bob", "@^a^rl^g");
    permittest::MakeCalendar("bob:workshop", "bob", "@^a^rl^g");
  }
  static void TearDownTestSuite() { ac_uninit(); }
  void SetUp() override {
    FormRequest::SetUp();
    SetEntry("ovkSet", {});
  }
  // Searches the loaded list, not the stored entry, so the two can be checked separately.
  CBGroup* Named(const char* name) { return findGroup(user_.groups, const_cast<char*>(name)); }
};

}  // namespace

// The rows share the name "Team" and run in order, so the entry holds one value throughout. In
// that text mergeInDayView is the inverse of dayViewUnmerged: 1 is written as false. tzmode is
// "specify" only when the group has a zone.
TEST_F(Groups, AStoredGroupIsTheValueParseGroupReadsBack) {
  struct Row {
    const char* name;
    CBGroup* group;
    const char* value;
  } const rows[] = {
      {"merged, no zone, no description", Group("Team", {"a", "b"}),
       "name=Team$calendar=a;b$tzmode=default$tz=$mergeInDayView=true$description="},
      {"own zone, shown separately, a description",
       Group("Team", {"a", "b"}, "Europe/Paris", 1, "x"),
       "name=Team$calendar=a;b$tzmode=specify$tz=Europe/Paris$mergeInDayView=false$description=x"},
      {"members without an id leave no empty entry", Group("Team", {"a", "", nullptr, "b"}),
       "name=Team$calendar=a;b$tzmode=default$tz=$mergeInDayView=true$description="},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(saveGroup(row.group, &user_, slot_), 0);
    // Deleted before the checks, so what they read can't depend on the caller's object.
    delete_CBGroup(row.group);
    // The value replaces the one stored under the same name.
    EXPECT_EQ(Entry("ovkSet"), std::vector<std::string>{row.value});
    EXPECT_EQ(formtest::List(prefs_.sets), std::vector<std::string>{row.value});
    ASSERT_NE(Named("Team"), nullptr);
    EXPECT_EQ(Calids(Named("Team")), (std::vector<std::string>{"a", "b"}));
  }
}

// In the stored text "$" separates fields and ";" separates calendar ids. The name "a$calendar=z"
// would be written as "name=a$calendar=z$calendar=y" and read back as group "a" with another
// calendar.
TEST_F(Groups, AGroupNameOrCalendarIdWithDollarOrSemicolonIsRefusedNotStoredCorrupted) {
  CBGroup* a = Group("a", {"x"});
  ASSERT_EQ(saveGroup(a, &user_, slot_), 0);
  delete_CBGroup(a);
  // Several refused names begin with "a", so a name cut at the separator would overwrite this
  // group and change the entry.
  const std::vector<std::string> before = Entry("ovkSet");
  struct Row {
    const char* name;
    CBGroup* group;
  } const rows[] = {
      {"a name with both", Group("a$b;c", {"y"})},
      {"a name that would add a field", Group("a$calendar=z", {"y"})},
      {"a name with a semicolon", Group("a;b", {"y"})},
      {"a calendar id with a semicolon", Group("b", {"y;z"})},
      {"a calendar id with a dollar", Group("b", {"y$tz=Evil"})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(groupStorable(row.group), 0);
    EXPECT_EQ(saveGroup(row.group, &user_, slot_), -1);
    delete_CBGroup(row.group);
    EXPECT_EQ(Entry("ovkSet"), before);
  }
  // The group "a" is still found whole, and deleting it leaves nothing behind.
  DelCalGroup(slot_, "a", &context_);
  EXPECT_TRUE(Entry("ovkSet").empty());
  EXPECT_EQ(Named("a"), nullptr);
}

TEST_F(Groups, AddingAndRemovingOneCalendarSavesOnlyAChange) {
  CBGroup* g = Group("Team", {"a"});
  ASSERT_EQ(saveGroup(g, &user_, slot_), 0);
  delete_CBGroup(g);
  // addCalendarToGroup has no group parameter; it takes the target from this argument.
  Args({{"targetGroup", "Team"}});
  addCalendarToGroup("b", &user_, slot_);
  EXPECT_EQ(Calids(Named("Team")), (std::vector<std::string>{"a", "b"}));
  // Already a member: nothing is stored, so the entry keeps what it had.
  SetEntry("ovkSet", {"name=Team$calendar=a;b$tzmode=default$tz=$mergeInDayView=true"});
  // The entry set above lacks the "$description=" that a save writes, so a needless save would
  // show as a difference.
  addCalendarToGroup("b", &user_, slot_);
  EXPECT_EQ(Entry("ovkSet"),
            std::vector<std::string>{"name=Team$calendar=a;b$tzmode=default$tz=$mergeInDayView=true"});
  NewArgs({{"targetGroup", "Nobody"}});
  addCalendarToGroup("c", &user_, slot_);
  EXPECT_EQ(Calids(Named("Team")), (std::vector<std::string>{"a", "b"}));

  // Here the group is passed directly. The "$description=" part is back afterwards, which shows
  // that the removal was saved.
  removeCalendarFromGroup(Named("Team"), "a", &user_, slot_);
  EXPECT_EQ(Calids(Named("Team")), std::vector<std::string>{"b"});
  EXPECT_EQ(Entry("ovkSet"),
            std::vector<std::string>{
                "name=Team$calendar=b$tzmode=default$tz=$mergeInDayView=true$description="});
}

TEST_F(Groups, TheGroupDialogAddsOnlyACalendarTheSearchFindsOnce) {
  page()->group = Group("new", {"bob:work"});
  page()->tab = 3;
  struct Row {
    const char* name;
    const char* calid;
    std::vector<std::string> members;
    int error;  // code of the display error, 0 for none
  } const rows[] = {
      {"found once", "bob:workshop", {"bob:work", "bob:workshop"}, 0},
      {"already a member: no search", "bob:work", {"bob:work", "bob:workshop"}, 0},
      {"unknown", "nobody:cal", {"bob:work", "bob:workshop"}, 29},
  };
  // The rows build on one another: the calendar added by the first is still expected in the next
  // two.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NewArgs({{"calid_list", row.calid}, {"i_tab", "1"}});
    // Starts at a value other than the expected 1, so the check below proves that the handler set
    // it.
    holder_->state = 2;
    EXPECT_EQ(CalGroups_Add_FormHandling_Function(slot_, &context_), 1);
    EXPECT_EQ(Calids(page()->group), row.members);
    EXPECT_EQ(holder_->state, 1);
    EXPECT_STREQ(page()->view, "new_group:main");
    // The tab stays at 3 although the request sends i_tab 1.
    EXPECT_EQ(page()->tab, 3);
    if (row.error != 0) {
      ASSERT_EQ(array_count(page()->displayErrors), 1u);
      auto* e = static_cast<display_error_entry*>(array_elementat(page()->displayErrors, 0));
      EXPECT_EQ(e->code, row.error);
      EXPECT_STREQ(e->text2, row.calid);
    }
  }
  // The type argument chooses the view: "edit_group" leads to "edit_group:main", while the
  // requests above, without a type, led to "new_group:main".
  NewArgs({{"Group_Member_list", "bob:work"}, {"type", "edit_group"}});
  EXPECT_EQ(CalGroups_Remove_FormHandling_Function(slot_, &context_), 1);
  EXPECT_EQ(Calids(page()->group), std::vector<std::string>{"bob:workshop"});
  EXPECT_STREQ(page()->view, "edit_group:main");
  // Nothing was stored.
  EXPECT_TRUE(Entry("ovkSet").empty());
}

// Neighbours matter here: a loop that removes the element at an index and then steps on would skip
// "Two" after removing "One".
TEST_F(Groups, DeletingTwoAdjacentGroupsDeletesBothAndReloadsTheGroupView) {
  for (const char* name : {"One", "Two", "Three"}) {
    CBGroup* g = Group(name, {"a"});
    ASSERT_EQ(saveGroup(g, &user_, slot_), 0);
    delete_CBGroup(g);
  }
  Args({{"remove_group_One", "on"}, {"remove_group_Two", "on"}, {"group", "Three"}});
  EXPECT_EQ(DelCalGroup_FormHandling_Function(slot_, &context_), 2);
  EXPECT_EQ(Entry("ovkSet"),
            std::vector<std::string>{
                "name=Three$calendar=a$tzmode=default$tz=$mergeInDayView=true$description="});
  ASSERT_EQ(array_count(user_.groups), 1u);
  // The group argument names the survivor and ends up in the address. The crc is read from the
  // user after the handler has run.
  EXPECT_EQ(std::string(page()->pendingScript),
            "parent.jmain.location.href=\"http://cal.example:8080/command.shtml?"
            "view=calendar_groupview&id=S1&crc=" + std::to_string(user_.crc) +
                "&date=20270104T000000Z&group=Three\";");
}
