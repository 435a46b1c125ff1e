// The store engine's series rebuild after a change of the rules, and the deletion of
// the events of a time range (both bounds, and a start alone), over the real store.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ac_gse.h"
#include "ac_store.h"
#include "caldb.h"
#include "compquery.h"
#include "convene.h"
#include "gse.h"
#include "iso8601.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "store_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

class StoreMore : public AliceAndBob {};

// A weekly series of four is stored, then its rule alone is changed. The test checks both the
// instances and the master, because correct instances would not prove that the master carries the
// new rule.
TEST_F(StoreMore, ChangedRuleRebuildsTheSeries) {
  Session alice = NewSession("alice");
  Ids cal({"alice"});
  Stored s;
  // Four weekly instances result: 6, 13, 20 and 27 May 2024, each at 09:00Z.
  Argv args({"dtstart=20240506T090000Z", "dtend=20240506T100000Z", "summary=Series",
             "rrules=FREQ=WEEKLY;COUNT=4"});
  ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid, &s.modifier,
                                  &s.errors, 0, "WCAP", 1));
  const std::string uid = s.uid;
  std::vector<CALDB_VEVENT*> inst = Instances("alice", uid.c_str());
  ASSERT_EQ(4u, inst.size());
  // The rid is copied out before Free releases the list, since the expected rids further down are
  // counted from it.
  const int32_t first = inst[0]->comp.rid;
  Free(inst);

  // The whole series, now every other week and three times.
  Stored r;
  // The change passes no dtstart, yet the expected rids still begin at the old first instance, so
  // the start has to come from the stored series.
  Argv change({"uid=" + uid, "mod=4", "rrules=FREQ=WEEKLY;INTERVAL=2;COUNT=3"});
  EXPECT_EQ(0, ac_storecomponents(change.get(), cal.get(), alice.get(), &r.uid, &r.rid,
                                  &r.modifier, &r.errors, 0, "WCAP", 1));
  inst = Instances("alice", uid.c_str());
  std::vector<int32_t> rids;
  for (CALDB_VEVENT* e : inst) rids.push_back(e->comp.rid);
  Free(inst);
  // The rids are compared as times, two weeks apart: 6 May, 20 May and 3 June. 20 May was also an
  // instance of the old rule, 13 and 27 May have to disappear, and 3 June is new. The comparison
  // also fixes the ascending order in which Instances returns them.
  const int32_t week = 7 * 24 * kHour;
  EXPECT_EQ((std::vector<int32_t>{first, first + 2 * week, first + 4 * week}), rids)
      << "the old instances are replaced by the new rule's";
  CALDB_COMPONENT* m = Master("alice", uid.c_str());
  ASSERT_NE(m, nullptr);
  // A count of one shows that the new rule took the place of the old one and was not added beside
  // it.
  ASSERT_EQ(1u, array_count(m->rrules));
  EXPECT_NE(std::string(strarray_elementat(m->rrules, 0)).find("INTERVAL=2"), std::string::npos);
  caldb_FreeComponent(&m);
}

TEST_F(StoreMore, DeleteByRangeRemovesOnlyTheEventsInTheRange) {
  // The two events lie exactly 604800 seconds, one week, apart, and each lasts an hour. The range
  // of the first deletion covers 1 June only.
  StoreEvent("bob", "range-in", 1717232400, 1717236000);    // 2024-06-01T09:00Z
  StoreEvent("bob", "range-out", 1717837200, 1717840800);   // 2024-06-08T09:00Z
  Session bob = NewSession("bob");
  Ids cal({"bob"});
  array_t* errors = nullptr;
  EXPECT_EQ(0, ac_deletecomponents_by_range("20240601T000000Z", "20240602T000000Z", nullptr,
                                            cal.get(), bob.get(), 1, &errors, "WCAP", 1));
  // The list holds two entries although the call returned 0, so a filled list alone does not mean
  // failure. It is released here because the same variable goes into the second deletion.
  ASSERT_EQ(2u, array_count(errors));
  ac_err_FreeList(&errors);
  std::vector<CALDB_VEVENT*> in = Instances("bob", "range-in");
  EXPECT_TRUE(in.empty()) << "the event in the range is deleted";
  Free(in);
  std::vector<CALDB_VEVENT*> out = Instances("bob", "range-out");
  EXPECT_EQ(1u, out.size()) << "the event after the range stays";
  Free(out);

  // Only a start: the deletion runs from that start on, never over the whole calendar.
  StoreEvent("bob", "range-before", 1717146000, 1717149600);  // 2024-05-31T09:00Z
  // With the end left null, the range starts on 8 June at 00:00Z. range-out begins nine hours
  // later and must go; range-before, stored just above, began on 31 May and must stay.
  EXPECT_EQ(0, ac_deletecomponents_by_range("20240608T000000Z", nullptr, nullptr, cal.get(),
                                            bob.get(), 1, &errors, "WCAP", 1));
  ac_err_FreeList(&errors);
  out = Instances("bob", "range-out");
  EXPECT_TRUE(out.empty()) << "the event after the start is deleted";
  Free(out);
  std::vector<CALDB_VEVENT*> before = Instances("bob", "range-before");
  EXPECT_EQ(1u, before.size()) << "the event before the start stays";
  Free(before);
}

}  // namespace
