// Database files, key layouts and key comparators.

#include "dbkeys.h"

#include <string.h>
#include <time.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "calmd5.h"
#include "dbenv.h"

const char* const asDBFiles[CALDB_ALL_FILE_COUNT] = {
    "ovk50events.db",   "ovk50todos.db",     "ovk50calprops.db", "ovk50alarms.db",
    "ovk50journals.db", "ovk50gse.db",       "ovk50recurring.db", "ovk50deletelog.db",
    CALDB_VERSION_FILE, "__db.001",          "__db.002",         "__db.003",
    "__db.004",         "__db.005"};

namespace {

const caldb_dbfile kFiles[CALDB_DB_FILE_COUNT] = {
    {"ovk50events.db", "Events", &DB_SUBSYSTEM::pEventsDB, EventKeyCompare},
    {"ovk50todos.db", "Todos", &DB_SUBSYSTEM::pToDosDB, EventKeyCompare},
    {"ovk50calprops.db", "CalProps", &DB_SUBSYSTEM::pCalPropsDB, CalPropsKeyCompare},
    {"ovk50alarms.db", "Alarms", &DB_SUBSYSTEM::pAlarmsDB, AlarmKeyCompare},
    {"ovk50journals.db", "Journal", &DB_SUBSYSTEM::pJournalsDB, EventKeyCompare},
    {"ovk50gse.db", "GSE", &DB_SUBSYSTEM::pGseDB, GseKeyCompare},
    {"ovk50recurring.db", "Recurrence", &DB_SUBSYSTEM::pRecurringDB, EventKeyCompare},
    {"ovk50deletelog.db", "DeleteLog", &DB_SUBSYSTEM::pDeleteLogDB, DeleteLogKeyCompare},
};

// A key cut or zero-filled to its layout's length, so that no comparison reads past
// what Berkeley DB handed over.
template <size_t N>
struct Key {
  uint8_t b[N];
  explicit Key(const DBT* k) {
    memset(b, 0, N);
    if (k != nullptr && k->data != nullptr) memcpy(b, k->data, std::min<size_t>(k->size, N));
  }
};

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The process-wide offset counter of scheduling keys.
std::mutex g_gse_lock;
uint32_t g_gse_counter = 1;

}  // namespace

const caldb_dbfile* caldb_dbfiles::begin() const { return kFiles; }
const caldb_dbfile* caldb_dbfiles::end() const { return kFiles + CALDB_DB_FILE_COUNT; }
caldb_dbfiles caldb_pvt_DBFiles() { return {}; }

extern "C" void caldb_pvt_MD5Hash(const char* text, uint8_t out[CALDB_HASH_SIZE]) {
  util_MD5_CTX ctx;
  util_MD5Init(&ctx);
  if (text != nullptr) {
    util_MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text),
                   static_cast<unsigned int>(strlen(text)));
  }
  util_MD5Final(&ctx);
  memcpy(out, ctx.digest, CALDB_HASH_SIZE);
}

extern "C" int caldb_pvt_IdCompare(const void* a, const void* b) {
  return Sign(memcmp(a, b, CALDB_HASH_SIZE));
}

extern "C" int Uint32Compare(const void* a, const void* b) {
  uint32_t x = zrledger::GetU32(static_cast<const uint8_t*>(a));
  uint32_t y = zrledger::GetU32(static_cast<const uint8_t*>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

extern "C" int EventKeyCompare(DB*, const DBT* a, const DBT* b) {
  // Calendar hash, uid hash and the big-endian rid in turn order as the key's bytes
  // do: whole keys compare in place (the store's searches call this most).
  if (a != nullptr && b != nullptr && a->data != nullptr && b->data != nullptr &&
      a->size >= CALDB_COMP_KEY_SIZE && b->size >= CALDB_COMP_KEY_SIZE)
    return Sign(memcmp(a->data, b->data, CALDB_COMP_KEY_SIZE));
  Key<CALDB_COMP_KEY_SIZE> x(a), y(b);
  int c = caldb_pvt_IdCompare(x.b, y.b);
  if (c == 0) c = caldb_pvt_IdCompare(x.b + 16, y.b + 16);
  if (c == 0) c = Uint32Compare(x.b + 32, y.b + 32);
  return c;
}

extern "C" int CalPropsKeyCompare(DB*, const DBT* a, const DBT* b) {
  Key<CALDB_CALPROPS_KEY_SIZE> x(a), y(b);
  return caldb_pvt_IdCompare(x.b, y.b);
}

extern "C" int AlarmKeyCompare(DB*, const DBT* a, const DBT* b) {
  Key<CALDB_ALARM_KEY_SIZE> x(a), y(b);
  int c = Uint32Compare(x.b, y.b);
  if (c == 0) c = caldb_pvt_IdCompare(x.b + 4, y.b + 4);
  if (c == 0) c = Uint32Compare(x.b + 20, y.b + 20);
  return c;
}

extern "C" int GseKeyCompare(DB*, const DBT* a, const DBT* b) {
  Key<CALDB_GSE_KEY_SIZE> x(a), y(b);
  int c = Uint32Compare(x.b, y.b);
  if (c == 0) c = Uint32Compare(x.b + 4, y.b + 4);
  if (c == 0) c = caldb_pvt_IdCompare(x.b + 8, y.b + 8);
  if (c == 0) c = caldb_pvt_IdCompare(x.b + 24, y.b + 24);
  if (c == 0) c = Uint32Compare(x.b + 40, y.b + 40);
  if (c == 0) c = Uint32Compare(x.b + 44, y.b + 44);
  return c;
}

// Grouped by calendar and component; the time (offset 0) is compared fourth.
extern "C" int DeleteLogKeyCompare(DB*, const DBT* a, const DBT* b) {
  Key<CALDB_DELETELOG_KEY_SIZE> x(a), y(b);
  int c = caldb_pvt_IdCompare(x.b + 4, y.b + 4);
  if (c == 0) c = caldb_pvt_IdCompare(x.b + 20, y.b + 20);
  if (c == 0) c = Uint32Compare(x.b + 36, y.b + 36);
  if (c == 0) c = Uint32Compare(x.b, y.b);
  if (c == 0) c = Uint32Compare(x.b + 40, y.b + 40);
  return c;
}

extern "C" void caldb_pvt_CalPropsHash(CALDB_CALPROPS* cal) {
  if (cal == nullptr || (cal->storeflags & CALDB_CALPROPS_HASH_VALID) != 0) return;
  caldb_pvt_MD5Hash(cal->calid, cal->calidhash);
  cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
}

extern "C" void caldb_pvt_CompHashCore(CALDB_CALPROPS* cal, const char* uid, int32_t rid,
                                       CALDB_COMP_HASH* hash) {
  if (hash == nullptr) return;
  // A calendar hash that was never computed would file the component under zeros.
  if (cal != nullptr) {
    caldb_pvt_CalPropsHash(cal);
    memcpy(hash->calidhash, cal->calidhash, CALDB_HASH_SIZE);
  } else {
    memset(hash->calidhash, 0, CALDB_HASH_SIZE);
  }
  // The instances of a series share their uid: its digest is made once for them.
  struct LastUid {
    std::string uid;
    uint8_t digest[CALDB_HASH_SIZE];
    bool set = false;
  };
  thread_local LastUid last __attribute__((tls_model("initial-exec")));
  const char* text = uid != nullptr ? uid : "";
  if (!last.set || last.uid != text) {
    caldb_pvt_MD5Hash(text, last.digest);
    last.uid = text;
    last.set = true;
  }
  memcpy(hash->uidhash, last.digest, CALDB_HASH_SIZE);
  hash->rid = rid;
}

extern "C" void caldb_pvt_EventHash(CALDB_CALPROPS* cal, CALDB_VEVENT* event,
                                    CALDB_COMP_HASH* hash) {
  caldb_pvt_CompHashCore(cal, event != nullptr ? event->comp.uid : nullptr,
                         event != nullptr ? event->comp.rid : 0, hash);
}

extern "C" int caldb_pvt_SetGseEntryKey(CALDB_GSE_ENTRY* entry) {
  if (entry->scheduled == 0) entry->scheduled = static_cast<int32_t>(time(nullptr));
  if (entry->offset == 0) {
    std::lock_guard<std::mutex> hold(g_gse_lock);
    entry->offset = static_cast<int32_t>(g_gse_counter);
    g_gse_counter = g_gse_counter >= 2147483647u ? 1 : g_gse_counter + 1;
  }
  return 0;
}

namespace zrledger {

void PutU32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value >> 24);
  at[1] = static_cast<uint8_t>(value >> 16);
  at[2] = static_cast<uint8_t>(value >> 8);
  at[3] = static_cast<uint8_t>(value);
}

uint32_t GetU32(const uint8_t* at) {
  return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

void ComponentKey(const CALDB_COMP_HASH& hash, uint8_t out[CALDB_COMP_KEY_SIZE]) {
  memcpy(out, hash.calidhash, CALDB_HASH_SIZE);
  memcpy(out + 16, hash.uidhash, CALDB_HASH_SIZE);
  PutU32(out + 32, static_cast<uint32_t>(hash.rid));
}

void CalPropsKey(const char* calid, uint8_t out[CALDB_CALPROPS_KEY_SIZE]) {
  caldb_pvt_MD5Hash(calid, out);
}

void AlarmKey(int32_t time, const uint8_t hash[CALDB_HASH_SIZE], uint32_t last,
              uint8_t out[CALDB_ALARM_KEY_SIZE]) {
  PutU32(out, static_cast<uint32_t>(time));
  memcpy(out + 4, hash, CALDB_HASH_SIZE);
  PutU32(out + 20, last);
}

void AlarmKeyFor(int32_t trigger, int delivery_status, const char* alarm_id,
                 const CALDB_COMP_HASH& hash, bool new_schema, int32_t now, int32_t retry,
                 uint8_t out[CALDB_ALARM_KEY_SIZE]) {
  int32_t time = delivery_status == -5 ? now + retry : trigger;
  if (new_schema) {
    uint8_t id[CALDB_HASH_SIZE];
    caldb_pvt_MD5Hash(alarm_id, id);
    AlarmKey(time, id, 0, out);
  } else {
    AlarmKey(time, hash.uidhash, static_cast<uint32_t>(hash.rid), out);
  }
}

int GseKey(const CALDB_GSE_ENTRY& entry, uint8_t out[CALDB_GSE_KEY_SIZE]) {
  if (entry.calid == nullptr || entry.calid[0] == '\0' || entry.uid == nullptr ||
      entry.uid[0] == '\0') {
    return CALDB_ERR_GSE_NO_ID;
  }
  PutU32(out, static_cast<uint32_t>(entry.scheduled));
  PutU32(out + 4, static_cast<uint32_t>(entry.offset));
  caldb_pvt_MD5Hash(entry.calid, out + 8);
  caldb_pvt_MD5Hash(entry.uid, out + 24);
  PutU32(out + 40, static_cast<uint32_t>(entry.rid));
  PutU32(out + 44, entry.sequence);
  return 0;
}

void DeleteLogKey(const CALDB_COMPONENT& component, int32_t now,
                  uint8_t out[CALDB_DELETELOG_KEY_SIZE]) {
  PutU32(out, static_cast<uint32_t>(component.lastmod != 0 ? component.lastmod : now));
  caldb_pvt_MD5Hash(component.calid, out + 4);
  caldb_pvt_MD5Hash(component.uid, out + 20);
  PutU32(out + 36, static_cast<uint32_t>(component.rid));
  PutU32(out + 40, static_cast<uint32_t>(component.type));
}

}  // namespace zrledger
