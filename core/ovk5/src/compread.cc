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
#include "ovk5db.h"
#include "serialize.h"

namespace {

bool IsTodoType(int type) { return type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_TODO; }

bool IsCompType(int type) {
  return type == CALDB_COMP_EVENT || type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_EVENT ||
         type == CALDB_COMP_RECURRING_TODO;
}

// The record of a stored value: made with the type the value names (the asked type
// when the value is too short to name one), then read.
int Decode(CALDB_CALPROPS* cal, int type, const void* bytes, uint32_t length,
           CALDB_COMPONENT** out) {
  *out = nullptr;
  if (bytes != nullptr && length >= CALDB_COMPONENT_TYPE_END)
    ovk5_pvt_ComponentTypeFromBuffer(static_cast<const char*>(bytes), &type);
  CALDB_COMPONENT* c = caldb_NewComponent(type);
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
  int first;
  int last;
  int type;
};
const QueryTypes kQueryTypes[] = {
    {1000, 1005, CALDB_COMP_EVENT}, {2000, 2005, CALDB_COMP_TODO},
    {3000, 3001, CALDB_COMP_EVENT}, {4000, 4001, CALDB_COMP_TODO},
};

}  // namespace

extern "C" int ovk5_pvt_ComponentTypeFromQuery(int query_id, int* type) {
  for (const QueryTypes& row : kQueryTypes) {
    if (query_id >= row.first && query_id <= row.last) {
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
  key->size = CALDB_COMP_KEY_SIZE;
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
  if (r == nullptr) return CALDB_ERR_NOTFOUND;
  CALDB_COMP_HASH hash;
  ovk5_pvt_CompHashCore(cal, uid, rid, &hash);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, k);
  DBT key = zrledger::UserKey(k, sizeof k);
  DBT data = zrledger::MallocData();

  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_ReadComponentCore");
  char* qualified = nullptr;
  int rc = ovk5_pvt_RemoteOp(r, cal, &qualified);
  if (rc == 1) {
    rc = r->pDwp != nullptr
             ? cdwp_store_readcomponent(r, qualified, IsTodoType(type), &key, flags, &data)
             : ovk5_pvt_RemoteUnreachable("cdwp_readcomponent", qualified);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND)
      caldb_Log(3, "ovk5_pvt_ReadComponentCore: cdwp_readcomponent() writing remote, iError = %d.\n", rc);
  } else if (rc == 0) {
    if (type == CALDB_COMP_RECURRING_EVENT || type == CALDB_COMP_RECURRING_TODO)
      flags |= CALDB_READ_RECURRING;
    rc = ovk5_local_ReadComponent(r, IsTodoType(type), &key, &data, txn, flags);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      caldb_Log(3, "ovk5_pvt_ReadComponentCore: ovk5_local_ReadComponent() writing locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
                cal != nullptr && cal->calid != nullptr ? cal->calid : "NULL", rc);
    }
  }
  free(qualified);
  if (rc != 0) {
    free(data.data);
    return rc == CALDB_ERR_NO_SERVER || rc == CALDB_ERR_UNRESOLVABLE ? rc : CALDB_ERR_NOTFOUND;
  }

  CALDB_COMPONENT* c = nullptr;
  rc = Decode(cal, type, data.data, data.size, &c);
  free(data.data);
  if (rc == CALDB_ERR_NOMEM) {
    caldb_Log(3, "ovk5_pvt_ReadComponentCore: %d %s", 12, strerror(12));
    return rc;
  }
  if (rc != 0) return rc;
  if (CALDB_COMPSTATE_METHOD(c->state) == CALDB_METHOD_CANCEL && (flags & CALDB_READ_NO_CANCELLED))
    rc = CALDB_ERR_NOTFOUND;
  else if (c->flags.master && (flags & CALDB_READ_NO_MASTER))
    rc = CALDB_ERR_NOTFOUND;
  else if (!IsCompType(c->type))
    rc = CALDB_ERR_RECORD_SHORT;
  else if (c->flags.tombstone && (flags & CALDB_READ_DELETED) == 0)
    rc = CALDB_ERR_NOTFOUND;
  if (rc != 0) {
    caldb_FreeComponent(&c);
    return rc;
  }
  // Private and confidential components as the options allow them to be seen.
  if (ovk5_pvt_FilterComp(&c, flags)) return CALDB_ERR_NOTFOUND;
  *out = c;
  return 0;
}
