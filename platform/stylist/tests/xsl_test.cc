/*
 * Runs whole transformations: stylesheets are read from XML text with FromXml, pages are built
 * node by node, and XSLProcessor writes to a string stream or an output handler. Transform sets up
 * a fresh processor for each call; tests that need the return value or the callbacks drive one
 * directly. The cases cover escaping, literal attribute text, includes, error reports and one
 * stylesheet shared between threads.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <libxml/HTMLparser.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "stylist_xsl.h"
#include "xmltext.h"

using stylist_test::FromXml;

namespace {

// Gathers the messages of both overloads in one string and ignores the level, so an empty text
// means that nothing was reported.
class Observer : public ErrorObserver {
 public:
  void recieveError(String& message) override { text += message.utf8(); }
  void recieveError(String& message, ErrorLevel) override { text += message.utf8(); }
  void supressWarnings(bool) override {}
  std::string text;
};

// Puts page data in two places that are escaped separately: an attribute value and an element's
// text.
const char kStylesheet[] = R"(<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/page">
    <html><body><p class="summary" title="{@title}"><xsl:value-of select="summary"/></p></body></html>
  </xsl:template>
</xsl:stylesheet>)";

// The status of process is dropped, so a failed run shows only in the output and in the observer
// passed in. Without one, messages go to a local observer and are lost on return.
std::string Transform(Document* page, Document* style, Observer* obs = nullptr,
                      int numeric = 0) {
  XSLProcessor p;
  Observer local;
  p.addErrorObserver(obs != nullptr ? *obs : local);
  p.numericEntityTranslation = numeric;
  std::ostringstream out;
  String unused;
  p.process(page, style, out, unused);
  return out.str();
}

}  // namespace

TEST(StylistXsl, ValuesFromTheTreeAreEscapedTextInTheOutput) {
  auto style = FromXml(kStylesheet);
  ASSERT_NE(style, nullptr);
  struct Row {
    const char* name;
    const char* summary;
  } const rows[] = {
      {"script", "<script>alert(1)</script>"},
      {"attribute break-out", "\"><img src=x onerror=alert(1)>"},
      {"html prefix", "<html><b>x</b>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document page;
    Element* root = page.createElement("page");
    root->setAttribute("title", row.summary);
    Element* summary = page.createElement("summary");
    summary->appendChild(page.createTextNode(row.summary));
    root->appendChild(summary);
    page.appendChild(root);
    std::string html = Transform(&page, style.get());
    // The stylesheet writes "<html>" and "<body>" itself, so only tags that could come from the
    // data are searched for; "<b>" with its closing bracket does not match "<body>".
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    EXPECT_EQ(html.find("<img"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
    // The HTML parser reads back exactly the raw text.
    htmlDocPtr h = htmlReadMemory(html.data(), static_cast<int>(html.size()), "o.html", "UTF-8",
                                  HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    ASSERT_NE(h, nullptr);
    xmlNodePtr body = xmlDocGetRootElement(h)->children;
    while (body != nullptr && xmlStrcmp(body->name, BAD_CAST "body") != 0) body = body->next;
    ASSERT_NE(body, nullptr);
    xmlNodePtr p = body->children;
    while (p != nullptr && p->type != XML_ELEMENT_NODE) p = p->next;
    ASSERT_NE(p, nullptr);
    xmlChar* text = xmlNodeGetContent(p);
    xmlChar* title = xmlGetProp(p, BAD_CAST "title");
    EXPECT_STREQ(reinterpret_cast<char*>(text), row.summary);
    EXPECT_STREQ(reinterpret_cast<char*>(title), row.summary);
    xmlFree(text);
    xmlFree(title);
    xmlFreeDoc(h);
  }
}

TEST(StylistXsl, LiteralAttributeTextInAnElementValueIsWrittenAsAttributes) {
  auto style = FromXml(R"(<xsl:stylesheet version="1.0"
      xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:output method="xml" omit-xml-declaration="yes"/>
    <xsl:template match="/"><td title="{/page/@t}"/></xsl:template>
  </xsl:stylesheet>)");
  ASSERT_NE(style, nullptr);
  // What the loader does to a literal element: the plain attributes move to its value.
  Node* tmpl = style->getDocumentElement()->getLastChild();
  while (tmpl->getNodeType() != Node::ELEMENT_NODE) tmpl = tmpl->getPreviousSibling();
  // No blank text stands between the template tag and "<td", so the first child is the element
  // itself; the cast relies on that.
  auto* td = static_cast<Element*>(tmpl->getFirstChild());
  // Set before the first Transform, since that call compiles the stylesheet and the compiled form
  // is kept.
  td->setNodeValue(" class=\"day\" width=\"14%\"");
  Document page;
  Element* root = page.createElement("page");
  root->setAttribute("t", "x");
  page.appendChild(root);
  EXPECT_EQ(Transform(&page, style.get()), "<td title=\"x\" class=\"day\" width=\"14%\"/>\n");
}

TEST(StylistXsl, IncludesComeThroughTheReadHandler) {
  static std::unique_ptr<Document> common = FromXml(R"(<xsl:stylesheet version="1.0"
      xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:template name="hello">hello</xsl:template>
  </xsl:stylesheet>)");
  auto style = FromXml(R"(<xsl:stylesheet version="1.0"
      xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:include href="../other/common.xsl"/>
    <xsl:output method="text"/>
    <xsl:template match="/"><xsl:call-template name="hello"/></xsl:template>
  </xsl:stylesheet>)");
  // The handlers are plain function pointers, so the lambdas cannot capture. They reach the test's
  // state through these statics, and the included document through readHandlerArg.
  static std::string asked;
  static int deleted = 0;
  XSLProcessor p;
  Observer obs;
  p.addErrorObserver(obs);
  p.setXSLReadHandler([](String href, String base, String&, String&, void* arg) -> Document* {
    asked = href.utf8() + "|" + base.utf8();
    return static_cast<Document*>(arg);
  });
  // Only counts: `common` owns the included document, and deleting it here would free it twice.
  p.setXSLDeleteHandler([](Document*) { ++deleted; });
  p.readHandlerArg = common.get();
  Document page;
  page.appendChild(page.createElement("page"));
  std::ostringstream out;
  String unused;
  EXPECT_EQ(p.process(&page, style.get(), out, unused), 0) << obs.text;
  EXPECT_EQ(out.str(), "hello");
  EXPECT_NE(asked.find("common.xsl"), std::string::npos);
  EXPECT_EQ(deleted, 1);
}

TEST(StylistXsl, OutputHandlerReceivesEverythingAndNumericEntitiesOnRequest) {
  auto style = FromXml(R"(<xsl:stylesheet version="1.0"
      xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:output method="html"/>
    <xsl:template match="/"><p><xsl:value-of select="/page"/></p></xsl:template>
  </xsl:stylesheet>)");
  Document page;
  Element* root = page.createElement("page");
  root->appendChild(page.createTextNode("caf\xc3\xa9"));
  page.appendChild(root);
  // U+00E9 is 233 in decimal, hence "&#233;". The run below leaves the switch at 0 and gets the
  // two UTF-8 bytes instead.
  EXPECT_NE(Transform(&page, style.get(), nullptr, 1).find("caf&#233;"), std::string::npos);

  static std::string got;
  XSLProcessor p;
  Observer obs;
  p.addErrorObserver(obs);
  p.setOutputHandler([](void* arg, char* data, int length) {
    EXPECT_EQ(arg, &got);
    // Output comes in pieces of a given length, so each is appended by that length and not read up
    // to a NUL.
    got.append(data, static_cast<size_t>(length));
  });
  p.outputHandlerArg = &got;
  std::ostringstream out;
  String unused;
  ASSERT_EQ(p.process(&page, style.get(), out, unused), 0);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(got.find("<p>caf\xc3\xa9</p>"), std::string::npos) << got;
}

TEST(StylistXsl, AStylesheetThatDoesNotCompileIsReportedEveryTime) {
  auto style = FromXml(R"(<xsl:stylesheet version="1.0"
      xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
    <xsl:template match="[[["/>
  </xsl:stylesheet>)");
  Document page;
  page.appendChild(page.createElement("page"));
  // The second round uses the same document: a failed compile must not be remembered in silence,
  // and the fresh observer shows that the message came again.
  for (int i = 0; i < 2; ++i) {
    Observer obs;
    EXPECT_EQ(Transform(&page, style.get(), &obs), "");
    EXPECT_FALSE(obs.text.empty());
  }
}

TEST(StylistXsl, OneStylesheetServesManyThreads) {
  auto style = FromXml(kStylesheet);
  std::vector<std::thread> threads;
  // One slot for each thread, sized before any of them starts, so they write without a lock and no
  // element moves.
  std::vector<std::string> out(8);
  for (int t = 0; t < 8; ++t) {
    // `t` is copied because the loop goes on changing it while threads run; the stylesheet and
    // `out` are shared by reference until the joins. Nothing has used the stylesheet yet, so
    // several threads may reach its first compile together.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Document page;
        Element* root = page.createElement("page");
        Element* s = page.createElement("summary");
        s->appendChild(page.createTextNode(std::to_string(t).c_str()));
        root->appendChild(s);
        page.appendChild(root);
        out[t] = Transform(&page, style.get());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t)
    EXPECT_NE(out[t].find(">" + std::to_string(t) + "</p>"), std::string::npos) << out[t];
}

// The processor's observer and output-handler setters are the library's own symbols.
TEST(StylistXsl, ObserverAndOutputHandlerSettersAreExported) {
  // The names follow the Itanium C++ mangling, which includes the parameter types, so changing a
  // parameter type changes the symbol and makes the lookup fail.
  for (const char* symbol : {"_ZN12XSLProcessor16addErrorObserverER13ErrorObserver",
                             "_ZN12XSLProcessor16setOutputHandlerEPFvPvPciE"})
    EXPECT_NE(dlsym(RTLD_DEFAULT, symbol), nullptr) << symbol;
}
