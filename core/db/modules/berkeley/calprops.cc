// Calendar-properties storage: create, read, write, delete, free, scans, search,
// queries, the local-address test and the reaction to a stale lookup cache.

#include "calprops.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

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
  // The record as it was read from the store or last written there by its holder:
  // what a write of it is compared with to find the fields it changes. Empty for a
  // record never stored. The calendar id it was stored under goes with it.
  std::string base;
  std::string base_calid;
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
  it->second.base = bytes;
  it->second.base_calid = cal->calid != nullptr ? cal->calid : "";
}

bool zrledger::BaseOf(const CALDB_CALPROPS* cal, const DB_SUBSYSTEM* r, std::string* base) {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  auto it = Origins().find(cal);
  // A record at the address of one freed without the store (a copy of its own) is not
  // the one whose base is kept.
  if (it == Origins().end() || it->second.record != r || it->second.base.empty() ||
      cal->calid == nullptr || it->second.base_calid != cal->calid)
    return false;
  *base = it->second.base;
  return true;
}

int zrledger::StillStored(DB_SUBSYSTEM* r, const CALDB_CALPROPS* cal, DB_TXN* txn) {
  std::string base;
  if (!BaseOf(cal, r, &base) || r->pCalPropsDB == nullptr) return 0;
  uint8_t k[CALDB_CALPROPS_KEY_SIZE];
  caldb_pvt_MD5Hash(cal->calid, k);
  return CalPropsStored(r->pCalPropsDB, txn, k);
}

void zrledger::SetBase(const CALDB_CALPROPS* cal, const DB_SUBSYSTEM* r, const char* bytes,
                       uint32_t length) {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  auto it = Origins().find(cal);
  if (it == Origins().end() || it->second.record != r) return;
  it->second.base.assign(bytes, length);
  it->second.base_calid = cal->calid != nullptr ? cal->calid : "";
}

namespace {

bool SameText(const char* a, const char* b) {
  return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

bool SameList(const array_t* a, const array_t* b) {
  const unsigned int n = array_count(a);
  if (n != array_count(b)) return false;
  for (unsigned int i = 0; i < n; ++i)
    if (!SameText(static_cast<const char*>(array_elementat(a, i)),
                  static_cast<const char*>(array_elementat(b, i))))
      return false;
  return true;
}

// The entries of an access list that are stored (a NULL entry is not).
std::vector<const CALDB_ACE*> StoredEntries(const array_t* acl) {
  std::vector<const CALDB_ACE*> out;
  for (unsigned int i = 0; i < array_count(acl); ++i)
    if (auto* e = static_cast<const CALDB_ACE*>(array_elementat(acl, i))) out.push_back(e);
  return out;
}

bool SameAcl(const array_t* a, const array_t* b) {
  const auto x = StoredEntries(a), y = StoredEntries(b);
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i)
    if (x[i]->flags != y[i]->flags || !SameText(x[i]->who, y[i]->who) ||
        !SameText(x[i]->rights, y[i]->rights))
      return false;
  return true;
}

// Moves onto `to` each stored field (the times apart) whose value `mine` has changed
// from `base`; `mine` gets what `to` had there.
void TakeChangedFields(CALDB_CALPROPS* to, CALDB_CALPROPS* mine, const CALDB_CALPROPS* base) {
  for (uint32_t CALDB_CALPROPS::*word :
       {&CALDB_CALPROPS::access, &CALDB_CALPROPS::word1, &CALDB_CALPROPS::word2,
        &CALDB_CALPROPS::word3, &CALDB_CALPROPS::word4, &CALDB_CALPROPS::word5})
    if (mine->*word != base->*word) to->*word = mine->*word;
  for (char* CALDB_CALPROPS::*text :
       {&CALDB_CALPROPS::description, &CALDB_CALPROPS::parent, &CALDB_CALPROPS::calid,
        &CALDB_CALPROPS::calmaster, &CALDB_CALPROPS::name, &CALDB_CALPROPS::charset,
        &CALDB_CALPROPS::language, &CALDB_CALPROPS::primaryowner, &CALDB_CALPROPS::tzid,
        &CALDB_CALPROPS::str1, &CALDB_CALPROPS::str2, &CALDB_CALPROPS::str3})
    if (!SameText(mine->*text, base->*text)) std::swap(to->*text, mine->*text);
  for (array_t* CALDB_CALPROPS::*list :
       {&CALDB_CALPROPS::owners, &CALDB_CALPROPS::children, &CALDB_CALPROPS::categories,
        &CALDB_CALPROPS::list1})
    if (!SameList(mine->*list, base->*list)) std::swap(to->*list, mine->*list);
  if (!SameAcl(mine->acl, base->acl)) std::swap(to->acl, mine->acl);
}

// A record read from bytes that must read whole; NULL otherwise.
CALDB_CALPROPS* Decoded(const char* bytes, size_t length) {
  auto* c = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (c != nullptr &&
      caldb_pvt_DeserializeCalProps(c, bytes, static_cast<uint32_t>(length), nullptr) != 0)
    caldb_FreeCalProps(&c);
  return c;
}

}  // namespace

int zrledger::MergeCalProps(const std::string& base, const char* mine, uint32_t mine_length,
                            const CalPropsTimes& given, uint8_t flags, int32_t at,
                            const char* stored, uint32_t stored_length, std::string* out) {
  CALDB_CALPROPS* was = Decoded(base.data(), base.size());
  CALDB_CALPROPS* now = Decoded(mine, mine_length);
  CALDB_CALPROPS* to = Decoded(stored, stored_length);
  char* block = static_cast<char*>(malloc(4096));
  int rc = block == nullptr ? CALDB_ERR_NOMEM : 0;
  if (rc == 0 && (was == nullptr || now == nullptr || to == nullptr)) rc = CALDB_DB_NOTFOUND;
  if (rc == 0) {
    TakeChangedFields(to, now, was);
    // Times the holder set itself are its own; those a write stamps move on, never back.
    const CalPropsTimes before(was), stamped(to);
    if (given.created != before.created) to->created = given.created;
    if (given.lastmod != before.lastmod) to->lastmod = given.lastmod;
    if (given.events != before.events) to->eventslastmod = given.events;
    if (given.todos != before.todos) to->todoslastmod = given.todos;
    if (given.deletelog != before.deletelog) to->deletelogmod = given.deletelog;
    StampTimes(to, flags, at);
    if (flags & CALDB_CALPROPS_STAMP1)
      to->eventslastmod = std::max(to->eventslastmod, stamped.events);
    if (flags & CALDB_CALPROPS_STAMP2)
      to->todoslastmod = std::max(to->todoslastmod, stamped.todos);
    if (flags & CALDB_CALPROPS_STAMP3)
      to->deletelogmod = std::max(to->deletelogmod, stamped.deletelog);
    uint32_t length = 0;
    rc = caldb_pvt_SerializeCalProps(to, &block, 4096, &length);
    if (rc == 0) out->assign(block, length);
  }
  free(block);
  caldb_FreeCalProps(&was);
  caldb_FreeCalProps(&now);
  caldb_FreeCalProps(&to);
  return rc;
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
  std::string base;  // looked up only when fields changed or no record is found
  const CalPropsTimes given(cal);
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
    // A calendar its holder read and that is gone now was deleted meanwhile.
    if (whole && BaseOf(cal, r, &base)) rc = CalPropsStored(db, txn, k);
  } else if (rc == 0 && BaseOf(cal, r, &base)) {
    // Fields changed: those changed since the holder read the record go onto it.
    DBT key = UserKey(k, sizeof k);
    DBT stored = MallocData();
    const int got = db->get(db, txn, &key, &stored, DB_RMW);
    std::string merged;
    if (got != 0) {
      rc = got == DB_NOTFOUND ? CALDB_DB_NOTFOUND : caldb_pvt_DbCode(got);
    } else {
      made->existed = true;
      rc = MergeCalProps(base, block, length, given, made->flags, made->at,
                         static_cast<const char*>(stored.data), stored.size, &merged);
      if (rc == 0) {
        whole = false;
        key = UserKey(k, sizeof k);
        DBT value;
        memset(&value, 0, sizeof value);
        value.data = merged.data();
        value.size = static_cast<uint32_t>(merged.size());
        rc = caldb_pvt_DbCode(db->put(db, txn, &key, &value, 0));
      } else if (rc == CALDB_DB_NOTFOUND) {
        rc = 0;  // a record that does not read whole is put whole
      }
    }
    free(stored.data);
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
                            const char* bytes, uint32_t length, const uint8_t hash[16],
                            bool create) {
  const std::string own(bytes, length);
  auto stamp = [&](DB_SUBSYSTEM* rec, uint8_t* k, DB_TXN* t) {
    bool existed = false;
    int rc = StampStoredInTxn(rec, k, flags, at, own, t, &existed);
    if (rc != CALDB_DB_NOTFOUND) return rc;
    // Nothing stored, or a record that does not read whole: put whole, unless its
    // holder read it and the calendar is gone.
    if (!create && (rc = CalPropsStored(rec->pCalPropsDB, t, k)) != 0) return rc;
    return PutCalPropsBytes(rec, k, t, bytes, length, 0);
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
  if (r != nullptr) {
    zrledger::RememberCalProps(cal, r);
  } else {
    Origin stale;
    TakeOrigin(cal, &stale);  // of a record at this address freed without the store
  }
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
      zrledger::SetBase(cal, r, static_cast<const char*>(value.data), value.size);
      *out = cal;
    }
  }
  free(value.data);
  free(qualified);
  free(ldap);
  return rc;
}

namespace {

// The write of a record whose holder read it as base: the fields it changed from base
// go onto the calendar's record as stored now, read for update in the write's
// transaction. A calendar whose record is gone (deleted meanwhile) gets none.
int MergeLocally(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const std::string& base,
                 const zrledger::CalPropsTimes& given, uint8_t flags, int32_t at,
                 const char* block, uint32_t length) {
  auto put = [&](DB_SUBSYSTEM* rec, uint8_t* k, DB_TXN* t) {
    DB* db = rec->pCalPropsDB;
    uint8_t copy[CALDB_CALPROPS_KEY_SIZE];
    memcpy(copy, k, sizeof copy);
    DBT key = zrledger::UserKey(copy, sizeof copy);
    DBT value = zrledger::MallocData();
    const int got = db->get(db, t, &key, &value, t != nullptr ? DB_RMW : 0);
    if (got != 0) {
      free(value.data);
      return got == DB_NOTFOUND ? CALDB_DB_NOTFOUND : caldb_pvt_DbCode(got);
    }
    std::string merged;
    int rc = zrledger::MergeCalProps(base, block, length, given, flags, at,
                                     static_cast<const char*>(value.data), value.size, &merged);
    free(value.data);
    // A record that does not read whole is put whole, as it is without a base.
    if (rc == CALDB_DB_NOTFOUND) return zrledger::PutCalPropsBytes(rec, k, t, block, length, 0);
    if (rc != 0) return rc;
    return zrledger::PutCalPropsBytes(rec, k, t, merged.data(),
                                      static_cast<uint32_t>(merged.size()), 0);
  };
  return zrledger::WriteCalPropsLocally(r, cal->calid, nullptr, cal->calidhash, put);
}

// The same for a calendar of another server: its record is read there and the merged
// record written back (two requests: a write of another server between them is lost).
int MergeRemotely(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, const char* qualified,
                  const std::string& base, const zrledger::CalPropsTimes& given, uint8_t flags,
                  int32_t at, const char* block, uint32_t length) {
  auto* ctx = static_cast<cdwp_ctx*>(r->pDwp);
  uint8_t key[CALDB_CALPROPS_KEY_SIZE];
  char* stored = nullptr;
  uint32_t stored_length = 0;
  int rc = cdwp_readcalprops(ctx, qualified, key, &stored, &stored_length);
  if (rc == 0 && stored == nullptr) rc = CALDB_DB_NOTFOUND;
  std::string merged;
  // A record that does not read whole is put whole, as it is without a base.
  if (rc == 0 && zrledger::MergeCalProps(base, block, length, given, flags, at, stored,
                                         stored_length, &merged) != 0)
    merged.assign(block, length);
  free(stored);
  if (rc != 0) return rc;
  return cdwp_writecalprops(ctx, qualified, 0, cal->calidhash, merged.data(),
                            static_cast<uint32_t>(merged.size()));
}

// The write of a record; with stamps_only, a local calendar's stored record gets only
// the written times of the record's change flags (the release of a record whose
// fields the request did not change). With a base (the record as its holder read it),
// a write that may overwrite puts only the fields changed since onto the stored
// record, and finds nothing to write when the calendar is gone. *wrote: the record's
// bytes as stamped.
int WriteCalPropsAs(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, uint32_t mode, bool stamps_only,
                    const std::string* base = nullptr, std::string* wrote = nullptr) {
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
  const zrledger::CalPropsTimes given(cal);
  zrledger::StampTimes(cal, flags, at);
  if (mode != 0) base = nullptr;

  uint32_t length = 0;
  int rc = caldb_pvt_SerializeCalProps(cal, &block, 4096, &length);
  char* qualified = nullptr;
  char* ldap = nullptr;
  if (rc == 0) {
    rc = caldb_pvt_RemoteOp(r, cal, &qualified);
    if (rc == 1 && r->pDwp == nullptr)
      rc = caldb_pvt_RemoteUnreachable("cdwp_writecalprops", qualified);
    else if (rc == 1 && base != nullptr)
      rc = MergeRemotely(r, cal, qualified, *base, given, flags, at, block, length);
    else if (rc == 1)
      rc = cdwp_writecalprops(static_cast<cdwp_ctx*>(r->pDwp), qualified, mode, cal->calidhash,
                              block, length);
    else if (rc == 0 && stamps_only && (flags & CALDB_CALPROPS_CHANGED) == 0)
      rc = zrledger::StampCalProps(r, cal->calid, flags, at, block, length, cal->calidhash,
                                   base == nullptr);
    else if (rc == 0 && base != nullptr)
      rc = MergeLocally(r, cal, *base, given, flags, at, block, length);
    else if (rc == 0)
      rc = caldb_local_WriteCalProps(r, cal->calid, mode, nullptr, block, length, cal->calidhash);
    if (rc != 0) caldb_pvt_Rehash(rc, r, cal, qualified, &ldap, 2);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      LogFailure("caldb_pvt_WriteCalProps",
                 "%s: pCalProps->pRelativeCalID = %s, psQualified = %s, psLDAPQualified = %s, iError = %d.\n",
                 cal->calid, qualified, ldap, rc);
    }
  }
  if (rc == 0 && wrote != nullptr) wrote->assign(block, length);
  free(block);
  free(qualified);
  free(ldap);
  return rc;
}

}  // namespace

extern "C" int caldb_pvt_WriteCalProps(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, uint32_t mode,
                                       uint32_t) {
  DB_SUBSYSTEM* rec = Rec(r);
  std::string base, wrote;
  const bool read = cal != nullptr && zrledger::BaseOf(cal, rec, &base);
  const int rc = WriteCalPropsAs(r, cal, mode, false, read ? &base : nullptr, &wrote);
  // What the holder now has stored, for its next write.
  if (rc == 0 && !wrote.empty())
    zrledger::SetBase(cal, rec, wrote.data(), static_cast<uint32_t>(wrote.size()));
  return rc;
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
  const bool based = !from.base.empty() && (*cal)->calid != nullptr &&
                     from.base_calid == (*cal)->calid;
  const std::string* base = based ? &from.base : nullptr;
  if (origin != nullptr && WriteCalPropsAs(origin, *cal, 0, true, base) == 0)
    (*cal)->storeflags = static_cast<uint8_t>((*cal)->storeflags & ~kPending);
  return 0;
}

extern "C" int caldb_pvt_FreeCalPropsList(array_t**) { return 0; }
