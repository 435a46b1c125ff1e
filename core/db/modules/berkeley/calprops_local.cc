// The local half of the calendar-properties delete.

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

}  // namespace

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
