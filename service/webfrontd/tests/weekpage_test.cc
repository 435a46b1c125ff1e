// The week page over a real webfrontd on 127.0.0.1 with its store and slapd: events and
// tasks stored through WCAP appear in the right local columns and rows of the week grid,
// read with libxml2's HTML parser, and hostile texts stay text.
#include <string.h>

#include <ctime>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"
#include "week_grid.h"

namespace {

using wcaptest::Enc;
using wcaptest::Value;

using webtest::Reply;

// Each calendar is named after its user and has that user as primary owner, so the tests can pass
// the login name as calid.
void FillStore(const std::string& instance) {
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  for (const char* who : {"alice", "bob", "carol"}) {
    CALDB_CALPROPS* c = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, who, &c));
    c->primaryowner = strdup(who);
    ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
    caldb_FreeCalProps(&c);
  }
}

// The wall-clock text YYYYMMDDTHHMMSS of t in Berlin.
std::string Berlin(time_t t) {
  // This changes the zone of the whole test process and is not undone. localtime_r need not look
  // at TZ by itself, hence the tzset call.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  struct tm tm;
  localtime_r(&t, &tm);
  char text[32];
  // The text has fixed positions that the overdue test cuts up: date at 0 to 7, "T" at 8, hour at
  // 9, minute at 11. 08:00 UTC on 29 March 2026 gives 20260329T100000.
  strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
  return text;
}

// The tests share one server, one directory and one store, and what a test stores stays for the
// ones after it. They keep apart by using different users or weeks.
class WeekPage : public wcaptest::Suite<WeekPage> {
 protected:
  static void SetUpTestSuite() {
    // alice's weeks begin on Sunday, so the week of 1 April 2026 holds the change day.
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    // With weeks from Sunday, 1 April 2026 lies in the week of 29 March to 4 April. A week from
    // Monday would begin on 30 March and leave out the day of the change. The entry is modified
    // before the server starts and before alice logs in.
    ASSERT_EQ(0, slapd_->Modify("dn: uid=alice,ou=People,o=orvalen\nchangetype: modify\n"
                                "replace: ovkFirstDay\novkFirstDay: 1\n"));
    wcaptest::Options opt;
    opt.name = "weekpage";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    StartServer("local.hostname = \"127.0.0.1\"\n", opt, FillStore);
  }

  // Passwords follow the pattern of the name plus "pw". A refused login isn't reported here;
  // callers check that the id has 32 characters.
  static std::string Login(const char* user) {
    Reply r = server_->Get(std::string("/login.wcap?user=") + user + "&password=" + user +
                           "pw&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-SESSION-ID");
  }

  // Sends a WCAP command and answers its error number.
  static std::string Errno(const std::string& target) {
    // The target must already contain a "?" part, since the format is added with "&". XML is asked
    // for so that Value can find the error number, which is compared as text.
    Reply r = server_->Get(target + "&fmt-out=text%2Fxml");
    EXPECT_EQ(200, r.status) << target;
    return Value(r.body, "X-QDMB-WCAP-ERRNO");
  }

  // Any date within the wanted week will do. The zone goes along with the request, so columns and
  // rows are laid out in Berlin time.
  static std::string WeekOf(const std::string& id, const std::string& date) {
    Reply r = server_->Get("/command.shtml?view=weekview&id=" + id + "&date=" + date +
                               "&tzid=Europe/Berlin",
                           "User-Agent: Mozilla/5.0\r\n");
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 200 OK") << r.head;
    return r.body;
  }
};

}  // namespace

// The twelve dates run from 16 March to 10 April, and three fall in the shown week: 30 March, 1
// April and 3 April. The first is moved to the 31st and the second deleted, so only the third
// stays at 09:00. That is 07:00 UTC, while the instances before the change are at 08:00 UTC.
TEST_F(WeekPage, ASeriesWithAnExceptionAndAMovedInstanceFillsTheLocalColumnsAcrossTheDstChange) {
  const std::string id = Login("alice");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  const std::string store = "/storeevents.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  // Monday, Wednesday and Friday at 09:00 Berlin time, from before the change to summer time
  // on Sunday 29 March 2026.
  ASSERT_EQ("0", Errno(store + "&uid=standup&summary=Standup&dtstart=20260316T090000"
                               "&dtend=20260316T093000&rrules=" +
                       Enc("FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=12")));
  // Monday's instance (07:00 UTC in summer time) moves to Tuesday 14:00; Wednesday's is deleted.
  ASSERT_EQ("0", Errno(store + "&uid=standup&rid=20260330T070000Z&mod=1&dtstart=20260331T140000"
                               "&dtend=20260331T143000"));
  // The rid names the instance by its original start in UTC. Only that one may go: 3 April is
  // still expected below.
  ASSERT_EQ("0", Errno("/deleteevents_by_id.wcap?id=" + id +
                       "&calid=alice&uid=standup&rid=20260401T070000Z&mod=1"));
  // On the day of the change itself.
  ASSERT_EQ("0", Errno(store + "&uid=brunch&summary=Brunch&dtstart=20260329T100000"
                               "&dtend=20260329T110000"));

  ovktest::WeekGrid grid = ovktest::ReadWeekGrid(WeekOf(id, "20260401T000000"));
  ASSERT_TRUE(grid.html);
  // Equality of multisets also catches an entry too many, such as the moved instance still
  // standing at its old place or one shown twice.
  const std::multiset<std::string> want = {"20260329 10:00|10:00|Brunch",
                                           "20260331 14:00|14:00|Standup",
                                           "20260403 09:00|09:00|Standup"};
  EXPECT_EQ(grid.entries, want);
  // The day of the deleted instance must keep its column, although nothing is left in it.
  EXPECT_NE(grid.text.find("Wednesday 01.04."), std::string::npos) << grid.text;
}

// Local text mistaken for UTC would put the late task one or two hours into the future, as Berlin
// is ahead of UTC, and it would not count as overdue.
TEST_F(WeekPage, ATaskDueAMinuteAgoInLocalTimeIsOverdue) {
  const std::string id = Login("bob");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  // Read once, so that both due times are measured from the same moment.
  time_t now = time(nullptr);
  const std::string late = Berlin(now - 60), soon = Berlin(now + 7200);
  const std::string store = "/storetodos.wcap?id=" + id + "&calid=bob&tzid=Europe%2FBerlin";
  ASSERT_EQ("0", Errno(store + "&uid=late&summary=Late&dtstart=" + late + "&due=" + late));
  ASSERT_EQ("0", Errno(store + "&uid=soon&summary=Soon&dtstart=" + soon + "&due=" + soon));

  // The page is that of the late task. Two hours later can already be the next week, so the test
  // does not require the other task to appear.
  ovktest::WeekGrid grid = ovktest::ReadWeekGrid(WeekOf(id, late));
  ASSERT_TRUE(grid.html);
  EXPECT_EQ(grid.overdue, std::set<std::string>{"Late"});
  // Cuts the place in the grid out of the text: 20260401T143000 becomes "20260401 14:30|", without
  // the seconds.
  std::string lateEntry = late.substr(0, 8) + " " + late.substr(9, 2) + ":" + late.substr(11, 2) + "|";
  bool found = false;
  for (const std::string& e : grid.entries)
    if (e.compare(0, lateEntry.size(), lateEntry) == 0 && e.find("|Late") != std::string::npos) found = true;
  EXPECT_TRUE(found) << lateEntry;
}

TEST_F(WeekPage, HostileTextsOfAnEventShowAsTextAndAScriptAddressIsRefused) {
  // A user of its own: the other tests' events stay out of this week.
  const std::string id = Login("carol");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  // The three texts try different places: an element in running text, a quote that would end an
  // attribute, and an event handler on an element. Enc carries them through the query unchanged.
  const std::string summary = "<script>alert(1)</script>";
  const std::string location = "\"><img src=x onerror=alert(1)>";
  const std::string cn = "<b onmouseover=alert(1)>Eve</b>";
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + id + "&calid=carol&tzid=Europe%2FBerlin&uid=" +
                       Enc("x'\"><script>alert(1)</script>") + "&summary=" + Enc(summary) +
                       "&location=" + Enc(location) + "&ovkUrl=" + Enc("javascript:alert(1)") +
                       "&dtstart=20260512T100000&dtend=20260512T110000&attendees=" +
                       Enc("CN=" + cn + "^mailto:eve@example.com")));
  ovktest::WeekGrid grid = ovktest::ReadWeekGrid(WeekOf(id, "20260512T000000"));
  ASSERT_TRUE(grid.html);
  EXPECT_EQ(grid.entries, std::multiset<std::string>{"20260512 10:00|10:00|" + summary});
  // The grid text is compared with the raw string, so a text that was cut or escaped twice fails
  // as well.
  EXPECT_NE(grid.text.find(location), std::string::npos);
  EXPECT_NE(grid.text.find(cn), std::string::npos);
  for (const std::string& s : grid.scripts) EXPECT_EQ(s.find("alert"), std::string::npos) << s;
  // No image at all is accepted, so a page that gains one of its own needs a narrower check here.
  for (const std::string& e : grid.elements) EXPECT_NE(e, "img");
  // 11 is the length of "javascript:".
  for (const std::string& l : grid.links) EXPECT_NE(l.compare(0, 11, "javascript:"), 0) << l;
  EXPECT_TRUE(grid.handlers.empty());
}

TEST_F(WeekPage, AStoredFirstWeekdayOutOfRangeGivesWeeksFromSunday) {
  // Modified before the login, so that the new session is made from the changed entry. The value
  // stays in the directory for later tests that log in as bob.
  ASSERT_EQ(0, slapd_->Modify("dn: uid=bob,ou=People,o=orvalen\nchangetype: modify\n"
                              "replace: ovkFirstDay\novkFirstDay: 9\n"));
  const std::string id = Login("bob");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  ovktest::WeekGrid grid = ovktest::ReadWeekGrid(WeekOf(id, "20260401T000000"));
  ASSERT_TRUE(grid.html);
  // 1 April 2026 is a Wednesday; a week from Sunday runs from 29 March to 4 April.
  EXPECT_NE(grid.text.find("Sunday 29.03."), std::string::npos) << grid.text;
  EXPECT_NE(grid.text.find("Saturday 04.04."), std::string::npos) << grid.text;
}
