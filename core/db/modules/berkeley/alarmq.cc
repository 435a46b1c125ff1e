// The head of the alarm queue: the next alarm due, read back from its component, with
// orphaned queue records removed on the way.

#include <prmon.h>
#include <stdlib.h>
#include <string.h>

#include "alarms.h"
#include "caldb.h"
#include "compstore.h"
#include "config.h"
#include "serialize.h"

namespace {

// A null record stands for the default environment, which may itself be null, so the result still
// has to be tested.
DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

// What one queue record led to.
enum class Head { kFound, kOrphan, kDisabled, kError };

bool NewSchema() {
  return config_get_switch(config_getdefaultcache(), "caldb.serveralarms.newschema", 1) != 0;
}

// Under the new schema a matching id is enough; otherwise the trigger must equal the queue time as
// well. With two alarms of id a1 triggering at 1000 and 2000 and a record queued at 2000, the old
// schema picks the second and the new one the first listed. A null id matches nothing.
CALDB_VALARM* FindAlarm(CALDB_COMPONENT* c, const char* id, int32_t time, bool new_schema) {
  for (unsigned i = 0; i < array_count(c->alarms); i++) {
    auto* a = static_cast<CALDB_VALARM*>(array_elementat(c->alarms, i));
    if (a == nullptr || a->alarmid == nullptr || id == nullptr || strcmp(a->alarmid, id) != 0)
      continue;
    if (new_schema || a->trigger == time) return a;
  }
  return nullptr;
}

}  // namespace

// A record that does not read whole is an error here, whereas caldb_pvt_ReadCalProps hands it out
// as far as it was read. No origin or base is remembered for the result either. On error *out
// stays null.
extern "C" int caldb_ReadCalPropsFromIDHash(DB_SUBSYSTEM* r, const uint8_t digest[CALDB_HASH_SIZE],
                                            CALDB_CALPROPS** out) {
  *out = nullptr;
  DBT value = zrledger::MallocData();
  int rc = caldb_local_ReadCalPropsCore(r, digest, &value);
  if (rc != 0) {
    caldb_Log(3, "caldb_ReadCalPropsFromID: caldb_local_ReadCalPropsCore returned error: %d\n", rc);
    return rc;
  }
  auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (cal == nullptr) {
    free(value.data);
    caldb_Log(3, "caldb_ReadCalPropsFromID: ZR_NEW: %d %s\n", 12, strerror(12));
    return CALDB_ERR_NOMEM;
  }
  rc = caldb_pvt_DeserializeCalProps(cal, static_cast<const char*>(value.data), value.size, nullptr);
  // The raw buffer is finished with whether or not the record read whole, so it is released before
  // the result is tested.
  free(value.data);
  if (rc != 0) {
    caldb_FreeCalProps(&cal);
    return rc;
  }
  *out = cal;
  return 0;
}

// Returns the first record that still leads to an alarm, due or not: the clock is not consulted,
// so the caller must compare *trigger_out with the time. Finding an alarm does not dequeue it.
// *cal_out is not cleared on entry, so a caller that tests it must set it to null first.
extern "C" int caldb_GetNextAlarmFromQueue(DB_SUBSYSTEM* r, CALDB_CALPROPS** cal_out,
                                           CALDB_COMPONENT** comp_out, CALDB_VALARM** alarm_out,
                                           CALDB_COMP_HASH* hash_out, int32_t* trigger_out) {
  r = Rec(r);
  caldb_Log(7, "caldb_GetNextAlarmFromQueue: entered\n");
  *comp_out = nullptr;
  *alarm_out = nullptr;
  if (r == nullptr || r->pAlarmsDB == nullptr) return CALDB_DB_NOTFOUND;
  DB* db = r->pAlarmsDB;
  // A pass ends without returning when a record was removed or its removal hit a deadlock; by then
  // the cursor is closed and the transaction over. Take a disabled calendar's record, an orphan
  // and a good record: the first pass skips one and deletes the next, the second pass skips the
  // disabled one again and returns the good one.
  for (;;) {  // from a fresh transaction and cursor
    DB_TXN* txn = nullptr;
    int rc = caldb_pvt_TxnBegin(r, nullptr, &txn);
    if (rc != 0) return rc;
    DBC* cursor = nullptr;
    rc = caldb_pvt_DbCode(db->cursor(db, txn, &cursor, 0));
    if (rc != 0) {
      caldb_Log(3, "caldb_GetNextAlarmFromQueue: pAlarmDB->cursor() returned %d\n", rc);
      caldb_pvt_TxnCommitOrAbort(r, &txn, rc);
      return rc;
    }
    bool restart = false;
    while (!restart) {  // record by record: records of disabled calendars are passed over
      uint8_t k[CALDB_ALARM_KEY_SIZE];
      DBT key = zrledger::UserKey(k, sizeof k);
      DBT value = zrledger::MallocData();
      // On a new cursor DB_NEXT gives the first record, afterwards the following one, so
      // continuing the loop is enough to step past a disabled calendar.
      rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &value, DB_NEXT));
      if (rc != 0) {
        // A get can fail after it copied the record out.
        free(value.data);
        // The end of the queue also arrives here, as an error code. The cursor has to be closed
        // before its transaction is resolved.
        cursor->close(cursor);
        rc = caldb_pvt_TxnCommitOrAbort(r, &txn, rc);
        caldb_Log(7, "caldb_GetNextAlarmFromQueue: closing alarm queue cursor. Returning error=%d\n",
                  rc);
        return rc;
      }
      const int32_t queued = static_cast<int32_t>(zrledger::GetU32(k));
      CALDB_ALARMQUEUE_VALUE v;
      // Zeroed because the value is released further down even when deserializing it failed.
      memset(&v, 0, sizeof v);
      int err = caldb_pvt_DeserializeAlarmQueueEntry(&v, static_cast<const char*>(value.data),
                                                     value.size);
      free(value.data);
      caldb_Log(7, "caldb_GetNextAlarmFromQueue: read alarm queue entry. deserialize error = %d\n",
                err);
      CALDB_COMPONENT* c = nullptr;
      CALDB_CALPROPS* cal = nullptr;
      CALDB_VALARM* alarm = nullptr;
      Head head = Head::kError;
      if (err == 0) {
        uint8_t ck[CALDB_COMP_KEY_SIZE];
        zrledger::ComponentKey(v.hash, ck);
        DBT comp_key = zrledger::UserKey(ck, sizeof ck);
        bool event = v.kind == CALDB_COMP_ALARM_EVENT;
        err = caldb_pvt_ReadComponentCore(r, nullptr, event ? CALDB_COMP_EVENT : CALDB_COMP_TODO,
                                          &comp_key, nullptr, 0, txn, &c);
        // A series master lives in the recurring file; its alarms are queued all the same.
        if (err == CALDB_ERR_NOTFOUND)
          err = caldb_pvt_ReadComponentCore(
              r, nullptr, event ? CALDB_COMP_RECURRING_EVENT : CALDB_COMP_RECURRING_TODO,
              &comp_key, nullptr, 0, txn, &c);
        if (err == 0) caldb_Log(7, "caldb_GetNextAlarmFromQueue: successfully read component core\n");
      }
      if (err == 0 && c->calid == nullptr) {
        err = caldb_ReadCalPropsFromIDHash(r, v.hash.calidhash, &cal);
        if (err == 0 && (cal->access & CALDB_CALPROPS_DISABLED) != 0) {
          head = Head::kDisabled;
        } else if (err == 0 && cal->calid != nullptr && (c->calid = strdup(cal->calid)) == nullptr) {
          err = CALDB_ERR_NOMEM;
        }
      }
      if (err == 0 && head != Head::kDisabled) {
        alarm = FindAlarm(c, v.alarmid, queued, NewSchema());
        if (alarm != nullptr) {
          head = Head::kFound;
        } else {
          caldb_Log(4, "Did not find event or alarm for alarm %s. Deleting the alarm.\n",
                    v.alarmid != nullptr ? v.alarmid : "<no uid>");
          // From here err only feeds the log; head still being kError is what sends the record on
          // to removal.
          err = CALDB_DB_NOTFOUND;
        }
      }
      if (head == Head::kFound) {
        cursor->close(cursor);
        caldb_pvt_TxnCommitOrAbort(r, &txn, 0);
        memcpy(hash_out, &v.hash, sizeof *hash_out);
        caldb_pvt_FreeAlarmQueueValue(&v);
        *comp_out = c;
        *alarm_out = alarm;
        if (cal != nullptr) *cal_out = cal;
        *trigger_out = queued;
        return 0;
      }
      caldb_pvt_FreeAlarmQueueValue(&v);
      caldb_FreeComponent(&c);
      caldb_FreeCalProps(&cal);
      // A disabled calendar keeps its alarms: they are due again once it is enabled.
      if (head == Head::kDisabled) continue;

      caldb_Log(7, "caldb_GetNextAlarmFromQueue: error occurred (err=%d), removing this entry from the alarm queue\n",
                err);
      // Held until the delete is committed or aborted, and left before the result is examined, so
      // the exits below need not release it.
      PR_EnterMonitor(r->pAlarmsMon);
      if (txn != nullptr) {
        rc = caldb_pvt_DbCode(cursor->del(cursor, 0));
        cursor->close(cursor);
        rc = caldb_pvt_TxnCommitOrAbort(r, &txn, rc);
      } else {
        // Without a transaction a cursor cannot delete: by key, on its own.
        cursor->close(cursor);
        // The key bytes were read into k, so they outlive the cursor.
        rc = caldb_pvt_DbCode(db->del(db, nullptr, &key, 0));
        // A record that is already gone is as good as removed.
        if (rc == CALDB_DB_NOTFOUND) rc = 0;
      }
      PR_ExitMonitor(r->pAlarmsMon);
      // The record is still queued after a deadlock, so the next pass reads it and tries again.
      if (rc == CALDB_DB_DEADLOCK) break;
      if (rc != 0) {
        caldb_Log(3, "caldb_GetNextAlarmFromQueue: DB returned error %d\n", rc);
        if (rc == -30978) caldb_Log(3, "caldb_GetNextAlarmFromQueue: need to run:  tkstoreadm recover\n");
        // A record that cannot be removed would be read again at once, for ever.
        return rc;
      }
      caldb_Log(7, "caldb_GetNextAlarmFromQueue: delete successful (%d)\n", rc);
      caldb_Log(7, "caldb_GetNextAlarmFromQueue: will re-read new head of queue\n");
      restart = true;
    }
  }
}
