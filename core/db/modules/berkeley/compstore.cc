// Reading, writing, linking and deleting single events and todos in the local files,
// with the alarm-queue and delete-log side effects of a write or delete.

#include "compstore.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "caldb.h"
#include "calversion.h"
#include "calmd5.h"
#include "calprops.h"
#include "dbfilter.h"
#include "dbnotify.h"
#include "dwpops.h"
#include "dbretry.h"
#include "rangeindex.h"
#include "serialize.h"

using zrledger::CompFile;
using zrledger::MonitorHold;
using zrledger::OrNull;

namespace zrledger {

int BulkWalk(DB* db, DBC** cursor, DBT* key, std::vector<uint32_t>* buffer, BulkVisit visit,
             void* context, size_t most) {
  // The last key visited, from which the next batch goes on; none before the first.
  std::string after;
  bool started = false;
  uint32_t how = DB_SET_RANGE;
  for (;;) {
    if (*cursor == nullptr) {
      int rc = db->cursor(db, nullptr, cursor, 0);
      if (rc != 0) {
        *cursor = nullptr;
        return rc;
      }
    }
    DBT from;
    memset(&from, 0, sizeof from);
    if (started) {
      from.data = malloc(after.size() > 0 ? after.size() : 1);
      if (from.data == nullptr) return ENOMEM;
      memcpy(from.data, after.data(), after.size());
      from.size = static_cast<uint32_t>(after.size());
      from.flags = DB_DBT_REALLOC;
    }
    DBT* at = started ? &from : key;
    DBT data;
    memset(&data, 0, sizeof data);
    data.data = buffer->data();
    data.ulen = static_cast<uint32_t>(buffer->size() * sizeof(uint32_t));
    data.flags = DB_DBT_USERMEM;
    int rc = (*cursor)->get(*cursor, at, &data, how | DB_MULTIPLE_KEY);
    free(from.data);
    if (rc == DB_BUFFER_SMALL) {
      // One record larger than the batch: make room for it and ask again.
      buffer->resize(data.size / sizeof(uint32_t) + 1024);
      continue;
    }
    if (rc != 0) return rc == DB_NOTFOUND ? 0 : rc;
    // The batch starts again at the last key visited, which is passed over.
    void* p = nullptr;
    DB_MULTIPLE_INIT(p, &data);
    void* kp = nullptr;
    void* dp = nullptr;
    uint32_t klen = 0, dlen = 0;
    DB_MULTIPLE_KEY_NEXT(p, &data, kp, klen, dp, dlen);
    if (p != nullptr && started && klen == after.size() && memcmp(kp, after.data(), klen) == 0) {
      DB_MULTIPLE_KEY_NEXT(p, &data, kp, klen, dp, dlen);
      // The batch held that record alone: the next comes from the cursor where it stands.
      if (p == nullptr) {
        how = DB_NEXT;
        continue;
      }
    }
    // The visits run with the cursor closed: a non-transactional cursor keeps the lock
    // of the page it stands on, and a visit that reads other records with locks of their
    // own could wait for a writer or a compaction that waits for that page, a wait that
    // no deadlock detection sees and that only the lock timeout ends.
    (*cursor)->close(*cursor);
    *cursor = nullptr;
    const uint8_t* last = nullptr;
    uint32_t last_length = 0;
    while (p != nullptr) {
      last = static_cast<const uint8_t*>(kp);
      last_length = klen;
      if (!visit(context, last, klen, dp, dlen)) return 0;
      DB_MULTIPLE_KEY_NEXT(p, &data, kp, klen, dp, dlen);
    }
    if (last == nullptr) return 0;
    after.assign(reinterpret_cast<const char*>(last), last_length);
    started = true;
    how = DB_SET_RANGE;
    if (buffer->size() * sizeof(uint32_t) < most)
      buffer->resize(std::min(most / sizeof(uint32_t), buffer->size() * 2));
  }
}

int DecodeComponent(CALDB_CALPROPS* cal, int type, const void* bytes, uint32_t length,
                    CALDB_COMPONENT** out, bool busy_fields, bool arena) {
  *out = nullptr;
  // The record names its own type; a record too short to hold it is made as asked.
  if (bytes != nullptr && length >= CALDB_COMPONENT_TYPE_END)
    caldb_pvt_ComponentTypeFromBuffer(static_cast<const char*>(bytes), &type);
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  if (c == nullptr) {
    return (type == 0 || type == 1 || type == 10 || type == 11) ? CALDB_ERR_NOMEM
                                                                : CALDB_ERR_RECORD_SHORT;
  }
  int rc = busy_fields ? ser::ReadBusyFields(c, static_cast<const char*>(bytes), length)
           : arena     ? ser::ReadComponentInArena(cal, c, static_cast<const char*>(bytes), length)
                       : caldb_pvt_DeserializeComponent(cal, c, static_cast<const char*>(bytes),
                                                        length, nullptr, CALDB_SERIALIZE_MODE_PLAIN);
  if (rc != 0) {
    caldb_FreeComponent(&c);
    return rc;
  }
  *out = c;
  return 0;
}

int EncodeComponent(CALDB_COMPONENT* c, char** block, uint32_t* length) {
  if (*block == nullptr) {
    *block = static_cast<char*>(calloc(1, 4096));
    if (*block == nullptr) return CALDB_ERR_NOMEM;
  }
  return caldb_pvt_SerializeComponent(c, block, 4096, length, CALDB_SERIALIZE_MODE_PLAIN);
}

}  // namespace zrledger

namespace {

using zrledger::DecodeComponent;
using zrledger::MallocData;
using zrledger::UserKey;

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

bool IsCompType(int type) {
  return type == CALDB_COMP_EVENT || type == CALDB_COMP_TODO ||
         type == CALDB_COMP_RECURRING_EVENT || type == CALDB_COMP_RECURRING_TODO;
}
bool IsTodoType(int type) {
  return type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_TODO;
}
uint32_t Method(const CALDB_COMPONENT* c) { return CALDB_COMPSTATE_METHOD(c->state); }

// The stored component under key, read inside txn for the write that follows (locked
// for writing); deleted ones count as missing unless flags has 0x1. 0, 10000, a
// Berkeley DB code, or the decoder's.
int ReadStored(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type, DBT* key, DB_TXN* txn,
               uint32_t flags, CALDB_COMPONENT** out) {
  *out = nullptr;
  DBT data = MallocData();
  int rc = caldb_local_ReadComponent(r, IsTodoType(type), key, &data, txn,
                                     flags | CALDB_READ_FOR_UPDATE);
  if (rc != 0) return rc == CALDB_DB_NOTFOUND ? CALDB_ERR_NOTFOUND : rc;
  rc = DecodeComponent(cal, type, data.data, data.size, out);
  free(data.data);
  if (rc != 0) return rc;
  if ((*out)->flags.tombstone && (flags & CALDB_READ_DELETED) == 0) {
    caldb_FreeComponent(out);
    return CALDB_ERR_NOTFOUND;
  }
  return 0;
}

// An event write's one read of the stored record: *before is what the range index
// files (deleted ones too), *stored the same component for the version and alarm
// checks unless it is deleted and flags lacks 0x1 (then 10000). Both are one object:
// free only *before.
int ReadStoredEvent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, DBT* key, DB_TXN* txn, uint32_t flags,
                    CALDB_COMPONENT** stored, CALDB_COMPONENT** before) {
  *stored = nullptr;
  int rc = ReadStored(r, cal, CALDB_COMP_EVENT, key, txn, flags | CALDB_READ_DELETED, before);
  if (rc != 0) return rc;
  if ((*before)->flags.tombstone && (flags & CALDB_READ_DELETED) == 0) return CALDB_ERR_NOTFOUND;
  *stored = *before;
  return 0;
}

// The version checks of a write against the stored component, with the debug line of
// a failed sequence test.
int CheckVersionsLogged(const CALDB_COMPONENT* stored, const CALDB_COMPONENT* c,
                        uint32_t options) {
  int rc = zrledger::CheckVersions(stored, c, options);
  if (rc == CALDB_ERR_SEQUENCE) {
    caldb_Log(7, "caldb_local_WriteComponent - pOriginalComponent->iSequence = %d, pComp->iSequence = %d",
              static_cast<int>(stored->sequence), static_cast<int>(c->sequence));
  }
  return rc;
}

// The serialisation block of a component write. Each thread keeps one for its writes
// (grown by the serialiser for a larger record, and kept so up to 64 KiB) instead of a
// new zeroed block per write; a write made while the thread's block is in use gets one
// of its own.
class WriteBlock {
 public:
  WriteBlock() {
    Kept& k = tl_kept;
    if (!k.busy) {
      if (k.block == nullptr) {
        k.block = static_cast<char*>(malloc(kFirst));
        k.size = k.block != nullptr ? kFirst : 0;
      }
      if (k.block != nullptr) {
        k.busy = true;
        kept_ = true;
        block_ = k.block;
        size_ = k.size;
        return;
      }
    }
    block_ = static_cast<char*>(malloc(kFirst));
    size_ = block_ != nullptr ? kFirst : 0;
  }
  ~WriteBlock() {
    if (!kept_) {
      free(block_);
      return;
    }
    // A block grown for a rare large record is not kept for the thread's life.
    if (size_ > kKeepMost) {
      free(block_);
      block_ = nullptr;
      size_ = 0;
    }
    tl_kept.block = block_;
    tl_kept.size = size_;
    tl_kept.busy = false;
  }
  WriteBlock(const WriteBlock&) = delete;
  WriteBlock& operator=(const WriteBlock&) = delete;
  bool ok() const { return block_ != nullptr; }
  // The serialiser's block and size; after it wrote length bytes the block holds at
  // least one more.
  char** block() { return &block_; }
  uint32_t size() const { return size_; }
  void Wrote(uint32_t length) {
    if (length >= size_) size_ = length + 1;
  }

 private:
  static constexpr uint32_t kFirst = 4096;
  static constexpr uint32_t kKeepMost = 64 * 1024;
  struct Kept {
    char* block = nullptr;
    uint32_t size = 0;
    bool busy = false;
    ~Kept() { free(block); }
  };
  static thread_local Kept tl_kept __attribute__((tls_model("initial-exec")));
  char* block_ = nullptr;
  uint32_t size_ = 0;
  bool kept_ = false;
};

thread_local WriteBlock::Kept WriteBlock::tl_kept __attribute__((tls_model("initial-exec")));

int Put(DB* db, DB_TXN* txn, DBT* key, const char* bytes, uint32_t length) {
  DBT data;
  memset(&data, 0, sizeof data);
  data.data = const_cast<char*>(bytes);
  data.size = length;
  return caldb_pvt_DbCode(db->put(db, txn, key, &data, 0));
}

}  // namespace

// ---- Raw local reads -------------------------------------------------------------------

extern "C" int caldb_local_ReadComponent(DB_SUBSYSTEM* r, int todo, DBT* key, DBT* value,
                                         DB_TXN* txn, uint32_t flags) {
  r = Rec(r);
  if (r == nullptr || key == nullptr || value == nullptr) return CALDB_ERR_NOTFOUND;
  key->size = CALDB_COMP_KEY_SIZE;
  const uint32_t how = txn != nullptr && (flags & CALDB_READ_FOR_UPDATE) ? DB_RMW : 0;
  if (flags & CALDB_READ_RECURRING) {
    DB* db = r->pRecurringDB;
    int rc = caldb_pvt_DbCode(db->get(db, txn, key, value, how));
    if (rc != CALDB_DB_NOTFOUND) return rc;
    if (flags & CALDB_READ_RECURRING_ONLY) return CALDB_ERR_NOTFOUND;
  }
  DB* db = todo ? r->pToDosDB : r->pEventsDB;
  return caldb_pvt_DbCode(db->get(db, txn, key, value, how));
}

extern "C" int caldb_local_ReadCalPropsCore(DB_SUBSYSTEM* r,
                                            const uint8_t key[CALDB_CALPROPS_KEY_SIZE],
                                            DBT* value) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_local_ReadCalProps");
  if (r == nullptr || r->pCalPropsDB == nullptr) return CALDB_DB_NOTFOUND;
  caldb_pvt_BumpCounters(r, CALDB_COUNT_READ);
  uint8_t k[CALDB_CALPROPS_KEY_SIZE];
  memcpy(k, key, sizeof k);
  DBT dk = UserKey(k, sizeof k);
  DB* db = r->pCalPropsDB;
  return caldb_pvt_DbCode(db->get(db, nullptr, &dk, value, 0));
}

extern "C" int caldb_local_ReadCalProps(DB_SUBSYSTEM* r, const char* calid,
                                        uint8_t key[CALDB_CALPROPS_KEY_SIZE], DBT* value) {
  memset(key, 0, CALDB_CALPROPS_KEY_SIZE);
  caldb_pvt_MD5Hash(calid, key);
  return caldb_local_ReadCalPropsCore(r, key, value);
}

// ---- Reading ---------------------------------------------------------------------------

extern "C" int caldb_pvt_ReadComponentCore(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type,
                                           DBT* key, DBT* data, uint32_t flags, DB_TXN* txn,
                                           CALDB_COMPONENT** out) {
  r = Rec(r);
  if (out == nullptr) return 1;
  *out = nullptr;
  if (r == nullptr || key == nullptr) return CALDB_ERR_NOTFOUND;
  char* qualified = nullptr;
  int rc = caldb_pvt_RemoteOp(r, cal, &qualified);
  DBT own = MallocData();
  if (data == nullptr) data = &own;
  data->flags = DB_DBT_MALLOC;
  data->data = nullptr;
  if (rc == 1) {
    rc = r->pDwp != nullptr
             ? cdwp_store_readcomponent(r, qualified, IsTodoType(type), key, flags, data)
             : caldb_pvt_RemoteUnreachable("cdwp_readcomponent", qualified);
    caldb_Log(3, "caldb_pvt_ReadComponentCore: cdwp_readcomponent() writing remote, iError = %d.\n",
              rc);
  } else if (rc == 0) {
    if (type == CALDB_COMP_RECURRING_EVENT || type == CALDB_COMP_RECURRING_TODO)
      flags |= CALDB_READ_RECURRING;
    rc = caldb_local_ReadComponent(r, IsTodoType(type), key, data, txn, flags);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND && rc != CALDB_ERR_NOTFOUND) {
      if (cal != nullptr && cal->calid != nullptr)
        caldb_Log(3, "caldb_pvt_ReadComponentCore: caldb_local_ReadComponent() writing locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
                  cal->calid, rc);
      else
        caldb_Log(3, "caldb_pvt_ReadComponentCore: caldb_local_ReadComponent() writing locally, pCalProps->pRelativeCalID = NULL, iError = %d.\n",
                  rc);
    }
  }
  free(qualified);
  if (rc != 0) {
    // Remote-access failures stay what they are: the calendar may well exist.
    return cal_checkErrorRange(1, rc) ? rc : CALDB_ERR_NOTFOUND;
  }

  CALDB_COMPONENT* c = nullptr;
  rc = DecodeComponent(cal, type, data->data, data->size, &c);
  free(data->data);
  data->data = nullptr;
  if (rc == CALDB_ERR_NOMEM) {
    caldb_Log(3, "caldb_pvt_ReadComponentCore: %d %s\n", 12, strerror(12));
    return rc;
  }
  if (rc != 0) return rc;
  if (Method(c) == CALDB_METHOD_CANCEL && (flags & CALDB_READ_NO_CANCELLED)) {
    rc = CALDB_ERR_NOTFOUND;
  } else if (c->flags.master && (flags & CALDB_READ_NO_MASTER)) {
    rc = CALDB_ERR_NOTFOUND;
  } else if (!IsCompType(c->type)) {
    rc = CALDB_ERR_RECORD_SHORT;
  } else if (c->flags.tombstone && (flags & CALDB_READ_DELETED) == 0) {
    rc = CALDB_ERR_NOTFOUND;
  } else if (c->flags.link) {
    CALDB_COMPONENT* linked = nullptr;
    rc = caldb_pvt_ReadLinkedComponent(r, cal, c, &linked, flags, txn) == 0 ? 0
                                                                           : CALDB_ERR_NOTFOUND;
    caldb_FreeComponent(&c);
    c = linked;
  }
  if (rc != 0) {
    caldb_FreeComponent(&c);
    return rc;
  }
  if (caldb_pvt_FilterComp(&c, flags))
    return (flags & CALDB_READ_REPORT_FILTERED) ? CALDB_ERR_FILTERED_READ : CALDB_ERR_NOTFOUND;
  *out = c;
  return 0;
}

extern "C" int caldb_pvt_ReadComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type,
                                       const char* uid, int32_t rid, uint32_t flags, DB_TXN* txn,
                                       CALDB_COMPONENT** out) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_ReadComponent");
  if (out != nullptr) *out = nullptr;
  if (uid == nullptr || out == nullptr) return 1;
  CALDB_COMP_HASH hash;
  caldb_pvt_CompHashCore(cal, uid, rid, &hash);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, k);
  DBT key = UserKey(k, sizeof k);
  caldb_pvt_BumpCounters(r, CALDB_COUNT_READ);
  return caldb_pvt_ReadComponentCore(r, cal, type, &key, nullptr, flags, txn, out);
}

extern "C" int caldb_pvt_ReadEvent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const char* uid,
                                   int32_t rid, uint32_t flags, CALDB_VEVENT** out) {
  return caldb_pvt_ReadComponent(r, cal, CALDB_COMP_EVENT, uid, rid, flags, nullptr,
                                 reinterpret_cast<CALDB_COMPONENT**>(out));
}

extern "C" int caldb_pvt_ReadToDo(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const char* uid,
                                  int32_t rid, uint32_t flags, CALDB_VTODO** out) {
  return caldb_pvt_ReadComponent(r, cal, CALDB_COMP_TODO, uid, rid, flags, nullptr,
                                 reinterpret_cast<CALDB_COMPONENT**>(out));
}

extern "C" int caldb_pvt_ReadLinkedComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                             CALDB_COMPONENT* link, CALDB_COMPONENT** out,
                                             uint32_t flags, DB_TXN* txn) {
  *out = nullptr;
  CALDB_CALPROPS* target = nullptr;
  if (link->url == nullptr || caldb_pvt_ReadCalProps(r, link->url, &target) != 0) return 1;
  int rc = 0;
  if (cal != nullptr && cal->calid != nullptr && target->calid != nullptr &&
      strcmp(cal->calid, target->calid) == 0) {
    rc = 3;
  } else if (caldb_pvt_ReadComponent(r, target, link->type, link->uid, link->rid, flags, txn,
                                     out) != 0 ||
             *out == nullptr) {
    rc = 2;
  } else {
    (*out)->flags.link = 1;
    free((*out)->store_str5);
    (*out)->store_str5 = target->calid != nullptr ? strdup(target->calid) : nullptr;
    // The component is read where it is linked: it belongs to that calendar's reply,
    // and the link calendar (above) names where it is kept.
    if (cal != nullptr && cal->calid != nullptr) {
      free((*out)->calid);
      (*out)->calid = strdup(cal->calid);
    }
  }
  caldb_FreeCalProps(&target);
  return rc;
}

// ---- Linking ---------------------------------------------------------------------------

extern "C" int caldb_pvt_LinkComponent(DB_SUBSYSTEM* r, int type, CALDB_CALPROPS* source,
                                       const char* uid, int32_t rid, CALDB_CALPROPS* target,
                                       uint32_t options) {
  caldb_pvt_TraceLog(Rec(r), 1, "caldb_pvt_LinkComponent");
  CALDB_COMPONENT* c = caldb_NewComponent(type);
  if (c == nullptr) return CALDB_ERR_NOMEM;
  int rc = 1;
  if (uid != nullptr && *uid != '\0' && source != nullptr && source->calid != nullptr) {
    c->uid = strdup(uid);
    c->url = strdup(source->calid);
    c->rid = rid;
    c->flags.link = 1;
    rc = (c->uid == nullptr || c->url == nullptr)
             ? CALDB_ERR_NOMEM
             : caldb_pvt_WriteComponent(r, target, c, options, nullptr);
  }
  caldb_FreeComponent(&c);
  return rc;
}

extern "C" int caldb_pvt_LinkEvent(DB_SUBSYSTEM* r, CALDB_CALPROPS* source, const char* uid,
                                   int32_t rid, CALDB_CALPROPS* target, uint32_t options) {
  return caldb_pvt_LinkComponent(r, CALDB_COMP_EVENT, source, uid, rid, target, options);
}

extern "C" int caldb_pvt_LinkToDo(DB_SUBSYSTEM* r, CALDB_CALPROPS* source, const char* uid,
                                  int32_t rid, CALDB_CALPROPS* target, uint32_t options) {
  return caldb_pvt_LinkComponent(r, CALDB_COMP_TODO, source, uid, rid, target, options);
}

// ---- Writing ---------------------------------------------------------------------------

extern "C" int caldb_pvt_WriteComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                        CALDB_COMPONENT* component, uint32_t options,
                                        DB_TXN* txn) {
  r = Rec(r);
  if (component == nullptr || cal == nullptr) return 1;
  char* qualified = nullptr;
  int rc = caldb_pvt_RemoteOp(r, cal, &qualified);
  if (rc == 1) {
    rc = r->pDwp != nullptr ? cdwp_writecomponent(static_cast<cdwp_ctx*>(r->pDwp), cal, qualified,
                                                  component, options)
                            : caldb_pvt_RemoteUnreachable("cdwp_writecomponent", qualified);
    caldb_Log(3, "caldb_pvt_WriteComponent: cdwp_writecomponent() writing remote, psQualified = %s, iError = %d.\n",
              OrNull(qualified), rc);
  } else if (rc == 0) {
    rc = caldb_local_WriteComponent(r, cal, component, options, txn);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      caldb_Log(3, "caldb_pvt_WriteComponent: caldb_local_WriteComponent() writing locally, pCalProps->pRelativeCalID = %s, iError = %d.\n",
                OrNull(cal->calid), rc);
    }
  }
  free(qualified);
  return rc;
}

extern "C" int caldb_pvt_WriteEvent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                                    uint32_t options, DB_TXN* txn) {
  if (!caldb_ValidEvent(event)) return CALDB_ERR_RECORD_CHECK;
  return caldb_pvt_WriteComponent(r, cal, &event->comp, options, txn);
}

extern "C" int caldb_pvt_WriteToDo(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_VTODO* todo,
                                   uint32_t options, DB_TXN* txn) {
  if (!caldb_ValidToDo(todo)) return CALDB_ERR_RECORD_CHECK;
  return caldb_pvt_WriteComponent(r, cal, &todo->comp, options, txn);
}

extern "C" int caldb_local_WriteComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal,
                                          CALDB_COMPONENT* c, uint32_t options, DB_TXN* txn) {
  return zrledger::LocalWrite(r, cal, c, options, txn, nullptr);
}

namespace {

// The change flags a successful write sets in its calendar's properties.
uint8_t WrittenFlags(const CALDB_COMPONENT* c, uint32_t options) {
  uint8_t flags = IsTodoType(c->type) ? CALDB_CALPROPS_STAMP2 : CALDB_CALPROPS_STAMP1;
  if (Method(c) == CALDB_METHOD_CANCEL && (options & CALDB_WRITE_NO_DELETELOG) == 0)
    flags |= CALDB_CALPROPS_STAMP3;
  return flags;
}

}  // namespace

void zrledger::AnnounceWrite(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c,
                             uint32_t options, const WriteNotice& notice) {
  caldb_pvt_NotifyComponentWrite(Rec(r), cal, c, notice.existed, notice.raised);
  cal->storeflags |= WrittenFlags(c, options);
}

int zrledger::LocalWrite(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, CALDB_COMPONENT* c,
                         uint32_t options, DB_TXN* txn, WriteNotice* notice, bool absent) {
  r = Rec(r);
  if (r == nullptr || c == nullptr || cal == nullptr) return 1;
  if (caldb_pvt_CheckFilterType(c, options) != 0) return CALDB_ERR_FILTERED_WRITE;
  bool arrived_with_uid = c->uid != nullptr && c->uid[0] != '\0';
  if (!arrived_with_uid && zrledger::NewUid(c) != 0) return CALDB_ERR_NOMEM;
  caldb_pvt_CalPropsHash(cal);
  // A component is stored in the calendar it is written to; the delete log needs it.
  if (c->calid == nullptr && cal->calid != nullptr) c->calid = strdup(cal->calid);

  CompFile file;
  if (!zrledger::FileOfType(r, c->type, &file)) return CALDB_ERR_RECORD_SHORT;
  uint32_t read_flags = options | (file.recurring ? CALDB_READ_RECURRING : 0);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_WriteComponent");
  caldb_pvt_BumpCounters(r, CALDB_COUNT_WRITE);

  CALDB_COMP_HASH hash;
  caldb_pvt_CompHashCore(cal, c->uid, c->rid, &hash);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, k);
  WriteBlock block;
  if (!block.ok()) return CALDB_ERR_NOMEM;

  bool read_for_alarms = arrived_with_uid && r->bServerAlarms &&
                         (options & CALDB_WRITE_KEEP_ALARMS) == 0;
  bool read_stored = (options & (CALDB_WRITE_SEQ_EQUAL | CALDB_WRITE_SEQ_LOWER |
                                 CALDB_WRITE_LASTMOD_EQUAL)) != 0 ||
                     read_for_alarms;
  bool creation_allowed =
      options == 0 ||
      (options & (CALDB_WRITE_CREATE | CALDB_WRITE_NO_DELETELOG | CALDB_WRITE_CREATE2)) != 0;
  const int32_t given_created = c->created;
  const int32_t given_lastmod = c->lastmod;
  // For the notification: whether the component was stored before and its sequence
  // grew (a stored component that was not read counts as stored, not grown).
  bool existed = arrived_with_uid;
  bool raised = false;
  // A write in its own transaction also writes back its calendar's properties in it:
  // one transaction and one disk sync for both.
  const bool props_here = txn == nullptr && notice == nullptr;
  const zrledger::CalPropsTimes given_times(cal);
  zrledger::CalPropsWriteBack props;
  int rc;
  zrledger::DeadlockBackoff backoff;
  for (bool again = false;; again = true) {
    // A write chosen to break a deadlock waits before its next attempt, the monitor
    // released; a bounded number of them.
    if (again && !backoff.Again()) break;
    c->created = given_created;
    c->lastmod = given_lastmod;
    if (props_here) given_times.Restore(cal);
    MonitorHold hold(file.mon, txn == nullptr);
    DB_TXN* own = nullptr;
    DB_TXN* t = txn;
    if (txn == nullptr) {
      rc = caldb_pvt_TxnBegin(r, nullptr, &own);
      if (rc != 0) break;
      t = own;
    }
    DBT key = UserKey(k, sizeof k);
    rc = 0;
    // The range index needs the stored event as it was, deleted or not: an event
    // write reads the record once for that and for the checks.
    const bool indexed = r->pRangeIndexDB != nullptr && c->type == CALDB_COMP_EVENT;
    CALDB_COMPONENT* before = nullptr;
    // Known to be absent: nothing stored to check against, index or unqueue.
    const bool none_stored = absent && txn != nullptr && c->type == CALDB_COMP_EVENT &&
                             !file.recurring;
    bool before_read = none_stored;
    if (none_stored && read_stored) {
      existed = false;
      raised = false;
      rc = creation_allowed ? 0 : CALDB_ERR_NOTFOUND;
    } else if (read_stored) {
      CALDB_COMPONENT* stored = nullptr;
      if (indexed) {
        rc = ReadStoredEvent(r, cal, &key, t, read_flags, &stored, &before);
        before_read = rc == 0 || rc == CALDB_ERR_NOTFOUND;
      } else {
        rc = ReadStored(r, cal, c->type, &key, t, read_flags, &stored);
      }
      existed = rc == 0;
      raised = false;
      if (rc == CALDB_ERR_NOTFOUND) {
        rc = creation_allowed ? 0 : CALDB_ERR_NOTFOUND;
      } else if (rc == 0) {
        raised = c->sequence > stored->sequence;
        rc = CheckVersionsLogged(stored, c, options);
        if (rc == 0 && read_for_alarms)
          rc = caldb_pvt_DeleteFromAlarmQueue(r, stored, IsTodoType(c->type), nullptr, t, &hash);
        if (stored != before) caldb_FreeComponent(&stored);
      }
    }
    if (rc == 0) {
      int32_t now = static_cast<int32_t>(time(nullptr));
      if (c->created == 0) c->created = now;
      // Every write moves the last-modified time forward, also within one second.
      c->lastmod = c->lastmod >= now ? c->lastmod + 1 : now;
      uint32_t length = 0;
      rc = caldb_pvt_SerializeComponent(c, block.block(), block.size(), &length,
                                        CALDB_SERIALIZE_MODE_PLAIN);
      if (rc == 0) block.Wrote(length);
      if (rc == 0 && indexed && !before_read) {
        rc = ReadStored(r, nullptr, c->type, &key, t, CALDB_READ_DELETED, &before);
        if (rc == CALDB_ERR_NOTFOUND) rc = 0;
      }
      if (rc == 0) rc = Put(file.db, t, &key, *block.block(), length);
      if (rc == 0 && c->type == CALDB_COMP_EVENT)
        rc = zrledger::RangeIndexChange(r, t, k, before, c, *block.block(), length);
    }
    caldb_FreeComponent(&before);
    if (rc == 0 && !((options & CALDB_WRITE_KEEP_ALARMS) && arrived_with_uid))
      rc = caldb_pvt_WriteAlarmQueue(r, c->alarms, c->rid, c->flags.tombstone, t, &hash, options);
    if (rc == 0 && (options & CALDB_WRITE_NO_DELETELOG) == 0 &&
        Method(c) == CALDB_METHOD_CANCEL) {
      int32_t stored_lastmod = c->lastmod;
      c->lastmod = 0;  // the entry carries the time of writing
      rc = caldb_pvt_WriteDeleteLogEntry(r, t, c);
      if (rc != 0) c->lastmod = stored_lastmod;
    }
    if (txn != nullptr) break;
    if (rc == 0 && props_here)
      rc = zrledger::WriteBackInTxn(r, cal, WrittenFlags(c, options), own, &props);
    rc = zrledger::CommitOrAbortNoWait(r, &own, rc);
    if (rc != CALDB_DB_DEADLOCK) break;
  }
  if (rc != 0 && props_here) given_times.Restore(cal);
  // The monitor is released: writers waiting for it commit while this one waits for
  // the disk, and one sync covers them all.
  if (rc == 0 && txn == nullptr) rc = zrledger::FlushLog(r);
  if (rc == 0) {
    if (notice != nullptr) {
      *notice = {existed, raised};
    } else {
      AnnounceWrite(r, cal, c, options, {existed, raised});
      if (!props.bytes.empty()) props.Settle(cal);
    }
  }
  return rc;
}

// ---- Deleting --------------------------------------------------------------------------

extern "C" int caldb_pvt_DeleteComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type,
                                         const char* uid, int32_t rid, uint32_t modifier,
                                         DB_TXN* txn, CALDB_COMPONENT* component) {
  r = Rec(r);
  char* qualified = nullptr;
  int rc = caldb_pvt_RemoteOp(r, cal, &qualified);
  if (rc == 1) {
    rc = r->pDwp != nullptr ? cdwp_deletecomponent(static_cast<cdwp_ctx*>(r->pDwp), qualified,
                                                   IsTodoType(type), uid, rid, modifier, component)
                            : caldb_pvt_RemoteUnreachable("cdwp_deletecomponent", qualified);
    caldb_Log(3, "caldb_pvt_DeleteComponent: cdwp_deletecomponent() writing remote, psQualified = %s, iError = %d.\n",
              OrNull(qualified), rc);
  } else if (rc == 0) {
    rc = caldb_local_DeleteComponent(r, cal, type, uid, rid, modifier, txn, component);
    if (rc != 0) {
      int level = (rc == CALDB_DB_NOTFOUND || rc == CALDB_ERR_NOTFOUND) ? 4 : 3;
      caldb_Log(level, "caldb_pvt_DeleteComponent: caldb_local_DeleteComponent() writing locally, pCalProps->pRelativeCalID = %s,  iError = %d.\n",
                cal != nullptr ? OrNull(cal->calid) : "NULL", rc);
    }
  }
  free(qualified);
  return rc;
}

extern "C" int caldb_pvt_DeleteEvent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const char* uid,
                                     int32_t rid, uint32_t modifier, DB_TXN* txn,
                                     CALDB_COMPONENT* component) {
  return caldb_pvt_DeleteComponent(r, cal, CALDB_COMP_EVENT, uid, rid, modifier, txn, component);
}

extern "C" int caldb_pvt_DeleteToDo(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const char* uid,
                                    int32_t rid, uint32_t modifier, DB_TXN* txn,
                                    CALDB_COMPONENT* component) {
  return caldb_pvt_DeleteComponent(r, cal, CALDB_COMP_TODO, uid, rid, modifier, txn, component);
}

extern "C" int caldb_local_DeleteComponent(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int type,
                                           const char* uid, int32_t rid, uint32_t modifier,
                                           DB_TXN* txn, CALDB_COMPONENT* given) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_DeleteComponent");
  caldb_pvt_BumpCounters(r, CALDB_COUNT_DELETE);
  CompFile file;
  if (r == nullptr || !zrledger::FileOfType(r, type, &file)) return CALDB_ERR_RECORD_SHORT;
  if (uid == nullptr || cal == nullptr) return 1;
  CALDB_COMP_HASH hash;
  caldb_pvt_CompHashCore(cal, uid, rid, &hash);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, k);
  uint32_t read_flags = file.recurring ? CALDB_READ_RECURRING : 0;
  bool logged = false;
  const bool notify = caldb_pvt_NotifyDeleteWanted(r, type) != 0;
  CALDB_COMPONENT* copy = nullptr;  // the deleted component, for the notification
  int rc = zrledger::InOwnTransaction(r, file.mon, txn, [&](DB_TXN* t) {
    caldb_FreeComponent(&copy);
    DBT key = UserKey(k, sizeof k);
    CALDB_COMPONENT* stored = nullptr;
    logged = false;
    int rc = ReadStored(r, cal, type, &key, t, read_flags, &stored);
    if (rc == 0 && caldb_pvt_CheckFilterType(stored, modifier) != 0) rc = CALDB_ERR_FILTERED_WRITE;
    if (rc == 0 && (modifier & CALDB_DELETE_NOT_NEWER) && given != nullptr &&
        stored->sequence > given->sequence)
      rc = CALDB_ERR_SEQUENCE;
    if (rc == 0) rc = caldb_pvt_DeleteFromAlarmQueue(r, stored, IsTodoType(type), nullptr, t, &hash);
    if (rc == 0 && (modifier & CALDB_DELETE_MARK)) {
      stored->flags.tombstone = 1;
      rc = caldb_pvt_WriteComponent(r, cal, stored, modifier, t);
    } else if (rc == 0) {
      if (!(Method(stored) == CALDB_METHOD_CANCEL &&
            CALDB_COMPSTATE_STATE(stored->state) == CALDB_STATE_PENDING)) {
        stored->lastmod = 0;
        rc = caldb_pvt_WriteDeleteLogEntry(r, t, stored);
        logged = rc == 0;
      }
      if (rc == 0) rc = caldb_pvt_DbCode(file.db->del(file.db, t, &key, 0));
      if (rc == 0 && type == CALDB_COMP_EVENT)
        rc = zrledger::RangeIndexChange(r, t, k, stored, nullptr, nullptr, 0);
      if (rc == 0 && notify) {
        copy = stored;
        stored = nullptr;
      }
    }
    caldb_FreeComponent(&stored);
    return rc;
  });
  if (rc == 0 && logged) cal->storeflags |= 0x01;
  if (rc == 0 && copy != nullptr) caldb_pvt_NotifyComponentDelete(r, cal, copy, given);
  caldb_FreeComponent(&copy);
  return rc;
}

// A component read for printing is released here, whole (the release then has nothing
// left to do); any other is left to the ordinary release.
extern "C" int caldb_pvt_FreeEvent(CALDB_VEVENT** event) {
  if (event == nullptr || *event == nullptr) return 0;
  if (zrledger::ser::ReleaseInArena(&(*event)->comp))
    *event = nullptr;
  else
    (*event)->comp.storepriv = nullptr;
  return 0;
}

extern "C" int caldb_pvt_FreeToDo(CALDB_VTODO** todo) {
  if (todo == nullptr || *todo == nullptr) return 0;
  if (zrledger::ser::ReleaseInArena(&(*todo)->comp))
    *todo = nullptr;
  else
    (*todo)->comp.storepriv = nullptr;
  return 0;
}
