// The generators against the real store in a temporary instance.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "caldb.h"
#include "storefill.h"
#include "wcap_server.h"

namespace {

// Drives the generators with settings whose outcome is fixed, so that random code gives exact
// results: percentages of 100 or 0, and ranges whose two bounds are equal. The StoreTest cases
// share one open store and take a new calendar record each, pass it to a generator, then inspect
// the record, the filled list or what the store reads back. The StorefillTest cases need no store:
// they draw repeatedly from the random functions, check the bounds and compare one digest with a
// known value.
constexpr int32_t kWeek = 1699833600;  // 2023-11-13T00:00:00Z
constexpr int kCalendars = 100;
constexpr int kEvents = 3;

template <class T>
using Owned = std::unique_ptr<T, decltype(&free)>;

// Releases both allocations of an event settings record. The destructor body runs before the
// member s is destroyed, so the component can still be reached through s; freeing the outer record
// first would lose that pointer.
struct Event {
  Owned<DBPOP_EVENT_SETTINGS> s;
  explicit Event(DBPOP_EVENT_SETTINGS* p) : s(p, free) {}
  ~Event() {
    if (s) free(s->component);
  }
};

// The store plug-in loaded and a database opened in a temporary instance.
class StoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ovktest::TempDir("storefill");
    // Both directories must exist first, since copy_file does not create the parent of its target.
    for (const char* d : {"plugins", "db"}) mkdir(dir_->file(d).c_str(), 0755);
    std::filesystem::copy_file(OVK_ZRLEDGER, dir_->file("plugins/zrledger.so"));
    store_ = new wcaptest::Store(dir_->path());
  }
  static void TearDownTestSuite() {
    // The store goes before the directory that holds its plug-in and database.
    delete store_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(store_->ok());
    // Cleared before the call that may fail, so TearDown never sees the previous test's pointer.
    cal_ = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, "pop7", &cal_));
    cal_->primaryowner = strdup("pop7");
  }
  void TearDown() override { caldb_FreeCalProps(&cal_); }

  static inline ovktest::TempDir* dir_ = nullptr;
  static inline wcaptest::Store* store_ = nullptr;
  CALDB_CALPROPS* cal_ = nullptr;
};

TEST_F(StoreTest, CalendarPropertiesFollowTheSettings) {
  struct Row {
    const char* name;
    // The description value serves as both bounds of the length range, which makes the length
    // exact.
    int32_t read, write, description;
    uint32_t access;
    const char* text;
  };
  // A length of 1 has room for the terminator only and gives an empty text; 500 is more than the
  // text needs, so the whole text appears and nothing beyond it.
  const Row rows[] = {
      {"public", 100, 100, 1, 0x11u, ""},
      {"private", 0, 0, 500, 0x00u, "calendar description with a random size"},
  };
  Owned<DBPOP_INDEX_SETTINGS> index(dbpop_CreateIndexSettings(1, 1, 0, 0, 0, 0, kWeek, kWeek), free);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Owned<DBPOP_CALENDAR_SETTINGS> c(
        dbpop_CreateCalendarSettings(row.read, row.write, 100, 100, 100, row.description,
                                     row.description, 2, 2, 3, 3),
        free);
    // Both rows fill the same record, so the counts below also show that a second call replaces
    // the owners, categories and access entries: appending would give 4 owners in the second
    // round.
    ASSERT_EQ(0, dbpop_CreateRandomCalProp(cal_, index.get(), c.get()));
    // Only the top byte of the access word is compared.
    EXPECT_EQ(cal_->access >> 24, row.access);
    EXPECT_STREQ(cal_->description, row.text);
    EXPECT_STREQ(cal_->tzid, "America/New_York");
    EXPECT_STREQ(cal_->calmaster, "pop7");
    EXPECT_STREQ(cal_->language, "en");
    EXPECT_STREQ(cal_->charset, "GB");
    ASSERT_EQ(array_count(cal_->owners), 2u);
    // Generated names count from 0 with five digits, so element 1 of two owners ends in 00001.
    EXPECT_STREQ(static_cast<char*>(array_elementat(cal_->owners, 1)), "nonprimaryowner00001");
    ASSERT_EQ(array_count(cal_->categories), 3u);
    EXPECT_STREQ(static_cast<char*>(array_elementat(cal_->categories, 2)), "category00002");
    EXPECT_EQ(array_count(cal_->acl), 3u);
  }
}

TEST_F(StoreTest, EventFeaturesFollowThePercentages) {
  Owned<DBPOP_INDEX_SETTINGS> index(dbpop_CreateIndexSettings(1, 1, 0, 0, 0, 0, kWeek, kWeek), free);
  struct Row {
    const char* name;
    int32_t pct;
  };
  for (const Row& row : {Row{"always", 100}, Row{"never", 0}}) {
    SCOPED_TRACE(row.name);
    // One percentage drives the all-day, alarm, attendee and tombstone choices together.
    // Recurrence stays 0, because a recurring event would add many list entries per call and break
    // the count of 5.
    Event e(dbpop_CreateEventSettings(row.pct, row.pct, row.pct, 0, 0, row.pct, 1, 1, 0, 0));
    array_t* list = array_new();
    for (int i = 0; i < 5; i++) dbpop_CreateRandomEvent(cal_, index.get(), e.s.get(), list, i);
    ASSERT_EQ(array_count(list), 5u);
    for (unsigned i = 0; i < 5; i++) {
      auto* ev = static_cast<CALDB_VEVENT*>(array_elementat(list, i));
      EXPECT_EQ(ev->comp.start, kWeek) << "equal bounds give one start";
      // Events last two hours (7200 seconds), whether or not the all-day flag is set.
      EXPECT_EQ(ev->end, kWeek + 7200);
      EXPECT_EQ(ev->comp.flags.startdate, row.pct ? 1 : 0);
      EXPECT_EQ(ev->comp.flags.tombstone, row.pct ? 1 : 0);
      EXPECT_EQ(array_count(ev->comp.attendees), row.pct ? 3u : 0u);
      EXPECT_EQ(array_count(ev->comp.alarms), row.pct ? 1u : 0u);
      EXPECT_EQ(ev->comp.state, row.pct ? 0x20002u : 0x10002u);
      EXPECT_STREQ(ev->comp.description, "") << "a length of 1 leaves the terminator alone";
      // The number passed to the generator is padded to ten digits: nine zeros stand in the
      // literal and i supplies the last, which holds only while i is below 10.
      EXPECT_EQ(std::string(ev->comp.uid), "pop7_e000000000" + std::to_string(i));
      EXPECT_STREQ(ev->comp.organizer->caladdress, ev->comp.orgemail);
      if (row.pct) {
        auto* a = static_cast<CALDB_VALARM*>(array_elementat(ev->comp.alarms, 0));
        // The alarm fires five hours before the start: 5 * 3600 = 18000.
        EXPECT_EQ(a->trigger, kWeek - 18000);
        EXPECT_STREQ(static_cast<char*>(array_elementat(a->recipients, 0)), "pop7");
      }
    }
    caldb_FreeEventList(&list);
  }
}

TEST_F(StoreTest, DailyEventGivesInstancesNotTheMaster) {
  Owned<DBPOP_INDEX_SETTINGS> index(dbpop_CreateIndexSettings(1, 1, 0, 0, 0, 0, kWeek, kWeek), free);
  Event e(dbpop_CreateEventSettings(0, 100, 0, 100, 0, 0, 0, 0, 0, 0));
  array_t* list = array_new();
  dbpop_CreateRandomEvent(cal_, index.get(), e.s.get(), list, 0);
  // One call expands the daily rule into 60 entries; a master kept beside its instances would make
  // 61.
  ASSERT_EQ(array_count(list), 60u);
  for (unsigned i = 0; i < array_count(list); i++) {
    auto* ev = static_cast<CALDB_VEVENT*>(array_elementat(list, i));
    // Instances are exactly 86400 seconds apart, so the last one, i = 59, starts 5097600 seconds
    // after kWeek.
    EXPECT_EQ(ev->comp.start, kWeek + static_cast<int32_t>(i) * 86400);
    // The recurrence id of an instance is its own start time, which tells apart entries that share
    // a uid.
    EXPECT_EQ(ev->comp.rid, ev->comp.start);
    EXPECT_EQ(ev->end - ev->comp.start, 7200);
  }
  caldb_FreeEventList(&list);

  Owned<DBPOP_TODO_SETTINGS> t(dbpop_CreateTodoSettings(0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 100, 100), free);
  list = array_new();
  dbpop_CreateRandomTodo(cal_, index.get(), t.get(), list, 0);
  ASSERT_EQ(array_count(list), 60u);
  auto* td = static_cast<CALDB_VTODO*>(array_elementat(list, 1));
  // Instance 1 is used rather than 0 to show that the due time moves with its instance: it stays
  // five days (5 * 86400) after that instance's start.
  EXPECT_EQ(td->due - td->comp.start, 432000);
  // The uid ends in the number passed to the call, 0, and not in the instance's position, 1.
  EXPECT_EQ(std::string(td->comp.uid), "pop7_t0000000000");
  caldb_FreeToDoList(&list);
  // The Owned pointer frees only the outer record, so the component is released here while t is
  // still alive.
  free(t->component);
}

TEST_F(StoreTest, LastUserBelowFirstFillsOnlyTheFirst) {
  Owned<DBPOP_INDEX_SETTINGS> index(dbpop_CreateIndexSettings(1, 1, 2, 2, 1, 1, kWeek, kWeek), free);
  // The create function has no parameter for this field; with it set, prefix "lone" and number 5
  // give the id "lone5".
  index->shortNames = 1;
  Owned<DBPOP_CALENDAR_SETTINGS> c(dbpop_CreateCalendarSettings(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), free);
  Event e(dbpop_CreateEventSettings(0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  Owned<DBPOP_TODO_SETTINGS> t(dbpop_CreateTodoSettings(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), free);
  // With last (3) below first (5) the range still yields its first user, and no others: lone5 is
  // written, lone4 is not.
  DBPOP_USER_RANGE users{0, 0, "lone", 5, 3};
  ASSERT_EQ(0, dbpop_WriteRandomCalendars(&users, index.get(), c.get(), e.s.get(), t.get()));
  CALDB_CALPROPS* p = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "lone5", &p));
  EXPECT_STREQ(p->primaryowner, "lone5");
  CALDB_VEVENT* ev = nullptr;
  // Event numbers start at 0, so 1 is the second of the two events asked for. The short-name
  // setting leaves the ten-digit uid form alone.
  EXPECT_EQ(0, caldb_ReadEvent(nullptr, p, "lone5_e0000000001", 0, 0, &ev));
  caldb_FreeEvent(&ev);
  caldb_FreeCalProps(&p);
  EXPECT_NE(0, caldb_ReadCalProps(nullptr, "lone4", &p));
  caldb_FreeCalProps(&p);
  free(t->component);
}

TEST(StorefillTest, RandomRangesAndDigest) {
  for (int i = 0; i < 200; i++) {
    int32_t r = dbpop_rand(3, 6);
    EXPECT_GE(r, 3);
    EXPECT_LE(r, 6);
    int32_t s = dbpop_rand_that_works(kWeek, kWeek + 86400);
    EXPECT_GE(s, kWeek);
    EXPECT_LE(s, kWeek + 86400);
  }
  EXPECT_EQ(dbpop_percentInState(100), 1);
  EXPECT_EQ(dbpop_percentInState(0), 0);
  unsigned char d[16];
  dbpop_MD5Hash("abc", d);
  char hex[33];
  // Each call writes two digits and a terminator that the next call overwrites; the last
  // terminator lands in hex[32], hence the 33 bytes.
  for (int i = 0; i < 16; i++) snprintf(hex + 2 * i, 3, "%02x", d[i]);
  EXPECT_STREQ(hex, "900150983cd24fb0d6963f7d28e17f72");
}

// Every range of int32_t, the full one and those at its ends included, gives values
// within the range, and dbpop_rand reaches both of its halves; reversed bounds give the
// range between them. (The start-time draw scales one rand() by the distance, so it
// does not spread over every range.)
TEST(StorefillTest, RandomRangeOverflowAndEmptyModulus) {
  constexpr int32_t kMin = INT32_MIN;
  constexpr int32_t kMax = INT32_MAX;
  // low and high are passed as they stand, while min and max hold the expected bounds in ascending
  // order. In 32 bits the count high - low + 1 wraps to 0 for the full range and also for 0, -1,
  // so it cannot serve as a modulus there.
  const struct {
    const char* name;
    int32_t low, high;
    int64_t min, max;
  } rows[] = {
      {"small", 3, 6, 3, 6},
      {"one value", 4, 4, 4, 4},
      {"reversed", 6, 3, 3, 6},
      {"reversed by one", 0, -1, -1, 0},
      {"full range", kMin, kMax, kMin, kMax},
      {"full range reversed", kMax, kMin, kMin, kMax},
      {"upper half", 0, kMax, 0, kMax},
      {"wider than rand", -1, kMax, -1, kMax},
      {"top two", kMax - 1, kMax, kMax - 1, kMax},
      {"bottom two", kMin, kMin + 1, kMin, kMin + 1},
  };
  using Draw = int32_t (*)(int32_t, int32_t);
  const struct {
    const char* name;
    Draw draw;
    bool spreads;
  } draws[] = {{"dbpop_rand", dbpop_rand, true},
               {"dbpop_rand_that_works", dbpop_rand_that_works, false}};
  for (const auto& d : draws) {
    SCOPED_TRACE(d.name);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name);
      // Worked out in 64 bits because the full range's width, 4294967295, does not fit in int32_t.
      // Its middle is -1, so the halves are the negative and the non-negative values; for 3 to 6
      // the middle is 4.
      const int64_t middle = row.min + (row.max - row.min) / 2;
      bool lower = false;
      bool upper = false;
      for (int i = 0; i < 400; i++) {
        const int64_t r = d.draw(row.low, row.high);
        ASSERT_GE(r, row.min);
        ASSERT_LE(r, row.max);
        lower = lower || r <= middle;
        // A range of one value has nothing above its middle, so its upper half counts as reached.
        upper = upper || r > middle || row.min == row.max;
      }
      if (!d.spreads) continue;
      EXPECT_TRUE(lower);
      EXPECT_TRUE(upper);
    }
  }
}

}  // namespace
