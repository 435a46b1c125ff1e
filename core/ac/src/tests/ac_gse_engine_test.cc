// Scheduling writes and deletions by id through the scheduling engine's method
// objects, started with the access layer, over the real store: queue entries and their
// state words, organizer copies, cancellations and declined copies of deletions,
// whole-series components, and refusals of the engine returned as failures.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "ac_gse.h"
#include "convene.h"
#include "gse.h"
#include "permit_env.h"
#include "permit_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(false));

// State words keep the method in the upper 16 bits and the state in the lower 16. 0x00020001 is
// method 2, a request, in state 1, pending; the cancellation below differs only in its method, 8.
constexpr uint32_t kRequestPending = 0x00020001u;
constexpr uint32_t kCancelPending = 0x00080001u;
// Used for all the calendars made in these tests, so a failure comes from the engine's rules and
// not from missing rights.
constexpr const char* kOpenAcl = "@^a^rwsf^g";

// Every entry of the scheduling queue, in queue order.
class QueueEntries {
 public:
  // Reads the queue once, at construction. Later changes do not show, which is why the tests build
  // a new object after each step they want to observe.
  QueueEntries() {
    CALDB_GSE_QUERYINFO q;
    memset(&q, 0, sizeof q);
    q.iQueryID = CALDB_GSE_QUERY_ALL;
    q.iMaxCount = 1000;
    array_t* list = nullptr;
    EXPECT_EQ(0, caldb_QueryGseEntries(nullptr, &q, &list));
    for (unsigned i = 0; i < array_count(list); i++)
      entries_.push_back(static_cast<CALDB_GSE_ENTRY*>(array_elementat(list, i)));
    // Releases the array alone. The entries it pointed to now belong to entries_ and are freed by
    // the destructor.
    if (list != nullptr) array_delete(list);
  }
  ~QueueEntries() {
    for (CALDB_GSE_ENTRY*& e : entries_) caldb_FreeGseEntry(&e);
  }
  size_t size() const { return entries_.size(); }
  // The pointer stays owned by this object and is valid only while the object lives.
  CALDB_GSE_ENTRY* operator[](size_t i) const { return entries_[i]; }
  // Deletes every listed entry from the queue.
  void DeleteAll() {
    // Deletes from the store only: the copies in memory remain, so size() still gives the old
    // count afterwards.
    for (CALDB_GSE_ENTRY* e : entries_) {
      CALDB_GSE_QUERYINFO q = Key(e);
      EXPECT_EQ(0, caldb_DeleteGseEntry(nullptr, &q));
    }
  }
  // Builds the key of one entry: schedule time, offset, calendar, uid, recurrence id and sequence.
  // The two strings are borrowed from the entry, so the entry must outlive the query.
  static CALDB_GSE_QUERYINFO Key(const CALDB_GSE_ENTRY* e) {
    CALDB_GSE_QUERYINFO q;
    memset(&q, 0, sizeof q);
    q.dtScheduleTime = e->scheduled;
    q.iOffset = e->offset;
    q.pCalID = e->calid;
    q.pUID = e->uid;
    q.dtRecurrenceID = e->rid;
    q.iSequence = e->sequence;
    return q;
  }

 private:
  std::vector<CALDB_GSE_ENTRY*> entries_;
};

// A null calid makes an attendee without a calendar here. Without an address the calid doubles as
// the address, so Attendee("f-busy", nullptr) has "f-busy" in both; at least one argument must be
// given.
CALDB_ATTENDEE* Attendee(const char* calid, const char* address) {
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  if (calid != nullptr) a->calid = strdup(calid);
  a->caladdress = strdup(address != nullptr ? address : calid);
  a->flags |= CALDB_ATTENDEE_RSVP;
  return a;
}

// A meeting of uid held by calendar holder and organized by calendar org.
CALDB_VEVENT* Meeting(const char* uid, const char* holder, const char* org, uint32_t state,
                      const std::vector<CALDB_ATTENDEE*>& attendees, int32_t start = kT0) {
  // The returned event owns copies of the strings and takes over the attendees, so a caller frees
  // just the event or hands it to One.
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid);
  e->comp.calid = strdup(holder);
  e->comp.summary = strdup("Review");
  e->comp.start = start;
  e->end = start + kHour;
  // The first sequence number is fixed at 1, which the deletion test relies on when it expects 2
  // on the cancellation.
  e->comp.sequence = 1;
  e->comp.state = state;
  e->comp.organizer = caldb_NewOrganizer();
  e->comp.organizer->caladdress = strdup(org);
  e->comp.orgemail = strdup((std::string(org) + "@example.com").c_str());
  // With no attendees the member keeps the value the constructor function gave it, rather than
  // pointing to an empty array.
  if (!attendees.empty()) {
    e->comp.attendees = array_new();
    for (CALDB_ATTENDEE* a : attendees) array_append(e->comp.attendees, a);
  }
  return e;
}

// A list holding one component, freed with it.
class One {
 public:
  // Takes ownership of the event and lists its embedded component, so the caller must not free the
  // event as well.
  explicit One(CALDB_VEVENT* e) : list_(array_new()) { array_append(list_, &e->comp); }
  ~One() { caldb_FreeList(&list_, CALDB_COMP_COMPONENT); }
  array_t* get() const { return list_; }
  CALDB_COMPONENT* comp() const { return static_cast<CALDB_COMPONENT*>(array_elementat(list_, 0)); }

 private:
  array_t* list_;
};

// The caller frees the properties with caldb_FreeCalProps. A failed read is recorded as a test
// failure and does not stop the test.
CALDB_CALPROPS* Open(const char* id) {
  CALDB_CALPROPS* c = nullptr;
  EXPECT_EQ(0, caldb_ReadCalProps(nullptr, id, &c));
  return c;
}

// The stored copy of uid (rid 0) in calendar id, NULL when there is none.
CALDB_COMPONENT* Stored(const char* id, const char* uid, int type = CALDB_COMP_EVENT,
                        uint32_t flags = 0) {
  CALDB_CALPROPS* cal = Open(id);
  CALDB_COMPONENT* c = nullptr;
  // Any read error counts as "no copy", so a null result alone does not tell a missing component
  // from another failure. The caller frees what is returned.
  if (caldb_ReadComponent(nullptr, cal, type, uid, 0, flags, &c) != 0) c = nullptr;
  caldb_FreeCalProps(&cal);
  return c;
}

// Component uids of the running test, new for each run so that repeated runs in one
// process do not meet the store's copies of earlier ones.
int gRun = 0;
const char* U(const char* base) {
  // A list keeps its strings in place as it grows, so pointers handed out earlier stay valid until
  // the process ends. Two calls in one test give equal text: U("w-1") in the third run is "w-1.3"
  // both times.
  static std::list<std::string> made;
  made.push_back(std::string(base) + "." + std::to_string(gRun));
  return made.back().c_str();
}

class GseEngine : public ::testing::Test {
 protected:
  // Starts the engine's method objects along with the access layer. Without them the writes below
  // would fail at set-up and never reach the rules being tested.
  static void SetUpTestSuite() { ac_init(); }
  static void TearDownTestSuite() { ac_uninit(); }
  void SetUp() override {
    // Has to run before the test body calls U, so that its uids carry the new run number.
    gRun++;
    // Empties the queue of anything left behind, because the tests count its entries exactly.
    QueueEntries().DeleteAll();
  }
  void TearDown() override { QueueEntries().DeleteAll(); }
};

TEST_F(GseEngine, MeetingWriteQueuesOneEntryAndStoresTheOrganizerCopy) {
  MakeCalendar("w-org", "alice", kOpenAcl);
  MakeCalendar("w-att", "bob", kOpenAcl);
  // One attendee has a calendar and one is outside. The meeting still makes a single queue entry,
  // not one per attendee.
  One meeting(Meeting(U("w-1"), "w-org", "w-org", kRequestPending,
                      {Attendee("w-att", "mailto:bob@example.com"),
                       Attendee(nullptr, "mailto:out@outside.example")}));
  CALDB_CALPROPS* cal = Open("w-org");
  ac_gse_err* error = nullptr;
  // The first argument is the result so far and comes back unchanged when the write succeeds: 7
  // in, 7 out.
  EXPECT_EQ(7, ac_WriteComponentsToDBandGSE(7, meeting.get(), "alice", cal, 0, nullptr, &error, 0,
                                            "wcap"));
  ac_gse_err_free(&error);
  caldb_FreeCalProps(&cal);

  QueueEntries queue;
  ASSERT_EQ(1u, queue.size());
  CALDB_GSE_ENTRY* e = queue[0];
  EXPECT_EQ(kRequestPending, e->state);
  EXPECT_STREQ("w-org", e->calid);
  // This call to U makes the same text again, since the run number does not change within a test.
  EXPECT_STREQ(U("w-1"), e->uid);
  EXPECT_EQ(1u, e->sequence);
  EXPECT_STREQ("alice", e->upn);
  EXPECT_EQ(nullptr, e->component) << "a local organizer's entry carries no component";
  ASSERT_NE(e->ext, nullptr);
  // The method is stored a second time in the entry's extension, apart from the state word.
  EXPECT_EQ(static_cast<uint32_t>(CALDB_METHOD_REQUEST), e->ext->word2);
  EXPECT_STREQ("wcap", e->ext->str1) << "the component-source text travels with the entry";

  // The entry reads back by its key.
  CALDB_GSE_QUERYINFO key = QueueEntries::Key(e);
  CALDB_GSE_ENTRY* read = nullptr;
  ASSERT_EQ(0, caldb_ReadGseEntry(nullptr, &key, &read));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(kRequestPending, read->state);
  EXPECT_STREQ("alice", read->upn);
  caldb_FreeGseEntry(&read);

  // Nothing in this test works through the queue, so a stored copy proves that the write itself
  // put it there.
  CALDB_COMPONENT* org = Stored("w-org", U("w-1"));
  ASSERT_NE(org, nullptr) << "the organizer's copy is written at once";
  EXPECT_EQ(static_cast<uint32_t>(CALDB_METHOD_REQUEST), CALDB_COMPSTATE_METHOD(org->state));
  EXPECT_EQ(2u, array_count(org->attendees));
  caldb_FreeComponent(&org);
}

TEST_F(GseEngine, OrganizerDeletionQueuesTheCancellation) {
  MakeCalendar("d-org", "alice", kOpenAcl);
  MakeCalendar("d-att", "bob", kOpenAcl);
  {
    One meeting(Meeting(U("d-1"), "d-org", "d-org", kRequestPending,
                        {Attendee("d-att", "mailto:bob@example.com")}));
    CALDB_CALPROPS* cal = Open("d-org");
    // The meeting is stored through the engine, as an organizer would do it, and this also queues
    // a request entry.
    ASSERT_EQ(0, ac_writeGSEHelper(meeting.get(), "alice", cal, 0, nullptr, nullptr, "wcap"));
    caldb_FreeCalProps(&cal);
  }
  // Drops that request, so the one entry counted after the deletion can only be the cancellation.
  QueueEntries().DeleteAll();

  Session alice = NewSession("alice", "d-org");
  CALDB_CALPROPS* cal = Open("d-org");
  // Starts at a value that the call cannot leave by accident: 1 afterwards shows that the count
  // was set.
  int count = -1;
  EXPECT_EQ(0, ac_DeleteCompsInternalByComponentIDHelperGSE(alice.get(), cal, U("d-1"), nullptr,
                                                            1, &count, 0, 0, 0, nullptr, 0,
                                                            "wcap", 0));
  caldb_FreeCalProps(&cal);
  EXPECT_EQ(1, count);

  QueueEntries queue;
  ASSERT_EQ(1u, queue.size());
  EXPECT_EQ(kCancelPending, queue[0]->state);
  EXPECT_STREQ("d-org", queue[0]->calid);
  EXPECT_STREQ(U("d-1"), queue[0]->uid);
  // The meeting was written with sequence 1, so its cancellation must carry 2.
  EXPECT_EQ(2u, queue[0]->sequence) << "the cancellation takes the next sequence number";
  EXPECT_STREQ("alice", queue[0]->upn);
  ASSERT_NE(queue[0]->ext, nullptr);
  EXPECT_EQ(static_cast<uint32_t>(CALDB_METHOD_CANCEL), queue[0]->ext->word2);
}

// An attendee removes a copy of somebody else's meeting: the copy goes, the count is 1, and no
// reply is queued for the organizer.
TEST_F(GseEngine, AttendeeDeletionRemovesOwnCopyWithoutReply) {
  MakeCalendar("a-org", "alice", kOpenAcl);
  MakeCalendar("a-att", "bob", kOpenAcl);
  {
    CALDB_VEVENT* copy = Meeting(U("a-1"), "a-att", "a-org", 0x00020008u,
                                 {Attendee("a-att", "mailto:bob@example.com")});
    CALDB_CALPROPS* cal = Open("a-att");
    // Written straight to the store and not through the engine, so the queue is still empty when
    // the deletion starts.
    ASSERT_EQ(0, caldb_WriteComponent(nullptr, cal, &copy->comp, 0));
    caldb_FreeCalProps(&cal);
    caldb_FreeEvent(&copy);
  }
  Session bob = NewSession("bob", "a-att");
  CALDB_CALPROPS* cal = Open("a-att");
  int count = -1;
  EXPECT_EQ(0, ac_DeleteCompsInternalByComponentIDHelperGSE(bob.get(), cal, U("a-1"), nullptr, 1,
                                                            &count, 0, 0, 0, nullptr, 0, "wcap",
                                                            0));
  caldb_FreeCalProps(&cal);
  EXPECT_EQ(1, count);
  EXPECT_EQ(0u, QueueEntries().size()) << "removing one's own copy tells the organizer nothing";
  CALDB_COMPONENT* left = Stored("a-att", U("a-1"));
  EXPECT_EQ(nullptr, left) << "the attendee's copy is removed";
  if (left != nullptr) caldb_FreeComponent(&left);
}

TEST_F(GseEngine, WholeSeriesReplyCarriesItsComponent) {
  MakeCalendar("s-org", "alice", kOpenAcl);
  MakeCalendar("s-att", "bob", kOpenAcl);
  CALDB_VEVENT* master = Meeting(U("s-1"), "s-att", "s-org", 0x00020008u,
                                 {Attendee("s-att", "mailto:bob@example.com")});
  // Turns the meeting into the master of a series, which is what makes the engine treat the reply
  // as one for the whole series.
  master->comp.type = CALDB_COMP_RECURRING_EVENT;
  {
    CALDB_CALPROPS* cal = Open("s-att");
    // The attendee's stored copy must exist as a request before the same object is changed into
    // the reply below.
    ASSERT_EQ(0, caldb_WriteComponent(nullptr, cal, &master->comp, 0));
    caldb_FreeCalProps(&cal);
  }
  master->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_ACCEPTED);
  static_cast<CALDB_ATTENDEE*>(array_elementat(master->comp.attendees, 0))->partstat = 2;
  // From here on the list owns master, so there is no separate free for it.
  One reply(master);
  CALDB_CALPROPS* cal = Open("s-att");
  EXPECT_EQ(0, ac_writeGSEHelper(reply.get(), "bob", cal, 0, nullptr, nullptr, "wcap"));
  caldb_FreeCalProps(&cal);
  // The test never sets this flag: the engine puts it on the caller's own component during the
  // write.
  EXPECT_NE(0, reply.comp()->flags2 & CONVENE_FLAGS2_WHOLE_SERIES);

  QueueEntries queue;
  ASSERT_EQ(1u, queue.size());
  EXPECT_EQ(CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_ACCEPTED), queue[0]->state);
  // The reply is written with the attendee's calendar but addressed to the organizer's.
  EXPECT_STREQ("s-org", queue[0]->destcalid);
  ASSERT_NE(queue[0]->component, nullptr) << "a whole-series reply carries the series";
  EXPECT_NE(0, queue[0]->component->flags2 & CONVENE_FLAGS2_WHOLE_SERIES);
}

// What the engine refuses is the caller's failure, and nothing is queued.
TEST_F(GseEngine, EngineRefusalsAreReturned) {
  MakeCalendar("f-org", "alice", kOpenAcl);
  MakeCalendar("f-busy", "carol", kOpenAcl);
  {
    CALDB_CALPROPS* busy = Open("f-busy");
    // The calendar refuses overlaps and already has an event in the hour from kT0. Meeting uses
    // that hour by default, so the last row below asks for a double booking.
    busy->access |= CALDB_CALPROPS_NOOVERLAP;
    ASSERT_EQ(0, caldb_WriteCalProps(nullptr, busy, 0));
    CALDB_VEVENT* other = Meeting(U("f-other"), "f-busy", "f-busy", 0x00010002u, {});
    ASSERT_EQ(0, caldb_WriteComponent(nullptr, busy, &other->comp, 0));
    caldb_FreeEvent(&other);
    caldb_FreeCalProps(&busy);
  }
  struct Row {
    const char* name;
    uint32_t state;
    const char* attendee;
    // The result passed in, beside the one that must come back. The last row passes 3 and expects
    // 40, which shows that a refusal replaces even an earlier non-zero result.
    int start_result;
    int expected;
  };
  // The reply row fails because the meeting is held by f-org, while its only attendee is f-free.
  const Row rows[] = {
      {"a request in a state the method refuses", CALDB_COMPSTATE(CALDB_METHOD_REQUEST, 32),
       "f-free", 0, GSE_E_BAD_STATE},
      {"a reply from a calendar that is no attendee",
       CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_ACCEPTED), "f-free", 0, GSE_E_NOT_ATTENDEE},
      {"a double-booked attendee", kRequestPending, "f-busy", 3, 40},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows can share one uid because a refused write stores nothing. If one row did write its
    // meeting, the check for a stored copy would catch it.
    One meeting(Meeting(U("f-1"), "f-org", "f-org", row.state, {Attendee(row.attendee, nullptr)}));
    CALDB_CALPROPS* cal = Open("f-org");
    ac_gse_err* error = nullptr;
    EXPECT_EQ(row.expected, ac_WriteComponentsToDBandGSE(row.start_result, meeting.get(), "alice",
                                                         cal, 0, nullptr, &error, 0, "wcap"));
    ac_gse_err_free(&error);
    caldb_FreeCalProps(&cal);
    EXPECT_EQ(0u, QueueEntries().size());
    CALDB_COMPONENT* org = Stored("f-org", U("f-1"));
    EXPECT_EQ(nullptr, org) << "nothing was written";
    if (org != nullptr) caldb_FreeComponent(&org);
  }
}

TEST_F(GseEngine, StateWithoutMethodFallsBackToPublish) {
  MakeCalendar("p-org", "alice", kOpenAcl);
  // Only the state half is set and the method half is zero, so the engine finds no method object
  // for it.
  One event(Meeting(U("p-1"), "p-org", "p-org", CALDB_STATE_PENDING, {}));
  CALDB_CALPROPS* cal = Open("p-org");
  // Must exist before the write, or the message would be logged uncaptured.
  LogCapture log;
  EXPECT_EQ(0, ac_writeGSEHelper(event.get(), "alice", cal, 0, nullptr, nullptr, "wcap"));
  caldb_FreeCalProps(&cal);
  EXPECT_NE(log.Text().find("ac: Invalid method interface for WriteEntries.  Setting method to "
                            "PUBLISH-PENDING."),
            std::string::npos);
  // The fallback is more than a warning: the call returns 0 and the component is really stored.
  CALDB_COMPONENT* stored = Stored("p-org", U("p-1"));
  EXPECT_NE(stored, nullptr) << "the publish object wrote the component";
  if (stored != nullptr) caldb_FreeComponent(&stored);
}

}  // namespace
