// The optional range index of the events file: maintenance, rebuild and lookup.

#include "rangeindex.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "caldb.h"
#include "compquery.h"
#include "compstore.h"
#include "config.h"
#include "dbkeys.h"

namespace {

constexpr int32_t kHour = 3600;
constexpr int32_t kDay = 86400;
constexpr int32_t kWeek = 604800;
constexpr size_t kBulkBytes = 64 * 1024;
// Pages that hold an event's stored bytes with its key: on the store's smaller pages
// each entry took an overflow page of its own, read apart and mostly empty. A file
// made before keeps its pages.
constexpr uint32_t kIndexPageSize = 16 * 1024;

// The classes of the index: the longest an event of each lasts, and whether it is
// all-day (its window is widened). A query reads, per class, the starts from its
// window's start less the span, so short events are not read a day back. Class 0
// (unbounded) is read whole.
struct Class {
  int32_t span;
  bool all_day;
};
constexpr Class kClasses[] = {
    {0, false},         {kHour, false}, {2 * kHour, false}, {6 * kHour, false},
    {kDay, false},      {kWeek, false}, {kDay, true},       {kWeek, true},
};
constexpr uint32_t kClassCount = sizeof kClasses / sizeof kClasses[0];

struct Place {
  uint32_t cls;
  uint32_t start;
};

Place PlaceOf(const CALDB_COMPONENT* c) {
  int32_t start = c->start;
  int32_t end = reinterpret_cast<const CALDB_VEVENT*>(c)->end;
  if (c->flags.link || start <= 0 || end < start) return {0, 0};
  bool all_day = c->flags.startdate != 0;
  for (uint32_t cls = 1; cls < kClassCount; cls++)
    if (kClasses[cls].all_day == all_day && end - start <= kClasses[cls].span)
      return {cls, static_cast<uint32_t>(start)};
  return {0, 0};
}

void IndexKey(const uint8_t comp_key[36], Place at, uint8_t out[CALDB_RANGEINDEX_KEY_SIZE]) {
  memcpy(out, comp_key, CALDB_HASH_SIZE);
  zrledger::PutU32(out + CALDB_HASH_SIZE, at.cls);
  zrledger::PutU32(out + CALDB_HASH_SIZE + 4, at.start);
  memcpy(out + CALDB_HASH_SIZE + 8, comp_key, CALDB_COMP_KEY_SIZE);
}

int PutEntry(DB* idx, DB_TXN* txn, const uint8_t comp_key[36], Place at, const void* bytes,
             uint32_t length) {
  uint8_t k[CALDB_RANGEINDEX_KEY_SIZE];
  IndexKey(comp_key, at, k);
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT value;
  memset(&value, 0, sizeof value);
  value.data = const_cast<void*>(bytes);
  value.size = length;
  return caldb_pvt_DbCode(idx->put(idx, txn, &key, &value, 0));
}

// The record of the index's format, beside the entries (whose keys are longer). It
// is written with a build; every writer keeps the index current from then on, and
// a writer without the index removes the file. An index of another format (2: one
// day and one week class for timed and all-day events alike) is built again.
constexpr char kFormatKey[] = "ovk-rangeindex";
constexpr uint32_t kFormat = 3;

DBT FormatKey() { return zrledger::UserKey(const_cast<char*>(kFormatKey), sizeof kFormatKey - 1); }

// Whether the index holds a build of this format; the read locks the record for
// the transaction, so processes opening together build once.
bool Current(DB* idx, DB_TXN* txn) {
  uint8_t v[4];
  DBT key = FormatKey();
  DBT value;
  memset(&value, 0, sizeof value);
  value.data = v;
  value.ulen = sizeof v;
  value.flags = DB_DBT_USERMEM;
  int rc = idx->get(idx, txn, &key, &value, txn != nullptr ? DB_RMW : 0);
  if (rc != 0 || value.size != sizeof v) return false;
  return zrledger::GetU32(v) == kFormat;
}

// Whether this process can make the events it reads: a program that opened the home
// without the store plug-in bound cannot, and would index none of them. 0, or the
// failure of the first event's decoding.
int CanDecodeEvents(DB_SUBSYSTEM* r, DB_TXN* txn) {
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(r->pEventsDB->cursor(r->pEventsDB, txn, &cursor, 0));
  if (rc != 0) return rc;
  uint8_t k[CALDB_COMP_KEY_SIZE];
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT data = zrledger::MallocData();
  rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &data, DB_FIRST));
  cursor->close(cursor);
  if (rc != 0) {
    // A get can fail after it copied the record out.
    free(data.data);
    return rc == CALDB_DB_NOTFOUND ? 0 : rc;
  }
  CALDB_COMPONENT* c = nullptr;
  rc = zrledger::DecodeComponent(nullptr, CALDB_COMP_EVENT, data.data, data.size, &c);
  free(data.data);
  caldb_FreeComponent(&c);
  return rc == CALDB_ERR_NOMEM ? rc : 0;
}

// Every event of the events file, indexed afresh, unless the index is current. An
// event that cannot be made (no memory, no store bound) fails the build: the index
// is then not marked current.
int Rebuild(DB_SUBSYSTEM* r) {
  DB_TXN* txn = nullptr;
  int rc = caldb_pvt_TxnBegin(r, nullptr, &txn);
  if (rc != 0) return rc;
  if (Current(r->pRangeIndexDB, txn)) return caldb_pvt_TxnCommitOrAbort(r, &txn, 0);
  rc = CanDecodeEvents(r, txn);
  if (rc != 0) return caldb_pvt_TxnCommitOrAbort(r, &txn, rc);
  u_int32_t dropped = 0;
  rc = caldb_pvt_DbCode(r->pRangeIndexDB->truncate(r->pRangeIndexDB, txn, &dropped, 0));
  DBC* cursor = nullptr;
  if (rc == 0) rc = caldb_pvt_DbCode(r->pEventsDB->cursor(r->pEventsDB, txn, &cursor, 0));
  uint8_t k[CALDB_COMP_KEY_SIZE];
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT data = zrledger::MallocData();
  uint32_t events = 0;
  while (rc == 0 && (rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &data, DB_NEXT))) == 0) {
    CALDB_COMPONENT* c = nullptr;
    const int decoded = zrledger::DecodeComponent(nullptr, CALDB_COMP_EVENT, data.data, data.size, &c);
    if (decoded == 0) {
      rc = PutEntry(r->pRangeIndexDB, txn, k, PlaceOf(c), data.data, data.size);
      caldb_FreeComponent(&c);
      events++;
    } else if (decoded == CALDB_ERR_NOMEM) {
      rc = decoded;
    }
    free(data.data);
    data.data = nullptr;
  }
  // A get can fail after it copied the record out.
  free(data.data);
  if (rc == CALDB_DB_NOTFOUND) rc = 0;
  if (cursor != nullptr) cursor->close(cursor);
  if (rc == 0) {
    uint8_t v[4];
    zrledger::PutU32(v, kFormat);
    DBT fk = FormatKey();
    DBT value;
    memset(&value, 0, sizeof value);
    value.data = v;
    value.size = sizeof v;
    rc = caldb_pvt_DbCode(r->pRangeIndexDB->put(r->pRangeIndexDB, txn, &fk, &value, 0));
  }
  rc = caldb_pvt_TxnCommitOrAbort(r, &txn, rc);
  if (rc == 0)
    caldb_Log(5, "caldb_pvt_OpenRangeIndex: %s built from %u events\n", CALDB_RANGEINDEX_FILE,
              events);
  return rc;
}

// An order-free digest of (component key, stored bytes) pairs.
struct Digest {
  uint64_t sum = 0;
  uint64_t count = 0;
  void Add(const uint8_t* comp_key, const void* bytes, uint32_t length) {
    std::string pair(reinterpret_cast<const char*>(comp_key), CALDB_COMP_KEY_SIZE);
    pair.append(static_cast<const char*>(bytes), length);
    sum += std::hash<std::string>()(pair);
    count++;
  }
  bool operator==(const Digest& o) const { return sum == o.sum && count == o.count; }
};

// The events the index would hold, as the events file has them now.
int DigestEvents(DB_SUBSYSTEM* r, Digest* out) {
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(r->pEventsDB->cursor(r->pEventsDB, nullptr, &cursor, 0));
  uint8_t k[CALDB_COMP_KEY_SIZE];
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT data = zrledger::MallocData();
  while (rc == 0 && (rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &data, DB_NEXT))) == 0) {
    CALDB_COMPONENT* c = nullptr;
    const int decoded = zrledger::DecodeComponent(nullptr, CALDB_COMP_EVENT, data.data, data.size, &c);
    if (decoded == 0) {
      out->Add(k, data.data, data.size);
      caldb_FreeComponent(&c);
    } else if (decoded == CALDB_ERR_NOMEM) {
      rc = decoded;
    }
    free(data.data);
    data.data = nullptr;
  }
  // A get can fail after it copied the record out.
  free(data.data);
  if (cursor != nullptr) cursor->close(cursor);
  return rc == CALDB_DB_NOTFOUND ? 0 : rc;
}

int DigestIndex(DB_SUBSYSTEM* r, Digest* out) {
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(r->pRangeIndexDB->cursor(r->pRangeIndexDB, nullptr, &cursor, 0));
  DBT key = zrledger::MallocData();
  DBT data = zrledger::MallocData();
  while (rc == 0 && (rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &data, DB_NEXT))) == 0) {
    if (key.size == CALDB_RANGEINDEX_KEY_SIZE)
      out->Add(static_cast<const uint8_t*>(key.data) + CALDB_HASH_SIZE + 8, data.data, data.size);
    free(key.data);
    free(data.data);
    key.data = nullptr;
    data.data = nullptr;
  }
  // A get can fail after it copied the key or the record out.
  free(key.data);
  free(data.data);
  if (cursor != nullptr) cursor->close(cursor);
  return rc == CALDB_DB_NOTFOUND ? 0 : rc;
}

// Whether a current index holds other events than the events file: something wrote
// the files without the store's write path. The index's build mark is then removed, so
// the build that follows reads the events file afresh.
int DropIfStale(DB_SUBSYSTEM* r) {
  if (!Current(r->pRangeIndexDB, nullptr)) return 0;
  Digest events;
  Digest index;
  int rc = DigestEvents(r, &events);
  if (rc == 0) rc = DigestIndex(r, &index);
  if (rc != 0 || events == index) return rc;
  caldb_Log(5, "caldb_pvt_OpenRangeIndex: %s does not hold what the events file holds\n",
            CALDB_RANGEINDEX_FILE);
  DBT fk = FormatKey();
  uint32_t txn = __atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED) ? DB_AUTO_COMMIT : 0;
  return caldb_pvt_DbCode(r->pRangeIndexDB->del(r->pRangeIndexDB, nullptr, &fk, txn));
}

// The entries of one class from `from` (the key's start) up to `to`, each visited
// in the bulk buffer; *stopped when a visit answered false.
int ScanClass(DB* idx, DBC** cursor, const uint8_t calhash[16], uint32_t cls, uint32_t from,
              uint32_t to, std::vector<uint32_t>* buffer, zrledger::RangeVisit visit,
              void* context, bool* stopped) {
  uint8_t k[CALDB_RANGEINDEX_KEY_SIZE] = {0};
  memcpy(k, calhash, CALDB_HASH_SIZE);
  zrledger::PutU32(k + CALDB_HASH_SIZE, cls);
  zrledger::PutU32(k + CALDB_HASH_SIZE + 4, from);
  DBT key = zrledger::UserKey(k, sizeof k);
  struct Scan {
    const uint8_t* calhash;
    uint32_t cls, to;
    zrledger::RangeVisit visit;
    void* context;
    bool* stopped;
  } scan{calhash, cls, to, visit, context, stopped};
  int rc = zrledger::BulkWalk(
      idx, cursor, &key, buffer,
      [](void* context, const uint8_t* at, uint32_t klen, const void* dp, uint32_t dlen) {
        auto* s = static_cast<Scan*>(context);
        if (klen != CALDB_RANGEINDEX_KEY_SIZE) return true;  // the format record
        if (memcmp(at, s->calhash, CALDB_HASH_SIZE) != 0 ||
            zrledger::GetU32(at + CALDB_HASH_SIZE) != s->cls ||
            zrledger::GetU32(at + CALDB_HASH_SIZE + 4) > s->to)
          return false;
        *s->stopped = !s->visit(s->context, at + CALDB_HASH_SIZE + 8, dp, dlen);
        return !*s->stopped;
      },
      &scan);
  return caldb_pvt_DbCode(rc);
}

}  // namespace

extern "C" int caldb_pvt_OpenRangeIndex(DB_SUBSYSTEM* r, uint32_t db_flags) {
  r->pRangeIndexDB = nullptr;
  if ((db_flags & DB_RDONLY) != 0) return 0;
  if (!config_get_switch(config_getdefaultcache(), "caldb.berkeleydb.rangeindex", 1)) {
    // Events written from now on are not indexed: an index left behind is stale.
    uint32_t txn = __atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED) ? DB_AUTO_COMMIT : 0;
    int rc = r->pEnv->dbremove(r->pEnv, nullptr, CALDB_RANGEINDEX_FILE, nullptr, txn);
    if (rc != 0 && rc != ENOENT)
      caldb_Log(3, "caldb_pvt_OpenRangeIndex: cannot remove %s: %d\n", CALDB_RANGEINDEX_FILE,
                caldb_pvt_DbCode(rc));
    return 0;
  }
  DB* db = nullptr;
  int rc = db_create(&db, r->pEnv, 0);
  if (rc == 0) db->set_pagesize(db, kIndexPageSize);
  if (rc == 0)
    rc = db->open(db, nullptr, CALDB_RANGEINDEX_FILE, nullptr, DB_BTREE,
                  DB_CREATE | DB_THREAD | DB_AUTO_COMMIT, 0600);
  if (rc == 0) {
    r->pRangeIndexDB = db;
    // Only a process that was alone when it opened the environment can compare the
    // files: no writer of the store's own can be half-way meanwhile.
    if (r->bAloneAtOpen) rc = DropIfStale(r);
    if (rc == 0) rc = Rebuild(r);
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
                     const CALDB_COMPONENT* before, const CALDB_COMPONENT* after,
                     const void* bytes, uint32_t length) {
  DB* idx = r->pRangeIndexDB;
  if (idx == nullptr) return 0;
  if (before != nullptr) {
    Place was = PlaceOf(before);
    Place now = after != nullptr ? PlaceOf(after) : Place{};
    if (after == nullptr || was.cls != now.cls || was.start != now.start) {
      uint8_t k[CALDB_RANGEINDEX_KEY_SIZE];
      IndexKey(comp_key, was, k);
      DBT key = UserKey(k, sizeof k);
      int rc = caldb_pvt_DbCode(idx->del(idx, txn, &key, 0));
      if (rc != 0 && rc != CALDB_DB_NOTFOUND) return rc;
    }
  }
  return after != nullptr ? PutEntry(idx, txn, comp_key, PlaceOf(after), bytes, length) : 0;
}

int RangeIndexVisit(DB_SUBSYSTEM* r, const uint8_t calhash[16], int32_t start, int32_t end,
                    RangeVisit visit, void* context) {
  DB* idx = r->pRangeIndexDB;
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(idx->cursor(idx, nullptr, &cursor, 0));
  if (rc != 0) return rc;
  std::vector<uint32_t> buffer(kBulkBytes / sizeof(uint32_t));
  bool stopped = false;
  // An event of a class overlapping the window (all-day ones: the widened window)
  // starts at or after the window's start less the class's span, and before its end.
  for (uint32_t cls = 0; rc == 0 && !stopped && cls < kClassCount; cls++) {
    int64_t slack = kClasses[cls].all_day ? CALDB_ALLDAY_SLACK : 0;
    int64_t lo = static_cast<int64_t>(start) - slack - kClasses[cls].span;
    int64_t hi = static_cast<int64_t>(end) + slack;
    uint32_t from = cls == 0 || lo <= 0 ? 0 : static_cast<uint32_t>(lo);
    uint32_t to = cls == 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(hi, INT32_MAX));
    rc = ScanClass(idx, &cursor, calhash, cls, from, to, &buffer, visit, context, &stopped);
  }
  if (cursor != nullptr) cursor->close(cursor);
  return rc;
}

}  // namespace zrledger
