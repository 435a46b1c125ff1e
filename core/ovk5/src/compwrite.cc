// Format-5 component writes and single deletes: the component stored with its alarm
// queue records and delete-log entry in one transaction, the calendar marked for
// write-back, and the change notification queued after the commit.

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "caldb.h"
#include "dbfilter.h"
#include "dbnotify.h"
#include "dbretry.h"
#include "dwpclient.h"
#include "dwpops.h"
#include "ovk5.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "calparser_comp.h"
#include "config.h"

namespace {

// Stores and deletes single components. The outer functions ask where the calendar lives, pass the
// work to the remote client or to the local function, and mark the calendar for write-back. The
// local functions derive the file from the type and the key from calendar, uid and recurrence id,
// then do their reads and changes in one transaction body. That body resets what it touched at its
// start, so it can be run again. Notices are built afterwards from what the body left in local
// variables. A delete that only marks the record goes back through the write path inside the same
// transaction.
constexpr uint8_t kWriteBack = CALDB_CALPROPS_WRITEBACK;

const char* OrNull(const char* s) { return s != nullptr ? s : "NULL"; }

bool IsTodoType(int type) { return type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_TODO; }

uint32_t Method(const CALDB_COMPONENT* c) { return CALDB_COMPSTATE_METHOD(c->state); }

// Builds and queues the message of kind for c; 0 or the build's code.
int Notify(DB_SUBSYSTEM* r, int kind, const char* calid, CALDB_COMPONENT* c) {
  // A kind that is switched off counts as success.
  if (!r->abEnsMsg[kind]) return 0;
  caldb_ens_message* m = nullptr;
  int rc = ovk5_local_BuildEnsMessage(&m, r->apsEnsContentType[kind], r->apsEnsUrl[kind], calid, c);
  if (rc != 0) {
    caldb_Log(3, "ovk5_local_WriteComponent: ovk5_local_BuildEnsMessage returned %d\n", rc);
    return rc;
  }
  // The message is freed here only when sending fails; after a successful send it must not be
  // touched.
  if (ovk5_local_SendEnsMessage(r, m) != 0) caldb_ens_DeleteMessage(m);
  return 0;
}

// The kind a committed write announces, or -1: created and revised need the stored
// component to have been read.
int WriteKind(const CALDB_COMPONENT* c, bool read, bool existed, bool raised, bool with_uid) {
  const bool todo = c->type == CALDB_COMP_TODO;
  // Nothing was stored before, so this is a creation. A component that arrives already cancelled
  // announces nothing.
  if (read && !existed) {
    if (Method(c) == CALDB_METHOD_CANCEL) return -1;
    return todo ? CALDB_ENS_CREATETODO : CALDB_ENS_CREATEEVENT;
  }
  // A change is announced as modified if the sequence number went up and the caller supplied the
  // uid.
  if (read && raised && with_uid) return todo ? CALDB_ENS_MODIFYTODO : CALDB_ENS_MODIFYEVENT;
  const bool advanced =
      config_get_switch(config_getdefaultcache(), "caldb.berkeleydb.ensmsg.advancedtopics", 0) != 0;
  // Refresh and reply have kinds of their own only when advanced topics are configured; otherwise
  // they go out as modified, so that subscribers to the basic kinds still hear of them.
  if (c->wire2 == CALDB_METHOD_REFRESH)
    return advanced ? (todo ? CALDB_ENS_REFRESHTODO : CALDB_ENS_REFRESHEVENT)
                    : (todo ? CALDB_ENS_MODIFYTODO : CALDB_ENS_MODIFYEVENT);
  if (c->wire2 == CALDB_METHOD_REPLY)
    return advanced ? (todo ? CALDB_ENS_REPLYTODO : CALDB_ENS_REPLYEVENT)
                    : (todo ? CALDB_ENS_MODIFYTODO : CALDB_ENS_MODIFYEVENT);
  return -1;
}

}  // namespace

extern "C" int ovk5_pvt_WriteComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c,
                                       uint32_t options, DB_TXN* txn) {
  if (r == nullptr) r = gpCalDB;
  if (c == nullptr || cal == nullptr) return 1;
  char* qualified = nullptr;
  // 1 is remote and 0 is local; another code is returned without anything being written.
  int rc = ovk5_pvt_RemoteOp(r, cal, &qualified);
  if (rc == 1) {
    rc = r->pDwp != nullptr
             ? cdwp_writecomponent(static_cast<cdwp_ctx*>(r->pDwp), cal, qualified, c, options)
             : ovk5_pvt_RemoteUnreachable("cdwp_writecomponent", qualified);
    if (rc != 0) {
      caldb_Log(rc == CALDB_DB_NOTFOUND || rc == CALDB_ERR_NOTFOUND ? 4 : 3,
                "ovk5_pvt_WriteComponent: cdwp_writecomponent() writing remote, psQualified = %s, iError = %d.\n",
                OrNull(qualified), rc);
    }
  } else if (rc == 0) {
    rc = ovk5_local_WriteComponent(r, cal, c, options, txn);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      caldb_Log(rc == CALDB_ERR_NOTFOUND ? 4 : 3,
                "ovk5_pvt_WriteComponent: ovk5_local_WriteComponent() writing locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
                OrNull(cal->calid), rc);
    }
  }
  free(qualified);
  // Set after failures too, so the flag says that a write was tried, not that it succeeded.
  cal->storeflags |= kWriteBack;
  return rc;
}

extern "C" int ovk5_local_WriteComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c,
                                         uint32_t options, DB_TXN* txn) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_local_WriteComponent");
  if (r == nullptr || c == nullptr || cal == nullptr) return 1;
  // Refused before a uid is made or a file is touched.
  if (ovk5_pvt_CheckFilterType(c, options) != 0) return CALDB_ERR_FILTERED_WRITE;
  // Remembered before a new uid is filled in, because a component without one cannot have a stored
  // predecessor whose alarms need care.
  const bool with_uid = c->uid != nullptr && c->uid[0] != '\0';
  if (!with_uid && zrledger::NewUid(c) != 0) return CALDB_ERR_NOMEM;
  // The component key is built from the calendar's hash, which therefore has to be ready first.
  if ((cal->storeflags & CALDB_CALPROPS_HASH_VALID) == 0) ovk5_pvt_CalPropsHash(cal);
  zrledger::CompFile file;
  if (!zrledger::FileOfType(r, c->type, &file)) return CALDB_ERR_RECORD_SHORT;
  CALDB_COMP_HASH hash;
  ovk5_pvt_CompHashCore(cal, c->uid, c->rid, &hash);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, k);
  // The size matches the 4096 passed to the serializer; the block is allocated once and shared by
  // all runs of the body.
  char* block = static_cast<char*>(calloc(1, 4096));
  if (block == nullptr) return CALDB_ERR_NOMEM;

  // A new uid has no queued alarms to keep, so the option is ignored then and the alarms are
  // written.
  const bool keep_alarms = with_uid && (options & CALDB_WRITE_KEEP_ALARMS) != 0;
  const bool alarms_read = with_uid && r->bServerAlarms && !keep_alarms;
  // The stored component is needed for comparing versions or for removing its old alarms;
  // otherwise the extra read is saved.
  const bool read = (options & (CALDB_WRITE_SEQ_EQUAL | CALDB_WRITE_SEQ_LOWER |
                                CALDB_WRITE_LASTMOD_EQUAL)) != 0 ||
                    alarms_read;
  // Says whether a missing record may be created. With CALDB_WRITE_SEQ_EQUAL alone, writing a
  // component that is not stored fails with CALDB_ERR_NOTFOUND; adding CALDB_WRITE_CREATE allows
  // it.
  const bool may_create =
      options == 0 ||
      (options & (CALDB_WRITE_CREATE | CALDB_WRITE_NO_DELETELOG | CALDB_WRITE_CREATE2)) != 0;
  const int32_t given_created = c->created;
  const int32_t given_lastmod = c->lastmod;
  bool existed = false;
  bool raised = false;
  int rc = zrledger::InOwnTransaction(r, file.mon, txn, [&](DB_TXN* t) {
    // The body changes both times, so a repeated run must start from the caller's values, or the
    // last modification would climb with each attempt.
    c->created = given_created;
    c->lastmod = given_lastmod;
    existed = false;
    raised = false;
    DBT key = zrledger::UserKey(k, sizeof k);
    if (read) {
      CALDB_COMPONENT* stored = nullptr;
      int err = ovk5_pvt_ReadComponent(r, cal, c->type, c->uid, c->rid, options, t, &stored);
      if (err == CALDB_ERR_NOTFOUND) {
        if (!may_create) return CALDB_ERR_NOTFOUND;
      } else if (err != 0) {
        return err;
      } else {
        existed = true;
        // Noted for the notice later, before the stored component is freed.
        raised = c->sequence > stored->sequence;
        // Versions are checked before the old alarms are removed. The old ones must go before the
        // new ones are queued below, or alarms dropped from the component would stay in the queue.
        err = zrledger::CheckVersions(stored, c, options);
        if (err == 0 && alarms_read)
          err = ovk5_pvt_DeleteFromAlarmQueue(r, stored, IsTodoType(c->type), nullptr, t, &hash);
        caldb_FreeComponent(&stored);
        if (err != 0) return err;
      }
    }
    const auto now = static_cast<int32_t>(time(nullptr));
    if (c->created == 0) c->created = now;
    // The time must move forward with each write. At time 1000, a given 990 becomes 1000, while a
    // given 1000 becomes 1001 and a given 1005 becomes 1006.
    c->lastmod = c->lastmod >= now ? c->lastmod + 1 : now;
    uint32_t length = 0;
    int err = ovk5_pvt_SerializeComponent(c, &block, 4096, &length);
    if (err != 0) return err;
    DBT value;
    memset(&value, 0, sizeof value);
    value.data = block;
    value.size = length;
    err = ovk5_pvt_DbCode(file.db->put(file.db, t, &key, &value, 0));
    // The tombstone flag goes along because a component marked as deleted is written through here
    // too.
    if (err == 0 && !keep_alarms)
      err = ovk5_pvt_WriteAlarmQueue(r, c->alarms, c->rid, c->flags.tombstone, t, &hash, options);
    // A cancellation counts as a deletion for the log unless the caller opts out. The time is
    // cleared only after the record was serialized, so the stored copy keeps its own.
    if (err == 0 && Method(c) == CALDB_METHOD_CANCEL && (options & CALDB_WRITE_NO_DELETELOG) == 0) {
      c->lastmod = 0;
      err = ovk5_pvt_WriteDeleteLogEntry(r, t, c);
    }
    return err;
  });
  free(block);
  // A failed write is not announced; nor is a successful one when publishing is off or the
  // component does not carry the notify bit.
  if (rc != 0 || !caldb_ens_Publishing(r) || (c->wire1 & CALDB_WIRE1_NOTIFY) == 0) return rc;
  // Recurring types are stored without a notice.
  if (c->type != CALDB_COMP_EVENT && c->type != CALDB_COMP_TODO) return 0;
  const int kind = WriteKind(c, read, existed, raised, with_uid);
  return kind < 0 ? 0 : Notify(r, kind, cal->calid, c);
}

extern "C" int ovk5_pvt_DeleteComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type,
                                        const char* uid, int32_t rid, uint32_t options,
                                        DB_TXN* txn, CALDB_COMPONENT* given) {
  if (r == nullptr) r = gpCalDB;
  if (cal == nullptr) return 1;
  char* qualified = nullptr;
  int rc = ovk5_pvt_RemoteOp(r, cal, &qualified);
  if (rc == 1) {
    rc = r->pDwp != nullptr ? cdwp_deletecomponent(static_cast<cdwp_ctx*>(r->pDwp), qualified,
                                                   IsTodoType(type), uid, rid, options, given)
                            : ovk5_pvt_RemoteUnreachable("cdwp_deletecomponent", qualified);
    if (rc != 0) {
      caldb_Log(rc == CALDB_DB_NOTFOUND || rc == CALDB_ERR_NOTFOUND ? 4 : 3,
                "ovk5_pvt_DeleteComponent: cdwp_deletecomponent() writing remote, psQualified = %s, iError = %d.\n",
                OrNull(qualified), rc);
    }
  } else if (rc == 0) {
    rc = ovk5_local_DeleteComponent(r, cal, type, uid, rid, options, txn, given);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      caldb_Log(rc == CALDB_ERR_NOTFOUND ? 4 : 3,
                "ovk5_pvt_DeleteComponent: ovk5_local_DeleteComponent() writing locally, pCalProps->pRelativeCalID = %s,  iError = %d.\n",
                OrNull(cal->calid), rc);
    }
  }
  free(qualified);
  // Marked whether or not the delete succeeded, as for writes.
  cal->storeflags |= kWriteBack;
  return rc;
}

extern "C" int ovk5_local_DeleteComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type,
                                          const char* uid, int32_t rid, uint32_t options,
                                          DB_TXN* txn, CALDB_COMPONENT* given) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_local_DeleteComponent");
  if (uid == nullptr || cal == nullptr || r == nullptr) return 1;
  zrledger::CompFile file;
  if (!zrledger::FileOfType(r, type, &file)) return CALDB_ERR_RECORD_SHORT;
  if ((cal->storeflags & CALDB_CALPROPS_HASH_VALID) == 0) ovk5_pvt_CalPropsHash(cal);
  CALDB_COMP_HASH hash;
  ovk5_pvt_CompHashCore(cal, uid, rid, &hash);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, k);
  // Decided up front so that the stored component is copied only if a notice can follow.
  const bool notify = (type == CALDB_COMP_EVENT && r->abEnsMsg[CALDB_ENS_DELETEEVENT]) ||
                      (type == CALDB_COMP_TODO && r->abEnsMsg[CALDB_ENS_DELETETODO]);
  CALDB_COMPONENT* copy = nullptr;
  int rc = zrledger::InOwnTransaction(r, file.mon, txn, [&](DB_TXN* t) {
    // Drops the copy left by an earlier run of the body, which would otherwise leak.
    caldb_FreeComponent(&copy);
    CALDB_COMPONENT* stored = nullptr;
    // Read without flags, so a component already marked as deleted is not found and deleting it
    // again reports that.
    int err = ovk5_pvt_ReadComponent(r, cal, type, uid, rid, 0, t, &stored);
    if (err != 0) return err;
    if (ovk5_pvt_CheckFilterType(stored, options) != 0) err = CALDB_ERR_FILTERED_WRITE;
    // The alarms go first, while the stored component that describes them is still at hand.
    if (err == 0) err = ovk5_pvt_DeleteFromAlarmQueue(r, stored, IsTodoType(type), nullptr, t, &hash);
    // The record stays in place as a tombstone. It is rewritten under the transaction t, so the
    // mark and the alarm removal stand or fall together.
    if (err == 0 && (options & CALDB_DELETE_MARK)) {
      stored->flags.tombstone = 1;
      err = ovk5_pvt_WriteComponent(r, cal, stored, options, t);
    } else if (err == 0) {
      // The notice is sent after the record is gone, so it needs a copy of its own.
      if (notify) calparser_copyConstructorComponent(stored, &copy);
      // A cancelled component that is still pending leaves no entry in the delete log; other
      // deleted ones do.
      if (!(Method(stored) == CALDB_METHOD_CANCEL &&
            CALDB_COMPSTATE_STATE(stored->state) == CALDB_STATE_PENDING)) {
        stored->lastmod = 0;
        ovk5_pvt_WriteDeleteLogEntry(r, t, stored);
      }
      DBT key = zrledger::UserKey(k, sizeof k);
      err = ovk5_pvt_DbCode(file.db->del(file.db, t, &key, 0));
    }
    caldb_FreeComponent(&stored);
    return err;
  });
  // No copy exists after a marking delete, so this path announces physical removals only.
  if (rc == 0 && copy != nullptr && caldb_ens_Publishing(r)) {
    zrledger::PrepareDeleteNotice(copy, given);
    // The result of building the notice becomes the return value, so a nonzero code here can
    // follow a delete that did take place.
    rc = Notify(r, type == CALDB_COMP_TODO ? CALDB_ENS_DELETETODO : CALDB_ENS_DELETEEVENT,
                cal->calid, copy);
  }
  caldb_FreeComponent(&copy);
  return rc;
}
