// The month arithmetic and the mini, year and week calendar elements on page documents
// of their own, with the request state of a real slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calparser_tz.h"
#include "pageview_elements.h"

namespace {

// Gives each test a real slot, a user state and a document with one page element. The zone table
// and the attribute caches are shared by the whole suite, since they are loaded once and do not
// depend on a test's state.
class MonthCal : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(OVK_TIMEZONES_FILE), 0);
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
    init_attr_caches();
  }
  static void TearDownTestSuite() {
    uninit_attr_caches();
    calparser_unloadTimeZoneList();
  }
  void SetUp() override {
    slot_ = GetFreeCBContext();
    ASSERT_GE(slot_, 0);
    user_ = static_cast<CBUserStat*>(calloc(1, sizeof(CBUserStat)));
    strcpy(user_->login, "alice");
    // The session id points at a literal, so TearDown must not free it; the dictionaries and the
    // struct itself are heap memory and are freed there.
    user_->sessionId = const_cast<char*>("SESSIONSECRET");
    user_->prefs = caldict_create();
    user_->args = caldict_create_sort();
    // Fixing the zone as a request argument keeps the expected dates independent of the zone of
    // the machine that runs the tests.
    caldict_add_string(user_->args, "tzid", strdup("Europe/Berlin"), 1);
    holder_ = cal_html_GetContext(slot_);
    holder_->user = user_;
    holder_->context = calHTML_CBDataHolder();
    page_ = doc_.createElement("page");
    doc_.appendChild(page_);
  }
  void TearDown() override {
    // The slot is released while the user state is still whole. The dictionaries are reached
    // through user_, so the struct has to be freed last.
    ReleaseCBContext(slot_);
    holder_->user = nullptr;
    caldict_delete_all(user_->prefs, free);
    caldict_delete_all(user_->args, free);
    free(user_);
  }
  // The month table sets ovkFirstDay anew for each row and counts on the latest value being the
  // one that is read.
  void Pref(const char* name, const char* value) { caldict_add_string(user_->prefs, name, strdup(value), 1); }
  void Date(const char* date) { snprintf(user_->date, sizeof user_->date, "%s", date); }
  Element* NewElement(const char* name) {
    Element* e = doc_.createElement(name);
    page_->appendChild(e);
    return e;
  }
  // Looks at direct children only, so the days of a nested row are not counted for the calendar
  // above it. The cast relies on the name: text nodes carry a name of their own and never match an
  // element name asked for here.
  static std::vector<Element*> Children(Node* e, const char* name) {
    std::vector<Element*> out;
    for (size_t i = 0; i < e->childCount(); i++)
      if (e->childAt(i)->getNodeName().utf8() == name) out.push_back(static_cast<Element*>(e->childAt(i)));
    return out;
  }
  static std::string Attr(Element* e, const char* name) { return e->getAttribute(name).utf8(); }

  int slot_ = -1;
  CBUserStat* user_ = nullptr;
  CBContextHolder* holder_ = nullptr;
  Document doc_;
  Element* page_ = nullptr;
};

}  // namespace

// The visible days fill whole weeks around the month. 1 April 2026 is a Wednesday, so Sunday weeks
// (preference 1) run from 29 March to 2 May and Monday weeks (preference 2) from 30 March to 3
// May. Month steps clamp the day to the length of the target month: 31 March leads back to 28
// February and on to 30 April. Year steps keep the day as it is.
TEST_F(MonthCal, MonthInfoGivesTheVisibleDaysAndTheNeighbouringDates) {
  struct Row {
    const char* name;
    const char* date;
    const char* firstDay;
    bool jump;
    const char* first;
    const char* last;
    const char* prevMonth;
    const char* nextMonth;
    const char* prevYear;
    const char* nextYear;
    const char* february;
    const char* april;
  } const rows[] = {
      {"1st a Wednesday, Sunday weeks", "20260415T000000", "1", false, "20260329T000000",
       "20260502T000000", "20260315T000000", "20260515T000000", "", "", "", ""},
      {"1st a Wednesday, Monday weeks", "20260415T000000", "2", false, "20260330T000000",
       "20260503T000000", "20260315T000000", "20260515T000000", "", "", "", ""},
      {"no preference is Sunday weeks", "20260415T000000", "x", false, "20260329T000000",
       "20260502T000000", "20260315T000000", "20260515T000000", "", "", "", ""},
      {"31 March", "20260331T000000", "1", false, "20260301T000000", "20260404T000000",
       "20260228T000000", "20260430T000000", "", "", "", ""},
      {"31 January of a leap year", "20280131T000000", "1", true, "20271226T000000",
       "20280205T000000", "20271231T000000", "20280229T000000", "20270131T000000",
       "20290131T000000", "20280229T000000", "20280430T000000"},
      {"29 February keeps its day in other years", "20280229T000000", "1", true, "20280130T000000",
       "20280304T000000", "20280129T000000", "20280329T000000", "20270229T000000",
       "20290229T000000", "20280229T000000", "20280429T000000"},
      {"a century year is no leap year", "21000131T000000", "1", true, "20991227T000000",
       "21000206T000000", "20991231T000000", "21000228T000000", "20990131T000000",
       "21010131T000000", "21000228T000000", "21000430T000000"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Pref("ovkFirstDay", row.firstDay);
    Date(row.date);
    Element* e = NewElement("minical");
    // The mere presence of jump_to counts, so an empty value is enough. Without it the year and
    // month outputs stay untouched.
    if (row.jump) e->setAttribute("jump_to", "");
    // The buffers start as empty strings so that an output the function leaves alone compares
    // equal to the empty text in the table.
    char first[256] = "", last[256] = "", prevMonth[256] = "", nextMonth[256] = "";
    char prevYear[256] = "", nextYear[256] = "", months[12][256] = {};
    setupMonthInfo(e, slot_, first, last, prevMonth, nextMonth, prevYear, nextYear, months,
                   "Europe/Berlin");
    EXPECT_STREQ(first, row.first);
    EXPECT_STREQ(last, row.last);
    EXPECT_STREQ(prevMonth, row.prevMonth);
    EXPECT_STREQ(nextMonth, row.nextMonth);
    EXPECT_STREQ(prevYear, row.prevYear);
    EXPECT_STREQ(nextYear, row.nextYear);
    // The months array counts from zero, so index 1 is February and index 3 is April. These two
    // show the clamping: from 31 January 2028 they are 29 February and 30 April.
    EXPECT_STREQ(months[1], row.february);
    EXPECT_STREQ(months[3], row.april);
  }
}

TEST_F(MonthCal, LocalDayBlocksFollowTheZoneAcrossTheDstChange) {
  TimeDateInfo block;
  memset(&block, 0, sizeof block);
  // The times of day are dropped and the block covers both days whole. Berlin moves from UTC+1 to
  // UTC+2 on 29 March 2026, so the start lies one hour before midnight UTC and the end two hours
  // before it, which makes the block 47 hours long instead of 48. One fixed offset for both ends
  // would fail here.
  localtime_to_dayblock(&block, "20260329T120000", "20260330T080000", "Europe/Berlin");
  EXPECT_STREQ(block.startLocal, "20260329T000000");
  EXPECT_STREQ(block.endLocal, "20260330T235959");
  EXPECT_STREQ(block.startUtc, "20260328T230000Z");
  EXPECT_STREQ(block.endUtc, "20260330T215959Z");
}

TEST_F(MonthCal, TheMiniCalendarHasItsCommandsAndTheRowsTheMonthNeeds) {
  struct Row {
    const char* name;
    const char* date;
    bool jump;
    size_t commands;
    size_t rows;
    const char* lastDay;
    std::vector<std::string> weeks;  // of each row's last day
  } const rows[] = {
      // 1 March 2026 is a Sunday: the fifth row runs into April and is the last.
      {"five rows", "20260310T000000", false, 3, 5, "20260404T000000", {"10", "11", "12", "13", "14"}},
      {"six rows with jump_to", "20260510T000000", true, 15, 6, "20260606T000000",
       {"18", "19", "20", "21", "22", "23"}},
      // 2026 has 53 ISO weeks.
      {"53rd week", "20261210T000000", false, 3, 5, "20270102T000000", {"49", "50", "51", "52", "53"}},
      {"week 53 of 2020 and week 1 of 2021", "20210110T000000", false, 3, 6, "20210206T000000",
       {"53", "1", "2", "3", "4", "5"}},
  };
  Pref("ovkFirstDay", "1");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Date(row.date);
    Element* e = NewElement("minical");
    if (row.jump) e->setAttribute("jump_to", "");
    EXPECT_EQ(xml_minical_handler(&doc_, e, slot_), 0);
    std::vector<Element*> commands = Children(e, "command");
    ASSERT_EQ(commands.size(), row.commands);
    EXPECT_EQ(Attr(commands.back(), "name"), "today");
    // jump_to adds twelve commands to the three plain ones, one for each month. They stand before
    // the today command, which stays last, and the fourth command of the list is the one for
    // February.
    if (row.jump) {
      EXPECT_EQ(Attr(commands[3], "month"), "2");
    }
    std::vector<Element*> grid = Children(e, "Row");
    ASSERT_EQ(grid.size(), row.rows);
    // A Sunday week starts on the last day of the previous ISO week, so the number is read from
    // the Saturday. The row from 27 December 2020 to 2 January 2021 therefore counts as week 53
    // and the next one as week 1.
    std::vector<std::string> weeks;
    for (Element* r : grid) {
      std::vector<Element*> days = Children(r, "Time");
      ASSERT_EQ(days.size(), 7u);
      // Asks for the attribute node, since getAttribute could not tell a missing attribute from an
      // empty one.
      EXPECT_FALSE(days[0]->getAttributeNode("iso") != nullptr);
      weeks.push_back(Attr(days[6], "weeknum"));
    }
    EXPECT_EQ(weeks, row.weeks);
    std::vector<Element*> last = Children(grid.back(), "Time");
    // Joining the parts gives a full date only because the day cells pad month and date to two
    // digits, as in 2026, 04 and 04. The month of a jump command is not padded.
    EXPECT_EQ(Attr(last[6], "year") + Attr(last[6], "month") + Attr(last[6], "date") + "T000000",
              row.lastDay);
  }
}

TEST_F(MonthCal, TheYearCalendarHasTwelveMonthsAndRestoresTheSelectedDate) {
  Pref("ovkFirstDay", "1");
  Date("20260710T000000");
  // The handler moves the selected date through the year to build each month, so the test gives it
  // a value with a time of day and expects that same value back afterwards.
  strcpy(holder_->context->startLocal, "20260710T083000");
  Element* e = NewElement("yearcal");
  EXPECT_EQ(xml_yearcal_handler(&doc_, e, slot_), 0);
  EXPECT_STREQ(holder_->context->startLocal, "20260710T083000");
  std::vector<Element*> rows = Children(e, "Row");
  ASSERT_EQ(rows.size(), 3u);
  int k = 1;
  for (Element* r : rows) {
    std::vector<Element*> months = Children(r, "yearminical");
    ASSERT_EQ(months.size(), 4u);
    for (Element* m : months) {
      char want[32];
      // k runs on across the rows, so the twelve months must follow each other in reading order.
      // Each one starts on day 01 and keeps the 08:30 of the selected date.
      snprintf(want, sizeof want, "2026%02d01T083000", k++);
      EXPECT_EQ(Attr(m, "iso"), want);
      EXPECT_EQ(Children(m, "command").size(), 1u);
      // Four rows is the true minimum: February 2026 begins on a Sunday and has 28 days, so it
      // fills exactly four Sunday weeks.
      EXPECT_GE(Children(m, "Row").size(), 4u);
    }
  }
}

TEST_F(MonthCal, WeekDatesListEveryDayOfTheWeekEvenExcludedOnes) {
  Pref("ovkFirstDay", "2");
  Pref("uyExcludeSatSun", "1");
  // 1 April 2026 is a Wednesday, so its Monday week runs from 30 March to 5 April and crosses a
  // month end.
  Date("20260401T000000");
  Element* e = NewElement("weekcal");
  // With the option dates the handler lists bare days: no time blocks, no commands, and Saturday
  // and Sunday stay in although the preference excludes them.
  e->setAttribute("option", "dates");
  EXPECT_EQ(xml_weekcal_handler(&doc_, e, slot_), 0);
  std::vector<Element*> days = Children(e, "weekday");
  ASSERT_EQ(days.size(), 7u);
  EXPECT_EQ(Attr(days.front(), "iso"), "20260330T000000");
  EXPECT_EQ(Attr(days.back(), "iso"), "20260405T000000");
  EXPECT_TRUE(Children(e, "timeblockset").empty());
  EXPECT_TRUE(Children(days.front(), "command").empty());
}
