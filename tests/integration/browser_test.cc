// Pages in a real browser: headless Chromium loads web-interface pages from a real
// webfrontd on 127.0.0.1 and the DOM it built is checked.
#include <string.h>

#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calacl.h"
#include "caldb.h"
#include "day_list.h"
#include "group_grid.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"
#include "week_grid.h"

namespace {

// The wall-clock text YYYYMMDDTHHMMSS of t in Berlin.
std::string Berlin(time_t t) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  struct tm tm;
  localtime_r(&t, &tm);
  char text[32];
  strftime(text, sizeof text, "%Y%m%dT%H%M%S", &tm);
  return text;
}

// The date YYYYMMDD that is days after date.
std::string ShiftDate(const std::string& date, int days) {
  struct tm tm = {};
  tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(date.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(date.substr(6, 2)) + days;
  tm.tm_hour = 12;
  time_t t = timegm(&tm);
  gmtime_r(&t, &tm);
  char text[16];
  strftime(text, sizeof text, "%Y%m%d", &tm);
  return text;
}

// The DOM Chromium built for the address; empty when Chromium is missing or failed.
std::string DumpDom(const std::string& url, const ovktest::TempDir& profile) {
  std::string out;
  int rc = ovktest::RunShell("chromium --headless --no-sandbox --disable-gpu "
                             "--no-first-run --user-data-dir=" + profile.path() +
                                 " --dump-dom '" + url + "' 2>/dev/null",
                             &out);
  return rc == 0 ? out : std::string();
}

class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    server_ = new ovktest::PageServer(*slapd_, "");
    server_->Start();
  }
  static void TearDownTestSuite() {
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
    delete slapd_;
    slapd_ = nullptr;
  }
  std::string Url(const std::string& view, const std::string& id) {
    return "http://127.0.0.1:" + std::to_string(server_->port()) + "/command.shtml?view=" + view +
           "&id=" + id;
  }
  static ovktest::Slapd* slapd_;
  static ovktest::PageServer* server_;
};

ovktest::Slapd* BrowserTest::slapd_ = nullptr;
ovktest::PageServer* BrowserTest::server_ = nullptr;

}  // namespace

TEST_F(BrowserTest, ALoginThroughTheFormReachesTheFirstCalendarPage) {
  ovktest::TempDir profile("chromium");
  std::string out;
  int rc = ovktest::RunShell("/usr/bin/python3 " OVK_BROWSER_LOGIN " http://127.0.0.1:" +
                                 std::to_string(server_->port()) + " alice alicepw " +
                                 profile.path() + " 2>&1",
                             &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("Overview - Calendar\n"), std::string::npos) << out;
  EXPECT_NE(out.find("/command.shtml?view=overview&id="), std::string::npos) << out;
  EXPECT_NE(out.find("page-overview"), std::string::npos) << out;
}

TEST_F(BrowserTest, TheCalendarPagesOfASessionLoadInChromium) {
  std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty()) << server_->Log();
  ovktest::TempDir profile("chromium");
  struct Row {
    const char* view;
    std::vector<std::string> want;
  } const rows[] = {
      {"weekview", {"<title>Week - Calendar</title>", "<table class=\"grid week\">", "Wednesday",
                    "<td class=\"hour\">17:00</td>"}},
      {"monthview", {"<title>Month - Calendar</title>", "<table class=\"grid month\">"}},
      {"login", {"<form class=\"dialog\" id=\"login\" method=\"post\" action=\"/login.wcap\">",
                 "<input type=\"password\" id=\"password\" name=\"password\">"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.view);
    std::string dom = DumpDom(Url(row.view, id), profile);
    ASSERT_FALSE(dom.empty()) << "chromium gave no DOM";
    for (const std::string& w : row.want) EXPECT_NE(dom.find(w), std::string::npos) << w << "\n" << dom;
  }
}

TEST_F(BrowserTest, TheRecurrenceDialogSendsChromiumBackToTheEditorWithoutRunningFormText) {
  std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty()) << server_->Log();
  ovktest::TempDir profile("chromium");
  struct Row {
    const char* name;
    const char* repeater;
  } const rows[] = {
      {"plain", "1"},
      {"a quote ending the script string", "1%27%3Bdocument.title%3D%27pwned%27%3B%27"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string dom = DumpDom(Url("formstuff", id) + "&myaction=update_recurrence&type=new_event"
                                  "&range=COUNT&COUNT=10&REPEATER=" + row.repeater,
                              profile);
    ASSERT_FALSE(dom.empty()) << "chromium gave no DOM";
    EXPECT_NE(dom.find("<form class=\"dialog\" id=\"event\""), std::string::npos) << dom;
    EXPECT_EQ(dom.find("pwned"), std::string::npos) << dom;
  }
}

namespace {

// A server with the time-zone table and calendars for alice and carol.
class WeekInChromium : public wcaptest::Suite<WeekInChromium> {
 protected:
  static void SetUpTestSuite() {
    // alice's weeks begin on Sunday, so the week of 1 April 2026 holds the change day.
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    ASSERT_EQ(0, slapd_->Modify("dn: uid=alice,ou=People,o=orvalen\nchangetype: modify\n"
                                "replace: ovkFirstDay\novkFirstDay: 1\n"));
    wcaptest::Options opt;
    opt.name = "weekchromium";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    StartServer("local.hostname = \"127.0.0.1\"\n", opt, [](const std::string& instance) {
      wcaptest::Store store(instance);
      ASSERT_TRUE(store.ok());
      for (const char* who : {"alice", "carol"}) {
        CALDB_CALPROPS* c = nullptr;
        ASSERT_EQ(0, caldb_NewCalProps(nullptr, who, &c));
        c->primaryowner = strdup(who);
        ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
        caldb_FreeCalProps(&c);
      }
    });
  }
  static std::string Stored(const std::string& target) {
    webtest::Reply r = server_->Get(target + "&fmt-out=text%2Fxml");
    std::smatch m;
    std::regex re("<X-QDMB-WCAP-ERRNO>([^<]*)</X-QDMB-WCAP-ERRNO>");
    return std::regex_search(r.body, m, re) ? m[1].str() : "<none>";
  }
  static ovktest::WeekGrid Week(const std::string& id, const std::string& date) {
    ovktest::TempDir profile("chromium");
    return ovktest::ReadWeekGrid(DumpDom("http://127.0.0.1:" + std::to_string(server_->port()) +
                                             "/command.shtml?view=weekview&id=" + id + "&date=" +
                                             date + "&tzid=Europe/Berlin",
                                         profile));
  }
  static ovktest::DayList Day(const std::string& id, const std::string& date) {
    ovktest::TempDir profile("chromium");
    return ovktest::ReadDayList(DumpDom("http://127.0.0.1:" + std::to_string(server_->port()) +
                                            "/command.shtml?view=dayview&id=" + id + "&date=" +
                                            date + "&tzid=Europe/Berlin",
                                        profile));
  }
  static ovktest::MonthGrid Month(const std::string& id, const std::string& date) {
    ovktest::TempDir profile("chromium");
    return ovktest::ReadMonthGrid(DumpDom("http://127.0.0.1:" + std::to_string(server_->port()) +
                                              "/command.shtml?view=monthview&id=" + id + "&date=" +
                                              date + "&tzid=Europe/Berlin",
                                          profile));
  }
};

// The month page over the same server.
using MonthInChromium = WeekInChromium;

// The day page over the same server.
using DayInChromium = WeekInChromium;

}  // namespace

TEST_F(WeekInChromium, AliceWeekAcrossTheDstChangeShowsEachInstanceInItsLocalColumn) {
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  const std::string store = "/storeevents.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  ASSERT_EQ("0", Stored(store + "&uid=standup&summary=Standup&dtstart=20260316T090000"
                                "&dtend=20260316T093000&rrules=FREQ%3DWEEKLY%3BBYDAY%3DMO%2CWE%2CFR"
                                "%3BCOUNT%3D12"));
  ASSERT_EQ("0", Stored(store + "&uid=standup&rid=20260330T070000Z&mod=1&dtstart=20260331T140000"
                                "&dtend=20260331T143000"));
  ASSERT_EQ("0", Stored("/deleteevents_by_id.wcap?id=" + id +
                        "&calid=alice&uid=standup&rid=20260401T070000Z&mod=1"));
  ASSERT_EQ("0", Stored(store + "&uid=brunch&summary=Brunch&dtstart=20260329T100000"
                                "&dtend=20260329T110000"));
  ovktest::WeekGrid grid = Week(id, "20260401T000000");
  ASSERT_TRUE(grid.html) << "chromium gave no DOM";
  const std::multiset<std::string> want = {"20260329 10:00|10:00|Brunch",
                                           "20260331 14:00|14:00|Standup",
                                           "20260403 09:00|09:00|Standup"};
  EXPECT_EQ(grid.entries, want);
}

TEST_F(WeekInChromium, HostileTextsStayTextInTheDomChromiumBuilds) {
  const std::string id = server_->SessionId("carol", "carolpw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + id + "&calid=carol&tzid=Europe%2FBerlin"
                        "&uid=x%27%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E"
                        "&summary=%3Cscript%3Ealert(1)%3C%2Fscript%3E"
                        "&location=%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E"
                        "&ovkUrl=javascript%3Aalert(1)&dtstart=20260512T100000&dtend=20260512T110000"
                        "&attendees=CN%3D%3Cb%20onmouseover%3Dalert(1)%3EEve%3C%2Fb%3E%5E"
                        "mailto%3Aeve%40example.com"));
  ovktest::WeekGrid grid = Week(id, "20260512T000000");
  ASSERT_TRUE(grid.html) << "chromium gave no DOM";
  EXPECT_EQ(grid.entries,
            std::multiset<std::string>{"20260512 10:00|10:00|<script>alert(1)</script>"});
  EXPECT_NE(grid.text.find("\"><img src=x onerror=alert(1)>"), std::string::npos);
  EXPECT_NE(grid.text.find("<b onmouseover=alert(1)>Eve</b>"), std::string::npos);
  for (const std::string& s : grid.scripts) EXPECT_EQ(s.find("alert"), std::string::npos) << s;
  for (const std::string& e : grid.elements) EXPECT_NE(e, "img");
  for (const std::string& l : grid.links) EXPECT_NE(l.compare(0, 11, "javascript:"), 0) << l;
  EXPECT_TRUE(grid.handlers.empty());
}

TEST_F(MonthInChromium, AliceMonthAcrossTheDstChangeShowsEachInstanceOnItsLocalDay) {
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  const std::string store = "/storeevents.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  ASSERT_EQ("0", Stored(store + "&uid=standup&summary=Standup&dtstart=20260316T090000"
                                "&dtend=20260316T093000&rrules=FREQ%3DWEEKLY%3BBYDAY%3DMO%2CWE%2CFR"
                                "%3BCOUNT%3D12"));
  ASSERT_EQ("0", Stored(store + "&uid=brunch&summary=Brunch&dtstart=20260329T100000"
                                "&dtend=20260329T110000"));
  // Auckland's 15 April begins at 14:00 on 14 April in Berlin.
  ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + id + "&calid=alice&uid=holiday&summary=Holiday"
                        "&isAllDay=1&dtstart=20260415&dtend=20260416&tzid=Pacific%2FAuckland"));
  ovktest::MonthGrid grid = Month(id, "20260401T000000");
  ASSERT_TRUE(grid.page.html) << "chromium gave no DOM";
  const std::multiset<std::string> want = {
      "20260329 10:00|Brunch",  "20260330 09:00|Standup", "20260401 09:00|Standup",
      "20260403 09:00|Standup", "20260406 09:00|Standup", "20260408 09:00|Standup",
      "20260410 09:00|Standup", "20260415|Holiday"};
  EXPECT_EQ(grid.entries, want);
  EXPECT_EQ(grid.weeks, (std::vector<std::string>{"14", "15", "16", "17", "18"}));
}

TEST_F(MonthInChromium, AHostileSummaryIsTextOnceInTheDomChromiumBuilds) {
  const std::string id = server_->SessionId("carol", "carolpw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + id + "&calid=carol&tzid=Europe%2FBerlin"
                        "&uid=x%27%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E"
                        "&summary=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%3E%3Cimg%20src%3Dx%20"
                        "onerror%3Dalert(1)%3E%26amp%3B&dtstart=20260512T100000&dtend=20260512T110000"));
  ovktest::MonthGrid grid = Month(id, "20260512T000000");
  ASSERT_TRUE(grid.page.html) << "chromium gave no DOM";
  const std::string summary = "<script>alert(1)</script>\"><img src=x onerror=alert(1)>&amp;";
  EXPECT_EQ(grid.entries, std::multiset<std::string>{"20260512 10:00|" + summary});
  size_t at = grid.page.text.find(summary);
  ASSERT_NE(at, std::string::npos) << grid.page.text;
  EXPECT_EQ(grid.page.text.find(summary, at + 1), std::string::npos);
  for (const std::string& s : grid.page.scripts) EXPECT_EQ(s.find("alert"), std::string::npos) << s;
  for (const std::string& e : grid.page.elements) EXPECT_NE(e, "img");
  EXPECT_TRUE(grid.page.handlers.empty());
}

TEST_F(DayInChromium, AliceDayShowsItsEventsInOrderAndHerOverdueTask) {
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  // Today in Berlin, away from the spring weeks the other tests fill.
  time_t now = time(nullptr);
  const std::string late = Berlin(now - 60), tomorrow = Berlin(now + 86400);
  const std::string day = late.substr(0, 8);
  const std::string store = "/storeevents.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  ASSERT_EQ("0", Stored(store + "&uid=daily&summary=Daily&dtstart=" + ShiftDate(day, -1) +
                        "T090000&dtend=" + ShiftDate(day, -1) +
                        "T093000&rrules=FREQ%3DDAILY%3BCOUNT%3D3"));
  ASSERT_EQ("0", Stored(store + "&uid=lunch&summary=Lunch&dtstart=" + day + "T120000&dtend=" +
                        day + "T130000"));
  ASSERT_EQ("0", Stored(store + "&uid=early&summary=Early&dtstart=" + day + "T063000&dtend=" +
                        day + "T064500"));
  ASSERT_EQ("0", Stored(store + "&uid=fair&summary=Fair&isAllDay=1&dtstart=" + day +
                        "&dtend=" + ShiftDate(day, 1)));
  const std::string tasks = "/storetodos.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  ASSERT_EQ("0", Stored(tasks + "&uid=renew&summary=Renew&dtstart=" + tomorrow + "&due=" + tomorrow));
  ASSERT_EQ("0", Stored(tasks + "&uid=taxes&summary=Taxes&dtstart=" + late + "&due=" + late));
  ovktest::DayList page = Day(id, late);
  ASSERT_TRUE(page.page.html) << "chromium gave no DOM";
  EXPECT_EQ(page.date, day);
  EXPECT_EQ(page.events, (std::vector<std::string>{"allday|Fair", "06:30|Early", "09:00|Daily",
                                                   "12:00|Lunch"}));
  EXPECT_EQ(page.tasks, (std::vector<std::string>{"Taxes", "Renew"}));
  EXPECT_EQ(page.overdue, std::set<std::string>{"Taxes"});
}

namespace {

// alice and bob, whose free/busy alone alice may see, each with a meeting on 12 May 2026.
class GroupInChromium : public wcaptest::Suite<GroupInChromium> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "groupchromium";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    StartServer("local.hostname = \"127.0.0.1\"\n", opt, [](const std::string& instance) {
      wcaptest::Store store(instance);
      ASSERT_TRUE(store.ok());
      for (const char* who : {"alice", "bob"}) {
        CALDB_CALPROPS* c = nullptr;
        ASSERT_EQ(0, caldb_NewCalProps(nullptr, who, &c));
        c->primaryowner = strdup(who);
        if (strcmp(who, "bob") == 0) {
          ASSERT_EQ(0, acl_misc_reset_ACL("@^a^sf^g", &c->acl));
        }
        ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
        caldb_FreeCalProps(&c);
      }
    });
  }
  static std::string Stored(const std::string& target) {
    webtest::Reply r = server_->Get(target + "&fmt-out=text%2Fxml");
    return wcaptest::Value(r.body, "X-QDMB-WCAP-ERRNO");
  }
};

}  // namespace

TEST_F(GroupInChromium, BobsBusyTimeShowsWithoutHisPrivateDetails) {
  const std::string alice = server_->SessionId("alice", "alicepw");
  const std::string bob = server_->SessionId("bob", "bobpw");
  ASSERT_EQ(alice.size(), 32u) << server_->Log();
  ASSERT_EQ(bob.size(), 32u) << server_->Log();
  ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + bob + "&calid=bob&tzid=Europe%2FBerlin"
                        "&uid=bob-1&dtstart=20260512T100000&dtend=20260512T113000"
                        "&summary=Salary%20review&location=Room%204711"
                        "&description=Confidential%20notes"));
  ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + alice + "&calid=alice&tzid=Europe%2FBerlin"
                        "&uid=alice-1&dtstart=20260512T140000&dtend=20260512T150000"
                        "&summary=Planning"));
  ovktest::TempDir profile("chromium");
  std::string dom = DumpDom("http://127.0.0.1:" + std::to_string(server_->port()) +
                                "/command.shtml?view=groupview&id=" + alice +
                                "&calid=alice%3Bbob%3B%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E"
                                "&date=20260512T000000&tzid=Europe/Berlin",
                            profile);
  ovktest::GroupGrid grid = ovktest::ReadGroupGrid(dom);
  ASSERT_TRUE(grid.html) << "chromium gave no DOM";
  EXPECT_EQ(grid.names,
            (std::vector<std::string>{"All", "alice", "bob", "<img src=x onerror=alert(1)>"}));
  EXPECT_EQ(grid.rows["bob"],
            (std::vector<std::string>{"0800 free 1", "0900 free 1", "1000 busy 2", "1200 free 1",
                                      "1300 free 1", "1400 free 1", "1500 free 1", "1600 free 1",
                                      "1700 free 1"}))
      << dom;
  EXPECT_EQ(grid.rows["alice"][6], "1400 busy 1|Planning") << dom;
  for (const char* secret : {"Salary review", "Room 4711", "Confidential notes"})
    EXPECT_EQ(dom.find(secret), std::string::npos) << secret;
  for (const std::string& e : grid.elements) EXPECT_NE(e, "img");
  EXPECT_TRUE(grid.handlers.empty());
}

TEST_F(WeekInChromium, AnEventTypedIntoTheEventFormShowsInTheWeekAndTheMonth) {
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  ovktest::TempDir profile("chromium");
  std::string out;
  int rc = ovktest::RunShell(
      "/usr/bin/python3 " OVK_BROWSER_EVENT_FORM " 'http://127.0.0.1:" +
          std::to_string(server_->port()) + "/command.shtml?view=new_event&id=" + id + "' " +
          profile.path() +
          " summary=Kickoff 'location=<b>Room</b>' calid=alice tzid=Europe/Berlin ccyy=2027 mm=3"
          " dd=10 hr=14 mn=15 dhr=1 dmn=30 attendee0=carol attendee1=mailto:out@outside.example remind=on"
          " dur_time=10 before=mns others=alice@orvalen.test 2>&1",
      &out);
  ASSERT_EQ(rc, 0) << out << server_->Log();

  ovktest::WeekGrid week = Week(id, "20270310T000000");
  ASSERT_TRUE(week.html) << "chromium gave no DOM";
  EXPECT_EQ(week.entries.count("20270310 14:15|14:00|Kickoff"), 1u) << out;
  ovktest::MonthGrid month = Month(id, "20270310T000000");
  ASSERT_TRUE(month.page.html) << "chromium gave no DOM";
  bool shown = false;
  for (const std::string& e : month.entries) shown = shown || e.find("Kickoff") != std::string::npos;
  EXPECT_TRUE(shown);

  webtest::Reply ical = server_->Get("/fetchcomponents_by_range.wcap?id=" + id +
                                     "&calid=alice&dtstart=20270310T000000Z"
                                     "&dtend=20270311T000000Z");
  EXPECT_NE(ical.body.find("SUMMARY:Kickoff"), std::string::npos) << ical.body;
  EXPECT_NE(ical.body.find("carol"), std::string::npos) << ical.body;
  EXPECT_NE(ical.body.find("out@outside.example"), std::string::npos) << ical.body;
  EXPECT_NE(ical.body.find("BEGIN:VALARM"), std::string::npos) << ical.body;
}

namespace {

// alice's calendar with a hostile name and description, read rights for bob; carol's
// calendar, which grants nobody anything.
class CalendarDataInChromium : public wcaptest::Suite<CalendarDataInChromium> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "caldatachromium";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    StartServer("local.hostname = \"127.0.0.1\"\n", opt, [](const std::string& instance) {
      wcaptest::Store store(instance);
      ASSERT_TRUE(store.ok());
      struct Cal {
        const char* id;
        const char* name;
        const char* description;
        const char* acl;
      } const cals[] = {
          {"alice", "Alice <b>bold</b> & co", "<img src=x onerror=alert(1)>",
           "@@o^a^rwdsf^g;bob^a^r^g"},
          {"carol", "Carol secret plans", "", "@@o^a^rwdsf^g"},
      };
      for (const Cal& cal : cals) {
        CALDB_CALPROPS* c = nullptr;
        ASSERT_EQ(0, caldb_NewCalProps(nullptr, cal.id, &c));
        c->primaryowner = strdup(cal.id);
        c->name = strdup(cal.name);
        c->description = strdup(cal.description);
        ASSERT_EQ(0, acl_misc_reset_ACL(cal.acl, &c->acl));
        ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
        caldb_FreeCalProps(&c);
      }
    });
  }
  static std::string Page(const std::string& login, const std::string& args) {
    std::string id = server_->SessionId(login, login + "pw");
    EXPECT_EQ(id.size(), 32u) << server_->Log();
    ovktest::TempDir profile("chromium");
    return DumpDom("http://127.0.0.1:" + std::to_string(server_->port()) +
                       "/command.shtml?view=calendar_properties&id=" + id + args,
                   profile);
  }
};

}  // namespace

TEST_F(CalendarDataInChromium, AliceSeesHerCalendarsHostileTextsAsTextAndBobsReadRight) {
  std::string dom = Page("alice", "&calendarID=alice");
  ASSERT_NE(dom.find("page-calendar_properties"), std::string::npos) << dom;
  EXPECT_NE(dom.find("data-writable=\"true\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("Alice &lt;b&gt;bold&lt;/b&gt; &amp; co"), std::string::npos) << dom;
  EXPECT_NE(dom.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<b>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(dom, m, std::regex("<td class=\"who\">bob</td>\\s*(<td>[01]</td>\\s*){2}"
                                                   "<td class=\"read\">([01])</td>")))
      << dom;
  EXPECT_EQ(m[2].str(), "1");
}

TEST_F(CalendarDataInChromium, BobReadsAlicesCalendarWithoutTheRightToChangeIt) {
  std::string dom = Page("bob", "&calendarID=alice");
  EXPECT_NE(dom.find("data-writable=\"false\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("Alice &lt;b&gt;bold&lt;/b&gt; &amp; co"), std::string::npos) << dom;
  EXPECT_NE(dom.find("class=\"view\""), std::string::npos) << dom;
}

TEST_F(CalendarDataInChromium, TheNameOfCarolsCalendarIsNotShownToOthers) {
  for (const char* login : {"alice", "bob"}) {
    SCOPED_TRACE(login);
    std::string dom = Page(login, "&calendarID=carol&calid=carol");
    ASSERT_NE(dom.find("page-calendar_properties"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("Carol secret plans"), std::string::npos) << dom;
    EXPECT_NE(dom.find("data-writable=\"false\""), std::string::npos) << dom;
  }
  std::string own = Page("carol", "&calendarID=carol&calid=carol");
  EXPECT_NE(own.find("Carol secret plans"), std::string::npos) << own;
}
