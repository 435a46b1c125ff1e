// A series stored through storeevents is written with its master and its scheduling
// entries in one transaction: when the master's write is lost (the process dies or the
// write fails there), nothing of the series is stored, and the series given up is not
// continued by the next store of the same uid. Where the store took each write of a
// series as it came (a calendar of another server), a failed last write is the only
// one sent again.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ac_gse.h"
#include "ac_store.h"
#include "caldb.h"
#include "list_failure.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "store_test_util.h"

namespace {

// While set, the write of a master (the series' last write) fails without reaching the
// store: the point where a kill between the instances and the master comes.
bool gLoseMaster = false;
// While set, the store takes each write of a series as it comes, as for a calendar of
// another server, the last instance's write (no CALDB_WRITE_SERIES_MORE) fails, and
// the writes of each recurrence id are counted.
bool gEachAsItComes = false;
std::map<int32_t, int> gWrites;
// While set, the first instance write of a series starts the count of lists.
bool gFailAfterHeldWrite = false;

}  // namespace

// Every call of the access layer and the scheduling engine comes through here.
extern "C" int caldb_WriteComponent(void* db, CALDB_CALPROPS* cal, CALDB_COMPONENT* component,
                                    uint32_t flags) {
  using Write = int (*)(void*, CALDB_CALPROPS*, CALDB_COMPONENT*, uint32_t);
  static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "caldb_WriteComponent"));
  if (gLoseMaster && component != nullptr && component->type == CALDB_COMP_RECURRING_EVENT &&
      (flags & CALDB_WRITE_SERIES_MORE) == 0)
    return 1;
  if (gFailAfterHeldWrite && (flags & CALDB_WRITE_SERIES_MORE) != 0)
    permittest::ListFailure::Start();
  if (gEachAsItComes && component != nullptr) {
    gWrites[component->rid]++;
    if ((flags & CALDB_WRITE_SERIES_MORE) == 0) return 1;
    return real(db, cal, component, flags & ~CALDB_WRITE_SERIES_MORE);
  }
  return real(db, cal, component, flags);
}

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

class StoreSeries : public AliceAndBob {};

struct Stage {
  std::vector<std::string> summaries;  // of the instances, in order
  bool master;
  std::string master_summary;
  size_t queued;
};

Stage Read(const std::string& uid) {
  Stage st;
  std::vector<CALDB_VEVENT*> inst = Instances("alice", uid.c_str());
  for (CALDB_VEVENT* e : inst) st.summaries.push_back(e->comp.summary != nullptr ? e->comp.summary : "");
  Free(inst);
  CALDB_COMPONENT* m = Master("alice", uid.c_str());
  st.master = m != nullptr;
  if (m != nullptr && m->summary != nullptr) st.master_summary = m->summary;
  caldb_FreeComponent(&m);
  st.queued = QueuedStates(uid.c_str()).size();
  return st;
}

int Store(ac_store* who, const std::vector<std::string>& args) {
  Ids cal({"alice"});
  Argv argv(args);
  Stored s;
  return ac_storecomponents(argv.get(), cal.get(), who, &s.uid, &s.rid, &s.modifier, &s.errors, 0,
                            "WCAP", 1);
}

TEST_F(StoreSeries, ASeriesWhoseMasterIsNotWrittenLeavesNothingAndIsNotContinued) {
  Session alice = NewSession("alice");
  const struct {
    const char* name;
    std::vector<std::string> extra;
    size_t queued;  // scheduling entries of a whole store
  } rows[] = {
      {"published, no attendee", {}, 0},
      {"an invitation to bob", {"attendees=bob", "method=2"}, 2},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string uid = "series-whole-" + std::to_string(n++);
    std::vector<std::string> args = {"uid=" + uid, "dtstart=20270104T090000Z",
                                     "dtend=20270104T100000Z", "summary=first",
                                     "rrules=FREQ=WEEKLY;COUNT=3"};
    args.insert(args.end(), row.extra.begin(), row.extra.end());

    gLoseMaster = true;
    EXPECT_NE(0, Store(alice.get(), args));
    gLoseMaster = false;
    Stage lost = Read(uid);
    EXPECT_TRUE(lost.summaries.empty()) << "instances stored without their master";
    EXPECT_FALSE(lost.master);
    EXPECT_EQ(0u, lost.queued) << "scheduling entries of a series not stored";

    // The same uid again: the series given up is not continued.
    ASSERT_EQ(0, Store(alice.get(), args));
    Stage whole = Read(uid);
    EXPECT_EQ((std::vector<std::string>{"first", "first", "first"}), whole.summaries);
    EXPECT_TRUE(whole.master);
    EXPECT_EQ(row.queued, whole.queued);

    // A change of the whole series whose master is not written leaves the stored one.
    std::vector<std::string> change = {"uid=" + uid, "mod=4", "summary=second"};
    change.insert(change.end(), row.extra.begin(), row.extra.end());
    gLoseMaster = true;
    EXPECT_NE(0, Store(alice.get(), change));
    gLoseMaster = false;
    Stage kept = Read(uid);
    EXPECT_EQ(whole.summaries, kept.summaries);
    EXPECT_EQ("first", kept.master_summary);
    EXPECT_EQ(whole.queued, kept.queued);

    ASSERT_EQ(0, Store(alice.get(), change));
    Stage changed = Read(uid);
    EXPECT_EQ((std::vector<std::string>{"second", "second", "second"}), changed.summaries);
    EXPECT_EQ("second", changed.master_summary);
  }
}

// Memory that runs out anywhere after the first instance of a series is held never
// ends in a success that stored nothing: a success has stored the whole series with
// its master, a failure all of it or nothing.
TEST_F(StoreSeries, ListsThatCannotBeMadeWhileASeriesIsHeldAreNeverASuccess) {
  Session alice = NewSession("alice");
  const struct {
    const char* name;
    std::vector<std::string> extra;
  } rows[] = {
      {"published, no attendee", {}},
      {"an invitation to bob", {"attendees=bob", "method=2"}},
  };
  int n = 0;
  for (const auto& row : rows) {
    bool reached = true;
    int failures = 0;
    for (int k = 1; reached && k < 2000; k++) {
      const std::string uid = "series-no-memory-" + std::to_string(n++);
      SCOPED_TRACE(std::string(row.name) + ", list " + std::to_string(k) +
                   " after the first held write");
      std::vector<std::string> args = {"uid=" + uid, "dtstart=20270104T090000Z",
                                       "dtend=20270104T100000Z", "summary=first",
                                       "rrules=FREQ=WEEKLY;COUNT=3"};
      args.insert(args.end(), row.extra.begin(), row.extra.end());
      ListFailure::Prepare(k);
      gFailAfterHeldWrite = true;
      const int rc = Store(alice.get(), args);
      gFailAfterHeldWrite = false;
      reached = ListFailure::Stop();
      Stage st = Read(uid);
      const bool whole = st.summaries.size() == 3 && st.master;
      const bool nothing = st.summaries.empty() && !st.master;
      EXPECT_TRUE(whole || nothing) << st.summaries.size() << " instances, master " << st.master;
      if (rc == 0) {
        EXPECT_TRUE(whole) << "a success that did not store the series";
      } else {
        failures++;
      }
    }
    EXPECT_FALSE(reached) << "the store makes more lists than counted";
    EXPECT_GT(failures, 0) << "no list failed where the series was held";
  }
}

TEST_F(StoreSeries, AFailedLastWriteOfASeriesTakenAsItCameIsTheOnlyOneSentAgain) {
  Session alice = NewSession("alice");
  const std::string uid = "series-each";
  ASSERT_EQ(0, Store(alice.get(), {"uid=" + uid, "dtstart=20270104T090000Z",
                                   "dtend=20270104T100000Z", "rrules=FREQ=WEEKLY;COUNT=3"}));
  std::vector<CALDB_VEVENT*> inst = Instances("alice", uid.c_str());
  ASSERT_EQ(3u, inst.size());
  CALDB_CALPROPS* cal = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "alice", &cal));
  const struct {
    const char* name;
    int direct;
  } rows[] = {{"the store write", 1}, {"the scheduling write", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    array_t* list = array_new();
    for (CALDB_VEVENT* e : inst) array_append(list, &e->comp);
    gWrites.clear();
    gEachAsItComes = true;
    ac_gse_err* error = nullptr;
    EXPECT_NE(0, ac_WriteComponentsToDBandGSE(0, list, "alice", cal, 0x20, nullptr, &error,
                                              row.direct, "WCAP"));
    gEachAsItComes = false;
    ac_gse_err_free(&error);
    array_delete(list);
    EXPECT_EQ(1, gWrites[inst[0]->comp.rid]) << "written already, sent again";
    EXPECT_EQ(1, gWrites[inst[1]->comp.rid]) << "written already, sent again";
    EXPECT_EQ(2, gWrites[inst[2]->comp.rid]) << "the failed one is tried again";
  }
  caldb_FreeCalProps(&cal);
  Free(inst);
}

}  // namespace
