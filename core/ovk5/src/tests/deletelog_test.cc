// The delete log of a format-5 database on a real home: entries written from deleted
// components, the select and delete queries, an entry whose component is stored again,
// the list copy, and the purge thread with the close that ends it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "compstore.h"
#include "dbkeys.h"
#include "deletelog.h"
#include "ledger_fixture.h"
#include "ovk5.h"
#include "ovk5db.h"
#include "serialize_fixture.h"
#include "strarray.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using namespace std::chrono_literals;
using ledgertest::Instance;
using ledgertest::OpenRecord;
using sertest::ComponentPtr;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

constexpr const char* kCal = "jo@example.com";
constexpr int32_t kT0 = 1700000000;

// The components a query returned, freed with the list.
class List {
 public:
  ~List() {
    if (list_ != nullptr) caldb_FreeList(&list_, CALDB_COMP_COMPONENT);
  }
  array_t** out() { return &list_; }
  std::vector<std::string> uids() const {
    std::vector<std::string> out;
    for (unsigned i = 0; list_ != nullptr && i < array_count(list_); i++)
      out.push_back(static_cast<CALDB_COMPONENT*>(array_elementat(list_, i))->uid);
    std::sort(out.begin(), out.end());
    return out;
  }
  CALDB_COMPONENT* at(unsigned i) const { return static_cast<CALDB_COMPONENT*>(array_elementat(list_, i)); }

 private:
  array_t* list_ = nullptr;
};

CALDB_DELETELOG_QUERYINFO Sel(uint32_t id, int32_t start = 0, int32_t end = 0, const char* calid = kCal) {
  CALDB_DELETELOG_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = id;
  q.dtStart = start;
  q.dtEnd = end;
  q.pCalID = const_cast<char*>(calid);
  return q;
}

ComponentPtr Component(const char* uid, int32_t deleted, int type = CALDB_COMP_EVENT,
                       const char* calid = kCal) {
  ComponentPtr c(caldb_NewComponent(type));
  c->type = type;
  c->uid = strdup(uid);
  c->calid = strdup(calid);
  c->lastmod = deleted;
  c->start = deleted - 3600;
  return c;
}

class Ovk5DeleteLog : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&cal_, 0, sizeof cal_);
    cal_.calid = const_cast<char*>(kCal);
  }
  void Open() { ASSERT_EQ(0, rec_.Open(OVK5_OPEN_NO_PUBLISHER, inst_.home().c_str())); }
  DB_SUBSYSTEM* r() { return rec_.get(); }

  void Log(const char* uid, int32_t deleted, int type = CALDB_COMP_EVENT, const char* calid = kCal) {
    ComponentPtr c = Component(uid, deleted, type, calid);
    ASSERT_EQ(0, ovk5_pvt_WriteDeleteLogEntry(r(), nullptr, c.get()));
  }
  int Query(CALDB_DELETELOG_QUERYINFO* q, List* list) {
    return ovk5_pvt_QueryDeleteLogEntries(r(), &cal_, q, list->out());
  }
  uint32_t Count() {
    uint32_t n = 0;
    EXPECT_EQ(0, ovk5_pvt_GetDeleteLogStats(r(), r()->pDeleteLogDB, &n));
    return n;
  }
  // The event stored in the events file, in this edition's layout.
  void StoreEvent(const char* uid) {
    ComponentPtr c = Component(uid, kT0);
    char* block = static_cast<char*>(calloc(1, 4096));
    uint32_t length = 0;
    ASSERT_EQ(0, ovk5_pvt_SerializeComponent(c.get(), &block, 4096, &length));
    CALDB_COMP_HASH hash;
    ovk5_pvt_CompHashCore(&cal_, uid, 0, &hash);
    uint8_t k[CALDB_COMP_KEY_SIZE];
    zrledger::ComponentKey(hash, k);
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    key.data = k;
    key.size = sizeof k;
    value.data = block;
    value.size = length;
    EXPECT_EQ(0, r()->pEventsDB->put(r()->pEventsDB, nullptr, &key, &value, DB_AUTO_COMMIT));
    free(block);
  }

  Instance inst_;
  OpenRecord rec_;
  CALDB_CALPROPS cal_;
};

TEST_F(Ovk5DeleteLog, QueriesSelectByCalendarRangeAndType) {
  Open();
  Log("e1", kT0);
  Log("e2", kT0 + 100);
  Log("t1", kT0 + 10, CALDB_COMP_TODO);
  Log("x1", kT0, CALDB_COMP_EVENT, "other@example.com");
  struct Row {
    const char* name;
    uint32_t id;
    int32_t start, end;
    uint32_t type;
    std::vector<std::string> uids;
  } rows[] = {
      {"8001 the calendar's range, end exclusive", 8001, kT0, kT0 + 100, 0, {"e1", "t1"}},
      {"8002 the whole calendar", 8002, 0, 0, 0, {"e1", "e2", "t1"}},
      {"8003 every calendar", 8003, kT0, kT0 + 1, 0, {"e1", "x1"}},
      {"8004 the type inside the range", 8004, kT0, kT0 + 200, 1, {"t1"}},
      {"8004 without start and end", 8004, 0, 0, 0, {}},
      {"8005 the type at any time", 8005, 0, 0, 0, {"e1", "e2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_DELETELOG_QUERYINFO q = Sel(row.id, row.start, row.end);
    q.iType = row.type;
    List list;
    ASSERT_EQ(0, Query(&q, &list));
    EXPECT_EQ(list.uids(), row.uids);
    EXPECT_EQ(q.iCount, row.uids.size());
  }
  List list;
  CALDB_DELETELOG_QUERYINFO q = Sel(8006);
  q.pUID = const_cast<char*>("e2");
  ASSERT_EQ(0, Query(&q, &list));
  ASSERT_EQ(list.uids(), std::vector<std::string>{"e2"});
  EXPECT_EQ(list.at(0)->lastmod, kT0 + 100) << "the deletion time comes back as last-modified";
  EXPECT_STREQ(list.at(0)->calid, kCal);

  CALDB_DELETELOG_QUERYINFO unknown = Sel(8007);
  EXPECT_EQ(10004, Query(&unknown, &list));
}

TEST_F(Ovk5DeleteLog, DeleteQueriesRemoveWhatTheySelectUpToTheMaximum) {
  Open();
  for (int i = 0; i < 5; i++) Log(("e" + std::to_string(i)).c_str(), kT0 + i);
  Log("x1", kT0, CALDB_COMP_EVENT, "other@example.com");
  CALDB_DELETELOG_QUERYINFO q = Sel(9002);
  q.iMaxCount = 3;
  List none;
  ASSERT_EQ(0, Query(&q, &none));
  EXPECT_EQ(3u, q.iCount);
  EXPECT_EQ(3u, Count());
  q = Sel(9002);
  ASSERT_EQ(0, ovk5_pvt_DeleteDeleteLogScanner(r(), &cal_, &q, nullptr, nullptr));
  EXPECT_EQ(2u, q.iCount);
  EXPECT_EQ(1u, Count()) << "the other calendar's entry stays";

  ComponentPtr gone = Component("x1", kT0, CALDB_COMP_EVENT, "other@example.com");
  CALDB_DELETELOG_ENTRY entry;
  memset(&entry, 0, sizeof entry);
  entry.deleted = kT0;
  entry.calid = gone->calid;
  entry.uid = gone->uid;
  EXPECT_EQ(0, ovk5_pvt_DeleteDeleteLogEntry(r(), &entry, nullptr));
  EXPECT_EQ(-30990, ovk5_pvt_DeleteDeleteLogEntry(r(), &entry, nullptr));
  entry.uid = nullptr;
  EXPECT_EQ(10005, ovk5_pvt_DeleteDeleteLogEntry(r(), &entry, nullptr));
}

TEST_F(Ovk5DeleteLog, EntryOfAComponentStoredAgainLeavesTheLog) {
  Open();
  Log("back", kT0);
  Log("gone", kT0);
  StoreEvent("back");
  ledgertest::LogCapture log;
  List list;
  CALDB_DELETELOG_QUERYINFO q = Sel(8002);
  ASSERT_EQ(0, Query(&q, &list));
  EXPECT_EQ(list.uids(), std::vector<std::string>{"gone"});
  EXPECT_EQ(1u, Count());
  EXPECT_NE(log.Text().find("ovk5_pvt_ScanDeleteLog: Resurrected entry - delete from deletelog database back 0 0"),
            std::string::npos)
      << log.Text();
}

TEST_F(Ovk5DeleteLog, ListOfSeveralStringsIsCopiedWithStringsOfItsOwn) {
  array_t* source = sertest::Strings({"RRULE:FREQ=DAILY", "RRULE:FREQ=WEEKLY"});
  array_t* copy = nullptr;
  ASSERT_EQ(0, ovk5_pvt_CopyLists(&copy, source));
  strarray_free_and_destroy(&source);
  ASSERT_EQ(2u, array_count(copy));
  EXPECT_STREQ("RRULE:FREQ=DAILY", strarray_elementat(copy, 0));
  EXPECT_STREQ("RRULE:FREQ=WEEKLY", strarray_elementat(copy, 1));
  strarray_free_and_destroy(&copy);

  ASSERT_EQ(0, ovk5_pvt_CopyLists(&copy, nullptr));
  EXPECT_EQ(0u, array_count(copy)) << "no source: an empty list";
  strarray_free_and_destroy(&copy);
}

TEST_F(Ovk5DeleteLog, PurgeRemovesAHundredOldEntriesPerFiringAndTheCloseEndsIt) {
  // One firing in the test's time; every entry is older than the purge age.
  inst_.cfg()
      .Set("caldb.berkeleydb.purge.deletelog.interval", "3600")
      .Set("caldb.berkeleydb.purge.deletelog.beforetime", "60");
  Open();
  for (int i = 0; i < 150; i++) Log(("e" + std::to_string(i)).c_str(), kT0 + i);
  ledgertest::LogCapture log;
  ASSERT_EQ(0, ovk5_pvt_StartServerPurgeDeleteLogDispatch(r()));
  EXPECT_EQ(1, ovk5_pvt_StartServerPurgeDeleteLogDispatch(r())) << "one purge at a time";
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] { return log.Text().find("ovk5_pvt_QueryDeleteLogEntries iError=0") != std::string::npos; },
      30s))
      << log.Text();
  EXPECT_EQ(50u, Count());

  // The close stops the purge thread, which counts among the handle's threads.
  DB_SUBSYSTEM* handle = r();
  rec_.Forget();
  auto closed = std::async(std::launch::async, [handle] { return ovk5_pvt_CloseDB(handle); });
  ASSERT_EQ(std::future_status::ready, closed.wait_for(60s)) << "the close waits for the purge";
  EXPECT_EQ(0, closed.get());
}

}  // namespace
