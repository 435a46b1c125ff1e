#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "xmlparser.h"

namespace {

std::unique_ptr<Document> Parse(const std::string& text, std::string* error = nullptr) {
  std::istringstream in(text);
  XMLParser parser;
  std::unique_ptr<Document> doc(parser.parse(in));
  if (error != nullptr) *error = parser.getErrorString().utf8();
  return doc;
}

}  // namespace

TEST(TreeParse, BuildsElementsTextAndInstructions) {
  auto doc = Parse(
      "<?xml version=\"1.0\"?>\n<?xml-stylesheet href=\"main.xsl\"?>"
      "<!-- dropped --><xsl:page a=\"1\" b=\"&lt;\">x &amp; y<![CDATA[<z>]]> <c/></xsl:page>");
  ASSERT_NE(doc, nullptr);
  Node* pi = doc->getFirstChild();
  ASSERT_EQ(pi->getNodeType(), Node::PROCESSING_INSTRUCTION_NODE);
  EXPECT_EQ(static_cast<ProcessingInstruction*>(pi)->getTarget().utf8(), "xml-stylesheet");
  Element* root = doc->getDocumentElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->getTagName().utf8(), "xsl:page");
  EXPECT_EQ(root->getAttribute("b").utf8(), "<");
  ASSERT_EQ(root->childCount(), 2u);
  EXPECT_EQ(static_cast<Text*>(root->getFirstChild())->getData().utf8(), "x & y<z> ");
}

TEST(TreeParse, TextAcrossTheChunkBoundaryIsOneNode) {
  // A file of exactly one chunk, and text running over the chunk boundary.
  const size_t lengths[] = {204800 - 7, 204800 + 50};
  for (size_t n : lengths) {
    SCOPED_TRACE(n);
    auto doc = Parse("<r>" + std::string(n, 'a') + "</r>");
    ASSERT_NE(doc, nullptr);
    Element* root = doc->getDocumentElement();
    ASSERT_EQ(root->childCount(), 1u);
    EXPECT_EQ(static_cast<Text*>(root->getFirstChild())->getData().length(), n);
  }
}

TEST(TreeParse, FailuresSayWhyAndWhere) {
  struct Row {
    const char* name;
    const char* text;
    const char* want;
  } const rows[] = {
      {"empty", "", "no element found at line 1"},
      {"mismatched", "<a>\n<b></a>", "mismatched tag at line 2"},
      {"text after root", "<a/>x", "junk after document element at line 1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string error;
    EXPECT_EQ(Parse(row.text, &error), nullptr);
    EXPECT_EQ(error, row.want);
  }
  std::ifstream missing("/nonexistent/file.xml");
  XMLParser parser;
  EXPECT_EQ(parser.parse(missing), nullptr);
  EXPECT_EQ(parser.getErrorString().utf8(), "unable to parse xml, invalid or unopen stream");
  // The parser is reusable: a good parse clears the error.
  std::istringstream good("<a/>");
  std::unique_ptr<Document> doc(parser.parse(good));
  EXPECT_NE(doc, nullptr);
  EXPECT_EQ(parser.getErrorString().utf8(), "");
}

TEST(TreeParse, CharToDomCharTakesExactlyTheLength) {
  unsigned short* s = XML_Char_to_DOM_CHAR("abc", 2);
  EXPECT_EQ(String(s).utf8(), "ab");
  free(s);
  s = XML_Char_to_DOM_CHAR("\xc3\xa9x", -1);
  EXPECT_EQ(String(s).utf8(), "\xc3\xa9x");
  free(s);
}
