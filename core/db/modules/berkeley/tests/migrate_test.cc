// Renaming calendar ids and the calendar-lookup migration: a source store copied into
// a target under a mapping, with the base:suffix rule, ids that are prefixes of each
// other, organizers, attendees and scheduling-queue entries, and the dry run.

#include <plhash.h>
#include <prio.h>

#include "deletelog.h"
#include "gse.h"
#include "iso8601.h"
#include "migrate.h"
#include "store_fixture.h"

namespace {

using storetest::CalPropsPtr;
using storetest::CompPtr;
using storetest::Printed;

// Copies a filled source store into a target store under a table of renamed ids and reads the
// target back to see what moved. Each test first creates in the target the calendars it wants
// there, then runs caldb_pvt_Rename or caldb_pvt_CldvdMigrate, and checks both the printed report
// and the stored records. The two calls differ in their matching: the rename applies a mapped base
// to ids with a suffix, the migration matches whole ids only. SeriesMoves builds on the Migrate
// fixture with a recurring series. The environment below is registered during static
// initialization, before the tests run, and gtest owns it.
const auto* const kStore =
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded);

// The tools' mapping: old id to "new id$".
class Mapping {
 public:
  // The table stores the pointers it is given, not copies, so keys and values must outlive it; the
  // tests pass string literals. Keys and values are both compared as strings, and 16 is only a
  // size hint.
  Mapping(std::initializer_list<std::pair<const char*, const char*>> rows)
      : table_(PL_NewHashTable(16, PL_HashString, PL_CompareStrings, PL_CompareStrings, nullptr,
                               nullptr)) {
    // PL_HashTableAdd takes a plain void pointer, hence the cast. The values are still literals
    // and must not be written through.
    for (const auto& r : rows) PL_HashTableAdd(table_, r.first, const_cast<char*>(r.second));
  }
  ~Mapping() { PL_HashTableDestroy(table_); }
  // The same table under the type the store's calls take. It stays owned by the Mapping, which
  // must live until the call has returned.
  struct hashtable_s* get() { return reinterpret_cast<struct hashtable_s*>(table_); }

 private:
  PLHashTable* table_;
};

// A half-hour event with fixed times. The organizer's address and user id get the same value, so a
// test can see whether both fields are renamed. A null organizer leaves the event without one.
CompPtr Event(const char* uid, const char* organizer, std::vector<std::pair<const char*, const char*>> attendees) {
  CompPtr e = storetest::Event(uid, 1700000000, 1700001800);
  if (organizer != nullptr) {
    e->organizer = caldb_NewOrganizer();
    e->organizer->caladdress = strdup(organizer);
    e->organizer->userid = strdup(organizer);
  }
  for (const auto& a : attendees) {
    CALDB_ATTENDEE* at = caldb_NewAttendee();
    at->calid = strdup(a.first);
    at->caladdress = strdup(a.second);
    // The array is made for the first attendee, so an empty list adds no array at all.
    if (e->attendees == nullptr) e->attendees = array_new();
    array_append(e->attendees, at);
  }
  return e;
}

// A source with the calendars old1, old1:home, old12 and other, each with one event,
// and a queue entry; a target holding the calendars under their new ids.
class Migrate : public ::testing::Test {
 protected:
  // Both stores are opened before anything is written; only the source is filled here. The target
  // stays empty, so that each test decides which calendars it has.
  void SetUp() override {
    ASSERT_EQ(source_.Open(0, src_.home().c_str()), 0);
    ASSERT_EQ(target_.Open(0, dst_.home().c_str()), 0);
    struct Row {
      const char* calid;
      const char* uid;
      const char* organizer;
      std::vector<std::pair<const char*, const char*>> attendees;
    };
    // Each row covers one case of matching: the exact id, the id with a suffix, a longer id that
    // merely starts with the same letters, and a calendar that is not mapped itself but whose
    // organizer and attendee are.
    const Row rows[] = {
        {"old1", "e-old1", "old1", {{"old1", "old1"}}},
        {"old1:home", "e-home", "old1:home", {}},
        {"old12", "e-old12", "old12", {{"old12:work", "old12:work"}}},
        {"other", "e-other", "old1", {{"old1:work", "old1:work"}, {"old12", "old12"}}},
    };
    for (const Row& r : rows) {
      CalPropsPtr cal = Cal(source_.get(), r.calid);
      CompPtr e = Event(r.uid, r.organizer, r.attendees);
      ASSERT_EQ(caldb_pvt_WriteComponent(source_.get(), cal.get(), e.get(), 0, nullptr), 0);
    }
    // The three id fields hold different cases: a suffixed id, an exact one and the longer old12,
    // so each can be checked for its own result.
    CALDB_GSE_ENTRY* g = caldb_NewGseEntry();
    g->calid = strdup("old1:home");
    g->uid = strdup("e-home");
    g->upn = strdup("old1");
    g->destcalid = strdup("old12");
    g->type = CALDB_COMP_EVENT;
    ASSERT_EQ(caldb_pvt_WriteGseEntry(source_.get(), nullptr, g, nullptr), 0);
    caldb_FreeGseEntry(&g);
  }
  // Creates and stores a calendar and returns its properties. The checks are EXPECT because
  // gtest's ASSERT works only in functions returning void. Tests that only need the calendar to
  // exist drop the result; the stored record remains.
  static CalPropsPtr Cal(DB_SUBSYSTEM* r, const char* calid) {
    CALDB_CALPROPS* c = nullptr;
    EXPECT_EQ(caldb_pvt_CreateCalProps(r, calid, &c), 0);
    EXPECT_EQ(caldb_pvt_WriteCalProps(r, c, 0, 0), 0);
    return CalPropsPtr(c);
  }
  // The target's event of a calendar, or NULL.
  CompPtr Read(const char* calid, const char* uid) {
    CALDB_CALPROPS* c = nullptr;
    // A calendar that the target lacks is no reason to stop: properties are then made in memory
    // and not written, so an event stored under that id can still be looked up. What the failed
    // read may have left in c is freed first.
    if (caldb_pvt_ReadCalProps(target_.get(), calid, &c) != 0) {
      CalPropsPtr drop(c);
      c = nullptr;
      EXPECT_EQ(caldb_pvt_CreateCalProps(target_.get(), calid, &c), 0);
    }
    CalPropsPtr cal(c);
    CALDB_COMPONENT* e = nullptr;
    // Any failure counts as an absent event and gives an empty pointer, which lets the tests write
    // EXPECT_FALSE(Read(...)).
    if (caldb_pvt_ReadComponent(target_.get(), cal.get(), 0, uid, 0, 0, nullptr, &e) != 0) {
      caldb_FreeComponent(&e);
      return CompPtr();
    }
    return CompPtr(e);
  }
  // The result points into the component, so it is valid only while e lives. The index must be
  // below the number of attendees, as it is not checked here.
  static const char* AttendeeCalid(const CompPtr& e, unsigned i) {
    return static_cast<CALDB_ATTENDEE*>(array_elementat(e->attendees, i))->calid;
  }
  // All queue entries of the target, up to 100. The caller owns them and must pass each to
  // caldb_FreeGseEntry.
  std::vector<CALDB_GSE_ENTRY*> Queue() {
    CALDB_GSE_QUERYINFO q;
    memset(&q, 0, sizeof q);
    q.iQueryID = CALDB_GSE_QUERY_ALL;
    q.iMaxCount = 100;
    array_t* list = nullptr;
    EXPECT_EQ(caldb_pvt_QueryGseEntries(target_.get(), &q, &list), 0);
    std::vector<CALDB_GSE_ENTRY*> out;
    for (unsigned i = 0; i < array_count(list); i++)
      out.push_back(static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i)));
    // Only the array goes; its entries live on in out.
    array_delete(list);
    return out;
  }

  // The homes are declared before the records, so on destruction the stores go first, while their
  // directories still exist.
  ledgertest::Instance src_, dst_;
  ledgertest::OpenRecord source_, target_;
};

TEST_F(Migrate, RenameByBaseKeepingSuffixesAndLeavingLongerIds) {
  for (const char* calid : {"new1", "new1:home", "old12", "other"}) Cal(target_.get(), calid);
  // The second row is a trap: "old" is a prefix of every id with old in it but equals no base. A
  // match by prefix would give ids starting with "gone". With the base taken up to the colon,
  // old1:home becomes new1 plus ":home", and old12 finds no entry.
  Mapping map({{"old1", "new1$"}, {"old", "gone$"}});
  std::string out = Printed([&] {
    EXPECT_EQ(caldb_pvt_Rename(source_.get(), target_.get(), map.get(), nullptr), 0);
  });
  EXPECT_EQ(out,
            "\n--- (STEP 3) ---\nScanning events database...\n4 events scanned\n\n"
            "--- (STEP 4) ---\nScanning todos database...\n0 todos scanned\n\n"
            "--- (STEP 5) ---\nScanning gse database...\n1 gse entries scanned\n\n")
      << "a successful write prints nothing";

  CompPtr e = Read("new1", "e-old1");
  ASSERT_TRUE(e) << "old1 becomes new1";
  EXPECT_STREQ(e->organizer->caladdress, "new1");
  EXPECT_STREQ(AttendeeCalid(e, 0), "new1");
  CompPtr home = Read("new1:home", "e-home");
  ASSERT_TRUE(home) << "old1:home becomes new1:home";
  EXPECT_STREQ(home->organizer->caladdress, "new1:home");
  // The event must not also appear under its former id.
  EXPECT_FALSE(Read("old1", "e-old1"));

  CompPtr longer = Read("old12", "e-old12");
  ASSERT_TRUE(longer) << "old12 is not old1";
  EXPECT_STREQ(longer->organizer->caladdress, "old12");
  EXPECT_STREQ(AttendeeCalid(longer, 0), "old12:work");

  CompPtr other = Read("other", "e-other");
  ASSERT_TRUE(other);
  EXPECT_STREQ(other->organizer->caladdress, "new1") << "renamed though other is not mapped";
  EXPECT_STREQ(other->organizer->userid, "new1");
  // No calendar old1:work exists in either store; the rule works on the id's text alone.
  EXPECT_STREQ(AttendeeCalid(other, 0), "new1:work");
  EXPECT_STREQ(AttendeeCalid(other, 1), "old12");

  std::vector<CALDB_GSE_ENTRY*> queue = Queue();
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_STREQ(queue[0]->calid, "new1:home");
  EXPECT_STREQ(queue[0]->upn, "new1");
  EXPECT_STREQ(queue[0]->destcalid, "old12");
  for (CALDB_GSE_ENTRY* g : queue) caldb_FreeGseEntry(&g);
}

TEST_F(Migrate, RenameReportsCalendarsTheTargetLacks) {
  // No calendar is created in the target, so new1 is missing. The rename still returns 0, and the
  // gap shows only in its output.
  Mapping map({{"old1", "new1"}});
  std::string out = Printed([&] {
    EXPECT_EQ(caldb_pvt_Rename(source_.get(), target_.get(), map.get(), nullptr), 0);
  });
  EXPECT_NE(out.find("Failed caldb_pvt_ReadCalProps, tPtr=new1\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("tPtr=new1:home"), std::string::npos) << "no line for a suffixed id";
  EXPECT_NE(out.find("Problem fetching CalProps\n\te-old1\n\tNULL\n\tNULL\n\n"), std::string::npos)
      << out;
  EXPECT_FALSE(Read("new1", "e-old1"));
  EXPECT_TRUE(Read("old12", "e-old12")) << "unmapped calendars are copied";
}

TEST_F(Migrate, DryRunOfAMissingTargetCalendarReportsNoWriteProblem) {
  // A descriptor as last argument makes the migration a dry run that reports there; a null one
  // makes it write. The target has no calendars, so the two runs can be told apart by their write
  // problems.
  Mapping map({{"old1", "new1$x"}});
  ovktest::TempDir dir("dryrun");
  std::string report = dir.file("report");
  PRFileDesc* fd = PR_Open(report.c_str(), PR_WRONLY | PR_CREATE_FILE, 0600);
  ASSERT_NE(fd, nullptr);
  std::string out = Printed([&] {
    EXPECT_EQ(caldb_pvt_CldvdMigrate(source_.get(), target_.get(), map.get(), fd), 0);
  });
  PR_Close(fd);
  // Both standard output and the report are searched, as the line must appear in neither.
  EXPECT_EQ(out.find("Problem writing"), std::string::npos) << out;
  EXPECT_EQ(ovktest::ReadFile(report).find("Problem writing"), std::string::npos);

  out = Printed([&] {
    EXPECT_EQ(caldb_pvt_CldvdMigrate(source_.get(), target_.get(), map.get(), nullptr), 0);
  });
  EXPECT_NE(out.find("Problem writing error="), std::string::npos)
      << "the migration itself reports the target it lacks: " << out;
}

TEST_F(Migrate, MigrationReplacesWholeIdsAndItsDryRunWritesNothing) {
  for (const char* calid : {"new1", "old12", "other"}) Cal(target_.get(), calid);
  // Here the part of a value before the $ is the new id, so "new1$x" gives new1. The entry for
  // old1:work matches because the whole id is a key; old1:home is not one and so stays.
  Mapping map({{"old1", "new1$x"}, {"old1:work", "moved"}});
  ovktest::TempDir dir("dryrun");
  std::string report = dir.file("report");
  PRFileDesc* fd = PR_Open(report.c_str(), PR_WRONLY | PR_CREATE_FILE, 0600);
  ASSERT_NE(fd, nullptr);
  std::string out = Printed([&] {
    EXPECT_EQ(caldb_pvt_CldvdMigrate(source_.get(), target_.get(), map.get(), fd), 0);
  });
  PR_Close(fd);
  EXPECT_EQ(ovktest::ReadFile(report),
            "\n--- (STEP 3) ---\nScanning events database...\n4 events scanned\n\n"
            "--- (STEP 4) ---\nScanning todos database...\n0 todos scanned\n\n"
            "--- (STEP 5) ---\nScanning gse database...\n1 gse entries scanned\n\n");
  EXPECT_FALSE(Read("new1", "e-old1")) << "a dry run writes nothing";
  // Checked before the real run, which uses the same target and must start with nothing in it.
  EXPECT_TRUE(Queue().empty());

  out = Printed([&] {
    EXPECT_EQ(caldb_pvt_CldvdMigrate(source_.get(), target_.get(), map.get(), nullptr), 0);
  });
  EXPECT_NE(out.find("4 events scanned\n"), std::string::npos) << out;
  CompPtr e = Read("new1", "e-old1");
  ASSERT_TRUE(e) << "newid$x gives newid";
  EXPECT_STREQ(e->organizer->caladdress, "new1");
  CompPtr other = Read("other", "e-other");
  ASSERT_TRUE(other);
  // Unlike the rename, the migration changes the organizer only along with a mapped calendar:
  // e-old1 gets new1, while this event keeps old1. Its attendees are mapped all the same.
  EXPECT_STREQ(other->organizer->caladdress, "old1") << "an unmapped calendar keeps its organizer";
  EXPECT_STREQ(AttendeeCalid(other, 0), "moved") << "a value without $ is used whole";
  EXPECT_TRUE(Read("old1:home", "e-home")) << "no base rule in the migration";
  std::vector<CALDB_GSE_ENTRY*> queue = Queue();
  ASSERT_EQ(queue.size(), 1u);
  // The calendar id keeps its value for want of a base rule, while upn is exactly old1 and is
  // mapped.
  EXPECT_STREQ(queue[0]->calid, "old1:home");
  EXPECT_STREQ(queue[0]->upn, "new1");
  for (CALDB_GSE_ENTRY* g : queue) caldb_FreeGseEntry(&g);
}

// A weekly series of four in a calendar of its own: its master lists three instances
// and takes the third week out as an exception date; the second week was moved an
// hour later, the third deleted (its delete-log entry kept).
class SeriesMoves : public Migrate {
 protected:
  static constexpr int32_t kS = 1700000000;
  static constexpr int32_t kWeek = 7 * 86400;
  // gtest calls only the most derived SetUp, so the base one has to be called here for the stores
  // to be open.
  void SetUp() override {
    Migrate::SetUp();
    CalPropsPtr cal = Cal(source_.get(), "old1:weekly");
    CompPtr m = storetest::Event("series", kS, kS + 3600);
    m->type = CALDB_COMP_RECURRING_EVENT;
    m->flags.master = 1;
    storetest::AddString(&m->rrules, "FREQ=WEEKLY;COUNT=4");
    char text[17];
    // The third week, kS + 2 * 604800 = 1701209600.
    cal_time_timet_to_datez(kS + 2 * kWeek, text);
    storetest::AddString(&m->exdates, text);
    // All four dates are listed, the excluded third week among them.
    for (int w : {0, 1, 2, 3}) {
      cal_time_timet_to_datez(kS + w * kWeek, text);
      storetest::AddString(&m->internalrdates, text);
    }
    ASSERT_EQ(caldb_pvt_WriteComponent(source_.get(), cal.get(), m.get(), 0, nullptr), 0);
    for (int w : {0, 1, 2, 3}) {
      const int32_t rid = kS + w * kWeek;
      // rid names the original slot and start the actual time. For the second week rid is
      // 1700604800 and start 1700608400; for the others they are equal.
      const int32_t start = rid + (w == 1 ? 3600 : 0);
      CompPtr i = storetest::Event("series", start, start + 3600);
      i->rid = rid;
      storetest::AddString(&i->rrules, "FREQ=WEEKLY;COUNT=4");
      ASSERT_EQ(caldb_pvt_WriteComponent(source_.get(), cal.get(), i.get(), 0, nullptr), 0);
    }
    // The third instance is stored first and then deleted by its rid, which is what puts an entry
    // in the delete log. The master and the instances of weeks one, two and four remain.
    ASSERT_EQ(caldb_pvt_DeleteEvent(source_.get(), cal.get(), "series", kS + 2 * kWeek, 0,
                                    nullptr, nullptr),
              0);
  }
  // The series' range query over its four weeks, one line per component.
  static std::vector<std::string> Range(DB_SUBSYSTEM* r, const char* calid) {
    CALDB_CALPROPS* c = nullptr;
    EXPECT_EQ(caldb_pvt_ReadCalProps(r, calid, &c), 0) << calid;
    CalPropsPtr cal(c);
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    // From a minute before the first start to kS + 4 * 604800 = 1702419200; the last instance
    // starts at 1701814400, well inside.
    q.start = kS - 60;
    q.end = kS + 4 * kWeek;
    q.options = CALDB_QUERY_EXPAND;
    storetest::List list;
    EXPECT_EQ(caldb_pvt_QueryComponents(r, cal.get(), 1003, &q, list.out()), 0);
    std::vector<std::string> out;
    for (unsigned i = 0; i < list.size(); i++) {
      const CALDB_COMPONENT* e = list.at(i);
      // The calendar id is left out on purpose of the line: the same series read from source and
      // target then compares equal.
      std::string line = std::string(e->uid ? e->uid : "-") + " type " +
                         std::to_string(e->type) + " rid " + std::to_string(e->rid) +
                         " start " + std::to_string(e->start) + " rules";
      for (unsigned j = 0; j < array_count(e->rrules); j++)
        line += std::string(" ") + strarray_elementat(e->rrules, j);
      line += " exdates";
      for (unsigned j = 0; j < array_count(e->exdates); j++)
        line += std::string(" ") + strarray_elementat(e->exdates, j);
      if (e->flags2 & CALDB_FLAGS2_ORPHAN) line += " orphan";
      out.push_back(line);
    }
    return out;
  }
  // The delete log's entries of a calendar, as uid@rid.
  static std::vector<std::string> Deleted(DB_SUBSYSTEM* r, const char* calid) {
    CALDB_CALPROPS* c = nullptr;
    EXPECT_EQ(caldb_pvt_ReadCalProps(r, calid, &c), 0) << calid;
    CalPropsPtr cal(c);
    CALDB_DELETELOG_QUERYINFO q;
    memset(&q, 0, sizeof q);
    q.iQueryID = 8005;
    q.pCalID = const_cast<char*>(calid);
    storetest::List list;
    EXPECT_EQ(caldb_pvt_QueryDeleteLogEntries(r, cal.get(), &q, list.out()), 0);
    std::vector<std::string> out;
    for (unsigned i = 0; i < list.size(); i++)
      out.push_back(std::string(list.at(i)->uid ? list.at(i)->uid : "-") + "@" +
                    std::to_string(list.at(i)->rid));
    return out;
  }
};

// The mapping names only old1, so old1:weekly moves by the base rule.
TEST_F(SeriesMoves, ARenamedSeriesKeepsItsMasterExceptionsAndDeleteLog) {
  for (const char* calid : {"new1", "new1:home", "new1:weekly", "old12", "other"})
    Cal(target_.get(), calid);
  const std::vector<std::string> before = Range(source_.get(), "old1:weekly");
  // Guards the comparison below, which two empty lists would also pass.
  ASSERT_EQ(before.size(), 4u) << "master and three instances";
  EXPECT_EQ(before[0].find("orphan"), std::string::npos);
  Mapping map({{"old1", "new1$"}});
  Printed([&] { EXPECT_EQ(caldb_pvt_Rename(source_.get(), target_.get(), map.get(), nullptr), 0); });
  EXPECT_EQ(Range(target_.get(), "new1:weekly"), before);
  EXPECT_EQ(Deleted(target_.get(), "new1:weekly"), Deleted(source_.get(), "old1:weekly"));
  // Equality alone would hold if both logs were empty, so the count is checked too.
  EXPECT_EQ(Deleted(target_.get(), "new1:weekly").size(), 1u);
}

TEST_F(SeriesMoves, AMigratedSeriesKeepsItsMasterExceptionsAndDeleteLog) {
  for (const char* calid : {"new1", "old12", "other", "moved:weekly"}) Cal(target_.get(), calid);
  const std::vector<std::string> before = Range(source_.get(), "old1:weekly");
  // The migration needs the full id as key, suffix included; the value gives moved:weekly.
  Mapping map({{"old1:weekly", "moved:weekly$x"}});
  Printed([&] {
    EXPECT_EQ(caldb_pvt_CldvdMigrate(source_.get(), target_.get(), map.get(), nullptr), 0);
  });
  EXPECT_EQ(Range(target_.get(), "moved:weekly"), before);
  EXPECT_EQ(Deleted(target_.get(), "moved:weekly").size(), 1u);
}

}  // namespace
