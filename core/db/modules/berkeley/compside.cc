// The writers behind a component write or delete: alarm-queue records and
// delete-log records. Their readers (the alarm dispatcher, the delete-log queries)
// use the same keys and values.

#include <prmon.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "caldb.h"
#include "compstore.h"
#include "config.h"
#include "dbfilter.h"
#include "dbretry.h"
#include "serialize.h"
#include "strarray.h"

namespace {

// Keeps two side files in step with component writes and deletes: the alarm queue and the delete
// log. A write queues records for the alarms still due, and a delete takes them out again, either
// by a key rebuilt from the alarm or, for alarms in retry, by a walk that compares alarm ids. The
// delete log gets one record copied from the component. Queueing runs directly in the transaction
// it is given, while the removals and the log write go through InOwnTransaction with their file's
// monitor. Queueing and removal share the key builder and the schema setting, so a change to
// either must suit both.
DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

constexpr int kRetryStatus = -5;

// The status is the low 16 bits read as a signed number: 0xfffb gives -5, which equals
// kRetryStatus. Without the narrowing cast it would be 65531 and no alarm would count as in retry.
int DeliveryStatus(const CALDB_VALARM* a) { return static_cast<int16_t>(a->storeflags & 0xffff); }

bool NewSchema() {
  return config_get_switch(config_getdefaultcache(), "caldb.serveralarms.newschema", 1) != 0;
}

int32_t Now() { return static_cast<int32_t>(time(nullptr)); }

// Whether a queue deletion has anything to do: server alarms on, an alarm, and the
// alarm the caller names when it names one.
bool DeletionWanted(const DB_SUBSYSTEM* r, const char* alarm_id, const CALDB_VALARM* a) {
  // The null test on r also serves the two deleters, which use r->pAlarmsDB as soon as this
  // returns true.
  if (r == nullptr || !r->bServerAlarms || a == nullptr) return false;
  return alarm_id == nullptr || (a->alarmid != nullptr && strcmp(a->alarmid, alarm_id) == 0);
}

}  // namespace

// ---- Alarm queue ----------------------------------------------------------------------

extern "C" int caldb_pvt_WriteAlarmQueue(DB_SUBSYSTEM* r, array_t* alarms, int32_t,
                                         int deleted, DB_TXN* txn, CALDB_COMP_HASH* hash,
                                         uint32_t flags) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("WriteAlarmQueue"));
  caldb_pvt_BumpCounters(r, CALDB_COUNT_WRITE);
  // Nothing to queue is a success, so the component write that called goes on.
  if (r == nullptr || !r->bServerAlarms || deleted || hash == nullptr) return 0;
  // Most components have no alarm: the settings are not looked up for them.
  if (array_count(alarms) == 0) return 0;
  config_cache* c = config_getdefaultcache();
  bool new_schema = NewSchema();
#ifdef CALDB_ALARMS_EMAIL_ONLY
  // This edition queues e-mail alarms only, with no setting to widen that.
  const bool all_actions = false;
#else
  bool all_actions = config_get_switch(c, "caldb.serveralarms.actions.all", 1) != 0;
#endif
  int32_t retry = config_get_int(c, "caldb.berkeleydb.alarmretrytime", 300);
  // One clock reading serves the whole list, so every alarm is judged against the same moment.
  int32_t now = Now();
  DB* db = r->pAlarmsDB;
  int rc = 0;
  for (unsigned i = 0; rc == 0 && i < array_count(alarms); i++) {
    auto* a = static_cast<CALDB_VALARM*>(array_elementat(alarms, i));
    if (a == nullptr) continue;
    int status = DeliveryStatus(a);
    // With now at 1000, an alarm of status 0 is skipped at trigger 999 and queued at 1000. One in
    // retry is queued even at trigger 999, unless the write carries CALDB_WRITE_CREATE2. Under the
    // old schema retry alarms are not queued at all.
    if (new_schema) {
      if (status != 0 && status != kRetryStatus) continue;
      if (status == 0 && a->trigger < now) continue;
      if (status == kRetryStatus && (flags & CALDB_WRITE_CREATE2)) continue;
    } else if (status != 0 || a->trigger < now) {
      continue;
    }
    if (!all_actions && a->action != 0) continue;
    uint8_t k[CALDB_ALARM_KEY_SIZE];
    zrledger::AlarmKeyFor(a->trigger, status, a->alarmid, *hash, new_schema, now, retry, k);
    char* block = nullptr;
    uint32_t length = 0;
    if (caldb_pvt_SerializeAlarmQueueEntry(a, hash, &block, &length) != 0) {
      free(block);
      rc = CALDB_ERR_NOMEM;
      break;
    }
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT value;
    memset(&value, 0, sizeof value);
    value.data = block;
    value.size = length;
    // A put without flags replaces a record of the same key. A failure ends the loop, and the
    // records already put are undone only if the owner of txn aborts it.
    rc = caldb_pvt_DbCode(db->put(db, txn, &key, &value, 0));
    free(block);
  }
  return rc;
}

extern "C" int caldb_pvt_DeleteFromAlarmQueueKeyBased(DB_SUBSYSTEM* r, CALDB_COMPONENT*, int,
                                                      const char* alarm_id, DB_TXN* txn,
                                                      CALDB_COMP_HASH* hash, CALDB_VALARM* a) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("DeleteFromAlarmQueueKeyBased"));
  if (!DeletionWanted(r, alarm_id, a) || hash == nullptr) return 0;
  uint8_t k[CALDB_ALARM_KEY_SIZE];
  // The key as it was queued, by the trigger time.
  zrledger::AlarmKeyFor(a->trigger, 0, a->alarmid, *hash, NewSchema(), 0, 0, k);
  DB* db = r->pAlarmsDB;
  return zrledger::InOwnTransaction(r, r->pAlarmsMon, txn, [&](DB_TXN* t) {
    DBT key = zrledger::UserKey(k, sizeof k);
    int rc = caldb_pvt_DbCode(db->del(db, t, &key, 0));
    // A missing record is no error: the alarm may never have been queued, for instance because its
    // trigger had passed when the component was written.
    return rc == CALDB_DB_NOTFOUND ? 0 : rc;
  });
}

extern "C" int caldb_pvt_DeleteFromAlarmQueueCursorBased(DB_SUBSYSTEM* r, CALDB_COMPONENT*, int,
                                                         const char* alarm_id, DB_TXN* txn,
                                                         CALDB_COMP_HASH*, CALDB_VALARM* a) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("DeleteFromAlarmQueueCursorBased"));
  if (!DeletionWanted(r, alarm_id, a)) return 0;
  DB* db = r->pAlarmsDB;
  return zrledger::InOwnTransaction(r, r->pAlarmsMon, txn, [&](DB_TXN* t) {
    DBC* cursor = nullptr;
    int rc = caldb_pvt_DbCode(db->cursor(db, t, &cursor, 0));
    if (rc != 0) {
      caldb_Log(3, CALDB_PVT_NAME("DeleteFromAlarmQueueCursorBased") ": pDB->cursor() returned %d\n", rc);
      return rc;
    }
    // This is only a starting point: the first four bytes stay zero and the hash of the alarm id
    // follows. No key ends the walk, which runs to the end of the file.
    uint8_t k[CALDB_ALARM_KEY_SIZE] = {0};
    caldb_pvt_MD5Hash(a->alarmid, k + 4);
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT value = zrledger::MallocData();
    uint32_t how = DB_SET_RANGE;
    // Without a transaction a cursor cannot delete: the keys are removed after the walk.
    std::vector<std::string> later;
    // Taking the write lock at the read keeps two transactions from both holding read locks on a
    // page and then deadlocking when each wants to delete.
    const uint32_t rmw = t != nullptr ? DB_RMW : 0;
    while ((rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &value, how | rmw))) == 0) {
      how = DB_NEXT;
      CALDB_ALARMQUEUE_VALUE v;
      memset(&v, 0, sizeof v);
      caldb_pvt_DeserializeAlarmQueueEntry(&v, static_cast<const char*>(value.data), value.size);
      bool same = v.alarmid != nullptr && a->alarmid != nullptr && strcmp(v.alarmid, a->alarmid) == 0;
      caldb_pvt_FreeAlarmQueueValue(&v);
      free(value.data);
      value.data = nullptr;
      if (!same) continue;
      if (t == nullptr) {
        // The get writes each found key into k, so k now names this record and must be copied
        // before the next get overwrites it.
        later.emplace_back(reinterpret_cast<const char*>(k), sizeof k);
      } else if ((rc = caldb_pvt_DbCode(cursor->del(cursor, 0))) != 0) {
        break;
      }
    }
    // A get can fail (a lock wait ended) after it copied the record out.
    free(value.data);
    if (rc == CALDB_DB_NOTFOUND) rc = 0;
    if (rc != 0 && rc != CALDB_DB_DEADLOCK)
      caldb_Log(3, CALDB_PVT_NAME("DeleteFromAlarmQueueCursorBased") ": err = %d\n", rc);
    // The cursor must be closed before the deletes below: without a transaction it keeps its page
    // locked, and a delete under a lock of its own could wait for it.
    cursor->close(cursor);
    for (const std::string& gone : later) {
      if (rc != 0) break;
      DBT dk = zrledger::UserKey(const_cast<char*>(gone.data()), CALDB_ALARM_KEY_SIZE);
      rc = caldb_pvt_DbCode(db->del(db, nullptr, &dk, 0));
    }
    return rc;
  });
}

extern "C" int caldb_pvt_DeleteFromAlarmQueue(DB_SUBSYSTEM* r, CALDB_COMPONENT* c, int type,
                                              const char* alarm_id, DB_TXN* txn,
                                              CALDB_COMP_HASH* hash) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("DeleteFromAlarmQueue"));
  caldb_pvt_BumpCounters(r, CALDB_COUNT_DELETE);
  if (r == nullptr || !r->bServerAlarms || c == nullptr || hash == nullptr) return 0;
  bool new_schema = NewSchema();
  int rc = 0;
  for (unsigned i = 0; i < array_count(c->alarms); i++) {
    auto* a = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, i));
    if (a == nullptr) continue;
    if (alarm_id != nullptr && (a->alarmid == nullptr || strcmp(a->alarmid, alarm_id) != 0))
      continue;
    // A retry record was queued with a clock reading and the retry interval handed to the key
    // builder. Neither is at hand here, so the record is looked for by its alarm id.
    if (new_schema && DeliveryStatus(a) == kRetryStatus)
      rc = caldb_pvt_DeleteFromAlarmQueueCursorBased(r, c, type, alarm_id, txn, hash, a);
    else
      rc = caldb_pvt_DeleteFromAlarmQueueKeyBased(r, c, type, alarm_id, txn, hash, a);
    // A deadlock belongs to the caller's transaction: stop there.
    if (rc == CALDB_DB_DEADLOCK && txn != nullptr) break;
  }
  return rc;
}

// ---- Delete log --------------------------------------------------------------------------

extern "C" int caldb_pvt_CopyLists(array_t** copy, const array_t* list) {
  *copy = strarray_new();
  // An empty source still gives a new, empty list rather than null.
  if (*copy == nullptr) return CALDB_ERR_NOMEM;
  for (unsigned i = 0; i < array_count(list); i++) {
    if (strarray_append(*copy, strarray_elementat(list, i)) < 0) {
      strarray_free_and_destroy(copy);
      return CALDB_ERR_NOMEM;
    }
  }
  return 0;
}

extern "C" int caldb_pvt_WriteDeleteLogEntry(DB_SUBSYSTEM* r, DB_TXN* txn, CALDB_COMPONENT* c) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("WriteDeleteLogEntry"));
  caldb_pvt_BumpCounters(r, CALDB_COUNT_WRITE);
  if (r == nullptr || c == nullptr) return 1;
  if (c->uid == nullptr || c->calid == nullptr) return CALDB_ERR_GSE_NO_ID;
  CALDB_DELETELOG_ENTRY* e = caldb_NewDeleteLogEntry();
  if (e == nullptr) return CALDB_ERR_NOMEM;
  int32_t now = Now();
  e->word1 = CALDB_COMP_DELETELOG;
  // Both the cancelling write and the delete set lastmod to 0 before calling, so their entries
  // carry the current time. A nonzero lastmod, say 5000, is kept as the deletion time.
  e->deleted = c->lastmod != 0 ? c->lastmod : now;
  e->start = c->start;
  e->end = (c->type == CALDB_COMP_EVENT || c->type == CALDB_COMP_RECURRING_EVENT)
               ? reinterpret_cast<CALDB_VEVENT*>(c)->end
               : reinterpret_cast<CALDB_VTODO*>(c)->due;
  e->type = c->type;
  bool ok = true;
  // A null field stays null and is no failure. Only a failed strdup clears ok, which lets all
  // failures reach the one cleanup at the end.
  auto copy = [&ok](char** to, const char* from) {
    if (from != nullptr && (*to = strdup(from)) == nullptr) ok = false;
  };
  copy(&e->compclass, c->compclass);
  copy(&e->str1, c->wire_str2);
  copy(&e->calid, c->calid);
  copy(&e->uid, c->uid);
  e->rid = c->rid;
  if (ok && (c->type == CALDB_COMP_RECURRING_EVENT || c->type == CALDB_COMP_RECURRING_TODO)) {
    ok = caldb_pvt_CopyLists(&e->rdates, c->rdates) == 0 &&
         caldb_pvt_CopyLists(&e->exdates, c->exdates) == 0 &&
         caldb_pvt_CopyLists(&e->rrules, c->rrules) == 0 &&
         caldb_pvt_CopyLists(&e->exrules, c->exrules) == 0;
  }
  int rc = ok ? 0 : CALDB_ERR_NOMEM;
  uint8_t k[CALDB_DELETELOG_KEY_SIZE];
  zrledger::DeleteLogKey(*c, now, k);
  char* block = nullptr;
  uint32_t length = 0;
  // The record is built before the transaction starts, so a body that is run again after a
  // deadlock puts the same bytes.
  if (rc == 0) {
    block = static_cast<char*>(calloc(1, 4096));
    rc = block == nullptr ? CALDB_ERR_NOMEM
                          : caldb_pvt_SerializeDeleteLogEntry(e, &block, 4096, &length);
  }
  if (rc == 0) {
    DB* db = r->pDeleteLogDB;
    rc = zrledger::InOwnTransaction(r, r->pDeleteLogMon, txn, [&](DB_TXN* t) {
      DBT key = zrledger::UserKey(k, sizeof k);
      DBT value;
      memset(&value, 0, sizeof value);
      value.data = block;
      value.size = length;
      return caldb_pvt_DbCode(db->put(db, t, &key, &value, 0));
    });
  }
  // The serialiser gets the address of block and may replace it with a larger one, so the release
  // goes through the same pointer, and only once the put is over.
  free(block);
  caldb_FreeDeleteLogEntry(&e);
  return rc;
}
