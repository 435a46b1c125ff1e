// The local halves of the calendar-properties write and delete.

#include <prmon.h>
#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "compquery.h"
#include "compstore.h"
#include "dbfilter.h"
#include "dbnotify.h"
#include "dbretry.h"

namespace {

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

// The deletion queries that empty a calendar, in this order.
const int kEmptyCalendar[] = {3001, 4001, 3502, 3602};

// Callers give the write mode in Berkeley DB 4.2's numbering of the put flags (22: no
// overwrite, 21: no duplicate data); 5.3 numbers them otherwise.
uint32_t PutFlags(uint32_t mode) {
  switch (mode) {
    case 21: return DB_NODUPDATA;
    case 22: return DB_NOOVERWRITE;
    default: return mode;
  }
}

}  // namespace

extern "C" int caldb_local_WriteCalProps(DB_SUBSYSTEM* r, const char* calid, uint32_t put_flags,
                                         DB_TXN* txn, const char* bytes, uint32_t length,
                                         const uint8_t hash[CALDB_HASH_SIZE]) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_local_WriteCalProps");
  if (r == nullptr || r->pCalPropsDB == nullptr) return 1;
  caldb_pvt_BumpCounters(r, CALDB_COUNT_WRITE);
  uint8_t k[CALDB_CALPROPS_KEY_SIZE];
  memcpy(k, hash, sizeof k);
  DB* db = r->pCalPropsDB;
  // Whether the calendar is new or changed decides its notification.
  bool existed = false;
  if (caldb_pvt_NotifyCalPropsWanted(r, CALDB_ENS_CREATECAL) ||
      caldb_pvt_NotifyCalPropsWanted(r, CALDB_ENS_MODIFYCAL)) {
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT probe;
    memset(&probe, 0, sizeof probe);
    probe.flags = DB_DBT_PARTIAL | DB_DBT_USERMEM;
    existed = db->get(db, nullptr, &key, &probe, 0) == 0;
  }
  int rc = zrledger::InOwnTransaction(r, r->pCalPropsMon, txn, [&](DB_TXN* t) {
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT value;
    memset(&value, 0, sizeof value);
    value.data = const_cast<char*>(bytes);
    value.size = length;
    return caldb_pvt_DbCode(db->put(db, t, &key, &value, PutFlags(put_flags)));
  });
  // Queued whatever the result, after the monitor is released.
  caldb_pvt_NotifyCalProps(r, calid, existed ? CALDB_ENS_MODIFYCAL : CALDB_ENS_CREATECAL);
  return rc;
}

extern "C" int caldb_local_DeleteCalProps(DB_SUBSYSTEM* r, const char* calid, DB_TXN* txn) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_local_DeleteCalProps");
  if (r == nullptr || r->pCalPropsDB == nullptr || calid == nullptr) return 1;
  caldb_Log(4, "caldb_local_DeleteCalProps: calid = %s deleted\n", calid);
  CALDB_CALPROPS cal;
  memset(&cal, 0, sizeof cal);
  cal.calid = const_cast<char*>(calid);
  caldb_pvt_CalPropsHash(&cal);
  DB* db = r->pCalPropsDB;
  int result = zrledger::InOwnTransaction(r, r->pCalPropsMon, txn, [&](DB_TXN* t) {
    uint8_t k[CALDB_CALPROPS_KEY_SIZE];
    memcpy(k, cal.calidhash, sizeof k);
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT value = zrledger::MallocData();
    int rc = caldb_pvt_DbCode(db->get(db, t, &key, &value, DB_RMW));
    free(value.data);
    if (rc == CALDB_DB_NOTFOUND) {
      rc = 0;  // nothing stored: nothing to delete
    } else if (rc == 0) {
      for (int id : kEmptyCalendar) {
        CALDB_COMPQUERYDATA q;
        memset(&q, 0, sizeof q);
        q.options = CALDB_QUERY_DELETED;
        q.txn = t;
        array_t* none = nullptr;
        rc = caldb_local_QueryComponents(r, &cal, id, &q, &none);
        if (rc == CALDB_DB_NOTFOUND || rc == CALDB_ERR_NOTFOUND) rc = 0;
        if (rc != 0) break;
      }
      if (rc == 0) rc = caldb_pvt_DbCode(db->del(db, t, &key, 0));
    }
    return rc;
  });
  // Queued whatever the result, also for a calendar that was not there.
  caldb_pvt_NotifyCalProps(r, calid, CALDB_ENS_DELETECAL);
  return result;
}
