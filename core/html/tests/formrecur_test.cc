// The recurrence dialog: the rule built from the dialog's fields, its range, and the
// reload of the editor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formhandlers.h"
#include "pageview.h"
#include "parser_fixture.h"
#include "strarray.h"

// Declared outside the unnamed namespace below, which would give it internal linkage and leave the
// call in the expansion test without a definition.
std::vector<std::string> ExpandRuleDays(const std::string& rule, const std::string& start);

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

// Holds plain pointers, which suits the literals in the tables; Reset makes heap copies of the
// values.
struct Arg {
  const char* name;
  const char* value;
};

// A request whose page context holds one event being edited; the user's week starts
// on the day of `first_day` ("ovkFirstDay").
class RecurrenceDialog : public testing::Test {
 protected:
  // Runs once, before a SetUp asks for a slot and a page context.
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
  }

  void SetUp() override {
    slot_ = GetFreeCBContext();
    holder_ = cal_html_GetContext(slot_);
    // The base address, the date and the session id come back in the address that the update test
    // compares.
    strcpy(user_.baseURL, "http://cal.example");
    strcpy(user_.date, "20270104T000000Z");
    // Points at an array in the fixture, so it must not be freed.
    user_.sessionId = id_;
    user_.args = caldict_create();
    user_.prefs = caldict_create();
    holder_->user = &user_;
    holder_->context = calHTML_CBDataHolder();
    // A value set by hand, since no real request has passed through this slot.
    holder_->state = 2;
  }

  // The holder's pointers are cleared before the slot is released, because user_ belongs to the
  // fixture and dies with it; a later user of the slot would otherwise find a dangling pointer.
  void TearDown() override {
    caldict_delete_all(user_.args, free);
    caldict_delete_all(user_.prefs, free);
    freeContextInfo(holder_->context);
    holder_->context = nullptr;
    holder_->user = nullptr;
    ReleaseCBContext(slot_);
  }

  // Prepares a fresh request and must run before the handler or event() is used. The event itself
  // is kept from row to row; its rules and the user's preference are replaced.
  void Reset(const std::vector<Arg>& args, const char* first_day = nullptr) {
    caldict_delete_all(user_.args, free);
    user_.args = caldict_create();
    // The dictionary is later deleted with free as the destructor of its values, so they have to
    // be heap copies.
    for (const Arg& a : args) caldict_add_string(user_.args, a.name, strdup(a.value), 1);
    // Sorting puts BYDAY_1 before BYDAY_3 whatever order the row lists them in, and a weekly rule
    // names its days in that order.
    caldict_sort(user_.args);
    caldict_delete_all(user_.prefs, free);
    user_.prefs = caldict_create();
    // Without first_day the preference is absent altogether, and no WKST part is expected in the
    // rule.
    if (first_day != nullptr) caldict_add_string(user_.prefs, "ovkFirstDay", strdup(first_day), 1);
    context_ = form_command_context{};
    context_.arguments = user_.args;
    ContextInfo* page = holder_->context;
    if (page->events == nullptr) page->events = array_new();
    if (array_count(page->events) == 0) array_append(page->events, caldb_NewEvent());
    // The event starts with two rules, so the outcomes can be told apart: a rule that was built
    // replaces both, and a refused dialog leaves both.
    strarray_free_and_destroy(&event()->comp.rrules);
    event()->comp.rrules = strarray_new();
    strarray_append(event()->comp.rrules, "FREQ=YEARLY");
    strarray_append(event()->comp.rrules, "FREQ=MONTHLY");
  }

  // Valid only after Reset, which makes sure that the list has a first event.
  CALDB_VEVENT* event() {
    return static_cast<CALDB_VEVENT*>(array_elementat(holder_->context->events, 0));
  }

  // The rules of the event after the dialog ran.
  std::vector<std::string> Rules() {
    // Each call of this helper runs the handler again on the same request, so a test calls it once
    // after a Reset and keeps the result. The handler's own result is ignored here; the tests
    // judge the rules.
    Recurrence_Dialog_FormHandling_Function(slot_, &context_);
    std::vector<std::string> out;
    for (unsigned i = 0; i < array_count(event()->comp.rrules); ++i)
      out.push_back(strarray_elementat(event()->comp.rrules, i));
    return out;
  }

  int slot_ = -1;
  CBContextHolder* holder_ = nullptr;
  CBUserStat user_{};
  form_command_context context_{};
  char id_[4] = "S1";
};

// The two rules that Reset puts in, expected wherever the dialog builds no rule.
const std::vector<std::string> kUnchanged = {"FREQ=YEARLY", "FREQ=MONTHLY"};

// The start of a timed event on 4 January 2027, 10:00.
const std::vector<Arg> kStart = {{"ccyy", "2027"}, {"mm", "1"}, {"dd", "4"},
                                 {"hr", "10"},     {"mn", "0"}, {"pm", "0"}};

// Takes args by value, so adding to kStart changes a copy and not the shared constant.
std::vector<Arg> With(std::vector<Arg> args, const std::vector<Arg>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

// A month may lack day 29, 30 or 31, so the rule lists the days from 28 on and takes the last that
// exists. For day 31 that is BYMONTHDAY=28,29,30,31 with BYSETPOS=-1, which gives 30 in April and
// 28 in a February without a leap day. Day 28 occurs in every month and needs no such list.
TEST_F(RecurrenceDialog, EachFrequencyBuildsItsRuleFromTheCheckedFields) {
  struct Row {
    const char* name;
    // The number sent with DAILY or WEEKLY chooses the form of the rule. 1 gives an interval of 1,
    // 3 takes the interval from the INTERVAL field, and DAILY with 2 means weekdays. That last
    // form becomes a weekly rule when a BYDAY part is sent along.
    std::vector<Arg> args;
    // "2" gives WKST=MO; "8" is out of range and adds no part.
    const char* first_day;
    // A position is written in two ways. A monthly rule with a single weekday puts it before the
    // day, so -1 and MO give BYDAY=-1MO. A list of days such as SU,SA, and the yearly rule, use a
    // separate BYSETPOS.
    std::vector<std::string> want;
  } const rows[] = {
      {"daily", {{"DAILY", "1"}}, nullptr, {"FREQ=DAILY;INTERVAL=1"}},
      {"daily on weekdays", {{"DAILY", "2"}}, nullptr,
       {"FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;INTERVAL=1"}},
      {"daily with the dialog's weekday part", {{"DAILY", "2"}, {"BYDAY", "BYDAY=MO,WE,FR"}},
       nullptr, {"FREQ=WEEKLY;BYDAY=MO,WE,FR"}},
      {"every 3 days", {{"DAILY", "3"}, {"INTERVAL", "3"}}, nullptr, {"FREQ=DAILY;INTERVAL=3"}},
      {"an interval that is no number builds nothing", {{"DAILY", "3"}, {"INTERVAL", "3x"}},
       nullptr, kUnchanged},
      {"weekly wins over daily, days in dictionary order",
       {{"DAILY", "1"}, {"WEEKLY", "3"}, {"INTERVAL", "2"}, {"BYDAY_1", "MO"}, {"BYDAY_3", "WE"}},
       nullptr, {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE"}},
      {"monthly on day 28", {{"MONTHLY", "1"}, {"bymonthrule", "BYMONTHDAY"}, {"BYMONTHDAY", "28"}},
       nullptr, {"FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=28"}},
      {"monthly on day 29", {{"MONTHLY", "1"}, {"bymonthrule", "BYMONTHDAY"}, {"BYMONTHDAY", "29"}},
       nullptr, {"FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=28,29;BYSETPOS=-1"}},
      {"monthly on day 31", {{"MONTHLY", "1"}, {"bymonthrule", "BYMONTHDAY"}, {"BYMONTHDAY", "31"}},
       nullptr, {"FREQ=MONTHLY;INTERVAL=1;BYMONTHDAY=28,29,30,31;BYSETPOS=-1"}},
      {"monthly on the last Monday",
       {{"MONTHLY", "1"}, {"bymonthrule", "BYDAY"}, {"BYDAY", "MO"}, {"BYSETPOS", "-1"}}, nullptr,
       {"FREQ=MONTHLY;INTERVAL=1;BYDAY=-1MO"}},
      {"monthly on the first weekend day",
       {{"MONTHLY", "1"}, {"bymonthrule", "BYDAY"}, {"BYDAY", "SU,SA"}, {"BYSETPOS", "1"}}, nullptr,
       {"FREQ=MONTHLY;INTERVAL=1;BYDAY=SU,SA;BYSETPOS=1"}},
      {"a position that is the fallback drops the by-part",
       {{"MONTHLY", "1"}, {"bymonthrule", "BYDAY"}, {"BYDAY", "MO"}, {"BYSETPOS", "-10"}}, nullptr,
       {"FREQ=MONTHLY;INTERVAL=1"}},
      {"yearly on 4 July",
       {{"YEARLY", "1"}, {"bymonthrule", "BYMONTHDAY"}, {"BYMONTHDAY", "4"}, {"BYMONTH", "7"}},
       nullptr, {"FREQ=YEARLY;INTERVAL=1;BYMONTHDAY=4;BYMONTH=7"}},
      {"yearly on the second Tuesday of March",
       {{"YEARLY", "1"}, {"bymonthrule", "BYDAY"}, {"BYDAY", "TU"}, {"BYSETPOS", "2"},
        {"BYDAY_MONTH", "3"}},
       nullptr, {"FREQ=YEARLY;INTERVAL=1;BYDAY=TU;BYSETPOS=2;BYMONTH=3"}},
      {"the week start of the user", {{"DAILY", "1"}}, "2", {"FREQ=DAILY;INTERVAL=1;WKST=MO"}},
      {"a week start out of range adds nothing", {{"DAILY", "1"}}, "8", {"FREQ=DAILY;INTERVAL=1"}},
      {"no frequency leaves the rules", {{"INTERVAL", "2"}}, nullptr, kUnchanged},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(row.args, row.first_day);
    EXPECT_EQ(Rules(), row.want);
  }
}

// A refused field has one of two effects. If the chosen form can't do without it, like the
// interval of choice 3, no rule is built and the old ones stay. Otherwise only the part it belongs
// to is dropped.
TEST_F(RecurrenceDialog, HostileRuleFieldsAreRefused) {
  // Values that would add rule parts of their own, end the rule or the script.
  struct Row {
    const char* name;
    std::vector<Arg> args;
    // A bad field can take its partner along: month 13 also drops BYMONTHDAY=4, leaving
    // FREQ=YEARLY;INTERVAL=1. The weekly row loses only the bad day and keeps WE. The count
    // "10;INTERVAL=5" is refused whole, not read as 10.
    std::vector<std::string> want;
  } const rows[] = {
      {"an interval with a part of its own", {{"WEEKLY", "3"}, {"INTERVAL", "2;COUNT=1"}},
       kUnchanged},
      {"a weekday with a part of its own",
       {{"WEEKLY", "1"}, {"BYDAY_1", "MO;UNTIL=19700101T000000Z"}, {"BYDAY_2", "WE"}},
       {"FREQ=WEEKLY;INTERVAL=1;BYDAY=WE"}},
      {"the daily weekday part with a script",
       {{"DAILY", "2"}, {"BYDAY", "BYDAY=MO\";alert(1);//"}}, kUnchanged},
      {"the daily weekday part naming another frequency",
       {{"DAILY", "2"}, {"BYDAY", "FREQ=SECONDLY"}}, kUnchanged},
      {"a monthly weekday list with a line break",
       {{"MONTHLY", "1"}, {"bymonthrule", "BYDAY"}, {"BYDAY", "MO\r\nX-EVIL:1"}, {"BYSETPOS", "1"}},
       {"FREQ=MONTHLY;INTERVAL=1"}},
      {"a month of the year out of range",
       {{"YEARLY", "1"}, {"bymonthrule", "BYMONTHDAY"}, {"BYMONTHDAY", "4"}, {"BYMONTH", "13"}},
       {"FREQ=YEARLY;INTERVAL=1"}},
      {"a positioned month that is text",
       {{"YEARLY", "1"}, {"bymonthrule", "BYDAY"}, {"BYDAY", "TU"}, {"BYSETPOS", "2"},
        {"BYDAY_MONTH", "3;BYHOUR=1"}},
       {"FREQ=YEARLY;INTERVAL=1"}},
      {"an interval of 0", {{"DAILY", "3"}, {"INTERVAL", "0"}}, kUnchanged},
      {"a count with a part of its own",
       With(kStart, {{"DAILY", "1"}, {"range", "COUNT"}, {"COUNT", "10;INTERVAL=5"}}),
       {"FREQ=DAILY;INTERVAL=1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(row.args);
    EXPECT_EQ(Rules(), row.want);
  }
}

// The until day lasts to 23:59:59 in the user's zone and is written in UTC. New York is five hours
// behind in February, so the end of 29 February 2004 becomes 04:59:59 on 1 March, written as
// 20040301T045959Z.
TEST_F(RecurrenceDialog, TheRangeEndsByCountOrOnTheLastSecondOfTheDayInTheUsersZone) {
  struct Row {
    const char* name;
    // The range is used only with a valid start. Hour 25 drops the COUNT part but keeps the daily
    // rule, and so does an until day that doesn't exist, such as 30 February. An all-day start
    // needs no hour, so 99 does no harm there.
    std::vector<Arg> args;
    std::string want;
  } const rows[] = {
      {"forever", With(kStart, {{"range", "on"}}), "FREQ=DAILY;INTERVAL=1"},
      {"ten times", With(kStart, {{"range", "COUNT"}, {"COUNT", "10"}}),
       "FREQ=DAILY;INTERVAL=1;COUNT=10"},
      {"a count of -1 is the fallback", With(kStart, {{"range", "COUNT"}, {"COUNT", "-1"}}),
       "FREQ=DAILY;INTERVAL=1"},
      {"until 29 February 2004 five hours west of UTC",
       With(kStart, {{"tzid", "America/New_York"}, {"range", "UNTIL"}, {"untilccyy", "2004"},
                     {"untilmm", "2"}, {"untildd", "29"}}),
       "FREQ=DAILY;INTERVAL=1;UNTIL=20040301T045959Z"},
      {"an until day that is no date", With(kStart, {{"range", "UNTIL"}, {"untilccyy", "2005"},
                                                     {"untilmm", "2"}, {"untildd", "30"}}),
       "FREQ=DAILY;INTERVAL=1"},
      {"a missing until part", With(kStart, {{"range", "UNTIL"}, {"untilccyy", "2005"},
                                             {"untilmm", "2"}}),
       "FREQ=DAILY;INTERVAL=1"},
      {"hour 25 makes the start invalid",
       {{"ccyy", "2027"}, {"mm", "1"}, {"dd", "4"}, {"hr", "25"}, {"mn", "0"}, {"pm", "0"},
        {"range", "COUNT"}, {"COUNT", "10"}},
       "FREQ=DAILY;INTERVAL=1"},
      {"11 in the afternoon is 23",
       {{"ccyy", "2027"}, {"mm", "1"}, {"dd", "4"}, {"hr", "11"}, {"mn", "0"}, {"pm", "1"},
        {"range", "COUNT"}, {"COUNT", "10"}},
       "FREQ=DAILY;INTERVAL=1;COUNT=10"},
      {"an all-day start ignores the hour",
       {{"ccyy", "2027"}, {"mm", "1"}, {"dd", "4"}, {"allday", "1"}, {"hr", "99"},
        {"range", "COUNT"}, {"COUNT", "3"}},
       "FREQ=DAILY;INTERVAL=1;COUNT=3"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row gets the same daily frequency, so the expected rules differ only in their range.
    Reset(With(row.args, {{"DAILY", "1"}}));
    EXPECT_EQ(Rules(), std::vector<std::string>{row.want});
  }
}

TEST_F(RecurrenceDialog, EveryTwoWeeksOnMondayAndWednesdayTenTimesGivesTenInstances) {
  // The day fields have other suffixes here than in the table above; the days still come out as
  // MO,WE.
  Reset(With(kStart, {{"WEEKLY", "3"}, {"INTERVAL", "2"}, {"BYDAY_MO", "MO"},
                      {"BYDAY_WE", "WE"}, {"range", "COUNT"}, {"COUNT", "10"}}),
        "2");
  std::vector<std::string> rules = Rules();
  // Must stop the test on failure, since the next step reads rules[0].
  ASSERT_EQ(rules, std::vector<std::string>{"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=MO;COUNT=10"});

  // 4 January 2027 is a Monday, so the start is itself the first instance. Two days in every
  // second week make ten instances in five weeks, beginning on 4 and 18 January, 1 and 15 February
  // and 1 March.
  std::vector<std::string> days = ExpandRuleDays(rules[0], "20270104T100000");
  EXPECT_EQ(days, (std::vector<std::string>{"20270104", "20270106", "20270118", "20270120",
                                            "20270201", "20270203", "20270215", "20270217",
                                            "20270301", "20270303"}));
}

TEST_F(RecurrenceDialog, WithoutAComponentNothingHappens) {
  Reset({{"DAILY", "1"}});
  // Has to come after Reset, which creates an event whenever the list is missing or empty.
  caldb_FreeEventList(&holder_->context->events);
  EXPECT_EQ(Recurrence_Dialog_FormHandling_Function(slot_, &context_), 0);
  EXPECT_EQ(context_.formResult, 0);
  // The missing event is passed over silently: no result is set and no error is reported to the
  // user.
  EXPECT_EQ(user_.errors, nullptr);
}

TEST_F(RecurrenceDialog, TheUpdateSendsTheEditorItsChoicesEncoded) {
  Reset({{"type", "new_event"},
         {"calid", "bob"},
         {"tzid", "Europe/Berlin"},
         {"prevView", "weekview"},
         {"mm", "1"},
         {"dd", "4"},
         {"ccyy", "2027"},
         {"untilmm", "2"},
         {"untildd", "1"},
         {"COUNT", "10"},
         {"range", "COUNT"}});
  // Comes back as error=6 in the address, so the editor learns how the file step ended.
  context_.fileResult = 6;
  EXPECT_EQ(Recurrence_Update_FormHandling_Function(slot_, &context_), 2);
  EXPECT_EQ(context_.formResult, 2);
  // Values are percent-encoded, so ":" becomes %3A and "/" becomes %2F. The request has untilmm
  // and untildd but no untilccyy, and no until field reaches the address.
  EXPECT_STREQ(holder_->context->pendingScript,
               "document.location='http://cal.example/command.shtml?view=new_event%3Amain&id=S1"
               "&date=20270104T000000Z&tzid=Europe%2FBerlin&calid=bob&prevView=weekview&error=6"
               "&currSelection=2&mm=1&dd=4&ccyy=2027&COUNT=10&range=COUNT';\n");

  // The address stands in a single-quoted script string, so a bare quote in a value would end the
  // string and let the rest run as script.
  Reset({{"type", "new_event';alert(1);'"},
         {"REPEATER", "1'+document.cookie+'"},
         {"range", "x\n</script>"}});
  Recurrence_Update_FormHandling_Function(slot_, &context_);
  std::string script = holder_->context->pendingScript;
  const std::string head = "document.location='";
  ASSERT_EQ(script.compare(0, head.size(), head), 0) << script;
  // Guards the subtraction below: the sizes are unsigned, and a script that is too short would
  // wrap round to a huge length.
  ASSERT_GE(script.size(), head.size() + 3);
  // Cuts off the opening text and the three closing characters, a quote, a semicolon and a line
  // break, which leaves only what was built from the request.
  std::string address = script.substr(head.size(), script.size() - head.size() - 3);
  EXPECT_EQ(script.substr(script.size() - 3), "';\n");
  // Quotes, the backslash and the line break could end or alter the string, and "<" could begin a
  // closing script tag.
  for (char c : {'\'', '"', '\\', '\n', '<', '>', ';'})
    EXPECT_EQ(address.find(c), std::string::npos) << "character " << int(c) << " in " << address;
}
