// Web-interface pages over a real webfrontd on 127.0.0.1: a temporary instance with the
// store, a private slapd and the shipped user-interface directory; a WCAP login gives
// the session whose pages "/command.shtml" renders. libxml2's HTML parser reads them.
#include <libxml/HTMLparser.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"

namespace {

using namespace std::chrono_literals;
using webtest::Client;
using webtest::Reply;

// The daemon in a temporary instance laid out like the installed one.
class Server {
 public:
  Server(const ovktest::Slapd& slapd, const std::string& extra_conf)
      : dir_("pages"), port_(ovktest::FreeLoopbackPort()) {
    for (const char* d : {"config", "plugins", "db", "logs", "lock", "counter"})
      mkdir(dir_.file(d).c_str(), 0755);
    std::filesystem::copy_file(OVK_WEBFRONTD, dir_.file("webfrontd"));
    chmod(dir_.file("webfrontd").c_str(), 0755);
    std::filesystem::copy_file(OVK_ZRLEDGER, dir_.file("plugins/zrledger.so"));
    std::filesystem::copy(OVK_UI_DIR, dir_.file("html"), std::filesystem::copy_options::recursive);
    std::string conf =
        "local.instancedir = \"" + dir_.path() + "\"\n" +
        "local.instance.lockdir.path = \"" + dir_.file("lock") + "\"\n" +
        "local.instance.counter.path = \"" + dir_.file("counter") + "\"\n" +
        "local.plugindir.path = \"" + dir_.file("plugins") + "\"\n" +
        "local.hostname = \"127.0.0.1\"\n" +
        "logfile.logdir = \"" + dir_.file("logs") + "\"\n" +
        "service.http.port = \"" + std::to_string(port_) + "\"\n"
        "service.http.listenaddr = \"127.0.0.1\"\n"
        "service.http.numprocesses = \"1\"\n"
        "service.http.maxthreads = \"8\"\n"
        "service.http.ipsecurity = \"no\"\n"
        "caldb.berkeleydb.homedir.path = \"" + dir_.file("db") + "\"\n"
        "caldb.serveralarms = \"no\"\n"
        "local.ugldaphost = \"127.0.0.1\"\n"
        "local.ugldapport = \"" + std::to_string(slapd.port()) + "\"\n"
        "local.ugldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.ugldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.ugldapbindcred = \"" + slapd.root_pw() + "\"\n"
        "local.enduseradmindn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.enduseradmincred = \"" + slapd.root_pw() + "\"\n"
        "local.authldaphost = \"127.0.0.1\"\n"
        "local.authldapport = \"" + std::to_string(slapd.port()) + "\"\n"
        "local.authldapbasedn = \"ou=People,o=orvalen\"\n"
        "local.authldapbinddn = \"" + ovktest::Slapd::kRootDn + "\"\n"
        "local.authldapbindcred = \"" + slapd.root_pw() + "\"\n"
        "service.ldapretryinterval = \"1\"\n"
        "service.ldapmaxretryinterval = \"0\"\n" + extra_conf;
    ovktest::WriteFile(dir_.file("config/ovk.conf"), conf, 0644);
  }

  void Start() {
    if (geteuid() == 0) {
      uid_t uid = 0;
      gid_t gid = 0;
      ASSERT_TRUE(ovktest::ServiceUser(&uid, &gid));
      ovktest::RunShell("chown -R " + std::to_string(uid) + ":" + std::to_string(gid) + " " +
                        dir_.path());
    }
    ovktest::Child::Options o;
    o.cwd = dir_.path();
    o.stderr_path = dir_.file("stderr");
    child_ = std::make_unique<ovktest::Child>(std::vector<std::string>{"./webfrontd"}, o);
    ASSERT_TRUE(ovktest::WaitUntil(
        [&] {
          std::string p = ovktest::ReadFile(dir_.file("config/pidfile.http"));
          return p.find("ready") != std::string::npos && p.find("child_process") != std::string::npos;
        },
        60s))
        << Log();
  }

  void Stop() {
    if (!child_) return;
    child_->Signal(SIGTERM);
    child_->Wait(40s);
    child_.reset();
  }

  Reply Get(const std::string& target, const std::string& extra = "") {
    Client c(port_);
    return c.Get(target, extra);
  }
  std::string Log() const {
    return ovktest::ReadFile(dir_.file("stderr")) + ovktest::ReadFile(dir_.file("logs/server.log"));
  }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  ovktest::TempDir dir_;
  int port_;
  std::unique_ptr<ovktest::Child> child_;
};

std::string Header(const Reply& r, const std::string& name) {
  std::regex re("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase);
  std::smatch m;
  return std::regex_search(r.head, m, re) ? m[1].str() : "<none>";
}

// The title of an HTML page; "<not html>" when libxml2's HTML parser finds no html root.
std::string HtmlTitle(const std::string& text) {
  htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), "page.html",
                                  "UTF-8", HTML_PARSE_NONET | HTML_PARSE_NOERROR);
  if (doc == nullptr) return "<not html>";
  std::string title = "<not html>";
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root != nullptr && xmlStrcmp(root->name, BAD_CAST "html") == 0) {
    title = "<no title>";
    for (xmlNodePtr n = root->children; n; n = n->next)
      for (xmlNodePtr h = n->children; xmlStrcmp(n->name, BAD_CAST "head") == 0 && h; h = h->next)
        if (xmlStrcmp(h->name, BAD_CAST "title") == 0) {
          xmlChar* t = xmlNodeGetContent(h);
          title = reinterpret_cast<char*>(t);
          xmlFree(t);
        }
  }
  xmlFreeDoc(doc);
  return title;
}

std::string SessionId(Server& server) {
  Reply r = server.Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml");
  std::smatch m;
  std::regex re("<X-QDMB-WCAP-SESSION-ID>([^<]*)</X-QDMB-WCAP-SESSION-ID>");
  return std::regex_search(r.body, m, re) ? m[1].str() : "";
}

class PagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
  }
  static void TearDownTestSuite() {
    delete slapd_;
    slapd_ = nullptr;
  }
  static ovktest::Slapd* slapd_;
};

ovktest::Slapd* PagesTest::slapd_ = nullptr;

}  // namespace

TEST_F(PagesTest, ALoggedInUserGetsEachViewRenderedAsHtml) {
  Server server(*slapd_, "");
  server.Start();
  std::string id = SessionId(server);
  ASSERT_FALSE(id.empty()) << server.Log();
  struct Row {
    const char* view;
    const char* title;
  } const rows[] = {
      {"overview", "Overview - Calendar"},
      {"dayview", "Day - Calendar"},
      {"weekview", "Week - Calendar"},
      {"monthview", "Month - Calendar"},
      {"new_event:main", "New event - Calendar"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.view);
    Reply r = server.Get(std::string("/command.shtml?view=") + row.view + "&id=" + id,
                         "User-Agent: Mozilla/5.0\r\n");
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 200 OK") << r.head;
    EXPECT_EQ(Header(r, "Content-type"), "text/html; charset=UTF-8");
    EXPECT_EQ(Header(r, "Content-length"), std::to_string(r.body.size()));
    EXPECT_EQ(HtmlTitle(r.body), row.title) << r.body;
  }
  // The WCAP paths answer as before.
  Reply ping = server.Get("/ping.wcap");
  EXPECT_EQ(ping.head.substr(0, ping.head.find("\r\n")), "HTTP/1.1 200 OK");
  server.Stop();
}

TEST_F(PagesTest, AnAbleBrowserGetsXmlWithItsStylesheetReference) {
  Server server(*slapd_, "render.xslonclient.enable = \"yes\"\n");
  server.Start();
  std::string id = SessionId(server);
  ASSERT_FALSE(id.empty()) << server.Log();
  Reply xml = server.Get("/command.shtml?view=weekview&id=" + id);
  EXPECT_EQ(xml.body.rfind("<?xml", 0), 0u) << xml.body;
  EXPECT_NE(xml.body.find("<?xml-stylesheet type=\"text/xsl\" href=\"en/weekview.xsl\"?>"),
            std::string::npos)
      << xml.body;
  Reply html = server.Get("/command.shtml?view=weekview&id=" + id, "User-Agent: Mozilla/5.0\r\n");
  EXPECT_EQ(HtmlTitle(html.body), "Week - Calendar") << html.body;
  server.Stop();
}

TEST_F(PagesTest, ATemplateThatDoesNotParseIsRefusedAtStartUpWithItsFileNamed) {
  Server server(*slapd_, "");
  ovktest::WriteFile(server.file("html/broken.xml"), "<page>\n<day></page>\n", 0644);
  server.Start();
  EXPECT_NE(server.Log().find("Parsing file ./html/broken.xml: mismatched tag at line 2\n"),
            std::string::npos)
      << server.Log();
  std::string id = SessionId(server);
  ASSERT_FALSE(id.empty());
  Reply r = server.Get("/command.shtml?view=broken&id=" + id, "User-Agent: Mozilla/5.0\r\n");
  EXPECT_EQ(r.body, "");
  Reply week = server.Get("/command.shtml?view=weekview&id=" + id, "User-Agent: Mozilla/5.0\r\n");
  EXPECT_EQ(HtmlTitle(week.body), "Week - Calendar");
  server.Stop();
}
