/*
 * Compares XMLPrinter's output byte for byte, once for a whole document in plain mode and once for
 * a single element with indenting. Markup characters in text and attribute values must come out as
 * entities, while a processing instruction's data keeps its quotes.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "stylist_xsl.h"

TEST(StylistPrinter, EscapesTextAndAttributesAndKeepsInstructions) {
  Document doc;
  doc.appendChild(doc.createProcessingInstruction("xml-stylesheet",
                                                  "type=\"text/xsl\" href=\"en/main.xsl\""));
  Element* root = doc.createElement("page");
  root->setAttribute("title", "a\"<b>&");
  root->appendChild(doc.createTextNode("<script>x</script>"));
  doc.appendChild(root);
  std::ostringstream out;
  XMLPrinter printer(out);
  printer.setUseFormat(false);
  printer.print(&doc);
  EXPECT_EQ(out.str(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<?xml-stylesheet type=\"text/xsl\" href=\"en/main.xsl\"?>\n"
            "<page title=\"a&quot;&lt;b&gt;&amp;\">&lt;script&gt;x&lt;/script&gt;</page>\n");
}

TEST(StylistPrinter, IndentsInFormatMode) {
  Document doc;
  Element* root = doc.createElement("a");
  root->appendChild(doc.createElement("b"));
  doc.appendChild(root);
  std::ostringstream out;
  XMLPrinter printer(out);
  printer.setUseFormat(true);
  printer.setIndentSize(2);
  // Printing the element rather than the document leaves out the XML declaration and the final
  // newline.
  printer.print(root);
  EXPECT_EQ(out.str(), "<a>\n  <b/>\n</a>");
}
