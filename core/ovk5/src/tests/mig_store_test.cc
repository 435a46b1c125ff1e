// Stores and deletions of the migration layer in a target database: new and existing
// components under the store types, REPLY without stored component, sequence numbers,
// recurrence sets and their exception dates, the rewrite filter and the time-range
// cancellation's right check.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>
#include <thread>

#include "caldb.h"
#include "calparser_comp.h"
#include "iso8601.h"
#include "list_failure.h"
#include "mig_target.h"
#include "mig_zones.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "strarray.h"

// Stores components through ovk_ac_storecomponents_with_comp into a target database, then reads
// them back by uid to check result codes, sequence numbers, masters and instances. Store()
// supplies the arguments the tests share, and Stored holds and frees what the call hands back. Two
// library functions are replaced here by wrappers that forward to the real ones, so that a test
// can fail a chosen component copy or start list failures at a write. The globals that steer the
// wrappers are set just before a store and reset right after it, so that the reads that follow run
// undisturbed.
OVK_EXPORT int sourceIs511 = 0;

namespace {

// Where the count of lists starts: from the store's first component write on, or from
// the call's start.
enum class FailFrom { kNever, kCallStart, kFirstWrite };
// The replaced caldb_WriteComponent acts on kFirstWrite alone; for kCallStart the test starts the
// count itself before it calls the store.
FailFrom gFailFrom = FailFrom::kNever;
// While set, the gCopyToFail-th component copy the storing thread asks for fails.
int gCopyToFail = 0;
// Must be zeroed before gCopyToFail is set, or the chosen number could already be passed and no
// copy would fail.
int gCopies = 0;
// Copies on other threads neither count nor fail, so background work cannot shift which copy is
// the k-th.
std::thread::id gCopyingThread;

}  // namespace

extern "C" int calparser_copyConstructorComponent(const CALDB_COMPONENT* source,
                                                  CALDB_COMPONENT** copy) {
  using Copy = int (*)(const CALDB_COMPONENT*, CALDB_COMPONENT**);
  // RTLD_NEXT finds the next definition after this one in the search order; a plain lookup by name
  // could return this function and recurse. The static keeps the lookup to the first call.
  static Copy real =
      reinterpret_cast<Copy>(dlsym(RTLD_NEXT, "calparser_copyConstructorComponent"));
  // The order of the conditions matters: ++gCopies runs only while a failure is armed and on the
  // storing thread. With gCopyToFail at 3, copies 1 and 2 go through, the third fails, and the
  // fourth goes through again because the match is exact.
  if (gCopyToFail > 0 && std::this_thread::get_id() == gCopyingThread &&
      ++gCopies == gCopyToFail) {
    // A failed copy leaves the caller null instead of a stale pointer it might use or free.
    if (copy != nullptr) *copy = nullptr;
    return 1;
  }
  return real(source, copy);
}

extern "C" int caldb_WriteComponent(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                    uint32_t flags) {
  using Write = int (*)(void*, CALDB_CALPROPS*, CALDB_COMPONENT*, uint32_t);
  static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "caldb_WriteComponent"));
  // Comes before the real write, so lists made inside the first write count already, while those
  // the call made earlier do not.
  if (gFailFrom == FailFrom::kFirstWrite) permittest::ListFailure::Start();
  return real(db, cal, component, flags);
}

namespace {

using migtest::List;
using migtest::Target;
using permittest::Ids;
using permittest::kHour;
using permittest::kT0;
using permittest::NewSession;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

// Builds a one-hour event at kT0 whose summary equals its uid; the caller frees it with
// caldb_FreeComponent. The default sequence of 7 is nonzero so that a test can see the store write
// 0 instead.
CALDB_COMPONENT* NewEvent(const char* uid, uint32_t sequence = 7, const char* rrule = nullptr) {
  CALDB_VEVENT* e = caldb_NewEvent();
  // The uid and the summary are separate heap copies because tests free or replace one of them
  // alone.
  e->comp.uid = strdup(uid);
  e->comp.summary = strdup(uid);
  e->comp.start = kT0;
  e->end = kT0 + kHour;
  e->comp.sequence = sequence;
  // The method lies in the upper 16 bits of state, which is how the range-delete test reads it
  // back.
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  if (rrule != nullptr) {
    e->comp.rrules = strarray_new();
    strarray_append(e->comp.rrules, rrule);
  }
  // The instance test casts this pointer back to CALDB_VEVENT to set the end, which relies on comp
  // being the first member.
  return &e->comp;
}

// Holds the results of one store call. Use a new object for each call, since a second store would
// write over pointers that are not freed yet.
struct Stored {
  array_t* errors = nullptr;
  char* uid = nullptr;
  char* rid = nullptr;
  int modifier = 0;
  ~Stored() {
    ac_err_FreeList(&errors);
    free(uid);
    free(rid);
  }
};

// Passes the component's own uid as the uid argument too, so a test that clears c->uid sends no
// uid at all. Zone UTC, language "en" and a list of one calendar are fixed here; a test that needs
// another zone has to make the call itself.
int Store(CALDB_COMPONENT* c, const char* calid, int method, int store_type, Stored* s,
          const char* rid = nullptr, int kind = 0, int rewrite = 0, int modifier = 4) {
  Ids ids{calid};
  return ovk_ac_storecomponents_with_comp(c, c != nullptr ? c->uid : nullptr, rid, modifier, 0,
                                          method,
                                          "UTC", ids.get(), nullptr, &s->uid, &s->rid,
                                          &s->modifier, &s->errors, kind, "en", store_type, 0,
                                          rewrite, nullptr);
}

// The target's home has the same name in each test and the fixture does not clear it, so tests use
// uids of their own.
class MigStore : public ::testing::Test {
 protected:
  void SetUp() override { target_.Calendar("s-cal", "alice"); }
  Target target_{"store-target"};
};

TEST_F(MigStore, NewComponentsUnderStoreTypes) {
  struct Row {
    const char* name;
    const char* uid;
    int method;
    int store_type;
    int kind;
    int want;
  };
  const Row rows[] = {
      {"publish", "st-1", 1, 0, 0, 0},
      {"again without recurrence id: written as new", "st-1", 1, 1, 0, 0},
      {"must exist, no uid", nullptr, 1, 2, 0, 62},
      {"reply for a missing event", "st-r", 4, 0, 0, 14},
      {"reply for a missing todo", "st-t", 4, 0, 1, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The uid "x" only satisfies NewEvent in the row without uid; it is freed again below, before
    // the store.
    CALDB_COMPONENT* c = row.kind == 0 ? NewEvent(row.uid != nullptr ? row.uid : "x")
                                       : caldb_NewComponent(1);
    if (row.kind == 1) c->uid = strdup(row.uid);
    if (row.uid == nullptr) {
      free(c->uid);
      c->uid = nullptr;
    }
    Stored s;
    EXPECT_EQ(row.want, Store(c, "s-cal", row.method, row.store_type, &s, nullptr, row.kind));
    // One calendar yields two entries, and both carry the code the call returned, also when that
    // code is 0.
    ASSERT_EQ(2u, array_count(s.errors));
    EXPECT_EQ(row.want, static_cast<ac_err*>(array_elementat(s.errors, 0))->error);
    EXPECT_EQ(row.want, static_cast<ac_err*>(array_elementat(s.errors, 1))->error);
    if (row.want == 0) {
      EXPECT_STREQ(row.uid, s.uid);
      EXPECT_EQ(4, s.modifier);
    }
    caldb_FreeComponent(&c);
  }
  // The two stores of st-1 leave one component. Its sequence is 0 although 7 was handed in, and
  // its language comes from the call's argument, as NewEvent sets none.
  List stored(target_.Read("s-cal", "st-1"));
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(0u, stored.at(0)->sequence);
  EXPECT_STREQ("en", stored.at(0)->language);
  // A refused reply must not leave a component behind.
  List none(target_.Read("s-cal", "st-r"));
  EXPECT_EQ(0u, none.size());
}

TEST_F(MigStore, StoreTypesWithRecurrenceId) {
  CALDB_COMPONENT* c = NewEvent("st-rid", 0, "FREQ=DAILY;COUNT=2");
  Stored first;
  ASSERT_EQ(0, Store(c, "s-cal", 1, 0, &first));
  struct Row {
    const char* name;
    const char* uid;
    int store_type;
    int want;
  };
  // With a recurrence id the store type decides: type 1 refuses an instance that is already stored
  // with 63, type 2 refuses a missing one with 62. The id used, 20231114T221320Z, is kT0 and so
  // the first instance of the series stored above.
  const Row rows[] = {{"new only, exists", "st-rid", 1, 63},
                      {"existing only, missing", "st-none", 2, 62}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPONENT* n = NewEvent(row.uid);
    Stored s;
    EXPECT_EQ(row.want, Store(n, "s-cal", 1, row.store_type, &s, "20231114T221320Z"));
    caldb_FreeComponent(&n);
  }
  caldb_FreeComponent(&c);
}

TEST_F(MigStore, RecurringSeriesAndDeletedInstance) {
  CALDB_COMPONENT* c = NewEvent("st-series", 3, "FREQ=DAILY;COUNT=3");
  Stored s;
  ASSERT_EQ(0, Store(c, "s-cal", 1, 0, &s));
  caldb_FreeComponent(&c);
  {
    List all(target_.Read("s-cal", "st-series"));
    ASSERT_EQ(3u, all.size());
    for (unsigned i = 0; i < all.size(); i++) EXPECT_EQ(0u, all.at(i)->sequence);
  }
  // Removes the second of three daily instances: kT0 is 20231114T221320Z, so one day later is
  // 20231115T221320Z.
  EXPECT_EQ(0, ovk_ac_deletecomponents_by_id("s-cal", "st-series", "20231115T221320Z", "1", "UTC",
                                             nullptr, 1, 0, "en"));
  List after(target_.Read("s-cal", "st-series"));
  EXPECT_EQ(2u, after.size());
  // Deleting an instance must change the master as well: the date has to appear among the
  // exception dates and leave internalrdates, or the master would still name an occurrence that is
  // gone.
  List masters(target_.Read("s-cal", "st-series", true, true));
  ASSERT_EQ(1u, masters.size());
  CALDB_COMPONENT* master = masters.at(0);
  EXPECT_EQ(10, master->type);
  EXPECT_GE(strarray_indexof(master->exdates, "20231115T221320Z", 0), 0);
  EXPECT_LT(strarray_indexof(master->internalrdates, "20231115T221320Z", 0), 0);

  // With a recurrence id an unknown uid gives 59, while a call without any uid gives 16.
  EXPECT_EQ(59, ovk_ac_deletecomponents_by_id("s-cal", "no-such", "20231115T221320Z", "1", "UTC",
                                              nullptr, 0, 0, "en"));
  EXPECT_EQ(16, ovk_ac_deletecomponents_by_id("s-cal", nullptr, nullptr, nullptr, "UTC", nullptr,
                                              0, 0, "en"));
}

// A series whose start and call name no zone runs on the wall clock of the default
// zone, Africa/Casablanca: from its summer time on, its instances start an hour earlier
// in UTC.
TEST_F(MigStore, SeriesWithoutAnyZoneRunsOnTheDefaultZone) {
  // The zone table has to be in place before the store expands the series.
  migtest::SummerTimeDefaultZone zones;
  ASSERT_TRUE(zones.loaded());
  constexpr int32_t kWeek = 7 * 24 * kHour;
  // COUNT=23 covers weeks 0 to 22. Week 22 falls on 16 April 2024, after the change to summer time
  // on 31 March, so both offsets occur in the series.
  CALDB_COMPONENT* c = NewEvent("st-default-zone", 0, "FREQ=WEEKLY;COUNT=23");
  Ids ids{"s-cal"};
  Stored s;
  // Called directly because Store() would name UTC; here the zone argument is null.
  ASSERT_EQ(0, ovk_ac_storecomponents_with_comp(c, c->uid, nullptr, 4, 0, 1, nullptr, ids.get(),
                                                nullptr, &s.uid, &s.rid, &s.modifier, &s.errors,
                                                0, "en", 0, 0, 0, nullptr));
  caldb_FreeComponent(&c);
  List all(target_.Read("s-cal", "st-default-zone"));
  ASSERT_EQ(23u, all.size());
  // A set makes the check independent of the order in which the instances are read.
  std::set<int32_t> starts;
  for (unsigned i = 0; i < all.size(); i++) starts.insert(all.at(i)->start);
  EXPECT_EQ(1u, starts.count(kT0)) << "November: +0000";
  // 22:13:20 on the wall clock at +0100 is 21:13:20 in UTC, hence one hour less than 22 full
  // weeks.
  EXPECT_EQ(1u, starts.count(kT0 + 22 * kWeek - kHour)) << "April: +0100";
}

TEST_F(MigStore, RewriteWritesMastersAndTheGivenInstanceOnly) {
  CALDB_COMPONENT* c = NewEvent("st-rewrite", 0, "FREQ=DAILY;COUNT=3");
  Stored s;
  // Rewrite is on and the recurrence id names the second day, so of the three occurrences only the
  // one at kT0 + 86400 is stored as an instance, beside the master.
  ASSERT_EQ(0, Store(c, "s-cal", 1, 0, &s, "20231115T221320Z", 0, 1));
  caldb_FreeComponent(&c);
  List all(target_.Read("s-cal", "st-rewrite"));
  ASSERT_EQ(1u, all.size());
  EXPECT_EQ(kT0 + 86400, all.at(0)->rid);
  List masters(target_.Read("s-cal", "st-rewrite", true, true));
  EXPECT_EQ(1u, masters.size());
}

TEST_F(MigStore, RangeDeleteChecksTheDeleteRight) {
  permittest::MakeCalendar("s-ro", "alice", "@^a^r^g");
  permittest::StoreEvent("s-ro", "ro-1", kT0, kT0 + kHour);
  auto bob = NewSession("bob");
  Ids ids{"s-ro"};
  array_t* errors = nullptr;
  // The range runs from 14 to 16 November and holds the event at kT0, so there is something to
  // cancel when the call gives 28.
  EXPECT_EQ(28, ac_deletecomponents_by_range("20231114T000000Z", "20231116T000000Z", "UTC",
                                             ids.get(), bob.get(), 1, &errors, "en", 1));
  EXPECT_EQ(2u, array_count(errors));
  ac_err_FreeList(&errors);
  CALDB_CALPROPS* p = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "s-ro", &p));
  CALDB_VEVENT* e = nullptr;
  // A refusal must leave the event as it was: still stored, with its method still PUBLISH.
  EXPECT_EQ(0, caldb_ReadEvent(nullptr, p, "ro-1", 0, 0, &e));
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(CALDB_METHOD_PUBLISH, static_cast<int>(e->comp.state >> 16));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&p);
}

}  // namespace

namespace {

// Gives the UTC text used for recurrence ids and dates: kT0 becomes 20231114T221320Z.
std::string DateText(int32_t t) {
  char text[32];
  cal_time_timet_to_datez(t, text);
  return text;
}

// A series fed as a format-5 database holds it, record by record: the master (type
// 10, its occurrences as recurrence dates, one taken out as an exception date), then
// each instance under its recurrence id (this instance only), one of them changed.
// Under rewrite the master is written alone, so no instance is stored before it is fed.
TEST_F(MigStore, InstanceOfAStoredSeriesWrittenAsInstanceMasterKept) {
  constexpr int32_t kDay = 86400;
  struct Row {
    const char* name;
    const char* uid;
    int rewrite;
  };
  const Row rows[] = {
      {"instances not stored before they are fed", "st-f5-rewrite", 1},
      {"instances made by the master's expansion", "st-f5", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPONENT* master = NewEvent(row.uid, 0, "FREQ=DAILY;COUNT=3");
    master->type = CALDB_COMP_RECURRING_EVENT;
    master->flags.master = 1;
    // All three days are listed as recurrence dates, and day 1 is also an exception, so the loop
    // below feeds instances for days 0 and 2 alone.
    master->rdates = strarray_new();
    for (int day = 0; day < 3; day++)
      strarray_append(master->rdates, DateText(kT0 + day * kDay).c_str());
    master->exdates = strarray_new();
    strarray_append(master->exdates, DateText(kT0 + kDay).c_str());
    Stored s;
    ASSERT_EQ(0, Store(master, "s-cal", 1, 0, &s, nullptr, 0, row.rewrite));
    caldb_FreeComponent(&master);
    for (int day : {0, 2}) {
      CALDB_COMPONENT* i = NewEvent(row.uid, 0);
      i->start = kT0 + day * kDay;
      // NewEvent counted the end from kT0; unless it moves with the start, the instance of day 2
      // would end before it begins.
      reinterpret_cast<CALDB_VEVENT*>(i)->end = i->start + kHour;
      i->rid = i->start;
      if (day == 2) {
        free(i->summary);
        i->summary = strdup("moved");
      }
      Stored si;
      EXPECT_EQ(0, Store(i, "s-cal", 1, 0, &si, DateText(i->rid).c_str(), 0, row.rewrite, 1))
          << day;
      caldb_FreeComponent(&i);
    }

    // Feeding the instances must not turn the master into one of them: it keeps rid 0, its own
    // summary instead of "moved", its rule and all three recurrence dates.
    List masters(target_.Read("s-cal", row.uid, true, true));
    ASSERT_EQ(1u, masters.size());
    const CALDB_COMPONENT* m = masters.at(0);
    EXPECT_EQ(CALDB_COMP_RECURRING_EVENT, m->type);
    EXPECT_EQ(0, m->rid);
    EXPECT_STREQ(row.uid, m->summary);
    EXPECT_EQ(1u, array_count(m->rrules));
    EXPECT_EQ(3u, array_count(m->rdates));
    EXPECT_GE(strarray_indexof(m->exdates, DateText(kT0 + kDay).c_str(), 0), 0);

    CALDB_CALPROPS* p = nullptr;
    ASSERT_EQ(0, caldb_ReadCalProps(target_.db(), "s-cal", &p));
    array_t* series = nullptr;
    // Target::Read passes either 0x20000 or 0 as the last argument; this direct call passes
    // 0x40000 to get the master and its instances in one list.
    EXPECT_EQ(0, ac_ReadCompsByComponentIDHelper(nullptr, p, row.uid, nullptr, 4, 0xffffffffu,
                                                 &series, 1, nullptr, 0x40000));
    caldb_FreeCalProps(&p);
    List whole(series);
    std::string got;
    for (unsigned i = 0; i < whole.size(); i++)
      got += std::to_string(whole.at(i)->rid) + " " + whole.at(i)->summary + ";";
    // A single string checks count, order and content together: the master with rid 0, then day 0,
    // then day 2 with the changed summary. Day 1 must not show up.
    EXPECT_EQ("0 " + std::string(row.uid) + ";" + std::to_string(kT0) + " " + row.uid + ";" +
                  std::to_string(kT0 + 2 * kDay) + " moved;",
              got);
  }
}

// Memory that runs out while a series is stored never ends in a success without the
// series' master or one of its instances.
TEST_F(MigStore, ListsOrCopiesThatCannotBeMadeWhileASeriesIsStoredAreNeverASuccess) {
  const struct {
    const char* name;
    FailFrom from;
    bool copies;  // a component copy fails instead of a list
  } rows[] = {{"a list from the first write", FailFrom::kFirstWrite, false},
              {"a list from the call's start", FailFrom::kCallStart, false},
              {"a copy from the call's start", FailFrom::kNever, true}};
  int n = 0;
  for (const auto& row : rows) {
    bool reached = true;
    int failures = 0;
    // Fails the first list or copy, then the second and so on, until a store finishes without
    // reaching number k; by then each point has been tried once. The bound of 5000 only stops a
    // run that would not end, and the check on reached after the loop reports it.
    for (int k = 1; reached && k < 5000; k++) {
      // A failed store may leave parts behind, so each attempt has its own uid and the counts
      // below cannot mix two attempts.
      const std::string uid = "st-no-memory-" + std::to_string(n++);
      SCOPED_TRACE(std::string(row.name) + ", number " + std::to_string(k));
      CALDB_COMPONENT* c = NewEvent(uid.c_str(), 0, "FREQ=DAILY;COUNT=3");
      Stored s;
      if (!row.copies) permittest::ListFailure::Prepare(k);
      if (row.from == FailFrom::kCallStart) permittest::ListFailure::Start();
      gFailFrom = row.from;
      gCopies = 0;
      gCopyingThread = std::this_thread::get_id();
      gCopyToFail = row.copies ? k : 0;
      const int rc = Store(c, "s-cal", 1, 0, &s);
      // Disarmed before anything is read back, so that injected failures hit the store and not the
      // checks.
      gFailFrom = FailFrom::kNever;
      reached = row.copies ? gCopies >= k : permittest::ListFailure::Stop();
      gCopyToFail = 0;
      caldb_FreeComponent(&c);
      // An error is an accepted outcome here; a reported success has to show all three instances
      // and the master.
      if (rc != 0) {
        failures++;
        continue;
      }
      List all(target_.Read("s-cal", uid.c_str()));
      List masters(target_.Read("s-cal", uid.c_str(), true, true));
      EXPECT_EQ(3u, all.size()) << "a success without every instance";
      EXPECT_EQ(1u, masters.size()) << "a success without the master";
    }
    EXPECT_FALSE(reached) << "the store asks for more than counted";
    // At least one injected failure must surface as an error, or the loop would have proved
    // nothing.
    EXPECT_GT(failures, 0);
  }
}

}  // namespace
