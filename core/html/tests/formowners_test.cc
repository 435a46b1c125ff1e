/*
 * Drives the dialog that edits the owners and access entries of a calendar which the page holds
 * and which isn't stored yet. The handlers take their input from request arguments, change
 * page()->calprops and record a display error for a name they don't know. Run replaces the
 * arguments between calls while the calendar keeps its changes, so steps within a test build on
 * one another. The last test writes the calendar to the store and checks access on the copy read
 * back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "calacl.h"
#include "caldb.h"
#include "calerr.h"
#include "form_request.h"
#include "formdialogs.h"
#include "formowners.h"
#include "permit_test_util.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

using formtest::Arg;

// The dialog's entries in their text form.
std::vector<std::string> Entries(const CALDB_CALPROPS* props) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < array_count(props->acl); ++i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(props->acl, i));
    char* text = nullptr;
    acl_ACE_to_string(ace, &text);
    out.push_back(formtest::Take(text));
  }
  return out;
}

// Keeps the order of the list, so the tests also check that a new owner goes to the end.
std::vector<std::string> Owners(const CALDB_CALPROPS* props) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < array_count(props->owners); ++i)
    out.push_back(static_cast<const char*>(array_elementat(props->owners, i)));
  return out;
}

class CalendarDialog : public formtest::FormRequest {
 protected:
  // The primary owner is kept apart from the owners list, which is why that list starts out empty
  // in the tests.
  void SetUp() override {
    FormRequest::SetUp();
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, "bob:project", &page()->calprops));
    page()->calprops->primaryowner = strdup("bob");
  }
  // State and formResult are reset so that values left by an earlier call can't pass for the
  // result of this one.
  int Run(int (*handler)(int, form_command_context*), const std::vector<Arg>& args) {
    NewArgs(args);
    holder_->state = 2;
    context_.formResult = 0;
    return handler(slot_, &context_);
  }
  std::vector<int> ErrorCodes() {
    std::vector<int> out;
    for (unsigned i = 0; i < array_count(page()->displayErrors); ++i)
      out.push_back(static_cast<display_error_entry*>(array_elementat(page()->displayErrors, i))->code);
    return out;
  }
};

}  // namespace

// The third field of both entries, the rights, is empty at first. Adding alice again must leave
// two entries, not four.
TEST_F(CalendarDialog, AUserGetsTwoDefaultEntriesOnceAndAnUnknownOneIsReported) {
  EXPECT_EQ(Run(AddUser_FormHandling_Function, {{"add_user_name", "alice"}, {"i_tab", "2"}}), 1);
  EXPECT_EQ(holder_->state, 1);
  EXPECT_STREQ(page()->view, "new_cal:main");
  EXPECT_EQ(page()->tab, 2);
  EXPECT_EQ(Entries(page()->calprops), (std::vector<std::string>{"alice^a^^g", "alice^c^^g"}));
  Run(AddUser_FormHandling_Function, {{"add_user_name", "alice"}});
  EXPECT_EQ(Entries(page()->calprops).size(), 2u);
  Run(AddUser_FormHandling_Function, {{"add_user_name", "nosuchuser"}});
  EXPECT_EQ(Entries(page()->calprops).size(), 2u);
  EXPECT_EQ(ErrorCodes(), std::vector<int>{142});

  // One checked box removes both entries of that user.
  Add_Default_ACL("carol", slot_);
  // The box name is "remove_user_" followed by the user's name. Carol's entries are there to show
  // that only the named user is removed.
  Run(RemoveUser_FormHandling_Function, {{"remove_user_alice", "on"}});
  EXPECT_EQ(Entries(page()->calprops), (std::vector<std::string>{"carol^a^^g", "carol^c^^g"}));
  EXPECT_STREQ(page()->view, "new_cal:main");
}

// "car" is no known user, yet it gives no error because it matches the beginning of the owner
// "carol". "zed" matches neither an owner nor a user and gives 142.
TEST_F(CalendarDialog, AnOwnerIsAddedOnceByTheBeginningOfAnExistingOwnerAndRemovedByItsBox) {
  struct Row {
    const char* name;
    const char* typed;
    std::vector<std::string> owners;
    std::vector<int> errors;
  } const rows[] = {
      {"a known user", "carol", {"carol"}, {}},
      {"the same in other letter case", "CAROL", {"carol"}, {}},
      {"the beginning of an existing owner", "car", {"carol"}, {}},
      {"a second owner", "alice", {"carol", "alice"}, {}},
      {"unknown", "zed", {"carol", "alice"}, {142}},
      {"a name that is no login id", "", {"carol", "alice"}, {142}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Run(AddOwner_FormHandling_Function, {{"add_owner_name", row.typed}}), 1);
    EXPECT_EQ(Owners(page()->calprops), row.owners);
    // The last two rows expect a single 142 each, so errors must not pile up from one request to
    // the next.
    EXPECT_EQ(ErrorCodes(), row.errors);
  }
  Run(RemoveOwner_FormHandling_Function, {{"remove_owner_carol", "on"}});
  EXPECT_EQ(Owners(page()->calprops), std::vector<std::string>{"alice"});
}

// In the text form "^" separates the fields of an entry and ";" separates entries. A name such as
// "alice^a^rwdsf^g" would therefore bring rights of its own. The name is tried through four
// routes, since each of them could add it.
TEST_F(CalendarDialog, AnInjectedWhoIsRefusedAsAnEntryOfTheDialog) {
  struct Row {
    const char* name;
    const char* who;
  } const rows[] = {
      {"a further entry after \"^\"", "alice^a^rwdsf^g"},
      {"a further entry after \";\"", "alice;@^a^rwdsf^g"},
      {"a blank", "alice bob"},
      {"a line break", "alice\n@"},
      {"empty", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(aclWhoChecked(row.who), 0);
    Run(AddUser_FormHandling_Function, {{"add_user_name", row.who}});
    Run(AddOwner_FormHandling_Function, {{"add_owner_name", row.who}});
    NewArgs({{"myaction", "addPerson"}, {"newPerson", row.who}});
    // The result is 1 for a refused name too, and 0 only for an empty one, so acceptance has to be
    // judged from the lists below.
    EXPECT_EQ(handleNewCalDialog(user_.args, slot_), row.who[0] != '\0' ? 1 : 0);
    Add_Default_ACL(row.who, slot_);
    EXPECT_TRUE(Entries(page()->calprops).empty());
    EXPECT_TRUE(Owners(page()->calprops).empty());
  }
  // "@" is allowed within a name; the check must not refuse addresses or the "@@o" form.
  EXPECT_EQ(aclWhoChecked("alice@example.org"), 1);
  EXPECT_EQ(aclWhoChecked("@@o"), 1);
}

TEST_F(CalendarDialog, AUserAddedWithReadRightsReadsTheStoredCalendarAndAnotherDoesNot) {
  Run(AddUser_FormHandling_Function, {{"add_user_name", "alice"}});
  // The privacy elements fill in the rights of the new entries.
  for (unsigned i = 0; i < array_count(page()->calprops->acl); ++i) {
    auto* ace = static_cast<CALDB_ACE*>(array_elementat(page()->calprops->acl, i));
    // The entry owns its rights text, so the old one is freed and the new one has to be a heap
    // copy.
    free(ace->rights);
    ace->rights = strdup("r");
  }
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, page()->calprops, 0));
  CALDB_CALPROPS* stored = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "bob:project", &stored));
  // 0 means that access is granted, hence the opposite check for carol, who has no entry.
  EXPECT_EQ(acl_checkaccess_command(stored, "alice", nullptr, 18, 0), 0);
  EXPECT_NE(acl_checkaccess_command(stored, "carol", nullptr, 18, 0), 0);
  caldb_FreeCalProps(&stored);
}
