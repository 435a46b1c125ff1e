// Delivery of queue entries through the method objects and both transports, against
// the real store in a temporary home and a real SMTP sink on 127.0.0.1.
#include <libical/ical.h>

#include <chrono>

#include "convene_env.h"
#include "smtp_sink.h"

namespace {

using namespace convenetest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env());

// Runs the queue's due entries once as the job handler does: the method of the state
// word processes each, then the entry is deleted. Returns the results.
// The job of a queue entry, for the job handler or for a test that takes its steps one
// by one: Fetch reads the pending components, which the job then owns.
struct Job {
  // Links the job to itself in both directions, a ring of one, because it stands outside the
  // engine's own job list. The entry is borrowed and must be freed by the caller. The method is
  // looked up from the entry's state word and is null for an unknown one, so callers check it
  // before use.
  explicit Job(CALDB_GSE_ENTRY* e) : entry(e), method(GetMethodGseInterface(e->state)) {
    memset(&job, 0, sizeof job);
    job.pNext = job.pPrev = &job;
    job.pGseEntry = e;
  }
  // Frees the fetched components and leaves the entry alone, so the entry may be dropped before
  // the Job goes out of scope, as the cancellation test does.
  ~Job() {
    if (components != nullptr) caldb_FreeList(&components, CALDB_COMP_COMPONENT);
  }
  // Call it once per Job: the store transport puts a new list into components without freeing an
  // earlier one. The calid picks the transport, while the calendar, uid and sequence to read come
  // from the entry. The retry answer is discarded, so tests see just the error code.
  int Fetch(const char* calid) {
    int retry = 0;
    return GetTxpInterface(calid)->GetAllPendingComponents(&job, entry->calid, components, retry);
  }
  GSEParamStruct job;
  CALDB_GSE_ENTRY* entry;
  MethodCompGseI* method;
  array_t* components = nullptr;
};

// Gives -1 when the state word names no method. The entry is deleted whatever the result, so a
// retry found in the queue afterwards is an entry that the processing itself wrote.
int RunEntry(CALDB_GSE_ENTRY* e) {
  Job j(e);
  MethodCompGseI* m = j.method;
  int rc = -1;
  // The low 16 bits of the state word choose the step and the high bits the method: 0x20001 has 1
  // in the low half and goes to ProcessPendingState, while 0x40020 has 0x20 there and goes to
  // ProcessReplyState.
  if (m != nullptr)
    rc = (e->state & 0xffff) == 1 ? m->ProcessPendingState(&j.job) : m->ProcessReplyState(&j.job);
  EXPECT_EQ(0, DeleteEntry(e));
  return rc;
}

// Works on a snapshot of the queue: entries written while it runs wait for the next call. The
// result holds one code per due entry, so comparing it with a vector of a single 0 also proves
// that exactly one entry was due.
std::vector<int> RunQueue() {
  std::vector<int> results;
  auto entries = Queue();
  const time_t now = calutil_Time(nullptr);
  for (CALDB_GSE_ENTRY* e : entries) {
    // Both sides are in seconds, and an entry scheduled for this very second counts as due. A
    // retry set to now plus 300 is passed over and gets no result.
    if (e->scheduled > now) continue;
    results.push_back(RunEntry(e));
  }
  Drop(entries);
  return results;
}

// Hands the event to the WriteEntries of the method in its own state word, as a list of one. The
// list borrows the component: array_delete drops just the list, and the caller still frees the
// event. Gives -1 when the state word names no method.
int Write(CALDB_VEVENT* event, const char* calendar, ac_gse_err** errors = nullptr) {
  array_t* list = array_new();
  array_append(list, &event->comp);
  CALDB_CALPROPS* cal = OpenCalendar(calendar);
  MethodCompGseI* m = GetMethodInterface(event->comp.state);
  int rc = m != nullptr ? m->WriteEntries(list, nullptr, cal, 0, errors) : -1;
  caldb_FreeCalProps(&cal);
  array_delete(list);
  return rc;
}

// Cuts the calendar out of a mail, whose headers and other parts the iCalendar parser should not
// see. The 13 is the length of "END:VCALENDAR", so the closing line is included. An empty string
// means that one of the two markers is absent.
std::string CalendarText(const std::string& data) {
  size_t begin = data.find("BEGIN:VCALENDAR");
  size_t end = data.find("END:VCALENDAR");
  if (begin == std::string::npos || end == std::string::npos) return "";
  return data.substr(begin, end + 13 - begin);
}

// googletest builds a new fixture for each test, so each gets its own sink with no messages in it.
// The store outlives the test: calendars and components stay, and just the queue is emptied before
// and after.
class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearQueue();
    ASSERT_TRUE(sink_.ok());
    // The mail host and port are settings of the whole process. Setting them here for each test
    // also undoes the dead port that the mail failure test leaves behind.
    smtp_SetHost("127.0.0.1");
    smtp_SetPort(sink_.port());
  }
  void TearDown() override { ClearQueue(); }
  ovktest::SmtpSink sink_;
};

// Follows one request through both transports: four attendees give a single queue entry, and its
// job writes one local copy and sends one mail. Afterwards the organizer's copy must show the
// outcome for all four.
TEST_F(Delivery, MeetingReachesLocalCopyAndOneMailToThreeOutsiders) {
  MakeCalendar("p-org");
  MakeCalendar("p-att");
  CALDB_VEVENT* e = Meeting("p-m1", "p-org", kRequestPending,
                            {Attendee("p-att", "mailto:att@example.com"),
                             Attendee(nullptr, "mailto:one@outside.example"),
                             Attendee(nullptr, "mailto:two@outside.example"),
                             Attendee(nullptr, "mailto:three@outside.example")});
  ASSERT_EQ(0, Write(e, "p-org"));
  caldb_FreeEvent(&e);
  auto queued = Queue();
  ASSERT_EQ(1u, queued.size());
  // Without a component in the entry, the job has to read the organizer's stored copy, which is
  // the second branch of txpDB::GetAllPendingComponents.
  EXPECT_EQ(nullptr, queued[0]->component) << "a local organizer's entry carries no component";
  EXPECT_EQ(15000, queued[0]->dbtype);
  Drop(queued);

  EXPECT_EQ(std::vector<int>{0}, RunQueue());

  CALDB_COMPONENT* copy = ReadStored("p-att", "p-m1");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(0x20008u, copy->state) << "an attendee asked to reply needs action";
  caldb_FreeComponent(&copy);

  ASSERT_TRUE(sink_.WaitForMessages(1, std::chrono::seconds(10)));
  auto messages = sink_.Messages();
  ASSERT_EQ(1u, messages.size());
  // The outsiders have no calendar id and are gathered into one message with three recipients. The
  // local attendee is not among them, as he got his copy through the store.
  EXPECT_EQ(3u, messages[0].rcpt_to.size());
  icalcomponent* cal = icalparser_parse_string(CalendarText(messages[0].data).c_str());
  // Shows the raw mail when it does not parse, since the assertion after it would end the test
  // with no hint of the content.
  if (cal == nullptr) ADD_FAILURE() << messages[0].data;
  ASSERT_NE(cal, nullptr);
  EXPECT_EQ(ICAL_METHOD_REQUEST, icalcomponent_get_method(cal));
  icalcomponent_free(cal);

  CALDB_COMPONENT* org = ReadStored("p-org", "p-m1");
  ASSERT_NE(org, nullptr);
  for (const char* who : {"mailto:att@example.com", "mailto:one@outside.example",
                          "mailto:two@outside.example", "mailto:three@outside.example"}) {
    SCOPED_TRACE(who);
    ASSERT_NE(Find(org, who), nullptr);
    EXPECT_EQ(CALDB_DELIVERY_SENT_SUCCEEDED, Find(org, who)->delivery);
  }
  EXPECT_EQ(0x20010u, org->state) << "every attendee reached, replies awaited";
  caldb_FreeComponent(&org);
  EXPECT_TRUE(Queue().empty());
}

// A reply from the attendee's own copy, written as access control would.
int Reply(const char* attendee, const char* uid, uint32_t state, uint32_t sequence) {
  CALDB_COMPONENT* own = ReadStored(attendee, uid);
  if (own == nullptr) return -1;
  own->state = CALDB_COMPSTATE(CALDB_METHOD_REPLY, state);
  own->sequence = sequence;
  for (unsigned i = 0; i < array_count(own->attendees); i++) {
    auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(own->attendees, i));
    // Outside attendees have no calid, hence the null check. The row gets 2 for an accepted state
    // and 3 for any other; the tests pass accepted and declined.
    if (a->calid != nullptr && strcmp(a->calid, attendee) == 0)
      a->partstat = state == CALDB_STATE_ACCEPTED ? 2 : 3;
  }
  Components list;
  // The list takes over the component, so it is not freed here.
  list.Add(own);
  CALDB_CALPROPS* cal = OpenCalendar(attendee);
  int rc = GetMethodInterface(own->state)->WriteEntries(list.get(), nullptr, cal, 0, nullptr);
  caldb_FreeCalProps(&cal);
  return rc;
}

// The meeting has sequence 3. An acceptance for 3 must move the organizer's row, and a later
// decline for sequence 2 must leave it as it is, although it arrives last.
TEST_F(Delivery, AcceptedReplyMovesOrganizerPartstatAndOlderReplyIsIgnored) {
  MakeCalendar("r-org");
  MakeCalendar("r-att");
  CALDB_VEVENT* e = Meeting("r-m1", "r-org", kRequestPending,
                            {Attendee("r-att", "mailto:ratt@example.com")}, 3);
  ASSERT_EQ(0, Write(e, "r-org"));
  caldb_FreeEvent(&e);
  ASSERT_EQ(std::vector<int>{0}, RunQueue());

  ASSERT_EQ(0, Reply("r-att", "r-m1", CALDB_STATE_ACCEPTED, 3));
  // A second run is needed: the first delivered the request, this one carries the reply back to
  // the organizer.
  ASSERT_EQ(std::vector<int>{0}, RunQueue());
  CALDB_COMPONENT* org = ReadStored("r-org", "r-m1");
  ASSERT_NE(org, nullptr);
  ASSERT_NE(Find(org, "mailto:ratt@example.com"), nullptr);
  EXPECT_EQ(CALDB_PARTSTAT_ACCEPTED, Find(org, "mailto:ratt@example.com")->partstat);
  EXPECT_EQ(0x20002u, org->state) << "the only attendee answered";
  caldb_FreeComponent(&org);
  CALDB_COMPONENT* own = ReadStored("r-att", "r-m1");
  ASSERT_NE(own, nullptr);
  // The reply's job also records its success in the attendee's own copy, on the replier's row.
  EXPECT_EQ(CALDB_DELIVERY_SENT_SUCCEEDED, Find(own, "mailto:ratt@example.com")->delivery);
  caldb_FreeComponent(&own);

  // A decline of an older sequence changes nothing.
  ASSERT_EQ(0, Reply("r-att", "r-m1", CALDB_STATE_DECLINED, 2));
  // The result is not compared, because the point is the organizer's copy after the run, not the
  // code that an outdated reply gives.
  RunQueue();
  org = ReadStored("r-org", "r-m1");
  ASSERT_NE(org, nullptr);
  EXPECT_EQ(CALDB_PARTSTAT_ACCEPTED, Find(org, "mailto:ratt@example.com")->partstat);
  caldb_FreeComponent(&org);
}

// A reply handed over as PENDING, as the web form writes it for a component with
// attendees: the answer is the replier's own participation status.
TEST_F(Delivery, AReplyWrittenAsPendingAnswersWithTheRepliersParticipation) {
  struct Case {
    const char* name;
    int partstat;
  } const cases[] = {
      {"accepted", CALDB_PARTSTAT_ACCEPTED},
      {"declined", CALDB_PARTSTAT_DECLINED},
      {"tentative", CALDB_PARTSTAT_TENTATIVE},
  };
  MakeCalendar("q-org");
  MakeCalendar("q-att");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own uid, such as "q-accepted", so the cases share two calendars without
    // one answer touching another case's meeting.
    const std::string uid = std::string("q-") + c.name;
    CALDB_VEVENT* e = Meeting(uid.c_str(), "q-org", kRequestPending,
                              {Attendee("q-att", "mailto:qatt@example.com")});
    ASSERT_EQ(0, Write(e, "q-org"));
    caldb_FreeEvent(&e);
    ASSERT_EQ(std::vector<int>{0}, RunQueue());

    CALDB_COMPONENT* own = ReadStored("q-att", uid.c_str());
    ASSERT_NE(own, nullptr);
    // The state word says just "pending" here, so the answer can come from nowhere but the
    // partstat set below. Reply(), by contrast, puts the answer into both.
    own->state = CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_PENDING);
    ASSERT_NE(Find(own, "mailto:qatt@example.com"), nullptr);
    Find(own, "mailto:qatt@example.com")->partstat = c.partstat;
    Components list;
    list.Add(own);
    CALDB_CALPROPS* cal = OpenCalendar("q-att");
    EXPECT_EQ(0, GetMethodInterface(own->state)->WriteEntries(list.get(), nullptr, cal, 0,
                                                              nullptr));
    caldb_FreeCalProps(&cal);
    RunQueue();
    CALDB_COMPONENT* org = ReadStored("q-org", uid.c_str());
    ASSERT_NE(org, nullptr);
    ASSERT_NE(Find(org, "mailto:qatt@example.com"), nullptr);
    EXPECT_EQ(c.partstat, Find(org, "mailto:qatt@example.com")->partstat);
    caldb_FreeComponent(&org);
  }
}

// The organizer's list decides who may answer. The replier's own copy does list him, so the reply
// passes WriteEntries and is queued; it fails later, when the job compares it with the organizer's
// attendees.
TEST_F(Delivery, ReplyFromCalendarTheOrganizerDoesNotListIsRefused) {
  MakeCalendar("u-org");
  MakeCalendar("u-att");
  MakeCalendar("u-crasher");
  CALDB_VEVENT* e = Meeting("u-m1", "u-org", kRequestPending,
                            {Attendee("u-att", "mailto:uatt@example.com")});
  ASSERT_EQ(0, Write(e, "u-org"));
  caldb_FreeEvent(&e);
  ASSERT_EQ(std::vector<int>{0}, RunQueue());

  // The crasher fakes a copy that lists himself and replies to the organizer.
  CALDB_VEVENT* fake = Meeting("u-m1", "u-org", CALDB_COMPSTATE(CALDB_METHOD_REPLY, 32),
                               {Attendee("u-crasher", "mailto:crasher@example.com")});
  // The calendar id is replaced by a strdup copy because caldb_FreeEvent releases it together with
  // the event.
  free(fake->comp.calid);
  fake->comp.calid = strdup("u-crasher");
  {
    CALDB_CALPROPS* cal = OpenCalendar("u-crasher");
    // Goes straight to the store instead of through a method's WriteEntries, so the planted copy
    // adds no entry to the queue.
    ASSERT_EQ(0, caldb_WriteComponent(nullptr, cal, &fake->comp, 0));
    caldb_FreeCalProps(&cal);
  }
  caldb_FreeEvent(&fake);
  ASSERT_EQ(0, Reply("u-crasher", "u-m1", CALDB_STATE_ACCEPTED, 1));
  LogCapture log;
  EXPECT_EQ(std::vector<int>{GSE_E_NOT_ATTENDEE}, RunQueue());
  EXPECT_NE(log.Text().find("cannot find attendee in organinzer attendee list"), std::string::npos);
  CALDB_COMPONENT* org = ReadStored("u-org", "u-m1");
  ASSERT_NE(org, nullptr);
  EXPECT_EQ(nullptr, Find(org, "mailto:crasher@example.com"));
  // The list must keep its one invited attendee: the reply may neither change a row nor add one.
  EXPECT_EQ(1u, array_count(org->attendees));
  caldb_FreeComponent(&org);
  EXPECT_TRUE(Queue().empty()) << "a refused reply is not retried";
}

// Covers both ends of a retry: a failed connection queues the entry again for 300 seconds later,
// and the same failure on an entry two days old is final.
TEST_F(Delivery, MailFailureRetriesAtNowPlus300AndAnEntryOlderThanADayExpires) {
  MakeCalendar("f-org");
  smtp_SetPort(ovktest::FreeLoopbackPort());  // nothing listens: the connection fails (-5)
  CALDB_VEVENT* e = Meeting("f-m1", "f-org", kRequestPending,
                            {Attendee(nullptr, "mailto:far@outside.example")});
  ASSERT_EQ(0, Write(e, "f-org"));
  caldb_FreeEvent(&e);
  // Taken before the run, while the upper bound is read after it. The new time was computed
  // somewhere between the two, so the check holds however long the run takes.
  const time_t before = calutil_Time(nullptr);
  RunQueue();
  auto queued = Queue();
  ASSERT_EQ(1u, queued.size());
  EXPECT_GE(queued[0]->scheduled, before + 300);
  EXPECT_LE(queued[0]->scheduled, calutil_Time(nullptr) + 300);
  CALDB_COMPONENT* org = ReadStored("f-org", "f-m1");
  ASSERT_NE(org, nullptr);
  EXPECT_EQ(CALDB_DELIVERY_SEND_RETRY, Find(org, "mailto:far@outside.example")->delivery);
  // The state stays at pending because txpDB::UpdateOrganizerPendingStatus does not advance it
  // while its retry argument is set on entry.
  EXPECT_EQ(0x20001u, org->state) << "the organizer waits while an attendee waits";
  caldb_FreeComponent(&org);

  // The same entry a day and more after its creation: due now, expired.
  CALDB_GSE_ENTRY* old = queued[0];
  // The stored entry is removed and then written back with changed times. The object in memory
  // stays valid until Drop, as deleting from the store does not free it.
  ASSERT_EQ(0, DeleteEntry(old));
  // Two days are 172800 seconds, well past the limit of one day, so slow runs do not matter. A
  // scheduled time of 0 lies in the past and makes the entry due at once, without waiting 300
  // seconds.
  old->created -= 2 * 86400;
  old->scheduled = 0;
  old->offset = 0;
  ASSERT_EQ(0, caldb_WriteGseEntry(nullptr, nullptr, old));
  Drop(queued);
  RunQueue();
  EXPECT_TRUE(Queue().empty()) << "an expired entry is not rescheduled";
  org = ReadStored("f-org", "f-m1");
  ASSERT_NE(org, nullptr);
  EXPECT_EQ(CALDB_DELIVERY_RETRY_EXPIRED, Find(org, "mailto:far@outside.example")->delivery);
  caldb_FreeComponent(&org);
}

// The conflict is found while the request is being written, not in the job: the caller gets the
// code at once, and neither a queue entry nor an organizer's copy may remain.
TEST_F(Delivery, DoubleBookingGivesItsCodeAndWritesNothing) {
  MakeCalendar("d-org");
  MakeCalendar("d-busy", true);
  // Both meetings use the helper's default start, so they fall on the same time. This one is
  // written directly to the store and has no attendees, so it queues nothing.
  CALDB_VEVENT* other = Meeting("d-other", "d-busy", 0x10002, {});
  {
    CALDB_CALPROPS* cal = OpenCalendar("d-busy");
    ASSERT_EQ(0, caldb_WriteComponent(nullptr, cal, &other->comp, 0));
    caldb_FreeCalProps(&cal);
  }
  caldb_FreeEvent(&other);
  CALDB_VEVENT* e = Meeting("d-m1", "d-org", kRequestPending,
                            {Attendee("d-busy", "mailto:busy@example.com")});
  ac_gse_err* errors = nullptr;
  EXPECT_EQ(GSE_E_DOUBLE_BOOKED, Write(e, "d-org", &errors));
  caldb_FreeEvent(&e);
  ASSERT_NE(errors, nullptr);
  // One error for the one busy attendee, naming his calendar and the one date that clashes.
  ASSERT_EQ(1u, array_count(errors->list));
  auto* booked = static_cast<double_book_err*>(array_elementat(errors->list, 0));
  EXPECT_STREQ("d-busy", booked->calid);
  EXPECT_EQ(1u, array_count(booked->dates));
  ac_gse_err_free(&errors);
  EXPECT_TRUE(Queue().empty());
  EXPECT_EQ(nullptr, ReadStored("d-org", "d-m1"));
}

// The organizer's copies of a series go to the store in one transaction; an instance
// the store refuses (its stored copy is newer) fails it, and the others are then
// written one by one.
TEST_F(Delivery, ASeriesWithARefusedInstanceStillWritesTheOthers) {
  MakeCalendar("s-org");
  constexpr int kInstances = 3;
  constexpr int kRefused = 1;
  constexpr int32_t kWeek = 7 * 86400;
  Components series;
  for (int k = 0; k < kInstances; k++) {
    CALDB_VEVENT* e = Meeting("s-m1", "s-org", kRequestPending,
                              {Attendee(nullptr, "mailto:out@example.com")}, 1,
                              kStart + k * kWeek);
    // Each instance is keyed by its own start: k = 2 gives kStart plus 14 days. The uid is shared,
    // and that is what makes the store transport treat the three writes as one series.
    e->comp.rid = kStart + k * kWeek;
    // The list takes over the component, which is why these events are not freed in the loop.
    series.Add(&e->comp);
  }
  {
    // Stored in advance with sequence 5, so that the series' write of the same instance with
    // sequence 1 is the older one.
    CALDB_VEVENT* newer = Meeting("s-m1", "s-org", 0x20002, {}, 5, kStart + kRefused * kWeek);
    newer->comp.rid = kStart + kRefused * kWeek;
    CALDB_CALPROPS* cal = OpenCalendar("s-org");
    ASSERT_EQ(0, caldb_WriteComponent(nullptr, cal, &newer->comp, 0));
    caldb_FreeCalProps(&cal);
    caldb_FreeEvent(&newer);
  }
  CALDB_CALPROPS* cal = OpenCalendar("s-org");
  MethodCompGseI* m = GetMethodInterface(kRequestPending);
  ASSERT_NE(m, nullptr);
  // The refusal of the one instance is the result of the whole call, even though the other two are
  // stored. A caller cannot take a nonzero code to mean that nothing was written.
  EXPECT_EQ(10006, m->WriteEntries(series.get(), nullptr, cal, 0, nullptr));
  for (int k = 0; k < kInstances; k++) {
    SCOPED_TRACE(k);
    CALDB_COMPONENT* c = nullptr;
    ASSERT_EQ(0, caldb_ReadComponent(nullptr, cal, 0, "s-m1", kStart + k * kWeek, 0, &c));
    // Instance 1 keeps its stored sequence 5; instances 0 and 2 carry the new sequence 1.
    EXPECT_EQ(k == kRefused ? 5u : 1u, c->sequence);
    caldb_FreeComponent(&c);
  }
  caldb_FreeCalProps(&cal);
}

// A job ends by removing its queue entry: one cut short between two attendees' copies
// (its process killed there) leaves the entry queued, and the next run writes the
// copies, the one already written again, and marks every attendee reached.
TEST_F(Delivery, AJobCutShortBetweenTwoAttendeesCopiesIsDoneAgainFromItsEntry) {
  MakeCalendar("k-org");
  MakeCalendar("k-one");
  MakeCalendar("k-two");
  CALDB_VEVENT* e = Meeting("k-m1", "k-org", kRequestPending,
                            {Attendee("k-one", "mailto:one@example.com"),
                             Attendee("k-two", "mailto:two@example.com")});
  ASSERT_EQ(0, Write(e, "k-org"));
  caldb_FreeEvent(&e);
  auto queued = Queue();
  ASSERT_EQ(1u, queued.size());
  {
    // The job up to the end of the first attendee's copy.
    Job job(queued[0]);
    ASSERT_NE(job.method, nullptr);
    ASSERT_EQ(0, job.Fetch("k-org"));
    auto* first = static_cast<CALDB_COMPONENT*>(array_elementat(job.components, 0));
    ASSERT_NE(first, nullptr);
    // The attendee is found by calendar id, so the test does not depend on the order in which the
    // store returns the rows.
    int one = -1;
    for (unsigned i = 0; i < array_count(first->attendees); i++) {
      auto* a = static_cast<CALDB_ATTENDEE*>(array_elementat(first->attendees, i));
      if (a->calid != nullptr && strcmp(a->calid, "k-one") == 0) one = static_cast<int>(i);
    }
    ASSERT_GE(one, 0);
    // Collects attendees who have to be reached by mail. This attendee has a calendar, so it stays
    // empty, but the parameter is a reference and needs a list.
    array_t* mail = array_new();
    char attendee[] = "k-one";
    int retry = 0;
    EXPECT_EQ(0, GetTxpInterface(attendee)->UpdateAttendeePendingStatus(
                     &job.job, nullptr, attendee, *mail, nullptr, job.components, one, retry,
                     0xE0u, *job.method));
    array_delete(mail);
  }
  // Frees the copies in memory without DeleteEntry, so the entry stays in the store. That is the
  // state a killed process would leave.
  Drop(queued);
  CALDB_COMPONENT* written = ReadStored("k-one", "k-m1");
  ASSERT_NE(written, nullptr) << "the first copy was written before the cut";
  caldb_FreeComponent(&written);
  ASSERT_EQ(nullptr, ReadStored("k-two", "k-m1"));

  // The organizer's copy was not updated before the cut, so both attendees still count as not sent
  // and both are handled now.
  EXPECT_EQ(std::vector<int>{0}, RunQueue());
  for (const char* who : {"k-one", "k-two"}) {
    SCOPED_TRACE(who);
    CALDB_COMPONENT* copy = ReadStored(who, "k-m1");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(0x20008u, copy->state);
    caldb_FreeComponent(&copy);
  }
  CALDB_COMPONENT* org = ReadStored("k-org", "k-m1");
  ASSERT_NE(org, nullptr);
  for (const char* who : {"mailto:one@example.com", "mailto:two@example.com"}) {
    SCOPED_TRACE(who);
    ASSERT_NE(Find(org, who), nullptr);
    EXPECT_EQ(CALDB_DELIVERY_SENT_SUCCEEDED, Find(org, who)->delivery);
  }
  caldb_FreeComponent(&org);
  EXPECT_TRUE(Queue().empty());
}

// A cancellation's job reads the organizer's cancelled copy, then deletes it and the
// attendees' copies. When the organizer writes a new version of the meeting in between
// (a change of its rules cancels the old instances first) and that version reaches the
// attendee before the job goes on, the job deletes neither of the newer copies.
TEST_F(Delivery, ACancelDeletesNoCopyWrittenSinceItsJobReadTheCancellation) {
  MakeCalendar("x-org");
  MakeCalendar("x-att");
  auto meeting = [](uint32_t state, uint32_t sequence) {
    return Meeting("x-m1", "x-org", state, {Attendee("x-att", "mailto:att@example.com")},
                   sequence);
  };
  CALDB_VEVENT* e = meeting(kRequestPending, 1);
  ASSERT_EQ(0, Write(e, "x-org"));
  caldb_FreeEvent(&e);
  ASSERT_EQ(std::vector<int>{0}, RunQueue());

  e = meeting(CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_PENDING), 2);
  ASSERT_EQ(0, Write(e, "x-org"));
  caldb_FreeEvent(&e);
  auto cancel = Queue();
  ASSERT_EQ(1u, cancel.size());
  Job job(cancel[0]);
  ASSERT_NE(job.method, nullptr);
  // Must come before version 3 is written. The fetch keeps just components whose sequence equals
  // the entry's, here 2, and would find none once the organizer's copy has moved to 3.
  ASSERT_EQ(0, job.Fetch("x-org"));
  ASSERT_EQ(1u, array_count(job.components));

  e = meeting(kRequestPending, 3);
  ASSERT_EQ(0, Write(e, "x-org"));
  caldb_FreeEvent(&e);
  auto queued = Queue();
  // The cancellation's entry and that of version 3. The loop runs the second alone, picked by its
  // sequence, and leaves the first to the job held open above.
  ASSERT_EQ(2u, queued.size());
  for (CALDB_GSE_ENTRY* q : queued)
    if (q->sequence == 3) {
      EXPECT_EQ(0, RunEntry(q));
    }
  Drop(queued);
  CALDB_COMPONENT* delivered = ReadStored("x-att", "x-m1");
  ASSERT_NE(delivered, nullptr);
  EXPECT_EQ(3u, delivered->sequence);
  caldb_FreeComponent(&delivered);

  // The rest of the cancellation's job.
  array_t* mail = array_new();
  char attendee[] = "x-att";
  char organizer[] = "x-org";
  int retry = 0;
  // Index 0 is the meeting's one attendee. The store answers that his copy is newer than the
  // cancelled one, and the transport turns that into 0: a cancellation overtaken by a new version
  // is no error.
  EXPECT_EQ(0, GetTxpInterface(attendee)->UpdateAttendeePendingStatus(
                   &job.job, nullptr, attendee, *mail, nullptr, job.components, 0, retry, 0xE0u,
                   *job.method));
  array_delete(mail);
  // On entry a nonzero retry tells the organizer's update that an attendee is still waiting, which
  // would keep the state from advancing.
  retry = 0;
  EXPECT_EQ(0, GetTxpInterface(organizer)->UpdateOrganizerPendingStatus(
                   &job.job, cancel[0]->calid, nullptr, nullptr, organizer, job.components, retry,
                   0x120, *job.method));
  // The job's steps were taken by hand, so its entry has to be removed by hand too, or the empty
  // queue check at the end would fail.
  EXPECT_EQ(0, DeleteEntry(cancel[0]));
  Drop(cancel);

  for (const char* who : {"x-org", "x-att"}) {
    SCOPED_TRACE(who);
    CALDB_COMPONENT* kept = ReadStored(who, "x-m1");
    ASSERT_NE(kept, nullptr) << "the newer copy was deleted";
    EXPECT_EQ(3u, kept->sequence);
    caldb_FreeComponent(&kept);
  }
  EXPECT_TRUE(Queue().empty());
}

// One bad address fails the message for everyone in it: the valid recipient is marked failed too,
// nothing reaches the sink, and the entry is not queued again.
TEST_F(Delivery, RecipientWithLineBreakFailsTheWholeMessage) {
  MakeCalendar("c-org");
  CALDB_VEVENT* e = Meeting("c-m1", "c-org", kRequestPending,
                            {Attendee(nullptr, "mailto:ok@outside.example"),
                             Attendee(nullptr, "mailto:bad@outside.example\r\nRCPT TO:<x@y>")});
  ASSERT_EQ(0, Write(e, "c-org"));
  caldb_FreeEvent(&e);
  LogCapture log;
  EXPECT_EQ(std::vector<int>{GSE_E_BAD_RECIPIENTS}, RunQueue());
  EXPECT_NE(log.Text().find("Invalid mail recipients"), std::string::npos);
  EXPECT_NE(log.Text().find("  Attendee 2 mail address: "), std::string::npos);
  EXPECT_TRUE(sink_.Messages().empty());
  CALDB_COMPONENT* org = ReadStored("c-org", "c-m1");
  ASSERT_NE(org, nullptr);
  EXPECT_EQ(CALDB_DELIVERY_SENT_FAILED, Find(org, "mailto:ok@outside.example")->delivery);
  caldb_FreeComponent(&org);
  EXPECT_TRUE(Queue().empty()) << "a failed message is not retried";
}

// Both refusals happen in WriteEntries, before anything is queued. The state 32 is not one the
// request method writes, and a reply needs the calendar's owner among the attendees.
TEST_F(Delivery, UnhandledStatesAndMethodsAreRefusedByTheWriters) {
  MakeCalendar("s-org");
  CALDB_VEVENT* e = Meeting("s-m1", "s-org", CALDB_COMPSTATE(CALDB_METHOD_REQUEST, 32),
                            {Attendee(nullptr, "mailto:x@outside.example")});
  EXPECT_EQ(GSE_E_BAD_STATE, Write(e, "s-org"));
  // Reuses the event as a reply from s-org. Its one attendee is an outside address, so s-org is
  // not on the list and the error changes from the state to the attendee.
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_ACCEPTED);
  LogCapture log;
  EXPECT_EQ(GSE_E_NOT_ATTENDEE, Write(e, "s-org"));
  EXPECT_NE(log.Text().find("is a party crasher!!"), std::string::npos);
  caldb_FreeEvent(&e);
  EXPECT_TRUE(Queue().empty());
}

}  // namespace
