// Format-5 deletion of components: the deletion scan of one calendar's events or
// todos with its comparators, and the deletion of a whole calendar.

#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "calprops.h"
#include "compquery.h"
#include "compstore.h"
#include "dbfilter.h"
#include "dbkeys.h"
#include "dbnotify.h"
#include "dbretry.h"
#include "dwpops.h"
#include "ovk5.h"
#include "ovk5db.h"

namespace {

// Option 0x400: a deleted component stays stored as a deleted marker.
constexpr uint32_t kKeepMarker = 0x400u;

// The stored value as a component (of the type the value names), or NULL.
CALDB_COMPONENT* Decode(CALDB_CALPROPS* cal, int type, const DBT& value) {
  if (value.data != nullptr && value.size >= CALDB_COMPONENT_TYPE_END)
    ovk5_pvt_ComponentTypeFromBuffer(static_cast<const char*>(value.data), &type);
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  if (c != nullptr &&
      ovk5_pvt_DeserializeComponent(cal, c, static_cast<const char*>(value.data), value.size, nullptr) != 0)
    caldb_FreeComponent(&c);
  return c;
}

// The component marked deleted and put back at the cursor.
int KeepMarker(DBC* cursor, DBT* key, CALDB_COMPONENT* c) {
  c->flags.tombstone = 1;
  char* block = static_cast<char*>(calloc(1, 4096));
  uint32_t length = 0;
  int rc = block != nullptr ? ovk5_pvt_SerializeComponent(c, &block, 4096, &length) : CALDB_ERR_NOMEM;
  if (rc == 0) {
    DBT value;
    memset(&value, 0, sizeof value);
    value.data = block;
    value.size = length;
    rc = ovk5_pvt_DbCode(cursor->put(cursor, key, &value, DB_CURRENT));
  }
  free(block);
  return rc;
}

}  // namespace

extern "C" int ovk5_pvt_DeleteComponentScanner(DB_SUBSYSTEM* r, int type, CALDB_CALPROPS* cal,
                                               CALDB_COMPQUERYDATA* q, caldb_comp_compare compare,
                                               DB_TXN* txn) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_DeleteComponentScanner");
  if (q == nullptr || compare == nullptr || cal == nullptr || cal->calid == nullptr) return 1;
  if (type != CALDB_COMP_EVENT && type != CALDB_COMP_TODO) return CALDB_ERR_RECORD_SHORT;
  if (r == nullptr) return 1;
  if ((cal->storeflags & CALDB_CALPROPS_HASH_VALID) == 0) ovk5_pvt_CalPropsHash(cal);
  DB* db = type == CALDB_COMP_EVENT ? r->pEventsDB : r->pToDosDB;
  PRMonitor* mon = type == CALDB_COMP_EVENT ? r->pEventsMon : r->pToDosMon;
  return zrledger::InOwnTransaction(r, mon, txn != nullptr ? txn : q->txn, [&](DB_TXN* t) {
    DBC* cursor = nullptr;
    int err = ovk5_pvt_DbCode(db->cursor(db, t, &cursor, 0));
    if (err != 0) {
      caldb_Log(3, "ovk5_pvt_DeleteComponentScanner: err = %d\n", err);
      return CALDB_ERR_NOMEM;
    }
    q->deleted = 0;
    uint8_t k[CALDB_COMP_KEY_SIZE];
    memset(k, 0, sizeof k);
    memcpy(k, cal->calidhash, CALDB_HASH_SIZE);
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT value = zrledger::MallocData();
    uint32_t how = DB_SET_RANGE;
    int result = 0;
    const uint32_t rmw = t != nullptr ? DB_RMW : 0;
    while ((err = ovk5_pvt_DbCode(cursor->get(cursor, &key, &value, how | rmw))) == 0) {
      how = DB_NEXT;
      if (memcmp(k, cal->calidhash, CALDB_HASH_SIZE) != 0) break;
      CALDB_COMPONENT* c = Decode(cal, type, value);
      free(value.data);
      value.data = nullptr;
      if (c == nullptr) continue;
      if (ovk5_pvt_FilterCompPrivate(&c, q->options) || !compare(c, q)) {
        caldb_FreeComponent(&c);
        continue;
      }
      CALDB_COMP_HASH hash;
      memcpy(hash.calidhash, k, CALDB_HASH_SIZE);
      memcpy(hash.uidhash, k + CALDB_HASH_SIZE, CALDB_HASH_SIZE);
      hash.rid = c->rid;
      result = ovk5_pvt_DeleteFromAlarmQueue(r, c, type, nullptr, t, &hash);
      if (result == 0)
        result = (q->options & kKeepMarker) ? KeepMarker(cursor, &key, c)
                                             : ovk5_pvt_DbCode(cursor->del(cursor, 0));
      caldb_FreeComponent(&c);
      if (result != 0) break;
      q->deleted++;
    }
    free(value.data);
    if (result == 0 && err != CALDB_DB_NOTFOUND) result = err;
    cursor->close(cursor);
    if (result != 0 && !zrledger::Deadlocked(result))
      caldb_Log(3, "ovk5_pvt_DeleteComponentScanner: err = %d\n", result);
    return result;
  });
}

// This edition deletes a calendar in one transaction: a new calendar finds nothing left.
int zrledger::ClearLeftComponents(DB_SUBSYSTEM*, const char*, const uint8_t*) { return 0; }

extern "C" int ovk5_local_DeleteCalProps(DB_SUBSYSTEM* r, const char* calid, DB_TXN* txn) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_local_DeleteCalProps");
  if (r == nullptr || r->pCalPropsDB == nullptr || calid == nullptr) return 1;
  caldb_Log(4, "ovk5_local_DeleteCalProps: calid = %s deleted\n", calid);
  DB* db = r->pCalPropsDB;
  int result = zrledger::InOwnTransaction(r, r->pCalPropsMon, txn, [&](DB_TXN* t) {
    CALDB_CALPROPS* cal = nullptr;
    int rc = ovk5_pvt_ReadCalProps(r, calid, &cal);
    // Events, then todos, then the properties, all in the one transaction.
    const struct {
      int type;
      caldb_comp_compare compare;
    } steps[] = {{CALDB_COMP_EVENT, caldb_DeleteEventsByRangeCompare},
                 {CALDB_COMP_TODO, caldb_DeleteToDosByCompletedRangeCompare}};
    for (const auto& step : steps) {
      if (rc != 0) break;
      CALDB_COMPQUERYDATA q;
      memset(&q, 0, sizeof q);
      rc = ovk5_pvt_DeleteComponentScanner(r, step.type, cal, &q, step.compare, t);
    }
    if (rc == 0) {
      uint8_t k[CALDB_CALPROPS_KEY_SIZE];
      memcpy(k, cal->calidhash, sizeof k);
      DBT key = zrledger::UserKey(k, sizeof k);
      rc = ovk5_pvt_DbCode(db->del(db, t, &key, 0));
    }
    if (cal != nullptr) caldb_FreeCalProps(&cal);
    return rc;
  });
  // Queued whatever the result.
  ovk5_pvt_NotifyCalProps(r, calid, CALDB_ENS_DELETECAL);
  return result;
}
