// The access-checked fetch against the real store and a private slapd: per-calendar
// error lists, refused calendars listed by id, by-UID fetches, free/busy and the busy
// fallback, mailto calendar ids, and the codes of refused checks.
#include <gtest/gtest.h>

#include "ac.h"
#include "ac_fetch.h"
#include "compcmp.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

// The fixture keeps three calendars owned by alice, one event in each, which differ in the access
// string they were made with. Most checks ask as bob, so the access string alone decides whether
// he gets the events, busy blocks or a refusal.
class Fetch : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share these calendars and must not change them. A test
  // that needs other data makes a calendar of its own.
  static void SetUpTestSuite() {
    ac_init();
    MakeCalendar("f-open", "alice", "@^a^rf^g");
    MakeCalendar("f-closed", "alice", "@@o^a^rwd^g");
    MakeCalendar("f-fbonly", "alice", "@^c^f^g;@^p^r^g");
    StoreEvent("f-open", "open-1", kT0, kT0 + kHour);
    StoreEvent("f-closed", "closed-1", kT0, kT0 + kHour);
    // This event starts two hours after the events of the other calendars, so a busy block at kT0
    // + 2 * kHour can only have come from here.
    StoreEvent("f-fbonly", "fb-1", kT0 + 2 * kHour, kT0 + 3 * kHour);
  }
  // The window spans 48 hours in UTC and has to contain kT0 and the hours after it that the tests
  // use. An event outside it would be missing for a reason that has nothing to do with rights.
  static constexpr const char* kStart = "20231114T000000Z";
  static constexpr const char* kEnd = "20231116T000000Z";
};

// The refused calendar comes last and the call returns 13, although the first calendar's event is
// delivered. The per-calendar truth is in the error list: 0 for f-open, 28 for f-closed, in the
// order of the ids.
TEST_F(Fetch, SecondCalendarRefused) {
  Session bob = NewSession("bob");
  Ids ids{"f-open", "f-closed"};
  Fetched f;
  EXPECT_EQ(13, ac_fetchcomponents(kStart, kEnd, AC_DEFAULT_COMPSTATE, nullptr, 0, nullptr,
                                   ids.get(), bob.get(), 0, 0, &f.container, &f.errors, 0, 1, 0, 0,
                                   nullptr, 0));
  EXPECT_EQ((std::vector<int>{0, 28}), f.codes());
  EXPECT_EQ((std::vector<std::string>{"f-open", "f-closed"}), f.calids());
  // Stops the test here on an empty result, because the next line reads element 0.
  ASSERT_EQ(1u, f.events());
  EXPECT_STREQ("open-1", f.event(0)->comp.uid);
}

// The same two calendars in the opposite order: the call now returns 0 while the list still
// carries the 28. A caller that looks only at the return value would miss the refusal.
TEST_F(Fetch, FirstCalendarRefused) {
  Session bob = NewSession("bob");
  Ids ids{"f-closed", "f-open"};
  Fetched f;
  EXPECT_EQ(0, ac_fetchcomponents(kStart, kEnd, AC_DEFAULT_COMPSTATE, nullptr, 0, nullptr,
                                  ids.get(), bob.get(), 0, 0, &f.container, &f.errors, 0, 1, 0, 0,
                                  nullptr, 0));
  EXPECT_EQ((std::vector<int>{28, 0}), f.codes());
}

// A calendar that does not exist is always listed as 29 here, but the return value depends on the
// command: 13 for a range, 20 for properties, 0 for no query and 39 for free/busy.
TEST_F(Fetch, MissingCalendarAndResultsByCommand) {
  Session bob = NewSession("bob");
  struct Row {
    const char* name;
    int cmd;
    int result;
  };
  const Row rows[] = {{"range", 0, 13}, {"calendar properties", 5, 20}, {"no query", 4, 0},
                      {"free/busy", 7, 39}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Ids and results are new for each row, so the lists compared below hold one call's entries
    // and nothing from the row before.
    Ids ids{"f-nosuch"};
    Fetched f;
    EXPECT_EQ(row.result, ac_fetchcomponents(kStart, kEnd, AC_DEFAULT_COMPSTATE, nullptr, 0,
                                             nullptr, ids.get(), bob.get(), 0, 0, &f.container,
                                             &f.errors, row.cmd, 1, 0, 0, nullptr, 0));
    EXPECT_EQ((std::vector<int>{29}), f.codes());
    EXPECT_EQ((std::vector<std::string>{"f-nosuch"}), f.calids());
  }
}

// An unknown uid is an error both as the return value and in the calendar's list entry, 59 each
// time. The second half fetches a stored uid from the same calendar to show that the 59 came from
// the uid and not from the rights.
TEST_F(Fetch, AbsentUidWithEveryInstance) {
  Session alice = NewSession("alice");
  Fetched f;
  EXPECT_EQ(59, ac_fetchcomponents_by_id("no-such-uid", nullptr, 4, AC_DEFAULT_COMPSTATE, nullptr,
                                         "f-open", alice.get(), 1, 0, &f.container, &f.errors, 0));
  EXPECT_EQ((std::vector<int>{59}), f.codes());
  Fetched g;
  EXPECT_EQ(0, ac_fetchcomponents_by_id("open-1", nullptr, 1, AC_DEFAULT_COMPSTATE, nullptr,
                                        "f-open", alice.get(), 1, 0, &g.container, &g.errors, 0));
  ASSERT_EQ(1u, g.events());
  EXPECT_STREQ("open-1", g.event(0)->comp.uid);
}

// A cancelled event takes no time: the busy fallback gives no block for it.
TEST_F(Fetch, BusyFallbackLeavesACancelledEventFree) {
  // Has the same access string as f-fbonly but is a separate calendar, so the single block
  // expected of f-fbonly elsewhere does not depend on this test.
  MakeCalendar("f-fbcancel", "alice", "@^c^f^g;@^p^r^g");
  StoreEvent("f-fbcancel", "fbc-meeting", kT0 + 2 * kHour, kT0 + 3 * kHour);
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "f-fbcancel", &c));
  // The event is built by hand because it needs a status, and StoreEvent is given only a uid and
  // two times.
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("fbc-called-off");
  e->comp.start = kT0 + 5 * kHour;
  e->end = kT0 + 6 * kHour;
  // The state word says published and completed, so the status on the next line is the only thing
  // that marks the event as cancelled.
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  e->comp.flags.status = CAL_STATUS_CANCELLED;
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&c);

  Session bob = NewSession("bob");
  Ids ids{"f-fbcancel"};
  Fetched f;
  // Command 12 is the range fetch with the busy fallback. Both events lie in the window, at two
  // and five hours after kT0, so a count of one means that one of them was left out.
  EXPECT_EQ(0, ac_fetchcomponents(kStart, kEnd, AC_DEFAULT_COMPSTATE, nullptr, 0, nullptr,
                                  ids.get(), bob.get(), 0, 0, &f.container, &f.errors, 12, 1, 0,
                                  0, nullptr, 0));
  ASSERT_EQ(1u, f.events());
  EXPECT_EQ(CALDB_COMP_BUSY, f.event(0)->comp.type);
  // The start tells which event gave the block: two hours after kT0 is the meeting, five hours
  // would be the cancelled one.
  EXPECT_EQ(kT0 + 2 * kHour, f.event(0)->comp.start);
}

// Three commands against one calendar on which bob may see free/busy but not events. Command 12
// turns the event into a busy block, command 0 is refused with 13, and command 7 fills the
// free/busy list.
TEST_F(Fetch, FreeBusyOnlyRightsGiveBusyBlocks) {
  Session bob = NewSession("bob");
  {
    SCOPED_TRACE("range with the busy fallback");
    Ids ids{"f-fbonly"};
    Fetched f;
    EXPECT_EQ(0, ac_fetchcomponents(kStart, kEnd, AC_DEFAULT_COMPSTATE, nullptr, 0, nullptr,
                                    ids.get(), bob.get(), 0, 0, &f.container, &f.errors, 12, 1, 0,
                                    0, nullptr, 0));
    EXPECT_EQ((std::vector<int>{0}), f.codes());
    ASSERT_EQ(1u, f.events());
    EXPECT_EQ(CALDB_COMP_BUSY, f.event(0)->comp.type);
  }
  {
    SCOPED_TRACE("plain range is refused");
    Ids ids{"f-fbonly"};
    Fetched f;
    EXPECT_EQ(13, ac_fetchcomponents(kStart, kEnd, AC_DEFAULT_COMPSTATE, nullptr, 0, nullptr,
                                     ids.get(), bob.get(), 0, 0, &f.container, &f.errors, 0, 1, 0,
                                     0, nullptr, 0));
    // A refused range must also leave the container without events, since a code alone would not
    // show that nothing was handed out.
    EXPECT_EQ(0u, f.events());
  }
  {
    SCOPED_TRACE("free/busy");
    Ids ids{"f-fbonly"};
    Fetched f;
    EXPECT_EQ(0, ac_fetchcomponents(kStart, kEnd, AC_DEFAULT_COMPSTATE, nullptr, 0, nullptr,
                                    ids.get(), bob.get(), 0, 0, &f.container, &f.errors, 7, 1, 0,
                                    0, nullptr, 0));
    EXPECT_EQ((std::vector<int>{0}), f.codes());
    // Free/busy answers go into the container's freebusy array, one element for the calendar, and
    // the events array stays empty.
    EXPECT_EQ(0u, f.events());
    ASSERT_EQ(1u, array_count(f.container->freebusy));
    auto* vfb = static_cast<cal_vfreebusy*>(array_elementat(f.container->freebusy, 0));
    // Without this flag the loop would pass on a list that holds only free periods, because the
    // time checks run for other periods alone.
    bool busy = false;
    for (unsigned i = 0; i < array_count(vfb->fblist); i++) {
      auto* p = static_cast<cal_fb*>(array_elementat(vfb->fblist, i));
      if (p->type != CAL_FB_FREE) {
        busy = true;
        EXPECT_EQ(kT0 + 2 * kHour, p->start);
        EXPECT_EQ(kT0 + 3 * kHour, p->end);
      }
    }
    EXPECT_TRUE(busy);
  }
}

// The call fails with 39 and lists 39 for both calendars, yet the container still gets one
// free/busy element for each of them. A caller must therefore not take filled elements for
// success.
TEST_F(Fetch, FreeBusyWithoutEnd) {
  Session bob = NewSession("bob");
  Ids ids{"f-fbonly", "f-open"};
  Fetched f;
  EXPECT_EQ(39, ac_get_freebusy(nullptr, ids.get(), bob.get(), 0, &f.container, &f.errors));
  EXPECT_EQ((std::vector<int>{39, 39}), f.codes());
  EXPECT_EQ(2u, array_count(f.container->freebusy));
}

TEST_F(Fetch, MailtoCalendarIdIsConverted) {
  MakeCalendar("alice", "alice", "@^a^r^g");
  Session bob = NewSession("bob");
  Ids ids{"mailto:alice@orvalen.test", "f-open"};
  Fetched f;
  EXPECT_EQ(0, ac_get_calprops(nullptr, ids.get(), bob.get(), 0, &f.container, &f.errors, 0, 0));
  EXPECT_EQ((std::vector<int>{0, 0}), f.codes());
  EXPECT_EQ("alice", ids.at(0));
  ASSERT_EQ(2u, array_count(f.container->calprops));
  auto* first = static_cast<CALDB_CALPROPS*>(array_elementat(f.container->calprops, 0));
  auto* second = static_cast<CALDB_CALPROPS*>(array_elementat(f.container->calprops, 1));
  // The address asked for is kept on the properties without its "mailto:" prefix, so an answer can
  // be matched to the request. The calendar named by a plain id has none.
  EXPECT_STREQ("alice@orvalen.test", first->mem_str1);
  EXPECT_EQ(nullptr, second->mem_str1);

  // An address that leads to no calendar is listed as 29, the same code as a calendar id that does
  // not exist.
  Ids none{"mailto:nobody@orvalen.test"};
  Fetched g;
  ac_get_calprops(nullptr, none.get(), bob.get(), 0, &g.container, &g.errors, 0, 0);
  EXPECT_EQ((std::vector<int>{29}), g.codes());
}

// With no id list and the last argument 1, the calendar comes from the session, which is opened on
// "anonymous". The list entry shows which calendar was used.
TEST_F(Fetch, SessionCalendarWithoutIds) {
  Session anon = NewSession("anonymous", "anonymous");
  Fetched f;
  ac_get_calprops(nullptr, nullptr, anon.get(), 0, &f.container, &f.errors, 0, 1);
  EXPECT_EQ((std::vector<std::string>{"anonymous"}), f.calids());
}

// The function logs a check result and returns the code to report. 53 becomes 29 and 99 becomes
// 28, while 0, 11005, 34 and 28 come back unchanged.
TEST(CheckState, CodesAndLines) {
  struct Row {
    int result;
    int code;
    const char* line;
  };
  const Row rows[] = {{0, 0, nullptr},
                      {11005, 11005, nullptr},
                      {53, 29, "ac: op: Calendar \"cal\" not found in db."},
                      {34, 34, "since calendar was disabled."},
                      {28, 28, "ac: op: User \"bob\" denied access on fetching from calendar \"cal\"."},
                      {99, 28, "denied access"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.result);
    // One capture per row, so text logged for an earlier row cannot satisfy the search for this
    // one.
    LogCapture log;
    EXPECT_EQ(row.code, ac_log_checkaccess_state(row.result, "op", "bob", "cal"));
    // A row without a line expects silence, which is checked by the absence of the "ac: op"
    // prefix.
    if (row.line == nullptr)
      EXPECT_EQ(std::string::npos, log.Text().find("ac: op"));
    else
      EXPECT_NE(std::string::npos, log.Text().find(row.line)) << log.Text();
  }
  // Operation and user may be null: the log line then names them "<unknown>".
  LogCapture log;
  ac_log_checkaccess_state(28, nullptr, nullptr, nullptr);
  EXPECT_NE(std::string::npos, log.Text().find("ac: <unknown>: User \"<unknown>\""));
}

TEST(Owners, LetterCaseDoesNotCount) {
  CALDB_CALPROPS p;
  // The record is a local variable that is not made by the store's functions, so it is cleared
  // first and unset members read as null or zero.
  memset(&p, 0, sizeof p);
  // Points at a literal, which is fine only because the record is never freed as a whole. The
  // owners list below is the one part released.
  p.primaryowner = const_cast<char*>("Alice");
  p.owners = strarray_new();
  strarray_append(p.owners, "carol");
  strarray_append(p.owners, "BOB");
  EXPECT_EQ(1, ac_isPrimaryOwner("alice", &p));
  EXPECT_EQ(1, ac_isOwner("bob", &p));
  // The primary owner is not in the owners list, and ac_isOwner looks only at that list, so alice
  // gets 0. A caller that wants either kind of owner has to ask both functions.
  EXPECT_EQ(0, ac_isOwner("alice", &p));
  // Takes the list away from the record, so the last check covers a calendar without an owners
  // list.
  strarray_free_and_destroy(&p.owners);
  EXPECT_EQ(0, ac_isOwner("bob", &p));
}

}  // namespace
