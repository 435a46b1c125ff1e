// The calendar-lookup cache: DWP host and state per user id.
#include "cldcache.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "config.h"
#include "internal/cachedb.h"
#include "qzlog.h"

namespace {

using namespace commonops::cachedb;

std::atomic<Block*> g_instance{nullptr};
std::atomic<int> g_enabled{0};

constexpr size_t kInitialBuffer = 4096;

int IdCompare(const DBT* a, const DBT* b) { return CompareKeys(a, b); }
int UserIDCompare(DB*, const DBT* a, const DBT* b) { return IdCompare(a, b); }

void cachedb_recover_err(const DB_ENV*, const char*, const char* message) {
  Log(QZLOG_WARNING, "Error checking cache database: %s", message);
}

const Texts kTexts = {
    "Enter - CldCacheInit",
    "CldCacheInit: Enabling Cld Cache.",
    "CldCacheInit: %d %s\n",
    "CldCacheInit: Unable to create cache database environment for %s: %s",
    "CldCacheInit: attempting to open cache database for %d",
    "CldCacheInit: Successfully opened cld cache database for %d",
    "CldCacheInit: waiting for %d threads, only %d have started\n",
    "Exit - CldCacheInit",
    "Enter - CldCacheUninit",
    "CldCacheUninit: Stopping %d thread(s)\n",
    "CldCacheUninit: waiting on %d thread(s) to stop\n",
    "CldCacheUninit: All threads are stopped\n",
    "Exit - CldCacheUninit",
    "Enter - CldCacheCheckpointThreadMain",
    "Exit - CldCacheCheckpointThreadMain",
};

const Spec kSpec = {"cldcache.db", "clddb.version", &kTexts, UserIDCompare, cachedb_recover_err};

void CldCacheCheckpointThreadMain(void* block) { CheckpointLoop(static_cast<Block*>(block)); }

config_cache* Cfg() { return config_getdefaultcache(); }

struct Entry {
  uint32_t time = 0;
  uint32_t state = 0;
  std::string user;
  bool has_user = false;
  std::string host;
  bool has_host = false;
};

int Serialize_CacheEntry(const char* user, const char* host, uint32_t state, uint32_t when,
                         char** start, char** pos, char** last) {
  int rc = cld_cache_SerializeUint32(start, pos, last, when);
  if (rc == 0) rc = cld_cache_SerializeUint32(start, pos, last, state);
  if (rc == 0) rc = cld_cache_SerializeCalString(start, pos, last, user);
  if (rc == 0) rc = cld_cache_SerializeCalString(start, pos, last, host);
  return rc;
}

bool Deserialize_CacheEntry(const DBT& value, Entry* e) {
  Reader r(value.data, value.size);
  return r.U32(&e->time) && r.U32(&e->state) && r.Str(&e->user, &e->has_user) &&
         r.Str(&e->host, &e->has_host);
}

// The open instance, or nullptr with *error set.
Block* Instance(int* error) {
  return Find(g_instance, g_enabled, "Cld Cache Instance not found", error);
}

const char* Show(const char* s) { return s != nullptr ? s : "NULL"; }

}  // namespace

extern "C" {

int CldCacheInit(int start_threads, int* error, const char* base_directory) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  Log(QZLOG_DEBUG, "Enter - CldCacheInit");
  const char* type = config_get_string(Cfg(), "caldb.cld.type", "local");
  if (type == nullptr || strcmp(type, "directory") != 0) return kNotEnabled;
  *error = 0;
  if (!config_get_switch(Cfg(), "caldb.cld.cache.enable", 0)) return kNotEnabled;
  Log(QZLOG_NOTICE, "CldCacheInit: Enabling Cld Cache.");
  g_enabled = 1;
  if (g_instance.load() != nullptr) return 0;

  Settings s;
  s.logfile_mb = config_get_int(Cfg(), "caldb.cld.cache.logfilesizemb", 10);
  s.mempool_mb = config_get_int(Cfg(), "caldb.cld.cache.mempoolsizemb", 4);
  s.max_txns = config_get_int(Cfg(), "caldb.berkeleydb.maxthreads", 1000);
  const char* home = config_get_string(Cfg(), "caldb.cld.cache.homedir.path", "./cld_cache/");
  s.home = home != nullptr ? home : "./cld_cache/";
  s.checkpoint_interval = config_get_int(Cfg(), "caldb.cld.cache.checkpointinterval", 60);
  s.circular = config_get_switch(Cfg(), "caldb.cld.cache.circularlogging", 1) ? 1 : 0;
  const ThreadSpec threads[] = {
      {CldCacheCheckpointThreadMain, "failed to create thread (NSPR error %d)\n"}};
  return Open(kSpec, s, base_directory, threads, start_threads ? 1 : 0, error, &g_instance,
              &g_enabled);
}

void CldCacheUninit(int, int* error) { Shutdown(kSpec, &g_instance, &g_enabled, error); }

void CldCacheGetData(const char* user_id, char** host, int* state, int* error) {
  int ignored_error = 0, ignored_state = 0;
  if (error == nullptr) error = &ignored_error;
  if (state == nullptr) state = &ignored_state;
  if (host != nullptr) *host = nullptr;
  *error = 0;
  Block* b = Instance(error);
  if (b == nullptr) return;
  unsigned char digest[16];
  Digest(user_id, digest);
  DBT key = KeyOf(digest);
  Value value;
  int rc = b->db->get(b->db, nullptr, &key, &value.dbt, 0);
  Entry e;
  if (rc == 0 && !Deserialize_CacheEntry(value.dbt, &e)) rc = DB_NOTFOUND;
  if (rc == DB_NOTFOUND) {
    Log(QZLOG_DEBUG, "CldCacheGetData: Record not found for user %s. Returned  %d", Show(user_id),
        kDbNotFound);
    *error = kNoRecord;
    *state = kNoRecord;
    Log(QZLOG_DEBUG, "CldCacheGetData: user %s, state %d, hostname %s", Show(user_id), *state,
        "NULL");
    return;
  }
  if (rc != 0) {
    *error = MapDbCode(rc);
    return;
  }
  Log(QZLOG_DEBUG, "Successfully got data for %s from the db cache - %d", Show(user_id), 0);
  if (host != nullptr && e.has_host && (*host = strdup(e.host.c_str())) == nullptr) {
    *error = kNoMemory;
    return;
  }
  *state = static_cast<int>(e.state);
  Log(QZLOG_DEBUG, "CldCacheGetData: user %s, state %d, hostname %s", Show(user_id), *state,
      e.has_host ? e.host.c_str() : "NULL");
}

void CldCacheAddData(const char* user_id, const char* host, int state, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = 0;
  Block* b = Instance(error);
  if (b == nullptr) return;
  char* start = static_cast<char*>(malloc(kInitialBuffer));
  char* pos = start;
  char* last = start != nullptr ? start + kInitialBuffer - 1 : nullptr;
  if (start == nullptr ||
      Serialize_CacheEntry(user_id, host, static_cast<uint32_t>(state),
                           static_cast<uint32_t>(time(nullptr)), &start, &pos, &last) != 0) {
    free(start);
    Log(QZLOG_DEBUG, "Exit - CldCacheAddData");
    *error = kNoMemory;
    return;
  }
  unsigned char digest[16];
  Digest(user_id, digest);
  DBT key = KeyOf(digest);
  DBT data;
  memset(&data, 0, sizeof data);
  data.data = start;
  data.size = static_cast<u_int32_t>(pos - start);
  DB_TXN* txn = nullptr;
  int rc = TxnSetup(b, &txn);
  if (rc == 0) rc = TxnFinish(b, txn, MapDbCode(b->db->put(b->db, txn, &key, &data, 0)));
  free(start);
  *error = rc;
  if (rc == 0) {
    Log(QZLOG_DEBUG, "Successfully added %s:%s to the db cache - %d", Show(user_id), Show(host), rc);
  } else {
    Log(QZLOG_ERR, "Adding %s:%s to the db cache failed - %d", Show(user_id), Show(host), rc);
    if (rc == kDbDeadlock || rc == kDbKeyExist)
      Log(QZLOG_DEBUG, "User %s,  DWP host %s exists in the database", Show(user_id), Show(host));
  }
}

void CldCacheDelData(const char* user_id, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = 0;
  Block* b = Instance(error);
  if (b == nullptr) return;
  unsigned char digest[16];
  Digest(user_id, digest);
  DBT key = KeyOf(digest);
  DB_TXN* txn = nullptr;
  int rc = TxnSetup(b, &txn);
  if (rc == 0) rc = TxnFinish(b, txn, MapDbCode(b->db->del(b->db, txn, &key, 0)));
  *error = rc;
  if (rc == 0) Log(QZLOG_DEBUG, "Successfully deleted user - %s  - %d", Show(user_id), rc);
}

int CldCacheRehashableError(int code) { return code == kDbNotFound ? 1 : 0; }

void CacheDbBatchOperation(int operation, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = 0;
  Log(QZLOG_DEBUG, "Enter - CacheDbBatchOperation");
  Block* b = Instance(error);
  if (b == nullptr) return;
  DBC* cursor = nullptr;
  int rc = b->db->cursor(b->db, nullptr, &cursor, 0);
  if (rc != 0) {
    *error = MapDbCode(rc);
    Log(QZLOG_ERR, "Cannot get a cursor for the cache database. %d", *error);
    return;
  }
  Walk walk;
  while ((rc = cursor->get(cursor, &walk.key, &walk.data, DB_NEXT)) == 0) {
    Entry e;
    if (operation != 1 || !Deserialize_CacheEntry(walk.data, &e)) continue;
    Log(QZLOG_DEBUG, "User    %s", e.user.c_str());
    if (e.has_host)
      Log(QZLOG_DEBUG, "            DWPHost %s", e.host.c_str());
    else
      Log(QZLOG_DEBUG, "            DWPHost NULL");
    Log(QZLOG_DEBUG, "            State   %d", static_cast<int>(e.state));
  }
  cursor->close(cursor);
  if (rc != DB_NOTFOUND) {
    *error = MapDbCode(rc);
    perror("check system error");
  }
  Log(QZLOG_DEBUG, "Exit - CacheDbBatchOperation");
}

// ---- Serialisation ------------------------------------------------------------------

int cld_cache_ResizeBuffer(char** start, char** pos, char** last, size_t size) {
  return Resize(start, pos, last, size);
}

int cld_cache_SerializeUint32(char** start, char** pos, char** last, uint32_t value) {
  return AppendU32(start, pos, last, value, true);
}

int cld_cache_SerializeInt32(char** start, char** pos, char** last, int32_t value) {
  return cld_cache_SerializeUint32(start, pos, last, static_cast<uint32_t>(value));
}

int cld_cache_SerializeDateTime(char** start, char** pos, char** last, time_t value) {
  return cld_cache_SerializeUint32(start, pos, last, static_cast<uint32_t>(value));
}

int cld_cache_SerializeBool(char** start, char** pos, char** last, int value) {
  unsigned char byte = value ? 1 : 0;
  return Append(start, pos, last, &byte, 1, true);
}

int cld_cache_SerializeCalString(char** start, char** pos, char** last, const char* value) {
  return AppendString(start, pos, last, value, true);
}

int cld_cache_SerializeVoidBuffer(char** start, char** pos, char** last, const void* data,
                                  uint32_t length) {
  if (start == nullptr || pos == nullptr || last == nullptr) return 22;
  if (data == nullptr) return 0;
  return Append(start, pos, last, data, length, true);
}

int cld_cache_SerializeCalStringList(char** start, char** pos, char** last, const array_t* list) {
  unsigned int count = array_count(list);
  int rc = cld_cache_SerializeUint32(start, pos, last, count);
  if (rc != 0) return rc;
  if (count == 0) return cld_cache_SerializeBool(start, pos, last, 0);
  for (unsigned int i = 0; i < count && rc == 0; i++)
    rc = cld_cache_SerializeCalString(start, pos, last,
                                      static_cast<const char*>(array_elementat(list, i)));
  return rc;
}

void cld_cache_MD5Hash(const char* text, unsigned char digest[16]) {
  if (digest != nullptr) Digest(text, digest);
}

}  // extern "C"
