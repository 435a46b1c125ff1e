// Calendar-list updates of a user's entry and the search by owned calendars.
#include "calists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "persona_fixture.h"
#include "strarray.h"

namespace {

using personatest::Dn;
using Strings = std::vector<std::string>;

// A directory does not promise an order for the values of an attribute, so both sides are compared
// sorted.
Strings Sorted(Strings s) {
  std::sort(s.begin(), s.end());
  return s;
}

class CalListsTest : public personatest::DirectoryTest {
 protected:
  // The three lists are read back from alice's entry, so the tests check what was stored and not
  // just the return codes.
  Strings Owned() { return Sorted(Values(Dn("alice"), "ovkCalendarOwned")); }
  Strings Subscribed() { return Sorted(Values(Dn("alice"), "ovkSubscribed")); }
  Strings FreeBusy() { return Sorted(Values(Dn("alice"), "ovkFreeBusy")); }

  // Returns the ids found, sorted, and the call's own result through rc. The list is freed after
  // its strings are copied.
  Strings Search(const char* pattern, int flags, int mode, int* rc) {
    array_t* list = nullptr;
    *rc = ldap_pvt_searchcalprops(pool_, pattern, "alice", flags, mode, nullptr, &list);
    Strings out;
    for (unsigned int i = 0; i < array_count(list); ++i)
      out.emplace_back(strarray_elementat(list, i));
    strarray_free_and_destroy(&list);
    return Sorted(out);
  }
};

// Follows one calendar through adding, renaming and removal. Owned and subscribed values have the
// form id$name, free/busy values are the bare id. The neighbour alice:workshop shares the start of
// its id with alice:work and has to survive each step.
TEST_F(CalListsTest, CreateRenameAndDeleteACalendar) {
  ASSERT_EQ(updateCalendarLists("alice:work", "Work", CALIST_ADD, CALIST_ADD, CALIST_ADD, "en",
                                "alice"),
            0);
  ASSERT_EQ(updateCalendarLists("alice:workshop", "Shop", CALIST_ADD, CALIST_ADD, CALIST_ADD,
                                "en", "alice"),
            0);
  EXPECT_EQ(Owned(), Strings({"alice$Alice Archer", "alice:work$Work", "alice:workshop$Shop"}));
  EXPECT_EQ(Subscribed(),
            Strings({"alice$Alice Archer", "alice:work$Work", "alice:workshop$Shop"}));
  EXPECT_EQ(FreeBusy(), Strings({"alice:work", "alice:workshop"}));

  // The first action is for the owned list; the other two lists are left alone. The old value is
  // found by its id, so "alice:work$Work" becomes "alice:work$Office" while the subscription keeps
  // the old name.
  ASSERT_EQ(updateCalendarLists("alice:work", "Office", CALIST_REPLACE, CALIST_LEAVE,
                                CALIST_LEAVE, "en", "alice"),
            0);
  EXPECT_EQ(Owned(), Strings({"alice$Alice Archer", "alice:work$Office", "alice:workshop$Shop"}));
  EXPECT_EQ(Subscribed(),
            Strings({"alice$Alice Archer", "alice:work$Work", "alice:workshop$Shop"}));

  // The "$" belongs to the prefix: alice:workshop is not touched.
  ASSERT_EQ(updateCalendarLists("alice:work", nullptr, CALIST_REMOVE, CALIST_REMOVE,
                                CALIST_REMOVE, "en", "alice"),
            0);
  // The removal got no name, and the two lists held different ones by then (Office and Work). Both
  // values went, as only the id part is compared.
  EXPECT_EQ(Owned(), Strings({"alice$Alice Archer", "alice:workshop$Shop"}));
  EXPECT_EQ(Subscribed(), Strings({"alice$Alice Archer", "alice:workshop$Shop"}));
  EXPECT_EQ(FreeBusy(), Strings({"alice:workshop"}));

  ASSERT_EQ(updateCalendarLists("alice:x", "", CALIST_ADD, CALIST_LEAVE, CALIST_LEAVE, nullptr,
                                "alice"),
            0);
  // An empty name still leaves the "$", so the value can be split like any other.
  EXPECT_EQ(Owned(), Strings({"alice$Alice Archer", "alice:workshop$Shop", "alice:x$"}));

  // A user without an entry and a missing calendar id both answer 1.
  EXPECT_EQ(updateCalendarLists("nobody:x", "X", CALIST_ADD, CALIST_ADD, CALIST_LEAVE, "en",
                                "nobody"),
            1);
  EXPECT_EQ(updateCalendarLists(nullptr, "X", CALIST_ADD, CALIST_ADD, CALIST_LEAVE, "en", "alice"),
            1);
}

// All modes ignore letter case except CALSEARCH_EQUALS, where "abc" does not match "ABC". An
// unknown mode such as 9 works like contains, a null pattern matches a null text, and "*" is an
// ordinary character.
TEST(CalListsMatchTest, MatchModes) {
  struct Row {
    const char* pattern;
    const char* text;
    int mode;
    int found;
  } rows[] = {
      {"abc", "xyzABC", CALSEARCH_ENDS, 1},   {"abc", "abcx", CALSEARCH_ENDS, 0},
      {"abc", "ab", CALSEARCH_ENDS, 0},       {nullptr, nullptr, CALSEARCH_ENDS, 1},
      {"abc", nullptr, CALSEARCH_ENDS, 0},    {"ABC", "abcx", CALSEARCH_BEGINS, 1},
      {"bc", "abcx", CALSEARCH_BEGINS, 0},    {"BC", "abcx", CALSEARCH_CONTAINS, 1},
      {"abc", "abc", CALSEARCH_EQUALS, 1},    {"abc", "ABC", CALSEARCH_EQUALS, 0},
      {"BC", "abcx", 9, 1},                   {"*", "abc", CALSEARCH_CONTAINS, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.pattern ? r.pattern : "NULL") + " in " +
                 (r.text ? r.text : "NULL") + " mode " + std::to_string(r.mode));
    EXPECT_EQ(ldap_StrFind(r.pattern, r.text, r.mode), r.found);
  }
  // The last two arguments are the calendar id and the name. A null pattern matches anything, and
  // with the owner flag the text is not compared here. "b" is found under the name flag but not
  // under the id flag, where it meets "a".
  EXPECT_EQ(ldap_SearchCalPropsCompare(nullptr, CALSEARCH_ID, 0, "a", "b"), 1);
  EXPECT_EQ(ldap_SearchCalPropsCompare("zz", CALSEARCH_OWNER, 0, "a", "b"), 1);
  EXPECT_EQ(ldap_SearchCalPropsCompare("b", CALSEARCH_NAME, 0, "a", "b"), 1);
  EXPECT_EQ(ldap_SearchCalPropsCompare("b", CALSEARCH_ID, 0, "a", "b"), 0);
}

TEST_F(CalListsTest, SearchByOwnedCalendars) {
  // The second calendar has a real "*" in its name, so the wildcard row can find exactly that one
  // instead of all.
  ASSERT_EQ(0, slapd_.Modify("dn: " + Dn("bob") +
                             "\nchangetype: modify\nadd: ovkCalendarOwned\n"
                             "ovkCalendarOwned: bob:team$Team Plan\n"
                             "ovkCalendarOwned: bob:star$A * B\n"));
  struct Row {
    const char* name;
    const char* pattern;
    int flags;
    int mode;
    Strings found;
  } rows[] = {
      {"by id", "team", CALSEARCH_ID, CALSEARCH_CONTAINS, {"bob:team"}},
      {"by name", "plan", CALSEARCH_NAME, CALSEARCH_CONTAINS, {"bob:team"}},
      {"by name, ends with", "Plan", CALSEARCH_NAME, CALSEARCH_ENDS, {"bob:team"}},
      {"by owner", "bob", CALSEARCH_OWNER, CALSEARCH_CONTAINS, {"bob:star", "bob:team"}},
      {"every owner", nullptr, CALSEARCH_OWNER, CALSEARCH_CONTAINS,
       {"alice", "bob:star", "bob:team"}},
      {"a wildcard is a character", "*", CALSEARCH_NAME, CALSEARCH_CONTAINS, {"bob:star"}},
      {"wildcard id", "*", CALSEARCH_ID, CALSEARCH_CONTAINS, {}},
      {"filter injection", "x)(uid=*", CALSEARCH_ID, CALSEARCH_CONTAINS, {}},
      {"no flag", "team", 0, CALSEARCH_CONTAINS, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int rc = -1;
    EXPECT_EQ(Search(r.pattern, r.flags, r.mode, &rc), r.found);
    // The result is 1 when something was found and 0 when nothing was, not a number of matches.
    EXPECT_EQ(rc, r.found.empty() ? 0 : 1);
  }
  // Without a list to fill the answer is 0, although bob:team exists.
  EXPECT_EQ(ldap_pvt_searchcalprops(pool_, "team", "alice", CALSEARCH_ID, 0, nullptr, nullptr), 0);
}

}  // namespace
