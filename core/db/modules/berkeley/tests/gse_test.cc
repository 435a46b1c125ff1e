// Scheduling-queue records: keys assigned on write, offsets restored on read, the
// listing query, unknown ids, missing records, and two processes queuing the same
// job in the same second.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gse.h"
#include "store_fixture.h"

namespace {

using namespace storetest;

// Registered during static initialization, so its SetUp loads the plug-in before the first test
// runs. GoogleTest owns and deletes the object; this pointer only serves to ask for the plug-in's
// path later.
auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

struct EntryFree {
  void operator()(CALDB_GSE_ENTRY* e) const { caldb_FreeGseEntry(&e); }
};
using EntryPtr = std::unique_ptr<CALDB_GSE_ENTRY, EntryFree>;

// The strings are strdup copies because the entry is released as a whole by caldb_FreeGseEntry. A
// null calid or uid leaves that field unset, for the refusal tests; scheduled and offset left at 0
// are filled in by the write.
EntryPtr Entry(const char* calid, const char* uid, int32_t scheduled = 0, int32_t offset = 0) {
  CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
  if (calid != nullptr) e->calid = strdup(calid);
  if (uid != nullptr) e->uid = strdup(uid);
  e->scheduled = scheduled;
  e->offset = offset;
  e->type = CALDB_COMP_EVENT;
  return EntryPtr(e);
}

// Borrows calid and uid from the entry, so the entry must outlive the query. Build it after the
// write: only then do scheduled and offset hold the values that form the stored key.
CALDB_GSE_QUERYINFO Key(const CALDB_GSE_ENTRY& e) {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.dtScheduleTime = e.scheduled;
  q.iOffset = e.offset;
  q.pCalID = e.calid;
  q.pUID = e.uid;
  q.dtRecurrenceID = e.rid;
  q.iSequence = e.sequence;
  return q;
}

// Owns the array a query puts in through out(). Entries returned by at() belong to the list and
// die with it.
class GseList {
 public:
  ~GseList() { caldb_FreeList(&list_, CALDB_COMP_GSE); }
  array_t** out() { return &list_; }
  unsigned size() const { return array_count(list_); }
  CALDB_GSE_ENTRY* at(unsigned i) const {
    return static_cast<CALDB_GSE_ENTRY*>(array_elementat(list_, i));
  }

 private:
  array_t* list_ = nullptr;
};

// The first index counts from 0: over five entries, Listing(2, 3) yields those at positions 2, 3
// and 4.
CALDB_GSE_QUERYINFO Listing(int32_t first, int32_t max, int32_t id = CALDB_GSE_QUERY_ALL) {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = id;
  q.iFirstIndex = first;
  q.iMaxCount = max;
  return q;
}

using Gse = Store;

TEST_F(Gse, WriteFillsNowAndTheNextOffsetAndReadRestoresTheOffset) {
  EntryPtr a = Entry("jo@example.com", "job-a");
  EntryPtr b = Entry("jo@example.com", "job-b");
  a->comment = strdup("first");
  // Taken before the write, so that the filled-in time can be bracketed from both sides even if
  // the second changes in between.
  int32_t before = static_cast<int32_t>(time(nullptr));
  ASSERT_EQ(caldb_pvt_WriteGseEntry(r(), nullptr, a.get(), nullptr), 0);
  ASSERT_EQ(caldb_pvt_WriteGseEntry(r(), nullptr, b.get(), nullptr), 0);
  EXPECT_GE(a->scheduled, before);
  EXPECT_LE(a->scheduled, static_cast<int32_t>(time(nullptr)));
  EXPECT_GT(a->offset, 0);
  EXPECT_EQ(b->offset, a->offset + 1);

  CALDB_GSE_QUERYINFO q = Key(*a);
  CALDB_GSE_ENTRY* read = nullptr;
  ASSERT_EQ(caldb_pvt_ReadGseEntry(r(), &q, &read, nullptr), 0);
  EntryPtr got(read);
  EXPECT_EQ(got->offset, a->offset);
  EXPECT_EQ(got->scheduled, a->scheduled);
  EXPECT_STREQ(got->uid, "job-a");
  EXPECT_STREQ(got->comment, "first");
}

TEST_F(Gse, EntriesOfOneSecondAreListedInWriteOrder) {
  // Neither ascending nor descending, so a listing sorted by uid (a, b, m, y, z) would fail the
  // comparison below.
  std::vector<std::string> uids = {"z", "a", "m", "b", "y"};
  for (const auto& u : uids) {
    EntryPtr e = Entry("jo@example.com", u.c_str(), kT0);
    ASSERT_EQ(caldb_pvt_WriteGseEntry(r(), nullptr, e.get(), nullptr), 0);
  }
  GseList all;
  CALDB_GSE_QUERYINFO q = Listing(0, 10);
  ASSERT_EQ(caldb_pvt_QueryGseEntries(r(), &q, all.out()), 0);
  ASSERT_EQ(all.size(), 5u);
  for (unsigned i = 0; i < 5; i++) {
    EXPECT_EQ(all.at(i)->uid, uids[i]);
    if (i > 0) {
      EXPECT_EQ(all.at(i)->offset, all.at(i - 1)->offset + 1);
    }
  }

  GseList part;
  q = Listing(2, 3);
  ASSERT_EQ(caldb_pvt_QueryGseEntries(r(), &q, part.out()), 0);
  ASSERT_EQ(part.size(), 3u);
  EXPECT_STREQ(part.at(0)->uid, "m");
  EXPECT_STREQ(part.at(2)->uid, "y");
}

TEST_F(Gse, ResultCodes) {
  EntryPtr stored = Entry("jo@example.com", "job");
  ASSERT_EQ(caldb_pvt_WriteGseEntry(r(), nullptr, stored.get(), nullptr), 0);
  EntryPtr no_calid = Entry(nullptr, "job");
  EntryPtr no_uid = Entry("jo@example.com", nullptr);
  EXPECT_EQ(caldb_pvt_WriteGseEntry(r(), nullptr, no_calid.get(), nullptr), 10005);
  EXPECT_EQ(caldb_pvt_WriteGseEntry(r(), nullptr, no_uid.get(), nullptr), 10005);

  CALDB_GSE_QUERYINFO q = Key(*stored);
  q.pUID = nullptr;
  CALDB_GSE_ENTRY* out = nullptr;
  EXPECT_EQ(caldb_pvt_ReadGseEntry(r(), &q, &out, nullptr), 10005);
  EXPECT_EQ(caldb_pvt_DeleteGseEntry(r(), &q, nullptr), 10005);

  q = Key(*stored);
  // Sequence is part of the key. For the same absent record the read answers 10000 and leaves the
  // output null, while the delete answers -30990.
  q.iSequence = 7;  // another key
  EXPECT_EQ(caldb_pvt_ReadGseEntry(r(), &q, &out, nullptr), 10000);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(caldb_pvt_DeleteGseEntry(r(), &q, nullptr), -30990);

  q = Key(*stored);
  EXPECT_EQ(caldb_pvt_DeleteGseEntry(r(), &q, nullptr), 0);
  EXPECT_EQ(caldb_pvt_DeleteGseEntry(r(), &q, nullptr), -30990);
  // Zero also shows that the two refused writes above stored nothing.
  EXPECT_EQ(Records(r()->pGseDB), 0);

  GseList list;
  CALDB_GSE_QUERYINFO bad = Listing(0, 5, 6001);
  EXPECT_EQ(caldb_pvt_QueryGseEntries(r(), &bad, list.out()), 10004);
  bad.iQueryID = 5999;
  EXPECT_EQ(caldb_pvt_QueryGseEntries(r(), &bad, list.out()), 10004);
  EXPECT_EQ(caldb_pvt_QueryGseEntries(r(), nullptr, list.out()), 1);
}

TEST_F(Gse, AGivenOffsetReplacesTheEntryOfTheSameKey) {
  EntryPtr e = Entry("jo@example.com", "job", kT0, 42);
  ASSERT_EQ(caldb_pvt_WriteGseEntry(r(), nullptr, e.get(), nullptr), 0);
  // The offset is still 42, not 0, so the second write keeps it, hits the same key and overwrites:
  // one record remains.
  e->comment = strdup("again");
  ASSERT_EQ(caldb_pvt_WriteGseEntry(r(), nullptr, e.get(), nullptr), 0);
  EXPECT_EQ(e->offset, 42);
  EXPECT_EQ(Records(r()->pGseDB), 1);
}

TEST(GseProcesses, TwoProcessesQueuingTheSameJobInOneSecondKeepEveryEntry) {
  ledgertest::Instance inst;
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  const std::string prog = std::string(ZRLEDGER_TEST_PROGDIR) + "/gsewriter";
  const std::string plugins = kStore->path().substr(0, kStore->path().rfind('/'));
  // One schedule time for both: their offset counters both start at 1.
  const std::string when = std::to_string(kT0);
  pid_t pids[2];
  for (pid_t& pid : pids) {
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(prog.c_str(), prog.c_str(), inst.home().c_str(), plugins.c_str(), when.c_str(), "50",
            static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit keeps the forked child from running the parent's exit
      // handlers, and 127 fails the status check below.
      _exit(127);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(Records(rec->pGseDB), 100);
  GseList all;
  CALDB_GSE_QUERYINFO q = Listing(0, 1000);
  ASSERT_EQ(caldb_pvt_QueryGseEntries(rec.get(), &q, all.out()), 0);
  ASSERT_EQ(all.size(), 100u);
  // Offsets must run from 1 to 100 without gaps. If each process simply used its own counter, both
  // would write 1 to 50 under equal keys and only 50 records would survive; a taken offset must
  // therefore lead to the next free one.
  for (unsigned i = 0; i < all.size(); i++) EXPECT_EQ(all.at(i)->offset, static_cast<int32_t>(i + 1));
}

}  // namespace
