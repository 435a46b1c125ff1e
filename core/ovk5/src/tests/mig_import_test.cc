// The migration import on the real store and directory: file kinds, ranges,
// organizers resolved from "mailto:", replies merged into stored events, and the
// right check of ac_import.
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "calparser_tz.h"
#include "mig_zones.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "strarray.h"

// Feeds small iCalendar texts through the migration import and reads the stored events back from a
// real store. Event and Calendar assemble the text, ac_zrll_import or ac_import takes it in, and
// ReadBack fetches one event by uid. Each test creates a calendar of its own, so the tests do not
// see each other's events, but within a test the imports build on one another and their order
// counts.
OVK_EXPORT int sourceIs511 = 0;

namespace {

using permittest::MakeCalendar;
using permittest::NewSession;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

// The end equals the start, so events have no length and lie at a single point when a range is
// applied. The summary repeats the uid. Text in extra goes in unchanged and has to consist of
// whole lines ending in CRLF, or it runs into END:VEVENT.
std::string Event(const char* uid, const char* start, const char* extra = "") {
  return std::string("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTART:" + start + "\r\nDTEND:" + start +
         "\r\nSUMMARY:" + uid + "\r\n" + extra + "END:VEVENT\r\n";
}

// Without a method the METHOD line is left out altogether; the reply test passes one to have its
// event treated as an answer.
std::string Calendar(const std::string& body, const char* method = nullptr) {
  std::string m = method != nullptr ? std::string("METHOD:") + method + "\r\n" : "";
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + m + body +
         "END:VCALENDAR\r\n";
}

// Gives null when either the calendar or the event is missing, so callers test the pointer instead
// of a code. A returned event belongs to the caller, who releases it with caldb_FreeEvent.
CALDB_VEVENT* ReadBack(const char* calid, const char* uid) {
  CALDB_CALPROPS* p = nullptr;
  if (caldb_ReadCalProps(nullptr, calid, &p) != 0) return nullptr;
  CALDB_VEVENT* e = nullptr;
  caldb_ReadEvent(nullptr, p, uid, 0, 0, &e);
  caldb_FreeCalProps(&p);
  return e;
}

// The rows import into one calendar and what they store accumulates, so they run from least to
// most: nothing, then the event inside the range, then both. Were the unbounded row earlier, i-out
// would already be present when the range row expects it missing. An unknown content type stores
// nothing and yet returns 0.
TEST(MigImport, FileKindsAndRanges) {
  MakeCalendar("i-cal", "alice", nullptr);
  const std::string data = Calendar(Event("i-in", "20231114T100000Z") +
                                    Event("i-out", "20240101T100000Z"));
  struct Row {
    const char* name;
    const char* file;
    const char* type;
    const char* start;
    const char* end;
    bool in, out;
  };
  const Row rows[] = {
      {"unknown content type", "a.ics", "application/json", nullptr, nullptr, false, false},
      {"range", "a.txt", nullptr, "20231101T000000Z", "20231201T000000Z", true, false},
      {"no extension, no type: iCalendar", "a.txt", nullptr, nullptr, nullptr, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(0, ac_zrll_import("i-cal", row.start, row.end, row.file, data.c_str(), row.type,
                                nullptr, "UTC", 1, nullptr, nullptr, "en", "alice"));
    CALDB_VEVENT* in = ReadBack("i-cal", "i-in");
    CALDB_VEVENT* out = ReadBack("i-cal", "i-out");
    EXPECT_EQ(row.in, in != nullptr);
    EXPECT_EQ(row.out, out != nullptr);
    caldb_FreeEvent(&in);
    caldb_FreeEvent(&out);
  }
  // Calls that cannot start return negative numbers: -1 when there is neither file name nor data,
  // -2 when the calendar does not exist.
  EXPECT_EQ(-1, ac_zrll_import("i-cal", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               "UTC", 1, nullptr, nullptr, "en", "alice"));
  EXPECT_EQ(-2, ac_zrll_import("i-none", nullptr, nullptr, "a.ics", data.c_str(), nullptr,
                               nullptr, "UTC", 1, nullptr, nullptr, "en", "alice"));
}

TEST(MigImport, OrganizerFromMailtoWhenExactlyOneCalendarMatches) {
  MakeCalendar("i-org", "alice", nullptr);
  const std::string data =
      Calendar(Event("i-bob", "20231114T100000Z", "ORGANIZER:mailto:bob@orvalen.test\r\n") +
               Event("i-ext", "20231114T110000Z", "ORGANIZER:mailto:x@elsewhere.test\r\n"));
  ASSERT_EQ(0, ac_zrll_import("i-org", nullptr, nullptr, "a.ics", data.c_str(), nullptr, nullptr,
                              "UTC", 1, nullptr, nullptr, "en", "alice"));
  struct Row {
    const char* uid;
    const char* organizer;
  };
  for (const Row& row : {Row{"i-bob", "bob"}, Row{"i-ext", "mailto:x@elsewhere.test"}}) {
    SCOPED_TRACE(row.uid);
    CALDB_VEVENT* e = ReadBack("i-org", row.uid);
    ASSERT_NE(nullptr, e);
    ASSERT_NE(nullptr, e->comp.organizer);
    EXPECT_STREQ(row.organizer, e->comp.organizer->caladdress);
    caldb_FreeEvent(&e);
  }
}

// Floating times of a file read for a calendar without its own zone are UTC.
TEST(MigImport, FloatingTimesReadAsUtc) {
  MakeCalendar("i-zone", "alice", nullptr);
  // The start has no trailing Z and the call passes no zone, which leaves the reading of 10:00 to
  // the import.
  const std::string data = Calendar(Event("i-floating", "20231114T100000"));
  ASSERT_EQ(0, ac_zrll_import("i-zone", nullptr, nullptr, "a.ics", data.c_str(), nullptr, nullptr,
                              nullptr, 1, nullptr, nullptr, "en", "alice"));
  CALDB_VEVENT* e = ReadBack("i-zone", "i-floating");
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(1699956000, e->comp.start);  // 2023-11-14T10:00:00Z
  caldb_FreeEvent(&e);
}

// Without a zone from the call, the calendar or the configuration, the bounds of the
// range are read in the default zone, Africa/Casablanca, as the access layer's import
// reads them: in its summer time 09:30 to 12:00 is 08:30Z to 11:00Z.
TEST(MigImport, RangeWithoutAnyZoneIsReadInTheDefaultZone) {
  // Has to live until the end of the test, as the import below depends on the zone it provides;
  // the test stops if that zone did not load.
  migtest::SummerTimeDefaultZone zones;
  ASSERT_TRUE(zones.loaded());
  MakeCalendar("i-default", "alice", nullptr);
  // The two times are chosen so that a wrong zone reverses the result. Bounds of 08:30Z to 11:00Z
  // take in 09:00Z and leave out 11:30Z; read as UTC, 09:30 to 12:00 would do the opposite.
  const std::string data = Calendar(Event("i-early", "20230714T090000Z") +
                                    Event("i-late", "20230714T113000Z"));
  ASSERT_EQ(0, ac_zrll_import("i-default", "20230714T093000", "20230714T120000", "a.ics",
                              data.c_str(), nullptr, nullptr, nullptr, 1, nullptr, nullptr, "en",
                              "alice"));
  const struct {
    const char* uid;
    bool stored;
  } rows[] = {{"i-early", true}, {"i-late", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.uid);
    CALDB_VEVENT* e = ReadBack("i-default", row.uid);
    EXPECT_EQ(row.stored, e != nullptr);
    caldb_FreeEvent(&e);
  }
}

// The migration's default zone and the usual names of UTC are in the zone table: a file
// read for a calendar without its own zone converts without a zone-not-found fallback.
TEST(MigImport, TheDefaultZoneResolves) {
  for (const char* zone : {"Africa/Casablanca", "UTC", "GMT", "Etc/UTC"})
    EXPECT_NE(nullptr, calparser_lookupCalVTimeZone(zone)) << zone;
  MakeCalendar("i-utc", "alice", nullptr);
  const std::string data = Calendar(Event("i-utc-floating", "20231114T100000"));
  // Capturing starts before the import so that its messages are seen. The start time alone would
  // not reveal a fallback that happens to arrive at the same instant, which is why the log is
  // searched as well.
  permittest::LogCapture log;
  ASSERT_EQ(0, ac_zrll_import("i-utc", "20231101T000000", "20231201T000000", "a.ics",
                              data.c_str(), nullptr, nullptr, nullptr, 1, nullptr, nullptr, "en",
                              "alice"));
  CALDB_VEVENT* e = ReadBack("i-utc", "i-utc-floating");
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(1699956000, e->comp.start);
  caldb_FreeEvent(&e);
  EXPECT_EQ(std::string::npos, log.Text().find("not found")) << log.Text();
}

// The first import stores bob as NEEDS-ACTION; the second has the same uid, the method REPLY and
// PARTSTAT=ACCEPTED. The reply must change the existing attendee, not add a second one or take the
// place of the event.
TEST(MigImport, ReplyUpdatesTheStoredEventsAttendees) {
  MakeCalendar("i-reply", "alice", nullptr);
  const std::string request = Calendar(Event(
      "i-rep", "20231114T100000Z",
      "ORGANIZER:mailto:alice@orvalen.test\r\nATTENDEE;PARTSTAT=NEEDS-ACTION:mailto:bob@orvalen.test\r\n"));
  ASSERT_EQ(0, ac_zrll_import("i-reply", nullptr, nullptr, "a.ics", request.c_str(), nullptr,
                              nullptr, "UTC", 1, nullptr, nullptr, "en", "alice"));
  const std::string reply = Calendar(
      Event("i-rep", "20231114T100000Z",
            "ORGANIZER:mailto:alice@orvalen.test\r\nATTENDEE;PARTSTAT=ACCEPTED:mailto:bob@orvalen.test\r\n"),
      "REPLY");
  ASSERT_EQ(0, ac_zrll_import("i-reply", nullptr, nullptr, "a.ics", reply.c_str(), nullptr,
                              nullptr, "UTC", 1, nullptr, nullptr, "en", "alice"));
  CALDB_VEVENT* e = ReadBack("i-reply", "i-rep");
  ASSERT_NE(nullptr, e);
  // The method sits in the bits of state from 16 upwards. A value of REPLY here would mean the
  // answer had been stored over the request.
  EXPECT_NE(CALDB_METHOD_REPLY, static_cast<int>(e->comp.state >> 16));  // the stored event
  ASSERT_EQ(1u, array_count(e->comp.attendees));
  EXPECT_EQ(CALDB_PARTSTAT_ACCEPTED,
            static_cast<CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, 0))->partstat);
  caldb_FreeEvent(&e);
}

// Both refusals come before the successful import, so the read in between can show that neither
// left an event behind. Bob can read the calendar but not write it and gets 29, even with a valid
// file; alice as owner gets 35 when no file is named.
TEST(MigImport, ImportChecksTheWriteRight) {
  MakeCalendar("i-ro", "alice", "@^a^r^g");
  const std::string path = permittest::Env::current()->work().file("ro.ics");
  ovktest::WriteFile(path, Calendar(Event("i-ro-1", "20231114T100000Z")));
  auto bob = NewSession("bob");
  auto alice = NewSession("alice");
  EXPECT_EQ(29, ac_import("i-ro", nullptr, nullptr, path.c_str(), nullptr, bob.get(), "UTC", "en"));
  EXPECT_EQ(35, ac_import("i-ro", nullptr, nullptr, nullptr, nullptr, alice.get(), "UTC", "en"));
  CALDB_VEVENT* none = ReadBack("i-ro", "i-ro-1");
  EXPECT_EQ(nullptr, none);
  caldb_FreeEvent(&none);
  // The same file that was refused for bob is accepted for alice, so the 29 came from the session
  // and not from the content.
  EXPECT_EQ(0, ac_import("i-ro", nullptr, nullptr, path.c_str(), nullptr, alice.get(), "UTC", "en"));
  CALDB_VEVENT* e = ReadBack("i-ro", "i-ro-1");
  EXPECT_NE(nullptr, e);
  caldb_FreeEvent(&e);
}

}  // namespace
