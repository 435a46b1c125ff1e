/*
 * Checks the reading of stored calendar groups and subscribed calendars into records, and the
 * search, copy and release of those records. GroupState owns one user state: subscribed entries go
 * in first, because parseGroup takes the display names of a group's calendars from them. The tests
 * then print a group's calendars as one line of text and compare that with the expected one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pagegroups.h"
#include "pageview.h"

namespace {

// A request state with a subscribed list, freed with its groups.
class GroupState {
 public:
  // Only the subscribed list is created here; the groups start as null and come into being through
  // parseGroup.
  explicit GroupState(std::vector<std::string> subscribed = {}) {
    user_.subscribed = array_new();
    for (std::string& s : subscribed) appendSubscribedCal(user_.subscribed, s.data());
  }
  ~GroupState() {
    // array_delete frees only the array, so the records have to be deleted one by one before it.
    for (unsigned i = 0; i < array_count(user_.groups); ++i)
      delete_CBGroup(static_cast<CBGroup*>(array_elementat(user_.groups, i)));
    array_delete(user_.groups);
    for (unsigned i = 0; i < array_count(user_.subscribed); ++i)
      delete_CBGroupCal(static_cast<CBGroupCal*>(array_elementat(user_.subscribed, i)));
    array_delete(user_.subscribed);
  }
  CBUserStat* user() { return &user_; }
  CBGroup* group(unsigned i) { return static_cast<CBGroup*>(array_elementat(user_.groups, i)); }
  unsigned count() const { return array_count(user_.groups); }

 private:
  CBUserStat user_ = {};
};

// Keeps a missing text apart from an empty one, and avoids building a std::string from null, which
// is undefined.
std::string Or(const char* s, const char* none = "<null>") { return s != nullptr ? s : none; }

std::string Calendars(CBGroup* g) {
  std::string out;
  for (unsigned i = 0; i < array_count(g->calendars); ++i) {
    auto* c = static_cast<CBGroupCal*>(array_elementat(g->calendars, i));
    out += (i ? "," : "") + Or(c->calid) + "=" + Or(c->displayName);
  }
  return out;
}

}  // namespace

// Fields end at a dollar and calendars at a semicolon or a dollar. In calendar=alice;bob without a
// final dollar, bob has no end and is lost, while a zone that runs to the end of the text is kept.
// Only a lower-case false makes a group unmerged. A group is added only when both the name and the
// calendar field can be read.
TEST(GroupString, StoredGroupsReadAsTheirFields) {
  struct Row {
    const char* name;
    const char* text;
    bool added;
    const char* display;
    const char* calendars;
    const char* tzid;
    int unmerged;
    const char* description;
  } const rows[] = {
      {"two calendars, default zone, merged",
       "name=Team$calendar=alice;bob$tzmode=default$tz=$mergeInDayView=true$description=",
       true, "Team", "alice=Alice,bob=<null>", "", 0, ""},
      {"no calendars, unmerged",
       "name=Empty$calendar=$tzmode=specify$tz=Europe/Berlin$mergeInDayView=false$description=d",
       true, "Empty", "", "Europe/Berlin", 1, "d"},
      {"no name", "calendar=alice$tz=", false, "", "", "", 0, ""},
      {"no calendar after the name", "name=x$tz=$calendar", false, "", "", "", 0, ""},
      {"merge in capitals is merged",
       "name=C$calendar=alice$tzmode=default$tz=$mergeInDayView=FALSE$description=", true, "C",
       "alice=Alice", "", 0, ""},
      {"a dollar ends the description",
       "name=D$calendar=alice$tzmode=default$tz=$mergeInDayView=true$description=a$b", true, "D",
       "alice=Alice", "", 0, "a"},
      {"an empty item is a calendar", "name=E$calendar=alice;;bob$tz=$mergeInDayView=true", true,
       "E", "alice=Alice,=<null>,bob=<null>", "", 0, ""},
      {"a list cut short loses its last item and the fields", "name=F$calendar=alice;bob", true,
       "F", "alice=Alice", "", 0, ""},
      {"a zone without a following dollar ends the reading",
       "name=G$calendar=alice$tz=Asia/Tokyo", true, "G", "alice=Alice", "Asia/Tokyo", 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Only alice is subscribed, so her calendar gets the name Alice, and calendars such as bob
    // show a null name.
    GroupState state({"alice$Alice"});
    std::string text = row.text;
    parseGroup(text.data(), state.user());
    EXPECT_EQ(text, row.text) << "the stored text is not changed";
    ASSERT_EQ(state.count(), row.added ? 1u : 0u);
    // A rejected text leaves no group behind, so there is nothing to look at with group(0).
    if (!row.added) continue;
    CBGroup* g = state.group(0);
    EXPECT_EQ(Or(g->displayName), row.display);
    EXPECT_EQ(Or(g->originalDisplayName), row.display);
    EXPECT_EQ(Calendars(g), row.calendars);
    EXPECT_EQ(Or(g->tzid), row.tzid);
    EXPECT_EQ(g->dayViewUnmerged, row.unmerged);
    EXPECT_EQ(Or(g->description), row.description);
  }
}

// Only the first dollar separates: alice$Alice $ Co gives the name Alice $ Co. Without a dollar
// the name is null, and with nothing after it the name is empty.
TEST(GroupString, SubscribedEntriesSplitAtTheirFirstDollar) {
  array_t* list = array_new();
  std::string entries[] = {"alice$Alice $ Co", "bob", "carol$"};
  for (std::string& e : entries) appendSubscribedCal(list, e.data());
  EXPECT_EQ(entries[0], "alice$Alice $ Co");
  // The group is a local that merely lends the list to Calendars, so it is not deleted as a group
  // and the list is freed by hand.
  CBGroup g = {};
  g.calendars = list;
  EXPECT_EQ(Calendars(&g), "alice=Alice $ Co,bob=<null>,carol=");
  for (unsigned i = 0; i < array_count(list); ++i)
    delete_CBGroupCal(static_cast<CBGroupCal*>(array_elementat(list, i)));
  array_delete(list);
}

TEST(GroupRecords, CopyFindAndRelease) {
  GroupState state({"b$Bee"});
  std::string one = "name=Same$calendar=a$tz=x$", two = "name=Same$calendar=b$tz=y$";
  parseGroup(one.data(), state.user());
  parseGroup(two.data(), state.user());
  char same[] = "Same", none[] = "Other", b[] = "b";
  // Both groups are called Same and the first one wins. The search by calendar tells them apart,
  // since only the second holds b.
  EXPECT_EQ(findGroup(state.user()->groups, same), state.group(0));
  EXPECT_EQ(findGroup(state.user()->groups, none), nullptr);
  EXPECT_EQ(findGroup(nullptr, same), nullptr);
  EXPECT_EQ(findGroupWithCal(state.user()->groups, b), state.group(1));
  EXPECT_EQ(findGroupWithCal(state.user()->groups, nullptr), nullptr);

  CBGroup* copy = new_CBGroup();
  ASSERT_EQ(copy_CBGroup(copy, state.group(1)), copy);
  EXPECT_EQ(Calendars(copy), "b=Bee");
  EXPECT_EQ(Or(copy->tzid), "y");
  // The copy has strings of its own. With shared pointers, deleting the copy here and the original
  // in the destructor would free the same memory twice.
  EXPECT_NE(copy->displayName, state.group(1)->displayName);
  EXPECT_EQ(copy_CBGroup(nullptr, copy), nullptr);
  delete_and_zero_CBGroup(&copy);
  EXPECT_EQ(copy, nullptr);
  delete_CBGroup(nullptr);
  CBGroupCal* cal = new_CBGroupCal();
  delete_and_zero_CBGroupCal(&cal);
  EXPECT_EQ(cal, nullptr);
}
