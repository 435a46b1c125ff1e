// The optional range index of the events file: maintenance, rebuild and lookup.

#include "rangeindex.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "caldb.h"
#include "compquery.h"
#include "compstore.h"
#include "config.h"
#include "dbkeys.h"

namespace {

constexpr int32_t kWeek = 604800;

uint32_t WeekOf(const CALDB_COMPONENT* c) {
  int32_t start = c->start;
  int32_t end = reinterpret_cast<const CALDB_VEVENT*>(c)->end;
  if (c->flags.link || start <= 0 || end < start || end - start > kWeek) return 0;
  return static_cast<uint32_t>(start / kWeek) + 1;
}

void IndexKey(const uint8_t comp_key[36], uint32_t week, uint8_t out[CALDB_RANGEINDEX_KEY_SIZE]) {
  memcpy(out, comp_key, CALDB_HASH_SIZE);
  zrledger::PutU32(out + CALDB_HASH_SIZE, week);
  memcpy(out + CALDB_HASH_SIZE + 4, comp_key, CALDB_COMP_KEY_SIZE);
}

int PutEntry(DB* idx, DB_TXN* txn, const uint8_t comp_key[36], uint32_t week) {
  uint8_t k[CALDB_RANGEINDEX_KEY_SIZE];
  IndexKey(comp_key, week, k);
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT value;
  memset(&value, 0, sizeof value);
  return caldb_pvt_DbCode(idx->put(idx, txn, &key, &value, 0));
}

// Every event of the events file, indexed afresh.
int Rebuild(DB_SUBSYSTEM* r) {
  DB_TXN* txn = nullptr;
  int rc = caldb_pvt_TxnBegin(r, nullptr, &txn);
  if (rc != 0) return rc;
  u_int32_t dropped = 0;
  rc = caldb_pvt_DbCode(r->pRangeIndexDB->truncate(r->pRangeIndexDB, txn, &dropped, 0));
  DBC* cursor = nullptr;
  if (rc == 0) rc = caldb_pvt_DbCode(r->pEventsDB->cursor(r->pEventsDB, txn, &cursor, 0));
  uint8_t k[CALDB_COMP_KEY_SIZE];
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT data = zrledger::MallocData();
  while (rc == 0 && (rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &data, DB_NEXT))) == 0) {
    CALDB_COMPONENT* c = nullptr;
    if (zrledger::DecodeComponent(nullptr, CALDB_COMP_EVENT, data.data, data.size, &c) == 0) {
      rc = PutEntry(r->pRangeIndexDB, txn, k, WeekOf(c));
      caldb_FreeComponent(&c);
    }
    free(data.data);
    data.data = nullptr;
  }
  if (rc == CALDB_DB_NOTFOUND) rc = 0;
  if (cursor != nullptr) cursor->close(cursor);
  return caldb_pvt_TxnCommitOrAbort(r, &txn, rc);
}

}  // namespace

extern "C" int caldb_pvt_OpenRangeIndex(DB_SUBSYSTEM* r, uint32_t db_flags) {
  r->pRangeIndexDB = nullptr;
  if (!config_get_switch(config_getdefaultcache(), "caldb.berkeleydb.rangeindex", 0) ||
      (db_flags & DB_RDONLY) != 0)
    return 0;
  DB* db = nullptr;
  int rc = db_create(&db, r->pEnv, 0);
  if (rc == 0) db->set_pagesize(db, CALDB_PAGE_SIZE);
  if (rc == 0)
    rc = db->open(db, nullptr, CALDB_RANGEINDEX_FILE, nullptr, DB_BTREE,
                  DB_CREATE | DB_THREAD | DB_AUTO_COMMIT, 0600);
  if (rc == 0) {
    r->pRangeIndexDB = db;
    rc = Rebuild(r);
  } else if (db != nullptr) {
    db->close(db, 0);
  }
  if (rc != 0) {
    caldb_Log(3, "caldb_pvt_OpenRangeIndex: %s: %d\n", CALDB_RANGEINDEX_FILE, caldb_pvt_DbCode(rc));
    caldb_pvt_CloseRangeIndex(r);
  }
  return caldb_pvt_DbCode(rc);
}

extern "C" void caldb_pvt_CloseRangeIndex(DB_SUBSYSTEM* r) {
  if (r->pRangeIndexDB == nullptr) return;
  r->pRangeIndexDB->close(r->pRangeIndexDB, 0);
  r->pRangeIndexDB = nullptr;
}

namespace zrledger {

int RangeIndexChange(DB_SUBSYSTEM* r, DB_TXN* txn, const uint8_t comp_key[36],
                     const CALDB_COMPONENT* before, const CALDB_COMPONENT* after) {
  DB* idx = r->pRangeIndexDB;
  if (idx == nullptr) return 0;
  if (before != nullptr && (after == nullptr || WeekOf(before) != WeekOf(after))) {
    uint8_t k[CALDB_RANGEINDEX_KEY_SIZE];
    IndexKey(comp_key, WeekOf(before), k);
    DBT key = UserKey(k, sizeof k);
    int rc = caldb_pvt_DbCode(idx->del(idx, txn, &key, 0));
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) return rc;
  }
  return after != nullptr ? PutEntry(idx, txn, comp_key, WeekOf(after)) : 0;
}

int RangeIndexCandidates(DB_SUBSYSTEM* r, const uint8_t calhash[16], int32_t start, int32_t end,
                         std::vector<CompKey>* keys) {
  DB* idx = r->pRangeIndexDB;
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(idx->cursor(idx, nullptr, &cursor, 0));
  if (rc != 0) return rc;
  // Weeks that can hold an overlapping event of at most a week, all-day ones widened.
  int64_t lo = static_cast<int64_t>(start) - CALDB_ALLDAY_SLACK - kWeek;
  int64_t hi = static_cast<int64_t>(end) + CALDB_ALLDAY_SLACK;
  uint32_t first = lo <= 0 ? 1 : static_cast<uint32_t>(lo / kWeek) + 1;
  uint32_t last = static_cast<uint32_t>(hi / kWeek) + 1;
  for (uint32_t from : {0u, first}) {
    uint32_t to = from == 0 ? 0 : last;
    uint8_t k[CALDB_RANGEINDEX_KEY_SIZE] = {0};
    memcpy(k, calhash, CALDB_HASH_SIZE);
    PutU32(k + CALDB_HASH_SIZE, from);
    DBT key = UserKey(k, sizeof k);
    DBT data;
    memset(&data, 0, sizeof data);
    data.flags = DB_DBT_PARTIAL | DB_DBT_USERMEM;
    uint32_t how = DB_SET_RANGE;
    while ((rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &data, how))) == 0) {
      how = DB_NEXT;
      if (memcmp(k, calhash, CALDB_HASH_SIZE) != 0 || GetU32(k + CALDB_HASH_SIZE) > to) break;
      CompKey ck;
      memcpy(ck.data(), k + CALDB_HASH_SIZE + 4, ck.size());
      keys->push_back(ck);
    }
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) break;
    rc = 0;
  }
  cursor->close(cursor);
  std::sort(keys->begin(), keys->end(), [](const CompKey& a, const CompKey& b) {
    DBT x = UserKey(const_cast<uint8_t*>(a.data()), 36);
    DBT y = UserKey(const_cast<uint8_t*>(b.data()), 36);
    return EventKeyCompare(nullptr, &x, &y) < 0;
  });
  return rc;
}

}  // namespace zrledger
