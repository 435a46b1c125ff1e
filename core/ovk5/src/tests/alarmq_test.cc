// The format-5 alarm queue and delete log on a real home: which alarms are queued and
// under which keys in either schema, deletion by key and by alarm uid, and the
// delete-log entry of a deleted component.

#include <gtest/gtest.h>

#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "compstore.h"
#include "dbkeys.h"
#include "dbretry.h"
#include "ledger_fixture.h"
#include "ovk5.h"
#include "ovk5db.h"
#include "serialize_fixture.h"

// Queues the alarms of one event built in memory and reads the stored entries back with a cursor,
// so the tests judge what lies in the queue and not just return codes. Write and the deletions are
// given the same component hash, worked out in SetUp, and both must use it for the keys to meet. A
// write adds to what is queued and clears nothing, so a test that writes twice sees the entries of
// both. The last test leaves the queue and looks a delete-log entry up under its own key.
OVK_EXPORT int sourceIs511 = 0;

namespace {

using ledgertest::Instance;
using ledgertest::OpenRecord;
using sertest::ComponentPtr;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

constexpr int kRetry = -5;

int32_t Now() { return static_cast<int32_t>(time(nullptr)); }

// Action 0 is a kind of alarm the queue takes; WhichAlarmsAreQueuedAndWhen passes 2 to get one
// that is left out.
CALDB_VALARM* Alarm(const char* uid, int32_t trigger, int status, int action = 0) {
  CALDB_VALARM* a = caldb_NewAlarm();
  a->alarmid = strdup(uid);
  a->trigger = trigger;
  a->action = action;
  // Narrowed to 16 bits before it is widened, so a negative status fills just the low half: -5
  // becomes 0x0000fffb, and the upper bits of storeflags stay clear.
  a->storeflags = static_cast<int32_t>(static_cast<uint16_t>(static_cast<int16_t>(status)));
  return a;
}

// Due time and alarm uid of every queued entry, in key order.
struct Queued {
  uint32_t due;
  std::string uid;
  bool operator==(const Queued& o) const { return due == o.due && uid == o.uid; }
};

class Ovk5AlarmQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    // The 300 seconds that the first test expects between the write and the due time of an alarm
    // in retry.
    inst_.cfg().Set("caldb.berkeleydb.alarmretrytime", "300");
    ASSERT_EQ(0, rec_.Open(OVK5_OPEN_NO_PUBLISHER, inst_.home().c_str()));
    // Borrowed from a literal, so cal_ must not be handed to a function that frees its strings.
    cal_.calid = const_cast<char*>("jo@example.com");
    ovk5_pvt_CalPropsHash(&cal_);
    ovk5_pvt_CompHashCore(&cal_, "ev1", 0, &hash_);
    event_.reset(caldb_NewComponent(CALDB_COMP_EVENT));
    event_->uid = strdup("ev1");
    event_->alarms = array_new();
  }
  DB_SUBSYSTEM* r() { return rec_.get(); }
  void Add(CALDB_VALARM* a) { array_append(event_->alarms, a); }

  // The fourth argument, 0 here, is the deleted marker; with 1 in its place nothing is queued.
  int Write(uint32_t options = 0) {
    return zrledger::InOwnTransaction(r(), r()->pAlarmsMon, nullptr, [&](DB_TXN* txn) {
      return ovk5_pvt_WriteAlarmQueue(r(), event_->alarms, 0, 0, txn, &hash_, options);
    });
  }

  std::vector<Queued> Entries() {
    std::vector<Queued> out;
    DBC* cursor = nullptr;
    if (r()->pAlarmsDB->cursor(r()->pAlarmsDB, nullptr, &cursor, 0) != 0) return out;
    DBT key, value;
    memset(&key, 0, sizeof key);
    memset(&value, 0, sizeof value);
    // Without flags in the DBTs the bytes belong to the database and last only until the next get,
    // so whatever is kept is copied within the pass.
    while (cursor->get(cursor, &key, &value, DB_NEXT) == 0) {
      CALDB_ALARMQUEUE_VALUE v;
      memset(&v, 0, sizeof v);
      ovk5_pvt_DeserializeAlarmQueueEntry(&v, static_cast<const char*>(value.data), value.size);
      // The due time is the start of the key, the uid part of the value. The uid is copied into a
      // string before the value is freed.
      out.push_back({zrledger::GetU32(static_cast<const uint8_t*>(key.data)), v.alarmid ? v.alarmid : ""});
      ovk5_pvt_FreeAlarmQueueValue(&v);
    }
    cursor->close(cursor);
    return out;
  }

  // Members go in reverse order, so the record is destroyed before the home it was opened on.
  Instance inst_;
  OpenRecord rec_;
  CALDB_CALPROPS cal_ = {};
  CALDB_COMP_HASH hash_ = {};
  ComponentPtr event_;
};

TEST_F(Ovk5AlarmQueue, WhichAlarmsAreQueuedAndWhen) {
  const int32_t now = Now();
  Add(Alarm("future", now + 3600, 0));
  Add(Alarm("past", now - 3600, 0));
  Add(Alarm("retry", now - 3600, kRetry));
  Add(Alarm("delivered", now + 3600, 2));
  Add(Alarm("display", now + 3600, 0, 2));
  ASSERT_EQ(0, Write());
  std::vector<Queued> got = Entries();
  // Dropped are the past alarm with status 0, the one with status 2 and the one with action 2. The
  // retry alarm is just as old as the past one, and its negative status alone keeps it.
  ASSERT_EQ(2u, got.size()) << "only the future e-mail alarm and the one to retry";
  EXPECT_EQ("retry", got[0].uid);
  // The write reads the clock itself, so its due time is known only within bounds: with now at
  // 1000 and the write at 1001 it is 1301, between 1300 and the later Now() + 300.
  EXPECT_GE(got[0].due, static_cast<uint32_t>(now + 300));
  EXPECT_LE(got[0].due, static_cast<uint32_t>(Now() + 300));
  EXPECT_EQ((Queued{static_cast<uint32_t>(now + 3600), "future"}), got[1]);
}

TEST_F(Ovk5AlarmQueue, NothingQueuedWithServerAlarmsOffOrForADeletedMarker) {
  Add(Alarm("a1", Now() + 3600, 0));
  ASSERT_EQ(0, zrledger::InOwnTransaction(r(), r()->pAlarmsMon, nullptr, [&](DB_TXN* txn) {
              return ovk5_pvt_WriteAlarmQueue(r(), event_->alarms, 0, 1, txn, &hash_, 0);
            }));
  r()->bServerAlarms = 0;
  ASSERT_EQ(0, Write());
  // One look serves both writes, since the second takes out nothing the first might have queued.
  EXPECT_TRUE(Entries().empty());
}

TEST_F(Ovk5AlarmQueue, KeysOfEachSchema) {
  struct Row {
    const char* name;
    const char* newschema;
    size_t want;
  };
  const Row rows[] = {{"new schema: a key per alarm", "yes", 2}, {"old schema: one key", "no", 1}};
  // The shared due time makes the old schema's keys of a1 and a2 coincide, leaving one entry where
  // the new schema keeps two.
  const int32_t due = Now() + 3600;
  Add(Alarm("a1", due, 0));
  Add(Alarm("a2", due, 0));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    inst_.cfg().Set("caldb.serveralarms.newschema", row.newschema);
    ASSERT_EQ(0, Write());
    EXPECT_EQ(row.want, Entries().size());
    // Run under the same schema setting as the write, as the keys differ between the two. With no
    // alarm uid given, the entries of both alarms go.
    ASSERT_EQ(0, ovk5_pvt_DeleteFromAlarmQueue(r(), event_.get(), 0, nullptr, nullptr, &hash_));
    EXPECT_TRUE(Entries().empty()) << "deleted by key";
  }
}

TEST_F(Ovk5AlarmQueue, AnAlarmInRetryLeavesTheQueueWhateverItsDueTime) {
  const int32_t now = Now();
  Add(Alarm("a1", now + 3600, 0));
  ASSERT_EQ(0, Write());
  auto* a = static_cast<CALDB_VALARM*>(array_elementat(event_->alarms, 0));
  // The same alarm now gets a key at its retry time, while the entry at now + 3600 stays behind.
  a->storeflags = static_cast<int32_t>(static_cast<uint16_t>(static_cast<int16_t>(kRetry)));
  ASSERT_EQ(0, Write());
  Add(Alarm("other", now + 7200, 0));
  ASSERT_EQ(0, Write());
  ASSERT_EQ(3u, Entries().size()) << "a1 at its trigger and at its retry time, other";
  ASSERT_EQ(0, ovk5_pvt_DeleteFromAlarmQueue(r(), event_.get(), 0, "a1", nullptr, &hash_));
  EXPECT_EQ((std::vector<Queued>{{static_cast<uint32_t>(now + 7200), "other"}}), Entries());
}

TEST_F(Ovk5AlarmQueue, QueueDeletionsWithNothingToDeleteLeaveTheQueue) {
  Add(Alarm("a1", Now() + 3600, 0));
  ASSERT_EQ(0, Write());
  auto* a = static_cast<CALDB_VALARM*>(array_elementat(event_->alarms, 0));
  using Deletion = int (*)(DB_SUBSYSTEM*, CALDB_COMPONENT*, int, const char*, DB_TXN*,
                           CALDB_COMP_HASH*, CALDB_VALARM*);
  // Having nothing to delete counts as success in both variants, whether no alarm is given, the
  // uid names another one or server alarms are off.
  for (Deletion del : {&ovk5_pvt_DeleteFromAlarmQueueKeyBased, &ovk5_pvt_DeleteFromAlarmQueueCursorBased}) {
    EXPECT_EQ(0, del(r(), event_.get(), 0, nullptr, nullptr, &hash_, nullptr)) << "no alarm";
    EXPECT_EQ(0, del(r(), event_.get(), 0, "other", nullptr, &hash_, a)) << "another alarm named";
    r()->bServerAlarms = 0;
    EXPECT_EQ(0, del(r(), event_.get(), 0, nullptr, nullptr, &hash_, a)) << "server alarms off";
    // Turned on again for the next pass, or the second variant would meet its first two cases with
    // alarms off.
    r()->bServerAlarms = 1;
    EXPECT_EQ(1u, Entries().size());
  }
}

TEST_F(Ovk5AlarmQueue, DeleteLogEntryOfADeletedComponent) {
  event_->calid = strdup("jo@example.com");
  event_->lastmod = 5000;
  ASSERT_EQ(0, ovk5_pvt_WriteDeleteLogEntry(r(), nullptr, event_.get()));
  OVK5_STATISTICS s;
  ASSERT_EQ(0, ovk5_pvt_GetStats(r(), &s, OVK5_STAT_DELETELOG));
  EXPECT_EQ(1u, s.deletelog);
  uint8_t k[CALDB_DELETELOG_KEY_SIZE];
  zrledger::DeleteLogKey(*event_, 0, k);
  EXPECT_EQ(5000u, zrledger::GetU32(k)) << "deleted at its last modification";
  DBT key = zrledger::UserKey(k, sizeof k);
  // The database allocates the value with malloc, so it is freed here, after the entry has been
  // read out of it.
  DBT value = zrledger::MallocData();
  ASSERT_EQ(0, r()->pDeleteLogDB->get(r()->pDeleteLogDB, nullptr, &key, &value, 0));
  sertest::DeleteLogPtr e(caldb_NewDeleteLogEntry());
  ASSERT_EQ(0, ovk5_pvt_DeserializeDeleteLogEntry(e.get(), static_cast<const char*>(value.data),
                                                  value.size, nullptr));
  free(value.data);
  EXPECT_STREQ("ev1", e->uid);
  EXPECT_EQ(CALDB_COMP_DELETELOG, e->word1);

  free(event_->uid);
  // Cleared after the free so that the event's destruction does not free it again; without a uid
  // the entry is refused with 10005.
  event_->uid = nullptr;
  EXPECT_EQ(10005, ovk5_pvt_WriteDeleteLogEntry(r(), nullptr, event_.get()));
}

}  // namespace
