// Form commands of the web interface against a real webfrontd on 127.0.0.1 with its
// store and a private slapd: the reply script and the user's entry after the form.
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

class WebForms : public ::testing::Test {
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
  // A form of alice's new session, posted as the browser posts it.
  static webtest::Reply Form(const std::string& query) {
    const std::string id = server_->SessionId("alice", "alicepw");
    EXPECT_EQ(id.size(), 32u) << server_->Log();
    return server_->Post("/command.shtml", "view=formstuff&id=" + id + "&formtoken=" +
                                               server_->FormToken(id) + "&" + query);
  }
  static void Replace(const char* attribute, const std::vector<std::string>& values) {
    std::string ldif = "dn: uid=alice,ou=People,o=orvalen\nchangetype: modify\nreplace: " +
                       std::string(attribute) + "\n";
    for (const std::string& v : values) ldif += std::string(attribute) + ": " + v + "\n";
    ASSERT_EQ(0, slapd_->Modify(ldif));
  }
  static std::string Entry(const char* attribute) {
    return slapd_->Search("o=orvalen", "(uid=alice)", "sub", attribute);
  }
  static ovktest::Slapd* slapd_;
  static ovktest::PageServer* server_;
};

ovktest::Slapd* WebForms::slapd_ = nullptr;
ovktest::PageServer* WebForms::server_ = nullptr;

}  // namespace

TEST_F(WebForms, ALogoutWithAHostileUrlGoesToTheServer) {
  const std::string base = "http://127.0.0.1:" + std::to_string(server_->port());
  struct Row {
    const char* name;
    const char* url;  // URL-encoded
    std::string target;
  } const rows[] = {
      {"a path of this server", "%2Flogin.html", "/login.html"},
      {"another server", "http%3A%2F%2Fevil.example%2F", base},
      {"a scheme-relative address", "%2F%2Fevil.example", base},
      {"a script", "javascript%3Aalert(1)", base},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = server_->SessionId("alice", "alicepw");
    ASSERT_EQ(id.size(), 32u) << server_->Log();
    webtest::Reply r =
        server_->Get("/command.shtml?view=logout&id=" + id + "&url=" + std::string(row.url));
    EXPECT_NE(r.body.find("window.location.href=\"" + row.target + "\";"), std::string::npos)
        << r.body;
    EXPECT_EQ(r.body.find("evil.example"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("javascript:"), std::string::npos) << r.body;
  }
}

TEST_F(WebForms, DeletingAGroupFromTheGroupListRemovesItsStoredValue) {
  Replace("ovkSet", {"name=Team$calendar=alice;bob$tzmode=default$tz=$mergeInDayView=true"
                     "$description=",
                     "name=Teamwork$calendar=alice$tzmode=default$tz=$mergeInDayView=true"
                     "$description="});
  webtest::Reply r = Form("myaction=delete_calendar_group&remove_group_Team=on");
  EXPECT_NE(r.body.find("parent.jmain.location.href=\""), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("view=calendar_groupview"), std::string::npos) << r.body;
  const std::string entry = Entry("ovkSet");
  EXPECT_EQ(entry.find("name=Team$"), std::string::npos) << entry;
  EXPECT_NE(entry.find("name=Teamwork$"), std::string::npos) << entry;
}

namespace {

// The fields of the page's form inputs (name to value, as the browser would send them;
// the visible ones last) and the texts of its member items.
struct GroupForm {
  std::vector<std::pair<std::string, std::string>> hidden, shown;
  std::vector<std::string> members;
};

std::string AttrOf(const std::string& tag, const char* name) {
  std::smatch m;
  if (!std::regex_search(tag, m, std::regex(std::string(" ") + name + "=\"([^\"]*)\"")))
    return "<none>";
  return m[1];
}

GroupForm ReadGroupForm(const std::string& page) {
  GroupForm f;
  const size_t from = page.find("<form class=\"dialog\" id=\"new_group\"");
  const std::string form = page.substr(from, page.find("</form>", from) - from);
  std::regex tags("<(input|li)([^>]*)>([^<]*)");
  for (auto it = std::sregex_iterator(form.begin(), form.end(), tags); it != std::sregex_iterator();
       ++it) {
    const std::string tag = (*it)[2];
    if ((*it)[1] == "li") {
      f.members.push_back((*it)[3]);
    } else if (AttrOf(tag, "type") == "hidden") {
      f.hidden.emplace_back(AttrOf(tag, "name"), AttrOf(tag, "value"));
    } else {
      f.shown.emplace_back(AttrOf(tag, "name"), AttrOf(tag, "value"));
    }
  }
  return f;
}

}  // namespace

// The edit link of a group opens the group dialog with the group in it; saving it under
// a new name replaces the stored group.
TEST_F(WebForms, AGroupOpenedFromItsEditLinkShowsItsMembersAndIsSavedUnderANewName) {
  Replace("ovkSet", {"name=Team$calendar=alice;bob$tzmode=default$tz=$mergeInDayView=true"
                     "$description=Weekly planning"});
  const std::string id = server_->SessionId("alice", "alicepw");
  ASSERT_EQ(id.size(), 32u) << server_->Log();
  webtest::Reply page =
      server_->Get("/command.shtml?view=new_group:main&id=" + id + "&group_index=0&tab=1");
  ASSERT_EQ(200, page.status);
  GroupForm f = ReadGroupForm(page.body);
  using Fields = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(f.shown, (Fields{{"displayName", "Team"}, {"description", "Weekly planning"},
                             {"newCalAddr", "<none>"}}))
      << page.body;
  EXPECT_EQ(f.members, (std::vector<std::string>{"Alice Archer (alice)", "bob"}))
      << "each member by its calendar's name";
  std::string fields = "myaction=store";
  bool is_new = false;
  for (const auto& [name, value] : f.hidden) {
    is_new = is_new || name == "e_isNew";
    if (name != "id" && name != "formtoken" && name != "view")
      fields += "&" + name + "=" + wcaptest::Enc(value);
  }
  EXPECT_FALSE(is_new) << "an existing group";

  // Saved as the browser sends the form: its hidden fields, the new name, Save.
  fields += "&displayName=Crew&description=Weekly";
  webtest::Reply saved = server_->Post(
      "/command.shtml", "view=formstuff&id=" + id + "&formtoken=" + server_->FormToken(id) + "&" + fields);
  ASSERT_EQ(200, saved.status) << saved.body;
  const std::string entry = Entry("ovkSet");
  EXPECT_NE(entry.find("name=Crew$calendar=alice;bob$"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("name=Team$"), std::string::npos) << entry;
}
