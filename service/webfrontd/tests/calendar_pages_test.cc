// The calendar element and the calendar group element of the web interface over a real
// webfrontd, store and slapd: alice's groups and subscriptions come from her directory
// entry, the calendars from the store; libxml2's HTML parser reads the pages.
#include <libxml/HTMLparser.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "calacl.h"
#include "caldb.h"
#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using webtest::Reply;

constexpr const char* kHostileName = "<script>alert(1)</script>";
constexpr const char* kHostileUrl = "javascript:alert(1)";

void WriteCalendar(const char* calid, const char* name, const char* description,
                   const char* ace_text) {
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_NewCalProps(nullptr, calid, &c));
  c->primaryowner = strdup(calid);
  c->name = strdup(name);
  if (description != nullptr) c->description = strdup(description);
  if (ace_text != nullptr) {
    CALDB_ACE* ace = nullptr;
    ASSERT_EQ(0, acl_create_ace(ace_text, &ace));
    if (c->acl == nullptr) c->acl = array_new();
    array_append(c->acl, ace);
  }
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, c, 0));
  caldb_FreeCalProps(&c);
}

// Alice's own calendar; bob's, whose free/busy alone everybody sees; one that anybody
// may read with a name and description that are markup and a script address.
void FillStore(const std::string& instance) {
  wcaptest::Store store(instance);
  ASSERT_TRUE(store.ok());
  WriteCalendar("alice", "Alice Archer", "Mine", nullptr);
  WriteCalendar("bob", "Bob Baker", nullptr, "@^a^sf^g");
  WriteCalendar("hostile", kHostileName, kHostileUrl, "@^a^r^g");
  // The domain's own interface document: a default zone for its users.
  ovktest::WriteFile(instance + "/html/domain_ui.xml",
                     "<prefs><userpref name=\"ovkTimeZone\" default_value=\"Asia/Tokyo\"/>"
                     "</prefs>\n",
                     0644);
}

// The elements of an HTML page, by class, with their text and attributes.
struct Node {
  std::string name, text;
  std::map<std::string, std::string> attrs;
};

struct Page {
  bool html = false;
  std::vector<Node> nodes;
  std::vector<Node> Class(const std::string& cls) const {
    std::vector<Node> out;
    for (const Node& n : nodes)
      if (n.attrs.count("class") && n.attrs.at("class") == cls) out.push_back(n);
    return out;
  }
  size_t Count(const std::string& element) const {
    size_t n = 0;
    for (const Node& node : nodes) n += node.name == element;
    return n;
  }
};

void Collect(xmlNodePtr n, Page* page) {
  for (; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    Node node;
    node.name = reinterpret_cast<const char*>(n->name);
    xmlChar* t = xmlNodeGetContent(n);
    node.text = t != nullptr ? reinterpret_cast<char*>(t) : "";
    xmlFree(t);
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next) {
      xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
      node.attrs[reinterpret_cast<const char*>(a->name)] = v != nullptr ? reinterpret_cast<char*>(v)
                                                                        : "";
      xmlFree(v);
    }
    page->nodes.push_back(node);
    Collect(n->children, page);
  }
}

Page Parse(const std::string& text) {
  Page page;
  htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), "page.html", "UTF-8",
                                  HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
  if (doc == nullptr) return page;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  page.html = root != nullptr && xmlStrcmp(root->name, BAD_CAST "html") == 0;
  Collect(root, &page);
  xmlFreeDoc(doc);
  return page;
}

class CalendarPagesTest : public wcaptest::Suite<CalendarPagesTest> {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    ASSERT_TRUE(slapd_->ok()) << slapd_->error();
    ASSERT_EQ(0, slapd_->Modify(
                     "dn: uid=alice,ou=People,o=orvalen\nchangetype: modify\n"
                     "add: ovkSubscribed\novkSubscribed: bob$Bob\novkSubscribed: hostile$H\n-\n"
                     "add: ovkFreeBusy\novkFreeBusy: bob\n-\n"
                     "add: ovkTimezone\novkTimezone: Europe/Berlin\n-\n"
                     "add: ovkSet\n"
                     "ovkSet: name=Team$calendar=hostile;bob;alice;nosuch$tzmode=default$tz=$"
                     "mergeInDayView=true$description=\n"
                     "ovkSet: name=<b>Q'\"$calendar=alice$tzmode=default$tz=$"
                     "mergeInDayView=false$description=\n"));
    wcaptest::Options opt;
    opt.name = "calpages";
    opt.ui_dir = OVK_UI_DIR;
    opt.debug_log = false;
    opt.processes = 1;
    opt.threads = 8;
    StartServer("local.hostname = \"127.0.0.1\"\nui.config.file = \"domain_ui\"\n", opt,
                FillStore);
    id_ = server_->SessionId("alice", "alicepw");
    ASSERT_FALSE(id_.empty()) << server_->Log();
  }

  static Page Get(const std::string& query) {
    Reply r = server_->Get("/command.shtml?id=" + id_ + "&" + query, "User-Agent: Mozilla/5.0\r\n");
    EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 200 OK") << r.head;
    Page page = Parse(r.body);
    EXPECT_TRUE(page.html) << r.body;
    return page;
  }

  static inline std::string id_;
};

std::map<std::string, Node> RowsById(const Page& page) {
  std::map<std::string, Node> rows;
  for (const Node& n : page.Class("calendar")) rows[n.attrs.at("id")] = n;
  return rows;
}

}  // namespace

TEST_F(CalendarPagesTest, AGroupShowsItsCalendarsInIdOrderWithTheUsersRights) {
  Page page = Get("view=calendars:main&group=Team&date=20260105T130000Z");
  std::vector<Node> groups = page.Class("group");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].text, "Team");
  std::vector<Node> errors = page.Class("error");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].text, "CALENDAR_DOES_NOT_EXIST_ERROR") << "the calendar nosuch";

  ASSERT_EQ(page.Class("groupview").size(), 1u);
  EXPECT_EQ(page.Class("groupview")[0].attrs["href"],
            "javascript:parent.jmain.newViewGroupCommand('groupview','20260105T130000Z','true',"
            "'Team')");
  ASSERT_EQ(page.Class("groupedit").size(), 1u);
  std::string group_edit = page.Class("groupedit")[0].attrs["href"];
  EXPECT_EQ(group_edit.rfind("http://127.0.0.1:" + std::to_string(server_->port()) +
                                 "/command.shtml?view=new_group&id=" + id_ + "&crc=",
                             0),
            0u)
      << group_edit;
  EXPECT_NE(group_edit.find("&date=20260105T130000Z&group_index=0&tab=1&prevView=calendars"
                            "&group=Team&security=1"),
            std::string::npos)
      << group_edit;

  std::vector<Node> rows = page.Class("calendar");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].attrs["id"], "cal-alice");
  EXPECT_EQ(rows[1].attrs["id"], "cal-bob");
  EXPECT_EQ(rows[2].attrs["id"], "cal-hostile");

  std::string base = "http://127.0.0.1:" + std::to_string(server_->port()) + "/command.shtml?";
  std::vector<Node> edits = page.Class("edit");
  std::vector<Node> views = page.Class("view");
  // alice: read and edit; bob: free/busy only, so a view and no edit; hostile: both.
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0].attrs["href"].find(base + "view=calendar_properties&id=" + id_), 0u);
  EXPECT_NE(edits[0].attrs["href"].find("&newCalCalID=alice&tzid=&e_ACL="), std::string::npos)
      << edits[0].attrs["href"];
  EXPECT_NE(edits[0].attrs["href"].find("&date=20260105T130000Z"), std::string::npos);
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[1].attrs["href"],
            "javascript:parent.jmain.newViewCommand('overview','20260105T130000Z','true','calid',"
            "'bob')");
  std::vector<Node> cal_errors;
  for (const Node& n : page.nodes)
    if (n.name == "span" && n.attrs.count("class") && n.attrs.at("class") == "error")
      cal_errors.push_back(n);
  ASSERT_EQ(cal_errors.size(), 1u);
  EXPECT_EQ(cal_errors[0].text, "READ_PERMISSIONS_ERROR");
}

TEST_F(CalendarPagesTest, HostileNamesAndAddressesShowAsText) {
  Page page = Get("view=calendars:main&group=Team");
  std::map<std::string, Node> rows = RowsById(page);
  ASSERT_EQ(rows.count("cal-hostile"), 1u);
  std::vector<Node> names = page.Class("name");
  std::vector<Node> descriptions = page.Class("description");
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2].text, kHostileName);
  EXPECT_EQ(descriptions[2].text, kHostileUrl);
  EXPECT_EQ(page.Count("script"), 0u);
  for (const Node& n : page.nodes) {
    if (n.attrs.count("href")) {
      EXPECT_NE(n.attrs.at("href"), kHostileUrl);
    }
  }

  // A group name with markup and quotes, and a date that tries to end the script call.
  Page quoted = Get("view=calendars:main&group=%3Cb%3EQ'%22&date=x')%3Balert(1)%2F%2F");
  std::vector<Node> groups = quoted.Class("group");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].text, "<b>Q'\"");
  EXPECT_EQ(quoted.Count("b"), 0u);
  ASSERT_EQ(quoted.Class("groupview").size(), 1u);
  EXPECT_TRUE(std::regex_match(quoted.Class("groupview")[0].attrs["href"],
                               std::regex("javascript:parent\\.jmain\\.newViewGroupCommand\\("
                                          "'dayview','[A-Za-z0-9%]*','true','%253Cb%253EQ%2527%2522'\\)")))
      << quoted.Class("groupview")[0].attrs["href"];
  std::vector<Node> views = quoted.Class("view");
  ASSERT_EQ(views.size(), 1u);
  // Every argument stays inside its quotes, also once the browser decodes the address,
  // and the script gets each value URL-encoded.
  EXPECT_TRUE(std::regex_match(views[0].attrs["href"],
                               std::regex("javascript:parent\\.jmain\\.newViewCommand\\('overview',"
                                          "'[A-Za-z0-9%]*alert%25281%2529%252F%252F','true','calid','alice'\\)")))
      << views[0].attrs["href"];
}

TEST_F(CalendarPagesTest, TheAllGroupListsTheSubscribedCalendars) {
  Page editor = Get("view=calendars:main");
  std::vector<Node> groups = editor.Class("group");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].text, "All");
  std::map<std::string, Node> rows = RowsById(editor);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows.count("cal-bob"), 1u);
  Page unknown = Get("view=calendars:main&group=nosuch");
  EXPECT_EQ(unknown.Class("group")[0].text, "All");
}

TEST_F(CalendarPagesTest, TheTopPageAddressesItsFramesWithALocalDate) {
  Page page = Get("view=calendars&date=20260105T130000Z&calid=alice%3Bbob&group=a%20b"
                  "&user=alice&password=alicepw&payload=x");
  std::vector<Node> frames = page.Class("frame");
  ASSERT_EQ(frames.size(), 1u);
  std::string src = frames[0].attrs["src"];
  EXPECT_EQ(src.rfind("http://127.0.0.1:" + std::to_string(server_->port()) +
                          "/command.shtml?view=calendars:main&id=" + id_ + "&crc=",
                      0),
            0u)
      << src;
  EXPECT_NE(src.find("&date=20260105T140000&prevView=calendars"), std::string::npos) << src;
  EXPECT_NE(src.find("&calid=alice%3Bbob"), std::string::npos) << src;
  EXPECT_NE(src.find("&group=a+b"), std::string::npos) << src;
  EXPECT_EQ(src.find("password"), std::string::npos) << src;
  EXPECT_EQ(src.find("user="), std::string::npos) << src;
  EXPECT_EQ(src.find("payload"), std::string::npos) << src;
  EXPECT_EQ(src.substr(src.size() - 11), "&security=1");
  // Given once: a second view would make the frame load the frame page again.
  for (const char* once : {"view=", "&date=", "&prevView=", "&id=", "&crc="})
    EXPECT_EQ(src.find(once, src.find(once) + 1), std::string::npos) << once << "\n" << src;
}

TEST_F(CalendarPagesTest, ChromiumShowsTheHostileCalendarNameAsText) {
  ovktest::TempDir profile("chromium");
  std::string dom;
  std::string url = "http://127.0.0.1:" + std::to_string(server_->port()) +
                    "/command.shtml?view=calendars:main&group=Team&id=" + id_;
  ASSERT_EQ(ovktest::RunShell("chromium --headless --no-sandbox --disable-gpu --no-first-run "
                              "--user-data-dir=" + profile.path() + " --dump-dom '" + url +
                                  "' 2>/dev/null",
                              &dom),
            0);
  EXPECT_NE(dom.find("<td class=\"name\">&lt;script&gt;alert(1)&lt;/script&gt;</td>"),
            std::string::npos)
      << dom;
  EXPECT_NE(dom.find("<td class=\"description\">javascript:alert(1)</td>"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<tr class=\"calendar\" id=\"cal-bob\">"), std::string::npos) << dom;
}

TEST_F(CalendarPagesTest, TheDomainsInterfaceDocumentAppliesToEveryRequest) {
  std::string bob = server_->SessionId("bob", "bobpw");
  ASSERT_FALSE(bob.empty()) << server_->Log();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Reply r = server_->Get("/command.shtml?view=calendars&date=20260105T130000Z&id=" + bob,
                           "User-Agent: Mozilla/5.0\r\n");
    std::vector<Node> frames = Parse(r.body).Class("frame");
    ASSERT_EQ(frames.size(), 1u) << r.body;
    EXPECT_NE(frames[0].attrs["src"].find("&date=20260105T220000&"), std::string::npos)
        << "bob has no zone of his own: the domain's, Tokyo\n" << frames[0].attrs["src"];
  }
}

// Each view names the calendar it shows: the one asked for, else the person's own.
TEST_F(CalendarPagesTest, EveryViewNamesTheCalendarItShows) {
  struct Row {
    const char* name;
    const char* calid;  // the request's "calid", or none
    const char* shown;
  } const rows[] = {
      {"the person's own", nullptr, "alice"},
      {"an empty calid", "", "alice"},
      {"a subscribed calendar", "bob", "bob"},
  };
  for (const char* view : {"dayview", "weekview", "monthview", "overview"})
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(view) + ": " + row.name);
      std::string query = std::string("view=") + view + "&date=20260105T000000";
      if (row.calid != nullptr) query += std::string("&calid=") + row.calid;
      std::vector<Node> named = Get(query).Class("calendar-shown");
      ASSERT_EQ(named.size(), 1u);
      EXPECT_EQ(named[0].text, row.shown);
    }
}
