// Storing and deleting events through the access layer with the scheduling engine's
// method objects over the real store and directory: a weekly meeting stored, one
// instance moved, this and future instances deleted, and the store engine's refusals
// (private events, double bookings, store types, organizer details).
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "ac_gse.h"
#include "ac_reply.h"
#include "ac_store.h"
#include "caldb.h"
#include "calparser_comp.h"
#include "compquery.h"
#include "convene.h"
#include "gse.h"
#include "iso8601.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "store_test_util.h"

namespace {

using namespace permittest;

::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new Env(true));

class Store : public AliceAndBob {};

// Three steps on one uid, each starting from what the step before left: four instances stored, the
// second moved, then the third and fourth deleted. Every later time is computed from the first
// instance's start, so the steps cannot be reordered or run apart.
TEST_F(Store, WeeklyMeetingMovedInstanceAndThisAndFutureDeletion) {
  Session alice = NewSession("alice");
  Ids cal({"alice"});
  Stored s;
  Argv args({"dtstart=20240304T090000Z", "dtend=20240304T100000Z", "summary=Weekly",
             "rrules=FREQ=WEEKLY;COUNT=4", "attendees=bob", "method=2"});
  ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &s.uid, &s.rid, &s.modifier,
                                  &s.errors, 0, "WCAP", 1));
  ASSERT_NE(s.uid, nullptr);
  // A stored series is reported as a whole: recurrence id 0 and modifier 4, the value a change of
  // a whole series is sent with, not the id of one of its instances.
  EXPECT_EQ(0, s.rid);
  EXPECT_EQ(4, s.modifier);
  // One calendar yields two codes and the two calendars of the double-booking test yield three.
  // The last one equals the return value, so a single clean store reads {0, 0}.
  EXPECT_EQ((std::vector<int>{0, 0}), s.codes());
  const std::string uid = s.uid;

  std::vector<CALDB_VEVENT*> inst = Instances("alice", uid.c_str());
  ASSERT_EQ(4u, inst.size());
  // Times are in seconds, so a week is 604800 and the fourth instance (i = 3) is expected at first
  // + 1814400, which is 2024-03-25T09:00Z.
  const int32_t week = 7 * 24 * kHour;
  const int32_t first = inst[0]->comp.start;
  for (unsigned i = 0; i < 4; i++) {
    EXPECT_EQ(first + static_cast<int32_t>(i) * week, inst[i]->comp.rid);
    EXPECT_EQ(1u, array_count(inst[i]->comp.attendees));
  }
  // Read before Free releases the instances; the move below has to raise this number for the
  // second instance.
  const uint32_t seq0 = inst[1]->comp.sequence;
  Free(inst);
  CALDB_COMPONENT* m = Master("alice", uid.c_str());
  ASSERT_NE(m, nullptr) << "the series' master is stored";
  EXPECT_EQ(CALDB_COMP_RECURRING_EVENT, m->type);
  caldb_FreeComponent(&m);
  EXPECT_FALSE(QueuedStates(uid.c_str()).empty()) << "invitations are queued";

  // Move the second instance by an hour: a critical change with a new sequence.
  char rid[32];
  // Recurrence ids travel as UTC text: first + week becomes 20240311T090000Z, the instance's
  // original start. The same buffer is filled again for the deletion.
  ASSERT_EQ(0, cal_time_timet_to_datez(first + week, rid));
  Stored moved;
  // The uid and rid pick the instance and mod=1 keeps the change to that one. The rid still says
  // 09:00 while the new dtstart says 10:00.
  Argv change({"uid=" + uid, std::string("rid=") + rid, "mod=1", "method=2",
               "dtstart=20240311T100000Z", "dtend=20240311T110000Z"});
  EXPECT_EQ(0, ac_storecomponents(change.get(), cal.get(), alice.get(), &moved.uid, &moved.rid,
                                  &moved.modifier, &moved.errors, 0, "WCAP", 1));
  inst = Instances("alice", uid.c_str());
  ASSERT_EQ(4u, inst.size());
  // The recurrence id stays at the original 09:00 although the start is now 10:00. That is why the
  // instance can still be found by first + week after the move.
  EXPECT_EQ(first + week, inst[1]->comp.rid) << "the instance keeps its recurrence id";
  EXPECT_EQ(first + week + kHour, inst[1]->comp.start);
  EXPECT_GT(inst[1]->comp.sequence, seq0);
  EXPECT_EQ(first, inst[0]->comp.start) << "the other instances stay";
  Free(inst);

  // Delete the third instance and the later ones.
  ASSERT_EQ(0, cal_time_timet_to_datez(first + 2 * week, rid));
  array_t* errors = nullptr;
  // The rid now reads 20240318T090000Z, the third week. With modifier "2" the deletion covers the
  // weeks of March 18 and 25 and leaves March 4 and the moved March 11.
  EXPECT_EQ(0, ac_deletecomponents_by_id("alice", uid.c_str(), rid, "2", nullptr, alice.get(), 1,
                                         &errors, "WCAP", 1));
  ac_err_FreeList(&errors);
  inst = Instances("alice", uid.c_str());
  ASSERT_EQ(2u, inst.size()) << "the third and fourth instances are gone";
  EXPECT_EQ(first, inst[0]->comp.rid);
  EXPECT_EQ(first + week, inst[1]->comp.rid);
  Free(inst);
  m = Master("alice", uid.c_str());
  ASSERT_NE(m, nullptr) << "the master stays while instances remain";
  // The cancellation goes into the queue entries; the master itself keeps the request method,
  // because two instances of the meeting are still valid.
  EXPECT_EQ(static_cast<uint32_t>(CALDB_METHOD_REQUEST), CALDB_COMPSTATE_METHOD(m->state));
  caldb_FreeComponent(&m);
  // Entries of the first store and of the move may still be queued under this uid, so the loop
  // looks for one cancellation among them and does not compare the whole list.
  bool cancel = false;
  for (uint32_t st : QueuedStates(uid.c_str()))
    if (CALDB_COMPSTATE_METHOD(st) == CALDB_METHOD_CANCEL) cancel = true;
  EXPECT_TRUE(cancel) << "a cancellation is queued for the attendees";
}

// Each row breaks one rule in an otherwise plain store into alice's calendar. The code has to come
// back twice, as the return value and as the last entry of the error list, and the uid output has
// to stay null.
TEST_F(Store, Refusals) {
  Session bob = NewSession("bob");
  Session alice = NewSession("alice");
  struct Row {
    const char* name;
    ac_store* store;
    std::vector<std::string> args;
    int code;
  };
  // The session matters in the first row: bob may not put a private event into alice's calendar
  // (47). The other rows use the owner herself, so their codes come from the arguments alone.
  const Row rows[] = {
      {"private event of a non-owner", bob.get(),
       {"dtstart=20240401T090000Z", "dtend=20240401T100000Z", "ovkClass=PRIVATE"}, 47},
      {"change only without uid", alice.get(),
       {"dtstart=20240401T090000Z", "storetype=2"}, 62},
      {"organizer name without organizer", alice.get(),
       {"dtstart=20240401T090000Z", "orgCN=Someone"}, 67},
      {"unusable arguments", alice.get(), {"dtstart=notatime"}, 60},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ids cal({"alice"});
    // The call takes a null-terminated array of writable strings, while the rows are const. The
    // pointers in p lead into the strings of a, so a must stay alive and unchanged until the call
    // returns.
    std::vector<std::string> a = row.args;
    std::vector<char*> p;
    for (std::string& t : a) p.push_back(t.data());
    p.push_back(nullptr);
    Stored s;
    EXPECT_EQ(row.code, ac_storecomponents(p.data(), cal.get(), row.store, &s.uid, &s.rid,
                                           &s.modifier, &s.errors, 0, "WCAP", 1));
    EXPECT_EQ(row.code, s.codes().back());
    EXPECT_EQ(nullptr, s.uid) << "nothing is stored";
  }
}

// The same uid is stored twice, the second time with storetype=1, which accepts new uids only. Its
// code 63 differs from the 62 that storetype=2 gives above when no uid is named.
TEST_F(Store, CreateOnlyRefusesAStoredUid) {
  Session alice = NewSession("alice");
  Ids cal({"alice"});
  Stored a, b;
  Argv first({"uid=co-1", "dtstart=20240402T090000Z", "dtend=20240402T100000Z"});
  ASSERT_EQ(0, ac_storecomponents(first.get(), cal.get(), alice.get(), &a.uid, &a.rid, &a.modifier,
                                  &a.errors, 0, "WCAP", 1));
  Argv again({"uid=co-1", "dtstart=20240402T090000Z", "storetype=1"});
  EXPECT_EQ(63, ac_storecomponents(again.get(), cal.get(), alice.get(), &b.uid, &b.rid,
                                   &b.modifier, &b.errors, 0, "WCAP", 1));
}

// The calendar that refuses comes second in the list, so the first has already been written when
// the refusal happens. Swapping the two would no longer show what becomes of the earlier write.
TEST_F(Store, DoubleBookingInTheSecondCalendar) {
  MakeCalendar("db-1", "alice", kStoreAcl);
  MakeCalendar("db-2", "alice", kStoreAcl);
  CALDB_CALPROPS* p = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "db-2", &p));
  // The bit is added to the access flags already read, so the calendar's other settings survive
  // the write back. db-1 is left without it and would accept overlapping events.
  p->access |= CALDB_CALPROPS_NOOVERLAP;
  ASSERT_EQ(0, caldb_WriteCalProps(nullptr, p, 0));
  caldb_FreeCalProps(&p);
  StoreEvent("db-2", "db-busy", 1712048400, 1712052000);  // 2024-04-02T09:00Z-10:00Z

  Session alice = NewSession("alice");
  Ids cals({"db-1", "db-2"});
  Stored s;
  // The new event runs from 09:30 to 10:30 and the stored one from 09:00 to 10:00, so they share
  // half an hour, which is enough for a refusal.
  Argv args({"uid=db-new", "dtstart=20240402T093000Z", "dtend=20240402T103000Z"});
  EXPECT_EQ(40, ac_storecomponents(args.get(), cals.get(), alice.get(), &s.uid, &s.rid,
                                   &s.modifier, &s.errors, 0, "WCAP", 1));
  // db-1 took the event (0), db-2 refused it (40), and the closing entry repeats the result of the
  // whole call. A store into several calendars is not undone when one of them refuses.
  EXPECT_EQ((std::vector<int>{0, 40, 40}), s.codes());
  std::vector<CALDB_VEVENT*> one = Instances("db-1", "db-new");
  EXPECT_EQ(1u, one.size()) << "the first calendar's write stays";
  Free(one);
  std::vector<CALDB_VEVENT*> two = Instances("db-2", "db-new");
  EXPECT_TRUE(two.empty());
  Free(two);
}

TEST_F(Store, OutsideAttendeesAreMailedAndOnlyUnreachableOnesReported) {
  Session alice(acstore_new("alice", "alice", 0, "alice@orvalen.test", nullptr, nullptr, 0,
                            nullptr));
  Ids cal({"alice"});
  // A mail address outside the directory is an attendee to be mailed.
  Stored mailed;
  // Attendees are separated by semicolons, and parameters stand before the address with a caret
  // between them. This value therefore holds two attendees, bob and the outside mail address, both
  // asked for a reply.
  Argv args({"uid=out-mailed", "dtstart=20240405T090000Z", "dtend=20240405T100000Z",
             "attendees=RSVP=TRUE^bob;RSVP=TRUE^mailto:someone@outside.example", "method=2"});
  EXPECT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &mailed.uid, &mailed.rid,
                                  &mailed.modifier, &mailed.errors, 0, "WCAP", 1));
  EXPECT_EQ((std::vector<int>{0, 0}), mailed.codes());
  std::vector<CALDB_VEVENT*> one = Instances("alice", "out-mailed");
  ASSERT_EQ(1u, one.size());
  EXPECT_EQ(2u, array_count(one[0]->comp.attendees));
  Free(one);

  // An address that is neither a calendar nor a mailto: address reaches nobody: written,
  // and reported.
  CALDB_VEVENT* e = caldb_NewEvent();
  // Strings given to the component are heap copies, because caldb_FreeEvent releases them together
  // with the event.
  e->comp.uid = strdup("out-unreachable");
  e->comp.start = 1712307600;  // 2024-04-05T09:00Z
  e->end = e->comp.start + kHour;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_PENDING);
  e->comp.attendees = array_new();
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  // The same address as above but without mailto:, which is the difference that turns a mailed
  // attendee into an unreachable one.
  a->caladdress = strdup("someone@outside.example");
  array_append(e->comp.attendees, a);
  Stored reported;
  // Unlike the 40 of a double booking, 43 does not mean that nothing was stored: the event is
  // written and the code tells of the attendee. A caller that stores again on any nonzero result
  // would repeat a write that took place.
  EXPECT_EQ(43, ac_storecomponents_with_comp(&e->comp, nullptr, nullptr, 4, 0, 2, nullptr,
                                             cal.get(), alice.get(), &reported.uid,
                                             &reported.rid, &reported.modifier, &reported.errors,
                                             0, "WCAP", 0, 1));
  caldb_FreeEvent(&e);
  one = Instances("alice", "out-unreachable");
  EXPECT_EQ(1u, one.size()) << "the component stays written";
  Free(one);
}

// Storing the same content twice must succeed without a second write, and still fill in the uid,
// recurrence id and modifier. The test does this once with request arguments and once with a
// component, since these enter through different calls.
TEST_F(Store, UnchangedStoreStillNamesTheStoredComponent) {
  Session alice = NewSession("alice");
  Ids cal({"alice"});
  // From request arguments: the same arguments twice.
  Argv args({"uid=same-args", "dtstart=20240408T090000Z", "dtend=20240408T100000Z",
             "summary=Same"});
  Stored first, again;
  ASSERT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &first.uid, &first.rid,
                                  &first.modifier, &first.errors, 0, "WCAP", 1));
  ASSERT_NE(first.uid, nullptr);
  EXPECT_STREQ("same-args", first.uid);
  // Kept until the second store is done: its lastmod and sequence are the baseline against which
  // the stored event is compared.
  std::vector<CALDB_VEVENT*> before = Instances("alice", "same-args");
  ASSERT_EQ(1u, before.size());
  EXPECT_EQ(0, ac_storecomponents(args.get(), cal.get(), alice.get(), &again.uid, &again.rid,
                                  &again.modifier, &again.errors, 0, "WCAP", 1));
  EXPECT_EQ((std::vector<int>{0, 0}), again.codes());
  ASSERT_NE(again.uid, nullptr) << "an unchanged store still names what is stored";
  EXPECT_STREQ("same-args", again.uid);
  EXPECT_EQ(0, again.rid);
  EXPECT_EQ(4, again.modifier);
  std::vector<CALDB_VEVENT*> after = Instances("alice", "same-args");
  ASSERT_EQ(1u, after.size());
  EXPECT_EQ(before[0]->comp.lastmod, after[0]->comp.lastmod) << "nothing was written";
  EXPECT_EQ(before[0]->comp.sequence, after[0]->comp.sequence);
  Free(before);
  Free(after);

  // From a component: the stored copy handed back as it was read.
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("same-comp");
  e->comp.summary = strdup("Same");
  e->comp.start = 1712653200;  // 2024-04-09T09:00Z
  e->end = e->comp.start + kHour;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  Stored made;
  ASSERT_EQ(0, ac_storecomponents_with_comp(&e->comp, nullptr, nullptr, 4, 0, 1, nullptr,
                                            cal.get(), alice.get(), &made.uid, &made.rid,
                                            &made.modifier, &made.errors, 0, "WCAP", 0, 1));
  caldb_FreeEvent(&e);
  EXPECT_STREQ("same-comp", made.uid);
  before = Instances("alice", "same-comp");
  ASSERT_EQ(1u, before.size());
  CALDB_COMPONENT* copy = nullptr;
  // The store gets a copy of its own, so whatever it does to the component cannot alter the
  // baseline in before, and each of the two is freed separately.
  ASSERT_EQ(0, calparser_copyConstructorComponent(&before[0]->comp, &copy));
  Stored same;
  EXPECT_EQ(0, ac_storecomponents_with_comp(copy, "same-comp", nullptr, 4, 0, 1, nullptr,
                                            cal.get(), alice.get(), &same.uid, &same.rid,
                                            &same.modifier, &same.errors, 0, "WCAP", 0, 1));
  caldb_FreeComponent(&copy);
  ASSERT_NE(same.uid, nullptr);
  EXPECT_STREQ("same-comp", same.uid);
  EXPECT_EQ(4, same.modifier);
  after = Instances("alice", "same-comp");
  ASSERT_EQ(1u, after.size());
  EXPECT_EQ(before[0]->comp.lastmod, after[0]->comp.lastmod) << "nothing was written";
  Free(before);
  Free(after);
}

// The rows differ in one thing, the attendee on bob's copy. Where it is bob, his reply is queued;
// where it is carol, bob has nothing to answer and the reply is refused with an empty queue.
TEST_F(Store, RepliesQueueOneReplyEntryForTheOrganizer) {
  struct Row {
    const char* name;
    const char* uid;
    const char* attendee;  // whose status the copy holds
    bool queued;
  };
  const Row rows[] = {
      {"bob's reply goes to the organizer", "reply-queued", "bob", true},
      {"a copy on which bob is no attendee is refused", "reply-not-attendee", "carol", false},
  };
  Session bob = NewSession("bob");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // bob's copy of alice's invitation.
    CALDB_CALPROPS* cal = nullptr;
    ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "bob", &cal));
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup(row.uid);
    e->comp.calid = strdup("bob");
    e->comp.start = 1712826000;  // 2024-04-11T09:00Z
    e->end = e->comp.start + kHour;
    e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_NEEDSACTION);
    e->comp.organizer = caldb_NewOrganizer();
    e->comp.organizer->caladdress = strdup("alice");
    e->comp.organizer->userid = strdup("alice");
    e->comp.attendees = array_new();
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    a->calid = strdup(row.attendee);
    a->caladdress = strdup(row.attendee);
    a->partstat = CALDB_PARTSTAT_ACCEPTED;
    a->flags |= CALDB_ATTENDEE_RSVP;
    array_append(e->comp.attendees, a);
    // The invitation is stored before the state is changed to a reply, so the stored copy still
    // waits for an answer while the one in memory carries it. This direct write queues nothing, as
    // the refused row shows.
    ASSERT_EQ(0, caldb_WriteComponent(nullptr, cal, &e->comp, 0));
    caldb_FreeCalProps(&cal);
    e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_ACCEPTED);
    array_t* replies = array_new();
    // From here the list owns the component; caldb_FreeList releases it, so there is no
    // caldb_FreeEvent in this test.
    array_append(replies, &e->comp);

    array_t* errors = nullptr;
    int rc = ac_storecomponents_reply_array(replies, nullptr, bob.get(), &errors, 0, "WCAP");
    caldb_FreeList(&replies, CALDB_COMP_COMPONENT);
    // One reply gives one entry, with no closing total as in ac_storecomponents, so the return
    // value is compared with that single entry.
    ASSERT_EQ(1u, array_count(errors));
    EXPECT_EQ(rc, static_cast<const ac_err*>(array_elementat(errors, 0))->error);
    ac_err_FreeList(&errors);
    if (row.queued) {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(std::vector<uint32_t>{CALDB_COMPSTATE(CALDB_METHOD_REPLY, CALDB_STATE_ACCEPTED)},
                QueuedStates(row.uid));
    } else {
      EXPECT_NE(0, rc);
      EXPECT_TRUE(QueuedStates(row.uid).empty());
    }
  }
}

// These helpers work on lists in memory, so the test needs no fixture. It takes 100 out of {0,
// 100, 200}, fails to find 300, then takes 0 and lets the rest go.
TEST(StoreLists, MatchingComponentAndOtherAttendees) {
  array_t* list = array_new();
  for (int32_t rid : {0, 100, 200}) {
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.rid = rid;
    array_append(list, &e->comp);
  }
  // The match leaves the list and belongs to the caller, which is why it is freed here and the
  // count falls from 3 to 2.
  CALDB_COMPONENT* c = getMatchingComponentAndPopFromList(list, 100, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(100, c->rid);
  EXPECT_EQ(2u, array_count(list));
  caldb_FreeComponent(&c);
  EXPECT_EQ(nullptr, getMatchingComponentAndPopFromList(list, 300, 1));
  // Only the wanted component survives this call: the one with recurrence id 200 is freed with the
  // list, and the caller's pointer is set to null. The result is the caller's to free.
  c = getExistingComponentAndFreeRestOfList(&list, 0, 4);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(nullptr, list);

  // A component without an attendee list counts as having no others.
  EXPECT_EQ(0, hasOtherAttendees(c, "alice"));
  c->attendees = array_new();
  CALDB_ATTENDEE* a = caldb_NewAttendee();
  a->caladdress = strdup("mailto:alice@orvalen.test");
  a->calid = strdup("alice");
  array_append(c->attendees, a);
  EXPECT_EQ(0, hasOtherAttendees(c, "alice"));
  // The one attendee is alice: for her there is nobody else, but seen from bob she is another
  // attendee.
  EXPECT_EQ(1, hasOtherAttendees(c, "bob"));
  caldb_FreeComponent(&c);
}

}  // namespace
