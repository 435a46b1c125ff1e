// The check of a change to one instance of a daily series stored in a real store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ac_store.h"
#include "pageview.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "store_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(false));

// 4, 5 and 6 January 2027, 09:00 to 10:00 UTC.
constexpr int32_t kJan5 = 1799139600;
// One day in seconds, which is also the distance between neighbouring instances, as the series is
// daily in UTC.
constexpr int32_t kDay = 86400;

class ChangeOfOneInstance : public AliceAndBob {};

}  // namespace

TEST_F(ChangeOfOneInstance, MovesOntoOrPastAnotherInstanceAreRefused) {
  Session alice = NewSession("alice");
  Ids cal({"alice"});
  Argv args({"uid=daily-3", "dtstart=20270104T090000Z", "dtend=20270104T100000Z",
             "rrules=FREQ=DAILY;COUNT=3"});
  Stored s;
  ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid, &s.modifier,
                                  &s.errors, 0, "WCAP", 1));
  // Reading the series back confirms that the middle instance starts at kJan5, on which the cases
  // below rely.
  std::vector<CALDB_VEVENT*> stored = Instances("alice", "daily-3");
  ASSERT_EQ(stored.size(), 3u);
  ASSERT_EQ(stored[1]->comp.start, kJan5);
  Free(stored);

  struct Row {
    const char* name;
    int32_t start;  // of the changed 5 January instance, one hour long
    int result;
    std::vector<int> codes;  // the fetch's own entry (0) first
  } const rows[] = {
      {"later on its own day", kJan5 + 2 * 3600, 0, {0}},
      {"onto the next instance", kJan5 + kDay + 1800, 2, {0, 66}},
      {"onto the day of the previous instance, not overlapping", kJan5 - kDay + 3 * 3600, 2,
       {0, 66}},
      {"past the next instance", kJan5 + 2 * kDay, 1, {0, 65}},
      {"past the previous instance", kJan5 - 2 * kDay, 1, {0, 65}},
  };
  // With neighbours on 4 and 6 January, kJan5 + kDay + 1800 is 09:30 on the 6th and overlaps that
  // instance, while 12:00 on the 4th only shares its day; both give 2 and code 66. The 7th and the
  // 3rd lie beyond a neighbour and give 1 and code 65.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_VEVENT event{};
    char uid[] = "daily-3";
    char calid[] = "alice";
    event.comp.uid = uid;
    event.comp.calid = calid;
    // The recurrence id keeps the original start, so it names the instance being moved while
    // comp.start holds the proposed time.
    event.comp.rid = kJan5;
    event.comp.start = row.start;
    event.end = row.start + 3600;
    Fetched f;
    EXPECT_EQ(ValidateChangetoThisInstance(&event, "UTC", alice.get(), &f.errors), row.result);
    EXPECT_EQ(f.codes(), row.codes);
  }
  // Without a uid there is no series to compare with, so the result is 0, even with no error list.
  CALDB_VEVENT no_uid{};
  EXPECT_EQ(ValidateChangetoThisInstance(&no_uid, "UTC", alice.get(), nullptr), 0);
}
