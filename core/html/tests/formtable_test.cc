/*
 * Drives form submissions through the table of form handlers and through the page state machine
 * around it. The fixture sets up one request in a context slot with an in-memory output; a test
 * fills in arguments or a multipart body, runs the command and looks at the result, the page
 * context and the written text. Small handlers append their names to a shared list and return a
 * shared result, both reset before each fixture test, so row order and early stops can be read
 * off. Tests that call AddTestRows replace the table that form_in_init built; the others run on
 * that table.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pageview.h"
#include "parser_fixture.h"
#include "prot_text.h"

namespace {

::testing::Environment* const env =
    ::testing::AddGlobalTestEnvironment(new parsertest::ParserEnvironment);

std::vector<std::string> g_ran;
// Reply and Store put this into the command context and also return it, so one setting decides how
// the command ends.
int g_result_of_row = 0;
// When set, the row records a page error.
bool g_error_in_row = false;
// Only the address of this is used, as a non-null error pointer. It is not a real CBError, so
// nothing may read it or free it as one.
int g_error_mark = 0;

int Reply(int slot, form_command_context* c) {
  g_ran.push_back("reply");
  if (g_error_in_row) cal_html_GetContext(slot)->user->errors =
      reinterpret_cast<CBError*>(&g_error_mark);
  c->formResult = g_result_of_row;
  return c->formResult;
}

int Store(int, form_command_context* c) {
  g_ran.push_back("store");
  c->formResult = g_result_of_row;
  return c->formResult;
}

// Leaves formResult alone, unlike the two handlers above, and returns 0.
int Any(int, form_command_context*) {
  g_ran.push_back("any");
  return 0;
}

// Fills rows where only the capacity of the table matters.
int Noop(int, form_command_context*) { return 0; }

struct Arg {
  const char* name;
  const char* value;
};

// One request in a slot: the per-request state and the page context.
class FormCommand : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
  }

  void SetUp() override {
    g_ran.clear();
    g_result_of_row = 0;
    g_error_in_row = false;
    // The table is global, so it is emptied before it is built again; rows from an earlier test
    // would otherwise stay in it.
    form_in_uninit();
    form_in_init();
    slot_ = GetFreeCBContext();
    holder_ = cal_html_GetContext(slot_);
    strcpy(user_.baseURL, "http://cal.example");
    user_.sessionId = id_;
    user_.args = caldict_create();
    holder_->user = &user_;
    holder_->context = calHTML_CBDataHolder();
    // Page output goes to memory, where Written reads it back as text.
    holder_->out = prot_memory();
    holder_->state = 1;
  }

  void TearDown() override {
    // The pointer may hold the address of g_error_mark, which is not heap memory, so it is dropped
    // rather than freed.
    user_.errors = nullptr;
    caldict_delete_all(user_.args, free);
    // The field starts out null, which free accepts, so tests that send no session id in a body
    // need no special case.
    free(user_.formSessionId);
    prot_free(holder_->out);
    holder_->out = nullptr;
    holder_->user = nullptr;
    ReleaseCBContext(slot_);
    form_in_uninit();
  }

  // Copies each value, since the dictionary is later emptied with free, and sorts after the last
  // insertion. Because of the sort, the order in which a test lists its arguments does not matter.
  void Args(const std::vector<Arg>& args) {
    for (const Arg& a : args) caldict_add_string(user_.args, a.name, strdup(a.value), 1);
    caldict_sort(user_.args);
  }

  // The first row of the table, then the test rows.
  void AddTestRows() {
    // Rows fire in the order they are added, so the row without field and value goes first: it
    // runs for each request and sets up the arguments and tab before the others. "TYPE" is in
    // capitals to show that the case of the field name is ignored on the table's side too.
    form_in_uninit();
    AddFormHandling_Function(nullptr, nullptr, EveryTime_FormHandling_Function);
    AddFormHandling_Function("TYPE", "reply_event", Reply);
    AddFormHandling_Function("myaction", "store", Store);
    AddFormHandling_Function("invite", nullptr, Any);
  }

  std::string Written() { return ovktest::MemoryText(holder_->out); }

  int slot_ = -1;
  CBContextHolder* holder_ = nullptr;
  CBUserStat user_{};
  char id_[4] = "S1";
};

}  // namespace

// The first case gives the store argument before the reply argument, yet reply runs first: the
// table decides the order, not the request. Field names match in any case, values only exactly,
// and an empty value counts as no match even for a row that accepts any value.
TEST_F(FormCommand, RowsFireByFieldAndValueInTableOrder) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    std::vector<std::string> want;
  } const rows[] = {
      {"reply runs before store", {{"myaction", "store"}, {"type", "reply_event"}},
       {"reply", "store"}},
      {"the field name ignores case", {{"Type", "reply_event"}}, {"reply"}},
      {"a value must match exactly", {{"type", "reply_event2"}, {"myaction", "Store"}}, {}},
      {"a row without a value fires for any value", {{"invite", "bob"}}, {"any"}},
      {"a field present but empty does not fire", {{"invite", ""}, {"myaction", ""}}, {}},
  };
  AddTestRows();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_ran.clear();
    caldict_delete_all(user_.args, free);
    user_.args = caldict_create();
    Args(row.args);
    html_handle_form_command(slot_);
    EXPECT_EQ(g_ran, row.want);
  }
}

// Both rows match, but Reply records an error on the request, so the table walk ends before Store.
TEST_F(FormCommand, APageErrorStopsTheLaterRows) {
  AddTestRows();
  Args({{"myaction", "store"}, {"type", "reply_event"}});
  g_error_in_row = true;
  html_handle_form_command(slot_);
  EXPECT_EQ(g_ran, std::vector<std::string>{"reply"});
}

// The value 4 has to arrive twice, as the return value and in the page context, where the page
// code can read it later.
TEST_F(FormCommand, TheFormResultComesFromTheContextIntoThePage) {
  AddTestRows();
  Args({{"myaction", "store"}});
  g_result_of_row = 4;
  EXPECT_EQ(html_handle_form_command(slot_), 4);
  EXPECT_EQ(holder_->context->formResult, 4);
  EXPECT_NE(holder_->context->now, 0);
}

TEST_F(FormCommand, TheTableHoldsTwoHundredRowsAndRefusesMore) {
  // Whatever rows form_in_init placed, an empty table takes 200.
  form_in_uninit();
  // Indexes 0 to 199 fill the table; the next addition gets -1. After emptying, an addition
  // succeeds again, so the count is reset along with the rows.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(AddFormHandling_Function("f", nullptr, Noop), 0) << i;
  EXPECT_EQ(AddFormHandling_Function("f", nullptr, Noop), -1);
  form_in_uninit();
  EXPECT_EQ(AddFormHandling_Function("f", nullptr, Noop), 0);
}

// A tab that is missing, empty or not a number falls back to 1. The handler is called directly
// here, so the arguments it copies into the command context can be checked as well.
TEST_F(FormCommand, TheFirstRowSetsTheTabAndTheDialogsComponents) {
  struct Row {
    const char* name;
    std::vector<Arg> args;
    int tab;
  } const rows[] = {
      {"no i_tab", {}, 1},
      {"i_tab 3", {{"i_tab", "3"}}, 3},
      {"i_tab unreadable", {{"i_tab", "x3"}}, 1},
      {"i_tab empty", {{"i_tab", ""}}, 1},
  };
  CALDB_VEVENT* event = caldb_NewEvent();
  ASSERT_NE(event, nullptr);
  // With one event and no task list in the page context, the handler must pick up that event and
  // leave the task null.
  holder_->context->events = array_new();
  array_append(holder_->context->events, event);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    caldict_delete_all(user_.args, free);
    user_.args = caldict_create();
    Args(row.args);
    form_command_context c{};
    EXPECT_EQ(EveryTime_FormHandling_Function(slot_, &c), 0);
    EXPECT_EQ(holder_->context->tab, row.tab);
    EXPECT_EQ(c.arguments, user_.args);
    EXPECT_EQ(c.event, event);
    EXPECT_EQ(c.task, nullptr);
  }
}

// The arguments come only from the body, as the dictionary starts empty. Field "invite" fires its
// row, "i_tab" shows that the first row saw the parsed fields, and "id" replaces the session id
// "S1" with "S2".
TEST_F(FormCommand, AMultipartBodyGivesTheArgumentsAndTheSessionId) {
  AddTestRows();
  std::string body =
      "--XyZ\r\nContent-Disposition: form-data; name=\"id\"\r\n\r\nS2\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"invite\"\r\n\r\nbob\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"i_tab\"\r\n\r\n2\r\n--XyZ--\r\n";
  char content_type[] = "multipart/form-data; boundary=XyZ";
  user_.contentType = content_type;
  // The three values mark the upload as present, point to its bytes and give their length. The
  // string must outlive the call because only its address is passed.
  user_.postArg1 = 1;
  user_.postArg2 = body.data();
  user_.postArg3 = static_cast<int>(body.size());
  html_handle_form_command(slot_);
  EXPECT_EQ(g_ran, std::vector<std::string>{"any"});
  EXPECT_EQ(holder_->context->tab, 2);
  EXPECT_STREQ(user_.sessionId, "S2");
}

// The body cannot be split without a boundary. The invite and tab already in the dictionary are
// not used in its place: no test row fires and the tab is 1, not 3.
TEST_F(FormCommand, AMultipartBodyWithoutBoundaryRunsOnlyTheFirstRow) {
  AddTestRows();
  Args({{"invite", "bob"}, {"i_tab", "3"}});
  std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"invite\"\r\n\r\nbob\r\n";
  char content_type[] = "multipart/form-data";
  user_.contentType = content_type;
  user_.postArg1 = 1;
  user_.postArg2 = body.data();
  user_.postArg3 = static_cast<int>(body.size());
  html_handle_form_command(slot_);
  EXPECT_TRUE(g_ran.empty());
  EXPECT_EQ(holder_->context->tab, 1);
}

// The same request is set up three times. An upload with no view gives state 2, neither gives
// state 1, and the view "formstuff" gives state 2 without an upload.
TEST_F(FormCommand, AMultipartUploadWithoutViewIsAFormSubmission) {
  char body[] = "x";
  user_.postArg1 = 1;
  user_.postArg2 = body;
  user_.postArg3 = 1;
  cal_html_State_Setup(slot_);
  EXPECT_EQ(holder_->state, 2);
  user_.postArg1 = 0;
  cal_html_State_Setup(slot_);
  EXPECT_EQ(holder_->state, 1);
  strcpy(user_.view, "formstuff");
  cal_html_State_Setup(slot_);
  EXPECT_EQ(holder_->state, 2);
}

// The request has no form fields, so the answer is the plain script that closes the dialogs.
TEST_F(FormCommand, TheStateMachineAnswersAFormWithTheScriptPage) {
  strcpy(user_.view, "formstuff");
  cal_html_State_Setup(slot_);
  int logout = 0;
  EXPECT_EQ(cal_html_State(slot_, &logout), 1);
  EXPECT_EQ(Written(), "<html><script>parent.close_all();</script></html>");
  EXPECT_EQ(logout, 0);
}

TEST_F(FormCommand, TheLogoutViewSetsTheIndicatorAndRunsTheFormCommand) {
  strcpy(user_.view, "logout");
  cal_html_State_Setup(slot_);
  int logout = 0;
  EXPECT_EQ(cal_html_State(slot_, &logout), 1);
  EXPECT_EQ(logout, 1);
  EXPECT_EQ(Written(), "<html><script>parent.close_all();</script></html>");
}

// Result 5 still makes the state machine return 1, but the output must stay empty.
TEST_F(FormCommand, ResultFiveWritesNothing) {
  AddTestRows();
  Args({{"myaction", "store"}});
  g_result_of_row = 5;
  holder_->state = 2;
  EXPECT_EQ(cal_html_State(slot_, nullptr), 1);
  EXPECT_EQ(Written(), "");
}

// Result 1 asks for a page, chosen by the state word. Store leaves that word at 2, the form
// command state, so going on would run the same form again; the single "store" entry shows it ran
// once.
TEST_F(FormCommand, AHandlerThatLeavesTheStateWordUnchangedGetsAnErrorPageNotALoop) {
  AddTestRows();
  Args({{"myaction", "store"}});
  g_result_of_row = 1;
  holder_->state = 2;
  EXPECT_EQ(cal_html_State(slot_, nullptr), 1);
  EXPECT_EQ(g_ran, std::vector<std::string>{"store"});
  EXPECT_NE(Written().find("The form could not be processed."), std::string::npos);
}

TEST(FormAlarms, KindZeroAlarmsLeaveTheListEvenTwoInARow) {
  array_t* alarms = array_new();
  // When the first 0 at index 1 is removed, the second one moves into index 1. A loop that then
  // went on to index 2 would skip it, and three alarms would remain where two are expected.
  const int kinds[] = {3, 0, 0, 3, 0};
  for (int k : kinds) {
    CALDB_VALARM* a = caldb_NewAlarm();
    a->kind = k;
    array_append(alarms, a);
  }
  CALDB_VALARM* fresh = get_new_alarm_and_clean_alarmlist(&alarms, 0);
  ASSERT_NE(fresh, nullptr);
  ASSERT_EQ(array_count(alarms), 2u);
  for (unsigned i = 0; i < array_count(alarms); ++i)
    EXPECT_EQ(static_cast<CALDB_VALARM*>(array_elementat(alarms, i))->kind, 3);
  // The new alarm is not in the list, whose count is still 2, so it is freed separately.
  caldb_FreeAlarm(&fresh);
  for (unsigned i = 0; i < array_count(alarms); ++i) {
    auto* a = static_cast<CALDB_VALARM*>(array_elementat(alarms, i));
    caldb_FreeAlarm(&a);
  }
  array_delete(alarms);

  // A null list is replaced by an empty one that the caller must delete, whereas a null address
  // for the list gives no alarm at all.
  array_t* none = nullptr;
  fresh = get_new_alarm_and_clean_alarmlist(&none, 0);
  EXPECT_NE(none, nullptr);
  EXPECT_EQ(array_count(none), 0u);
  caldb_FreeAlarm(&fresh);
  array_delete(none);
  EXPECT_EQ(get_new_alarm_and_clean_alarmlist(nullptr, 0), nullptr);
}

// Runs on the table from form_in_init. The body has no file, so an import that runs must fail with
// 4, and that number in the script is the sign that it ran. With doNotProcess set to "1" the form
// still ends with result 2, but without the error.
TEST_F(FormCommand, TheFirstRowRunsTheImportUnlessTheFormSaysNotTo) {
  // The import's result reaches the recurrence dialog's reload address as "&error=".
  struct Row {
    const char* name;
    const char* do_not_process;
    bool error;
  } const rows[] = {{"imported", "0", true}, {"not processed", "1", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"formName\"\r\n\r\n"
                       "importForm\r\n"
                       "--XyZ\r\nContent-Disposition: form-data; name=\"myaction\"\r\n\r\n"
                       "update_recurrence\r\n"
                       "--XyZ\r\nContent-Disposition: form-data; name=\"doNotProcess\"\r\n\r\n" +
                       std::string(row.do_not_process) + "\r\n--XyZ--\r\n";
    char content_type[] = "multipart/form-data; boundary=XyZ";
    user_.contentType = content_type;
    user_.postArg1 = 1;
    user_.postArg2 = body.data();
    user_.postArg3 = static_cast<int>(body.size());
    EXPECT_EQ(html_handle_form_command(slot_), 2);
    // No file part: the import answers "no file data".
    std::string script = holder_->context->pendingScript;
    EXPECT_EQ(script.find("&error=4") != std::string::npos, row.error) << script;
  }
}

// The form names no calendar, so the export flag stays 0 and the state machine writes a page whose
// address carries error 2.
TEST_F(FormCommand, ARefusedExportLeavesThePageToReportIt) {
  Args({{"formName", "exportForm"}, {"myaction", "update_recurrence"}, {"dr", "all"}});
  strcpy(user_.view, "formstuff");
  holder_->state = 2;
  int logout = 0;
  EXPECT_EQ(cal_html_State(slot_, &logout), 1);
  // No calendar was chosen: the export is refused and the page reports it.
  EXPECT_EQ(user_.exportFlag, 0);
  EXPECT_NE(Written().find("&error=2"), std::string::npos) << Written();
}
