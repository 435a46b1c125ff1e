// The local half of the calendar-properties write and its notification.

#include <string.h>

#include "caldb.h"
#include "calprops.h"
#include "compstore.h"
#include "dbfilter.h"
#include "dbnotify.h"
#include "dbretry.h"

namespace {

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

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

int zrledger::WriteCalPropsLocally(DB_SUBSYSTEM* r, const char* calid, DB_TXN* txn,
                                   const uint8_t hash[16], const CalPropsPut& put,
                                   bool made_new) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_LOCAL_NAME("WriteCalProps"));
  if (r == nullptr || r->pCalPropsDB == nullptr) return 1;
  caldb_pvt_BumpCounters(r, CALDB_COUNT_WRITE);
  uint8_t k[CALDB_CALPROPS_KEY_SIZE];
  memcpy(k, hash, sizeof k);
  DB* db = r->pCalPropsDB;
  // Whether the calendar is new or changed decides its notification. A calendar made
  // new (a write that must not overwrite) starts empty: what an interrupted delete of
  // the same id left goes first. Other writes of a record that is not stored (a release
  // write-back, a recovery rebuilding the records of surviving components) keep them.
  bool existed = false;
  if (made_new || caldb_pvt_NotifyCalPropsWanted(r, CALDB_ENS_CREATECAL) ||
      caldb_pvt_NotifyCalPropsWanted(r, CALDB_ENS_MODIFYCAL)) {
    existed = zrledger::CalPropsStored(db, nullptr, k) == 0;
  }
  if (!existed && txn == nullptr && made_new) {
    int rc = zrledger::ClearLeftComponents(r, calid, k);
    if (rc != 0) return rc;
  }
  int rc = zrledger::InOwnTransaction(r, r->pCalPropsMon, txn,
                                      [&](DB_TXN* t) { return put(r, k, t); });
  // Queued whatever the result, after the monitor is released; but a write refused
  // because its calendar was deleted meanwhile made no calendar.
  if (rc != CALDB_DB_NOTFOUND)
    caldb_pvt_NotifyCalProps(r, calid, existed ? CALDB_ENS_MODIFYCAL : CALDB_ENS_CREATECAL);
  return rc;
}

int zrledger::CalPropsStored(DB* db, DB_TXN* txn, const uint8_t* k) {
  uint8_t copy[CALDB_CALPROPS_KEY_SIZE];
  memcpy(copy, k, sizeof copy);
  DBT key = zrledger::UserKey(copy, sizeof copy);
  DBT probe;
  memset(&probe, 0, sizeof probe);
  probe.flags = DB_DBT_PARTIAL | DB_DBT_USERMEM;
  return caldb_pvt_DbCode(db->get(db, txn, &key, &probe, 0));
}

int zrledger::PutCalPropsBytes(DB_SUBSYSTEM* r, uint8_t* k, DB_TXN* t, const char* bytes,
                               uint32_t length, uint32_t flags) {
  DB* db = r->pCalPropsDB;
  DBT key = zrledger::UserKey(k, CALDB_CALPROPS_KEY_SIZE);
  DBT value;
  memset(&value, 0, sizeof value);
  value.data = const_cast<char*>(bytes);
  value.size = length;
  return caldb_pvt_DbCode(db->put(db, t, &key, &value, flags));
}

extern "C" int caldb_local_WriteCalProps(DB_SUBSYSTEM* r, const char* calid, uint32_t put_flags,
                                         DB_TXN* txn, const char* bytes, uint32_t length,
                                         const uint8_t hash[CALDB_HASH_SIZE]) {
  return zrledger::WriteCalPropsLocally(
      r, calid, txn, hash,
      [&](DB_SUBSYSTEM* rec, uint8_t* k, DB_TXN* t) {
        return zrledger::PutCalPropsBytes(rec, k, t, bytes, length, PutFlags(put_flags));
      },
      PutFlags(put_flags) == DB_NOOVERWRITE);
}
