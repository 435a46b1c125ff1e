// Format-5 component scans and the query dispatch: the reading queries walk one
// calendar's records in a component file, the deleting ones go to the deletion scan.

#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_set>

#include "caldb.h"
#include "calparser_comp.h"
#include "calparser_time.h"
#include "dbfilter.h"
#include "dbkeys.h"
#include "dwpops.h"
#include "ovk5.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "strarray.h"

extern "C" {

// Answers queries over one calendar's components by walking its key range in a component file. A
// query id picks a record type and a matching rule from the tables; the scan starts at the
// smallest key with the calendar's hash, decodes each record it can, and keeps those the rule
// accepts. With the expand option, a matching instance is replaced by its whole series, added once
// per uid. The dispatch at the end sends a query to the remote store or the local one. The
// resulting list and its components belong to the caller.
const OVK5_COMPQUERY gaCompQuery[] = {
    {1000, CALDB_COMP_EVENT, caldb_ReadComponentListByIDCompare},
    {1001, CALDB_COMP_EVENT, caldb_ReadCompListByLastModifiedCompare},
    {1002, CALDB_COMP_EVENT, caldb_ReadComponentListByAlarmRangeCompare},
    {1003, CALDB_COMP_EVENT, caldb_ReadEventListByRangeCompare},
    {1004, CALDB_COMP_EVENT, caldb_SearchComponentListCompare},
    {1005, CALDB_COMP_EVENT, caldb_SearchComponentListByAttendeeErrorCompare},
    {7000, CALDB_COMP_RECURRING_EVENT, caldb_ReadComponentListByIDCompare},
    {7001, CALDB_COMP_RECURRING_EVENT, caldb_ReadCompListByLastModifiedCompare},
    {7002, CALDB_COMP_RECURRING_EVENT, caldb_ReadComponentListByAlarmRangeCompare},
    {7003, CALDB_COMP_RECURRING_EVENT, caldb_ReadEventListByRangeCompare},
    {7004, CALDB_COMP_RECURRING_EVENT, caldb_SearchComponentListCompare},
    {7005, CALDB_COMP_RECURRING_EVENT, caldb_SearchComponentListByAttendeeErrorCompare},
    {2000, CALDB_COMP_TODO, caldb_ReadComponentListByIDCompare},
    {2001, CALDB_COMP_TODO, caldb_ReadCompListByLastModifiedCompare},
    {2002, CALDB_COMP_TODO, caldb_ReadComponentListByAlarmRangeCompare},
    {2003, CALDB_COMP_TODO, caldb_ReadToDoListByRangeCompare},
    {2004, CALDB_COMP_TODO, caldb_SearchComponentListCompare},
    {2005, CALDB_COMP_TODO, caldb_SearchComponentListByAttendeeErrorCompare},
    {7502, CALDB_COMP_RECURRING_TODO, caldb_ReadComponentListByIDCompare},
    {7503, CALDB_COMP_RECURRING_TODO, caldb_ReadCompListByLastModifiedCompare},
    {7504, CALDB_COMP_RECURRING_TODO, caldb_ReadComponentListByAlarmRangeCompare},
    {7505, CALDB_COMP_RECURRING_TODO, caldb_ReadToDoListByRangeCompare},
    {7506, CALDB_COMP_RECURRING_TODO, caldb_SearchComponentListCompare},
    {7507, CALDB_COMP_RECURRING_TODO, caldb_SearchComponentListByAttendeeErrorCompare},
    {0, 0, nullptr},
};

// Rows are found by id, so their order is free, but the null row must stay last because it ends
// the search.
const OVK5_COMPQUERY gaCompDelete[] = {
    {3000, CALDB_COMP_EVENT, caldb_ReadComponentListByIDCompare},
    {3001, CALDB_COMP_EVENT, caldb_DeleteEventsByRangeCompare},
    {4001, CALDB_COMP_TODO, caldb_DeleteToDosByCompletedRangeCompare},
    {4000, CALDB_COMP_TODO, caldb_ReadComponentListByIDCompare},
    {0, 0, nullptr},
};

}  // extern "C"

namespace {

const OVK5_COMPQUERY* Find(const OVK5_COMPQUERY* table, int id) {
  for (const OVK5_COMPQUERY* row = table; row->compare != nullptr; row++)
    if (row->id == id) return row;
  return nullptr;
}

using zrledger::IsDelete;
using zrledger::IsSelect;

// These are the reading ids whose rule in gaCompQuery matches by uid. They let the scan narrow its
// key range, so an id moved in the table must be moved here too.
bool IsIdQuery(int id) { return id == 1000 || id == 2000 || id == 7000 || id == 7502; }
bool IsTodoType(int type) { return type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_TODO; }

// The whole recurring set of an instance's uid: the master (its exception dates that
// are also recurrence dates taken out with the last such recurrence date), then each
// instance of its recurrence dates that can be read.
void AppendSeries(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type, const CALDB_COMPONENT* found,
                  uint32_t options, array_t* list) {
  CALDB_COMPONENT* master = nullptr;
  // Recurrence id 0 is the master's, and the added flag makes the read try the recurring file
  // before the plain one.
  if (ovk5_pvt_ReadComponent(r, cal, type, found->uid, 0, options | CALDB_READ_RECURRING, nullptr,
                             &master) != 0 ||
      master == nullptr)
    return;
  CALDB_COMPONENT* copy = nullptr;
  // Taken before any date is removed, so that the loop over instances below still sees the full
  // set of recurrence dates.
  calparser_copyConstructorComponent(master, &copy);
  // Runs backwards so that a removal does not shift the entries still to be visited. With
  // exception dates A, B and recurrence dates B, C, B, the entry B is dropped together with the
  // last B; A has no partner and stays, leaving A and B, C.
  for (int i = static_cast<int>(array_count(master->exdates)) - 1; i >= 0; i--) {
    const char* ex = strarray_elementat(master->exdates, static_cast<unsigned>(i));
    int last = -1;
    for (unsigned j = 0; ex != nullptr && j < array_count(master->rdates); j++) {
      const char* rd = strarray_elementat(master->rdates, j);
      if (rd != nullptr && strcmp(rd, ex) == 0) last = static_cast<int>(j);
    }
    if (last < 0) continue;
    // The string is freed before its slot is removed, since the pointer is out of reach
    // afterwards.
    free(array_elementat(master->exdates, static_cast<unsigned>(i)));
    array_removeat(master->exdates, static_cast<unsigned>(i));
    free(array_elementat(master->rdates, static_cast<unsigned>(last)));
    array_removeat(master->rdates, static_cast<unsigned>(last));
  }
  // The list owns the master from here on, so it is not freed in this function.
  array_append(list, master);
  // Instances are read under the plain type even when the scan runs over a recurring one.
  const int instance_type = IsTodoType(type) ? CALDB_COMP_TODO : CALDB_COMP_EVENT;
  for (unsigned i = 0; copy != nullptr && i < array_count(copy->rdates); i++) {
    time_t t = 0;
    const char* date = strarray_elementat(copy->rdates, i);
    // A date that cannot be parsed is skipped. Otherwise its time in seconds is the instance's
    // recurrence id, which makes up its key with the uid.
    if (date == nullptr || calparser_datez_to_timet(date, &t, nullptr, nullptr) != 0) continue;
    CALDB_COMPONENT* instance = nullptr;
    // A recurrence date without a readable instance of its own is normal and adds nothing; the
    // master already covers it.
    if (ovk5_pvt_ReadComponent(r, cal, instance_type, copy->uid, static_cast<int32_t>(t), options,
                               nullptr, &instance) == 0 &&
        instance != nullptr)
      array_append(list, instance);
  }
  caldb_FreeComponent(&copy);
}

}  // namespace

bool zrledger::FindQuery(int id, int* type, caldb_comp_compare* compare) {
  // Reading ids are looked up in one table and deleting ids in the other. On false, type and
  // compare are left untouched.
  const OVK5_COMPQUERY* row = IsSelect(id)   ? Find(gaCompQuery, id)
                              : IsDelete(id) ? Find(gaCompDelete, id)
                                             : nullptr;
  if (row == nullptr) return false;
  *type = row->type;
  *compare = row->compare;
  return true;
}

extern "C" int ovk5_pvt_ScanComponents(DB_SUBSYSTEM* r, int type, CALDB_CALPROPS* cal,
                                       array_t** out, int query_id, CALDB_COMPQUERYDATA* q,
                                       caldb_comp_compare compare) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_ScanComponents");
  if (out == nullptr || q == nullptr || compare == nullptr || cal == nullptr) return 1;
  *out = nullptr;
  zrledger::CompFile file;
  if (r == nullptr || !zrledger::FileOfType(r, type, &file)) return CALDB_ERR_RECORD_SHORT;
  DB* db = file.db;
  DBC* cursor = nullptr;
  int rc = ovk5_pvt_DbCode(db->cursor(db, nullptr, &cursor, 0));
  if (rc != 0) {
    caldb_Log(3, "ovk5_pvt_ScanComponents: pDB->cursor() returned %d\n", rc);
    return CALDB_ERR_NOMEM;
  }
  // The calendar hash is the first part of the key, so it must be valid before it is copied.
  if ((cal->storeflags & CALDB_CALPROPS_HASH_VALID) == 0) ovk5_pvt_CalPropsHash(cal);
  // The zeros after the prefix make this the lowest key the prefix can have, so the first get
  // lands on the calendar's first record.
  uint8_t start[CALDB_COMP_KEY_SIZE] = {0};
  memcpy(start, cal->calidhash, CALDB_HASH_SIZE);
  size_t prefix = CALDB_HASH_SIZE;
  // A query by uid adds the uid's hash to the prefix, which limits the walk to the master and
  // instances of that uid instead of the whole calendar.
  if (IsIdQuery(query_id) && q->uid != nullptr) {
    ovk5_pvt_MD5Hash(q->uid, start + CALDB_HASH_SIZE);
    prefix = 2 * CALDB_HASH_SIZE;
  }
  array_t* list = array_new();
  if (list == nullptr) {
    cursor->close(cursor);
    caldb_Log(3, "ovk5_pvt_ScanComponents: array_new returned %d %s\n", 12, strerror(12));
    return CALDB_ERR_NOMEM;
  }
  // Adds the recurring flag for recurring scans, so that links met on the way are read from the
  // recurring file first.
  const uint32_t read_flags =
      q->options | (type == CALDB_COMP_RECURRING_EVENT || type == CALDB_COMP_RECURRING_TODO
                        ? CALDB_READ_RECURRING
                        : 0);
  std::unordered_set<std::string> expanded(101);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  memcpy(k, start, sizeof k);
  // The cursor writes each key it finds into k, so k holds the current record's key after a get,
  // while start keeps the prefix to compare with.
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT value = zrledger::MallocData();
  // The first get finds the first key not below start; later ones step forward.
  uint32_t how = DB_SET_RANGE;
  for (;;) {
    const int raw = cursor->get(cursor, &key, &value, how);
    // A key too long for k is treated like a damaged record: it is logged and skipped, and the
    // walk ends if skipping fails.
    rc = raw == DB_BUFFER_SMALL ? CALDB_ERR_NOMEM : ovk5_pvt_DbCode(raw);
    how = DB_NEXT;
    if (rc == CALDB_ERR_NOMEM) {
      caldb_Log(3, "ovk5_pvt_ScanComponents: get: %d\n", rc);
      caldb_Log(3, "ovk5_pvt_ScanComponents: corrupted database key value\n");
      if (ovk5_pvt_SkipCorruptRecord(cursor, &key, &value, DB_NEXT) != 0) break;
      continue;
    }
    if (rc != 0) {
      // A get can fail after it copied the record out.
      free(value.data);
      // Not found is the normal end of the file and is not logged.
      if (rc != CALDB_DB_NOTFOUND) caldb_Log(3, "ovk5_pvt_ScanComponents: get: %d\n", rc);
      break;
    }
    // Keys are sorted, so the first one with another prefix means that no more records of this
    // calendar or uid follow.
    if (memcmp(k, start, prefix) != 0) {
      free(value.data);
      break;
    }
    CALDB_COMPONENT* c = nullptr;
    // A shallow copy: the bytes still belong to value and are freed here once they are decoded.
    DBT stored = value;
    rc = ovk5_pvt_ReadComponentCoreDeSer(r, cal, type, &key, &stored, read_flags, &c);
    free(value.data);
    value.data = nullptr;
    // Running out of memory ends the whole scan and discards the list, leaving *out null.
    if (rc == CALDB_ERR_NOMEM) {
      caldb_Log(3, "ovk5_pvt_ScanComponents: cal_NewEvent returned %d %s\n", 12, strerror(12));
      cursor->close(cursor);
      caldb_FreeList(&list, CALDB_COMP_COMPONENT);
      return CALDB_ERR_NOMEM;
    }
    // A record that is filtered out or cannot be decoded is passed over without failing the query.
    if (rc != 0) continue;
    if (!compare(c, q)) {
      caldb_FreeComponent(&c);
      continue;
    }
    // Two matching instances of one uid, say with recurrence ids 100 and 200, add the series once.
    // The match itself is freed because the series reads its instances afresh. A master, with
    // recurrence id 0, goes straight to the list.
    if ((q->options & CALDB_QUERY_EXPAND) != 0 && c->rid != 0) {
      if (c->uid != nullptr && expanded.insert(c->uid).second)
        AppendSeries(r, cal, type, c, q->options, list);
      caldb_FreeComponent(&c);
      continue;
    }
    array_append(list, c);
  }
  cursor->close(cursor);
  *out = list;
  // A calendar without matches gives an empty list, not an error.
  return 0;
}

extern "C" int ovk5_pvt_QueryComponents(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int query_id,
                                        CALDB_COMPQUERYDATA* q, array_t** out) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_local_QueryComponents");
  char* qualified = nullptr;
  int rc = ovk5_pvt_RemoteOp(r, cal, &qualified);
  if (rc == 1) {
    // Cleared before the remote call so that a failure to reach the server does not leave an old
    // pointer.
    if (out != nullptr) *out = nullptr;
    rc = r->pDwp != nullptr ? cdwp_querycomponents(r, cal, qualified, query_id, q, out)
                            : ovk5_pvt_RemoteUnreachable("cdwp_querycomponents", qualified);
    if (rc != 0)
      caldb_Log(3, "ovk5_pvt_QueryComponents: cdwp_querycomponents() reading remote, psQualified = %s, iError = %d.\n",
                qualified, rc);
  } else if (rc == 0) {
    // Any other code from ovk5_pvt_RemoteOp skips both branches and is returned as it is.
    rc = ovk5_local_QueryComponents(r, cal, query_id, q, out);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND)
      caldb_Log(3, "ovk5_pvt_QueryComponents: ovk5_local_QueryComponents() reading locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
                cal != nullptr && cal->calid != nullptr ? cal->calid : "NULL", rc);
  }
  free(qualified);
  return rc;
}
