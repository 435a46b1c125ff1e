// Single component reads, writes and deletes through the policy; range listings and
// deletions of a calendar's events or todos, delete-log listings and the delete-log
// purge, timed over the store query.

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "caldb.h"
#include "compquery.h"
#include "deletelog.h"
#include "dbutchores.h"

namespace {

// Store query ids: list by range, delete by range; delete-log list by range and the
// purge by time range.
constexpr int kListEventsByRange = 1003;
constexpr int kListToDosByRange = 2003;
constexpr int kDeleteEventsByRange = 3001;
constexpr int kDeleteToDosByRange = 4001;
constexpr uint32_t kDeleteLogByRange = 8005;
constexpr uint32_t kDeleteLogPurge = 9003;
constexpr uint32_t kPurgeBatch = 100;
// Components a range deletion removes per transaction: its locks stay a small share of
// the environment's lock table whatever the calendar's size.
constexpr uint32_t kDeletePart = 500;
// Query flags of a range deletion; with the tombstone bit the components are marked
// deleted instead of removed.
constexpr uint32_t kDeleteFlags = 0x1;
constexpr uint32_t kKeepTombstones = 0x400;

double Seconds(clock_t from, clock_t to) { return static_cast<double>(to - from) / 1000000.0; }

// Releases a list of delete-log results: the store rebuilds a component of every type
// from its entry.
void FreeDeleteLogList(array_t** list, int type) {
  if (type == CALDB_COMP_EVENT) {
    caldb_FreeEventList(list);
  } else if (type == CALDB_COMP_TODO) {
    caldb_FreeToDoList(list);
  } else {
    caldb_FreeList(list, CALDB_COMP_COMPONENT);
  }
}

}  // namespace

extern "C" {

OVK_EXPORT int dbut_ReadEvent(dbut_handle* handle, CALDB_CALPROPS* calprops, CALDB_VEVENT** out,
                              const char* uid, int32_t rid, uint32_t modifier) {
  dbut_OpenDB(handle, handle != nullptr ? handle->iOpenFlags : 0);
  int rc = caldb_ReadEvent(nullptr, calprops, uid, rid, modifier, out);
  dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT int dbut_ReadToDo(dbut_handle* handle, CALDB_CALPROPS* calprops, CALDB_VTODO** out,
                             const char* uid, int32_t rid, uint32_t modifier) {
  dbut_OpenDB(handle, handle != nullptr ? handle->iOpenFlags : 0);
  int rc = caldb_ReadToDo(nullptr, calprops, uid, rid, modifier, out);
  dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT int dbut_StoreEvent(dbut_handle* handle, CALDB_CALPROPS* calprops,
                               CALDB_VEVENT* event, uint32_t flags) {
  dbut_OpenDB(handle, handle != nullptr ? handle->iOpenFlags : 0);
  int rc = caldb_WriteEvent(nullptr, calprops, event, flags);
  dbut_CloseDB(handle);
  return rc;
}

OVK_EXPORT int dbut_DeleteEvent(dbut_handle* handle, CALDB_CALPROPS* calprops,
                                CALDB_VEVENT** event, const char* uid, int32_t rid,
                                uint32_t modifier) {
  char* copy = uid != nullptr ? strdup(uid) : nullptr;
  CALDB_VEVENT* given = event != nullptr ? *event : nullptr;
  dbut_OpenDB(handle, handle != nullptr ? handle->iOpenFlags : 0);
  int rc = caldb_DeleteEvent(nullptr, calprops, copy, rid, modifier,
                             given != nullptr ? &given->comp : nullptr);
  dbut_CloseDB(handle);
  if (given != nullptr && uid != nullptr && given->comp.uid != nullptr &&
      strcmp(given->comp.uid, uid) == 0) {
    caldb_FreeEvent(event);
  }
  free(copy);
  return rc;
}

OVK_EXPORT int dbut_ReadComponentRange(CALDB_CALPROPS* calprops, int32_t start, int32_t end,
                                       uint32_t flags, int kind, void* argument,
                                       dbut_range_callback callback, void* extra) {
  if (kind != CALDB_COMP_EVENT && kind != CALDB_COMP_TODO) return -1;
  CALDB_COMPQUERYDATA query;
  memset(&query, 0, sizeof query);
  query.options = flags;
  query.start = start;
  query.end = end;
  array_t* list = nullptr;
  clock_t before = clock();
  int rc = caldb_QueryComponents(nullptr, calprops,
                                 kind == CALDB_COMP_EVENT ? kListEventsByRange : kListToDosByRange,
                                 &query, &list);
  double elapsed = Seconds(before, clock());
  if (rc == 0 && callback != nullptr) rc = callback(list, argument, elapsed, extra);
  if (kind == CALDB_COMP_EVENT) {
    caldb_FreeEventList(&list);
  } else {
    caldb_FreeToDoList(&list);
  }
  return rc;
}

OVK_EXPORT int dbut_DeleteComponentRange(CALDB_CALPROPS* calprops, int32_t start, int32_t end,
                                         int keep_tombstones, int kind, uint32_t* count,
                                         double* elapsed) {
  if (kind != CALDB_COMP_EVENT && kind != CALDB_COMP_TODO) return -1;
  CALDB_COMPQUERYDATA query;
  memset(&query, 0, sizeof query);
  query.options = keep_tombstones != 0 ? (kDeleteFlags | kKeepTombstones) : kDeleteFlags;
  query.start = start;
  query.end = end;
  query.limit = kDeletePart;
  const int id = kind == CALDB_COMP_EVENT ? kDeleteEventsByRange : kDeleteToDosByRange;
  // In parts, each in a transaction of its own, from where the last one stopped; a
  // part chosen to break deadlocks for all its attempts is made again at half its size.
  // A store that deletes in one go leaves more at 0. The count is what the committed
  // parts removed, also when a later one fails.
  uint32_t deleted = 0;
  clock_t before = clock();
  int rc = zrledger::DeleteInParts(
      &query,
      [&](CALDB_COMPQUERYDATA* q, const uint8_t* from) {
        memcpy(q->resume, from, sizeof q->resume);
        q->more = 0;
        q->deleted = 0;
        array_t* list = nullptr;
        int part = caldb_QueryComponents(nullptr, calprops, id, q, &list);
        caldb_FreeList(&list, CALDB_COMP_COMPONENT);
        return part;
      },
      [](int code) { return code == CALDB_DB_DEADLOCK; }, [](uint32_t) {},
      [&](int code) {
        if (code == 0) deleted += static_cast<uint32_t>(query.deleted);
        return true;
      });
  clock_t after = clock();
  if (count != nullptr) *count = deleted;
  if (elapsed != nullptr) *elapsed = Seconds(before, after);
  return rc;
}

OVK_EXPORT int dbut_ReadDeleteLogRange(CALDB_CALPROPS* calprops, int32_t start, int32_t end,
                                       uint32_t flags, int type, void* argument,
                                       dbut_range_callback callback, void* extra) {
  CALDB_DELETELOG_QUERYINFO query;
  memset(&query, 0, sizeof query);
  query.iQueryID = kDeleteLogByRange;
  query.dtStart = start;
  query.dtEnd = end;
  query.pCalID = calprops != nullptr ? calprops->calid : nullptr;
  query.iType = static_cast<uint32_t>(type);
  query.iFlags = flags;
  array_t* list = nullptr;
  clock_t before = clock();
  int rc = caldb_QueryDeleteLogEntries(nullptr, calprops, &query, &list);
  double elapsed = Seconds(before, clock());
  if (rc == 0 && callback != nullptr) rc = callback(list, argument, elapsed, extra);
  FreeDeleteLogList(&list, type);
  return rc;
}

OVK_EXPORT int dbut_purgeDeleteLog(int32_t start, int32_t end, uint32_t* count, double* elapsed) {
  CALDB_DELETELOG_QUERYINFO query;
  memset(&query, 0, sizeof query);
  query.iQueryID = kDeleteLogPurge;
  query.dtStart = start;
  query.dtEnd = end;
  query.iMaxCount = kPurgeBatch;
  array_t* list = nullptr;
  clock_t before = clock();
  int rc = caldb_QueryDeleteLogEntries(nullptr, nullptr, &query, &list);
  clock_t after = clock();
  caldb_FreeList(&list, CALDB_COMP_COMPONENT);
  if (count != nullptr) *count = query.iCount;
  if (elapsed != nullptr) *elapsed = Seconds(before, after);
  return rc;
}

}  // extern "C"
