// The parser entry: the five-array result, the method word, the calendar
// properties of the stream, what is skipped, refused and cut, over invitations in
// the shapes real clients send and hostile inputs.
#include <gtest/gtest.h>

#include <string>

#include "calacl.h"
#include "parser_fixture.h"

namespace {

using parsertest::Cal;
using parsertest::LogSince;
using parsertest::Parse;
using parsertest::Parsed;
using parsertest::Utc;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

// An invitation as a desktop client sends it: its own VTIMEZONE with an observance
// starting in 1601, folded lines, attendees with parameters (resolved without a
// directory: they stay as parsed).
const char* kInvitation =
    "BEGIN:VCALENDAR\r\n"
    "PRODID:-//Example Corp.//Mail 16.0//EN\r\n"
    "VERSION:2.0\r\n"
    "METHOD:REQUEST\r\n"
    "BEGIN:VTIMEZONE\r\n"
    "TZID:W. Europe Standard Time\r\n"
    "BEGIN:STANDARD\r\n"
    "DTSTART:16010101T030000\r\n"
    "TZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
    "END:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\n"
    "DTSTART:16010101T020000\r\n"
    "TZOFFSETFROM:+0100\r\n"
    "TZOFFSETTO:+0200\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
    "END:DAYLIGHT\r\n"
    "END:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\n"
    "ORGANIZER;CN=\"Boss, The\":mailto:boss@example.com\r\n"
    "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=Ann:mailto:a\r\n"
    " nn@example.com\r\n"
    "DESCRIPTION;LANGUAGE=en-US:Quarterly review\\, with numbers\\nSecond line\r\n"
    "UID:040000008200E00074C5B7101A82E008000000001\r\n"
    "SUMMARY:Review\r\n"
    "DTSTART;TZID=W. Europe Standard Time:20080715T100000\r\n"
    "DTEND;TZID=W. Europe Standard Time:20080715T113000\r\n"
    "DTSTAMP:20080701T120000Z\r\n"
    "LOCATION:Room 1\r\n"
    "SEQUENCE:0\r\n"
    "X-MICROSOFT-CDO-BUSYSTATUS:TENTATIVE\r\n"
    "BEGIN:VALARM\r\n"
    "ACTION:DISPLAY\r\n"
    "DESCRIPTION:REMINDER\r\n"
    "TRIGGER;RELATED=START:-PT15M\r\n"
    "END:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\n"
    "UID:second@example.com\r\n"
    "DTSTART;VALUE=DATE:20080716\r\n"
    "DTEND;VALUE=DATE:20080717\r\n"
    "SUMMARY:All day\r\n"
    "END:VEVENT\r\n"
    "END:VCALENDAR\r\n";

// The caller's zone, America/New_York, is deliberately not the zone the event names. A start taken
// in the caller's zone would be 14:00 UTC and not 08:00, so the time checks below also show which
// zone was used.
TEST(ParserEntry, InvitationGivesFiveArrays) {
  Parsed p;
  Parse(kInvitation, &p, CALPARSER_FORMAT_ICAL, "America/New_York", nullptr, nullptr);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(array_count(p.array), 5u);
  EXPECT_EQ(p.count(0), 1u);
  EXPECT_EQ(p.count(1), 2u);
  EXPECT_EQ(p.count(2), 0u);
  EXPECT_EQ(p.count(3), 0u);
  EXPECT_EQ(p.count(4), 0u);
  EXPECT_EQ(p.method, static_cast<uint32_t>(CALDB_METHOD_REQUEST));

  // event() unwraps the component record and gives null when there is no wrapper, so the pointer
  // is asserted before its fields are read.
  CALDB_VEVENT* e = p.event(0);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->comp.summary, "Review");
  // The escapes are undone in the stored text: the escaped comma becomes a plain one, and the
  // escaped n becomes a CR LF pair, not a lone LF.
  EXPECT_STREQ(e->comp.description, "Quarterly review, with numbers\r\nSecond line");
  // In the stream's own zone: 10:00 at +0200 in July.
  EXPECT_EQ(e->comp.start, Utc(2008, 7, 15, 8));
  // 11:30 at +0200 is 09:30 UTC.
  EXPECT_EQ(e->end, Utc(2008, 7, 15, 9, 30));
  ASSERT_NE(e->comp.organizer, nullptr);
  EXPECT_STREQ(e->comp.organizer->caladdress, "mailto:boss@example.com");
  // The quotes around the CN are removed, while the comma they enclosed stays part of the name.
  EXPECT_STREQ(e->comp.organizer->cn, "Boss, The");
  ASSERT_EQ(array_count(e->comp.attendees), 1u);
  auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, 0));
  // The folded value is one value.
  EXPECT_STREQ(a->caladdress, "mailto:ann@example.com");
  // REQUEST with attendees: the attendee bit (no attendee matches the calendar: 8).
  EXPECT_EQ(e->comp.state, CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION));
  ASSERT_EQ(array_count(e->comp.alarms), 1u);
  auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(e->comp.alarms, 0));
  // A trigger is stored as a point in time, not as an offset: 15 minutes before 08:00 UTC is 07:45
  // UTC. Code that moves the start of a parsed event has to move its triggers too.
  EXPECT_EQ(alarm->trigger, e->comp.start - 15 * 60);
  EXPECT_EQ(alarm->action, 2);
  // The second entry is not in the stream. The parser appends the start it read, converted to UTC,
  // after the X- properties that the event brought along; the comparison fixes the order as well
  // as the content.
  EXPECT_EQ(parsertest::Strings(e->comp.xprops),
            (std::vector<std::string>{"X-MICROSOFT-CDO-BUSYSTATUS:TENTATIVE",
                                      "X-QDMB-ORIGINAL-DTSTART:20080715T080000Z"}));

  CALDB_VEVENT* allday = p.event(1);
  ASSERT_NE(allday, nullptr);
  // The date mark of the start and that of the end sit in different flag words, so a date-only
  // event has to set both, and both are checked.
  EXPECT_EQ(allday->comp.flags.startdate, 1);
  EXPECT_NE(allday->comp.flags2 & CALDB_FLAGS2_ENDDATE, 0);
  // No attendees with REQUEST: NEEDSNOACTION.
  EXPECT_EQ(allday->comp.state, 0x20004u);
}

// The state holds the method in its upper 16 bits and the attendee state in its lower ones:
// COUNTER is 64, or 0x40, which with state 4 gives 0x400004. The method handed to the caller and
// the one inside the state can differ, as the REPLY row shows with 4 outside and 2 inside.
TEST(ParserEntry, MethodWord) {
  struct Row {
    const char* name;
    const char* method_line;
    uint32_t method;
    uint32_t state;
    bool notice;
  } rows[] = {
      {"no METHOD line", nullptr, 1, 0x10004, false},
      {"REQUEST", "METHOD:REQUEST", 2, 0x20004, false},
      {"REPLY without a matching attendee: REQUEST", "METHOD:REPLY", 4, 0x20008, false},
      {"CANCEL", "METHOD:CANCEL", 8, 0x80004, false},
      {"COUNTER", "METHOD:COUNTER", 64, 0x400004, false},
      {"REFRESH", "METHOD:REFRESH", 1, 0x10004, false},
      {"unknown", "METHOD:FROBNICATE", 1, 0x10004, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> lines;
    // A null method_line leaves the property out altogether, which must give the same numbers as
    // REFRESH and as an unknown word: method 1, state 0x10004.
    if (r.method_line) lines.push_back(r.method_line);
    lines.insert(lines.end(), {"BEGIN:VEVENT", "UID:m", "DTSTART:20080101T100000Z", "END:VEVENT"});
    // Taken before the parse, so that the messages of this row are in the text read back below.
    LogSince log;
    Parsed p;
    Parse(Cal(lines), &p);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.method, r.method);
    ASSERT_EQ(p.count(1), 1u);
    EXPECT_EQ(p.event(0)->comp.state, r.state);
    std::string text = log.Text();
    size_t first = text.find("Unknown METHOD encountered.  Assuming PUBLISH");
    // Comparing the two truth values checks both directions: the unknown word must be reported,
    // and the known methods and the missing one must not be.
    EXPECT_EQ(first != std::string::npos, r.notice);
    if (r.notice) {  // once per pass
      // Searching from first + 1 steps past the message already found, so a single notice cannot
      // satisfy this check.
      EXPECT_NE(text.find("Unknown METHOD encountered", first + 1), std::string::npos);
    }
  }
}

TEST(ParserEntry, ReplyStateFromTheCalendarsAttendee) {
  // A todo's REPLY keeps the REPLY bit; parsed components have no calendar id, so no
  // attendee with an address is the calendar's own: NEEDSACTION.
  Parsed p;
  Parse(Cal({"METHOD:REPLY", "BEGIN:VTODO", "UID:t", "ATTENDEE;PARTSTAT=ACCEPTED:mailto:x@y",
             "END:VTODO"}),
        &p);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.count(2), 1u);
  EXPECT_EQ(p.todo(0)->comp.state, 0x40008u);
}

// The stream mixes three component kinds that get no record, an alarm outside a component and a
// second calendar after the first. None of them may disturb the one good event or turn the result
// code into an error.
TEST(ParserEntry, SkippedAndIgnoredParts) {
  LogSince log;
  Parsed p;
  Parse(Cal({"BEGIN:VJOURNAL", "UID:j", "SUMMARY:journal", "BEGIN:VALARM", "TRIGGER:-PT5M",
             "END:VALARM", "END:VJOURNAL", "BEGIN:VFREEBUSY", "UID:f", "END:VFREEBUSY",
             "BEGIN:X-THING", "UID:x", "END:X-THING", "BEGIN:VALARM", "TRIGGER:-PT5M", "END:VALARM",
             "BEGIN:VEVENT", "UID:kept", "DTSTART:20080101T100000Z", "END:VEVENT"}) +
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:after\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
        &p);
  ASSERT_EQ(p.rc, 0);
  // A count of one also shows that reading ended at the first END:VCALENDAR, because the event
  // with the UID "after" is complete and would otherwise be the second.
  ASSERT_EQ(p.count(1), 1u);
  EXPECT_STREQ(p.event(0)->comp.uid, "kept");
  EXPECT_EQ(p.count(2), 0u);
  std::string text = log.Text();
  size_t n = 0;
  // Counts the occurrences by searching again one character after the last hit. The alarm nested
  // in the VJOURNAL must not add to the number.
  for (size_t at = text.find("Unsupported component in Pobble 1.0 found."); at != std::string::npos;
       at = text.find("Unsupported component in Pobble 1.0 found.", at + 1))
    ++n;
  EXPECT_EQ(n, 6u);  // three components, both passes
  EXPECT_NE(text.find("VALARM in wrong scope."), std::string::npos);
}

// Result code 2 stands for a stream that gave no components, and 1 for arguments the parser does
// not accept. Code 2 alone does not mean an empty result: the test of refused components below
// gets 2 together with five filled-in arrays.
TEST(ParserEntry, FormatsAndEmptyInput) {
  struct Row {
    const char* name;
    std::string text;
    int format;
    int rc;
    unsigned int arrays;
  } rows[] = {
      {"empty stream", "", CALPARSER_FORMAT_ICAL, 2, 0},
      {"short XML yields no tokens", "<V V=2.0>\n<E=I=x>\n</V>\n", CALPARSER_FORMAT_SXML, 2, 0},
      {"format 4 without BEGIN:VCALENDAR", "VERSION:2.0\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n",
       CALPARSER_FORMAT_ICAL_BEGIN, 2, 0},
      {"format 4 with it", Cal({"BEGIN:VEVENT", "UID:a", "END:VEVENT"}), CALPARSER_FORMAT_ICAL_BEGIN,
       0, 5},
      {"a last line without line end is not read",
       "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nEND:VEVENT\r\nEND:VCALENDAR", CALPARSER_FORMAT_ICAL,
       0, 5},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Parsed p;
    Parse(r.text, &p, r.format);
    EXPECT_EQ(p.rc, r.rc);
    // Even when nothing was parsed the caller receives an outer array, with no elements. Code that
    // goes on to index the inner arrays must therefore look at the count and not just at the
    // pointer.
    ASSERT_NE(p.array, nullptr);
    EXPECT_EQ(array_count(p.array), r.arrays);
  }
  // From here on one argument at a time is wrong: first the format, then the stream, then the
  // place for the result. The other arguments stay usable, so each code of 1 has a single cause.
  Parsed bad;
  protstream* s = prot_readmap("x", 1);
  EXPECT_EQ(calparser_prot_to_dbstruct(s, &bad.array, 9, 0, nullptr, nullptr, nullptr, nullptr,
                                       nullptr),
            1);
  EXPECT_EQ(calparser_prot_to_dbstruct(nullptr, &bad.array, 3, 0, nullptr, nullptr, nullptr,
                                       nullptr, nullptr),
            1);
  EXPECT_EQ(calparser_prot_to_dbstruct(s, nullptr, 3, 0, nullptr, nullptr, nullptr, nullptr,
                                       nullptr),
            1);
  // The stream stays with the caller when the call is refused, so it can serve two of the calls
  // above and is freed once here.
  prot_free(s);
}

TEST(ParserEntry, PreviousArrayIsFreedAndZonesKept) {
  Parsed p;
  Parse(kInvitation, &p);
  ASSERT_EQ(p.rc, 0);
  // A second parse into the same pointer frees the first result (leak checking).
  Parse(Cal({"BEGIN:VTODO", "UID:t", "DUE:20080101T100000Z", "END:VTODO"}), &p);
  ASSERT_EQ(p.rc, 0);
  // The zone of the first invitation does not carry over: the second result describes its own
  // stream alone.
  EXPECT_EQ(p.count(0), 0u);
  ASSERT_EQ(p.count(2), 1u);
  // DUE without DTSTART: the due time is the start.
  EXPECT_EQ(p.todo(0)->comp.start, Utc(2008, 1, 1, 10));

  Parse(kInvitation, &p);
  ASSERT_EQ(calparser_FreeComponentArrayExceptTimeZones(p.array), 0);
  ASSERT_EQ(array_count(p.array), 1u);
  auto* zones = static_cast<array_t*>(array_elementat(p.array, 0));
  ASSERT_EQ(array_count(zones), 1u);
  EXPECT_STREQ(static_cast<CAL_VTIMEZONE*>(array_elementat(zones, 0))->data->tzid,
               "W. Europe Standard Time");
}

TEST(ParserEntry, CalendarPropertiesOfTheStream) {
  CALDB_CALPROPS cp = {};
  // The resource bit is set beforehand so that RESOURCE:0 in the stream has to clear it. Starting
  // from zero, a parser that skipped the property would pass as well.
  cp.access = CALDB_CALPROPS_RESOURCE;
  Parsed p;
  Parse(Cal({"X-QDMB-CALPROPS-NAME:Team", "X-QDMB-CALPROPS-NAME:Team two",
             "X-QDMB-CALPROPS-READ:3", "X-QDMB-CALPROPS-WRITE:999",
             "X-QDMB-CALPROPS-OWNERS:alice", "X-QDMB-CALPROPS-OWNERS:bob",
             "X-QDMB-CALPROPS-CREATED:20080101T000000Z",
             "X-QDMB-CALPROPS-ACCESS-CONTROL-ENTRY:@^a^r^g",
             "X-QDMB-CALPROPS-ACCESS-CONTROL-ENTRY:not an entry",
             "X-QDMB-CALPROPS-RESOURCE:0", "X-QDMB-LINK-CALID:ignored here"}),
        &p, CALPARSER_FORMAT_ICAL, nullptr, &cp);
  // The access value 999 and the malformed access entry are passed over without failing the parse.
  EXPECT_EQ(p.rc, 0);
  // A repeated name replaces the earlier one, whereas repeated OWNERS lines add up to a list, as
  // checked below.
  EXPECT_STREQ(cp.name, "Team two");
  EXPECT_EQ(CALDB_CALPROPS_READACCESS(cp.access), 3u);
  // 999 leaves the write access at 0; no part of the number may end up in the neighbouring bits,
  // which the read access of 3 confirms.
  EXPECT_EQ(CALDB_CALPROPS_WRITEACCESS(cp.access), 0u);
  EXPECT_EQ(cp.access & CALDB_CALPROPS_RESOURCE, 0u);
  EXPECT_EQ(parsertest::Strings(cp.owners), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(cp.created, Utc(2008, 1, 1));
  ASSERT_EQ(array_count(cp.acl), 1u);
  EXPECT_STREQ(static_cast<CALDB_ACE*>(array_elementat(cp.acl, 0))->who, "@");
  // The members filled in by the parse belong to the caller and are not released with Parsed, so
  // they are freed here, each in the way that suits its kind.
  free(cp.name);
  strarray_free_and_destroy(&cp.owners);
  acl_misc_FreeACEList(&cp.acl);
}

// A value that the records cannot hold refuses its component whole, with the
// parser's error; the other components are kept.
TEST(ParserEntry, UnrepresentableComponentIsRefusedWhole) {
  // Each row adds one property or alarm to an event that is otherwise good. Times must fit signed
  // 32-bit seconds, which run from December 1901 to January 2038. GEO is kept in millionths, so
  // 3000.5 would need 3,000,500,000, above the signed 32-bit limit of 2,147,483,647.
  struct Row {
    const char* name;
    const char* line;
  } rows[] = {
      {"start after 2038", "DTSTART:20400101T000000Z"},
      {"end before 1901", "DTEND:18000101T000000Z"},
      {"alarm trigger after 2038",
       "BEGIN:VALARM\r\nTRIGGER;VALUE=DATE-TIME:20500101T000000Z\r\nEND:VALARM"},
      {"GEO out of range", "GEO:3000.5;10"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LogSince log;
    Parsed p;
    Parse(Cal({"BEGIN:VEVENT", "UID:bad", "SUMMARY:half", "DTSTART:20080101T100000Z", r.line,
               "END:VEVENT", "BEGIN:VEVENT", "UID:good", "DTSTART:20080101T100000Z", "END:VEVENT",
               "BEGIN:VTODO", "UID:todo", "END:VTODO"}),
          &p);
    // A refusal is reported although the rest of the result is usable. A caller that throws the
    // arrays away on any code but 0 also loses the good components.
    EXPECT_EQ(p.rc, 2);
    ASSERT_EQ(array_count(p.array), 5u);
    ASSERT_EQ(p.count(1), 1u);
    EXPECT_STREQ(p.event(0)->comp.uid, "good");
    EXPECT_EQ(p.count(2), 1u);
    EXPECT_NE(log.Text().find("VEVENT refused: a value cannot be stored."), std::string::npos);
  }
}

// Broken nesting ends the component being read, and what was collected up to that point is kept,
// as with the UID "cut". The last row differs: there a value cannot be stored, so the event is
// dropped whole.
TEST(ParserEntry, HostileStructure) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<std::string> events;
    const char* message;
  } rows[] = {
      {"unterminated component at the end of the stream",
       "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:cut\r\nDTSTART:20080101T100000Z\r\n", {"cut"},
       "Parse error: reached abrupt end of file in parsing VEVENT."},
      {"nested BEGIN without END: the todo inside is not built",
       Cal({"BEGIN:VEVENT", "UID:outer", "BEGIN:VTODO", "UID:inner", "END:VTODO", "END:VEVENT",
            "BEGIN:VEVENT", "UID:next", "END:VEVENT"}),
       {"outer", "next"}, "Parse error: encountered abrupt end of parsing VEVENT."},
      {"END:VCALENDAR inside a component ends the calendar",
       "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nEND:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:b\r\n"
       "END:VEVENT\r\n",
       {"a"}, "Parse error: encountered abrupt end of parsing VEVENT."},
      {"alarm without END:VALARM stops at the event's end",
       Cal({"BEGIN:VEVENT", "UID:a", "BEGIN:VALARM", "TRIGGER:-PT5M", "END:VEVENT",
            "BEGIN:VEVENT", "UID:b", "END:VEVENT"}),
       {"a", "b"}, "Parse error: encountered abrupt end of parsing VALARM."},
      {"END:VALARM without BEGIN",
       Cal({"BEGIN:VEVENT", "UID:a", "BEGIN:VALARM", "TRIGGER:-PT5M", "END:VALARM", "END:VALARM",
            "END:VEVENT"}),
       {"a"}, "encountered END:VALARM without matching BEGIN:VALARM in VEVENT."},
      {"huge numbers", Cal({"BEGIN:VEVENT", "UID:n", "SEQUENCE:99999999999999999999",
                            "PRIORITY:4294967297", "GEO:1e400;1", "END:VEVENT"}),
       {}, "VEVENT refused"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    LogSince log;
    Parsed p;
    Parse(r.text, &p);
    // The five arrays must exist however the structure is broken, since the loop below indexes
    // them. The result code is left unchecked here.
    ASSERT_EQ(array_count(p.array), 5u);
    std::vector<std::string> uids;
    // The UID is copied straight into a string, which needs a non-null pointer; the events in
    // these rows have one.
    for (unsigned int i = 0; i < p.count(1); ++i) uids.emplace_back(p.event(i)->comp.uid);
    // Comparing whole lists catches a missing event, an extra one and a changed order alike.
    EXPECT_EQ(uids, r.events);
    EXPECT_NE(log.Text().find(r.message), std::string::npos) << log.Text();
  }
}

TEST(ParserEntry, XmlCalendar) {
  const char* xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iCalendar>\n"
      "<iCal version=\"2.0\" prodid=\"-//x//EN\" method=\"PUBLISH\">\n"
      "<EVENT>\n<UID>xml-1</UID>\n<SUMMARY>Tom &amp; Jerry &#65;</SUMMARY>\n"
      "<DTSTART>20080101T100000Z</DTSTART>\n<DTEND>20080101T110000Z</DTEND>\n"
      "<ATTENDEE CN=\"Ann\" PARTSTAT=\"ACCEPTED\">mailto:ann@example.com</ATTENDEE>\n"
      "<ALARM>\n<ACTION>EMAIL</ACTION>\n<TRIGGER>-PT10M</TRIGGER>\n"
      "<ATTENDEE>MAILTO:ann@example.com</ATTENDEE>\n</ALARM>\n"
      "</EVENT>\n<TODO>\n<UID>xml-2</UID>\n<DUE>20080102T100000Z</DUE>\n</TODO>\n"
      "</iCal>\n</iCalendar>\n";
  Parsed p;
  Parse(xml, &p, CALPARSER_FORMAT_XML);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.count(1), 1u);
  CALDB_VEVENT* e = p.event(0);
  EXPECT_STREQ(e->comp.uid, "xml-1");
  // Both the named entity and the numeric reference are decoded, &#65; being the letter A.
  EXPECT_STREQ(e->comp.summary, "Tom & Jerry A");
  EXPECT_EQ(e->comp.start, Utc(2008, 1, 1, 10));
  EXPECT_EQ(e->end, Utc(2008, 1, 1, 11));
  // The alarm has an ATTENDEE of its own; a count of one shows that it went to the alarm and not
  // to the event around it.
  ASSERT_EQ(array_count(e->comp.attendees), 1u);
  EXPECT_EQ(static_cast<CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, 0))->partstat,
            CALDB_PARTSTAT_ACCEPTED);
  ASSERT_EQ(array_count(e->comp.alarms), 1u);
  auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(e->comp.alarms, 0));
  // Without a RELATED parameter the trigger counts from the start: ten minutes before 10:00 is
  // 09:50.
  EXPECT_EQ(alarm->trigger, Utc(2008, 1, 1, 9, 50));
  // Alarm recipients are stored as bare addresses. The MAILTO: prefix is removed here, also in
  // capitals, while attendees of an event keep theirs.
  EXPECT_EQ(parsertest::Strings(alarm->recipients), (std::vector<std::string>{"ann@example.com"}));
  ASSERT_EQ(p.count(2), 1u);
  EXPECT_EQ(p.todo(0)->due, Utc(2008, 1, 2, 10));
}

}  // namespace
