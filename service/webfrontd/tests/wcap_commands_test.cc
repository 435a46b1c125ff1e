// The WCAP commands that read, verify and delete by range, the time zones, the server
// time and the delete by id, over a real webfrontd: one table of requests with what
// each reply holds, in both formats, every reply checked by its parser.
#include <libical/ical.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calacl.h"
#include "caldb.h"
#include "compcmp.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using namespace std::chrono_literals;
using wcaptest::Server;
using wcaptest::Value;

// Fixture times are offsets from this midnight, while the tests spell their ranges out as dates,
// so moving it means moving those too. kMonday + kDay + 10 * kHour is 2023-11-14T10:00:00Z.
constexpr int32_t kMonday = 1699833600;  // 2023-11-13T00:00:00Z
constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;

// Stores the calendar's properties and hands the caller the same object, to write components
// against and then release with caldb_FreeCalProps. The checks are EXPECT because gtest's ASSERT
// cannot be used in a function that returns a value.
CALDB_CALPROPS* Calendar(const char* calid, const char* acl) {
  CALDB_CALPROPS* c = nullptr;
  EXPECT_EQ(0, caldb_NewCalProps(nullptr, calid, &c));
  c->primaryowner = strdup(calid);
  c->name = strdup(calid);
  // With a null acl the field stays as caldb_NewCalProps left it; otherwise the list gets the one
  // entry parsed from the string.
  if (acl != nullptr) {
    CALDB_ACE* ace = nullptr;
    EXPECT_EQ(0, acl_create_ace(acl, &ace));
    c->acl = array_new();
    array_append(c->acl, ace);
  }
  // Written before returning, so FillStore adds components to a calendar that is already in the
  // store.
  EXPECT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  return c;
}

// Builds an event in memory and stores nothing, which lets FillStore add an alarm, an attendee or
// a status before Write.
CALDB_VEVENT* Event(const char* uid, int32_t start) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid);
  // The summary repeats the uid, so a fixture name must not be part of another one: the rows
  // search whole replies for it as a substring.
  e->comp.summary = strdup(uid);
  e->comp.start = start;
  e->end = start + kHour;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  return e;
}

// Stores the event and frees it. The pointer comes by value, so the caller's copy dangles
// afterwards; FillStore assigns e anew before using it again.
void Write(CALDB_CALPROPS* c, CALDB_VEVENT* e) {
  EXPECT_EQ(0, caldb_WriteComponent(nullptr, c, &e->comp, 0)) << e->comp.uid;
  caldb_FreeEvent(&e);
}

void WriteTodo(CALDB_CALPROPS* c, const char* uid, int32_t start) {
  CALDB_VTODO* t = caldb_NewToDo();
  t->comp.uid = strdup(uid);
  t->comp.summary = strdup(uid);
  t->comp.start = start;
  t->due = start + 2 * kHour;
  t->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  EXPECT_EQ(0, caldb_WriteComponent(nullptr, c, &t->comp, 0)) << uid;
  caldb_FreeToDo(&t);
}

// Calendar alice: a plain event, one with an alarm, one whose attendee's invitation
// failed, a todo, and in the next week an event and a todo. Calendar bob, whose
// free/busy everyone may read: a meeting and a cancelled one.
void FillStore(const std::string& instance) {
  // Declared first so that it outlives every caldb call below. If it is not ok, the ASSERT leaves
  // the function before anything is written.
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  CALDB_CALPROPS* alice = Calendar("alice", nullptr);
  Write(alice, Event("ev-plain", kMonday + kDay + 10 * kHour));
  CALDB_VEVENT* e = Event("ev-alarm", kMonday + 2 * kDay + 9 * kHour);
  CALDB_VALARM* alarm = caldb_NewAlarm();
  // An absolute time, not an offset: 900 seconds before the 09:00Z start gives
  // 2023-11-15T08:45:00Z. That lies inside the alarm range row for 15 November and outside the one
  // for the 16th.
  alarm->trigger = kMonday + 2 * kDay + 9 * kHour - 900;
  alarm->kind = 3;
  e->comp.alarms = array_new();
  array_append(e->comp.alarms, alarm);
  Write(alice, e);
  e = Event("ev-atterr", kMonday + 3 * kDay + 14 * kHour);
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup("carol@orvalen.test");
  // This mark is what fetchcomponents_by_attendee_error has to find; ev-plain and ev-alarm have no
  // attendees and must stay out of that reply.
  a->delivery_error = 1;
  e->comp.attendees = array_new();
  array_append(e->comp.attendees, a);
  Write(alice, e);
  WriteTodo(alice, "todo-1", kMonday + 2 * kDay + 12 * kHour);
  Write(alice, Event("ev-next-week", kMonday + 8 * kDay + 10 * kHour));
  WriteTodo(alice, "todo-next-week", kMonday + 8 * kDay + 12 * kHour);
  caldb_FreeCalProps(&alice);

  // Under this entry alice is answered by get_freebusy, but gets error 28 from gettime and from
  // deleteevents_by_id.
  CALDB_CALPROPS* bob = Calendar("bob", "@^a^sf^g");
  Write(bob, Event("site-visit", kMonday + 3 * kDay + 9 * kHour));
  // A day after site-visit at the same hour, so the start alone tells them apart in the free/busy
  // reply: 20231116T090000Z must appear, 20231117T090000Z must not.
  e = Event("called-off", kMonday + 4 * kDay + 9 * kHour);
  e->comp.flags.status = CAL_STATUS_CANCELLED;
  Write(bob, e);
  caldb_FreeCalProps(&bob);
}

// Formats a time as the WCAP arguments take it, in UTC whatever the local zone: 1699833600 becomes
// 20231113T000000Z.
std::string Utc(time_t t) {
  char buf[32];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// One request of the table: the command and its arguments (fmt-out and the session id,
// or an id of no session, are added), the error number of the reply (nullptr: none
// asserted), what the reply holds and what it does not.
struct Row {
  // Goes into the failure trace together with the format.
  const char* name;
  std::string target;
  bool session;
  // Compared as text with X-QDMB-WCAP-ERRNO, so "0" asserts success while nullptr leaves the
  // number unchecked.
  const char* error;
  // Substrings of the raw body, looked for in both formats, so each must be spelled alike in
  // iCalendar and XML.
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

// The tests share one server and one store, so what one deletes is gone for those after it. The
// read test expects an empty delete log and must run before the delete test; gtest's definition
// order gives that, a shuffled run would not.
class WcapCommandsTest : public wcaptest::Suite<WcapCommandsTest> {
 protected:
  static void SetUpTestSuite() {
    StartServer("service.http.numprocesses = \"1\"\nservice.http.maxthreads = \"8\"\n", {}, FillStore);
  }

  // Takes the session id out of the XML login reply. Tests that use it for a table check for 32
  // characters first, so a failed login stops them there and not in every row.
  static std::string Login(const char* user = "alice", const char* password = "alicepw") {
    return Value(server_->Get(std::string("/login.wcap?user=") + user + "&password=" + password +
                              "&fmt-out=text%2Fxml")
                     .body,
                 "X-QDMB-WCAP-SESSION-ID");
  }

  // Sends the row once per format, so a request that deletes is carried out twice and its
  // expectations must hold the second time too. EXPECT is used throughout, so one failing row does
  // not hide the others.
  static void Check(const Row& row, const std::string& id) {
    for (const char* fmt : {"text/calendar", "text/xml"}) {
      SCOPED_TRACE(std::string(row.name) + " " + fmt);
      // Appends the common arguments with the right separator: a bare "/gettime.wcap" would get
      // "?", a target with a query gets "&". A row without a session sends 32 zeros, an id of the
      // usual length that belongs to no login.
      std::string target = row.target + (row.target.find('?') == std::string::npos ? "?" : "&") +
                           "fmt-out=" + (fmt[5] == 'x' ? "text%2Fxml" : "text%2Fcalendar") +
                           "&id=" + (row.session ? id : std::string(32, '0'));
      webtest::Reply r = server_->Get(target);
      // A command that fails still answers 200; its error number is in the body, so this holds for
      // the error rows as well.
      EXPECT_EQ(r.status, 200) << r.head;
      // Index 5 is the first character after "text/": 'x' for xml, 'c' for calendar.
      if (fmt[5] == 'x')
        EXPECT_TRUE(wcaptest::ParsesAsXml(r.body)) << r.body;
      else
        EXPECT_TRUE(wcaptest::ParsesAsICalendar(r.body)) << r.body;
      if (row.error != nullptr) {
        EXPECT_EQ(Value(r.body, "X-QDMB-WCAP-ERRNO"), row.error) << r.body;
      }
      for (const std::string& p : row.present)
        EXPECT_NE(r.body.find(p), std::string::npos) << p << "\n" << r.body;
      for (const std::string& a : row.absent)
        EXPECT_EQ(r.body.find(a), std::string::npos) << a << "\n" << r.body;
    }
  }
};

TEST_F(WcapCommandsTest, ReadVerifyAndInformationCommands) {
  const std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  const std::string week = "&dtstart=20231113T000000Z&dtend=20231120T000000Z";
  // Modification times are those of the fixture's writing at server start, not the 2023 event
  // times, so the range is a day either side of now.
  const std::string today = "&dtstart=" + Utc(time(nullptr) - kDay) + "&dtend=" +
                            Utc(time(nullptr) + kDay);
  const Row rows[] = {
      {"fetchtodos_by_id", "/fetchtodos_by_id.wcap?calid=alice&uid=todo-1", true, nullptr,
       {"todo-1"}, {"ev-plain"}},
      {"fetchtodos_by_id of no such todo", "/fetchtodos_by_id.wcap?calid=alice&uid=nope", true,
       "59", {}, {"todo-1"}},
      {"fetchtodos_by_id of an event's uid", "/fetchtodos_by_id.wcap?calid=alice&uid=ev-plain",
       true, "59", {}, {"ev-plain"}},
      {"fetchtodos_by_id without a session", "/fetchtodos_by_id.wcap?calid=alice&uid=todo-1",
       false, "1", {}, {"todo-1"}},
      {"fetchcomponents_by_lastmod of today",
       "/fetchcomponents_by_lastmod.wcap?calid=alice" + today, true, nullptr,
       {"ev-plain", "ev-alarm", "todo-1"}, {}},
      {"fetchcomponents_by_lastmod of events only",
       "/fetchcomponents_by_lastmod.wcap?calid=alice&component-type=event" + today, true,
       nullptr, {"ev-plain"}, {"todo-1"}},
      {"fetchcomponents_by_lastmod of another year",
       "/fetchcomponents_by_lastmod.wcap?calid=alice&dtstart=20200101T000000Z&dtend=20200201T000000Z",
       true, nullptr, {}, {"ev-plain", "todo-1"}},
      {"fetchcomponents_by_alarmrange",
       "/fetchcomponents_by_alarmrange.wcap?calid=alice&dtstart=20231115T000000Z&dtend=20231116T000000Z",
       true, nullptr, {"ev-alarm"}, {"ev-plain", "ev-atterr"}},
      {"fetchcomponents_by_alarmrange of a day without alarms",
       "/fetchcomponents_by_alarmrange.wcap?calid=alice&dtstart=20231116T000000Z&dtend=20231117T000000Z",
       true, nullptr, {}, {"ev-alarm"}},
      {"fetchcomponents_by_attendee_error",
       "/fetchcomponents_by_attendee_error.wcap?calid=alice", true, nullptr, {"ev-atterr"},
       {"ev-plain", "ev-alarm"}},
      {"fetchcomponents_by_attendee_error without a session",
       "/fetchcomponents_by_attendee_error.wcap?calid=alice", false, "1", {}, {"ev-atterr"}},
      {"verifyevents_by_ids lists the missing pair",
       "/verifyevents_by_ids.wcap?calid=alice&uid=ev-plain%3Bnope&rid=0%3B0", true, nullptr,
       {"nope"}, {"ev-plain"}},
      {"verifyevents_by_ids of a todo's uid", "/verifyevents_by_ids.wcap?calid=alice&uid=todo-1&rid=0",
       true, nullptr, {"todo-1"}, {}},
      {"verifyevents_by_ids with more uids than rids",
       "/verifyevents_by_ids.wcap?calid=alice&uid=ev-plain%3Bnope&rid=0", true, "46", {}, {}},
      {"verifyevents_by_ids without a session",
       "/verifyevents_by_ids.wcap?calid=alice&uid=nope&rid=0", false, "1", {}, {"nope"}},
      {"verifytodos_by_ids lists the missing pair",
       "/verifytodos_by_ids.wcap?calid=alice&uid=todo-1%3Bnope&rid=0%3B0", true, nullptr,
       {"nope"}, {"todo-1"}},
      {"get_all_timezones", "/get_all_timezones.wcap", true, "0",
       {"America/New_York", "Europe/Berlin"}, {}},
      {"get_all_timezones without a session", "/get_all_timezones.wcap", false, "1", {},
       {"America/New_York"}},
      {"gettime of a calendar the user may not read", "/gettime.wcap?calid=bob", true, "28",
       {}, {"WCAPTIME"}},
      {"get_freebusy leaves a cancelled event free", "/get_freebusy.wcap?calid=bob" + week,
       true, nullptr, {"20231116T090000Z"}, {"20231117T090000Z"}},
      {"fetch_deletedcomponents before any deletion",
       "/fetch_deletedcomponents.wcap?calid=alice" + today, true, nullptr, {},
       {"todo-next-week"}},
  };
  for (const Row& row : rows) Check(row, id);
}

// The iCalendar reply of get_all_timezones holds every zone as a VTIMEZONE that libical
// reads without complaint and uses to place local times.
TEST_F(WcapCommandsTest, AllTimeZonesInICalendarAreUsableVTimezones) {
  const std::string id = Login();
  webtest::Reply r = server_->Get("/get_all_timezones.wcap?fmt-out=text%2Fcalendar&id=" + id);
  icalcomponent* cal = icalparser_parse_string(r.body.c_str());
  ASSERT_NE(cal, nullptr) << r.body;
  // Without a lower bound, a reply with no zones would pass the loop below untested.
  EXPECT_GT(icalcomponent_count_components(cal, ICAL_VTIMEZONE_COMPONENT), 100);
  // libical writes X-LIC-ERROR properties for what it cannot parse. This looks for them in the
  // server's own text; the loop below counts those that the parse here added.
  EXPECT_EQ(r.body.find("X-LIC-ERROR"), std::string::npos);
  for (icalcomponent* z = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT);
       z != nullptr; z = icalcomponent_get_next_component(cal, ICAL_VTIMEZONE_COMPONENT)) {
    EXPECT_EQ(icalcomponent_count_errors(z), 0) << icalcomponent_as_ical_string(z);
  }
  struct Row {
    const char* tzid;
    const char* local;  // a local time
    int offset;         // its UTC offset in seconds
  };
  // New York is asked in January and in July, so both its standard and its daylight rule must
  // work: -18000 and -14400 seconds.
  const Row rows[] = {
      {"America/New_York", "20240115T120000", -5 * kHour},
      {"America/New_York", "20240715T120000", -4 * kHour},
      {"Europe/Berlin", "20240715T120000", 2 * kHour},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.tzid) + " " + row.local);
    // Declared outside the loop because it is used after the break; it ends as nullptr when no
    // zone has the wanted TZID.
    icalcomponent* z = nullptr;
    for (z = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT); z != nullptr;
         z = icalcomponent_get_next_component(cal, ICAL_VTIMEZONE_COMPONENT)) {
      icalproperty* p = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
      if (p != nullptr && strcmp(icalproperty_get_tzid(p), row.tzid) == 0) break;
    }
    ASSERT_NE(z, nullptr);
    icaltimezone* zone = icaltimezone_new();
    // The zone takes ownership of the component it is given, while z still belongs to cal. The
    // clone keeps icaltimezone_free and icalcomponent_free from releasing the same component
    // twice.
    ASSERT_EQ(icaltimezone_set_component(zone, icalcomponent_new_clone(z)), 1);
    // The string has no Z, so the time carries no zone and the offset lookup reads it as local
    // time of the zone under test.
    icaltimetype t = icaltime_from_string(row.local);
    int dst = 0;
    EXPECT_EQ(icaltimezone_get_utc_offset(zone, &t, &dst), row.offset)
        << icalcomponent_as_ical_string(z);
    icaltimezone_free(zone, 1);
  }
  icalcomponent_free(cal);
}

TEST_F(WcapCommandsTest, DeletesAnswerTheirResultCode) {
  const std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  const std::string next = "&dtstart=20231120T000000Z&dtend=20231127T000000Z";
  // The delete log is asked by the time of deletion.
  const std::string today = "&dtstart=" + Utc(time(nullptr) - kDay) + "&dtend=" +
                            Utc(time(nullptr) + kDay);
  const Row steps[] = {
      {"deleteevents_by_id of no such uid",
       "/deleteevents_by_id.wcap?calid=alice&uid=nope&rid=0&mod=1", true, "59",
       {"nope", "4.1;Delete failed."}, {}},
      {"deleteevents_by_id in a calendar the user may not change",
       "/deleteevents_by_id.wcap?calid=bob&uid=site-visit&rid=0&mod=1", true, "28", {},
       {"Delete successful"}},
      {"deletetodos_by_range without a session",
       "/deletetodos_by_range.wcap?calid=alice&smtp=0" + next, false, "1", {}, {}},
      {"deletetodos_by_range", "/deletetodos_by_range.wcap?calid=alice&smtp=0" + next, true,
       "0", {}, {}},
      {"the todo is gone", "/fetchtodos_by_id.wcap?calid=alice&uid=todo-next-week", true, "59",
       {}, {"todo-next-week"}},
      {"the event of that week stays",
       "/fetchcomponents_by_range.wcap?calid=alice" + next, true, nullptr, {"ev-next-week"},
       {"todo-next-week"}},
      {"fetch_deletedcomponents lists the deleted todo",
       "/fetch_deletedcomponents.wcap?calid=alice" + today, true, nullptr, {"todo-next-week"},
       {"ev-next-week"}},
      {"fetch_deletedcomponents of events only",
       "/fetch_deletedcomponents.wcap?calid=alice&component-type=event" + today, true, nullptr,
       {}, {"todo-next-week"}},
      {"fetch_deletedcomponents of a time before the deletion",
       "/fetch_deletedcomponents.wcap?calid=alice" + next, true, nullptr, {},
       {"todo-next-week"}},
      {"fetch_deletedcomponents without a session",
       "/fetch_deletedcomponents.wcap?calid=alice" + today, false, "1", {}, {"todo-next-week"}},
  };
  for (const Row& row : steps) Check(row, id);
  // Asked as bob, the owner, since alice was refused on this calendar; the error number alone
  // would not show that the event survived.
  EXPECT_NE(server_->Get("/fetchevents_by_id.wcap?calid=bob&uid=site-visit&fmt-out=text%2Fxml&id=" +
                         Login("bob", "bobpw"))
                .body.find("site-visit"),
            std::string::npos)
      << "the refused delete removed nothing";
}

// Range bounds past the times the store holds (after 2038-01-19T03:14:07Z, before
// 1901-12-13T20:45:52Z) stand for the last or first time it holds: a start after 2106
// read as a time of 1973 fetched and deleted every later event, an end after 2038 read
// as a time before 1970 fetched nothing.
TEST_F(WcapCommandsTest, RangeBoundsPastTheStoresTimesStayAtItsEnds) {
  const std::string id = Login();
  ASSERT_EQ(id.size(), 32u);
  const std::string fetch = "/fetchcomponents_by_range.wcap?calid=alice";
  const Row rows[] = {
      {"a start after 2106", fetch + "&dtstart=21100101T000000Z", true, "0", {},
       {"ev-plain", "ev-next-week"}},
      {"a range after 2106", fetch + "&dtstart=21100101T000000Z&dtend=21200101T000000Z", true,
       "0", {}, {"ev-plain"}},
      {"a start after 2038", fetch + "&dtstart=20500101T000000Z", true, "0", {}, {"ev-plain"}},
      {"an end after 2038", fetch + "&dtstart=20231113T000000Z&dtend=20500101T000000Z", true,
       "0", {"ev-plain", "ev-next-week"}, {}},
      {"an end after 2106", fetch + "&dtstart=20231113T000000Z&dtend=21100101T000000Z", true,
       "0", {"ev-plain", "ev-next-week"}, {}},
      {"a start before 1901", fetch + "&dtstart=19000101T000000Z&dtend=20231120T000000Z", true,
       "0", {"ev-plain"}, {"ev-next-week"}},
      {"a delete of events after 2106",
       "/deleteevents_by_range.wcap?calid=alice&smtp=0&dtstart=21100101T000000Z", true, "0", {},
       {}},
      {"a delete of events after 2038",
       "/deleteevents_by_range.wcap?calid=alice&smtp=0&dtstart=20500101T000000Z", true, "0", {},
       {}},
      {"the events stay",
       fetch + "&dtstart=20231113T000000Z&dtend=20231127T000000Z", true, "0",
       {"ev-plain", "ev-alarm", "ev-next-week"}, {}},
  };
  for (const Row& row : rows) Check(row, id);
}

}  // namespace
