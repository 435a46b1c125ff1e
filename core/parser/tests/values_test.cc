// Property values that need no database plug-in: integers, keyword values, lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calparser_values.h"
#include "iso8601.h"
#include "strarray.h"

namespace {

// Copies the texts out, so an expected list can be compared in one step and the array freed right
// after.
std::vector<std::string> Items(const array_t* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < array_count(list); ++i) out.push_back(strarray_elementat(list, i));
  return out;
}

// The steps share one zeroed event, so each check also depends on what the step before it left in
// the flags.
TEST(Values, Scalars) {
  CALDB_VEVENT ev = {};
  EXPECT_EQ(calparser_populateEventPriorityProp(&ev.comp, "17", 2, nullptr), 0);
  EXPECT_EQ(ev.comp.flags.priority, 1);
  EXPECT_EQ(calparser_populateEventPriorityProp(&ev.comp, "ab", 2, nullptr), 1);
  // The earlier 1 is still there, so a refused text returns 1 and leaves the stored priority
  // alone.
  EXPECT_EQ(ev.comp.flags.priority, 1);
  EXPECT_EQ(calparser_populateEventPriorityProp(nullptr, "1", 1, nullptr), 1);

  // Starts at 7 so that 42 can only come from the call; "4x" must then leave 42 whole and not
  // store a 4.
  int32_t n = 7;
  calparser_storeIntegerProperty(&n, "42", 2, nullptr);
  EXPECT_EQ(n, 42);
  calparser_storeIntegerProperty(&n, "4x", 2, nullptr);
  EXPECT_EQ(n, 42);

  EXPECT_EQ(calparser_populateEventStatusProp(&ev.comp, ICAL_TENTATIVE), 0);
  EXPECT_EQ(ev.comp.flags.status, CALPARSER_STATUS_TENTATIVE);
  // A status that does not fit the component returns 2 yet still writes a default: TENTATIVE is
  // replaced by CONFIRMED here, and for a to-do below INPROCESS by NEEDSACTION.
  EXPECT_EQ(calparser_populateEventStatusProp(&ev.comp, ICAL_COMPLETED), 2);
  EXPECT_EQ(ev.comp.flags.status, CALPARSER_STATUS_CONFIRMED);
  CALDB_VTODO todo = {};
  EXPECT_EQ(calparser_populateTodoStatusProp(&todo.comp, ICAL_IN_PROCESS), 0);
  EXPECT_EQ(todo.comp.flags.status, CALPARSER_STATUS_INPROCESS);
  EXPECT_EQ(calparser_populateTodoStatusProp(&todo.comp, ICAL_TENTATIVE), 2);
  EXPECT_EQ(todo.comp.flags.status, CALPARSER_STATUS_NEEDSACTION);

  // The bit is set first, so that the check after ICAL_OPAQUE proves it is cleared and not merely
  // never set.
  calparser_populateTranspProp(&ev.comp, ICAL_TRANSPARENT);
  EXPECT_NE(ev.comp.flags2 & CALDB_FLAGS2_TRANSP, 0);
  calparser_populateTranspProp(&ev.comp, ICAL_OPAQUE);
  EXPECT_EQ(ev.comp.flags2 & CALDB_FLAGS2_TRANSP, 0);

  const struct {
    iCal_Token_t code;
    int32_t action;
  } actions[] = {{ICAL_EMAIL, 0}, {ICAL_AUDIO, 1}, {ICAL_DISPLAY, 2}, {ICAL_PROCEDURE, 3},
                 {ICAL_X_KTLV_FLASHING, 4}, {0, 0}};
  for (const auto& row : actions) {
    // No row expects -1, so the rows that expect 0 (ICAL_EMAIL and the unknown code 0) prove that
    // a value was written.
    int32_t a = -1;
    calparser_populateActionProp(&a, row.code);
    EXPECT_EQ(a, row.action) << row.code;
  }
}

// Each list starts as a null pointer that the call under test must replace with a new array.
TEST(Values, Lists) {
  array_t* members = nullptr;
  EXPECT_EQ(calparser_addCalAddressListToList(
                &members, "\"mailto:a@example.com\", \"mailto:b@example.com\",,"),
            0);
  // The quotes, the space after the comma and the empty entries at the end are all gone.
  EXPECT_EQ(Items(members), (std::vector<std::string>{"mailto:a@example.com", "mailto:b@example.com"}));
  strarray_free_and_destroy(&members);

  array_t* exdates = nullptr;
  // The length 34 is 16 + 2 + 16 characters and ends right after the second date, so ",x" is never
  // read; the empty entry between the commas is skipped.
  EXPECT_EQ(calparser_storeRecurDateTimePropertyToVector(&exdates, "20040101T000000Z,,20040102T000000Z,x", 34), 0);
  EXPECT_EQ(Items(exdates), (std::vector<std::string>{"20040101T000000Z", "20040102T000000Z"}));
  strarray_free_and_destroy(&exdates);

  array_t* rules = nullptr;
  calparser_storeRecurrencePropertyToVector(&rules, "freq=weekly;byday=mo");
  EXPECT_EQ(Items(rules), (std::vector<std::string>{"FREQ=WEEKLY;BYDAY=MO"}));
  strarray_free_and_destroy(&rules);

  array_t* cats = nullptr;
  calparser_populate_commaListArray(&cats, "a,b,,c");
  // Unlike the address and date lists above, a comma list keeps its empty entry, so positions
  // match the text.
  EXPECT_EQ(Items(cats), (std::vector<std::string>{"a", "b", "", "c"}));
  strarray_free_and_destroy(&cats);

  array_t* dates = nullptr;
  array_t* periods = nullptr;
  EXPECT_EQ(calparser_storeRecurDateTimePeriodPropertyToVector(
                &dates, &periods, "20040101T000000Z/PT1H,20040105T000000Z", 37),
            0);
  // The period entry counts in both lists: two entries give two dates but one period.
  EXPECT_EQ(array_count(dates), 2u);
  EXPECT_EQ(array_count(periods), 1u);
  // These entries are CAL_TIME_PERIOD records and not strings, so each is destroyed singly while
  // the array can still be read.
  for (unsigned i = 0; i < array_count(periods); ++i) {
    auto* p = static_cast<CAL_TIME_PERIOD*>(array_elementat(periods, i));
    cal_time_DestroyPeriod(&p);
  }
  array_delete(periods);
  strarray_free_and_destroy(&dates);
}

}  // namespace
