/*
 * Checks the small text helpers that page elements are built from: attribute escaping, the HTML
 * test, the time of an hour within a day, the common link arguments and zero padding. Most tests
 * run a table of rows through one helper and compare the exact text. The helpers that build text
 * append to a String the caller passes in, so those tests start from a non-empty one to show that
 * its content is kept.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "pageview_dom.h"

TEST(PageHelpers, EscapedAttributesStayRawForTheSerializer) {
  struct Row {
    const char* name;
    int mode;
    const char* prefix;
    const char* value;
    const char* want;
  } const rows[] = {
      {"as it stands", 1, nullptr, "a<b", "a<b"},
      {"xml mode is escaped once, by the printer", 2, nullptr, "<script>\"x\"", "<script>\"x\""},
      {"prefix", 1, "cmd", "v", "cmd?v"},
      {"fully encoded", 3, nullptr, "a b/c", "a+b^2Fc"},
      {"empty", 2, "p", "", ""},
      {"absent", 2, "p", nullptr, ""},
  };
  // Mode 3 turns a space into + and a slash into ^2F. An empty or absent value gives an empty
  // attribute even with a prefix, so no lone "p?" appears.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document doc;
    Element* e = doc.createElement("e");
    doc.appendChild(e);
    add_xml_attribute_with_escaped_string(row.mode, row.prefix, row.value, "v", e);
    EXPECT_EQ(e->getAttribute("v").utf8(), row.want);
  }
  Document doc;
  Element* e = doc.createElement("e");
  doc.appendChild(e);
  // The attribute holds the raw text and the printer escapes it. Escaping in both places would
  // print &amp;lt; for the first character.
  add_xml_attribute_with_escaped_string(2, nullptr, "<b>&", "v", e);
  std::ostringstream out;
  XMLPrinter(out).print(e);
  EXPECT_EQ(out.str(), "<e v=\"&lt;b&gt;&amp;\"/>");
}

// The tag must be the very first text, and all in lower or all in upper case.
TEST(PageHelpers, IsHtml) {
  EXPECT_EQ(isHTML("<html><b>x"), 1);
  EXPECT_EQ(isHTML("<HTML>"), 1);
  EXPECT_EQ(isHTML("<Html>"), 0);
  EXPECT_EQ(isHTML(" <html>"), 0);
  EXPECT_EQ(isHTML(nullptr), 0);
}

// The clock in the text is ignored: 7 gives midnight plus 25200 seconds. An hour past the end of
// the day, such as 30, gives the day's last second.
TEST(PageHelpers, TimeForDay) {
  EXPECT_EQ(getTimeForDay("20240315T093000", 7, "UTC"), 1710486000);  // 07:00
  EXPECT_EQ(getTimeForDay("20240315T093000", 0, "UTC"), 1710460800);  // midnight
  EXPECT_EQ(getTimeForDay("20240315T093000", 30, "UTC"), 1710547199);  // 23:59:59
}

TEST(PageHelpers, CommonArgsAreEncoded) {
  CBUserStat user = {};
  user.args = caldict_create();
  caldict_add_string(user.args, "prevView", strdup("week\"view"), 1);
  // The ampersand and the equals sign must come out as %26 and %3D, or the value would add a
  // second view argument to the link.
  caldict_add_string(user.args, "calid", strdup("a&view=x"), 1);
  caldict_sort(user.args);
  String address("/command.shtml?view=day");
  addCommonArgs(address, &user, nullptr);
  EXPECT_EQ(address.utf8(), "/command.shtml?view=day&prevView=week%22view&calid=a%26view%3Dx"
                            "&security=1");
  caldict_delete_all(user.args, free);
  ContextInfo page = {};
  strcpy(page.view, "overview");
  String plain("?");
  CBUserStat none = {};
  // Without request arguments the page's own view becomes prevView.
  addCommonArgs(plain, &none, &page);
  EXPECT_EQ(plain.utf8(), "?&prevView=overview&security=1");
}

TEST(PageHelpers, PadZero) {
  struct Row {
    const char* name;
    const char* text;
    int width;
    const char* want;
  } const rows[] = {
      {"shorter", "7", 2, "07"},
      {"as long", "12", 2, "12"},
      {"longer", "123", 2, "123"},
      {"absent", nullptr, 3, "000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    String out("x");
    pad_zero(out, row.text, row.width);
    EXPECT_EQ(out.utf8(), std::string("x") + row.want);
  }
  String n;
  pad_zero(n, 5, 4);
  // The zeros go in front of the sign: -3 at width 3 gives "0-3", after the "0005" already there.
  pad_zero(n, -3, 3);
  EXPECT_EQ(n.utf8(), "00050-3");
}
