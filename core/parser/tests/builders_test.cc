// Event, todo and alarm builders: defaults, alarms built after the properties, the
// state word, GEO, STATUS and the fields of the property table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calparser_values.h"
#include "parser_fixture.h"

namespace {

using parsertest::Cal;
using parsertest::LogSince;
using parsertest::Parse;
using parsertest::Parsed;
using parsertest::Strings;
using parsertest::Utc;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

CALDB_VEVENT* One(Parsed& p, const std::vector<std::string>& lines) {
  std::vector<std::string> all = {"BEGIN:VEVENT", "UID:one"};
  all.insert(all.end(), lines.begin(), lines.end());
  all.push_back("END:VEVENT");
  Parse(Cal(all), &p);
  EXPECT_EQ(p.rc, 0);
  EXPECT_EQ(p.count(1), 1u);
  return p.event(0);
}

// The first row adds 1 h 30 min to 10:00 and expects 11:30. In the third, DURATION would give
// 15:00, so an end of 11:00 shows that DTEND was used although it comes later in the stream. In
// the all-day row the end is 05:00 UTC because a date without a zone starts at local midnight,
// which these tests place five hours behind UTC.
TEST(Builders, EventEnds) {
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    time_t end;
    bool end_is_date;
  } rows[] = {
      {"DURATION without DTEND", {"DTSTART:20080101T100000Z", "DURATION:PT1H30M"},
       Utc(2008, 1, 1, 11, 30), false},
      {"neither: the start", {"DTSTART:20080101T100000Z"}, Utc(2008, 1, 1, 10), false},
      {"DTEND wins over DURATION",
       {"DTSTART:20080101T100000Z", "DURATION:PT5H", "DTEND:20080101T110000Z"},
       Utc(2008, 1, 1, 11), false},
      {"all-day start makes the end a date", {"DTSTART;VALUE=DATE:20080101", "DURATION:P1D"},
       Utc(2008, 1, 2, 5), true},
  };
  for (const Row& r : rows) {
    // Puts the row's name into failure messages, since the rows share the same assertions.
    SCOPED_TRACE(r.name);
    Parsed p;
    CALDB_VEVENT* e = One(p, r.lines);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->end, r.end);
    EXPECT_EQ((e->comp.flags2 & CALDB_FLAGS2_ENDDATE) != 0, r.end_is_date);
  }
}

// The first alarm stands before DTSTART in the stream, so its relative trigger comes out right
// only if alarms are resolved once the event's properties are known: 10:00 minus 15 minutes is
// 09:45. The second has an absolute trigger, which doesn't depend on the start.
TEST(Builders, AlarmsUseTheFinishedStart) {
  Parsed p;
  CALDB_VEVENT* e = One(p, {"BEGIN:VALARM", "TRIGGER:-PT15M", "ACTION:EMAIL",
                            "ATTENDEE:MAILTO:ann@example.com", "ATTENDEE:bob@example.com",
                            "SUMMARY:s", "DESCRIPTION:d", "REPEAT:2", "DURATION:PT5M",
                            "X-FOO:bar", "END:VALARM", "DTSTART:20080101T100000Z",
                            "BEGIN:VALARM", "TRIGGER;VALUE=DATE-TIME:20071231T000000Z",
                            "ACTION:PROCEDURE", "END:VALARM"});
  ASSERT_NE(e, nullptr);
  // Fatal on purpose: the element reads below need both alarms to exist.
  ASSERT_EQ(array_count(e->comp.alarms), 2u);
  auto* a = static_cast<CALDB_VALARM*>(array_elementat(e->comp.alarms, 0));
  EXPECT_EQ(a->trigger, Utc(2008, 1, 1, 9, 45));
  EXPECT_EQ(a->action, 0);
  // The MAILTO: prefix is dropped from the first recipient, and the second, given without one, is
  // accepted as it is.
  EXPECT_EQ(Strings(a->recipients),
            (std::vector<std::string>{"ann@example.com", "bob@example.com"}));
  EXPECT_STREQ(a->summary, "s");
  EXPECT_STREQ(a->description, "d");
  EXPECT_EQ(a->repeat, 2);
  // The repeat interval is held in seconds, so PT5M becomes 300.
  EXPECT_EQ(a->interval, 300);
  EXPECT_EQ(Strings(a->list2), (std::vector<std::string>{"X-FOO:bar"}));
  auto* b = static_cast<CALDB_VALARM*>(array_elementat(e->comp.alarms, 1));
  EXPECT_EQ(b->trigger, Utc(2007, 12, 31));
  EXPECT_EQ(b->action, 3);
}

TEST(Builders, TodoFields) {
  Parsed p;
  Parse(Cal({"BEGIN:VTODO", "UID:t", "DUE:20080110T120000Z", "COMPLETED:20080109T000000Z",
             "PERCENT-COMPLETE:40", "STATUS:TENTATIVE", "PRIORITY:17", "BEGIN:VALARM",
             "TRIGGER:-PT1H", "END:VALARM", "END:VTODO",
             "BEGIN:VTODO", "UID:u", "DTSTART:20080101T100000Z", "DURATION:P1D", "END:VTODO",
             "BEGIN:VTODO", "UID:v", "DTSTART:20080101T100000Z", "END:VTODO"}),
        &p);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.count(2), 3u);
  CALDB_VTODO* t = p.todo(0);
  EXPECT_EQ(t->comp.start, Utc(2008, 1, 10, 12));
  EXPECT_EQ(t->completed, Utc(2008, 1, 9));
  EXPECT_EQ(t->percent, 40);
  EXPECT_EQ(t->comp.flags.status, CALPARSER_STATUS_NEEDSACTION);
  // The input 17 is beyond iCalendar's priority range of 0 to 9, and the record is expected to
  // hold 1.
  EXPECT_EQ(t->comp.flags.priority, 1);
  ASSERT_EQ(array_count(t->comp.alarms), 1u);
  // Relative to the due time.
  EXPECT_EQ(static_cast<CALDB_VALARM*>(array_elementat(t->comp.alarms, 0))->trigger,
            Utc(2008, 1, 10, 11));
  // No DUE is given, so it is computed from the start: 1 January 10:00 plus one day.
  EXPECT_EQ(p.todo(1)->due, Utc(2008, 1, 2, 10));
  EXPECT_EQ(p.todo(2)->due, 0);  // no DURATION: an unset due time stays unset
  // -1 marks a percentage that was not given, which keeps it apart from a real 0.
  EXPECT_EQ(p.todo(2)->percent, -1);
}

TEST(Builders, PropertyTable) {
  // Created before the parse so that the message about STATUS falls within the log text it
  // returns.
  LogSince log;
  Parsed p;
  CALDB_VEVENT* e = One(
      p, {"DTSTART:20080101T100000Z", "CREATED:20071201T000000Z", "LAST-MODIFIED:20071202T000000Z",
          "SEQUENCE:7", "STATUS:COMPLETED", "TRANSP:TRANSPARENT", "CLASS:PRIVATE",
          "LOCATION:here", "URL:http://x", "X-QDMB-LANGUAGE:de", "X-QDMB-CHARSET:utf-8",
          "X-QDMB-DTSTART-TZID:Europe/Paris", "X-QDMB-ORGANIZER-EMAIL:mailto:o@x",
          "X-QDMB-LINK-CALID:other", "X-QDMB-GSE-COMPONENT-STATE:131080",
          "X-V9RX-RECURRENCE-RDATELIST:20080101T100000Z,20080102T100000Z",
          "X-V9RX-RECURRENCE-COUNT:4", "X-V9RX-RECURRENCE-UNTIL:20090101",
          "CATEGORIES:a,b", "RESOURCES:projector", "RELATED-TO:r1", "CONTACT:c1", "COMMENT:co",
          "ATTACH:http://a", "GEO:48.050000;-0.500000", "REQUEST-STATUS:2.0;Success",
          "DTSTAMP:20080101T000000Z", "X-QDMB-ORIGINAL-DTSTART:20070101T000000Z"});
  ASSERT_NE(e, nullptr);
  CALDB_COMPONENT& c = e->comp;
  EXPECT_EQ(c.created, Utc(2007, 12, 1));
  EXPECT_EQ(c.lastmod, Utc(2007, 12, 2));
  EXPECT_EQ(c.sequence, 7u);
  EXPECT_EQ(c.flags.status, CALPARSER_STATUS_CONFIRMED);
  EXPECT_NE(log.Text().find("Bad value for STATUS in VEVENT.  Assigning default value of CONFIRMED."),
            std::string::npos);
  EXPECT_NE(c.flags2 & CALDB_FLAGS2_TRANSP, 0);
  EXPECT_STREQ(c.compclass, "PRIVATE");
  EXPECT_STREQ(c.location, "here");
  EXPECT_STREQ(c.url, "http://x");
  EXPECT_STREQ(c.language, "de");
  EXPECT_STREQ(c.charset, "utf-8");
  EXPECT_STREQ(c.starttzid, "Europe/Paris");
  // The mailto: prefix is removed before the address is stored.
  EXPECT_STREQ(c.orgemail, "o@x");
  // The linked calendar id sets two things, the link flag and the string checked next.
  EXPECT_EQ(c.flags.link, 1);
  EXPECT_STREQ(c.store_str5, "other");
  // The state word given by the stream is kept.
  EXPECT_EQ(c.state, 131080u);
  // The comma-separated value is split into one string per date.
  EXPECT_EQ(Strings(c.internalrdates),
            (std::vector<std::string>{"20080101T100000Z", "20080102T100000Z"}));
  EXPECT_EQ(c.rcount, 4u);
  EXPECT_STREQ(c.rruntil, "20090101");
  EXPECT_EQ(Strings(c.categories), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Strings(c.resources), (std::vector<std::string>{"projector"}));
  EXPECT_EQ(Strings(c.relatedto), (std::vector<std::string>{"r1"}));
  EXPECT_EQ(Strings(c.contacts), (std::vector<std::string>{"c1"}));
  EXPECT_EQ(Strings(c.comments), (std::vector<std::string>{"co"}));
  EXPECT_EQ(Strings(c.attachments), (std::vector<std::string>{"http://a"}));
  // Coordinates are kept as integers in millionths of a degree: 48.05 becomes 48050000 and -0.5
  // becomes -500000.
  EXPECT_EQ(c.latitude, 48050000);
  EXPECT_EQ(c.longitude, -500000);
  EXPECT_EQ(c.dtstamp, 0);  // DTSTAMP is not kept
  // The stream's original start is kept; no second one is added.
  EXPECT_EQ(Strings(c.xprops), (std::vector<std::string>{"X-QDMB-ORIGINAL-DTSTART:20070101T000000Z"}));

  Parsed q;
  // GEO needs two numbers. With one, the latitude stays 0, yet the parse still succeeds, as One
  // checks.
  CALDB_VEVENT* f = One(q, {"GEO:48.05", "METHOD:PUBLISH"});
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->comp.latitude, 0);
}

}  // namespace
