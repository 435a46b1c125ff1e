// The group view page over a real webfrontd on 127.0.0.1 with its store and slapd: the
// rows of alice and bob show bob's busy time from his free/busy, never the details of his
// events, which alice may not read; the page is read with libxml2's HTML parser.
#include <string.h>

#include <set>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calacl.h"
#include "caldb.h"
#include "group_grid.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using wcaptest::Enc;

using webtest::Reply;
using Cells = std::vector<std::string>;

// These three texts belong to bob's events and must not turn up anywhere in a page made for alice.
constexpr const char* kSecretSummary = "Salary review";
constexpr const char* kSecretLocation = "Room 4711";
constexpr const char* kSecretDescription = "Confidential notes";
// The name holds neither ";" nor "$", which separate the calendars and the fields of a stored
// group, so it stays one calendar name when it is put into one.
constexpr const char* kHostileCalid = "<img src=x onerror=alert(1)>";
constexpr const char* kHostileSummary = "<script>alert(1)</script>";
// The quote and bracket in front would close an attribute value, so this text tests a place in the
// page that a bare tag does not.
constexpr const char* kHostileLocation = "\"><img src=x onerror=alert(1)>";

// alice's calendar is hers alone; everybody sees bob's free/busy, nobody reads his events
// but those of his calendar "bob:open".
void FillStore(const std::string& instance) {
  // Three calendars are made: alice's keeps the access list that new properties come with, while
  // the two of bob get lists that differ in a single letter. The "r" in the list of "bob:open" is
  // what lets alice read its events there.
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  for (const char* who : {"alice", "bob", "bob:open"}) {
    CALDB_CALPROPS* c = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, who, &c));
    c->primaryowner = strdup(strcmp(who, "alice") == 0 ? "alice" : "bob");
    if (strcmp(who, "bob") == 0) {
      ASSERT_EQ(0, acl_misc_reset_ACL("@^a^sf^g", &c->acl));
    }
    if (strcmp(who, "bob:open") == 0) {
      ASSERT_EQ(0, acl_misc_reset_ACL("@^a^rsf^g", &c->acl));
    }
    ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
    caldb_FreeCalProps(&c);
  }
}

// One server, directory and store serve the tests of this suite, and events stay once stored. The
// tests use separate days for this reason: 12 May and 29 March for the plain rows, 13 May for the
// texts with markup and 14 May for tentative time.
class GroupPage : public wcaptest::Suite<GroupPage> {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    // Gives alice two stored groups, with fields split at "$" and calendars at ";". "Team" holds
    // alice and bob; "Odd" holds alice and a calendar whose name is markup, so that the name
    // reaches the page from the directory and not just from the URL.
    ASSERT_EQ(0, slapd_->Modify(std::string("dn: uid=alice,ou=People,o=orvalen\nchangetype: modify\n"
                                            "add: ovkSet\n"
                                            "ovkSet: name=Team$calendar=alice;bob$tzmode=default$tz=$"
                                            "mergeInDayView=true$description=\n"
                                            "ovkSet: name=Odd$calendar=alice;") +
                                kHostileCalid +
                                "$tzmode=default$tz=$mergeInDayView=true$description=\n"));
    wcaptest::Options opt;
    opt.name = "grouppage";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    StartServer("local.hostname = \"127.0.0.1\"\n", opt, FillStore);
    alice_ = server_->SessionId("alice", "alicepw");
    const std::string bob = server_->SessionId("bob", "bobpw");
    // The rest of the suite depends on these sessions, so a failed login stops the setup here
    // along with the server's log.
    ASSERT_EQ(alice_.size(), 32u) << server_->Log();
    ASSERT_EQ(bob.size(), 32u) << server_->Log();
    // bob's meeting from 10:00 to 11:30 and alice's own from 14:00 to 15:00, Berlin time, on
    // a day of summer time and on the day of the change to it.
    for (const char* day : {"20260512", "20260329"}) {
      const std::string d = day;
      ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + bob + "&calid=bob&tzid=Europe%2FBerlin"
                            "&uid=bob-" + d + "&dtstart=" + d + "T100000&dtend=" + d +
                            "T113000&summary=" + Enc(kSecretSummary) + "&location=" +
                            Enc(kSecretLocation) + "&description=" + Enc(kSecretDescription)));
      ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + alice_ + "&calid=alice&tzid=Europe%2FBerlin"
                            "&uid=alice-" + d + "&dtstart=" + d + "T140000&dtend=" + d +
                            "T150000&summary=Planning"));
    }
    // alice's event of the next day has texts that are markup.
    ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + alice_ + "&calid=alice&tzid=Europe%2FBerlin"
                          "&uid=alice-hostile&dtstart=20260513T090000&dtend=20260513T100000"
                          "&summary=" + Enc(kHostileSummary) + "&location=" + Enc(kHostileLocation)));
  }

  // Sends a command and returns its error number as text, "0" meaning success. The target must
  // already have a query part, since the output format is appended with "&".
  static std::string Stored(const std::string& target) {
    Reply r = server_->Get(target + "&fmt-out=text%2Fxml");
    EXPECT_EQ(200, r.status) << target;
    return wcaptest::Value(r.body, "X-QDMB-WCAP-ERRNO");
  }

  // The group view of a selection ("calid=..." or "group=...") on a day.
  static std::string GroupOf(const std::string& selection, const std::string& day = "20260512") {
    Reply r = server_->Get("/command.shtml?view=groupview&id=" + alice_ + "&" + selection +
                               "&date=" + day + "T000000&tzid=Europe/Berlin",
                           "User-Agent: Mozilla/5.0\r\n");
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 200 OK") << r.head;
    return r.body;
  }

  static inline std::string alice_;
};

}  // namespace

TEST_F(GroupPage, BobsRowShowsHisBusyTimeWithoutHisPrivateDetails) {
  struct Row {
    const char* name;
    const char* selection;
    const char* day;
  } const rows[] = {
      {"a calid list", "calid=alice%3Bbob", "20260512"},
      {"a group of alice's", "group=Team", "20260512"},
      {"the day of the change to summer time", "calid=alice%3Bbob", "20260329"},
  };
  // The three rows expect the same grid, because the meetings lie at the same local hours on both
  // days and the group "Team" names the same calendars as the list.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string body = GroupOf(row.selection, row.day);
    ovktest::GroupGrid grid = ovktest::ReadGroupGrid(body);
    ASSERT_TRUE(grid.html) << body;
    EXPECT_EQ(grid.names, (std::vector<std::string>{"All", "alice", "bob"}));
    EXPECT_EQ(grid.dates, std::set<std::string>{row.day});
    // A cell reads as start, state and number of hour rows. The meeting from 10:00 to 11:30
    // touches the hours 10 and 11, so it is one cell of two rows; there is no cell for 1100 and
    // the row has nine cells instead of ten.
    EXPECT_EQ(grid.rows["bob"],
              (Cells{"0800 free 1", "0900 free 1", "1000 busy 2", "1200 free 1", "1300 free 1",
                     "1400 free 1", "1500 free 1", "1600 free 1", "1700 free 1"}))
        << body;
    EXPECT_EQ(grid.rows["alice"],
              (Cells{"0800 free 1", "0900 free 1", "1000 free 1", "1100 free 1", "1200 free 1",
                     "1300 free 1", "1400 busy 1|Planning", "1500 free 1", "1600 free 1",
                     "1700 free 1"}))
        << "alice's own event shows with its summary";
    // The combined row is built hour by hour: the same meeting is two cells of one row there, and
    // alice's summary is left out.
    EXPECT_EQ(grid.rows["All"],
              (Cells{"0800 free 1", "0900 free 1", "1000 busy 1", "1100 busy 1", "1200 free 1",
                     "1300 free 1", "1400 busy 1", "1500 free 1", "1600 free 1", "1700 free 1"}));
    for (const char* secret : {kSecretSummary, kSecretLocation, kSecretDescription}) {
      SCOPED_TRACE(secret);
      // The texts are looked for in the whole page and not just in the grid, also in their encoded
      // form, as they might sit in a link.
      EXPECT_EQ(body.find(secret), std::string::npos);
      EXPECT_EQ(body.find(Enc(secret)), std::string::npos);
    }
  }
}

TEST_F(GroupPage, AHostileCalendarNameInTheGroupAndHostileEventTextsShowAsText) {
  struct Row {
    const char* name;
    std::string selection;
    const char* day;
    // The names as they must read after HTML parsing. The markup name has to come back character
    // for character, which shows it was escaped and not cut or dropped.
    std::vector<std::string> names;
  } const rows[] = {
      {"a calid list", "calid=" + Enc(std::string("alice;") + kHostileCalid), "20260512",
       {"All", "alice", kHostileCalid}},
      {"a group of alice's", "group=Odd", "20260512", {"All", "alice", kHostileCalid}},
      {"an event of alice's", "calid=alice", "20260513", {"All", "alice"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string body = GroupOf(row.selection, row.day);
    ovktest::GroupGrid grid = ovktest::ReadGroupGrid(body);
    ASSERT_TRUE(grid.html) << body;
    EXPECT_EQ(grid.names, row.names);
    // Ten cells are the hours from 08:00 to 17:00. No meeting here spans two of them, so a smaller
    // number would mean the name or text has broken the row.
    for (const std::string& name : row.names) EXPECT_EQ(grid.rows[name].size(), 10u) << name;
    // The parsed page is checked in three ways: no element came from the texts, no script holds
    // them and no event handler attribute was made of them.
    for (const std::string& e : grid.elements) EXPECT_NE(e, "img");
    for (const std::string& s : grid.scripts) EXPECT_EQ(s.find("alert"), std::string::npos) << s;
    EXPECT_TRUE(grid.handlers.empty());
  }
  ovktest::GroupGrid grid = ovktest::ReadGroupGrid(GroupOf("calid=alice", "20260513"));
  // Index 1 is the hour from 09:00, after the free cell of 08:00. The summary must be there as
  // text, so leaving it out of the page would not pass either.
  EXPECT_EQ(grid.rows["alice"][1], std::string("0900 busy 1|") + kHostileSummary);
  EXPECT_NE(grid.text.find(kHostileLocation), std::string::npos) << grid.text;
}

// Preferences stored out of their range (a day that starts at hour 99, an interval of
// one second) count as not set: the grid keeps the page's hours and hour rows.
TEST_F(GroupPage, HourAndIntervalPreferencesOutOfRangeKeepThePagesGrid) {
  // The "-" line separates two changes to the same entry, first the object class and then the
  // preferences. The day bounds and the interval are each out of range.
  ASSERT_EQ(0, slapd_->Modify("dn: uid=carol,ou=People,o=orvalen\nchangetype: modify\n"
                              "add: objectClass\nobjectClass: ovkCalendarUser\n-\n"
                              "add: ovkExtendedUserPrefs\n"
                              "ovkExtendedUserPrefs: uyDayHead=99\n"
                              "ovkExtendedUserPrefs: uyDayTail=99\n"
                              "ovkExtendedUserPrefs: uyInterval=PT1S\n"));
  const std::string carol = server_->SessionId("carol", "carolpw");
  ASSERT_EQ(carol.size(), 32u) << server_->Log();
  Reply r = server_->Get("/command.shtml?view=groupview&id=" + carol +
                             "&calid=bob&date=20260512T000000&tzid=Europe/Berlin",
                         "User-Agent: Mozilla/5.0\r\n");
  ASSERT_EQ(r.status, 200) << r.head;
  ovktest::GroupGrid grid = ovktest::ReadGroupGrid(r.body);
  ASSERT_TRUE(grid.html) << r.body;
  // This is bob's row as alice sees it on the same day, with hours from 08:00 to 17:00 in steps of
  // one hour. Had hour 99 or the one-second interval been used, the cells would differ in number
  // or start.
  EXPECT_EQ(grid.rows["bob"],
            (Cells{"0800 free 1", "0900 free 1", "1000 busy 2", "1200 free 1", "1300 free 1",
                   "1400 free 1", "1500 free 1", "1600 free 1", "1700 free 1"}))
      << r.body.size();
}

// Tentative time is told apart from busy time where the viewer may read the events: a
// tentative meeting next to a confirmed one, and a confirmed one that outweighs a tentative
// one in the same hour. Where only free/busy time may be seen, the hour is just busy.
TEST_F(GroupPage, TentativeTimeHasItsOwnCellsBesideBusyAndFree) {
  const std::string bob = server_->SessionId("bob", "bobpw");
  ASSERT_EQ(bob.size(), 32u) << server_->Log();
  const std::string day = "20260514";
  // The uid doubles as summary, so the expected cells name the event they come from. In these rows
  // status "2" is the tentative meeting and "0" the confirmed one. bob gets the same two times in
  // both of his calendars, so any difference between their rows comes from the access list alone.
  for (const auto& [session, calid, uid, from, to, status] :
       std::vector<std::tuple<std::string, const char*, const char*, const char*, const char*,
                              const char*>>{
           {bob, "bob", "bob-maybe", "T100000", "T110000", "2"},
           {bob, "bob", "bob-sure", "T110000", "T120000", "0"},
           {bob, "bob:open", "open-maybe", "T100000", "T110000", "2"},
           {bob, "bob:open", "open-sure", "T110000", "T120000", "0"},
           {alice_, "alice", "alice-maybe", "T090000", "T100000", "2"},
           {alice_, "alice", "alice-sure", "T093000", "T100000", "0"},
           {alice_, "alice", "alice-later", "T150000", "T160000", "2"}})
    ASSERT_EQ("0", Stored("/storeevents.wcap?id=" + session + "&calid=" + Enc(calid) +
                          "&tzid=Europe%2FBerlin&uid=" + uid + "&dtstart=" + day + from +
                          "&dtend=" + day + to + "&summary=" + uid + "&status=" + status));
  ovktest::GroupGrid grid = ovktest::ReadGroupGrid(GroupOf("calid=alice%3Bbob%3Bbob%3Aopen", day));
  ASSERT_TRUE(grid.html);
  // alice may read this calendar, so the two adjoining hours stay separate cells with their own
  // state and summary.
  EXPECT_EQ(grid.rows["bob:open"],
            (Cells{"0800 free 1", "0900 free 1", "1000 tentative 1|open-maybe",
                   "1100 busy 1|open-sure", "1200 free 1", "1300 free 1", "1400 free 1",
                   "1500 free 1", "1600 free 1", "1700 free 1"}));
  // The same two meetings in the calendar with free/busy access merge into one busy cell from
  // 10:00 to 12:00, without a summary and without a hint that the first is tentative.
  EXPECT_EQ(grid.rows["bob"],
            (Cells{"0800 free 1", "0900 free 1", "1000 busy 2", "1200 free 1", "1300 free 1",
                   "1400 free 1", "1500 free 1", "1600 free 1", "1700 free 1"}))
      << "free/busy time alone tells busy from free, no more";
  // In the hour from 09:00 the tentative meeting fills the hour and the confirmed one just its
  // second half, yet the cell is busy and lists both.
  EXPECT_EQ(grid.rows["alice"],
            (Cells{"0800 free 1", "0900 busy 1|alice-maybe|alice-sure", "1000 free 1",
                   "1100 free 1", "1200 free 1", "1300 free 1", "1400 free 1",
                   "1500 tentative 1|alice-later", "1600 free 1", "1700 free 1"}))
      << "a confirmed meeting makes the hour busy";
  // At 10:00 "bob:open" is tentative but "bob" is busy, so the combined cell is busy. At 15:00
  // alice's tentative meeting is the only one, and the hour stays tentative.
  EXPECT_EQ(grid.rows["All"],
            (Cells{"0800 free 1", "0900 busy 1", "1000 busy 1", "1100 busy 1", "1200 free 1",
                   "1300 free 1", "1400 free 1", "1500 tentative 1", "1600 free 1",
                   "1700 free 1"}))
      << "everybody's row is as busy as the busiest calendar";
}
