/*
 * Exercises the page-document loader on temporary directories and the document copier on a tree
 * built in memory. The loading tests write files, call cal_load_doc_files and query the resulting
 * _DOCDATA through the lookup functions, so the documents and nodes they inspect belong to that
 * object. DocData owns it and releases it when the test ends. The copy test needs no directory and
 * compares trees by their printed form.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <sstream>

#include "ovk_testsupport.h"
#include "pageview_dom.h"

namespace {

std::string Print(Node* node) {
  std::ostringstream out;
  XMLPrinter p(out);
  p.print(node);
  return out.str();
}

struct DocDataDeleter {
  // The free function wants the address of a pointer, so it gets that of the by-value parameter;
  // unique_ptr does not call a deleter for null.
  void operator()(_DOCDATA* d) const { cal_html_free_DOCDATA(&d); }
};
using DocData = std::unique_ptr<_DOCDATA, DocDataDeleter>;

}  // namespace

TEST(PageDocuments, LoadsByExtensionAndLooksUpByExactName) {
  ovktest::TempDir dir("docs");
  ovktest::WriteFile(dir.file("week.xml"), "<page/>", 0644);
  ovktest::WriteFile(dir.file("UPPER.XML"), "<page/>", 0644);
  ovktest::WriteFile(dir.file(".xml"), "<page/>", 0644);
  ovktest::WriteFile(dir.file("style.xsl"), "<x/>", 0644);
  mkdir(dir.file("sub.xml").c_str(), 0755);
  DocData docs(cal_load_doc_files(dir.path().c_str(), DOC_XML));
  ASSERT_NE(docs, nullptr);
  // Five entries exist but two count: .xml has nothing before its extension, style.xsl is of the
  // other type and sub.xml is a directory. UPPER.XML counts despite its capitals.
  EXPECT_EQ(array_count(docs->names), 2u);
  EXPECT_EQ(array_count(docs->documents), 2u);
  EXPECT_NE(getXMLDoc("week", docs.get()), nullptr);
  EXPECT_NE(getXMLDoc("week.xml", docs.get()), nullptr);
  EXPECT_NE(getDoc("UPPER.XML", docs.get()), nullptr);
  EXPECT_EQ(getXMLDoc("upper", docs.get()), nullptr);
  EXPECT_EQ(getXMLDoc("UPPER", docs.get()), nullptr);
  EXPECT_EQ(getXMLDoc("style", docs.get()), nullptr);
  EXPECT_EQ(cal_load_doc_files(dir.file("missing").c_str(), DOC_XML), nullptr);
}

TEST(PageDocuments, AFileThatDoesNotParseIsRefusedWithItsNameOnStandardError) {
  ovktest::TempDir dir("docs");
  ovktest::WriteFile(dir.file("bad.xml"), "<page>\n<day></page>", 0644);
  testing::internal::CaptureStderr();
  DocData docs(cal_load_doc_files(dir.path().c_str(), DOC_XML));
  // Ends the capture before the first ASSERT, which could otherwise leave the test with stderr
  // still redirected.
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(docs, nullptr);
  // The name stays listed although no document can be looked up under it.
  EXPECT_EQ(array_count(docs->names), 1u);
  EXPECT_EQ(getXMLDoc("bad", docs.get()), nullptr);
  EXPECT_EQ(copyXMLDoc("bad", docs.get(), "en"), nullptr);
  EXPECT_EQ(err, "Parsing file " + dir.file("bad.xml") + ": mismatched tag at line 2\n");
}

TEST(PageDocuments, StylesheetsGetSpaceModesAndPreRenderedLiteralAttributes) {
  ovktest::TempDir dir("docs");
  ovktest::WriteFile(dir.file("s.xsl"),
                     "<xsl:stylesheet xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                     "<td class=\"day\" title=\"{@t}\" xsl:use-attribute-sets=\"a\" w=\"{x\"/>"
                     "<pre xml:space=\"preserve\"><b xml:space=\"default\"/></pre>"
                     "</xsl:stylesheet>",
                     0644);
  DocData docs(cal_load_doc_files(dir.path().c_str(), DOC_XSL));
  Document* s = getXSLDoc("s", docs.get());
  ASSERT_NE(s, nullptr);
  Node* td = s->getDocumentElement()->getFirstChild();
  NamedNodeMap* map = td->getAttributes();
  // Four attributes were written. title holds an expression and the xsl: one is an instruction, so
  // these two stay in the map; class and w move into the node value as ready markup. The unclosed
  // brace in w counts as literal text.
  ASSERT_EQ(map->getLength(), 2u);
  EXPECT_NE(map->getNamedItem("title"), nullptr);
  EXPECT_NE(map->getNamedItem("xsl:use-attribute-sets"), nullptr);
  EXPECT_EQ(td->getNodeValue().utf8(), " class=\"day\" w=\"{x\"");
  Node* pre = td->getNextSibling();
  EXPECT_EQ(pre->getSpaceMode(), XML_SPACE_PRESERVE);
  // The b element asks for default, yet the mode of the enclosing pre is expected to hold.
  EXPECT_EQ(pre->getFirstChild()->getSpaceMode(), XML_SPACE_PRESERVE);
  EXPECT_EQ(td->getSpaceMode(), XML_SPACE_DEFAULT);
}

TEST(PageDocuments, ACopyPutsTheStylesheetReferenceIntoTheLanguageDirectory) {
  struct Row {
    const char* name;
    const char* data;
    const char* want;
  } const rows[] = {
      {"double quotes", "type=\"text/xsl\" href=\"main.xsl\"",
       "type=\"text/xsl\" href=\"html/en/main.xsl\""},
      {"blanks around =", "href \t= \"main.xsl\"", "href \t= \"html/en/main.xsl\""},
      {"single quotes", "href='main.xsl'", "href='main.xsl'"},
      {"no equals", "href \"main.xsl\"", "href \"main.xsl\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document doc;
    doc.appendChild(doc.createProcessingInstruction("xml-stylesheet", row.data));
    Element* root = doc.createElement("page");
    root->setAttribute("a", "<\"&>");
    root->appendChild(doc.createTextNode("t"));
    root->appendChild(doc.createComment("c"));
    root->appendChild(doc.createCDATASection("d"));
    doc.appendChild(root);
    std::unique_ptr<Document> copy(documentCopyandExpand(&doc, "html/en"));
    ASSERT_NE(copy, nullptr);
    // The cast relies on the instruction having been appended before the root element.
    auto* pi = static_cast<ProcessingInstruction*>(copy->getFirstChild());
    EXPECT_EQ(pi->getData().utf8(), row.want);
    // Equal printed text shows that attributes, text, comment and CDATA section were copied with
    // their order and escaping.
    EXPECT_EQ(Print(copy->getDocumentElement()), Print(root));
  }
}
