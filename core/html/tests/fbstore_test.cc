// Free/busy blocks of people from the real store and the access checks of the core: the
// merged periods of each person cut into blocks of the interval, the window widened by
// busy time, a day's last minute included, and calendars the user may not see left free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calparser_tz.h"
#include "pageview_elements.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

// The zone passed with the window's start and end, so "20260512T080000" means 08:00 in Berlin,
// which is kDay + 8 * kH.
constexpr const char* kBerlin = "Europe/Berlin";
// 2026-05-12 00:00 in Berlin (summer time, UTC+2).
constexpr int32_t kDay = 1778536800;
constexpr int32_t kH = 3600;

// The stored calendars and events are shared by the suite and the tests only read them, so the
// tests can run in any order. Each test asks as bob through Build and compares block lists as
// short strings.
class FreeBusyBlocks : public ::testing::Test {
 protected:
  // A failed load of the zones returns from here before any calendar is stored.
  static void SetUpTestSuite() {
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(PERMIT_TIMEZONES_FILE), 0);
    ac_init();
    MakeCalendar("fb-a", "alice", "@^a^rf^g");
    MakeCalendar("fb-b", "bob", "@^a^rf^g");
    MakeCalendar("fb-late", "carol", "@^a^rf^g");
    // fb-closed and fb-only hold the same 09:00 to 10:00 event and differ in their access rules,
    // so a difference between their blocks comes from what bob may see.
    MakeCalendar("fb-closed", "dave", "@@o^a^rwd^g");
    MakeCalendar("fb-only", "dave", "@^c^f^g;@^p^r^g");
    StoreEvent("fb-a", "a-1", kDay + 9 * kH, kDay + 10 * kH);
    StoreEvent("fb-b", "b-1", kDay + 13 * kH, kDay + 14 * kH);
    StoreEvent("fb-b", "b-2", kDay + 19 * kH, kDay + 20 * kH);
    // The event runs from 23:59:10 to 23:59:50, wholly inside the day's last minute.
    StoreEvent("fb-late", "late-1", kDay + 24 * kH - 50, kDay + 24 * kH - 10);
    StoreEvent("fb-closed", "closed-1", kDay + 9 * kH, kDay + 10 * kH);
    StoreEvent("fb-only", "only-1", kDay + 9 * kH, kDay + 10 * kH);
  }

  struct Result {
    std::vector<std::string> combined;               // "HH B" or "HH F" per block
    std::vector<std::vector<std::string>> persons;   // the same per person
    std::vector<int> errors;                         // the first error code per person
  };

  // The hour is counted from kDay and the division drops the minutes, so a block starting at 08:30
  // also reads "08". A type other than CAL_FB_FREE reads as busy.
  static std::string Block(const cal_fb* b) {
    long h = (b->start - kDay) / kH;
    return (h < 10 ? "0" : "") + std::to_string(h) + (b->type == CAL_FB_FREE ? " F" : " B");
  }

  // Takes one inner list of calendar ids per person and runs the request in a session of bob,
  // whoever owns the calendars. The blocks are turned into strings before their lists are freed,
  // so the Result holds no pointer into them.
  static Result Build(const char* start, const char* end, std::vector<std::vector<const char*>> people,
                      int interval = 3600) {
    Session bob = NewSession("bob");
    std::vector<array_t*> calendars, persons;
    for (const auto& ids : people) {
      array_t* list = strarray_new();
      for (const char* id : ids) strarray_append(list, id);
      calendars.push_back(list);
      persons.push_back(array_new());
    }
    // The combined list and the lists per person are created here and filled by the call, while
    // the error list starts as null and is handed back through its address.
    array_t* combined = array_new();
    array_t* errors = nullptr;
    // The call takes the times as writable char pointers, so it gets copies instead of the
    // literals.
    std::string s = start, e = end;
    buildFreebusyLists(s.data(), e.data(), const_cast<char*>(kBerlin), interval, bob.get(),
                       static_cast<int>(people.size()), calendars.data(), persons.data(), combined,
                       &errors);
    Result r;
    for (unsigned i = 0; i < array_count(combined); i++)
      r.combined.push_back(Block(static_cast<cal_fb*>(array_elementat(combined, i))));
    // The loop variable is a reference because cal_fb_FreeList takes the address of the list
    // pointer, here the vector's own slot.
    for (array_t*& p : persons) {
      r.persons.emplace_back();
      for (unsigned i = 0; i < array_count(p); i++)
        r.persons.back().push_back(Block(static_cast<cal_fb*>(array_elementat(p, i))));
      cal_fb_FreeList(&p);
    }
    for (unsigned i = 0; i < array_count(errors); i++) {
      auto* err = static_cast<ac_err*>(array_elementat(errors, i));
      // A missing entry becomes -1, which keeps it apart from an entry whose error code is 0.
      r.errors.push_back(err != nullptr ? err->error : -1);
    }
    cal_fb_FreeList(&combined);
    ac_err_FreeList(&errors);
    for (array_t*& c : calendars) strarray_free_and_destroy(&c);
    return r;
  }
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(FreeBusyBlocks, EachPersonsBusyTimeMarksTheBlocksItTouches) {
  // The window asked for ends at 18:00, but bob's event from 19:00 to 20:00 lies behind it. All
  // three lists therefore have twelve blocks, 08 to 19, including that of the first person, who
  // has nothing in the evening.
  Result r = Build("20260512T080000", "20260512T180000", {{"fb-a"}, {"fb-b"}});
  EXPECT_EQ(r.combined, (V{"08 F", "09 B", "10 F", "11 F", "12 F", "13 B", "14 F", "15 F", "16 F",
                           "17 F", "18 F", "19 B"}))
      << "the window grows to the end of B's evening meeting";
  EXPECT_EQ(r.persons[0], (V{"08 F", "09 B", "10 F", "11 F", "12 F", "13 F", "14 F", "15 F", "16 F",
                             "17 F", "18 F", "19 F"}));
  EXPECT_EQ(r.persons[1], (V{"08 F", "09 F", "10 F", "11 F", "12 F", "13 B", "14 F", "15 F", "16 F",
                             "17 F", "18 F", "19 B"}));
  EXPECT_EQ(r.errors, (std::vector<int>{0, 0}));
}

TEST_F(FreeBusyBlocks, HalfHourBlocks) {
  // Two hours cut into 1800 second blocks give four. The labels repeat because they show only the
  // hour: 08:00 and 08:30 are free, 09:00 and 09:30 are covered by the event.
  Result r = Build("20260512T080000", "20260512T100000", {{"fb-a"}}, 1800);
  ASSERT_EQ(r.combined.size(), 4u);
  EXPECT_EQ(r.combined, (V{"08 F", "08 F", "09 B", "09 B"}));
}

TEST_F(FreeBusyBlocks, ADaysBlocksRunToItsLastMinute) {
  // From 22:00:00 to 23:59:59 is 7199 seconds, one short of two full hours, and still the block at
  // 23 must appear. The 40 second event is enough to mark all of it busy.
  Result r = Build("20260512T220000", "20260512T235959", {{"fb-late"}});
  EXPECT_EQ(r.combined, (V{"22 F", "23 B"}));
  EXPECT_EQ(r.persons[0], (V{"22 F", "23 B"}));
}

TEST_F(FreeBusyBlocks, OnlyCalendarsTheUserMayReadOrSeeAsBusyCount) {
  // Both people have an event at 09:00, but only the second one's may show, so the busy block in
  // the combined list comes from fb-only. The refusal for the first person must not end the work
  // for the second.
  Result r = Build("20260512T080000", "20260512T110000", {{"fb-closed"}, {"fb-only"}});
  EXPECT_EQ(r.combined, (V{"08 F", "09 B", "10 F"}));
  EXPECT_EQ(r.persons[0], (V{"08 F", "09 F", "10 F"})) << "a calendar bob may not see stays free";
  EXPECT_EQ(r.persons[1], (V{"08 F", "09 B", "10 F"})) << "the free/busy right is enough";
  ASSERT_EQ(r.errors.size(), 2u);
  // Errors are matched to people by position: the refused calendar leaves a code in the first
  // place, and the second place is present with code 0.
  EXPECT_NE(r.errors[0], 0);
  EXPECT_EQ(r.errors[1], 0);
}
