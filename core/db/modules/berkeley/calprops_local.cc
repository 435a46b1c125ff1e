// The local half of the calendar-properties delete.

#include <prmon.h>
#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "calprops.h"
#include "compquery.h"
#include "compstore.h"
#include "dbfilter.h"
#include "dbnotify.h"
#include "dbretry.h"

namespace {

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

// The deletion queries that empty a calendar, in this order.
const int kEmptyCalendar[] = {3001, 4001, 3502, 3602};

// Components removed per transaction when a calendar is emptied: its locks stay a
// small share of the environment's lock table whatever the calendar's size.
constexpr uint32_t kDeletePart = 500;

}  // namespace

int zrledger::EmptyCalendar(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal) {
  caldb_pvt_CalPropsHash(cal);
  DB* db = r->pCalPropsDB;
  uint8_t k[CALDB_CALPROPS_KEY_SIZE];
  memcpy(k, cal->calidhash, sizeof k);
  // Whether a create of the id has stored a record: the components under the id are
  // then the new calendar's. In a transaction the read holds the record's page until
  // the part commits, so that such a record is stored either before (and seen) or after.
  auto recreated = [&](DB_TXN* t, bool* created) {
    int rc = zrledger::CalPropsStored(db, t, k);
    *created = rc == 0;
    return rc == CALDB_DB_NOTFOUND ? 0 : rc;
  };
  // What undoes a part that found the calendar created meanwhile (never returned).
  constexpr int kRecreated = 1;
  bool created = false;
  for (int id : kEmptyCalendar) {
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    q.options = CALDB_QUERY_DELETED;
    q.limit = kDeletePart;
    // A part chosen to break deadlocks for all its attempts is made again at half its
    // size, down to a single component.
    int rc = zrledger::DeleteInParts(
        &q,
        [&](CALDB_COMPQUERYDATA*, const uint8_t* from) {
          HomeTurn turn;
          return zrledger::InOwnTransaction(
              r, r->pCalPropsMon, nullptr,
              [&](DB_TXN* t) {
                memcpy(q.resume, from, sizeof q.resume);
                int prc = 0;
                // Without a transaction nothing can be undone: the record is looked for
                // first. In one, last: the part takes the record's page after the
                // components' pages, in the order of a component write, and does not
                // hold it while it waits for them (readers of the record that hold
                // component or queue pages would wait for the part, and the part for them).
                if (t == nullptr && ((prc = recreated(t, &created)) != 0 || created)) return prc;
                q.txn = t;
                array_t* none = nullptr;
                int qrc = caldb_local_QueryComponents(r, cal, id, &q, &none);
                if (qrc == CALDB_DB_NOTFOUND || qrc == CALDB_ERR_NOTFOUND) qrc = 0;
                if (qrc != 0 || t == nullptr) return qrc;
                if ((prc = recreated(t, &created)) != 0) return prc;
                return created ? kRecreated : 0;
              },
              &turn);
        },
        [](int code) { return zrledger::Deadlocked(code); },
        [&](uint32_t limit) {
          caldb_Log(4, "caldb_local_DeleteCalProps: calid = %s: components deleted %u at a time after deadlocks\n",
                    cal->calid != nullptr ? cal->calid : "", limit);
        },
        [&](int) { return !created; });
    if (created) return 0;
    if (rc != 0) return rc;
  }
  return 0;
}

namespace {

// Whether any component file holds a record under the calendar's digest (*holds);
// 0, or the code of a read that failed.
int HoldsComponents(DB_SUBSYSTEM* r, const uint8_t hash[CALDB_HASH_SIZE], bool* holds) {
  *holds = false;
  for (DB* db : {r->pEventsDB, r->pToDosDB, r->pRecurringDB}) {
    if (db == nullptr) continue;
    DBC* cursor = nullptr;
    if (int rc = db->cursor(db, nullptr, &cursor, 0); rc != 0) return caldb_pvt_DbCode(rc);
    uint8_t k[CALDB_COMP_KEY_SIZE] = {0};
    memcpy(k, hash, CALDB_HASH_SIZE);
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT data;
    memset(&data, 0, sizeof data);
    data.flags = DB_DBT_PARTIAL | DB_DBT_USERMEM;
    int rc = cursor->get(cursor, &key, &data, DB_SET_RANGE);
    cursor->close(cursor);
    // A key longer than the store's own cannot be compared here: the delete looks.
    if (rc == DB_BUFFER_SMALL || (rc == 0 && memcmp(k, hash, CALDB_HASH_SIZE) == 0)) {
      *holds = true;
      return 0;
    }
    if (rc != 0 && rc != DB_NOTFOUND) return caldb_pvt_DbCode(rc);
  }
  return 0;
}

}  // namespace

int zrledger::ClearLeftComponents(DB_SUBSYSTEM* r, const char* calid,
                                  const uint8_t hash[CALDB_HASH_SIZE]) {
  bool holds = false;
  if (int rc = HoldsComponents(r, hash, &holds); rc != 0 || !holds) return rc;
  CALDB_CALPROPS left;
  memset(&left, 0, sizeof left);
  left.calid = const_cast<char*>(calid);
  memcpy(left.calidhash, hash, sizeof left.calidhash);
  left.storeflags |= CALDB_CALPROPS_HASH_VALID;
  return EmptyCalendar(r, &left);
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
  // In a transaction of its own, the calendar's record goes first, so that no reader
  // finds a calendar with part of its components; they follow in parts. What a crash
  // leaves of them is removed by the next delete of the calendar, or before the next
  // create of its id (caldb_local_WriteCalProps).
  const bool in_parts = txn == nullptr;
  int result = zrledger::InOwnTransaction(r, r->pCalPropsMon, txn, [&](DB_TXN* t) {
    uint8_t k[CALDB_CALPROPS_KEY_SIZE];
    memcpy(k, cal.calidhash, sizeof k);
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT value = zrledger::MallocData();
    int rc = caldb_pvt_DbCode(db->get(db, t, &key, &value, t != nullptr ? DB_RMW : 0));
    free(value.data);
    if (rc == CALDB_DB_NOTFOUND) {
      rc = 0;  // nothing stored: nothing to delete
    } else if (rc == 0 && in_parts) {
      rc = caldb_pvt_DbCode(db->del(db, t, &key, 0));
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
  if (result == 0 && in_parts) {
    // The calendar is gone once its record is: components a part could not delete
    // are removed by the next delete of the id or before its next create.
    if (int rc = zrledger::EmptyCalendar(r, &cal); rc != 0)
      caldb_Log(3, "caldb_local_DeleteCalProps: calid = %s: components left, iError = %d\n",
                calid, rc);
  }
  // Queued whatever the result, also for a calendar that was not there.
  caldb_pvt_NotifyCalProps(r, calid, CALDB_ENS_DELETECAL);
  return result;
}
