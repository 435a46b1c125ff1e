// A parsed calendar printed back through the reply frame and read by libical: the
// same uids, summaries, descriptions and times.
#include <gtest/gtest.h>

#include <string>

#include "calescape.h"
#include "calparser_print.h"
#include "iso8601.h"
#include "parser_fixture.h"
#include "prot_text.h"
#include "roundtrip_libical.h"

namespace {

using parsertest::Cal;
using parsertest::Parse;
using parsertest::Parsed;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

// Writes one property line ending in CRLF. The 32-bit parameter limits times to January 2038,
// enough for the 2015 dates used here.
void Time(protstream* s, const char* name, int32_t t) {
  char b[32];
  cal_time_timet_to_datez(t, b);
  prot_printf(s, "%s:%s\r\n", name, b);
}

TEST(RoundTrip, LibicalReadsWhatWasParsed) {
  Parsed p;
  Parse(Cal({"BEGIN:VEVENT", "UID:r1", "SUMMARY:Plan\\, review; and more",
             "DESCRIPTION:Line one\\nLine two", "DTSTART;TZID=Europe/Paris:20150715T100000",
             "DTEND;TZID=Europe/Paris:20150715T113000", "RRULE:FREQ=DAILY;COUNT=2",
             "EXDATE;TZID=Europe/Paris:20150716T100000", "END:VEVENT",
             "BEGIN:VEVENT", "UID:r1", "RECURRENCE-ID:20150717T080000Z", "SUMMARY:Override",
             "DTSTART:20150717T090000Z", "DTEND:20150717T100000Z", "END:VEVENT"}),
        &p, CALPARSER_FORMAT_ICAL, "Europe/Paris");
  ASSERT_EQ(p.rc, 0);
  // COUNT=2 yields 15 and 16 July and the EXDATE removes the second; the one left plus the
  // override make two.
  ASSERT_EQ(p.count(1), 2u);

  // The print order matters: one calendar header, then head, properties and tail for each event,
  // then one calendar tail. Leaving out a tail would unbalance the BEGIN and END lines that
  // libical has to match.
  protstream* s = prot_memory();
  calparser_ical_header(s);
  for (unsigned int i = 0; i < p.count(1); ++i) {
    CALDB_VEVENT* e = p.event(i);
    calparser_ical_component_head(s, 1);
    char rid[32];
    cal_time_timet_to_datez(e->comp.rid, rid);
    calparser_ical_uid_rid(s, e->comp.uid, rid);
    prot_printf(s, "SUMMARY:");
    cal_parseutil_print_string_ical(s, e->comp.summary);
    prot_printf(s, "\r\n");
    // The override has no DESCRIPTION, so its pointer may be null. The line is then left out, and
    // the comparison below expects the empty string that Read stores for an absent property.
    if (e->comp.description) {
      prot_printf(s, "DESCRIPTION:");
      cal_parseutil_print_string_ical(s, e->comp.description);
      prot_printf(s, "\r\n");
    }
    Time(s, "DTSTART", e->comp.start);
    Time(s, "DTEND", e->end);
    calparser_ical_component_tail(s, 1);
  }
  calparser_ical_tail(s);
  std::string text = ovktest::TakeMemoryText(s);

  std::string prodid;
  std::vector<roundtrip::Event> read;
  ASSERT_TRUE(roundtrip::Read(text, &prodid, &read)) << text;
  EXPECT_EQ(prodid, "-//Vorn/Almanor//EN");
  // Fatal on purpose: the loop pairs read[i] with p.event(i), so both sides must have the same
  // length, and the same order too.
  ASSERT_EQ(read.size(), 2u);
  for (unsigned int i = 0; i < read.size(); ++i) {
    CALDB_VEVENT* e = p.event(i);
    SCOPED_TRACE(e->comp.summary);
    EXPECT_EQ(read[i].uid, e->comp.uid);
    EXPECT_EQ(read[i].summary, e->comp.summary);
    EXPECT_EQ(read[i].description, e->comp.description ? e->comp.description : "");
    EXPECT_EQ(read[i].start, e->comp.start);
    EXPECT_EQ(read[i].end, e->end);
    EXPECT_EQ(read[i].rid, e->comp.rid);
  }
  // The instance of 16 July is excluded; 15 July 10:00 in Paris is 08:00Z.
  EXPECT_EQ(p.event(0)->comp.start, parsertest::Utc(2015, 7, 15, 8));
  // The override keeps its own summary instead of taking "Plan, review; and more" from the series.
  EXPECT_STREQ(p.event(1)->comp.summary, "Override");
}

}  // namespace
