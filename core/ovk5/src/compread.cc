// Format-5 component reads: the keyed read of a stored value and the read of one
// event or todo by calendar, uid and recurrence id.

#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "compquery.h"
#include "compstore.h"
#include "dbfilter.h"
#include "dbkeys.h"
#include "dwpops.h"
#include "ovk5.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "serialize.h"

namespace {

bool IsTodoType(int type) { return type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_TODO; }

// Tells a type that can be stored from any other number, both when no component could be made and
// after a record has been decoded.
bool IsCompType(int type) {
  return type == CALDB_COMP_EVENT || type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_EVENT ||
         type == CALDB_COMP_RECURRING_TODO;
}

// The record of a stored value: made with the type the value names (the asked type
// when the value is too short to name one), then read.
int Decode(CALDB_CALPROPS* cal, int type, const void* bytes, uint32_t length,
           CALDB_COMPONENT** out) {
  *out = nullptr;
  // The type in the bytes overrides the caller's, so a recurring record found under a plain event
  // request is built as what it is.
  if (bytes != nullptr && length >= CALDB_COMPONENT_TYPE_END)
    ovk5_pvt_ComponentTypeFromBuffer(static_cast<const char*>(bytes), &type);
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  // No component for a known type means memory ran out; for an unknown type it means the record
  // named something that cannot be built, so the two get different codes.
  if (c == nullptr) return IsCompType(type) ? CALDB_ERR_NOMEM : CALDB_ERR_RECORD_SHORT;
  int rc = ovk5_pvt_DeserializeComponent(cal, c, static_cast<const char*>(bytes), length, nullptr);
  if (rc != 0) {
    caldb_FreeComponent(&c);
    return rc;
  }
  *out = c;
  return 0;
}

// The component type of the ids the type lookup serves: the reading queries of events
// and todos, then the deleting ones (the recurring queries 7000-7998 are not among
// them).
struct QueryTypes {
  // Both bounds are inclusive: 1005 still falls in the first row, while 1006 matches no row.
  int first;
  int last;
  int type;
};
const QueryTypes kQueryTypes[] = {
    {1000, 1005, CALDB_COMP_EVENT}, {2000, 2005, CALDB_COMP_TODO},
    {3000, 3001, CALDB_COMP_EVENT}, {4000, 4001, CALDB_COMP_TODO},
};

// The links followed by the reads of this thread, one inside another.
constexpr int kMaxLinkDepth = 8;
// Counted per thread because the recursion passes through several functions that carry no depth
// argument.
thread_local int link_depth = 0;

}  // namespace

extern "C" int ovk5_pvt_ComponentTypeFromQuery(int query_id, int* type) {
  for (const QueryTypes& row : kQueryTypes) {
    if (query_id >= row.first && query_id <= row.last) {
      // A null type turns the call into a plain test of whether the id is served.
      if (type != nullptr) *type = row.type;
      return 0;
    }
  }
  return CALDB_ERR_QUERY_ID;
}

extern "C" int ovk5_local_ReadComponent(DB_SUBSYSTEM* r, int todo, DBT* key, DBT* value,
                                        DB_TXN* txn, uint32_t flags) {
  if (r == nullptr) r = gpCalDB;
  if (r == nullptr || key == nullptr || value == nullptr) return CALDB_DB_NOTFOUND;
  // The lookup uses the full key length whatever size the caller left in the DBT.
  key->size = CALDB_COMP_KEY_SIZE;
  // Berkeley DB allocates the value with malloc, so the caller has to free value->data.
  value->flags = DB_DBT_MALLOC;
  if (flags & CALDB_READ_RECURRING) {
    DB* db = r->pRecurringDB;
    if (ovk5_pvt_DbCode(db->get(db, txn, key, value, 0)) == 0) return 0;
  }
  DB* db = todo ? r->pToDosDB : r->pEventsDB;
  return ovk5_pvt_DbCode(db->get(db, txn, key, value, 0));
}

extern "C" int ovk5_pvt_ReadComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type,
                                      const char* uid, int32_t rid, uint32_t flags, DB_TXN* txn,
                                      CALDB_COMPONENT** out) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_ReadComponent");
  if (out != nullptr) *out = nullptr;
  if (uid == nullptr || out == nullptr) return 1;
  CALDB_COMP_HASH hash;
  // Calendar, uid and rid together make the key, and rid 0 addresses the master of a series.
  ovk5_pvt_CompHashCore(cal, uid, rid, &hash);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, k);
  DBT key = zrledger::UserKey(k, sizeof k);
  return ovk5_pvt_ReadComponentCore(r, cal, type, &key, nullptr, flags, txn, out);
}

extern "C" int ovk5_pvt_ReadComponentCore(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type,
                                          DBT* key, DBT* data, uint32_t flags, DB_TXN* txn,
                                          CALDB_COMPONENT** out) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_ReadComponentCore");
  if (out == nullptr) return 1;
  *out = nullptr;
  if (r == nullptr || key == nullptr) return CALDB_ERR_NOTFOUND;
  // Stands in when the caller passes no DBT. Either way the data pointer is cleared first, so the
  // free calls below work even if nothing was fetched.
  DBT own = zrledger::MallocData();
  if (data == nullptr) data = &own;
  data->flags = DB_DBT_MALLOC;
  data->data = nullptr;
  char* qualified = nullptr;
  int rc = ovk5_pvt_RemoteOp(r, cal, &qualified);
  // 1 means the calendar is remote and 0 that it is local; another code skips both branches and is
  // handled as a failure below.
  if (rc == 1) {
    rc = r->pDwp != nullptr
             ? cdwp_store_readcomponent(r, qualified, IsTodoType(type), key, flags, data)
             : ovk5_pvt_RemoteUnreachable("cdwp_readcomponent", qualified);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND)
      caldb_Log(3, "ovk5_pvt_ReadComponentCore: cdwp_readcomponent() writing remote, iError = %d.\n", rc);
  } else if (rc == 0) {
    // Recurring types add the flag that makes the local read look in the recurring file first.
    if (type == CALDB_COMP_RECURRING_EVENT || type == CALDB_COMP_RECURRING_TODO)
      flags |= CALDB_READ_RECURRING;
    rc = ovk5_local_ReadComponent(r, IsTodoType(type), key, data, txn, flags);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      caldb_Log(3, "ovk5_pvt_ReadComponentCore: ovk5_local_ReadComponent() writing locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
                cal != nullptr && cal->calid != nullptr ? cal->calid : "NULL", rc);
    }
  }
  free(qualified);
  if (rc != 0) {
    free(data->data);
    data->data = nullptr;
    // Two remote failures keep their own code so that the caller can tell an unreachable store
    // from a missing record; other failures are reported as not found.
    return rc == CALDB_ERR_NO_SERVER || rc == CALDB_ERR_UNRESOLVABLE ? rc : CALDB_ERR_NOTFOUND;
  }
  rc = ovk5_pvt_ReadComponentCoreDeSer(r, cal, type, key, data, flags, out);
  // The component outlives this buffer, so decoding must leave no pointers into it.
  free(data->data);
  data->data = nullptr;
  return rc;
}

extern "C" int ovk5_pvt_ReadComponentCoreDeSer(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type,
                                               DBT*, DBT* data, uint32_t flags,
                                               CALDB_COMPONENT** out) {
  *out = nullptr;
  CALDB_COMPONENT* c = nullptr;
  int rc = Decode(cal, type, data->data, data->size, &c);
  if (rc == CALDB_ERR_NOMEM) {
    caldb_Log(3, "ovk5_pvt_ReadComponentCore: %d %s", 12, strerror(12));
    return rc;
  }
  if (rc != 0) return rc;
  // The first test that applies decides. Cancelled and master records are dropped only when the
  // flags ask for it, whereas a tombstone is dropped unless CALDB_READ_DELETED is set. A link is
  // followed last, so a deleted link is not resolved.
  if (CALDB_COMPSTATE_METHOD(c->state) == CALDB_METHOD_CANCEL && (flags & CALDB_READ_NO_CANCELLED))
    rc = CALDB_ERR_NOTFOUND;
  else if (c->flags.master && (flags & CALDB_READ_NO_MASTER))
    rc = CALDB_ERR_NOTFOUND;
  else if (!IsCompType(c->type))
    rc = CALDB_ERR_RECORD_SHORT;
  else if (c->flags.tombstone && (flags & CALDB_READ_DELETED) == 0)
    rc = CALDB_ERR_NOTFOUND;
  else if (c->flags.link) {
    CALDB_COMPONENT* linked = nullptr;
    rc = ovk5_pvt_ReadLinkedComponent(r, cal, c, &linked, flags, nullptr) == 0 ? 0
                                                                              : CALDB_ERR_NOTFOUND;
    // The link record has served its purpose once the target is read; from here c is the target,
    // or null if the link led nowhere.
    caldb_FreeComponent(&c);
    c = linked;
  }
  if (rc != 0) {
    caldb_FreeComponent(&c);
    return rc;
  }
  // Private and confidential components as the options allow them to be seen.
  if (ovk5_pvt_FilterComp(&c, flags)) return CALDB_ERR_NOTFOUND;
  *out = c;
  return 0;
}

extern "C" int ovk5_pvt_ReadLinkedComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                            CALDB_COMPONENT* link, CALDB_COMPONENT** out,
                                            uint32_t flags, DB_TXN* txn) {
  *out = nullptr;
  // Links between calendars may form a cycle: a chain is followed this far only.
  if (link_depth >= kMaxLinkDepth) return 2;
  CALDB_CALPROPS* target = nullptr;
  // Returns 1 when the link names no calendar or its properties cannot be read, 2 when the target
  // component cannot be read, and 3 when the link points back into its own calendar. The caller
  // turns them all into not found.
  if (link->url == nullptr || ovk5_pvt_ReadCalProps(r, link->url, &target) != 0) return 1;
  int rc = 0;
  if (cal != nullptr && cal->calid != nullptr && target->calid != nullptr &&
      strcmp(cal->calid, target->calid) == 0) {
    rc = 3;
  } else {
    // The read below may meet another link and come back here, so the counter must be raised
    // before it and lowered on success and failure alike.
    link_depth++;
    rc = ovk5_pvt_ReadComponent(r, target, link->type, link->uid, link->rid, flags, txn, out);
    link_depth--;
    if (rc != 0 || *out == nullptr) {
      rc = 2;
    } else {
      (*out)->flags.link = 1;
      // The target's calendar id replaces the old string, which shows the reader where a linked
      // component came from. It is duplicated because target is freed below.
      free((*out)->store_str5);
      (*out)->store_str5 = target->calid != nullptr ? strdup(target->calid) : nullptr;
    }
  }
  caldb_FreeCalProps(&target);
  return rc;
}
