// A weekly meeting with a local and an outside attendee stored, one instance moved and
// this and the later instances deleted through the access layer, with the scheduling
// engine's own worker delivering the queue to a real SMTP sink on 127.0.0.1: the
// invitation, the update of the moved instance and the cancellation are read back as
// iCalendar from the mail, and the store is read back after each step. Attendees'
// replies stored into their calendars reach a local organizer's copy or an outside
// organizer's mailbox, and a reply file imported updates the stored meeting.
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ac_import.h"
#include "ac_reply.h"
#include "ac_store.h"
#include "caldb.h"
#include "compquery.h"
#include "convene.h"
#include "gse.h"
#include "iso8601.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "smtp.h"
#include "smtp_sink.h"
#include "store_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

// Both shared calendars are created with this access string. The closed calendar of the refused
// reply uses a different one.
constexpr const char* kOpenAcl = "@^a^rwdsf^g";
constexpr const char* kOutside = "out@outside.example";
// A week in seconds, like the store's int32_t times, so adding it to an instance's rid gives the
// slot of the same hour one week later. The dates in these tests are UTC, so no daylight saving
// shift comes in.
constexpr int32_t kWeek = 7 * 24 * kHour;

// Counts the queue by fetching its entries, at most 1000, and releasing them again. A failed query
// gives the largest size_t, not 0, so QueueDrained goes on polling instead of taking the failure
// for an empty queue.
size_t QueueSize() {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = CALDB_GSE_QUERY_ALL;
  q.iMaxCount = 1000;
  array_t* list = nullptr;
  if (caldb_QueryGseEntries(nullptr, &q, &list) != 0) return static_cast<size_t>(-1);
  size_t n = array_count(list);
  // The query hands over entries that the caller must free. They go one by one, before the array
  // that points to them.
  for (unsigned i = 0; i < n; i++) {
    auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
    caldb_FreeGseEntry(&e);
  }
  array_delete(list);
  return n;
}

// Waits until the worker has emptied the queue (every entry delivered or dropped).
bool QueueDrained(std::chrono::seconds limit) {
  // A steady clock keeps the limit right even if the system time is changed while waiting.
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (QueueSize() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look after the deadline, so that a queue emptied during the final sleep still counts
  // as drained.
  return QueueSize() == 0;
}

// Copies the strings out, so the result stays valid after the component that owns the list is
// freed. Null elements are skipped, not kept as empty strings.
std::vector<std::string> Texts(const array_t* list) {
  std::vector<std::string> v;
  for (unsigned i = 0; i < array_count(list); i++)
    if (const char* s = strarray_elementat(list, i)) v.emplace_back(s);
  return v;
}

// Gives a store time in the same form as IcalUtc, such as 20240311T090000Z, so times from the
// store and from a mail can be compared as plain strings.
std::string Utc(int32_t t) {
  char text[32] = "";
  EXPECT_EQ(0, cal_time_timet_to_datez(t, text));
  return text;
}

// The text/calendar part of a mail as libical reads it (NULL when there is none).
icalcomponent* CalendarPart(const std::string& data) {
  // The search for the calendar starts at the content type, so an earlier text part that happens
  // to quote iCalendar is not picked up. The body is not decoded: a base64 part would give NULL
  // here.
  size_t part = data.find("text/calendar");
  if (part == std::string::npos) return nullptr;
  size_t begin = data.find("BEGIN:VCALENDAR", part);
  size_t end = data.find("END:VCALENDAR", begin);
  if (begin == std::string::npos || end == std::string::npos) return nullptr;
  // END:VCALENDAR is 13 characters long, so the cut includes the closing line's text. The caller
  // owns the returned component and must free it with icalcomponent_free.
  return icalparser_parse_string(data.substr(begin, end + 13 - begin).c_str());
}

// What one scheduling mail says about the meeting.
struct Said {
  // Stays ICAL_METHOD_NONE when the mail has no calendar part, so a later check for REQUEST,
  // CANCEL or REPLY fails as well.
  icalproperty_method method = ICAL_METHOD_NONE;
  // sequences, rids and starts get one element per VEVENT in the order of the mail, so the same
  // index in the three means the same event. The exdates, rrules and rdates are collected over the
  // whole message and have no such link.
  std::vector<int> sequences;         // of each VEVENT
  std::vector<std::string> rids;      // RECURRENCE-ID of each VEVENT ("" for none)
  std::vector<std::string> exdates;   // every EXDATE of every VEVENT
  std::vector<std::string> rrules;    // every RRULE
  std::vector<std::string> rdates;    // every RDATE
  std::vector<std::string> starts;    // DTSTART of each VEVENT
  // Empty when no VEVENT carries the rid that was asked for.
  std::string dtstart_of_moved;       // DTSTART of the VEVENT with the moved rid
  std::vector<std::string> rcpt;
  std::string data;
};

// Brings a time to UTC first, so equal instants give equal strings. libical keeps ownership of the
// text it returns; returning a std::string takes a copy before that buffer is reused.
std::string IcalUtc(icaltimetype t) {
  t = icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone());
  return icaltime_as_ical_string(t);
}

// Flattens one mail into a Said and checks on the way what must hold for each scheduling message,
// so a test gets these checks by just reading the mail. An empty moved_rid means that no
// particular instance is looked for.
Said Read(const ovktest::SmtpSink::Message& m, const std::string& moved_rid) {
  Said s;
  s.rcpt = m.rcpt_to;
  s.data = m.data;
  icalcomponent* cal = CalendarPart(m.data);
  if (cal == nullptr) {
    // The function returns a value, so gtest's ASSERT macros cannot be used here. The failure is
    // recorded and the caller gets a Said with only the recipients and the raw data filled in.
    ADD_FAILURE() << "no calendar part in:\n" << m.data;
    return s;
  }
  s.method = icalcomponent_get_method(cal);
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    s.sequences.push_back(icalcomponent_get_sequence(e));
    icalproperty* r = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
    // An empty rid marks a VEVENT without RECURRENCE-ID, that is, a series master or a single
    // event.
    std::string rid = r != nullptr ? IcalUtc(icalproperty_get_recurrenceid(r)) : "";
    s.rids.push_back(rid);
    s.starts.push_back(IcalUtc(icalcomponent_get_dtstart(e)));
    // libical keeps one property cursor inside the component, so the walks over RDATE, ATTENDEE,
    // EXDATE and RRULE follow one another. Nesting one in another would make the outer walk lose
    // its place.
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY); x != nullptr;
         x = icalcomponent_get_next_property(e, ICAL_RDATE_PROPERTY))
      s.rdates.push_back(IcalUtc(icalproperty_get_rdate(x).time));
    // Every message is well-formed iMIP: properties only when set, addresses as URIs,
    // a cancellation cancelled and addressed to its attendees.
    EXPECT_EQ(nullptr, icalcomponent_get_first_property(e, ICAL_GEO_PROPERTY)) << m.data;
    // An organizer may come without a CN, but a CN that is present must not be empty. The compared
    // prefix, mailto: with its colon, is 7 characters.
    if (icalproperty* o = icalcomponent_get_first_property(e, ICAL_ORGANIZER_PROPERTY)) {
      icalparameter* cn = icalproperty_get_first_parameter(o, ICAL_CN_PARAMETER);
      EXPECT_TRUE(cn == nullptr || *icalparameter_get_cn(cn) != '\0') << m.data;
      EXPECT_EQ(0, strncmp(icalproperty_get_organizer(o), "mailto:", 7)) << m.data;
    }
    // Counted in the loop's step expression and needed only for the cancellation check below: a
    // CANCEL that lists nobody fails.
    int attendees = 0;
    for (icalproperty* a = icalcomponent_get_first_property(e, ICAL_ATTENDEE_PROPERTY);
         a != nullptr; a = icalcomponent_get_next_property(e, ICAL_ATTENDEE_PROPERTY), attendees++)
      EXPECT_EQ(0, strncmp(icalproperty_get_attendee(a), "mailto:", 7)) << m.data;
    if (s.method == ICAL_METHOD_CANCEL) {
      EXPECT_EQ(ICAL_STATUS_CANCELLED, icalcomponent_get_status(e)) << m.data;
      EXPECT_GT(attendees, 0) << m.data;
    }
    // The test for an empty rid keeps a master from matching when moved_rid is empty too. Without
    // it, a plain series would report its own DTSTART as that of a moved instance.
    if (!rid.empty() && rid == moved_rid) s.dtstart_of_moved = IcalUtc(icalcomponent_get_dtstart(e));
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); x != nullptr;
         x = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY))
      s.exdates.push_back(IcalUtc(icalproperty_get_exdate(x)));
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY); x != nullptr;
         x = icalcomponent_get_next_property(e, ICAL_RRULE_PROPERTY)) {
      struct icalrecurrencetype rule = icalproperty_get_rrule(x);
      // The rule is compared as text, so a test expects it exactly as libical writes it, for
      // example FREQ=WEEKLY;COUNT=4.
      s.rrules.push_back(icalrecurrencetype_as_string(&rule));
    }
  }
  // Frees the whole tree with its events and properties. Said holds copies, so nothing in it
  // points into the freed component.
  icalcomponent_free(cal);
  return s;
}

// The sink, the engine and the calendars of alice and bob live for the whole suite, so events and
// mails of earlier tests are still there when a test starts. The tests therefore look events up by
// uid and count mails from a size taken beforehand.
class ScheduleMail : public ::testing::Test {
 protected:
  // The order matters. The sink comes first because the mail client needs its port, the
  // configuration is set before the access layer and the engine start, and the engine comes last,
  // when the calendars and the mail path its worker uses are in place.
  static void SetUpTestSuite() {
    sink_ = new ovktest::SmtpSink();
    ASSERT_TRUE(sink_->ok());
    // The mail templates are found below config/ of the working directory.
    mkdir("config", 0700);
    // The results of mkdir are not looked at, so directories left by an earlier run are simply
    // used again.
    mkdir("config/en", 0700);
    if (DIR* d = opendir(PERMIT_TEMPLATE_DIR "/en")) {
      while (dirent* f = readdir(d)) {
        std::string name = f->d_name;
        // Takes names that end in .fmt and have something before it. The length test comes first
        // because substr would throw for a name shorter than four characters; it also drops the
        // entries . and .. of the directory.
        if (name.size() <= 4 || name.substr(name.size() - 4) != ".fmt") continue;
        ovktest::WriteFile("config/en/" + name,
                           ovktest::ReadFile(std::string(PERMIT_TEMPLATE_DIR "/en/") + name));
        // The key is built from the name without its ending: a template x.fmt is registered as
        // calmail.x.fname with the value x.fmt.
        Config().Set(("calmail." + name.substr(0, name.size() - 4) + ".fname").c_str(), name);
      }
      closedir(d);
    }
    Config()
        .Set("caldb.calmaster", "calmaster@orvalen.test")
        .Set("gse.belowthresholdtimeout", "1")
        .Set("gse.spinninglever", "0")
        .Set("gse.autorefreshreplystatus", "n");
    smtp_Init();
    smtp_SetHost("127.0.0.1");
    // The sink's port is known only at run time, so it is asked for here and not written into the
    // configuration above.
    smtp_SetPort(sink_->port());
    ac_init();
    MakeCalendar("alice", "alice", kOpenAcl);
    MakeCalendar("bob", "bob", kOpenAcl);
    engine_ = GSECx_New();
    ASSERT_NE(engine_, nullptr) << "the scheduling engine did not start";
  }
  static void TearDownTestSuite() {
    // Tears down in the reverse order of the set-up: the engine's worker has to be gone before the
    // access layer, the mail client and the sink it delivers to. The pointer is still null when
    // the set-up stopped early.
    if (engine_ != nullptr) GSECx_Delete(engine_);
    engine_ = nullptr;
    ac_uninit();
    smtp_Exit();
    delete sink_;
    sink_ = nullptr;
  }
  // Waits for the worker to deliver everything queued and for count mails in all.
  static std::vector<ovktest::SmtpSink::Message> Delivered(size_t count) {
    // Draining the queue comes before counting. Waiting for the count alone would return at the
    // first mail and miss an unwanted second one: with 3 mails before and 4 expected, a duplicate
    // shows up as 5 in the result.
    EXPECT_TRUE(QueueDrained(std::chrono::seconds(30))) << "left in the queue: " << QueueSize();
    EXPECT_TRUE(sink_->WaitForMessages(count, std::chrono::seconds(10)));
    // Returns the mails since the start of the suite, not just the new ones, so callers read from
    // their own before index on.
    auto all = sink_->Messages();
    return all;
  }
  static ovktest::SmtpSink* sink_;
  static GSECxStruct* engine_;
};

ovktest::SmtpSink* ScheduleMail::sink_ = nullptr;
GSECxStruct* ScheduleMail::engine_ = nullptr;

// The three steps build on each other: the update is judged against the sequence of the
// invitation, and the cancellation against that of the update. The baseline before moves forward
// after each step so that a mail is read in the step that caused it.
TEST_F(ScheduleMail, WeeklyMeetingInvitedMovedAndCancelledFromAnInstanceOn) {
  Session alice(acstore_new("alice", "alice", 0, "alice@orvalen.test", nullptr, nullptr, 0,
                            nullptr));
  Ids cal({"alice"});
  size_t before = sink_->Messages().size();

  // 1. The series: four Mondays, a local attendee and an outside one.
  Stored s;
  // Attendees are separated by semicolons, and the parameters of one attendee by carets in front
  // of the address. The rule gives 4, 11, 18 and 25 March 2024, each at 09:00Z.
  Argv args({"dtstart=20240304T090000Z", "dtend=20240304T100000Z", "summary=Weekly",
             "rrules=FREQ=WEEKLY;COUNT=4",
             std::string("attendees=RSVP=TRUE^bob;RSVP=TRUE^mailto:") + kOutside, "method=2"});
  // The outside attendee has no calendar here and is mailed: the store succeeds.
  ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid,
                                   &s.modifier, &s.errors, 0, "WCAP", 1));
  ASSERT_NE(s.uid, nullptr);
  const std::string uid = s.uid;
  std::vector<CALDB_VEVENT*> inst = Instances("alice", uid.c_str());
  ASSERT_EQ(4u, inst.size());
  // The rid of an instance is its original start. With first at 4 March 09:00Z, first + kWeek is
  // 11 March and first + 2 * kWeek is 18 March, and the later steps name the instances this way.
  const int32_t first = inst[0]->comp.rid;
  const uint32_t seq0 = inst[0]->comp.sequence;
  Free(inst);

  auto mails = Delivered(before + 1);
  // At least one new mail is required here and the exact number is checked only further down, so
  // the contents of surplus mails are examined and reported too.
  ASSERT_GE(mails.size(), before + 1);
  std::vector<Said> invited;
  for (size_t i = before; i < mails.size(); i++) invited.push_back(Read(mails[i], ""));
  for (const Said& m : invited) {
    SCOPED_TRACE(m.data);
    EXPECT_EQ(ICAL_METHOD_REQUEST, m.method);
    EXPECT_EQ(std::vector<std::string>{kOutside}, m.rcpt) << "only the outside attendee by mail";
  }
  // One invitation for the series: the master's request, with the series' rule, so the
  // attendee sees a series (not a second mail naming each date).
  ASSERT_EQ(1u, invited.size()) << "one invitation mail for one meeting";
  EXPECT_EQ(std::vector<std::string>{"FREQ=WEEKLY;COUNT=4"}, invited[0].rrules)
      << "a request carries the RRULE of the stored master";
  EXPECT_TRUE(invited[0].rdates.empty()) << invited[0].data;
  // Comparing the whole vector also fixes the number of VEVENTs: one event that starts on the
  // first Monday, with no further component for the other dates.
  EXPECT_EQ(std::vector<std::string>{Utc(first)}, invited[0].starts) << invited[0].data;
  CALDB_COMPONENT* bob_copy = Master("bob", uid.c_str());
  // bob is reached through the store and not by mail. Delivered has already drained the queue, so
  // his copy must exist by now.
  std::vector<CALDB_VEVENT*> bob_inst = Instances("bob", uid.c_str());
  EXPECT_EQ(4u, bob_inst.size()) << "the local attendee's calendar holds the series";
  Free(bob_inst);
  caldb_FreeComponent(&bob_copy);
  before = mails.size();

  // 2. The second Monday moves by an hour: a critical change with a new sequence.
  const std::string moved_rid = Utc(first + kWeek);
  Stored moved;
  Argv change({"uid=" + uid, "rid=" + moved_rid, "mod=1", "method=2",
               "dtstart=20240311T100000Z", "dtend=20240311T110000Z"});
  EXPECT_EQ(0, ac_storecomponents(change.get(), cal.get(), alice.get(), &moved.uid, &moved.rid,
                                   &moved.modifier, &moved.errors, 0, "WCAP", 1));
  inst = Instances("alice", uid.c_str());
  ASSERT_EQ(4u, inst.size());
  // The moved instance is still the second one, since an hour's shift does not carry it past the
  // next Monday.
  EXPECT_EQ(first + kWeek + kHour, inst[1]->comp.start);
  const uint32_t seq1 = inst[1]->comp.sequence;
  EXPECT_GT(seq1, seq0);
  Free(inst);

  mails = Delivered(before + 1);
  ASSERT_GE(mails.size(), before + 1);
  // The loop alone would pass if no mail named the moved instance, so the flag records that at
  // least one did.
  bool update = false;
  for (size_t i = before; i < mails.size(); i++) {
    Said m = Read(mails[i], moved_rid);
    SCOPED_TRACE(m.data);
    EXPECT_EQ(ICAL_METHOD_REQUEST, m.method);
    EXPECT_EQ(std::vector<std::string>{kOutside}, m.rcpt);
    // rids and sequences run in parallel, so k picks the sequence of the VEVENT that was moved and
    // not that of another one in the same message.
    for (size_t k = 0; k < m.rids.size(); k++) {
      if (m.rids[k] != moved_rid) continue;
      update = true;
      EXPECT_EQ(static_cast<int>(seq1), m.sequences[k]) << "the update carries the new sequence";
      EXPECT_EQ(Utc(first + kWeek + kHour), m.dtstart_of_moved);
    }
  }
  EXPECT_TRUE(update) << "an update names the moved instance by its RECURRENCE-ID";
  bob_inst = Instances("bob", uid.c_str());
  ASSERT_EQ(4u, bob_inst.size());
  EXPECT_EQ(first + kWeek + kHour, bob_inst[1]->comp.start) << "the local copy moved too";
  Free(bob_inst);
  before = mails.size();

  // 3. The third Monday and the later ones are deleted.
  const std::string cut = Utc(first + 2 * kWeek);
  array_t* errors = nullptr;
  EXPECT_EQ(0, ac_deletecomponents_by_id("alice", uid.c_str(), cut.c_str(), "2", nullptr,
                                         alice.get(), 1, &errors, "WCAP", 1));
  ac_err_FreeList(&errors);

  mails = Delivered(before + 1);
  ASSERT_GE(mails.size(), before + 1);
  bool cancel = false;
  for (size_t i = before; i < mails.size(); i++) {
    Said m = Read(mails[i], "");
    SCOPED_TRACE(m.data);
    EXPECT_EQ(std::vector<std::string>{kOutside}, m.rcpt);
    // Other methods are tolerated beside the cancellation, but their recipients have been checked
    // by then. The flag makes sure that a CANCEL was among the mails.
    if (m.method != ICAL_METHOD_CANCEL) continue;
    cancel = true;
    // Each cancelled instance by its RECURRENCE-ID: without one, a client cancels the
    // whole series.
    EXPECT_EQ((std::vector<std::string>{cut, Utc(first + 3 * kWeek)}), m.rids);
    // Stops before the indexing below if the mail does not hold exactly the two cancelled dates,
    // 18 and 25 March.
    ASSERT_EQ(2u, m.starts.size());
    EXPECT_EQ(cut, m.starts[0]) << "the cancellation starts at the first deleted instance";
    EXPECT_EQ(Utc(first + 3 * kWeek), m.starts[1]);
    for (int sequence : m.sequences)
      EXPECT_GT(sequence, static_cast<int>(seq1)) << "the cancellation has the next sequence";
    EXPECT_TRUE(m.rrules.empty() && m.rdates.empty()) << "instances carry no series dates";
  }
  EXPECT_TRUE(cancel) << "a CANCEL reaches the outside attendee";
  // The store: two instances left, the master excludes the deleted dates.
  inst = Instances("alice", uid.c_str());
  // The move of step 2 must survive the deletion: the second instance still has its 09:00Z rid and
  // its 10:00Z start.
  ASSERT_EQ(2u, inst.size());
  EXPECT_EQ(first, inst[0]->comp.rid);
  EXPECT_EQ(first + kWeek, inst[1]->comp.rid);
  EXPECT_EQ(first + kWeek + kHour, inst[1]->comp.start);
  Free(inst);
  CALDB_COMPONENT* m = Master("alice", uid.c_str());
  ASSERT_NE(m, nullptr);
  std::vector<std::string> ex = Texts(m->exdates);
  // Sorted so the check does not depend on the order in which the store lists the dates. For UTC
  // strings of this fixed form, text order is also time order.
  std::sort(ex.begin(), ex.end());
  EXPECT_EQ((std::vector<std::string>{cut, Utc(first + 3 * kWeek)}), ex);
  // The state packs method and status into one value. Deleting part of a series must leave the
  // master a REQUEST and not turn it into a cancelled one.
  EXPECT_EQ(static_cast<uint32_t>(CALDB_METHOD_REQUEST), CALDB_COMPSTATE_METHOD(m->state));
  caldb_FreeComponent(&m);
  bob_inst = Instances("bob", uid.c_str());
  EXPECT_EQ(2u, bob_inst.size()) << "the local attendee's deleted instances are gone";
  Free(bob_inst);
}

// One change of a weekly meeting with an outside guest, stored with and without a
// RECURRENCE-ID: the guest gets one REQUEST per change, and what a calendar client makes
// of it (a master replaces the series with its rule, a component with a RECURRENCE-ID
// replaces that instance) is what the organizer's calendar holds, never a second
// message that undoes the change.
TEST_F(ScheduleMail, OneChangeOfARepeatingMeetingIsOneMailCarryingTheChange) {
  Session alice(acstore_new("alice", "alice", 0, "alice@orvalen.test", nullptr, nullptr, 0,
                            nullptr));
  Ids cal({"alice"});
  Stored s;
  // The instances fall on 8, 15, 22 and 29 April 2024 at 09:00Z.
  Argv args({"dtstart=20240408T090000Z", "dtend=20240408T100000Z", "summary=Planning",
             "rrules=FREQ=WEEKLY;COUNT=4",
             std::string("attendees=RSVP=TRUE^bob;RSVP=TRUE^mailto:") + kOutside, "method=2"});
  size_t before = sink_->Messages().size();
  ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid,
                                  &s.modifier, &s.errors, 0, "WCAP", 1));
  ASSERT_NE(s.uid, nullptr);
  const std::string uid = s.uid;
  std::vector<CALDB_VEVENT*> inst = Instances("alice", uid.c_str());
  ASSERT_EQ(4u, inst.size());
  const int32_t first = inst[0]->comp.rid;
  Free(inst);
  // The invitation has to be out of the way before the first step, otherwise it would be counted
  // as the mail of that step.
  ASSERT_EQ(before + 1, Delivered(before + 1).size());

  // The guest's calendar: each date's summary and start, as the invitation gave them.
  std::map<std::string, std::string> guest;
  for (int k = 0; k < 4; k++)
    guest[Utc(first + k * kWeek)] = "Planning at " + Utc(first + k * kWeek);

  struct Step {
    const char* name;
    int32_t rid;  // the instance named, 0 for the series
    // mod=1 goes with a named instance and mod=4 with the series as a whole, where no rid is sent.
    const char* mod;
    const char* summary;  // the change
    int32_t later;        // and the instance moved by this much
    bool series;          // the message carries the master with its rule
  };
  // The steps are cumulative, and their order is the point. Two instances are changed first, then
  // the series, which puts the earlier changes to the test, and then one more instance on top of
  // the changed series.
  const Step steps[] = {
      {"one instance", first + kWeek, "mod=1", "Planning renamed", 0, false},
      {"another instance moved", first + 3 * kWeek, "mod=1", "Planning last", kHour, false},
      {"the whole series", 0, "mod=4", "Planning all", 0, true},
      {"one instance after the series", first + 2 * kWeek, "mod=1", "Planning third", 2 * kHour,
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    before = sink_->Messages().size();
    std::vector<std::string> change = {"uid=" + uid, step.mod, "method=2",
                                       std::string("summary=") + step.summary};
    // A rid of 0 stands for the series, so the argument is left out and not sent as a date in
    // 1970.
    if (step.rid != 0) change.push_back("rid=" + Utc(step.rid));
    // Start and end are sent together to keep the meeting one hour long. The last step names 22
    // April 09:00Z and moves it by two hours, so it sends 11:00Z to 12:00Z.
    if (step.later != 0)
      change.insert(change.end(), {"dtstart=" + Utc(step.rid + step.later),
                                   "dtend=" + Utc(step.rid + step.later + kHour)});
    Argv argv(change);
    Stored changed;
    LogCapture log;
    ASSERT_EQ(0, ac_storecomponents(argv.get(), cal.get(), alice.get(), &changed.uid,
                                    &changed.rid, &changed.modifier, &changed.errors, 0, "WCAP",
                                    1))
        << log.Text();
    // Built afresh from alice's calendar in each step and in the same format as the guest's map,
    // so that the two can be compared directly.
    std::map<std::string, std::string> stored;
    inst = Instances("alice", uid.c_str());
    for (CALDB_VEVENT* e : inst)
      stored[Utc(e->comp.rid)] =
          std::string(e->comp.summary != nullptr ? e->comp.summary : "") + " at " +
          Utc(e->comp.start);
    Free(inst);
    // The store is checked before the mail. Otherwise a change that was never stored could pass,
    // with the store and the guest agreeing on the old state.
    if (step.rid != 0) {
      ASSERT_EQ(std::string(step.summary) + " at " + Utc(step.rid + step.later),
                stored[Utc(step.rid)]);
    }

    auto mails = Delivered(before + 1);
    // Joins the new mails so that a wrong count prints what was actually sent.
    std::string sent;
    for (size_t i = before; i < mails.size(); i++) sent += mails[i].data + "\n=====\n";
    // The exact count also makes mails[before] below a valid index.
    ASSERT_EQ(before + 1, mails.size()) << "one mail for one change\n" << sent;
    Said m = Read(mails[before], "");
    SCOPED_TRACE(m.data);
    EXPECT_EQ(ICAL_METHOD_REQUEST, m.method);
    EXPECT_EQ(std::vector<std::string>{kOutside}, m.rcpt);

    // The guest's calendar takes the message in.
    icalcomponent* ical = CalendarPart(m.data);
    // The mail is parsed a second time because Read has freed its own tree and does not keep the
    // summaries.
    ASSERT_NE(ical, nullptr);
    bool master = false, named = false;
    // Overrides are collected first and applied after the loop. A master rewrites each date, so
    // applying them at once would lose an override that stands before the master in the message.
    std::map<std::string, std::string> overrides;
    for (icalcomponent* e = icalcomponent_get_first_component(ical, ICAL_VEVENT_COMPONENT);
         e != nullptr; e = icalcomponent_get_next_component(ical, ICAL_VEVENT_COMPONENT)) {
      const std::string summary =
          icalcomponent_get_summary(e) != nullptr ? icalcomponent_get_summary(e) : "";
      icalproperty* r = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
      if (r == nullptr) {
        // The rule's dates keep the master's time of day.
        master = true;
        EXPECT_EQ(Utc(first), IcalUtc(icalcomponent_get_dtstart(e)));
        // A master resets the dates it covers, earlier overrides included. If the organizer's
        // calendar still has 29 April at 10:00Z after the series change, the same mail must
        // therefore repeat that instance as an override.
        for (auto& date : guest) date.second = summary + " at " + date.first;
      } else {
        const std::string rid = IcalUtc(icalproperty_get_recurrenceid(r));
        overrides[rid] = summary + " at " + IcalUtc(icalcomponent_get_dtstart(e));
        if (step.rid != 0 && rid == Utc(step.rid)) named = true;
      }
    }
    icalcomponent_free(ical);
    for (const auto& o : overrides) guest[o.first] = o.second;
    // Comparing whole maps finds a lost change, a change undone by the message and a missing or
    // surplus date alike.
    EXPECT_EQ(stored, guest) << "the guest's calendar after the message is the organizer's";
    if (step.rid != 0) {
      EXPECT_TRUE(named) << "the changed instance by its RECURRENCE-ID";
    }
    if (step.series) {
      EXPECT_TRUE(master) << "a change of the series sends its master";
    }
    if (master)
      EXPECT_EQ(std::vector<std::string>{"FREQ=WEEKLY;COUNT=4"}, m.rrules)
          << "a master carries its rule";
    else
      EXPECT_TRUE(m.rrules.empty());
  }
}

// One unmoved instance of a weekly series deleted, then the rule changed: the deleted
// date stays excluded and the series is kept, with and without attendees.
TEST_F(ScheduleMail, DeletedInstanceStaysDeletedWhenTheRuleChanges) {
  Session alice(acstore_new("alice", "alice", 0, "alice@orvalen.test", nullptr, nullptr, 0,
                            nullptr));
  Ids cal({"alice"});
  // Both rows run the same steps on the same dates. They do not mix, because each event is looked
  // up by its own uid.
  struct Row {
    const char* name;
    const char* method;
    const char* attendees;  // none when NULL
  };
  const Row rows[] = {
      {"meeting", "method=2", "attendees=RSVP=TRUE^bob"},
      {"own event", "method=1", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> first_args = {"dtstart=20240603T090000Z", "dtend=20240603T100000Z",
                                           "summary=Series", "rrules=FREQ=WEEKLY;COUNT=4"};
    // The row's method goes into the first store and again into the rule change, so an own event
    // is not turned into a meeting halfway.
    first_args.push_back(row.method);
    if (row.attendees != nullptr) first_args.push_back(row.attendees);
    Stored s;
    Argv args(first_args);
    ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid,
                                    &s.modifier, &s.errors, 0, "WCAP", 1));
    ASSERT_NE(s.uid, nullptr);
    const std::string uid = s.uid;
    // bob's copy must be in his calendar before the next step changes the series.
    ASSERT_TRUE(QueueDrained(std::chrono::seconds(30)));
    std::vector<CALDB_VEVENT*> inst = Instances("alice", uid.c_str());
    ASSERT_EQ(4u, inst.size());
    const int32_t first = inst[0]->comp.rid;
    Free(inst);

    // The second Monday is deleted alone.
    const std::string gone = Utc(first + kWeek);
    array_t* errors = nullptr;
    EXPECT_EQ(0, ac_deletecomponents_by_id("alice", uid.c_str(), gone.c_str(), "1", nullptr,
                                           alice.get(), 1, &errors, "WCAP", 1));
    ac_err_FreeList(&errors);
    ASSERT_TRUE(QueueDrained(std::chrono::seconds(30)));
    CALDB_COMPONENT* m = Master("alice", uid.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::vector<std::string>{gone}, Texts(m->exdates))
        << "the deleted instance's start is excluded";
    caldb_FreeComponent(&m);
    inst = Instances("alice", uid.c_str());
    EXPECT_EQ(3u, inst.size());
    Free(inst);

    // The rule changes to five weeks.
    Stored changed;
    // Only the rule is sent, neither the dates nor the attendees nor the excluded date, so these
    // have to come from the stored series.
    Argv change({"uid=" + uid, "rchange=1", "mod=4", "rrules=FREQ=WEEKLY;COUNT=5", row.method});
    LogCapture log;
    EXPECT_EQ(0, ac_storecomponents(change.get(), cal.get(), alice.get(), &changed.uid,
                                    &changed.rid, &changed.modifier, &changed.errors, 0, "WCAP",
                                    1))
        << log.Text();
    ASSERT_TRUE(QueueDrained(std::chrono::seconds(30)));
    // Five weeks give 3, 10, 17 and 24 June and 1 July. Without the excluded 10 June four are
    // left, one more than before the change.
    const std::vector<std::string> kept = {Utc(first), Utc(first + 2 * kWeek),
                                           Utc(first + 3 * kWeek), Utc(first + 4 * kWeek)};
    for (const char* id : {"alice", "bob"}) {
      // Without attendees nothing was sent to bob, so there is no copy of his to compare.
      if (row.attendees == nullptr && strcmp(id, "bob") == 0) continue;
      SCOPED_TRACE(id);
      inst = Instances(id, uid.c_str());
      std::vector<std::string> rids;
      for (CALDB_VEVENT* e : inst) rids.push_back(Utc(e->comp.rid));
      Free(inst);
      // Comparing the rids and not just their number tells the right four dates from a series in
      // which 10 June has come back.
      EXPECT_EQ(kept, rids);
    }
    m = Master("alice", uid.c_str());
    ASSERT_NE(m, nullptr) << "the series is kept";
    // The excluded date must be there exactly once: neither dropped nor added a second time when
    // the rule is replaced.
    EXPECT_EQ(std::vector<std::string>{gone}, Texts(m->exdates));
    EXPECT_EQ(std::vector<std::string>{"FREQ=WEEKLY;COUNT=5"}, Texts(m->rrules));
    caldb_FreeComponent(&m);
  }
}

// One stored event of uid in calendar id, not a master (NULL when none).
CALDB_COMPONENT* Single(const char* id, const char* uid) {
  // The calendar's properties are needed only for the lookup and are freed before returning. The
  // caller owns the component.
  CALDB_CALPROPS* cal = nullptr;
  EXPECT_EQ(0, caldb_ReadCalProps(nullptr, id, &cal));
  CALDB_COMPONENT* c = nullptr;
  // A failed read counts as not found, and the pointer is reset so that no half-filled result gets
  // out.
  if (caldb_ReadComponent(nullptr, cal, CALDB_COMP_EVENT, uid, 0, 0, &c) != 0) c = nullptr;
  caldb_FreeCalProps(&cal);
  return c;
}

// The attendee of c whose calendar id or address is who (NULL when none).
const CALDB_ATTENDEE* AttendeeOf(const CALDB_COMPONENT* c, const char* who) {
  // Accepts a null component and then finds nobody, so the result of Single can be passed straight
  // in. The returned pointer leads into c and is valid only as long as c is.
  for (unsigned i = 0; c != nullptr && i < array_count(c->attendees); i++) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    // Either field may be missing: a local attendee can be found by calendar id, an outside one by
    // the full address with its mailto: prefix. Upper and lower case do not matter.
    if ((a->calid != nullptr && strcasecmp(a->calid, who) == 0) ||
        (a->caladdress != nullptr && strcasecmp(a->caladdress, who) == 0))
      return a;
  }
  return nullptr;
}

// Gives -1 both for a null component and for somebody who is not an attendee.
int PartstatOf(const CALDB_COMPONENT* c, const char* who) {
  const CALDB_ATTENDEE* a = AttendeeOf(c, who);
  return a != nullptr ? a->partstat : -1;
}

// Puts an attendee's acceptance into a component in memory; nothing is stored until the component
// is handed to the access layer. A failed ASSERT returns from this helper only, and the calling
// test runs on.
void Accept(CALDB_COMPONENT* c, const char* who) {
  auto* a = const_cast<CALDB_ATTENDEE*>(AttendeeOf(c, who));
  ASSERT_NE(a, nullptr) << who << " is no attendee";
  a->partstat = CALDB_PARTSTAT_ACCEPTED;
  // The number and its text have to change together. The old text is released and the new one
  // allocated with strdup, because the component frees its strings itself.
  free(a->partstat_text);
  a->partstat_text = strdup("ACCEPTED");
  // Marks the whole component as a reply, which is the form in which the tests hand it to
  // ac_storecomponents_reply_array.
  c->state = CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_ACCEPTED);
}

// The PARTSTAT of each ATTENDEE of the first VEVENT of a mail, by address.
std::vector<std::pair<std::string, std::string>> MailAttendees(const std::string& data) {
  // A vector of pairs and not a map, so that a repeated or surplus attendee in the mail stays
  // visible to the comparison.
  std::vector<std::pair<std::string, std::string>> v;
  icalcomponent* cal = CalendarPart(data);
  if (cal == nullptr) return v;
  icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
  // Starts with a null property when the calendar has no VEVENT, so the loop is skipped and the
  // result is empty.
  for (icalproperty* p = e != nullptr ? icalcomponent_get_first_property(e, ICAL_ATTENDEE_PROPERTY)
                                      : nullptr;
       p != nullptr; p = icalcomponent_get_next_property(e, ICAL_ATTENDEE_PROPERTY)) {
    icalparameter* ps = icalproperty_get_first_parameter(p, ICAL_PARTSTAT_PARAMETER);
    // An attendee without PARTSTAT is listed with an empty string and not left out.
    v.emplace_back(icalproperty_get_attendee(p),
                   ps != nullptr ? icalparameter_enum_to_string(icalparameter_get_partstat(ps))
                                 : "");
  }
  icalcomponent_free(cal);
  return v;
}

TEST_F(ScheduleMail, AttendeeReplyIsRecordedOnTheOrganizersCopy) {
  Session alice(acstore_new("alice", "alice", 0, "alice@orvalen.test", nullptr, nullptr, 0,
                            nullptr));
  Session bob(acstore_new("bob", "bob", 0, "bob@orvalen.test", nullptr, nullptr, 0, nullptr));
  // Belongs to alice but has a narrower access string than the shared calendars, so that bob's
  // reply into it is refused.
  MakeCalendar("reply-closed", "alice", "@@o^a^rwd^g");
  size_t before = sink_->Messages().size();
  Stored s;
  Argv args({"dtstart=20240415T090000Z", "dtend=20240415T100000Z", "summary=Review",
             "attendees=RSVP=TRUE^bob", "method=2"});
  Ids cal({"alice"});
  ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid,
                                  &s.modifier, &s.errors, 0, "WCAP", 1));
  ASSERT_NE(s.uid, nullptr);
  const std::string uid = s.uid;
  ASSERT_TRUE(QueueDrained(std::chrono::seconds(30)));
  CALDB_COMPONENT* organizer = Single("alice", uid.c_str());
  ASSERT_NE(organizer, nullptr);
  EXPECT_EQ(CALDB_PARTSTAT_NEEDSACTION, PartstatOf(organizer, "bob"));
  // Remembered to show later that a reply leaves the organizer's sequence as it was.
  const uint32_t seq = organizer->sequence;
  caldb_FreeComponent(&organizer);

  // bob accepts his copy, as the invitations list does; the first calendar refuses.
  CALDB_COMPONENT* copy = Single("bob", uid.c_str());
  ASSERT_NE(copy, nullptr) << "the invitation reached bob's calendar";
  Accept(copy, "bob");
  array_t* replies = array_new();
  // The list takes the component over: freeing the list below frees copy too, so it must not be
  // freed on its own.
  array_append(replies, copy);
  // The refusing calendar stands first on purpose: the second record then shows that a refusal
  // does not keep the reply from the next calendar.
  Ids targets({"reply-closed", "bob"});
  array_t* errors = nullptr;
  // The call itself returns 0 although one target refuses. The outcome for each calendar is in the
  // error list, in the order of the targets.
  EXPECT_EQ(0, ac_storecomponents_reply_array(replies, targets.get(), bob.get(), &errors, 0,
                                              "WCAP"));
  ASSERT_EQ(2u, array_count(errors)) << "one record per calendar";
  auto* refused = static_cast<const ac_err*>(array_elementat(errors, 0));
  auto* written = static_cast<const ac_err*>(array_elementat(errors, 1));
  EXPECT_STREQ("reply-closed", refused->calid);
  EXPECT_NE(0, refused->error) << "bob may not reply into alice's closed calendar";
  EXPECT_STREQ("bob", written->calid);
  EXPECT_EQ(0, written->error);
  ac_err_FreeList(&errors);
  caldb_FreeList(&replies, CALDB_COMP_COMPONENT);
  // alice's copy is not among the targets. It is updated by way of the queue, so it may be read
  // only after this wait.
  ASSERT_TRUE(QueueDrained(std::chrono::seconds(30)));

  CALDB_COMPONENT* mine = Single("bob", uid.c_str());
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(CALDB_PARTSTAT_ACCEPTED, PartstatOf(mine, "bob")) << "bob's own copy is accepted";
  caldb_FreeComponent(&mine);
  organizer = Single("alice", uid.c_str());
  ASSERT_NE(organizer, nullptr);
  EXPECT_EQ(CALDB_PARTSTAT_ACCEPTED, PartstatOf(organizer, "bob"))
      << "the reply is recorded on the organizer's copy";
  EXPECT_EQ(seq, organizer->sequence);
  EXPECT_STREQ("Review", organizer->summary);
  caldb_FreeComponent(&organizer);
  CALDB_COMPONENT* closed = Single("reply-closed", uid.c_str());
  EXPECT_EQ(closed, nullptr) << "nothing is written into the refusing calendar";
  caldb_FreeComponent(&closed);
  EXPECT_EQ(before, sink_->Messages().size()) << "a local organizer is not mailed";
}

// bob's reply stored from the arguments, as the protocol's storeevents with method=4
// hands it over, to a single meeting and to a series: the engine records it on alice's
// copy, and bob's entry keeps its role and RSVP in both copies.
TEST_F(ScheduleMail, ReplyStoredFromTheArgumentsReachesTheOrganizersCopy) {
  Session alice(acstore_new("alice", "alice", 0, "alice@orvalen.test", nullptr, nullptr, 0,
                            nullptr));
  Session bob(acstore_new("bob", "bob", 0, "bob@orvalen.test", nullptr, nullptr, 0, nullptr));
  // Captures the log of the whole test, which is searched at the end for a message saying that
  // something was not handled.
  LogCapture log;
  struct Meeting {
    const char* name;
    const char* start;
    const char* rule;  // none when NULL
    size_t instances;
  };
  const Meeting meetings[] = {
      {"single", "20240506T090000Z", nullptr, 1},
      {"series", "20240805T090000Z", "rrules=FREQ=WEEKLY;COUNT=3", 3},
  };
  struct Answer {
    const char* name;
    const char* partstat;
    int expected;
  };
  // The answers follow one another on the same meeting, so the second has to replace an acceptance
  // already recorded, not just a first NEEDS-ACTION.
  const Answer answers[] = {
      {"accepted", "ACCEPTED", CALDB_PARTSTAT_ACCEPTED},
      {"declined after accepting", "DECLINED", CALDB_PARTSTAT_DECLINED},
  };
  for (const Meeting& meeting : meetings) {
    SCOPED_TRACE(meeting.name);
    std::vector<std::string> fields = {std::string("dtstart=") + meeting.start, "summary=Budget",
                                       "attendees=ROLE=REQ-PARTICIPANT^RSVP=TRUE^bob",
                                       "method=2"};
    // Without a rule the event is single and Instances is expected to find one; with COUNT=3 it
    // finds three, and the reply has to reach each of them.
    if (meeting.rule != nullptr) fields.push_back(meeting.rule);
    Stored s;
    Argv args(fields);
    Ids alice_cal({"alice"});
    ASSERT_EQ(0, ac_storecomponents(args.get(), alice_cal.get(), alice.get(), &s.uid, &s.rid,
                                    &s.modifier, &s.errors, 0, "WCAP", 1));
    ASSERT_NE(s.uid, nullptr);
    const std::string uid = s.uid;
    ASSERT_TRUE(QueueDrained(std::chrono::seconds(30)));
    for (const Answer& answer : answers) {
      SCOPED_TRACE(answer.name);
      Stored r;
      // The reply carries PARTSTAT alone, without ROLE and RSVP and without a rid. If the stored
      // attendee were replaced by this entry and not merged with it, the checks of role and flags
      // below would fail.
      Argv reply({"uid=" + uid, "mod=4", "method=4",
                  std::string("attendees=PARTSTAT=") + answer.partstat + "^bob"});
      Ids bob_cal({"bob"});
      EXPECT_EQ(0, ac_storecomponents(reply.get(), bob_cal.get(), bob.get(), &r.uid, &r.rid,
                                      &r.modifier, &r.errors, 0, "WCAP", 1));
      ASSERT_TRUE(QueueDrained(std::chrono::seconds(30)));
      // bob's copy is written by the call itself, while alice's depends on the queue that has just
      // been drained.
      for (const char* cal : {"bob", "alice"}) {
        SCOPED_TRACE(cal);
        std::vector<CALDB_VEVENT*> inst = Instances(cal, uid.c_str());
        EXPECT_EQ(meeting.instances, inst.size());
        for (CALDB_VEVENT* e : inst) {
          const CALDB_ATTENDEE* a = AttendeeOf(&e->comp, "bob");
          ASSERT_NE(a, nullptr);
          EXPECT_EQ(answer.expected, a->partstat);
          EXPECT_STREQ("REQ-PARTICIPANT", a->role);
          EXPECT_NE(0u, a->flags & CALDB_ATTENDEE_RSVP);
          // Still one attendee: the reply changed bob's entry and did not add a second one for
          // him.
          EXPECT_EQ(1u, array_count(e->comp.attendees));
        }
        Free(inst);
      }
    }
  }
  EXPECT_EQ(std::string::npos, log.Text().find("don't handle")) << log.Text();
}

TEST_F(ScheduleMail, ReplyToAnOutsideOrganizerIsMailed) {
  Session bob(acstore_new("bob", "bob", 0, "bob@orvalen.test", nullptr, nullptr, 0, nullptr));
  // bob's copy of an invitation from outside, as the delivery of a mail leaves it.
  CALDB_CALPROPS* cal = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "bob", &cal));
  // Built by hand because no outside organizer can be invited from here. The strings are strdup'ed
  // since the component frees them later.
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("reply-from-outside");
  e->comp.summary = strdup("Outside");
  e->comp.calid = strdup("bob");
  e->comp.start = 1713427200;  // 2024-04-18T08:00Z
  e->end = 1713430800;
  // An arbitrary value other than 0, which must come back unchanged in the reply mail.
  e->comp.sequence = 2;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION);
  e->comp.organizer = caldb_NewOrganizer();
  e->comp.organizer->caladdress = strdup(std::string("mailto:").append(kOutside).c_str());
  e->comp.attendees = array_new();
  for (const char* who : {"mailto:bob@orvalen.test", "mailto:other@outside.example"}) {
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    a->caladdress = strdup(who);
    // Only bob gets a calendar id, which lets Accept find him as bob. The other attendee is there
    // to show that a reply leaves out those who are not replying.
    if (strstr(who, "bob") != nullptr) a->calid = strdup("bob");
    a->partstat = CALDB_PARTSTAT_NEEDSACTION;
    a->flags |= CALDB_ATTENDEE_RSVP;
    array_append(e->comp.attendees, a);
  }
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, cal, &e->comp, 0));
  caldb_FreeCalProps(&cal);
  size_t before = sink_->Messages().size();

  // Accepted in memory after the write, so the stored copy still says NEEDS-ACTION and the final
  // check proves that the reply call has stored the answer.
  Accept(&e->comp, "bob");
  array_t* replies = array_new();
  // The event now belongs to the list through its component. Once the list is freed below, e must
  // not be used.
  array_append(replies, &e->comp);
  array_t* errors = nullptr;
  // No targets are given, so the reply goes to the calendar of bob's session.
  EXPECT_EQ(0, ac_storecomponents_reply_array(replies, nullptr, bob.get(), &errors, 0, "WCAP"));
  ASSERT_EQ(1u, array_count(errors)) << "the session's calendar is the one target";
  EXPECT_STREQ("bob", static_cast<const ac_err*>(array_elementat(errors, 0))->calid);
  ac_err_FreeList(&errors);
  caldb_FreeList(&replies, CALDB_COMP_COMPONENT);

  auto mails = Delivered(before + 1);
  ASSERT_EQ(before + 1, mails.size()) << "one reply";
  const auto& m = mails[before];
  SCOPED_TRACE(m.data);
  EXPECT_EQ(std::vector<std::string>{kOutside}, m.rcpt_to) << "the reply goes to the organizer";
  // The sender in the envelope is the replying attendee, not the calendar master set in the
  // configuration.
  EXPECT_EQ("bob@orvalen.test", m.mail_from);
  Said said = Read(m, "");
  EXPECT_EQ(ICAL_METHOD_REPLY, said.method);
  EXPECT_EQ(std::vector<int>{2}, said.sequences) << "a reply keeps the organizer's sequence";
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ((std::vector<Pair>{{"mailto:bob@orvalen.test", "ACCEPTED"}}), MailAttendees(m.data))
      << "a reply lists only the replying attendee";
  CALDB_COMPONENT* mine = Single("bob", "reply-from-outside");
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(CALDB_PARTSTAT_ACCEPTED, PartstatOf(mine, "bob"));
  caldb_FreeComponent(&mine);
}

TEST_F(ScheduleMail, ImportedReplyUpdatesTheStoredMeeting) {
  Session alice(acstore_new("alice", "alice", 0, "alice@orvalen.test", nullptr, nullptr, 0,
                            nullptr));
  Stored s;
  Argv args({"dtstart=20240422T090000Z", "dtend=20240422T100000Z", "summary=Planning",
             "location=Room 1",
             std::string("attendees=RSVP=TRUE^bob;RSVP=TRUE^mailto:") + kOutside, "method=2"});
  Ids cal({"alice"});
  ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid,
                                  &s.modifier, &s.errors, 0, "WCAP", 1));
  ASSERT_NE(s.uid, nullptr);
  const std::string uid = s.uid;
  // The count passed in is already reached, so the wait is really for the queue. The size after it
  // is the baseline for showing that the imports send nothing.
  size_t sent = Delivered(sink_->Messages().size()).size();
  // Kept until after the first import as the picture of the meeting to compare with.
  CALDB_COMPONENT* stored = Single("alice", uid.c_str());
  ASSERT_NE(stored, nullptr);
  const std::string outside = std::string("mailto:") + kOutside;
  ASSERT_EQ(CALDB_PARTSTAT_NEEDSACTION, PartstatOf(stored, outside.c_str()));

  // The outside attendee's reply mail, saved as a file and imported.
  std::string path = Env::current()->work().file("reply.ics");
  ovktest::WriteFile(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n"
                           "METHOD:REPLY\r\nBEGIN:VEVENT\r\nUID:" + uid +
                           "\r\nSEQUENCE:" + std::to_string(stored->sequence) +
                           "\r\nDTSTAMP:20240410T120000Z\r\n"
                           "DTSTART:20240422T090000Z\r\nDTEND:20240422T100000Z\r\n"
                           "SUMMARY:Changed by the reply\r\n"
                           "ORGANIZER:mailto:alice@orvalen.test\r\n"
                           "ATTENDEE;PARTSTAT=ACCEPTED:" + outside + "\r\n"
                           "COMMENT:Will be there\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  // The file names the stored sequence, so it counts as a reply to this version. It also brings
  // another summary, no location and just one attendee, so that taking over more than the answer
  // would be noticed below.
  EXPECT_EQ(0, ac_import("alice", nullptr, nullptr, path.c_str(), nullptr, alice.get(), nullptr,
                         "WCAP"));
  CALDB_COMPONENT* merged = Single("alice", uid.c_str());
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(CALDB_PARTSTAT_ACCEPTED, PartstatOf(merged, outside.c_str()))
      << "the replying attendee's status is taken";
  EXPECT_EQ(PartstatOf(stored, "bob"), PartstatOf(merged, "bob")) << "the others stay";
  // The reply lists one attendee and the meeting has two. An equal count shows that the list was
  // merged and not replaced.
  EXPECT_EQ(array_count(stored->attendees), array_count(merged->attendees));
  EXPECT_STREQ("Planning", merged->summary) << "the meeting itself is the organizer's";
  EXPECT_STREQ("Room 1", merged->location);
  EXPECT_EQ(stored->start, merged->start);
  EXPECT_EQ(stored->sequence, merged->sequence);
  EXPECT_EQ(stored->state, merged->state);
  // The comment is the one other thing taken from the reply besides the status.
  EXPECT_EQ(std::vector<std::string>{"Will be there"}, Texts(merged->comments));
  const uint32_t seq = merged->sequence;
  caldb_FreeComponent(&merged);
  caldb_FreeComponent(&stored);

  // A reply to another version of the meeting changes nothing.
  ovktest::WriteFile(path, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n"
                           "METHOD:REPLY\r\nBEGIN:VEVENT\r\nUID:" + uid +
                           "\r\nSEQUENCE:" + std::to_string(seq + 5) +
                           "\r\nDTSTART:20240422T090000Z\r\nDTEND:20240422T100000Z\r\n"
                           "ATTENDEE;PARTSTAT=DECLINED:" + outside + "\r\n"
                           "END:VEVENT\r\nEND:VCALENDAR\r\n");
  // The file declines with a sequence five above the stored one. The import still returns 0: a
  // reply that does not fit is passed over, not reported as an error.
  EXPECT_EQ(0, ac_import("alice", nullptr, nullptr, path.c_str(), nullptr, alice.get(), nullptr,
                         "WCAP"));
  merged = Single("alice", uid.c_str());
  ASSERT_NE(merged, nullptr);
  // Still accepted from the first import, so the DECLINED was not taken.
  EXPECT_EQ(CALDB_PARTSTAT_ACCEPTED, PartstatOf(merged, outside.c_str()));
  EXPECT_EQ(2u, array_count(merged->attendees));
  EXPECT_EQ(seq, merged->sequence);
  EXPECT_STREQ("Planning", merged->summary);
  caldb_FreeComponent(&merged);
  std::vector<CALDB_VEVENT*> all = Instances("alice", uid.c_str());
  EXPECT_EQ(1u, all.size()) << "the reply is not stored on its own";
  Free(all);
  // The queue is drained before counting, so a mail that was still waiting would be seen.
  EXPECT_TRUE(QueueDrained(std::chrono::seconds(30)));
  EXPECT_EQ(sent, sink_->Messages().size()) << "merging a reply sends nothing";
}

}  // namespace
