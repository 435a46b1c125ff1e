// A weekly meeting with a local and an outside attendee stored, one instance moved and
// this and the later instances deleted through the access layer, with the scheduling
// engine's own worker delivering the queue to a real SMTP sink on 127.0.0.1: the
// invitation, the update of the moved instance and the cancellation are read back as
// iCalendar from the mail, and the store is read back after each step.
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

constexpr const char* kOpenAcl = "@^a^rwdsf^g";
constexpr const char* kOutside = "out@outside.example";
constexpr int32_t kWeek = 7 * 24 * kHour;

size_t QueueSize() {
  CALDB_GSE_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = CALDB_GSE_QUERY_ALL;
  q.iMaxCount = 1000;
  array_t* list = nullptr;
  if (caldb_QueryGseEntries(nullptr, &q, &list) != 0) return static_cast<size_t>(-1);
  size_t n = array_count(list);
  for (unsigned i = 0; i < n; i++) {
    auto* e = static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i));
    caldb_FreeGseEntry(&e);
  }
  array_delete(list);
  return n;
}

// Waits until the worker has emptied the queue (every entry delivered or dropped).
bool QueueDrained(std::chrono::seconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (QueueSize() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return QueueSize() == 0;
}

std::vector<std::string> Texts(const array_t* list) {
  std::vector<std::string> v;
  for (unsigned i = 0; i < array_count(list); i++)
    if (const char* s = strarray_elementat(list, i)) v.emplace_back(s);
  return v;
}

std::string Utc(int32_t t) {
  char text[32] = "";
  EXPECT_EQ(0, cal_time_timet_to_datez(t, text));
  return text;
}

// The text/calendar part of a mail as libical reads it (NULL when there is none).
icalcomponent* CalendarPart(const std::string& data) {
  size_t part = data.find("text/calendar");
  if (part == std::string::npos) return nullptr;
  size_t begin = data.find("BEGIN:VCALENDAR", part);
  size_t end = data.find("END:VCALENDAR", begin);
  if (begin == std::string::npos || end == std::string::npos) return nullptr;
  return icalparser_parse_string(data.substr(begin, end + 13 - begin).c_str());
}

// What one scheduling mail says about the meeting.
struct Said {
  icalproperty_method method = ICAL_METHOD_NONE;
  std::vector<int> sequences;         // of each VEVENT
  std::vector<std::string> rids;      // RECURRENCE-ID of each VEVENT ("" for none)
  std::vector<std::string> exdates;   // every EXDATE of every VEVENT
  std::vector<std::string> rrules;    // every RRULE
  std::vector<std::string> rdates;    // every RDATE
  std::vector<std::string> starts;    // DTSTART of each VEVENT
  std::string dtstart_of_moved;       // DTSTART of the VEVENT with the moved rid
  std::vector<std::string> rcpt;
  std::string data;
};

std::string IcalUtc(icaltimetype t) {
  t = icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone());
  return icaltime_as_ical_string(t);
}

Said Read(const ovktest::SmtpSink::Message& m, const std::string& moved_rid) {
  Said s;
  s.rcpt = m.rcpt_to;
  s.data = m.data;
  icalcomponent* cal = CalendarPart(m.data);
  if (cal == nullptr) {
    ADD_FAILURE() << "no calendar part in:\n" << m.data;
    return s;
  }
  s.method = icalcomponent_get_method(cal);
  for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
       e != nullptr; e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
    s.sequences.push_back(icalcomponent_get_sequence(e));
    icalproperty* r = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
    std::string rid = r != nullptr ? IcalUtc(icalproperty_get_recurrenceid(r)) : "";
    s.rids.push_back(rid);
    s.starts.push_back(IcalUtc(icalcomponent_get_dtstart(e)));
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_RDATE_PROPERTY); x != nullptr;
         x = icalcomponent_get_next_property(e, ICAL_RDATE_PROPERTY))
      s.rdates.push_back(IcalUtc(icalproperty_get_rdate(x).time));
    if (!rid.empty() && rid == moved_rid) s.dtstart_of_moved = IcalUtc(icalcomponent_get_dtstart(e));
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_EXDATE_PROPERTY); x != nullptr;
         x = icalcomponent_get_next_property(e, ICAL_EXDATE_PROPERTY))
      s.exdates.push_back(IcalUtc(icalproperty_get_exdate(x)));
    for (icalproperty* x = icalcomponent_get_first_property(e, ICAL_RRULE_PROPERTY); x != nullptr;
         x = icalcomponent_get_next_property(e, ICAL_RRULE_PROPERTY)) {
      struct icalrecurrencetype rule = icalproperty_get_rrule(x);
      s.rrules.push_back(icalrecurrencetype_as_string(&rule));
    }
  }
  icalcomponent_free(cal);
  return s;
}

class ScheduleMail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sink_ = new ovktest::SmtpSink();
    ASSERT_TRUE(sink_->ok());
    // The mail templates are found below config/ of the working directory.
    mkdir("config", 0700);
    mkdir("config/en", 0700);
    if (DIR* d = opendir(PERMIT_TEMPLATE_DIR "/en")) {
      while (dirent* f = readdir(d)) {
        std::string name = f->d_name;
        if (name.size() <= 4 || name.substr(name.size() - 4) != ".fmt") continue;
        ovktest::WriteFile("config/en/" + name,
                           ovktest::ReadFile(std::string(PERMIT_TEMPLATE_DIR "/en/") + name));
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
    smtp_SetPort(sink_->port());
    ac_init();
    MakeCalendar("alice", "alice", kOpenAcl);
    MakeCalendar("bob", "bob", kOpenAcl);
    engine_ = GSECx_New();
    ASSERT_NE(engine_, nullptr) << "the scheduling engine did not start";
  }
  static void TearDownTestSuite() {
    if (engine_ != nullptr) GSECx_Delete(engine_);
    engine_ = nullptr;
    ac_uninit();
    smtp_Exit();
    delete sink_;
    sink_ = nullptr;
  }
  // Waits for the worker to deliver everything queued and for count mails in all.
  static std::vector<ovktest::SmtpSink::Message> Delivered(size_t count) {
    EXPECT_TRUE(QueueDrained(std::chrono::seconds(30))) << "left in the queue: " << QueueSize();
    EXPECT_TRUE(sink_->WaitForMessages(count, std::chrono::seconds(10)));
    auto all = sink_->Messages();
    return all;
  }
  static ovktest::SmtpSink* sink_;
  static GSECxStruct* engine_;
};

ovktest::SmtpSink* ScheduleMail::sink_ = nullptr;
GSECxStruct* ScheduleMail::engine_ = nullptr;

TEST_F(ScheduleMail, WeeklyMeetingInvitedMovedAndCancelledFromAnInstanceOn) {
  Session alice(acstore_new("alice", "alice", 0, "alice@orvalen.test", nullptr, nullptr, 0,
                            nullptr));
  Ids cal({"alice"});
  size_t before = sink_->Messages().size();

  // 1. The series: four Mondays, a local attendee and an outside one.
  Stored s;
  Argv args({"dtstart=20240304T090000Z", "dtend=20240304T100000Z", "summary=Weekly",
             "rrules=FREQ=WEEKLY;COUNT=4",
             std::string("attendees=RSVP=TRUE^bob;RSVP=TRUE^mailto:") + kOutside, "method=2"});
  // 43: written, with an attendee that has no calendar here (the outside one).
  ASSERT_EQ(43, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid,
                                   &s.modifier, &s.errors, 0, "WCAP", 1));
  ASSERT_NE(s.uid, nullptr);
  const std::string uid = s.uid;
  std::vector<CALDB_VEVENT*> inst = Instances("alice", uid.c_str());
  ASSERT_EQ(4u, inst.size());
  const int32_t first = inst[0]->comp.rid;
  const uint32_t seq0 = inst[0]->comp.sequence;
  Free(inst);

  auto mails = Delivered(before + 1);
  ASSERT_GE(mails.size(), before + 1);
  std::vector<Said> invited;
  for (size_t i = before; i < mails.size(); i++) invited.push_back(Read(mails[i], ""));
  for (const Said& m : invited) {
    SCOPED_TRACE(m.data);
    EXPECT_EQ(ICAL_METHOD_REQUEST, m.method);
    EXPECT_EQ(std::vector<std::string>{kOutside}, m.rcpt) << "only the outside attendee by mail";
  }
  // The invitation carries the whole series.
  bool series = false;
  for (const Said& m : invited)
    if (m.rdates == std::vector<std::string>{Utc(first), Utc(first + kWeek),
                                             Utc(first + 2 * kWeek), Utc(first + 3 * kWeek)})
      series = true;
  EXPECT_TRUE(series) << "the invitation names the four dates";
  // The master's request carries the series' rule, so the attendee sees a series.
  bool rule = false;
  for (const Said& m : invited)
    if (m.rrules == std::vector<std::string>{"FREQ=WEEKLY;COUNT=4"}) rule = true;
  EXPECT_TRUE(rule) << "a request carries the RRULE of the stored master";
  CALDB_COMPONENT* bob_copy = Master("bob", uid.c_str());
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
  EXPECT_EQ(43, ac_storecomponents(change.get(), cal.get(), alice.get(), &moved.uid, &moved.rid,
                                   &moved.modifier, &moved.errors, 0, "WCAP", 1));
  inst = Instances("alice", uid.c_str());
  ASSERT_EQ(4u, inst.size());
  EXPECT_EQ(first + kWeek + kHour, inst[1]->comp.start);
  const uint32_t seq1 = inst[1]->comp.sequence;
  EXPECT_GT(seq1, seq0);
  Free(inst);

  mails = Delivered(before + 1);
  ASSERT_GE(mails.size(), before + 1);
  bool update = false;
  for (size_t i = before; i < mails.size(); i++) {
    Said m = Read(mails[i], moved_rid);
    SCOPED_TRACE(m.data);
    EXPECT_EQ(ICAL_METHOD_REQUEST, m.method);
    EXPECT_EQ(std::vector<std::string>{kOutside}, m.rcpt);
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
    if (m.method != ICAL_METHOD_CANCEL) continue;
    cancel = true;
    // Each cancelled instance by its RECURRENCE-ID: without one, a client cancels the
    // whole series.
    EXPECT_EQ((std::vector<std::string>{cut, Utc(first + 3 * kWeek)}), m.rids);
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
  ASSERT_EQ(2u, inst.size());
  EXPECT_EQ(first, inst[0]->comp.rid);
  EXPECT_EQ(first + kWeek, inst[1]->comp.rid);
  EXPECT_EQ(first + kWeek + kHour, inst[1]->comp.start);
  Free(inst);
  CALDB_COMPONENT* m = Master("alice", uid.c_str());
  ASSERT_NE(m, nullptr);
  std::vector<std::string> ex = Texts(m->exdates);
  std::sort(ex.begin(), ex.end());
  EXPECT_EQ((std::vector<std::string>{cut, Utc(first + 3 * kWeek)}), ex);
  EXPECT_EQ(static_cast<uint32_t>(CALDB_METHOD_REQUEST), CALDB_COMPSTATE_METHOD(m->state));
  caldb_FreeComponent(&m);
  bob_inst = Instances("bob", uid.c_str());
  EXPECT_EQ(2u, bob_inst.size()) << "the local attendee's deleted instances are gone";
  Free(bob_inst);
}

}  // namespace
