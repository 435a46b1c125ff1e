/*
 * Renders the shipped page templates through calhtml_callback and examines the text that comes
 * back. Depending on the view, the configuration and the user agent, that text is finished HTML,
 * XML with a stylesheet reference, a short error page or nothing. The suite prepares one working
 * directory for its tests, and Render builds a temporary user for each call, so no preferences
 * carry over between pages. IsHtmlPage and NotLogged reduce a page and its error output to what
 * the tests compare. The final test needs no directory and checks how debug file names are built.
 */
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "callang.h"
#include "internal/pageview_internal.h"
#include "ovk_testsupport.h"
#include "pageprefs.h"
#include "pageview_dom.h"
#include "prot_text.h"
#include "test_config.h"

namespace {

// A working directory with the shipped user-interface directory as "html", a language
// directory "de" without any file, and a plain file that is no language.
class Pages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ovktest::TempDir("pages");
    std::filesystem::copy(PAGEVIEW_UI_DIR, dir_->file("html"),
                          std::filesystem::copy_options::recursive);
    // This directory exists but holds no stylesheets, a different case from a language such as
    // "fr" that has no directory.
    std::filesystem::create_directory(dir_->file("html/de"));
    ovktest::WriteFile(dir_->file("html/notes.txt"), "not a language", 0644);
    // The copy gives a second view name with the same content, so its page still refers to
    // weekview.xsl.
    std::filesystem::copy(dir_->file("html/weekview.xml"), dir_->file("html/weekview2.xml"));
    // The note alone is 1000100 characters long, which takes the filled page over the limit for
    // browser pages.
    ovktest::WriteFile(dir_->file("html/weekviewbig.xml"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<page name=\"weekviewbig\" "
                       "title=\"Week\"><note>" + std::string(1000100, 'x') + "</note></page>\n",
                       0644);
    // All files are in place before the directory is changed and the library initialised.
    ASSERT_EQ(chdir(dir_->path().c_str()), 0);
    cal_html_Init(0);
  }
  static void TearDownTestSuite() {
    cal_html_Uninit();
    delete dir_;
  }

  // Renders one view, given as "name" or "name:frame", and returns the whole output. The callback
  // has to return 0 even for a view that writes nothing. A null agent stands for a request without
  // that header.
  std::string Render(const char* view, const char* language, const char* agent = nullptr) {
    CBUserStat user = {};
    strcpy(user.login, "alice");
    snprintf(user.view, sizeof user.view, "%s", view);
    user.sessionLanguage = cal_i18n_get_sessionlanguageid(language);
    // The agent is copied because the user holds it as its own string, freed below after the
    // preferences are unloaded.
    user.userAgent = agent != nullptr ? strdup(agent) : nullptr;
    protstream* out = prot_memory();
    int mode = 1;
    EXPECT_EQ(calhtml_callback(out, -1, "command", &user, &mode), 0);
    cal_UnloadUserPrefs(&user);
    free(user.userAgent);
    return ovktest::TakeMemoryText(out);
  }

  static ovktest::TempDir* dir_;
};

ovktest::TempDir* Pages::dir_ = nullptr;

// The HTML parser repairs broken markup, so true means that the root element is html, not that the
// page is valid. The title is left untouched when the head has none, so a caller's empty string
// then fails its comparison.
bool IsHtmlPage(const std::string& text, std::string* title) {
  htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), "page.html",
                                  "UTF-8", HTML_PARSE_NONET);
  if (doc == nullptr) return false;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  bool ok = root != nullptr && xmlStrcmp(root->name, BAD_CAST "html") == 0;
  for (xmlNodePtr n = root != nullptr ? root->children : nullptr; n; n = n->next) {
    if (xmlStrcmp(n->name, BAD_CAST "head") != 0) continue;
    for (xmlNodePtr h = n->children; h; h = h->next)
      if (xmlStrcmp(h->name, BAD_CAST "title") == 0) {
        // The content is a new string owned by the caller, hence the xmlFree after copying it.
        xmlChar* t = xmlNodeGetContent(h);
        *title = reinterpret_cast<char*>(t);
        xmlFree(t);
      }
  }
  xmlFreeDoc(doc);
  return ok;
}

// The lines of an error output that are not the logger's ("[date] host [pid]: ...").
std::string NotLogged(const std::string& text) {
  // Empty lines are dropped as well, so "[date] host [1]: a\n\nbad\n" leaves "bad\n". A last line
  // without a newline is still examined.
  std::string out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line[0] != '[') out += line + "\n";
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

}  // namespace

TEST_F(Pages, EveryViewRendersAsHtmlFromItsTemplateAndStylesheet) {
  // An empty view and "Refresh" both lead to the overview. Markers with "&amp;" match the escaped
  // form that links have in the output.
  struct Row {
    const char* view;
    const char* title;
    const char* marker;
  } const rows[] = {
      {"", "Overview - Calendar", "<div class=\"overview\">"},
      {"Refresh", "Overview - Calendar", "<div class=\"overview\">"},
      {"overview", "Overview - Calendar", "<div class=\"overview\">"},
      {"dayview", "Day - Calendar", "<ol class=\"day\">"},
      {"weekview", "Week - Calendar", "Wednesday"},
      {"monthview", "Month - Calendar", "grid month"},
      {"login", "Sign in - Calendar", "action=\"/login.wcap\""},
      {"new_event:main", "New event - Calendar", "name=\"summary\""},
      {"calendar_groupview", "Calendar groups - Calendar", "view=calendar_groupview:main&amp;"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.view);
    std::string page = Render(row.view, "en");
    std::string title;
    EXPECT_TRUE(IsHtmlPage(page, &title)) << page;
    EXPECT_EQ(title, row.title);
    EXPECT_NE(page.find(row.marker), std::string::npos) << page;
  }
}

TEST_F(Pages, ALanguageWithoutItsOwnPagesFallsBackToEnglish) {
  // The mini calendar's Today link and the new-event links carry the second the page was
  // rendered in.
  auto page = [this](const char* language) {
    // The group keeps the rest of the tag, so "T093015'" becomes "Tnow'" and the text up to the id
    // still takes part in the comparison.
    static const std::regex today(R"(T\d{6}('[^>]*id="minical-today"))");
    static const std::regex stamp(R"('extraargs','\d+')");
    std::string out = std::regex_replace(Render("weekview", language), today, "Tnow$1");
    return std::regex_replace(out, stamp, "'extraargs','now'");
  };
  std::string en = page("en");
  // These two checks keep the comparison meaningful: two empty pages would also be equal, and a
  // missing "Tnow" would mean that the first pattern no longer fits the page.
  ASSERT_FALSE(en.empty());
  ASSERT_NE(en.find("Tnow"), std::string::npos);
  EXPECT_EQ(page("de"), en);  // a directory without stylesheets
  EXPECT_EQ(page("fr"), en);  // no directory at all
}

// The reply dialog, whose page expands an event, needs the store: the browser tests show it.
TEST_F(Pages, EveryDialogRendersItsFramesAndEachFrameWithoutStylesheetErrors) {
  // A bare name such as "options" gives the page that holds the frames, and "options:main" gives
  // one of them.
  struct Row {
    const char* view;
    const char* title;
    std::vector<std::string> markers;
  } const rows[] = {
      {"new_cal", "New calendar - Calendar",
       {"id=\"dialog-new_cal\"", "view=new_cal:main&amp;"}},
      {"new_cal:main", "New calendar - Calendar",
       {"name=\"newCalCalID\"", "name=\"view\" value=\"formstuff\""}},
      {"new_group:main", "New calendar group - Calendar",
       {"name=\"newCalAddr\"", "value=\"addCalendars\""}},
      {"new_task:main", "New task - Calendar", {"value=\"new_task\"", "name=\"notdue\""}},
      {"recurrence:main", "Repeat - Calendar", {"name=\"BYDAY_MO\"", "name=\"COUNT\""}},
      {"invitations_list:main", "Invitations - Calendar",
       {"value=\"invitations_list\"", "No invitations."}},
      {"errors_list:main", "Scheduling errors - Calendar", {"value=\"errors_list\""}},
      {"task_list:main", "Tasks - Calendar", {"value=\"task_list\""}},
      {"search_for_cals:main", "Find calendars - Calendar",
       {"value=\"search_for_cals\"", "value=\"find\""}},
      {"search_for_components:main", "Find events and tasks - Calendar",
       {"value=\"search_for_components\""}},
      {"search_for_invite:main", "Find people - Calendar", {"value=\"search_for_invite\""}},
      {"options", "Options - Calendar",
       {"name=\"head\"", "name=\"tabs\"", "name=\"main\"", "name=\"button\""}},
      {"options:tabs", "Options - Calendar", {"id=\"tab-2\""}},
      {"options:main", "Options - Calendar", {"value=\"saveprefs\"", "name=\"uyExcludeSatSun\""}},
      {"options:button", "Options - Calendar", {"id=\"close\""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.view);
    for (const char* language : {"en", "de"}) {
      SCOPED_TRACE(language);
      // Capturing ends before the other checks, so it covers just the rendering and the tests' own
      // failure messages are not swallowed.
      testing::internal::CaptureStderr();
      std::string page = Render(row.view, language);
      EXPECT_EQ(NotLogged(testing::internal::GetCapturedStderr()), "")
          << "the stylesheet complained";
      std::string title;
      EXPECT_TRUE(IsHtmlPage(page, &title)) << page;
      // The title is the same for "de", since the English pages are used there.
      EXPECT_EQ(title, row.title);
      for (const std::string& m : row.markers)
        EXPECT_NE(page.find(m), std::string::npos) << m << "\n" << page;
    }
  }
}

TEST_F(Pages, AViewWithoutATemplateWritesNothing) {
  EXPECT_EQ(Render("nosuchview", "en"), "");
  // Seen from the html directory this path leads to an existing template, yet a view name with a
  // path in it is not followed.
  EXPECT_EQ(Render("../html/weekview", "en"), "");
}

TEST_F(Pages, AnAbleBrowserGetsTheFilledPageWithItsStylesheetReference) {
  ovktest::TestConfig config;
  config.Set("render.xslonclient.enable", "yes");
  // The last two rows show both conditions: a browser that is not accepted gets HTML for weekview,
  // and login comes as HTML although a request without an agent gets XML elsewhere.
  struct Row {
    const char* name;
    const char* view;
    const char* agent;
    bool xml;
  } const rows[] = {
      {"no user agent", "weekview", nullptr, true},
      {"named browser", "weekview2", "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0)", true},
      {"other browser", "weekview", "User-Agent: Mozilla/5.0", false},
      {"page not renderable there", "login", nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string page = Render(row.view, "en", row.agent);
    if (row.xml) {
      // rfind from position 0 can match only at the start, so this tests the prefix.
      EXPECT_EQ(page.rfind("<?xml", 0), 0u) << page;
      EXPECT_NE(page.find("<?xml-stylesheet type=\"text/xsl\" href=\"en/weekview.xsl\"?>"),
                std::string::npos)
          << page;
    } else {
      EXPECT_EQ(page.rfind("<html", 0), 0u) << page;
    }
  }
  // The setting is case-sensitive: "Yes" does not switch it on.
  config.Set("render.xslonclient.enable", "Yes");
  EXPECT_EQ(Render("weekview", "en").rfind("<html", 0), 0u);
}

TEST_F(Pages, ABrowserPageOverItsLimitIsAnErrorPageNeverACutDocument) {
  ovktest::TestConfig config;
  config.Set("render.xslonclient.enable", "yes");
  const std::string page = Render("weekviewbig", "en");
  // The template holds over a million characters, so a page below 1000 bytes cannot be a shortened
  // copy that still carries the note.
  EXPECT_LT(page.size(), 1000u) << page.size();
  EXPECT_NE(page.find("The page is too large to be shown."), std::string::npos);
  // Without the recovery option the parser returns null for a document that breaks off, so a
  // non-null result shows that the page is complete.
  xmlDocPtr doc = xmlReadMemory(page.data(), static_cast<int>(page.size()), "page.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  EXPECT_NE(doc, nullptr) << "a well-formed document";
  if (doc != nullptr) xmlFreeDoc(doc);
}

TEST_F(Pages, LanguageLookup) {
  int slot = GetFreeCBContext();
  CBUserStat user = {};
  strcpy(user.login, "alice");
  cal_html_GetContext(slot)->user = &user;
  user.sessionLanguage = cal_i18n_get_sessionlanguageid("fr");
  // "fr" has no directory and resolves to "en", whose stylesheets can be fetched by name.
  EXPECT_STREQ(check_l10n_directory(slot), "en");
  _DOCDATA* en = get_xsl_xml_directory(1, slot);
  ASSERT_NE(en, nullptr);
  EXPECT_NE(getXSLDoc("common", en), nullptr);
  user.sessionLanguage = cal_i18n_get_sessionlanguageid("de");
  EXPECT_STREQ(check_l10n_directory(slot), "de");
  // "de" resolves to itself because its directory exists, but the lookup there finds no
  // stylesheet. The fallback to English is therefore not made by getXSLDoc.
  EXPECT_EQ(getXSLDoc("common", get_xsl_xml_directory(1, slot)), nullptr);
  // The user lives on this stack, so it is detached before the slot is given back.
  cal_html_GetContext(slot)->user = nullptr;
  ReleaseCBContext(slot);
}

TEST(PageDebugFile, StaysAPlainFileInTheWorkingDirectory) {
  // The login and both view names are joined with '_'. A slash, a backslash or ".." in a part
  // refuses the whole name instead of being replaced.
  struct Row {
    const char* name;
    const char* login;
    const char* view;
    const char* user_view;
    const char* want;  // nullptr: refused
  } const rows[] = {
      {"plain", "alice", "main", "weekview", "_ovkDebug-alice_main_weekview.xml"},
      {"parent in the view", "alice", "main", "../x", nullptr},
      {"directory in the view", "alice", "a/b", "", nullptr},
      {"dots in the login", "..", "main", "", nullptr},
      {"backslash", "alice", "main", "a\\b", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string name;
    bool ok = pageview::DebugFileName(row.login, row.view, row.user_view, &name);
    EXPECT_EQ(ok, row.want != nullptr);
    // The name is compared just for accepted rows; after a refusal its content is not relied on.
    if (row.want != nullptr) {
      EXPECT_EQ(name, row.want);
    }
  }
}
