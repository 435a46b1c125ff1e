// Web-interface pages over a real webfrontd on 127.0.0.1: a temporary instance with the
// store, a private slapd and the shipped user-interface directory; a WCAP login gives
// the session whose pages "/command.shtml" renders. libxml2's HTML parser reads them.
#include <libxml/HTMLparser.h>

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "httpclient.h"
#include "ovk_testsupport.h"
#include "slapd_fixture.h"
#include "wcap_server.h"

namespace {

using webtest::Reply;
using wcaptest::Header;

// The title of an HTML page; "<not html>" when libxml2's HTML parser finds no html root.
std::string HtmlTitle(const std::string& text) {
  // The length is cast because libxml2 takes an int. HTML_PARSE_NONET keeps the parser off the
  // network, and HTML_PARSE_NOERROR silences reports about markup it recovers from, so a document
  // coming back does not prove the markup was well formed.
  htmlDocPtr doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), "page.html",
                                  "UTF-8", HTML_PARSE_NONET | HTML_PARSE_NOERROR);
  if (doc == nullptr) return "<not html>";
  std::string title = "<not html>";
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root != nullptr && xmlStrcmp(root->name, BAD_CAST "html") == 0) {
    // From here the page counts as HTML, so a caller can tell a page without a title from a reply
    // that did not parse as one.
    title = "<no title>";
    // The head test sits in the inner loop's condition, so a child such as body is passed over
    // without visiting its children. Only titles directly under head count, and if there were two
    // the last would win.
    for (xmlNodePtr n = root->children; n; n = n->next)
      for (xmlNodePtr h = n->children; xmlStrcmp(n->name, BAD_CAST "head") == 0 && h; h = h->next)
        if (xmlStrcmp(h->name, BAD_CAST "title") == 0) {
          // xmlNodeGetContent returns a new string that the caller owns. It is copied into title
          // before xmlFree releases it.
          xmlChar* t = xmlNodeGetContent(h);
          title = reinterpret_cast<char*>(t);
          xmlFree(t);
        }
  }
  // The title is already a std::string of its own, so it outlives the document tree freed here.
  xmlFreeDoc(doc);
  return title;
}

// One slapd serves the whole suite through the static pointer, while each test starts and stops
// its own PageServer on it. That lets a test choose its own configuration lines without affecting
// the others.
class PagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    slapd_ = new ovktest::Slapd();
    // The pointer is set before this check, so TearDownTestSuite still deletes the object when the
    // assertion returns early.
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
  ovktest::PageServer server(*slapd_, "");
  server.Start();
  std::string id = server.SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty()) << server.Log();
  // Titles are compared whole. The last view has a part after a colon, and its title shows nothing
  // of the view's name.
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
    // The User-Agent header matters: with client-side rendering enabled, the next test gets XML
    // for a request that does not pass it and HTML for one that does.
    Reply r = server.Get(std::string("/command.shtml?view=") + row.view + "&id=" + id,
                         "User-Agent: Mozilla/5.0\r\n");
    // The text up to the first CRLF is the status line, so the protocol version and reason phrase
    // are compared along with the code.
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
  // This setting lets the server leave the XSL transformation to the browser. The two requests
  // below differ only in the User-Agent header, so the difference in format comes from that
  // header.
  ovktest::PageServer server(*slapd_, "render.xslonclient.enable = \"yes\"\n");
  server.Start();
  std::string id = server.SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty()) << server.Log();
  Reply xml = server.Get("/command.shtml?view=weekview&id=" + id);
  // rfind with position 0 can match only at the very start, so this asserts that the XML
  // declaration is the first thing in the body, with nothing before it.
  EXPECT_EQ(xml.body.rfind("<?xml", 0), 0u) << xml.body;
  EXPECT_NE(xml.body.find("<?xml-stylesheet type=\"text/xsl\" href=\"en/weekview.xsl\"?>"),
            std::string::npos)
      << xml.body;
  Reply html = server.Get("/command.shtml?view=weekview&id=" + id, "User-Agent: Mozilla/5.0\r\n");
  EXPECT_EQ(HtmlTitle(html.body), "Week - Calendar") << html.body;
  server.Stop();
}

TEST_F(PagesTest, ATemplateThatDoesNotParseIsRefusedAtStartUpWithItsFileNamed) {
  ovktest::PageServer server(*slapd_, "");
  ovktest::WriteFile(server.file("html/broken.xml"), "<page>\n<day></page>\n", 0644);
  server.Start();
  EXPECT_NE(server.Log().find("Parsing file ./html/broken.xml: mismatched tag at line 2\n"),
            std::string::npos)
      << server.Log();
  std::string id = server.SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty());
  Reply r = server.Get("/command.shtml?view=broken&id=" + id, "User-Agent: Mozilla/5.0\r\n");
  // The broken view gives an empty body, while the weekview request below shows that one bad
  // template does not stop the others from rendering.
  EXPECT_EQ(r.body, "");
  Reply week = server.Get("/command.shtml?view=weekview&id=" + id, "User-Agent: Mozilla/5.0\r\n");
  EXPECT_EQ(HtmlTitle(week.body), "Week - Calendar");
  server.Stop();
}

TEST_F(PagesTest, RedirectsAndAddressesTakeNothingUnsafeFromTheRequest) {
  ovktest::PageServer server(*slapd_, "browser.cache.enable = \"yes\"\n");
  server.Start();
  std::string id = server.SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty()) << server.Log();

  // Without a session the page sends the browser to the configured host, whatever the
  // request's Host header says.
  webtest::Client c(server.port());
  // The request is written out by hand so that it carries a Host header of the test's choosing. It
  // has to end with the blank line that closes the headers.
  c.Send("GET /command.shtml?view=weekview&id=nosuchsession HTTP/1.1\r\n"
         "Host: evil.example\r\n\r\n");
  Reply none = c.Read();
  EXPECT_NE(none.body.find("window.top.location.href = 'http://127.0.0.1:"), std::string::npos)
      << none.body;
  EXPECT_EQ(none.body.find("evil"), std::string::npos);

  // A cache redirect goes only to a path of this server.
  struct Row {
    const char* name;
    // Percent-encoded once, as a query argument. The first row decodes to
    // /command.shtml?view=weekview&modtime=1, the third to //evil.example/, which a browser would
    // take as another host, and the fourth to a path followed by CR LF and a header line.
    const char* payload;
    bool redirect;
  } const rows[] = {
      {"path of this server", "%2Fcommand.shtml%3Fview%3Dweekview%26modtime%3D1", true},
      {"other server", "http%3A%2F%2Fevil.example%2F", false},
      {"scheme-relative", "%2F%2Fevil.example%2F", false},
      {"header break", "%2Fx%0D%0ASet-Cookie%3A%20a%3Db", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reply r = server.Get("/command.shtml?view=weekview&id=" + id + "&modtime=1&payload=" +
                             row.payload,
                         "User-Agent: Mozilla/5.0\r\n");
    std::string status = r.head.substr(0, r.head.find("\r\n"));
    if (row.redirect) {
      EXPECT_EQ(status, "HTTP/1.1 302 OK") << r.head;
      // The comparison stops at modtime= because the number after it is not fixed by the test.
      EXPECT_EQ(Header(r, "Location").rfind("/command.shtml?view=weekview&modtime=", 0), 0u)
          << r.head;
    } else {
      EXPECT_EQ(status, "HTTP/1.1 200 OK") << r.head;
      EXPECT_EQ(Header(r, "Set-Cookie"), "<none>");
    }
  }

  // The logout redirect carries the user and the error code URL-encoded, on one line.
  Reply out = server.Get("/command.shtml?view=logout&id=" + id +
                         "&errorcode=1%0D%0AX-Injected%3A%20yes");
  EXPECT_EQ(out.head.substr(0, out.head.find("\r\n")), "HTTP/1.1 302 OK") << out.head;
  EXPECT_EQ(Header(out, "X-Injected"), "<none>") << out.head;
  // The expected text shows decoding followed by fresh encoding: the space sent as %20 comes back
  // as +, while CR LF comes back as %0D%0A and so cannot end the Location line. This request comes
  // last because logging out ends the session the earlier ones used.
  EXPECT_NE(Header(out, "Location").find("/?user=alice&errorcode=1%0D%0AX-Injected%3A+yes"),
            std::string::npos)
      << out.head;
  server.Stop();
}

// With a group the cache check compares the group's stamp: the browser is sent to the
// payload with the stamp the page layer computes, a number.
TEST_F(PagesTest, CacheRedirectOfAGroupCarriesTheGroupStamp) {
  ovktest::PageServer server(*slapd_, "browser.cache.enable = \"yes\"\n");
  server.Start();
  std::string id = server.SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty()) << server.Log();
  // The payload is an address inside an argument, so its semicolon is encoded twice: %253B decodes
  // to %3B, the form expected in the Location. Both modtime values are x, which is not a number,
  // so digits in the answer must come from the server.
  Reply r = server.Get("/command.shtml?view=weekview&id=" + id +
                           "&group=alice%3Bbob&modtime=x&payload=%2Fcommand.shtml%3Fview%3D"
                           "weekview%26group%3Dalice%253Bbob%26modtime%3Dx",
                       "User-Agent: Mozilla/5.0\r\n");
  EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 302 OK") << r.head;
  std::string location = Header(r, "Location");
  const std::string prefix = "/command.shtml?view=weekview&group=alice%3Bbob&modtime=";
  // This must be an assertion that stops the test, since substr throws when the location is
  // shorter than the prefix.
  ASSERT_EQ(location.rfind(prefix, 0), 0u) << r.head;
  std::string stamp = location.substr(prefix.size());
  // Checked separately because the search for a non-digit below also finds nothing in an empty
  // string.
  EXPECT_FALSE(stamp.empty());
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;
  server.Stop();
}

TEST_F(PagesTest, ABrowserLoginIsSentToTheStartPageOfTheWebInterface) {
  ovktest::PageServer server(*slapd_, "");
  server.Start();
  Reply r = server.Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fhtml");
  EXPECT_EQ(r.head.substr(0, r.head.find("\r\n")), "HTTP/1.1 302 OK") << r.head;
  std::string location = Header(r, "Location");
  std::string start = "http://127.0.0.1:" + std::to_string(server.port()) +
                      "/command.shtml?view=overview&id=";
  ASSERT_EQ(location.rfind(start, 0), 0u) << r.head;
  EXPECT_NE(location.find("&calid=alice&security=1"), std::string::npos) << location;
  // Cuts off scheme, host and port, as Get takes a path on the server. The assertion on the start
  // address guarantees that /command.shtml is found.
  Reply page = server.Get(location.substr(location.find("/command.shtml")),
                          "User-Agent: Mozilla/5.0\r\n");
  EXPECT_EQ(HtmlTitle(page.body), "Overview - Calendar") << page.body;
  // A failed browser login still goes back to the login address.
  Reply bad = server.Get("/login.wcap?user=alice&password=wrong&fmt-out=text%2Fhtml");
  EXPECT_NE(Header(bad, "Location").find("/?user=alice&errorcode="), std::string::npos)
      << bad.head;
  server.Stop();
}

TEST_F(PagesTest, FormPostsReachTheFormCommandAndAreAnsweredWithTheDialogScript) {
  ovktest::PageServer server(*slapd_, "");
  server.Start();
  std::string id = server.SessionId("alice", "alicepw");
  ASSERT_FALSE(id.empty()) << server.Log();
  // The quote opened after location= stays open on purpose: more arguments follow the session id
  // in the script, and the checks below compare only its beginning and one later piece.
  std::string back = "parent.window.opener.jmain.location=\"http://127.0.0.1:" +
                     std::to_string(server.port()) + "/command.shtml?view=weekview&id=" + id;

  // The previous view is sent as weekview:main, yet the script returns to view=weekview, without
  // the part after the colon.
  Reply form = server.Post("/command.shtml",
                           "view=formstuff&id=" + id + "&prevView=weekview%3Amain&calid=alice");
  EXPECT_EQ(form.head.substr(0, form.head.find("\r\n")), "HTTP/1.1 200 OK") << form.head;
  EXPECT_EQ(form.body.rfind("<html><script>" + back + "&crc=", 0), 0u) << form.body;
  EXPECT_NE(form.body.find("&calid=alice&date="), std::string::npos) << form.body;

  // A posted view is rendered like a GET.
  Reply page = server.Post("/command.shtml", "view=weekview&id=" + id);
  EXPECT_EQ(HtmlTitle(page.body), "Week - Calendar") << page.body;

  // A multipart form names its session in the body and has no view: a form submission.
  // Its fields are form arguments, not request arguments: the closing script does not
  // read its previous view.
  const std::string part = "Content-Disposition: form-data; name=";
  std::string multipart = "--B0\r\n" + part + "\"id\"\r\n\r\n" + id + "\r\n--B0\r\n" + part +
                          "\"prevView\"\r\n\r\nweekview\r\n--B0\r\n" + part +
                          "\"file\"; filename=\"a.ics\"\r\nContent-Type: text/calendar\r\n\r\n"
                          "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n\r\n--B0--\r\n";
  Reply upload = server.PostRaw("/command.shtml", "multipart/form-data; boundary=B0", multipart);
  EXPECT_EQ(upload.body, "<html><script>parent.close_all();</script></html>") << upload.body;

  // Without a boundary, or cut short, the body still gets the closing script.
  Reply no_boundary = server.PostRaw("/command.shtml", "multipart/form-data",
                                     "--B0\r\n" + part + "\"view\"\r\n\r\nweekview\r\n");
  EXPECT_EQ(no_boundary.head.substr(0, no_boundary.head.find("\r\n")), "HTTP/1.1 200 OK");
  // prevView has 8 letters, the quote makes 9 and the two CRLFs 13, so adding 14 keeps just the
  // first letter of weekview. The body then ends inside a part, with no closing boundary.
  std::string cut = multipart.substr(0, multipart.find("prevView") + 14);
  Reply truncated = server.PostRaw("/command.shtml", "multipart/form-data; boundary=B0", cut);
  EXPECT_EQ(truncated.body, "<html><script>parent.close_all();</script></html>")
      << truncated.body;
  // Shows that the server still answers ordinary requests after the incomplete bodies.
  Reply ping = server.Get("/ping.wcap");
  EXPECT_EQ(ping.head.substr(0, ping.head.find("\r\n")), "HTTP/1.1 200 OK");
  server.Stop();
}

// Signing off in the web interface also expires the single-sign-on cookie the login set.
TEST_F(PagesTest, WebLogoutExpiresTheSingleSignOnCookie) {
  // The prefix and the application id are joined with a hyphen to name the cookie, giving site-cal
  // in the headers below.
  ovktest::PageServer server(*slapd_,
                             "sso.enable = \"1\"\nsso.appprefix = \"site\"\nsso.appid = \"cal\"\n");
  server.Start();
  Reply login = server.Get("/login.wcap?user=alice&password=alicepw&fmt-out=text%2Fhtml");
  std::smatch m;
  std::string location = Header(login, "Location");
  // The leading [?&] keeps the pattern from matching inside calid=. The match refers into the
  // searched string, so location has to be a named variable that lives as long as m is used.
  ASSERT_TRUE(std::regex_search(location, m, std::regex("[?&]id=([0-9a-f]{32})"))) << login.head;
  EXPECT_EQ(Header(login, "Set-Cookie"), "site-cal=" + m[1].str() + ";path=/;HttpOnly;SameSite=Lax");
  Reply out = server.Get("/command.shtml?view=logout&id=" + m[1].str());
  EXPECT_EQ(out.head.substr(0, out.head.find("\r\n")), "HTTP/1.1 200 OK") << out.head;
  // Name and path are the same as at login, which is what makes a browser replace that cookie. The
  // empty value comes with both Max-Age=0 and a past date.
  EXPECT_EQ(Header(out, "Set-Cookie"),
            "site-cal=;path=/;Max-Age=0;expires=Thu, 01 Jan 1970 00:00:00 GMT;HttpOnly")
      << out.head;
  // Asks the server about the same id, so the test covers the end of the session itself as well as
  // the cookie.
  Reply check = server.Get("/check_id.wcap?id=" + m[1].str() + "&fmt-out=text%2Fxml");
  EXPECT_EQ(wcaptest::Value(check.body, "X-QDMB-WCAP-CHECK-ID"), "0") << check.body;
  server.Stop();
}

