// The import of an uploaded file and the refusals of the export, the export list, the
// task list and the reply dialog, over a real store (which renders no export: it has
// no translator).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ac_fetch.h"
#include "ac_store.h"
#include "formhandlers.h"
#include "pageview.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "store_test_util.h"
#include "strarray.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(false));

// Holds borrowed pointers. The strings must live until Args has copied the values.
struct Arg {
  const char* name;
  const char* value;
};

// The first event lies on 1 March 2027 and the second on 20 April, so a date range can take one
// and leave the other. Lines end in CRLF, as iCalendar requires.
const char kTwoEvents[] =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
    "BEGIN:VEVENT\r\nUID:imported-1\r\nDTSTART:20270301T090000Z\r\nDTEND:20270301T100000Z\r\n"
    "SUMMARY:Imported one\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:imported-2\r\nDTSTART:20270420T090000Z\r\nDTEND:20270420T100000Z\r\n"
    "SUMMARY:Imported two\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// A multipart body whose file part holds data.
std::string Body(const std::string& data) {
  // The boundary is "----b"; each delimiter line puts two more dashes in front, and the last one
  // also has two behind. The empty line ends the part's headers, and the CRLF before the closing
  // delimiter belongs to the delimiter, not to the data.
  return "------b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.ics\"\r\n"
         "Content-Type: text/calendar\r\n\r\n" +
         data + "\r\n------b--\r\n";
}

// bob's request in a slot, his session's access store and an attachment directory.
class FormFiles : public AliceAndBob {
 protected:
  static void SetUpTestSuite() {
    AliceAndBob::SetUpTestSuite();
    // Registers the functions that handle a slot's page data and state, before the first SetUp
    // takes a slot.
    cal_html_context_init(calHTML_CBDataHolder, calHTML_CBDataHolder_Copy, cal_html_State_Setup,
                          cal_html_State);
  }

  // Builds by hand what a running request would have: a slot, the user bob with his session's
  // store, and an empty page. The holder, user and session are linked by plain pointers, so the
  // fixture's members must outlive the use of the slot.
  void SetUp() override {
    slot_ = GetFreeCBContext();
    holder_ = cal_html_GetContext(slot_);
    strcpy(user_.login, "bob");
    strcpy(user_.defaultCalid, "bob");
    user_.sessionId = id_;
    user_.acstore = session_.get();
    user_.args = caldict_create();
    holder_->user = &user_;
    holder_->context = calHTML_CBDataHolder();
    // Starts at 2 so that a handler setting the state to 1 can be noticed.
    holder_->state = 2;
  }

  // The argument values came from strdup, hence free as their destructor. The holder's pointers
  // are cleared before the slot is released, so that it keeps none to user_, which dies with the
  // fixture.
  void TearDown() override {
    caldict_delete_all(user_.args, free);
    freeContextInfo(holder_->context);
    holder_->context = nullptr;
    holder_->user = nullptr;
    ReleaseCBContext(slot_);
  }

  // Replaces the previous arguments, so a dictionary returned earlier is invalid after the next
  // call. It also resets context_: event and isTask have to be set after calling this, or they are
  // lost.
  _CALDICT* Args(const std::vector<Arg>& args) {
    caldict_delete_all(user_.args, free);
    user_.args = caldict_create();
    for (const Arg& a : args) caldict_add_string(user_.args, a.name, strdup(a.value), 1);
    caldict_sort(user_.args);
    context_ = form_command_context{};
    context_.arguments = user_.args;
    return user_.args;
  }

  // Hands the upload over twice, as the raw multipart body and as the bare file data. Both are
  // local copies because import_file takes writable buffers.
  int Import(const std::vector<Arg>& args, const std::string& data) {
    std::string body = Body(data);
    std::string file = data;
    return import_file(body.data(), static_cast<int>(body.size()), Args(args), session_.get(), 0,
                       "multipart/form-data; boundary=----b", file.data(), nullptr,
                       uploads_.path().c_str());
  }

  // The export's result; the reply's text in *text.
  int Export(const std::vector<Arg>& args, std::string* text) {
    // Collects the reply in memory, where a refused export can be seen to have written nothing.
    protstream* reply = prot_memory();
    int no_output = 0;
    const char* content_type = nullptr;
    int result = export_file(Args(args), session_.get(), 0, reply, &no_output, &content_type);
    size_t length = 0;
    // The bytes are copied into *text before the stream holding them is freed.
    const char* bytes = prot_memory_bytes(reply, &length);
    *text = bytes != nullptr ? std::string(bytes, length) : "";
    prot_free(reply);
    // Ties the output flag to the result: it is 1 exactly when the export reports
    // EXPORT_FILE_DONE. A content type is not set in either case.
    EXPECT_EQ(no_output, result == EXPORT_FILE_DONE ? 1 : 0);
    EXPECT_EQ(content_type, nullptr);
    return result;
  }

  // What is left below the attachment directory.
  std::vector<std::string> Left() {
    // Cuts off the root's own path, so entries read like "/attachments" wherever the temporary
    // directory lies.
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(uploads_.path()))
      out.push_back(e.path().string().substr(uploads_.path().size()));
    return out;
  }

  Session session_ = NewSession("bob");
  ovktest::TempDir uploads_{"uploads"};
  int slot_ = -1;
  CBContextHolder* holder_ = nullptr;
  CBUserStat user_{};
  form_command_context context_{};
  // An array and not a literal, because sessionId needs writable memory. The "id" argument of the
  // imports repeats this value.
  char id_[4] = "S1";
};

// What a finished import may leave behind: the attachment directory itself, with nothing in it.
const std::vector<std::string> kOnlyAttachments = {"/attachments"};

}  // namespace

TEST_F(FormFiles, AnUploadedFileIsImportedIntoTheNamedCalendar) {
  // Months count from 1, so 4 to 4 with days 1 to 30 is April 2027. The event of 20 April falls
  // inside and is stored; the one of 1 March is passed over without making the import fail.
  EXPECT_EQ(Import({{"id", "S1"},
                    {"calendar", "bob"},
                    {"format", "text/calendar"},
                    {"ms_year", "2027"},
                    {"mStart", "4"},
                    {"ms_day", "1"},
                    {"me_year", "2027"},
                    {"mEnd", "4"},
                    {"me_day", "30"}},
                   kTwoEvents),
            IMPORT_FILE_IMPORTED);
  EXPECT_EQ(Left(), kOnlyAttachments) << "the upload and its directory are gone";
  // The instances belong to the caller and are given back with Free.
  std::vector<CALDB_VEVENT*> two = Instances("bob", "imported-2");
  EXPECT_EQ(two.size(), 1u);
  Free(two);
  std::vector<CALDB_VEVENT*> one = Instances("bob", "imported-1");
  EXPECT_TRUE(one.empty()) << "outside the range";
  Free(one);
}

TEST_F(FormFiles, TheUploadsDirectoryOfTheSessionIsRemovedAfterTheImport) {
  // With "dr" set to "all" no date fields are needed.
  EXPECT_EQ(Import({{"id", "S1"}, {"calendar", "bob"}, {"format", "text/calendar"}, {"dr", "all"}},
                   kTwoEvents),
            IMPORT_FILE_IMPORTED);
  // The upload's directory is named after the session id, here S1. It has to be gone although the
  // import succeeded.
  EXPECT_FALSE(std::filesystem::exists(uploads_.file("attachments/S1")));
}

TEST_F(FormFiles, AnImportChecksItsInputsAndReportsAFailedImport) {
  // The fields common to most rows. It names no range and no "dr", so a row has to add one of them
  // to get past the range check.
  const std::vector<Arg> ok = {{"id", "S1"}, {"calendar", "bob"}, {"format", "text/calendar"}};
  // Works on a copy, so what one row adds does not show up in the next.
  auto with = [&ok](std::vector<Arg> more) {
    std::vector<Arg> args = ok;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Lacks me_day on purpose: an incomplete end date is refused, not filled in.
  const std::vector<Arg> range = {
      {"ms_year", "2027"}, {"mStart", "3"}, {"ms_day", "1"}, {"me_year", "2027"}, {"mEnd", "3"}};
  // The session id becomes a directory name, so one that leads upwards must fail before anything
  // is created. For 30 February, a conversion that normalises dates would arrive at 2 March, which
  // is before 9 March and would pass as a range; the import has to refuse the day itself.
  struct Row {
    const char* name;
    std::vector<Arg> args;
    std::string data;
    int result;
  } const rows[] = {
      {"a session id leading up",
       {{"id", "../escape"}, {"dr", "all"}},
       kTwoEvents,
       IMPORT_FILE_FAILED},
      {"a session id naming its parent",
       {{"id", ".."}, {"dr", "all"}},
       kTwoEvents,
       IMPORT_FILE_FAILED},
      {"no session id", {{"dr", "all"}}, kTwoEvents, IMPORT_FILE_FAILED},
      {"a missing end day", with(range), kTwoEvents, IMPORT_FILE_BAD_RANGE},
      {"a year of two digits",
       with({{"ms_year", "27"},
             {"mStart", "3"},
             {"ms_day", "1"},
             {"me_year", "2027"},
             {"mEnd", "3"},
             {"me_day", "9"}}),
       kTwoEvents, IMPORT_FILE_BAD_RANGE},
      {"a month of three digits",
       with({{"ms_year", "2027"},
             {"mStart", "123"},
             {"ms_day", "1"},
             {"me_year", "2027"},
             {"mEnd", "3"},
             {"me_day", "9"}}),
       kTwoEvents, IMPORT_FILE_BAD_RANGE},
      {"30 February",
       with({{"ms_year", "2027"},
             {"mStart", "2"},
             {"ms_day", "30"},
             {"me_year", "2027"},
             {"mEnd", "3"},
             {"me_day", "9"}}),
       kTwoEvents, IMPORT_FILE_BAD_RANGE},
      {"a file that is no calendar", with({{"dr", "all"}}), "just some text\r\n",
       IMPORT_FILE_REFUSED},
      {"a calendar that does not exist",
       {{"id", "S1"}, {"calendar", "nosuch"}, {"dr", "all"}},
       kTwoEvents,
       IMPORT_FILE_FAILED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Import(row.args, row.data), row.result);
    // Taken from the attachment directory, "../escape" would end up here, directly below the
    // temporary root.
    EXPECT_FALSE(std::filesystem::exists(uploads_.file("escape")));
    std::vector<std::string> left = Left();
    // A refusal may come before or after the attachment directory is made, so both an empty root
    // and the bare directory are accepted. The message is evaluated on failure alone, when the
    // list is not empty and back() is valid.
    EXPECT_TRUE(left.empty() || left == kOnlyAttachments) << left.back();
  }
  // What a browser sends when the form is submitted with no file chosen: a file part with an empty
  // name and no content.
  std::string empty_body =
      "------b\r\nContent-Disposition: form-data; name=\"file\"; "
      "filename=\"\"\r\nContent-Type: text/calendar\r\n\r\n------b--\r\n";
  // An empty string and a null pointer mean different things as file data. Empty yields
  // IMPORT_FILE_NONE, null yields IMPORT_FILE_NO_DATA.
  char no_file[] = "";
  EXPECT_EQ(import_file(empty_body.data(), static_cast<int>(empty_body.size()), Args(ok),
                        session_.get(), 0, nullptr, no_file, nullptr, uploads_.path().c_str()),
            IMPORT_FILE_NONE);
  EXPECT_EQ(import_file(empty_body.data(), 1, Args(ok), session_.get(), 0, nullptr, nullptr,
                        nullptr, uploads_.path().c_str()),
            IMPORT_FILE_NO_DATA);
  // The file is empty here as well, yet the answer is about the store: a null session takes
  // precedence over a file that was not chosen.
  EXPECT_EQ(import_file(empty_body.data(), 1, Args(ok), nullptr, 0, nullptr, no_file, nullptr,
                        uploads_.path().c_str()),
            IMPORT_FILE_NO_STORE);
}

TEST_F(FormFiles, AnExportChecksItsCalendarListAndItsResult) {
  std::string text;
  std::string many;
  std::vector<std::string> names;
  // Makes names until the joined list passes 1100 characters. Ten entries of 18 characters and 49
  // of 19 give 1111, so 59 calendars are made, well over the limit of 1023.
  for (int i = 0; many.size() <= 1100; ++i) {
    names.push_back("e_ExportCalid_" + std::to_string(i));
    many += "calendar-number-" + std::to_string(i) + ";";
  }
  // Filled completely before long_list takes pointers into it. Adding to names or values
  // afterwards could move the strings and leave those pointers dangling.
  std::vector<std::string> values;
  for (size_t i = 0; i < names.size(); ++i)
    values.push_back("calendar-number-" + std::to_string(i));
  std::vector<Arg> long_list = {{"dr", "all"}};
  for (size_t i = 0; i < names.size(); ++i)
    long_list.push_back({names[i].c_str(), values[i].c_str()});

  // The calendar fields carry a number at the end of their name. The last row names an existing
  // calendar and still fails, because the store has no translator to render it.
  struct Row {
    const char* name;
    std::vector<Arg> args;
    int result;
  } const rows[] = {
      {"no calendar", {{"dr", "all"}}, EXPORT_FILE_NO_CALENDAR},
      {"a calendar list longer than 1023 characters", long_list, EXPORT_FILE_NO_CALENDAR},
      {"an incomplete range",
       {{"e_ExportCalid_0", "bob"}, {"ms_year", "2027"}},
       EXPORT_FILE_BAD_RANGE},
      {"a calendar that does not exist",
       {{"e_ExportCalid_0", "nosuch"}, {"dr", "all"}},
       EXPORT_FILE_FAILED},
      {"a type no translator renders",
       {{"e_ExportCalid_0", "bob"}, {"dr", "all"}},
       EXPORT_FILE_FAILED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Export(row.args, &text), row.result);
    EXPECT_EQ(text, "") << "a refused export writes nothing";
  }
}

TEST_F(FormFiles, TheExportListAddsOnceAndRemovesTheLastOccurrence) {
  // Reads the list anew at each call, so it shows the state after the latest handler.
  auto list = [this] {
    std::vector<std::string> out;
    for (unsigned i = 0; i < array_count(holder_->context->exportList); ++i)
      out.push_back(strarray_elementat(holder_->context->exportList, i));
    return out;
  };
  Args({{"myaction", "export_add_cal"}, {"export_other", "alice"}, {"i_tab", "3"}});
  EXPECT_EQ(Export_Add_FormHandling_Function(slot_, &context_), 1);
  // Repeats the same request: alice is already listed, so the result is again 1 but the list does
  // not grow.
  EXPECT_EQ(Export_Add_FormHandling_Function(slot_, &context_), 1);
  EXPECT_EQ(list(), std::vector<std::string>{"alice"});
  EXPECT_STREQ(holder_->context->view, "options:main");
  EXPECT_EQ(holder_->context->tab, 3);
  EXPECT_EQ(holder_->state, 1);

  // Appended directly, since the add handler would refuse the second alice. The list is now alice,
  // bob, alice.
  strarray_append(holder_->context->exportList, "bob");
  strarray_append(holder_->context->exportList, "alice");
  Args({{"export_includes", "alice"}});
  EXPECT_EQ(Export_Remove_FormHandling_Function(slot_, &context_), 1);
  // The order proves which alice went: removing the first would have left bob, alice.
  EXPECT_EQ(list(), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_EQ(context_.formResult, 1);

  // With no calendar named the handler still answers 1 and leaves the list as it was.
  Args({});
  EXPECT_EQ(Export_Add_FormHandling_Function(slot_, &context_), 1);
  EXPECT_EQ(list(), (std::vector<std::string>{"alice", "bob"}));
}

TEST_F(FormFiles, TheTaskListCompletesAndReopensTasks) {
  Ids cal({"bob"});
  for (const char* uid : {"task-new", "task-old"}) {
    Argv args({std::string("uid=") + uid, "summary=T", "dtstart=20270301T090000Z",
               "due=20270302T090000Z"});
    // Receives the results of one store call; a new one is used for each task.
    Stored s;
    ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), session_.get(), &s.uid, &s.rid,
                                    &s.modifier, &s.errors, 1, "WCAP", 1));
  }
  // The first row of the table marks a task list's form as a task's.
  auto submit = [this](const std::vector<Arg>& args) {
    // Must come before isTask is set, because it resets context_.
    Args(args);
    context_.isTask = 1;
    Task_List_FormHandling_Function(slot_, &context_);
  };
  // Gives completion time, percentage and status as one string, or "none" unless exactly one task
  // with that uid is in the store.
  auto task = [this](const char* uid) {
    Fetched f;
    ac_fetchcomponents_by_id(uid, nullptr, 4, 0xfff7ffff, "UTC", "bob", session_.get(), 2, 1,
                             &f.container, &f.errors, 0);
    if (f.container == nullptr || array_count(f.container->todos) != 1) return std::string("none");
    auto* t = static_cast<CALDB_VTODO*>(array_elementat(f.container->todos, 0));
    return std::to_string(t->completed) + " " + std::to_string(t->percent) + " " +
           std::to_string(t->comp.flags.status);
  };
  // The page's clock is fixed, so the completion time the handler stores can be compared exactly.
  holder_->context->now = 1800000000;
  // The statedone field says how the row was shown, by its ending "on" or "off", and informdone is
  // sent if the box is checked now. A task is stored when the two differ: task-new was shown
  // undone and is checked, so it is completed; task-old was undone and stays unchecked.
  submit({{"TYPE", "task_list"},
          {"statedone_task-new_0_bob_off", "1"},
          {"informdone_task-new_0_bob", "on"},
          {"statedone_task-old_0_bob_off", "1"}});
  EXPECT_EQ(task("task-new"), "1800000000 100 4");
  // The percentage of -1 shows the task was never written. A reopened task has 0 there, as
  // task-new does further down.
  EXPECT_EQ(task("task-old"), "0 -1 3") << "unchecked and shown undone: not stored";

  // An hour later, so a second store would show up as a completion time of 1800003600.
  holder_->context->now = 1800003600;
  submit({{"TYPE", "task_list"},
          {"statedone_task-new_0_bob_on", "1"},
          {"informdone_task-new_0_bob", "on"}});
  EXPECT_EQ(task("task-new"), "1800000000 100 4") << "still checked: not stored again";

  // Shown done and no longer checked, so the task is reopened: the completion time and percentage
  // go back to 0 and the status to 3.
  submit({{"TYPE", "task_list"}, {"statedone_task-new_0_bob_on", "1"}});
  EXPECT_EQ(task("task-new"), "0 0 3");

  submit({{"TYPE", "task_list"}, {"informdelete_task-old_0_bob", "on"}});
  EXPECT_EQ(task("task-old"), "none");
  EXPECT_EQ(context_.formResult, 0);
}

TEST_F(FormFiles, TheReplyDialogSetsTheUsersParticipation) {
  // Options 1 and 4 both lead to tentative, but option 1 leaves an attendee alone who has not
  // answered yet. An unknown option changes nothing.
  struct Row {
    const char* name;
    const char* option;
    int before;
    int after;
  } const rows[] = {
      {"tentative after accepting", "1", CALDB_PARTSTAT_ACCEPTED, CALDB_PARTSTAT_TENTATIVE},
      {"option 1 leaves needs-action", "1", CALDB_PARTSTAT_NEEDSACTION, CALDB_PARTSTAT_NEEDSACTION},
      {"accept", "2", CALDB_PARTSTAT_NEEDSACTION, CALDB_PARTSTAT_ACCEPTED},
      {"decline", "3", CALDB_PARTSTAT_ACCEPTED, CALDB_PARTSTAT_DECLINED},
      {"tentative", "4", CALDB_PARTSTAT_NEEDSACTION, CALDB_PARTSTAT_TENTATIVE},
      {"another option", "9", CALDB_PARTSTAT_DECLINED, CALDB_PARTSTAT_DECLINED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_VEVENT* event = caldb_NewEvent();
    event->comp.attendees = array_new();
    // Alice comes first and starts with the same participation as bob, so a handler that took the
    // first entry, or all of them, would be caught.
    for (const char* who : {"alice", "bob"}) {
      CALDB_ATTENDEE* a = caldb_NewAttendee();
      a->caladdress = strdup((std::string("mailto:") + who + "@orvalen.test").c_str());
      a->calid = strdup(who);
      a->partstat = row.before;
      array_append(event->comp.attendees, a);
    }
    Args({{"reply_option", row.option}});
    // Set after Args, which clears the context.
    context_.event = event;
    EXPECT_EQ(Reply_Event_FormHandling_Function(slot_, &context_), 0);
    auto* alice = static_cast<CALDB_ATTENDEE*>(array_elementat(event->comp.attendees, 0));
    auto* bob = static_cast<CALDB_ATTENDEE*>(array_elementat(event->comp.attendees, 1));
    EXPECT_EQ(alice->partstat, row.before);
    EXPECT_EQ(bob->partstat, row.after);
    caldb_FreeEvent(&event);
  }
}

// A list of attendees with an empty entry: the entry is passed over, the user's is set.
TEST_F(FormFiles, TheReplyDialogPassesOverAnEmptyAttendeeEntry) {
  CALDB_VEVENT* event = caldb_NewEvent();
  event->comp.attendees = array_new();
  array_append(event->comp.attendees, nullptr);
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup("mailto:bob@orvalen.test");
  a->calid = strdup("bob");
  a->partstat = CALDB_PARTSTAT_NEEDSACTION;
  array_append(event->comp.attendees, a);
  Args({{"reply_option", "3"}});
  context_.event = event;
  EXPECT_EQ(Reply_Event_FormHandling_Function(slot_, &context_), 0);
  EXPECT_EQ(a->partstat, CALDB_PARTSTAT_DECLINED);
  // The empty entry is taken out again before the event is freed, so that the list then holds just
  // the real attendee.
  array_removeat(event->comp.attendees, 0);
  caldb_FreeEvent(&event);
}

TEST_F(FormFiles, TheErrorsListDeletesTheListedInstancesOrTheWholeComponent) {
  Ids cal({"bob"});
  for (const char* uid : {"failed-series", "failed-single"}) {
    std::vector<std::string> fields = {std::string("uid=") + uid, "dtstart=20270104T090000Z",
                                       "dtend=20270104T100000Z"};
    // Four daily instances, at 09:00 UTC on 4, 5, 6 and 7 January. The other event has no rule and
    // is a single one.
    if (strcmp(uid, "failed-series") == 0) fields.push_back("rrules=FREQ=DAILY;COUNT=4");
    Argv args(fields);
    Stored s;
    ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), session_.get(), &s.uid, &s.rid,
                                    &s.modifier, &s.errors, 0, "WCAP", 1));
  }
  // Copies the start times out before the instances are freed.
  auto starts = [](const char* uid) {
    std::vector<int32_t> out;
    std::vector<CALDB_VEVENT*> v = Instances("bob", uid);
    for (CALDB_VEVENT* e : v) out.push_back(e->comp.start);
    Free(v);
    return out;
  };
  constexpr int32_t kJan4 = 1799053200;  // 4 January 2027, 09:00 UTC
  ASSERT_EQ(starts("failed-series").size(), 4u);
  // The name holds uid, recurrence id and calendar, separated by underscores; the uids use hyphens
  // and so stay whole. A list of times deletes those instances, "on" deletes the whole component.
  // The last field has too few parts and is skipped without an error.
  Args({{"TYPE", "errors_list"},
        {"errordelete_failed-series_0_bob", "20270105T090000Z,20270107T090000Z"},
        {"errordelete_failed-single_0_bob", "on"},
        {"errordelete_too_few", "on"}});
  EXPECT_EQ(ErrorsList_FormHandling_Function(slot_, &context_), 0);
  // The instances of 5 and 7 January are gone, leaving the 4th and, two days of 86400 seconds
  // later, the 6th.
  EXPECT_EQ(starts("failed-series"), (std::vector<int32_t>{kJan4, kJan4 + 2 * 86400}));
  EXPECT_TRUE(starts("failed-single").empty());
  EXPECT_EQ(context_.errors, nullptr);
}

TEST_F(FormFiles, TaskTimesForAlarmsAndStarts) {
  CALDB_VTODO* task = caldb_NewToDo();
  task->due = 1799064000;  // 4 January 2027, 12:00 UTC
  // The offset is in seconds before the due time: 1799064000 - 900 is 11:45 UTC.
  EXPECT_EQ(setTaskAlarmTrigger(task, 900, "America/New_York"), 1799064000 - 900);
  // With this flag the due time counts as a whole day, so the alarm is measured from the day's
  // beginning in the given time zone and no longer from 12:00 UTC. The result is 04:45 UTC, which
  // is 23:45 of the previous day in New York.
  task->comp.flags2 |= CALDB_FLAGS2_ENDDATE;
  // The day begins at 05:00 UTC in New York.
  EXPECT_EQ(setTaskAlarmTrigger(task, 900, "America/New_York"), 1799038800 - 900);

  // With from_due set the start becomes the due time. Without it the start moves only if it lies
  // after the due time, as 1799100000 does against 1799064000.
  struct Row {
    const char* name;
    int32_t start, due;
    int from_due;
    int32_t want;
  } const rows[] = {
      {"from the due time", 1799000000, 1799064000, 1, 1799064000},
      {"a due time before the start moves it", 1799100000, 1799064000, 0, 1799064000},
      {"a due time after the start leaves it", 1799000000, 1799064000, 0, 1799000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    task->comp.start = row.start;
    task->due = row.due;
    SetDTStartOfComponentIfTodo(&task->comp, row.from_due);
    EXPECT_EQ(task->comp.start, row.want);
  }
  task->comp.start = 0;
  task->due = 0;
  // With neither time given the start becomes the current time. The clock is read before the call
  // and compared with GE, because a second may pass in between.
  time_t before = time(nullptr);
  SetDTStartOfComponentIfTodo(&task->comp, 0);
  EXPECT_GE(task->comp.start, before);
  caldb_FreeToDo(&task);

  // The function receives the part that events and tasks share, so it has to tell them apart
  // before using a due time. Even with from_due set the event's start stays 0.
  CALDB_VEVENT* event = caldb_NewEvent();
  SetDTStartOfComponentIfTodo(&event->comp, 1);
  EXPECT_EQ(event->comp.start, 0) << "an event is left alone";
  caldb_FreeEvent(&event);
}
