// Statistics of an environment, the counters' reset and the server time.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "store_fixture.h"

namespace {

using namespace storetest;

// The pointer exists so that the registration runs during static initialization, before the tests
// start. Googletest owns the environment and deletes it, so nothing here may free it.
auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

using Stats = Store;

// A file that does not exist counts as 0 bytes, so a database file that has not been created adds
// nothing to a sum.
off_t Size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

TEST_F(Stats, NoItemsGiveZeros) {
  DB_STATISTICS s;
  // The filler makes sure that the zeros checked below were written by the call. The loop reads
  // the structure as ten 32-bit words, so a counter of another width would need a change there.
  memset(&s, 0xab, sizeof s);
  ASSERT_EQ(caldb_pvt_GetStats(r(), &s, 0), 0);
  const uint32_t* words = reinterpret_cast<const uint32_t*>(&s);
  for (int i = 0; i < 10; i++) EXPECT_EQ(words[i], 0u) << i;
  // A null result structure is accepted and gives 0, even with all ten request bits set.
  EXPECT_EQ(caldb_pvt_GetStats(r(), nullptr, 0x3ff), 0);
}

TEST_F(Stats, CountsEachFileOnRequest) {
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  int32_t now = static_cast<int32_t>(time(nullptr));
  for (int i = 0; i < 3; i++) {
    CompPtr e = Event(("e" + std::to_string(i)).c_str(), now + kDay, now + kDay + kHour);
    AddAlarm(e.get(), nullptr, now + kHour);
    ASSERT_EQ(Write(e.get()), 0);
  }
  CompPtr t = Todo("t", now, now + kDay, 0);
  ASSERT_EQ(Write(t.get()), 0);
  CompPtr s = Event("s", now, now + kHour);
  // From here on the component counts as recurring: st.events stays at 2, the three events less
  // the deleted one, and st.recurring becomes 1.
  s->type = CALDB_COMP_RECURRING_EVENT;
  ASSERT_EQ(Write(s.get()), 0);
  // The delete shows in three counters: one event fewer, one alarm fewer (2 of 3 are left) and one
  // record in the delete log.
  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "e0", 0, 0, nullptr, nullptr), 0);
  // Scheduling entries larger than any small buffer are counted too.
  ASSERT_EQ(ledgertest::Put(r(), r()->pGseDB, std::string(48, 'k'), std::string(5000, 'v')), 0);
  ASSERT_EQ(ledgertest::Put(r(), r()->pGseDB, std::string(48, 'l'), "small"), 0);

  DB_STATISTICS st;
  // The mask works out to 0x37e. Bit 0x1, which asks for the file sizes, is missing from it, so
  // dbsize has to stay 0.
  ASSERT_EQ(caldb_pvt_GetStats(r(), &st, 0x3fe & ~0x80u), 0);
  EXPECT_EQ(st.calendars, 1u);
  EXPECT_EQ(st.events, 2u);
  EXPECT_EQ(st.todos, 1u);
  EXPECT_EQ(st.journals, 0u);
  EXPECT_EQ(st.recurring, 1u);
  EXPECT_EQ(st.alarms, 2u);
  EXPECT_EQ(st.deletelog, 1u);
  EXPECT_EQ(st.gse, 2u);
  EXPECT_EQ(st.dbsize, 0u) << "not asked for";

  DB_STATISTICS events_only;
  ASSERT_EQ(caldb_pvt_GetStats(r(), &events_only, 0x4), 0);
  EXPECT_EQ(events_only.events, 2u);
  EXPECT_EQ(events_only.todos, 0u);
}

TEST_F(Stats, SizesLeaveOutTheDeleteLogAndAddUpTheLogFiles) {
  DB_STATISTICS before;
  ASSERT_EQ(caldb_pvt_GetStats(r(), &before, 0x1), 0);
  off_t expected = 0;
  for (const char* name : {"ovk50events.db", "ovk50todos.db", "ovk50calprops.db", "ovk50alarms.db",
                           "ovk50journals.db", "ovk50gse.db", "ovk50recurring.db"})
    expected += Size(inst_.file(name));
  EXPECT_EQ(before.dbsize, static_cast<uint32_t>(expected));

  // Each round leaves a record with a 300-byte description in the delete log. That file grows well
  // past the others, so counting it in the total would break the equality below.
  for (int i = 0; i < 200; i++) {
    CompPtr e = Event(("d" + std::to_string(i)).c_str(), kT0, kT0 + kHour);
    e->description = strdup(std::string(300, 'x').c_str());
    ASSERT_EQ(Write(e.get()), 0);
    ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), e->uid, 0, 0, nullptr, nullptr), 0);
  }
  DB_STATISTICS after;
  ASSERT_EQ(caldb_pvt_GetStats(r(), &after, 0x1 | 0x80 | 0x100), 0);
  EXPECT_EQ(after.deletelog, 200u);
  expected = 0;
  for (const char* name : {"ovk50events.db", "ovk50todos.db", "ovk50calprops.db", "ovk50alarms.db",
                           "ovk50journals.db", "ovk50gse.db", "ovk50recurring.db"})
    expected += Size(inst_.file(name));
  EXPECT_EQ(after.dbsize, static_cast<uint32_t>(expected));
  // Compared with the first log file alone, so the test depends on its writes fitting into that
  // one file.
  EXPECT_EQ(after.logsize, static_cast<uint32_t>(Size(inst_.file("log.0000000001"))));
  EXPECT_GT(after.logsize, 0u);
}

TEST_F(Stats, CountersAreResetWhenAsked) {
  inst_.cfg().Set("caldb.counters", "yes");
  // The setting takes effect on the reload; before it pCounterInstance need not be set.
  caldb_pvt_ReloadPrefs(r());
  ASSERT_NE(r()->pCounterInstance, nullptr);
  CompPtr e = Event("counted", kT0, kT0 + kHour);
  ASSERT_EQ(Write(e.get()), 0);
  CompPtr back;
  ASSERT_EQ(Read("counted", 0, 0, &back), 0);
  long reads = 0;
  ASSERT_EQ(counter_getone(r()->pCounterInstance, r()->pNumReads, &reads), 0);
  EXPECT_GT(reads, 0);
  ASSERT_EQ(caldb_pvt_InitStatCounts(r()), 0);
  ASSERT_EQ(counter_getone(r()->pCounterInstance, r()->pNumReads, &reads), 0);
  EXPECT_EQ(reads, 0);
  long last = 0;
  ASSERT_EQ(counter_getone(r()->pCounterInstance, r()->pLastWriteTime, &last), 0);
  // The reset zeroes the read counter, but the last write time still holds a clock time, at most
  // two seconds old.
  EXPECT_LE(time(nullptr) - last, 2);
}

TEST_F(Stats, ServerTime) {
  int32_t t = 0;
  ASSERT_EQ(caldb_pvt_GetServerTime(r(), cal(), &t), 0);
  EXPECT_LE(time(nullptr) - t, 1);

  FakeLookup lookup(r());
  // Cleared again, so that the check after the failed lookup sees a value written by this call and
  // not the one left from the first.
  t = 0;
  EXPECT_EQ(caldb_pvt_GetServerTime(r(), cal(), &t), 11002) << "the lookup fails";
  EXPECT_LE(time(nullptr) - t, 1) << "still the local clock";
  lookup.Place("localhost");
  EXPECT_EQ(caldb_pvt_GetServerTime(r(), cal(), &t), 11004) << "another server, not reachable";
}

}  // namespace
