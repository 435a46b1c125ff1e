// The scheduling queue: writing, reading, deleting and listing its records.

#include "gse.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "compstore.h"
#include "dbfilter.h"
#include "dbkeys.h"
#include "dbretry.h"
#include "serialize.h"

namespace {

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

// One listing id with its filter. A null filter suits CALDB_GSE_QUERY_ALL, which caldb_pvt_ScanGse
// pages by position instead.
struct GseQuery {
  int32_t id;
  caldb_gse_compare compare;
};
// The listing ids that exist, ended by id 0.
const GseQuery gaCalGseQuery[] = {{CALDB_GSE_QUERY_ALL, nullptr}, {0, nullptr}};

// The key of a selection: its six key fields.
int SelectionKey(const CALDB_GSE_QUERYINFO& q, uint8_t out[CALDB_GSE_KEY_SIZE]) {
  // A temporary entry that borrows the selection's strings, so it must not be released with
  // caldb_FreeGseEntry. A nonzero result means no key could be built, which callers report as
  // CALDB_ERR_GSE_NO_ID.
  CALDB_GSE_ENTRY e;
  memset(&e, 0, sizeof e);
  e.scheduled = q.dtScheduleTime;
  e.offset = q.iOffset;
  e.calid = q.pCalID;
  e.uid = q.pUID;
  e.rid = q.dtRecurrenceID;
  e.sequence = q.iSequence;
  return zrledger::GseKey(e, out);
}

// A new entry decoded from a stored value, with the offset of its key.
int DecodeEntry(const DBT& key, const DBT& value, CALDB_GSE_ENTRY** out) {
  *out = caldb_NewGseEntry();
  if (*out == nullptr) return CALDB_ERR_NOMEM;
  caldb_pvt_DeserializeGseEntry(*out, static_cast<const char*>(value.data), value.size);
  // Bytes 4 to 7 of the key hold the offset; a shorter key leaves the offset as decoding set it.
  if (key.size >= 8)
    (*out)->offset = static_cast<int32_t>(zrledger::GetU32(static_cast<const uint8_t*>(key.data) + 4));
  return 0;
}

}  // namespace

// The entry is changed by the call: its key fields, the offset among them, are completed and
// remain as filed.
extern "C" int caldb_pvt_WriteGseEntry(DB_SUBSYSTEM* r, CALDB_GSE_WRITEINFO*,
                                       CALDB_GSE_ENTRY* entry, DB_TXN* txn) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("WriteGseQueue"));
  caldb_pvt_BumpCounters(r, CALDB_COUNT_WRITE);
  if (r == nullptr || entry == nullptr) return 1;
  if (entry->uid == nullptr || entry->uid[0] == '\0' || entry->calid == nullptr ||
      entry->calid[0] == '\0') {
    return CALDB_ERR_GSE_NO_ID;
  }
  // Offsets are counted per process: one the store picks must not replace the record
  // another process filed under the same key.
  const bool picked_offset = entry->offset == 0;
  caldb_pvt_SetGseEntryKey(entry);
  // Passed by address with its size, so the pointer is read again afterwards and freed on both
  // outcomes.
  char* block = static_cast<char*>(calloc(1, 4096));
  uint32_t length = 0;
  if (block == nullptr || caldb_pvt_SerializeGseEntry(entry, &block, 4096, &length) != 0) {
    free(block);
    return CALDB_ERR_NOMEM;
  }
  DB* db = r->pGseDB;
  int rc;
  // Runs once for an offset given by the caller. For a picked one it repeats until a key is free:
  // if offset 5 is already filed by another process, the put reports DB_KEYEXIST, the offset is
  // reset and the next pick is tried. The value is not serialised again, because DecodeEntry takes
  // the offset from the key.
  for (;;) {
    uint8_t k[CALDB_GSE_KEY_SIZE];
    zrledger::GseKey(*entry, k);
    bool taken = false;
    rc = zrledger::InOwnTransaction(r, r->pGseMon, txn, [&](DB_TXN* t) {
      DBT key = zrledger::UserKey(k, sizeof k);
      DBT value;
      memset(&value, 0, sizeof value);
      value.data = block;
      value.size = length;
      // An offset given by the caller replaces a record under the same key; a picked one may only
      // add.
      int put = db->put(db, t, &key, &value, picked_offset ? DB_NOOVERWRITE : 0);
      // Assigned on each run of this body, so a repeated transaction does not keep an earlier
      // answer. A taken key counts as success for the transaction, and the loop outside deals with
      // it.
      taken = put == DB_KEYEXIST;
      return taken ? 0 : caldb_pvt_DbCode(put);
    });
    if (rc != 0 || !taken) break;
    // Zero asks caldb_pvt_SetGseEntryKey for another offset.
    entry->offset = 0;
    caldb_pvt_SetGseEntryKey(entry);
  }
  free(block);
  return rc;
}

// The entry handed out is the caller's. The transaction argument is not used: the read runs
// outside it.
extern "C" int caldb_pvt_ReadGseEntry(DB_SUBSYSTEM* r, CALDB_GSE_QUERYINFO* q,
                                      CALDB_GSE_ENTRY** out, DB_TXN*) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("ReadGseEntry"));
  if (out == nullptr || q == nullptr) return 1;
  *out = nullptr;
  uint8_t k[CALDB_GSE_KEY_SIZE];
  if (SelectionKey(*q, k) != 0) return CALDB_ERR_GSE_NO_ID;
  if (r == nullptr) return CALDB_ERR_NOTFOUND;
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT value = zrledger::MallocData();
  DB* db = r->pGseDB;
  if (db->get(db, nullptr, &key, &value, 0) != 0) return CALDB_ERR_NOTFOUND;
  int rc = DecodeEntry(key, value, out);
  // Decoding is finished with the fetched buffer, which is released whether or not it succeeded.
  free(value.data);
  if (rc != 0) caldb_Log(3, CALDB_PVT_NAME("ReadGseEntry") ": %d %s\n", 12, strerror(12));
  return rc;
}

extern "C" int caldb_pvt_DeleteGseEntry(DB_SUBSYSTEM* r, CALDB_GSE_QUERYINFO* q, DB_TXN* txn) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("DeleteGseEntry"));
  if (q == nullptr) return 1;
  uint8_t k[CALDB_GSE_KEY_SIZE];
  if (SelectionKey(*q, k) != 0) return CALDB_ERR_GSE_NO_ID;
  if (r == nullptr) return CALDB_DB_NOTFOUND;
  DB* db = r->pGseDB;
  // Runs in the caller's transaction if one is given, otherwise in one of its own.
  return zrledger::InOwnTransaction(r, r->pGseMon, txn, [&](DB_TXN* t) {
    DBT key = zrledger::UserKey(k, sizeof k);
    return caldb_pvt_DbCode(db->del(db, t, &key, 0));
  });
}

extern "C" int caldb_pvt_QueryGseEntries(DB_SUBSYSTEM* r, CALDB_GSE_QUERYINFO* q, array_t** out) {
  if (q == nullptr) return 1;
  // The range test rejects ids early; an id inside the range but without a row in the table ends
  // in the same error below.
  if (q->iQueryID < CALDB_GSE_QUERY_FIRST || q->iQueryID > CALDB_GSE_QUERY_LAST)
    return CALDB_ERR_QUERY_ID;
  for (const GseQuery* row = gaCalGseQuery; row->id != 0; row++)
    if (row->id == q->iQueryID) return caldb_pvt_ScanGse(r, q, out, row->compare);
  return CALDB_ERR_QUERY_ID;
}

// Reads the queue from first record to last and keeps the entries that qualify. The list belongs
// to the caller, including the partial one left in place when memory runs out.
extern "C" int caldb_pvt_ScanGse(DB_SUBSYSTEM* r, CALDB_GSE_QUERYINFO* q, array_t** out,
                                 caldb_gse_compare compare) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("ScanGse"));
  if (out == nullptr || q == nullptr) return 1;
  *out = nullptr;
  if (r == nullptr) return 1;
  DB* db = r->pGseDB;
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, CALDB_PVT_NAME("ScanGse") ": pDB->cursor() returned %d\n", rc);
    return CALDB_ERR_NOMEM;
  }
  array_t* list = array_new();
  if (list == nullptr) {
    cursor->close(cursor);
    caldb_Log(3, CALDB_PVT_NAME("ScanGse") ": array_new returned %d %s\n", 12, strerror(12));
    return CALDB_ERR_NOMEM;
  }
  *out = list;
  uint8_t k[CALDB_GSE_KEY_SIZE];
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT value = zrledger::MallocData();
  int result = 0;
  int32_t index = 0;
  for (;; index++) {
    // On a new cursor DB_NEXT starts at the first record, so the key needs no starting value.
    rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &value, DB_NEXT));
    if (rc != 0) break;
    CALDB_GSE_ENTRY* e = nullptr;
    // Leaving here skips the free below; the one after the loop releases the value instead.
    if (DecodeEntry(key, value, &e) != 0) {
      caldb_Log(3, CALDB_PVT_NAME("ScanGse") ": cal_NewGseEntry returned %d %s\n", 12, strerror(12));
      result = CALDB_ERR_NOMEM;
      break;
    }
    free(value.data);
    // Cleared so that the free after the loop does not release the same buffer twice.
    value.data = nullptr;
    // The full listing pages by position: with iFirstIndex 2 and iMaxCount 3, records 2, 3 and 4
    // are taken, counting from 0. Later ones are still read but released. Other listings leave the
    // choice to the filter.
    bool take = q->iQueryID == CALDB_GSE_QUERY_ALL
                    ? index >= q->iFirstIndex &&
                          static_cast<int32_t>(array_count(list)) < q->iMaxCount
                    : compare != nullptr && compare(e, q) != 0;
    if (take)
      array_append(list, e);
    else
      caldb_FreeGseEntry(&e);
  }
  // A get can fail after it copied the record out.
  free(value.data);
  cursor->close(cursor);
  // CALDB_DB_NOTFOUND is the normal end of the scan. Another code is logged, and the entries read
  // so far are returned with 0.
  if (result == 0 && rc != CALDB_DB_NOTFOUND) caldb_Log(3, CALDB_PVT_NAME("ScanGse") ": get: %d\n", rc);
  return result;
}
