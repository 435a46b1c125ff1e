// The iCalendar file read as a stream: where it is cut, what each batch carries, and the
// bounds of a batch.
#include <gtest/gtest.h>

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

Result Read(const std::string& text, size_t components, size_t bytes, bool as_file) {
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
    r.rc = permit::StreamCalendarFile(path.c_str(), nullptr, limits, keep);
  } else {
    r.rc = permit::StreamCalendarFile(nullptr, text.c_str(), limits, keep);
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
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Result r = Read(row.text, 100, 4096, false);
    EXPECT_EQ(r.rc, row.rc);
    EXPECT_EQ(r.batches.size(), row.batches);
  }
  Result cut = Read(std::string(kHead) + Event("a") + "BEGIN:VEVENT\r\nUID:b\r\n", 100, 4096, true);
  ASSERT_EQ(cut.batches.size(), 1u);
  // The whole children before the cut go on as a calendar of their own; the cut one not.
  EXPECT_NE(cut.batches[0].find("UID:a"), std::string::npos) << cut.batches[0];
  EXPECT_EQ(cut.batches[0].find("UID:b"), std::string::npos) << cut.batches[0];
  EXPECT_NE(cut.batches[0].find("END:VEVENT\r\nEND:VCALENDAR\r\n"), std::string::npos)
      << cut.batches[0];
}

}  // namespace
