// Recurrence expansion against hand-computed occurrence tables.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libical/ical.h>
#include <unicode/timezone.h>

#include "repeater.h"

namespace {

// The zones as the parser builds them from the time-zone file.
std::unique_ptr<icu::TimeZone> NewYork() {
  // Months count from 0, so 2 and 10 are March and November. Weeks 2 and 1 with weekday 1 pick the
  // second and the first Sunday, and 7200000 ms is 02:00. The cast from void* must come before the
  // unique_ptr takes over, as its delete needs the real type to run the destructor.
  return std::unique_ptr<icu::TimeZone>(static_cast<icu::TimeZone*>(
      timezone_CreateSimpleTimeZone(-5 * 3600000, "America/New_York", 2, 2, 1, 7200000, 10,
                                    1, 1, 7200000, 3600000)));
}
// Week -1 is the last Sunday of March (2) and of October (9). Each change time is on the clock in
// force before it, so the end is 03:00 summer time (10800000 ms) and the start 02:00 winter time;
// both are 01:00 UTC.
std::unique_ptr<icu::TimeZone> Paris() {
  return std::unique_ptr<icu::TimeZone>(static_cast<icu::TimeZone*>(
      timezone_CreateSimpleTimeZone(3600000, "Europe/Paris", 2, -1, 1, 7200000, 9, -1, 1,
                                    10800000, 3600000)));
}

// Hands a list of strings to the C interface. The array holds pointers into the strings of texts,
// so texts must not be changed or resized once the constructor has run: a moved string would leave
// the array pointing at old memory.
struct List {
  explicit List(std::vector<std::string> items) : texts(std::move(items)) {
    array = array_new();
    for (std::string& s : texts) array_append(array, s.data());
  }
  // A destructor's body runs before the members are destroyed, so the array goes while its strings
  // still exist.
  ~List() { array_delete(array); }
  std::vector<std::string> texts;
  array_t* array;
};

// Uses timegm and not mktime, so the result does not depend on the time zone of the machine
// running the tests. The struct is zeroed because strptime sets just the fields its format names.
// A text that does not match is reported, but the test goes on.
time_t Utc(const char* text) {
  struct tm tm = {};
  EXPECT_TRUE(strptime(text, "%Y%m%dT%H%M%SZ", &tm) != nullptr) << text;
  return timegm(&tm);
}

// The reverse of Utc. Expected and actual dates are compared as texts, so a failed comparison
// prints readable times and not second counts.
std::string Text(time_t t) {
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[32];
  strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// The initial -1 is none of the RECURRENCE_ codes, so a result that was never filled in cannot
// pass for a real one.
struct Expansion {
  int result = -1;
  std::vector<std::string> dates;
};

// Runs one expansion and turns its output into texts. The start is a UTC text even when a zone is
// given; the zone matters for evaluating rules and for reading wall-clock texts. The four lists
// are locals, so their strings outlive the call that reads them.
Expansion Expand(const char* start, std::vector<std::string> rrules,
                 std::vector<std::string> rdates, std::vector<std::string> exrules,
                 std::vector<std::string> exdates, int bound, const icu::TimeZone* zone,
                 int include_start = 1) {
  List rr(std::move(rrules)), rd(std::move(rdates)), xr(std::move(exrules)),
      xd(std::move(exdates));
  array_t* out = array_new();
  Expansion e;
  e.result = recurrence_GenerateDates(Utc(start), rr.array, rd.array, xr.array, xd.array,
                                      bound, out, zone, include_start);
  // The expansion allocates each time_t separately and leaves it to the caller, so each is freed
  // once its text is taken, and the array itself afterwards.
  for (unsigned int i = 0; i < array_count(out); ++i) {
    auto* t = static_cast<time_t*>(array_elementat(out, i));
    e.dates.push_back(Text(*t));
    free(t);
  }
  array_delete(out);
  return e;
}

// Expected dates are UTC texts in ascending order. The whole vector is compared, so a missing,
// extra, repeated or misplaced date fails the case.
struct Case {
  const char* name;
  const char* start;  // UTC
  std::vector<std::string> rrules, rdates, exrules, exdates;
  int bound;
  int result;
  std::vector<std::string> dates;
};

// Most starts are 09:00 in New York, which is 14:00Z in winter and 13:00Z in summer. A daily rule
// from 10 March 2023 therefore moves from 14:00Z to 13:00Z on the 12th, the day the clocks go
// forward. A wall-clock UNTIL of 20230108T090000 equals 14:00Z and keeps that day's occurrence,
// while a UTC UNTIL of 13:59:59Z on 17 January drops the one at 14:00Z.
TEST(RepeaterRecurrence, NewYorkTable) {
  const std::unique_ptr<icu::TimeZone> ny = NewYork();
  // The hourly row asks for four instances but expects three dates. 05:30Z is 00:30 local, then
  // come 01:30, 02:30 and 03:30. 02:30 does not exist that night and is read as 03:30 daylight
  // time, so the last two are both 07:30Z and appear once. Rows with result 2 hold an unreadable
  // or refused text; what the other texts produce is still expected. The row whose EXRULE equals
  // its endless RRULE shows that such an expansion returns, empty and with result 0.
  const Case cases[] = {
      {"daily count", "20230106T140000Z", {"FREQ=DAILY;COUNT=3"}, {}, {}, {}, 60, 0,
       {"20230106T140000Z", "20230107T140000Z", "20230108T140000Z"}},
      {"daily keeps 09:00 across the spring change", "20230310T140000Z",
       {"FREQ=DAILY;COUNT=4"}, {}, {}, {}, 60, 0,
       {"20230310T140000Z", "20230311T140000Z", "20230312T130000Z", "20230313T130000Z"}},
      {"daily keeps 09:00 across the autumn change", "20231104T130000Z",
       {"FREQ=DAILY;COUNT=3"}, {}, {}, {}, 60, 0,
       {"20231104T130000Z", "20231105T140000Z", "20231106T140000Z"}},
      {"weekly by day", "20230102T140000Z", {"FREQ=WEEKLY;COUNT=4;BYDAY=MO,WE"}, {}, {}, {},
       60, 0, {"20230102T140000Z", "20230104T140000Z", "20230109T140000Z", "20230111T140000Z"}},
      {"weekly every other week", "20230103T140000Z", {"FREQ=WEEKLY;INTERVAL=2;COUNT=3"}, {},
       {}, {}, 60, 0, {"20230103T140000Z", "20230117T140000Z", "20230131T140000Z"}},
      {"weekly until in UTC, inclusive", "20230103T140000Z",
       {"FREQ=WEEKLY;UNTIL=20230117T140000Z"}, {}, {}, {}, 60, 0,
       {"20230103T140000Z", "20230110T140000Z", "20230117T140000Z"}},
      {"until one second early", "20230103T140000Z", {"FREQ=WEEKLY;UNTIL=20230117T135959Z"},
       {}, {}, {}, 60, 0, {"20230103T140000Z", "20230110T140000Z"}},
      {"until on the wall clock", "20230106T140000Z", {"FREQ=DAILY;UNTIL=20230108T090000"},
       {}, {}, {}, 60, 0, {"20230106T140000Z", "20230107T140000Z", "20230108T140000Z"}},
      {"until a date includes the day", "20230106T140000Z", {"FREQ=DAILY;UNTIL=20230108"},
       {}, {}, {}, 60, 0, {"20230106T140000Z", "20230107T140000Z", "20230108T140000Z"}},
      {"monthly on the 31st skips short months", "20230131T140000Z",
       {"FREQ=MONTHLY;BYMONTHDAY=31;COUNT=4"}, {}, {}, {}, 60, 0,
       {"20230131T140000Z", "20230331T130000Z", "20230531T130000Z", "20230731T130000Z"}},
      {"monthly last Friday", "20230127T140000Z", {"FREQ=MONTHLY;BYDAY=-1FR;COUNT=3"}, {},
       {}, {}, 60, 0, {"20230127T140000Z", "20230224T140000Z", "20230331T130000Z"}},
      {"monthly second Tuesday until", "20230110T140000Z",
       {"FREQ=MONTHLY;BYDAY=2TU;UNTIL=20230401T000000Z"}, {}, {}, {}, 60, 0,
       {"20230110T140000Z", "20230214T140000Z", "20230314T130000Z"}},
      {"yearly fourth Thursday of November", "20231123T140000Z",
       {"FREQ=YEARLY;BYMONTH=11;BYDAY=4TH;COUNT=3"}, {}, {}, {}, 60, 0,
       {"20231123T140000Z", "20241128T140000Z", "20251127T140000Z"}},
      {"yearly on 29 February only in leap years", "20200229T140000Z", {"FREQ=YEARLY;COUNT=3"},
       {}, {}, {}, 60, 0, {"20200229T140000Z", "20240229T140000Z", "20280229T140000Z"}},
      {"exdates in UTC and as a date", "20230106T140000Z", {"FREQ=DAILY;COUNT=5"}, {}, {},
       {"20230107T140000Z", "20230109"}, 60, 0,
       {"20230106T140000Z", "20230108T140000Z", "20230110T140000Z"}},
      {"exdate on the wall clock", "20230106T140000Z", {"FREQ=DAILY;COUNT=3"}, {}, {},
       {"20230107T090000"}, 60, 0, {"20230106T140000Z", "20230108T140000Z"}},
      {"exrule removes the weekend", "20230106T140000Z", {"FREQ=DAILY;COUNT=7"}, {},
       {"FREQ=WEEKLY;BYDAY=SA,SU"}, {}, 60, 0,
       {"20230106T140000Z", "20230109T140000Z", "20230110T140000Z", "20230111T140000Z",
        "20230112T140000Z"}},
      {"rdates: UTC, date at the start's time, period start, a repeat", "20230106T140000Z",
       {"FREQ=DAILY;COUNT=2"},
       {"20230201T120000Z", "20230110", "20230115T100000/20230115T110000",
        "20230107T140000Z"},
       {}, {}, 60, 0,
       {"20230106T140000Z", "20230107T140000Z", "20230110T140000Z", "20230115T150000Z",
        "20230201T120000Z"}},
      {"rdates excluded by exdate and exrule", "20230106T140000Z", {},
       {"20230107T140000Z", "20230108T140000Z", "20230109T140000Z"},
       {"FREQ=DAILY;BYDAY=SU"}, {"20230107T140000Z"}, 60, 0,
       {"20230106T140000Z", "20230109T140000Z"}},
      {"only an exdate of another day keeps the start", "20230106T140000Z", {}, {}, {},
       {"20230107T140000Z"}, 60, 0, {"20230106T140000Z"}},
      {"only an exdate of the start leaves nothing", "20230106T140000Z", {}, {}, {},
       {"20230106T140000Z"}, 60, 0, {}},
      {"bound caps an endless rule", "20230106T140000Z", {"FREQ=WEEKLY"}, {}, {}, {}, 3, 0,
       {"20230106T140000Z", "20230113T140000Z", "20230120T140000Z"}},
      {"bound caps the count", "20230106T140000Z", {"FREQ=DAILY;COUNT=10"}, {}, {}, {}, 2, 0,
       {"20230106T140000Z", "20230107T140000Z"}},
      {"bound 0 gives nothing", "20230106T140000Z", {"FREQ=DAILY;COUNT=10"}, {}, {}, {}, 0, 0,
       {}},
      {"two rules merge without repeats", "20230102T140000Z",
       {"FREQ=WEEKLY;COUNT=2;BYDAY=MO", "FREQ=DAILY;COUNT=3"}, {}, {}, {}, 60, 0,
       {"20230102T140000Z", "20230103T140000Z", "20230104T140000Z", "20230109T140000Z"}},
      {"an unreadable rule is skipped", "20230106T140000Z",
       {"FREQ=FORTNIGHTLY", "FREQ=DAILY;COUNT=2"}, {"garbage"}, {}, {"2023"}, 60, 2,
       {"20230106T140000Z", "20230107T140000Z"}},
      {"hourly through the spring gap", "20230312T053000Z", {"FREQ=HOURLY;COUNT=4"}, {}, {},
       {}, 60, 0, {"20230312T053000Z", "20230312T063000Z", "20230312T073000Z"}},
      {"an everything-excluded rule ends", "20230106T140000Z", {"FREQ=DAILY"}, {},
       {"FREQ=DAILY"}, {}, 60, 0, {}},
      {"a rule libical refuses is skipped", "20230106T140000Z",
       {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30"}, {}, {}, {}, 60, 2, {"20230106T140000Z"}},
      {"a rule whose instances run out ends", "20230106T140000Z",
       {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO"}, {}, {}, {}, 2, 0,
       {"20230106T140000Z", "20440229T140000Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expansion e = Expand(c.start, c.rrules, c.rdates, c.exrules, c.exdates, c.bound,
                               ny.get());
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.dates, c.dates);
  }
}

// Covers a zone east of UTC whose daylight time ends on a Sunday counted from the end of the
// month, which the New York cases do not.
TEST(RepeaterRecurrence, ParisWeeklyAcrossTheAutumnChange) {
  const std::unique_ptr<icu::TimeZone> paris = Paris();
  // Tuesdays 10:00 in Paris: CEST (08:00Z) until 29 October 2023, CET (09:00Z) after.
  const Expansion e = Expand("20231017T080000Z", {"FREQ=WEEKLY;COUNT=4"}, {}, {}, {}, 60,
                             paris.get());
  EXPECT_EQ(e.result, 0);
  EXPECT_EQ(e.dates, (std::vector<std::string>{"20231017T080000Z", "20231024T080000Z",
                                               "20231031T090000Z", "20231107T090000Z"}));
}

TEST(RepeaterRecurrence, NoZoneIsUtc) {
  // As the data generator calls it: a daily rule, bound 60, no zone.
  const Expansion e = Expand("20230106T233000Z", {"FREQ=DAILY;INTERVAL=1"}, {}, {}, {}, 60,
                             nullptr);
  EXPECT_EQ(e.result, 0);
  // An ASSERT, because front, back and index 1 below would be undefined on a vector that is too
  // short. The start is one of the 60, so the last date lies 59 days after 6 January, on 6 March.
  ASSERT_EQ(e.dates.size(), 60u);
  EXPECT_EQ(e.dates.front(), "20230106T233000Z");
  EXPECT_EQ(e.dates[1], "20230107T233000Z");
  EXPECT_EQ(e.dates.back(), "20230306T233000Z");
}

// COUNT=2 is used up differently in the two calls. With the start included, it takes one place and
// leaves one Monday, the 9th. Without it, both places go to Mondays, the 9th and the 16th.
TEST(RepeaterRecurrence, StartOnlyWhenAsked) {
  const std::unique_ptr<icu::TimeZone> ny = NewYork();
  // Sunday 8 January 2023, a rule for Mondays: the start is the first of the two.
  const Expansion with =
      Expand("20230108T140000Z", {"FREQ=WEEKLY;COUNT=2;BYDAY=MO"}, {}, {}, {}, 60, ny.get(), 1);
  const Expansion without =
      Expand("20230108T140000Z", {"FREQ=WEEKLY;COUNT=2;BYDAY=MO"}, {}, {}, {}, 60, ny.get(), 0);
  EXPECT_EQ(with.dates, (std::vector<std::string>{"20230108T140000Z", "20230109T140000Z"}));
  EXPECT_EQ(without.dates, (std::vector<std::string>{"20230109T140000Z", "20230116T140000Z"}));
}

// RFC 5545 3.8.5.3: the instances are the union of every rule's and RDATE's dates,
// each once, less the EXDATEs; with several rules each counts its own dates.
TEST(RepeaterRecurrence, SeveralRulesGiveTheUnionOfTheirDates) {
  const std::unique_ptr<icu::TimeZone> ny = NewYork();
  // 15 May 2027 is the third Saturday of the weekly rule and also the first date of the monthly
  // one, so three plus three instances make five dates. The start takes no place in the monthly
  // rule's COUNT, which still reaches July. In the second case the EXDATE removes 8 May after
  // counting: the weekly rule is not extended to 22 May to make up for it.
  const Case cases[] = {
      {"weekly and monthly from a Saturday", "20270501T100000Z",
       {"FREQ=WEEKLY;COUNT=3", "FREQ=MONTHLY;COUNT=3;BYMONTHDAY=15"}, {}, {}, {}, 60, 0,
       {"20270501T100000Z", "20270508T100000Z", "20270515T100000Z", "20270615T100000Z",
        "20270715T100000Z"}},
      {"with an rdate and an exdate", "20270501T100000Z",
       {"FREQ=WEEKLY;COUNT=3", "FREQ=MONTHLY;COUNT=3;BYMONTHDAY=15"}, {"20270601T100000Z"}, {},
       {"20270508T100000Z"}, 60, 0,
       {"20270501T100000Z", "20270515T100000Z", "20270601T100000Z", "20270615T100000Z",
        "20270715T100000Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expansion e = Expand(c.start, c.rrules, c.rdates, c.exrules, c.exdates, c.bound,
                               ny.get());
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.dates, c.dates);
  }
}

// RFC 5545: the start always counts as the first of COUNT occurrences.
TEST(RepeaterRecurrence, CountIncludesAStartThatIsNoRuleDate) {
  const std::unique_ptr<icu::TimeZone> ny = NewYork();
  // 4 January 2027 is a Monday, so with a Tuesday rule and COUNT=3 the start is followed by two
  // Tuesdays, and by the same two when an EXDATE removes the start. With two rules of COUNT=2 the
  // start takes a place in neither: both give two dates of their own, five in all. A change to how
  // COUNT is lowered for the start has to keep the one-rule and the several-rule cases apart.
  const Case cases[] = {
      {"weekly on Tuesdays from a Monday", "20270104T140000Z", {"FREQ=WEEKLY;BYDAY=TU;COUNT=3"},
       {}, {}, {}, 60, 0, {"20270104T140000Z", "20270105T140000Z", "20270112T140000Z"}},
      {"count 1 is the start alone", "20270104T140000Z", {"FREQ=WEEKLY;BYDAY=TU;COUNT=1"}, {},
       {}, {}, 60, 0, {"20270104T140000Z"}},
      {"a start the rule gives counts once", "20270105T140000Z",
       {"FREQ=WEEKLY;BYDAY=TU;COUNT=3"}, {}, {}, {}, 60, 0,
       {"20270105T140000Z", "20270112T140000Z", "20270119T140000Z"}},
      {"an excluded start still counts", "20270104T140000Z", {"FREQ=WEEKLY;BYDAY=TU;COUNT=3"},
       {}, {}, {"20270104T140000Z"}, 60, 0, {"20270105T140000Z", "20270112T140000Z"}},
      {"with two rules the start and each rule's own dates", "20270104T140000Z",
       {"FREQ=WEEKLY;BYDAY=TU;COUNT=2", "FREQ=WEEKLY;BYDAY=WE;COUNT=2"}, {}, {}, {}, 60, 0,
       {"20270104T140000Z", "20270105T140000Z", "20270106T140000Z", "20270112T140000Z",
        "20270113T140000Z"}},
      {"monthly last Friday from the 1st", "20270101T140000Z",
       {"FREQ=MONTHLY;BYDAY=-1FR;COUNT=2"}, {}, {}, {}, 60, 0,
       {"20270101T140000Z", "20270129T140000Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expansion e = Expand(c.start, c.rrules, c.rdates, c.exrules, c.exdates, c.bound,
                               ny.get());
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.dates, c.dates);
  }
}

// Only days of the weeks a year has: 2031 has 52 ISO weeks, so 29 December 2031 is in
// week 1 of 2032, not week 53.
TEST(RepeaterRecurrence, ByWeekNoOnlyInWeeksTheYearHas) {
  // Week 1 is the first with at least four days in the year. 1 January 2030 is a Tuesday, so its
  // week begins on Monday 31 December 2029, the last date of the second case. Likewise 30 December
  // 2030 already belongs to 2031, which makes 23 December the Monday of the last week of 2030. In
  // the second case the start lies in week 53, not week 1, and still counts as the first of five.
  const Case cases[] = {
      {"week 53", "20261228T090000Z", {"FREQ=YEARLY;BYWEEKNO=53;BYDAY=MO;COUNT=5"}, {}, {}, {},
       60, 0,
       {"20261228T090000Z", "20321227T090000Z", "20371228T090000Z", "20431228T090000Z",
        "20481228T090000Z"}},
      {"week 1 may begin in December", "20261228T090000Z",
       {"FREQ=YEARLY;BYWEEKNO=1;BYDAY=MO;COUNT=5"}, {}, {}, {}, 60, 0,
       {"20261228T090000Z", "20270104T090000Z", "20280103T090000Z", "20290101T090000Z",
        "20291231T090000Z"}},
      {"the last week", "20261228T090000Z", {"FREQ=YEARLY;BYWEEKNO=-1;BYDAY=MO;COUNT=5"}, {},
       {}, {}, 60, 0,
       {"20261228T090000Z", "20271227T090000Z", "20281225T090000Z", "20291224T090000Z",
        "20301223T090000Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expansion e = Expand(c.start, c.rrules, c.rdates, c.exrules, c.exdates, c.bound,
                               nullptr);
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.dates, c.dates);
  }
}

// A rule that matches rarely or never is searched only so far: the expansion returns,
// and a rule that gave nothing is reported.
TEST(RepeaterRecurrence, SearchOfARuleIsBounded) {
  // A limit of 100,000 candidates reaches about 28 hours ahead for a secondly rule, so one tied to
  // February finds nothing from 4 January. A fruitless RRULE empties the whole result, even the
  // start and the dates of a good rule beside it. It is no error when COUNT=1 is met by the start
  // or when UNTIL ends the search, here after 3600 seconds. An EXRULE that matches nothing is not
  // reported either, since it merely excludes nothing.
  const Case cases[] = {
      {"secondly on 30 February", "20270104T090000Z", {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30"},
       {}, {}, {}, 60, RECURRENCE_NOINSTANCE, {}},
      {"hourly on the last Sunday", "20270104T090000Z", {"FREQ=HOURLY;BYDAY=-1SU"}, {}, {}, {},
       60, RECURRENCE_NOINSTANCE, {}},
      {"daily on 30 February", "20270104T090000Z", {"FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30"}, {},
       {}, {}, 60, RECURRENCE_NOINSTANCE, {}},
      {"one fruitless rule among good ones", "20270104T090000Z",
       {"FREQ=DAILY;COUNT=2", "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30"}, {}, {}, {}, 60,
       RECURRENCE_NOINSTANCE, {}},
      {"COUNT=1 is the start alone", "20270104T090000Z",
       {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30;COUNT=1"}, {}, {}, {}, 60, 0,
       {"20270104T090000Z"}},
      {"an UNTIL that ends the search first", "20270104T090000Z",
       {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30;UNTIL=20270104T100000Z"}, {}, {}, {}, 60, 0,
       {"20270104T090000Z"}},
      {"a rare but real rule", "20270104T090000Z", {"FREQ=SECONDLY;BYMINUTE=0;BYSECOND=0"}, {},
       {}, {}, 3, 0, {"20270104T090000Z", "20270104T100000Z", "20270104T110000Z"}},
      {"an exclusion that never matches", "20270104T090000Z", {"FREQ=DAILY;COUNT=2"}, {},
       {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30"}, {}, 60, 0,
       {"20270104T090000Z", "20270105T090000Z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Expansion e = Expand(c.start, c.rrules, c.rdates, c.exrules, c.exdates, c.bound,
                               nullptr);
    EXPECT_EQ(e.result, c.result);
    EXPECT_EQ(e.dates, c.dates);
  }
}

// The occurrences of rules that step whole days, as libical itself iterates them on
// the same start (no zone: the wall clock is UTC), for starts on and off the rule's
// weekdays, at the ends of months and years, and far ahead.
std::vector<std::string> ByLibical(const char* start, const std::string& rule, size_t bound) {
  struct icalrecurrencetype r = icalrecurrencetype_from_string(rule.c_str());
  // Keeps the first 15 characters, which drops the "Z", so libical iterates on a plain wall-clock
  // time without a zone.
  struct icaltimetype t = icaltime_from_string(std::string(start, 15).c_str());
  icalrecur_iterator* it = icalrecur_iterator_new(r, t);
  std::vector<std::string> out;
  // No iterator means that libical refused the rule. The empty list then demands that the
  // expansion give no dates either.
  if (it == nullptr) return out;
  while (out.size() < bound) {
    struct icaltimetype next = icalrecur_iterator_next(it);
    // A null time is how libical marks the end of a rule. The year check stops rules without an
    // end that start in December 9999, as the texts have room for four year digits.
    if (icaltime_is_null_time(next) || next.year > 9999) break;
    char text[32];
    snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", next.year, next.month, next.day,
             next.hour, next.minute, next.second);
    // The text has the same shape as those made by Text, so the two lists can be compared as
    // strings.
    out.push_back(text);
  }
  icalrecur_iterator_free(it);
  return out;
}

TEST(RepeaterRecurrence, DayStepRulesGiveWhatLibicalGives) {
  // The 1600 start gives negative time_t values, and 200 daily steps from December 2037 pass
  // January 2038, where a signed 32-bit time overflows. The last start has 31 days left before
  // year 10000, so a daily rule ends there with fewer dates than the bound allows.
  const char* const starts[] = {"20240228T103000Z", "20241231T235959Z", "20240303T000000Z",
                                "20240307T180000Z", "20371201T090000Z", "16000101T000000Z",
                                "25000101T080000Z", "99991201T120000Z"};
  // Pairs simple day steps with variants that could be mistaken for them: a numbered weekday in a
  // weekly rule, a week starting on Sunday, all seven weekdays, and BYHOUR, which gives two times
  // a day. Some starts lie after a rule's UNTIL, and both sides must then be empty.
  const char* const rules[] = {
      "FREQ=DAILY",
      "FREQ=DAILY;INTERVAL=3",
      "FREQ=DAILY;COUNT=10",
      "FREQ=DAILY;INTERVAL=2;UNTIL=20250301T000000Z",
      "FREQ=WEEKLY",
      "FREQ=WEEKLY;INTERVAL=2;COUNT=40",
      "FREQ=WEEKLY;COUNT=30;BYDAY=SU",
      "FREQ=WEEKLY;BYDAY=TH",
      "FREQ=WEEKLY;INTERVAL=3;BYDAY=TH",
      "FREQ=WEEKLY;BYDAY=MO,WE,FR",
      "FREQ=WEEKLY;COUNT=7;BYDAY=TU,SA",
      "FREQ=WEEKLY;BYDAY=SU,MO,TU,WE,TH,FR,SA",
      "FREQ=WEEKLY;WKST=SU;BYDAY=SA,SU;UNTIL=20240601T000000Z",
      "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH",
      "FREQ=WEEKLY;BYDAY=1MO",
      "FREQ=DAILY;BYDAY=MO,TU",
      "FREQ=DAILY;BYHOUR=9,17",
  };
  for (const char* start : starts) {
    for (const char* rule : rules) {
      SCOPED_TRACE(std::string(start) + " " + rule);
      // The start is left out because libical returns just the rule's own instances, and both
      // sides use the same bound of 200. Dates alone are compared; the result code is not checked
      // here.
      const Expansion e = Expand(start, {rule}, {}, {}, {}, 200, nullptr, 0);
      EXPECT_EQ(e.dates, ByLibical(start, rule, 200));
    }
  }
}

TEST(RepeaterRecurrence, Arguments) {
  // The lists are NULL too, but that is allowed, as the next call shows; the missing output array
  // is what gives RECURRENCE_BADARGS.
  EXPECT_EQ(recurrence_GenerateDates(0, nullptr, nullptr, nullptr, nullptr, 60, nullptr,
                                     nullptr, 1),
            RECURRENCE_BADARGS);
  // No lists at all: the start alone.
  array_t* out = array_new();
  EXPECT_EQ(recurrence_GenerateDates(1000, nullptr, nullptr, nullptr, nullptr, 60, out,
                                     nullptr, 1),
            RECURRENCE_OK);
  // Stops the test unless there is exactly one element, because the next lines dereference element
  // 0 and free it.
  ASSERT_EQ(array_count(out), 1u);
  EXPECT_EQ(*static_cast<time_t*>(array_elementat(out, 0)), 1000);
  free(array_elementat(out, 0));
  array_delete(out);
}

TEST(RepeaterRecurrence, InitAndUninit) {
  int table = 0;
  // The address of a local int will do as the table because recurrence_init just records the
  // pointer. The variable still exists when recurrence_uninit runs.
  EXPECT_EQ(recurrence_init(&table), 0);
  EXPECT_EQ(recurrence_uninit(), 0);
}

}  // namespace
