// Scheduling writes and deletions by id: state conversion of components being
// deleted, outside attendees dropped, and deletions that report the scheduling
// engine's set-up failure instead of success while its method objects are not started
// (this binary never runs ac_init).
#include <gtest/gtest.h>

#include "ac_gse.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(false));

// The delivery status starts as sent, so that a test can see it being reset. A null calid marks an
// outside attendee.
CALDB_ATTENDEE* Attendee(const char* address, const char* calid) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup(address);
  if (calid != nullptr) a->calid = strdup(calid);
  a->delivery = CALDB_DELIVERY_SENT_SUCCEEDED;
  return a;
}

// Makes a meeting with either no attendees or exactly two: one outside without a calendar, and bob
// with one. The event owns both.
CALDB_VEVENT* Meeting(const char* calid, const char* organizer, bool attendees) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("m");
  e->comp.calid = strdup(calid);
  e->comp.organizer = caldb_NewOrganizer();
  e->comp.organizer->caladdress = strdup(organizer);
  if (attendees) {
    e->comp.attendees = array_new();
    array_append(e->comp.attendees, Attendee("mailto:out@example.com", nullptr));
    array_append(e->comp.attendees, Attendee("MAILTO:in@orvalen.test", "bob"));
  }
  return e;
}

// The calendar a copy lies in decides its new state. In the organizer's calendar it becomes a
// cancellation, 0x00080001 with attendees and 0x00080002 without; in bob's it becomes a reply,
// 0x00040080, if there are attendees.
TEST(GseStates, DeletedCopies) {
  struct Row {
    const char* name;
    const char* calid;
    bool attendees;
    uint32_t state;
  };
  const Row rows[] = {
      {"organizer with attendees", "alice", true, 0x00080001},
      {"organizer without attendees", "alice", false, 0x00080002},
      {"attendee copy", "bob", true, 0x00040080},
      {"other copy without attendees", "bob", false, 0x00080002},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The organizer is written in capitals while the calendar id is "alice", so the first two rows
    // also need a comparison that ignores case.
    CALDB_VEVENT* e = Meeting(row.calid, "ALICE", row.attendees);
    array_t* list = array_new();
    array_append(list, e);
    // The second argument, 7, becomes the sequence of the listed component.
    ac_UpdateComponentListStateToCancelOrReplyDeleted(list, 7, nullptr, 1, 0);
    EXPECT_EQ(row.state, e->comp.state);
    EXPECT_EQ(7u, e->comp.sequence);
    if (row.attendees) {
      // Two attendees went in and one is left. The one without a calendar id is removed, and bob's
      // delivery status goes back to not sent.
      ASSERT_EQ(1u, array_count(e->comp.attendees)) << "the outside attendee is dropped";
      auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, 0));
      EXPECT_STREQ("bob", a->calid);
      EXPECT_EQ(CALDB_DELIVERY_NOT_SENT, a->delivery);
    }
    caldb_FreeList(&list, CALDB_COMP_EVENT);
  }
}

// The engine was never started here, so a deletion has to end in -5008 from both entry points.
// Reporting success would hide that the event is still stored.
TEST(GseDeletion, EngineFailureIsReturned) {
  MakeCalendar("g-cal", "alice", "@@o^a^rwd^g");
  StoreEvent("g-cal", "g-1", kT0, kT0 + kHour);
  Session alice = NewSession("alice");
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "g-cal", &c));
  int count = -1;
  EXPECT_EQ(-5008, ac_DeleteCompsInternalByComponentIDHelperGSE(alice.get(), c, "g-1", nullptr, 1,
                                                                &count, 0, 0, 0, nullptr, 0,
                                                                "test", 0));
  // The count is 1 although nothing was deleted: it gives the components found, so it does not
  // prove a deletion.
  EXPECT_EQ(1, count);
  EXPECT_EQ(-5008, ac_DeleteCompsByComponentIDHelperGSE(alice.get(), c, "g-1", nullptr, 1, &count,
                                                        0, 0, 0, nullptr, 0, "test", 0));
  // Nothing was deleted: the event is still there.
  CALDB_VEVENT* e = nullptr;
  EXPECT_EQ(0, caldb_ReadEvent(nullptr, c, "g-1", 0, 0, &e));
  caldb_FreeEvent(&e);
  // A uid that is not there: the reader's not-found code, nothing written.
  EXPECT_EQ(10000, ac_DeleteCompsInternalByComponentIDHelperGSE(alice.get(), c, "nope", nullptr,
                                                                4, &count, 0, 0, 0, nullptr, 0,
                                                                "test", 0));
  // Checks that the count was reset, since it still held 1 from the calls before.
  EXPECT_EQ(0, count);
  caldb_FreeCalProps(&c);
}

TEST(GseWrites, DirectWritesAndEmptyLists) {
  MakeCalendar("g-direct", "alice", "@@o^a^rwd^g");
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "g-direct", &c));
  // A null list leaves the result so far alone: 5 in, 5 out.
  EXPECT_EQ(5, ac_WriteComponentsToDBandGSE(5, nullptr, "alice", c, 0, nullptr, nullptr, 1, "s"));
  CALDB_VEVENT* e = Meeting("g-direct", "alice", false);
  e->comp.start = kT0;
  e->end = kT0 + kHour;
  array_t* list = array_new();
  array_append(list, e);
  // With the flag before the source text set to 1 the components go directly to the store, which
  // works without the engine and keeps the 3.
  EXPECT_EQ(3, ac_WriteComponentsToDBandGSE(3, list, "alice", c, 0, nullptr, nullptr, 1, "s"));
  // The same list with that flag at 0 needs the engine, and its set-up failure replaces the 0
  // passed in.
  EXPECT_EQ(-5008, ac_WriteComponentsToDBandGSE(0, list, "alice", c, 0, nullptr, nullptr, 0, "s"));
  // With no components there is nothing to start the engine for, so the helper succeeds even here.
  EXPECT_EQ(0, ac_writeGSEHelper(nullptr, "alice", c, 0, nullptr, nullptr, "s"));
  caldb_FreeList(&list, CALDB_COMP_EVENT);
  caldb_FreeCalProps(&c);
}

}  // namespace
