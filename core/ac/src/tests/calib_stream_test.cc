// The iCalendar and XML calendar files read as streams: where they are cut, what each
// batch carries, and the bounds of a batch.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "internal/permit.h"
#include "ovk_testsupport.h"

namespace {

const char* kHead = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:PUBLISH\r\n";
const char* kZone =
    "BEGIN:VTIMEZONE\r\nTZID:Z\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

std::string Event(const std::string& uid, const std::string& extra = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + extra + "END:VEVENT\r\n";
}

struct Result {
  int rc = 0;
  std::vector<std::string> batches;
};

Result Read(const std::string& text, size_t components, size_t bytes, bool as_file,
            bool xml = false) {
  Result r;
  permit::StreamLimits limits{components, bytes};
  permit::BatchFn keep = [&](const std::string& batch) {
    r.batches.push_back(batch);
    return 0;
  };
  if (as_file) {
    ovktest::TempDir dir("calstream");
    std::string path = dir.file("in.ics");
    ovktest::WriteFile(path, text);
    r.rc = xml ? permit::StreamXmlCalendarFile(path.c_str(), nullptr, limits, keep)
               : permit::StreamCalendarFile(path.c_str(), nullptr, limits, keep);
  } else {
    r.rc = xml ? permit::StreamXmlCalendarFile(nullptr, text.c_str(), limits, keep)
               : permit::StreamCalendarFile(nullptr, text.c_str(), limits, keep);
  }
  return r;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST(CalendarStream, BatchesOfWholeChildrenWithTheCalendarsPropertiesAndZones) {
  // Two events per batch; a series' changed instance stays with its master; the zone
  // defined first goes with every later batch; a folded BEGIN line is still a child.
  const std::string text = std::string(kHead) + kZone + Event("a") + Event("b") +
                           Event("s", "RRULE:FREQ=DAILY;COUNT=3\r\n") +
                           Event("s", "RECURRENCE-ID:20240102T000000Z\r\n") +
                           "BEGIN:VEV\r\n ENT\r\nUID:folded\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\n"
                           "END:VALARM\r\nEND:VEVENT\r\n" +
                           "END:VCALENDAR\r\n";
  for (bool as_file : {false, true}) {
    SCOPED_TRACE(as_file ? "file" : "text");
    Result r = Read(text, 2, 1 << 20, as_file);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.batches.size(), 3u);
    const size_t uids[] = {2, 2, 1};
    for (size_t i = 0; i < r.batches.size(); i++) {
      SCOPED_TRACE(i);
      const std::string& b = r.batches[i];
      EXPECT_EQ(b.rfind("BEGIN:VCALENDAR\r\n", 0), 0u) << b;
      EXPECT_EQ(Count(b, "METHOD:PUBLISH\r\n"), 1u) << b;
      EXPECT_EQ(Count(b, "BEGIN:VTIMEZONE\r\n"), 1u) << b;
      EXPECT_EQ(Count(b, "\r\nUID:"), uids[i]) << b;
      EXPECT_EQ(b.substr(b.size() - 15), "END:VCALENDAR\r\n");
    }
    EXPECT_NE(r.batches[1].find("UID:s\r\nRRULE"), std::string::npos);
    EXPECT_NE(r.batches[1].find("RECURRENCE-ID"), std::string::npos);
    EXPECT_NE(r.batches[2].find("BEGIN:VEV\r\n ENT\r\nUID:folded"), std::string::npos);
    EXPECT_NE(r.batches[2].find("END:VALARM\r\nEND:VEVENT\r\n"), std::string::npos);
  }
}

TEST(CalendarStream, BoundsAndOddFiles) {
  const std::string big = Event("big", "DESCRIPTION:" + std::string(5000, 'x') + "\r\n");
  std::string zones;
  while (zones.size() <= 4096) zones += kZone;
  struct Row {
    const char* name;
    std::string text;
    int rc;
    size_t batches;
  } rows[] = {
      {"a child over the byte bound", std::string(kHead) + Event("a") + big + "END:VCALENDAR\r\n",
       permit::kTooLarge, 0},
      {"zones over the byte bound", std::string(kHead) + zones + Event("a") + "END:VCALENDAR\r\n",
       permit::kTooLarge, 0},
      {"no calendar", "hello\r\nworld\r\n", -100, 0},
      {"a calendar without components", std::string(kHead) + "END:VCALENDAR\r\n", 0, 1},
      {"cut short inside a child", std::string(kHead) + Event("a") + "BEGIN:VEVENT\r\nUID:b\r\n",
       permit::kCutShort, 1},
      {"cut short before the calendar's end", std::string(kHead) + Event("a"), permit::kCutShort, 1},
      {"bare line feeds", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nEND:VEVENT\nEND:VCALENDAR\n", 0,
       1},
      {"a METHOD after a component",
       std::string(kHead) + Event("a") + "METHOD:REQUEST\r\n" + Event("b") + "END:VCALENDAR\r\n", 0,
       2},
      {"other properties after a component",
       std::string(kHead) + Event("a") + "X-QDMB-CALPROPS-NAME:N\r\n" + Event("b") +
           "END:VCALENDAR\r\n",
       0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result r = Read(row.text, 100, 4096, false);
    EXPECT_EQ(r.rc, row.rc);
    EXPECT_EQ(r.batches.size(), row.batches);
  }
  // The parser gives a METHOD to the components after it: the batch before it goes
  // without it, the batches after it carry it after the head's own.
  Result method = Read(std::string(kHead) + Event("a") + "METHOD:REQUEST\r\n" + Event("b") +
                           "END:VCALENDAR\r\n",
                       100, 4096, true);
  ASSERT_EQ(method.batches.size(), 2u);
  EXPECT_EQ(Count(method.batches[0], "METHOD:REQUEST"), 0u) << method.batches[0];
  EXPECT_NE(method.batches[0].find("UID:a"), std::string::npos) << method.batches[0];
  EXPECT_NE(method.batches[1].find("METHOD:PUBLISH\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:b"),
            std::string::npos)
      << method.batches[1];
  Result cut = Read(std::string(kHead) + Event("a") + "BEGIN:VEVENT\r\nUID:b\r\n", 100, 4096, true);
  ASSERT_EQ(cut.batches.size(), 1u);
  // The whole children before the cut go on as a calendar of their own; the cut one not.
  EXPECT_NE(cut.batches[0].find("UID:a"), std::string::npos) << cut.batches[0];
  EXPECT_EQ(cut.batches[0].find("UID:b"), std::string::npos) << cut.batches[0];
  EXPECT_NE(cut.batches[0].find("END:VEVENT\r\nEND:VCALENDAR\r\n"), std::string::npos)
      << cut.batches[0];
}

const char* kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iCalendar>\n"
    "<iCal version=\"2.0\" prodid=\"-//t//EN\" METHOD=\"PUBLISH\">\n"
    "<X-QDMB-CALPROPS-NAME>Cal</X-QDMB-CALPROPS-NAME>\n";
const char* kXmlTail = "</iCal>\n</iCalendar>\n";
const char* kXmlZone =
    "<TIMEZONE>\n<TZID>Z</TZID>\n<STANDARD>\n<START>19700101T000000</START>\n"
    "<TZOFFSETFROM>+0100</TZOFFSETFROM>\n<TZOFFSETTO>+0100</TZOFFSETTO>\n</STANDARD>\n"
    "</TIMEZONE>\n";

std::string XmlEvent(const std::string& uid, const std::string& extra = "") {
  return "<EVENT>\n<UID>" + uid + "</UID>\n" + extra + "</EVENT>\n";
}

// The uids of a batch, in order.
std::string Uids(const std::string& batch) {
  std::string out;
  for (size_t at = batch.find("<UID>"); at != std::string::npos; at = batch.find("<UID>", at + 1))
    out += (out.empty() ? "" : " ") + batch.substr(at + 5, batch.find("</UID>", at) - at - 5);
  return out;
}

TEST(XmlCalendarStream, BatchesAreDocumentsOfTheHeadZonesAndWholeComponents) {
  // Two components a batch; a series' changed instance stays with its master; the zone
  // goes with every batch; the alarm and a todo are whole components of their batch.
  const std::string text =
      std::string(kXmlHead) + kXmlZone + XmlEvent("a") + XmlEvent("b") +
      XmlEvent("s", "<RRULE>FREQ=DAILY;COUNT=3</RRULE>\n") +
      XmlEvent("s", "<RECURID>20240102T000000Z</RECURID>\n") +
      "<TODO>\n<UID>t</UID>\n<ALARM>\n<TRIGGER>-PT5M</TRIGGER>\n</ALARM>\n</TODO>\n" +
      kXmlTail;
  for (bool as_file : {false, true}) {
    SCOPED_TRACE(as_file ? "file" : "text");
    Result r = Read(text, 2, 1 << 20, as_file, true);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.batches.size(), 3u);
    const char* uids[] = {"a b", "s s", "t"};
    for (size_t i = 0; i < r.batches.size(); i++) {
      SCOPED_TRACE(i);
      const std::string& b = r.batches[i];
      EXPECT_EQ(b.rfind(std::string(kXmlHead) + kXmlZone, 0), 0u) << b;
      EXPECT_EQ(Count(b, "<TIMEZONE>"), 1u) << b;
      EXPECT_EQ(Uids(b.substr(strlen(kXmlHead) + strlen(kXmlZone))), uids[i]) << b;
      EXPECT_EQ(b.substr(b.size() - strlen(kXmlTail)), kXmlTail) << b;
    }
    EXPECT_NE(r.batches[2].find("</ALARM>\n</TODO>\n</iCal>"), std::string::npos);
  }
}

// The splitter cuts where the parser's tokeniser cuts: at every "<" outside double
// quotes, also one of a CDATA section or a comment; only an element the parser takes for
// a component's end ends one.
TEST(XmlCalendarStream, ComponentsEndWhereTheParserEndsThem) {
  struct Row {
    const char* name;
    std::string body;
    std::vector<std::string> batches;  // the uids of each
  } rows[] = {
      {"escaped and quoted end tags are text",
       XmlEvent("a", "<SUMMARY>&lt;/EVENT&gt; and \"</EVENT><EVENT>\"</SUMMARY>\n") +
           XmlEvent("b") + XmlEvent("c"),
       {"a b", "c"}},
      {"a CDATA \"<\" or a comment is no component",
       XmlEvent("a", "<DESCRIPTION><![CDATA[1 < 2]]></DESCRIPTION>\n") +
           "<!-- between -->\n" + XmlEvent("b") + XmlEvent("c"),
       {"a b", "c"}},
      // The parser takes the CDATA's tag for a second event's start, which ends the
      // first; the rest of it, up to the next event, lies between components.
      {"a CDATA holding a start tag",
       XmlEvent("a", "<DESCRIPTION><![CDATA[<EVENT>]]></DESCRIPTION>\n") + XmlEvent("b") +
           XmlEvent("c"),
       {"a b", "c"}},
      {"an alarm not closed ends at its event's end",
       XmlEvent("a", "<ALARM>\n<TRIGGER>-PT5M</TRIGGER>\n") + XmlEvent("b") + XmlEvent("c"),
       {"a b", "c"}},
      // A time zone's part swallows the element that ends it, even the calendar's end.
      {"a time zone part not closed",
       "<TIMEZONE>\n<TZID>Y</TZID>\n<STANDARD>\n</iCal>\n</TIMEZONE>\n" + XmlEvent("a") +
           XmlEvent("b") + XmlEvent("c"),
       {"a b", "c"}},
      {"a journal is a component", "<JOURNAL>\n<UID>j</UID>\n</JOURNAL>\n" + XmlEvent("a"),
       {"j a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result r = Read(std::string(kXmlHead) + row.body + kXmlTail, 2, 1 << 20, false, true);
    EXPECT_EQ(r.rc, 0);
    std::vector<std::string> got;
    for (const std::string& b : r.batches) got.push_back(Uids(b.substr(strlen(kXmlHead))));
    EXPECT_EQ(got, row.batches);
  }
}

TEST(XmlCalendarStream, BoundsAndOddFiles) {
  const std::string big = XmlEvent("big", "<DESCRIPTION>" + std::string(5000, 'x') +
                                              "</DESCRIPTION>\n");
  const std::string body = XmlEvent("a") + XmlEvent("b") + XmlEvent("c");
  struct Row {
    const char* name;
    std::string text;
    int rc;
    size_t batches;
    const char* tail;  // the end of the last batch
  } rows[] = {
      {"a component over the byte bound", std::string(kXmlHead) + XmlEvent("a") + big + kXmlTail,
       permit::kTooLarge, 0, ""},
      {"an unclosed quote over the byte bound",
       std::string(kXmlHead) + "<SUMMARY>\"" + std::string(5000, '<') + kXmlTail,
       permit::kTooLarge, 0, ""},
      {"no calendar element", "<iCalendar>\n" + body + "</iCalendar>\n", permit::kNotACalendar,
       0, ""},
      {"not XML", "hello\nworld\n", permit::kNotACalendar, 0, ""},
      {"a calendar without components", std::string(kXmlHead) + kXmlTail, 0, 1, kXmlTail},
      {"cut short inside a component",
       std::string(kXmlHead) + body + "<EVENT>\n<UID>d</UID>\n<SUMM", permit::kCutShort, 2,
       "</EVENT>\n</iCal>\n</iCalendar>\n"},
      {"cut short before the calendar's end", std::string(kXmlHead) + body + "</iC",
       permit::kCutShort, 2, "</EVENT>\n</iCal>\n</iCalendar>\n"},
      {"ending at the calendar's end", std::string(kXmlHead) + body + "</iCal>", 0, 2,
       "</EVENT>\n</iCal>\n</iCalendar>\n"},
      {"the rest after the calendar's end is not read",
       std::string(kXmlHead) + body + kXmlTail + std::string(5000, 'x'), 0, 2,
       "</EVENT>\n</iCal>\n</iCalendar>\n"},
      {"without a root, in capitals",
       "<ICAL>\n" + body + "</ICAL>\n", 0, 2, "</EVENT>\n</ICAL>\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result r = Read(row.text, 2, 4096, false, true);
    EXPECT_EQ(r.rc, row.rc);
    ASSERT_EQ(r.batches.size(), row.batches);
    if (!r.batches.empty()) {
      const std::string& last = r.batches.back();
      EXPECT_EQ(last.substr(last.size() - strlen(row.tail)), row.tail) << last;
    }
  }
  // The whole components before a cut go on; the one cut not.
  Result cut = Read(std::string(kXmlHead) + body + "<EVENT>\n<UID>d</UID>\n", 2, 4096, true,
                    true);
  ASSERT_EQ(cut.batches.size(), 2u);
  EXPECT_EQ(Uids(cut.batches[1]), "c") << cut.batches[1];
}

}  // namespace
