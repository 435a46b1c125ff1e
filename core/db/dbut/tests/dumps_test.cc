// Record dumps: event and todo lines and dumps, attendee texts.

#include <prio.h>

#include "dbut_fixture.h"
#include "dbutdumps.h"
#include "strarray.h"

namespace {

// The initialiser registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so nothing here deletes it.
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

// What a dump writes to an NSPR stream.
template <typename F>
std::string Dumped(F dump) {
  // Each call has a directory of its own, so dumps cannot mix. The callback gets an open
  // descriptor and must leave it open; it is closed here before the file is read back.
  ovktest::TempDir dir("dbutdump");
  std::string path = dir.file("out");
  PRFileDesc* fd = PR_Open(path.c_str(), PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0600);
  EXPECT_NE(fd, nullptr);
  dump(fd);
  PR_Close(fd);
  return ovktest::ReadFile(path);
}

bool HasLine(const std::string& text, const std::string& line) {
  // The added newline lets the first line match like the others. The match covers whole lines, so
  // "attendees = 0" does not pass for a longer line, and a last line without a newline is not
  // found.
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(Dumps, EventDumpWithoutCalendar) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("u1");
  // 86400 seconds is one day after the epoch, which the dump shows as 19700102T000000Z.
  e->comp.rid = 86400;
  e->comp.start = 86400;
  e->end = 90000;
  // The method and the state are packed into one value, and the dump prints them joined as
  // REQUEST_NEEDSACTION.
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION);
  std::string text = Dumped([&](PRFileDesc* fd) { EXPECT_EQ(dbut_PrintEventDetails(e, nullptr, fd), 0); });
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "  Event Details:  database key = " + std::string(64, '0') + "-0")
      << "no calendar: the key is all zeros";
  const char* const lines[] = {
      "            type = CALDB_COMP_EVENT",
      "           state = REQUEST_NEEDSACTION",
      "           calid = ",
      "        pSummary = <not specified>",
      "         dtStart = 86400  (19700102T000000Z) [02-Jan-70 12:00AM GMT]  (isDate = 0)",
      "         Created = 0  ",
      "Recurrence Rules = 0",
      "        modflags = <not specified>",
      "       Organizer = not present",
      "       attendees = 0",
      "          Alarms = 0",
  };
  // A failure prints the whole dump, because the missing line alone would not show what was
  // written instead.
  for (const char* line : lines) EXPECT_TRUE(HasLine(text, line)) << line << "\n" << text;
  caldb_FreeEvent(&e);
  // A null event gives 1 even with a null stream.
  EXPECT_EQ(dbut_PrintEventDetails(nullptr, nullptr, nullptr), 1);
}

TEST(Dumps, EventLineAndTodoLink) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("u1");
  e->comp.rid = 86400;
  e->comp.summary = strdup("Lunch");
  // Two flags are set, and the dump lists both names, each followed by a semicolon.
  e->comp.modflags = CALDB_MOD_DTSTART | CALDB_MOD_UID;
  // The fourth argument picks the form: 0 writes the single line checked next, 1 writes the
  // detailed dump with its modflags line.
  std::string line = Dumped([&](PRFileDesc* fd) { dbut_PrintEvent(e, nullptr, "x", 0, fd); });
  EXPECT_EQ(line, "x- x  [UID: u1 RID: 19700102T000000Z] Lunch \n");
  std::string dump = Dumped([&](PRFileDesc* fd) { dbut_PrintEvent(e, nullptr, "x", 1, fd); });
  EXPECT_TRUE(HasLine(dump, "        modflags = dtstart;uid;")) << dump;
  caldb_FreeEvent(&e);

  CALDB_VTODO* t = caldb_NewToDo();
  t->comp.uid = strdup("t1");
  dump = Dumped([&](PRFileDesc* fd) { dbut_PrintToDoDetails(t, nullptr, fd); });
  EXPECT_TRUE(HasLine(dump, "            Link = <not a link>")) << dump;
  EXPECT_EQ(dump.find("state ="), std::string::npos) << "no state line in a todo dump";
  caldb_FreeToDo(&t);
  EXPECT_EQ(dbut_PrintToDo(nullptr, nullptr, 0, nullptr), 1);
}

TEST(Dumps, AttendeeTexts) {
  struct Case {
    const char* name;
    void (*fill)(CALDB_ATTENDEE*);
    const char* text;
  };
  // In the plain case the delivery fields are not filled in, so the expected text has neither
  // error nor retry. The other two cases set no address, and their text therefore starts with the
  // blank that follows it.
  const Case cases[] = {
      {"plain",
       [](CALDB_ATTENDEE* a) {
         a->caladdress = strdup("mailto:ann@example.com");
         a->calid = strdup("ann");
         a->partstat = 2;
         a->sequence = 3;
       },
       "mailto:ann@example.com CALID=ann;RSVP=FALSE;iPartStat=2;PARTSTAT=ACCEPTED;"
       "status=NOT_SENT;seq=3;dtStamp=0"},
      {"status 8 without text",
       [](CALDB_ATTENDEE* a) {
         // Status 8 has no text set, so PARTSTAT is left out and the number alone appears.
         // Delivery 3 prints as SENT_FAILED and brings in the error and retry fields.
         a->partstat = 8;
         a->flags = CALDB_ATTENDEE_RSVP;
         a->delivery = 3;
         a->delivery_error = 5;
         a->retries = 2;
       },
       " CALID=;RSVP=TRUE;iPartStat=8;status=SENT_FAILED;error=5;retry=2;seq=0;dtStamp=0"},
      {"parameters and delegates",
       [](CALDB_ATTENDEE* a) {
         a->cn = strdup("Ann");
         a->cutype = strdup("INDIVIDUAL");
         a->partstat = 9;
         // For status 9 the text given here is printed as PARTSTAT.
         a->partstat_text = strdup("X-BUSY");
         a->role = strdup("CHAIR");
         // Delegates are quoted one by one and joined with commas.
         a->delegatedto = strarray_new();
         strarray_append(a->delegatedto, "a");
         strarray_append(a->delegatedto, "b");
       },
       " CALID=;RSVP=FALSE;CN=Ann;CUTYPE=INDIVIDUAL;iPartStat=9;PARTSTAT=X-BUSY;ROLE=CHAIR;"
       "status=NOT_SENT;seq=0;dtStamp=0;DELEGATED-TO=\"a\",\"b\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    // The status is set to 0 before the case fills the attendee, so a case starts from a known
    // value.
    a->partstat = 0;
    c.fill(a);
    char* text = dbut_FmtAttendee(a);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, c.text);
    // The formatted text belongs to the caller and is released with free.
    free(text);
    caldb_FreeAttendee(&a);
  }
}

}  // namespace
