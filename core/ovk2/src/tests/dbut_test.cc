// The setters of legacy calendar properties, the attendee line and the text dumps of
// calendar properties, events and todos.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "legacy_writer.h"
#include "ovk2dbut.h"

namespace {

using legacytest::Captured;
using legacytest::Dup;
using legacytest::Strings;
using legacytest::Texts;

// Alarm triggers are shown in local time: the tests' zone is UTC.
class LegacyDumps : public ::testing::Test {
 protected:
  // Without a fixed zone the expected alarm times would depend on the machine. tzset() makes the C
  // library take up the new TZ value, which then stays in force for the whole process.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Runs both list setters through one table; the function pointer in each row also decides which
// list of the calendar is checked.
TEST(LegacySetters, OwnerAndCategoryLists) {
  // The repeated "a" tests skipping within a single call: starting from {"b"}, the first "a" is
  // added, "b" is already there, and the second "a" now matches the one just added, which leaves
  // {"b", "a"}.
  const char* const aba[] = {"a", "b", "a", nullptr};
  const char* const aa[] = {"a", "a", nullptr};
  const char* const c[] = {"c", nullptr};
  const struct {
    const char* name;
    int (*set)(oVK2_CALPROPS*, const char* const*, int);
    std::vector<const char*> before;  // empty: no list
    const char* const* names;
    int replace;
    std::vector<std::string> after;
  } rows[] = {
      {"replace with nothing empties the list", ovk2dbut_SetOwners, {"x"}, nullptr, 1, {}},
      {"adding skips names already there", ovk2dbut_SetOwners, {"b"}, aba, 0, {"b", "a"}},
      {"replacing keeps repeats", ovk2dbut_SetOwners, {"x"}, aa, 1, {"a", "a"}},
      {"adding nothing changes nothing", ovk2dbut_SetOwners, {"x"}, nullptr, 0, {"x"}},
      {"a list is made when there is none", ovk2dbut_SetOwners, {}, c, 0, {"c"}},
      {"categories alike", ovk2dbut_SetCategory, {"b"}, aba, 0, {"b", "a"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    legacytest::CalPropsPtr cal = legacytest::Calendar("alice", "alice");
    bool owners = row.set == ovk2dbut_SetOwners;
    // References to the pointer fields, so that a list made by the setter is seen through them.
    // The second one names the list the setter must leave alone.
    array_t*& list = owners ? cal->otherOwners : cal->categoryList;
    array_t*& other = owners ? cal->categoryList : cal->otherOwners;
    // A row with nothing in before leaves the field null, which makes the setter create the list
    // itself.
    if (!row.before.empty()) {
      list = strarray_new();
      for (const char* t : row.before) strarray_append(list, t);
    }
    ASSERT_EQ(0, row.set(cal.get(), row.names, row.replace));
    // Even replacing with no names must leave an empty list rather than a null pointer.
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(row.after, Texts(list));
    EXPECT_EQ(nullptr, other);
  }
}

// Sets one neighbouring flag first, then checks that refused codes change nothing and that
// accepted ones touch only their own bits.
TEST(LegacySetters, AccessCodes) {
  legacytest::CalPropsPtr cal = legacytest::Calendar("alice", "alice", 1, 0);
  cal->flags.bDisabled = 1;
  EXPECT_EQ(1, ovk2dbut_SetReadAccess(cal.get(), 5));
  EXPECT_EQ(1, ovk2dbut_SetWriteAccess(cal.get(), 9));
  EXPECT_EQ(1u, cal->flags.readAccess);
  EXPECT_EQ(0u, cal->flags.writeAccess);
  EXPECT_EQ(0, ovk2dbut_SetReadAccess(cal.get(), 4));
  EXPECT_EQ(0, ovk2dbut_SetWriteAccess(cal.get(), 3));
  // Comparing the whole word catches stray bits: of its four set bits, one comes from read code 4,
  // two from write code 3 and one from bDisabled.
  EXPECT_EQ(0x43400000u, legacytest::FlagWord(cal->flags));
}

TEST(LegacySetters, AttendeeLine) {
  // With " RSVP=FALSE" the expected line is 611 characters long, so a formatter that writes into a
  // short fixed buffer would fail this row.
  std::string long_address(600, 'x');
  const struct {
    const char* name;
    const char* address;
    int rsvp;
    bool everything;
    std::string line;
  } rows[] = {
      {"an address alone", "bob@example.com", 0, false, "bob@example.com RSVP=FALSE"},
      {"every parameter, each list under its own label", "bob@example.com", 1, true,
       "bob@example.com RSVP=TRUE;CN=Bob;CUTYPE=INDIVIDUAL;PARTSTAT=ACCEPTED;DIR=ldap://d;"
       "ROLE=CHAIR;SENT-BY=carol@example.com;DELEGATE-FROM=\"f1\",\"f2\";DELEGATE-TO=\"t1\";"
       "MEMBER=\"m1\""},
      {"a long line is not cut", long_address.c_str(), 0, false, long_address + " RSVP=FALSE"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    oVK2_ATTENDEE* a = ovk2_NewAttendee();
    // The texts must be heap copies, because ovk2_FreeAttendee hands each of them to free().
    a->pCalAddress = Dup(row.address);
    a->bRSVP = row.rsvp;
    if (row.everything) {
      a->pCN = Dup("Bob");
      a->pCUType = Dup("INDIVIDUAL");
      a->pPartStat = Dup("ACCEPTED");
      a->pDir = Dup("ldap://d");
      a->pRole = Dup("CHAIR");
      a->pSentBy = Dup("carol@example.com");
      // This text has no place in the expected line, so the row fails if the formatter starts to
      // write it.
      a->pExtraText = Dup("never shown");
      // Each list has its own contents, so exchanging the delegated-from and delegated-to labels
      // would show: f1 and f2 belong under DELEGATE-FROM, t1 under DELEGATE-TO.
      a->delegatedFromList = Strings({"f1", "f2"});
      a->delegatedToList = Strings({"t1"});
      a->memberList = Strings({"m1"});
    }
    char* line = ovk2dbut_FmtAttendee(a);
    // Must stop the test on null, since comparing a std::string with a null char pointer is
    // undefined.
    ASSERT_NE(nullptr, line);
    EXPECT_EQ(row.line, line);
    free(line);
    ovk2_FreeAttendee(&a);
  }
  EXPECT_EQ(nullptr, ovk2dbut_FmtAttendee(nullptr));
}

TEST_F(LegacyDumps, CalendarProperties) {
  legacytest::CalPropsPtr cal = legacytest::Calendar("alice", "alice", 1, 0);
  // Calendar() has already put a heap copy in pName, so it is released before the field is
  // replaced.
  free(cal->pName);
  // The percent signs must come out unchanged, which shows that the name is written as data and
  // not taken as a format.
  cal->pName = Dup("100% %s Alice");
  cal->otherOwners = Strings({"bob", "carol"});
  cal->categoryList = Strings({"home"});
  Captured out;
  ovk2dbut_PrintCalProps(cal.get(), out.fd());
  // The whole text is compared, so the order of lines and the final newline count too. A null
  // parent reads [root], while other missing texts and lists leave the line blank after the equals
  // sign. The times are 1000000100 and 1000000000, 100 seconds apart.
  EXPECT_EQ(
      "\ndtModified = Sep 09, 2001 01:48:20"
      "\ndtCreated = Sep 09, 2001 01:46:40"
      "\nReadAccess = public"
      "\nWriteAccess = private"
      "\nDisable? = enabled"
      "\nDescription = "
      "\nParentCalID = [root]"
      "\nRelativeCalID = alice"
      "\nCalMaster = "
      "\nName = 100% %s Alice"
      "\nCharSet = "
      "\nLanguage = "
      "\nPrimaryOwner = alice"
      "\nOtherOwners = bob,carol"
      "\nChildList = "
      "\nCategoryList = home"
      "\n",
      out.Text());

  // Set directly, because ovk2dbut_SetReadAccess refuses codes above 4. The dump must show an
  // empty name for a code that has none.
  cal->flags.readAccess = 7;
  cal->flags.bDisabled = 1;
  cal->pParentCalID = Dup("root");
  // A new stream is needed because Text() closed the first one.
  Captured second;
  ovk2dbut_PrintCalProps(cal.get(), second.fd());
  std::string text = second.Text();
  EXPECT_NE(std::string::npos, text.find("\nReadAccess = \n"));
  EXPECT_NE(std::string::npos, text.find("\nDisable? = disabled\n"));
  EXPECT_NE(std::string::npos, text.find("\nParentCalID = root\n"));
  // Passes if the call simply returns: a null stream must not be written to.
  ovk2dbut_PrintCalProps(cal.get(), nullptr);
}

TEST_F(LegacyDumps, Event) {
  // 1800000000 is 15 January 2027, 08:00 UTC, and the end is an hour later. FullEvent derives the
  // other times from the start, such as the alarm 900 seconds earlier, at 07:45.
  legacytest::EventPtr e = legacytest::FullEvent("ev-1", 1800000000, 1800003600);
  Captured out;
  ASSERT_EQ(0, ovk2dbut_PrintEvent(e.get(), out.fd()));
  // Pins the full layout, including column widths. Times appear as GMT although the event names
  // Europe/Paris as its zone, coordinates are stored in millionths (48856614 prints as 48.856614),
  // and the empty second category still gets its own line.
  EXPECT_EQ(
      "        pSummary = Planning\n"
      "         dtStart = 1800000000  (20270115T080000Z) [15-Jan-27 08:00AM GMT]  (isDate = 0)\n"
      "           dtEnd = 1800003600  (20270115T090000Z) [15-Jan-27 09:00AM GMT]  (isDate = 0)\n"
      "            pUID = ev-1\n"
      "    RecurrenceID = 0  \n"
      "         Created = 1799999900  (20270115T075820Z) [15-Jan-27 07:58AM GMT]\n"
      "        Modified = 1799999800  (20270115T075640Z) [15-Jan-27 07:56AM GMT]\n"
      "Recurrence Rules = 1\n"
      "                     FREQ=WEEKLY;COUNT=4\n"
      "   Exclude Rules = 0\n"
      "          RDates = 0\n"
      "         EXDates = 1\n"
      "                     20270112T090000Z\n"
      "        Location = Room 4\n"
      "       iSequence = 7\n"
      "        Priority = 5\n"
      "          Status = 2\n"
      "       Tombstone = 0\n"
      "             Geo = (48.856614,-2.352222)\n"
      "             URL = <not specified>\n"
      "     Description = Quarterly plan\n"
      "           Class = PUBLIC\n"
      "  OrganizerEmail = alice@example.com\n"
      "         Charset = utf-8\n"
      "        Language = en\n"
      "       Organizer = present\n"
      "                  organizer caladdress  = alice@example.com\n"
      "                  organizer common name = Alice\n"
      "                  organizer dir param   = <not present>\n"
      "                  organizer sent by     = <not present>\n"
      "                  organizer lang        = en\n"
      "   rtflags.bLink = 0\n"
      "      related to = 0\n"
      "      categories = 2\n"
      "                   category[0] = work\n"
      "                   category[1] = \n"
      "       attendees = 1\n"
      "                   attendee[0] = bob@example.com RSVP=TRUE;CN=Bob;CUTYPE=INDIVIDUAL;"
      "PARTSTAT=TENTATIVE;ROLE=REQ-PARTICIPANT;DELEGATE-TO=\"carol@example.com\"\n"
      "     attachments = 0\n"
      "          xprops = 1\n"
      "                   xprop[0] = X-ONE:1\n"
      "          Alarms = 1\n"
      "Alarm 0.  Action = 0  at Jan 15, 2027 07:45:00\n"
      "    UID: alarm-1\n"
      "    Subj: Reminder\n"
      "    Description: Planning soon  repeats 2 times every 300 seconds \n"
      "    email to: alice@example.com bob@example.com \n",
      out.Text());

  // An event fresh from ovk2_NewEvent is all zeros. A time of 0 then prints as the bare number,
  // without the two readable forms, and a missing text as a placeholder.
  legacytest::EventPtr bare(ovk2_NewEvent());
  Captured second;
  ASSERT_EQ(0, ovk2dbut_PrintEvent(bare.get(), second.fd()));
  std::string text = second.Text();
  EXPECT_NE(std::string::npos, text.find("         dtStart = 0    (isDate = 0)\n"));
  EXPECT_NE(std::string::npos, text.find("        pSummary = <not specified>\n"));
  EXPECT_NE(std::string::npos, text.find("       Organizer = not present\n"));
  EXPECT_NE(std::string::npos, text.find("          Alarms = 0\n"));
  // Text() above has closed the stream, so fd() is null here and both arguments are null: the
  // missing record still decides the result, 1. With a record and no stream the next call gives 0.
  EXPECT_EQ(1, ovk2dbut_PrintEvent(nullptr, second.fd()));
  EXPECT_EQ(0, ovk2dbut_PrintEvent(bare.get(), nullptr));
}

TEST_F(LegacyDumps, ToDo) {
  const struct {
    const char* name;
    bool link;
    std::vector<std::string> lines;
  } rows[] = {
      {"a todo",
       false,
       {"         dtStart = 1800000000  (20270115T080000Z) [15-Jan-27 08:00AM GMT]  (isDate = 0)\n",
        "           dtDue = 1800086400  (20270116T080000Z) [16-Jan-27 08:00AM GMT]  (isDate = 1)\n",
        "     dtCompleted = 1800090000  (20270116T090000Z) [16-Jan-27 09:00AM GMT]\n",
        "            pUID = todo-1\n", "     flags.bLink = 0\n", "            Link = <not a link>\n",
        "      related to = 1\n                 related to[0] = parent-task\n",
        "     attachments = 1\n                 attachment[0] = http://example.com/a\n",
        "Alarm 0.  Action = 1  at Jan 16, 2027 07:00:00\n    UID: todo-alarm\n    Subj: \n"
        "    Description:  \n"}},
      {"a link", true, {"     flags.bLink = 1\n", "            Link = bob\n"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    legacytest::ToDoPtr t = legacytest::FullToDo("todo-1", 1800086400, 1800090000);
    if (row.link) {
      t->flags.bLink = 1;
      // FullToDo leaves pURL null, so nothing has to be freed first.
      t->pURL = Dup("bob");
    }
    Captured out;
    ASSERT_EQ(0, ovk2dbut_PrintToDo(t.get(), out.fd()));
    std::string text = out.Text();
    for (const std::string& line : row.lines) EXPECT_NE(std::string::npos, text.find(line)) << line;
    EXPECT_EQ(std::string::npos, text.find("email to"));
  }
  EXPECT_EQ(1, ovk2dbut_PrintToDo(nullptr, nullptr));
}

}  // namespace
