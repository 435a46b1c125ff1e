// The day page over a real webfrontd on 127.0.0.1 with its store and slapd: the day's
// events stored through WCAP appear at their local times in order, the user's tasks with
// the overdue ones marked, read with libxml2's HTML parser; hostile texts stay text.
#include <string.h>

#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caldb.h"
#include "day_list.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using wcaptest::Enc;
using wcaptest::Value;

using webtest::Reply;

// The wall-clock text YYYYMMDDTHHMMSS of t in Berlin.
std::string Berlin(time_t t) {
  // Changes the time zone of the whole test process and leaves it so. The tzset call is needed
  // because localtime_r need not look at TZ by itself. For example, 23:30 UTC on 28 March 2026
  // gives 20260329T003000.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  struct tm tm;
  localtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
  return text;
}

// One daemon and one store serve all tests of the suite. Each test logs in as a different user
// with a calendar of its own, so the events and tasks of one do not show up on another's page.
class DayPage : public wcaptest::Suite<DayPage> {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    wcaptest::Options opt;
    opt.name = "daypage";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    // The calendars are written straight into the instance's store, each under the user's name as
    // its id, because the tests store events into them without creating them first.
    StartServer("local.hostname = \"127.0.0.1\"\n", opt, [](const std::string& instance) {
      wcaptest::Store store(instance);
      ASSERT_TRUE(store.ok());
      for (const char* who : {"alice", "bob", "carol"}) {
        CALDB_CALPROPS* c = nullptr;
        ASSERT_EQ(0, caldb_NewCalProps(nullptr, who, &c));
        // The record gets a heap copy of its own, since it is released as a whole by
        // caldb_FreeCalProps.
        c->primaryowner = strdup(who);
        ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
        caldb_FreeCalProps(&c);
      }
    });
  }

  // The password is the user's name followed by pw, so alice logs in with alicepw. A failed login
  // is not reported here; callers check that the id has 32 characters.
  static std::string Login(const char* user) {
    Reply r = server_->Get(std::string("/login.wcap?user=") + user + "&password=" + user +
                           "pw&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-SESSION-ID");
  }

  // The target must already contain a query, because the output format is appended with an
  // ampersand. The number comes back as text, and the tests expect 0 after each store.
  static std::string Errno(const std::string& target) {
    Reply r = server_->Get(target + "&fmt-out=text%2Fxml");
    EXPECT_EQ(200, r.status) << target;
    return Value(r.body, "X-QDMB-WCAP-ERRNO");
  }

  static ovktest::DayList DayOf(const std::string& id, const std::string& date,
                                const std::string& view = "dayview") {
    Reply r = server_->Get("/command.shtml?view=" + view + "&id=" + id + "&date=" + date +
                               "&tzid=Europe/Berlin",
                           "User-Agent: Mozilla/5.0\r\n");
    // A soft check, because an ASSERT cannot be used in a function that returns a value. The page
    // is parsed even after a failure, so callers look at page.html before relying on the lists.
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 200 OK") << r.head;
    return ovktest::ReadDayList(r.body);
  }
};

}  // namespace

TEST_F(DayPage, TheDaySummerTimeBeginsShowsEachEventAtItsLocalTimeInOrder) {
  const std::string id = Login("alice");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  const std::string store = "/storeevents.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  // Stored out of order. Sundays at 09:00 from before the change on 29 March 2026, when
  // the clocks go from 02:00 to 03:00.
  ASSERT_EQ("0", Errno(store + "&uid=late&summary=Late&dtstart=20260329T233000"
                               "&dtend=20260329T234500"));
  // Five Sundays from 15 March make 29 March the third occurrence. Before the change 09:00 is
  // 08:00 UTC and on the 29th it is 07:00 UTC, so repeating the event at a fixed UTC time would
  // show it at 10:00.
  ASSERT_EQ("0", Errno(store + "&uid=service&summary=Service&dtstart=20260315T090000"
                               "&dtend=20260315T100000&rrules=" +
                       Enc("FREQ=WEEKLY;BYDAY=SU;COUNT=5")));
  // 03:30 summer time is 01:30 UTC, and Before at 01:30 winter time is 00:30 UTC. The two lie one
  // hour apart although their clock times differ by two.
  ASSERT_EQ("0", Errno(store + "&uid=after&summary=After&dtstart=20260329T033000"
                               "&dtend=20260329T040000"));
  ASSERT_EQ("0", Errno(store + "&uid=before&summary=Before&dtstart=20260329T013000"
                               "&dtend=20260329T014500"));
  // The end date of an all-day event is exclusive, so an end on the 30th covers the 29th alone.
  ASSERT_EQ("0", Errno(store + "&uid=holiday&summary=Holiday&isAllDay=1&dtstart=20260329"
                               "&dtend=20260330"));
  // The days around it stay out.
  ASSERT_EQ("0", Errno(store + "&uid=saturday&summary=Saturday&dtstart=20260328T233000"
                               "&dtend=20260328T234500"));
  // Starts at the very midnight that ends the day. The 29th has just 23 hours, so a day counted as
  // 24 hours from its start would wrongly take this event in.
  ASSERT_EQ("0", Errno(store + "&uid=monday&summary=Monday&dtstart=20260330T000000"
                               "&dtend=20260330T001500"));

  struct Row {
    const char* name;
    const char* date;
  } const rows[] = {
      {"local midnight", "20260329T000000"},
      {"a date alone", "20260329"},
      {"an evening time", "20260329T213000"},
      // 23:30 UTC on the 28th is 00:30 in Berlin on the 29th.
      {"a UTC time of the local day", "20260328T233000Z"},
  };
  // The overview shows the same day.
  for (const char* view : {"dayview", "overview"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(view) + ": " + row.name);
      ovktest::DayList day = DayOf(id, row.date, view);
      ASSERT_TRUE(day.page.html);
      EXPECT_EQ(day.date, "20260329");
      // The all-day event comes first and the others follow by local start time, although Late was
      // stored first and Before after After.
      EXPECT_EQ(day.events, (std::vector<std::string>{"allday|Holiday", "01:30|Before",
                                                      "03:30|After", "09:00|Service",
                                                      "23:30|Late"}));
    }
  }
}

TEST_F(DayPage, ATaskDueAMinuteAgoInLocalTimeIsOverdueAndOnesDueTodayOrTomorrowAreNot) {
  const std::string id = Login("bob");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  // Read once, so that the three due times are all worked out from the same moment.
  time_t now = time(nullptr);
  const std::string late = Berlin(now - 60), tomorrow = Berlin(now + 86400);
  const std::string store = "/storetodos.wcap?id=" + id + "&calid=bob&tzid=Europe%2FBerlin";
  ASSERT_EQ("0", Errno(store + "&uid=tomorrow&summary=Tomorrow&dtstart=" + tomorrow + "&due=" +
                       tomorrow));
  ASSERT_EQ("0", Errno(store + "&uid=late&summary=Late&dtstart=" + late + "&due=" + late));
  // Due on today's date alone: due until the day's last second.
  const std::string today = Berlin(now).substr(0, 8);
  ASSERT_EQ("0", Errno(store + "&uid=today&summary=Today&dtstart=" + today + "&due=" + today));

  ovktest::DayList day = DayOf(id, late);
  ASSERT_TRUE(day.page.html);
  // The order follows the due times and not the order of storing, which was Tomorrow, Late, Today.
  EXPECT_EQ(day.tasks, (std::vector<std::string>{"Late", "Today", "Tomorrow"}));
  EXPECT_EQ(day.overdue, std::set<std::string>{"Late"});
}

TEST_F(DayPage, AHostileSummaryShowsAsText) {
  const std::string id = Login("carol");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  // The closing &amp; tests the escaping of the ampersand itself. If the page copied it unescaped,
  // the parser would turn it into a single & and the comparison below would fail.
  const std::string summary = "<script>alert(1)</script>\"><img src=x onerror=alert(1)>&amp;";
  // The uid carries quotes and a script too, since it could end up inside an attribute. Enc
  // encodes both texts so that they arrive in the store unchanged.
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + id + "&calid=carol&tzid=Europe%2FBerlin&uid=" +
                       Enc("x'\"><script>alert(1)</script>") + "&summary=" + Enc(summary) +
                       "&dtstart=20260512T100000&dtend=20260512T110000"));
  ASSERT_EQ("0", Errno("/storetodos.wcap?id=" + id + "&calid=carol&tzid=Europe%2FBerlin&uid=" +
                       Enc("t'\"><script>alert(1)</script>") + "&summary=" + Enc(summary) +
                       "&dtstart=20260512T120000&due=20260512T120000"));
  ovktest::DayList day = DayOf(id, "20260512T000000");
  ASSERT_TRUE(day.page.html);
  // The parser has already undone the escaping, so the text must equal the stored summary
  // character for character; a page that merely stripped the tags would fail as well.
  EXPECT_EQ(day.events, std::vector<std::string>{"10:00|" + summary});
  EXPECT_EQ(day.tasks, std::vector<std::string>{summary});
  // The texts may be on the page, but not as markup: no script may contain the injected call, and
  // no img element may have come out of the summary.
  for (const std::string& s : day.page.scripts) EXPECT_EQ(s.find("alert"), std::string::npos) << s;
  for (const std::string& e : day.page.elements) EXPECT_NE(e, "img");
  // Compares the first 11 characters, the length of the scheme with its colon.
  for (const std::string& l : day.page.links) EXPECT_NE(l.compare(0, 11, "javascript:"), 0) << l;
  EXPECT_TRUE(day.page.handlers.empty());
}
