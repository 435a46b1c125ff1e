// Pages in a real browser: headless Chromium loads web-interface pages from a real
// webfrontd on 127.0.0.1 and the DOM it built is checked.
#include <string.h>

#include <ctime>
#include <filesystem>
#include <map>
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
  // localtime_r need not read TZ itself, so tzset must follow setenv before the conversion. The
  // change is process-wide and is not undone: after the first call the test process itself runs on
  // Berlin time.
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
  // The day may leave the month here, because timegm normalises it: 20260331 plus 1 gives day 32
  // of March and comes back as 20260401, while 20260301 minus 1 gives day 0 and comes back as
  // 20260228. timegm and gmtime_r both work in UTC, so no daylight-saving change can move the
  // result to a neighbouring date.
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
  // The address stands in single quotes so that the shell leaves its & characters alone. It must
  // therefore hold no single quote itself; callers write one as %27. The profile path is not
  // quoted and must hold no blanks. Chromium's own messages are dropped so that out holds the DOM
  // alone.
  int rc = ovktest::RunShell("chromium --headless --no-sandbox --disable-gpu "
                             "--no-first-run --user-data-dir=" + profile.path() +
                                 " --dump-dom '" + url + "' 2>/dev/null",
                             &out);
  // Output of a failed run is thrown away rather than returned in part, so a caller needs just one
  // check for an empty string before it looks for texts that must be absent.
  return rc == 0 ? out : std::string();
}

// One directory server and one page server serve the whole suite. They live in static members
// because GoogleTest builds a new fixture object for each test.
class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    // A failed ASSERT returns from this function at once, so server_ is still null when the
    // directory did not start. TearDownTestSuite has to cope with that.
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    server_ = new ovktest::PageServer(*slapd_, "");
    server_->Start();
  }
  static void TearDownTestSuite() {
    // server_ is null when set-up stopped early. The page server goes before the directory because
    // it was built on a reference to *slapd_. Both pointers are reset so that none is left
    // dangling.
    if (server_ != nullptr) server_->Stop();
    delete server_;
    server_ = nullptr;
    delete slapd_;
    slapd_ = nullptr;
  }
  // The address ends with the session id, so a caller can append further arguments that start with
  // &, as the recurrence test does.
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
  // The script path is a string literal from the build, joined to its neighbours by the compiler.
  // The script gets the server's base address, the user, the password and the profile directory.
  // Its error output is merged into out, so a failed expectation prints why the script gave up.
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
  // The wanted pieces are written as Chromium serialises a DOM, with double quotes around
  // attribute values. They have to match character for character, attribute order included.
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
    // Without this check an empty DOM would fail once for each wanted text and hide the real
    // cause.
    ASSERT_FALSE(dom.empty()) << "chromium gave no DOM";
    for (const std::string& w : row.want) EXPECT_NE(dom.find(w), std::string::npos) << w << "\n" << dom;
  }
}

// The formstuff page answers with a page that leads on to the event editor. The dump is taken
// after Chromium has followed it, so finding the event form proves that the way back worked, with
// REPEATER carried along.
TEST_F(BrowserTest, TheRecurrenceDialogSendsChromiumBackToTheEditorWithoutRunningFormText) {
  std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty()) << server_->Log();
  ovktest::TempDir profile("chromium");
  // The plain row shows that the normal path works. In the second row %27 is a single quote and
  // %3B a semicolon, so the value reads 1';document.title='pwned';' and would set the title if it
  // were pasted into a quoted script string.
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
    // This is stricter than a check of the title: the word may not turn up anywhere in the DOM, so
    // even a copy of the value shown as plain text would fail.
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
    // The directory entry is changed before the server starts, so no session can be opened while
    // alice still has another first day of the week.
    ASSERT_EQ(0, slapd_->Modify("dn: uid=alice,ou=People,o=orvalen\nchangetype: modify\n"
                                "replace: ovkFirstDay\novkFirstDay: 1\n"));
    wcaptest::Options opt;
    opt.name = "weekchromium";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    // The lambda fills the store of the instance it is given. An ASSERT inside it returns from the
    // lambda only, not from SetUpTestSuite; the failure is still recorded.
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
  // Each call has a profile directory of its own, so no cookies or cache pass from one page load
  // to the next. The directory lives until the DOM has been read. If Chromium fails, the parser
  // gets an empty string, which is why the tests check html before they compare entries.
  static ovktest::WeekGrid Week(const std::string& id, const std::string& date) {
    ovktest::TempDir profile("chromium");
    return ovktest::ReadWeekGrid(DumpDom("http://127.0.0.1:" + std::to_string(server_->port()) +
                                             "/command.shtml?view=weekview&id=" + id + "&date=" +
                                             date + "&tzid=Europe/Berlin",
                                         profile));
  }
  // Works as Week does, for the day view; the time part of date matters little to the caller,
  // since the page's own date is checked against the day.
  static ovktest::DayList Day(const std::string& id, const std::string& date) {
    ovktest::TempDir profile("chromium");
    return ovktest::ReadDayList(DumpDom("http://127.0.0.1:" + std::to_string(server_->port()) +
                                            "/command.shtml?view=dayview&id=" + id + "&date=" +
                                            date + "&tzid=Europe/Berlin",
                                        profile));
  }
  // Works as Week does, for the month view. The parsed page as a whole sits in the page member of
  // the result, beside the entries and week numbers.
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
  // 16 March 2026 is a Monday, and twelve instances on Monday, Wednesday and Friday run to 10
  // April. The first six lie before the clocks change on 29 March and the other six after it; all
  // of them stay at 09:00 local time.
  ASSERT_EQ("0", Stored(store + "&uid=standup&summary=Standup&dtstart=20260316T090000"
                                "&dtend=20260316T093000&rrules=FREQ%3DWEEKLY%3BBYDAY%3DMO%2CWE%2CFR"
                                "%3BCOUNT%3D12"));
  // The instance is named by its original start in UTC. On 30 March Berlin is two hours ahead, so
  // 09:00 local is 07:00Z; a week earlier it would have been 08:00Z. This moves Monday's instance
  // to Tuesday at 14:00.
  ASSERT_EQ("0", Stored(store + "&uid=standup&rid=20260330T070000Z&mod=1&dtstart=20260331T140000"
                                "&dtend=20260331T143000"));
  // Takes out Wednesday's instance, again named by its UTC start. Of the three in this week only
  // the moved one and Friday's remain, next to Brunch on the Sunday of the change itself.
  ASSERT_EQ("0", Stored("/deleteevents_by_id.wcap?id=" + id +
                        "&calid=alice&uid=standup&rid=20260401T070000Z&mod=1"));
  ASSERT_EQ("0", Stored(store + "&uid=brunch&summary=Brunch&dtstart=20260329T100000"
                                "&dtend=20260329T110000"));
  ovktest::WeekGrid grid = Week(id, "20260401T000000");
  ASSERT_TRUE(grid.html) << "chromium gave no DOM";
  // An entry reads date and local time, then the hour row it sits in, then the summary. A multiset
  // keeps duplicates, so an instance drawn twice, or left standing at its old place, fails the
  // comparison.
  const std::multiset<std::string> want = {"20260329 10:00|10:00|Brunch",
                                           "20260331 14:00|14:00|Standup",
                                           "20260403 09:00|09:00|Standup"};
  EXPECT_EQ(grid.entries, want);
}

TEST_F(WeekInChromium, HostileTextsStayTextInTheDomChromiumBuilds) {
  const std::string id = server_->SessionId("carol", "carolpw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  // Each field aims at a different place in the page: the uid at quoted attributes and scripts,
  // the summary at element text, the location at the end of an attribute, ovkUrl at a link target,
  // and the attendee's name at an element with an event handler. %5E is the ^ between the
  // attendee's name and address.
  ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + id + "&calid=carol&tzid=Europe%2FBerlin"
                        "&uid=x%27%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E"
                        "&summary=%3Cscript%3Ealert(1)%3C%2Fscript%3E"
                        "&location=%22%3E%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E"
                        "&ovkUrl=javascript%3Aalert(1)&dtstart=20260512T100000&dtend=20260512T110000"
                        "&attendees=CN%3D%3Cb%20onmouseover%3Dalert(1)%3EEve%3C%2Fb%3E%5E"
                        "mailto%3Aeve%40example.com"));
  ovktest::WeekGrid grid = Week(id, "20260512T000000");
  ASSERT_TRUE(grid.html) << "chromium gave no DOM";
  // The parsed entry must equal the stored summary with its angle brackets. That holds only if the
  // markup became one piece of text: a real script element would leave the entry without it, and
  // escaping twice would show &lt; instead.
  EXPECT_EQ(grid.entries,
            std::multiset<std::string>{"20260512 10:00|10:00|<script>alert(1)</script>"});
  EXPECT_NE(grid.text.find("\"><img src=x onerror=alert(1)>"), std::string::npos);
  EXPECT_NE(grid.text.find("<b onmouseover=alert(1)>Eve</b>"), std::string::npos);
  // Being present as text is only half of the proof. The loops also check that no script holds the
  // payload, that no img element was built, that no link starts with javascript: and that no
  // element carries an event handler.
  for (const std::string& s : grid.scripts) EXPECT_EQ(s.find("alert"), std::string::npos) << s;
  for (const std::string& e : grid.elements) EXPECT_NE(e, "img");
  for (const std::string& l : grid.links) EXPECT_NE(l.compare(0, 11, "javascript:"), 0) << l;
  EXPECT_TRUE(grid.handlers.empty());
}

// MonthInChromium is an alias of the same class, but GoogleTest goes by the name given here and
// treats it as a suite of its own. SetUpTestSuite therefore runs again for it, and the events of
// the week tests have to be stored anew.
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
  // The grid runs from Sunday 29 March to Saturday 2 May, so of the twelve Standups the six before
  // 29 March are missing and six remain. The all-day entry has no time and stays on its own date,
  // 15 April; converting its start to Berlin time would put it on the 14th.
  const std::multiset<std::string> want = {
      "20260329 10:00|Brunch",  "20260330 09:00|Standup", "20260401 09:00|Standup",
      "20260403 09:00|Standup", "20260406 09:00|Standup", "20260408 09:00|Standup",
      "20260410 09:00|Standup", "20260415|Holiday"};
  EXPECT_EQ(grid.entries, want);
  // The grid has five rows. The first begins on Sunday 29 March, which still belongs to ISO week
  // 13, yet the row is numbered 14 after the Monday in it.
  EXPECT_EQ(grid.weeks, (std::vector<std::string>{"14", "15", "16", "17", "18"}));
}

TEST_F(MonthInChromium, AHostileSummaryIsTextOnceInTheDomChromiumBuilds) {
  const std::string id = server_->SessionId("carol", "carolpw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  // The summary ends with %26amp%3B, the literal text &amp;. If the page left out one level of
  // escaping, Chromium would turn it into a single & and the comparison would show it.
  ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + id + "&calid=carol&tzid=Europe%2FBerlin"
                        "&uid=x%27%22%3E%3Cscript%3Ealert(1)%3C%2Fscript%3E"
                        "&summary=%3Cscript%3Ealert(1)%3C%2Fscript%3E%22%3E%3Cimg%20src%3Dx%20"
                        "onerror%3Dalert(1)%3E%26amp%3B&dtstart=20260512T100000&dtend=20260512T110000"));
  ovktest::MonthGrid grid = Month(id, "20260512T000000");
  ASSERT_TRUE(grid.page.html) << "chromium gave no DOM";
  const std::string summary = "<script>alert(1)</script>\"><img src=x onerror=alert(1)>&amp;";
  EXPECT_EQ(grid.entries, std::multiset<std::string>{"20260512 10:00|" + summary});
  // The text must occur once in the whole page, not just in the entry. The second search starts
  // one character after the first hit, so any further copy is found.
  size_t at = grid.page.text.find(summary);
  ASSERT_NE(at, std::string::npos) << grid.page.text;
  EXPECT_EQ(grid.page.text.find(summary, at + 1), std::string::npos);
  for (const std::string& s : grid.page.scripts) EXPECT_EQ(s.find("alert"), std::string::npos) << s;
  for (const std::string& e : grid.page.elements) EXPECT_NE(e, "img");
  EXPECT_TRUE(grid.page.handlers.empty());
}

// A task sits in the week's row and on the month's day of its due time: it shows that
// time too, not the time it starts at.
TEST_F(WeekInChromium, ATaskShowsTheTimeItIsDueInTheWeekAndTheMonth) {
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  const std::string tasks = "/storetodos.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  // Report starts at 09:00 and is due at 17:00, so an entry placed by its start would show up in
  // the wrong row. Memo has no start at all.
  ASSERT_EQ("0", Stored(tasks + "&uid=report&summary=Report&dtstart=20270616T090000"
                                "&due=20270616T170000"));
  ASSERT_EQ("0", Stored(tasks + "&uid=memo&summary=Memo&due=20270616T143000"));
  ovktest::WeekGrid week = Week(id, "20270616T000000");
  ASSERT_TRUE(week.html) << "chromium gave no DOM";
  // The exact time and the row differ for Memo: due at 14:30, it sits in the row of 14:00. Report
  // is due on the hour, so both are 17:00.
  EXPECT_EQ(week.entries, (std::multiset<std::string>{"20270616 14:30|14:00|Memo",
                                                      "20270616 17:00|17:00|Report"}));
  ovktest::MonthGrid month = Month(id, "20270616T000000");
  ASSERT_TRUE(month.page.html) << "chromium gave no DOM";
  std::multiset<std::string> shown;
  for (const std::string& e : month.entries)
    if (e.compare(0, 8, "20270616") == 0) shown.insert(e);
  EXPECT_EQ(shown, (std::multiset<std::string>{"20270616 14:30|Memo", "20270616 17:00|Report"}));
}

TEST_F(DayInChromium, AliceDayShowsItsEventsInOrderAndHerOverdueTask) {
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  // Today in Berlin, away from the spring weeks the other tests fill.
  time_t now = time(nullptr);
  // One minute ago is already past when the page is built, so a task due then is overdue. The day
  // is taken from late and not from now: at 00:00:30 late is still yesterday, and then the events,
  // the task and the requested page all agree on yesterday.
  const std::string late = Berlin(now - 60), tomorrow = Berlin(now + 86400);
  const std::string day = late.substr(0, 8);
  const std::string store = "/storeevents.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  // The series starts a day early and has three instances, so the one on the tested day is the
  // second. It shows only if the recurrence is expanded, not if the server looks at the stored
  // start alone.
  ASSERT_EQ("0", Stored(store + "&uid=daily&summary=Daily&dtstart=" + ShiftDate(day, -1) +
                        "T090000&dtend=" + ShiftDate(day, -1) +
                        "T093000&rrules=FREQ%3DDAILY%3BCOUNT%3D3"));
  // Lunch is stored before Early, and the all-day Fair last, so an order taken from storing could
  // not pass for the order by time.
  ASSERT_EQ("0", Stored(store + "&uid=lunch&summary=Lunch&dtstart=" + day + "T120000&dtend=" +
                        day + "T130000"));
  ASSERT_EQ("0", Stored(store + "&uid=early&summary=Early&dtstart=" + day + "T063000&dtend=" +
                        day + "T064500"));
  // The end date of an all-day event is exclusive: ending on the next date makes it one day long.
  ASSERT_EQ("0", Stored(store + "&uid=fair&summary=Fair&isAllDay=1&dtstart=" + day +
                        "&dtend=" + ShiftDate(day, 1)));
  const std::string tasks = "/storetodos.wcap?id=" + id + "&calid=alice&tzid=Europe%2FBerlin";
  ASSERT_EQ("0", Stored(tasks + "&uid=renew&summary=Renew&dtstart=" + tomorrow + "&due=" + tomorrow));
  ASSERT_EQ("0", Stored(tasks + "&uid=taxes&summary=Taxes&dtstart=" + late + "&due=" + late));
  ovktest::DayList page = Day(id, late);
  ASSERT_TRUE(page.page.html) << "chromium gave no DOM";
  EXPECT_EQ(page.date, day);
  // These are vectors, so the order counts: the all-day event first, then by start time. In the
  // same way Taxes must come before Renew, though Renew was stored first, and only Taxes may be
  // marked overdue.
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
        // Only bob gets an access list set here; alice keeps the one caldb_NewCalProps gave her.
        // It has to be set before caldb_WriteCalProps, or the store would hold his calendar
        // without it.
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
  // bob stores the meeting in his own session, because alice has no right to write to his
  // calendar. Summary, location and description each hold a phrase that is easy to look for later.
  ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + bob + "&calid=bob&tzid=Europe%2FBerlin"
                        "&uid=bob-1&dtstart=20260512T100000&dtend=20260512T113000"
                        "&summary=Salary%20review&location=Room%204711"
                        "&description=Confidential%20notes"));
  ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + alice + "&calid=alice&tzid=Europe%2FBerlin"
                        "&uid=alice-1&dtstart=20260512T140000&dtend=20260512T150000"
                        "&summary=Planning"));
  ovktest::TempDir profile("chromium");
  // The calendars are separated by %3B, a semicolon. The third is no calendar but an img tag with
  // a handler, which the page has to list by name as plain text.
  std::string dom = DumpDom("http://127.0.0.1:" + std::to_string(server_->port()) +
                                "/command.shtml?view=groupview&id=" + alice +
                                "&calid=alice%3Bbob%3B%3Cimg%20src%3Dx%20onerror%3Dalert(1)%3E"
                                "&date=20260512T000000&tzid=Europe/Berlin",
                            profile);
  ovktest::GroupGrid grid = ovktest::ReadGroupGrid(dom);
  ASSERT_TRUE(grid.html) << "chromium gave no DOM";
  EXPECT_EQ(grid.names,
            (std::vector<std::string>{"All", "alice", "bob", "<img src=x onerror=alert(1)>"}));
  // Each cell gives its start, its state and the number of hours it spans. The meeting lasts from
  // 10:00 to 11:30 and so takes the 10 and 11 o'clock hours as one busy cell of 2; the next cell
  // starts at 1200. No summary follows the busy cell.
  EXPECT_EQ(grid.rows["bob"],
            (std::vector<std::string>{"0800 free 1", "0900 free 1", "1000 busy 2", "1200 free 1",
                                      "1300 free 1", "1400 free 1", "1500 free 1", "1600 free 1",
                                      "1700 free 1"}))
      << dom;
  // alice's cells are one hour wide from 0800, so index 6 is 1400. Her own meeting does carry its
  // summary, which shows that the page can print one and holds it back for bob.
  EXPECT_EQ(grid.rows["alice"][6], "1400 busy 1|Planning") << dom;
  // The search covers the raw DOM rather than the parsed grid, so a detail hidden in an attribute
  // or a script would be found too.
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
  // The page address and the location hold characters that mean something to the shell (& and
  // angle brackets), so both stand in single quotes. The remaining arguments are field names of
  // the form with the values to put in. The location is markup on purpose.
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
  // Counting the one entry, rather than comparing the whole set, leaves room for other events
  // alice may have that week. 14:15 falls into the row of 14:00.
  EXPECT_EQ(week.entries.count("20270310 14:15|14:00|Kickoff"), 1u) << out;
  ovktest::MonthGrid month = Month(id, "20270310T000000");
  ASSERT_TRUE(month.page.html) << "chromium gave no DOM";
  bool shown = false;
  for (const std::string& e : month.entries) shown = shown || e.find("Kickoff") != std::string::npos;
  EXPECT_TRUE(shown);

  // The pages show only time and summary, so the stored component is fetched to see that both
  // attendees and the reminder arrived. In March Berlin is one hour ahead of UTC, so 14:15 is
  // 13:15Z and lies within the range asked for.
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
      // Name, description and access list are all filled in before caldb_WriteCalProps, which
      // stores the record as it stands. The strings are heap copies, so the record does not point
      // into the constant table.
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
  // Logs in, relying on each test user's password being the login followed by pw, and returns the
  // DOM of the properties page. args is appended as it is and so starts with &. EXPECT is used
  // because ASSERT would need a function that returns void.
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
  // In a dumped DOM, text that contains a tag shows as &lt;b&gt;, while an element that was really
  // built shows as <b>. The escaped form must therefore be there and the plain one absent.
  EXPECT_NE(dom.find("Alice &lt;b&gt;bold&lt;/b&gt; &amp; co"), std::string::npos) << dom;
  EXPECT_NE(dom.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<b>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<img"), std::string::npos) << dom;
  std::smatch m;
  // After bob's name come two cells with 0 or 1, then the read cell. The repeated group is number
  // 1, so the read value is group 2.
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

// The name must be absent for both other users. Checking first that the properties page did load
// matters here, since an empty DOM would pass the absence test as well.
TEST_F(CalendarDataInChromium, TheNameOfCarolsCalendarIsNotShownToOthers) {
  for (const char* login : {"alice", "bob"}) {
    SCOPED_TRACE(login);
    std::string dom = Page(login, "&calendarID=carol&calid=carol");
    ASSERT_NE(dom.find("page-calendar_properties"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("Carol secret plans"), std::string::npos) << dom;
    EXPECT_NE(dom.find("data-writable=\"false\""), std::string::npos) << dom;
  }
  // The counterpart: carol herself does see the name on the same page, so its absence above comes
  // from the missing right and not from a page that never prints it.
  std::string own = Page("carol", "&calendarID=carol&calid=carol");
  EXPECT_NE(own.find("Carol secret plans"), std::string::npos) << own;
}

namespace {

// The page elements on test pages of their own, beside the installed templates: the
// command texts clicked in Chromium, whose page script records what each call receives.
constexpr const char* kCommandsPage = R"(<?xml version="1.0" encoding="UTF-8"?>
<page name="overview_elements" title="Elements">
  <disable view="new_task"/>
  <disable view="overview_elements" tab="2"/>
  <timectx/>
  <datactx/>
  <command id="edit" type="cmd_dialog" dialog="event_dialog" date="20260512T100000" width="650" height="550"/>
  <command id="extra" type="cmd_subdialog" dialog="event_dialog" date="D" additionalAttributes="x=1&amp;y=2"/>
  <command id="back" type="cmd_view" view=""/>
  <command id="task" type="cmd_dialog" dialog="new_task"/>
  <tabs count="3"/>
</page>
)";

// A command that holds an inner command element is blocked and becomes a span; any other becomes a
// link whose target is the command text. The script replaces the functions those texts call, and
// alert too, with recorders, then clicks each link in document order. A recorder adds one line to
// the pre element: its name and its arguments, joined with |. The raw string literal keeps the \n
// for JavaScript to read.
constexpr const char* kCommandsSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <html><head><title>Elements</title></head><body>
      <span id="data"><xsl:value-of select="//datactx/Data/@calid"/></span>
      <xsl:for-each select="/page/command">
        <xsl:choose>
          <xsl:when test="command"><span class="off" id="{@id}"><xsl:value-of select="command"/></span></xsl:when>
          <xsl:otherwise><a class="cmd" id="{@id}" href="{text()}">x</a></xsl:otherwise>
        </xsl:choose>
      </xsl:for-each>
      <xsl:for-each select="//tabs/tab">
        <xsl:choose>
          <xsl:when test=". = '*off*'"><span class="tab">*off*</span></xsl:when>
          <xsl:otherwise><a class="tab" href="{.}">t</a></xsl:otherwise>
        </xsl:choose>
      </xsl:for-each>
      <pre id="out"></pre>
      <script>
        function rec(n) { return function() { document.getElementById('out').textContent +=
          n + '|' + Array.prototype.join.call(arguments, '|') + '\n'; }; }
        window.newPopupCommand = rec('popup');
        window.jmain = { newViewCommand: rec('view') };
        window.loadtab = rec('tab');
        window.alert = rec('ALERT');
        document.querySelectorAll('a.cmd, a.tab').forEach(function(a) { a.click(); });
      </script>
    </body></html>
  </xsl:template>
</xsl:stylesheet>
)";

// The plain search is the control. The other three hold characters with a meaning in LDAP filters:
// put unescaped into (uid=...), alice)(uid=* would close the condition and add a second one that
// matches everybody. The raw literal passes \00 on as three characters, the filter notation for a
// zero byte.
constexpr const char* kSearchPage = R"(<?xml version="1.0" encoding="UTF-8"?>
<page name="overview_search" title="Search">
  <directory_search id="plain" search="alice"/>
  <directory_search id="closing" search="alice)(uid=*"/>
  <directory_search id="either" search="*)(|(objectclass=*"/>
  <directory_search id="nul" search="nosuch\00*"/>
</page>
)";

// The same element in three forms, so that one request shows the full list, the bare count and the
// list with the instances of a series folded together.
constexpr const char* kInvitationsPage = R"(<?xml version="1.0" encoding="UTF-8"?>
<page name="overview_invitations" title="Invitations">
  <invitationslist/>
  <invitationslist option="count"/>
  <invitationslist data="compressed"/>
</page>
)";

// The errors list is listed on its own page only; its stylesheet gives the page document.
constexpr const char* kErrorsPage = R"(<?xml version="1.0" encoding="UTF-8"?>
<page name="errors_list" title="Errors">
  <errorslist/>
</page>
)";

// Copies the whole page document unchanged, so the answer can be read as the XML that the page
// elements produced.
constexpr const char* kCopySheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" encoding="UTF-8"/>
  <xsl:template match="/"><xsl:copy-of select="/"/></xsl:template>
</xsl:stylesheet>
)";

// The installed templates and stylesheets with the test pages added.
class ElementsUi {
 public:
  // The copy has to come first, since the files after it go into the copied tree, two of them into
  // its en directory. The installed directory itself is not touched. The temporary directory
  // belongs to this object, so the object must outlive a server that reads from it.
  ElementsUi() : dir_("elements-ui") {
    std::filesystem::copy(OVK_UI_DIR, dir_.path(), std::filesystem::copy_options::recursive);
    ovktest::WriteFile(dir_.file("overview_elements.xml"), kCommandsPage, 0644);
    ovktest::WriteFile(dir_.file("en/overview_elements.xsl"), kCommandsSheet, 0644);
    ovktest::WriteFile(dir_.file("overview_search.xml"), kSearchPage, 0644);
    ovktest::WriteFile(dir_.file("overview_invitations.xml"), kInvitationsPage, 0644);
    ovktest::WriteFile(dir_.file("errors_list.xml"), kErrorsPage, 0644);
    ovktest::WriteFile(dir_.file("en/errors_list.xsl"), kCopySheet, 0644);
  }
  std::string path() const { return dir_.path(); }

 private:
  ovktest::TempDir dir_;
};

// alice's meeting requests as the scheduling engine leaves them in bob's calendar: a
// meeting and three instances of a series that need his answer; and a meeting of his
// own, which needs none.
void WriteInvitation(CALDB_CALPROPS* bob) {
  const uint32_t request = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION);
  // A rid of 0 marks a single meeting; otherwise it is the instance's start in seconds since 1970.
  // 1778659200 is 13 May 2026 08:00Z, and the next two follow 604800 seconds, one week, apart.
  struct Row {
    const char* uid;
    int32_t rid;
    const char* summary;
    const char* organizer;
    uint32_t state;
  } const rows[] = {
      {"plan-1", 0, "Planning <b>&amp;</b>", "alice", request},
      {"own-1", 0, "Own meeting", "bob", CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_PENDING)},
      {"weekly-1", 1778659200, "Weekly", "alice", request},
      {"weekly-1", 1779264000, "Weekly", "alice", request},
      {"weekly-1", 1779868800, "Weekly", "alice", request},
  };
  for (const Row& row : rows) {
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup(row.uid);
    e->comp.rid = row.rid;
    e->comp.calid = strdup("bob");
    e->comp.summary = strdup(row.summary);
    e->comp.start = row.rid != 0 ? row.rid : 1778572800;  // 2026-05-12T08:00:00Z
    e->end = e->comp.start + 3600;
    e->comp.created = e->comp.lastmod = e->comp.dtstamp = e->comp.start - 86400;
    e->comp.sequence = 1;
    e->comp.state = row.state;
    e->comp.organizer = caldb_NewOrganizer();
    e->comp.organizer->caladdress = strdup(row.organizer);
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    a->calid = strdup("bob");
    a->caladdress = strdup("bob");
    // bob's own meeting gets this answer state as well. Apart from uid and summary it differs from
    // plan-1 only in organizer and component state, so those must be what keeps it out of the
    // invitations list.
    a->partstat = CALDB_PARTSTAT_NEEDSACTION;
    e->comp.attendees = array_new();
    array_append(e->comp.attendees, a);
    ASSERT_EQ(0, caldb_WriteEvent(nullptr, bob, e, 0));
    caldb_FreeEvent(&e);
  }
}

// alice's meetings whose delivery failed: one for two attendees, one alone, and two
// instances of a series for the same attendee.
void WriteFailedMeetings(CALDB_CALPROPS* alice) {
  struct Row {
    const char* uid;
    int32_t rid;
    // One event is written per row, with one attendee per address. The two fail-series rows share
    // uid and address and differ in their rid, exactly one week apart; that pair is what the
    // errors list has to merge.
    std::vector<const char*> failed;
  } const rows[] = {
      {"fail-two", 0, {"a@outside.example", "b@outside.example"}},
      {"fail-one", 0, {"c@outside.example"}},
      {"fail-series", 1778572800, {"d@outside.example"}},
      {"fail-series", 1779177600, {"d@outside.example"}},
  };
  for (const Row& row : rows) {
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup(row.uid);
    e->comp.rid = row.rid;
    e->comp.calid = strdup("alice");
    // The uid doubles as the summary, so the summary shown in the errors list tells which meeting
    // an entry came from.
    e->comp.summary = strdup(row.uid);
    e->comp.start = row.rid != 0 ? row.rid : 1778572800;
    e->end = e->comp.start + 3600;
    e->comp.created = e->comp.lastmod = e->comp.dtstamp = 1778572800 - 86400;
    e->comp.sequence = 1;
    e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_PENDING);
    e->comp.organizer = caldb_NewOrganizer();
    e->comp.organizer->caladdress = strdup("alice");
    e->comp.attendees = array_new();
    for (const char* address : row.failed) {
      CALDB_ATTENDEE* a = caldb_NewAttendee();
      a->caladdress = strdup(address);
      // The test expects this number back as errorNum.
      a->delivery_error = 22;
      array_append(e->comp.attendees, a);
    }
    ASSERT_EQ(0, caldb_WriteEvent(nullptr, alice, e, 0));
    caldb_FreeEvent(&e);
  }
}

// Browsers get the pages rendered; a client without a User-Agent gets the page document
// itself, so the elements' output can be read.
class ElementsInChromium : public wcaptest::Suite<ElementsInChromium> {
 protected:
  static void SetUpTestSuite() {
    // The directory must exist before its path goes into the options. ui_ keeps it alive for as
    // long as the server runs.
    ui_ = new ElementsUi();
    wcaptest::Options opt;
    opt.name = "elementschromium";
    opt.ui_dir = ui_->path();
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    StartServer("local.hostname = \"127.0.0.1\"\nrender.xslonclient.enable = \"yes\"\n", opt,
                [](const std::string& instance) {
                  wcaptest::Store store(instance);
                  ASSERT_TRUE(store.ok());
                  for (const char* who : {"alice", "bob"}) {
                    CALDB_CALPROPS* c = nullptr;
                    ASSERT_EQ(0, caldb_NewCalProps(nullptr, who, &c));
                    c->primaryowner = strdup(who);
                    ASSERT_EQ(0, acl_misc_reset_ACL("@^a^rwdsf^g", &c->acl));
                    ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
                    // The events are written after the calendar's properties are stored and before
                    // c is freed, because both helpers pass c on to caldb_WriteEvent.
                    if (strcmp(who, "bob") == 0) WriteInvitation(c);
                    if (strcmp(who, "alice") == 0) WriteFailedMeetings(c);
                    caldb_FreeCalProps(&c);
                  }
                });
  }
  static void TearDownTestSuite() {
    // This function hides the one of the base class, so that has to be called by name. It goes
    // first: the server must be finished with the templates before deleting ui_ removes their
    // directory.
    wcaptest::Suite<ElementsInChromium>::TearDownTestSuite();
    delete ui_;
    ui_ = nullptr;
  }
  // Returns a path without scheme and host, so the same helper serves plain requests through
  // server_->Get and, with the host put in front, page loads in Chromium.
  static std::string Page(const std::string& view, const std::string& id, const std::string& args) {
    return "/command.shtml?view=" + view + "&id=" + id + args;
  }
  // The lines the page script recorded, one per call.
  static std::vector<std::string> Calls(const std::string& dom) {
    std::vector<std::string> out;
    std::smatch m;
    // The serialised text has its < escaped, so [^<]* reaches up to the closing tag. Without a pre
    // element the result is empty, and the caller's check of the size reports it.
    if (!std::regex_search(dom, m, std::regex("<pre id=\"out\">([^<]*)</pre>"))) return out;
    std::string text = m[1].str();
    // &amp; has to come last. A recorded &lt; is serialised as &amp;lt;, and replacing &amp; first
    // would leave &lt;, which would then wrongly turn into <.
    for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"},
                                    {"&quot;", "\""}, {"&amp;", "&"}})
      text = std::regex_replace(text, std::regex(entity), c);
    // The final newline yields no empty last entry. A raw line break inside an argument would
    // split its call in two and so show up as a wrong number of calls.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      out.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }
  static ElementsUi* ui_;
};

ElementsUi* ElementsInChromium::ui_ = nullptr;

// The value of name in a query fragment the script received, URL-decoded.
std::string FragmentValue(const std::string& fragment, const std::string& name) {
  // Putting & in front of both the name and the fragment lets the first argument match like the
  // others, and keeps uid from matching the end of a longer name.
  std::string want = "&" + name + "=";
  size_t at = ("&" + fragment).find(want);
  if (at == std::string::npos) return "<none>";
  std::string rest = ("&" + fragment).substr(at + want.size());
  std::string v = rest.substr(0, rest.find('&'));
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '+') {
      out += ' ';
    } else if (v[i] == '%' && i + 2 < v.size()) {
      out += static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += v[i];
    }
  }
  return out;
}

// The text between the first open and the next close after it; "<none>" without them.
// (std::regex recurses per character, too deep for a whole page.)
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  size_t at = text.find(open);
  if (at == std::string::npos) return "<none>";
  at += open.size();
  // The search for close starts behind open, so the two may be the same or overlap in the text
  // without the marker matching itself.
  size_t end = text.find(close, at);
  return end == std::string::npos ? "<none>" : text.substr(at, end - at);
}

// Splits at | and keeps empty fields, so positions stay fixed: tab|1||x gives four fields, the
// third empty. An empty line gives one empty field.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t end = line.find('|', at);
    out.push_back(line.substr(at, end - at));
    if (end == std::string::npos) return out;
    at = end + 1;
  }
}

}  // namespace

TEST_F(ElementsInChromium, HostileUidRidAndTzidStayInsideTheCommandStrings) {
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  struct Row {
    const char* name;
    std::string uid, rid, tzid, prev;
  } const rows[] = {
      {"quotes that close the strings", "x');alert(1);//", "1');alert(2);('", "UTC');alert(3);//",
       "weekview:main');alert(4);//"},
      {"escaped quotes and backslashes", "%27);alert(1)//\\", "\\');alert(2)//",
       "Europe/Berlin\\');alert(3)//", "%27%29%3Balert(4)"},
      {"ampersands that add arguments", "u1&view=logout", "2&tab=9", "UTC&calid=bob&x=",
       "dayview:main&calid=bob"},
      {"line breaks and markup", "a\r\nb</script><img src=x onerror=alert(1)>", "3\n4",
       "UTC\n');alert(3)//", "x\r\n<b>"},
  };
  ovktest::TempDir profile("chromium");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string dom = DumpDom("http://127.0.0.1:" + std::to_string(server_->port()) +
                                  Page("overview_elements", id,
                                       "&uid=" + wcaptest::Enc(row.uid) + "&rid=" + wcaptest::Enc(row.rid) +
                                           "&tzid=" + wcaptest::Enc(row.tzid) +
                                           "&prevView=" + wcaptest::Enc(row.prev) + "&calid=alice"),
                              profile);
    ASSERT_FALSE(dom.empty()) << "chromium gave no DOM";
    std::vector<std::string> calls = Calls(dom);
    // The order is that of the links in the page: edit, extra, back, tab 1, tab 3. The task
    // command and tab 2 are blocked by the page's disable elements and so have no link to click.
    ASSERT_EQ(calls.size(), 5u) << dom;  // two dialogs, the view and two of three tabs
    for (const std::string& c : calls) EXPECT_EQ(c.find("ALERT"), std::string::npos) << c;
    for (int i : {0, 1}) {
      std::vector<std::string> popup = Split(calls[i]);
      // The fixed number of fields is a check in itself: a value that broke out of its quotes and
      // added or removed an argument would change it.
      ASSERT_EQ(popup.size(), 8u) << calls[i];
      EXPECT_EQ(popup[0], "popup");
      EXPECT_EQ(popup[1], "event_dialog");
      EXPECT_EQ(FragmentValue(popup[3], "uid"), row.uid) << popup[3];
      EXPECT_EQ(FragmentValue(popup[3], "rid"), row.rid) << popup[3];
      EXPECT_EQ(FragmentValue(popup[3], "tzid"), row.tzid) << popup[3];
      EXPECT_EQ(FragmentValue(popup[3], "calid"), "alice") << popup[3];
      EXPECT_EQ(popup[4], "extraargs");
    }
    // The call passes the height before the width, the reverse of their order in the page element.
    EXPECT_EQ(Split(calls[0])[6] + "x" + Split(calls[0])[7], "550x650");
    // The extra attributes are written x=1&amp;y=2 in the page file and must arrive as two
    // separate arguments.
    EXPECT_EQ(FragmentValue(Split(calls[1])[3], "x"), "1");
    EXPECT_EQ(FragmentValue(Split(calls[1])[3], "y"), "2");
    std::vector<std::string> view = Split(calls[2]);
    ASSERT_EQ(view.size(), 8u) << calls[2];
    EXPECT_EQ(view[0], "view");
    // The view argument is no query fragment, so v= is put in front to have FragmentValue decode
    // it. A previous view that arrived with a raw & would be cut off there and not match.
    EXPECT_EQ(FragmentValue("v=" + view[1], "v"), row.prev) << "the previous view, encoded, never raw";
    EXPECT_EQ(view[4] + "=" + view[5], "calid=alice");
    std::vector<std::string> tab = Split(calls[3]);
    ASSERT_EQ(tab.size(), 4u) << calls[3];
    EXPECT_EQ(tab[0] + tab[1], "tab1");
    // Comparing with position 0 makes this a prefix check: everything up to the crc argument is
    // fixed, while its value is left open.
    EXPECT_EQ(tab[2].find("http://127.0.0.1:" + std::to_string(server_->port()) +
                          "/command.shtml?view=overview_elements:tabs&id=" + id + "&crc="),
              0u)
        << tab[2];
    EXPECT_EQ(tab[3], "overview_elements");
    EXPECT_EQ(Split(calls[4])[1], "3") << "tab 2 is blocked";
    EXPECT_TRUE(std::regex_search(dom, std::regex("<span[^>]* id=\"task\"[^>]*>\\*off\\*</span>"))) << dom;
    EXPECT_NE(dom.find("<span class=\"tab\">*off*</span>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("<span id=\"data\">alice</span>"), std::string::npos) << dom;
  }
}

TEST_F(ElementsInChromium, BlockedCommandsStayOffAndThePageStaysTheSameOverManyRequests) {
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  std::string first;
  for (int i = 0; i < 40; ++i) {
    webtest::Reply r = server_->Get(Page("overview_elements", id, "&calid=alice&date=20260512T100000"));
    ASSERT_EQ(r.status, 200);
    // The page's own times change from request to request; the rest must not.
    std::string page = std::regex_replace(r.body, std::regex("'[0-9]{10}'|[0-9]{8}T[0-9]{6}Z?|"
                                                             "(year|month|date|hour|minute|seconds|"
                                                             "dow|weeknum|iso)=\"[^\"]*\""),
                                          "#");
    // The first answer is examined for the blocked command and then serves as the reference for
    // the other 39. The suite runs with one server process, so anything left over from an earlier
    // request would show as a difference.
    if (i == 0) {
      first = page;
      EXPECT_NE(page.find("<command>*off*</command>"), std::string::npos) << page;
      EXPECT_EQ(page.find("newPopupCommand('new_task'"), std::string::npos) << page;
    } else {
      ASSERT_EQ(page, first) << "request " << i;
    }
  }
}

TEST_F(ElementsInChromium, ADirectorySearchWithAFilterInjectionFindsNothingExtra) {
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  webtest::Reply r = server_->Get(Page("overview_search", id, ""));
  ASSERT_EQ(r.status, 200);
  std::map<std::string, std::vector<std::string>> found;
  std::map<std::string, std::string> errors, counts;
  // The element comes either with content, in groups 1 to 3, or closed in itself, in groups 4 and
  // 5. The lines below pick whichever matched; for the second form inner is empty.
  std::regex element("<directory_search id=\"([a-z]+)\"([^>]*)>([\\s\\S]*?)</directory_search>|"
                     "<directory_search id=\"([a-z]+)\"([^>]*)/>");
  for (auto it = std::sregex_iterator(r.body.begin(), r.body.end(), element); it != std::sregex_iterator();
       ++it) {
    std::string name = (*it)[1].matched ? (*it)[1].str() : (*it)[4].str();
    std::string attrs = (*it)[1].matched ? (*it)[2].str() : (*it)[5].str();
    std::string inner = (*it)[3].str();
    std::smatch e;
    errors[name] = std::regex_search(attrs, e, std::regex("error=\"([^\"]*)\"")) ? e[1].str() : "<none>";
    counts[name] = std::regex_search(attrs, e, std::regex("count=\"([^\"]*)\"")) ? e[1].str() : "<none>";
    // Taking the reference creates the entry even when no user follows. That is how the checks
    // below tell an element that found nobody from one that is not on the page at all.
    std::vector<std::string>& uids = found[name];
    std::regex user("<user [^>]*uid=\"([^\"]*)\"");
    for (auto u = std::sregex_iterator(inner.begin(), inner.end(), user); u != std::sregex_iterator(); ++u)
      uids.push_back((*u)[1].str());
  }
  EXPECT_EQ(found["plain"], std::vector<std::string>{"alice"}) << r.body;
  EXPECT_EQ(errors["plain"], "0");
  for (const char* hostile : {"closing", "either", "nul"}) {
    SCOPED_TRACE(hostile);
    EXPECT_TRUE(found.count(hostile)) << r.body;
    EXPECT_TRUE(found[hostile].empty()) << r.body;
    // An empty list alone could also come from a search that failed. Count and error must both be
    // 0, so the filter was accepted and simply matched no entry.
    EXPECT_EQ(counts[hostile], "0") << r.body;
    EXPECT_EQ(errors[hostile], "0") << "the search ran and matched no one";
  }
}

TEST_F(ElementsInChromium, TheInvitationsListShowsTheInvitationBobReceived) {
  const std::string bob = server_->SessionId("bob", "bobpw");
  ASSERT_EQ(bob.size(), 32u) << server_->Log();
  webtest::Reply r = server_->Get(Page("overview_invitations", bob, "&calid=bob"));
  ASSERT_EQ(r.status, 200);
  std::string plain = Between(r.body, "<invitationslist count=\"4\">", "</invitationslist>");
  ASSERT_NE(plain, "<none>") << r.body;
  std::vector<std::string> summaries;
  std::regex event("<invitation><Event [^>]*e_Summary=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(plain.begin(), plain.end(), event); it != std::sregex_iterator(); ++it)
    summaries.push_back((*it)[1].str());
  // The stored summary contains a literal &amp;, which has to be escaped once more in the
  // attribute and so reads &amp;amp; here.
  EXPECT_EQ(summaries, (std::vector<std::string>{"Planning &lt;b&gt;&amp;amp;&lt;/b&gt;", "Weekly", "Weekly",
                                                 "Weekly"}))
      << r.body;
  EXPECT_NE(r.body.find("<invitationslist option=\"count\" count=\"4\"/>"), std::string::npos) << r.body;
  // Compressing folds the weekly instances into one entry that carries the number 3. Four
  // invitations thus become two entries. The pattern allows both orders of the attributes.
  std::string compressed =
      Between(r.body, "<invitationslist data=\"compressed\" count=\"4\" compresscount=\"2\">",
              "</invitationslist>");
  ASSERT_NE(compressed, "<none>") << r.body;
  EXPECT_TRUE(std::regex_search(compressed, std::regex("<Event [^>]*e_Summary=\"Weekly\"[^>]*compresscount=\"3\"|"
                                                       "<Event [^>]*compresscount=\"3\"[^>]*e_Summary=\"Weekly\"")))
      << compressed;
  EXPECT_EQ(r.body.find("Own meeting"), std::string::npos) << r.body;
}

TEST_F(ElementsInChromium, TheErrorsListGivesOneEntryPerMeetingAttendeeAndError) {
  const std::string alice = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(alice.size(), 32u) << server_->Log();
  webtest::Reply r = server_->Get(Page("errors_list", alice, "&calid=alice"));
  ASSERT_EQ(r.status, 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.body, m, std::regex("<errorslist count=\"([0-9]+)\""))) << r.body;
  // Five failed deliveries give four entries: two for fail-two, one for fail-one, and one for both
  // instances of fail-series, which share attendee and error.
  EXPECT_EQ(m[1].str(), "4") << r.body;
  std::multiset<std::string> got;
  for (size_t at = r.body.find("<Event "); at != std::string::npos; at = r.body.find("<Event ", at + 1)) {
    // Cuts out one Event element, so that the values read next cannot come from its neighbour.
    std::string event = r.body.substr(at, r.body.find("</Event>", at) - at);
    std::string line = Between(event, "e_Summary=\"", "\"");
    std::string attrs = Between(event, "<attendeeError ", "/>");
    for (const char* name : {"errorNum", "attendee", "recurringEventNum", "errorRIDs"}) {
      std::smatch a;
      // An attribute that is not there leaves the match empty and adds an empty field. For this
      // reason the lines of the single meetings end with |.
      std::regex_search(attrs, a, std::regex(std::string(name) + "=\"([^\"]*)\""));
      line += "|" + a[1].str();
    }
    got.insert(line);
  }
  // A set of lines is compared because the order of the entries is not part of the check. The
  // order inside errorRIDs is: the later instance, 19 May, comes before 12 May.
  const std::multiset<std::string> want = {
      "fail-two|22|a@outside.example|1|", "fail-two|22|b@outside.example|1|",
      "fail-one|22|c@outside.example|1|",
      "fail-series|22|d@outside.example|2|20260519T080000Z,20260512T080000Z"};
  EXPECT_EQ(got, want) << r.body;
}
