// Change notifications against a test broker: the messages of event, todo and
// calendar writes and deletes, URL-encoded values, the message builder's forms,
// brokers that refuse, stall or drop, and alarms published as notifications.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "alarms.h"
#include "dbnotify.h"
#include "queue_fixture.h"
#include "serialize.h"
#include "store_fixture.h"
#include "tidings.h"
#include "tidings_broker.h"

namespace {

using namespace storetest;
using Mode = ovktest::TidingsBroker::Mode;
using queuetest::Now;
using queuetest::QueueTimes;
using queuetest::WaitFor;

// Runs stores against a broker on the local host and checks the requests it receives. The Notify
// fixture puts the broker's address in the configuration; a test then turns on its switches and
// opens the store, as the open decides whether a publisher starts. Writes and deletes reach the
// broker asynchronously, so tests wait for a number of NTFY requests before comparing their
// addresses in order. The message builder is also tested alone, without a broker. The last tests
// start the alarm dispatcher, which holds its own connection and must be stopped before the store
// goes.
auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

// The connect limit plus two seconds of slack. It bounds both an open with an unusable broker and
// the time to notice a lost connection.
constexpr auto kBound = std::chrono::milliseconds(TIDINGS_CONNECT_MS + 2000);

// Lets MessagePtr free messages through the builder's own counterpart; each reset in the tests
// frees the previous message this way.
struct MessageFree {
  void operator()(caldb_ens_message* m) const { caldb_ens_DeleteMessage(m); }
};
using MessagePtr = std::unique_ptr<caldb_ens_message, MessageFree>;

// A record opened after the test has set the configuration, with the broker's
// address in it.
class Notify : public ::testing::Test {
 protected:
  // Does not open the store: the switches have to be set first. The port is the one the broker
  // listens on, known only at run time.
  void SetUp() override {
    ASSERT_TRUE(broker_.ok());
    inst_.cfg()
        .Set("service.ens.host", "127.0.0.1")
        .Set("service.ens.port", std::to_string(broker_.port()));
    cal_ = NewCal("jo@example.com");
  }
  // Stops the dispatcher's threads while the store and the broker still exist. The record is null
  // in tests that have closed the store themselves and called Forget.
  void TearDown() override {
    if (rec_.get() != nullptr) caldb_pvt_StopServerAlarmDispatch(rec_.get());
    cal_.reset();
  }
  // Turns on one kind of message, for instance caldb.berkeleydb.ensmsg.createevent. Call it before
  // Open, since the open looks at the switches to decide on a publisher.
  void On(const char* kind) {
    inst_.cfg().Set((std::string("caldb.berkeleydb.ensmsg.") + kind).c_str(), "yes");
  }
  int Open(uint32_t flags = 0) { return rec_.Open(flags, inst_.home().c_str()); }
  DB_SUBSYSTEM* r() { return rec_.get(); }
  int Write(CALDB_COMPONENT* c) { return caldb_pvt_WriteComponent(r(), cal_.get(), c, 0, nullptr); }
  // The addresses of the notifications in the order they came in; other requests, such as HELLO,
  // are left out.
  std::vector<std::string> Refs() {
    std::vector<std::string> refs;
    for (const auto& q : broker_.Requests("NTFY")) refs.push_back(q.ref);
    return refs;
  }
  // Marks a component as one whose writes are published. Without the flag a write succeeds
  // silently.
  static CompPtr Notified(CompPtr c) {
    c->wire1 |= CALDB_WIRE1_NOTIFY;
    return c;
  }

  // Destruction runs from the bottom up: the record goes before the home it uses, and the broker
  // outlives both.
  ovktest::TidingsBroker broker_;
  ledgertest::Instance inst_;
  ledgertest::OpenRecord rec_;
  CalPropsPtr cal_;
};

TEST_F(Notify, CreateModifyAndDeleteOfEventsAndTodosArePublished) {
  for (const char* kind : {"createevent", "modifyevent", "deleteevent", "createtodo"}) On(kind);
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(caldb_ens_Publishing(r()));
  CompPtr e = Notified(Event("ev1", kT0, kT0 + kHour));
  ASSERT_EQ(Write(e.get()), 0);  // created
  e->sequence = 1;
  ASSERT_EQ(Write(e.get()), 0);  // modified: the sequence grew
  ASSERT_EQ(Write(e.get()), 0);  // the same sequence, no method: nothing
  CompPtr quiet = Event("quiet", kT0, kT0 + kHour);
  ASSERT_EQ(Write(quiet.get()), 0);  // no notify flag: nothing
  CompPtr t = Notified(Todo("td1", kT0, kT0 + kHour, 0));
  ASSERT_EQ(Write(t.get()), 0);
  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal_.get(), "ev1", 0, 0, nullptr, nullptr), 0);
  // The wait ends as soon as four requests are in, so a fifth could still be on its way. The pause
  // after it gives a surplus message time to arrive and fail the exact comparison.
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 4, std::chrono::seconds(10)));
  PR_Sleep(PR_MillisecondsToInterval(600));  // nothing else arrives
  EXPECT_EQ(Refs(), (std::vector<std::string>{
                        "enp:///ovk/caleventcreate?calid=jo%40example.com&uid=ev1&rid=0",
                        "enp:///ovk/caleventmodify?calid=jo%40example.com&uid=ev1&rid=0",
                        "enp:///ovk/caltodocreate?calid=jo%40example.com&uid=td1&rid=0&comptype=todo",
                        "enp:///ovk/caleventdelete?calid=jo%40example.com&uid=ev1&rid=0",
                    }));
}

TEST_F(Notify, AReplyOfAnUnchangedEventGoesToTheModifyOrTheReplyTopic) {
  for (const char* kind : {"modifyevent", "replyevent"}) On(kind);
  ASSERT_EQ(Open(), 0);
  CompPtr e = Notified(Event("ev1", kT0, kT0 + kHour));
  ASSERT_EQ(Write(e.get()), 0);  // created: switched off
  // The sequence is unchanged, which alone would publish nothing; the reply method is what makes
  // this write a notification.
  e->wire2 = CALDB_METHOD_REPLY;
  ASSERT_EQ(Write(e.get()), 0);
  // Changed with the store open, and it takes effect on the next write: the same reply goes first
  // to the modify topic and then to the reply topic.
  inst_.cfg().Set("caldb.berkeleydb.ensmsg.advancedtopics", "yes");
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 2, std::chrono::seconds(10)));
  EXPECT_EQ(Refs(), (std::vector<std::string>{
                        "enp:///ovk/caleventmodify?calid=jo%40example.com&uid=ev1&rid=0",
                        "enp:///ovk/caleventreply?calid=jo%40example.com&uid=ev1&rid=0",
                    }));
}

TEST_F(Notify, CalendarChangesArePublishedWithoutBody) {
  for (const char* kind : {"createcal", "modifycal", "deletecal"}) On(kind);
  // Replaces the topic for created calendars only. The calid parameter is still appended to it.
  inst_.cfg().Set("caldb.berkeleydb.ensmsg.createcal.url", "enp:///site/newcal");
  ASSERT_EQ(Open(), 0);
  // The same call twice: the first write finds no stored calendar and counts as a creation, the
  // second as a modification.
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal_.get(), 0, 0), 0);
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal_.get(), 0, 0), 0);
  ASSERT_EQ(caldb_pvt_DeleteCalProps(r(), "jo@example.com", 0), 0);
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 3, std::chrono::seconds(10)));
  EXPECT_EQ(Refs(), (std::vector<std::string>{
                        "enp:///site/newcal?calid=jo%40example.com",
                        "enp:///ovk/calendarmodify?calid=jo%40example.com",
                        "enp:///ovk/calendardelete?calid=jo%40example.com",
                    }));
  for (const auto& q : broker_.Requests("NTFY")) EXPECT_EQ(q.body, "");
}

TEST_F(Notify, AUidCannotAddParametersToTheMessage) {
  On("createevent");
  ASSERT_EQ(Open(), 0);
  CompPtr e = Notified(Event("x&calid=eve@example.com&rid=9", kT0, kT0 + kHour));
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 1, std::chrono::seconds(10)));
  // In the uid, & becomes %26, = becomes %3D and @ becomes %40, so the address still has just
  // three parameters and rid stays 0.
  EXPECT_EQ(Refs().at(0),
            "enp:///ovk/caleventcreate?calid=jo%40example.com&uid=x%26calid%3Deve%40example.com"
            "%26rid%3D9&rid=0");
  // The broker's own parser reads the values back unchanged.
  std::string ref = Refs().at(0);
  // The parser gets a writable buffer, hence the separate copy in ref. It splits at ? and &, then
  // at the equals sign.
  avpl_t* list = avpl_load(ref.data(), "?&", '=');
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(avpl_get_value(list, "uid"), "x&calid=eve@example.com&rid=9");
  EXPECT_STREQ(avpl_get_value(list, "calid"), "jo@example.com");
  free(list);
}

// The instances of a series written in one transaction: none is published when one
// fails the series, each once when it is stored.
TEST_F(Notify, ASeriesPublishesItsInstancesOnlyWhenItIsStored) {
  for (const char* kind : {"createevent", "modifyevent"}) On(kind);
  ASSERT_EQ(Open(), 0);
  constexpr int kInstances = 3;
  std::vector<CompPtr> series;
  std::vector<std::string> created;
  for (int k = 0; k < kInstances; k++) {
    // Each instance is a week after the one before, and its rid equals its start.
    const int32_t rid = kT0 + k * 7 * 86400;
    series.push_back(Notified(Event("weekly", rid, rid + kHour)));
    series.back()->rid = rid;
    created.push_back("enp:///ovk/caleventcreate?calid=jo%40example.com&uid=weekly&rid=" +
                      std::to_string(rid));
  }
  // The last instance stored before with another sequence fails the series' write.
  CompPtr stored = Event("weekly", series.back()->rid, series.back()->rid + kHour);
  stored->rid = series.back()->rid;
  stored->sequence = 5;
  // Stored without the notify flag, so this write itself sends nothing that the later comparison
  // would have to allow for.
  ASSERT_EQ(Write(stored.get()), 0);
  // Every part but the last carries CALDB_WRITE_SERIES_MORE; with three instances that is k = 0
  // and 1, and k = 2 ends the series. The result is that of the last part, which decides on the
  // whole series.
  auto write_series = [&](uint32_t options) {
    int rc = 0;
    for (int k = 0; k < kInstances; k++)
      rc = zrledger::WriteSeriesPart(
          r(), cal_.get(), series[k].get(),
          options | (k + 1 < kInstances ? CALDB_WRITE_SERIES_MORE : 0));
    return rc;
  };
  ASSERT_EQ(write_series(CALDB_WRITE_SEQ_EQUAL | CALDB_WRITE_CREATE), 10006);
  // Published in order: once the marker is in, nothing of the failed series came before.
  CompPtr marker = Notified(Event("marker", kT0, kT0 + kHour));
  ASSERT_EQ(Write(marker.get()), 0);
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 1, std::chrono::seconds(10)));
  EXPECT_EQ(Refs(), (std::vector<std::string>{
                        "enp:///ovk/caleventcreate?calid=jo%40example.com&uid=marker&rid=0"}));

  // Sequence 6 is above the stored 5, so the condition that the stored one be lower now holds.
  for (auto& e : series) e->sequence = 6;
  ASSERT_EQ(write_series(CALDB_WRITE_SEQ_LOWER | CALDB_WRITE_CREATE), 0);
  // The first two instances must come as creations. Had the failed attempt stored them, they would
  // be modifications now. Only the last one, stored beforehand, is modified.
  std::vector<std::string> expected = {
      "enp:///ovk/caleventcreate?calid=jo%40example.com&uid=marker&rid=0", created[0],
      created[1],
      "enp:///ovk/caleventmodify?calid=jo%40example.com&uid=weekly&rid=" +
          std::to_string(series.back()->rid)};
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", expected.size(), std::chrono::seconds(10)));
  // Another marker: messages arrive in order, so a duplicate of an instance would show up before
  // it.
  CompPtr end = Notified(Event("end", kT0, kT0 + kHour));
  ASSERT_EQ(Write(end.get()), 0);
  expected.push_back("enp:///ovk/caleventcreate?calid=jo%40example.com&uid=end&rid=0");
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", expected.size(), std::chrono::seconds(10)));
  EXPECT_EQ(Refs(), expected) << "one message for each instance";
}

TEST_F(Notify, OnlyTheRefreshSwitchStartsNoPublisher) {
  On("refreshevent");
  ASSERT_EQ(Open(), 0);
  EXPECT_FALSE(caldb_ens_Publishing(r()));
  CompPtr e = Notified(Event("ev1", kT0, kT0 + kHour));
  e->wire2 = CALDB_METHOD_REFRESH;
  inst_.cfg().Set("caldb.berkeleydb.ensmsg.advancedtopics", "yes");
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_EQ(Write(e.get()), 0);
  // An absence cannot be waited for, so the test allows some time and then checks that no request
  // of any kind came, not even the HELLO of a session.
  PR_Sleep(PR_MillisecondsToInterval(300));
  EXPECT_TRUE(broker_.Requests().empty());
}

TEST_F(Notify, OpenFlag0x4000StartsNoPublisher) {
  On("createevent");
  // The switch for created events is on, so it is the flag alone that keeps the publisher from
  // starting.
  ASSERT_EQ(Open(CALDB_OPEN_NO_PUBLISHER), 0);
  EXPECT_FALSE(caldb_ens_Publishing(r()));
  PR_Sleep(PR_MillisecondsToInterval(300));
  EXPECT_TRUE(broker_.Requests().empty());
}

TEST_F(Notify, ABrokerThatRefusesOrStallsDoesNotHoldTheOpen) {
  On("createevent");
  // Both modes use the same home and record, so each pass must close the store before the next one
  // opens it.
  for (Mode mode : {Mode::kRefuse, Mode::kStall}) {
    SCOPED_TRACE(mode == Mode::kRefuse ? "refuse" : "stall");
    broker_.SetMode(mode);
    ledgertest::LogCapture log;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Open(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, kBound);
    EXPECT_FALSE(caldb_ens_Publishing(r()));
    EXPECT_NE(log.Text().find("caldb_ens_InitialQueueCB: ens session was closed. Bailing..."),
              std::string::npos);
    CompPtr e = Notified(Event("ev1", kT0, kT0 + kHour));
    // Without a publisher the write still succeeds; notifications are not a condition for storing.
    EXPECT_EQ(Write(e.get()), 0);
    EXPECT_EQ(caldb_pvt_CloseDB(r()), 0);
    // The store was closed by hand just above, so the record has to let go of it.
    rec_.Forget();
  }
  EXPECT_TRUE(broker_.Requests("NTFY").empty());
}

TEST_F(Notify, ALostConnectionEndsPublishingAndTheCloseStillEnds) {
  On("createevent");
  ASSERT_EQ(Open(), 0);
  ASSERT_TRUE(caldb_ens_Publishing(r()));
  // Set after the open, so that the session is established first and is lost only when the
  // notification is sent.
  broker_.SetMode(Mode::kDropOnNotify);
  CompPtr e = Notified(Event("ev1", kT0, kT0 + kHour));
  ASSERT_EQ(Write(e.get()), 0);
  // The loss is noticed some time after the write has returned, hence the wait instead of a direct
  // check.
  EXPECT_TRUE(WaitFor([&] { return !caldb_ens_Publishing(r()); }, kBound));
  EXPECT_EQ(caldb_pvt_CloseDB(r()), 0);
  rec_.Forget();
}

TEST(NotifyMessages, UrlFormsAndBodies) {
  ledgertest::Instance inst;
  CompPtr todo = Todo(nullptr, kT0, kT0 + kHour, 0);
  todo->rid = kT0;
  MessagePtr m(caldb_ens_NewMessage("jo@example.com", "enp:///t", todo.get(), nullptr, nullptr));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::string(m->url), "enp:///t?calid=jo%40example.com&uid=&rid=" +
                                     std::to_string(kT0) + "&comptype=todo");
  // Without content type the body is the binary record of the component.
  ASSERT_GT(m->length, 0u);
  CompPtr back(caldb_NewComponent(CALDB_COMP_TODO));
  EXPECT_EQ(caldb_pvt_DeserializeComponent(nullptr, back.get(), m->body, m->length, nullptr, 0), 0);
  EXPECT_EQ(back->rid, kT0);

  CompPtr e = Event("ev1", kT0, kT0 + kHour);
  // The last argument becomes the alarm's action. 7 has no name and is shown as INVALID, while 4,
  // set below, is shown as X-KTLV-FLASHING. The blank in the alarm id becomes %20.
  AddAlarm(e.get(), "al 1", kT0 - 60, 7);
  auto* alarm = static_cast<CALDB_VALARM*>(array_elementat(e->alarms, 0));
  m.reset(caldb_ens_NewMessage("jo", "enp:///ovk/alarm", e.get(), alarm, nullptr));
  EXPECT_STREQ(m->url, "enp:///ovk/alarm?calid=jo&uid=ev1&rid=0&aid=al%201&action=INVALID");
  alarm->action = 4;
  m.reset(caldb_ens_NewMessage("jo", "enp:///ovk/alarm", e.get(), alarm, nullptr));
  EXPECT_STREQ(m->url, "enp:///ovk/alarm?calid=jo&uid=ev1&rid=0&aid=al%201&action=X-KTLV-FLASHING");
  // With this switched off the action parameter disappears altogether, though the alarm still has
  // its action.
  inst.cfg().Set("caldb.serveralarms.actions.all", "no");
  m.reset(caldb_ens_NewMessage("jo", "enp:///ovk/alarm", e.get(), alarm, nullptr));
  EXPECT_STREQ(m->url, "enp:///ovk/alarm?calid=jo&uid=ev1&rid=0&aid=al%201");

  // A calendar message has no body, whatever the content type.
  m.reset(caldb_ens_NewMessage("jo", "enp:///c", nullptr, nullptr, "text/xml"));
  EXPECT_STREQ(m->url, "enp:///c?calid=jo");
  // Null here, unlike the unrendered event below, whose body is an empty string of length 0.
  EXPECT_EQ(m->body, nullptr);
  EXPECT_EQ(m->length, 0u);
  // A content type no translator serves renders nothing; the message is still made.
  m.reset(caldb_ens_NewMessage("jo", "enp:///e", e.get(), nullptr, "text/none"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->length, 0u);
  ASSERT_NE(m->body, nullptr);
  EXPECT_STREQ(m->body, "");
}

// ---- Alarms as notifications -----------------------------------------------------------

TEST_F(Notify, AnUnacknowledgedAlarmPublishIsQueuedAgain) {
  inst_.cfg()
      .Set("caldb.serveralarms.dispatchtype", "ens")
      .Set("caldb.serveralarms.acktimeout", "1");
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal_.get(), 0, 0), 0);
  // The event is a day away but its alarm is due in a second, so the dispatcher has something to
  // send soon after it starts.
  CompPtr e = Event("ev1", Now() + kDay, Now() + kDay + kHour);
  AddAlarm(e.get(), "a1", Now() + 1, 0);
  ASSERT_EQ(Write(e.get()), 0);
  // Taken before the dispatcher starts, so that it is a lower bound for the retry time checked
  // below.
  const int32_t before = Now();
  ASSERT_EQ(caldb_pvt_StartServerAlarmDispatch(r(), "127.0.0.1", 25, nullptr), 0);
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 1, std::chrono::seconds(10)));
  auto ntfy = broker_.Requests("NTFY").at(0);
  EXPECT_EQ(ntfy.ref, "enp:///ovk/alarm?calid=jo%40example.com&uid=ev1&rid=0&aid=a1&action=EMAIL");
  // rfind with position 0 tests for a prefix; the rest of the tag is left open.
  EXPECT_EQ(ntfy.tag.rfind("renl zrAlarm ", 0), 0u) << ntfy.tag;
  CompPtr back(caldb_NewComponent(CALDB_COMP_EVENT));
  EXPECT_EQ(caldb_pvt_DeserializeComponent(nullptr, back.get(), ntfy.body.data(),
                                           static_cast<uint32_t>(ntfy.body.size()), nullptr, 0),
            0);
  EXPECT_STREQ(back->uid, "ev1");
  // No reliable subscriber acknowledges it: the alarm waits for the retry time.
  ASSERT_TRUE(WaitFor(
      [&] {
        auto t = QueueTimes(r()->pAlarmsDB);
        // The alarm's first queue time is about before + 1, so an entry not yet dispatched cannot
        // satisfy this. Only one put back at least 300 seconds ahead does.
        return t.size() == 1 && t[0] >= before + 300;
      },
      std::chrono::seconds(10)));
  CompPtr stored;
  CALDB_COMPONENT* c = nullptr;
  ASSERT_EQ(caldb_pvt_ReadComponent(r(), cal_.get(), 0, "ev1", 0, 0, nullptr, &c), 0);
  // Hands the component to stored for freeing; c stays usable as a plain pointer to it.
  stored.reset(c);
  // The outcome is kept with the stored alarm, so it can be read back from the event.
  EXPECT_EQ(caldb_pvt_AlarmDeliveryStatus(static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0))),
            ENS_ERR_UNCONFIRMED);
}

TEST_F(Notify, AnAlarmDispatcherWithoutBrokerFailsToStart) {
  inst_.cfg().Set("caldb.serveralarms.dispatchtype", "ens");
  broker_.SetMode(Mode::kRefuse);
  // The store opens normally although the broker refuses; only starting the dispatcher fails, and
  // it leaves no dispatcher behind in the record.
  ASSERT_EQ(Open(), 0);
  ledgertest::LogCapture log;
  EXPECT_EQ(caldb_pvt_StartServerAlarmDispatch(r(), "127.0.0.1", 25, nullptr), 1);
  EXPECT_NE(log.Text().find("Failure to contact ENS - exiting"), std::string::npos);
  EXPECT_EQ(r()->pAlarmDispatch, nullptr);
}

TEST_F(Notify, AfterALostBrokerTheDispatcherRetriesAsConfiguredThenGivesUp) {
  inst_.cfg()
      .Set("caldb.serveralarms.dispatchtype", "ens")
      .Set("caldb.serveralarms.retryinterval", "1")
      .Set("caldb.serveralarms.maxretrytime", "2");
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(caldb_pvt_StartServerAlarmDispatch(r(), "127.0.0.1", 25, nullptr), 0);
  ledgertest::LogCapture log;
  // Refusing comes before dropping. In the other order the dispatcher could reconnect in between
  // and never run out of retries.
  broker_.SetMode(Mode::kRefuse);
  broker_.DropConnections();
  ASSERT_TRUE(WaitFor([&] { return log.Text().find("Too many failures while contacting ENS - exiting") !=
                                   std::string::npos; },
                      std::chrono::seconds(15)));
  std::string text = log.Text();
  size_t retries = 0;
  // Counts the matches; moving at one past each match start keeps find from returning the same one
  // again.
  for (size_t at = 0; (at = text.find("Failure to contact ENS - retrying in 1 seconds", at)) !=
                      std::string::npos;
       at++)
    retries++;
  // An interval of 1 with a limit of 2 gives three announced retries before the dispatcher gives
  // up.
  EXPECT_EQ(retries, 3u);
  EXPECT_TRUE(WaitFor([&] { return r()->iAlarmThreadCount == 0; }, std::chrono::seconds(5)));
  // Stopping a dispatcher whose threads have already ended by themselves is still a success.
  EXPECT_EQ(caldb_pvt_StopServerAlarmDispatch(r()), 0);
}

TEST_F(Notify, TheDispatcherReconnectsAndPublishesAgain) {
  inst_.cfg()
      .Set("caldb.serveralarms.dispatchtype", "ens")
      .Set("caldb.serveralarms.retryinterval", "1")
      .Set("caldb.serveralarms.maxretrytime", "-1")
      .Set("caldb.serveralarms.acktimeout", "1");
  ASSERT_EQ(Open(), 0);
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal_.get(), 0, 0), 0);
  ASSERT_EQ(caldb_pvt_StartServerAlarmDispatch(r(), "127.0.0.1", 25, nullptr), 0);
  // Counted before the drop, so that one more HELLO proves a new session.
  size_t sessions = broker_.Requests("HELLO").size();
  broker_.DropConnections();
  ASSERT_TRUE(broker_.WaitForRequests("HELLO", sessions + 1, std::chrono::seconds(10)));
  // The alarm is written only after the reconnection, so its notification has to travel over the
  // new session.
  CompPtr e = Event("ev1", Now() + kDay, Now() + kDay + kHour);
  AddAlarm(e.get(), "a1", Now() + 1, 0);
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_TRUE(broker_.WaitForRequests("NTFY", 1, std::chrono::seconds(10)));
  EXPECT_EQ(broker_.Requests("NTFY").at(0).ref,
            "enp:///ovk/alarm?calid=jo%40example.com&uid=ev1&rid=0&aid=a1&action=EMAIL");
}

}  // namespace
