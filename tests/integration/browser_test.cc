// Pages in a real browser: headless Chromium loads web-interface pages from a real
// webfrontd on 127.0.0.1 and the DOM it built is checked.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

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
                    "<td class=\"hour\">18:00</td>"}},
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
