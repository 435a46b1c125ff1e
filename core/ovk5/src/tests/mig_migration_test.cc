// A whole migration as a migration tool runs it: every calendar of the source store
// fetched through the access layer, its people mapped onto the directory, its
// properties written into the target and its components stored one by one (each
// instance by its recurrence id, with rewrite), then compared record by record with
// the source; a second run leaves the target unchanged.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "caldb.h"
#include "calacl.h"
#include "compquery.h"
#include "iso8601.h"
#include "mig_target.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "strarray.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using migtest::List;
using migtest::Target;
using permittest::Ids;
using permittest::kHour;
using permittest::kT0;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

constexpr int32_t kDay = 86400;

CALDB_ATTENDEE* Attendee(const char* addr) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup(addr);
  return a;
}

// The source store: two calendars with properties and access lists, a single event
// with an alarm and attendees, a daily series with one changed instance, and a todo.
void WriteSource() {
  permittest::MakeCalendar("mg-alice", "alice", "@@o^a^rwd^g;@^a^r^g");
  permittest::MakeCalendar("mg-team", "bob", "@^a^sf^g");
  CALDB_CALPROPS* p = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "mg-alice", &p));
  p->name = strdup("Alice's calendar");
  p->description = strdup("work");
  p->owners = strarray_new();
  strarray_append(p->owners, "bob");
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, p, 0));

  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("mg-single");
  e->comp.summary = strdup("Review");
  e->comp.description = strdup("agenda");
  e->comp.start = kT0;
  e->end = kT0 + kHour;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  e->comp.attendees = array_new();
  array_append(e->comp.attendees, Attendee("bob"));
  array_append(e->comp.attendees, Attendee("mailto:carol@orvalen.test"));
  e->comp.alarms = array_new();
  CALDB_VALARM* al = caldb_NewAlarm();
  al->trigger = kT0 - 600;
  al->kind = 3;
  al->description = strdup("soon");
  array_append(e->comp.alarms, al);
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, p, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&p);

  // The series is written through the migration writer into the source (DBH unset),
  // the changed instance after it.
  CALDB_VEVENT* s = caldb_NewEvent();
  s->comp.uid = strdup("mg-series");
  s->comp.summary = strdup("Standup");
  s->comp.start = kT0 + 2 * kHour;
  s->end = kT0 + 3 * kHour;
  s->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  s->comp.rrules = strarray_new();
  strarray_append(s->comp.rrules, "FREQ=DAILY;COUNT=3");
  Ids team{"mg-team"};
  array_t* errors = nullptr;
  char* uid = nullptr;
  char* rid = nullptr;
  int mod = 0;
  ASSERT_EQ(0, ovk_ac_storecomponents_with_comp(&s->comp, "mg-series", nullptr, 4, 0, 1, "UTC",
                                                team.get(), nullptr, &uid, &rid, &mod, &errors, 0,
                                                "en", 0, 0, 0, nullptr));
  ac_err_FreeList(&errors);
  free(uid);
  caldb_FreeEvent(&s);
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "mg-team", &p));
  CALDB_VEVENT* changed = nullptr;
  ASSERT_EQ(0, caldb_ReadEvent(nullptr, p, "mg-series", kT0 + 2 * kHour + kDay, 0, &changed));
  ASSERT_NE(nullptr, changed);
  free(changed->comp.summary);
  changed->comp.summary = strdup("Standup (moved room)");
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, p, &changed->comp, 0));
  caldb_FreeEvent(&changed);

  CALDB_VTODO* t = caldb_NewToDo();
  t->comp.uid = strdup("mg-todo");
  t->comp.summary = strdup("Report");
  t->comp.start = kT0;
  t->due = kT0 + kDay;
  t->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, p, &t->comp, 0));
  caldb_FreeToDo(&t);
  caldb_FreeCalProps(&p);
}

// One calendar moved from the source into DBH on its owner's behalf: properties, then
// every component.
void Migrate(const char* calid, const char* owner) {
  void* target = DBH;
  auto session = permittest::NewSession(owner);
  Ids ids{calid};
  cal_comparray* props = nullptr;
  array_t* errors = nullptr;
  DBH = nullptr;
  ASSERT_EQ(0, ac_get_calprops("UTC", ids.get(), session.get(), 0, &props, &errors));
  ac_err_FreeList(&errors);
  ASSERT_EQ(1u, array_count(props->calprops));
  auto* p = static_cast<CALDB_CALPROPS*>(array_elementat(props->calprops, 0));
  CALDB_CALPROPS* copy = nullptr;
  ASSERT_EQ(0, caldb_copyConstructor_calProps(p, &copy));
  ASSERT_EQ(0, caldb_WriteCalProps(target, copy, 0));
  caldb_FreeCalProps(&copy);
  ac_FreeCalCompArray(&props);

  cal_comparray* found = nullptr;
  ASSERT_EQ(0, ac_fetch(nullptr, nullptr, nullptr, nullptr, 0, 0xfff7ffffu, nullptr, 3, 0, 0,
                        "UTC", ids.get(), session.get(), 0, 0, &found, &errors, 0, 0));
  ac_err_FreeList(&errors);
  DBH = target;
  for (int kind = 0; kind < 2; kind++) {
    array_t* list = kind == 0 ? found->events : found->todos;
    for (unsigned i = 0; i < array_count(list); i++) {
      auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
      if (kind == 0)
        ASSERT_EQ(0, EventMapping(reinterpret_cast<CALDB_VEVENT*>(c), nullptr, nullptr, 0));
      else
        ASSERT_EQ(0, ToDoMapping(reinterpret_cast<CALDB_VTODO*>(c), nullptr, nullptr, 0));
      char rid[32] = "";
      if (c->rid != 0) cal_time_timet_to_datez(c->rid, rid);
      char* rule = array_count(c->rrules) > 0 ? strarray_elementat(c->rrules, 0) : nullptr;
      char* out_uid = nullptr;
      char* out_rid = nullptr;
      int mod = 0;
      EXPECT_EQ(0, ovk_ac_storecomponents_with_comp(c, c->uid, rid, 1, 0, 1, "UTC", ids.get(),
                                                    nullptr, &out_uid, &out_rid, &mod, &errors,
                                                    kind, "en", 0, 0, 1, rule))
          << c->uid;
      ac_err_FreeList(&errors);
      free(out_uid);
    }
  }
  Rule = nullptr;
  ac_FreeCalCompArray(&found);
}

// What a calendar holds, one line per record (write times left out).
std::map<std::string, std::string> Snapshot(void* db, const char* calid) {
  std::map<std::string, std::string> out;
  CALDB_CALPROPS* p = nullptr;
  if (caldb_ReadCalProps(db, calid, &p) != 0) return out;
  std::string acl;
  for (unsigned i = 0; i < array_count(p->acl); i++) {
    char* t = nullptr;
    acl_ACE_to_string(static_cast<CALDB_ACE*>(array_elementat(p->acl, i)), &t);
    acl += std::string(t != nullptr ? t : "") + ";";
    free(t);
  }
  auto s = [](const char* v) { return std::string(v != nullptr ? v : "-"); };
  auto l = [](const array_t* a) {
    std::string r;
    for (unsigned i = 0; i < array_count(a); i++) r += std::string(strarray_elementat(a, i)) + ",";
    return r;
  };
  out["props"] = s(p->name) + "|" + s(p->description) + "|" + s(p->primaryowner) + "|" +
                 l(p->owners) + "|" + acl + "|" + std::to_string(p->access);
  for (int kind = 0; kind < 2; kind++) {
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    q.statemask = 0xffffffffu;
    array_t* list = nullptr;
    caldb_QueryComponents(db, p, kind == 0 ? 1003 : 2003, &q, &list);
    for (unsigned i = 0; i < array_count(list); i++) {
      auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
      std::string line = s(c->summary) + "|" + s(c->description) + "|" + std::to_string(c->start) +
                         "|" + std::to_string(c->sequence);
      for (unsigned a = 0; a < array_count(c->attendees); a++) {
        auto* at = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, a));
        line += "|att " + s(at->caladdress) + " " + s(at->calid);
      }
      for (unsigned a = 0; a < array_count(c->alarms); a++) {
        auto* al = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, a));
        line += "|alarm " + std::to_string(al->trigger) + " " + s(al->description);
      }
      out[s(c->uid) + "@" + std::to_string(c->rid)] = line;
    }
    caldb_FreeList(&list, 8);
  }
  caldb_FreeCalProps(&p);
  return out;
}

TEST(MigMigration, EveryCalendarMovesWithNothingLostAndTwiceChangesNothing) {
  WriteSource();
  Target target("migration-target");
  const char* calendars[] = {"mg-alice", "mg-team"};
  const char* owners[] = {"alice", "bob"};
  for (int i = 0; i < 2; i++) Migrate(calendars[i], owners[i]);

  std::map<std::string, std::map<std::string, std::string>> first;
  for (const char* calid : calendars) {
    SCOPED_TRACE(calid);
    auto source = Snapshot(nullptr, calid);
    auto moved = Snapshot(target.db(), calid);
    first[calid] = moved;
    ASSERT_EQ(source.size(), moved.size());
    for (const auto& [key, line] : source) {
      SCOPED_TRACE(key);
      ASSERT_EQ(1u, moved.count(key));
      if (key == "props") {
        EXPECT_EQ(line, moved[key]);
        continue;
      }
      // Sequence numbers start again at 0 in the target.
      auto fields = [](const std::string& l) {
        std::vector<std::string> f;
        size_t pos = 0, bar;
        while ((bar = l.find('|', pos)) != std::string::npos) {
          f.push_back(l.substr(pos, bar - pos));
          pos = bar + 1;
        }
        f.push_back(l.substr(pos));
        f.erase(f.begin() + 3);
        return f;
      };
      std::vector<std::string> want = fields(line);
      std::vector<std::string> got = fields(moved[key]);
      if (key == "mg-single@0") {
        // Attendees named by calendar id now carry their mail address.
        ASSERT_EQ(want.size(), got.size());
        EXPECT_EQ("att bob@orvalen.test -", got[3]);
        EXPECT_EQ("att mailto:carol@orvalen.test carol", got[4]);
        EXPECT_EQ(want[5], got[5]);
        EXPECT_EQ(std::string("alarm ") + std::to_string(kT0 - 600) + " soon", got[5]);
      } else {
        EXPECT_EQ(want, got);
      }
    }
  }
  EXPECT_EQ("Standup (moved room)",
            first["mg-team"]["mg-series@" + std::to_string(kT0 + 2 * kHour + kDay)].substr(0, 20));

  for (int i = 0; i < 2; i++) Migrate(calendars[i], owners[i]);
  for (const char* calid : calendars) {
    SCOPED_TRACE(calid);
    EXPECT_EQ(first[calid], Snapshot(target.db(), calid));
  }
}

}  // namespace
