// Commands and tabs switched off for a whole installation by the "disable" elements of the
// domain's interface document, over a real webfrontd, store and slapd: the pages of every
// user show them as off, and the rest stays as it was.
#include <string.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "calacl.h"
#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using webtest::Reply;

void FillStore(const std::string& instance) {
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  for (const char* who : {"alice", "bob"}) {
    CALDB_CALPROPS* c = nullptr;
    ASSERT_EQ(0, caldb_NewCalProps(nullptr, who, &c));
    c->primaryowner = strdup(who);
    ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
    caldb_FreeCalProps(&c);
  }
  // New events are made elsewhere, and there is no import tab; a tab without a view
  // names nothing, and "enable" changes nothing.
  ovktest::WriteFile(instance + "/html/domain_ui.xml",
                     "<prefs><disable view=\"new_event\"/><disable view=\"options\" tab=\"2\"/>"
                     "<disable tab=\"1\"/><enable view=\"weekview\"/></prefs>\n",
                     0644);
}

// The attribute of the first element of that name whose id is id; "<none>" without one.
std::string AttrOfId(const std::string& page, const char* element, const char* id,
                     const char* name) {
  std::regex tag(std::string("<") + element + "\\b[^>]*\\bid=\"" + id + "\"[^>]*>");
  std::smatch m;
  if (!std::regex_search(page, m, tag)) return "<none>";
  const std::string t = m[0];
  std::smatch v;
  if (!std::regex_search(t, v, std::regex(std::string("\\b") + name + "=\"([^\"]*)\"")))
    return "<none>";
  return v[1];
}

class BlockedCommands : public wcaptest::Suite<BlockedCommands> {
 protected:
  static void SetUpTestSuite() {
    wcaptest::Options opt;
    opt.name = "blocked";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 4;
    StartServer("local.hostname = \"127.0.0.1\"\nui.config.file = \"domain_ui\"\n", opt,
                FillStore);
  }
  static std::string Page(const std::string& user, const std::string& query) {
    const std::string id = server_->SessionId(user, user + "pw");
    EXPECT_EQ(id.size(), 32u) << server_->Log();
    Reply r = server_->Get("/command.shtml?id=" + id + "&" + query, "User-Agent: Mozilla/5.0\r\n");
    EXPECT_EQ(r.status, 200) << r.head;
    return r.body;
  }
};

}  // namespace

TEST_F(BlockedCommands, TheDomainsDisabledCommandAndTabAreOffOnEveryUsersPages) {
  for (const char* user : {"alice", "bob"}) {
    SCOPED_TRACE(user);
    const std::string week = Page(user, "view=weekview&date=20270510T000000");
    EXPECT_EQ(AttrOfId(week, "a", "newevent", "data-command"), "*off*") << week;
    EXPECT_NE(AttrOfId(week, "a", "next", "data-command").find("newViewCommand"),
              std::string::npos)
        << "the other commands stay";

    const std::string options = Page(user, "view=options:tabs&tab=1");
    EXPECT_NE(AttrOfId(options, "a", "tab-1", "data-command").find("loadtab(1,"), std::string::npos)
        << options;
    EXPECT_EQ(AttrOfId(options, "a", "tab-2", "data-command"), "*off*") << options;
  }
}
