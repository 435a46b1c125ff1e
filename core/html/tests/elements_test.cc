// The element printers on page documents of their own: recurrence rules, free/busy
// blocks and intervals, attendees and alarms, event and task details, component lists,
// the week view's day bounds and the page's time range, each with the request state of a
// real slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "calparser_time.h"
#include "calparser_tz.h"
#include "pageview_elements.h"
#include "strarray.h"

namespace {

// Berlin is one hour ahead of UTC in winter and two in summer, from 29 March in 2026, so 08:00 UTC
// on 12 May is expected as 10:00. The call sites cast the const away because the printers take a
// plain char pointer.
constexpr const char* kBerlin = "Europe/Berlin";

// Takes the calendar year and a month counted from 1, and converts with timegm, so the result does
// not depend on the time zone of the machine running the tests.
time_t Utc(int y, int mo, int d, int h, int mi, int s = 0) {
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

// A component the test owns: every text a strdup, every list a string array, freed here.
struct Component {
  // Exactly one of the two pointers is set by the constructor, and c() and the destructor rely on
  // that. Copying a Component would duplicate the raw pointers and free them twice, so lists of
  // them hold pointers.
  CALDB_VEVENT* event = nullptr;
  CALDB_VTODO* todo = nullptr;
  explicit Component(bool task = false) {
    if (task) {
      // Zeroed memory matters: texts a test does not set stay null, which free accepts, and times
      // it does not set are 0, which the printers are expected to treat as absent.
      todo = static_cast<CALDB_VTODO*>(calloc(1, sizeof(CALDB_VTODO)));
      todo->comp.type = 1;
    } else {
      event = static_cast<CALDB_VEVENT*>(calloc(1, sizeof(CALDB_VEVENT)));
    }
  }
  // Gives the part that events and tasks have in common, so the helpers below work for both kinds.
  CALDB_COMPONENT& c() { return event != nullptr ? event->comp : todo->comp; }
  static void Set(char** field, const char* text) {
    // Frees the old text before copying the new one, so a field can be set repeatedly, but text
    // must not point into the field's own old value.
    free(*field);
    *field = text != nullptr ? strdup(text) : nullptr;
  }
  // Any of the three texts may be null and then stays null. The list is created with the first
  // attendee, so a component without attendees keeps a null list. The returned pointer remains
  // owned by the component.
  CALDB_ATTENDEE* Attendee(const char* address, const char* calid, const char* cn, int partstat) {
    auto* a = static_cast<CALDB_ATTENDEE*>(calloc(1, sizeof(CALDB_ATTENDEE)));
    Set(&a->caladdress, address);
    Set(&a->calid, calid);
    Set(&a->cn, cn);
    a->partstat = partstat;
    if (c().attendees == nullptr) c().attendees = array_new();
    array_append(c().attendees, a);
    return a;
  }
  void Organizer(const char* address) {
    c().organizer = static_cast<CALDB_ORGANIZER*>(calloc(1, sizeof(CALDB_ORGANIZER)));
    Set(&c().organizer->caladdress, address);
  }
  ~Component() {
    CALDB_COMPONENT& h = c();
    for (char* t : {h.summary, h.uid, h.description, h.location, h.url, h.compclass, h.orgemail,
                    h.calid, h.starttzid})
      free(t);
    // Elements are freed one by one before their array, since array_delete releases the array and
    // leaves what it points to. A component without attendees passes a null list here, so
    // array_count has to give 0 for it.
    for (unsigned i = 0; i < array_count(h.attendees); i++) {
      auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(h.attendees, i));
      if (a == nullptr) continue;
      free(a->caladdress);
      free(a->calid);
      free(a->cn);
      free(a);
    }
    array_delete(h.attendees);
    for (unsigned i = 0; i < array_count(h.alarms); i++) {
      auto* al = static_cast<CALDB_VALARM*>(array_elementat(h.alarms, i));
      // The recipients are a string array inside the alarm, so they go before the alarm that holds
      // the pointer to them.
      strarray_free_and_destroy(&al->recipients);
      free(al->description);
      free(al);
    }
    array_delete(h.alarms);
    strarray_free_and_destroy(&h.rrules);
    strarray_free_and_destroy(&h.exdates);
    if (h.organizer != nullptr) free(h.organizer->caladdress);
    free(h.organizer);
    free(event);
    if (todo != nullptr) free(todo->duetzid);
    free(todo);
  }
};

// A slot whose request has a user and a page context.
class Elements : public testing::Test {
 protected:
  // Runs once for the whole suite: the zone list must be loaded before a test converts a time, and
  // the context callbacks must be registered before a slot is requested in SetUp.
  static void SetUpTestSuite() {
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(OVK_TIMEZONES_FILE), 0);
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, nullptr, nullptr);
    init_attr_caches();
  }
  static void TearDownTestSuite() {
    uninit_attr_caches();
    calparser_unloadTimeZoneList();
  }
  // Builds what the printers expect to find behind a slot number: a user with preferences and
  // arguments, and a page context. A fresh set for each test keeps preferences and ranges from
  // leaking into the next one.
  void SetUp() override {
    slot_ = GetFreeCBContext();
    ASSERT_GE(slot_, 0);
    user_ = static_cast<CBUserStat*>(calloc(1, sizeof(CBUserStat)));
    strcpy(user_->login, "alice");
    strcpy(user_->date, "20260401T000000");
    // A string literal that TearDown does not free. Its text is a marker, which the command test
    // searches for in the output.
    user_->sessionId = const_cast<char*>("SESSIONSECRET");
    user_->prefs = caldict_create();
    user_->args = caldict_create_sort();
    holder_ = cal_html_GetContext(slot_);
    holder_->user = user_;
    // The context comes from the same function that was registered as a callback in
    // SetUpTestSuite, and it is handed over to the slot.
    holder_->context = calHTML_CBDataHolder();
    page_ = doc_.createElement("page");
    doc_.appendChild(page_);
  }
  void TearDown() override {
    ReleaseCBContext(slot_);  // frees the page context
    // The user belongs to the fixture and is freed below, so the holder must not keep a pointer to
    // it after the slot is released.
    holder_->user = nullptr;
    caldict_delete_all(user_->prefs, free);
    caldict_delete_all(user_->args, free);
    free(user_);
  }
  // The value is duplicated because TearDown frees dictionary values with free. Setting a name
  // again puts the new value into effect, which the loops over preference values depend on.
  void Pref(const char* name, const char* value) {
    caldict_add_string(user_->prefs, name, strdup(value), 1);
  }
  void View(const char* view) { snprintf(holder_->context->view, sizeof holder_->context->view, "%s", view); }
  // Each call appends a new element to the page, so a table row starts without the attributes that
  // an earlier row left behind.
  Element* NewElement(const char* name = "Event") {
    Element* e = doc_.createElement(name);
    page_->appendChild(e);
    return e;
  }
  // A missing attribute also reads as an empty string here, so tests use Has when absence itself
  // is the point.
  static std::string Attr(Element* e, const char* name) { return e->getAttribute(name).utf8(); }
  static bool Has(Element* e, const char* name) { return e->getAttributeNode(name) != nullptr; }
  // Looks at direct children and returns the first match, or null. The cast holds as long as the
  // name asked for is an element's, not a name such as #text.
  static Element* Child(Node* e, const char* name) {
    for (size_t i = 0; i < e->childCount(); i++)
      if (e->childAt(i)->getNodeName().utf8() == name) return static_cast<Element*>(e->childAt(i));
    return nullptr;
  }
  // Joins the node values of the direct children. These are the stored values, before the printer
  // escapes them, so a raw quote or angle bracket would show up.
  static std::string Text(Node* e) {
    std::string s;
    for (size_t i = 0; i < e->childCount(); i++) s += e->childAt(i)->getNodeValue().utf8();
    return s;
  }

  int slot_ = -1;
  CBUserStat* user_ = nullptr;
  CBContextHolder* holder_ = nullptr;
  Document doc_;
  Element* page_ = nullptr;
};

}  // namespace

TEST_F(Elements, RecurrenceRulesBecomeTheDialogPresets) {
  // want lists attributes with their exact values, absent lists those that must not be written at
  // all. The second list matters because a leftover attribute would select a second preset next to
  // the right one.
  struct Row {
    const char* name;
    const char* rule;
    std::vector<std::pair<const char*, const char*>> want;
    std::vector<const char*> absent;
  } const rows[] = {
      {"every weekday", "FREQ=DAILY;INTERVAL=1;BYDAY=MO,TU,WE,TH,FR",
       {{"e_rrule_range", "FOREVER"}, {"e_rrule_freq", "DAILY"}, {"e_rrule_interval", "1"},
        {"e_rrule_byDay", "MO,TU,WE,TH,FR"}, {"e_rrule_daily", "2"}, {"e_rrule_notset", "false"}},
       {"e_rrule_MO"}},
      {"daily without interval", "FREQ=DAILY", {{"e_rrule_notset", "true"}}, {"e_rrule_daily"}},
      {"weekly days", "FREQ=WEEKLY;BYDAY=MO,WE",
       {{"e_rrule_daily", "2"}, {"e_rrule_MO", "MO"}, {"e_rrule_WE", "WE"}}, {"e_rrule_weekly", "e_rrule_TU"}},
      {"every two weeks", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE",
       {{"e_rrule_weekly", "3"}, {"e_rrule_MO", "MO"}, {"e_rrule_WE", "WE"}}, {"e_rrule_daily"}},
      {"last friday", "FREQ=MONTHLY;INTERVAL=1;BYDAY=-1FR",
       {{"e_rrule_byMonthRule", "BYDAY"}, {"e_rrule_bySetPos", "-1"}, {"e_rrule_byDay", "FR"},
        {"e_rrule_monthly", "1"}}, {}},
      {"set position given", "FREQ=MONTHLY;INTERVAL=3;BYDAY=MO;BYSETPOS=2",
       {{"e_rrule_byDay", "MO"}, {"e_rrule_bySetPos", "2"}, {"e_rrule_monthly", "3"}}, {}},
      {"yearly month day", "FREQ=YEARLY;INTERVAL=1;BYMONTH=3;BYMONTHDAY=15",
       {{"e_rrule_byMonthRule", "BYMONTHDAY"}, {"e_rrule_byMonth", "3"}, {"e_rrule_byMonthDay", "15"},
        {"e_rrule_yearly", "1"}}, {}},
      {"empty part and a repeated interval: the later value, the last part read",
       "FREQ=WEEKLY;;INTERVAL=1;INTERVAL=2", {{"e_rrule_interval", "2"}, {"e_rrule_weekly", "3"}}, {}},
      {"a lone minus is not read past", "FREQ=MONTHLY;INTERVAL=1;BYDAY=-",
       {{"e_rrule_byDay", "-"}, {"e_rrule_monthly", "1"}}, {"e_rrule_bySetPos"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Element* e = NewElement();
    // Works on a private copy because the function takes a writable buffer; comparing it with the
    // row afterwards shows whether parsing cut the string at its separators.
    std::string rule = row.rule;
    outputRRule(&doc_, e, rule.data(), const_cast<char*>(kBerlin));
    EXPECT_EQ(rule, row.rule) << "the caller's rule is unchanged";
    for (const auto& [name, value] : row.want) EXPECT_EQ(Attr(e, name), value) << name;
    for (const char* name : row.absent) EXPECT_FALSE(Has(e, name)) << name;
  }
}

TEST_F(Elements, AUtcUntilIsShownAsTheWallClockOfThePageZoneWithoutAZ) {
  Element* e = NewElement();
  // The rule has both a count and an end date: the count is still written, but the range kind
  // becomes UNTIL. On 1 April summer time applies, so 07:00 UTC turns into 09:00 in the page zone.
  std::string rule = "FREQ=WEEKLY;COUNT=10;UNTIL=20260401T070000Z";
  outputRRule(&doc_, e, rule.data(), const_cast<char*>(kBerlin));
  EXPECT_EQ(Attr(e, "e_rrule_count"), "10");
  EXPECT_EQ(Attr(e, "e_rrule_range"), "UNTIL");
  Element* until = Child(e, "RepeatUntilTime");
  ASSERT_NE(until, nullptr);
  EXPECT_EQ(Attr(until, "iso"), "20260401T090000");
  EXPECT_EQ(Attr(until, "hour"), "09");
}

TEST_F(Elements, RuleKindAndRecurrenceId) {
  auto list = [](std::vector<const char*> items) {
    array_t* a = array_new();
    for (const char* i : items) strarray_append(a, i);
    return a;
  };
  // The expected codes fall into three groups: 0 when there is no rule or no frequency, 2 for a
  // single plain weekly rule, and 5 for what the simple kinds cannot express, here an exception
  // date, an hourly rule or two rules together.
  struct Row {
    const char* name;
    std::vector<const char*> rrules, exdates;
    int want;
  } const rows[] = {{"none", {}, {}, 0},
                    {"weekly", {"FREQ=WEEKLY;COUNT=2"}, {}, 2},
                    {"weekly with an exception date", {"FREQ=WEEKLY"}, {"20260401T070000Z"}, 5},
                    {"hourly", {"FREQ=HOURLY"}, {}, 5},
                    {"no frequency", {"COUNT=2"}, {}, 0},
                    {"two rules", {"FREQ=DAILY", "FREQ=WEEKLY"}, {}, 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    array_t* r = list(row.rrules);
    array_t* x = list(row.exdates);
    EXPECT_EQ(getRecurrenceRuleVal(r, nullptr, nullptr, x), row.want);
    strarray_free_and_destroy(&r);
    strarray_free_and_destroy(&x);
  }
  EXPECT_EQ(getRecurrenceRuleValFromEvent(nullptr), 0);
  Element* e = NewElement();
  // A recurrence id of 0 is written as the text 0 and not as a date in 1970; other values become a
  // UTC timestamp.
  setRecurrenceIDAttributeHelper(0, e);
  EXPECT_EQ(Attr(e, "e_rid"), "0");
  setRecurrenceIDAttributeHelper(Utc(2026, 3, 30, 7, 0), e);
  EXPECT_EQ(Attr(e, "e_rid"), "20260330T070000Z");
}

TEST_F(Elements, DurationTextsAndTheIntervalThatFallsBackToAnHour) {
  // rc is the parser's result, 0 for accepted text. Refused are a missing number or unit, units
  // out of order as in PT1M1H, a wrong first letter, and a day count with no time part. P5M is
  // read as five minutes although it has no T.
  struct Row {
    const char* text;
    int rc;
    int seconds;
  } const rows[] = {{"PT1H30M", 0, 5400}, {"P1DT2H", 0, 7200}, {"PT90S", 0, 90}, {"P5M", 0, 300},
                    {"-PT1H", 0, -3600}, {"PT", 1, 0},       {"P1D", 1, 0},    {"PT1M1H", 1, 0},
                    {"PT1H30", 1, 0},    {"X1H", 1, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    CAL_TIME_DURATION d = {};
    std::string text = row.text;
    ASSERT_EQ(cal_xml_time_buf_to_duration(text.data(), &d), row.rc);
    if (row.rc != 0) {
      // A refused text must also mark the structure as invalid, so a caller that looks at the sign
      // alone can still tell.
      EXPECT_EQ(d.sign, CAL_TIME_DURATION_INVALID);
      continue;
    }
    // Adds up hours, minutes and seconds only, which is why P1DT2H is expected as 7200: its day
    // does not appear in this sum.
    int s = d.hours * 3600 + d.minutes * 60 + d.seconds;
    EXPECT_EQ(d.sign == CAL_TIME_DURATION_NEGATIVE ? -s : s, row.seconds);
  }
  // Values that are empty, unparsable, zero, negative, below a minute or as long as 25 hours give
  // the default of 3600 seconds. The lower limit is inclusive: PT1M gives 60 while PT59S falls
  // back.
  struct PrefRow {
    const char* value;
    int interval;
  } const prefs[] = {{"PT30M", 1800}, {"", 3600},     {"PT0S", 3600},  {"-PT1H", 3600},
                     {"half an hour", 3600}, {"PT1M", 60}, {"PT1S", 3600}, {"PT59S", 3600},
                     {"PT25H", 3600}};
  for (const PrefRow& p : prefs) {
    SCOPED_TRACE(p.value);
    Pref("uyInterval", p.value);
    EXPECT_EQ(getUserInterval(slot_), p.interval);
  }
}

TEST_F(Elements, BlocksAreAlignedToTheGridOfTheOrigin) {
  time_t origin = Utc(2026, 5, 12, 0, 0);
  // The start is rounded down and the end up to whole intervals counted from the origin: 08:30 to
  // 09:15 on an hourly grid becomes 08:00 to 10:00.
  cal_fb* b = createNewBlock(CAL_FB_BUSY, origin + 8 * 3600 + 1800, origin + 9 * 3600 + 900, 3600, 1, origin);
  EXPECT_EQ(b->start, origin + 8 * 3600);
  EXPECT_EQ(b->end, origin + 10 * 3600);
  cal_fb_Free(&b);
  // Times already on the grid must stay where they are: 01:00 to 02:00 is not widened by another
  // hour.
  b = createNewBlock(CAL_FB_FREE, origin + 3600, origin + 7200, 3600, 1, origin);
  EXPECT_EQ(b->start, origin + 3600);
  EXPECT_EQ(b->end, origin + 7200);
  EXPECT_EQ(b->type, CAL_FB_FREE);
  cal_fb_Free(&b);
}

TEST_F(Elements, TheGrowableTextKeepsItsCapacityRule) {
  char* text = nullptr;
  unsigned capacity = 0;
  // Both addresses are passed because the function allocates the buffer on first use and may
  // replace it when it grows; the caller frees it at the end.
  AddMallocText(&text, &capacity, "ab");
  EXPECT_EQ(capacity, 10u);
  // Five characters and the terminator fit into 10, so nothing grows here. The next 120 characters
  // need 126 bytes, and the capacity becomes 131.
  AddMallocText(&text, &capacity, "cde");
  EXPECT_EQ(capacity, 10u);
  std::string more(120, 'x');
  AddMallocText(&text, &capacity, more.c_str());
  EXPECT_EQ(capacity, 131u);
  EXPECT_EQ(std::string(text), "abcde" + more);
  free(text);
}

TEST_F(Elements, AttendeesGiveTheirParameterStringsAndTheSummaryAttributes) {
  Component ev;
  Component::Set(&ev.c().calid, "alice");
  ev.Organizer("alice");
  // The scheme is dropped from the address that leads the parameter string and names the user, but
  // the mail parameter keeps the original spelling. In the other direction, the bare name bob gets
  // a mailto: prefix there.
  ev.Attendee("MAILTO:eve@example.com", nullptr, "Eve", 2);
  // Status 5 is written as PARTSTAT=1 and shown as a question mark, whereas Eve's 2 is kept and
  // shown as a plus sign.
  ev.Attendee("bob", nullptr, "Bob", 5);
  array_t* calids = array_new();
  strarray_append(calids, "bob");
  Element* e = NewElement();
  print_attendees(ev.event, e, &doc_, calids, 0);
  EXPECT_EQ(Attr(e, "e_attendee_0"),
            "eve@example.com;PARTSTAT=2;STATUS=0;RSVP=0;CN=Eve;NOTIFYEMAIL=;X-V9RX-MAIL=MAILTO:eve@example.com");
  EXPECT_EQ(Attr(e, "e_attendee_1"),
            "bob;PARTSTAT=1;STATUS=0;RSVP=0;CN=Bob;NOTIFYEMAIL=;X-QDMB-CALID=bob;X-V9RX-MAIL=mailto:bob");
  EXPECT_EQ(Attr(e, "AttendeeStatus"), "Eve (eve@example.com) +; Bob (bob) ?; ");
  EXPECT_EQ(Attr(e, "AttendeeGroup"), "true");
  // The calendars passed in come first, followed by the event's own calendar, alice.
  EXPECT_EQ(Attr(e, "ViewCalids"), "bob,alice");
  Element* first = Child(e, "attendee");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Attr(first, "userid"), "eve@example.com");
  EXPECT_EQ(Attr(first, "partstat"), "2");

  Element* summary = NewElement();
  // With a last argument of 1 the printer leaves out the attendee elements and parameter strings
  // and writes just the summary attributes.
  print_attendees(ev.event, summary, &doc_, calids, 1);
  EXPECT_EQ(Child(summary, "attendee"), nullptr);
  EXPECT_FALSE(Has(summary, "e_attendee_0"));
  EXPECT_EQ(Attr(summary, "AttendeeList"), "true");
  strarray_free_and_destroy(&calids);

  // Here the single attendee is also the organizer, so the event does not count as a group
  // meeting.
  Component alone;
  alone.Organizer("alice");
  alone.Attendee("alice", "alice", "Alice", 2);
  Element* a = NewElement();
  print_attendees(alone.event, a, &doc_, nullptr, 0);
  EXPECT_FALSE(Has(a, "AttendeeGroup")) << "the only attendee is the organizer";
}

TEST_F(Elements, EmailAlarmsBecomeOffsetsOrAbsoluteTimes) {
  const time_t start = Utc(2026, 5, 12, 10, 0);
  // before is the distance from the alarm to the start in seconds, negative for an alarm after it.
  // units is 1 for minutes, 2 for hours and 3 for days; absolute is 1 where the distance cannot be
  // given as an offset.
  struct Row {
    const char* name;
    long before;
    const char* offset;
    const char* units;
    // The largest unit that divides the distance evenly is used: 7200 seconds give 2 hours, not
    // 120 minutes, and 0 counts as 0 days. 150 minutes is no whole number of hours and, unlike 90,
    // is not offered in minutes, so it becomes an absolute time.
    int absolute;
  } const rows[] = {{"90 minutes", 90 * 60, "90", "1", 0}, {"2 hours", 7200, "2", "2", 0},
                    {"2 days", 2 * 86400, "2", "3", 0},    {"at the start", 0, "0", "3", 0},
                    {"100 days", 100L * 86400, nullptr, nullptr, 1},
                    {"30 seconds", 30, nullptr, nullptr, 1},
                    {"150 minutes", 150 * 60, nullptr, nullptr, 1},
                    {"after the start", -600, nullptr, nullptr, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Component ev;
    auto* alarm = static_cast<CALDB_VALARM*>(calloc(1, sizeof(CALDB_VALARM)));
    alarm->trigger = static_cast<int32_t>(start - row.before);
    alarm->recipients = array_new();
    strarray_append(alarm->recipients, "a@example.com");
    strarray_append(alarm->recipients, "b@example.com");
    // From here on the component owns the alarm and its recipients and frees them when the row
    // ends.
    ev.c().alarms = array_new();
    array_append(ev.c().alarms, alarm);
    Element* e = NewElement();
    print_alarms(ev.c().alarms, e, &doc_, start, const_cast<char*>(kBerlin));
    EXPECT_EQ(Attr(e, "e_alarm_on"), "1");
    EXPECT_EQ(Attr(e, "e_alarm_emails"), "a@example.com;b@example.com");
    // The two numbers in the name are the alarm's index and the recipient's index within it, both
    // counted from 0.
    EXPECT_EQ(Attr(e, "e_alarm_email_0_1"), "b@example.com");
    EXPECT_EQ(Attr(e, "e_alarm_absolute_trigger"), row.absolute ? "1" : "0");
    if (row.offset != nullptr) {
      EXPECT_EQ(Attr(e, "e_alarm_offset"), row.offset);
      EXPECT_EQ(Attr(e, "e_alarm_units"), row.units);
    } else {
      EXPECT_NE(Child(e, "AbsoluteAlarmTime"), nullptr);
      EXPECT_EQ(Attr(e, "e_alarm_absolute_time"), std::to_string(alarm->trigger));
    }
  }
  Element* none = NewElement();
  // A missing alarm list is valid input and must still write the switch, as 0.
  print_alarms(nullptr, none, &doc_, start, const_cast<char*>(kBerlin));
  EXPECT_EQ(Attr(none, "e_alarm_on"), "0");
}

TEST_F(Elements, AnEventWithoutCalendarGrantsNoRights) {
  View("dayview");
  // No calendar id is set, so there is nothing to look up rights for; both access attributes must
  // then be written as false rather than left out.
  Component ev;
  Component::Set(&ev.c().uid, "u1");
  ev.c().start = static_cast<int32_t>(Utc(2026, 5, 12, 8, 0));
  ev.event->end = static_cast<int32_t>(Utc(2026, 5, 12, 9, 0));
  Element* e = NewElement();
  print_event_detail(ev.event, &doc_, e, nullptr, page_, const_cast<char*>(kBerlin), 0, 0, slot_);
  EXPECT_EQ(Attr(e, "e_deleteAccessAllowed"), "false");
  EXPECT_EQ(Attr(e, "e_writeAccessAllowed"), "false");
  EXPECT_FALSE(Has(e, "e_Calid"));
  // The same instant appears twice: the child element shows local time, 10:00 in Berlin, while
  // e_dtstart stays in UTC with a trailing Z.
  EXPECT_EQ(Attr(Child(e, "StartTime"), "iso"), "20260512T100000");
  EXPECT_EQ(Attr(e, "e_dtstart"), "20260512T080000Z");
  EXPECT_EQ(Attr(e, "e_durhour"), "01");

  Component task(true);
  Component::Set(&task.c().uid, "t1");
  Element* t = NewElement("Task");
  // The text argument is used as the name of an attribute that is set to TRUE, whatever the due
  // time says; this task has none, which e_notdue reports separately.
  print_task_detail(task.todo, &doc_, t, const_cast<char*>("overdue"), page_,
                    const_cast<char*>(kBerlin), 0, 0, slot_);
  EXPECT_EQ(Attr(t, "e_deleteAccessAllowed"), "false");
  EXPECT_EQ(Attr(t, "e_writeAccessAllowed"), "false");
  EXPECT_EQ(Attr(t, "overdue"), "TRUE");
  EXPECT_EQ(Attr(t, "e_notdue"), "1");
}

TEST_F(Elements, HostileTextsOfAnEventStayTextAndOutOfItsCommands) {
  View("event_detail");
  Component ev;
  const char* uid = "x'\");alert(1);//<b>";
  Component::Set(&ev.c().uid, uid);
  // An opening html tag, in either case, makes the text count as HTML and puts it into a child
  // element of its own, which must still hold it as plain character data.
  Component::Set(&ev.c().summary, "<html><script>alert(1)</script>");
  Component::Set(&ev.c().description, "<HTML><img src=x onerror=alert(1)>");
  Component::Set(&ev.c().url, "javascript:alert(1)");
  Component::Set(&ev.c().orgemail, "alice@example.com");
  ev.c().rid = 0;
  ev.c().start = static_cast<int32_t>(Utc(2026, 5, 12, 8, 0));
  Element* e = NewElement();
  print_event_detail(ev.event, &doc_, e, nullptr, page_, const_cast<char*>(kBerlin), 0, 0, slot_);
  EXPECT_FALSE(Has(e, "e_URL")) << "only http, https and mailto addresses are shown";
  EXPECT_EQ(Attr(e, "isHTML_Summary"), "true");
  for (const char* name : {"HTMLSummary", "HTMLDescription"}) {
    SCOPED_TRACE(name);
    Element* html = Child(e, name);
    ASSERT_NE(html, nullptr);
    ASSERT_EQ(html->childCount(), 1u);
    EXPECT_EQ(html->childAt(0)->getNodeType(), Node::TEXT_NODE) << "text, never a CDATA section";
  }
  // Checks the printed form as well, because that is where a tag kept as text has to come out
  // escaped.
  std::ostringstream out;
  XMLPrinter(out).print(e);
  EXPECT_EQ(out.str().find("<script>"), std::string::npos) << out.str();

  for (const char* name : {"edit_command", "delete_command"}) {
    SCOPED_TRACE(name);
    Element* c = Child(e, name);
    ASSERT_NE(c, nullptr);
    // The uid is percent-encoded twice inside the command: a quote becomes %27, and its percent
    // sign is then encoded again, giving %2527.
    std::string text = Text(c);
    EXPECT_EQ(text.find(uid), std::string::npos) << text;
    for (char bad : {'"', '<', '>', '\\', ' '}) EXPECT_EQ(text.find(bad), std::string::npos) << text;
    // Every quote left is one of the command's own: the uid cannot close a string.
    EXPECT_NE(text.find("x%2527%2522%2529%253Balert%25281%2529%253B%252F%252F%253Cb%253E"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("SESSIONSECRET"), std::string::npos) << "the window name is not the session id";
  }

  Component good;
  // An https address must come through unchanged, including its query string, so the scheme check
  // does not alter what it accepts.
  Component::Set(&good.c().url, "https://example.com/a?b=c");
  Element* g = NewElement();
  print_event_detail(good.event, &doc_, g, nullptr, page_, const_cast<char*>(kBerlin), 0, 0, slot_);
  EXPECT_EQ(Attr(g, "e_URL"), "https://example.com/a?b=c");
}

TEST_F(Elements, OverlappingComponentsFormClusters) {
  View("dayview");
  std::vector<Component*> events;
  array_t* merged = array_new();
  // Hours and minutes of start and end in Berlin time; the loop subtracts 2 from the hours to get
  // UTC. The first two overlap and form one cluster from 10:00 to 12:00, and the third begins
  // exactly at its end.
  const int spans[][4] = {{10, 0, 11, 0}, {10, 30, 12, 0}, {12, 0, 13, 0}};
  for (const auto& s : spans) {
    auto* c = new Component();
    c->c().start = static_cast<int32_t>(Utc(2026, 5, 12, s[0] - 2, s[1]));
    c->event->end = static_cast<int32_t>(Utc(2026, 5, 12, s[2] - 2, s[3]));
    events.push_back(c);
    array_append(merged, c->event);
  }
  TimeDateInfo range = {};
  Element* node = NewElement("list");
  // The bounds are the local day of 12 May in UTC: from 22:00 on the evening before to 21:59.
  print_todays_components(&doc_, node, merged, Utc(2026, 5, 11, 22, 0), Utc(2026, 5, 12, 21, 59),
                          &range, page_, const_cast<char*>(kBerlin), 0, slot_);
  ASSERT_EQ(node->childCount(), 2u);
  auto* first = static_cast<Element*>(node->childAt(0));
  EXPECT_EQ(Attr(first, "ComponentGroupType"), "overlap");
  EXPECT_EQ(Attr(Child(first, "StartTime"), "iso"), "20260512T100000");
  EXPECT_EQ(Attr(Child(first, "EndTime"), "iso"), "20260512T120000");
  // The three children are the start time, the end time and the nested group with the events.
  ASSERT_EQ(first->childCount(), 3u);
  EXPECT_EQ(first->childAt(2)->childCount(), 2u) << "a nested group holds both events";
  auto* second = static_cast<Element*>(node->childAt(1));
  EXPECT_NE(Child(second, "Event"), nullptr) << "an event at the cluster's end starts a new one";

  // Time blocks of an hour: a 09:00-11:30 event spans three of them.
  array_t* one = array_new();
  // Reuses the first event with new times, which is possible because the merged list has already
  // been printed. 07:00 to 09:30 UTC is 09:00 to 11:30 local time.
  events[0]->c().start = static_cast<int32_t>(Utc(2026, 5, 12, 7, 0));
  events[0]->event->end = static_cast<int32_t>(Utc(2026, 5, 12, 9, 30));
  array_append(one, events[0]->event);
  snprintf(range.startLocal, sizeof range.startLocal, "20260512T000000");
  Element* blocks = NewElement("blocks");
  // Both start at the opposite end of the day, so the values checked below must have been set by
  // the call.
  int firstBlock = 24, lastBlock = 0;
  print_todays_timeBlocks(&doc_, blocks, one, 8, 18, 1, &range, page_, &firstBlock, &lastBlock,
                          const_cast<char*>(kBerlin), 0, nullptr, slot_);
  ASSERT_EQ(blocks->childCount(), 24u);
  // Block 9 carries the event and spans three hours, its end rounded up from 11:30 to 12:00.
  // Blocks 10 and 11 are covered by it and report 0, and block 12 is an ordinary single block
  // again.
  EXPECT_EQ(Attr(static_cast<Element*>(blocks->childAt(9)), "numIntervals"), "3");
  EXPECT_EQ(Attr(Child(blocks->childAt(9), "EndTime"), "iso"), "20260512T120000");
  EXPECT_EQ(Attr(static_cast<Element*>(blocks->childAt(10)), "numIntervals"), "0");
  EXPECT_EQ(Attr(static_cast<Element*>(blocks->childAt(11)), "numIntervals"), "0");
  EXPECT_EQ(Attr(static_cast<Element*>(blocks->childAt(12)), "numIntervals"), "1");
  EXPECT_EQ(firstBlock, 8);
  EXPECT_EQ(lastBlock, 17) << "the last block that starts before the day end";
  // The arrays only refer to the events, so they are deleted without touching them and the loop
  // frees the components themselves.
  array_delete(one);
  array_delete(merged);
  for (Component* c : events) delete c;
}

TEST_F(Elements, TasksAreClassifiedByTheirKeyAgainstTheRangeAndNow) {
  const time_t now = Utc(2026, 5, 12, 10, 0);
  // The range is the week from Monday 18 May to Sunday 24 May in Berlin time, written in UTC. It
  // begins after now, which leaves a gap for tasks that are neither overdue nor in the range.
  const long rs = Utc(2026, 5, 17, 22, 0), re = Utc(2026, 5, 24, 21, 59, 59);
  struct Row {
    const char* name;
    time_t due;
    // A time of 0 means not set, for the due time as well as for the completion time.
    time_t completed;
  } const rows[] = {{"overdue by a minute", now - 60, 0},   {"due now", now, 0},
                    {"due tomorrow, before the range", now + 86400, 0},
                    {"in the range", rs + 3600, 0},       {"after the range", re + 86400, 0},
                    {"undated", 0, 0},                     {"completed and overdue", now - 60, now}};
  std::vector<Component*> tasks;
  array_t* todos = array_new();
  for (const Row& row : rows) {
    auto* c = new Component(true);
    Component::Set(&c->c().summary, row.name);
    c->todo->due = static_cast<int32_t>(row.due);
    c->todo->completed = static_cast<int32_t>(row.completed);
    tasks.push_back(c);
    array_append(todos, c->todo);
  }
  unsigned *overdue, *timed, *day, *undated, *later;
  // Allocates the five lists, which the caller frees. A task due exactly now counts as overdue.
  // The one due tomorrow falls into the gap before the range and the completed one is skipped, so
  // neither appears in any list.
  parseTaskArray(todos, rs, re, now, 0, const_cast<char*>(kBerlin), &overdue, &timed, &day, &undated, &later);
  auto names = [&](unsigned* list) {
    std::vector<std::string> out;
    for (unsigned i = 1; i <= list[0]; i++)
      out.push_back(static_cast<CALDB_VTODO*>(array_elementat(todos, list[i]))->comp.summary);
    return out;
  };
  EXPECT_EQ(names(overdue), (std::vector<std::string>{"overdue by a minute", "due now"}));
  EXPECT_EQ(names(timed), std::vector<std::string>{"in the range"});
  EXPECT_EQ(names(later), std::vector<std::string>{"after the range"});
  EXPECT_EQ(names(undated), std::vector<std::string>{"undated"});
  EXPECT_EQ(day[0], 0u);
  for (unsigned* l : {overdue, timed, day, undated, later}) free(l);
  array_delete(todos);
  for (Component* c : tasks) delete c;
}

TEST_F(Elements, WeekDayBoundsAreLocalAndTheChangeDayIsFound) {
  char date[32] = "20260329T000000";
  long starts[7], ends[7];
  // Starts at a value no day of the week has as its index, so the 0 checked below must have been
  // written by the call.
  int dst = 5;
  fillInWeekTimes(date, starts, ends, &dst, const_cast<char*>(kBerlin));
  EXPECT_STREQ(date, "20260329T000000");
  EXPECT_EQ(dst, 0);
  // Summer time begins on this Sunday: the day starts at 23:00 UTC with one hour of offset and
  // ends with two, so it lasts 23 hours. Adding 24 hours to the start would miss the next
  // midnight.
  EXPECT_EQ(starts[0], Utc(2026, 3, 28, 23, 0));
  EXPECT_EQ(ends[0], Utc(2026, 3, 29, 21, 59, 59)) << "a local day runs to its last second";
  EXPECT_EQ(starts[1], Utc(2026, 3, 29, 22, 0));

  Pref("uyExcludeSatSun", "1");
  char sunday[] = "20260329T000000", monday[] = "20260330T000000";
  EXPECT_EQ(excludeThisDay(sunday, slot_), 1);
  EXPECT_EQ(excludeThisDay(monday, slot_), 0);
  // Only the stored value 1 is shown to switch the exclusion on; yes leaves Sunday in the week.
  Pref("uyExcludeSatSun", "yes");
  EXPECT_EQ(excludeThisDay(sunday, slot_), 0);
}

TEST_F(Elements, WeekRowsCoverTheEarliestStartAndTheLastDueTime) {
  char date[32] = "20260511T000000";
  long starts[7], ends[7];
  int dst = -1;
  fillInWeekTimes(date, starts, ends, &dst, const_cast<char*>(kBerlin));
  // This week has no clock change, which -1 stands for; the value is passed on below together with
  // the day starts.
  ASSERT_EQ(dst, -1);
  Component early, task(true);
  // The event begins at 06:30 on the second day and the task is due at 18:00 on the third, so the
  // first row and the last row are decided by different days.
  early.c().start = static_cast<int32_t>(starts[1] + 6 * 3600 + 1800);
  early.event->end = static_cast<int32_t>(starts[1] + 7 * 3600);
  task.todo->due = static_cast<int32_t>(starts[2] + 18 * 3600);
  array_t* lists[7] = {};
  lists[1] = array_new();
  array_append(lists[1], early.event);
  lists[2] = array_new();
  array_append(lists[2], task.todo);
  long first = 0, last = 0;
  // Results are seconds since local midnight. The task's due time of 64800 gets one second added,
  // which carries the end past 18:00 and into the row that begins there.
  setUpEarlyAndLateTimeBlockTimes(0, 0, const_cast<char*>(kBerlin), lists, starts, dst, &first, &last, slot_);
  EXPECT_EQ(first, 6 * 3600 + 1800);
  EXPECT_EQ(last, 18 * 3600 + 1) << "a task at the day end gets its own row";
  // With the first two arguments set to 1 the lists no longer matter and the rows cover the whole
  // day, up to its last second.
  setUpEarlyAndLateTimeBlockTimes(1, 1, const_cast<char*>(kBerlin), lists, starts, dst, &first, &last, slot_);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 86399);
  // Five of the seven entries are still null, and array_delete is called on them as well.
  for (array_t* l : lists) array_delete(l);
}

TEST_F(Elements, TheTimeContextSetsTheDayOfTheDateOrMovesTheRange) {
  caldict_add_string(user_->args, "tzid", strdup(kBerlin), 1);
  // children gives the expected elements in order, and the last four fields the range afterwards,
  // in local time and UTC. On 29 March the UTC range is an hour shorter because the clocks change.
  // With add and range together, the end is the moved start plus seven days, at midnight rather
  // than at 23:59:59.
  struct Row {
    const char* name;
    const char* date;  // the request's date argument
    const char* add;   // nullptr: no "add" attribute
    const char* range;
    std::vector<std::string> children;
    const char *start, *end, *startUtc, *endUtc;
  } const rows[] = {
      {"the day of a local date", "20260401T093000", nullptr, nullptr,
       {"CurrTime", "SelectedTime", "StartTime", "EndTime"}, "20260401T000000", "20260401T235959",
       "20260331T220000Z", "20260401T215959Z"},
      {"a UTC date is shown in the zone", "20260401T220000Z", nullptr, nullptr,
       {"CurrTime", "SelectedTime", "StartTime", "EndTime"}, "20260402T000000", "20260402T235959",
       "20260401T220000Z", "20260402T215959Z"},
      {"across the change to summer time", "20260329", nullptr, nullptr,
       {"CurrTime", "SelectedTime", "StartTime", "EndTime"}, "20260329T000000", "20260329T235959",
       "20260328T230000Z", "20260329T215959Z"},
      {"moved by a week", "20260401T093000", "P7D", nullptr, {"StartTime", "EndTime", "CurrTime"},
       "20260408T000000", "20260408T235959", "20260407T220000Z", "20260408T215959Z"},
      {"a range of seven days from the moved start", "20260401T093000", "P1D", "P7D",
       {"StartTime", "EndTime", "CurrTime"}, "20260402T000000", "20260409T000000",
       "20260401T220000Z", "20260408T220000Z"},
      {"an empty add changes nothing", "20260401T093000", "", nullptr, {}, "20260401T000000",
       "20260401T235959", "20260331T220000Z", "20260401T215959Z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    snprintf(user_->date, sizeof user_->date, "%s", row.date);
    ContextInfo* context = holder_->context;
    // add moves the range already stored in the context, which still holds that of the row before.
    // A plain element is therefore handled first to set it to the day of this row's date.
    if (row.add != nullptr) {
      Element* day = NewElement("timectx");
      ASSERT_EQ(xml_timectx_handler(&doc_, day, slot_), 0);
    }
    Element* e = NewElement("timectx");
    if (row.add != nullptr) e->setAttribute("add", row.add);
    if (row.range != nullptr) e->setAttribute("range", row.range);
    ASSERT_EQ(xml_timectx_handler(&doc_, e, slot_), 0);
    EXPECT_EQ(Attr(e, "tzid"), kBerlin);
    std::vector<std::string> children;
    for (size_t i = 0; i < e->childCount(); i++) children.push_back(e->childAt(i)->getNodeName().utf8());
    EXPECT_EQ(children, row.children);
    EXPECT_STREQ(context->startLocal, row.start);
    EXPECT_STREQ(context->endLocal, row.end);
    EXPECT_STREQ(context->startUtc, row.startUtc);
    EXPECT_STREQ(context->endUtc, row.endUtc);
    // An empty add writes no children, so there is no StartTime to read. Otherwise the first nine
    // characters, the date and the T, show that the current time was moved to the day of the new
    // start; its clock time is not compared.
    if (!row.children.empty()) {
      EXPECT_EQ(Attr(Child(e, "StartTime"), "iso"), row.start);
      EXPECT_EQ(std::string(context->currentLocal).substr(0, 9), std::string(row.start).substr(0, 9));
    }
  }
}

TEST_F(Elements, TheTimeContextWithoutADateIsToday) {
  caldict_add_string(user_->args, "tzid", strdup(kBerlin), 1);
  user_->date[0] = '\0';
  Element* e = NewElement("timectx");
  ASSERT_EQ(xml_timectx_handler(&doc_, e, slot_), 0);
  char today[32];
  // Uses the moment recorded in the context instead of reading the clock again, so the test also
  // holds when midnight or a second passes in between.
  calparser_strtime(today, sizeof today, "%Y%m%dT%H%M%SZ", holder_->context->now, kBerlin);
  EXPECT_EQ(std::string(holder_->context->startLocal), std::string(today, 9) + "000000");
  EXPECT_EQ(std::string(holder_->context->endLocal), std::string(today, 9) + "235959");
  EXPECT_EQ(std::string(holder_->context->currentLocal), today);
}

// Hour preferences stored out of range (before they were checked when saved) count as
// not set where the pages use them; a text that is no number gives 8 and 18.
TEST_F(Elements, DayBoundsOfHourPreferencesOutOfRangeFallBack) {
  // The fallbacks passed in, 6 and 20, differ from the 8 and 18 used for a text that is no number,
  // so a row shows which of the two applied. Hours 0 to 23 are accepted, and 24 already falls
  // back.
  struct Row {
    const char* value;
    int start;  // attrlist_GetDayStart(6)
    int end;    // attrlist_GetDayEnd(20)
  } const rows[] = {{"7", 7, 7},    {"", 6, 20},     {"0", 0, 0},
                    {"23", 23, 23}, {"24", 6, 20},   {"99", 6, 20},
                    {"-3", 6, 20},  {"999999", 6, 20}, {"x", 8, 18}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // Both preferences get the same text, so an end equal to the start, as in the row with 7, is
    // passed through as it is.
    Pref("uyDayHead", row.value);
    Pref("uyDayTail", row.value);
    EXPECT_EQ(attrlist_GetDayStart(6, slot_), row.start);
    EXPECT_EQ(attrlist_GetDayEnd(20, slot_), row.end);
  }
}
