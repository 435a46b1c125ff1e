// Calendar-properties storage: create, read, write, delete, free, scans, search,
// queries, the local-address test and the reaction to a stale lookup cache.

#include "calprops.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "caldb.h"
#include "cldcache.h"
#include "compstore.h"
#include "config.h"
#include "dbfilter.h"
#include "dbnotify.h"
#include "dbkeys.h"
#include "dwpops.h"
#include "ovk_calid.h"
#include "serialize.h"
#include "strarray.h"
#include "torvo_host.h"

using zrledger::OrNull;

namespace {

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

constexpr uint8_t kPending = CALDB_CALPROPS_CHANGED | CALDB_CALPROPS_STAMP1 |
                             CALDB_CALPROPS_STAMP2 | CALDB_CALPROPS_STAMP3;

// The environment each record the store handed out came from, and the home of the
// default environment when it came from that one. Made on first use and freed when the
// plug-in is unloaded (a map left behind by dlclose would be lost).
struct Origin {
  DB_SUBSYSTEM* record = nullptr;
  std::string default_home;
  // The record as a component write last wrote it back in its own transaction, with
  // the change flags and the time it stamped: what the release need not write again.
  std::string written;
  uint8_t written_flags = 0;
  int32_t written_at = 0;
  bool written_existed = false;
};
using OriginMap = std::unordered_map<const CALDB_CALPROPS*, Origin>;
std::mutex g_origin_lock;
OriginMap* g_origins = nullptr;
OriginMap& Origins() {
  if (g_origins == nullptr) g_origins = new OriginMap();
  return *g_origins;
}
__attribute__((destructor)) void FreeOrigins() {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  delete g_origins;
  g_origins = nullptr;
}
// The record's environment (forgotten), or NULL when the store did not hand it out.
bool TakeOrigin(const CALDB_CALPROPS* cal, Origin* out) {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  auto it = Origins().find(cal);
  if (it == Origins().end()) return false;
  *out = std::move(it->second);
  Origins().erase(it);
  return true;
}

// Whether the write-back of a released record would write what a component write
// already wrote back: its flags among those written, and the record, stamped at that
// write's time, the same bytes. Stamps the record so.
bool AlreadyWritten(CALDB_CALPROPS* cal, const Origin& o) {
  const uint8_t pending = cal->storeflags & kPending;
  if (o.written.empty() || (pending & ~o.written_flags) != 0) return false;
  zrledger::StampTimes(cal, pending, o.written_at);
  char* block = static_cast<char*>(calloc(1, 4096));
  if (block == nullptr) return false;
  uint32_t length = 0;
  const bool same = caldb_pvt_SerializeCalProps(cal, &block, 4096, &length) == 0 &&
                    length == o.written.size() && memcmp(block, o.written.data(), length) == 0;
  free(block);
  return same;
}

void SetDigest(CALDB_CALPROPS* cal) {
  caldb_pvt_MD5Hash(cal->calid, cal->calidhash);
  cal->storeflags = static_cast<uint8_t>((cal->storeflags | CALDB_CALPROPS_HASH_VALID) & ~kPending);
}

}  // namespace

void zrledger::StampTimes(CALDB_CALPROPS* cal, uint8_t flags, int32_t now) {
  if (cal->created == 0) cal->created = now;
  if (cal->lastmod == 0) cal->lastmod = now;
  for (int32_t* stamp : {&cal->eventslastmod, &cal->todoslastmod, &cal->deletelogmod})
    if (*stamp == 0) *stamp = cal->lastmod;
  if (flags & CALDB_CALPROPS_CHANGED) cal->lastmod = now;
  if (flags & CALDB_CALPROPS_STAMP1) cal->eventslastmod = now;
  if (flags & CALDB_CALPROPS_STAMP2) cal->todoslastmod = now;
  if (flags & CALDB_CALPROPS_STAMP3) cal->deletelogmod = now;
}

zrledger::CalPropsTimes::CalPropsTimes(const CALDB_CALPROPS* cal)
    : created(cal->created),
      lastmod(cal->lastmod),
      events(cal->eventslastmod),
      todos(cal->todoslastmod),
      deletelog(cal->deletelogmod) {}

void zrledger::CalPropsTimes::Restore(CALDB_CALPROPS* cal) const {
  cal->created = created;
  cal->lastmod = lastmod;
  cal->eventslastmod = events;
  cal->todoslastmod = todos;
  cal->deletelogmod = deletelog;
}

bool zrledger::HandedOutBy(const CALDB_CALPROPS* cal, const DB_SUBSYSTEM* r) {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  auto it = Origins().find(cal);
  return it != Origins().end() && it->second.record == r;
}

void zrledger::CalPropsWriteBack::Settle(const CALDB_CALPROPS* cal) const {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  auto it = Origins().find(cal);
  if (it == Origins().end()) return;
  it->second.written = bytes;
  it->second.written_flags = flags;
  it->second.written_at = at;
  it->second.written_existed = existed;
}

namespace {

void LogFailure(const char* op, const char* format, const char* calid, const char* qualified,
                const char* ldap, int rc) {
  caldb_Log(3, format, op, OrNull(calid), OrNull(qualified), OrNull(ldap), rc);
}

}  // namespace

void zrledger::RememberCalProps(const CALDB_CALPROPS* cal, DB_SUBSYSTEM* r) {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  std::string home;
  if (r != nullptr && r == gpCalDB) home = OrNull(r->psHomeDir);
  Origin& o = Origins()[cal];
  o = Origin();
  o.record = r;
  o.default_home = home;
}

namespace {

// The record stored under k with the times of flags stamped at `at` (none moved back)
// and every other field as stored, in *out; *changed when that is not what is stored.
// A stored record that is `own` (the caller's record so stamped) is left unread.
// 0; CALDB_DB_NOTFOUND when nothing is stored or what is stored does not read whole;
// a Berkeley DB code.
int StampedStored(DB* db, DB_TXN* txn, uint32_t get_flags, const uint8_t* k, uint8_t flags,
                  int32_t at, const std::string* own, std::string* out, bool* changed) {
  uint8_t copy[CALDB_CALPROPS_KEY_SIZE];
  memcpy(copy, k, sizeof copy);
  DBT key = zrledger::UserKey(copy, sizeof copy);
  DBT value = zrledger::MallocData();
  const int got = db->get(db, txn, &key, &value, get_flags);
  if (got != 0) {
    free(value.data);
    return got == DB_NOTFOUND ? CALDB_DB_NOTFOUND : caldb_pvt_DbCode(got);
  }
  if (own != nullptr && own->size() == value.size &&
      memcmp(own->data(), value.data, value.size) == 0) {
    free(value.data);
    *changed = false;
    return 0;
  }
  auto* c = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  char* block = static_cast<char*>(calloc(1, 4096));
  int rc = c == nullptr || block == nullptr ? CALDB_ERR_NOMEM : 0;
  if (rc == 0 &&
      caldb_pvt_DeserializeCalProps(c, static_cast<const char*>(value.data), value.size,
                                    nullptr) != 0)
    rc = CALDB_DB_NOTFOUND;
  if (rc == 0) {
    const zrledger::CalPropsTimes was(c);
    zrledger::StampTimes(c, flags, at);
    if (was.events > c->eventslastmod) c->eventslastmod = was.events;
    if (was.todos > c->todoslastmod) c->todoslastmod = was.todos;
    if (was.deletelog > c->deletelogmod) c->deletelogmod = was.deletelog;
    uint32_t length = 0;
    rc = caldb_pvt_SerializeCalProps(c, &block, 4096, &length);
    if (rc == 0) {
      out->assign(block, length);
      *changed = length != value.size || memcmp(block, value.data, length) != 0;
    }
  }
  if (c != nullptr) {
    c->storeflags = static_cast<uint8_t>(c->storeflags & ~kPending);
    caldb_FreeCalProps(&c);
  }
  free(block);
  free(value.data);
  return rc;
}

}  // namespace

int zrledger::StampStoredInTxn(DB_SUBSYSTEM* r, const uint8_t* k, uint8_t flags, int32_t at,
                               const std::string& own, DB_TXN* txn, bool* existed) {
  DB* db = r->pCalPropsDB;
  std::string bytes;
  bool changed = false;
  // Read outside txn first, so that writers of one calendar do not hold its record for
  // each other while their times are in it already. What it reads is committed.
  int rc = StampedStored(db, nullptr, 0, k, flags, at, &own, &bytes, &changed);
  if (rc != 0) return rc;
  *existed = true;
  if (!changed) return 0;
  // Read again for update in txn: what another request wrote since stays.
  rc = StampedStored(db, txn, DB_RMW, k, flags, at, nullptr, &bytes, &changed);
  if (rc != 0 || !changed) return rc;
  uint8_t copy[CALDB_CALPROPS_KEY_SIZE];
  memcpy(copy, k, sizeof copy);
  DBT key = UserKey(copy, sizeof copy);
  DBT value;
  memset(&value, 0, sizeof value);
  value.data = bytes.data();
  value.size = static_cast<uint32_t>(bytes.size());
  return caldb_pvt_DbCode(db->put(db, txn, &key, &value, 0));
}

int zrledger::WriteBackInTxn(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, uint8_t adding, DB_TXN* txn,
                             CalPropsWriteBack* made) {
  made->bytes.clear();
  made->existed = false;
  if (r == nullptr || txn == nullptr || cal == nullptr || cal->calid == nullptr ||
      r->pCalPropsDB == nullptr || !HandedOutBy(cal, r))
    return 0;
  if ((cal->storeflags & CALDB_CALPROPS_HASH_VALID) == 0) {
    caldb_pvt_MD5Hash(cal->calid, cal->calidhash);
    cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
  }
  // Only the bytes serialised are read: the block needs no zeroing.
  char* block = static_cast<char*>(malloc(4096));
  if (block == nullptr) return CALDB_ERR_NOMEM;
  made->flags = static_cast<uint8_t>((cal->storeflags | adding) & kPending);
  made->at = static_cast<int32_t>(time(nullptr));
  StampTimes(cal, made->flags, made->at);
  uint32_t length = 0;
  int rc = caldb_pvt_SerializeCalProps(cal, &block, 4096, &length);
  DB* db = r->pCalPropsDB;
  uint8_t k[CALDB_CALPROPS_KEY_SIZE];
  memcpy(k, cal->calidhash, sizeof k);
  // Only written times: they go into the stored record, whatever else it holds now.
  bool whole = true;
  if (rc == 0 && (made->flags & CALDB_CALPROPS_CHANGED) == 0) {
    rc = StampStoredInTxn(r, k, made->flags, made->at, std::string(block, length), txn,
                          &made->existed);
    whole = rc == CALDB_DB_NOTFOUND;
    if (whole) rc = 0;
  }
  if (rc == 0 && whole) {
    // Read outside txn, so that writers of one calendar do not hold its record for
    // each other while nothing in it changes. What it reads is committed: the flush
    // after txn's commit covers it.
    DBT key = UserKey(k, sizeof k);
    DBT stored = MallocData();
    const int got = db->get(db, nullptr, &key, &stored, 0);
    made->existed = got == 0;
    const bool same = got == 0 && stored.size == length && memcmp(stored.data, block, length) == 0;
    free(stored.data);
    if (got != 0 && got != DB_NOTFOUND) {
      rc = caldb_pvt_DbCode(got);
    } else if (!same) {
      key = UserKey(k, sizeof k);
      DBT value;
      memset(&value, 0, sizeof value);
      value.data = block;
      value.size = length;
      rc = caldb_pvt_DbCode(db->put(db, txn, &key, &value, 0));
    }
  }
  if (rc == 0) made->bytes.assign(block, length);
  free(block);
  return rc;
}

// ---- Create, read, write, delete ---------------------------------------------------------

int zrledger::StampCalProps(DB_SUBSYSTEM* r, const char* calid, uint8_t flags, int32_t at,
                            const char* bytes, uint32_t length, const uint8_t hash[16]) {
  const std::string own(bytes, length);
  auto stamp = [&](DB_SUBSYSTEM* rec, uint8_t* k, DB_TXN* t) {
    bool existed = false;
    const int rc = StampStoredInTxn(rec, k, flags, at, own, t, &existed);
    return rc == CALDB_DB_NOTFOUND ? PutCalPropsBytes(rec, k, t, bytes, length, 0) : rc;
  };
  return WriteCalPropsLocally(r, calid, nullptr, hash, stamp);
}

extern "C" int caldb_pvt_CreateCalProps(DB_SUBSYSTEM* r, const char* calid,
                                        CALDB_CALPROPS** out) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_CreateCalProps");
  if (out == nullptr) return 1;
  *out = nullptr;
  auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (cal == nullptr || (calid != nullptr && (cal->calid = strdup(calid)) == nullptr)) {
    free(cal);
    caldb_Log(3, "caldb_pvt_CreateCalProps: %s\n", strerror(12));
    return CALDB_ERR_NOMEM;
  }
  if (calid != nullptr) SetDigest(cal);
  if (r != nullptr) zrledger::RememberCalProps(cal, r);
  *out = cal;
  return 0;
}

extern "C" int caldb_pvt_ReadCalProps(DB_SUBSYSTEM* r, const char* calid, CALDB_CALPROPS** out) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_ReadCalProps");
  if (out == nullptr) return 1;
  *out = nullptr;
  if (r == nullptr || calid == nullptr) return CALDB_DB_NOTFOUND;
  CALDB_CALPROPS probe;
  memset(&probe, 0, sizeof probe);
  probe.calid = const_cast<char*>(calid);
  char* qualified = nullptr;
  char* ldap = nullptr;
  uint8_t key[CALDB_CALPROPS_KEY_SIZE];
  DBT value = zrledger::MallocData();
  int rc = caldb_pvt_RemoteOp(r, &probe, &qualified);
  if (rc == 1)
    rc = r->pDwp != nullptr ? cdwp_store_readcalprops(r, qualified, key, &value)
                            : caldb_pvt_RemoteUnreachable("cdwp_readcalprops", qualified);
  else if (rc == 0)
    rc = caldb_local_ReadCalProps(r, calid, key, &value);
  if (rc != 0) caldb_pvt_Rehash(rc, r, &probe, qualified, &ldap, 1);
  if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
    LogFailure("caldb_pvt_ReadCalProps",
               "%s: psRelativeCalID= %s, psQualified = %s, psLDAPQualified = %s, iError = %d.\n",
               calid, qualified, ldap, rc);
  }
  if (rc == 0) {
    auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
    if (cal == nullptr) {
      caldb_Log(3, "caldb_pvt_ReadCalProps: ZR_NEW: %d %s\n", 12, strerror(12));
      rc = CALDB_ERR_NOMEM;
    } else {
      // A record that cannot be read completely is handed out as far as it was read.
      caldb_pvt_DeserializeCalProps(cal, static_cast<const char*>(value.data), value.size,
                                    nullptr);
      memcpy(cal->calidhash, key, sizeof key);
      cal->storeflags =
          static_cast<uint8_t>((cal->storeflags | CALDB_CALPROPS_HASH_VALID) & ~kPending);
      zrledger::RememberCalProps(cal, r);
      *out = cal;
    }
  }
  free(value.data);
  free(qualified);
  free(ldap);
  return rc;
}

namespace {

// The write of a record; with stamps_only, a local calendar's stored record gets only
// the written times of the record's change flags (the release of a record whose
// fields the request did not change).
int WriteCalPropsAs(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, uint32_t mode, bool stamps_only) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_WriteCalProps");
  if (r == nullptr) return 0;
  if (cal == nullptr) return 1;
  if ((cal->storeflags & CALDB_CALPROPS_HASH_VALID) == 0) {
    caldb_pvt_MD5Hash(cal->calid, cal->calidhash);
    cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
  }
  char* block = static_cast<char*>(calloc(1, 4096));
  if (block == nullptr) return CALDB_ERR_NOMEM;
  const uint8_t flags = static_cast<uint8_t>(cal->storeflags & kPending);
  const int32_t at = static_cast<int32_t>(time(nullptr));
  zrledger::StampTimes(cal, flags, at);

  uint32_t length = 0;
  int rc = caldb_pvt_SerializeCalProps(cal, &block, 4096, &length);
  char* qualified = nullptr;
  char* ldap = nullptr;
  if (rc == 0) {
    rc = caldb_pvt_RemoteOp(r, cal, &qualified);
    if (rc == 1)
      rc = r->pDwp != nullptr ? cdwp_writecalprops(static_cast<cdwp_ctx*>(r->pDwp), qualified,
                                                   mode, cal->calidhash, block, length)
                              : caldb_pvt_RemoteUnreachable("cdwp_writecalprops", qualified);
    else if (rc == 0 && stamps_only && (flags & CALDB_CALPROPS_CHANGED) == 0)
      rc = zrledger::StampCalProps(r, cal->calid, flags, at, block, length, cal->calidhash);
    else if (rc == 0)
      rc = caldb_local_WriteCalProps(r, cal->calid, mode, nullptr, block, length, cal->calidhash);
    if (rc != 0) caldb_pvt_Rehash(rc, r, cal, qualified, &ldap, 2);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      LogFailure("caldb_pvt_WriteCalProps",
                 "%s: pCalProps->pRelativeCalID = %s, psQualified = %s, psLDAPQualified = %s, iError = %d.\n",
                 cal->calid, qualified, ldap, rc);
    }
  }
  free(block);
  free(qualified);
  free(ldap);
  return rc;
}

}  // namespace

extern "C" int caldb_pvt_WriteCalProps(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, uint32_t mode,
                                       uint32_t) {
  return WriteCalPropsAs(r, cal, mode, false);
}

extern "C" int caldb_pvt_DeleteCalProps(DB_SUBSYSTEM* r, const char* calid, uint32_t) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_DeleteCalProps");
  if (r == nullptr || calid == nullptr) return CALDB_DB_NOTFOUND;
  CALDB_CALPROPS probe;
  memset(&probe, 0, sizeof probe);
  probe.calid = const_cast<char*>(calid);
  char* qualified = nullptr;
  char* ldap = nullptr;
  int rc = caldb_pvt_RemoteOp(r, &probe, &qualified);
  if (rc == 1)
    rc = r->pDwp != nullptr ? cdwp_deletecalprops(static_cast<cdwp_ctx*>(r->pDwp), qualified, nullptr)
                            : caldb_pvt_RemoteUnreachable("cdwp_deletecalprops", qualified);
  else if (rc == 0)
    rc = caldb_local_DeleteCalProps(r, calid, nullptr);
  if (rc != 0) caldb_pvt_Rehash(rc, r, &probe, qualified, &ldap, 4);
  if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
    LogFailure("caldb_pvt_DeleteCalProps",
               "%s: psRelativeCalID= %s, psQualified = %s, psLDAPQualified = %s, iError = %d.\n",
               calid, qualified, ldap, rc);
  }
  free(qualified);
  free(ldap);
  return rc;
}

extern "C" int caldb_pvt_FreeCalProps(CALDB_CALPROPS** cal) {
  if (cal == nullptr || *cal == nullptr) return 0;
  Origin from;
  const bool known = TakeOrigin(*cal, &from);
  DB_SUBSYSTEM* origin = from.record;
  const std::string& default_home = from.default_home;
  if (((*cal)->storeflags & kPending) == 0) return 0;
  if (known && origin != nullptr && caldb_pvt_RegistryCount(origin) != 0 &&
      AlreadyWritten(*cal, from)) {
    // The write-back made, as the write would have made it: traced, counted, announced.
    caldb_pvt_TraceLog(origin, 1, "caldb_pvt_WriteCalProps");
    caldb_pvt_TraceLog(origin, 1, CALDB_LOCAL_NAME("WriteCalProps"));
    caldb_pvt_BumpCounters(origin, CALDB_COUNT_WRITE);
    caldb_pvt_NotifyCalProps(origin, (*cal)->calid,
                             from.written_existed ? CALDB_ENS_MODIFYCAL : CALDB_ENS_CREATECAL);
    (*cal)->storeflags = static_cast<uint8_t>((*cal)->storeflags & ~kPending);
    return 0;
  }
  if (!known) {
    origin = gpCalDB;
  } else if (caldb_pvt_RegistryCount(origin) == 0) {
    // Its environment has been closed. A record of the default environment goes to the
    // default environment open now on the same home (a tool that opens and closes the
    // store per call); any other has nowhere to go.
    if (!default_home.empty() && gpCalDB != nullptr &&
        strcmp(OrNull(gpCalDB->psHomeDir), default_home.c_str()) == 0) {
      origin = gpCalDB;
    } else {
      caldb_Log(3, "caldb_pvt_FreeCalProps: calid = %s changed after its database was closed\n",
                OrNull((*cal)->calid));
      return 0;
    }
  }
  if (origin != nullptr && WriteCalPropsAs(origin, *cal, 0, true) == 0)
    (*cal)->storeflags = static_cast<uint8_t>((*cal)->storeflags & ~kPending);
  return 0;
}

extern "C" int caldb_pvt_FreeCalPropsList(array_t**) { return 0; }
