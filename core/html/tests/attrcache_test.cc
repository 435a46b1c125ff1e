/*
 * Checks how date texts turn into ISO week numbers and element attributes, and how command text is
 * encoded. The week and command tests call their functions directly, while the attribute tests
 * share a fixture that sets up the attribute caches once for the whole suite. Those tests format a
 * date onto an element, then compare the attribute values and, where caching matters, the identity
 * of the attribute nodes. The parser environment is registered during static initialization,
 * before any test runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "pageview_dom.h"
#include "parser_fixture.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

// The caches live from the first test of this suite to the last, so tests must not assume that
// they start empty.
class DateAttributes : public testing::Test {
 protected:
  static void SetUpTestSuite() { init_attr_caches(); }
  static void TearDownTestSuite() { uninit_attr_caches(); }

  // The attributes of an element formatted from `text`.
  static std::string Format(const char* text, int with_iso, Document* doc, Element** out) {
    // The element is attached to the document, which then owns it, so the pointer handed out is
    // valid only as long as the document.
    Element* e = doc->createElement("d");
    doc->appendChild(e);
    // xml_format_datetime rewrites its text in place, so it gets a writable copy with room to
    // grow: "20240410" becomes the 15 characters of "20240410T000000". The rewritten text is the
    // return value.
    char buf[32];
    snprintf(buf, sizeof buf, "%s", text);
    xml_format_datetime(e, buf, "UTC", with_iso);
    *out = e;
    return buf;
  }

  // Lets tests pick years relative to today, so that they don't drift out of the cached range as
  // time passes. tm_year counts from 1900.
  static int ThisYear() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    return tm.tm_year + 1900;
  }
};

}  // namespace

// ISO 8601 weeks, computed by Python's date.isocalendar(), for the first seven and the
// last four days of years that begin on every day of the week.
TEST(WeekNumbers, AreThoseOfIso8601AtEveryYearBoundary) {
  // jan1 only labels failures. The expected weeks can belong to a neighbouring year: 1 January
  // 2016 is a Friday, so it and the next two days are in week 53 of 2015, and week 1 starts on
  // Monday the 4th.
  struct Row {
    int year;
    const char* jan1;
    unsigned jan[7];
    unsigned dec[4];  // 28 to 31 December
  } const rows[] = {
      {2015, "Thu", {1, 1, 1, 1, 2, 2, 2}, {53, 53, 53, 53}},
      {2016, "Fri", {53, 53, 53, 1, 1, 1, 1}, {52, 52, 52, 52}},
      {2017, "Sun", {52, 1, 1, 1, 1, 1, 1}, {52, 52, 52, 52}},
      {2018, "Mon", {1, 1, 1, 1, 1, 1, 1}, {52, 52, 52, 1}},
      {2019, "Tue", {1, 1, 1, 1, 1, 1, 2}, {52, 52, 1, 1}},
      {2020, "Wed", {1, 1, 1, 1, 1, 2, 2}, {53, 53, 53, 53}},
      {2021, "Fri", {53, 53, 53, 1, 1, 1, 1}, {52, 52, 52, 52}},
      {2022, "Sat", {52, 52, 1, 1, 1, 1, 1}, {52, 52, 52, 52}},
      {2023, "Sun", {52, 1, 1, 1, 1, 1, 1}, {52, 52, 52, 52}},
      {2024, "Mon", {1, 1, 1, 1, 1, 1, 1}, {52, 52, 1, 1}},
      {2025, "Wed", {1, 1, 1, 1, 1, 2, 2}, {52, 1, 1, 1}},
      {2026, "Thu", {1, 1, 1, 1, 2, 2, 2}, {53, 53, 53, 53}},
      {2027, "Fri", {53, 53, 53, 1, 1, 1, 1}, {52, 52, 52, 52}},
      {2028, "Sat", {52, 52, 1, 1, 1, 1, 1}, {52, 52, 52, 52}},
  };
  for (const Row& row : rows) {
    for (int d = 1; d <= 7; ++d) {
      char text[32];
      snprintf(text, sizeof text, "%04d01%02dT120000", row.year, d);
      SCOPED_TRACE(std::string(text) + " (1 January a " + row.jan1 + ")");
      EXPECT_EQ(calculateWeekNumber(text, "Europe/Berlin"), row.jan[d - 1]);
    }
    for (int d = 28; d <= 31; ++d) {
      char text[32];
      // December uses bare dates, while January uses date-times at noon with a named zone, so both
      // text forms are covered.
      snprintf(text, sizeof text, "%04d12%02d", row.year, d);
      SCOPED_TRACE(text);
      EXPECT_EQ(calculateWeekNumber(text, "UTC"), row.dec[d - 28]);
    }
  }
  // Week 0 doesn't exist in ISO 8601, so 0 can report unusable text: one digit short, a letter
  // among the digits, or null.
  EXPECT_EQ(calculateWeekNumber("2024041", nullptr), 0u);
  EXPECT_EQ(calculateWeekNumber("2024x410", nullptr), 0u);
  EXPECT_EQ(calculateWeekNumber(nullptr, nullptr), 0u);
}

// Days of the week count from Sunday as 1: 10 April 2024 is a Wednesday and gives "4". The last
// row is a Tuesday, "3", and falls in week 1 because that week belongs to 2025.
TEST_F(DateAttributes, EdgeCasesOfTheText) {
  struct Row {
    const char* name;
    const char* text;
    const char* rewritten;
    const char* year;
    const char* month;
    const char* date;
    const char* hour;
    const char* minute;
    const char* seconds;
    const char* dow;
    const char* weeknum;
  } const rows[] = {
      {"a date gets midnight", "20240410", "20240410T000000", "2024", "04", "10", "00", "00", "00",
       "4", "15"},
      {"invalid text is 1 January 1970", "2024-04-10", "19700101T000000", "1970", "01", "01", "00",
       "00", "00", "5", "1"},
      {"UTC date-time", "20241231T235958Z", "20241231T235958Z", "2024", "12", "31", "23", "59",
       "58", "3", "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document doc;
    Element* e = nullptr;
    EXPECT_EQ(Format(row.text, 1, &doc, &e), row.rewritten);
    EXPECT_EQ(e->getAttribute("iso").utf8(), row.rewritten);
    EXPECT_EQ(e->getAttribute("year").utf8(), row.year);
    EXPECT_EQ(e->getAttribute("month").utf8(), row.month);
    EXPECT_EQ(e->getAttribute("date").utf8(), row.date);
    EXPECT_EQ(e->getAttribute("hour").utf8(), row.hour);
    EXPECT_EQ(e->getAttribute("minute").utf8(), row.minute);
    EXPECT_EQ(e->getAttribute("seconds").utf8(), row.seconds);
    EXPECT_EQ(e->getAttribute("dow").utf8(), row.dow);
    EXPECT_EQ(e->getAttribute("weeknum").utf8(), row.weeknum);
  }
  Document doc;
  Element* e = nullptr;
  // Without the iso flag the attribute must be missing altogether, not just empty.
  Format("20240410T101010", 0, &doc, &e);
  EXPECT_EQ(e->getAttributeNode("iso"), nullptr);
}

// Equal values in two documents must come from the same node, so the test compares pointers as
// well as texts. Next year is used to stay inside the range of cached years.
TEST_F(DateAttributes, CachedNodesAreSharedAndOutliveTheirDocuments) {
  char text[32];
  snprintf(text, sizeof text, "%04d0315T081500", ThisYear() + 1);
  Attr* month = nullptr;
  {
    auto a = std::make_unique<Document>();
    auto b = std::make_unique<Document>();
    Element* ea = nullptr;
    Element* eb = nullptr;
    Format(text, 0, a.get(), &ea);
    Format(text, 0, b.get(), &eb);
    month = ea->getAttributeNode("month");
    ASSERT_NE(month, nullptr);
    EXPECT_TRUE(month->isShared());
    EXPECT_EQ(eb->getAttributeNode("month"), month);
    EXPECT_EQ(ea->getAttributeNode("year"), eb->getAttributeNode("year"));
    EXPECT_TRUE(ea->getAttributeNode("year")->isShared());
    // Formatting again replaces the shared node by another shared node.
    char other[] = "20240101T000000";
    xml_format_datetime(ea, other, "UTC", 0);
    EXPECT_EQ(ea->getAttribute("month").utf8(), "01");
    // Detaching a shared node from one element is tried here too, shortly before both documents
    // are destroyed at the end of the block.
    ea->removeAttribute("hour");
  }
  // Both documents are gone by now, so this read works only if the cache, not a document, owns the
  // node. It also shows that reformatting to "01" replaced the node on the element and did not
  // change its value.
  EXPECT_EQ(month->getValue().utf8(), "03");
}

// A year 250 ahead falls back to a node of its own, while the month of the same date still comes
// from the cache.
TEST_F(DateAttributes, AYearOutsideTheCacheGetsItsOwnAttribute) {
  char text[32];
  snprintf(text, sizeof text, "%04d0601T000000", ThisYear() + 250);
  Document doc;
  Element* e = nullptr;
  Format(text, 0, &doc, &e);
  Attr* year = e->getAttributeNode("year");
  ASSERT_NE(year, nullptr);
  EXPECT_FALSE(year->isShared());
  EXPECT_EQ(year->getValue().utf8(), std::string(text, 4));
  EXPECT_TRUE(e->getAttributeNode("month")->isShared());
}

// Each named zone becomes an ExtraTZ child in list order. The empty name gives no child, and the
// unknown one gives a child marked found "0" without time attributes, so three entries yield two
// children.
TEST_F(DateAttributes, ExtraZonesAreChildrenFoundOrNot) {
  Document doc;
  Element* e = doc.createElement("d");
  doc.appendChild(e);
  array_t* zones = array_new();
  char berlin[] = "Europe/Berlin";
  char none[] = "";
  char unknown[] = "Nowhere/Atlantis";
  array_append(zones, berlin);
  array_append(zones, none);
  array_append(zones, unknown);
  char text[32] = "20240410T120000";
  // The text and the seconds state the same instant, 12:00 UTC on 10 April 2024. Berlin is two
  // hours ahead in summer, hence 14:00 in the first child.
  xml_format_datetime_plus_tzs(&doc, e, text, "UTC", 1712750400, zones);
  // The names are local arrays, so only the list itself may be released here.
  array_delete(zones);
  EXPECT_EQ(e->getAttribute("iso").utf8(), "20240410T120000");
  Node* first = e->getFirstChild();
  ASSERT_NE(first, nullptr);
  auto* a = static_cast<Element*>(first);
  EXPECT_EQ(a->getNodeName().utf8(), "ExtraTZ");
  EXPECT_EQ(a->getAttribute("name").utf8(), "Europe/Berlin");
  EXPECT_EQ(a->getAttribute("found").utf8(), "1");
  EXPECT_EQ(a->getAttribute("iso").utf8(), "20240410T140000");
  EXPECT_EQ(a->getAttribute("hour").utf8(), "14");
  auto* b = static_cast<Element*>(first->getNextSibling());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->getAttribute("name").utf8(), "Nowhere/Atlantis");
  EXPECT_EQ(b->getAttribute("found").utf8(), "0");
  EXPECT_EQ(b->getAttributeNode("hour"), nullptr);
  EXPECT_EQ(b->getNextSibling(), nullptr);
}

// Space, tab, carriage return and line feed each become a plus sign, so a literal plus has to
// become %2B to stay distinct. With a null element a "command" element is created; otherwise the
// given one is returned.
TEST(CommandText, IsEncodedIntoACommandElement) {
  Document doc;
  Element* e = textCommandFromString("a b+c\td\r\n", &doc, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->getNodeName().utf8(), "command");
  ASSERT_NE(e->getFirstChild(), nullptr);
  EXPECT_EQ(e->getFirstChild()->getNodeValue().utf8(), "a+b%2Bc+d++");
  Element* given = doc.createElement("x");
  EXPECT_EQ(textCommandFromString("y", &doc, given), given);
}
