// Component queries: the query tables, the direct read, the scan of a calendar's
// part of a component file with series expansion, and the deletion scan.

#include "compquery.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "caldb.h"
#include "calparser_time.h"
#include "compstore.h"
#include "dbfilter.h"
#include "dbkeys.h"
#include "dbretry.h"
#include "dwpops.h"
#include "rangeindex.h"
#include "serialize.h"
#include "strarray.h"

using zrledger::CompFile;
using zrledger::MonitorHold;
using zrledger::OrNull;

namespace {

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

struct QueryRow {
  int id;
  int type;
  caldb_comp_compare compare;
};

const QueryRow gaCompQuery[] = {
    {1000, 0, caldb_ReadComponentListByIDCompare},
    {2000, 1, caldb_ReadComponentListByIDCompare},
    {7000, 10, caldb_ReadComponentListByIDCompare},
    {7502, 11, caldb_ReadComponentListByIDCompare},
    {1001, 0, caldb_ReadCompListByLastModifiedCompare},
    {2001, 1, caldb_ReadCompListByLastModifiedCompare},
    {7001, 10, caldb_ReadCompListByLastModifiedCompare},
    {7503, 11, caldb_ReadCompListByLastModifiedCompare},
    {1002, 0, caldb_ReadComponentListByAlarmRangeCompare},
    {2002, 1, caldb_ReadComponentListByAlarmRangeCompare},
    {7002, 10, caldb_ReadComponentListByAlarmRangeCompare},
    {7504, 11, caldb_ReadComponentListByAlarmRangeCompare},
    {1003, 0, caldb_ReadEventListByRangeCompare},
    {7003, 10, caldb_ReadEventListByRangeCompare},
    {2003, 1, caldb_ReadToDoListByRangeCompare},
    {7505, 11, caldb_ReadToDoListByRangeCompare},
    {1004, 0, caldb_SearchComponentListCompare},
    {2004, 1, caldb_SearchComponentListCompare},
    {7004, 10, caldb_SearchComponentListCompare},
    {7506, 11, caldb_SearchComponentListCompare},
    {1005, 0, caldb_SearchComponentListByAttendeeErrorCompare},
    {2005, 1, caldb_SearchComponentListByAttendeeErrorCompare},
    {7005, 10, caldb_SearchComponentListByAttendeeErrorCompare},
    {7507, 11, caldb_SearchComponentListByAttendeeErrorCompare},
    {0, 0, nullptr},
};

const QueryRow gaCompDelete[] = {
    {3000, 0, caldb_ReadComponentListByIDCompare},
    {4000, 1, caldb_ReadComponentListByIDCompare},
    {3501, 10, caldb_ReadComponentListByIDCompare},
    {3601, 11, caldb_ReadComponentListByIDCompare},
    {3001, 0, caldb_DeleteEventsByRangeCompare},
    {3502, 10, caldb_DeleteEventsByRangeCompare},
    {4001, 1, caldb_DeleteToDosByCompletedRangeCompare},
    {3602, 11, caldb_DeleteToDosByCompletedRangeCompare},
    {0, 0, nullptr},
};

using zrledger::IsDelete;
using zrledger::IsSelect;

const QueryRow* Find(int id) {
  const QueryRow* table = IsSelect(id) ? gaCompQuery : IsDelete(id) ? gaCompDelete : nullptr;
  for (const QueryRow* row = table; row != nullptr && row->compare != nullptr; row++)
    if (row->id == id) return row;
  return nullptr;
}

// Bytes fetched per cursor step of a scan.
constexpr size_t kBulkBytes = 256 * 1024;
// The first step's bytes of a walk over one uid's records: a page or two, which
// hold them but for a long series.
constexpr size_t kUidBulkBytes = 8 * 1024;

bool IsIdQuery(int id) { return id == 1000 || id == 2000 || id == 7000 || id == 7502; }

// One walk over a calendar's records in a component file.
struct Walk {
  DB_SUBSYSTEM* r;
  CALDB_CALPROPS* cal;
  const char* name;  // for the log lines
  DB* db;
  int type;
  int query_id;
  CALDB_COMPQUERYDATA* q;
  caldb_comp_compare compare;
  array_t* list;
  std::unordered_set<std::string>* expanded;
  int series_type;  // series scan: the records taken; else -1
  bool busy_fields; // records decoded as CALDB_QUERY_BUSY_FIELDS asks
  bool parts = false;  // a part of the walk, from q->resume and up to q->limit
  // Records decoded as CALDB_QUERY_PRINT asks.
  bool print() const {
    return (q->options & CALDB_QUERY_PRINT) != 0 && (q->options & CALDB_QUERY_EXPAND) == 0 &&
           !busy_fields && series_type < 0;
  }
};

bool BusyFields(const CALDB_COMPQUERYDATA* q, caldb_comp_compare compare) {
  return (q->options & CALDB_QUERY_BUSY_FIELDS) != 0 &&
         compare == caldb_ReadEventListByRangeCompare &&
         (q->search == nullptr || *q->search == '\0');
}

void FreeFrom(array_t* list, unsigned from) {
  while (array_count(list) > from) {
    auto* c = static_cast<CALDB_COMPONENT*>(array_last_element(list));
    array_removeat(list, array_count(list) - 1);
    caldb_FreeComponent(&c);
  }
}

// Reads one instance of the series by its date text; appended when read. false
// when the read filters removed it (the series is withdrawn).
bool AppendInstance(const Walk& w, const char* uid, const char* date, const char* tzid,
                    int instance_type) {
  time_t t = 0;
  if (date == nullptr || calparser_datez_to_timet(date, &t, nullptr, tzid) != 0) return true;
  CALDB_COMPONENT* c = nullptr;
  uint32_t flags = (w.q->options & ~(CALDB_QUERY_NO_MASTER | CALDB_QUERY_EXPAND)) |
                   CALDB_READ_REPORT_FILTERED;
  int rc = caldb_pvt_ReadComponent(w.r, w.cal, instance_type, uid, static_cast<int32_t>(t), flags,
                                   nullptr, &c);
  if (rc == CALDB_ERR_FILTERED_READ) return false;
  if (rc == 0 && c != nullptr) array_append(w.list, c);
  return true;
}

// Replaces a matching instance (or series record) by its series: master, then the
// instances of its recurrence date list, then those only in its attendee date list.
// An instance whose master cannot be read stays, flagged as an orphan; so does every
// other instance of that series the walk meets.
void ExpandSeries(const Walk& w, CALDB_COMPONENT* found) {
  std::string uid = found->uid != nullptr ? found->uid : "";
  if (w.expanded->count(uid) != 0) {
    caldb_FreeComponent(&found);
    return;
  }
  int instance_type = (w.type == CALDB_COMP_TODO || w.type == CALDB_COMP_RECURRING_TODO)
                          ? CALDB_COMP_TODO
                          : CALDB_COMP_EVENT;
  int master_type = instance_type == CALDB_COMP_TODO ? CALDB_COMP_RECURRING_TODO
                                                     : CALDB_COMP_RECURRING_EVENT;
  CALDB_COMPONENT* master = nullptr;
  uint32_t flags = (w.q->options & ~(CALDB_QUERY_NO_MASTER | CALDB_QUERY_EXPAND)) |
                   CALDB_READ_RECURRING;
  int rc = caldb_pvt_ReadComponent(w.r, w.cal, instance_type, found->uid, 0, flags, nullptr,
                                   &master);
  if (rc == 0 && w.series_type >= 0 && master->type != master_type) {
    caldb_FreeComponent(&master);
    rc = CALDB_ERR_NOTFOUND;
  }
  if (rc != 0 || master == nullptr) {
    if (found->rid != 0) {
      found->flags2 |= CALDB_FLAGS2_ORPHAN;
      array_append(w.list, found);
    } else {
      caldb_FreeComponent(&found);
    }
    return;
  }
  w.expanded->insert(uid);
  caldb_FreeComponent(&found);
  unsigned first = array_count(w.list);
  array_append(w.list, master);
  const char* tzid = master->starttzid;
  bool keep = true;
  for (unsigned i = 0; keep && i < array_count(master->internalrdates); i++)
    keep = AppendInstance(w, master->uid, strarray_elementat(master->internalrdates, i), tzid,
                          instance_type);
  for (unsigned i = 0; keep && i < array_count(master->attendeerdates); i++) {
    const char* date = strarray_elementat(master->attendeerdates, i);
    if (date != nullptr && strarray_indexof(master->internalrdates, date, 0) >= 0) continue;
    keep = AppendInstance(w, master->uid, date, tzid, instance_type);
  }
  if (!keep) FreeFrom(w.list, first);
}

// A busy read passes over, from the record's opening fields alone, a record that the
// filters or the rule refuse whatever the rest of it holds (deleted, transparent,
// cancelled, outside the state mask), so that no component is made and freed for it.
// Links and records whose opening cannot be read take the whole path.
bool RefusedByHead(const Walk& w, const void* bytes, uint32_t size) {
  if (!w.busy_fields || w.series_type >= 0) return false;
  CALDB_VEVENT head;
  memset(&head, 0, sizeof head);
  head.comp.type = CALDB_COMP_EVENT;
  if (zrledger::ser::ReadHeadFields(&head.comp, static_cast<const char*>(bytes), size) != 0 ||
      head.comp.flags.link)
    return false;
  if (CALDB_COMPSTATE_METHOD(head.comp.state) == CALDB_METHOD_CANCEL &&
      (w.q->options & CALDB_FILTER_CANCELLED) != 0)
    return true;
  // The rule without its window reads only these fields.
  CALDB_COMPQUERYDATA rules = *w.q;
  rules.start = 0;
  rules.end = 0;
  return w.compare(&head.comp, &rules) == 0;
}

// One record of the walk: decoded, its link followed, filtered, compared, and
// appended (or expanded into its series). 0, or 12 when memory fails.
int Visit(const Walk& w, const void* bytes, uint32_t size) {
  if (RefusedByHead(w, bytes, size)) return 0;
  CALDB_COMPONENT* c = nullptr;
  int drc = zrledger::DecodeComponent(w.cal, w.type, bytes, size, &c, w.busy_fields, w.print());
  // A link is followed from its whole record.
  if (drc == 0 && w.busy_fields && c->flags.link) {
    caldb_FreeComponent(&c);
    drc = zrledger::DecodeComponent(w.cal, w.type, bytes, size, &c);
  }
  if (drc == CALDB_ERR_NOMEM) {
    caldb_Log(3, "%s: cal_NewEvent returned %d %s\n", w.name, 12, strerror(12));
    return CALDB_ERR_NOMEM;
  }
  if (drc != 0) return 0;
  if (w.series_type >= 0 && c->type != w.series_type) {
    caldb_FreeComponent(&c);
    return 0;
  }
  if (c->flags.link) {
    CALDB_COMPONENT* linked = nullptr;
    int lrc = caldb_pvt_ReadLinkedComponent(w.r, w.cal, c, &linked, w.q->options, nullptr);
    caldb_FreeComponent(&c);
    if (lrc != 0) return 0;
    c = linked;
  }
  if (caldb_pvt_FilterComp(&c, w.q->options)) return 0;
  if (!w.compare(c, w.q)) {
    caldb_FreeComponent(&c);
    return 0;
  }
  if ((w.q->options & CALDB_QUERY_EXPAND) != 0 && (w.series_type >= 0 || c->rid != 0))
    ExpandSeries(w, c);
  else
    array_append(w.list, c);
  return 0;
}

// Walks the calendar's records (for the id queries, those of the uid) in key order.
// Records come in bulk, many per cursor step, so that concurrent scans and writers
// meet on the database handle once per batch rather than once per record.
// 0, 12 when memory fails, or the cursor's error.
int RunWalk(const Walk& w) {
  DBC* cursor = nullptr;
  int rc = w.db->cursor(w.db, nullptr, &cursor, 0);
  if (rc != 0) {
    caldb_Log(3, "%s: pDB->cursor() returned %d\n", w.name, caldb_pvt_DbCode(rc));
    return CALDB_ERR_NOMEM;
  }
  uint8_t start[CALDB_COMP_KEY_SIZE] = {0};
  caldb_pvt_CalPropsHash(w.cal);
  memcpy(start, w.cal->calidhash, CALDB_HASH_SIZE);
  bool by_uid = IsIdQuery(w.query_id) && w.series_type < 0;
  if (by_uid) caldb_pvt_MD5Hash(w.q->uid, start + CALDB_HASH_SIZE);
  size_t prefix = by_uid ? 2 * CALDB_HASH_SIZE : CALDB_HASH_SIZE;
  // A part starts at its uid; the walk stays in the calendar.
  if (w.parts && !by_uid) memcpy(start + CALDB_HASH_SIZE, w.q->resume, CALDB_HASH_SIZE);

  std::vector<uint32_t> buffer((by_uid ? kUidBulkBytes : kBulkBytes) / sizeof(uint32_t));
  uint8_t k[CALDB_COMP_KEY_SIZE];
  memcpy(k, start, sizeof k);
  DBT key = zrledger::UserKey(k, sizeof k);
  struct Scan {
    const Walk& w;
    const uint8_t* start;
    size_t prefix;
    bool failed;
    bool parts;
    bool any;  // a record of the part was visited: last holds its uid hash
    uint8_t last[CALDB_HASH_SIZE];
  } scan{w, start, prefix, false, w.parts && !by_uid, false, {0}};
  rc = zrledger::BulkWalk(
      w.db, &cursor, &key, &buffer,
      [](void* context, const uint8_t* kp, uint32_t klen, const void* dp, uint32_t dlen) {
        auto* s = static_cast<Scan*>(context);
        if (klen != CALDB_COMP_KEY_SIZE) {
          caldb_Log(3, "%s: get: %d\n", s->w.name, 12);
          caldb_Log(3, "%s: corrupted database key value\n", s->w.name);
          return klen >= s->prefix && memcmp(kp, s->start, s->prefix) == 0;
        }
        if (memcmp(kp, s->start, s->prefix) != 0) return false;
        if (s->parts) {
          const uint8_t* uid = kp + CALDB_HASH_SIZE;
          // The part is full: it ends where the next uid begins.
          if (s->any && memcmp(uid, s->last, CALDB_HASH_SIZE) != 0 &&
              array_count(s->w.list) >= s->w.q->limit) {
            memcpy(s->w.q->resume, uid, CALDB_HASH_SIZE);
            s->w.q->more = 1;
            return false;
          }
          memcpy(s->last, uid, CALDB_HASH_SIZE);
          s->any = true;
        }
        s->failed = Visit(s->w, dp, dlen) != 0;
        return !s->failed;
      },
      &scan, kBulkBytes);
  // A failed read leaves the cursor open: without one, the next batch's could not be
  // opened, which is logged as the walk's own cursor is.
  const bool reopen_failed = cursor == nullptr;
  if (cursor != nullptr) cursor->close(cursor);
  if (scan.failed) return CALDB_ERR_NOMEM;
  if (rc == 0) return 0;
  // What was read is not the calendar's whole answer. Chosen to break a deadlock, the
  // walk starts over (a debug line, not an error); any other error is the answer.
  rc = caldb_pvt_DbCode(rc);
  if (reopen_failed)
    caldb_Log(3, "%s: pDB->cursor() returned %d\n", w.name, rc);
  else
    caldb_Log(rc == CALDB_DB_DEADLOCK ? 7 : 3, "%s: get: %d\n", w.name, rc);
  return rc;
}

// The big-endian number of eight key bytes.
uint64_t GetU64(const uint8_t* at) {
  return (static_cast<uint64_t>(zrledger::GetU32(at)) << 32) | zrledger::GetU32(at + 4);
}

// The range query through the range index: each candidate event takes the path of
// the full walk where the index's bulk read holds it, and the events kept are put in
// the full walk's order (component key) at the end.
int IndexedWalk(const Walk& w) {
  caldb_pvt_CalPropsHash(w.cal);
  // An event kept with its key's bytes after the calendar hash, which every key of the
  // walk shares (uid hash, recurrence id), as numbers that order as those bytes do.
  struct Kept {
    uint64_t uid_high, uid_low;
    uint32_t rid;
    CALDB_COMPONENT* c;
    bool operator<(const Kept& o) const {
      if (uid_high != o.uid_high) return uid_high < o.uid_high;
      if (uid_low != o.uid_low) return uid_low < o.uid_low;
      return rid < o.rid;
    }
  };
  struct Scan {
    const Walk& w;
    std::vector<Kept> kept;
    bool failed;
  } scan{w, {}, false};
  int rc = zrledger::RangeIndexVisit(
      w.r, w.cal->calidhash, w.q->start, w.q->end,
      [](void* context, const uint8_t comp_key[36], const void* bytes, uint32_t length) {
        auto* s = static_cast<Scan*>(context);
        unsigned before = array_count(s->w.list);
        s->failed = Visit(s->w, bytes, length) != 0;
        // Without series expansion a visit adds at most the one event.
        if (array_count(s->w.list) > before) {
          const uint8_t* uid = comp_key + CALDB_HASH_SIZE;
          Kept k;
          k.uid_high = GetU64(uid);
          k.uid_low = GetU64(uid + 8);
          k.rid = zrledger::GetU32(uid + CALDB_HASH_SIZE);
          k.c = static_cast<CALDB_COMPONENT*>(array_last_element(s->w.list));
          array_removeat(s->w.list, before);
          s->kept.push_back(k);
        }
        return !s->failed;
      },
      &scan);
  if (scan.failed || rc != 0) {
    for (Kept& k : scan.kept) caldb_FreeComponent(&k.c);
    if (scan.failed) return CALDB_ERR_NOMEM;
    return rc == CALDB_DB_DEADLOCK ? rc : RunWalk(w);
  }
  std::sort(scan.kept.begin(), scan.kept.end());
  // Room for them at once: a list grows by a few slots per append.
  size_t n = array_count(w.list) + scan.kept.size();
  if (n > w.list->capacity) {
    auto** grown = static_cast<void**>(realloc(w.list->elements, n * sizeof(void*)));
    if (grown == nullptr) {
      for (Kept& k : scan.kept) caldb_FreeComponent(&k.c);
      return CALDB_ERR_NOMEM;
    }
    w.list->elements = grown;
    w.list->capacity = static_cast<unsigned int>(n);
  }
  for (const Kept& k : scan.kept) array_append(w.list, k.c);
  return 0;
}

// A change of the deletion scan: the record rewritten (marked deleted) or removed.
struct Change {
  uint8_t key[CALDB_COMP_KEY_SIZE];
  std::string value;  // empty: removed
  int Run(DB* db) const {
    DBT k = zrledger::UserKey(const_cast<uint8_t*>(key), sizeof key);
    if (value.empty()) return caldb_pvt_DbCode(db->del(db, nullptr, &k, 0));
    DBT v;
    memset(&v, 0, sizeof v);
    v.data = const_cast<char*>(value.data());
    v.size = static_cast<uint32_t>(value.size());
    return caldb_pvt_DbCode(db->put(db, nullptr, &k, &v, 0));
  }
};

// At the cursor in a transaction; else kept for after the walk.
int Apply(DBC* cursor, DB_TXN* t, DB*, const uint8_t* key, const char* bytes, uint32_t length,
          std::vector<Change>* later) {
  if (t == nullptr) {
    Change c;
    memcpy(c.key, key, sizeof c.key);
    if (bytes != nullptr) c.value.assign(bytes, length);
    later->push_back(std::move(c));
    return 0;
  }
  if (bytes == nullptr) return caldb_pvt_DbCode(cursor->del(cursor, 0));
  DBT k = zrledger::UserKey(const_cast<uint8_t*>(key), CALDB_COMP_KEY_SIZE);
  DBT v;
  memset(&v, 0, sizeof v);
  v.data = const_cast<char*>(bytes);
  v.size = length;
  return caldb_pvt_DbCode(cursor->put(cursor, &k, &v, DB_CURRENT));
}

// The series scan of the recurring file, for the event or todo queries.
int ScanRecurring(DB_SUBSYSTEM* r, int type, CALDB_CALPROPS* cal, array_t* list, int query_id,
                  CALDB_COMPQUERYDATA* q, caldb_comp_compare compare,
                  std::unordered_set<std::string>* expanded) {
  Walk w{r,        cal,  "caldb_pvt_ScanRecurringComponents",
         r->pRecurringDB, type, query_id, q, compare, list, expanded,
         type == CALDB_COMP_TODO ? CALDB_COMP_RECURRING_TODO : CALDB_COMP_RECURRING_EVENT,
         BusyFields(q, compare)};
  return RunWalk(w);
}

}  // namespace

bool zrledger::FindQuery(int id, int* type, caldb_comp_compare* compare) {
  const QueryRow* row = Find(id);
  if (row == nullptr) return false;
  *type = row->type;
  *compare = row->compare;
  return true;
}

extern "C" int caldb_pvt_ComponentTypeFromQuery(int query_id, int* type) {
  const QueryRow* row = Find(query_id);
  if (row == nullptr) return CALDB_ERR_QUERY_ID;
  if (type != nullptr) *type = row->type;
  return 0;
}

extern "C" int caldb_pvt_ScanComponents(DB_SUBSYSTEM* r, int type, CALDB_CALPROPS* cal,
                                        array_t** out, int query_id, CALDB_COMPQUERYDATA* q,
                                        caldb_comp_compare compare) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_ScanComponents");
  CompFile file;
  if (r == nullptr || !zrledger::FileOfType(r, type, &file)) return CALDB_ERR_RECORD_SHORT;
  std::unordered_set<std::string> expanded(101);
  array_t* list = array_new();
  if (list == nullptr) {
    caldb_Log(3, "caldb_pvt_ScanComponents: array_new returned %d %s\n", 12, strerror(12));
    return CALDB_ERR_NOMEM;
  }
  int rc;
  const bool series = (q->options & CALDB_QUERY_EXPAND) &&
                      (q->options & CALDB_QUERY_NO_RECURRING) == 0 &&
                      (type == CALDB_COMP_EVENT || type == CALDB_COMP_TODO);
  const bool indexed = r->pRangeIndexDB != nullptr && type == CALDB_COMP_EVENT &&
                       compare == caldb_ReadEventListByRangeCompare && q->start != 0 &&
                       q->end != 0 && (q->options & CALDB_QUERY_EXPAND) == 0;
  // Only the plain walk comes in parts; the others give their whole answer at once.
  const bool parts = q->limit > 0 && !series && !indexed;
  uint8_t from[CALDB_HASH_SIZE];
  memcpy(from, q->resume, sizeof from);
  // A walk chosen to break a deadlock starts over, as writers do.
  zrledger::DeadlockBackoff backoff;
  do {
    FreeFrom(list, 0);
    expanded.clear();
    memcpy(q->resume, from, sizeof from);
    q->more = 0;
    rc = 0;
    if (series) rc = ScanRecurring(r, type, cal, list, query_id, q, compare, &expanded);
    if (rc == 0) {
      Walk w{r,    cal,       "caldb_pvt_ScanComponents", file.db, type, query_id, q, compare,
             list, &expanded, -1, BusyFields(q, compare), parts};
      rc = indexed ? IndexedWalk(w) : RunWalk(w);
    }
  } while (rc == CALDB_DB_DEADLOCK && backoff.Again());
  if (rc != 0) {
    q->more = 0;
    if (rc == CALDB_DB_DEADLOCK)
      caldb_Log(3, "caldb_pvt_ScanComponents: get: %d\n", rc);
    caldb_FreeList(&list, CALDB_COMP_COMPONENT);
    return rc;
  }
  *out = list;
  return 0;
}

extern "C" int caldb_pvt_DeleteComponentScanner(DB_SUBSYSTEM* r, int type, CALDB_CALPROPS* cal,
                                                CALDB_COMPQUERYDATA* q,
                                                caldb_comp_compare compare, DB_TXN* txn) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_DeleteComponentScanner");
  CompFile file;
  if (r == nullptr || !zrledger::FileOfType(r, type, &file)) return CALDB_ERR_RECORD_SHORT;
  caldb_pvt_CalPropsHash(cal);
  int rc;
  uint8_t from[CALDB_HASH_SIZE];
  memcpy(from, q->resume, sizeof from);
  zrledger::DeadlockBackoff backoff;
  for (bool again = false;; again = true) {
    // A scan chosen to break a deadlock waits before its next attempt, the monitor
    // released; a bounded number of them.
    if (again && !backoff.Again()) return rc;
    MonitorHold hold(file.mon, txn == nullptr);
    DB_TXN* own = nullptr;
    DB_TXN* t = txn;
    if (txn == nullptr) {
      rc = caldb_pvt_TxnBegin(r, nullptr, &own);
      if (rc != 0) return rc;
      t = own;
    }
    DBC* cursor = nullptr;
    rc = caldb_pvt_DbCode(file.db->cursor(file.db, t, &cursor, 0));
    q->deleted = 0;
    q->more = 0;
    // Without a transaction (transactions switched off) a cursor cannot write: the
    // changes are made by key once the walk is over.
    std::vector<Change> later;
    const uint32_t rmw = t != nullptr ? DB_RMW : 0;
    uint8_t k[CALDB_COMP_KEY_SIZE] = {0};
    memcpy(k, cal->calidhash, CALDB_HASH_SIZE);
    if (q->limit > 0) memcpy(k + CALDB_HASH_SIZE, from, sizeof from);
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT data = zrledger::MallocData();
    uint32_t how = DB_SET_RANGE;
    // A part that marks ends at the first uid after the one that reached its limit:
    // the records it marked stay, and the next part starts past them.
    const bool marks = (q->options & CALDB_QUERY_MARK) != 0;
    bool closing = false;
    while (rc == 0) {
      rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &data, how | rmw));
      how = DB_NEXT;
      if (rc != 0) {
        // A get can fail (a deadlock) after it copied the record out.
        free(data.data);
        break;
      }
      if (memcmp(k, cal->calidhash, CALDB_HASH_SIZE) != 0) {
        free(data.data);
        rc = CALDB_DB_NOTFOUND;
        break;
      }
      if (closing && memcmp(k + CALDB_HASH_SIZE, q->resume, sizeof q->resume) != 0) {
        free(data.data);
        memcpy(q->resume, k + CALDB_HASH_SIZE, sizeof q->resume);
        q->more = 1;
        break;
      }
      CALDB_COMPONENT* c = nullptr;
      int32_t stored_type = -1;
      if (data.size >= CALDB_COMPONENT_TYPE_END)
        caldb_pvt_ComponentTypeFromBuffer(static_cast<const char*>(data.data), &stored_type);
      int drc = stored_type == type ? zrledger::DecodeComponent(cal, type, data.data, data.size, &c)
                                    : CALDB_ERR_RECORD_SHORT;
      free(data.data);
      data.data = nullptr;
      if (drc != 0) continue;
      CALDB_COMPONENT* target = c;
      if (c->flags.link) {
        CALDB_COMPONENT* linked = nullptr;
        int lrc = caldb_pvt_ReadLinkedComponent(r, cal, c, &linked, q->options, t);
        if (lrc > 0) {
          caldb_FreeComponent(&c);
          continue;
        }
        caldb_FreeComponent(&linked);
      }
      if (caldb_pvt_FilterCompPrivate(&target, q->options)) continue;
      if (!compare(target, q)) {
        caldb_FreeComponent(&target);
        continue;
      }
      CALDB_COMP_HASH hash;
      caldb_pvt_CompHashCore(cal, target->uid, target->rid, &hash);
      rc = caldb_pvt_DeleteFromAlarmQueue(r, target, type == CALDB_COMP_TODO ||
                                                         type == CALDB_COMP_RECURRING_TODO,
                                          nullptr, t, &hash);
      if (rc == 0 && (q->options & CALDB_QUERY_MARK)) {
        target->flags.tombstone = 1;
        char* block = nullptr;
        uint32_t length = 0;
        rc = zrledger::EncodeComponent(target, &block, &length);
        if (rc == 0) rc = Apply(cursor, t, file.db, k, block, length, &later);
        if (rc == 0 && type == CALDB_COMP_EVENT)
          rc = zrledger::RangeIndexChange(r, t, k, target, target, block, length);
        free(block);
      } else if (rc == 0) {
        if (!(CALDB_COMPSTATE_METHOD(target->state) == CALDB_METHOD_CANCEL &&
              CALDB_COMPSTATE_STATE(target->state) == CALDB_STATE_PENDING)) {
          target->lastmod = 0;
          rc = caldb_pvt_WriteDeleteLogEntry(r, t, target);
          if (rc == 0) cal->storeflags |= 0x01;
        }
        if (rc == 0) rc = Apply(cursor, t, file.db, k, nullptr, 0, &later);
        if (rc == 0 && type == CALDB_COMP_EVENT)
          rc = zrledger::RangeIndexChange(r, t, k, target, nullptr, nullptr, 0);
      }
      caldb_FreeComponent(&target);
      if (rc == 0) q->deleted++;
      if (rc == 0 && !closing && q->limit > 0 &&
          static_cast<uint32_t>(q->deleted) >= q->limit) {
        // The next part starts at this uid; what was removed of it is gone by then.
        memcpy(q->resume, k + CALDB_HASH_SIZE, sizeof q->resume);
        if (marks) {
          closing = true;
          continue;
        }
        q->more = 1;
        break;
      }
    }
    if (rc == CALDB_DB_NOTFOUND) rc = 0;
    if (rc != 0 && rc != CALDB_DB_DEADLOCK)
      caldb_Log(3, "caldb_pvt_DeleteComponentScanner: err = %d\n", rc);
    if (cursor != nullptr) cursor->close(cursor);
    for (const Change& c : later) {
      if (rc != 0) break;
      rc = c.Run(file.db);
    }
    if (txn != nullptr) return rc;
    rc = caldb_pvt_TxnCommitOrAbort(r, &own, rc);
    if (rc != CALDB_DB_DEADLOCK) return rc;
  }
}

extern "C" int caldb_pvt_QueryComponents(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int query_id,
                                         CALDB_COMPQUERYDATA* q, array_t** out) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_local_QueryComponents");
  char* qualified = nullptr;
  int rc = caldb_pvt_RemoteOp(r, cal, &qualified);
  if (rc == 1) {
    if (out != nullptr) *out = nullptr;
    rc = r->pDwp != nullptr ? cdwp_querycomponents(r, cal, qualified, query_id, q, out)
                            : caldb_pvt_RemoteUnreachable("cdwp_querycomponents", qualified);
    caldb_Log(3, "caldb_pvt_QueryComponents: cdwp_querycomponents() reading remote, psQualified = %s, iError = %d.\n",
              OrNull(qualified), rc);
  } else if (rc == 0) {
    rc = caldb_local_QueryComponents(r, cal, query_id, q, out);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      caldb_Log(3, "caldb_pvt_QueryComponents: caldb_local_QueryComponents() reading locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
                cal != nullptr ? OrNull(cal->calid) : "NULL", rc);
    }
  }
  free(qualified);
  return rc;
}
