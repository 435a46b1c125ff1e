// The group view's walk over free/busy blocks. The blocks, the event fetch of a busy run
// and the component printer are the neighbours' business: this program stands in for
// them, hands out the blocks of each case and records the fetch windows and the printer's
// calls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "ac_fetch.h"
#include "busytime.h"
#include "calerr.h"
#include "calparser_tz.h"
#include "pageview_elements.h"
#include "pageview_calendars.h"

namespace {

struct Period {
  int type;
  const char* start;  // UTC, HHMM on 14 May 2003
  const char* end;
};

// Builds the time with timegm, which reads the fields as UTC whatever the machine's time zone.
// Years count from 1900 and months from 0, so 103 and 4 mean May 2003; "0930" becomes hour 0 * 10
// + 9 and minute 3 * 10 + 0.
time_t At(const char* hhmm) {
  struct tm tm = {};
  tm.tm_year = 103;
  tm.tm_mon = 4;
  tm.tm_mday = 14;
  tm.tm_hour = (hhmm[0] - '0') * 10 + (hhmm[1] - '0');
  tm.tm_min = (hhmm[2] - '0') * 10 + (hhmm[3] - '0');
  return timegm(&tm);
}

std::map<std::string, std::vector<Period>> g_blocks;  // by calendar id
std::map<std::string, int> g_errors;                  // free/busy error by calendar id
std::vector<std::string> g_windows;                   // "calid start end" per fetch
// Once this is used up, further fetches return 0.
std::vector<int> g_fetch_results;                     // handed out in turn
int g_printed = 0;
std::string g_window_start, g_window_end;

}  // namespace

// Takes the place of the real builder at link time, so the signature must stay the same as the
// declared one. It keeps the window it was asked for and creates new block objects for each list,
// so that no block is shared between two lists.
extern "C" void buildFreebusyLists(char* start, char* end, char*, int, ac_store*, int count,
                                   array_t** calendars, array_t** persons, array_t* combined,
                                   array_t** errors) {
  g_window_start = start;
  g_window_end = end;
  *errors = array_new();
  for (int i = 0; i < count; ++i) {
    auto* id = static_cast<const char*>(array_elementat(calendars[i], 0));
    for (const Period& p : g_blocks[id]) {
      array_append(persons[i], cal_fb_new_with_param(p.type, At(p.start), At(p.end)));
      // Only the first calendar feeds the combined list, which therefore holds exactly that
      // calendar's blocks, not merged.
      if (i == 0) array_append(combined, cal_fb_new_with_param(p.type, At(p.start), At(p.end)));
    }
    // There is one entry per calendar, null where there is no error, so that an index in this list
    // matches the same index in the calendar list.
    array_append(*errors, g_errors.count(id) ? ac_err_new_with_calid(id, g_errors[id]) : nullptr);
  }
}

// Logs the first calendar id with the window and hands back an empty component array. The tests
// can so check how many fetches were made and for which times without a store.
extern "C" int ac_fetchcomponents(const char* start, const char* end, uint32_t, const char*, int,
                                  const char*, array_t* calids, ac_store*, int, int,
                                  cal_comparray** out, array_t** errors, int, int, int, int,
                                  const char*, int) {
  g_windows.push_back(std::string(static_cast<const char*>(array_elementat(calids, 0))) + " " +
                      start + " " + end);
  *out = cal_comparray_new();
  *errors = nullptr;
  int result = g_fetch_results.empty() ? 0 : g_fetch_results.front();
  if (!g_fetch_results.empty()) g_fetch_results.erase(g_fetch_results.begin());
  return result;
}

// Counts its calls and checks two things that hold for each call from the group view: no task list
// is passed and the format is the overlap one.
extern "C" int print_events_and_tasks(Document*, Node*, array_t*, array_t* todos, TimeDateInfo*,
                                      FORMAT_KEY format, int, int, int, Element*, char*, int,
                                      int) {
  EXPECT_EQ(todos, nullptr);
  EXPECT_EQ(format, FORMAT_OVERLAP);
  ++g_printed;
  return 0;
}

namespace {

std::string AttrOf(Node* n, const char* name) {
  return static_cast<Element*>(n)->getAttribute(name).utf8();
}

// Tells an attribute that is absent from one that is present but empty, which the text from AttrOf
// does not show.
bool Has(Node* n, const char* name) {
  return static_cast<Element*>(n)->getAttributeNode(name) != nullptr;
}

// Looks at direct children only and accepts a null node, for which the result is empty.
std::vector<Node*> Children(Node* n, const char* name) {
  std::vector<Node*> out;
  for (Node* c = n != nullptr ? n->getFirstChild() : nullptr; c != nullptr; c = c->getNextSibling())
    if (c->getNodeName().utf8() == name) out.push_back(c);
  return out;
}

// One block of a row as text: free, span, timeAvailable (or "-") and the start time.
std::string Describe(Node* block) {
  // The first child of a block carries its start time. A busy run of two blocks from 09:00 to
  // 11:00 reads "0/2/120@20030514T090000": not free, span 2, 120 minutes.
  Node* start = block->getFirstChild();
  return AttrOf(block, "free") + "/" + (Has(block, "span") ? AttrOf(block, "span") : "-") + "/" +
         (Has(block, "timeAvailable") ? AttrOf(block, "timeAvailable") : "-") + "@" +
         (start != nullptr ? AttrOf(start, "iso") : "?");
}

// Gathers the blocks of each row with this calendar's name. If the view has been written twice
// into one element, both sets are returned, which is why repeated runs whose rows are compared use
// a new element.
std::vector<std::string> Row(Element* e, const char* calid) {
  std::vector<std::string> out;
  for (Node* row : Children(e, "attendeeFreeBusy")) {
    if (AttrOf(row, "name") != calid) continue;
    for (Node* fb : Children(row, "freeBusy"))
      for (Node* b : Children(fb, "freeBusyBlock")) out.push_back(Describe(b));
  }
  return out;
}

class GroupView : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
    // The time zone list must be loaded before any view is built, as the requests name their zone
    // by tzid.
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(PAGEVIEW_TIMEZONES_FILE), 0);
  }
  void SetUp() override {
    slot_ = GetFreeCBContext();
    CBContextHolder* h = cal_html_GetContext(slot_);
    h->user = &user_;
    h->context = calHTML_CBDataHolder();
    user_.args = caldict_create_sort();
    // No case expects -1, so a value written by the view can be told from one left untouched.
    user_.dayStartHour = -1;
    user_.dayHourCount = -1;
    Arg("tzid", "UTC");
    Arg("calid", "a;b");
    cal_InitUserPrefs(&user_);
    page_ = doc_.createElement("page");
    doc_.appendChild(page_);
    calendar_ = doc_.createElement("calendar");
    page_->appendChild(calendar_);
    // The view puts its error list on this element and not on its own, so that several views on a
    // page can share it.
    h->context->calendarElement = calendar_;
    element_ = doc_.createElement("availabilitylist");
    calendar_->appendChild(element_);
    snprintf(range_.startLocal, sizeof range_.startLocal, "20030514T000000");
    snprintf(range_.endLocal, sizeof range_.endLocal, "20030514T235959");
    // Calendar a has two busy blocks that touch, a free hour and another busy block, which is
    // enough to show merging. Calendar b has no blocks and a remote-access error.
    g_blocks = {{"a",
                 {{CAL_FB_BUSY, "0900", "1000"},
                  {CAL_FB_BUSY, "1000", "1100"},
                  {CAL_FB_FREE, "1100", "1200"},
                  {CAL_FB_BUSY, "1200", "1300"}}},
                {"b", {}}};
    g_errors = {{"b", 11003}};
    g_windows.clear();
    g_fetch_results.clear();
    g_printed = 0;
  }
  void TearDown() override {
    // Preferences are unloaded before the arguments and the slot go, in the reverse of the order
    // in which SetUp made them.
    cal_UnloadUserPrefs(&user_);
    caldict_delete_all(user_.args, free);
    ReleaseCBContext(slot_);
  }
  void Arg(const char* name, const char* value) {
    caldict_add_sort_string(user_.args, name, strdup(value), 1);
  }

  CBUserStat user_ = {};
  int slot_ = -1;
  Document doc_;
  Element* page_ = nullptr;
  Element* calendar_ = nullptr;
  Element* element_ = nullptr;
  TimeDateInfo range_ = {};
};

}  // namespace

// The blocks from 09:00 to 10:00 and 10:00 to 11:00 become one run with span 2 and 120 minutes.
// The free hour stays a block without a span, and the last run, a single block, has span 1 and no
// available time.
TEST_F(GroupView, TheStandardFormWritesOneBlockPerBusyRunAndPerFreeBlock) {
  // The first fetch returns 5 and the second 0; the view returns 0, so an earlier failure does not
  // survive a later success.
  g_fetch_results = {5, 0};
  EXPECT_EQ(addGroupview(&doc_, element_, &range_, slot_), 0) << "the last fetch's result";
  EXPECT_EQ(Row(element_, "a"), (std::vector<std::string>{"0/2/120@20030514T090000",
                                                          "1/-/60@20030514T110000",
                                                          "0/1/-@20030514T120000"}));
  // The window of the merged run is a second wider at each end, 08:59:59 to 11:00:01, while that
  // of the single block keeps its exact times.
  EXPECT_EQ(g_windows, (std::vector<std::string>{"a 20030514T085959Z 20030514T110001Z",
                                                 "a 20030514T120000Z 20030514T130000Z"}));
  EXPECT_EQ(g_printed, 2);
  std::vector<Node*> combined = Children(element_, "freeBusy");
  ASSERT_EQ(combined.size(), 1u);
  std::vector<Node*> all = Children(combined[0], "freeBusyBlock");
  // All four blocks are listed here, as touching busy blocks are not merged in the combined row.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(Describe(all[2]), "1/-/60@20030514T110000");
  EXPECT_TRUE(Children(element_, "AdditionalTZs").empty());

  // Calendar b has no blocks: an empty row; its remote-access error is listed once.
  std::vector<Node*> rows = Children(element_, "attendeeFreeBusy");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(AttrOf(rows[1], "name"), "b");
  ASSERT_EQ(Children(rows[1], "freeBusy").size(), 1u);
  EXPECT_FALSE(Children(rows[1], "freeBusy")[0]->hasChildNodes());
  EXPECT_EQ(AttrOf(rows[1], "DWPErrNo"), "11003");
  EXPECT_FALSE(Has(rows[0], "DWPErrNo"));
  // The view is written a second time to show that the error list on the calendar element is found
  // and reused, with no second node for b.
  addGroupview(&doc_, element_, &range_, slot_);
  std::vector<Node*> lists = Children(calendar_, "DWPErrorList");
  ASSERT_EQ(lists.size(), 1u);
  std::vector<Node*> nodes = Children(lists[0], "DWPNode");
  ASSERT_EQ(nodes.size(), 1u) << "a second view on the page reuses the node";
  EXPECT_EQ(AttrOf(nodes[0], "DWPCalID"), "b");
  EXPECT_EQ(AttrOf(nodes[0], "DWPErrNo"), "11003");
}

TEST_F(GroupView, TheCompactFormMergesFreeTimeToo) {
  // The new block goes in before the last busy one, and the free block at index 2 is then cut at
  // 11:30. The free hour is now two touching halves, which this form must join into one block with
  // span 2 and 60 minutes.
  g_blocks["a"].insert(g_blocks["a"].begin() + 3, {CAL_FB_FREE, "1130", "1200"});
  g_blocks["a"][2].end = "1130";
  g_errors = {{"b", 53}};
  element_->setAttribute("format", "optimize");
  addGroupview(&doc_, element_, &range_, slot_);
  EXPECT_EQ(Row(element_, "a"), (std::vector<std::string>{"0/2/120@20030514T090000",
                                                          "1/2/60@20030514T110000",
                                                          "0/1/60@20030514T120000"}));
  // In this form the window of a single busy block is widened by a second at each end too.
  EXPECT_EQ(g_windows[1], "a 20030514T115959Z 20030514T130001Z");
  std::vector<Node*> rows = Children(element_, "attendeeFreeBusy");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[1]->hasChildNodes()) << "a calendar without blocks";
  EXPECT_FALSE(Has(rows[1], "DWPErrNo")) << "53 is no remote-access error";

  // The format word must match exactly: a capital letter or a trailing space selects the standard
  // form. That gives four blocks, namely the merged busy run, the two free halves and the last
  // busy block.
  for (const char* format : {"Optimize", "optimize "}) {
    SCOPED_TRACE(format);
    Element* e = doc_.createElement("availabilitylist");
    e->setAttribute("format", format);
    addGroupview(&doc_, e, &range_, slot_);
    EXPECT_EQ(Row(e, "a").size(), 4u) << "the standard form";
  }
}

// A start or end hour replaces the matching end of the day range, and a missing one leaves it as
// it was. The hour count needs an end: 8 to 18 gives 10, 18 alone gives 18, no end gives 0. An end
// before the start, 20 to 18, is passed on unchanged in the window but counts 0 hours.
TEST_F(GroupView, TheWindowTakesItsHoursFromThePreferencesOrTheElement) {
  struct Case {
    const char* name;
    const char* head;
    const char* tail;
    const char* start_attr;  // nullptr: absent
    const char* end_attr;
    const char* start;
    const char* end;
    int day_start;
    int day_hours;
  } const cases[] = {
      {"preference", "8", "", nullptr, nullptr, "20030514T080000", "20030514T235959", 8, 0},
      {"attribute", "", "", "7", nullptr, "20030514T070000", "20030514T235959", 7, 0},
      {"empty attribute", "", "", "", nullptr, "20030514T000000", "20030514T235959", 0, 0},
      {"neither", "", "", nullptr, nullptr, "20030514T000000", "20030514T235959", 0, 0},
      {"end only", "", "", nullptr, "18", "20030514T000000", "20030514T180000", 0, 18},
      {"preference and attribute", "8", "", nullptr, "18", "20030514T080000", "20030514T180000",
       8, 10},
      {"end before start", "20", "18", nullptr, nullptr, "20030514T200000", "20030514T180000", 20,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both preferences are written in each case, with an empty string where none applies, so that
    // nothing carries over from the case before.
    cal_SetUserPref("uyDayHead", c.head, slot_);
    cal_SetUserPref("uyDayTail", c.tail, slot_);
    user_.dayStartHour = -1;
    user_.dayHourCount = -1;
    Element* e = doc_.createElement("availabilitylist");
    if (c.start_attr != nullptr) e->setAttribute("defaultStartHour", c.start_attr);
    if (c.end_attr != nullptr) e->setAttribute("defaultEndHour", c.end_attr);
    addGroupview(&doc_, e, &range_, slot_);
    EXPECT_EQ(g_window_start, c.start);
    EXPECT_EQ(g_window_end, c.end);
    EXPECT_EQ(user_.dayStartHour, c.day_start);
    EXPECT_EQ(user_.dayHourCount, c.day_hours);
  }
}

// With no calid argument there is nothing to fetch and the element stays empty, yet the error list
// node is still added to the calendar element.
TEST_F(GroupView, WithoutCalendarsNothingIsWritten) {
  caldict_delete_all(user_.args, free);
  user_.args = caldict_create_sort();
  EXPECT_EQ(addGroupview(&doc_, element_, &range_, slot_), 0);
  EXPECT_FALSE(element_->hasChildNodes());
  EXPECT_EQ(Children(calendar_, "DWPErrorList").size(), 1u);
  EXPECT_TRUE(g_windows.empty());
}
