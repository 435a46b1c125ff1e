// Recovery scans of a format-5 database on real homes: one unreadable record in a file
// is stepped over and the records before and after it copied; a calendar guessed from
// a component's organizer; the check mode's reports.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calacl.h"

#include "compstore.h"
#include "dbkeys.h"
#include "gse.h"
#include "ledger_fixture.h"
#include "ovk5.h"
#include "ovk5db.h"
#include "ovk5recover.h"
#include "serialize_fixture.h"

// Fills a source database through the store's own write calls, damages it where a test needs that
// with raw Berkeley DB puts or deletes, and runs a recovery scan from it into a second database. A
// scan is judged by the text it prints, captured from stdout, and by the records then found in the
// destination. The fixture opens one pair of homes per test, while the table-driven test opens
// another pair for each row. There the damage has to follow the filling, since PutUnreadable
// derives its key from one already in the file.
OVK_EXPORT int sourceIs511 = 0;

namespace {

using ledgertest::Instance;
using ledgertest::OpenRecord;
using sertest::CalPropsPtr;
using sertest::ComponentPtr;

// Moves on one character after each match, so overlapping matches count too: "aa" is found twice
// in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// A record before every other of db that shares the first key's leading keep bytes,
// its key longer than the file's keys: the scans cannot read it into their buffers.
void PutUnreadable(DB* db, size_t keep) {
  std::vector<std::string> keys = ledgertest::Keys(db);
  ASSERT_FALSE(keys.empty());
  // The kept bytes are followed by zeros up to the normal key length, the last of them set to 1,
  // and then by eight more zeros. With keep 0 the key sorts ahead of the hashed keys; with a
  // larger keep it sorts ahead of the records that share those leading bytes.
  std::string bad = keys[0].substr(0, keep);
  bad.resize(keys[0].size(), '\0');
  bad.back() = 1;
  bad.append(8, '\0');
  DBT key, value;
  memset(&key, 0, sizeof key);
  memset(&value, 0, sizeof value);
  key.data = &bad[0];
  key.size = static_cast<uint32_t>(bad.size());
  value.data = const_cast<char*>("garbage");
  value.size = 7;
  ASSERT_EQ(0, db->put(db, nullptr, &key, &value, DB_AUTO_COMMIT));
}

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

class Ovk5Recover : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, from_.Open(OVK5_OPEN_NO_PUBLISHER, from_home_.home().c_str()));
    ASSERT_EQ(0, to_.Open(OVK5_OPEN_NO_PUBLISHER, to_home_.home().c_str()));
  }
  void Log(DB_SUBSYSTEM* r, const char* uid, int32_t deleted, int type = CALDB_COMP_EVENT) {
    ComponentPtr c(caldb_NewComponent(type));
    c->type = type;
    c->uid = strdup(uid);
    c->calid = strdup("jo@example.com");
    c->lastmod = deleted;
    ASSERT_EQ(0, ovk5_pvt_WriteDeleteLogEntry(r, nullptr, c.get()));
  }
  // The store's statistics also count a record that the scans cannot read. EXPECT is used because
  // a gtest ASSERT cannot stand in a function that returns a value.
  uint32_t Entries(DB_SUBSYSTEM* r) {
    OVK5_STATISTICS s;
    memset(&s, 0, sizeof s);
    EXPECT_EQ(0, ovk5_pvt_GetStats(r, &s, OVK5_STAT_DELETELOG));
    return s.deletelog;
  }

  static CalPropsPtr Calendar(DB_SUBSYSTEM* r, const char* calid) {
    CALDB_CALPROPS* c = nullptr;
    EXPECT_EQ(0, ovk5_pvt_CreateCalProps(r, calid, &c));
    // Takes ownership before the write is checked, so the properties are held on every path. The
    // caller keeps them for as long as it stores components in the calendar.
    CalPropsPtr cal(c);
    EXPECT_EQ(0, ovk5_pvt_WriteCalProps(r, cal.get(), 0, 0));
    return cal;
  }
  static void Store(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type, const char* uid, const char* organizer = nullptr) {
    ComponentPtr c(caldb_NewComponent(type));
    c->type = type;
    c->uid = strdup(uid);
    c->calid = strdup(cal->calid);
    c->start = kStart;
    if (type == CALDB_COMP_TODO)
      reinterpret_cast<CALDB_VTODO*>(c.get())->due = kStart + 3600;
    else
      reinterpret_cast<CALDB_VEVENT*>(c.get())->end = kStart + 3600;
    if (organizer != nullptr) {
      c->organizer = caldb_NewOrganizer();
      c->organizer->caladdress = strdup(organizer);
    }
    ASSERT_EQ(0, ovk5_pvt_WriteComponent(r, cal, c.get(), 0, nullptr));
  }
  // "jo@example.com" with three events and a todo, "ann" with one event, and two
  // scheduling-queue entries.
  static void Populate(DB_SUBSYSTEM* r) {
    CalPropsPtr jo = Calendar(r, "jo@example.com");
    for (const char* uid : {"e1", "e2", "e3"}) Store(r, jo.get(), CALDB_COMP_EVENT, uid);
    Store(r, jo.get(), CALDB_COMP_TODO, "t1");
    CalPropsPtr ann = Calendar(r, "ann");
    Store(r, ann.get(), CALDB_COMP_EVENT, "a1");
    for (const char* uid : {"e1", "e2"}) {
      sertest::GsePtr g(caldb_NewGseEntry());
      g->calid = strdup("jo@example.com");
      g->uid = strdup(uid);
      g->type = CALDB_COMP_EVENT;
      ASSERT_EQ(0, ovk5_pvt_WriteGseEntry(r, nullptr, g.get(), nullptr));
    }
  }
  static size_t Records(DB_SUBSYSTEM* r, DB* DB_SUBSYSTEM::*file) { return ledgertest::Keys(r->*file).size(); }

  // A pair of homes of their own, closed before they are removed.
  struct Homes {
    Instance from_home, to_home;
    OpenRecord from, to;
  };

  static constexpr int32_t kStart = 1773100800;
  Instance from_home_, to_home_;
  OpenRecord from_, to_;
};

TEST_F(Ovk5Recover, DeleteLogScanStepsOverAnUnreadableRecord) {
  for (int i = 0; i < 40; i++) Log(from_.get(), ("u" + std::to_string(i)).c_str(), 1000 + i);
  // A record whose key is longer than any delete-log key, among the others: it cannot
  // be read into the scan's key.
  std::string bad(CALDB_DELETELOG_KEY_SIZE + 8, '\0');
  // 1020 lies inside the 1000 to 1039 given to the entries, so the scan has to read on past the
  // bad record to reach the later ones. A scan that stopped there would fall short of the 40
  // checked below.
  zrledger::PutU32(reinterpret_cast<uint8_t*>(&bad[0]), 1020);
  bad[4] = 'x';
  DBT key, value;
  memset(&key, 0, sizeof key);
  memset(&value, 0, sizeof value);
  key.data = &bad[0];
  key.size = static_cast<uint32_t>(bad.size());
  value.data = const_cast<char*>("garbage");
  value.size = 7;
  DB* db = from_->pDeleteLogDB;
  ASSERT_EQ(0, db->put(db, nullptr, &key, &value, DB_AUTO_COMMIT));
  // 40 logged entries and the 1 raw put.
  ASSERT_EQ(41u, Entries(from_.get()));

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, ovk5_pvt_RecoverScanDeleteLogCore(from_.get(), to_.get(), 0, 0));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Scanning deletelog database...\n")) << out;
  EXPECT_NE(std::string::npos, out.find("40 deletelog entries scanned\n")) << out;
  EXPECT_EQ(40u, Entries(to_.get())) << "every readable entry copied";

  // Check mode counts and writes nothing.
  testing::internal::CaptureStdout();
  // A null destination is accepted here with 8 as the last argument. The printed count is the same
  // 40, and the source still has 41 because the scan leaves the bad record in place.
  EXPECT_EQ(0, ovk5_pvt_RecoverScanDeleteLogCore(from_.get(), nullptr, 0, 8));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("40 deletelog entries scanned\n"));
  EXPECT_EQ(41u, Entries(from_.get()));
}

TEST_F(Ovk5Recover, DeleteLogScanKeepsARecurringEntrysTypeAndLists) {
  ComponentPtr c(caldb_NewComponent(CALDB_COMP_EVENT));
  c->type = CALDB_COMP_RECURRING_EVENT;
  c->uid = strdup("series");
  c->calid = strdup("jo@example.com");
  c->lastmod = 1000;
  c->rrules = strarray_new();
  strarray_append(c->rrules, "FREQ=WEEKLY;COUNT=4");
  c->exdates = strarray_new();
  strarray_append(c->exdates, "20260310T090000Z");
  ASSERT_EQ(0, ovk5_pvt_WriteDeleteLogEntry(from_.get(), nullptr, c.get()));

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, ovk5_pvt_RecoverScanDeleteLogCore(from_.get(), to_.get(), 0, 0));
  testing::internal::GetCapturedStdout();

  const std::vector<std::string> keys = ledgertest::Keys(to_->pDeleteLogDB);
  ASSERT_EQ(1u, keys.size());
  std::string value;
  ASSERT_EQ(0, ledgertest::Get(to_->pDeleteLogDB, keys[0], &value));
  CALDB_DELETELOG_ENTRY* e = caldb_NewDeleteLogEntry();
  // Decodes the copied bytes directly, so the checks below see what the scan stored and not a
  // value rebuilt from the source.
  ASSERT_EQ(0, ovk5_pvt_DeserializeDeleteLogEntry(e, value.data(), static_cast<uint32_t>(value.size()),
                                                 nullptr));
  EXPECT_EQ(CALDB_COMP_RECURRING_EVENT, e->type);
  ASSERT_EQ(1u, array_count(e->rrules));
  EXPECT_STREQ("FREQ=WEEKLY;COUNT=4", strarray_elementat(e->rrules, 0));
  ASSERT_EQ(1u, array_count(e->exdates));
  EXPECT_STREQ("20260310T090000Z", strarray_elementat(e->exdates, 0));
  caldb_FreeDeleteLogEntry(&e);
}

TEST_F(Ovk5Recover, ScansStepOverAnUnreadableRecord) {
  using Scan = std::function<int(DB_SUBSYSTEM*, DB_SUBSYSTEM*)>;
  const struct {
    const char* name;
    DB* DB_SUBSYSTEM::*damaged;
    // 0 places the bad record ahead of the whole file. CALDB_CALPROPS_KEY_SIZE places it among the
    // events of the first calendar, where a scan that goes calendar by calendar will meet it; with
    // 0 it would lie outside both calendars.
    size_t keep;  // leading key bytes the damaged record shares with the first
    Scan scan;
    const char* report;
    DB* DB_SUBSYSTEM::*copied;
    size_t records;
  } cases[] = {
      {"component scan, events file", &DB_SUBSYSTEM::pEventsDB, 0,
       [](DB_SUBSYSTEM* f, DB_SUBSYSTEM* t) { return ovk5_pvt_RecoverScanComponents(f, t, 0); },
       "4 events scanned\n4 events copied\n", &DB_SUBSYSTEM::pEventsDB, 4},
      {"component scan, scheduling queue", &DB_SUBSYSTEM::pGseDB, 0,
       [](DB_SUBSYSTEM* f, DB_SUBSYSTEM* t) { return ovk5_pvt_RecoverScanComponents(f, t, 0x100000); },
       "2 gse entries scanned\n", &DB_SUBSYSTEM::pGseDB, 2},
      {"calendar-driven scan, events file", &DB_SUBSYSTEM::pEventsDB, CALDB_CALPROPS_KEY_SIZE,
       [](DB_SUBSYSTEM* f, DB_SUBSYSTEM* t) { return ovk5_pvt_RecoverScanCalProps(f, t, 0); },
       "4 components written\n2 calendars scanned\n", &DB_SUBSYSTEM::pEventsDB, 4},
      {"calendar-driven scan, calendar file", &DB_SUBSYSTEM::pCalPropsDB, 0,
       [](DB_SUBSYSTEM* f, DB_SUBSYSTEM* t) { return ovk5_pvt_RecoverScanCalProps(f, t, 0); },
       "4 components written\n2 calendars scanned\n", &DB_SUBSYSTEM::pEventsDB, 4},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Each row needs homes of its own, because a bad record or copies left by an earlier row would
    // change the counts.
    Homes h;
    ASSERT_EQ(0, h.from.Open(OVK5_OPEN_NO_PUBLISHER, h.from_home.home().c_str()));
    ASSERT_EQ(0, h.to.Open(OVK5_OPEN_NO_PUBLISHER, h.to_home.home().c_str()));
    Populate(h.from.get());
    PutUnreadable(h.from.get()->*row.damaged, row.keep);

    testing::internal::CaptureStdout();
    EXPECT_EQ(0, row.scan(h.from.get(), h.to.get()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(row.report)) << out;
    EXPECT_EQ(row.records, Records(h.to.get(), row.copied)) << "every readable record copied";
  }
}

TEST_F(Ovk5Recover, ACalendarMissingInBothIsGuessedFromTheOrganizerWithTheDefaultAcl) {
  CalPropsPtr ann = Calendar(from_.get(), "ann");
  Store(from_.get(), ann.get(), CALDB_COMP_TODO, "t1", "ann@example.com");
  DBT k = zrledger::UserKey(ann->calidhash, CALDB_CALPROPS_KEY_SIZE);
  ASSERT_EQ(0, from_->pCalPropsDB->del(from_->pCalPropsDB, nullptr, &k, DB_AUTO_COMMIT));

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, ovk5_pvt_RecoverScanComponents(from_.get(), to_.get(), 0));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("calendar not readable in original db\n")) << out;
  EXPECT_NE(std::string::npos, out.find("1 todos copied\n")) << out;

  CALDB_CALPROPS* read = nullptr;
  ASSERT_EQ(0, ovk5_pvt_ReadCalProps(to_.get(), "ann", &read));
  CalPropsPtr got(read);
  EXPECT_STREQ("ann", got->calid);
  array_t* want = nullptr;
  // The expected rights are parsed into a list by the library, so the comparison runs entry by
  // entry, in order, and not on text. Equal counts are asserted first because the loop indexes
  // both lists with one counter.
  ASSERT_EQ(0, acl_misc_reset_ACL("@@o^a^rsf^g;@@o^c^wdeic^g", &want));
  ASSERT_EQ(array_count(want), array_count(got->acl));
  for (unsigned i = 0; i < array_count(want); i++) {
    auto* w = static_cast<CALDB_ACE*>(array_elementat(want, i));
    auto* g = static_cast<CALDB_ACE*>(array_elementat(got->acl, i));
    EXPECT_STREQ(w->who, g->who);
    EXPECT_STREQ(w->rights, g->rights);
  }
  acl_misc_FreeACEList(&want);
  EXPECT_EQ(1u, Records(to_.get(), &DB_SUBSYSTEM::pToDosDB));
}

TEST_F(Ovk5Recover, ChecksOfAnIntactDatabaseReportOnlyCounts) {
  Populate(from_.get());
  const char* const damage[] = {"cannot be accessed", "corruption", "not accessible", "inconsistency", "get: "};

  testing::internal::CaptureStdout();
  // This check has to run before the calendar-driven one: it is the run that puts the components
  // in to_, where the second check looks for them.
  EXPECT_EQ(0, ovk5_pvt_RecoverScanComponents(from_.get(), to_.get(), 1));
  std::string out = testing::internal::GetCapturedStdout();
  for (const char* d : damage) EXPECT_EQ(std::string::npos, out.find(d)) << d << "\n" << out;
  EXPECT_NE(std::string::npos, out.find("4 events scanned\n")) << out;
  EXPECT_NE(std::string::npos, out.find("1 todos scanned\n")) << out;
  EXPECT_NE(std::string::npos, out.find("2 gse entries scanned\n")) << out;
  EXPECT_EQ(0u, Records(to_.get(), &DB_SUBSYSTEM::pGseDB)) << "the queue is only counted";

  // The calendar-driven check walks the calendars for events and for todos, counting
  // them once; "to" now holds every component, so none is inconsistent.
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, ovk5_pvt_RecoverScanCalProps(from_.get(), to_.get(), 1));
  out = testing::internal::GetCapturedStdout();
  for (const char* d : damage) EXPECT_EQ(std::string::npos, out.find(d)) << d << "\n" << out;
  EXPECT_EQ(1u, Count(out, "calendars scanned")) << out;
  EXPECT_NE(std::string::npos, out.find("2 calendars scanned\n")) << out;
}

}  // namespace
