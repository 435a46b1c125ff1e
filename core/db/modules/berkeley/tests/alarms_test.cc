// The alarm queue's head and the alarm dispatcher: orphaned records, disabled
// calendars, mail through a real SMTP server, a mail server that cannot be reached,
// recipients that are not plain addresses, undeliverable alarms before due ones,
// cancelled events, and starting and stopping.

#include <gtest/gtest.h>

#include <string>

#include "alarms.h"
#include "queue_fixture.h"
#include "smtp_sink.h"
#include "store_fixture.h"

namespace {

using namespace storetest;
using queuetest::Now;
using queuetest::QueueTimes;
using queuetest::WaitFor;

// Tests the queue at two levels over the same store. Alarms asks for the queue's head directly and
// inspects the event returned, while Dispatch starts the background thread and watches what it
// does through the SMTP sink, the queued times and the stored alarm's status. The thread works on
// its own clock, so those tests poll with a deadline and use triggers a few seconds ahead. The
// environment is registered before main runs; gtest owns and deletes it.
auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

// The recipient goes to the alarm added last, so call this straight after the AddAlarm it belongs
// to.
void AddRecipient(CALDB_COMPONENT* c, const char* to) {
  auto* a = static_cast<CALDB_VALARM*>(array_last_element(c->alarms));
  AddString(&a->recipients, to);
}

class Alarms : public Store {
 protected:
  // An event in hand from the head of the queue, released at the end of the test.
  struct Head {
    CalPropsPtr cal;
    CompPtr comp;
    // A plain pointer: Head releases only cal and comp, never this.
    CALDB_VALARM* alarm = nullptr;
    CALDB_COMP_HASH hash;
    int32_t queued = 0;
  };
  // The out-pointers go to their owners whatever the result, so a failed call leaks nothing and a
  // reused Head drops its former event.
  int Next(Head* h) {
    CALDB_CALPROPS* cal = nullptr;
    CALDB_COMPONENT* c = nullptr;
    int rc = caldb_GetNextAlarmFromQueue(r(), &cal, &c, &h->alarm, &h->hash, &h->queued);
    h->cal.reset(cal);
    h->comp.reset(c);
    return rc;
  }
  // The alarm of the stored event uid.
  int Status(const char* uid) {
    CompPtr c;
    // 999 stands for a failed read, so a caller polling for a real status just tries again.
    if (Read(uid, 0, 0, &c) != 0) return 999;
    auto* a = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0));
    return caldb_pvt_AlarmDeliveryStatus(a);
  }
  void TearDown() override {
    // The thread uses the record, so it stops before the base fixture tears the store down. The
    // result is ignored because many tests never start it.
    caldb_pvt_StopServerAlarmDispatch(r());
    Store::TearDown();
  }
};

TEST_F(Alarms, AnEmptyQueueIsNotFoundAndLeavesNoTransactionOpen) {
  Head h;
  EXPECT_EQ(Next(&h), -30990);
  DB_TXN_STAT* st = nullptr;
  // The statistics are allocated by the library and freed by the caller. An active count above
  // zero would mean the not-found path left its transaction open.
  ASSERT_EQ(r()->pEnv->txn_stat(r()->pEnv, &st, 0), 0);
  EXPECT_EQ(st->st_nactive, 0u);
  free(st);
}

TEST_F(Alarms, AnOrphanedRecordIsRemovedAndTheNextAlarmReturned) {
  // With the calendar stored, the missing event is the only reason to drop the first alarm.
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  CompPtr a = Event("gone", Now() + kDay, Now() + kDay + kHour);
  AddAlarm(a.get(), "a1", Now() + 100);
  CompPtr b = Event("stays", Now() + kDay, Now() + kDay + kHour);
  AddAlarm(b.get(), "b1", Now() + 200);
  ASSERT_EQ(Write(a.get()), 0);
  ASSERT_EQ(Write(b.get()), 0);
  // The event goes without its alarm: only the raw record is removed.
  CALDB_COMP_HASH hash;
  caldb_pvt_CompHashCore(cal(), "gone", 0, &hash);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, k);
  DBT key = zrledger::UserKey(k, sizeof k);
  ASSERT_EQ(r()->pEventsDB->del(r()->pEventsDB, nullptr, &key, 0), 0);

  Head h;
  ASSERT_EQ(Next(&h), 0);
  EXPECT_STREQ(h.comp->uid, "stays");
  EXPECT_STREQ(h.alarm->alarmid, "b1");
  // Compared with the trigger in the event itself, since a second call to Now() could be a second
  // later.
  EXPECT_EQ(h.queued, static_cast<CALDB_VALARM*>(array_elementat(b->alarms, 0))->trigger);
  // Only the orphan's entry went; looking at the head does not dequeue b1.
  EXPECT_EQ(QueueTimes(r()->pAlarmsDB).size(), 1u);
}

TEST_F(Alarms, AlarmsOfADisabledCalendarAreKeptAndPassedOver) {
  CalPropsPtr off = NewCal("off@example.com");
  off->access |= CALDB_CALPROPS_DISABLED;
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), off.get(), 0, 0), 0);
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  CompPtr a = Event("sleeping", Now() + kDay, Now() + kDay + kHour);
  // Due before the other alarm, so the lookup meets this one first and has to step over it.
  AddAlarm(a.get(), "a1", Now() + 100);
  ASSERT_EQ(Write(a.get(), 0, off.get()), 0);
  CompPtr b = Event("awake", Now() + kDay, Now() + kDay + kHour);
  AddAlarm(b.get(), "b1", Now() + 200);
  ASSERT_EQ(Write(b.get()), 0);

  Head h;
  ASSERT_EQ(Next(&h), 0);
  EXPECT_STREQ(h.comp->uid, "awake");
  EXPECT_EQ(QueueTimes(r()->pAlarmsDB).size(), 2u);
}

TEST_F(Alarms, AnAlarmOfASeriesMasterInTheRecurringFileIsFound) {
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  CompPtr series = Event("series", Now() + kDay, Now() + kDay + kHour);
  series->type = CALDB_COMP_RECURRING_EVENT;
  AddAlarm(series.get(), "s1", Now() + 100);
  ASSERT_EQ(Write(series.get()), 0);

  Head h;
  ASSERT_EQ(Next(&h), 0);
  EXPECT_STREQ(h.comp->uid, "series");
  EXPECT_STREQ(h.alarm->alarmid, "s1");
  EXPECT_EQ(QueueTimes(r()->pAlarmsDB).size(), 1u) << "the alarm stays queued";
}

class Dispatch : public Alarms {
 protected:
  void SetUp() override {
    Alarms::SetUp();
    ASSERT_TRUE(sink_.ok());
    ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  }
  // The tests below expect 0 for started, 1 without a dispatch type, 2 when already running and 3
  // for a null or empty host.
  int Start(int port) { return caldb_pvt_StartServerAlarmDispatch(r(), "127.0.0.1", port, nullptr); }
  // Destroyed after TearDown, so the sink outlives the dispatcher that connects to it.
  ovktest::SmtpSink sink_;
};

TEST_F(Dispatch, AnEmailAlarmIsMailedWithinTwoSecondsAlsoAfterADisplayAlarm) {
  // Three seconds leave room to write the event and start the thread before the display alarm
  // falls due at two.
  const int32_t due = Now() + 3;
  CompPtr e = Event("meeting", due + kHour, due + 2 * kHour);
  e->summary = strdup("Budget review");
  AddAlarm(e.get(), "show", due - 1, 2);  // DISPLAY, due first: not mailed
  AddAlarm(e.get(), "mail", due, 0);
  AddRecipient(e.get(), "jo@example.com");
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_EQ(QueueTimes(r()->pAlarmsDB).size(), 2u);
  ledgertest::LogCapture log;
  ASSERT_EQ(Start(sink_.port()), 0);
  ASSERT_TRUE(sink_.WaitForMessages(1, std::chrono::seconds(10)));
  const int32_t arrived = Now();
  // With due at 1003, the mail must arrive from 1003 to 1005; the ten-second wait above only keeps
  // a failure from hanging.
  EXPECT_LE(arrived, due + 2);
  EXPECT_GE(arrived, due);
  auto mail = sink_.Messages().at(0);
  EXPECT_EQ(mail.rcpt_to, std::vector<std::string>{"jo@example.com"});
  EXPECT_NE(mail.data.find("To: jo@example.com"), std::string::npos) << mail.data;
  // The sink can have the message before the dispatcher has removed the queue entry, hence the
  // polling.
  EXPECT_TRUE(WaitFor([&] { return QueueTimes(r()->pAlarmsDB).empty(); }, std::chrono::seconds(5)));
  EXPECT_NE(log.Text().find("Unhandled alarm type on alarm queue: 2"), std::string::npos);
  EXPECT_EQ(sink_.Messages().size(), 1u);
}

TEST_F(Dispatch, AMailServerThatCannotBeReachedQueuesTheAlarmAgain) {
  queuetest::ClosedPort closed;
  CompPtr e = Event("retry", Now() + kDay, Now() + kDay + kHour);
  AddAlarm(e.get(), "mail", Now() + 1, 0);
  AddRecipient(e.get(), "jo@example.com");
  ASSERT_EQ(Write(e.get()), 0);
  // Taken before the start, so it is a lower bound for the time of the failed attempt.
  const int32_t before = Now();
  ASSERT_EQ(Start(closed.port()), 0);
  ASSERT_TRUE(WaitFor([&] { return Status("retry") == -5; }, std::chrono::seconds(10)));
  ASSERT_TRUE(WaitFor(
      [&] {
        auto t = QueueTimes(r()->pAlarmsDB);
        // If before is 1000, the first entry is due near 1001 and fails this test; only one queued
        // again for 1300 or later passes.
        return t.size() == 1 && t[0] >= before + 300;
      },
      std::chrono::seconds(5)));
  EXPECT_LE(QueueTimes(r()->pAlarmsDB)[0], Now() + 300);
}

TEST_F(Dispatch, RecipientsThatAreNotPlainAddressesAreNotMailed) {
  CompPtr e = Event("mixed", Now() + kDay, Now() + kDay + kHour);
  AddAlarm(e.get(), "mail", Now() + 1, 0);
  AddRecipient(e.get(), "jo@example.com\r\nBcc: eve@example.com");
  // The good address sits between two bad ones, so a bad entry must not end the list.
  AddRecipient(e.get(), "ok@example.com");
  // 412 characters, beyond the 256 that SMTP allows for a path.
  AddRecipient(e.get(), std::string(400, 'x').append("@example.com").c_str());
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_EQ(Start(sink_.port()), 0);
  ASSERT_TRUE(sink_.WaitForMessages(1, std::chrono::seconds(10)));
  auto mail = sink_.Messages().at(0);
  EXPECT_EQ(mail.rcpt_to, std::vector<std::string>{"ok@example.com"});
  EXPECT_EQ(mail.data.find("eve@example.com"), std::string::npos);
}

TEST_F(Dispatch, ACancelledEventsAlarmIsRemovedWithoutMail) {
  CompPtr e = Event("off", Now() + kDay, Now() + kDay + kHour);
  e->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_PENDING);
  AddAlarm(e.get(), "mail", Now() + 1, 0);
  AddRecipient(e.get(), "jo@example.com");
  ASSERT_EQ(Write(e.get(), CALDB_WRITE_NO_DELETELOG), 0);
  // Shows that the cancelled event's alarm was queued at all; otherwise the empty queue below
  // would prove nothing.
  ASSERT_EQ(QueueTimes(r()->pAlarmsDB).size(), 1u);
  ASSERT_EQ(Start(sink_.port()), 0);
  EXPECT_TRUE(WaitFor([&] { return QueueTimes(r()->pAlarmsDB).empty(); }, std::chrono::seconds(10)));
  // Checked only once the queue is empty, when the alarm has been handled.
  EXPECT_TRUE(sink_.Messages().empty());
}

TEST_F(Dispatch, StartAndStop) {
  EXPECT_EQ(caldb_pvt_StopServerAlarmDispatch(r()), 2);
  EXPECT_EQ(caldb_pvt_StartServerAlarmDispatch(r(), "", 25, nullptr), 3);
  EXPECT_EQ(caldb_pvt_StartServerAlarmDispatch(r(), nullptr, 25, nullptr), 3);
  ASSERT_EQ(Start(sink_.port()), 0);
  EXPECT_EQ(Start(sink_.port()), 2);
  // The refused second start added no thread.
  EXPECT_EQ(r()->iAlarmThreadCount, 1);
  // Waiting for its next polling step, it ends within about two seconds.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(caldb_pvt_StopServerAlarmDispatch(r()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
  EXPECT_EQ(r()->iAlarmThreadCount, 0);
  EXPECT_EQ(r()->pAlarmDispatch, nullptr);
  // The close of the record stops a running dispatcher too.
  ASSERT_EQ(Start(sink_.port()), 0);
  ASSERT_EQ(caldb_pvt_CloseDB(r()), 0);
  // The record is already closed, so the fixture must let go of it rather than close it again.
  rec_.Forget();
}

TEST_F(Dispatch, WithoutADispatchTypeTheStartFails) {
  r()->iAlarmDispatchType = 0;
  EXPECT_EQ(Start(sink_.port()), 1);
  EXPECT_EQ(r()->pAlarmDispatch, nullptr);
}

}  // namespace
