// Import of iCalendar and XML files into a calendar over the real store, the server
// time, rule comparison, critical changes, removed attendees, SENT-BY and the
// publish/request right.
#include <db.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "ac_import.h"
#include "ac_reply.h"
#include "caldb.h"
#include "disk_syncs.h"
#include "ovk_testsupport.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "store_test_util.h"
#include "strarray.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

// The access string of the calendars these tests import into. The one calendar meant to refuse
// alice is made with a different string.
constexpr const char* kOpenAcl = "@^a^rwdsf^g";

// Returns the stored component without a recurrence id, or null on any read error. The type must
// match the stored one, so a task is not found when asked for as an event. The caller frees the
// result.
CALDB_COMPONENT* Read(const char* calid, const char* uid, int type) {
  CALDB_CALPROPS* cal = nullptr;
  EXPECT_EQ(0, caldb_ReadCalProps(nullptr, calid, &cal));
  CALDB_COMPONENT* c = nullptr;
  if (caldb_ReadComponent(nullptr, cal, type, uid, 0, 0, &c) != 0) c = nullptr;
  caldb_FreeCalProps(&cal);
  return c;
}

class Import : public ::testing::Test {
 protected:
  // The calendars are made once and shared, so each test uses uids of its own to keep clear of
  // components stored by the others.
  static void SetUpTestSuite() {
    ac_init();
    MakeCalendar("alice", "alice", kOpenAcl);
    MakeCalendar("imp-closed", "bob", "@@o^a^rwd^g");
  }
  static void TearDownTestSuite() { ac_uninit(); }
  // Puts the file into the environment's work directory. A second call with the same name reuses
  // the path, so a file has to be imported before the next one is written.
  std::string Write(const char* name, const std::string& text) {
    std::string path = Env::current()->work().file(name);
    ovktest::WriteFile(path, text);
    return path;
  }
};

TEST_F(Import, ICalendarAndXmlFiles) {
  Session alice = NewSession("alice");
  std::string ics = Write("in.ics",
                          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nMETHOD:PUBLISH\r\n"
                          "BEGIN:VEVENT\r\nUID:imp-ics-1\r\nSUMMARY:From ics\r\n"
                          "DTSTART:20240501T090000Z\r\nDTEND:20240501T100000Z\r\nEND:VEVENT\r\n"
                          "END:VCALENDAR\r\n");
  // The name is in capitals and no content type is passed below, so the import has to recognize
  // the ending whatever its case.
  std::string xml = Write("IN.XML",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<iCalendar>\n"
                          "<iCal version=\"2.0\" prodid=\"-//x//EN\" method=\"PUBLISH\">\n"
                          "<EVENT>\n<UID>imp-xml-1</UID>\n<SUMMARY>From xml</SUMMARY>\n"
                          "<DTSTART>20240502T090000Z</DTSTART>\n<DTEND>20240502T100000Z</DTEND>\n"
                          "</EVENT>\n<TODO>\n<UID>imp-xml-2</UID>\n<DUE>20240503T100000Z</DUE>\n"
                          "</TODO>\n</iCal>\n</iCalendar>\n");
  EXPECT_EQ(0, ac_import("alice", nullptr, nullptr, ics.c_str(), nullptr, alice.get(), nullptr,
                         "WCAP"));
  EXPECT_EQ(0, ac_import(nullptr, nullptr, nullptr, xml.c_str(), nullptr, alice.get(), nullptr,
                         "WCAP"))
      << "a file named .XML is read as XML, into the login's calendar";
  // All tuples in a braced list must have one type, hence the cast of the null summary to const
  // char*. The task has no SUMMARY, and its row skips that check.
  for (auto [uid, type, summary] :
       {std::tuple{"imp-ics-1", CALDB_COMP_EVENT, "From ics"},
        std::tuple{"imp-xml-1", CALDB_COMP_EVENT, "From xml"},
        std::tuple{"imp-xml-2", CALDB_COMP_TODO, static_cast<const char*>(nullptr)}}) {
    SCOPED_TRACE(uid);
    CALDB_COMPONENT* c = Read("alice", uid, type);
    ASSERT_NE(c, nullptr);
    if (summary != nullptr) {
      EXPECT_STREQ(summary, c->summary);
    }
    // Neither file names an organizer, so the one found here was added by the import.
    ASSERT_NE(c->organizer, nullptr) << "imported components get the calendar as organizer";
    EXPECT_STREQ("alice", c->organizer->caladdress);
    EXPECT_STREQ("alice", c->organizer->userid);
    caldb_FreeComponent(&c);
  }
  // A content type other than iCalendar and XML reads nothing and succeeds.
  EXPECT_EQ(0, ac_import("alice", nullptr, nullptr, ics.c_str(), "text/plain", alice.get(),
                         nullptr, "WCAP"));
  // A calendar the user may not write, a missing file.
  EXPECT_EQ(28, ac_import("imp-closed", nullptr, nullptr, ics.c_str(), nullptr, alice.get(),
                          nullptr, "WCAP"));
  EXPECT_EQ(35, ac_import("alice", nullptr, nullptr, "/nonexistent/x.ics", nullptr, alice.get(),
                          nullptr, "WCAP"))
      << "a file that cannot be read fails the import";
  // The calendar is looked up before anything is stored, and an unknown id gives -2 from this
  // lower entry point.
  EXPECT_EQ(-2, ac_zrll_import("no-such-cal", nullptr, nullptr, ics.c_str(), nullptr, nullptr,
                               nullptr, nullptr, 1, alice.get(), nullptr, "WCAP", "alice"));
}

// A weekly series read from a file, then changed from its third date, as the event
// dialog and a client send it: "this and the later ones" (mod=2) leaves the first two
// dates as they were, "all of the series" (mod=4) changes every date; the series keeps
// its dates from the first on, also under a new rule for all of it.
TEST_F(Import, AnImportedSeriesChangedFromALaterDateKeepsItsDates) {
  Session alice = NewSession("alice");
  // The four Mondays of the series at 09:00 UTC, from 2 to 23 September 2024, 604800 seconds
  // apart. The third, 1726477200, is the recurrence id 20240916T090000Z used below.
  const std::vector<int32_t> dates = {1725267600, 1725872400, 1726477200, 1727082000};
  struct Row {
    const char* name;
    const char* uid;
    const char* mod;
    std::vector<std::string> change;
    std::vector<std::string> summaries;
    // Its length is also the number of dates expected: the row with COUNT=3 has three elements, so
    // the fourth date must be gone.
    std::vector<int32_t> moved;  // seconds each date moved
  } const rows[] = {
      {"a new title from then on", "imp-future-title", "2", {"summary=New"},
       {"Weekly", "Weekly", "New", "New"}, {0, 0, 0, 0}},
      {"an hour later from then on", "imp-future-later", "2",
       {"dtstart=20240916T100000Z", "dtend=20240916T110000Z"},
       {"Weekly", "Weekly", "Weekly", "Weekly"}, {0, 0, 3600, 3600}},
      {"a new title for all", "imp-all-title", "4", {"summary=All"},
       {"All", "All", "All", "All"}, {0, 0, 0, 0}},
      {"three dates for all", "imp-all-rule", "4", {"rrules=FREQ=WEEKLY;COUNT=3"},
       {"Weekly", "Weekly", "Weekly"}, {0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The file name is reused, but each row has its own uid and so changes a fresh series.
    std::string ics = Write("series.ics",
                            std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n"
                                        "BEGIN:VEVENT\r\nUID:") +
                                row.uid +
                                "\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:Weekly\r\n"
                                "DTSTART:20240902T090000Z\r\nDTEND:20240902T100000Z\r\n"
                                "RRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    ASSERT_EQ(0, ac_import("alice", nullptr, nullptr, ics.c_str(), nullptr, alice.get(), nullptr,
                           "WCAP"));
    // The change always names the third date, also for mod=4. There the change must reach back to
    // the first date and not start at the one named.
    std::vector<std::string> args = {"uid=" + std::string(row.uid), "rid=20240916T090000Z",
                                     "mod=" + std::string(row.mod), "tzid=UTC"};
    args.insert(args.end(), row.change.begin(), row.change.end());
    Argv argv(args);
    Ids cal({"alice"});
    Stored s;
    ASSERT_EQ(0, ac_storecomponents(argv.get(), cal.get(), alice.get(), &s.uid, &s.rid,
                                    &s.modifier, &s.errors, 0, "WCAP", 1));
    std::vector<CALDB_VEVENT*> inst = Instances("alice", row.uid);
    std::vector<std::string> summaries;
    std::vector<int32_t> rids, starts, want_starts;
    for (CALDB_VEVENT* e : inst) {
      // A missing summary is turned into empty text, since a string must not be built from a null
      // pointer.
      summaries.push_back(e->comp.summary != nullptr ? e->comp.summary : "");
      rids.push_back(e->comp.rid);
      starts.push_back(e->comp.start);
    }
    // The values were copied out above, so the instances can be freed before the comparisons.
    Free(inst);
    const std::vector<int32_t> want_rids(dates.begin(), dates.begin() + row.moved.size());
    // A moved date keeps its recurrence id and changes only its start. With 3600 for the third
    // date, 1726477200 becomes 1726480800 while the id stays at 1726477200.
    for (size_t i = 0; i < want_rids.size(); i++) want_starts.push_back(dates[i] + row.moved[i]);
    EXPECT_EQ(row.summaries, summaries);
    EXPECT_EQ(want_rids, rids) << "every date keeps its recurrence id";
    EXPECT_EQ(want_starts, starts);
  }
}

// Berkeley DB's disk syncs fail while this lives.
class FailingSyncs {
 public:
  // The replacement applies to the whole process, so an object of this class should live only
  // around the call under test. The destructor passes null, which gives Berkeley DB its own
  // function back.
  FailingSyncs() { db_env_set_func_fsync(Fail); }
  ~FailingSyncs() { db_env_set_func_fsync(nullptr); }
  FailingSyncs(const FailingSyncs&) = delete;
  FailingSyncs& operator=(const FailingSyncs&) = delete;

 private:
  // Behaves like a real fsync that failed: -1 with errno set, which is where Berkeley DB takes the
  // error from.
  static int Fail(int) {
    errno = EIO;
    return -1;
  }
};

// Makes n events whose uids are the prefix and a number from 0, all at the same hour. The import
// allows that overlap in these calendars.
std::string ManyEvents(const std::string& prefix, int n) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n";
  for (int i = 0; i < n; i++)
    text += "BEGIN:VEVENT\r\nUID:" + prefix + std::to_string(i) +
            "\r\nDTSTART:20240601T090000Z\r\nDTEND:20240601T100000Z\r\nSUMMARY:Many " +
            std::to_string(i) + "\r\nEND:VEVENT\r\n";
  return text + "END:VCALENDAR\r\n";
}

// The components of one import commit without waiting for the disk and are made
// durable by one log flush before the import answers, whatever their number.
TEST_F(Import, ManyEventsAreMadeDurableByOneFlushBeforeTheAnswer) {
  Session alice = NewSession("alice");
  struct Row {
    const char* name;
    int events;
  } rows[] = {{"one", 1}, {"two hundred", 200}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The row's name is part of the uids, so the second import adds new events and does not
    // rewrite the event of the first.
    const std::string prefix = std::string("durable-") + row.name + "-";
    std::string path = Write("many.ics", ManyEvents(prefix, row.events));
    // Created after the file is written and just before the import, so it counts the syncs of the
    // import.
    ovktest::DiskSyncCount count;
    EXPECT_EQ(0, ac_import("alice", nullptr, nullptr, path.c_str(), nullptr, alice.get(), nullptr,
                           "WCAP"));
    EXPECT_GE(count.syncs(), 1) << "the writes reach the disk before the answer";
    // The same bound holds for one event and for two hundred. A sync per component would need
    // about 200 and fail here.
    EXPECT_LE(count.syncs(), 2);
    // Samples every fiftieth event: 0, 50, 100 and 150 of the two hundred, and only 0 in the row
    // with one.
    for (int i = 0; i < row.events; i += 50) {
      CALDB_COMPONENT* c = Read("alice", (prefix + std::to_string(i)).c_str(), CALDB_COMP_EVENT);
      EXPECT_NE(c, nullptr) << i;
      caldb_FreeComponent(&c);
    }
  }
}

// A flush that fails is a failed import, not a success, also where the store commits
// without syncing, as the bulk tools set it.
TEST_F(Import, AFailedFlushFailsTheImportOfABulkTool) {
  Session alice = NewSession("alice");
  std::string path = Write("flush.ics", ManyEvents("flush-fails-", 20));
  // The store's record begins with its environment.
  DB_ENV* env = *static_cast<DB_ENV**>(caldb_GetCalDB());
  ASSERT_NE(env, nullptr);
  // With this flag a commit writes the log but does not sync it, so the commits themselves do not
  // meet the failing sync. The error has to come from the flush at the end of the import.
  ASSERT_EQ(0, env->set_flags(env, DB_TXN_WRITE_NOSYNC, 1));
  // Comes last, so that the set-up above still works with real syncs, and is undone when the test
  // ends.
  FailingSyncs failing;
  EXPECT_NE(0, ac_import("alice", nullptr, nullptr, path.c_str(), nullptr, alice.get(), nullptr,
                         "WCAP"));
}

// Each event has three attendees: bob, carol and one the directory does not know. Carol's address
// is in mixed case in even events and in lower case in odd ones, so a lookup cache that minds case
// would ask twice.
std::string WithAttendees(const std::string& prefix, int n) {
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n";
  for (int i = 0; i < n; i++)
    text += "BEGIN:VEVENT\r\nUID:" + prefix + std::to_string(i) +
            "\r\nDTSTART:20240701T090000Z\r\nDTEND:20240701T100000Z\r\nSUMMARY:Met " +
            std::to_string(i) +
            "\r\nORGANIZER:mailto:alice@orvalen.test\r\n"
            "ATTENDEE;CN=B:mailto:bob@orvalen.test\r\n"
            "ATTENDEE;PARTSTAT=ACCEPTED:mailto:" + (i % 2 == 0 ? "Carol@Orvalen.Test" : "carol@orvalen.test") +
            "\r\nATTENDEE:mailto:nobody@orvalen.test\r\nEND:VEVENT\r\n";
  return text + "END:VCALENDAR\r\n";
}

// The attendees of a stored component, one line each.
std::string Attendees(const char* uid) {
  CALDB_COMPONENT* c = Read("alice", uid, CALDB_COMP_EVENT);
  if (c == nullptr) return "(none)";
  // Null becomes "-", so a missing calendar id or name shows up in the comparison instead of
  // breaking it.
  auto text = [](const char* s) { return std::string(s != nullptr ? s : "-"); };
  std::string out = "organizer " + (c->organizer != nullptr ? text(c->organizer->caladdress) : "-") + "\n";
  for (unsigned int i = 0; i < array_count(c->attendees); i++) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    // One line holds calendar id, address and name, so comparing two components as text covers all
    // three as well as the order of the attendees.
    out += text(a->calid) + " " + text(a->caladdress) + " " + text(a->cn) + "\n";
  }
  caldb_FreeComponent(&c);
  return out;
}

// The directory is asked about an address once per import, however many components
// name it and however its letters are cased, also when it finds nobody; every
// component stores the attendees one component of its own would.
TEST_F(Import, RepeatedAttendeesAreLookedUpOncePerImport) {
  Session alice = NewSession("alice");
  ovktest::Slapd& slapd = Env::current()->slapd();
  struct Row {
    const char* prefix;
    int events;
    // Filled in by the loop and compared after it, once all three imports are done.
    long searches = 0;
  } rows[] = {{"att-one-", 1}, {"att-two-", 2}, {"att-many-", 60}};
  for (Row& row : rows) {
    std::string path = Write("attendees.ics", WithAttendees(row.prefix, row.events));
    long before = slapd.Searches();
    // A negative count is no usable starting point, so the test stops before it calculates a
    // difference.
    ASSERT_GE(before, 0);
    EXPECT_EQ(0, ac_import("alice", nullptr, nullptr, path.c_str(), nullptr, alice.get(), nullptr,
                           "WCAP"));
    // The server's counter runs on across imports, so only the difference belongs to this row.
    row.searches = slapd.Searches() - before;
  }
  EXPECT_EQ(rows[0].searches, rows[2].searches)
      << "sixty events search " << rows[2].searches << " times, one " << rows[0].searches;
  // Event 0 serves as the model for even numbers and event 1 of the second import for odd ones,
  // because the two kinds spell carol's address differently.
  const std::string one = Attendees("att-one-0");
  EXPECT_NE(one.find("bob"), std::string::npos) << one;
  EXPECT_NE(one.find("nobody@orvalen.test"), std::string::npos) << one;
  const std::string two = Attendees("att-two-1");
  for (int i : {0, 1, 30, 59})
    EXPECT_EQ(i % 2 == 0 ? one : two, Attendees(("att-many-" + std::to_string(i)).c_str())) << i;
  // Nothing is kept from one import to the next.
  EXPECT_GT(rows[0].searches, 0);
  // The second import names the same people again. If answers were kept between imports, it would
  // search less than the first.
  EXPECT_EQ(rows[0].searches, rows[1].searches);
}

// The same components read in batches (a calendar the import cuts) and whole (text it
// finds no calendar line in: a head with a trailing blank, which the parser takes): the
// import stores the same, and the check before a restore answers as the import reads.
// A batch was parsed from a copy that ended at its first NUL byte, and the components
// after it in that batch were dropped without a word; a METHOD after components went
// into the head of the batch that held them.
TEST_F(Import, CalendarReadInBatchesIsTheCalendarReadWhole) {
  MakeCalendar("rd-batches", "alice", kOpenAcl);
  MakeCalendar("rd-whole", "alice", kOpenAcl);
  Session alice = NewSession("alice");
  // The extra lines go inside the event, just before its END line.
  auto event = [](const std::string& uid, const std::string& summary,
                  const std::string& extra = "") {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary +
           "\r\nDTSTART:20240501T090000Z\r\nDTEND:20240501T100000Z\r\n" + extra +
           "END:VEVENT\r\n";
  };
  // The length is given because a plain literal would end at the NUL byte, leaving "x" and no
  // test.
  const std::string nul("x\0y", 3);
  const std::string accepted =
      "ORGANIZER:mailto:bob@orvalen.test\r\n"
      "ATTENDEE;PARTSTAT=ACCEPTED:mailto:alice@orvalen.test\r\n";
  struct Row {
    const char* name;
    std::string body;  // between the head and END:VCALENDAR
    std::vector<const char*> uids;
    // Text such as "a 1, b 2, " means that the first is stored with method 1, publish, and the
    // second with method 2, request.
    std::string stored;  // each uid's summary and method, or "-" when not stored
  };
  // In the NUL rows the summary "x\0y" is stored as "x", and the other event must still be there.
  // In the METHOD rows the line affects only what follows it; the component after a REPLY line is
  // stored with method 2 too.
  const Row rows[] = {
      {"a NUL byte in the first component", event("rd-n1", nul) + event("rd-n2", "b"),
       {"rd-n1", "rd-n2"}, "x 1, b 1, "},
      {"a NUL byte in the last component", event("rd-n3", "a") + event("rd-n4", nul),
       {"rd-n3", "rd-n4"}, "a 1, x 1, "},
      {"a METHOD after a component",
       event("rd-m1", "a") + "METHOD:REQUEST\r\n" + event("rd-m2", "b"), {"rd-m1", "rd-m2"},
       "a 1, b 2, "},
      {"a reply's METHOD after a component",
       event("rd-r1", "a") + "METHOD:REPLY\r\n" + event("rd-r2", "b", accepted),
       {"rd-r1", "rd-r2"}, "a 1, b 2, "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string rest =
        "VERSION:2.0\r\nPRODID:-//t//EN\r\n" + row.body + "END:VCALENDAR\r\n";
    // The two calendars receive the same components, so one expected text serves both ways of
    // reading.
    for (const char* calid : {"rd-batches", "rd-whole"}) {
      SCOPED_TRACE(calid);
      const bool whole = strcmp(calid, "rd-whole") == 0;
      // The blank after VCALENDAR is the only difference between the files, and it makes the
      // import read the text whole.
      std::string path =
          Write("read.ics", (whole ? "BEGIN:VCALENDAR \r\n" : "BEGIN:VCALENDAR\r\n") + rest);
      EXPECT_EQ(0, ac_zrll_import(calid, nullptr, nullptr, path.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, 1, alice.get(), nullptr, "WCAP", "alice"));
      CALDB_CALPROPS* scratch = nullptr;
      // The check gets properties made just for it and freed after each round, not one of the
      // calendars being filled.
      ASSERT_EQ(0, caldb_NewCalProps(nullptr, "rd-scratch", &scratch));
      EXPECT_EQ(0, ac_zrll_import_check(path.c_str(), 4, scratch, "ADMIN"));
      caldb_FreeCalProps(&scratch);
      std::string stored;
      for (const char* uid : row.uids) {
        CALDB_COMPONENT* c = Read(calid, uid, CALDB_COMP_EVENT);
        if (c == nullptr) {
          // A component that was lost leaves a visible mark in the text, so the comparison shows
          // which one is missing.
          stored += "-, ";
          continue;
        }
        stored += std::string(c->summary != nullptr ? c->summary : "(none)") + " " +
                  std::to_string(CALDB_COMPSTATE_METHOD(c->state)) + ", ";
        caldb_FreeComponent(&c);
      }
      EXPECT_EQ(stored, row.stored);
    }
  }
}

TEST_F(Import, ServerTime) {
  Session alice = NewSession("alice");
  Session anon = NewSession("anonymous");
  int32_t t = 0;
  ac_err* e = nullptr;
  EXPECT_EQ(0, ac_getservertime(nullptr, alice.get(), &e, &t));
  EXPECT_GT(t, kT0);
  ASSERT_NE(e, nullptr);
  // No calendar was named, so the entry carries the one taken from the session.
  EXPECT_STREQ("alice", e->calid);
  ac_err_free(&e);
  // The entry is freed after each call because the same pointer receives the next one.
  EXPECT_EQ(28, ac_getservertime("alice", anon.get(), &e, &t));
  ac_err_free(&e);
  // Without a session the call is refused with 55, before any question of rights on a calendar.
  EXPECT_EQ(55, ac_getservertime(nullptr, nullptr, &e, &t));
  ac_err_free(&e);
}

TEST(Rules, PhrasesAndLists) {
  struct Row {
    const char* a;
    const char* b;
    int differs;
  };
  // The order of the phrases, letter case and a blank after the semicolon do not count, but an
  // added value or a missing phrase does. Two empty rules are reported as different, so callers
  // cannot use the function to ask whether both are unset.
  const Row rows[] = {
      {"FREQ=WEEKLY;BYDAY=MO", "byday=MO; FREQ=weekly", 0},
      {"FREQ=WEEKLY;BYDAY=MO", "FREQ=WEEKLY;BYDAY=MO,TU", 1},
      {"FREQ=WEEKLY;BYDAY=MO", "FREQ=WEEKLY", 1},
      {"", "", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " / " + r.b);
    EXPECT_EQ(r.differs, RuleCompare(r.a, r.b));
  }
  // A phrase longer than any fixed buffer stays whole.
  std::string longrule = "FREQ=DAILY;BYMONTHDAY=" + std::string(300, '1');
  EXPECT_EQ(0, RuleCompare(longrule.c_str(), longrule.c_str()));
  array_t* phrases = strarray_new();
  BuildPhraseArray(longrule.c_str(), phrases, ';');
  ASSERT_EQ(2u, array_count(phrases));
  // The second phrase is the rule without "FREQ=DAILY" and its semicolon, 10 + 1 = 11 characters.
  // Of 322 characters 311 remain.
  EXPECT_EQ(longrule.size() - 11, strlen(strarray_elementat(phrases, 1)));
  strarray_free_and_destroy(&phrases);

  array_t* a = strarray_new();
  array_t* b = strarray_new();
  strarray_append(a, "FREQ=WEEKLY;BYDAY=MO");
  strarray_append(b, "BYDAY=MO;FREQ=WEEKLY");
  EXPECT_EQ(0, RulesChangeHelper(a, b, 1));
  // With the last argument 0 the same two lists count as changed, although their phrases differ
  // only in order.
  EXPECT_EQ(1, RulesChangeHelper(a, b, 0));
  // A missing list is not reported as a change in this mode.
  EXPECT_EQ(0, RulesChangeHelper(a, nullptr, 1));
  strarray_free_and_destroy(&a);
  strarray_free_and_destroy(&b);
}

CALDB_VEVENT* Event(int32_t start, int32_t end, const char* location) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.start = start;
  e->end = end;
  if (location != nullptr) e->comp.location = strdup(location);
  return e;
}

TEST(Reply, CriticalChanges) {
  struct Row {
    const char* name;
    int32_t start, end;
    const char* location;
    int type;
    int critical;
  };
  // Each row changes one property against an event of one hour in "Room". Moving the end is
  // critical for a single event but not for the master of a series.
  const Row rows[] = {
      {"same", kT0, kT0 + kHour, "Room", CALDB_COMP_EVENT, 0},
      {"start moved", kT0 + 86400, kT0 + kHour, "Room", CALDB_COMP_EVENT, 1},
      {"end moved", kT0, kT0 + 2 * kHour, "Room", CALDB_COMP_EVENT, 1},
      {"location", kT0, kT0 + kHour, "Hall", CALDB_COMP_EVENT, 1},
      {"empty location is none", kT0, kT0 + kHour, "", CALDB_COMP_EVENT, 1},
      {"master: end alone is not critical", kT0, kT0 + 2 * kHour, "Room",
       CALDB_COMP_RECURRING_EVENT, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CALDB_VEVENT* o = Event(kT0, kT0 + kHour, "Room");
    CALDB_VEVENT* n = Event(r.start, r.end, r.location);
    // Both sides get the same type, so a difference in type cannot influence the result.
    o->comp.type = n->comp.type = r.type;
    EXPECT_EQ(r.critical, isCriticalChange(&o->comp, &n->comp));
    caldb_FreeEvent(&o);
    caldb_FreeEvent(&n);
  }
  // Null and empty text count as equal, so the "empty location" row is critical only because
  // "Room" was there before.
  EXPECT_EQ(0, isDifferentStringProperty(nullptr, ""));
  EXPECT_EQ(0, isCriticalChange(nullptr, nullptr));
}

// Uses one id as calendar and as address, so a match by either finds the same attendee.
CALDB_ATTENDEE* Att(const char* calid) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->calid = strdup(calid);
  a->caladdress = strdup(calid);
  return a;
}

TEST(Reply, RemovedAttendeesSentByAndRights) {
  CALDB_VEVENT* o = Event(kT0, kT0 + kHour, nullptr);
  CALDB_VEVENT* n = Event(kT0, kT0 + kHour, nullptr);
  o->comp.organizer = caldb_NewOrganizer();
  o->comp.organizer->caladdress = strdup("alice");
  o->comp.attendees = array_new();
  // Of alice, bob and carol only bob is in the new version. Alice is the organizer and is passed
  // over, which leaves carol as the one removed.
  for (const char* id : {"alice", "bob", "carol"}) array_append(o->comp.attendees, Att(id));
  n->comp.attendees = array_new();
  array_append(n->comp.attendees, Att("bob"));
  array_t* removed = nullptr;
  ASSERT_EQ(0, getRemovedAttendees(&o->comp, &n->comp, &removed, 1));
  ASSERT_EQ(1u, array_count(removed)) << "the organizer is not reported";
  EXPECT_STREQ("carol", static_cast<CALDB_ATTENDEE*>(array_elementat(removed, 0))->calid);
  caldb_FreeList(&removed, CALDB_LIST_ATTENDEE);
  // Without a place for the result the function reports 1 and does not write.
  EXPECT_EQ(1, getRemovedAttendees(&o->comp, &n->comp, nullptr, 1));

  // A plain address gets the "mailto:" prefix. The second call shows that a value already present
  // is kept.
  ac_SetSentByOfOrganizerOnComponent(&o->comp, "bob@orvalen.test");
  EXPECT_STREQ("mailto:bob@orvalen.test", o->comp.organizer->sentby);
  ac_SetSentByOfOrganizerOnComponent(&o->comp, "MAILTO:other@orvalen.test");
  EXPECT_STREQ("mailto:bob@orvalen.test", o->comp.organizer->sentby) << "set once";

  // The new version has no organizer yet, so the helper has to create one. It records bob as the
  // acting user id and leaves SENT-BY null, since no address for him was given.
  ac_helper_set_organizer_orgemail_and_calid(&n->comp, "alice", "alice@orvalen.test", "alice",
                                             "bob");
  ASSERT_NE(n->comp.organizer, nullptr);
  EXPECT_STREQ("alice", n->comp.organizer->caladdress);
  EXPECT_STREQ("bob", n->comp.organizer->sentbyuserid);
  EXPECT_EQ(nullptr, n->comp.organizer->sentby) << "no empty SENT-BY to send mail from";
  // The user matches the organizer's address without regard to case: "ALICE" against "alice".
  EXPECT_EQ(1, isAllowedToRequestPublishComponent(&n->comp, "ALICE", nullptr, nullptr));
  // The component owns this string, so the old one is freed and the new one must come from the
  // heap, as caldb_FreeEvent releases it later.
  free(n->comp.organizer->caladdress);
  n->comp.organizer->caladdress = strdup("elsewhere");
  // Bob is still recorded as the user who acted for the organizer, but this gives him no right to
  // publish or request for it.
  EXPECT_EQ(0, isAllowedToRequestPublishComponent(&n->comp, "bob", nullptr, nullptr));
  caldb_FreeEvent(&o);
  caldb_FreeEvent(&n);
}

}  // namespace
