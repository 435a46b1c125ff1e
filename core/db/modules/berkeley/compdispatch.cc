// The local query dispatch of both editions: the direct read of one instance by its
// key, else the scan or the deletion scan that the edition's query tables name.

#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "compquery.h"
#include "compstore.h"

// The read options of the direct read; this store reads with none.
#ifndef CALDB_DIRECT_READ_OPTIONS
#define CALDB_DIRECT_READ_OPTIONS(q) 0u
#endif

// The direct read of one instance by uid and recurrence id, without a scan: 1 when the
// query is not one it answers (the caller scans), else the read's result with *out set.
extern "C" int caldb_local_OptimizeQuery(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int query_id,
                                         CALDB_COMPQUERYDATA* q, array_t** out, int* result) {
  if ((query_id != 1000 && query_id != 2000) || q->uid == nullptr || q->rid == 0 ||
      (q->options & (CALDB_QUERY_PRIOR | CALDB_QUERY_FUTURE)) != 0)
    return 1;
  array_t* list = array_new();
  if (list == nullptr) {
    caldb_Log(3, CALDB_PVT_NAME("ScanComponents") ": array_new returned %d %s\n", 12, strerror(12));
    return 1;
  }
  CALDB_COMPONENT* c = nullptr;
  *result = caldb_pvt_ReadComponent(r, cal, query_id == 1000 ? CALDB_COMP_EVENT : CALDB_COMP_TODO,
                                    q->uid, q->rid, CALDB_DIRECT_READ_OPTIONS(q), nullptr, &c);
  if (c != nullptr) array_append(list, c);
  *out = list;
  return 0;
}

extern "C" int caldb_local_QueryComponents(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int query_id,
                                           CALDB_COMPQUERYDATA* q, array_t** out) {
  if (r == nullptr) r = gpCalDB;
  if (q == nullptr || out == nullptr) return 1;
  *out = nullptr;
  if (cal == nullptr) return 1;
  int direct = 0;
  if (caldb_local_OptimizeQuery(r, cal, query_id, q, out, &direct) == 0) return direct;
  int type = 0;
  caldb_comp_compare compare = nullptr;
  if (!zrledger::FindQuery(query_id, &type, &compare)) return CALDB_ERR_QUERY_ID;
  if (zrledger::IsSelect(query_id))
    return caldb_pvt_ScanComponents(r, type, cal, out, query_id, q, compare);
  return caldb_pvt_DeleteComponentScanner(r, type, cal, q, compare, q->txn);
}
