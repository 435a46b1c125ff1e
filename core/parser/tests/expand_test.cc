// Recurrence expansion of parsed components: instances in place of masters, their
// alarms and original starts, the bound, the keep-master variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "iso8601.h"
#include "parser_fixture.h"

namespace {

using parsertest::Cal;
using parsertest::LogSince;
using parsertest::Parse;
using parsertest::Parsed;
using parsertest::Utc;

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

// Keeps the order in which the parser returned the events, so a comparison with this vector checks
// order as well as times. List 1 holds the events and list 2 the to-dos.
std::vector<time_t> Starts(const Parsed& p) {
  std::vector<time_t> out;
  for (unsigned int i = 0; i < p.count(1); ++i) out.push_back(p.event(i)->comp.start);
  return out;
}

// Each row is the body of one VEVENT and the starts expected from it, latest first. In the EXDATE
// and RDATE row, 1 to 3 January lose the 2nd and gain the 10th, giving 10, 3, 1. In the New York
// row, 09:00 is 14:00 UTC on 8 March and 13:00 UTC on the 9th, when summer time has begun.
TEST(Expand, SeriesBecomeInstances) {
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    std::vector<time_t> starts;
  } rows[] = {
      {"daily COUNT=3: reverse order, no master",
       {"UID:d", "DTSTART:20080101T100000Z", "RRULE:FREQ=DAILY;COUNT=3"},
       {Utc(2008, 1, 3, 10), Utc(2008, 1, 2, 10), Utc(2008, 1, 1, 10)}},
      {"with RECURRENCE-ID: left as it is",
       {"UID:r", "DTSTART:20080101T100000Z", "RECURRENCE-ID:20080101T100000Z",
        "RRULE:FREQ=DAILY;COUNT=3"},
       {Utc(2008, 1, 1, 10)}},
      {"EXDATE only: replaced by what the generation returns",
       {"UID:x", "DTSTART:20080101T100000Z", "EXDATE:20080101T100000Z"}, {}},
      {"RRULE with EXDATE and RDATE",
       {"UID:e", "DTSTART:20080101T100000Z", "RRULE:FREQ=DAILY;COUNT=3",
        "EXDATE:20080102T100000Z", "RDATE:20080110T100000Z"},
       {Utc(2008, 1, 10, 10), Utc(2008, 1, 3, 10), Utc(2008, 1, 1, 10)}},
      {"wall clock kept across a daylight-saving change (default zone New York)",
       {"UID:w", "DTSTART:20080308T090000", "RRULE:FREQ=DAILY;COUNT=2"},
       {Utc(2008, 3, 9, 13), Utc(2008, 3, 8, 14)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> lines = {"BEGIN:VEVENT"};
    lines.insert(lines.end(), r.lines.begin(), r.lines.end());
    lines.push_back("END:VEVENT");
    Parsed p;
    Parse(Cal(lines), &p);
    ASSERT_EQ(p.rc, 0);
    // Order matters here: the same instances in ascending order would fail.
    EXPECT_EQ(Starts(p), r.starts);
  }
}

// Each series of a list is replaced where it stands, among single events and the
// overrides that replace some of its occurrences.
TEST(Expand, SeriesOfAListKeepTheirPlaces) {
  Parsed p;
  Parse(Cal({"BEGIN:VEVENT", "UID:s1", "DTSTART:20080201T100000Z", "END:VEVENT",
             "BEGIN:VEVENT", "UID:a", "DTSTART:20080101T100000Z", "RRULE:FREQ=DAILY;COUNT=3",
             "END:VEVENT",
             "BEGIN:VEVENT", "UID:s2", "DTSTART:20080301T100000Z", "END:VEVENT",
             "BEGIN:VEVENT", "UID:b", "DTSTART:20080407T100000Z", "RRULE:FREQ=WEEKLY;COUNT=2",
             "END:VEVENT",
             "BEGIN:VEVENT", "UID:a", "RECURRENCE-ID:20080102T100000Z",
             "DTSTART:20080105T100000Z", "END:VEVENT"}),
        &p);
  ASSERT_EQ(p.rc, 0);
  // Series a gives two instances in its own place, the 3rd and the 1st, because the override takes
  // the 2nd. That override stays at the end where it was written, with its new start of 5 January,
  // so the list has 1 + 2 + 1 + 2 + 1 = 7 events.
  EXPECT_EQ(Starts(p), (std::vector<time_t>{Utc(2008, 2, 1, 10), Utc(2008, 1, 3, 10),
                                            Utc(2008, 1, 1, 10), Utc(2008, 3, 1, 10),
                                            Utc(2008, 4, 14, 10), Utc(2008, 4, 7, 10),
                                            Utc(2008, 1, 5, 10)}));
  // The UIDs show which series each start belongs to; the last "a" is the override, apart from the
  // two generated instances.
  std::vector<std::string> uids;
  for (unsigned int i = 0; i < p.count(1); ++i) uids.push_back(p.event(i)->comp.uid);
  EXPECT_EQ(uids, (std::vector<std::string>{"s1", "a", "a", "s2", "b", "b", "a"}));
}

// A series in Paris parsed with New York as the default zone: its rule runs on the
// Paris wall clock, an EXDATE with a TZID always excludes, and an override named by a
// RECURRENCE-ID with a TZID replaces its instance.
TEST(Expand, ExclusionsAndOverridesInTheStartsZone) {
  Parsed p;
  Parse(Cal({"BEGIN:VEVENT", "UID:pz", "DTSTART;TZID=Europe/Paris:20270322T090000",
             "DTEND;TZID=Europe/Paris:20270322T100000", "RRULE:FREQ=DAILY;COUNT=8",
             "EXDATE;TZID=Europe/Paris:20270329T090000", "END:VEVENT", "BEGIN:VEVENT",
             "UID:pz", "RECURRENCE-ID;TZID=Europe/Paris:20270324T090000",
             "DTSTART;TZID=Europe/Paris:20270324T110000",
             "DTEND;TZID=Europe/Paris:20270324T120000", "SUMMARY:moved", "END:VEVENT"}),
        &p);
  ASSERT_EQ(p.rc, 0);
  // Pairs the occurrence an event stands for with the time it takes place. Sorting by rid makes
  // the check independent of the generated order and keeps a moved instance in its original slot.
  struct Seen {
    time_t rid;
    time_t start;
    bool operator<(const Seen& o) const { return rid < o.rid; }
    bool operator==(const Seen& o) const { return rid == o.rid && start == o.start; }
  };
  std::vector<Seen> seen;
  for (unsigned int i = 0; i < p.count(1); ++i)
    seen.push_back({p.event(i)->comp.rid, p.event(i)->comp.start});
  std::sort(seen.begin(), seen.end());
  // Central European time until 28 March, summer time from then; the 29th excluded,
  // the 24th moved to 11:00.
  const std::vector<Seen> want = {
      {Utc(2027, 3, 22, 8), Utc(2027, 3, 22, 8)}, {Utc(2027, 3, 23, 8), Utc(2027, 3, 23, 8)},
      {Utc(2027, 3, 24, 8), Utc(2027, 3, 24, 10)}, {Utc(2027, 3, 25, 8), Utc(2027, 3, 25, 8)},
      {Utc(2027, 3, 26, 8), Utc(2027, 3, 26, 8)}, {Utc(2027, 3, 27, 8), Utc(2027, 3, 27, 8)},
      {Utc(2027, 3, 28, 7), Utc(2027, 3, 28, 7)},
  };
  // COUNT=8 runs from 22 to 29 March, and the excluded 29th still uses up one of the eight, so
  // seven remain. This check doesn't end the test, so the loop below is bounded by both sizes and
  // still reports which entries differ.
  EXPECT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < seen.size() && i < want.size(); ++i) {
    SCOPED_TRACE(i);
    // On 24 March rid stays at 08:00 UTC, which is 09:00 in Paris, while start becomes 10:00 UTC
    // for the move to 11:00. On the 28th, 09:00 in Paris is already 07:00 UTC.
    EXPECT_EQ(seen[i].rid, want[i].rid);
    EXPECT_EQ(seen[i].start, want[i].start);
  }
}

TEST(Expand, AnOverrideInUtcReplacesItsInstance) {
  Parsed p;
  Parse(Cal({"BEGIN:VEVENT", "UID:ou", "DTSTART:20270104T090000Z", "RRULE:FREQ=DAILY;COUNT=3",
             "END:VEVENT", "BEGIN:VEVENT", "UID:ou", "RECURRENCE-ID:20270105T090000Z",
             "DTSTART:20270105T150000Z", "SUMMARY:moved", "END:VEVENT"}),
        &p);
  ASSERT_EQ(p.rc, 0);
  std::vector<std::pair<time_t, time_t>> seen;
  for (unsigned int i = 0; i < p.count(1); ++i)
    seen.emplace_back(p.event(i)->comp.rid, p.event(i)->comp.start);
  // Pairs sort by rid first, so the override lands between its neighbours wherever the parser
  // placed it.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<time_t, time_t>>{
                      {Utc(2027, 1, 4, 9), Utc(2027, 1, 4, 9)},
                      {Utc(2027, 1, 5, 9), Utc(2027, 1, 5, 15)},
                      {Utc(2027, 1, 6, 9), Utc(2027, 1, 6, 9)}}));
  // The override stands as an instance of the series: it carries the series' rule as
  // the generated instances do.
  for (unsigned int i = 0; i < p.count(1); ++i) {
    SCOPED_TRACE(i);
    const CALDB_COMPONENT& c = p.event(i)->comp;
    // Stops the test before the element is read if the rule is absent.
    ASSERT_EQ(array_count(c.rrules), 1u);
    EXPECT_STREQ(static_cast<const char*>(array_elementat(c.rrules, 0)), "FREQ=DAILY;COUNT=3");
  }
}

// Looks at what an instance has to carry besides its start: the text, the length, the alarm, the
// attendee and the original start.
TEST(Expand, InstancesAreFullCopies) {
  Parsed p;
  Parse(Cal({"BEGIN:VEVENT", "SUMMARY:Standup", "DTSTART:20080101T100000Z",
             "DTEND:20080101T101500Z", "RRULE:FREQ=WEEKLY;COUNT=2",
             "ATTENDEE;PARTSTAT=ACCEPTED:mailto:a@b", "BEGIN:VALARM", "TRIGGER:-PT15M",
             "ACTION:AUDIO", "END:VALARM", "END:VEVENT"}),
        &p);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.count(1), 2u);
  CALDB_VEVENT* a = p.event(0);
  CALDB_VEVENT* b = p.event(1);
  // No UID: one made before copying, shared by the instances.
  ASSERT_NE(a->comp.uid, nullptr);
  EXPECT_STREQ(a->comp.uid, b->comp.uid);
  EXPECT_GE(strlen(a->comp.uid), 32u);
  for (CALDB_VEVENT* e : {a, b}) {
    EXPECT_STREQ(e->comp.summary, "Standup");
    // The length of the master is kept: 10:00 to 10:15 is 15 minutes in both weeks.
    EXPECT_EQ(e->end - e->comp.start, 15 * 60);
    EXPECT_EQ(e->comp.rid, e->comp.start);
    ASSERT_EQ(array_count(e->comp.alarms), 1u);
    auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(e->comp.alarms, 0));
    // The relative trigger is resolved against each instance's own start, so the two alarms lie a
    // week apart. A trigger copied unchanged from the master would be wrong for the second one.
    EXPECT_EQ(alarm->trigger, e->comp.start - 15 * 60);
    EXPECT_EQ(alarm->action, 1);
    EXPECT_EQ(array_count(e->comp.attendees), 1u);
    // Exactly one X- property is expected, so an expansion that adds the original-start token
    // twice would fail here.
    EXPECT_EQ(parsertest::Strings(e->comp.xprops).size(), 1u);
    // Room for the 16 characters of a form such as 20080101T100000Z and the terminating null.
    char want[32];
    cal_time_timet_to_datez(e->comp.start, want);
    EXPECT_EQ(parsertest::Strings(e->comp.xprops)[0], std::string("X-QDMB-ORIGINAL-DTSTART:") + want);
  }
}

TEST(Expand, PeriodRdatesGiveTheirLength) {
  Parsed p;
  Parse(Cal({"BEGIN:VEVENT", "UID:p", "DTSTART:20080101T100000Z", "DTEND:20080101T110000Z",
             "RDATE;VALUE=PERIOD:20080105T100000Z/PT3H", "END:VEVENT"}),
        &p);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.count(1), 2u);
  // The latest start comes first, so event 0 is the RDATE. Its period of three hours ends it at
  // 13:00, while event 1 keeps the one hour given by DTSTART and DTEND.
  EXPECT_EQ(p.event(0)->comp.start, Utc(2008, 1, 5, 10));
  EXPECT_EQ(p.event(0)->end, Utc(2008, 1, 5, 13));
  EXPECT_EQ(p.event(1)->end, Utc(2008, 1, 1, 11));
}

// A series may be cut by the configured count or by the range of the 32-bit time. Either is logged
// with the UID, but a series that ends by itself exactly at the bound is not. Yearly from 2008
// gives 31 instances, 2008 to 2038: 1 January 2038 still fits below the limit on 19 January 2038,
// and the next year doesn't.
TEST(Expand, TheBoundStopsTheSeriesAndSaysSo) {
  struct Row {
    const char* name;
    const char* bound;
    const char* rule;
    unsigned int instances;
    bool logged;
  } rows[] = {
      {"default bound against 100,000 instances", nullptr, "RRULE:FREQ=SECONDLY;COUNT=100000", 60,
       true},
      {"an unending rule", nullptr, "RRULE:FREQ=MINUTELY", 60, true},
      {"configured bound", "5", "RRULE:FREQ=DAILY;COUNT=100000", 5, true},
      {"a series that ends at the bound is not cut", "3", "RRULE:FREQ=DAILY;COUNT=3", 3, false},
      {"yearly past 2038: the storable range ends the series", "100", "RRULE:FREQ=YEARLY", 31, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ovktest::TestConfig config;
    // A row without a bound sets nothing and so tests the default, which stops at 60.
    if (r.bound) config.Set("calstore.recurrence.bound", r.bound);
    // Created before the parse, so that the text it returns includes what the parse logs.
    LogSince log;
    Parsed p;
    Parse(Cal({"BEGIN:VEVENT", "UID:b", "DTSTART:20080101T100000Z", r.rule, "END:VEVENT"}), &p);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(p.count(1), r.instances);
    // Checked both ways: the message must appear when the series is cut and must be missing when
    // it isn't.
    EXPECT_EQ(log.Text().find("Recurrence of b stopped at") != std::string::npos, r.logged);
  }
}

TEST(Expand, TodosExpandToo) {
  Parsed p;
  Parse(Cal({"BEGIN:VTODO", "UID:t", "DTSTART:20080101T100000Z", "DUE:20080101T120000Z",
             "RRULE:FREQ=DAILY;COUNT=2", "END:VTODO"}),
        &p);
  ASSERT_EQ(p.rc, 0);
  ASSERT_EQ(p.count(2), 2u);
  EXPECT_EQ(p.todo(0)->comp.start, Utc(2008, 1, 2, 10));
  // The due time moves along with the start, so the two hours between them are kept in each
  // instance.
  EXPECT_EQ(p.todo(0)->due, Utc(2008, 1, 2, 12));
  EXPECT_EQ(p.todo(1)->due, Utc(2008, 1, 1, 12));
}

// The keep-master variant and the argument checks, on records built here.
TEST(Expand, KeepMasterAndArguments) {
  CAL_VCOMPONENT* w = CAL_VCOMPONENT_NEW(0);
  ASSERT_NE(w, nullptr);
  w->component->start = static_cast<int32_t>(Utc(2008, 1, 1, 10));
  w->component->uid = strdup("k");
  array_t* components = array_new();
  array_append(components, w);
  vRecurrenceInfo* info = array_new();
  // The expansion needs five arrays and the first holds the rules. Only four are made here, so
  // that the first call can show the refusal.
  for (int i = 0; i < 4; ++i) array_append(info, strarray_new());
  strarray_append(static_cast<array_t*>(array_elementat(info, 0)), "FREQ=DAILY;COUNT=2");
  // Four arrays: refused, nothing changed.
  EXPECT_EQ(calparser_expand_component(w, 0, info, components, 0, nullptr, 1), 1);
  EXPECT_EQ(array_count(components), 1u);
  // The fifth array completes the set, and the same call now succeeds.
  array_append(info, array_new());
  EXPECT_EQ(calparser_expand_component(w, 0, info, components, 0, nullptr, 1), 0);
  // The master and its two generated instances. The master remains the same object at index 0, now
  // marked as recurring, whereas the parse tests above return instances without it.
  ASSERT_EQ(array_count(components), 3u);
  EXPECT_EQ(array_elementat(components, 0), w);
  EXPECT_EQ(w->component->type, CALDB_COMP_RECURRING_EVENT);
  EXPECT_EQ(w->component->flags.master, 1);
  // Again: the instances are there already, none is added.
  w->component->type = 0;
  EXPECT_EQ(calparser_expand_component(w, 0, info, components, 0, nullptr, 1), 0);
  EXPECT_EQ(array_count(components), 3u);
  EXPECT_EQ(calparser_expand_components_list(nullptr, 0, info, nullptr, 0), 1);
  // This releases the inner arrays only; the outer one is deleted separately on the next line. The
  // component list is taken down in the same two steps, and w goes with it because it is an
  // element of that list.
  calparser_free_contents_vRecurrenceInfo(info);
  array_delete(info);
  calparser_FreeCalVCompList(components);
  array_delete(components);
}

}  // namespace
