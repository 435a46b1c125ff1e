// The legacy reader on stores written by the tests' writer: every record read back as
// written, ranges, tombstones, links and a cycle of links, searches and scans,
// statistics and the version file; the source directory left byte for byte as it
// was, with no new file, through opens, reads, checkpoints and recovery.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "legacy_writer.h"
#include "ovk2db.h"
#include "plugin_dir.h"
#include "test_config.h"

namespace {

using legacytest::CalPropsPtr;
using legacytest::EventPtr;
using legacytest::Store;
using legacytest::ToDoPtr;

// This instant is 08:00 UTC (1800000000 leaves 28800 when divided by 86400), so kT to kT + kDay is
// a 24-hour window, not a calendar day.
constexpr int32_t kT = 1800000000;  // a Friday in January 2027
constexpr int32_t kDay = 86400;

// Function statics: the directory and the log file are set up once, at the first call, and last
// until the process ends. dir comes first because path is made from it.
const std::string& LogPath() {
  static ovktest::TempDir dir("legacylog");
  static const std::string path = ovktest::LogToFile(dir, "legacytest");
  return path;
}
using LogCapture = ovktest::LogSince<LogPath>;

// The default configuration, and a TMPDIR of the test's own for the reader's
// working copies.
class LegacyReader : public ::testing::Test {
 protected:
  // LogPath() is called for its side effect, so that logging goes to the file before a test opens
  // a database. The old TMPDIR is copied before setenv, which may invalidate the pointer from
  // getenv; had_tmp_ tells an unset variable from an empty one.
  void SetUp() override {
    LogPath();
    const char* previous = getenv("TMPDIR");
    if (previous != nullptr) previous_tmp_ = previous;
    had_tmp_ = previous != nullptr;
    tmp_ = std::make_unique<ovktest::TempDir>("legacytmp");
    setenv("TMPDIR", tmp_->path().c_str(), 1);
  }
  // Runs after a failed ASSERT too, so the global database is closed for the next test. The close
  // comes first because the working copies must be gone once it returns. Locals of the test body,
  // the Store among them, are already destroyed here.
  void TearDown() override {
    ovk2_pvt_CloseDB();
    EXPECT_TRUE(legacytest::WorkingCopies(tmp_->path()).empty());
    if (had_tmp_) {
      setenv("TMPDIR", previous_tmp_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    tmp_.reset();
  }
  std::vector<std::string> Copies() const { return legacytest::WorkingCopies(tmp_->path()); }

  ovktest::TestConfig cfg_;
  std::unique_ptr<ovktest::TempDir> tmp_;
  std::string previous_tmp_;
  bool had_tmp_ = false;
};

// alice's calendar with events, todos and links; bob's, which alice links to; loopA
// and loopB, whose "cycle" events link to each other.
void Fill(Store& s) {
  for (const char* cal : {"alice", "bob", "loopA", "loopB"})
    s.PutCalendar(*legacytest::Calendar(cal, cal));
  s.PutEvent("alice", *legacytest::FullEvent("ev-1", kT, kT + 3600));
  // The recurrence id is part of the record's key, so this ev-1 is stored beside the one above,
  // which has id 0.
  s.PutEvent("alice", *legacytest::FullEvent("ev-1", kT + 7 * kDay, kT + 7 * kDay + 3600),
             static_cast<uint32_t>(kT + 7 * kDay));
  s.PutEvent("alice", *legacytest::FullEvent("ev-2", kT + 2 * kDay, kT + 2 * kDay + 60));
  // Marked as deleted but still stored: it counts in Statistics and is read when
  // OVK2_READ_TOMBSTONES is given.
  EventPtr dead = legacytest::FullEvent("dead", kT, kT + 60);
  dead->flags.bTombstone = 1;
  s.PutEvent("alice", *dead);
  s.PutEvent("alice", *legacytest::FullEvent("last-rid", kT + 3 * kDay, kT + 3 * kDay + 60),
             0xffffffffu);
  s.PutEvent("bob", *legacytest::FullEvent("bob-ev", kT + 5 * kDay, kT + 5 * kDay + 60));
  // A link holds no event data of its own; a read follows it to the named calendar. alice's three
  // cover an existing target, a calendar linking to itself, and the way into the loopA and loopB
  // cycle.
  s.PutEventLink("alice", "bob-ev", "bob");
  s.PutEventLink("alice", "self", "alice");
  s.PutEventLink("alice", "cycle", "loopA");
  s.PutEventLink("loopA", "cycle", "loopB");
  s.PutEventLink("loopB", "cycle", "loopA");
  s.PutToDo("alice", *legacytest::FullToDo("todo-done", kT + kDay, kT + kDay));
  s.PutToDo("alice", *legacytest::FullToDo("todo-open", kT + kDay, 0));
  s.PutToDo("alice", *legacytest::FullToDo("todo-old", kT - 30 * kDay, kT - 30 * kDay));
  s.PutToDo("bob", *legacytest::FullToDo("bob-todo", kT, kT + 2 * kDay));
  s.PutToDoLink("alice", "bob-todo", "bob");
  s.PutToDoLink("alice", "todo-cycle", "loopA");
  s.PutToDoLink("loopA", "todo-cycle", "loopB");
  s.PutToDoLink("loopB", "todo-cycle", "loopA");
  // The one-letter values are not decoded in these tests; Statistics counts the two entries.
  s.Put("alarms.db", legacytest::AlarmKey(kT - 900, legacytest::Md5("alice"), 1), "x");
  s.Put("alarms.db", legacytest::AlarmKey(kT - 600, legacytest::Md5("alice"), 2), "y");
  s.Close();
}

// A failed read is reported but does not stop the test. The caller owns the returned record.
CalPropsPtr ReadCal(const char* calid) {
  oVK2_CALPROPS* c = nullptr;
  EXPECT_EQ(0, ovk2_pvt_ReadCalProps(calid, &c)) << calid;
  return CalPropsPtr(c);
}

// Takes over the list: the uids are copied out, then list and events are freed, so the caller's
// pointer must not be used again. Sorting removes the key order, which lets expected uids be
// written alphabetically, "ev-1" before "ev-1@rid".
std::vector<std::string> EventUids(array_t* list) {
  std::vector<std::string> uids;
  for (unsigned int i = 0; i < array_count(list); ++i) {
    auto* e = static_cast<oVK2_VEVENT*>(array_elementat(list, i));
    uids.push_back(std::string(e->pUID) + (e->dtRecurrenceID != 0 ? "@rid" : ""));
  }
  std::sort(uids.begin(), uids.end());
  ovk2_FreeEventList(&list);
  return uids;
}

std::vector<std::string> ToDoUids(array_t* list) {
  std::vector<std::string> uids;
  for (unsigned int i = 0; i < array_count(list); ++i)
    uids.emplace_back(static_cast<oVK2_VTODO*>(array_elementat(list, i))->pUID);
  std::sort(uids.begin(), uids.end());
  ovk2_FreeToDoList(&list);
  return uids;
}

// Goes through the class, which works on the same global gCalDB as the ovk2_pvt_ functions.
// OpenDB's first argument selects service threads and the second carries Berkeley DB flags; 0 for
// both is a plain open.
TEST_F(LegacyReader, EveryRecordReadsBackAsWritten) {
  Store s;
  Fill(s);
  ovk2BerkeleyDatabase db;
  ASSERT_EQ(0, db.OpenDB(0, 0, s.home().c_str()));
  EXPECT_EQ(&gCalDB, db.GetCalDB());

  oVK2_CALPROPS* raw = nullptr;
  ASSERT_EQ(0, db.ReadCalProps("alice", &raw));
  CalPropsPtr alice(raw);
  // Both sides are serialised again and compared as bytes, which covers the stored fields at once.
  // The hash is not stored and needs its own check.
  EXPECT_EQ(legacytest::CalPropsValue(*legacytest::Calendar("alice", "alice")),
            legacytest::CalPropsValue(*alice));
  EXPECT_EQ(legacytest::Md5("alice"),
            std::string(reinterpret_cast<char*>(alice->calIdHash), OVK2_HASH_SIZE));
  EXPECT_EQ(1u, alice->bHashSet);
  EXPECT_EQ(-30990, db.ReadCalProps("nobody", &raw));

  const struct {
    const char* uid;
    int32_t start, rid;
  } events[] = {{"ev-1", kT, 0}, {"ev-1", kT + 7 * kDay, kT + 7 * kDay}, {"ev-2", kT + 2 * kDay, 0}};
  for (const auto& row : events) {
    SCOPED_TRACE(std::string(row.uid) + " " + std::to_string(row.rid));
    oVK2_VEVENT* e = nullptr;
    ASSERT_EQ(0, db.ReadEvent(alice.get(), row.uid, row.rid, 0, &e));
    EventPtr read(e);
    EXPECT_EQ(legacytest::EventValue(*legacytest::FullEvent(row.uid, row.start, row.start +
                                                            (row.uid[3] == '2' ? 60 : 3600))),
              legacytest::EventValue(*read));
    EXPECT_EQ(row.rid, read->dtRecurrenceID);
    EXPECT_EQ(0u, read->rtflags.bLink);
    EXPECT_EQ(nullptr, read->pLink);
  }
  oVK2_VEVENT* missing = nullptr;
  // The recurrence id has to match exactly: for 5, which is not stored, the read does not fall
  // back to the record with id 0.
  EXPECT_EQ(OVK2_ERR_NOTFOUND, db.ReadEvent(alice.get(), "ev-1", 5, 0, &missing));
  EXPECT_EQ(1, db.ReadEvent(alice.get(), nullptr, 0, 0, &missing));

  oVK2_VTODO* t = nullptr;
  ASSERT_EQ(0, db.ReadToDo(alice.get(), "todo-done", 0, 0, &t));
  ToDoPtr todo(t);
  EXPECT_EQ(legacytest::ToDoValue(*legacytest::FullToDo("todo-done", kT + kDay, kT + kDay)),
            legacytest::ToDoValue(*todo));
  EXPECT_EQ(nullptr, todo->resourcesList);

  // The class's core read takes a key and leaves the value to its caller.
  std::string key = legacytest::CompKey("alice", "ev-2", 0);
  // Berkeley DB expects unused DBT fields to be zero, hence the memset. k points into key, which
  // must outlive the call; the buffer in v.data is malloc memory and is freed separately from the
  // event.
  DBT k, v;
  memset(&k, 0, sizeof k);
  memset(&v, 0, sizeof v);
  k.data = key.data();
  k.size = static_cast<uint32_t>(key.size());
  oVK2_VEVENT* core = nullptr;
  ASSERT_EQ(0, db.ReadEventCore(&k, &v, 0, &core));
  EXPECT_STREQ("ev-2", core->pUID);
  ovk2_FreeEvent(&core);
  free(v.data);

  char version[64];
  EXPECT_EQ(0, db.GetDBVersion(version, sizeof version));
  EXPECT_STREQ("1.0.0 [BerkeleyDB]", version);
  // A size of 6 holds five characters and the NUL, so the text is cut to "1.0.0" and the call
  // still returns 0.
  EXPECT_EQ(0, db.GetDBVersion(version, 6));
  EXPECT_STREQ("1.0.0", version);
  EXPECT_EQ(2, db.StopServerAlarmDispatch());
  unsigned char guids[2][CAL_GUID_SIZE];
  db.GenerateGUID(reinterpret_cast<CALDB_GUID*>(guids[0]));
  db.GenerateGUID(reinterpret_cast<CALDB_GUID*>(guids[1]));
  EXPECT_NE(0, memcmp(guids[0], guids[1], CAL_GUID_SIZE));
  EXPECT_EQ(0, db.CloseDB());
  EXPECT_EQ(1, db.GetDBVersion(version, sizeof version));
  EXPECT_EQ(0, db.CloseDB());  // closing a closed database does nothing
}

TEST_F(LegacyReader, RangesTombstonesAndLinks) {
  Store s;
  Fill(s);
  ASSERT_EQ(0, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));
  CalPropsPtr alice = ReadCal("alice");
  const std::vector<std::string> linked = {"bob-ev"};
  // A zero start or end drops both limits: 0 to kT + kDay still returns ev-2, which starts at kT +
  // 2 days. Otherwise an event must overlap the range. ev-1 ends at kT + 3600 and is out of a
  // range starting there; last-rid starts at kT + 3 days and is out of one ending there. The link
  // bob-ev is in every row, although its target starts at kT + 5 days, while the links self and
  // cycle are in none.
  const struct {
    const char* name;
    long start, end;
    uint32_t flags;
    std::vector<std::string> uids;
  } rows[] = {
      {"start 0 reads the calendar", 0, kT + kDay, 0,
       {"bob-ev", "ev-1", "ev-1@rid", "ev-2", "last-rid@rid"}},
      {"end 0 reads the calendar", kT, 0, 0,
       {"bob-ev", "ev-1", "ev-1@rid", "ev-2", "last-rid@rid"}},
      {"with tombstones", 0, 0, OVK2_READ_TOMBSTONES,
       {"bob-ev", "dead", "ev-1", "ev-1@rid", "ev-2", "last-rid@rid"}},
      {"the first day", kT, kT + kDay, 0, {"bob-ev", "ev-1"}},
      {"an event ending at the start is out", kT + 3600, kT + kDay, 0, {"bob-ev"}},
      {"the third day", kT + 2 * kDay, kT + 3 * kDay, 0, {"bob-ev", "ev-2"}},
      {"the second week", kT + 7 * kDay, kT + 8 * kDay, 0, {"bob-ev", "ev-1@rid"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    array_t* list = nullptr;
    ASSERT_EQ(0, ovk2_pvt_ReadEventListByRange(alice.get(), row.start, row.end, row.flags, &list));
    EXPECT_EQ(row.uids, EventUids(list));
  }

  oVK2_VEVENT* e = nullptr;
  EXPECT_EQ(OVK2_ERR_NOTFOUND, ovk2_pvt_ReadEvent(alice.get(), "dead", 0, 0, &e));
  EXPECT_EQ(nullptr, e);
  ASSERT_EQ(0, ovk2_pvt_ReadEvent(alice.get(), "dead", 0, OVK2_READ_TOMBSTONES, &e));
  EXPECT_EQ(1u, e->flags.bTombstone);
  ovk2_FreeEvent(&e);

  // The data is that of bob's event; rtflags.bLink and pLink tell that it came through a link and
  // from which calendar.
  ASSERT_EQ(0, ovk2_pvt_ReadEvent(alice.get(), "bob-ev", 0, 0, &e));
  EXPECT_EQ(1u, e->rtflags.bLink);
  EXPECT_STREQ("bob", e->pLink);
  EXPECT_EQ(kT + 5 * kDay, e->dtStart);
  ovk2_FreeEvent(&e);
  // A link to its own calendar has its own code, 3; the cycle through other calendars gives 2 in
  // LinkCycleEnds.
  EXPECT_EQ(3, ovk2_pvt_ReadEvent(alice.get(), "self", 0, 0, &e));
  EXPECT_EQ(nullptr, e);
}

// A damaged record (its value cut short) is left out of a calendar's reads and logged;
// the calendar's other records are read.
TEST_F(LegacyReader, ADamagedRecordIsSkippedAndTheRestRead) {
  Store s;
  s.PutCalendar(*legacytest::Calendar("alice", "alice"));
  s.PutEvent("alice", *legacytest::FullEvent("ev-1", kT, kT + 3600));
  s.PutEvent("alice", *legacytest::FullEvent("ev-2", kT + kDay, kT + kDay + 3600));
  const std::string event = legacytest::EventValue(*legacytest::FullEvent("torn", kT, kT + 60));
  // The key is complete and the value is halved, so the scan finds the record under alice and
  // fails when building it.
  s.Put("events.db", legacytest::CompKey("alice", "torn", 0), event.substr(0, event.size() / 2));
  s.PutToDo("alice", *legacytest::FullToDo("todo-1", kT, 0));
  const std::string todo = legacytest::ToDoValue(*legacytest::FullToDo("torn-todo", kT, 0));
  s.Put("todos.db", legacytest::CompKey("alice", "torn-todo", 0), todo.substr(0, todo.size() / 2));
  s.Close();
  ASSERT_EQ(0, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));
  CalPropsPtr alice = ReadCal("alice");
  LogCapture log;
  array_t* events = nullptr;
  ASSERT_EQ(0, ovk2_pvt_ReadEventListByRange(alice.get(), 0, 0, 0, &events));
  EXPECT_EQ((std::vector<std::string>{"ev-1", "ev-2"}), EventUids(events));
  array_t* todos = nullptr;
  ASSERT_EQ(0, ovk2_pvt_ReadToDoListByRange(alice.get(), 0, 0, 0, &todos));
  EXPECT_EQ(std::vector<std::string>{"todo-1"}, ToDoUids(todos));
  // The range reads return 0 in spite of the skipped records, so the log line is what tells a
  // caller about them.
  EXPECT_NE(std::string::npos,
            log.Text().find("ovk2_pvt_ScanEvents: damaged record of calendar alice skipped"))
      << log.Text();
  EXPECT_NE(std::string::npos,
            log.Text().find("ovk2_pvt_ScanToDos: damaged record of calendar alice skipped"))
      << log.Text();
}

// A cycle of links through two calendars: every read of it ends, none loops.
TEST_F(LegacyReader, LinkCycleEnds) {
  Store s;
  Fill(s);
  ASSERT_EQ(0, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));
  CalPropsPtr alice = ReadCal("alice");
  CalPropsPtr loop = ReadCal("loopA");
  oVK2_VEVENT* e = nullptr;
  // From alice the path is loopA, loopB, then loopA again; the read gives up with 2 and leaves the
  // pointer null. Starting inside the cycle gives the same code.
  EXPECT_EQ(2, ovk2_pvt_ReadEvent(alice.get(), "cycle", 0, 0, &e));
  EXPECT_EQ(nullptr, e);
  EXPECT_EQ(2, ovk2_pvt_ReadEvent(loop.get(), "cycle", 0, 0, &e));
  oVK2_VTODO* t = nullptr;
  EXPECT_EQ(2, ovk2_pvt_ReadToDo(alice.get(), "todo-cycle", 0, 0, &t));
  EXPECT_EQ(nullptr, t);
  array_t* list = nullptr;
  // A range read leaves out a link it cannot resolve instead of failing: loopA has no other event,
  // so the call returns 0 with an empty list.
  ASSERT_EQ(0, ovk2_pvt_ReadEventListByRange(loop.get(), 0, 0, 0, &list));
  EXPECT_TRUE(EventUids(list).empty());
  ASSERT_EQ(0, ovk2_pvt_ReadToDoListByRange(alice.get(), 0, 0, 0, &list));
  EXPECT_EQ((std::vector<std::string>{"bob-todo", "todo-done", "todo-old", "todo-open"}),
            ToDoUids(list));
}

TEST_F(LegacyReader, ToDoRangesByCompletion) {
  Store s;
  Fill(s);
  ASSERT_EQ(0, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));
  CalPropsPtr alice = ReadCal("alice");
  const struct {
    const char* name;
    long start, end;
    std::vector<std::string> uids;
  } rows[] = {
      {"the whole calendar", 0, 0, {"bob-todo", "todo-done", "todo-old", "todo-open"}},
      {"completed in the first days", kT, kT + 2 * kDay, {"bob-todo", "todo-done", "todo-open"}},
      {"the end is not in the range", kT, kT + kDay, {"bob-todo", "todo-open"}},
      {"a month before", kT - 31 * kDay, kT - 29 * kDay, {"bob-todo", "todo-old", "todo-open"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    array_t* list = nullptr;
    ASSERT_EQ(0, ovk2_pvt_ReadToDoListByRange(alice.get(), row.start, row.end, 0, &list));
    EXPECT_EQ(row.uids, ToDoUids(list));
  }
  oVK2_VTODO* t = nullptr;
  ASSERT_EQ(0, ovk2_pvt_ReadToDo(alice.get(), "bob-todo", 0, 0, &t));
  // To-dos carry the link mark in flags, where events have it in rtflags.
  EXPECT_EQ(1u, t->flags.bLink);
  EXPECT_STREQ("bob", t->pLink);
  EXPECT_STREQ("Report", t->pSummary);
  ovk2_FreeToDo(&t);
}

TEST_F(LegacyReader, SearchesAndScans) {
  Store s;
  const char* names[] = {"anna", "bert", "clara", "dora", "emil", "fritz", "greta", "hans",
                         "ida", "jonas"};
  for (const char* n : names) {
    CalPropsPtr c = legacytest::Calendar(n, n);
    // The record owns pName, so the old text is freed before the new one goes in. ida's extra
    // owner "Bert" has a capital letter, which lets the owner rows below tell the case-sensitive
    // mode from the other.
    free(c->pName);
    c->pName = legacytest::Dup((std::string("Calendar of ") + n).c_str());
    if (std::string(n) == "ida") c->otherOwners = legacytest::Strings({"Bert"});
    s.PutCalendar(*c);
  }
  s.Close();
  ASSERT_EQ(0, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));

  // Results come in the byte order of the ids' MD5, not alphabetically. std::string compares its
  // characters as unsigned bytes, as a bytewise key order needs.
  std::vector<std::string> by_key(std::begin(names), std::end(names));
  std::sort(by_key.begin(), by_key.end(), [](const std::string& a, const std::string& b) {
    return legacytest::Md5(a) < legacytest::Md5(b);
  });
  // Returns the ids in list order and frees the list. hashed becomes true if every record has its
  // hash set and equal to the MD5 of its id, and also for an empty list.
  auto ids = [](array_t* list, bool* hashed) {
    std::vector<std::string> out;
    *hashed = true;
    for (unsigned int i = 0; i < array_count(list); ++i) {
      auto* c = static_cast<oVK2_CALPROPS*>(array_elementat(list, i));
      out.emplace_back(c->pRelativeCalID);
      *hashed = *hashed && c->bHashSet &&
                legacytest::Md5(c->pRelativeCalID) ==
                    std::string(reinterpret_cast<char*>(c->calIdHash), OVK2_HASH_SIZE);
    }
    ovk2_FreeCalPropsList(&list);
    return out;
  };
  bool hashed = false;
  array_t* list = nullptr;
  // The limit of 3 ends the scan early. Scanned records may lack their hash, unlike those of the
  // search below, so code using calIdHash has to check bHashSet first.
  ASSERT_EQ(0, ovk2_pvt_ScanCalProps(&list, 3, nullptr, [](oVK2_CALPROPS*, void*) { return 1; }));
  EXPECT_EQ(std::vector<std::string>(by_key.begin(), by_key.begin() + 3), ids(list, &hashed));
  EXPECT_FALSE(hashed);
  ASSERT_EQ(0, ovk2_pvt_SearchCalProps(nullptr, OVK2_SEARCH_CALID, 0, 0, &list));
  EXPECT_EQ(by_key, ids(list, &hashed));
  EXPECT_TRUE(hashed);

  // EQUALS respects case and the contains, begins and ends modes do not: "Hans" finds nothing,
  // "NA" finds anna and jonas. "Calendar of jonas!" has 18 characters and the longest name 17, a
  // case where subtracting the lengths would go below zero. The last row looks in the ids for a
  // text that occurs in a name.
  const struct {
    const char* name;
    const char* pattern;
    uint32_t attributes, mode;
    std::vector<std::string> ids;
  } rows[] = {
      {"contains, ignoring case", "NA", OVK2_SEARCH_CALID, OVK2_SEARCH_CONTAINS, {"anna", "jonas"}},
      {"begins with", "Gr", OVK2_SEARCH_CALID, OVK2_SEARCH_BEGINS, {"greta"}},
      {"ends with", "TZ", OVK2_SEARCH_CALID, OVK2_SEARCH_ENDS, {"fritz"}},
      {"ends with a pattern longer than every name", "Calendar of jonas!", OVK2_SEARCH_NAME,
       OVK2_SEARCH_ENDS, {}},
      {"equals is case-sensitive", "Hans", OVK2_SEARCH_CALID, OVK2_SEARCH_EQUALS, {}},
      {"equals", "hans", OVK2_SEARCH_CALID, OVK2_SEARCH_EQUALS, {"hans"}},
      {"names", "of dora", OVK2_SEARCH_NAME, 7, {"dora"}},
      {"owners, the other owners too", "bert", OVK2_SEARCH_OWNERS, OVK2_SEARCH_EQUALS, {"bert"}},
      {"owners ignoring case", "bert", OVK2_SEARCH_OWNERS, OVK2_SEARCH_CONTAINS, {"bert", "ida"}},
      {"an attribute not asked for", "of dora", OVK2_SEARCH_CALID, 0, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_EQ(0, ovk2_pvt_SearchCalProps(row.pattern, row.attributes, row.mode, 0, &list));
    std::vector<std::string> found = ids(list, &hashed);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(row.ids, found);
  }
}

TEST_F(LegacyReader, Statistics) {
  Store s;
  Fill(s);
  ASSERT_EQ(0, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));
  uint32_t sizes = 0;
  for (const char* f : {"events.db", "todos.db", "calprops.db", "alarms.db"})
    sizes += static_cast<uint32_t>(ovktest::ReadFile(s.file(f)).size());
  // Links and tombstones count as stored records. alice has 5 events with the tombstone and the
  // recurrences, bob has 1, and 5 links make 11; 4 to-dos and 4 links make 8.
  const struct {
    const char* name;
    uint32_t bits;
    oVK2_DB_STATISTICS expected;
  } rows[] = {
      {"everything", 31, {sizes, 4, 11, 8, 2}},
      {"the alarm file alone", OVK2_STATS_ALARMS, {0, 0, 0, 0, 2}},
      {"the source's file sizes", OVK2_STATS_FILESIZE, {sizes, 0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    oVK2_DB_STATISTICS st;
    // Filled with 0xff, so a field that the bits do not ask for passes only if the call sets it to
    // 0.
    memset(&st, 0xff, sizeof st);
    ASSERT_EQ(0, ovk2_pvt_GetStats(&st, row.bits));
    EXPECT_EQ(row.expected.iFileSize, st.iFileSize);
    EXPECT_EQ(row.expected.iCalendars, st.iCalendars);
    EXPECT_EQ(row.expected.iEvents, st.iEvents);
    EXPECT_EQ(row.expected.iToDos, st.iToDos);
    EXPECT_EQ(row.expected.iAlarms, st.iAlarms);
  }
  EXPECT_EQ(0, ovk2_pvt_GetStats(nullptr, 31));
}

TEST_F(LegacyReader, VersionFileIsChecked) {
  const struct {
    const char* name;
    const char* version;  // NULL: no caldb.conf
    int rc;
  } rows[] = {{"the legacy version", "1.0.0 [BerkeleyDB]", 0},
              {"without the suffix", "1.0.0", 2},
              {"another version", "3.0.0 [BerkeleyDB]", 2},
              {"no version file", nullptr, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Store s(row.version);
    Fill(s);
    LogCapture log;
    EXPECT_EQ(row.rc, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));
    // A rejected version must leave no handle behind: pEventDB is set exactly when the open
    // returned 0.
    EXPECT_EQ(row.rc == 0, gCalDB.pEventDB != nullptr);
    if (row.version == nullptr) {
      EXPECT_NE(std::string::npos, log.Text().find("Failed to locate caldb.conf."));
    } else if (row.rc != 0) {
      EXPECT_NE(std::string::npos, log.Text().find("Failed dbversion check."));
    }
    // Closing after a failed open returns 0 too. Leftover copies are checked in each row, since
    // TearDown looks just once, after the last.
    EXPECT_EQ(0, ovk2_pvt_CloseDB());
    EXPECT_TRUE(Copies().empty());
  }
}

TEST_F(LegacyReader, MissingDatabaseFileIsNotCreated) {
  Store s;
  Fill(s);
  ASSERT_EQ(0, unlink(s.file("todos.db").c_str()));
  // Taken after the unlink, so equality at the end shows that neither the missing file nor another
  // was created.
  const auto before = legacytest::Snapshot(s.home());
  EXPECT_EQ(ENOENT, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));
  EXPECT_EQ(nullptr, gCalDB.pEventDB);
  EXPECT_EQ(0, ovk2_pvt_CloseDB());
  EXPECT_EQ(before, legacytest::Snapshot(s.home()));
}

TEST_F(LegacyReader, RecoveryRunClosesAgain) {
  Store s("1.0.0 [BerkeleyDB]", true);
  Fill(s);
  // With DB_RECOVER the call closes the database again before returning 0, so success does not
  // mean that it is open: the handles are null, the copies are gone and a later read fails.
  EXPECT_EQ(0, ovk2_pvt_OpenDB(0, DB_RECOVER, s.home().c_str()));
  EXPECT_EQ(nullptr, gCalDB.pDBEnv);
  EXPECT_EQ(nullptr, gCalDB.pEventDB);
  EXPECT_TRUE(Copies().empty());
  oVK2_CALPROPS* c = nullptr;
  EXPECT_NE(0, ovk2_pvt_ReadCalProps("alice", &c));
}

// Opens with both service threads and checkpoints, recovery runs and reads leave the
// source as it was: the same files with the same bytes, and nothing new.
TEST_F(LegacyReader, SourceLeftUnchanged) {
  const struct {
    const char* name;
    bool transactional;
    const char* circular;
    uint32_t flags;
  } rows[] = {
      {"a store without logs", false, "yes", 0},
      {"logs and regions, spare logs deleted", true, "yes", 0},
      {"logs and regions, spare logs renamed", true, "no", 0},
      {"a recovery run", true, "yes", DB_RECOVER},
  };
  // Set before the first open. With these values a checkpoint follows soon after it, which the
  // wait below depends on.
  cfg_.Set("caldb.berkeleydb.checkpointinterval", "0")
      .Set("caldb.berkeleydb.debugcheckpointing", "yes")
      .Set("caldb.berkeleydb.deadlockinterval", "10");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    cfg_.Set("caldb.berkeleydb.circularlogging", row.circular);
    Store s("1.0.0 [BerkeleyDB]", row.transactional);
    Fill(s);
    const auto before = legacytest::Snapshot(s.home());
    ASSERT_FALSE(before.empty());
    // Without a log file in the source, the transactional rows would pass without testing anything
    // about logs.
    if (row.transactional) {
      ASSERT_EQ(1u, before.count("log.0000000001"));
    }

    LogCapture log;
    ASSERT_EQ(0, ovk2_pvt_OpenDB(OVK2_THREAD_CHECKPOINT | OVK2_THREAD_DEADLOCK, row.flags,
                                 s.home().c_str()));
    // A recovery run has already closed the database, leaving no threads or records to look at.
    if (row.flags == 0) {
      EXPECT_EQ(2, __atomic_load_n(&gCalDB.iRunningThreads, __ATOMIC_ACQUIRE));
      CalPropsPtr alice = ReadCal("alice");
      array_t* list = nullptr;
      ASSERT_EQ(0, ovk2_pvt_ReadEventListByRange(alice.get(), 0, 0, 0, &list));
      EXPECT_EQ(5u, EventUids(list).size());
      // A checkpoint runs a second or so after the open.
      auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (log.Text().find("Checkpoint Done") == std::string::npos &&
             std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      EXPECT_NE(std::string::npos, log.Text().find("Checkpoint Done"));
    }
    // The close comes before the snapshot, so the comparison also covers what is done during
    // shutdown.
    EXPECT_EQ(0, ovk2_pvt_CloseDB());
    EXPECT_EQ(0, gCalDB.iRunningThreads);
    EXPECT_EQ(before, legacytest::Snapshot(s.home()));
    EXPECT_TRUE(Copies().empty());
  }
}

}  // namespace
