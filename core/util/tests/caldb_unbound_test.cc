// The calendar-database layer in a process that loads no database plug-in: every
// operation gives its fixed result, touches no out-parameter, and records are
// neither created nor released.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "caldb.h"
#include "caldb_cases.h"
#include "caldb_testutil.h"
#include "strarray.h"

namespace {

using caldbtest::LogCapture;

// The fixture sends the log to a file and loads no plug-in, so calls into the layer take its
// unbound paths. The tests go through tables of calls and compare each result with a fixed value.
// Where logging matters, a LogCapture is built before the calls, since it gives only what was
// logged after its construction. Records and lists handed to the release calls stay the test's
// own, and a changed pointer would show that the layer had taken them.
class UnboundTest : public ::testing::Test {
 protected:
  // LogPath keeps its directory and path in function-local statics, so the log is set up once per
  // process and later tests go on writing to the same file.
  void SetUp() override { caldbtest::LogPath(); }
};

// The rest of the suite rests on this state: with a database plug-in bound, a store would answer
// instead of the fixed results expected below.
TEST_F(UnboundTest, NothingToBind) {
  EXPECT_EQ(0, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
  EXPECT_EQ(0, check_db());
  EXPECT_EQ(0, check_plugins());
}

// Runs the shared table of forwarded operations, each row carrying its own call and the result
// expected without a store.
TEST_F(UnboundTest, EveryOperationGivesItsFixedResult) {
  auto cases = caldbtest::ForwardedCases();
  // The exact count makes a row lost from the table, or one added to it, fail here instead of
  // silently changing what is covered.
  ASSERT_EQ(51u, cases.size());
  LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // The rows share g_out, so it is refilled before each call. Otherwise a write by one operation
    // would also be blamed on the ones after it.
    caldbtest::FillCanary(&caldbtest::g_out);
    EXPECT_EQ(c.unbound, c.call());
    EXPECT_TRUE(caldbtest::IsCanary(caldbtest::g_out)) << "an out-parameter was written";
  }
  // One capture spans the whole loop, so a message from any row fails here, without the row's name
  // because its trace has ended.
  EXPECT_EQ("", log.Text());  // nothing is logged without a plug-in
}

// The last two rows go through caldb_NewComponent and expect the message of the specific
// constructor: CALDB_COMP_RECURRING_EVENT reports as caldb_NewEvent.
TEST_F(UnboundTest, CreationLogsAndGivesNull) {
  struct Row {
    const char* text;
    // The lambdas cast to void* so that one function type can hold constructors with different
    // return types.
    std::function<void*()> create;
  };
  const Row rows[] = {
      {"caldb_NewEvent: cannot allocate event before db is initialized", [] { return (void*)caldb_NewEvent(); }},
      {"caldb_NewToDo: cannot allocate todo before db is initialized", [] { return (void*)caldb_NewToDo(); }},
      {"caldb_NewAlarm: cannot allocate alarm before db is initialized", [] { return (void*)caldb_NewAlarm(); }},
      {"caldb_NewOrganizer: cannot allocate organizer before db is initialized", [] { return (void*)caldb_NewOrganizer(); }},
      {"caldb_NewAttendee: cannot allocate attendee before db is initialized", [] { return (void*)caldb_NewAttendee(); }},
      {"caldb_NewACE: cannot allocate ACE before db is initialized", [] { return (void*)caldb_NewACE(); }},
      {"caldb_NewGseEntry: cannot allocate an entry before db is initialized", [] { return (void*)caldb_NewGseEntry(); }},
      {"caldb_NewDeleteLogEntry: cannot allocate an entry before db is initialized", [] { return (void*)caldb_NewDeleteLogEntry(); }},
      {"caldb_NewEvent: cannot allocate event before db is initialized", [] { return (void*)caldb_NewComponent(CALDB_COMP_RECURRING_EVENT); }},
      {"caldb_NewToDo: cannot allocate todo before db is initialized", [] { return (void*)caldb_NewComponent(CALDB_COMP_TODO); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Each row needs a fresh capture: rows one and nine expect the same text, and with a shared
    // capture the first message would satisfy both.
    LogCapture log;
    EXPECT_EQ(nullptr, row.create());
    std::string text = log.Text();
    // The search covers level, prefix and closing newline, so extra text at the end fails, while
    // anything the log puts before the level is ignored.
    EXPECT_NE(std::string::npos, text.find(std::string("Error: caldb: ") + row.text + "\n")) << text;
  }
}

TEST_F(UnboundTest, ReleaseFreesNothingAndKeepsThePointer) {
  // Records the layer must not touch: stack objects, so a wrong free would crash.
  CALDB_VEVENT event{};
  CALDB_VTODO todo{};
  CALDB_VALARM alarm{};
  CALDB_ORGANIZER organizer{};
  CALDB_ATTENDEE attendee{};
  CALDB_ACE ace{};
  CALDB_GSE_EXTDATA ext{};
  CALDB_GSE_ENTRY gse{};
  CALDB_DELETELOG_ENTRY dl{};
  CALDB_CALPROPS cal{};
  struct Row {
    const char* name;
    void* record;
    // Takes void** and casts back inside each lambda, so one loop can drive twelve release
    // functions with different parameter types.
    std::function<int(void**)> release;
  };
  const Row rows[] = {
      {"caldb_FreeEvent", &event, [](void** p) { return caldb_FreeEvent(reinterpret_cast<CALDB_VEVENT**>(p)); }},
      {"caldb_FreeToDo", &todo, [](void** p) { return caldb_FreeToDo(reinterpret_cast<CALDB_VTODO**>(p)); }},
      {"caldb_FreeComponent", &event.comp, [](void** p) { return caldb_FreeComponent(reinterpret_cast<CALDB_COMPONENT**>(p)); }},
      {"caldb_FreeAlarm", &alarm, [](void** p) { return caldb_FreeAlarm(reinterpret_cast<CALDB_VALARM**>(p)); }},
      {"caldb_FreeOrganizer", &organizer, [](void** p) { return caldb_FreeOrganizer(reinterpret_cast<CALDB_ORGANIZER**>(p)); }},
      {"caldb_FreeAttendee", &attendee, [](void** p) { return caldb_FreeAttendee(reinterpret_cast<CALDB_ATTENDEE**>(p)); }},
      {"caldb_FreeACE", &ace, [](void** p) { return caldb_FreeACE(reinterpret_cast<CALDB_ACE**>(p)); }},
      {"caldb_FreeGseExtData", &ext, [](void** p) { return caldb_FreeGseExtData(reinterpret_cast<CALDB_GSE_EXTDATA**>(p)); }},
      {"caldb_FreeDeleteLogExtData", &ext, [](void** p) { return caldb_FreeDeleteLogExtData(reinterpret_cast<CALDB_DELETELOG_EXTDATA**>(p)); }},
      {"caldb_FreeGseEntry", &gse, [](void** p) { return caldb_FreeGseEntry(reinterpret_cast<CALDB_GSE_ENTRY**>(p)); }},
      {"caldb_FreeDeleteLogEntry", &dl, [](void** p) { return caldb_FreeDeleteLogEntry(reinterpret_cast<CALDB_DELETELOG_ENTRY**>(p)); }},
      {"caldb_FreeCalProps", &cal, [](void** p) { return caldb_FreeCalProps(reinterpret_cast<CALDB_CALPROPS**>(p)); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The call gets the address of this local copy, so a release that cleared its argument would
    // show up in the comparison with row.record.
    void* p = row.record;
    EXPECT_EQ(-1, row.release(&p));
    EXPECT_EQ(row.record, p);
    void* none = nullptr;
    EXPECT_EQ(0, row.release(&none));  // NULL pointer and NULL address come first
    EXPECT_EQ(0, row.release(nullptr));
  }
}

// The same number means different things here. caldb_FreeEventList gives 1 for a null address, 2
// for a null list and 3 for a real list without a plug-in; caldb_FreeCalPropsList gives 2, 3 and
// -1 for the same three cases.
TEST_F(UnboundTest, ListReleaseCodes) {
  array_t* list = strarray_new();
  ASSERT_NE(nullptr, list);
  array_t* none = nullptr;
  EXPECT_EQ(1, caldb_FreeEventList(nullptr));
  EXPECT_EQ(2, caldb_FreeEventList(&none));
  EXPECT_EQ(3, caldb_FreeEventList(&list));
  EXPECT_EQ(1, caldb_FreeToDoList(nullptr));
  EXPECT_EQ(2, caldb_FreeToDoList(&none));
  EXPECT_EQ(3, caldb_FreeToDoList(&list));
  EXPECT_EQ(2, caldb_FreeCalPropsList(nullptr));
  EXPECT_EQ(3, caldb_FreeCalPropsList(&none));
  EXPECT_EQ(-1, caldb_FreeCalPropsList(&list));
  EXPECT_EQ(3, caldb_FreeList(nullptr, CALDB_COMP_EVENT));  // the plug-in test comes first
  EXPECT_EQ(3, caldb_FreeList(&none, CALDB_COMP_EVENT));
  EXPECT_EQ(3, caldb_FreeList(&list, CALDB_COMP_ALARM_EVENT));
  EXPECT_EQ(2, caldb_FreeCalPropsListForFreeBusy(nullptr));
  // This variant takes the list itself and not its address, so it has no way to clear the caller's
  // pointer.
  EXPECT_EQ(-1, caldb_FreeCalPropsListForFreeBusy(list));
  ASSERT_NE(nullptr, list);  // still the caller's
  // Had one of the refused calls freed the list, this would be a second free of it.
  strarray_free_and_destroy(&list);
}

TEST_F(UnboundTest, CopiesWithoutPlugin) {
  CALDB_ATTENDEE source{};
  CALDB_ATTENDEE* copy = nullptr;
  EXPECT_EQ(2, caldb_copyConstructorAttendee(&source, &copy));  // no attendee can be made
  EXPECT_EQ(nullptr, copy);

  // Calendar properties are copied without the plug-in, but only the plug-in can
  // release them: the test frees this copy by hand.
  char name[] = "Work";
  // With only the name set, the copy owns one string besides the record itself, which is all the
  // manual clean-up has to free.
  CALDB_CALPROPS cal{};
  cal.name = name;
  CALDB_CALPROPS* calcopy = nullptr;
  ASSERT_EQ(0, caldb_copyConstructor_calProps(&cal, &calcopy));
  ASSERT_NE(nullptr, calcopy);
  EXPECT_STREQ("Work", calcopy->name);
  // Different addresses show that the name was duplicated; a shared one would make the free below
  // hit a stack array.
  EXPECT_NE(name, calcopy->name);
  free(calcopy->name);
  free(calcopy);
}

TEST_F(UnboundTest, LogCutsLongMessages) {
  std::string message(10000, 'x');
  LogCapture log;
  EXPECT_EQ(0, caldb_Log(QZLOG_ERR, "%s", message.c_str()));
  EXPECT_EQ(0, caldb_Log(QZLOG_WARNING, "code %d: %s", 42, "text"));
  std::string text = log.Text();
  size_t at = text.find("Error: caldb: xxxx");
  ASSERT_NE(std::string::npos, at) << text.substr(0, 200);
  size_t end = text.find('\n', at);
  ASSERT_NE(std::string::npos, end);
  // The prefix "Error: caldb: " is 14 characters long, so at + 14 is the first x and end - at - 14
  // is the number of characters up to the newline.
  std::string logged = text.substr(at + 14, end - at - 14);
  EXPECT_LE(logged.size(), 4095u);
  // Comparing with a run of x of the same length shows that the cut leaves no stray bytes before
  // the newline.
  EXPECT_EQ(std::string(logged.size(), 'x'), logged);
  EXPECT_NE(std::string::npos, text.find("Warning: caldb: code 42: text\n")) << text;
}

}  // namespace
