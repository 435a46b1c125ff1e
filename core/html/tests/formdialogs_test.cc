/*
 * Drives the handlers of the calendar, group, search, user search and invitation dialogs with
 * hand-made form arguments, over a real store and a test directory. A request passes through the
 * fixture's slot_ and context_; what the handler did is then read back from page(), user_ or
 * prefs_. The calendars and events are created once for the suite and shared by its tests, so a
 * changed summary, class or access list there alters the expected search results further down. The
 * handler's return value is checked along with the view, since it tells a dialog shown again from
 * a finished one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "calacl.h"
#include "caldb.h"
#include "dirsup.h"
#include "form_request.h"
#include "formattendees.h"
#include "formdialogs.h"
#include "formgroups.h"
#include "pagegroups.h"
#include "permit_test_util.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

using formtest::Arg;

// Writes a one-hour event starting at kT0 into an existing calendar. A null klass leaves the class
// unset, which the searches below treat as visible to other users who may read the calendar. The
// return type has to stay void because ASSERT_EQ returns from the function it stands in.
void StoreClassified(const char* calid, const char* uid, const char* summary, const char* klass) {
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, calid, &c));
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid);
  e->comp.summary = strdup(summary);
  if (klass != nullptr) e->comp.compclass = strdup(klass);
  e->comp.start = permittest::kT0;
  e->end = permittest::kT0 + permittest::kHour;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&c);
}

// Keeps the order of the access list, so comparing the result checks the positions of the entries
// as well as their names.
std::vector<std::string> Who(const CALDB_CALPROPS* props) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < array_count(props->acl); ++i)
    out.push_back(static_cast<CALDB_ACE*>(array_elementat(props->acl, i))->who);
  return out;
}

// Keeps the member order, which matters because the group dialog addresses members by position.
std::vector<std::string> Calids(const CBGroup* g) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < array_count(g->calendars); ++i)
    out.push_back(static_cast<CBGroupCal*>(array_elementat(g->calendars, i))->calid);
  return out;
}

class Dialogs : public formtest::FormRequest {
 protected:
  // The calendars must exist before StoreClassified reads their properties. All four events carry
  // the word "plan" in their summary, so one search text matches them all and just access and
  // class decide what is found. The calendar dave:closed is created with a null access list, and
  // the search as carol relies on it being unreadable to her.
  static void SetUpTestSuite() {
    FormRequest::SetUpTestSuite();
    ac_init();
    core_dirsup_set_ldpool(nullptr, permittest::Env::current()->pool());
    permittest::MakeCalendar("alice", "alice", "@^a^r^g");
    permittest::MakeCalendar("bob:work", "bob", "@^a^rl^g");
    StoreClassified("alice", "lunch", "Lunch plan", nullptr);
    StoreClassified("alice", "secret", "Secret plan", "PRIVATE");
    StoreClassified("alice", "hush", "Hush plan", "CONFIDENTIAL");
    permittest::MakeCalendar("dave:closed", "dave", nullptr);
    StoreClassified("dave:closed", "closed", "Closed plan", nullptr);
  }
  // The pool comes from the environment, so it is detached from the directory code here and not
  // freed.
  static void TearDownTestSuite() {
    core_dirsup_set_ldpool(nullptr, nullptr);
    ac_uninit();
  }
  // Sorted by uid, so expected lists do not depend on the order in which the store returns
  // matches; they must themselves be written alphabetically, as in hush, lunch, secret.
  std::vector<std::string> Found() {
    std::vector<std::string> out;
    for (unsigned i = 0; i < array_count(user_.compSearchResults); ++i) {
      auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(user_.compSearchResults, i));
      out.push_back(c->uid);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Unlike Found, this does not sort. The rows using it expect one calendar at most; a row with
  // several would also fix their order.
  std::vector<std::string> CalendarsFound() {
    std::vector<std::string> out;
    for (unsigned i = 0; i < array_count(user_.calSearchResults); ++i)
      out.push_back(static_cast<CALDB_CALPROPS*>(array_elementat(user_.calSearchResults, i))->calid);
    return out;
  }
};

}  // namespace

TEST_F(Dialogs, TheCalendarDialogAddsACheckedPersonAndDeletesTheEntriesAtTheNamedPositions) {
  // The handler edits these properties in memory. They stay on the page while NewArgs replaces the
  // arguments, which is how the four people added one by one end up in the same list.
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "bob:new", &page()->calprops));
  for (const char* who : {"a", "b", "c", "d"}) {
    NewArgs({{"TYPE", "new_cal"}, {"myaction", "addPerson"}, {"newPerson", who}, {"i_tabswitch", "2"}});
    EXPECT_EQ(New_Cal_FormHandling_Function(slot_, &context_), 1);
  }
  EXPECT_EQ(Who(page()->calprops), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_STREQ(page()->view, "new_cal:main");
  EXPECT_EQ(page()->tab, 2);
  // A person added without further choices gets a granting entry with the right "r" alone.
  auto* first = static_cast<CALDB_ACE*>(array_elementat(page()->calprops->acl, 0));
  EXPECT_EQ(first->flags, ACL_ACE_GRANT);
  EXPECT_STREQ(first->rights, "r");

  // The positions refer to the list as it was shown: 1 and 2 are b and c, leaving a and d.
  // Deleting front to back without allowing for the shift would take b and then d. Position 9 lies
  // beyond the four entries and is ignored.
  NewArgs({{"myaction", "deleteACE"}, {"ACE_1", "on"}, {"ACE_2", "on"}, {"ACE_9", "on"}});
  EXPECT_EQ(handleNewCalDialog(user_.args, slot_), 1);
  EXPECT_EQ(Who(page()->calprops), (std::vector<std::string>{"a", "d"}));

  // Without a newPerson there is nobody to add, and the handler answers 2 where a successful add
  // answers 1.
  NewArgs({{"myaction", "addPerson"}});
  EXPECT_EQ(New_Cal_FormHandling_Function(slot_, &context_), 2);
}

TEST_F(Dialogs, TheGroupDialogEditsAppendsAndSplitsAddresses) {
  page()->group = new_CBGroup();
  for (const char* id : {"x", "y", "z"}) {
    CBGroupCal* m = new_CBGroupCal();
    m->calid = strdup(id);
    array_append(page()->group->calendars, m);
  }
  // Offset 7 lies past the three members, so the edit turns into an append and bob:work becomes
  // the fourth.
  NewArgs({{"myaction", "addCalendar"}, {"newCalAddr", "bob:work"}, {"editCommand", "edit"},
           {"editOffset", "7"}});
  EXPECT_EQ(New_Group_FormHandling_Function(slot_, &context_), 1);
  EXPECT_EQ(Calids(page()->group), (std::vector<std::string>{"x", "y", "z", "bob:work"}));
  EXPECT_STREQ(page()->view, "new_group:main");
  EXPECT_EQ(page()->tab, 0);

  // Offset 1 exists, so y is replaced in place by alice and the group still has four members.
  NewArgs({{"myaction", "addCalendar"}, {"newCalAddr", "alice"}, {"editCommand", "edit"},
           {"editOffset", "1"}});
  handleNewGroupDialog(user_.args, slot_);
  EXPECT_EQ(Calids(page()->group), (std::vector<std::string>{"x", "alice", "z", "bob:work"}));

  // The text is split at commas. The empty piece, the second "a" and the "x" already in the group
  // are dropped, so the five pieces add just a and b.
  NewArgs({{"myaction", "addCalendars"}, {"newCalAddr", "a,,b,a,x"}});
  handleNewGroupDialog(user_.args, slot_);
  EXPECT_EQ(Calids(page()->group),
            (std::vector<std::string>{"x", "alice", "z", "bob:work", "a", "b"}));

  // Positions count from the list before the deletion: 0 is x and 2 is z. If the second were
  // looked up after x had gone, bob:work would be removed instead.
  NewArgs({{"myaction", "deleteCalendar"}, {"calendar_0", "on"}, {"calendar_2", "on"}});
  handleNewGroupDialog(user_.args, slot_);
  EXPECT_EQ(Calids(page()->group), (std::vector<std::string>{"alice", "bob:work", "a", "b"}));
}

TEST_F(Dialogs, AComponentSearchLeavesOutAnotherUsersPrivateEvents) {
  struct Row {
    const char* login;
    std::vector<std::string> found;
  } const rows[] = {
      {"alice", {"hush", "lunch", "secret"}},
      // Another's private event is not found, and a confidential one not by its texts.
      {"bob", {"lunch"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.login);
    // A new request is begun for the row's login, so results found for the previous user cannot be
    // mistaken for this one's.
    End();
    Begin(row.login);
    Args({{"TYPE", "search_for_components"}, {"what", "plan"}, {"calid", "alice"}});
    EXPECT_EQ(Search_Components_FormHandling_Function(slot_, &context_), 1);
    EXPECT_EQ(Found(), row.found);
    EXPECT_STREQ(page()->view, "search_for_components:main");
  }
  // A calendar the user may not read is skipped.
  End();
  Begin("carol");
  // The calendar list is separated by semicolons. "Closed plan" matches the text too, so its
  // absence comes from the calendar being passed over, and finding "lunch" shows that the search
  // carries on with the next one.
  Args({{"what", "plan"}, {"calid", "dave:closed;alice"}});
  handleSearchComponentsDialog(user_.args, slot_);
  EXPECT_EQ(Found(), std::vector<std::string>{"lunch"});
}

TEST_F(Dialogs, ACalendarSearchFindsByIdAndAFilterInjectionFindsNothing) {
  // The first row finds bob:work by a part of its id. Pasted unescaped into an LDAP filter,
  // "*)(uid=*" would close the condition and add another, and "*" would match any value; both have
  // to be taken as literal text, which no entry contains.
  struct Row {
    const char* name;
    bool directory;
    const char* what;
    const char* which;
    std::vector<std::string> found;
  } const rows[] = {
      {"by id in the store", false, "bob:wo", "calid", {"bob:work"}},
      {"by owner in the directory", true, "alice", "primaryOwner", {"alice"}},
      {"an injected filter in the directory", true, "*)(uid=*", "primaryOwner", {}},
      {"a wildcard in the directory", true, "*", "calid", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // This setting chooses between the directory and the store. It outlives the request, so the
    // test sets it back to "no" at the end.
    permittest::Config().Set("service.calendarsearch.ldap", row.directory ? "yes" : "no");
    End();
    Begin("bob");
    Args({{"TYPE", "search_for_cals"}, {"myaction", "find"}, {"what", row.what},
          {"which", row.which}, {"how", "0"}});
    EXPECT_EQ(Search_Cals_FormHandling_Function(slot_, &context_), 1);
    EXPECT_EQ(CalendarsFound(), row.found);
    EXPECT_STREQ(page()->view, "search_for_cals:main");
  }
  permittest::Config().Set("service.calendarsearch.ldap", "no");
}

TEST_F(Dialogs, SubscribingFromTheCalendarSearchFinishesTheDialog) {
  // Empties the subscription list first, so the lists compared below hold nothing but what the
  // handler added.
  SetEntry("ovkSubscribed", {});
  Args({{"myaction", "subscribe"}, {"calendar_0", "alice"}, {"tzid", "Europe/Paris"}});
  EXPECT_EQ(Search_Cals_FormHandling_Function(slot_, &context_), 2);
  EXPECT_EQ(formtest::List(prefs_.subscribed), std::vector<std::string>{"alice"});
  // The result 2 comes with a script that reloads the opener's main frame and closes the window.
  // The slash of the time zone must arrive encoded as %2F.
  EXPECT_EQ(std::string(page()->pendingScript),
            "parent.opener.jmain.location.href=\"http://cal.example:8080/command.shtml?"
            "view=calendars&id=S1&crc=" + std::to_string(user_.crc) +
                "&date=20270104T000000Z&tzid=Europe%2FParis&isAllGroup=true\";  "
                "parent.window.close()");
  // With a selectedGroup and new_group as the previous view the answer is 4, and bob:work does not
  // reach the subscriptions.
  NewArgs({{"myaction", "subscribe"}, {"selectedGroup", "Nobody"}, {"calendar_0", "bob:work"},
           {"prevview", "new_group"}});
  EXPECT_EQ(Search_Cals_FormHandling_Function(slot_, &context_), 4);
  EXPECT_EQ(formtest::List(prefs_.subscribed), std::vector<std::string>{"alice"});
}

TEST_F(Dialogs, AUserSearchKeepsItsTextAndAlwaysShowsTheFirstTab) {
  Args({{"TYPE", "search_for_inform"}, {"myaction", "search"}, {"what", "*)(uid=*"},
        {"i_tabswitch", "3"}});
  EXPECT_EQ(Search_Users_FormHandling_Function(slot_, &context_), 1);
  // The text is kept character for character, so code that reads searchText gets it unescaped.
  EXPECT_STREQ(user_.searchText, "*)(uid=*");
  EXPECT_STREQ(page()->view, "search_for_invite:main");
  EXPECT_EQ(page()->tab, 1);
}

// The event dialog's invitations resolved against the directory: a group's address
// gives way to its members, an unknown address is reported and dropped.
TEST_F(Dialogs, InvitingAGroupAddsItsMembersInsteadAndAnUnknownAddressIsReported) {
  // The members are named by their full directory names and must match people already in the
  // directory, because the attendees' addresses are taken from those entries.
  ASSERT_EQ(0, permittest::Env::current()->slapd().Add(R"(dn: cn=team,ou=Groups,o=orvalen
objectClass: top
objectClass: groupOfUniqueNames
objectClass: orvUser
cn: team
mail: team@orvalen.test
uniqueMember: uid=alice,ou=People,o=orvalen
uniqueMember: uid=carol,ou=People,o=orvalen
)"));
  Args({{"invite", "1"}, {"invitee", "mailto:team@orvalen.test;mailto:nobody@orvalen.test"}});
  CALDB_VEVENT* event = caldb_NewEvent();
  event->comp.calid = strdup("bob");
  context_.event = event;
  EXPECT_EQ(Invite_Attendee_FormHandling_Function(slot_, &context_), 1);
  std::vector<std::string> attendees;
  for (unsigned i = 0; i < array_count(event->comp.attendees); ++i) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(event->comp.attendees, i));
    // Joins calendar, address, participation and the reply request into one string, so a single
    // comparison covers them and the order of the attendees.
    attendees.push_back(std::string(a->calid) + "|" + a->caladdress + "|" + a->partstat_text +
                        ((a->flags & CALDB_ATTENDEE_RSVP) ? "|rsvp" : ""));
  }
  EXPECT_EQ(attendees, (std::vector<std::string>{
                           "alice|mailto:alice@orvalen.test|NEEDS-ACTION|rsvp",
                           "carol|mailto:carol@orvalen.test|NEEDS-ACTION|rsvp"}));
  // ASSERT instead of EXPECT, since the next step reads element 0 and needs it to exist.
  ASSERT_EQ(array_count(page()->displayErrors), 1u);
  auto* error = static_cast<display_error_entry*>(array_elementat(page()->displayErrors, 0));
  EXPECT_STREQ(error->text2, "mailto:nobody@orvalen.test");
  EXPECT_EQ(error->code, 2);
  caldb_FreeEvent(&event);
}
