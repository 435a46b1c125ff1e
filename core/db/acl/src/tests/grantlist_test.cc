// Opening calendars with access checks and the double-booking test, against the real
// store in a temporary home; remote-access and query failures through the fake store.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "calacl.h"
#include "compcmp.h"
#include "caldb.h"
#include "grantlist.h"
#include "permit_env.h"
#include "strarray.h"

namespace {

// All times are offsets from this fixed start, so results do not depend on the clock. The latest
// one, kT0 + 11 * kHour = 1700039600, still fits in an int32_t.
constexpr int32_t kT0 = 1700000000;
constexpr int32_t kHour = 3600;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new permittest::Env(false));

// A stored calendar "id" owned by "owner" with the given access entries.
void MakeCalendar(const char* id, const char* owner, const char* acl, bool no_overlap = false) {
  CALDB_CALPROPS* c = nullptr;
  // An ASSERT leaves only this helper, not the test or suite setup that called it.
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, id, &c));
  c->primaryowner = strdup(owner);
  // With a null acl the new calendar keeps the entries that caldb_NewCalProps gave it.
  if (acl != nullptr) acl_misc_reset_ACL(acl, &c->acl);
  if (no_overlap) c->access |= CALDB_CALPROPS_NOOVERLAP;
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
}

// Builds an event in memory only; nothing is stored until a test writes it. The caller owns the
// result and must free it or pass it to something that does, such as Check.
CALDB_VEVENT* Event(const char* uid, int32_t start, int32_t end, bool transparent = false) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid);
  e->comp.start = start;
  e->end = end;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  if (transparent) e->comp.flags2 |= CALDB_FLAGS2_TRANSP;
  return e;
}

CALDB_CALPROPS* Read(const char* id) {
  CALDB_CALPROPS* c = nullptr;
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_EQ(0, caldb_ReadCalProps(nullptr, id, &c));
  return c;
}

// The two calendars are made once for the suite and its tests only read them. They differ in their
// access entries: bob may read gl-alice but not gl-closed.
class OpenCalendar : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MakeCalendar("gl-alice", "alice", "@^a^r^g");
    MakeCalendar("gl-closed", "alice", "@^a^r^d");
  }
};

// Drives the three command-based openings through one table, with negative command values picking
// the store and delete variants.
TEST_F(OpenCalendar, CodesForEachVariant) {
  struct Row {
    const char* name;
    const char* calid;
    const char* login;
    int command;  // -1 store variant, -2 delete variant
    int expected;
  };
  const Row rows[] = {
      {"read granted to everybody", "gl-alice", "bob", 0, 0},
      {"write refused", "gl-alice", "bob", 1, ACL_ACCESS_DENIED},
      {"read refused", "gl-closed", "bob", 0, ACL_ACCESS_DENIED},
      {"owner may write", "gl-alice", "alice", 1, 0},
      {"missing calendar", "gl-nosuch", "bob", 0, ACL_ACCESS_NOCALPROPS},
      {"no calendar id", nullptr, "bob", 0, ACL_ACCESS_NOCALPROPS},
      {"store variant refused", "gl-alice", "bob", -1, ACL_ACCESS_DENIED},
      {"store variant for the owner", "gl-alice", "alice", -1, 0},
      {"delete variant refused", "gl-alice", "bob", -2, ACL_ACCESS_DENIED},
      {"delete variant missing calendar", "gl-nosuch", "alice", -2, ACL_ACCESS_NOCALPROPS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts as a non-null dummy, so the null check after a failure proves that the function
    // cleared it and did not merely leave it alone.
    CALDB_CALPROPS* out = reinterpret_cast<CALDB_CALPROPS*>(0x1);
    int rc;
    if (row.command == -1)
      rc = acl_openCalendar_and_checkaccess_store_method_command(nullptr, row.calid, row.login,
                                                                 nullptr, 2, 0, &out, 1);
    else if (row.command == -2)
      rc = acl_openCalendar_and_checkaccess_delete_method_command(nullptr, row.calid, row.login,
                                                                  nullptr, 0, &out);
    else
      rc = acl_openCalendar_and_checkaccess_command(nullptr, row.calid, row.login, nullptr,
                                                    row.command, 0, &out);
    EXPECT_EQ(row.expected, rc);
    if (rc == 0) {
      // ASSERT stops the test here, before the next line would read through a null pointer.
      ASSERT_NE(out, nullptr);
      EXPECT_STREQ(row.calid, out->calid);
      caldb_FreeCalProps(&out);
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
}

// The calendar exists and bob may read it, so the 52 can only come from the missing result
// pointer.
TEST_F(OpenCalendar, NoPlaceForTheResult) {
  EXPECT_EQ(52, acl_openCalendar_and_checkaccess(nullptr, "gl-alice", "bob", nullptr,
                                                 ACL_RIGHT_READ, 0, 0, nullptr));
}

TEST_F(OpenCalendar, MissingCalendarIsLogged) {
  // The capture has to exist before the call whose messages it is to collect.
  permittest::LogCapture log;
  CALDB_CALPROPS* out = nullptr;
  EXPECT_EQ(53, acl_openCalendar_and_checkaccess(nullptr, "gl-missing", "bob", nullptr,
                                                 ACL_RIGHT_READ, 0, 0, &out));
  // The part before the colon is filled in from an argument, so this checks the expanded message
  // and not just its format.
  EXPECT_NE(log.Text().find("acl: call to caldb_ReadCalProps() returned"), std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("for calid gl-missing."), std::string::npos);
}

// Both calendars have the same owner, access entries and one-hour meeting at kT0. They differ only
// in whether overlaps are refused, so a different answer for the same event comes from that flag.
class DoubleBooking : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MakeCalendar("gl-busy", "alice", "@@o^a^rwd^g", true);
    MakeCalendar("gl-free", "alice", "@@o^a^rwd^g", false);
    for (const char* id : {"gl-busy", "gl-free"}) {
      CALDB_CALPROPS* c = Read(id);
      CALDB_VEVENT* e = Event("meeting", kT0, kT0 + kHour);
      // The meeting goes straight into the store, without the double-booking test.
      ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0));
      caldb_FreeEvent(&e);
      caldb_FreeCalProps(&c);
    }
  }
  // The result of the test for one new event, and its conflicts.
  int Check(const char* calid, CALDB_VEVENT* e, int check, unsigned* conflicts,
            int32_t* first = nullptr) {
    // Check takes over e and frees it, so callers can pass a fresh Event and must not use it
    // afterwards.
    CALDB_CALPROPS* c = Read(calid);
    array_t* list = array_new();
    array_append(list, e);
    array_t* found = nullptr;
    int rc = acl_isDoubleBooked(c, list, check, &found);
    *conflicts = array_count(found);
    // Read before the array is deleted. Without a conflict *first keeps the caller's value.
    if (first != nullptr && *conflicts > 0)
      *first = static_cast<int32_t>(reinterpret_cast<intptr_t>(array_elementat(found, 0)));
    array_delete(found);
    // Deleting the list leaves the event alone, hence the separate caldb_FreeEvent.
    array_delete(list);
    caldb_FreeEvent(&e);
    caldb_FreeCalProps(&c);
    return rc;
  }
};

// Each new event lasts one hour. Starting at kT0 + 1800 it overlaps the second half of the stored
// meeting; starting at kT0 + 7200 it begins an hour after the meeting has ended.
TEST_F(DoubleBooking, Cases) {
  struct Row {
    const char* name;
    const char* calid;
    const char* uid;
    int32_t start;
    bool transparent;
    int check;
    int expected;
  };
  const Row rows[] = {
      {"overlap of another uid", "gl-busy", "other", kT0 + kHour / 2, false, 1, 1},
      {"its own old time", "gl-busy", "meeting", kT0 + kHour / 2, false, 1, 0},
      {"transparent never conflicts", "gl-busy", "other", kT0, true, 1, 0},
      {"no overlap", "gl-busy", "other", kT0 + 2 * kHour, false, 1, 0},
      {"check switched off", "gl-busy", "other", kT0, false, 0, 0},
      {"calendar allows double booking", "gl-free", "other", kT0, false, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // No row can yield 99, so a count that was never written would be noticed.
    unsigned n = 99;
    int32_t first = 0;
    EXPECT_EQ(row.expected,
              Check(row.calid, Event(row.uid, row.start, row.start + kHour, row.transparent),
                    row.check, &n, &first));
    EXPECT_EQ(row.expected ? 1u : 0u, n);
    if (row.expected) {
      // The time reported is the new event's start, kT0 + 1800, and not the stored meeting's kT0.
      EXPECT_EQ(row.start, first);
    }
  }
}

// Against the meeting from kT0 to kT0 + 3600, x1 covers -1800 to 1800 and x3 covers 900 to 1200,
// so both conflict. x2 starts five hours later and does not. The start times come back in list
// order, with x2 leaving no gap.
TEST_F(DoubleBooking, EveryConflictIsListed) {
  CALDB_CALPROPS* c = Read("gl-busy");
  array_t* list = array_new();
  array_append(list, Event("x1", kT0 - kHour / 2, kT0 + kHour / 2));
  array_append(list, Event("x2", kT0 + 5 * kHour, kT0 + 6 * kHour));
  array_append(list, Event("x3", kT0 + kHour / 4, kT0 + kHour / 3));
  array_t* found = nullptr;
  EXPECT_EQ(1, acl_isDoubleBooked(c, list, 1, &found));
  ASSERT_EQ(2u, array_count(found));
  EXPECT_EQ(kT0 - kHour / 2, static_cast<int32_t>(reinterpret_cast<intptr_t>(array_elementat(found, 0))));
  EXPECT_EQ(kT0 + kHour / 4, static_cast<int32_t>(reinterpret_cast<intptr_t>(array_elementat(found, 1))));
  array_delete(found);
  // Frees the events together with the list, as nothing else holds them; Check uses array_delete
  // because it frees its event itself.
  caldb_FreeList(&list, CALDB_COMP_EVENT);
  caldb_FreeCalProps(&c);
}

// A cancelled event is free time: neither a stored one nor a new one conflicts.
TEST_F(DoubleBooking, CancelledEventsAreNoConflict) {
  CALDB_CALPROPS* c = Read("gl-busy");
  // Ten hours after the meeting, so that the meeting cannot conflict with the new event below. The
  // entry stays in gl-busy for later tests, where it is harmless because it is cancelled.
  CALDB_VEVENT* off = Event("called-off", kT0 + 10 * kHour, kT0 + 11 * kHour);
  off->comp.flags.status = CAL_STATUS_CANCELLED;
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &off->comp, 0));
  caldb_FreeEvent(&off);
  caldb_FreeCalProps(&c);
  unsigned n = 99;
  EXPECT_EQ(0, Check("gl-busy", Event("new", kT0 + 10 * kHour, kT0 + 11 * kHour), 1, &n))
      << "over a cancelled event";
  EXPECT_EQ(0u, n);
  // Placed right on the meeting, so only its own status can keep it from conflicting.
  CALDB_VEVENT* cancelled = Event("new-cancelled", kT0, kT0 + kHour);
  cancelled->comp.flags.status = CAL_STATUS_CANCELLED;
  EXPECT_EQ(0, Check("gl-busy", cancelled, 1, &n)) << "a cancelled event over a meeting";
  EXPECT_EQ(0u, n);
}

}  // namespace
