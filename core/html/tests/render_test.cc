#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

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
    std::filesystem::create_directory(dir_->file("html/de"));
    ovktest::WriteFile(dir_->file("html/notes.txt"), "not a language", 0644);
    std::filesystem::copy(dir_->file("html/weekview.xml"), dir_->file("html/weekview2.xml"));
    ovktest::WriteFile(dir_->file("html/weekviewbig.xml"),
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<page name=\"weekviewbig\" "
                       "title=\"Week\"><note>" + std::string(1000100, 'x') + "</note></page>\n",
                       0644);
    ASSERT_EQ(chdir(dir_->path().c_str()), 0);
    cal_html_Init(0);
  }
  static void TearDownTestSuite() {
    cal_html_Uninit();
    delete dir_;
  }

  std::string Render(const char* view, const char* language, const char* agent = nullptr) {
    CBUserStat user = {};
    strcpy(user.login, "alice");
    snprintf(user.view, sizeof user.view, "%s", view);
    user.sessionLanguage = cal_i18n_get_sessionlanguageid(language);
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
        xmlChar* t = xmlNodeGetContent(h);
        *title = reinterpret_cast<char*>(t);
        xmlFree(t);
      }
  }
  xmlFreeDoc(doc);
  return ok;
}

}  // namespace

TEST_F(Pages, EveryViewRendersAsHtmlFromItsTemplateAndStylesheet) {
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
  std::string en = Render("weekview", "en");
  ASSERT_FALSE(en.empty());
  EXPECT_EQ(Render("weekview", "de"), en);  // a directory without stylesheets
  EXPECT_EQ(Render("weekview", "fr"), en);  // no directory at all
}

TEST_F(Pages, AViewWithoutATemplateWritesNothing) {
  EXPECT_EQ(Render("nosuchview", "en"), "");
  EXPECT_EQ(Render("../html/weekview", "en"), "");
}

TEST_F(Pages, AnAbleBrowserGetsTheFilledPageWithItsStylesheetReference) {
  ovktest::TestConfig config;
  config.Set("render.xslonclient.enable", "yes");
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
      EXPECT_EQ(page.rfind("<?xml", 0), 0u) << page;
      EXPECT_NE(page.find("<?xml-stylesheet type=\"text/xsl\" href=\"en/weekview.xsl\"?>"),
                std::string::npos)
          << page;
    } else {
      EXPECT_EQ(page.rfind("<html", 0), 0u) << page;
    }
  }
  config.Set("render.xslonclient.enable", "Yes");
  EXPECT_EQ(Render("weekview", "en").rfind("<html", 0), 0u);
}

TEST_F(Pages, ABrowserPageOverItsLimitIsAnErrorPageNeverACutDocument) {
  ovktest::TestConfig config;
  config.Set("render.xslonclient.enable", "yes");
  const std::string page = Render("weekviewbig", "en");
  EXPECT_LT(page.size(), 1000u) << page.size();
  EXPECT_NE(page.find("The page is too large to be shown."), std::string::npos);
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
  EXPECT_STREQ(check_l10n_directory(slot), "en");
  _DOCDATA* en = get_xsl_xml_directory(1, slot);
  ASSERT_NE(en, nullptr);
  EXPECT_NE(getXSLDoc("common", en), nullptr);
  user.sessionLanguage = cal_i18n_get_sessionlanguageid("de");
  EXPECT_STREQ(check_l10n_directory(slot), "de");
  EXPECT_EQ(getXSLDoc("common", get_xsl_xml_directory(1, slot)), nullptr);
  cal_html_GetContext(slot)->user = nullptr;
  ReleaseCBContext(slot);
}

TEST(PageDebugFile, StaysAPlainFileInTheWorkingDirectory) {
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
    if (row.want != nullptr) {
      EXPECT_EQ(name, row.want);
    }
  }
}
