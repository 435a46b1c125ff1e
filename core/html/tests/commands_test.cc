// The command texts, the command, button, context, search and blocking elements on page
// documents of their own, each with the request state of a real slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "calerr.h"
#include "calparser_tz.h"
#include "calurl.h"
#include "pageview_elements.h"
#include "test_config.h"

namespace {

// What the browser does with a "javascript:" address before it runs it: each %XX
// becomes its byte once.
std::string BrowserDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The bound lets a "%" with fewer than two characters after it through as it stands, and the
    // digit test keeps std::stoi from throwing. The casts keep isxdigit defined for negative char
    // values.
    if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      // Steps over both digits so the result is not decoded again: "%2527" gives "%27", not a
      // quote.
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The single-quoted strings of a script call; a string cannot hold a quote, since no
// backslash may appear either.
std::vector<std::string> ScriptStrings(const std::string& script) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = script.find('\'', at)) != std::string::npos) {
    size_t end = script.find('\'', at + 1);
    if (end == std::string::npos) return {"<unterminated>"};
    out.push_back(script.substr(at + 1, end - at - 1));
    // Goes on behind the closing quote, which would otherwise be taken for the next opening one.
    // "f('a','')" gives "a" and an empty string.
    at = end + 1;
  }
  return out;
}

// The text between the script strings: the call itself.
std::string ScriptSkeleton(const std::string& script) {
  std::string out;
  bool in = false;
  for (char c : script) {
    // The flag flips before the test below, so neither quote is copied: "f('a','b')" becomes
    // "f(,)". A value that closes its string early leaves its remaining text in the result.
    if (c == '\'') in = !in;
    if (!in && c != '\'') out += c;
  }
  return out;
}

std::string UrlDecoded(const std::string& text) {
  char* d = url_Decode(text.c_str());
  std::string s = d != nullptr ? d : "";
  free(d);
  return s;
}

// A request state per test on a document of its own. SetUp fills a slot with a fixed user, date
// and clock, so the expected command texts can be spelled out in full. Arg, View and config_ then
// vary the input, Template makes elements for the handlers, and Popup and ViewText return the text
// of a single command.
class Commands : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(OVK_TIMEZONES_FILE), 0);
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
    init_attr_caches();
  }
  static void TearDownTestSuite() {
    uninit_attr_caches();
    calparser_unloadTimeZoneList();
  }
  void SetUp() override {
    slot_ = GetFreeCBContext();
    ASSERT_GE(slot_, 0);
    user_ = static_cast<CBUserStat*>(calloc(1, sizeof(CBUserStat)));
    strcpy(user_->login, "alice");
    strcpy(user_->defaultCalid, "alice");
    strcpy(user_->date, "20260401T000000");
    strcpy(user_->baseURL, "http://127.0.0.1:8080");
    // A literal behind a cast: TearDown frees the record but not this string, and nothing may
    // write to it.
    user_->sessionId = const_cast<char*>("SESSION");
    // Larger than a signed 32-bit integer holds, so an address that printed it as signed would
    // show a negative number.
    user_->crc = 4000000000u;
    user_->prefs = caldict_create();
    user_->args = caldict_create_sort();
    holder_ = cal_html_GetContext(slot_);
    holder_->user = user_;
    holder_->context = calHTML_CBDataHolder();
    holder_->context->now = 1775000000;  // 2026-03-31T23:33:20Z; without a zone the page shows UTC
    page_ = doc_.createElement("page");
    doc_.appendChild(page_);
  }
  // The slot is released while its user is still attached, and the holder's pointer is cleared
  // before the record goes. Arrays a test hangs on the user are not freed here, so such tests
  // delete them and reset the pointers themselves.
  void TearDown() override {
    ReleaseCBContext(slot_);
    holder_->user = nullptr;
    caldict_delete_all(user_->prefs, free);
    caldict_delete_all(user_->args, free);
    free(user_);
  }
  // The value is duplicated because the dictionary is deleted with free. A second call with the
  // same name replaces the value, which the looped tests rely on.
  void Arg(const char* name, const char* value) { caldict_add_string(user_->args, name, strdup(value), 1); }
  void View(const char* view) {
    snprintf(holder_->context->view, sizeof holder_->context->view, "%s", view);
  }
  Element* Template(const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
    Element* e = doc_.createElement(name);
    for (auto& [n, v] : attrs) e->setAttribute(n, v);
    page_->appendChild(e);
    return e;
  }
  // Joins the direct text nodes only. Text inside a child element is left out, so a command that
  // got an "*off*" child still reads as empty here.
  static std::string Text(Node* e) {
    std::string s;
    for (size_t i = 0; i < e->childCount(); i++)
      if (e->childAt(i)->getNodeType() == Node::TEXT_NODE) s += e->childAt(i)->getNodeValue().utf8();
    return s;
  }
  static std::vector<Element*> Children(Node* e, const char* name) {
    std::vector<Element*> out;
    for (size_t i = 0; i < e->childCount(); i++)
      if (e->childAt(i)->getNodeName().utf8() == name) out.push_back(static_cast<Element*>(e->childAt(i)));
    return out;
  }
  static std::string Attr(Element* e, const char* name) { return e->getAttribute(name).utf8(); }
  // Passing no element makes the builder create one. Width comes before height in this call, but
  // the script lists height first: 650 and 550 end up as '550','650'.
  std::string Popup(const char* command, const char* date, int width, int height, const char* extra,
                    int noTab, int window) {
    return Text(xml_create_popup_command(&doc_, nullptr, command, date, slot_, width, height, extra, noTab,
                                         window));
  }
  std::string ViewText(Element* given, const char* view, const char* date) {
    return Text(xml_create_view_command(&doc_, given, view, date, slot_));
  }

  ovktest::TestConfig config_;
  Document doc_;
  Element* page_ = nullptr;
  int slot_ = -1;
  CBUserStat* user_ = nullptr;
  CBContextHolder* holder_ = nullptr;
};

// Each value has to survive two decodings: the browser removes one layer before the script is
// parsed, and the query string needs the other, so a quote is written as %2527. After the first
// decoding the skeleton must still be the bare call with its seven strings, and after the second
// the value must be back unchanged.
TEST_F(Commands, HostileRequestValuesStayInsideTheirScriptStrings) {
  struct Row {
    const char* name;
    const char* arg;
    const char* value;
  } const rows[] = {
      {"uid closing its string", "uid", "x');alert(1);//"},
      {"uid with an escaped quote", "uid", "%27);alert(1);//"},
      {"uid with a backslash", "uid", "a\\');alert(1)//"},
      {"rid", "rid", "1');alert(1);('"},
      {"tzid with an ampersand and a quote", "tzid", "Europe/Berlin&view=logout');alert(1);//"},
      {"tzid with a line break", "tzid", "UTC\r\n');alert(1)//"},
      {"calid", "calid", "alice');alert(1);//"},
      {"group", "group", "g~1');alert(1);//"},
      {"tab", "tab", "1');alert(1);//"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    caldict_delete_all(user_->args, free);
    user_->args = caldict_create_sort();
    if (strcmp(row.arg, "rid") == 0) Arg("uid", "u1");
    Arg(row.arg, row.value);
    std::string popup = BrowserDecoded(Popup("new_event", "20260401T000000", 650, 550, nullptr, 0, 0));
    EXPECT_EQ(ScriptSkeleton(popup), "javascript:parent.newPopupCommand(,,,,,,)") << popup;
    std::vector<std::string> s = ScriptStrings(popup);
    ASSERT_EQ(s.size(), 7u) << popup;
    EXPECT_EQ(popup.find('\\'), std::string::npos) << popup;
    // The argument string is a query fragment that gives the value back whole.
    std::string want = std::string("&") + row.arg + "=";
    size_t at = s[2].find(want);
    ASSERT_NE(at, std::string::npos) << s[2];
    size_t end = s[2].find('&', at + 1);
    // Cuts the value out between its name and the next "&", or to the end. In "&tab=1&uid=x" the
    // name is found at 6 and is 5 long, so the value starts at 11. An ampersand left bare inside
    // the value would cut it short and fail the comparison.
    std::string encoded = s[2].substr(at + want.size(), end == std::string::npos ? end : end - at - want.size());
    EXPECT_EQ(UrlDecoded(encoded), row.value) << s[2];

    if (strcmp(row.arg, "calid") == 0 || strcmp(row.arg, "group") == 0) {
      std::string view = BrowserDecoded(ViewText(nullptr, "dayview:main", "20260401T000000"));
      EXPECT_EQ(ScriptSkeleton(view), "javascript:parent.jmain.newViewCommand(,,,,,,)") << view;
      std::vector<std::string> v = ScriptStrings(view);
      ASSERT_EQ(v.size(), 7u);
      std::string raw = row.value;
      if (strcmp(row.arg, "group") == 0) raw[1] = ' ';  // "~" is read as a blank
      EXPECT_EQ(UrlDecoded(v[4]), raw) << view;
    }
  }
}

// Here the hostile text arrives as command, date and extra arguments. A set window flag adds an
// eighth string to the popup, and a view without a calendar has five strings instead of seven.
TEST_F(Commands, HostileViewNamesDatesAndExtraArgumentsStayInsideTheirStrings) {
  const char* hostile = "weekview:main');alert(1);//";
  std::string popup = BrowserDecoded(Popup(hostile, hostile, 0, 0, "uid=a'b&x=1');alert(1);//", 1, 1));
  EXPECT_EQ(ScriptSkeleton(popup), "javascript:parent.newPopupCommand(,,,,,,,)") << popup;
  std::vector<std::string> s = ScriptStrings(popup);
  ASSERT_EQ(s.size(), 8u) << popup;
  EXPECT_EQ(UrlDecoded(s[0]), hostile);
  EXPECT_EQ(UrlDecoded(s[1]), hostile);
  // The extra text keeps its "=" and gets a leading "&", while the quote inside the value is still
  // encoded as %27 after the browser's decoding.
  EXPECT_EQ(s[2].substr(0, 10), "&uid=a%27b") << s[2];
  std::string view = BrowserDecoded(ViewText(nullptr, hostile, hostile));
  EXPECT_EQ(ScriptSkeleton(view), "javascript:parent.jmain.newViewCommand(,,,,)") << view;
  EXPECT_EQ(UrlDecoded(ScriptStrings(view)[0]), hostile);
}

// The tab argument appears unless noTab is set, and calid follows it. A zero width or a zero
// height empties both sizes, so 0 with 550 and 650 with 0 both give '',''. A null command gives
// 'overview:main', and the window flag adds a last 'true'.
TEST_F(Commands, PopupTextsOfTheEdgeCases) {
  Arg("calid", "C");
  EXPECT_EQ(Popup("new_event", "D", 650, 550, nullptr, 0, 0),
            "javascript:parent.newPopupCommand('new_event','D','&tab=1&calid=C','extraargs','1775000000',"
            "'550','650')");
  caldict_delete_all(user_->args, free);
  user_->args = caldict_create_sort();
  EXPECT_EQ(Popup(nullptr, "D", 0, 550, nullptr, 1, 1),
            "javascript:parent.newPopupCommand('overview:main','D','','extraargs','1775000000','','','true')");
  EXPECT_EQ(Popup("x", "D", 650, 0, "a=1&b=2", 0, 0),
            "javascript:parent.newPopupCommand('x','D','&tab=1&a=1&b=2','extraargs','1775000000','','')");

  // A weekly event on the page gives the recurrence dialog its tab, once, only with a uid.
  CALDB_VEVENT event = {};
  // The rule and the event are stack objects that the lists point to, so the lists are deleted and
  // the context's pointer is cleared before the test returns and TearDown runs.
  char rule[] = "FREQ=WEEKLY;BYDAY=MO";
  event.comp.rrules = array_new();
  array_append(event.comp.rrules, rule);
  holder_->context->events = array_new();
  array_append(holder_->context->events, &event);
  // noTab is set in both calls, so the tab=2 in the second comes from the weekly rule and not from
  // the default tab.
  EXPECT_EQ(ScriptStrings(Popup("event_recurrence", "D", 0, 0, nullptr, 1, 0))[2], "");
  Arg("uid", "u1");
  EXPECT_EQ(ScriptStrings(Popup("event_recurrence", "D", 0, 0, nullptr, 1, 0))[2], "&uid=u1&tab=2");
  array_delete(holder_->context->events);
  holder_->context->events = nullptr;
  array_delete(event.comp.rrules);
}

// Three things show in the script: repainting turns the third argument from 'true' to 'force', a
// calendar adds its name and id, and a cache set to "yes", in lower case, turns the last argument
// to 'false' when an element is given. An empty view becomes 'overview'.
TEST_F(Commands, ViewTextsFollowTheCacheAndRepaintingSwitches) {
  Arg("calid", "C");
  EXPECT_EQ(ViewText(nullptr, "dayview:main", "D"),
            "javascript:parent.jmain.newViewCommand('dayview:main','D','true','calid','C','0','true')");
  config_.Set("ui.toolbar.repainting.enable", "yes");
  EXPECT_EQ(ViewText(nullptr, "", "D"),
            "javascript:parent.jmain.newViewCommand('overview','D','force','calid','C','0','true')");
  caldict_delete_all(user_->args, free);
  user_->args = caldict_create_sort();
  config_.Set("ui.toolbar.repainting.enable", "no");
  config_.Set("browser.cache.enable", "YES");
  EXPECT_EQ(ViewText(Template("command", {}), "logout", "D"),
            "javascript:parent.jmain.newViewCommand('logout','D','true','0','true')");
  config_.Set("browser.cache.enable", "yes");
  EXPECT_EQ(ViewText(Template("command", {}), "logout", "D"),
            "javascript:parent.jmain.newViewCommand('logout','D','true','0','false')");
  EXPECT_EQ(ViewText(nullptr, "logout", "D"),
            "javascript:parent.jmain.newViewCommand('logout','D','true','0','true')");
}

// Counts are taken relative to what the list already holds, since it is fetched without a slot and
// keeps its entries after the test. The names blocked here are ones no other test in the fixture
// expects to work, so the leftovers do not disturb them.
TEST_F(Commands, DisableBlocksOnceHoweverOftenItsTemplateIsWalked) {
  DLList* list = cal_html_GetBlockCommands();
  ASSERT_NE(list, nullptr);
  const int before = list->count;
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> attrs;
    int added;
  } const rows[] = {
      {"a whole view", {{"view", "t_yearview:main"}}, 1},
      {"one tab", {{"view", "t_options"}, {"tab", "2"}}, 1},
      {"a tab without a view", {{"tab", "3"}}, 0},
      {"a command by its dur", {{"dur", "t_new_task"}}, 1},
      {"nothing named", {}, 0},
  };
  int want = before;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Element* e = Template("disable", row.attrs);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(xml_disable_handler(&doc_, e, slot_), 0);
    want += row.added;
    EXPECT_EQ(list->count, want);
  }
  Element* off = xml_is_blocked_command(&doc_, "t_yearview:main", slot_);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(Text(off), "*off*");
  page_->appendChild(off);
  EXPECT_EQ(xml_is_blocked_command(&doc_, "t_options", slot_), nullptr) << "a tab entry blocks only its tab";
  EXPECT_EQ(xml_is_blocked_tab("t_options", 2, slot_), 1);
  EXPECT_EQ(xml_is_blocked_tab("t_options", 1, slot_), 0);
  EXPECT_NE(xml_is_blocked_command(&doc_, "t_new_task", slot_), nullptr);

  // A blocked dialog or view gets the "*off*" child instead of its command.
  Element* dialog = Template("command", {{"type", "cmd_dialog"}, {"dialog", "t_new_task"}});
  xml_command_handler(&doc_, dialog, slot_);
  ASSERT_EQ(Children(dialog, "command").size(), 1u);
  EXPECT_EQ(Text(Children(dialog, "command")[0]), "*off*");
  EXPECT_EQ(Text(dialog), "");
  Element* view = Template("command", {{"type", "cmd_view"}, {"view", "t_yearview:main"}});
  xml_command_handler(&doc_, view, slot_);
  EXPECT_EQ(Children(view, "command").size(), 1u);
}

// Dates come from different places. cmd_date adds the duration to startLocal, so 1 April plus P7D
// is 8 April. cmd_view uses currentLocal, or the page's now when the default calendar is asked
// for. A dialog without a date takes the user's date with the time of now, and logout takes the
// user's date alone.
TEST_F(Commands, TheCommandElementKinds) {
  View("weekview");
  snprintf(holder_->context->startLocal, 256, "%s", "20260401T000000");
  snprintf(holder_->context->currentLocal, 256, "%s", "20260401T101500");
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> attrs;
    std::vector<std::pair<const char*, const char*>> args;
    const char* want;
  } const rows[] = {
      {"no type", {}, {}, ""},
      {"next week", {{"type", "cmd_date"}, {"dur", "P7D"}}, {},
       "javascript:parent.jmain.newViewCommand('weekview:main','20260408T000000','true','0','true')"},
      {"a date without duration", {{"type", "cmd_date"}}, {}, ""},
      {"the previous view", {{"type", "cmd_view"}, {"view", ""}}, {{"prevView", "weekview:main"}},
       "javascript:parent.jmain.newViewCommand('weekview:main','20260401T101500','true','0','true')"},
      {"a hostile previous view", {{"type", "cmd_view"}, {"view", ""}}, {{"prevView", "x');alert(1);//"}},
       "javascript:parent.jmain.newViewCommand('x%2527%2529%253Balert%25281%2529%253B%252F%252F',"
       "'20260401T101500','true','0','true')"},
      {"no previous view", {{"type", "cmd_view"}, {"view", ""}}, {},
       "javascript:parent.jmain.newViewCommand('overview','20260401T101500','true','0','true')"},
      {"a refresh without cache", {{"type", "cmd_view"}, {"view", "refresh:dayview:main"}}, {}, ""},
      {"the default calendar", {{"type", "cmd_view"}, {"view", "dayview:main"}, {"option", ""}}, {},
       "javascript:parent.jmain.newViewCommand('dayview','20260331T233320','force','calid','alice','0','true')"},
      {"a dialog from_js", {{"type", "cmd_dialog"}, {"dialog", "d"}, {"date", "from_js"}}, {},
       "javascript:parent.newPopupCommand('d','from_jsT233320','&tab=1','extraargs','1775000000','','')"},
      {"no dialog", {{"type", "cmd_subdialog"}}, {},
       "javascript:parent.newPopupCommand('new_event','20260401T233320','&tab=1','extraargs','1775000000',"
       "'','')"},
      {"print in the week view", {{"type", "cmd_dialog"}, {"dialog", "print"}, {"date", "D"}, {"dontSetTab", ""}},
       {}, "javascript:parent.newPopupCommand('weekview:print','D','','extraargs','1775000000','','')"},
      {"a window with a bad width", {{"type", "cmd_window"}, {"dialog", "w"}, {"date", "D"}, {"width", "abc"}},
       {}, "javascript:parent.newPopupCommand('w','D','&tab=1','extraargs','1775000000','','','true')"},
      {"a sized dialog", {{"type", "cmd_dialog"}, {"dialog", "w"}, {"date", "D"}, {"width", "300"},
                           {"height", "200"}, {"additionalAttributes", "a=1"}}, {},
       "javascript:parent.newPopupCommand('w','D','&tab=1&a=1','extraargs','1775000000','200','300')"},
      {"main window", {{"type", "cmd_url"}, {"target", "/x?a=1"}, {"option", "load_in_main_window"}}, {},
       "javascript:void(parent.jmain.location.href='/x?a=1')"},
      {"an absolute address", {{"type", "cmd_url"}, {"target", "https://example.com/a"}}, {},
       "javascript:var newWindow=window.open('https://example.com/a');"},
      {"an upper-case HTTPS is a page", {{"type", "cmd_url"}, {"target", "HTTPS://x"}}, {},
       "javascript:var newWindow=window.open('http://127.0.0.1:8080/en/HTTPS://x');"},
      {"logout", {{"type", "cmd_action"}, {"view", "x"}}, {},
       "javascript:parent.jmain.newViewCommand('logout','20260401T000000','true','0','true')"},
      {"an unknown kind", {{"type", "cmd_other"}}, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    caldict_delete_all(user_->args, free);
    user_->args = caldict_create_sort();
    for (auto& [n, v] : row.args) Arg(n, v);
    // A dialog row can write the time of now into this field, so it is set back for each row; the
    // logout row expects the untouched T000000.
    strcpy(user_->date, "20260401T000000");
    Element* e = Template("command", row.attrs);
    EXPECT_EQ(xml_command_handler(&doc_, e, slot_), 0);
    EXPECT_EQ(Text(e), row.want);
  }
}

// Of these dates, the ones with a full time part get it replaced by the time of now, 23:33:20, and
// a trailing Z is dropped. Dates of 0, 8 and 10 characters stay as they are, and the script must
// show the same text as the field.
TEST_F(Commands, TheDialogTimeGoesOnlyIntoADateLongEnoughForIt) {
  struct Row {
    const char* date;
    const char* after;
  } const rows[] = {
      {"20260401T000000", "20260401T233320"},
      {"20260401T235959Z", "20260401T233320"},
      {"20260401", "20260401"},
      {"2026040112", "2026040112"},
      {"", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.date);
    // Non-zero filler behind the terminator: a time written into a short date would not meet a
    // zero byte by luck, and the comparison would show the excess text.
    memset(user_->date, 'X', sizeof user_->date);
    snprintf(user_->date, sizeof user_->date, "%s", row.date);
    Element* e = Template("command", {{"type", "cmd_dialog"}, {"dialog", "d"}});
    xml_command_handler(&doc_, e, slot_);
    EXPECT_STREQ(user_->date, row.after);
    EXPECT_EQ(ScriptStrings(Text(e))[1], row.after);
  }
}

// A button without a type gets no text even when it has a target. The type sits in a script
// string, so it is encoded twice like the values in the commands: a quote becomes %2527.
TEST_F(Commands, Buttons) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> attrs;
    const char* want;
  } const rows[] = {
      {"no type", {{"target", "main"}}, ""},
      {"main", {{"type", "today"}, {"target", "main"}}, "javascript:x('today');"},
      {"hostile type", {{"type", "a');alert(1)//"}, {"target", "main"}},
       "javascript:x('a%2527%2529%253Balert%25281%2529%252F%252F');"},
      {"http", {{"type", "t"}, {"target", "http://x/y"}},
       "var newWindow = window.open( 'http://127.0.0.1:8080http://x/y' );"},
      {"a page", {{"type", "t"}, {"target", "help.html"}},
       "javascript:var newWindow=window.open('http://127.0.0.1:8080/en/help.html');"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Element* e = Template("button", row.attrs);
    EXPECT_EQ(xml_button_handler(&doc_, e, slot_), 0);
    EXPECT_EQ(Text(e), row.want);
  }
}

// An empty calid counts as none, so the data element falls back to the user's default, alice. The
// tab addresses later in the test carry the calid given last, team.
TEST_F(Commands, DataContextAndTabs) {
  Arg("calid", "");
  Element* data = Template("datactx", {});
  xml_datactx_handler(&doc_, data, slot_);
  ASSERT_EQ(Children(data, "Data").size(), 1u);
  EXPECT_EQ(Attr(Children(data, "Data")[0], "calid"), "alice");
  Arg("calid", "team");
  xml_datactx_handler(&doc_, Template("datactx", {}), slot_);
  ASSERT_EQ(array_count(holder_->context->texts), 2u);
  EXPECT_STREQ(static_cast<const char*>(array_elementat(holder_->context->texts, 0)), "team");

  View("t_event_dialog");
  // Tab numbers start at 1, so this blocks the middle one of three and leaves the first and third
  // with their addresses.
  Element* off = Template("disable", {{"view", "t_event_dialog"}, {"tab", "2"}});
  xml_disable_handler(&doc_, off, slot_);
  Element* tabs = Template("tabs", {{"count", "3"}});
  xml_tab_handler(&doc_, tabs, slot_);
  std::vector<Element*> got = Children(tabs, "tab");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(Text(got[0]),
            "javascript:loadtab(1,'http://127.0.0.1:8080/command.shtml?view=t_event_dialog:tabs&id=SESSION"
            "&crc=4000000000&tab=1&date=20260401T000000&calid=team&security=1','t_event_dialog');");
  EXPECT_EQ(Text(got[1]), "*off*");
  EXPECT_EQ(Text(got[2]).substr(0, 13), "javascript:lo");
  EXPECT_NE(Text(got[2]).find("&tab=3&"), std::string::npos);

  // The options view is loaded under its plain name, without the ":tabs" part.
  View("options");
  Element* options = Template("tabs", {{"count", "1"}});
  xml_tab_handler(&doc_, options, slot_);
  EXPECT_NE(Text(Children(options, "tab")[0]).find("?view=options&id="), std::string::npos);
  Element* none = Template("tabs", {{"count", "0"}});
  xml_tab_handler(&doc_, none, slot_);
  EXPECT_EQ(none->childCount(), 0u);
}

// Empty names between commas are kept, but nothing is made of the end after the last comma:
// "a,,b," gives three elements. A null result array means no search ran and adds nothing; an empty
// array means a search without results and adds one nomatch.
TEST_F(Commands, SearchResultsWithoutASearchAndTheChosenCalendars) {
  Arg("selected_list", "a,,b,");
  Element* cals = Template("calsearchresults", {});
  xml_calsearchresults_handler(&doc_, cals, slot_);
  EXPECT_EQ(Attr(cals, "selected_list"), "a,,b,");
  std::vector<Element*> ids = Children(cals, "calID");
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(Attr(ids[0], "calid"), "a");
  EXPECT_EQ(Attr(ids[1], "calid"), "");
  EXPECT_EQ(Attr(ids[2], "calid"), "b");
  EXPECT_TRUE(Children(cals, "nomatch").empty()) << "no calendar search ran";

  user_->calSearchResults = array_new();
  user_->subscribed = array_new();
  // A stack record whose strings are literals. The result array only points to it, so the test
  // deletes the array, not the record, before the record goes out of scope.
  CALDB_CALPROPS found = {};
  found.parent = const_cast<char*>("P");
  found.calid = const_cast<char*>("R");
  found.name = const_cast<char*>("<b>Team & Co</b>");
  Element* none = Template("calsearchresults", {});
  xml_calsearchresults_handler(&doc_, none, slot_);
  EXPECT_EQ(Children(none, "nomatch").size(), 1u);
  array_append(user_->calSearchResults, &found);
  Arg("selected_list", "P:R");
  config_.Set("service.http.renderhtml", "yes");
  Element* one = Template("calsearchresults", {});
  xml_calsearchresults_handler(&doc_, one, slot_);
  std::vector<Element*> r = Children(one, "searchresultcal");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Attr(r[0], "id"), "R");
  EXPECT_EQ(Attr(r[0], "name"), "<b>Team & Co</b>") << "text even with renderhtml: the printer escapes it";
  std::ostringstream printed;
  XMLPrinter(printed).print(r[0]);
  EXPECT_NE(printed.str().find("name=\"&lt;b&gt;Team &amp; Co&lt;/b&gt;\""), std::string::npos) << printed.str();
  EXPECT_EQ(Attr(r[0], "selected"), "1");
  EXPECT_EQ(Attr(r[0], "subscribed"), "false");
  EXPECT_NE(Attr(r[0], "viewCommand").find("/command.shtml?view=overview&calid=P%3AR&id=SESSION"),
            std::string::npos);
  array_delete(user_->calSearchResults);
  user_->calSearchResults = nullptr;
  array_delete(user_->subscribed);
  user_->subscribed = nullptr;
}

// Each item is calid, size, name and a comma, and the size tells how long the name is, which lets
// a name hold a comma: "Lab, North" is 10. A size of 7 for "Room A," takes the comma into the
// name. A size beyond the text yields what is there, so 99 gives "short", though cn_size still
// shows 99.
TEST_F(Commands, TheChosenListOfTheDirectorySearch) {
  struct Row {
    const char* list;
    std::vector<std::string> want;  // calid|cn|cn_size
  } const rows[] = {
      {"cal1,6,Room A,cal2,10,Lab, North,", {"cal1|Room A|6", "cal2|Lab, North|10"}},
      {"cal1,7,Room A,", {"cal1|Room A|7"}},
      {"cal1,6,Room A", {"cal1|Room A|6"}},
      {"nocomma", {}},
      {"cal1,99,short", {"cal1|short|99"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.list);
    Arg("selected_list", row.list);
    Element* e = Template("directory_search", {});
    EXPECT_EQ(xml_directory_search_handler(&doc_, e, slot_), 0);
    EXPECT_EQ(Attr(e, "selected_list"), row.list);
    std::vector<std::string> got;
    for (Element* c : Children(e, "calID"))
      got.push_back(Attr(c, "calid") + "|" + Attr(c, "cn") + "|" + Attr(c, "cn_size"));
    EXPECT_EQ(got, row.want);
    EXPECT_EQ(e->getAttributeNode("error"), nullptr) << "no search text, no search";
  }
}

// The page's now is 1775000000, so a task due at that second is already overdue and one due a
// second later is not. A due time of 0 means none, and the completed task is not overdue although
// its due time has passed.
TEST_F(Commands, TasksFoundAreOverdueFromTheirDueTimeOn) {
  user_->compSearchResults = array_new();
  Element* none = Template("compsearchresults", {});
  xml_compsearchresults_handler(&doc_, none, slot_);
  EXPECT_EQ(Children(none, "nomatch").size(), 1u);
  struct Row {
    const char* name;
    int32_t due;
    int32_t completed;
    bool overdue;
  } const rows[] = {
      {"due now", 1775000000, 0, true},
      {"due later", 1775000001, 0, false},
      {"no due time", 0, 0, false},
      {"completed", 1774000000, 1774500000, false},
  };
  // Sized once before any address is taken: growing the vector later could move the records and
  // leave the result array with dangling pointers.
  std::vector<CALDB_VTODO> todos(sizeof rows / sizeof rows[0]);
  for (size_t i = 0; i < todos.size(); ++i) {
    todos[i] = {};
    // Type 1 makes the handler write a Task element, the name the children are looked up by.
    todos[i].comp.type = 1;
    todos[i].due = rows[i].due;
    todos[i].completed = rows[i].completed;
    array_append(user_->compSearchResults, &todos[i]);
  }
  Element* found = Template("compsearchresults", {});
  xml_compsearchresults_handler(&doc_, found, slot_);
  std::vector<Element*> tasks = Children(found, "Task");
  ASSERT_EQ(tasks.size(), todos.size());
  for (size_t i = 0; i < todos.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(Attr(tasks[i], "overdue") == "TRUE", rows[i].overdue);
  }
  array_delete(user_->compSearchResults);
  user_->compSearchResults = nullptr;
}

}  // namespace

namespace {

// The entry is built with user <eve>, error 142 and clip number -1, and comes out as one error
// child. The count attribute stays 0 and no Event appears, so count does not include such errors.
TEST_F(Commands, OutsideTheErrorsPageTheErrorsListHoldsOnlyTheRequestsOwnErrors) {
  View("overview");
  holder_->context->displayErrors = array_new();
  display_error_entry* entry = display_error_entry_new("0", 0, "<eve>", 142, -1, 0);
  ASSERT_NE(entry, nullptr);
  array_append(holder_->context->displayErrors, entry);
  Element* list = Template("errorslist", {});
  EXPECT_EQ(xml_errorslist_handler(&doc_, list, slot_), 0);
  EXPECT_EQ(holder_->context->errorsListElement, list) << "the request keeps its errors list";
  EXPECT_EQ(Attr(list, "count"), "0");
  EXPECT_TRUE(Children(list, "Event").empty());
  std::vector<Element*> errors = Children(list, "error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(Attr(errors[0], "errorNum"), "142");
  EXPECT_EQ(Attr(errors[0], "userid"), "<eve>");
  EXPECT_EQ(Attr(errors[0], "clipNum"), "-1");
}

}  // namespace
