// The component list and task list elements over the real store: a request slot whose
// user reads his own calendar, template elements filled by their handlers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calparser_tz.h"
#include "pageview_elements.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

// One hour in seconds. The times in these tests are whole or part hours added to kDay.
constexpr int32_t kH = 3600;
// 2026-05-12 00:00 in Berlin (summer time, UTC+2).
constexpr int32_t kDay = 1778536800;

// Builds a task whose start equals its due time and writes it into the calendar. It returns void
// because the ASSERT macros need that. A failed one leaves only this helper, so the caller carries
// on without the task.
void StoreTask(const char* calid, const char* uid, int32_t due, bool dateOnly, int32_t completed = 0) {
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, calid, &c));
  CALDB_VTODO* t = caldb_NewToDo();
  t->comp.uid = strdup(uid);
  t->comp.summary = strdup(uid);
  t->comp.start = due;
  t->due = due;
  t->completed = completed;
  // Even a date-only task carries a moment, so both ends are flagged as dates and the zone says
  // which local day that moment falls in.
  if (dateOnly) {
    t->comp.flags.startdate = 1;
    t->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
    t->comp.starttzid = strdup("Europe/Berlin");
  }
  // The state is the same for each task stored here. A finished task differs from an open one only
  // by its completed time, which is 0 by default.
  t->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, c, &t->comp, 0));
  caldb_FreeToDo(&t);
  caldb_FreeCalProps(&c);
}

// Each test gets a new fixture object with its own document, slot and user. The calendars are
// stored once for the whole suite, so a test that changed them would also change the lists the
// others expect.
class Lists : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(PERMIT_TIMEZONES_FILE), 0);
    ac_init();
    // No state setup or state machine is registered, because the tests call the element handlers
    // directly instead of going through calhtml_callback.
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
    MakeCalendar("list-owner", "erin", "@@o^a^rwdsf^g");
    StoreEvent("list-owner", "ev-10", kDay + 8 * kH, kDay + 9 * kH);
    // Overlaps ev-10 by half an hour and ends at the very second ev-12 starts, ten hours past
    // kDay. Touching events must not end up in one overlap group.
    StoreEvent("list-owner", "ev-1030", kDay + 8 * kH + 1800, kDay + 10 * kH);
    StoreEvent("list-owner", "ev-12", kDay + 10 * kH, kDay + 11 * kH);
    // Now is 10:00 Berlin: one task a minute late, one due at noon, one of yesterday's date,
    // one of today's date (due at the day's end), one done.
    StoreTask("list-owner", "late-minute", kDay + 8 * kH - 60, false);
    // Due exactly when ev-12 starts, so it shows how a task and an event of equal time are grouped
    // and ordered.
    StoreTask("list-owner", "noon", kDay + 10 * kH, false);
    StoreTask("list-owner", "yesterday", kDay - 24 * kH + 12 * kH, true);
    StoreTask("list-owner", "today", kDay + 12 * kH, true);
    // Due an hour before now, but its completed time must keep it from counting as overdue.
    StoreTask("list-owner", "done", kDay + 7 * kH, false, kDay + 7 * kH);
    MakeCalendar("week-owner", "erin", "@@o^a^rwdsf^g");
    // Runs from 22 to 26 hours past kDay, two hours beyond the next local midnight. It has a
    // calendar of its own so that the day lists keep their counts.
    StoreEvent("week-owner", "late-night", kDay + 22 * kH, kDay + 26 * kH);
  }
  // Handlers get only the slot number and reach the user, the arguments and the page context
  // through its holder. calloc zeroes user_, so a field not set here is null, zero or empty.
  void SetUp() override {
    slot_ = GetFreeCBContext();
    ASSERT_GE(slot_, 0);
    session_ = NewSession("erin", "list-owner");
    user_ = static_cast<CBUserStat*>(calloc(1, sizeof(CBUserStat)));
    strcpy(user_->login, "erin");
    strcpy(user_->defaultCalid, "list-owner");
    strcpy(user_->date, "20260512T000000");
    user_->acstore = session_.get();
    user_->args = caldict_create_sort();
    // The value is a heap copy because TearDown deletes the dictionary with free.
    caldict_add_string(user_->args, "tzid", strdup("Europe/Berlin"), 1);
    user_->prefs = caldict_create();
    holder_ = cal_html_GetContext(slot_);
    holder_->user = user_;
    holder_->context = calHTML_CBDataHolder();
    ContextInfo* c = holder_->context;
    strcpy(c->view, "dayview");
    // A fixed time instead of the clock keeps the overdue results the same whenever the tests run.
    c->now = kDay + 8 * kH;
    strcpy(c->startLocal, "20260512T000000");
    strcpy(c->endLocal, "20260512T235959");
    // The same local day in UTC, two hours behind: midnight becomes 22:00 of the day before, which
    // is kDay. The end is the day's last second, not the next midnight.
    strcpy(c->startUtc, "20260511T220000Z");
    strcpy(c->endUtc, "20260512T215959Z");
    page_ = doc_.createElement("page");
    doc_.appendChild(page_);
  }
  void TearDown() override {
    ReleaseCBContext(slot_);  // frees the page context
    // The holder stays with the slot and outlives the test, so its pointer is cleared before user_
    // is freed.
    holder_->user = nullptr;
    caldict_delete_all(user_->args, free);
    caldict_delete_all(user_->prefs, free);
    free(user_);
  }
  Element* Template(const char* name, std::vector<std::pair<const char*, const char*>> attrs) {
    Element* e = doc_.createElement(name);
    for (const auto& [n, v] : attrs) e->setAttribute(n, v);
    page_->appendChild(e);
    return e;
  }
  // Looks at direct children only, in document order. A match without the attribute adds an empty
  // string, so the length still counts the matches.
  static std::vector<std::string> Children(Node* e, const char* name, const char* attr) {
    std::vector<std::string> out;
    for (size_t i = 0; i < e->childCount(); i++)
      if (e->childAt(i)->getNodeName().utf8() == name)
        out.push_back(static_cast<Element*>(e->childAt(i))->getAttribute(attr).utf8());
    return out;
  }
  static std::string Attr(Element* e, const char* name) { return e->getAttribute(name).utf8(); }
  // Searches the node and everything below it, since an Event need not be a direct child of its
  // day cell.
  static bool HasEvent(Node* n) {
    if (n->getNodeName().utf8() == "Event") return true;
    for (size_t i = 0; i < n->childCount(); i++)
      if (HasEvent(n->childAt(i))) return true;
    return false;
  }

  int slot_ = -1;
  // Owns what user_->acstore points to, so it must live as long as the user does.
  Session session_;
  CBUserStat* user_ = nullptr;
  CBContextHolder* holder_ = nullptr;
  Document doc_;
  Element* page_ = nullptr;
};

}  // namespace

TEST_F(Lists, TheTaskListCountsAndMarksOverdueTasksInLocalTime) {
  Element* count = Template("tasklist", {{"option", "count"}});
  EXPECT_EQ(xml_tasklist_handler(&doc_, count, slot_), 0);
  EXPECT_EQ(Attr(count, "taskcount"), "5");
  EXPECT_EQ(Attr(count, "overduetaskcount"), "2") << "a minute late and yesterday's";
  EXPECT_TRUE(Children(count, "Task", "e_uid").empty());

  // Without the count option the overdue total stays 0, and each late task is marked on its own
  // element instead.
  Element* list = Template("tasklist", {});
  xml_tasklist_handler(&doc_, list, slot_);
  EXPECT_EQ(Attr(list, "overduetaskcount"), "0");
  EXPECT_EQ(Children(list, "Task", "e_uid"),
            (std::vector<std::string>{"yesterday", "done", "late-minute", "noon", "today"}))
      << "in the order of their due times, a date-only one at the end of its day";
  EXPECT_EQ(Children(list, "Task", "overdue"),
            (std::vector<std::string>{"TRUE", "", "TRUE", "", ""}));
}

TEST_F(Lists, TheOverlapLayoutGroupsTheDaysEvents) {
  // In hours past kDay the groups are done at 7, late-minute at 7:59, ev-10 with ev-1030 from 8 to
  // 10, ev-12 with noon at 10, and last today. The task yesterday gives no group.
  Element* e = Template("componentlist", {{"sort", "overlap"}, {"option", "minor"}});
  EXPECT_EQ(xml_complist_handler(&doc_, e, slot_), 0);
  EXPECT_EQ(holder_->context->fetchStatus, 0);
  ASSERT_GE(e->childCount(), 1u);
  EXPECT_EQ(e->childAt(0)->getNodeName().utf8(), "command");
  std::vector<std::string> groups = Children(e, "ComponentGroup", "ComponentGroupType");
  // The two early tasks alone, the overlapping morning events, the noon event with the task
  // due at its start, then the date-only task of the day.
  EXPECT_EQ(groups,
            (std::vector<std::string>{"overlap", "overlap", "overlap", "overlap", "onday_tasks"}));
}

TEST_F(Lists, TheChronologicalLayoutPutsOverdueTasksFirst) {
  Element* e = Template("componentlist", {});
  xml_complist_handler(&doc_, e, slot_);
  std::vector<std::string> order;
  for (size_t i = 0; i < e->childCount(); i++) {
    Node* n = e->childAt(i);
    if (n->getNodeName().utf8() == "command") continue;
    order.push_back(n->getNodeName().utf8() + ":" + static_cast<Element*>(n)->getAttribute("e_uid").utf8());
  }
  // late-minute stands before done although done was due 59 minutes earlier. At ten hours past
  // kDay the task noon precedes the event ev-12.
  EXPECT_EQ(order, (std::vector<std::string>{"Task:yesterday", "Task:late-minute", "Task:done",
                                             "Event:ev-10", "Event:ev-1030", "Task:noon",
                                             "Event:ev-12", "Task:today"}));
}

TEST_F(Lists, WithAvailabilityTheListIsNotFetched) {
  Element* e = Template("componentlist", {{"includeAvailability", ""}, {"sort", "overlap"}});
  // Set to a value other than the expected 0, so that the check below proves the handler wrote it.
  holder_->context->fetchStatus = -1;
  xml_complist_handler(&doc_, e, slot_);
  ASSERT_GE(e->childCount(), 1u);
  EXPECT_EQ(e->childAt(0)->getNodeName().utf8(), "command") << "the new-event command first";
  EXPECT_EQ(holder_->context->fetchResult, nullptr);
  EXPECT_EQ(holder_->context->fetchStatus, 0);
}

TEST_F(Lists, AnEventIntoTheNextDayIsShownOnBothDaysAndTheRowsRunFromMidnightToMidnight) {
  caldict_add_string(user_->args, "calid", strdup("week-owner"), 1);
  strcpy(holder_->context->view, "weekview");
  Element* week = Template("weekcal", {{"format", "optimize"}});
  char start[32] = "20260510T000000";
  EXPECT_EQ(optimizedWeekCalOutput(&doc_, week, start, const_cast<char*>("Europe/Berlin"), 0, slot_, 0), 0);
  std::vector<std::string> days = Children(week, "weekday", "iso");
  EXPECT_EQ(days, (std::vector<std::string>{"20260510T000000", "20260511T000000", "20260512T000000",
                                            "20260513T000000", "20260514T000000", "20260515T000000",
                                            "20260516T000000"}));
  std::vector<std::string> shown;
  int rows = 0;
  for (size_t i = 0; i < week->childCount(); i++) {
    Node* row = week->childAt(i);
    if (row->getNodeName().utf8() != "timeblock") continue;
    int cell = 0;
    for (size_t k = 0; k < row->childCount(); k++) {
      Node* c = row->childAt(k);
      // Only weekday children are counted, which keeps cell equal to the day's index from 0 to 6.
      if (c->getNodeName().utf8() != "weekday") continue;
      if (HasEvent(c)) shown.push_back(std::to_string(cell) + "@" + std::to_string(rows));
      cell++;
    }
    EXPECT_EQ(cell, 7);
    rows++;
  }
  EXPECT_EQ(rows, 24);
  // Entries are cell@row, gathered row by row, so the part after midnight comes first: 13 May is
  // cell 3 of a week starting on 10 May, in row 0. The start on 12 May is cell 2, row 22. Each day
  // shows the event in one row, not in each hour it covers.
  EXPECT_EQ(shown, (std::vector<std::string>{"3@0", "2@22"}));
}
