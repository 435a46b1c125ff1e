// A format-5 database, written by this library's own store operations, migrated into
// the current store the way a migration tool does it: every calendar's properties
// read from the format-5 home and written into the current store, every component
// read back, its people mapped onto the directory and written as the import writes
// them. Each calendar of the current store is then compared record by record with
// what was written; a second run changes nothing, and the source is only read.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "caldb.h"
#include "calacl.h"
#include "compquery.h"
#include "dbenv.h"
#include "iso8601.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "ovk5import.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "strarray.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using permittest::kHour;
using permittest::kT0;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

constexpr int32_t kDay = 86400;
constexpr int32_t kSeries = kT0 + 2 * kHour;

std::string Text(const char* v) { return v != nullptr ? v : "-"; }

std::string Texts(const array_t* a) {
  std::string r;
  for (unsigned i = 0; i < array_count(a); i++) r += std::string(strarray_elementat(a, i)) + ",";
  return r;
}

std::string Acl(const array_t* acl) {
  std::string r;
  for (unsigned i = 0; i < array_count(acl); i++) {
    char* t = nullptr;
    acl_ACE_to_string(static_cast<CALDB_ACE*>(array_elementat(acl, i)), &t);
    r += Text(t) + ";";
    free(t);
  }
  return r;
}

std::string PropsLine(const CALDB_CALPROPS* p) {
  return Text(p->name) + "|" + Text(p->description) + "|" + Text(p->primaryowner) + "|" +
         Texts(p->owners) + "|" + Texts(p->categories) + "|" + Text(p->tzid) + "|" + Acl(p->acl);
}

// Everything of a component a migration has to carry over; sequence and write times
// are the target's own.
std::string CompLine(const CALDB_COMPONENT* c) {
  const bool todo = c->type == CALDB_COMP_TODO || c->type == CALDB_COMP_RECURRING_TODO;
  const int32_t end = todo ? reinterpret_cast<const CALDB_VTODO*>(c)->due
                           : reinterpret_cast<const CALDB_VEVENT*>(c)->end;
  std::string line = Text(c->summary) + "|" + Text(c->description) + "|" + Text(c->location) +
                     "|" + std::to_string(c->start) + "|" + std::to_string(end) + "|" +
                     Texts(c->categories) + "|rules " + Texts(c->rrules) + "|rdates " +
                     Texts(c->rdates) + "|exdates " + Texts(c->exdates);
  if (c->organizer != nullptr) line += "|org " + Text(c->organizer->caladdress);
  for (unsigned a = 0; a < array_count(c->attendees); a++) {
    auto* at = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, a));
    line += "|att " + Text(at->caladdress) + " " + Text(at->calid) + " " +
            std::to_string(at->partstat);
  }
  for (unsigned a = 0; a < array_count(c->alarms); a++) {
    auto* al = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, a));
    line += "|alarm " + std::to_string(al->trigger) + " " + std::to_string(al->kind) + " " +
            Text(al->description) + " " + Texts(al->recipients);
  }
  return line;
}

std::string Key(const CALDB_COMPONENT* c) {
  return Text(c->uid) + "@" + std::to_string(c->rid);
}

struct Snapshot {
  std::string props;
  std::map<std::string, std::string> comps;
  bool operator==(const Snapshot& o) const { return props == o.props && comps == o.comps; }
};

void PrintTo(const Snapshot& s, std::ostream* os) {
  *os << s.props;
  for (const auto& [k, v] : s.comps) *os << "\n  " << k << " = " << v;
}

// The format-5 source: a home of its own under the test's work directory.
class Source {
 public:
  Source() {
    home_ = permittest::Env::current()->work().file("format5-source");
    mkdir(home_.c_str(), 0700);
    EXPECT_EQ(0, ovk5_pvt_OpenDB(&db_, OVK5_OPEN_NO_PUBLISHER, 0, home_.c_str()));
  }
  ~Source() {
    if (db_ != nullptr) ovk5_pvt_CloseDB(db_);
  }
  DB_SUBSYSTEM* db() const { return db_; }

  // The calendar's stored properties and components: series masters once, as
  // stored (a scan takes an exception date out of the master's recurrence dates),
  // with their stored instances. keep receives the components as the series scan
  // gives them, the way a migration reads them.
  Snapshot Read(const char* calid, std::vector<CALDB_COMPONENT*>* keep = nullptr) {
    Snapshot s;
    CALDB_CALPROPS* p = nullptr;
    if (ovk5_pvt_ReadCalProps(db_, calid, &p) != 0) return s;
    s.props = PropsLine(p);
    for (int id : {1003, 2003}) {
      CALDB_COMPQUERYDATA q;
      memset(&q, 0, sizeof q);
      q.options = 0x40000;
      array_t* list = nullptr;
      EXPECT_EQ(0, ovk5_local_QueryComponents(db_, p, id, &q, &list)) << id;
      for (unsigned i = 0; i < array_count(list); i++) {
        auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
        if (c->type == CALDB_COMP_RECURRING_EVENT || c->type == CALDB_COMP_RECURRING_TODO) {
          CALDB_COMPONENT* stored = nullptr;
          EXPECT_EQ(0, ovk5_pvt_ReadComponent(db_, p, c->type, c->uid, 0, 0x20000, nullptr,
                                              &stored));
          s.comps[Key(c)] = CompLine(stored);
          caldb_FreeComponent(&stored);
        } else {
          s.comps[Key(c)] = CompLine(c);
        }
        if (keep != nullptr) keep->push_back(c);
      }
      if (keep != nullptr) array_removeall(list);
      caldb_FreeList(&list, 8);
    }
    caldb_FreeCalProps(&p);
    return s;
  }

 private:
  std::string home_;
  DB_SUBSYSTEM* db_ = nullptr;
};

CALDB_ATTENDEE* Attendee(const char* addr, int partstat) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup(addr);
  a->partstat = partstat;
  return a;
}

CALDB_COMPONENT* NewComp(int type, const char* calid, const char* uid, const char* summary,
                         int32_t start, int32_t end) {
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  c->type = type;
  c->calid = strdup(calid);
  c->uid = strdup(uid);
  c->summary = strdup(summary);
  c->start = start;
  c->state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  if (type == CALDB_COMP_TODO)
    reinterpret_cast<CALDB_VTODO*>(c)->due = end;
  else
    reinterpret_cast<CALDB_VEVENT*>(c)->end = end;
  return c;
}

// Writes c into the calendar of the format-5 source and releases it.
void Put(Source& src, CALDB_CALPROPS* cal, CALDB_COMPONENT* c) {
  EXPECT_EQ(0, ovk5_pvt_WriteComponent(src.db(), cal, c, 0, nullptr)) << c->uid;
  caldb_FreeComponent(&c);
}

// Two calendars with properties and access lists; a single event with an alarm,
// attendees and an organizer; a daily series with one changed instance and one
// occurrence taken out; a todo with an alarm.
void WriteSource(Source& src) {
  struct Cal {
    const char* calid;
    const char* owner;
    const char* name;
    const char* acl;
  };
  const Cal cals[] = {
      {"f5-alice", "alice", "Alice's calendar", "@@o^a^rwd^g;@^a^r^g"},
      {"f5-team", "bob", "Team", "@^a^sf^g;carol^c^wd^g"},
  };
  for (const Cal& cal : cals) {
    CALDB_CALPROPS* p = nullptr;
    ASSERT_EQ(0, ovk5_pvt_CreateCalProps(src.db(), cal.calid, &p));
    p->primaryowner = strdup(cal.owner);
    p->name = strdup(cal.name);
    p->description = strdup("kept as written");
    p->tzid = strdup("Europe/Paris");
    p->owners = strarray_new();
    strarray_append(p->owners, cal.owner == std::string("alice") ? "bob" : "alice");
    p->categories = strarray_new();
    strarray_append(p->categories, "work");
    acl_misc_reset_ACL(cal.acl, &p->acl);
    ASSERT_EQ(0, ovk5_pvt_WriteCalProps(src.db(), p, 0, 0));
    caldb_FreeCalProps(&p);
  }

  CALDB_CALPROPS alice;
  memset(&alice, 0, sizeof alice);
  alice.calid = const_cast<char*>("f5-alice");
  CALDB_COMPONENT* e = NewComp(CALDB_COMP_EVENT, "f5-alice", "f5-single", "Review", kT0,
                               kT0 + kHour);
  e->description = strdup("agenda");
  e->location = strdup("room 4");
  e->categories = strarray_new();
  strarray_append(e->categories, "review");
  e->organizer = caldb_NewOrganizer();
  e->organizer->caladdress = strdup("alice");
  e->attendees = array_new();
  array_append(e->attendees, Attendee("bob", CALDB_PARTSTAT_ACCEPTED));
  array_append(e->attendees, Attendee("mailto:carol@orvalen.test", 0));
  e->alarms = array_new();
  CALDB_VALARM* al = caldb_NewAlarm();
  al->trigger = kT0 - 600;
  al->kind = 3;
  al->description = strdup("soon");
  al->recipients = strarray_new();
  strarray_append(al->recipients, "mailto:alice@orvalen.test");
  array_append(e->alarms, al);
  Put(src, &alice, e);

  CALDB_CALPROPS team;
  memset(&team, 0, sizeof team);
  team.calid = const_cast<char*>("f5-team");
  CALDB_COMPONENT* master = NewComp(CALDB_COMP_RECURRING_EVENT, "f5-team", "f5-series",
                                    "Standup", kSeries, kSeries + kHour);
  master->rrules = strarray_new();
  strarray_append(master->rrules, "FREQ=DAILY;COUNT=4");
  // A format-5 master lists every occurrence as a recurrence date.
  master->rdates = strarray_new();
  master->exdates = strarray_new();
  char text[32];
  for (int day = 0; day < 4; day++) {
    cal_time_timet_to_datez(kSeries + day * kDay, text);
    strarray_append(master->rdates, text);
    if (day == 2) strarray_append(master->exdates, text);
  }
  Put(src, &team, master);
  for (int day : {0, 1, 3}) {
    const int32_t rid = kSeries + day * kDay;
    CALDB_COMPONENT* i = NewComp(CALDB_COMP_EVENT, "f5-team", "f5-series",
                                 day == 1 ? "Standup (moved room)" : "Standup", rid, rid + kHour);
    i->rid = rid;
    if (day == 1) i->location = strdup("room 9");
    Put(src, &team, i);
  }
  CALDB_COMPONENT* t = NewComp(CALDB_COMP_TODO, "f5-team", "f5-todo", "Report", kT0, kT0 + kDay);
  t->alarms = array_new();
  CALDB_VALARM* ta = caldb_NewAlarm();
  ta->trigger = kT0 + kDay - kHour;
  ta->kind = 3;
  ta->description = strdup("due");
  array_append(t->alarms, ta);
  Put(src, &team, t);
}

// One calendar moved from the format-5 source into the current store: its properties,
// then its components mapped onto the directory and written the way the import
// writes them.
void Migrate(Source& src, const char* calid) {
  CALDB_CALPROPS* p = nullptr;
  ASSERT_EQ(0, ovk5_pvt_ReadCalProps(src.db(), calid, &p));
  CALDB_CALPROPS* props = nullptr;
  ASSERT_EQ(0, caldb_copyConstructor_calProps(p, &props));
  caldb_FreeCalProps(&p);
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, props, 0));

  std::vector<CALDB_COMPONENT*> comps;
  src.Read(calid, &comps);
  array_t* list = array_new();
  for (CALDB_COMPONENT* c : comps) {
    const bool todo = c->type == CALDB_COMP_TODO || c->type == CALDB_COMP_RECURRING_TODO;
    if (todo)
      EXPECT_EQ(0, ToDoMapping(reinterpret_cast<CALDB_VTODO*>(c), nullptr, nullptr, 0));
    else
      EXPECT_EQ(0, EventMapping(reinterpret_cast<CALDB_VEVENT*>(c), nullptr, nullptr, 0));
    array_append(list, c);
  }
  importOrganizerAndOrganizerEmailIfNecessary(list, calid, nullptr, props->primaryowner, props);
  ac_zrll_import_helper_writeComponentList(list, "migrate", props, 1, "en");
  caldb_FreeList(&list, 8);
  caldb_FreeCalProps(&props);
}

// What the current store holds of a calendar: series masters once with their
// instances.
Snapshot ReadTarget(const char* calid) {
  Snapshot s;
  CALDB_CALPROPS* p = nullptr;
  if (caldb_ReadCalProps(nullptr, calid, &p) != 0) return s;
  s.props = PropsLine(p);
  for (int id : {1003, 2003}) {
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    q.options = 0x40000;
    array_t* list = nullptr;
    EXPECT_EQ(0, caldb_QueryComponents(nullptr, p, id, &q, &list)) << id;
    for (unsigned i = 0; i < array_count(list); i++) {
      auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
      s.comps[Key(c)] = CompLine(c);
    }
    caldb_FreeList(&list, 8);
  }
  caldb_FreeCalProps(&p);
  return s;
}

TEST(MigFormat5, EveryCalendarMovesRecordByRecordAndTwiceChangesNothing) {
  Source src;
  ASSERT_NE(nullptr, src.db());
  WriteSource(src);
  const char* calendars[] = {"f5-alice", "f5-team"};
  std::map<std::string, Snapshot> written;
  for (const char* calid : calendars) written[calid] = src.Read(calid);

  // What was written, as the format-5 store gives it back.
  ASSERT_EQ(5u, written["f5-team"].comps.size());
  const std::string series = "f5-series@";
  EXPECT_EQ(
      "Standup (moved room)|-|room 9|" + std::to_string(kSeries + kDay) + "|" +
          std::to_string(kSeries + kDay + kHour) + "||rules |rdates |exdates ",
      written["f5-team"].comps[series + std::to_string(kSeries + kDay)]);
  EXPECT_NE(std::string::npos,
            written["f5-team"].comps[series + "0"].find("|exdates 20231117T001320Z,"));

  for (const char* calid : calendars) Migrate(src, calid);

  std::map<std::string, Snapshot> first;
  for (const char* calid : calendars) {
    SCOPED_TRACE(calid);
    first[calid] = ReadTarget(calid);
    Snapshot want = written[calid];
    for (auto& [key, line] : want.comps) {
      if (key == "f5-single@0") {
        // The directory's view of the people: bob named by calendar id now carries
        // his mail address, carol's address found her calendar id.
        const std::string bob = "|att bob - ";
        const std::string carol = "|att mailto:carol@orvalen.test - ";
        ASSERT_NE(std::string::npos, line.find(bob)) << line;
        line.replace(line.find(bob), bob.size(), "|att bob@orvalen.test - ");
        ASSERT_NE(std::string::npos, line.find(carol)) << line;
        line.replace(line.find(carol), carol.size(), "|att mailto:carol@orvalen.test carol ");
      } else {
        // A component without organizer is the calendar's own.
        ASSERT_EQ(std::string::npos, line.find("|org ")) << line;
        const size_t people = std::min(line.find("|att "), line.find("|alarm "));
        line.insert(std::min(people, line.size()), std::string("|org ") + calid);
      }
    }
    EXPECT_EQ(want, first[calid]);
  }

  for (const char* calid : calendars) Migrate(src, calid);
  for (const char* calid : calendars) {
    SCOPED_TRACE(calid);
    EXPECT_EQ(first[calid], ReadTarget(calid));
    EXPECT_EQ(written[calid], src.Read(calid)) << "the source is only read";
  }
}

}  // namespace
