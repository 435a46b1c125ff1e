/*
 * Checks how request fields and user preferences turn into event times, alarms, attendees and
 * tasks. The fixture takes a context slot, attaches a user whose argument dictionary stands for
 * the submitted form, and gives both back after the test. Most tests walk a table: load the row's
 * arguments, call the form function on an event or on the page context, then compare the outcome
 * as local time text. Arguments have to be loaded before the call, and a command context has to be
 * pointed at the dictionary again after each reload, because reloading frees the previous one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "calparser_time.h"
#include "formattendees.h"
#include "formexpand.h"
#include "formhandlers.h"
#include "pageprefs.h"
#include "pageutil.h"
#include "pageview.h"
#include "parser_fixture.h"
#include "strarray.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

// In January this zone is one hour ahead of UTC and in July two, so a time wrongly handled as UTC
// would show up as a shifted hour in the expected texts.
constexpr const char* kZone = "Europe/Berlin";

// One form field. Both pointers are borrowed, normally from literals; Reset duplicates the value
// because the dictionary later frees it.
struct Arg {
  const char* name;
  const char* value;
};

// Reads the text as wall clock time in kZone. EXPECT_EQ does not stop the test, so a text that
// fails to parse is reported with its content and the caller goes on with whatever t holds, which
// starts as 0.
time_t Local(const char* text) {
  time_t t = 0;
  EXPECT_EQ(calparser_datez_to_timet(text, &t, nullptr, kZone), 0) << text;
  return t;
}

// Counterpart of Local, used to compare times as readable text. The format ends in Z, yet the
// expected texts have none, so the comparisons count on calparser_strtime leaving that letter out
// for this zone.
std::string LocalText(time_t t) {
  char text[64] = "";
  calparser_strtime(text, sizeof text, "%Y%m%dT%H%M%SZ", t, kZone);
  return text;
}

// bob's request (mail bob@example.org) in a slot; the page's zone is Europe/Berlin.
class FormDates : public testing::Test {
 protected:
  // Runs once before the first test, so the context callbacks are registered before SetUp takes a
  // slot.
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
  }

  // The slot comes first because the holder is looked up by it. Reset runs last and gives the user
  // a dictionary that already contains the zone, so a test that loads no fields of its own still
  // has one.
  void SetUp() override {
    slot_ = GetFreeCBContext();
    holder_ = cal_html_GetContext(slot_);
    strcpy(user_.login, "bob");
    strcpy(user_.defaultCalid, "bob");
    // Has to be heap memory, since TearDown passes it to free.
    user_.mail = strdup("bob@example.org");
    holder_->user = &user_;
    holder_->context = calHTML_CBDataHolder();
    Reset({});
  }

  // Also runs for tests that made no event or task, so the pointers handed to the free functions
  // may be null here. The holder outlives the fixture while user_ is a member of it, so the
  // holder's pointers are cleared before the slot is released; otherwise the next owner of the
  // slot would find a dangling user.
  void TearDown() override {
    caldb_FreeEvent(&event_);
    caldb_FreeToDo(&task_);
    caldict_delete_all(user_.args, free);
    caldict_delete_all(user_.prefs, free);
    delete_Errors(user_.errors);
    user_.errors = nullptr;
    free(user_.mail);
    freeContextInfo(holder_->context);
    holder_->context = nullptr;
    holder_->user = nullptr;
    ReleaseCBContext(slot_);
  }

  // New arguments (the zone always among them) and no page errors.
  void Reset(const std::vector<Arg>& args) {
    // On the first call from SetUp the dictionary is still null, because user_ is
    // zero-initialized. Later calls free the previous dictionary with its values, so a command
    // context that still points at it must be given the new one.
    caldict_delete_all(user_.args, free);
    user_.args = caldict_create();
    caldict_add_string(user_.args, "tzid", strdup(kZone), 1);
    for (const Arg& a : args) caldict_add_string(user_.args, a.name, strdup(a.value), 1);
    // Sorting waits until the last field is added, so the zone and the row's fields end up in one
    // ordered set.
    caldict_sort(user_.args);
    delete_Errors(user_.errors);
    user_.errors = nullptr;
  }

  // Makes a one-hour event at a local start time: 20270104T100000 ends at 11:00. The earlier event
  // is freed first, so pointers into it, such as alarms collected by Alarms, must not be used
  // after another call.
  CALDB_VEVENT* Event(const char* start) {
    caldb_FreeEvent(&event_);
    event_ = caldb_NewEvent();
    event_->comp.start = static_cast<int32_t>(Local(start));
    event_->end = event_->comp.start + 3600;
    return event_;
  }

  // Needs a preceding call of Event. The list is created with the first attendee, and the appended
  // attendee then belongs to the event.
  void AddAttendee(const char* address) {
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    a->caladdress = strdup(address);
    if (event_->comp.attendees == nullptr) event_->comp.attendees = array_new();
    array_append(event_->comp.attendees, a);
  }

  // The kind-0 alarms of a component.
  static std::vector<CALDB_VALARM*> Alarms(CALDB_COMPONENT* c) {
    // The collected pointers are borrowed from the component and stay valid just as long as their
    // alarms do.
    std::vector<CALDB_VALARM*> out;
    for (unsigned i = 0; i < array_count(c->alarms); ++i) {
      auto* a = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, i));
      if (a->kind == 0) out.push_back(a);
    }
    return out;
  }

  static std::vector<std::string> Recipients(const CALDB_VALARM* a) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < array_count(a->recipients); ++i)
      out.push_back(strarray_elementat(a->recipients, i));
    return out;
  }

  // No slot is held until SetUp takes one.
  int slot_ = -1;
  CBContextHolder* holder_ = nullptr;
  // The braces zero the structure, which Reset relies on when it deletes the old arguments and
  // errors for the first time.
  CBUserStat user_{};
  CALDB_VEVENT* event_ = nullptr;
  CALDB_VTODO* task_ = nullptr;
};

}  // namespace

// The builder gets the names of the fields, not their values, and looks them up in the arguments
// of user_. On the 12-hour clock hour 12 with p=0 becomes 00, and hour 5 with p=1 becomes 5 + 12 =
// 17. With the preference at 24 the same hour 5 stays 05, whatever p says.
TEST_F(FormDates, TheDateBuildersReadTheFormFields) {
  struct Row {
    const char* name;
    // Value of the uyClock preference, which decides whether the afternoon field counts.
    const char* clock;
    std::vector<Arg> args;
    const char* want;  // local time in the zone, or nullptr when the conversion fails
  } const rows[] = {
      {"noon hour 12 is 00 before noon", "",
       {{"y", "2027"}, {"m", "1"}, {"d", "4"}, {"h", "12"}, {"n", "5"}, {"p", "0"}},
       "20270104T000500"},
      {"hour 12 after noon is 12", "",
       {{"y", "2027"}, {"m", "1"}, {"d", "4"}, {"h", "12"}, {"n", "5"}, {"p", "1"}},
       "20270104T120500"},
      {"hour 5 after noon is 17", "12",
       {{"y", "2027"}, {"m", "1"}, {"d", "4"}, {"h", "5"}, {"n", "30"}, {"p", "1"}},
       "20270104T173000"},
      {"a 24-hour clock does not read the afternoon field", "24",
       {{"y", "2027"}, {"m", "1"}, {"d", "4"}, {"h", "5"}, {"n", "30"}, {"p", "1"}},
       "20270104T053000"},
      {"a missing minute field gives zeros", "24",
       {{"y", "2027"}, {"m", "07"}, {"d", "04"}, {"h", "9"}}, "20270704T090000"},
      {"a missing day does not convert", "24", {{"y", "2027"}, {"m", "7"}, {"h", "9"}}, nullptr},
      {"a day with more text does not convert", "24",
       {{"y", "2027"}, {"m", "7"}, {"d", "04T0900Z"}, {"h", "9"}}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(row.args);
    cal_SetUserPref("uyClock", row.clock, slot_);
    // A marker value: a failed conversion has to leave the caller's time as it was, so 42 must
    // still be there afterwards.
    time_t t = 42;
    int rc = html_BuildDateFromForm(&user_, &t, "y", "m", "d", "h", "n", "p", kZone, slot_);
    if (row.want == nullptr) {
      EXPECT_NE(rc, 0);
      EXPECT_EQ(t, 42);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(LocalText(t), row.want);
    }
  }
}

// Noon keeps an all-day date away from both ends of its day. The variant without time takes the
// clock time from the base, so 31 December 14:30 combined with the form's 20 January gives 20
// January 14:30.
TEST_F(FormDates, AnAllDayDateIsLocalNoonAndADateAloneKeepsTheBaseTime) {
  Reset({{"y", "2003"}, {"m", "1"}, {"d", "20"}});
  time_t t = 0;
  ASSERT_EQ(html_BuildAllDayDateFromForm(&user_, &t, "y", "m", "d", kZone), 0);
  EXPECT_EQ(LocalText(t), "20030120T120000");
  ASSERT_EQ(html_BuildDateFromFormNoTime(&user_, &t, Local("20021231T143000"), "y", "m", "d",
                                         kZone, slot_),
            0);
  EXPECT_EQ(LocalText(t), "20030120T143000");
  // There is no month 13, so the builder has to report failure rather than roll over into January
  // of the next year.
  Reset({{"y", "2003"}, {"m", "13"}, {"d", "20"}});
  EXPECT_EQ(html_BuildAllDayDateFromForm(&user_, &t, "y", "m", "d", kZone), 1);
}

// The event starts at 10:00, and a relative trigger is the start less the amount: 2 hrs gives
// 08:00, 15 without a unit gives 09:45, 60 mns gives 09:00, and no amount gives 10:00 itself.
// Without triggertype the trig fields name a fixed time, where hour 7 with trigpm=1 becomes 19. An
// amount of 50000000 days would be 4,320,000,000,000 seconds and is refused with -1, while an
// unknown unit gives -2.
TEST_F(FormDates, TheReminderDialogBuildsTheEmailAlarm) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    // Return value of html_NewAlarm: 0 also covers switching the alarm off, so the number of
    // alarms left has to be checked separately.
    int result;
    int alarms;  // kind-0 alarms left
    const char* trigger;  // local, when an alarm is left and has one
    std::vector<std::string> recipients;
    std::vector<std::string> had = {};  // the recipients the event's alarm had
  } const rows[] = {
      {"on without recipients: no trigger", {{"Remind", "on"}}, 0, 1, nullptr, {}},
      {"two hours before", {{"Remind", "on"}, {"Others", "bob@example.org"},
        {"triggertype", "relative"}, {"dur_time", "2"}, {"before", "hrs"}},
       0, 1, "20270104T080000", {"bob@example.org"}},
      {"minutes when the unit is missing", {{"Remind", "on"}, {"Others", "bob@example.org"},
        {"triggertype", "relative"}, {"dur_time", "15"}},
       0, 1, "20270104T094500", {"bob@example.org"}},
      {"an unknown unit", {{"Remind", "on"}, {"Others", "bob@example.org"},
        {"triggertype", "relative"}, {"dur_time", "2"}, {"before", "wks"}},
       -2, 0, nullptr, {}},
      {"an amount that is no number", {{"Remind", "on"}, {"Others", "bob@example.org"},
        {"triggertype", "relative"}, {"dur_time", "x2"}}, -1, 0, nullptr, {}},
      {"days beyond what a trigger holds", {{"Remind", "on"}, {"Others", "bob@example.org"},
        {"triggertype", "relative"}, {"dur_time", "50000000"}, {"before", "dys"}},
       -1, 0, nullptr, {}},
      {"an amount beyond an unsigned long", {{"Remind", "on"}, {"Others", "bob@example.org"},
        {"triggertype", "relative"}, {"dur_time", "99999999999999999999999"}}, -1, 0, nullptr, {}},
      {"an hour in minutes", {{"Remind", "on"}, {"Others", "bob@example.org"},
        {"triggertype", "relative"}, {"dur_time", "60"}, {"before", "mns"}},
       0, 1, "20270104T090000", {"bob@example.org"}},
      {"a fixed time", {{"Remind", "on"}, {"Others", "bob@example.org"}, {"trigccyy", "2027"},
        {"trigmm", "1"}, {"trigdd", "3"}, {"trighr", "7"}, {"trigmn", "15"}, {"trigpm", "1"}},
       0, 1, "20270103T191500", {"bob@example.org"}},
      {"the recipients: separators skipped, blanks trimmed, names and hostile texts dropped",
       {{"Remind", "on"}, {"triggertype", "relative"},
        {"Others", ", bob@example.org ;carol@outside.example,,c;x@evil.example\r\nBcc: y@z;"
                   "eve@elsewhere.example"}},
       0, 1, "20270104T100000",
       {"bob@example.org", "carol@outside.example", "eve@elsewhere.example"}},
      {"every address is kept, attendee or not", {{"Remind", "on"}, {"triggertype", "relative"},
        {"Others", "eve@elsewhere.example;mallory@elsewhere.example"}},
       0, 1, "20270104T100000", {"eve@elsewhere.example", "mallory@elsewhere.example"},
       {"eve@elsewhere.example"}},
      {"off removes the alarm", {{"Remind", "off"}}, 0, 0, nullptr, {}},
  };
  // The Others text is cut at commas and semicolons. In the row with mixed separators, the blanks
  // around bob's address go, empty pieces are skipped, "c" has no at sign and is dropped, and the
  // piece with a line break is dropped whole. Three addresses remain, in the order of the text.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(row.args);
    Event("20270104T100000");
    AddAttendee("mailto:carol@outside.example");
    // An alarm of another kind stands beside the e-mail alarm to show that the dialog replaces or
    // removes kind 0 and leaves the rest alone.
    CALDB_VALARM* other = caldb_NewAlarm();
    other->kind = 3;
    event_->comp.alarms = array_new();
    array_append(event_->comp.alarms, other);
    // The alarm the event had before the request. Rows that fail expect no kind-0 alarm at all, so
    // a refused request also loses this one instead of falling back to it.
    CALDB_VALARM* stored = caldb_NewAlarm();
    stored->recipients = strarray_new();
    for (const std::string& r : row.had) strarray_append(stored->recipients, r.c_str());
    array_append(event_->comp.alarms, stored);
    EXPECT_EQ(html_NewAlarm(slot_, &user_, &event_->comp), row.result);
    std::vector<CALDB_VALARM*> alarms = Alarms(&event_->comp);
    // Stops the test on a mismatch, because the code below indexes alarms[0].
    ASSERT_EQ(alarms.size(), static_cast<size_t>(row.alarms));
    // The extra one is the kind-3 alarm added above.
    EXPECT_EQ(array_count(event_->comp.alarms), static_cast<unsigned>(row.alarms + 1))
        << "the alarm of another kind stays";
    if (row.alarms == 0) continue;
    // An alarm can be left without a trigger: switched on but with no recipients, it is kept with
    // the time 0.
    if (row.trigger != nullptr)
      EXPECT_EQ(LocalText(alarms[0]->trigger), row.trigger);
    else
      EXPECT_EQ(alarms[0]->trigger, 0);
    EXPECT_EQ(Recipients(alarms[0]), row.recipients);
  }
}

// Month 14 makes the fixed trigger unconvertible. Besides the return value, the user gets a page
// error, and no half-built alarm may remain on the event.
TEST_F(FormDates, AFixedTriggerThatIsNoTimeRecordsAnError) {
  Reset({{"Remind", "on"}, {"Others", "bob@example.org"}, {"trigccyy", "2027"}, {"trigmm", "14"},
         {"trigdd", "3"}});
  Event("20270104T100000");
  EXPECT_EQ(html_NewAlarm(slot_, &user_, &event_->comp), -1);
  ASSERT_NE(user_.errors, nullptr);
  EXPECT_STREQ(user_.errors->type, "INVALID_STARTDATETIME");
  EXPECT_TRUE(Alarms(&event_->comp).empty());
}

// Here the alarm arrives as plain fields instead of dialog input. Units 1 are minutes and 2 are
// hours, so offset 3 with units 2 moves 10:00 to 07:00, and offset 10 with units 1 moves it to
// 09:50. An absolute time is given in seconds since 1970: 1798000000 is 04:26:40 UTC on 23
// December 2026, 05:26:40 in the zone.
TEST_F(FormDates, TheHiddenAlarmFieldsRebuildOrRemoveTheAlarm) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    int alarms;  // all alarms left (one of another kind was there)
    const char* trigger;
    std::vector<std::string> recipients;
    std::vector<std::string> had = {};  // the recipients the event's alarm had
  } const rows[] = {
      {"off removes every alarm, of any kind", {{"e_alarm_on", "0"}}, 0, nullptr, {}},
      {"an offset in hours", {{"e_alarm_emails", "bob@example.org"}, {"e_alarm_offset", "3"},
        {"e_alarm_units", "2"}}, 2, "20270104T070000", {"bob@example.org"}},
      {"empty pieces and lines are not addresses",
       {{"e_alarm_emails", "bob@example.org;;carol@outside.example;a@b\nc"},
        {"e_alarm_offset", "10"}, {"e_alarm_units", "1"}},
       2, "20270104T095000", {"bob@example.org", "carol@outside.example"}},
      {"a fixed trigger", {{"e_alarm_emails", "bob@example.org"},
        {"e_alarm_absolute_trigger", "1"}, {"e_alarm_absolute_time", "1798000000"}},
       2, "20261223T052640", {"bob@example.org"}},
      {"the addresses stored with the event stay when it is edited, attendees or not",
       {{"e_alarm_emails", "bob@example.org;eve@elsewhere.example;mallory@elsewhere.example"},
        {"e_alarm_offset", "10"}, {"e_alarm_units", "1"}},
       2, "20270104T095000",
       {"bob@example.org", "eve@elsewhere.example", "mallory@elsewhere.example"},
       {"mailto:EVE@elsewhere.example"}},
      {"no unit: no alarm", {{"e_alarm_emails", "bob@example.org"}}, 1, nullptr, {}},
      {"no field changes nothing", {}, 2, nullptr, {}},
  };
  // Each event starts with two alarms, one of kind 3 and one of kind 0. A count of 2 means the
  // second was rebuilt or left alone, 1 means it was removed without a successor, and 0 means that
  // switching off cleared the kind-3 alarm too, unlike in the reminder dialog.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(row.args);
    Event("20270104T100000");
    AddAttendee("carol@outside.example");
    CALDB_VALARM* other = caldb_NewAlarm();
    other->kind = 3;
    event_->comp.alarms = array_new();
    array_append(event_->comp.alarms, other);
    CALDB_VALARM* stored = caldb_NewAlarm();
    stored->recipients = strarray_new();
    for (const std::string& r : row.had) strarray_append(stored->recipients, r.c_str());
    array_append(event_->comp.alarms, stored);
    // Returns nothing to check, so the outcome is read from the alarm list alone.
    expand_alarms(&event_->comp, slot_);
    ASSERT_EQ(array_count(event_->comp.alarms), static_cast<unsigned>(row.alarms));
    // Rows without a trigger are finished once the count is right.
    if (row.trigger == nullptr) continue;
    std::vector<CALDB_VALARM*> alarms = Alarms(&event_->comp);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(LocalText(alarms[0]->trigger), row.trigger);
    EXPECT_EQ(Recipients(alarms[0]), row.recipients);
  }
}

// The start preference is P, a number and one unit letter: P15M means 15 minutes here, although
// ISO 8601 reads it as 15 months. P5H gives 05:00 and P1D the same time on the day before. The ISO
// spelling PT15M is refused with -2, as is the unit W.
TEST_F(FormDates, TheDefaultAlarmComesFromThePreferences) {
  struct Row {
    const char* name;
    const char* emails;
    const char* start;
    int result;
    const char* trigger;
    std::vector<std::string> recipients;
  } const rows[] = {
      {"fifteen minutes", "bob@example.org", "P15M", 0, "20270104T094500", {"bob@example.org"}},
      {"five hours", "bob@example.org", "P5H", 0, "20270104T050000", {"bob@example.org"}},
      {"a day", "bob@example.org", "P1D", 0, "20270103T100000", {"bob@example.org"}},
      {"an ISO time part", "bob@example.org", "PT15M", -2, nullptr, {}},
      {"an unknown unit", "bob@example.org", "P15W", -2, nullptr, {}},
      {"no recipients", "", "P15M", -1, nullptr, {}},
      {"blanks and semicolons part the addresses; what is no address is dropped",
       "bob@example.org carol@outside.example;eve@elsewhere.example;bob;x@y\r\nBcc:z@w", "P15M",
       0, "20270104T094500",
       {"bob@example.org", "carol@outside.example", "eve@elsewhere.example"}},
      {"a colleague's address before the attendees exist",
       "eve@elsewhere.example", "P15M", 0, "20270104T094500", {"eve@elsewhere.example"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cal_SetUserPref("uyDefaultAlarmEmail", row.emails, slot_);
    cal_SetUserPref("uyDefaultAlarmStart", row.start, slot_);
    // A fresh event for each row, so an alarm made by an earlier row cannot be counted again. It
    // has no attendees, which shows that recipients are accepted without being invited.
    Event("20270104T100000");
    EXPECT_EQ(NewAlarmFromPref(slot_, &event_->comp), row.result);
    std::vector<CALDB_VALARM*> alarms = Alarms(&event_->comp);
    // A failed call must add no alarm, and a successful one exactly one.
    ASSERT_EQ(alarms.size(), row.trigger != nullptr ? 1u : 0u);
    if (row.trigger == nullptr) continue;
    EXPECT_EQ(LocalText(alarms[0]->trigger), row.trigger);
    EXPECT_EQ(Recipients(alarms[0]), row.recipients);
  }
  Event("20270104T100000");
  // The preferences of the last row are still set and usable, so the -3 comes from the missing
  // start time.
  event_->comp.start = 0;
  EXPECT_EQ(NewAlarmFromPref(slot_, &event_->comp), -3);
}

// With a due time of 17:00, an offset of 3600 seconds gives 16:00. Once the flag marks the due day
// as a date without time, the count starts at its midnight, so the same offset lands at 23:00 on
// the evening before.
TEST_F(FormDates, ATaskAlarmCountsFromItsDueTimeOrTheStartOfADateOnlyDueDay) {
  task_ = caldb_NewToDo();
  task_->comp.type = 1;
  task_->due = static_cast<int32_t>(Local("20270104T170000"));
  EXPECT_EQ(LocalText(setTaskAlarmTrigger(task_, 3600, kZone)), "20270104T160000");
  task_->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  EXPECT_EQ(LocalText(setTaskAlarmTrigger(task_, 3600, kZone)), "20270103T230000");
  Reset({{"Remind", "on"}, {"Others", "bob@example.org"}, {"triggertype", "relative"}});
  // Without a due time there is nothing to count back from, and the dialog's relative alarm fails
  // with -3.
  task_->due = 0;
  EXPECT_EQ(html_NewAlarm(slot_, &user_, &task_->comp), -3);
}

namespace {

// The event the expansion left in the page context (its last one).
CALDB_VEVENT* Expanded(CBContextHolder* holder) {
  // The result is borrowed from the page context and dies when its event list is freed. An empty
  // list gives null, which the callers assert against before reading fields.
  array_t* list = holder->context->events;
  return array_count(list) > 0
             ? static_cast<CALDB_VEVENT*>(array_elementat(list, array_count(list) - 1))
             : nullptr;
}

}  // namespace

// The date field sets the start and the event lasts one hour unless the form says otherwise.
// Rounding always moves forward: 09:30 becomes 10:00, and 10:00 becomes 11:00. A timed form with
// dhr=1 and dmn=0 ends an hour after its start, while 25 hours is refused with a page error and
// leaves the end equal to the start.
TEST_F(FormDates, TheEditedEventIsRebuiltFromTheRequest) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    const char* start;
    const char* end;
    const char* error;  // the page error recorded, if any
  } const rows[] = {
      {"a date rounded to the next hour", {{"date", "20270104T093000"}, {"roundtime", "1"}},
       "20270104T100000", "20270104T110000", nullptr},
      {"a full hour moves on too", {{"date", "20270104T100000"}, {"roundtime", "1"}},
       "20270104T110000", "20270104T120000", nullptr},
      {"no rounding", {{"date", "20270104T093000"}}, "20270104T093000", "20270104T103000",
       nullptr},
      {"a timed date from the form",
       {{"date", "20270104T093000"}, {"e_allday", "0"}, {"ccyy", "2027"}, {"mm", "2"},
        {"dd", "5"}, {"hr", "9"}, {"mn", "30"}, {"pm", "0"}, {"dhr", "1"}, {"dmn", "0"}},
       "20270205T093000", "20270205T103000", nullptr},
      {"a duration over a day",
       {{"date", "20270104T093000"}, {"e_allday", "0"}, {"ccyy", "2027"}, {"mm", "2"},
        {"dd", "5"}, {"hr", "9"}, {"mn", "30"}, {"pm", "0"}, {"dhr", "25"}, {"dmn", "0"}},
       "20270205T093000", "20270205T093000", "INVALID_DURATION"},
      {"an all-day date is local noon",
       {{"date", "20270104T093000"}, {"allday", "on"}, {"ccyy", "2027"}, {"mm", "2"},
        {"dd", "5"}},
       "20270205T120000", "20270205T120000", nullptr},
      {"a date alone keeps the time and the duration",
       {{"date", "20270104T093000"}, {"e_allday", "0"}, {"notime", "1"}, {"ccyy", "2027"},
        {"mm", "2"}, {"dd", "5"}},
       "20270205T093000", "20270205T103000", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(row.args);
    // The list of the previous row goes first, so the last event in the context is the one this
    // row produced.
    array_t* old = holder_->context->events;
    caldb_FreeEventList(&old);
    holder_->context->events = nullptr;
    form_command_context context{};
    // Taken after Reset, which has just replaced the dictionary.
    context.arguments = user_.args;
    html_expand_event(&context, slot_);
    CALDB_VEVENT* e = Expanded(holder_);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(LocalText(e->comp.start), row.start);
    EXPECT_EQ(LocalText(e->end), row.end);
    // No row names a zone; the expected one is the tzid argument that Reset adds to the request.
    EXPECT_STREQ(e->comp.starttzid, kZone);
    if (row.error != nullptr) {
      ASSERT_NE(user_.errors, nullptr);
      EXPECT_STREQ(user_.errors->type, row.error);
    } else {
      // Reset cleared the errors of the row before, so an error found here belongs to this one.
      EXPECT_EQ(user_.errors, nullptr);
    }
  }
}

// An attendee field holds the address, then parameters parted by semicolons. Moving the event from
// bob to bob:work through new_calid takes the attendee bob along, with PARTSTAT=2 kept as
// accepted. Index 3 is missing, so e_attendee_4 is not read. The privacy value is matched without
// regard to case and stored as "PRIVATE".
TEST_F(FormDates, TheEventsFieldsAttendeesClassAndOrganizerComeFromTheRequest) {
  Reset({{"date", "20270104T093000"}, {"i_tab", "1"}, {"e_Summary", "Old"}, {"e_opaque", "false"},
         {"e_Calid", "bob"}, {"new_calid", "bob:work"}, {"e_attendee_0", ""},
         {"e_attendee_1", "bob;PARTSTAT=2;CN=Bob"},
         {"e_attendee_2", "mailto:carol@outside.example;PARTSTAT=1;RSVP=1;X-QDMB-CALID=carol"},
         {"e_attendee_4", "dave"}, {"eventPrivacy", "PrIvAtE"},
         {"e_Organizer", "bob:work"}, {"e_OrganizerEmail", "alice@example.org"}});
  form_command_context context{};
  context.arguments = user_.args;
  html_expand_event(&context, slot_);
  CALDB_VEVENT* e = Expanded(holder_);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->comp.summary, "") << "tab 1 without a summary field clears it";
  EXPECT_NE(e->comp.flags2 & CALDB_FLAGS2_TRANSP, 0);
  EXPECT_STREQ(e->comp.calid, "bob:work");
  ASSERT_EQ(array_count(e->comp.attendees), 2u) << "the fields stop at the first missing index";
  auto* moved = static_cast<CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, 0));
  EXPECT_STREQ(moved->calid, "bob:work");
  EXPECT_EQ(moved->partstat, CALDB_PARTSTAT_ACCEPTED);
  EXPECT_EQ(moved->cn, nullptr) << "the moved attendee keeps no name from the form";
  auto* outside = static_cast<CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, 1));
  EXPECT_STREQ(outside->caladdress, "mailto:carol@outside.example");
  EXPECT_STREQ(outside->calid, "carol");
  EXPECT_NE(outside->flags & CALDB_ATTENDEE_RSVP, 0u);
  EXPECT_STREQ(e->comp.compclass, "PRIVATE");
  ASSERT_NE(e->comp.organizer, nullptr);
  // The organizer keeps the full calendar id as address, and the user id is the part before the
  // colon.
  EXPECT_STREQ(e->comp.organizer->caladdress, "bob:work");
  EXPECT_STREQ(e->comp.organizer->userid, "bob");
  EXPECT_EQ(e->comp.orgemail, nullptr) << "nobody sends as another address";

  Reset({{"date", "20270104T093000"}, {"i_tab", "1"}, {"e_Summary", "Old"},
         {"reply_option", "1"}, {"eventPrivacy", "public"}, {"e_OrganizerEmail", "BOB@example.org"},
         {"opaque_x", "1"}});
  // The first event is freed here, so e, moved and outside are dangling until e is assigned again
  // below.
  caldb_FreeEventList(&holder_->context->events);
  context.arguments = user_.args;
  html_expand_event(&context, slot_);
  e = Expanded(holder_);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->comp.summary, "Old") << "a reply keeps the summary";
  EXPECT_EQ(e->comp.compclass, nullptr);
  // The address differs from the user's own just in case, which counts as equal, and it is kept as
  // typed.
  EXPECT_STREQ(e->comp.orgemail, "BOB@example.org");
  EXPECT_NE(e->comp.flags2 & CALDB_FLAGS2_TRANSP, 0) << "opaque_x without opaque_setting";
}

// Two boxes compete with the date: notdue wins over it, and completed fills in the time, the
// percentage and the status together.
TEST_F(FormDates, TheEditedTaskIsRebuiltFromTheRequest) {
  Reset({{"date", "20270104T093000"}, {"completed", "on"}, {"notdue", "on"}, {"ccyy", "2027"},
         {"mm", "1"}, {"dd", "5"}});
  // Fixes the context's clock so that the completion time can be compared exactly.
  holder_->context->now = 1800000000;
  form_command_context context{};
  context.arguments = user_.args;
  html_expand_task(&context, slot_);
  array_t* list = holder_->context->tasks;
  ASSERT_EQ(array_count(list), 1u);
  auto* t = static_cast<CALDB_VTODO*>(array_elementat(list, 0));
  EXPECT_EQ(t->due, 0) << "not due even with a date";
  EXPECT_EQ(t->completed, 1800000000);
  EXPECT_EQ(t->percent, 100);
  EXPECT_EQ(t->comp.flags.status, 4);
  EXPECT_NE(t->comp.flags.reserved & 1, 0) << "a new task";
}

namespace {

// Writes each attendee as address, " rsvp" if a reply is wanted, and the participation number, as
// in "carol rsvp 1", so one comparison covers values and order. The address must not be null,
// because a std::string is built from it.
std::vector<std::string> Attendees(const CALDB_VEVENT* e) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < array_count(e->comp.attendees); ++i) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(e->comp.attendees, i));
    out.push_back(std::string(a->caladdress) + ((a->flags & CALDB_ATTENDEE_RSVP) ? " rsvp" : "") +
                  " " + std::to_string(a->partstat));
  }
  return out;
}

}  // namespace

// An invited calendar gets the reply flag and state 1, an informed one state 1 without the flag.
// The event's own calendar starts at 2, already accepted. The invitee field is parted by
// semicolons and the mass fields by commas, and an address given twice is entered once.
TEST_F(FormDates, TheAttendeeCommandsAddAndRemoveAddresses) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    int (*handler)(int, form_command_context*);
    std::vector<std::string> want;
  } const rows[] = {
      {"the event's own calendar has accepted", {{"invite", "1"}, {"invitee", "bob:work"}},
       Invite_Attendee_FormHandling_Function, {"bob:work rsvp 2"}},
      {"three calendars separated by \";\"", {{"invite", "1"}, {"invitee", "alice;carol;dave"}},
       Invite_Attendee_FormHandling_Function, {"alice rsvp 1", "carol rsvp 1", "dave rsvp 1"}},
      {"an informee wants no reply", {{"inform", "1"}, {"invitee", "carol"}},
       Invite_Attendee_FormHandling_Function, {"carol 1"}},
      {"one entry per address", {{"invite", "1"}, {"invitee", "carol;carol"}},
       Invite_Attendee_FormHandling_Function, {"carol rsvp 1"}},
      {"two calendars separated by \",\" in a mass invitation", {{"mass_invite", "alice,carol"}},
       Mass_Invite_Attendee_FormHandling_Function, {"alice rsvp 1", "carol rsvp 1"}},
      {"a mass information", {{"mass_inform", "alice,carol"}},
       Mass_Inform_Attendee_FormHandling_Function, {"alice 1", "carol 1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reset(row.args);
    Event("20270104T100000");
    // The first row invites this very calendar, so it has to be set for the acceptance to be
    // recognized.
    event_->comp.calid = strdup("bob:work");
    form_command_context context{};
    context.arguments = user_.args;
    // The command context borrows the event; the fixture still frees it.
    context.event = event_;
    EXPECT_EQ(row.handler(slot_, &context), 1);
    EXPECT_STREQ(holder_->context->view, "new_event:main");
    EXPECT_EQ(Attendees(event_), row.want);
  }
}

// The list y, x, x becomes y, x: one removal takes one entry, and the order of the others stays.
// Attendees made by AddAttendee have no reply flag, hence "x 1" without "rsvp".
TEST_F(FormDates, RemovingAnAttendeeTakesOnlyTheFirstMatch) {
  Reset({{"remove_attendee", "1"}, {"invitees", "x"}});
  Event("20270104T100000");
  for (const char* a : {"y", "x", "x"}) AddAttendee(a);
  form_command_context context{};
  context.arguments = user_.args;
  context.event = event_;
  EXPECT_EQ(Remove_Attendee_FormHandling_Function(slot_, &context), 1);
  EXPECT_EQ(Attendees(event_), (std::vector<std::string>{"y 1", "x 1"}));
}

TEST_F(FormDates, AnInvitationWithoutAnEventIsAnInvalidAddress) {
  Reset({{"invite", "1"}, {"invitee", "carol"}});
  // The braces leave the event null, which makes the handler return 0 and record a page error
  // instead of returning 1.
  form_command_context context{};
  context.arguments = user_.args;
  EXPECT_EQ(Invite_Attendee_FormHandling_Function(slot_, &context), 0);
  ASSERT_NE(user_.errors, nullptr);
  EXPECT_STREQ(user_.errors->type, "INVALID_URL");
}
