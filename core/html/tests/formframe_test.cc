/*
 * Checks the handlers that steer the browser's frames: logout, the change of a component's
 * calendar, and the tab switch. They leave their result on the page, either as a view and tab to
 * show again (result 1) or as a script in pendingScript (result 2), and the tests compare those
 * scripts character by character. Much of the checking is therefore about encoding: text from the
 * request must stay inside the JavaScript string or URL parameter it is written to.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "caldb.h"
#include "form_request.h"
#include "formframe.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

using formtest::Arg;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class Frame : public formtest::FormRequest {};

}  // namespace

TEST_F(Frame, ALogoutFollowsOnlyAPathOfThisServer) {
  // A url is followed if it starts with a single slash that no second slash or backslash follows,
  // and holds no line break; otherwise the server's own address is used. The target column is the
  // text as it stands inside the script's double quotes, so a quote gains a backslash and "</"
  // becomes "<\/".
  struct Row {
    const char* name;
    const char* url;  // nullptr: not given
    const char* target;
  } const rows[] = {
      {"no url: the server", nullptr, "http://cal.example:8080"},
      {"a path of this server", "/login.html?lang=en", "/login.html?lang=en"},
      {"another server", "http://evil.example/", "http://cal.example:8080"},
      {"another server without a scheme", "//evil.example/x", "http://cal.example:8080"},
      {"a backslash path browsers read as another server", "/\\evil.example",
       "http://cal.example:8080"},
      {"a script", "javascript:alert(1)", "http://cal.example:8080"},
      {"a quote stays inside the string", "/x\";alert(1);//", "/x\\\";alert(1);//"},
      {"a line break", "/x\nalert(1)", "http://cal.example:8080"},
      {"a path with \"/s\" is kept whole", "/sso/logout?next=/start", "/sso/logout?next=/start"},
      {"a closing tag cannot end the script", "/x</script>", "/x<\\/script>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    NewArgs({{"view", "logout"}});
    if (row.url != nullptr) Args({{"url", row.url}});
    EXPECT_EQ(Logout_FormHandling_Function(slot_, &context_), 2);
    EXPECT_EQ(std::string(page()->pendingScript),
              std::string("window.location.href=\"") + row.target + "\";");
  }
  // The domain's prefix comes first.
  user_.proxyURL = strdup("https://portal.example");
  // The prefix is put directly before the path, whose own slash separates the two.
  NewArgs({{"url", "/bye"}});
  Logout_FormHandling_Function(slot_, &context_);
  EXPECT_STREQ(page()->pendingScript, "window.location.href=\"https://portal.example/bye\";");
  // A prefix holding "/s" is written as it is inside the double-quoted string.
  free(user_.proxyURL);
  user_.proxyURL = strdup("https://sched.example.org");
  NewArgs({{"url", "/sso/logout"}});
  Logout_FormHandling_Function(slot_, &context_);
  EXPECT_STREQ(page()->pendingScript,
               "window.location.href=\"https://sched.example.org/sso/logout\";");
  // The check is the handler's own, not an operation of the library.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "logoutTargetAllowed"), nullptr);
}

TEST_F(Frame, ChangingTheCalendarOfAnEventMakesItTheOrganizer) {
  // The organizer's user id is the part of the calendar id before the colon, and the name comes
  // from that user's directory entry. In the last row the organizer already has this calendar, so
  // "kept" must survive in both fields.
  struct Row {
    const char* name;
    const char* organizer;  // the organizer's calendar before
    const char* calid;
    const char* uid;
    const char* cn;
  } const rows[] = {
      {"a user's calendar", "bob", "alice", "alice", "Alice Archer"},
      {"a calendar with a \":\"", "bob", "alice:work", "alice", "Alice Archer"},
      {"the organizer's own calendar keeps the organizer", "alice", "alice", "kept", "kept"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    page()->events = array_new();
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.calid = strdup("bob");
    e->comp.organizer = caldb_NewOrganizer();
    e->comp.organizer->caladdress = strdup(row.organizer);
    e->comp.organizer->userid = strdup("kept");
    e->comp.organizer->cn = strdup("kept");
    array_append(page()->events, e);
    context_.event = e;
    // Differs from the i_tab of 4 in the form, to show that the handler keeps the page's tab.
    page()->tab = 2;
    NewArgs({{"myaction", "change_calendar"}, {"new_org_calid", row.calid}, {"i_tab", "4"}});
    EXPECT_EQ(Change_Calendar_FormHandling_Function(slot_, &context_), 1);
    EXPECT_STREQ(e->comp.calid, row.calid);
    EXPECT_STREQ(e->comp.organizer->caladdress, row.calid);
    EXPECT_STREQ(e->comp.organizer->userid, row.uid);
    EXPECT_STREQ(e->comp.organizer->cn, row.cn);
    EXPECT_STREQ(page()->view, "new_event:main");
    EXPECT_EQ(page()->tab, 2);
    // A new request gives the next row a page without this row's event.
    End();
    Begin("bob");
  }
  // This task has no organizer, and its calendar arrives as new_calid instead of new_org_calid.
  page()->tasks = array_new();
  CALDB_VTODO* t = caldb_NewToDo();
  t->comp.calid = strdup("bob");
  array_append(page()->tasks, t);
  context_.task = t;
  Args({{"new_calid", "bob:work"}});
  EXPECT_EQ(Change_Calendar_FormHandling_Function(slot_, &context_), 1);
  EXPECT_STREQ(t->comp.calid, "bob:work");
  EXPECT_STREQ(page()->view, "new_task:main");
}

TEST_F(Frame, ATabSwitchReshowsTheDialogOrReloadsTheThreeOptionFrames) {
  // Tab 0 is no switch: the result is 0 and the state stays at 2, where a real switch sets it to
  // 1.
  Args({{"i_tabswitch", "0"}, {"type", "new_event"}});
  EXPECT_EQ(TabSwitch_FormHandling_Function(slot_, &context_), 0);
  EXPECT_EQ(holder_->state, 2);

  NewArgs({{"i_tabswitch", "3"}, {"type", "new_event"}});
  EXPECT_EQ(TabSwitch_FormHandling_Function(slot_, &context_), 1);
  EXPECT_EQ(holder_->state, 1);
  EXPECT_STREQ(page()->view, "new_event:main");
  EXPECT_EQ(page()->tab, 3);

  NewArgs({{"i_tabswitch", "2"}, {"type", "options"}, {"tzid", "Europe/Paris"},
           {"group", "My Team"}, {"prevView", "weekview:main"}});
  context_.fileResult = 0;
  EXPECT_EQ(TabSwitch_FormHandling_Function(slot_, &context_), 2);
  // Shared by the three frame addresses, which differ in the part after "options". The main frame
  // alone also gets the group and the previous view, encoded so that the space becomes "+" and the
  // colon "%3A".
  const std::string base = "http://cal.example:8080/command.shtml?view=options";
  const std::string rest = "&tab=2&id=S1&date=20270104T000000Z&tzid=Europe%2FParis";
  EXPECT_EQ(std::string(page()->pendingScript),
            "parent.frames[1].document.location='" + base + ":tabs" + rest +
                "';\ndocument.location='" + base + ":main" + rest +
                "&group=My+Team&prevView=weekview%3Amain';\nparent.frames[3].document.location='" +
                base + ":button" + rest + "';");
  // An import's result, also a success, reaches the main frame only.
  context_.fileResult = 3;
  TabSwitch_FormHandling_Function(slot_, &context_);
  const std::string script = page()->pendingScript;
  EXPECT_NE(script.find("weekview%3Amain&error=3';"), std::string::npos) << script;
  // First and last occurrence coincide, so the error parameter appears once in the whole script.
  EXPECT_EQ(script.find("&error="), script.rfind("&error=")) << script;
}
