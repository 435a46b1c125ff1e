// The month page over a real webfrontd on 127.0.0.1 with its store and slapd: the
// month's events stored through WCAP appear on their local days of the month grid, read
// with libxml2's HTML parser, with the grid's rows, cells and week numbers.
#include <string.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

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

class MonthPage : public wcaptest::Suite<MonthPage> {
 protected:
  static void SetUpTestSuite() {
    // alice's weeks begin on Sunday; bob's on Monday, without Saturday and Sunday.
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    ASSERT_EQ(0, slapd_->Modify("dn: uid=alice,ou=People,o=orvalen\nchangetype: modify\n"
                                "replace: ovkFirstDay\novkFirstDay: 1\n"));
    ASSERT_EQ(0, slapd_->Modify("dn: uid=bob,ou=People,o=orvalen\nchangetype: modify\n"
                                "replace: ovkFirstDay\novkFirstDay: 2\n-\n"
                                "replace: ovkExtendedUserPrefs\n"
                                "ovkExtendedUserPrefs: uyExcludeSatSun=1\n"));
    wcaptest::Options opt;
    opt.name = "monthpage";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    StartServer("local.hostname = \"127.0.0.1\"\n", opt, [](const std::string& instance) {
      wcaptest::Store store(instance);
      ASSERT_TRUE(store.ok());
      for (const char* who : {"alice", "bob", "carol"}) {
        CALDB_CALPROPS* c = nullptr;
        ASSERT_EQ(0, caldb_NewCalProps(nullptr, who, &c));
        c->primaryowner = strdup(who);
        ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
        caldb_FreeCalProps(&c);
      }
    });
  }

  static std::string Login(const char* user) {
    Reply r = server_->Get(std::string("/login.wcap?user=") + user + "&password=" + user +
                           "pw&fmt-out=text%2Fxml");
    return Value(r.body, "X-QDMB-WCAP-SESSION-ID");
  }

  static std::string Errno(const std::string& target) {
    Reply r = server_->Get(target + "&fmt-out=text%2Fxml");
    EXPECT_EQ(200, r.status) << target;
    return Value(r.body, "X-QDMB-WCAP-ERRNO");
  }

  static ovktest::MonthGrid MonthOf(const std::string& id, const std::string& date) {
    Reply r = server_->Get("/command.shtml?view=monthview&id=" + id + "&date=" + date +
                               "&tzid=Europe/Berlin",
                           "User-Agent: Mozilla/5.0\r\n");
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 200 OK") << r.head;
    return ovktest::ReadMonthGrid(r.body);
  }
};

}  // namespace

TEST_F(MonthPage, AWeeklySeriesAcrossTheDstChangeAndAnAllDayEventShowOnTheirLocalDays) {
  const std::string id = Login("alice");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  const std::string store = "/storeevents.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  // Monday, Wednesday and Friday at 09:00 Berlin time, from before the change to summer
  // time on Sunday 29 March 2026.
  ASSERT_EQ("0", Errno(store + "&uid=standup&summary=Standup&dtstart=20260316T090000"
                               "&dtend=20260316T093000&rrules=" +
                       Enc("FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=12")));
  ASSERT_EQ("0", Errno(store + "&uid=brunch&summary=Brunch&dtstart=20260329T100000"
                               "&dtend=20260329T110000"));
  // Begins at 23:30 and ends the next day: shown on its first day only.
  ASSERT_EQ("0", Errno(store + "&uid=late&summary=Late&dtstart=20260420T233000"
                               "&dtend=20260421T003000"));
  // An all-day event of Auckland begins at 14:00 Berlin time on the day before its date.
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + id + "&calid=alice&uid=holiday&summary=Holiday"
                       "&isAllDay=1&dtstart=20260415&dtend=20260416&tzid=Pacific%2FAuckland"));

  ovktest::MonthGrid grid = MonthOf(id, "20260401T000000");
  ASSERT_TRUE(grid.page.html);
  const std::multiset<std::string> want = {
      "20260329 10:00|Brunch",  "20260330 09:00|Standup", "20260401 09:00|Standup",
      "20260403 09:00|Standup", "20260406 09:00|Standup", "20260408 09:00|Standup",
      "20260410 09:00|Standup", "20260415|Holiday",       "20260420 23:30|Late"};
  EXPECT_EQ(grid.entries, want);
  // From the Sunday before 1 April to the Saturday after 30 April; ISO weeks 14 to 18.
  ASSERT_EQ(grid.rows.size(), 5u);
  EXPECT_EQ(grid.rows.front().front(), "20260329");
  EXPECT_EQ(grid.rows.back().back(), "20260502");
  EXPECT_EQ(grid.weeks, (std::vector<std::string>{"14", "15", "16", "17", "18"}));
}

TEST_F(MonthPage, TheGridHasTheRowsAndCellsTheMonthNeeds) {
  const std::string alice = Login("alice"), bob = Login("bob");
  ASSERT_EQ(alice.size(), 32u) << server_->Log();
  ASSERT_EQ(bob.size(), 32u) << server_->Log();
  struct Row {
    const char* name;
    const std::string* id;
    const char* date;
    size_t rows;
    size_t cells;
    const char* first;
    const char* last;
    std::vector<std::string> weeks;
  } const rows[] = {
      // 1 March 2026 is a Sunday; the fifth row runs into April and is the last.
      {"fifth row into the next month", &alice, "20260315T000000", 5, 7, "20260301", "20260404",
       {"10", "11", "12", "13", "14"}},
      // 1 May 2026 is a Friday and the 31st a Sunday: six rows for Sunday weeks.
      {"six rows", &alice, "20260531T000000", 6, 7, "20260426", "20260606",
       {"18", "19", "20", "21", "22", "23"}},
      // 2026 has 53 ISO weeks; 2 January 2027 is in the last of them.
      {"53rd week", &alice, "20261201T000000", 5, 7, "20261129", "20270102",
       {"49", "50", "51", "52", "53"}},
      // Monday weeks without the weekend: the month ends on the last day of a week.
      {"monday weeks without weekends", &bob, "20260501T000000", 5, 5, "20260427", "20260529",
       {"18", "19", "20", "21", "22"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ovktest::MonthGrid grid = MonthOf(*row.id, row.date);
    ASSERT_TRUE(grid.page.html);
    ASSERT_EQ(grid.rows.size(), row.rows);
    for (const auto& cells : grid.rows) EXPECT_EQ(cells.size(), row.cells);
    EXPECT_EQ(grid.rows.front().front(), row.first);
    EXPECT_EQ(grid.rows.back().back(), row.last);
    EXPECT_EQ(grid.weeks, row.weeks);
  }
}

TEST_F(MonthPage, AHostileSummaryShowsAsText) {
  const std::string id = Login("carol");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  const std::string summary = "<script>alert(1)</script>\"><img src=x onerror=alert(1)>";
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + id + "&calid=carol&tzid=Europe%2FBerlin&uid=" +
                       Enc("x'\"><script>alert(1)</script>") + "&summary=" + Enc(summary) +
                       "&dtstart=20260512T100000&dtend=20260512T110000"));
  ovktest::MonthGrid grid = MonthOf(id, "20260512T000000");
  ASSERT_TRUE(grid.page.html);
  EXPECT_EQ(grid.entries, std::multiset<std::string>{"20260512 10:00|" + summary});
  for (const std::string& s : grid.page.scripts) EXPECT_EQ(s.find("alert"), std::string::npos) << s;
  for (const std::string& e : grid.page.elements) EXPECT_NE(e, "img");
  for (const std::string& l : grid.page.links) EXPECT_NE(l.compare(0, 11, "javascript:"), 0) << l;
  EXPECT_TRUE(grid.page.handlers.empty());
}
