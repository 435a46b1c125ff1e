/*
 * Checks the helpers that pages share: number and text conversion, date steps, the choice of zone
 * and calendars for a request, the error list and the grouping of events into series. The plain
 * helpers are called directly. Those that depend on a request run in the Slot fixture, which ties
 * a fresh user state to a real slot; the tests there add arguments, groups and preferences step by
 * step and look at the answer after each change.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calparser_tz.h"
#include "pageview_calendars.h"
#include "repeater.h"

namespace {

// Reads the text as UTC through timegm, so the expected times do not depend on the zone of the
// machine. The text must end in Z to match the format.
time_t Utc(const char* text) {
  struct tm tm = {};
  strptime(text, "%Y%m%dT%H%M%SZ", &tm);
  return timegm(&tm);
}

// One request slot with its own user state and page context.
class Slot : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(PAGEVIEW_TIMEZONES_FILE), 0);
  }
  void SetUp() override {
    slot_ = GetFreeCBContext();
    ASSERT_GE(slot_, 0);
    CBContextHolder* h = cal_html_GetContext(slot_);
    h->user = &user_;
    h->context = calHTML_CBDataHolder();
    user_.args = caldict_create_sort();
    user_.groups = array_new();
    user_.subscribed = array_new();
  }
  void TearDown() override {
    // Whatever a test added to the user state is released before the slot is given back. The
    // subscribed list stays empty in these tests, so deleting the array is enough.
    cal_UnloadUserPrefs(&user_);
    caldict_delete_all(user_.args, free);
    for (unsigned i = 0; i < array_count(user_.groups); ++i)
      delete_CBGroup(static_cast<CBGroup*>(array_elementat(user_.groups, i)));
    array_delete(user_.groups);
    array_delete(user_.subscribed);
    delete_Errors(user_.errors);
    ReleaseCBContext(slot_);
  }
  // Setting a name again replaces its value, which the tests use to change one argument while the
  // others stay in force.
  void SetArg(const char* name, const char* value) {
    caldict_add_sort_string(user_.args, name, strdup(value), 1);
  }
  // Takes the text by value because parseGroup wants a writable buffer.
  void AddGroup(std::string text) { parseGroup(text.data(), &user_); }
  std::string Zone() {
    char* z = getTimezone(slot_);
    std::string s = z;
    // getTimezone returns a heap string that the caller owns, so it is copied and freed here.
    free(z);
    return s;
  }
  std::vector<std::string> Calids() {
    // Besides returning the list, getCurrCalids stores its length in currentCalCount, which the
    // tests read after calling this. The list and its strings belong to the caller.
    array_t* ids = getCurrCalids(&user_);
    std::vector<std::string> out;
    for (unsigned i = 0; i < array_count(ids); ++i) {
      auto* id = static_cast<const char*>(array_elementat(ids, i));
      out.emplace_back(id != nullptr ? id : "<null>");
    }
    array_free_and_destroy(&ids);
    return out;
  }

  CBUserStat user_ = {};
  int slot_ = -1;
};

}  // namespace

TEST(PageNumbers, SafeAtoiTakesOnlyASignAndDigits) {
  struct Row {
    const char* text;
    // The fallback is 7, so a 7 in the table means the text was refused. A plus sign or a leading
    // space is refused, while a lone minus is accepted and gives 0. 4294967297 is 2^32 + 1 and
    // comes out as 1.
    int expected;
  } const rows[] = {{"-12", -12}, {"12a", 7}, {" 5", 7}, {"+5", 7}, {"", 7},
                    {nullptr, 7}, {"-", 0},   {"0042", 42}, {"4294967297", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text != nullptr ? row.text : "NULL");
    EXPECT_EQ(safe_atoi(row.text, 7), row.expected);
  }
}

TEST(PageTexts, UrlEncodeAndTheTildeDecoding) {
  String a("a b+c\t\r\n");
  urlEncode(a);
  // White space becomes a plus, so a real plus has to become %2B to stay distinct. Percent,
  // ampersand and equals signs pass through, which leaves an already built query as it is.
  EXPECT_EQ(a.utf8(), "a+b%2Bc+++");
  String b("50%&x=1");
  urlEncode(b);
  EXPECT_EQ(b.utf8(), "50%&x=1");
  char group[] = "my~group~";
  html_decode(group);
  EXPECT_STREQ(group, "my group ");
}

// Hours may go up to 24, minutes up to 60, and the sum up to 86400 seconds. So 1 hour and 60
// minutes gives 7200, but 61 minutes alone is refused, as is 24 hours and 1 minute. Missing hours
// count as zero.
TEST(PageDates, DurationsAreBoundedToOneDay) {
  struct Row {
    const char* name;
    const char* hours;
    const char* minutes;
    int result;
    time_t added;
  } const rows[] = {
      {"a whole day", "24", "0", 0, 86400},  {"past a day", "24", "1", 1, 0},
      {"61 minutes", "0", "61", 1, 0},       {"negative hours", "-1", "0", 1, 0},
      {"no hours", nullptr, "30", 0, 1800},  {"60 minutes", "1", "60", 0, 7200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    time_t end = 0;
    EXPECT_EQ(addDurationToTime(1000, row.hours, row.minutes, &end), row.result);
    // After a refusal the end equals the start, so it is set in either case.
    EXPECT_EQ(end, 1000 + row.added);
  }
  char h[16], m[16];
  getDurationFromTime(0, 5400, h, m);
  EXPECT_STREQ(h, "01");
  EXPECT_STREQ(m, "30");
  // Seconds that do not fill a minute are dropped: 59 seconds read as 00 hours and 00 minutes.
  getDurationFromTime(0, 59, h, m);
  EXPECT_STREQ(h, "00");
  EXPECT_STREQ(m, "00");
}

TEST(PageDates, TheNextDayKeepsTheTimeAndTheZ) {
  struct Row {
    const char* from;
    const char* to;
  } const rows[] = {
      {"20260430", "20260501"},
      {"20261231T080000", "20270101T080000"},
      {"20240228", "20240229T000000"},
      {"20250228T101500Z", "20250301T101500Z"},
      {"20240229T235959", "20240301T235959"},
      {"20260115T120000Z", "20260116T120000Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.from);
    // The date is rewritten in place. The longest form, such as 20250228T101500Z, has 16
    // characters and needs one more for the terminator.
    char text[17] = {};
    snprintf(text, sizeof text, "%s", row.from);
    calculateNextDay(text);
    EXPECT_STREQ(text, row.to);
  }
}

TEST_F(Slot, TheBeginningAndEndOfALocalDayAreLocalTimes) {
  // 00:30 on 6 January in Berlin.
  time_t t = Utc("20260105T233000Z");
  // Midnight in Berlin is 23:00 UTC of the day before in winter, so cutting the time at a UTC day
  // would be 23 hours off.
  EXPECT_EQ(getBeginningOfLocalDay(t, "Europe/Berlin"), Utc("20260105T230000Z"));
  // A due date of 6 January (Berlin) ends at 23:59:59 in the user's New York.
  EXPECT_EQ(getCorrectedDtDue(t, "Europe/Berlin", "America/New_York"), Utc("20260107T045959Z"));
  // Without a source zone the day cannot be worked out and the time comes back unchanged.
  EXPECT_EQ(getCorrectedDtDue(t, nullptr, "America/New_York"), t);
}

// The sources are added from weakest to strongest, and each answer must override the one before:
// the server's zone, the preference, the zone of the requested group, then the tzid argument.
TEST_F(Slot, TheZoneOfAPageComesFromTheFirstSourceThatGivesOne) {
  char* host = timezone_getDefaultTZID();
  EXPECT_EQ(Zone(), host) << "without any source the server's own zone";
  free(host);
  cal_SetUserPref("ovkTimeZone", "Asia/Tokyo", slot_);
  EXPECT_EQ(Zone(), "Asia/Tokyo");
  // Only the part of the group's zone before the semicolon is used. The tilde in the group
  // argument stands for the space in the name.
  AddGroup("name=my group$calendar=a$tzmode=specify$tz=Europe/Paris;x$mergeInDayView=true$");
  SetArg("group", "my~group");
  EXPECT_EQ(Zone(), "Europe/Paris");
  SetArg("tzid", "Nowhere/Else");
  EXPECT_EQ(Zone(), "Europe/Paris") << "a zone the table does not know is passed over";
  SetArg("tzid", "America/Denver");
  EXPECT_EQ(Zone(), "America/Denver");

  // Europe and Africa share tab 2, Asia, Australia and the Pacific tab 3, and other zones get tab
  // 1. A zone missing from the loaded table would fall through to the group's Europe/Paris and
  // give 2, so the rows need known names.
  struct Row {
    const char* tzid;
    int tab;
  } const rows[] = {{"Europe/Berlin", 2},   {"Africa/Cairo", 2}, {"Pacific/Auckland", 3},
                    {"Asia/Tokyo", 3},      {"Australia/Perth", 3}, {"Indian/Maldives", 1},
                    {"America/Denver", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tzid);
    SetArg("tzid", row.tzid);
    EXPECT_EQ(getTimezoneTab(slot_), row.tab);
  }
}

// The calid argument comes before the group, and the group before the user's default calendar. An
// unknown group falls back to the default, and with none of them the list is empty. A group's
// calendars keep their stored order.
TEST_F(Slot, TheCalendarsOfAPage) {
  EXPECT_TRUE(Calids().empty());
  EXPECT_EQ(user_.currentCalCount, 0);
  snprintf(user_.defaultCalid, sizeof user_.defaultCalid, "alice");
  AddGroup("name=my group$calendar=b;a$tz=$");
  SetArg("group", "nosuch");
  EXPECT_EQ(Calids(), std::vector<std::string>{"alice"});
  SetArg("group", "my~group");
  EXPECT_EQ(Calids(), (std::vector<std::string>{"b", "a"}));
  SetArg("group", "my%20group");
  EXPECT_EQ(Calids(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(user_.currentCalCount, 2);
  // Quotes protect a semicolon inside an id, so x;y stays one entry, and the semicolon at the end
  // adds an empty third one.
  SetArg("calid", "a;\"x;y\";");
  EXPECT_EQ(Calids(), (std::vector<std::string>{"a", "x;y", ""}));
  EXPECT_EQ(user_.currentCalCount, 3);
}

TEST_F(Slot, ErrorsStackNewestFirst) {
  _CALDICT* attrs = caldict_create();
  caldict_add_string(attrs, "field", strdup("e_start"), 1);
  caldict_add_string(attrs, "empty", nullptr, 1);
  addError(&user_, "A", nullptr);
  addError(&user_, "B", attrs);
  // The attributes are deleted before the checks, so the error must hold copies. The entry with a
  // null value is not copied, which leaves one.
  caldict_delete_all(attrs, free);
  ASSERT_NE(user_.errors, nullptr);
  EXPECT_STREQ(user_.errors->type, "B");
  EXPECT_EQ(caldict_length(user_.errors->attributes), 1);
  EXPECT_STREQ(static_cast<const char*>(caldict_get(user_.errors->attributes, "field", 1)),
               "e_start");
  ASSERT_NE(user_.errors->next, nullptr);
  EXPECT_STREQ(user_.errors->next->type, "A");
  EXPECT_EQ(user_.errors->next->attributes, nullptr);
  delete_Errors(nullptr);
}

// Events are joined by uid even when another uid stands between them, so u, u, v, u gives one
// series of three and one of one. The order of the series follows their first events.
TEST(PageComponents, EventsGroupIntoTheirSeries) {
  CALDB_VEVENT events[4] = {};
  const char* uids[] = {"u", "u", "v", "u"};
  const int rids[] = {0, 100, 200, 300};
  array_t* list = array_new();
  for (int i = 0; i < 4; ++i) {
    events[i].comp.uid = const_cast<char*>(uids[i]);
    events[i].comp.rid = rids[i];
    array_append(list, &events[i]);
  }
  array_t* series = compressEvents(list);
  ASSERT_EQ(array_count(series), 2u);
  auto* first = static_cast<array_t*>(array_elementat(series, 0));
  ASSERT_EQ(array_count(first), 3u);
  // A series holds pointers to the caller's events, not copies, so only the arrays are deleted
  // afterwards.
  EXPECT_EQ(array_elementat(first, 2), &events[3]);
  EXPECT_EQ(array_count(static_cast<array_t*>(array_elementat(series, 1))), 1u);
  for (unsigned i = 0; i < array_count(series); ++i)
    array_delete(static_cast<array_t*>(array_elementat(series, i)));
  array_delete(series);

  // The instance with rid 100 now comes before the event with rid 0, and the two are not joined
  // although they share a uid. Callers have to pass the master first.
  array_t* reversed = array_new();
  array_append(reversed, &events[1]);
  array_append(reversed, &events[0]);
  series = compressEvents(reversed);
  EXPECT_EQ(array_count(series), 2u) << "an instance before its master starts its own series";
  for (unsigned i = 0; i < array_count(series); ++i)
    array_delete(static_cast<array_t*>(array_elementat(series, i)));
  array_delete(series);
  array_delete(reversed);
  array_delete(list);

  char a[] = "a";
  // Null sorts before any text and equals another null, so the arguments may be missing on either
  // side.
  EXPECT_EQ(stringLocate(nullptr, nullptr), 0);
  EXPECT_EQ(stringLocate(a, nullptr), 1);
  EXPECT_EQ(stringLocate(nullptr, a), -1);
}
