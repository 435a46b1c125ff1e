// The delete log: reads and deletions by key, the select and delete scans behind the
// delete-log queries, and the record count.

#include "deletelog.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "caldb.h"
#include "compstore.h"
#include "dbfilter.h"
#include "dwpops.h"
#include "dbkeys.h"
#include "dbretry.h"
#include "serialize.h"

using zrledger::GetU32;
using zrledger::PutU32;

namespace {

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

struct DeleteLogQuery {
  uint32_t id;
  caldb_deletelog_compare compare;
};
// The ids that exist, each table ended by id 0.
const DeleteLogQuery gaCalDeleteLogQuery[] = {{8006, nullptr}, {8004, nullptr}, {8001, nullptr},
                                              {8005, nullptr}, {8002, nullptr}, {8003, nullptr},
                                              {0, nullptr}};
const DeleteLogQuery gaCalDeleteLogDelete[] = {{9006, nullptr}, {9004, nullptr}, {9001, nullptr},
                                               {9005, nullptr}, {9002, nullptr}, {9003, nullptr},
                                               {0, nullptr}};

const DeleteLogQuery* Find(const DeleteLogQuery* table, uint32_t id) {
  for (; table->id != 0; table++)
    if (table->id == id) return table;
  return nullptr;
}

// The fields of a stored key.
struct KeyFields {
  int32_t time;
  const uint8_t* calid;
  const uint8_t* uid;
  int32_t rid;
  uint32_t type;
};

KeyFields Fields(const uint8_t* k) {
  return {static_cast<int32_t>(GetU32(k)), k + 4, k + 20, static_cast<int32_t>(GetU32(k + 36)),
          GetU32(k + 40)};
}

// What a selection asks for, with its digests computed once.
struct Selection {
  const CALDB_DELETELOG_QUERYINFO* q;
  uint32_t id;  // the query id with the select/delete hundreds folded away: 1-6
  bool select;
  uint8_t calid[CALDB_HASH_SIZE];
  uint8_t uid[CALDB_HASH_SIZE];

  explicit Selection(const CALDB_DELETELOG_QUERYINFO* query)
      : q(query), id(query->iQueryID % 1000), select(query->iQueryID < 9000) {
    caldb_pvt_MD5Hash(query->pCalID, calid);
    caldb_pvt_MD5Hash(query->pUID, uid);
  }

  bool AllCalendars() const { return id == 3; }
  bool InRange(int32_t t) const { return q->dtStart <= t && t < q->dtEnd; }
  bool Recurring() const { return select && (q->iFlags & CALDB_DELETELOG_RECURRING) != 0; }
  bool Counterpart(uint32_t type) const {
    return (q->iType == CALDB_COMP_EVENT && type == CALDB_COMP_RECURRING_EVENT) ||
           (q->iType == CALDB_COMP_TODO && type == CALDB_COMP_RECURRING_TODO);
  }

  // The set-range key the walk starts from.
  void StartKey(uint8_t out[CALDB_DELETELOG_KEY_SIZE]) const {
    memset(out, 0, CALDB_DELETELOG_KEY_SIZE);
    if (!AllCalendars()) memcpy(out + 4, calid, CALDB_HASH_SIZE);
    if (id >= 4) PutU32(out + 40, q->iType);
    if (id == 6) {
      memcpy(out + 20, uid, CALDB_HASH_SIZE);
      PutU32(out + 36, static_cast<uint32_t>(q->dtRecurrenceID));
    }
  }

  bool SameCalendar(const KeyFields& f) const { return memcmp(f.calid, calid, CALDB_HASH_SIZE) == 0; }

  bool Takes(const KeyFields& f) const {
    if (!AllCalendars() && !SameCalendar(f)) return false;
    switch (id) {
      case 1:
      case 3:
        return InRange(f.time);
      case 2:
        return true;
      case 4: {
        bool has_start = q->dtStart != 0, has_end = q->dtEnd != 0;
        if (!has_start && !has_end) return false;
        if (f.type == q->iType) {
          if (!select) return InRange(f.time);
          if (has_start && has_end) return InRange(f.time);
          return has_start ? f.time >= q->dtStart : f.time < q->dtEnd;
        }
        if (Recurring() && Counterpart(f.type)) return has_start ? f.time >= q->dtStart : true;
        return false;
      }
      case 5:
        return f.type == q->iType || (Recurring() && Counterpart(f.type));
      case 6:
        return memcmp(f.uid, uid, CALDB_HASH_SIZE) == 0 && f.type == q->iType &&
               f.rid == q->dtRecurrenceID;
      default:
        return false;
    }
  }
};

bool ClassIs(const char* compclass, const char* name) {
  return compclass != nullptr && strcasecmp(compclass, name) == 0;
}

// A cancelled remnant does not bring a component back.
bool Resurrected(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const CALDB_DELETELOG_ENTRY* e,
                 DB_TXN* txn) {
  // The entry's own calendar is read, also when the scan covers every calendar.
  CALDB_CALPROPS probe;
  if (cal == nullptr || cal->calid == nullptr || e->calid == nullptr ||
      strcmp(cal->calid, e->calid) != 0) {
    memset(&probe, 0, sizeof probe);
    probe.calid = e->calid;
    cal = &probe;
  }
  uint32_t flags = (e->type == CALDB_COMP_RECURRING_EVENT || e->type == CALDB_COMP_RECURRING_TODO)
                       ? CALDB_READ_RECURRING
                       : 0;
  CALDB_COMPONENT* c = nullptr;
  if (caldb_pvt_ReadComponent(r, cal, e->type, e->uid, e->rid, flags, txn, &c) != 0 || c == nullptr)
    return false;
  bool remnant = CALDB_COMPSTATE_METHOD(c->state) == CALDB_METHOD_CANCEL &&
                 CALDB_COMPSTATE_STATE(c->state) == CALDB_STATE_PENDING;
  caldb_FreeComponent(&c);
  return !remnant;
}

int CopyInto(array_t** to, const array_t* from, const char* name) {
  if (from == nullptr) return 0;
  int rc = caldb_pvt_CopyLists(to, from);
  if (rc != 0)
    caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": " CALDB_PVT_NAME("CopyLists") " (%s) returned %d %s\n", name, rc,
              strerror(12));
  return rc;
}

// The component a select scan returns for an entry; 12 when it cannot be made.
int Rebuild(const CALDB_DELETELOG_ENTRY* e, bool recurring, CALDB_COMPONENT** out) {
  int type = e->type == CALDB_COMP_RECURRING_EVENT ? CALDB_COMP_EVENT
             : e->type == CALDB_COMP_RECURRING_TODO ? CALDB_COMP_TODO
                                                    : e->type;
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  if (c == nullptr) {
    caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": caldb_NewComponent returned %d %s\n", 12, strerror(12));
    return CALDB_ERR_NOMEM;
  }
  c->lastmod = e->deleted;
  c->rid = e->rid;
  c->start = e->start;
  bool ok = true;
  auto copy = [&ok](char** to, const char* from) {
    if (from != nullptr && (*to = strdup(from)) == nullptr) ok = false;
  };
  copy(&c->calid, e->calid);
  copy(&c->uid, e->uid);
  copy(&c->compclass, e->compclass);
  copy(&c->wire_str2, e->str1);
  if (type == CALDB_COMP_EVENT)
    reinterpret_cast<CALDB_VEVENT*>(c)->end = e->end;
  else if (type == CALDB_COMP_TODO)
    reinterpret_cast<CALDB_VTODO*>(c)->due = e->end;
  if (!ok) {
    caldb_FreeComponent(&c);
    caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": caldb_NewComponent returned %d %s\n", 12, strerror(12));
    return CALDB_ERR_NOMEM;
  }
  if (recurring && (e->type == CALDB_COMP_RECURRING_EVENT || e->type == CALDB_COMP_RECURRING_TODO)) {
    int rc = CopyInto(&c->rdates, e->rdates, "pRDateList");
    if (rc == 0) rc = CopyInto(&c->exdates, e->exdates, "pEXDateList");
    if (rc == 0) rc = CopyInto(&c->rrules, e->rrules, "pRRuleList");
    if (rc == 0) rc = CopyInto(&c->exrules, e->exrules, "pEXRuleList");
    if (rc != 0) {
      caldb_FreeComponent(&c);
      return CALDB_ERR_NOMEM;
    }
  }
  *out = c;
  return 0;
}

// Deletes the keys a walk without transaction collected; the first failure ends it.
int DeleteKeys(DB* db, const std::vector<std::string>& keys, const char* failure) {
  for (const std::string& gone : keys) {
    DBT key = zrledger::UserKey(const_cast<char*>(gone.data()), CALDB_DELETELOG_KEY_SIZE);
    int rc = caldb_pvt_DbCode(db->del(db, nullptr, &key, 0));
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      if (failure != nullptr) caldb_Log(3, failure, rc);
      return rc;
    }
  }
  return 0;
}

void FreeComponents(array_t** list) {
  if (*list != nullptr) caldb_FreeList(list, CALDB_COMP_COMPONENT);
  *list = nullptr;
}

}  // namespace

// ---- By key -----------------------------------------------------------------------------

extern "C" int caldb_pvt_ReadDeleteLogEntry(DB_SUBSYSTEM* r, CALDB_DELETELOG_QUERYINFO* q,
                                            CALDB_DELETELOG_ENTRY** out, DB_TXN*) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("ReadDeleteLogEntry"));
  if (out == nullptr || q == nullptr) return 1;
  *out = nullptr;
  if (q->pCalID == nullptr || q->pUID == nullptr) return CALDB_ERR_GSE_NO_ID;
  if (r == nullptr) return CALDB_ERR_NOTFOUND;
  uint8_t k[CALDB_DELETELOG_KEY_SIZE];
  PutU32(k, q->dtTime);
  caldb_pvt_MD5Hash(q->pCalID, k + 4);
  caldb_pvt_MD5Hash(q->pUID, k + 20);
  PutU32(k + 36, static_cast<uint32_t>(q->dtRecurrenceID));
  PutU32(k + 40, q->iType);
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT value = zrledger::MallocData();
  DB* db = r->pDeleteLogDB;
  if (db->get(db, nullptr, &key, &value, 0) != 0) return CALDB_ERR_NOTFOUND;
  CALDB_DELETELOG_ENTRY* e = caldb_NewDeleteLogEntry();
  if (e == nullptr) {
    free(value.data);
    caldb_Log(3, CALDB_PVT_NAME("ReadDeleteLogEntry") ": %d %s\n", 12, strerror(12));
    return CALDB_ERR_NOMEM;
  }
  caldb_pvt_DeserializeDeleteLogEntry(e, static_cast<const char*>(value.data), value.size, nullptr);
  free(value.data);
  *out = e;
  return 0;
}

extern "C" int caldb_pvt_DeleteDeleteLogEntry(DB_SUBSYSTEM* r, CALDB_DELETELOG_ENTRY* e,
                                              DB_TXN* txn) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("DeleteDeleteLogEntry"));
  if (e == nullptr) return 1;
  if (e->calid == nullptr || e->uid == nullptr) return CALDB_ERR_GSE_NO_ID;
  if (r == nullptr) return CALDB_DB_NOTFOUND;
  uint8_t k[CALDB_DELETELOG_KEY_SIZE];
  PutU32(k, static_cast<uint32_t>(e->deleted));
  caldb_pvt_MD5Hash(e->calid, k + 4);
  caldb_pvt_MD5Hash(e->uid, k + 20);
  PutU32(k + 36, static_cast<uint32_t>(e->rid));
  PutU32(k + 40, static_cast<uint32_t>(e->type));
  DB* db = r->pDeleteLogDB;
  return zrledger::InOwnTransaction(r, r->pDeleteLogMon, txn, [&](DB_TXN* t) {
    DBT key = zrledger::UserKey(k, sizeof k);
    return caldb_pvt_DbCode(db->del(db, t, &key, 0));
  });
}

// ---- Queries ------------------------------------------------------------------------------

extern "C" int caldb_pvt_QueryDeleteLogEntries(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                               CALDB_DELETELOG_QUERYINFO* q, array_t** out) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("QueryDeleteLogEntries"));
  char* qualified = nullptr;
  int rc = caldb_pvt_RemoteOp(r, cal, &qualified);
  if (rc == 1) {
    rc = r->pDwp != nullptr ? cdwp_querydeletelog(r, cal, qualified, q, out)
                            : caldb_pvt_RemoteUnreachable("cdwp_querydeletelog", qualified);
    caldb_Log(3, CALDB_PVT_NAME("QueryDeleteLogEntries") ": cdwp_querydeletelog() reading remote, psQualified = %s, iError = %d.\n",
              zrledger::OrNull(qualified), rc);
  } else if (rc == 0) {
    rc = caldb_local_QueryDeleteLogEntries(r, cal, q, out);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      caldb_Log(3, CALDB_PVT_NAME("QueryDeleteLogEntries") ": " CALDB_LOCAL_NAME("QueryDeleteLogEntries") "() reading locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
                cal != nullptr ? zrledger::OrNull(cal->calid) : "NULL", rc);
    }
  }
  free(qualified);
  return rc;
}

extern "C" int caldb_local_QueryDeleteLogEntries(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                                 CALDB_DELETELOG_QUERYINFO* q, array_t** out) {
  if (q == nullptr) return 1;
  if (q->iQueryID >= 8000 && q->iQueryID <= 8998) {
    const DeleteLogQuery* row = Find(gaCalDeleteLogQuery, q->iQueryID);
    if (row == nullptr) return CALDB_ERR_QUERY_ID;
    return caldb_pvt_ScanDeleteLog(r, cal, q, out, row->compare, q->pTxn);
  }
  if (q->iQueryID >= 9000 && q->iQueryID <= 9998) {
    const DeleteLogQuery* row = Find(gaCalDeleteLogDelete, q->iQueryID);
    if (row == nullptr) return CALDB_ERR_QUERY_ID;
    return caldb_pvt_DeleteDeleteLogScanner(r, cal, q, row->compare, q->pTxn);
  }
  return CALDB_ERR_QUERY_ID;
}

extern "C" int caldb_pvt_ScanDeleteLog(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                       CALDB_DELETELOG_QUERYINFO* q, array_t** out,
                                       caldb_deletelog_compare, DB_TXN* txn) {
  r = Rec(r);
  if (out == nullptr || q == nullptr) return 1;
  *out = nullptr;
  if (r == nullptr) return 1;
  const Selection sel(q);
  const uint32_t count_before = q->iCount;
  DB* db = r->pDeleteLogDB;
  array_t* list = nullptr;
  int rc = zrledger::InOwnTransaction(r, r->pDeleteLogMon, txn, [&](DB_TXN* t) {
    caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("ScanDeleteLog"));
    // A walk run again after a deadlock starts from nothing.
    FreeComponents(&list);
    q->iCount = count_before;
    DBC* cursor = nullptr;
    int err = caldb_pvt_DbCode(db->cursor(db, t, &cursor, 0));
    if (err != 0) {
      caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": pDB->cursor() returned %d\n", err);
      return CALDB_ERR_NOMEM;
    }
    list = array_new();
    if (list == nullptr) {
      cursor->close(cursor);
      caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": array_new returned %d %s\n", 12, strerror(12));
      return CALDB_ERR_NOMEM;
    }
    uint8_t k[CALDB_DELETELOG_KEY_SIZE];
    sel.StartKey(k);
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT value = zrledger::MallocData();
    uint32_t how = DB_SET_RANGE;
    int result = 0;
    // Without a transaction a cursor cannot delete: those keys go after the walk.
    std::vector<std::string> later;
    const uint32_t rmw = t != nullptr ? DB_RMW : 0;
    while ((err = caldb_pvt_DbCode(cursor->get(cursor, &key, &value, how | rmw))) == 0) {
      how = DB_NEXT;
      const KeyFields f = Fields(k);
      void* bytes = value.data;
      const uint32_t size = value.size;
      value.data = nullptr;
      if (!sel.AllCalendars() && !sel.SameCalendar(f)) {
        free(bytes);
        break;
      }
      if (!sel.Takes(f) || (sel.Recurring() && f.rid >= 1)) {
        free(bytes);
        continue;
      }
      if (q->iMaxCount != 0 && q->iCount + 1 > q->iMaxCount) {
        free(bytes);
        break;
      }
      CALDB_DELETELOG_ENTRY* e = caldb_NewDeleteLogEntry();
      if (e == nullptr) {
        free(bytes);
        caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": caldb_NewDeleteLogEntry returned %d %s\n", 12,
                  strerror(12));
        result = CALDB_ERR_NOMEM;
        break;
      }
      caldb_pvt_DeserializeDeleteLogEntry(e, static_cast<const char*>(bytes), size, nullptr);
      free(bytes);
      bool keep = !((q->iFlags & CALDB_DELETELOG_NO_PRIVATE) && ClassIs(e->compclass, "PRIVATE")) &&
                  !((q->iFlags & CALDB_DELETELOG_NO_CONFIDENTIAL) &&
                    ClassIs(e->compclass, "CONFIDENTIAL"));
      bool check = e->type == CALDB_COMP_EVENT || e->type == CALDB_COMP_TODO ||
                   (sel.Recurring() && (e->type == CALDB_COMP_RECURRING_EVENT ||
                                        e->type == CALDB_COMP_RECURRING_TODO));
      if (keep && check && Resurrected(r, cal, e, t)) {
        caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": Resurrected entry - delete from deletelog database %s %u %d",
                  e->uid != nullptr ? e->uid : "", static_cast<unsigned>(e->rid), e->type);
        caldb_FreeDeleteLogEntry(&e);
        if (t == nullptr) {
          later.emplace_back(reinterpret_cast<const char*>(k), sizeof k);
          continue;
        }
        err = caldb_pvt_DbCode(cursor->del(cursor, 0));
        if (err != 0) {
          caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": Problem deleting from deletelog.db -  iError = %d", err);
          result = err;
          break;
        }
        continue;
      }
      CALDB_COMPONENT* c = nullptr;
      if (keep && (result = Rebuild(e, sel.Recurring(), &c)) != 0) {
        caldb_FreeDeleteLogEntry(&e);
        break;
      }
      caldb_FreeDeleteLogEntry(&e);
      if (c != nullptr) {
        array_append(list, c);
        q->iCount++;
      }
    }
    free(value.data);
    if (result == 0 && err != 0 && err != CALDB_DB_NOTFOUND) {
      caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": get: %d\n", err);
      if (err != CALDB_DB_DEADLOCK) caldb_Log(3, CALDB_PVT_NAME("ScanDeleteLog") ": err = %d\n", err);
      result = err;
    }
    cursor->close(cursor);
    if (result == 0) result = DeleteKeys(db, later, CALDB_PVT_NAME("ScanDeleteLog") ": Problem deleting from deletelog.db -  iError = %d");
    return result;
  });
  *out = list;
  return rc;
}

extern "C" int caldb_pvt_RebuildDeleteLogComponent(const CALDB_DELETELOG_ENTRY* entry,
                                                   int recurring, CALDB_COMPONENT** out) {
  return Rebuild(entry, recurring != 0, out);
}

extern "C" int caldb_pvt_DeleteDeleteLogScanner(DB_SUBSYSTEM* r, CALDB_CALPROPS*,
                                                CALDB_DELETELOG_QUERYINFO* q,
                                                caldb_deletelog_compare, DB_TXN* txn) {
  r = Rec(r);
  if (q == nullptr) return 1;
  if (r == nullptr) return 1;
  const Selection sel(q);
  DB* db = r->pDeleteLogDB;
  return zrledger::InOwnTransaction(r, r->pDeleteLogMon, txn, [&](DB_TXN* t) {
    caldb_pvt_TraceLog(r, 1, CALDB_PVT_NAME("DeleteDeleteLogScanner"));
    DBC* cursor = nullptr;
    int err = caldb_pvt_DbCode(db->cursor(db, t, &cursor, 0));
    if (err != 0) {
      caldb_Log(3, CALDB_PVT_NAME("DeleteDeleteLogScanner") ": pDB->cursor() returned %d\n", err);
      return CALDB_ERR_NOMEM;
    }
    q->iCount = 0;
    uint8_t k[CALDB_DELETELOG_KEY_SIZE];
    sel.StartKey(k);
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT value = zrledger::MallocData();
    uint32_t how = DB_SET_RANGE;
    int result = 0;
    std::vector<std::string> later;
    const uint32_t rmw = t != nullptr ? DB_RMW : 0;
    while ((err = caldb_pvt_DbCode(cursor->get(cursor, &key, &value, how | rmw))) == 0) {
      how = DB_NEXT;
      free(value.data);
      value.data = nullptr;
      if (!sel.Takes(Fields(k))) continue;
      if (q->iMaxCount != 0 && q->iCount + 1 > q->iMaxCount) break;
      if (t == nullptr) {
        later.emplace_back(reinterpret_cast<const char*>(k), sizeof k);
        q->iCount++;
        continue;
      }
      if ((err = caldb_pvt_DbCode(cursor->del(cursor, 0))) != 0) {
        result = err;
        break;
      }
      q->iCount++;
    }
    // A get can fail (a lock wait ended) after it copied the record out.
    free(value.data);
    if (result == 0 && err != 0 && err != CALDB_DB_NOTFOUND) result = err;
    cursor->close(cursor);
    if (result == 0) result = DeleteKeys(db, later, nullptr);
    if (result != 0 && result != CALDB_DB_DEADLOCK)
      caldb_Log(3, CALDB_PVT_NAME("DeleteDeleteLogScanner") ": err = %d\n", result);
    return result;
  });
}

extern "C" int caldb_pvt_GetDeleteLogStats(DB_SUBSYSTEM*, DB* db, uint32_t* count) {
  if (count == nullptr) return 1;
  *count = 0;
  if (db == nullptr) return 1;
  DBC* cursor = nullptr;
  int rc = caldb_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, CALDB_PVT_NAME("GetDeleteLogStats") ": pDBFile->cursor() returned %d\n", rc);
    return CALDB_ERR_NOMEM;
  }
  DBT key, value;
  memset(&key, 0, sizeof key);
  memset(&value, 0, sizeof value);
  key.flags = DB_DBT_REALLOC;
  value.flags = DB_DBT_REALLOC;
  while ((rc = caldb_pvt_DbCode(cursor->get(cursor, &key, &value, DB_NEXT))) == 0) (*count)++;
  if (rc != CALDB_DB_NOTFOUND) caldb_Log(3, CALDB_PVT_NAME("GetDeleteLogStats") ": get: %d\n", rc);
  free(key.data);
  free(value.data);
  cursor->close(cursor);
  return 0;
}
