// A store filled with 100 calendars of generated events, which a real webfrontd then
// serves.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "caldb.h"
#include "storefill.h"
#include "wcap_server.h"

namespace {

// Checks the path from generated records to a client's calendar download. The suite adds one
// directory user per calendar, hands Fill to StartServer to populate the instance, and the test
// then logs in as each user and fetches that user's week. Users and calendars meet only through
// the id "pop" plus a number, so the LDIF, Fill and the test must build it alike and share
// kCalendars.
constexpr int32_t kWeek = 1699833600;  // 2023-11-13T00:00:00Z
constexpr int kCalendars = 100;
constexpr int kEvents = 3;

template <class T>
using Owned = std::unique_ptr<T, decltype(&free)>;

// Frees the component while s still holds the outer record, which the member's own destructor
// releases afterwards.
struct Event {
  Owned<DBPOP_EVENT_SETTINGS> s;
  explicit Event(DBPOP_EVENT_SETTINGS* p) : s(p, free) {}
  ~Event() {
    if (s) free(s->component);
  }
};

// The store of the instance filled with calendars pop1 .. pop100, three events each in
// the week of kWeek.
void Fill(const std::string& instance) {
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  // The latest start is midnight on 18 November; with two hours' length, every event ends well
  // before the fetched week does.
  Owned<DBPOP_INDEX_SETTINGS> index(
      dbpop_CreateIndexSettings(1, 1, kEvents, kEvents, 0, 0, kWeek, kWeek + 5 * 86400), free);
  // Gives ids such as "pop7", the form the directory entries and the requests use.
  index->shortNames = 1;
  Owned<DBPOP_CALENDAR_SETTINGS> c(dbpop_CreateCalendarSettings(100, 0, 0, 0, 0, 10, 40, 0, 1, 0, 2),
                                   free);
  // Alarms, attendees and description lengths vary, but recurrence is 0 so that three generated
  // events stay three in the reply.
  Event e(dbpop_CreateEventSettings(0, 50, 50, 0, 0, 0, 10, 60, 0, 0));
  Owned<DBPOP_TODO_SETTINGS> t(dbpop_CreateTodoSettings(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), free);
  DBPOP_USER_RANGE users{0, 0, "pop", 1, kCalendars};
  ASSERT_EQ(0, dbpop_WriteRandomCalendars(&users, index.get(), c.get(), e.s.get(), t.get()));
  free(t->component);
}

class FilledServerTest : public wcaptest::Suite<FilledServerTest> {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    std::string ldif;
    for (int u = 1; u <= kCalendars; u++) {
      std::string id = "pop" + std::to_string(u);
      // The blank line at the end of each entry separates it from the next, as LDIF requires.
      ldif += "dn: uid=" + id + ",ou=People,o=orvalen\nobjectClass: top\nobjectClass: person\n"
              "objectClass: organizationalPerson\nobjectClass: inetOrgPerson\n"
              "objectClass: inetUser\nobjectClass: ovkCalendarUser\nuid: " + id + "\ncn: " + id +
              "\nsn: " + id + "\nuserPassword: poppw\novkCalendar: " + id +
              "\novkStatus: active\n\n";
    }
    ASSERT_EQ(0, slapd_->Add(ldif));
    wcaptest::Options opt;
    opt.name = "storefill";
    opt.timezones = "";
    opt.processes = 1;
    opt.threads = 8;
    StartServer("", opt, Fill);
  }
};

TEST_F(FilledServerTest, EveryCalendarsEventsAreFetched) {
  for (int u = 1; u <= kCalendars; u++) {
    std::string id = "pop" + std::to_string(u);
    SCOPED_TRACE(id);
    std::string sid = server_->SessionId(id, "poppw");
    ASSERT_FALSE(sid.empty());
    // The range opens exactly at kWeek, the earliest possible start, and spans seven days.
    webtest::Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + sid + "&calid=" + id +
                                    "&dtstart=20231113T000000Z&dtend=20231120T000000Z"
                                    "&fmt-out=text%2Fcalendar");
    EXPECT_EQ(wcaptest::Value(r.body, "X-QDMB-WCAP-ERRNO"), "0") << r.body;
    size_t n = 0;
    // Searching again from at + 1 steps past the match just counted.
    for (size_t at = r.body.find("BEGIN:VEVENT"); at != std::string::npos;
         at = r.body.find("BEGIN:VEVENT", at + 1))
      n++;
    EXPECT_EQ(n, static_cast<size_t>(kEvents)) << r.body;
    // Numbers run from 0, so 2 is the third event; the underscore keeps pop1 from matching pop10.
    EXPECT_NE(r.body.find("UID:" + id + "_e0000000002"), std::string::npos);
  }
}

}  // namespace
