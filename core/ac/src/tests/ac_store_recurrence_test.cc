// Recurrence rules that make the expansion search without end: a store or an import of
// such a series returns, refused, and writes nothing.
#include <db.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "ac_import.h"
#include "ac_store.h"
#include "caldb.h"
#include "disk_syncs.h"
#include "ovk_testsupport.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "store_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

class StoreRecurrence : public AliceAndBob {};

// The code is expected twice, as the return value and as the last code in the error list. The
// instances field is the number found under the uid afterwards, 0 for a refused rule.
struct Row {
  const char* name;
  const char* rule;
  int code;
  unsigned instances;
};

// The last row is the control: without it, a store that refused every rule would pass. Its rule
// gives 4, 5 and 6 January 2027.
const Row kRows[] = {
    {"hourly on the last Sunday of the month", "FREQ=HOURLY;BYDAY=-1SU", 60, 0},
    {"secondly on 30 February, no instance at all", "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", 60,
     0},
    {"a rule that matches is stored", "FREQ=DAILY;COUNT=3", 0, 3},
};

TEST_F(StoreRecurrence, RuleWithoutInstanceWithinTheSearchBoundIsRefused) {
  Session alice = NewSession("alice");
  int n = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    Ids cal({"alice"});
    // Each row gets its own uid, rec-bound-0 to rec-bound-2, so instances left by one row cannot
    // be counted for another.
    const std::string uid = "rec-bound-" + std::to_string(n++);
    Argv args({"uid=" + uid, "dtstart=20270104T090000Z", "dtend=20270104T100000Z",
               std::string("rrules=") + row.rule});
    Stored s;
    EXPECT_EQ(row.code, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid,
                                           &s.modifier, &s.errors, 0, "WCAP", 1));
    // This has to be an ASSERT, because the next line takes the last element, which an empty list
    // does not have.
    ASSERT_FALSE(s.codes().empty());
    EXPECT_EQ(row.code, s.codes().back());
    // The count is read back from the store, so a refusal that still left instances behind would
    // fail here.
    std::vector<CALDB_VEVENT*> inst = Instances("alice", uid.c_str());
    EXPECT_EQ(row.instances, inst.size());
    Free(inst);
  }
}

// The instances of a stored or imported series are written in one transaction: a
// weekly series costs the disk syncs of a single event and its master's write,
// whatever its length.
TEST_F(StoreRecurrence, ASeriesIsWrittenWithTheDiskSyncsOfOneEvent) {
  Session alice = NewSession("alice");
  // A null rule stores a single event, which gives the baseline, and any other rule stores a
  // series. Both writers share this signature so that the loop below can run them alike.
  auto stored = [&](const std::string& uid, const char* rule) {
    Ids cal({"alice"});
    std::vector<std::string> args = {"uid=" + uid, "dtstart=20270104T090000Z",
                                     "dtend=20270104T100000Z"};
    if (rule != nullptr) args.push_back(std::string("rrules=") + rule);
    Argv argv(args);
    Stored s;
    // The counter is created after the arguments are built and read right after the call, so that
    // it spans little more than the store itself.
    ovktest::DiskSyncCount count;
    EXPECT_EQ(0, ac_storecomponents(argv.get(), cal.get(), alice.get(), &s.uid, &s.rid,
                                    &s.modifier, &s.errors, 0, "WCAP", 1));
    return count.syncs();
  };
  auto imported = [&](const std::string& uid, const char* rule) {
    const std::string path = Env::current()->work().file(uid + ".ics");
    std::string event = "BEGIN:VEVENT\r\nUID:" + uid +
                        "\r\nDTSTART:20270104T090000Z\r\nDTEND:20270104T100000Z\r\n";
    if (rule != nullptr) event += std::string("RRULE:") + rule + "\r\n";
    ovktest::WriteFile(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n" + event +
                                 "END:VEVENT\r\nEND:VCALENDAR\r\n");
    // The ics file is written before the counter exists, so that writing the test's own input is
    // not charged to the import.
    ovktest::DiskSyncCount count;
    EXPECT_EQ(0, ac_import("alice", nullptr, nullptr, path.c_str(), nullptr, alice.get(), nullptr,
                           "WCAP"));
    return count.syncs();
  };
  const struct {
    const char* name;
    std::function<int(const std::string&, const char*)> write;
  } rows[] = {{"storeevents", stored}, {"import", imported}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string uid = std::string("sync-") + row.name;
    // The single event is measured first, as the yardstick for the series. At least one sync is
    // required of it: a counter that saw nothing would give 0 for both writes, and the limit below
    // would pass without proving anything.
    const int single = row.write(uid + "-single", nullptr);
    ASSERT_GE(single, 1);
    const int series = row.write(uid + "-weekly", "FREQ=WEEKLY;COUNT=52");
    // A low sync count means something only if the whole series arrived, so all 52 instances are
    // counted before the comparison.
    std::vector<CALDB_VEVENT*> inst = Instances("alice", (uid + "-weekly").c_str());
    EXPECT_EQ(52u, inst.size());
    Free(inst);
    // If the single event took 2 syncs, the series may take 3. One sync for each of the 52
    // instances would go far beyond that.
    EXPECT_LE(series, single + 1) << "a single event: " << single;
  }
}

// An instance the store refuses (its stored copy is newer) fails the series' write in
// one transaction: the import then writes the others one by one.
TEST_F(StoreRecurrence, AnImportedSeriesWithARefusedInstanceStillWritesTheOthers) {
  Session alice = NewSession("alice");
  const std::string path = Env::current()->work().file("refused.ics");
  // Both imports use the same uid, start and rule, so the second one meets the same four
  // instances. Only the sequence and the summary differ, and these tell afterwards which import
  // wrote an instance.
  auto import = [&](int sequence, const char* summary) {
    ovktest::WriteFile(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n"
                             "BEGIN:VEVENT\r\nUID:rec-refused\r\nDTSTART:20270104T090000Z\r\n"
                             "DTEND:20270104T100000Z\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
                             "SEQUENCE:" + std::to_string(sequence) + "\r\nSUMMARY:" + summary +
                                 "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    return ac_import("alice", nullptr, nullptr, path.c_str(), nullptr, alice.get(), nullptr,
                     "WCAP");
  };
  ASSERT_EQ(0, import(0, "first"));
  std::vector<CALDB_VEVENT*> inst = Instances("alice", "rec-refused");
  ASSERT_EQ(4u, inst.size());
  // Index 2 is the third of 4, 11, 18 and 25 January. As it is neither first nor last, the test
  // covers instances on both sides of the refused one.
  constexpr unsigned kRefused = 2;
  const int32_t refused_rid = inst[kRefused]->comp.rid;
  // The second import carries sequence 1, so a stored 7 makes this one instance the newer copy,
  // while the others still have 0 and accept the update.
  inst[kRefused]->comp.sequence = 7;
  {
    CALDB_CALPROPS* cal = nullptr;
    ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "alice", &cal));
    // The component is written straight to the calendar store and not through an import, which
    // leaves its siblings and its summary "first" unchanged. It still belongs to the list, so this
    // has to happen before Free.
    EXPECT_EQ(0, caldb_WriteComponent(nullptr, cal, &inst[kRefused]->comp, 0));
    caldb_FreeCalProps(&cal);
  }
  Free(inst);

  // Here 35 does not mean that nothing was written: the other three instances are updated all the
  // same, as the loop below checks.
  EXPECT_EQ(35, import(1, "second")) << "the refused instance fails the import";
  inst = Instances("alice", "rec-refused");
  ASSERT_EQ(4u, inst.size());
  for (CALDB_VEVENT* e : inst) {
    SCOPED_TRACE(e->comp.rid);
    // The refused instance is recognised by its rid, not by its position in the new list. Sequence
    // 7 with "first" shows that it was left alone; 1 with "second" shows that the import reached
    // the rest.
    if (e->comp.rid == refused_rid) {
      EXPECT_EQ(7u, e->comp.sequence);
      EXPECT_STREQ("first", e->comp.summary);
    } else {
      EXPECT_EQ(1u, e->comp.sequence);
      EXPECT_STREQ("second", e->comp.summary);
    }
  }
  Free(inst);
}

// The event with the impossible date comes first in the file and a valid daily one follows, which
// shows what one refused rule does to its neighbour.
TEST_F(StoreRecurrence, ImportOfARuleWithoutInstanceWithinTheSearchBound) {
  Session alice = NewSession("alice");
  const std::string path = Env::current()->work().file("bound.ics");
  ovktest::WriteFile(path,
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n"
                     "BEGIN:VEVENT\r\nUID:rec-import-bad\r\nDTSTART:20270104T090000Z\r\n"
                     "DTEND:20270104T100000Z\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n"
                     "END:VEVENT\r\n"
                     "BEGIN:VEVENT\r\nUID:rec-import-good\r\nDTSTART:20270104T090000Z\r\n"
                     "DTEND:20270104T100000Z\r\nRRULE:FREQ=DAILY;COUNT=2\r\nEND:VEVENT\r\n"
                     "END:VCALENDAR\r\n");
  // A refused component fails the parse, and so the import as a whole (35).
  EXPECT_EQ(35, ac_import("alice", nullptr, nullptr, path.c_str(), nullptr, alice.get(), nullptr,
                          "WCAP"));
  // The good event would give two instances on its own, yet it must be absent too. This differs
  // from the refused instance above, where the import also returns 35 but the remaining instances
  // are written.
  for (const char* uid : {"rec-import-bad", "rec-import-good"}) {
    SCOPED_TRACE(uid);
    std::vector<CALDB_VEVENT*> inst = Instances("alice", uid);
    EXPECT_TRUE(inst.empty());
    Free(inst);
  }
}

}  // namespace
