// Components from request arguments: the fields each argument fills, the expansion
// of recurring components (counts, until texts, zones, exceptions), changes that keep
// what they do not name, and unusable arguments that leave nothing behind.
#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "calib.h"
#include "calparser_comp.h"
#include "calparser_tz.h"
#include "iso8601.h"
#include "permit_env.h"
#include "strarray.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

// Default zone handed to each call below. It decides times that carry neither a trailing Z nor a
// tzid argument.
constexpr const char* kZone = "Africa/Casablanca";
constexpr int32_t kHour = 3600;

// A NULL-terminated argument vector.
class Argv {
 public:
  // The pointers are taken only once texts_ is complete, because a vector that grows moves its
  // strings and a short string's characters move with it. They point into this object's own
  // texts_, so get() is usable only while this Argv lives, and a copy would still point at the
  // texts of its source.
  Argv(std::initializer_list<std::string> args) : texts_(args) {
    for (std::string& t : texts_) ptrs_.push_back(t.data());
    ptrs_.push_back(nullptr);
  }
  char** get() { return ptrs_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> ptrs_;
};

// Owns a result list and what is in it: the components are freed first, then the array, also when
// an ASSERT leaves the test early. A null list may be passed by address, and the call under test
// then creates the array; a list made beforehand is appended to.
struct ListFree {
  array_t* list = nullptr;
  ~ListFree() {
    caldb_FreeList(&list, CALDB_COMP_COMPONENT);
    array_free_and_destroy(&list);
  }
  unsigned size() const { return array_count(list); }
  // The pointer is borrowed and dies with the list. Tests cast it to CALDB_VEVENT or CALDB_VTODO
  // to reach end or due, which relies on the component being the first member of those structs.
  CALDB_COMPONENT* at(unsigned i) const {
    return static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
  }
};

// The text form, such as 20240301T090000Z, is 16 characters and a terminator, so the buffer has
// room to spare. Comparing texts makes a failed expectation readable.
std::string Utc(time_t t) {
  char buf[32] = "";
  cal_time_timet_to_datez(t, buf);
  return buf;
}

// The reverse of Utc(), for comparing a written time with a numeric field.
time_t At(const char* utc) {
  time_t t = 0;
  cal_time_datez_to_timet(utc, &t, nullptr);
  return t;
}

// Keeps a missing text apart from an empty one in comparisons, and keeps a null pointer out of the
// std::string constructor.
std::string Str(const char* s) { return s != nullptr ? s : "(null)"; }

// Copies the texts in list order, so comparing with an expected vector also checks their order and
// number.
std::vector<std::string> Strings(const array_t* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < array_count(list); i++) out.push_back(Str(strarray_elementat(list, i)));
  return out;
}

CALDB_ATTENDEE* Attendee(const CALDB_COMPONENT* c, unsigned i) {
  return static_cast<CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
}

class UrlEncoded : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; the parser has to be initialised before any
  // arguments are built into components.
  static void SetUpTestSuite() { ASSERT_EQ(0, parser_init()); }

  // urlencoded_to_list into *out for calendar "alice", stored by login "alice".
  static int Build(Argv args, ListFree* out, int todo = 0, int method = 1, int* count = nullptr,
                   std::string* until = nullptr, int include_start = 1,
                   const char* login = "alice") {
    // An until text such as 20240304T090000Z needs 17 bytes with its terminator. The buffer is
    // filled with 'x' first, so a terminator found afterwards must have been written by the call.
    char buf[18];
    memset(buf, 'x', sizeof buf);
    // Starts at -1 so that a call that never sets the count can be told from one that reports 0.
    int n = -1;
    int rc = urlencoded_to_list(args.get(), &out->list, kZone, "en", todo, "alice", method,
                                "alice@orvalen.test", login, nullptr, &n, buf, nullptr,
                                include_start);
    // memchr looks no further than the 18 bytes, where strlen on an unterminated text would run
    // past them.
    EXPECT_NE(nullptr, memchr(buf, '\0', sizeof buf)) << "the until text is terminated";
    if (count != nullptr) *count = n;
    if (until != nullptr) *until = buf;
    return rc;
  }
};

// Each row is one set of arguments without a rule, and must give exactly one component, which the
// row's own check then inspects. An ASSERT inside a check returns from that lambda only, so the
// remaining rows still run.
TEST_F(UrlEncoded, ArgumentsFillTheirFields) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int method;
    std::function<void(const CALDB_COMPONENT*)> check;
  };
  const Row rows[] = {
      {"texts, times in UTC, calendar, language, default organizer",
       {"dtstart=20240301T090000Z", "dtend=20240301T103000Z", "summary=Plan", "desc=Long text",
        "location=Room 4", "ovkUrl=http://x.test/", "ovkClass=PRIVATE", "uid=u-1"},
       1,
       [](const CALDB_COMPONENT* c) {
         EXPECT_EQ("Plan", Str(c->summary));
         EXPECT_EQ("Long text", Str(c->description));
         EXPECT_EQ("Room 4", Str(c->location));
         EXPECT_EQ("http://x.test/", Str(c->url));
         EXPECT_EQ("PRIVATE", Str(c->compclass));
         EXPECT_EQ("u-1", Str(c->uid));
         EXPECT_EQ("alice", Str(c->calid));
         EXPECT_EQ("en", Str(c->language));
         EXPECT_EQ(At("20240301T090000Z"), c->start);
         // The end belongs to the event and not to the common component, hence the cast.
         EXPECT_EQ(At("20240301T103000Z"), reinterpret_cast<const CALDB_VEVENT*>(c)->end);
         // A component outside a series has recurrence id 0; instances of a series carry their
         // start there instead.
         EXPECT_EQ(0, c->rid);
         // The state packs a method and a progress state into one value. Method 1 is a
         // publication, which waits for nobody and is complete at once.
         EXPECT_EQ(CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED), c->state);
         ASSERT_NE(nullptr, c->organizer);
         EXPECT_EQ("alice", Str(c->organizer->caladdress));
         EXPECT_EQ(nullptr, c->organizer->sentbyuserid) << "the owner stores herself";
         // No orgEmail was given, so the address comes from the one passed for the session.
         EXPECT_EQ("alice@orvalen.test", Str(c->orgemail));
         // No argument sets the stamp, so its exact value cannot be known here, only that it was
         // filled.
         EXPECT_NE(0, c->dtstamp);
       }},
      {"wall-clock times in the zone of tzid",
       {"dtstart=20240701T090000", "dtend=20240701T100000", "tzid=America/New_York"},
       1,
       [](const CALDB_COMPONENT* c) {
         // New York is four hours behind UTC in July, so 09:00 there is 13:00Z.
         EXPECT_EQ(At("20240701T130000Z"), c->start);
         EXPECT_EQ(At("20240701T140000Z"), reinterpret_cast<const CALDB_VEVENT*>(c)->end);
         EXPECT_EQ("America/New_York", Str(c->starttzid));
       }},
      {"all-day: a day from midnight of the zone, date flags",
       {"dtstart=20240701T153000", "isAllDay=1", "tzid=America/New_York"},
       1,
       [](const CALDB_COMPONENT* c) {
         // The time of day is dropped: 15:30 on July 1 becomes midnight in New York, which is
         // 04:00Z. Without a dtend the end is the next midnight, 04:00Z on July 2.
         EXPECT_EQ(At("20240701T040000Z"), c->start);
         EXPECT_EQ(At("20240702T040000Z"), reinterpret_cast<const CALDB_VEVENT*>(c)->end);
         EXPECT_EQ(1, c->flags.startdate);
         EXPECT_NE(0, c->flags2 & CALDB_FLAGS2_ENDDATE);
       }},
      {"scalars: priority, status, transparent, sequence, geo, lists",
       {"dtstart=20240301T090000Z", "priority=3", "status=2", "transparent=1", "seq=4",
        "geo=59.91;10.75", "categories=Work;\"Home\"", "resources=Beamer"},
       1,
       [](const CALDB_COMPONENT* c) {
         EXPECT_EQ(3, c->flags.priority);
         EXPECT_EQ(2, c->flags.status);
         EXPECT_NE(0, c->flags2 & CALDB_FLAGS2_TRANSP);
         EXPECT_EQ(4u, c->sequence);
         // Coordinates are kept as whole millionths of a degree: 59.91 becomes 59910000 and 10.75
         // becomes 10750000.
         EXPECT_EQ(59910000, c->latitude);
         EXPECT_EQ(10750000, c->longitude);
         // Entries are separated by semicolons, and the double quotes around an entry are not part
         // of its text.
         EXPECT_EQ((std::vector<std::string>{"Work", "Home"}), Strings(c->categories));
         EXPECT_EQ((std::vector<std::string>{"Beamer"}), Strings(c->resources));
       }},
      {"attendees with parameters, resolved; a request waits for replies",
       {"dtstart=20240301T090000Z",
        "attendees=ROLE=REQ-PARTICIPANT^RSVP=TRUE^bob;CN=Out Side^mailto:out@example.com"},
       2,
       [](const CALDB_COMPONENT* c) {
         // Method 2 is a request, so the component stays pending where a publication would be
         // completed.
         EXPECT_EQ(CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_PENDING), c->state);
         ASSERT_EQ(2u, array_count(c->attendees));
         // Within an entry the parts are separated by ^, parameters first and the address last.
         // The plain name bob is looked up, which gives both his calendar id and his mail address.
         CALDB_ATTENDEE* bob = Attendee(c, 0);
         EXPECT_EQ("bob", Str(bob->calid));
         EXPECT_EQ("bob@orvalen.test", Str(bob->caladdress));
         EXPECT_EQ("REQ-PARTICIPANT", Str(bob->role));
         EXPECT_NE(0u, bob->flags & CALDB_ATTENDEE_RSVP);
         CALDB_ATTENDEE* out = Attendee(c, 1);
         // An outside address stays as written and gets no calendar id.
         EXPECT_EQ("mailto:out@example.com", Str(out->caladdress));
         EXPECT_EQ("Out Side", Str(out->cn));
         EXPECT_EQ(nullptr, out->calid);
         EXPECT_EQ(0u, out->flags & CALDB_ATTENDEE_RSVP) << "an entry without RSVP asks no reply";
       }},
      {"organizer of another calendar with name and delegate",
       {"dtstart=20240301T090000Z", "orgCalid=bob", "orgEmail=bob@orvalen.test", "orgCN=Bob B",
        "orgUID=bob", "sentby=alice@orvalen.test", "sentbyUID=alice"},
       1,
       [](const CALDB_COMPONENT* c) {
         ASSERT_NE(nullptr, c->organizer);
         // The organizer's address is the calendar id when orgCalid is given; the mail address
         // goes to orgemail. The delegate's address, by contrast, gets a mailto: prefix.
         EXPECT_EQ("bob", Str(c->organizer->caladdress));
         EXPECT_EQ("Bob B", Str(c->organizer->cn));
         EXPECT_EQ("bob", Str(c->organizer->userid));
         EXPECT_EQ("mailto:alice@orvalen.test", Str(c->organizer->sentby));
         EXPECT_EQ("alice", Str(c->organizer->sentbyuserid));
         EXPECT_EQ("bob@orvalen.test", Str(c->orgemail));
       }},
      {"organizer by mail address only",
       {"dtstart=20240301T090000Z", "orgEmail=carol@orvalen.test"},
       1,
       [](const CALDB_COMPONENT* c) {
         ASSERT_NE(nullptr, c->organizer);
         // With no orgCalid to use, the mail address itself becomes the organizer's address, in
         // its mailto: form.
         EXPECT_EQ("mailto:carol@orvalen.test", Str(c->organizer->caladdress));
       }},
      {"alarm 15 minutes before the start, to two addresses",
       {"dtstart=20240301T090000Z", "alarmStart=-PT15M",
        "alarmEmails=a@orvalen.test;b@orvalen.test"},
       1,
       [](const CALDB_COMPONENT* c) {
         ASSERT_EQ(1u, array_count(c->alarms));
         auto* a = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0));
         // The relative trigger is resolved to a point in time: 15 minutes are 900 seconds, so a
         // 09:00Z start gives 08:45Z.
         EXPECT_EQ(c->start - 900, a->trigger);
         EXPECT_EQ(0, a->action) << "e-mail";
         EXPECT_EQ((std::vector<std::string>{"a@orvalen.test", "b@orvalen.test"}),
                   Strings(a->recipients));
       }},
      {"alarm at a fixed time, to the session's address",
       {"dtstart=20240301T090000Z", "alarmStart=20240301T070000Z"},
       1,
       [](const CALDB_COMPONENT* c) {
         ASSERT_EQ(1u, array_count(c->alarms));
         auto* a = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0));
         EXPECT_EQ(At("20240301T070000Z"), a->trigger);
         EXPECT_NE(0, a->storeflags) << "absolute trigger";
         // Without alarmEmails the alarm goes to the address passed for the session.
         EXPECT_EQ((std::vector<std::string>{"alice@orvalen.test"}), Strings(a->recipients));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows are const but the call takes writable char pointers, so the texts are copied first
    // and the pointers taken from the copy.
    std::vector<std::string> a = row.args;
    ListFree list;
    int count = -1;
    std::vector<char*> ptrs;
    for (std::string& s : a) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    char buf[18] = "";
    ASSERT_EQ(0, urlencoded_to_list(ptrs.data(), &list.list, kZone, "en", 0, "alice", row.method,
                                    "alice@orvalen.test", "alice", nullptr, &count, buf, nullptr,
                                    1));
    // Stops here on a wrong size, since the check below dereferences the first element.
    ASSERT_EQ(1u, list.size());
    // The count is that of expanded instances, not of list elements: a component without a rule
    // counts 0 although the list holds one. The until text is empty for the same reason.
    EXPECT_EQ(0, count);
    EXPECT_STREQ("", buf);
    row.check(list.at(0));
  }
}

// A later change of a request sends it again: each attendee keeps whether a reply was
// asked of it, as the entry that made it said; a method other than a request asks none.
TEST_F(UrlEncoded, ANewSequenceKeepsEachAttendeesReplyFlag) {
  struct Row {
    const char* name;
    int method;
    // Whether each attendee's reply flag is expected to be set after the change.
    bool bob, out;
  } const rows[] = {
      {"request", CALDB_METHOD_REQUEST, true, false},
      {"publication", CALDB_METHOD_PUBLISH, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ListFree out;
    // Built as a request in which only bob's entry has RSVP=TRUE; the outside address says nothing
    // about replies.
    ASSERT_EQ(0, Build({"dtstart=20240301T090000Z",
                        "attendees=RSVP=TRUE^bob;mailto:out@example.com"},
                       &out, 0, 2));
    ASSERT_EQ(1u, out.size());
    CALDB_COMPONENT* c = out.at(0);
    ASSERT_EQ(2u, array_count(c->attendees));
    calparser_setAttendeesState(c->attendees, CALDB_COMPSTATE(row.method, CALDB_STATE_PENDING), 0,
                                0, c->sequence + 1, c->organizer, 0);
    EXPECT_EQ(row.bob, (Attendee(c, 0)->flags & CALDB_ATTENDEE_RSVP) != 0);
    EXPECT_EQ(row.out, (Attendee(c, 1)->flags & CALDB_ATTENDEE_RSVP) != 0);
    // The outside attendee takes the raised sequence in both rows, even though no reply is asked
    // of it.
    EXPECT_EQ(c->sequence + 1, Attendee(c, 1)->sequence);
  }
}

// The calendar is alice's but the login is bob, so alice stays organizer and bob is recorded as
// the one acting for her.
TEST_F(UrlEncoded, DelegateIsSentByOfTheCalendarOrganizer) {
  ListFree list;
  ASSERT_EQ(0, Build({"dtstart=20240301T090000Z"}, &list, 0, 1, nullptr, nullptr, 1, "bob"));
  ASSERT_NE(nullptr, list.at(0)->organizer);
  EXPECT_EQ("alice", Str(list.at(0)->organizer->caladdress));
  EXPECT_EQ("bob", Str(list.at(0)->organizer->sentbyuserid));
}

TEST_F(UrlEncoded, TodoFields) {
  ListFree list;
  ASSERT_EQ(0, Build({"dtstart=20240301T090000Z", "due=20240305T170000Z", "percent=40", "status=5",
                      "completed=20240304T120000Z", "summary=Report"},
                     &list, 1));
  ASSERT_EQ(1u, list.size());
  auto* t = reinterpret_cast<CALDB_VTODO*>(list.at(0));
  EXPECT_EQ(CALDB_COMP_TODO, t->comp.type);
  EXPECT_EQ(At("20240305T170000Z"), t->due);
  EXPECT_EQ(At("20240304T120000Z"), t->completed);
  EXPECT_EQ(40, t->percent);
  EXPECT_EQ(5, t->comp.flags.status);
  ListFree no_start;
  EXPECT_EQ(0, Build({"due=20240305T170000Z", "summary=Whenever"}, &no_start, 1))
      << "a todo needs no start";
}

TEST_F(UrlEncoded, RecurrenceCountsAndUntilTexts) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    // Whether the start itself belongs to the series. It is 0 only where the rule does not match
    // the start: March 1, 2024 is a Friday, so BYDAY=MO,WE with COUNT=4 gives March 4, 6, 11 and
    // 13.
    int include_start;
    std::vector<std::string> starts;
  };
  // UNTIL is inclusive, and a bare date covers its whole day. COUNT is applied before exceptions:
  // four days less two EXDATEs leave two. Rules are united without duplicates: March 1 and 2 with
  // March 1 and 8 give three starts. The EXRULE yields March 1 and 3, leaving 2 and 4. New York
  // changes its clocks on March 10, so 09:00 is 14:00Z on March 1 and 8 but 13:00Z on March 15.
  const Row rows[] = {
      {"daily COUNT=4",
       {"dtstart=20240301T090000Z", "rrules=FREQ=DAILY;COUNT=4"},
       1,
       {"20240301T090000Z", "20240302T090000Z", "20240303T090000Z", "20240304T090000Z"}},
      {"daily UNTIL, quoted rule",
       {"dtstart=20240301T090000Z", "rrules=\"FREQ=DAILY;UNTIL=20240303T090000Z\""},
       1,
       {"20240301T090000Z", "20240302T090000Z", "20240303T090000Z"}},
      {"two quoted rules, lower case",
       {"dtstart=20240301T090000Z", "rrules=\"freq=daily;count=2\";\"FREQ=WEEKLY;COUNT=2\""},
       1,
       {"20240301T090000Z", "20240302T090000Z", "20240308T090000Z"}},
      {"daily COUNT=4 with two EXDATEs, one wall-clock in the default zone",
       {"dtstart=20240301T090000Z", "rrules=FREQ=DAILY;COUNT=4",
        "exdates=20240302T090000Z;20240304T090000"},
       1,
       {"20240301T090000Z", "20240303T090000Z"}},
      {"weekly on two days COUNT=4 (start on a Friday, not one of them)",
       {"dtstart=20240301T090000Z", "rrules=FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4"},
       0,
       {"20240304T090000Z", "20240306T090000Z", "20240311T090000Z", "20240313T090000Z"}},
      {"weekly UNTIL a date, with an RDATE",
       {"dtstart=20240301T090000Z", "rrules=FREQ=WEEKLY;UNTIL=20240315",
        "rdates=20240320T090000Z"},
       1,
       {"20240301T090000Z", "20240308T090000Z", "20240315T090000Z", "20240320T090000Z"}},
      {"weekly in New York keeps 09:00 across the daylight-saving change",
       {"dtstart=20240301T090000", "tzid=America/New_York", "rrules=FREQ=WEEKLY;COUNT=3"},
       1,
       {"20240301T140000Z", "20240308T140000Z", "20240315T130000Z"}},
      {"EXRULE removes every other day",
       {"dtstart=20240301T090000Z", "rrules=FREQ=DAILY;COUNT=4",
        "exrules=FREQ=DAILY;INTERVAL=2;COUNT=2"},
       1,
       {"20240302T090000Z", "20240304T090000Z"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> a = row.args;
    // Every row gets a summary and an alarm, so the loop can check that instances inherit both.
    // They must be added before the pointers are taken, since push_back may move the strings.
    a.push_back("summary=Series");
    a.push_back("alarmStart=-PT10M");
    std::vector<char*> ptrs;
    for (std::string& s : a) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    ListFree list;
    int count = -1;
    char buf[18] = "";
    ASSERT_EQ(0, urlencoded_to_list(ptrs.data(), &list.list, kZone, "en", 0, "alice", 1,
                                    "alice@orvalen.test", "alice", nullptr, &count, buf, nullptr,
                                    row.include_start));
    std::vector<std::string> starts;
    for (unsigned i = 0; i < list.size(); i++) {
      const CALDB_COMPONENT* c = list.at(i);
      starts.push_back(Utc(c->start));
      EXPECT_EQ(c->start, c->rid) << "an instance is named by its start";
      EXPECT_EQ(CALDB_COMP_EVENT, c->type);
      // No row gives a uid, so one is generated, and it must be shared by all instances.
      EXPECT_EQ(Str(list.at(0)->uid), Str(c->uid)) << "one series, one UID";
      EXPECT_EQ("Series", Str(c->summary));
      ASSERT_EQ(1u, array_count(c->alarms));
      // PT10M is 600 seconds, measured from the instance's own start and not from the first one.
      EXPECT_EQ(c->start - 600, static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0))->trigger)
          << "alarms move with their instance";
    }
    EXPECT_EQ(row.starts, starts);
    // Counted after exceptions: COUNT=4 with two EXDATEs reports 2.
    EXPECT_EQ(static_cast<int>(row.starts.size()), count);
    // The until text is the start of the last instance left, also for rules bounded by COUNT. In
    // the EXDATE row that is March 3, not the excluded March 4.
    EXPECT_EQ(row.starts.back(), std::string(buf));
  }
}

// Every row must be refused with 1. The list keeps its earlier content, and the count and until
// text are reset rather than left as they were.
TEST_F(UrlEncoded, UnusableArgumentsLeaveNothing) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int todo;
  };
  // One bad part spoils the whole call: bob is a known attendee, but no-such-user beside him
  // refuses both. Ranges are checked as well as syntax, as with a latitude of 91. A series whose
  // only occurrence is excluded is an error, not an empty result.
  const Row rows[] = {
      {"no start for an event", {"summary=x"}, 0},
      {"a series without start", {"due=20240305T170000Z", "rrules=FREQ=DAILY;COUNT=2"}, 1},
      {"start not a date", {"dtstart=2024-03-01"}, 0},
      {"February 30", {"dtstart=20240230T090000Z"}, 0},
      {"end before start", {"dtstart=20240301T090000Z", "dtend=20240301T080000Z"}, 0},
      {"due before start", {"dtstart=20240301T090000Z", "due=20240228T080000Z"}, 1},
      {"unknown zone", {"dtstart=20240301T090000", "tzid=Mars/Olympus"}, 0},
      {"priority out of range", {"dtstart=20240301T090000Z", "priority=12"}, 0},
      {"todo status for an event", {"dtstart=20240301T090000Z", "status=4"}, 0},
      {"percent not a number", {"dtstart=20240301T090000Z", "percent=half"}, 1},
      {"geo out of range", {"dtstart=20240301T090000Z", "geo=91;0"}, 0},
      {"rule without frequency", {"dtstart=20240301T090000Z", "rrules=COUNT=3"}, 0},
      {"exception date not a date", {"dtstart=20240301T090000Z", "exdates=tomorrow"}, 0},
      {"attendee nobody has", {"dtstart=20240301T090000Z", "attendees=bob;no-such-user"}, 0},
      {"organizer name without organizer", {"dtstart=20240301T090000Z", "orgCN=Someone"}, 0},
      {"alarm recipients without alarm", {"dtstart=20240301T090000Z", "alarmEmails=a@b.test"}, 0},
      {"alarm recipient not an address",
       {"dtstart=20240301T090000Z", "alarmStart=-PT5M", "alarmEmails=not an address"}, 0},
      {"alarm time not a time", {"dtstart=20240301T090000Z", "alarmStart=soon"}, 0},
      {"every occurrence excluded",
       {"dtstart=20240301T090000Z", "rrules=FREQ=DAILY;COUNT=1", "exdates=20240301T090000Z"}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> a = row.args;
    std::vector<char*> ptrs;
    for (std::string& s : a) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    // A list that already holds one component keeps exactly that.
    ListFree list;
    // The list is not empty beforehand, so a component left behind by a refused call would show as
    // a size of 2.
    list.list = array_new();
    array_append(list.list, caldb_NewComponent(CALDB_COMP_EVENT));
    int count = -1;
    // Old content in the buffer and -1 in the count show that a refusal writes both.
    char buf[18] = "stale";
    EXPECT_EQ(1, urlencoded_to_list(ptrs.data(), &list.list, kZone, "en", row.todo, "alice", 1,
                                    "alice@orvalen.test", "alice", nullptr, &count, buf, nullptr,
                                    1));
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(0, count);
    EXPECT_STREQ("", buf);
  }
}

// A stored-looking event to change.
CALDB_COMPONENT* Stored() {
  ListFree list;
  Argv args({"dtstart=20240301T090000Z", "dtend=20240301T100000Z", "summary=Old",
             "desc=Keep me", "location=Here", "categories=A;B", "attendees=bob",
             "alarmStart=-PT5M", "uid=stored-1"});
  int count = 0;
  char buf[18];
  // Callers get null when the event cannot be built and must check for it before use.
  if (urlencoded_to_list(args.get(), &list.list, kZone, "en", 0, "alice", 2, "alice@orvalen.test",
                         "alice", nullptr, &count, buf, nullptr, 1) != 0)
    return nullptr;
  auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list.list, 0));
  // Takes the component out of the list before ListFree runs at the end of the function. Otherwise
  // it would be freed there and the caller would receive a dangling pointer.
  array_removeat(list.list, 0);
  return c;
}

struct CompFree {
  CALDB_COMPONENT* c;
  ~CompFree() { caldb_FreeComponent(&c); }
};

// Uses the same zone, language, calendar, method, address and login as Stored(), so that
// differences afterwards come from the arguments alone.
int Modify(Argv args, CALDB_COMPONENT** c) {
  return urlencoded_modify_component(args.get(), kZone, "en", 0, c, 1, "alice", 2,
                                     "alice@orvalen.test", "alice", nullptr, nullptr);
}

TEST_F(UrlEncoded, ModifyKeepsWhatItDoesNotName) {
  CompFree c{Stored()};
  ASSERT_NE(nullptr, c.c);
  // The stored event runs from 09:00Z to 10:00Z. Only the start is given, so its one hour moves
  // along and the new end is 12:00Z.
  ASSERT_EQ(0, Modify({"summary=New", "location=", "dtstart=20240301T110000Z"}, &c.c));
  EXPECT_EQ("New", Str(c.c->summary));
  EXPECT_EQ(nullptr, c.c->location) << "given but empty clears";
  EXPECT_EQ("Keep me", Str(c.c->description));
  EXPECT_EQ((std::vector<std::string>{"A", "B"}), Strings(c.c->categories));
  EXPECT_EQ("stored-1", Str(c.c->uid));
  EXPECT_EQ(At("20240301T110000Z"), c.c->start);
  EXPECT_EQ(At("20240301T120000Z"), reinterpret_cast<CALDB_VEVENT*>(c.c)->end)
      << "a moved start keeps the length";
  // Attendees and alarms were not named either, so the single entry of each must still be there.
  ASSERT_EQ(1u, array_count(c.c->attendees));
  EXPECT_EQ(1u, array_count(c.c->alarms));
  ASSERT_NE(nullptr, c.c->organizer);
  EXPECT_EQ("alice", Str(c.c->organizer->caladdress));
}

TEST_F(UrlEncoded, ModifyMergesOrReplacesAttendees) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> calids;
  };
  // Each row starts from an event with bob as its one attendee. Without replace=1 a new entry is
  // appended behind him, and naming him again adds nothing. An entry with the delete PARTSTAT
  // removes the attendee it names. An empty argument clears the list even without replace, as an
  // empty location clears that text.
  const Row rows[] = {
      {"merged", {"attendees=alice"}, {"bob", "alice"}},
      {"merged without a second entry", {"attendees=bob"}, {"bob"}},
      {"removed", {"attendees=PARTSTAT=X-QDMB-WCAP-ATTENDEE-DELETE^bob"}, {}},
      {"replaced", {"attendees=alice", "replace=1"}, {"alice"}},
      {"emptied", {"attendees="}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh event for every row, since the call changes it in place.
    CompFree c{Stored()};
    ASSERT_NE(nullptr, c.c);
    std::vector<std::string> a = row.args;
    std::vector<char*> ptrs;
    for (std::string& s : a) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    ASSERT_EQ(0, urlencoded_modify_component(ptrs.data(), kZone, "en", 0, &c.c, 1, "alice", 2,
                                             "alice@orvalen.test", "alice", nullptr, nullptr));
    std::vector<std::string> calids;
    for (unsigned i = 0; i < array_count(c.c->attendees); i++) calids.push_back(Str(Attendee(c.c, i)->calid));
    EXPECT_EQ(row.calids, calids);
  }
}

TEST_F(UrlEncoded, UnusableChangeLeavesTheComponent) {
  CompFree c{Stored()};
  ASSERT_NE(nullptr, c.c);
  CompFree before{nullptr};
  // The copy is taken before any change is tried, as the reference for the comparison below.
  ASSERT_EQ(0, calparser_copyConstructorComponent(c.c, &before.c));
  CALDB_COMPONENT* same = c.c;
  // The summary before the unknown attendee and the location after it are both usable, yet neither
  // may be applied.
  EXPECT_EQ(1, Modify({"summary=Changed", "attendees=no-such-user", "location=Gone"}, &c.c));
  EXPECT_EQ(1, Modify({"summary=Changed", "dtend=20240301T080000Z"}, &c.c))
      << "the new end lies before the stored start";
  // A refused change must not swap in another object either, so the pointer itself is compared as
  // well as the content.
  EXPECT_EQ(same, c.c);
  EXPECT_EQ(0, calparser_CompareComponent(before.c, c.c));
  EXPECT_EQ("Old", Str(c.c->summary));
  EXPECT_EQ("Here", Str(c.c->location));
}

TEST_F(UrlEncoded, ExpandWithoutArguments) {
  struct Row {
    const char* name;
    const char* rid;  // the component's recurrence id, or NULL
    int modifier;
    // Nonzero when the rules have changed. Then even a component with a recurrence id stands for
    // its whole series and not for itself alone.
    int rchange;
    std::vector<std::string> starts;
    int count;
  };
  const Row rows[] = {
      {"master, whole series", nullptr, 4, 0,
       {"20240301T090000Z", "20240302T090000Z", "20240303T090000Z", "20240304T090000Z"}, 4},
      {"one instance, rules unchanged: itself", "20240301T090000Z", 1, 0, {"20240301T090000Z"}, 0},
      {"one instance, rules changed: the series", "20240301T090000Z", 1, 1,
       {"20240301T090000Z", "20240302T090000Z", "20240303T090000Z", "20240304T090000Z"}, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_VEVENT* e = caldb_NewEvent();
    // The event is freed through its embedded component, so nothing else may free e.
    CompFree master{&e->comp};
    e->comp.start = static_cast<int32_t>(At("20240301T090000Z"));
    e->end = e->comp.start + kHour;
    e->comp.rrules = strarray_new();
    strarray_append(e->comp.rrules, "FREQ=DAILY;COUNT=4");
    if (row.rid != nullptr) e->comp.rid = static_cast<int32_t>(At(row.rid));
    ListFree list;
    int count = -1;
    char buf[18] = "";
    ASSERT_EQ(0, urlencoded_expand_component_no_argv(&list.list, kZone, nullptr, row.modifier,
                                                     row.rchange, 0, &master.c, 0, 1, &count,
                                                     buf));
    std::vector<std::string> starts;
    for (unsigned i = 0; i < list.size(); i++) {
      starts.push_back(Utc(list.at(i)->start));
      // Each instance keeps the master's length of one hour.
      EXPECT_EQ(kHour, reinterpret_cast<CALDB_VEVENT*>(list.at(i))->end - list.at(i)->start);
    }
    EXPECT_EQ(row.starts, starts);
    EXPECT_EQ(row.count, count);
    // The master was made without a UID, so the call has to write one into the master itself and
    // not only into the copies.
    EXPECT_NE(nullptr, master.c->uid) << "the series got a UID";
    // A single instance returned as itself has count 0, and its until text is not looked at here.
    if (row.count > 0) {
      EXPECT_EQ(row.starts.back(), std::string(buf));
    }
  }
}

TEST_F(UrlEncoded, ExpandAppendsAndKeepsTheBound) {
  // The rule below has neither COUNT nor UNTIL and would never end. A bound of 3 cuts it to March
  // 1, 2 and 3.
  Config().Set("calstore.recurrence.bound", "3");
  CALDB_VTODO* t = caldb_NewToDo();
  CompFree master{&t->comp};
  t->comp.start = static_cast<int32_t>(At("20240301T090000Z"));
  t->comp.rrules = strarray_new();
  strarray_append(t->comp.rrules, "FREQ=DAILY");
  // Allocated on the heap because the component owns its texts and frees them with itself.
  t->comp.uid = strdup("todo-series");
  ListFree list;
  list.list = array_new();
  // An element already in the list; the expansion must leave it first and add behind it.
  array_append(list.list, caldb_NewComponent(CALDB_COMP_TODO));
  int count = -1;
  char buf[18] = "";
  Argv args({"tzid=America/New_York"});
  ASSERT_EQ(0, urlencoded_expand_component(args.get(), &list.list, kZone, 1, &master.c, 0, 1,
                                           &count, buf, 1));
  // Set back before the list is checked, because a failing ASSERT would leave the test and keep
  // the small bound for the tests after it.
  Config().Set("calstore.recurrence.bound", "60");
  ASSERT_EQ(4u, list.size()) << "appended behind what the list held";
  EXPECT_EQ(3, count);
  // The stored start is already an absolute time, so the tzid argument does not shift it: the
  // third instance is still at 09:00Z.
  EXPECT_STREQ("20240303T090000Z", buf);
  // Starts at 1 to pass over the element that was there before.
  for (unsigned i = 1; i < 4; i++) {
    EXPECT_EQ(CALDB_COMP_TODO, list.at(i)->type);
    EXPECT_EQ(0, reinterpret_cast<CALDB_VTODO*>(list.at(i))->due) << "no due time made up";
  }

  // A component without rules is one copy that keeps its recurrence id 0.
  CALDB_VEVENT* e = caldb_NewEvent();
  CompFree single{&e->comp};
  e->comp.start = static_cast<int32_t>(At("20240301T090000Z"));
  ListFree one;
  ASSERT_EQ(0, urlencoded_expand_component_no_argv(&one.list, kZone, nullptr, 4, 0, 0, &single.c,
                                                   0, 1, &count, buf));
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ(0, one.at(0)->rid);
  // The variables still hold 3 and the March 3 text from the expansion above, so these checks also
  // show that both are reset.
  EXPECT_EQ(0, count);
  EXPECT_STREQ("", buf);
}

}  // namespace
