// Calendars and their properties against the real store and a private slapd (the
// sample directory's alice and bob): creation rules and the default access list, the
// "login:" rule of filled records, property arguments, linking, searching, deletion,
// and the import's writer.
#include <gtest/gtest.h>

#include <string>

#include "ac.h"
#include "ac_calendar.h"
#include "ac_calprops.h"
#include "ac_fetch.h"
#include "calib.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

// Gives each entry as text in list order, so a comparison with an expected vector checks the order
// of the entries as well as their content. An entry that yields no text becomes "" and shows up as
// a mismatch.
std::vector<std::string> AclTexts(const array_t* acl) {
  std::vector<std::string> v;
  for (unsigned i = 0; i < array_count(acl); i++) {
    char* t = nullptr;
    acl_ACE_to_string(static_cast<const CALDB_ACE*>(array_elementat(acl, i)), &t);
    v.push_back(t != nullptr ? t : "");
    free(t);
  }
  return v;
}

// Drops the read's code: callers tell a calendar that is not stored by the null result, and free
// any record they get with caldb_FreeCalProps.
CALDB_CALPROPS* Read(const char* id) {
  CALDB_CALPROPS* c = nullptr;
  caldb_ReadCalProps(nullptr, id, &c);
  return c;
}

class Calendars : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ac_init(); }
  // Runs before each test, so a test that sets one of these to "no", as CreateRules and Delete do,
  // does not change what the next one starts with.
  void SetUp() override {
    Config().Set("service.wcap.allowcreatecalendars", "yes")
        .Set("service.wcap.allowdeletecalendars", "yes");
  }
  // Takes the pointer by value, so the caller's variable keeps the old address; it must not be
  // read again until a later call has stored a new record in it.
  void Free(ac_err* e) { ac_err_free(&e); }
};

// The sample directory holds two entries of uid "alice" (one per domain); directory
// updates are made for bob.
TEST_F(Calendars, CreateGivesTheDefaultAcl) {
  // Despite the variable's name the session is bob's, which is why the new id begins with "bob:".
  Session alice = NewSession("bob");
  char* id = nullptr;
  ac_err* e = nullptr;
  EXPECT_EQ(0, ac_createcalendar("work", alice.get(), nullptr, "CreateCalendar", 0, &id, &e));
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ("bob:work", id);
  ASSERT_NE(e, nullptr);
  // The record carries the name as it was passed, not the full id that comes back in id.
  EXPECT_STREQ("work", e->calid);
  Free(e);
  CALDB_CALPROPS* c = Read(id);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ("bob", c->primaryowner);
  // These are the entries of BuiltInAcl in their order: components and calprops both 1 print as
  // "a", components alone as "c", so {1, 0, "@@o", "wd"} becomes "@@o^c^wd^g".
  EXPECT_EQ((std::vector<std::string>{"@@o^a^r^g", "@@o^c^wd^g", "@^a^sf^g"}), AclTexts(c->acl));
  caldb_FreeCalProps(&c);
  free(id);
  // The next call is refused and need not set id; without the reset the second free could release
  // the first string again.
  id = nullptr;
  // Created again: 25, and the calendar is left as it was.
  EXPECT_EQ(25, ac_createcalendar("work", alice.get(), nullptr, "CreateCalendar", 0, &id, &e));
  Free(e);
  free(id);
}

TEST_F(Calendars, CreateRules) {
  Session alice = NewSession("bob");
  Session anon = NewSession("anonymous");
  struct Row {
    const char* name;
    ac_store* store;
    const char* calname;
    const char* allow;
    int code;
    const char* id;
  };
  // Cleaning drops the space of "my cal", giving "mycal", while "(){}" has nothing left and
  // answers 30. A missing name answers 10, the same code as creation being switched off.
  const Row rows[] = {
      {"anonymous", anon.get(), "x", "yes", 28, nullptr},
      {"not allowed", alice.get(), "x2", "no", 10, nullptr},
      {"no usable character", alice.get(), "(){}", "yes", 30, nullptr},
      {"cleaned name", alice.get(), "my cal", "yes", 0, "bob:mycal"},
      {"no name", alice.get(), nullptr, "yes", 10, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set for every row, since the "no" of one row would otherwise still hold for the rows after
    // it.
    Config().Set("service.wcap.allowcreatecalendars", row.allow);
    char* id = nullptr;
    ac_err* e = nullptr;
    LogCapture log;
    EXPECT_EQ(row.code, ac_createcalendar(row.calname, row.store, nullptr, "CreateCalendar", 0,
                                          &id, &e));
    if (row.id != nullptr) {
      EXPECT_STREQ(row.id, id);
      EXPECT_NE(std::string::npos, log.Text().find("Truncated argument \"my cal\""));
    }
    free(id);
    Free(e);
  }
}

TEST_F(Calendars, FilledRecordMustNameTheCallersCalendar) {
  Session alice = NewSession("alice");
  struct Row {
    const char* id;
    int code;
  };
  // "carol" has no colon at all, and "alicex:work" shows that beginning with the login is not
  // enough: the colon must follow it directly.
  const Row rows[] = {{"carol:work", 28}, {"carol", 28}, {"alicex:work", 28}, {"alice:filled", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    CALDB_CALPROPS* c = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, row.id, &c));
    // The owner is the caller in every row, so only the id can make the difference between 28 and
    // 0.
    c->primaryowner = strdup("alice");
    ac_err* e = nullptr;
    EXPECT_EQ(row.code, ac_set_calprops_no_argv(c, alice.get(), 0, &e));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(row.code, e->error);
    Free(e);
    caldb_FreeCalProps(&c);
    CALDB_CALPROPS* stored = Read(row.id);
    // The store must agree with the code: a refused record leaves nothing behind, an accepted one
    // can be read back.
    EXPECT_EQ(row.code == 0, stored != nullptr);
    if (stored != nullptr) caldb_FreeCalProps(&stored);
  }
}

TEST_F(Calendars, SetCalProps) {
  // The primary owner is bob although the id begins with "alice:". Below, the session called alice
  // is bob's and the one called bob is carol's.
  MakeCalendar("alice:props", "bob", "@@o^a^rwd^g");
  Session alice = NewSession("bob");
  Session bob = NewSession("carol");
  ac_err* e = nullptr;
  // carol is named twice and must be stored once, hence the count of 2 below.
  char owners[] = "owners=carol;dave;carol";
  char acl[] = "acl=@^a^r^g";
  char name[] = "name=Props";
  char* good[] = {owners, acl, name, nullptr};
  // The 3 is the caller's order number, which comes back in the error record.
  EXPECT_EQ(0, ac_set_calprops(good, "alice:props", alice.get(), 3, &e));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(3, e->order);
  Free(e);
  CALDB_CALPROPS* c = Read("alice:props");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ("Props", c->name);
  EXPECT_EQ(2u, array_count(c->owners));
  EXPECT_EQ((std::vector<std::string>{"@^a^r^g"}), AclTexts(c->acl));
  caldb_FreeCalProps(&c);

  char bad_read[] = "read=2";
  char owners2[] = "owners=";
  // The valid "owners=" stands before the bad value, so an implementation that wrote each argument
  // as it went would already have emptied the list.
  char* bad[] = {owners2, bad_read, nullptr};
  EXPECT_EQ(8, ac_set_calprops(bad, "alice:props", alice.get(), 0, &e));
  Free(e);
  c = Read("alice:props");
  EXPECT_EQ(2u, array_count(c->owners)) << "nothing is written after a bad value";
  caldb_FreeCalProps(&c);

  char empty_owners[] = "owners=";
  char write1[] = "write=1";
  char* clear[] = {empty_owners, write1, nullptr};
  // The access list now grants everyone reading alone, yet the primary owner may still change the
  // properties. "write=1" is accepted with 0 but has no effect.
  EXPECT_EQ(0, ac_set_calprops(clear, "alice:props", alice.get(), 0, &e));
  Free(e);
  c = Read("alice:props");
  EXPECT_EQ(0u, array_count(c->owners));
  EXPECT_EQ(0u, CALDB_CALPROPS_WRITEACCESS(c->access)) << "public writing is not allowed";
  caldb_FreeCalProps(&c);

  // carol was an owner after the first change, but the clearing call has removed her, so she is
  // refused here.
  EXPECT_EQ(28, ac_set_calprops(good, "alice:props", bob.get(), 0, &e));
  Free(e);
  EXPECT_EQ(29, ac_set_calprops(good, "alice:nosuch", alice.get(), 0, &e));
  Free(e);
}

// Properties read by two requests at once and changed by each: both changes stay. A
// change of a calendar deleted since its properties were read answers 29 and does not
// bring the calendar back.
TEST_F(Calendars, SetCalPropsOfARecordReadBeforeAnotherChangeOrADelete) {
  MakeCalendar("alice:twice", "bob", "@@o^a^rwd^g");
  CALDB_CALPROPS* first = Read("alice:twice");
  CALDB_CALPROPS* second = Read("alice:twice");
  ASSERT_TRUE(first != nullptr && second != nullptr);
  char name[] = "name=Named";
  char* by_first[] = {name, nullptr};
  char desc[] = "desc=Described";
  char* by_second[] = {desc, nullptr};
  EXPECT_EQ(0, ac_modify_calprops(first, by_first, "bob", "alice:twice", "SetCalProps"));
  // The second record still holds the name from before the first change; storing it whole would
  // undo "Named".
  EXPECT_EQ(0, ac_modify_calprops(second, by_second, "bob", "alice:twice", "SetCalProps"));
  caldb_FreeCalProps(&first);
  caldb_FreeCalProps(&second);
  CALDB_CALPROPS* c = Read("alice:twice");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ("Named", c->name) << "the first request's change is lost";
  EXPECT_STREQ("Described", c->description);
  caldb_FreeCalProps(&c);

  // This copy outlives the stored record, so the change below starts from properties that no
  // longer exist in the store.
  CALDB_CALPROPS* held = Read("alice:twice");
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(0, caldb_DeleteCalProps(nullptr, "alice:twice"));
  EXPECT_EQ(29, ac_modify_calprops(held, by_first, "bob", "alice:twice", "SetCalProps"));
  caldb_FreeCalProps(&held);
  EXPECT_EQ(nullptr, Read("alice:twice")) << "the deleted calendar came back";
}

TEST_F(Calendars, DefaultAclFromConfiguration) {
  array_t* list = nullptr;
  EXPECT_EQ(0, ac_getDefaultACL(&list, "alice"));
  // The count is that of the built-in list, which applies when no preference or setting gives a
  // text.
  EXPECT_EQ(3u, array_count(list));
  acl_misc_FreeACEList(&list);
}

TEST_F(Calendars, LinkNeedsReadOnTheSource) {
  MakeCalendar("alice:src", "alice", "@@o^a^rwd^g");
  MakeCalendar("bob:dst", "bob", "@@o^a^rwd^g");
  StoreEvent("alice:src", "linked-1", kT0, kT0 + kHour);
  Session bob = NewSession("bob");
  char uid[] = "linked-1";
  char rid[] = "";
  char* uids[] = {uid};
  char* rids[] = {rid};
  ac_err* e = nullptr;
  // The source grants rights to its owners only and bob is not one; he owns the destination, so
  // the 28 comes from the source.
  EXPECT_EQ(28, ac_addlink("alice:src", "bob:dst", uids, 1, rids, 1, bob.get(), &e));
  Free(e);
  // The uid count is 0 against one recurrence id, and this answers 12 rather than the 28 for
  // missing rights.
  EXPECT_EQ(12, ac_addlink("alice:src", "bob:dst", uids, 0, rids, 1, bob.get(), &e));
  Free(e);

  // The import's writer: a link needs the importing user's read right on its source.
  CALDB_CALPROPS* dst = Read("bob:dst");
  CALDB_VEVENT* link = caldb_NewEvent();
  link->comp.uid = strdup("linked-1");
  // The flag marks the component as a link, and store_str5 names the calendar it points to.
  link->comp.flags.link = 1;
  link->comp.store_str5 = strdup("alice:src");
  EXPECT_EQ(28, ac_WriteOrLinkComponent(dst, &link->comp, "import", 1, "test", "bob"));
  caldb_FreeEvent(&link);
  caldb_FreeCalProps(&dst);
}

TEST_F(Calendars, ImportedReplyIsScheduledForTheCaller) {
  MakeCalendar("bob:inbox", "bob", "@@o^a^rwd^g");
  CALDB_CALPROPS* dst = Read("bob:inbox");
  CALDB_VEVENT* reply = caldb_NewEvent();
  reply->comp.uid = strdup("reply-1");
  reply->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_PENDING);
  // The component names a calendar that is not the caller's; the login passed to the writer is
  // bob.
  reply->comp.calid = strdup("mallory");
  // The write goes to the reply method object, whose refusal of a PENDING reply is
  // returned.
  EXPECT_EQ(-5010, ac_WriteOrLinkComponent(dst, &reply->comp, "import", 0, "test", "bob"));
  // Without a login the answer is 28 instead of the method object's code.
  EXPECT_EQ(28, ac_WriteOrLinkComponent(dst, &reply->comp, "import", 0, "test", nullptr));
  caldb_FreeEvent(&reply);
  caldb_FreeCalProps(&dst);
}

TEST_F(Calendars, SearchFiltersByRights) {
  MakeCalendar("alice:seek-open", "alice", "@^a^r^g");
  MakeCalendar("alice:seek-closed", "alice", "@@o^a^rwd^g");
  Session bob = NewSession("bob");
  Fetched f;
  EXPECT_EQ(0, ac_search_calprops("seek", 1, 0, 10, bob.get(), &f.container, &f.errors));
  // Both ids match "seek", but the closed calendar is left out silently: codes() holds a single 0
  // and no refusal for it.
  EXPECT_EQ((std::vector<std::string>{"alice:seek-open"}), f.calids());
  EXPECT_EQ((std::vector<int>{0}), f.codes());
  Fetched none;
  // Only the 10 has become 0: the search still succeeds, with neither calendars nor error records.
  EXPECT_EQ(0, ac_search_calprops("seek", 1, 0, 0, bob.get(), &none.container, &none.errors));
  EXPECT_EQ(0u, none.calids().size());
  EXPECT_EQ(0u, array_count(none.errors));
}

TEST_F(Calendars, DirectorySearchValueIsEscaped) {
  array_t* ids = nullptr;
  // The result here is 1 for a match and 0 for none, unlike the ac_ calls, where 0 means success.
  EXPECT_EQ(1, ldap_SearchCalProps("Alice", "alice", 2, 0, nullptr, &ids));
  ASSERT_GE(array_count(ids), 1u);
  strarray_free_and_destroy(&ids);
  // Filter syntax in the value finds nothing instead of widening the filter.
  EXPECT_EQ(0, ldap_SearchCalProps("*)(uid=*", "alice", 2, 0, nullptr, &ids));
  EXPECT_EQ(nullptr, ids);
}

TEST_F(Calendars, Delete) {
  Session alice = NewSession("bob");
  Session bob = NewSession("carol");
  char* id = nullptr;
  ac_err* e = nullptr;
  ASSERT_EQ(0, ac_createcalendar("gone", alice.get(), nullptr, "CreateCalendar", 0, &id, &e));
  Free(e);
  // The refusals come first because they must leave the calendar in place for the successful
  // deletion below.
  EXPECT_EQ(28, ac_deletecalendar(id, bob.get(), &e, nullptr));
  Free(e);
  Config().Set("service.wcap.allowdeletecalendars", "no");
  // bob has the right to delete, so 11 comes from the setting alone.
  EXPECT_EQ(11, ac_deletecalendar(id, alice.get(), &e, nullptr));
  Free(e);
  Config().Set("service.wcap.allowdeletecalendars", "yes");
  EXPECT_EQ(0, ac_deletecalendar(id, alice.get(), &e, nullptr));
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ("bob:gone", e->calid);
  Free(e);
  CALDB_CALPROPS* c = Read(id);
  EXPECT_EQ(nullptr, c);
  // Asks the directory itself, since deletion must also take the id out of the owner's
  // ovkCalendarOwned values, not just remove the stored record.
  std::string owned = Env::current()->slapd().Search("uid=bob,ou=People,o=orvalen",
                                                     "(objectClass=*)", "base",
                                                     "ovkCalendarOwned");
  EXPECT_EQ(std::string::npos, owned.find("bob:gone"));
  free(id);
}

}  // namespace
