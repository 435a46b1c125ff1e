// The dialogs of the web interface as a person uses them: headless Chromium clicks from
// the main page into the dialog windows of a real webfrontd on 127.0.0.1, with the
// scheduling engine working in the test process against the daemon's store.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine_suite.h"

namespace {

using enginetest::Event;

// What one run of the step script printed; rc 0 when every step was done.
struct Steps {
  // Starts at -1, so a Steps that no run has filled in does not read as a success.
  int rc = -1;
  std::string out;
  // The text of the n-th "=== DOM" or "=== FILE" section.
  std::string Section(const std::string& head, size_t n) const {
    // The count n starts at 0, and heads of other kinds are passed over: Section("DOM", 1) is the
    // text after the second "=== DOM" line, whatever FILE or LOOK sections stand before it. Each
    // round leaves the search position behind the head line it found. With fewer than n + 1 such
    // sections the result is empty.
    size_t at = 0;
    for (size_t i = 0; i <= n; ++i) {
      at = out.find("=== " + head, at);
      if (at == std::string::npos) return "";
      at = out.find('\n', at) + 1;
    }
    // The section ends before the newline that precedes the next head, whatever kind that head is.
    // The last section runs to the end of the output.
    size_t end = out.find("\n=== ", at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

// The values of attribute name of the elements whose class is kind, in page order.
std::vector<std::string> Listed(const std::string& dom, const std::string& kind,
                                const std::string& name) {
  std::vector<std::string> out;
  // The whole attribute must match, closing quote included, so an element with a second class
  // beside kind is not listed.
  const std::string open = "class=\"" + kind + "\"";
  for (size_t at = dom.find(open); at != std::string::npos; at = dom.find(open, at + 1)) {
    // The match lies inside a start tag, so the nearest "<" before it and the next ">" after it
    // bound that tag. Attributes are then found whether they stand before or after the class.
    size_t begin = dom.rfind('<', at), end = dom.find('>', at);
    std::string tag = dom.substr(begin, end - begin);
    // The leading space makes the name match as a whole: "id" is found in ' id="cal-x"' but not in
    // ' data-calid="x"'.
    size_t v = tag.find(" " + name + "=\"");
    // An element of the class without the attribute is left out, so the result can be shorter than
    // the number of such elements.
    if (v == std::string::npos) continue;
    // Skips the space, the name, the equals sign and the opening quote: for "id" that is 2 + 3 = 5
    // characters. The value then runs to the next quote and is returned as it stands in the page,
    // with no entities decoded.
    v += name.size() + 3;
    out.push_back(tag.substr(v, tag.find('"', v) - v));
  }
  return out;
}

// Each test signs in with Login, puts data into the store by request or by file, hands Browse a
// list of steps, and then reads the result back through the server or the directory and not just
// from the page. Where bob and alice exchange a meeting, Drained has to come between the store and
// the look at the other calendar, because the engine carries the message across.
class DialogsInChromium : public enginetest::EngineSuite {
 protected:
  // GoogleTest calls this once before the first test of a suite, and the parameterised suite below
  // inherits it. Tests that run in one process therefore share one daemon, its store and the two
  // users, so a new test needs uids and dates that do not collide with those already used.
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    Start("dialogs", opt, {"alice", "bob"},
          "local.hostname = \"127.0.0.1\"\nservice.wcap.allowcreatecalendars = \"yes\"\n");
  }
  static void TearDownTestSuite() { Stop(); }

  // The port is known once the suite's server has been started, so this and Page can be used
  // inside tests but not in the values of a parameterised suite, which are built earlier.
  static std::string Base() { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  // The session goes in as the id parameter. Callers append further parameters, each starting with
  // "&", so this must stay the end of the query.
  static std::string Page(const std::string& view, const std::string& session) {
    return Base() + "/command.shtml?view=" + view + "&id=" + session;
  }

  // The steps that import a file through the import page into alice's calendar, then
  // those given after them.
  static std::vector<std::string> ImportThen(const std::string& session, const std::string& file,
                                             const std::vector<std::string>& then) {
    // A step is a word, for some followed by "=" and its arguments, so "file=file=" is the step
    // file applied to the field named file. The closing wait holds back the steps in then until
    // the import has reported its success; without it they could look for events that are not
    // stored yet.
    std::vector<std::string> steps = {"open=" + Page("overview", session), "click=nav-import",
                                      "popup", "frame=main", "file=file=" + file,
                                      "select=calendar=alice", "click=import-file",
                                      "wait=The file was imported."};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
  }

  // Runs the steps in Chromium (as the service user when the test runs as root, so that
  // what the browser leaves behind belongs to the test's own directories).
  static Steps Browse(const std::vector<std::string>& steps) {
    // Each call has a profile directory of its own, so cookies or cached pages from an earlier run
    // cannot influence this one. A downloaded file is read back from the output, as a FILE
    // section, and not from the downloads directory.
    ovktest::TempDir profile("chromium"), downloads("downloads");
    std::string command;
    // This asks for the real user id, while the options pass the effective ids. When the two
    // differ, setpriv gives the browser the effective user and group for both, and drops root's
    // extra groups. HOME must move as well, or the browser would look for root's home directory.
    if (getuid() == 0)
      command = "setpriv --reuid=" + std::to_string(geteuid()) + " --regid=" +
                std::to_string(getegid()) + " --clear-groups env HOME=" + profile.path() + " ";
    command += "/usr/bin/python3 " OVK_BROWSER_STEPS " " + profile.path() + " " + downloads.path();
    // The steps hold spaces, "&", ";", "*" and brackets that the shell would act on. Quoting makes
    // each step one argument.
    for (const std::string& s : steps) command += " '" + s + "'";
    Steps run;
    // The exit code and the output are kept together, so that a test can assert rc first and print
    // the whole run when it fails.
    run.rc = ovktest::RunShell(command, &run.out);
    return run;
  }

  // Something to open on 17 June 2027: a meeting with bob, a weekly series and a task.
  static void StoreWalkData(const std::string& session) {
    // The values are percent-encoded once for the URL: the attendee reads
    // ROLE=REQ-PARTICIPANT^RSVP=TRUE^bob and the rule FREQ=WEEKLY;COUNT=4. The series thus falls
    // on 16, 23 and 30 June and 7 July at 08:00 UTC. The dialog walk opens the second of these
    // dates by its time, so moving the start means changing that number too.
    for (const std::string& target :
         {"/storeevents.wcap?id=" + session + "&calid=alice&uid=walk-meeting"
          "&dtstart=20270617T120000Z&dtend=20270617T130000Z&summary=Walk"
          "&attendees=ROLE%3DREQ-PARTICIPANT%5ERSVP%3DTRUE%5Ebob&method=2",
          "/storeevents.wcap?id=" + session + "&calid=alice&uid=walk-series"
          "&dtstart=20270616T080000Z&dtend=20270616T083000Z&summary=Standup"
          "&rrules=FREQ%3DWEEKLY%3BCOUNT%3D4",
          "/storetodos.wcap?id=" + session + "&calid=alice&uid=walk-task"
          "&summary=Report&dtstart=20270617T090000Z&due=20270617T100000Z"})
      EXPECT_EQ("0", Errno(target)) << target;
  }

  // Duplicates are kept, and the sorting makes the result independent of the order in which the
  // server lists the events.
  static std::vector<std::string> Summaries(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.summary);
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace

TEST_F(DialogsInChromium, BobAcceptsAlicesInvitationInTheInvitationsListAndAlicesCopyShowsIt) {
  const std::string alice = Login("alice"), bob = Login("bob");
  // An underscore, which also parts the keyed field's name, travels encoded.
  const std::string uid = "dialogs_invite";
  // The meeting is stored in alice's calendar through her session and names bob as its attendee.
  // Bob's copy is the engine's work.
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20270510T090000Z&dtend=20270510T100000Z&summary=Review"
                       "&attendees=ROLE%3DREQ-PARTICIPANT%5ERSVP%3DTRUE%5Ebob&method=2"));
  // Bob's invitations list is empty until the engine has worked off the message, so the browser
  // must not start before this.
  ASSERT_TRUE(Drained());
  ASSERT_EQ(1u, Fetch(bob, "bob", uid).size()) << "the invitation reached bob's calendar";

  Steps run = Browse({"open=" + Page("overview", bob), "click=nav-invitations", "popup",
                    "frame=main", "wait=Review", "pick=answer-1=Accept", "click=save", "back",
                    "wait=page-overview"});
  ASSERT_EQ(run.rc, 0) << run.out;
  // Bob's answer has to travel back the same way before alice's copy can show it.
  ASSERT_TRUE(Drained());
  for (const char* cal : {"bob", "alice"}) {
    SCOPED_TRACE(cal);
    // Comparing with a std::string compares the text; two char pointers would be compared by
    // address. Each calendar is read with its owner's session.
    std::vector<Event> events = Fetch(cal == std::string("bob") ? bob : alice, cal, uid);
    ASSERT_EQ(1u, events.size());
    ASSERT_EQ(1u, events[0].attendees.size());
    EXPECT_EQ(events[0].attendees[0].partstat, "ACCEPTED");
  }
}

TEST_F(DialogsInChromium, ARuleBuiltInTheRecurrenceDialogGivesItsTenInstances) {
  const std::string alice = Login("alice");
  // Two saves follow each other: the first closes the recurrence dialog and hands the rule to the
  // event form, the second stores the event. The wait for "10 times" between them makes sure the
  // form has taken over the rule; saved earlier, the event could be stored without it.
  Steps run = Browse({"open=" + Page("new_event", alice) + "&date=20270104T090000&prevView=weekview",
                    "frame=main", "type=summary=Fortnightly", "select=calid=alice",
                    "select=hr=9", "select=mn=0", "select=dhr=1", "select=dmn=0",
                    "click=repeat", "popup", "frame=main", "select=WEEKLY=3", "type=INTERVAL=2",
                    "click=BYDAY_MO", "click=BYDAY_WE", "click=range_count", "type=COUNT=10",
                    "click=save", "back", "frame=main", "wait=10 times", "click=save", "top",
                    "wait=page-weekview"});
  ASSERT_EQ(run.rc, 0) << run.out;
  // The range reaches from a month before the first date to the end of the year, so an eleventh
  // instance or one on a wrong day would be returned too and break the comparison.
  webtest::Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + alice +
                         "&calid=alice&dtstart=20261201T000000Z&dtend=20271231T000000Z");
  std::vector<std::string> starts;
  for (const Event& e : enginetest::Events(r.body))
    if (e.summary == "Fortnightly") starts.push_back(e.start.substr(0, 8));
  std::sort(starts.begin(), starts.end());
  // 4 January 2027 is a Monday. Every second week on Monday and Wednesday gives the weeks of 4 and
  // 18 January, 1 and 15 February and 1 March, two dates in each, which makes the ten.
  EXPECT_EQ(starts, (std::vector<std::string>{"20270104", "20270106", "20270118", "20270120",
                                              "20270201", "20270203", "20270215", "20270217",
                                              "20270301", "20270303"}))
      << r.body;
}

TEST_F(DialogsInChromium, TypedSearchesFindUsersAndCalendarsAndAFilterInjectionNothing) {
  const std::string alice = Login("alice");
  // Each dump adds one DOM section, so sections 0 and 1 are the two calendar searches and 2 and 3
  // the two searches for people. Inserting a dump shifts the numbers used below. The second text
  // of each pair contains brackets and a star, which have a meaning in an LDAP search filter;
  // taken as plain text they match nobody.
  Steps run = Browse({"open=" + Page("overview", alice), "click=nav-search", "popup", "frame=main",
                      "type=what=bob", "submit=find", "dump", "type=what=*)(|(calid=*",
                      "submit=find", "dump", "submit=find-people", "type=what=bob", "submit=find",
                      "dump", "type=what=bob)(uid=*", "submit=find", "dump"});
  ASSERT_EQ(run.rc, 0) << run.out;
  EXPECT_EQ(Listed(run.Section("DOM", 0), "calendar", "data-calid"),
            std::vector<std::string>{"bob"});
  EXPECT_TRUE(Listed(run.Section("DOM", 1), "calendar", "data-calid").empty());
  EXPECT_EQ(Listed(run.Section("DOM", 2), "user", "data-uid"), std::vector<std::string>{"bob"});
  // An empty list alone would also result from a form that lost the text. Finding the text in the
  // field shows which search the empty list belongs to.
  EXPECT_NE(run.Section("DOM", 3).find("value=\"bob)(uid=*\""), std::string::npos)
      << "the search ran for the text as typed\n"
      << run.Section("DOM", 3);
  EXPECT_TRUE(Listed(run.Section("DOM", 3), "user", "data-uid").empty()) << run.Section("DOM", 3);
}

TEST_F(DialogsInChromium, ACalendarFoundBySearchIsSubscribedByItsFullId) {
  // A calendar below a parent: its own id is "projects", its full id "alice:projects".
  CALDB_CALPROPS* c = nullptr;
  // The calendar is written straight to the store. The strings are handed over as heap copies
  // because they belong to the record from here on and go with it in caldb_FreeCalProps.
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, "projects", &c));
  c->parent = strdup("alice");
  c->name = strdup("Projects");
  c->primaryowner = strdup("alice");
  acl_misc_reset_ACL(enginetest::kOpenAcl, &c->acl);
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
  const std::string bob = Login("bob");
  // The wait includes the closing span tag, so it is met by a hit in the list and not by the word
  // that was typed into the search field.
  Steps run = Browse({"open=" + Page("overview", bob), "click=nav-search", "popup", "frame=main",
                      "type=what=Projects", "select=which=name", "submit=find",
                      "wait=Projects</span>", "click=calendar_1", "click=subscribe", "back"});
  ASSERT_EQ(run.rc, 0) << run.out;
  const std::string entry =
      slapd_->Search(ovktest::Slapd::kSuffix, "(uid=bob)", "sub", "ovkSubscribed");
  // The "$" is a plain character of the stored value, not a pattern. Together with the attribute
  // name in front it pins both ends of the id, so "projects" without its parent would not pass.
  EXPECT_NE(entry.find("ovkSubscribed: alice:projects$"), std::string::npos) << entry;
}

TEST_F(DialogsInChromium, AFileUploadedInTheImportPageIsImportedAndTheExportDownloadReadsBack) {
  const std::string alice = Login("alice");
  ovktest::TempDir files("dialogs-upload");
  // Lines end in CR LF, as iCalendar requires, and the two events differ in uid, day and title so
  // that the export can be checked for each of them.
  ovktest::WriteFile(
      files.file("week.ics"),
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
      "BEGIN:VEVENT\r\nUID:dialogs-upload-1\r\nDTSTART:20270801T090000Z\r\n"
      "DTEND:20270801T100000Z\r\nSUMMARY:Uploaded one\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:dialogs-upload-2\r\nDTSTART:20270802T090000Z\r\n"
      "DTEND:20270802T100000Z\r\nSUMMARY:Uploaded two\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
      0644);
  // The calendar has to appear in the list of those to export before the format is chosen and the
  // file fetched. The download step then yields the FILE section that is read below.
  Steps run = Browse(ImportThen(alice, files.file("week.ics"),
                                {"select=export_other=alice", "click=export-add",
                                 "wait=<li class=\"export\">alice</li>",
                                 "select=content-out=text/calendar", "click=export-file",
                                 "download"}));
  ASSERT_EQ(run.rc, 0) << run.out;
  const std::string uploads = server_->file("http/attachments");
  // The directory may not have been created at all, and is_empty throws for a missing path, so
  // existence is asked first. Either way no uploaded file is left behind after the import.
  EXPECT_TRUE(!std::filesystem::exists(uploads) || std::filesystem::is_empty(uploads));
  std::vector<std::string> summaries = Summaries(enginetest::Events(run.Section("FILE", 0)));
  // The export holds the whole of alice's calendar, which may contain events of other tests, so
  // the two titles are looked for and the list is not compared as a whole.
  for (const char* want : {"Uploaded one", "Uploaded two"})
    EXPECT_NE(std::find(summaries.begin(), summaries.end(), want), summaries.end())
        << want << "\n" << run.out;
}

TEST_F(DialogsInChromium, ACalendarCreatedInItsDialogAppearsInTheCalendarList) {
  const std::string alice = Login("alice");
  Steps run = Browse({"open=" + Page("overview", alice), "click=nav-new_cal", "popup", "frame=main",
                    "type=newCalCalID=alice:projects", "type=displayName=Projects",
                    "click=save", "back", "wait=page-calendars", "frame=0",
                    "wait=alice:projects", "dump"});
  ASSERT_EQ(run.rc, 0) << run.out;
  // The row's id attribute is "cal-" followed by the full calendar id, so this also shows that the
  // parent "alice" was kept in front of "projects".
  std::vector<std::string> rows = Listed(run.Section("DOM", 0), "calendar", "id");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "cal-alice:projects"), rows.end()) << run.out;
}

TEST_F(DialogsInChromium, SavingTheOptionsChangesThePreferences) {
  const std::string bob = Login("bob");
  // The wait after the save matters here, because the directory is read next and must already hold
  // the new values.
  Steps run = Browse({"open=" + Page("overview", bob), "click=nav-options", "popup", "frame=main",
                    "select=uyDateOrder=1", "click=uyExcludeSatSun", "type=before=5",
                    "click=remind", "click=save", "top", "wait=tab=1"});
  ASSERT_EQ(run.rc, 0) << run.out;
  // Read from bob's directory entry, so the test shows that the preferences were stored and not
  // merely shown again by the form. The 5 typed as the reminder time is stored with two digits, as
  // P05M.
  const std::string entry =
      slapd_->Search(ovktest::Slapd::kSuffix, "(uid=bob)", "sub", "ovkExtendedUserPrefs");
  for (const char* want : {"uyExcludeSatSun=1", "uyDateOrder=1", "uyDefaultAlarmStart=P05M"})
    EXPECT_NE(entry.find(want), std::string::npos) << want << "\n" << entry;
}

TEST_F(DialogsInChromium, TheOptionsAreOneFramePageWithReadableTabsAndTheirDateOrderShowsOnTheViews) {
  const std::string bob = Login("bob");
  // The first dump is taken before a frame is entered and shows the outer page, the second inside
  // the tabs frame. Clicking a tab happens in one frame and changes another, hence the switch to
  // main before waiting for its content. The last wait covers the effect: order 1 with "." as the
  // separator turns 20270617 into 17.06.2027.
  Steps run = Browse({"open=" + Page("options", bob) + "&prevView=weekview", "dump",
                      "frame=tabs", "dump", "click=tab-2", "frame=main", "wait=Calendar file",
                      "frame=tabs", "wait=id=\"tab-2\" href=\"#\" class=\"tab current\"", "click=tab-1", "frame=main",
                      "wait=Date order", "select=uyDateOrder=1", "type=uyDateSeparator=.",
                      "click=save", "top", "wait=tab=1",
                      "open=" + Page("weekview", bob) + "&date=20270617T000000",
                      "wait=17.06.2027"});
  ASSERT_EQ(run.rc, 0) << run.out;
  const std::string top = run.Section("DOM", 0), tabs = run.Section("DOM", 1);
  // Counts the places where the text occurs, going on one character after each hit.
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The header belongs to the outer page alone. The tabs frame must not bring a second one, which
  // is checked two lines further on.
  EXPECT_EQ(count(top, "<header"), 1u) << top;
  EXPECT_EQ(count(top, "<iframe"), 4u) << top;
  EXPECT_EQ(count(tabs, "<header"), 0u) << tabs;
  EXPECT_EQ(count(tabs, "id=\"tab-"), 2u) << tabs;
  const std::string entry =
      slapd_->Search(ovktest::Slapd::kSuffix, "(uid=bob)", "sub", "ovkExtendedUserPrefs");
  EXPECT_NE(entry.find("uyDateOrder=1"), std::string::npos) << entry;
}

TEST_F(DialogsInChromium, InTheTwelveHourClockElevenPMIsStoredAsTwentyThreeHundred) {
  const std::string bob = Login("bob");
  // The preference has to be saved before the event form is opened, because the form offers the
  // hours according to it. The test does not set uyClock back afterwards, so bob's later forms in
  // the same store still use the twelve-hour clock.
  Steps run = Browse({"open=" + Page("options", bob) + "&prevView=weekview", "frame=main",
                      "wait=Date order", "select=uyClock=12", "click=save", "top", "wait=tab=1",
                      "open=" + Page("new_event", bob) + "&date=20270709T100000&prevView=weekview",
                      "frame=main", "dump", "type=summary=Late call", "select=hr=11", "select=pm=1",
                      "click=save", "top", "wait=page-weekview", "wait=11:00 PM"});
  ASSERT_EQ(run.rc, 0) << run.out;
  // Taken before anything is typed: the form was opened for T100000, so hour 10 must be the one
  // selected.
  const std::string form = run.Section("DOM", 0);
  EXPECT_NE(form.find("<option value=\"10\" selected"), std::string::npos)
      << "the hour the form was opened for, in the person's clock\n" << form;
  webtest::Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + bob +
                                  "&calid=bob&dtstart=20270709T000000Z&dtend=20270710T000000Z");
  // Hour 11 with the second half of the day chosen is 11 + 12 = 23. A form that ignored the pm
  // field would store T110000Z here.
  EXPECT_NE(r.body.find("DTSTART:20270709T230000Z"), std::string::npos) << r.body;
}

TEST_F(DialogsInChromium, ATaskOpensInItsDialogWithItsValuesAndIsChangedThere) {
  const std::string alice = Login("alice");
  // Start and due time lie in different hours, 09 and 10, so that the selected hour in the form
  // tells which of the two it stands for.
  ASSERT_EQ("0", Errno("/storetodos.wcap?id=" + alice + "&calid=alice&uid=dialogs_edit_task"
                       "&summary=Draft&dtstart=20270105T090000Z&due=20270105T100000Z"));
  // The dump comes before the changes and holds the stored values. Typing replaces the old title,
  // since the result is "Final draft" and not "DraftFinal draft".
  Steps run = Browse({"open=" + Page("new_task", alice) + "&uid=dialogs_edit_task&calid=alice"
                      "&prevView=weekview", "frame=main", "dump", "type=summary=Final draft",
                      "select=hr=16", "click=save", "top", "wait=page-weekview"});
  ASSERT_EQ(run.rc, 0) << run.out;
  EXPECT_NE(run.Section("DOM", 0).find("value=\"Draft\""), std::string::npos) << run.out;
  EXPECT_NE(run.Section("DOM", 0).find("<option value=\"10\" selected"), std::string::npos)
      << run.out;
  webtest::Reply r =
      server_->Get("/fetchtodos_by_id.wcap?id=" + alice + "&calid=alice&uid=dialogs_edit_task");
  EXPECT_EQ(enginetest::Value(r.body, "SUMMARY"), "Final draft") << r.body;
  // Changing the hour from 10 to 16 moves the due time on the same day; the minutes remain.
  EXPECT_EQ(enginetest::Value(r.body, "DUE"), "20270105T160000Z") << r.body;
}

TEST_F(DialogsInChromium, OneInstanceOfASeriesIsRenamedAndAnotherDeletedFromTheEventDialog) {
  const std::string alice = Login("alice");
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=dialogs-series"
                       "&dtstart=20270802T090000Z&dtend=20270802T100000Z&summary=Weekly"
                       "&rrules=FREQ%3DWEEKLY%3BCOUNT%3D3"));
  // The string ends in "rid=", to which each use adds the instance's start in seconds since 1970.
  const std::string open = "open=" + Page("new_event", alice) +
                           "&uid=dialogs-series&calid=alice&prevView=weekview&rid=";
  // 1817802000 is 9 August 2027, 09:00 UTC, the second date of the series; adding a week of 604800
  // seconds gives 1818406800, the third on 16 August. The first is renamed and the other deleted,
  // so each change must leave its neighbours alone.
  Steps run = Browse({open + "1817802000", "frame=main", "wait=Every week, 3 times",
                      "click=change-this", "type=summary=Weekly, moved room", "click=save", "top",
                      "wait=page-weekview", open + "1818406800", "frame=main",
                      "click=delete-this", "click=delete", "top", "wait=page-weekview"});
  ASSERT_EQ(run.rc, 0) << run.out;
  webtest::Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + alice +
                                  "&calid=alice&dtstart=20270801T000000Z&dtend=20270831T000000Z");
  std::map<std::string, std::string> summaries;
  // Keeps the titles that begin with "Weekly", which takes in the renamed instance and leaves out
  // events that other tests stored in the same month.
  for (const Event& e : enginetest::Events(r.body))
    if (e.summary.rfind("Weekly", 0) == 0) summaries[e.start.substr(0, 8)] = e.summary;
  // The map is compared as a whole: 2 August keeps its title, 9 August has the new one, and 16
  // August must be missing.
  EXPECT_EQ(summaries, (std::map<std::string, std::string>{{"20270802", "Weekly"},
                                                            {"20270809", "Weekly, moved room"}}))
      << r.body;
}

// A series imported from a file is renamed from its third date on in the event dialog:
// the first two dates keep their title and the series its four dates.
TEST_F(DialogsInChromium, AnImportedSeriesRenamedFromItsThirdDateKeepsItsFirstTwo) {
  const std::string alice = Login("alice");
  ovktest::TempDir files("dialogs-series");
  ovktest::WriteFile(files.file("series.ics"),
                     "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
                     "BEGIN:VEVENT\r\nUID:dialogs-imported-series\r\nDTSTART:20270906T090000Z\r\n"
                     "DTEND:20270906T100000Z\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
                     "SUMMARY:Imported weekly\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                     0644);
  // 1821430800 is 20 September 2027, 09:00 UTC, two weeks after the start on 6 September and so
  // the third date. The form must show the imported rule before the change is made from there on.
  Steps run = Browse(ImportThen(alice, files.file("series.ics"),
                                {"open=" + Page("new_event", alice) +
                                     "&uid=dialogs-imported-series&calid=alice&prevView=weekview"
                                     "&rid=1821430800",
                                 "frame=main", "wait=Every week, 4 times", "click=change-future",
                                 "type=summary=Renamed weekly", "click=save", "back",
                                 "wait=page-weekview"}));
  ASSERT_EQ(run.rc, 0) << run.out;
  // The range goes on to the end of October, so a renamed part that started its count of four
  // afresh would show up with dates after 27 September.
  webtest::Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + alice +
                                  "&calid=alice&dtstart=20270901T000000Z&dtend=20271031T000000Z");
  std::map<std::string, std::string> summaries;
  // The lower-case "weekly" occurs in both the old and the new title, so either half of the series
  // is collected.
  for (const Event& e : enginetest::Events(r.body))
    if (e.summary.find("weekly") != std::string::npos) summaries[e.start] = e.summary;
  EXPECT_EQ(summaries, (std::map<std::string, std::string>{
                           {"20270906T090000Z", "Imported weekly"},
                           {"20270913T090000Z", "Imported weekly"},
                           {"20270920T090000Z", "Renamed weekly"},
                           {"20270927T090000Z", "Renamed weekly"}}))
      << r.body;
}

TEST_F(DialogsInChromium, ATaskTickedDoneInTheTaskListIsStoredCompleted) {
  const std::string alice = Login("alice");
  ASSERT_EQ("0", Errno("/storetodos.wcap?id=" + alice + "&calid=alice&uid=dialogs_task"
                       "&summary=Water%20the%20plants&dtstart=20270105T090000Z"
                       "&due=20270105T100000Z"));
  // The box is ticked in the list and takes effect with the save, so the stored task is read after
  // that.
  Steps run = Browse({"open=" + Page("overview", alice), "click=nav-tasks", "popup", "frame=main",
                      "wait=Water the plants", "click=done-1", "click=save", "back"});
  ASSERT_EQ(run.rc, 0) << run.out;
  webtest::Reply r =
      server_->Get("/fetchtodos_by_id.wcap?id=" + alice + "&calid=alice&uid=dialogs_task");
  // One tick has to set two properties that belong together, the status and the percentage.
  EXPECT_EQ(enginetest::Value(r.body, "STATUS"), "COMPLETED") << r.body;
  EXPECT_EQ(enginetest::Value(r.body, "PERCENT-COMPLETE"), "100") << r.body;
}

TEST_F(DialogsInChromium, AnInstanceOfARecurringTaskIsTickedDoneAndDeletedInBerlinTime) {
  const std::string alice = Login("alice");
  ASSERT_EQ("0", Errno("/storetodos.wcap?id=" + alice + "&calid=alice&uid=dialogs_daily"
                       "&summary=Daily%20report&dtstart=20270105T090000Z&due=20270105T100000Z"
                       "&rrules=FREQ%3DDAILY%3BCOUNT%3D3"));
  // The names of the boxes are made of the action, the uid, the instance and the calendar, joined
  // by underscores. The underscore in the uid itself is therefore written ^5F, or the name would
  // fall apart in the wrong place. The instance stays in UTC although the page is shown in Berlin
  // time, where 09:00Z in January is 10:00.
  Steps run = Browse({"open=" + Page("task_list", alice) + "&tzid=Europe%2FBerlin&prevView=weekview",
                      "frame=main", "wait=Daily report",
                      "css=input[name=\"informdone_dialogs^5Fdaily_20270105T090000Z_alice\"]",
                      "css=input[name=\"informdelete_dialogs^5Fdaily_20270106T090000Z_alice\"]",
                      "click=save", "top", "wait=page-weekview"});
  ASSERT_EQ(run.rc, 0) << run.out;
  webtest::Reply r = server_->Get("/fetchtodos_by_id.wcap?id=" + alice +
                                  "&calid=alice&uid=dialogs_daily&mod=4");
  std::map<std::string, std::string> status;
  // Cuts the reply into its tasks, so that each status is taken from the same task as the
  // recurrence id it is filed under.
  for (size_t at = r.body.find("BEGIN:VTODO"); at != std::string::npos;
       at = r.body.find("BEGIN:VTODO", at + 1)) {
    std::string todo = r.body.substr(at, r.body.find("END:VTODO", at) - at);
    status[enginetest::Value(todo, "RECURRENCE-ID")] = enginetest::Value(todo, "STATUS");
  }
  EXPECT_EQ(status["20270105T090000Z"], "COMPLETED") << r.body;
  // Asked with count because the index operator would add an empty entry for a missing key.
  EXPECT_EQ(status.count("20270106T090000Z"), 0u) << "the second instance was deleted\n" << r.body;
  EXPECT_NE(status["20270107T090000Z"], "COMPLETED") << r.body;
}

TEST_F(DialogsInChromium, TheReminderGoesToEveryAddressGivenAndTheFormSaysWhatIsNoAddress) {
  const std::string alice = Login("alice");
  // The first save is refused and the form stays open with its message, so the second attempt is
  // typed into the same form. Spaces part addresses as commas do, which is why "not an address" is
  // reported as three words. The second list uses a comma and a semicolon, and both must divide
  // it.
  Steps run = Browse({"open=" + Page("new_event", alice) + "&date=20270708T100000&prevView=weekview",
                      "frame=main", "type=summary=Reminded", "click=remind",
                      "type=others=alice@orvalen.test, not an address", "click=save",
                      "wait=Not an e-mail address: not, an, address", "dump",
                      "type=others=alice@orvalen.test, eve@elsewhere.example;list@orvalen.test",
                      "click=save", "top", "wait=page-weekview"});
  ASSERT_EQ(run.rc, 0) << run.out;
  EXPECT_NE(run.Section("DOM", 0).find("value=\"alice@orvalen.test\"") , std::string::npos)
      << "the person's own address is the default\n" << run.Section("DOM", 0);
  webtest::Reply r = server_->Get("/fetchcomponents_by_range.wcap?id=" + alice +
                                  "&calid=alice&dtstart=20270708T000000Z&dtend=20270709T000000Z");
  size_t at = r.body.find("SUMMARY:Reminded");
  ASSERT_NE(at, std::string::npos) << "stored once the addresses were right\n" << r.body;
  // The search begins at the first alarm, so an address that stands earlier in the event does not
  // count. With no alarm at all the inner find returns npos, the outer one then finds nothing, and
  // the check fails.
  for (const char* to : {"alice@orvalen.test", "eve@elsewhere.example", "list@orvalen.test"})
    EXPECT_NE(r.body.find(to, r.body.find("BEGIN:VALARM")), std::string::npos) << to << "\n" << r.body;
}

TEST_F(DialogsInChromium, AGroupMadeInItsDialogIsStoredWithItsCalendars) {
  const std::string alice = Login("alice");
  // Both calendars are typed into one field, parted by a comma, and added in one go. Waiting for
  // bob's line shows that the second name was split off before the group is saved.
  Steps run = Browse({"open=" + Page("overview", alice), "click=nav-new_group", "popup",
                      "frame=main", "type=displayName=Team", "type=newCalAddr=alice,bob",
                      "submit=add", "wait=<li class=\"member\">bob</li>", "click=save", "back",
                      "wait=page-calendar_groupview"});
  ASSERT_EQ(run.rc, 0) << run.out;
  const std::string entry = slapd_->Search(ovktest::Slapd::kSuffix, "(uid=alice)", "sub", "ovkSet");
  // The stored set lists its members with a semicolon. The "$" after bob ends the list, so an
  // additional member would not pass.
  EXPECT_NE(entry.find("name=Team$calendar=alice;bob$"), std::string::npos) << entry;
}

TEST_F(DialogsInChromium, BobDeclinesInTheReplyDialogAndAlicesCopyShowsIt) {
  const std::string alice = Login("alice"), bob = Login("bob");
  const std::string uid = "dialogs-reply";
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20270512T090000Z&dtend=20270512T100000Z&summary=Budget"
                       "&attendees=ROLE%3DREQ-PARTICIPANT%5ERSVP%3DTRUE%5Ebob&method=2"));
  ASSERT_TRUE(Drained());
  // The title is also in the list the reply starts from. The paragraph tag in the wait is what
  // tells the reply dialog apart from it.
  Steps run = Browse({"open=" + Page("overview", bob), "click=nav-invitations", "popup",
                      "frame=main", "wait=Budget", "submit=reply-" + uid,
                      "wait=<p class=\"summary\">Budget", "click=reply_decline", "click=save",
                      "back"});
  ASSERT_EQ(run.rc, 0) << run.out;
  // The answer is stored in bob's calendar first, and the engine has to bring it to alice's before
  // it can be read there.
  ASSERT_TRUE(Drained());
  std::vector<Event> events = Fetch(alice, "alice", uid);
  ASSERT_EQ(1u, events.size());
  ASSERT_EQ(1u, events[0].attendees.size());
  EXPECT_EQ(events[0].attendees[0].partstat, "DECLINED");
}

TEST_F(DialogsInChromium, BobDeletesAMeetingWithoutRecurrenceFromTheInvitationsList) {
  const std::string alice = Login("alice"), bob = Login("bob");
  const std::string uid = "dialogs-drop";
  ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + alice + "&calid=alice&uid=" + uid +
                       "&dtstart=20270514T090000Z&dtend=20270514T100000Z&summary=Dropme"
                       "&attendees=RSVP%3DTRUE%5Ebob&method=2"));
  ASSERT_TRUE(Drained());
  // Makes sure that there is something to delete; otherwise the empty result at the end would
  // prove nothing.
  ASSERT_EQ(1u, Fetch(bob, "bob", uid).size());
  // The meeting has no recurrence id: its delete box names it with the recurrence id "0".
  Steps run = Browse({"open=" + Page("overview", bob), "click=nav-invitations", "popup",
                      "frame=main", "wait=Dropme", "dump", "click=delete-1", "click=save", "back"});
  ASSERT_EQ(run.rc, 0) << run.out;
  EXPECT_NE(run.Section("DOM", 0).find("name=\"invitedelete_dialogs-drop_0_bob\""),
            std::string::npos)
      << run.Section("DOM", 0);
  // The engine is given time to finish before the look at bob's calendar, so a copy brought back
  // by a late message would be noticed.
  ASSERT_TRUE(Drained());
  EXPECT_TRUE(Fetch(bob, "bob", uid).empty()) << "the meeting left bob's calendar";
}


TEST_F(DialogsInChromium, APersonsDayWithAMeetingBobAnswersFromSignInToSignOut) {
  // Uses a script of its own in place of Browse, because the day begins at the sign-in page: the
  // script gets the base address and no session. The user switch is the same as in Browse.
  ovktest::TempDir profile("chromium");
  std::string command;
  if (getuid() == 0)
    command = "setpriv --reuid=" + std::to_string(geteuid()) + " --regid=" +
              std::to_string(getegid()) + " --clear-groups env HOME=" + profile.path() + " ";
  command += "/usr/bin/python3 " OVK_BROWSER_DAY " " + Base() + " " + profile.path() + " '' reply";
  std::string out;
  // Error output is joined to the normal output, so a script error appears in the failure message.
  int rc = ovktest::RunShell(command + " 2>&1", &out);
  ASSERT_EQ(rc, 0) << out;
  // The last steps are compared as one piece, which also checks their order and that the script
  // went on to its end after signing out.
  EXPECT_NE(out.find("step alice sees bob's answer\nstep see bob busy in the group view\n"
                     "step delete it\nstep sign out\ndone"),
            std::string::npos)
      << out;
}

namespace {

// Walks every link and button of the pages (browser_walk.py): what the walk printed, with
// "FAILED" in it when an element led nowhere or to a script error.
std::string Walk(const std::vector<std::string>& pages) {
  ovktest::TempDir profile("chromium");
  std::string command;
  if (getuid() == 0)
    command = "setpriv --reuid=" + std::to_string(geteuid()) + " --regid=" +
              std::to_string(getegid()) + " --clear-groups env HOME=" + profile.path() + " ";
  command += "/usr/bin/python3 " OVK_BROWSER_WALK " " + profile.path();
  // The addresses contain "&", which the shell would take as the end of the command if they were
  // not quoted.
  for (const std::string& p : pages) command += " '" + p + "'";
  std::string out;
  int rc = ovktest::RunShell(command + " 2>&1", &out);
  // A walk that broke off, by its exit code or without a line starting with "done", gets the same
  // word as a failed element. Callers can thus look for "FAILED" and need no exit code.
  if (rc != 0 || out.find("\ndone") == std::string::npos) out += "\nFAILED";
  return out;
}

}  // namespace

// One walk per page, each in its own instance: a walk of several pages takes minutes
// under load, and the pages do not depend on one another.
struct WalkedPage {
  // Becomes part of the test's name, so it must be unique among the values and consist of letters,
  // digits or underscores.
  const char* name;
  // The value of the view parameter in the page's address.
  const char* view;
  const char* args;    // after the session
  const char* shows;   // a line the walk must print, or ""
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// WalkedPage. A parameter is then printed as its view and not as raw bytes.
void PrintTo(const WalkedPage& page, std::ostream* os) { *os << page.view; }

// Joins the fixture's server and helpers with a parameter. It is a suite of its own to GoogleTest,
// so the inherited setup and teardown run for it separately.
class DialogsInChromiumWalk : public DialogsInChromium,
                              public ::testing::WithParamInterface<WalkedPage> {};

TEST_P(DialogsInChromiumWalk, EveryLinkAndButtonLeadsSomewhereWithoutErrors) {
  const WalkedPage& page = GetParam();
  const std::string alice = Login("alice");
  // Gives the pages entries to click on, dated around the day that the addresses below open.
  StoreWalkData(alice);
  ASSERT_TRUE(Drained());
  const std::string out = Walk({Page(page.view, alice) + page.args});
  EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
  // An empty shows is found at position 0 in every text, so this check has no effect for pages
  // that name no line.
  EXPECT_NE(out.find(page.shows), std::string::npos) << out;
  // The walk must also have reached the sign-out link, which ends the session; each instance
  // therefore signs in anew.
  EXPECT_NE(out.find("ok a#nav-logout"), std::string::npos) << "not signed out\n" << out;
}

// The dated views open on 17 June 2027, where the walk data lies. In the group's calid %3B is an
// encoded semicolon, so the page shows alice and bob together.
INSTANTIATE_TEST_SUITE_P(
    Views, DialogsInChromiumWalk,
    ::testing::Values(
        WalkedPage{"Overview", "overview", "&date=20270617T000000", "ok a#next"},
        WalkedPage{"Day", "dayview", "&date=20270617T000000", "ok a#next"},
        WalkedPage{"Month", "monthview", "&date=20270617T000000", "ok a#next"},
        WalkedPage{"Year", "yearview", "&date=20270617T000000", "ok a#next"},
        WalkedPage{"Calendars", "calendars", "", ""},
        WalkedPage{"CalendarGroups", "calendar_groupview", "", ""},
        WalkedPage{"Group", "groupview", "&date=20270617T000000&calid=alice%3Bbob", ""},
        WalkedPage{"Week", "weekview", "&date=20270617T000000", "ok div"}),
    [](const ::testing::TestParamInfo<WalkedPage>& info) { return std::string(info.param.name); });

TEST_F(DialogsInChromium, EveryLinkAndButtonOfEveryDialogLeadsToAPageWithoutScriptErrors) {
  const std::string alice = Login("alice");
  StoreWalkData(alice);
  ASSERT_TRUE(Drained());
  // The pages are collected and walked in one run with one session, unlike the views above. The
  // first group are dialogs opened empty, the later ones are opened on stored data.
  std::vector<std::string> pages;
  for (const char* dialog : {"new_event", "new_task", "new_cal", "new_group", "invitations_list",
                             "task_list", "errors_list", "search_for_cals", "search_for_components",
                             "search_for_invite", "options"})
    pages.push_back(Page(dialog, alice) + "&date=20270617T000000&prevView=weekview");
  // The options open on their first tab, so the second needs an address of its own to be walked.
  pages.push_back(Page("options", alice) + "&tab=2&prevView=weekview");
  pages.push_back(Page("new_event", alice) + "&uid=walk-meeting&calid=alice&prevView=weekview");
  // 1813737600 is 23 June 2027, 08:00 UTC, the second date of the series stored by StoreWalkData.
  // With rid the dialog is opened on a single instance, without it, as for the meeting above, on
  // the whole entry.
  pages.push_back(Page("new_event", alice) + "&uid=walk-series&rid=1813737600&calid=alice"
                  "&prevView=weekview");
  pages.push_back(Page("calendar_properties", alice) + "&newCalCalID=alice&prevView=calendars");
  pages.push_back(Page("recurrence", alice) + "&type=event_recurrence&ccyy=2027&mm=06&dd=17");
  const std::string out = Walk(pages);
  EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;
}

// In the group view a tentative meeting, a confirmed one and free time each look
// different, and the legend shows each as its cells do.
TEST_F(DialogsInChromium, InTheGroupViewTentativeBusyAndFreeTimeLookDifferent) {
  const std::string alice = Login("alice"), bob = Login("bob");
  // The two meetings lie at 10 to 11 and 12 to 13 o'clock with an hour free between them, so bob's
  // row contains cells of all three kinds on one day.
  for (const auto& [uid, from, to, status] :
       std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
           {"look-maybe", "100000", "110000", "2"}, {"look-sure", "120000", "130000", "0"}})
    ASSERT_EQ("0", Errno("/storeevents.wcap?id=" + bob + "&calid=bob&uid=" + uid +
                         "&dtstart=20270624T" + from + "Z&dtend=20270624T" + to +
                         "Z&summary=" + uid + "&status=" + status));
  // Limits the cells to bob's row, since alice's is on the page too. Browse puts single quotes
  // around each step, so the shell joins the parts and the script receives data-calid=bob, which
  // CSS reads as the same selector.
  const std::string row = "tr.calendar[data-calid='bob'] ";
  // Each look gives one LOOK section in this order: 0 to 2 are bob's cells, 3 and 4 the legend.
  Steps run = Browse({"open=" + Page("groupview", alice) + "&date=20270624T000000&calid=alice%3Bbob",
                      "look=" + row + "td.tentative", "look=" + row + "td.busy",
                      "look=" + row + "td.free", "look=.legend .tentative",
                      "look=.legend .busy"});
  ASSERT_EQ(run.rc, 0) << run.out;
  // Takes the first line of a section, or all of it if it has a single line, so that further
  // output in the section does not enter the comparison.
  auto colour = [&](size_t n) {
    std::string s = run.Section("LOOK", n);
    return s.substr(0, s.find('\n'));
  };
  const std::string tentative = colour(0), busy = colour(1), free = colour(2);
  // Unequal in one pair does not mean unequal in the others, so the three are compared pair by
  // pair.
  EXPECT_NE(tentative, busy) << run.out;
  EXPECT_NE(tentative, free) << run.out;
  EXPECT_NE(busy, free) << run.out;
  EXPECT_EQ(colour(3), tentative) << "the legend's tentative is the cells'";
  EXPECT_EQ(colour(4), busy) << "the legend's busy is the cells'";
}
