// A legacy store written by the tests' writer, migrated into the current store the way
// a migration tool does it: the reader opens the source, every calendar's properties,
// events and todos are read, mapped and written into the current store, and each
// record is compared with what the writer stored; a second run changes nothing, and
// the source's files keep their bytes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <set>
#include <vector>
#include <memory>
#include <string>

#include "calacl.h"
#include "caldb.h"
#include "compquery.h"
#include "current_store.h"
#include "legacy_writer.h"
#include "ovk2db.h"
#include "ovk2map.h"
#include "strarray.h"

namespace {

using legacytest::Dup;
using legacytest::Strings;

const auto* const kStore = ::testing::AddGlobalTestEnvironment(new legacytest::CurrentStore);

constexpr int32_t kT = 1800000000;  // a Friday in January 2027
constexpr int32_t kDay = 86400;
constexpr const char* kTakenOut = "20270129T080000Z";  // kT + 14 days

std::string Text(const char* v) { return v != nullptr ? v : "-"; }

std::string Texts(const array_t* a) {
  std::string r;
  for (unsigned i = 0; i < array_count(a); i++) r += Text(strarray_elementat(a, i)) + ",";
  return r;
}

// What a migration carries over of a record, the same line for both formats.
std::string Line(const char* summary, const char* description, const char* location,
                 int32_t start, int32_t end, const array_t* rrules, const array_t* exdates,
                 const std::string& people, const std::string& alarms) {
  return Text(summary) + "|" + Text(description) + "|" + Text(location) + "|" +
         std::to_string(start) + "|" + std::to_string(end) + "|rules " + Texts(rrules) +
         "|exdates " + Texts(exdates) + people + alarms;
}

std::string LegacyLine(const oVK2_VEVENT* e) {
  std::string people, alarms;
  for (unsigned i = 0; i < array_count(e->pAttendees); i++)
    people += "|att " + Text(static_cast<oVK2_ATTENDEE*>(array_elementat(e->pAttendees, i))
                                 ->pCalAddress);
  for (unsigned i = 0; i < array_count(e->pAlarms); i++)
    alarms += "|alarm " + std::to_string(
                              static_cast<oVK2_VALARM*>(array_elementat(e->pAlarms, i))->dtTrigger);
  return Line(e->pSummary, e->pDescription, e->pLocation, e->dtStart, e->dtEnd, e->rruleList,
              e->exDateList, people, alarms);
}

std::string LegacyLine(const oVK2_VTODO* t) {
  std::string alarms;
  for (unsigned i = 0; i < array_count(t->pAlarms); i++)
    alarms += "|alarm " + std::to_string(
                              static_cast<oVK2_VALARM*>(array_elementat(t->pAlarms, i))->dtTrigger);
  return Line(t->pSummary, t->pDescription, t->pLocation, t->dtStart, t->dtDue, t->rruleList,
              t->exDateList, "", alarms) +
         "|done " + std::to_string(t->dtCompleted);
}

std::string CurrentLine(const CALDB_COMPONENT* c) {
  const bool todo = c->type == CALDB_COMP_TODO || c->type == CALDB_COMP_RECURRING_TODO;
  std::string people, alarms;
  for (unsigned i = 0; i < array_count(c->attendees); i++)
    people += "|att " + Text(static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, i))
                                 ->caladdress);
  for (unsigned i = 0; i < array_count(c->alarms); i++)
    alarms += "|alarm " +
              std::to_string(static_cast<CALDB_VALARM*>(array_elementat(c->alarms, i))->trigger);
  if (!todo)
    return Line(c->summary, c->description, c->location, c->start,
                reinterpret_cast<const CALDB_VEVENT*>(c)->end, c->rrules, c->exdates, people,
                alarms);
  const auto* t = reinterpret_cast<const CALDB_VTODO*>(c);
  return Line(c->summary, c->description, c->location, c->start, t->due, c->rrules, c->exdates,
              people, alarms) +
         "|done " + std::to_string(t->completed);
}

// Two calendars: alice's with a single event, a todo and a daily todo whose second
// occurrence was changed, the team's with a weekly
// series whose second occurrence was changed and whose third was taken out, its
// record kept.
void Fill(legacytest::Store& s) {
  legacytest::CalPropsPtr alice = legacytest::Calendar("lg-alice", "alice", 1, 0);
  alice->pDescription = Dup("work");
  alice->pTZID = Dup("Europe/Paris");
  alice->otherOwners = Strings({"bob"});
  s.PutCalendar(*alice);
  s.PutCalendar(*legacytest::Calendar("lg-team", "bob", 2, 1));
  legacytest::EventPtr single = legacytest::FullEvent("lg-single", kT, kT + 3600);
  strarray_free_and_destroy(&single->rruleList);
  strarray_free_and_destroy(&single->exDateList);
  s.PutEvent("lg-alice", *single);
  s.PutToDo("lg-alice", *legacytest::FullToDo("lg-todo", kT + kDay, kT + kDay));
  legacytest::ToDoPtr daily = legacytest::FullToDo("lg-daily", kT + kDay, 0);
  daily->rruleList = Strings({"FREQ=DAILY;COUNT=3"});
  s.PutToDo("lg-alice", *daily);
  legacytest::ToDoPtr late = legacytest::FullToDo("lg-daily", kT + 2 * kDay + 3600, 0);
  free(late->pSummary);
  late->pSummary = Dup("Report (an hour later)");
  s.PutToDo("lg-alice", *late, static_cast<uint32_t>(kT + 2 * kDay));
  legacytest::EventPtr series = legacytest::FullEvent("lg-series", kT, kT + 3600);
  strarray_append(series->exDateList, kTakenOut);
  s.PutEvent("lg-team", *series);
  legacytest::EventPtr taken =
      legacytest::FullEvent("lg-series", kT + 14 * kDay, kT + 14 * kDay + 3600);
  s.PutEvent("lg-team", *taken, static_cast<uint32_t>(kT + 14 * kDay));
  legacytest::EventPtr moved =
      legacytest::FullEvent("lg-series", kT + 7 * kDay + 3600, kT + 7 * kDay + 7200);
  free(moved->pSummary);
  moved->pSummary = Dup("Planning (an hour later)");
  s.PutEvent("lg-team", *moved, static_cast<uint32_t>(kT + 7 * kDay));
  s.Close();
}

struct LegacyCal {
  oVK2_CALPROPS* p = nullptr;
  explicit LegacyCal(const char* calid) { EXPECT_EQ(0, ovk2_pvt_ReadCalProps(calid, &p)) << calid; }
  ~LegacyCal() { ovk2_FreeCalProps(&p); }
};

// The legacy records of a calendar by "uid@rid", as lines.
std::map<std::string, std::string> Written(const char* calid) {
  std::map<std::string, std::string> out;
  LegacyCal cal(calid);
  array_t* events = nullptr;
  EXPECT_EQ(0, ovk2_pvt_ReadEventListByRange(cal.p, 0, 0, 0, &events));
  for (unsigned i = 0; i < array_count(events); i++) {
    auto* e = static_cast<oVK2_VEVENT*>(array_elementat(events, i));
    out[Text(e->pUID) + "@" + std::to_string(e->dtRecurrenceID)] = LegacyLine(e);
  }
  ovk2_FreeEventList(&events);
  array_t* todos = nullptr;
  EXPECT_EQ(0, ovk2_pvt_ReadToDoListByRange(cal.p, 0, 0, 0, &todos));
  for (unsigned i = 0; i < array_count(todos); i++) {
    auto* t = static_cast<oVK2_VTODO*>(array_elementat(todos, i));
    out[Text(t->pUID) + "@" + std::to_string(t->dtRecurrenceID)] = LegacyLine(t);
  }
  ovk2_FreeToDoList(&todos);
  return out;
}

// One calendar moved: properties, then every event and todo the range reads give
// with flags.
void Migrate(const char* calid, uint32_t flags = 0) {
  LegacyCal cal(calid);
  ASSERT_NE(nullptr, cal.p);
  CALDB_CALPROPS* props = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, calid, &props));
  ASSERT_EQ(0, CalPropsMapping(cal.p, &props, 0, 0, 0, nullptr, 0));
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, props, 0));
  array_t* events = nullptr;
  ASSERT_EQ(0, ovk2_pvt_ReadEventListByRange(cal.p, 0, 0, flags, &events));
  for (unsigned i = 0; i < array_count(events); i++) {
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.calid = Dup(calid);
    EXPECT_EQ(0, EventMapping(static_cast<oVK2_VEVENT*>(array_elementat(events, i)), &e, nullptr,
                              nullptr, nullptr, 0));
    EXPECT_EQ(0, caldb_WriteComponent(nullptr, props, &e->comp, 0)) << e->comp.uid;
    caldb_FreeEvent(&e);
  }
  ovk2_FreeEventList(&events);
  array_t* todos = nullptr;
  ASSERT_EQ(0, ovk2_pvt_ReadToDoListByRange(cal.p, 0, 0, flags, &todos));
  for (unsigned i = 0; i < array_count(todos); i++) {
    CALDB_VTODO* t = caldb_NewToDo();
    t->comp.calid = Dup(calid);
    EXPECT_EQ(0, ToDoMapping(static_cast<oVK2_VTODO*>(array_elementat(todos, i)), &t, nullptr,
                             nullptr, nullptr, 0));
    EXPECT_EQ(0, caldb_WriteComponent(nullptr, props, &t->comp, 0)) << t->comp.uid;
    caldb_FreeToDo(&t);
  }
  ovk2_FreeToDoList(&todos);
  caldb_FreeCalProps(&props);
}

std::string PropsLine(const CALDB_CALPROPS* p) {
  std::string acl;
  for (unsigned i = 0; i < array_count(p->acl); i++) {
    char* t = nullptr;
    acl_ACE_to_string(static_cast<CALDB_ACE*>(array_elementat(p->acl, i)), &t);
    acl += Text(t) + ";";
    free(t);
  }
  return Text(p->name) + "|" + Text(p->description) + "|" + Text(p->primaryowner) + "|" +
         Text(p->tzid) + "|" + Texts(p->owners) + "|" + acl;
}

// The current calendar properties the legacy ones map onto.
std::string MappedProps(const char* calid) {
  LegacyCal cal(calid);
  CALDB_CALPROPS* props = nullptr;
  EXPECT_EQ(0, caldb_NewCalProps(nullptr, calid, &props));
  EXPECT_EQ(0, CalPropsMapping(cal.p, &props, 0, 0, 0, nullptr, 0));
  std::string line = PropsLine(props);
  caldb_FreeCalProps(&props);
  return line;
}

// What a query of the current store gives of a calendar, by "uid@rid"; options
// 0x40000 brings each series whole, its master first.
std::map<std::string, std::string> Query(const char* calid, uint32_t options,
                                         std::string* order = nullptr) {
  std::map<std::string, std::string> out;
  CALDB_CALPROPS* p = nullptr;
  if (caldb_ReadCalProps(nullptr, calid, &p) != 0) return out;
  for (int id : {1003, 2003}) {
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    q.options = options;
    array_t* list = nullptr;
    EXPECT_EQ(0, caldb_QueryComponents(nullptr, p, id, &q, &list)) << id;
    for (unsigned i = 0; i < array_count(list); i++) {
      auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
      const std::string key = Text(c->uid) + "@" + std::to_string(c->rid);
      EXPECT_EQ(0u, out.count(key)) << key << " twice";
      out[key] = CurrentLine(c);
      if (order != nullptr) *order += key + ";";
    }
    caldb_FreeList(&list, 8);
  }
  caldb_FreeCalProps(&p);
  return out;
}

// What the current store holds of a calendar, by "uid@rid": every record, series
// masters included.
std::map<std::string, std::string> Moved(const char* calid) {
  std::map<std::string, std::string> out = Query(calid, 0);
  for (const auto& [key, line] : Query(calid, 0x40000)) out[key] = line;
  CALDB_CALPROPS* p = nullptr;
  if (caldb_ReadCalProps(nullptr, calid, &p) != 0) return out;
  out["props"] = PropsLine(p);
  caldb_FreeCalProps(&p);
  return out;
}

TEST(LegacyMigration, EveryCalendarMovesRecordByRecordSourceUntouchedTwiceChangesNothing) {
  const char* previous = getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  auto tmp = std::make_unique<ovktest::TempDir>("legacymigtmp");
  setenv("TMPDIR", tmp->path().c_str(), 1);
  legacytest::Store s("1.0.0 [BerkeleyDB]", true);
  Fill(s);
  const auto before = legacytest::Snapshot(s.home());
  ASSERT_EQ(0, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));

  const char* calendars[] = {"lg-alice", "lg-team"};
  std::map<std::string, std::map<std::string, std::string>> first;
  for (const char* calid : calendars) Migrate(calid);
  for (const char* calid : calendars) {
    SCOPED_TRACE(calid);
    std::map<std::string, std::string> want = Written(calid);
    want["props"] = MappedProps(calid);
    first[calid] = Moved(calid);
    EXPECT_EQ(want, first[calid]);
  }
  // The other owner's rights are access entries of the calendar.
  const std::string& alice = first["lg-alice"]["props"];
  EXPECT_NE(std::string::npos, alice.find("bob^")) << alice;
  EXPECT_EQ(4u, first["lg-team"].size()) << "the series and its two occurrence records";
  EXPECT_EQ(0u, first["lg-team"]["lg-series@" + std::to_string(kT + 7 * kDay)].find(
                    "Planning (an hour later)|"));
  // Read whole, the series is its master and the changed occurrence with its own
  // values; the occurrence taken out is no instance of it.
  std::string order;
  const auto whole = Query("lg-team", 0x40000, &order);
  EXPECT_EQ("lg-series@0;lg-series@" + std::to_string(kT + 7 * kDay) + ";", order);
  EXPECT_EQ(first["lg-team"]["lg-series@0"], whole.at("lg-series@0"));
  EXPECT_EQ(first["lg-team"]["lg-series@" + std::to_string(kT + 7 * kDay)],
            whole.at("lg-series@" + std::to_string(kT + 7 * kDay)));
  EXPECT_NE(std::string::npos, whole.at("lg-series@0").find(kTakenOut));
  order.clear();
  const auto todos = Query("lg-alice", 0x40000, &order);
  EXPECT_NE(std::string::npos,
            order.find("lg-daily@0;lg-daily@" + std::to_string(kT + 2 * kDay) + ";"))
      << order;
  EXPECT_EQ(0u,
            todos.at("lg-daily@" + std::to_string(kT + 2 * kDay)).find("Report (an hour later)|"));

  for (const char* calid : calendars) Migrate(calid);
  for (const char* calid : calendars) {
    SCOPED_TRACE(calid);
    EXPECT_EQ(first[calid], Moved(calid));
  }
  EXPECT_EQ(0, ovk2_pvt_CloseDB());
  EXPECT_EQ(before, legacytest::Snapshot(s.home())) << "the source keeps its bytes";
  EXPECT_TRUE(legacytest::WorkingCopies(tmp->path()).empty());
  if (previous != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// The occurrences of a range, "uid@rid start-end summary", as the legacy store answers
// them read as occurrences and as the current store answers them after the move.
std::set<std::string> LegacyRange(const char* calid, int32_t start, int32_t end) {
  std::set<std::string> out;
  LegacyCal cal(calid);
  array_t* events = nullptr;
  EXPECT_EQ(0, ovk2_pvt_ReadEventListByRange(cal.p, start, end, OVK2_READ_OCCURRENCES, &events));
  for (unsigned i = 0; i < array_count(events); i++) {
    auto* e = static_cast<oVK2_VEVENT*>(array_elementat(events, i));
    if (e->dtRecurrenceID == 0) continue;  // the series' own record
    out.insert(Text(e->pUID) + "@" + std::to_string(e->dtRecurrenceID - kT) + " " +
               std::to_string(e->dtStart - kT) + "-" + std::to_string(e->dtEnd - kT) + " " +
               Text(e->pSummary));
  }
  ovk2_FreeEventList(&events);
  return out;
}

std::set<std::string> CurrentRange(const char* calid, int32_t start, int32_t end) {
  std::set<std::string> out;
  CALDB_CALPROPS* p = nullptr;
  if (caldb_ReadCalProps(nullptr, calid, &p) != 0) return out;
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.start = start;
  q.end = end;
  array_t* list = nullptr;
  const int rc = caldb_QueryComponents(nullptr, p, 1003, &q, &list);
  EXPECT_TRUE(rc == 0 || rc == CALDB_DB_NOTFOUND) << rc;
  for (unsigned i = 0; i < array_count(list); i++) {
    auto* e = static_cast<CALDB_VEVENT*>(array_elementat(list, i));
    out.insert(Text(e->comp.uid) + "@" + std::to_string(e->comp.rid - kT) + " " +
               std::to_string(e->comp.start - kT) + "-" + std::to_string(e->end - kT) + " " +
               Text(e->comp.summary));
  }
  caldb_FreeList(&list, 8);
  caldb_FreeCalProps(&p);
  return out;
}

// A weekly series of four whose second occurrence was moved an hour and whose third
// was taken out (an exception date, its record kept): read as occurrences and moved,
// every range answers in the current store what the legacy store answered, the
// occurrences nobody changed included.
TEST(LegacyMigration, SeriesMovesWithEveryOccurrenceARangeAnswered) {
  legacytest::Store s("1.0.0 [BerkeleyDB]", true);
  s.PutCalendar(*legacytest::Calendar("oc-team", "bob", 1, 0));
  legacytest::EventPtr series = legacytest::FullEvent("oc-series", kT, kT + 3600);
  strarray_append(series->exDateList, kTakenOut);
  s.PutEvent("oc-team", *series);
  s.PutEvent("oc-team", *legacytest::FullEvent("oc-series", kT + 14 * kDay, kT + 14 * kDay + 3600),
             static_cast<uint32_t>(kT + 14 * kDay));
  legacytest::EventPtr moved =
      legacytest::FullEvent("oc-series", kT + 7 * kDay + 3600, kT + 7 * kDay + 7200);
  free(moved->pSummary);
  moved->pSummary = Dup("Planning (an hour later)");
  s.PutEvent("oc-team", *moved, static_cast<uint32_t>(kT + 7 * kDay));
  s.Close();
  ASSERT_EQ(0, ovk2_pvt_OpenDB(0, 0, s.home().c_str()));

  const std::string w = std::to_string(7 * kDay), h = std::to_string(3600);
  const struct {
    int32_t from, to;  // from kT
    std::set<std::string> want;
  } kRanges[] = {
      {-kDay, 30 * kDay,
       {"oc-series@0 0-" + h + " Planning",
        "oc-series@" + w + " " + std::to_string(7 * kDay + 3600) + "-" +
            std::to_string(7 * kDay + 7200) + " Planning (an hour later)",
        "oc-series@" + std::to_string(21 * kDay) + " " + std::to_string(21 * kDay) + "-" +
            std::to_string(21 * kDay + 3600) + " Planning"}},
      {20 * kDay, 22 * kDay,
       {"oc-series@" + std::to_string(21 * kDay) + " " + std::to_string(21 * kDay) + "-" +
        std::to_string(21 * kDay + 3600) + " Planning"}},
      {13 * kDay, 15 * kDay, {}},  // the occurrence taken out
      {-kDay, kDay, {"oc-series@0 0-" + h + " Planning"}},
  };
  std::vector<std::set<std::string>> before;
  for (const auto& r : kRanges) {
    before.push_back(LegacyRange("oc-team", kT + r.from, kT + r.to));
    EXPECT_EQ(r.want, before.back()) << "legacy " << r.from << "-" << r.to;
  }
  Migrate("oc-team", OVK2_READ_OCCURRENCES);
  for (size_t i = 0; i < before.size(); i++)
    EXPECT_EQ(before[i], CurrentRange("oc-team", kT + kRanges[i].from, kT + kRanges[i].to))
        << "current " << kRanges[i].from << "-" << kRanges[i].to;
  // Read whole, the series is its master and its three occurrences.
  std::string order;
  Query("oc-team", 0x40000, &order);
  EXPECT_EQ("oc-series@0;oc-series@" + std::to_string(kT) + ";oc-series@" +
                std::to_string(kT + 7 * kDay) + ";oc-series@" + std::to_string(kT + 21 * kDay) +
                ";",
            order);
  EXPECT_EQ(0, ovk2_pvt_CloseDB());
}

}  // namespace
