// The format-5 alarm dispatcher on a real home, mailing through a real SMTP server or
// publishing through a test broker: an alarm of a type it does not deliver stays in
// the queue and the alarms behind it go out; a published alarm is finished by its
// acknowledgement; the close stops a started dispatcher.

#include <gtest/gtest.h>

#include <time.h>

#include <string>

#include "compstore.h"
#include "ledger_fixture.h"
#include "ovk5.h"
#include "ovk5alarm.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "serialize_fixture.h"
#include "smtp_sink.h"
#include "client_fixture.h"
#include "strarray.h"
#include "tidings.h"
#include "tidings_broker.h"

OVK_EXPORT int sourceIs511 = 0;

extern "C" int caldb_GetNextAlarmFromQueue(DB_SUBSYSTEM* r, CALDB_CALPROPS** cal,
                                           CALDB_COMPONENT** comp, CALDB_VALARM** alarm,
                                           CALDB_COMP_HASH* hash, int32_t* due);

namespace {

using ledgertest::Instance;
using ledgertest::OpenRecord;
using sertest::ComponentPtr;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

class Ovk5AlarmDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sink_.ok());
    inst_.cfg().Set("caldb.serveralarms.dispatchtype", "smtp").Set("caldb.serveralarms.newschema", "1");
    Open();
  }
  void Open() {
    ASSERT_EQ(0, rec_.Open(OVK5_OPEN_NO_PUBLISHER, inst_.home().c_str()));
    rec_->bServerAlarms = 1;
    CALDB_CALPROPS* made = nullptr;
    ASSERT_EQ(0, ovk5_pvt_CreateCalProps(rec_.get(), "jo@example.com", &made));
    cal_.reset(made);
    ASSERT_EQ(0, ovk5_pvt_WriteCalProps(rec_.get(), cal_.get(), 0, 0));
  }
  // An event of the calendar with one alarm of the action, due in a moment; written
  // with the options (4: the queue left as it is).
  void Alarmed(const char* uid, int32_t action, int32_t in, uint32_t options = 0) {
    ComponentPtr c(caldb_NewComponent(CALDB_COMP_EVENT));
    c->uid = strdup(uid);
    c->calid = strdup("jo@example.com");
    c->summary = strdup(uid);
    const auto now = static_cast<int32_t>(time(nullptr));
    c->start = now + 3600;
    reinterpret_cast<CALDB_VEVENT*>(c.get())->end = now + 7200;
    c->alarms = array_new();
    CALDB_VALARM* a = caldb_NewAlarm();
    a->alarmid = strdup((std::string(uid) + "-alarm").c_str());
    a->kind = CALDB_COMP_ALARM_EVENT;
    a->action = action;
    a->trigger = now + in;
    a->recipients = strarray_new();
    strarray_append(a->recipients, "al@example.com");
    array_append(c->alarms, a);
    ASSERT_EQ(0, ovk5_pvt_WriteComponent(rec_.get(), cal_.get(), c.get(), options, nullptr));
  }

  uint32_t Queued() {
    OVK5_STATISTICS stats;
    memset(&stats, 0, sizeof stats);
    EXPECT_EQ(0, ovk5_pvt_GetStats(rec_.get(), &stats, OVK5_STAT_ALARMS));
    return stats.alarms;
  }

  ovktest::SmtpSink sink_;
  Instance inst_;
  OpenRecord rec_;
  sertest::CalPropsPtr cal_;
};

// Alarms published as notifications, through a test broker.
class Ovk5AlarmPublish : public Ovk5AlarmDispatch {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker_.ok());
    inst_.cfg()
        .Set("caldb.serveralarms.dispatchtype", "ens")
        .Set("caldb.serveralarms.newschema", "1")
        .Set("caldb.serveralarms.acktimeout", "1")
        .Set("service.ens.host", "127.0.0.1")
        .Set("service.ens.port", std::to_string(broker_.port()));
    Open();
  }
  void TearDown() override {
    if (rec_.get() != nullptr && rec_->pAlarmDispatch != nullptr) ovk5_pvt_StopServerAlarmDispatch(rec_.get());
  }
  // The alarm's notification as the broker got it.
  ovktest::TidingsBroker::Request Published() {
    EXPECT_EQ(0, ovk5_pvt_StartServerAlarmDispatch(rec_.get(), "127.0.0.1", 25, nullptr));
    EXPECT_TRUE(broker_.WaitForRequests("NTFY", 1, std::chrono::seconds(10)));
    for (const auto& q : broker_.Requests("NTFY"))
      if (q.ref.rfind("enp:///ovk/alarm?", 0) == 0) return q;
    ADD_FAILURE() << "no alarm notification";
    return {};
  }

  ovktest::TidingsBroker broker_;
};

TEST_F(Ovk5AlarmPublish, AnAcknowledgedAlarmLeavesTheQueue) {
  tidings_test::Dispatcher disp{tidings_test::Kind::kPas};
  tidings_test::Recorder rec, notes;
  subscriber_t* sub = tidings_test::ConnectSubscriber(disp.get(), broker_.port(), &rec);
  ASSERT_NE(nullptr, sub);
  subscription_t* subscription = tidings_test::Subscribe(sub, "enp:///ovk/alarm", &notes, &rec);
  ASSERT_NE(nullptr, subscription);
  ASSERT_NE(nullptr, renl_create_subscriber(subscription, "zrAlarm", nullptr));
  Alarmed("ev1", 0, 0);
  ASSERT_EQ(1u, Queued());

  const auto ntfy = Published();
  EXPECT_EQ(ntfy.ref, "enp:///ovk/alarm?calid=jo%40example.com&uid=ev1&rid=0&aid=ev1-alarm");
  EXPECT_EQ(0u, ntfy.tag.rfind("renl zrAlarm ", 0)) << "published reliably: " << ntfy.tag;
  ASSERT_TRUE(notes.WaitFor("notify", 1, std::chrono::seconds(10)));
  EXPECT_TRUE(ovktest::WaitUntil([&] { return Queued() == 0; }, std::chrono::seconds(10)))
      << "the acknowledgement removes the entry";
  subscriber_delete(sub);
}

TEST_F(Ovk5AlarmPublish, AnUnacknowledgedAlarmStaysWithItsStatus) {
  Alarmed("ev1", 0, 0);
  const auto ntfy = Published();
  EXPECT_EQ(0u, ntfy.tag.rfind("renl zrAlarm ", 0)) << ntfy.tag;
  // Nobody acknowledges it: after the time-out its status is recorded and it stays.
  int status = 0;
  ASSERT_TRUE(ovktest::WaitUntil(
      [&] {
        CALDB_COMPONENT* c = nullptr;
        if (ovk5_pvt_ReadComponent(rec_.get(), cal_.get(), 0, "ev1", 0, 0, nullptr, &c) != 0) return false;
        ComponentPtr held(c);
        status = ovk5_pvt_AlarmDeliveryStatus(static_cast<CALDB_VALARM*>(array_elementat(c->alarms, 0)));
        return status != 0;
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(ENS_ERR_UNCONFIRMED, status);
  EXPECT_EQ(1u, Queued());
}

TEST_F(Ovk5AlarmDispatch, DispatcherGoesOnAfterAnAlarmTypeItDoesNotDeliver) {
  // Only mail alarms are queued: the head's alarm becomes another type afterwards.
  Alarmed("odd", 0, 1);
  Alarmed("mailed", 0, 2);
  Alarmed("odd", 1, 1, 4);
  ledgertest::LogCapture log;
  ASSERT_EQ(0, ovk5_pvt_StartServerAlarmDispatch(rec_.get(), "127.0.0.1",
                                                 static_cast<uint32_t>(sink_.port()), nullptr));
  // The alarm behind the one it cannot deliver is mailed, with the head still queued.
  ASSERT_TRUE(sink_.WaitForMessages(1, std::chrono::seconds(20))) << log.Text();
  EXPECT_EQ(std::vector<std::string>{"al@example.com"}, sink_.Messages()[0].rcpt_to);
  EXPECT_NE(log.Text().find("Unhandled alarm type on alarm queue: 1"), std::string::npos)
      << log.Text();
  EXPECT_NE(log.Text().find("alarm odd-alarm of odd not delivered"), std::string::npos)
      << log.Text();
  ASSERT_TRUE(ovktest::WaitUntil([&] { return Queued() == 1; }, std::chrono::seconds(10)))
      << "the mailed alarm leaves the queue, the other one stays";
  CALDB_COMPONENT* odd = nullptr;
  ASSERT_EQ(0, ovk5_pvt_ReadComponent(rec_.get(), cal_.get(), 0, "odd", 0, 0, nullptr, &odd));
  ComponentPtr held(odd);

  // The alarm the dispatcher cannot deliver leaves with its event.
  ASSERT_EQ(0, ovk5_pvt_DeleteComponent(rec_.get(), cal_.get(), CALDB_COMP_EVENT, "odd", 0, 0,
                                        nullptr, nullptr));
  EXPECT_EQ(0u, Queued());
  EXPECT_EQ(1u, sink_.Messages().size());

  // The close stops the dispatcher.
  EXPECT_NE(nullptr, rec_->pAlarmDispatch);
  ASSERT_EQ(0, ovk5_pvt_CloseDB(rec_.get()));
  rec_.Forget();
}

// An entry whose alarm its event no longer has is removed at the head, and the next
// one is read after it.
TEST_F(Ovk5AlarmDispatch, AnEntryWithoutItsAlarmIsRemovedAtTheHead) {
  Alarmed("dropped", 0, 1);
  Alarmed("kept", 0, 2);
  ComponentPtr bare(caldb_NewComponent(CALDB_COMP_EVENT));
  bare->uid = strdup("dropped");
  bare->calid = strdup("jo@example.com");
  const auto now = static_cast<int32_t>(time(nullptr));
  bare->start = now + 3600;
  reinterpret_cast<CALDB_VEVENT*>(bare.get())->end = now + 7200;
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(rec_.get(), cal_.get(), bare.get(), 4, nullptr));
  ASSERT_EQ(2u, Queued());

  CALDB_CALPROPS* cal = nullptr;
  CALDB_COMPONENT* comp = nullptr;
  CALDB_VALARM* alarm = nullptr;
  CALDB_COMP_HASH hash;
  int32_t due = 0;
  ASSERT_EQ(0, caldb_GetNextAlarmFromQueue(rec_.get(), &cal, &comp, &alarm, &hash, &due));
  ASSERT_NE(nullptr, comp);
  EXPECT_STREQ("kept", comp->uid);
  caldb_FreeComponent(&comp);
  caldb_FreeCalProps(&cal);
  EXPECT_EQ(1u, Queued()) << "the entry without its alarm is gone";
}

TEST_F(Ovk5AlarmDispatch, StartAndStop) {
  EXPECT_EQ(3, ovk5_pvt_StartServerAlarmDispatch(rec_.get(), "", 25, nullptr)) << "no mail host";
  EXPECT_EQ(2, ovk5_pvt_StopServerAlarmDispatch(rec_.get())) << "none runs";
  ASSERT_EQ(0, ovk5_pvt_StartServerAlarmDispatch(rec_.get(), "127.0.0.1",
                                                 static_cast<uint32_t>(sink_.port()), nullptr));
  EXPECT_EQ(2, ovk5_pvt_StartServerAlarmDispatch(rec_.get(), "127.0.0.1",
                                                 static_cast<uint32_t>(sink_.port()), nullptr))
      << "one runs already";
  EXPECT_EQ(0, ovk5_pvt_StopServerAlarmDispatch(rec_.get()));
  EXPECT_EQ(nullptr, rec_->pAlarmDispatch);
}

}  // namespace
