// The machinery shared by the calendar-lookup cache and the LDAP-entry cache: a
// Berkeley DB environment on local disk with one B-tree database, its control block,
// the version file, write transactions, the checkpoint thread, start-up and shutdown.
// Not part of the library's interface.
#pragma once

#include <db.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

#include <atomic>
#include <string>

#include "torvo.h"

namespace commonops::cachedb {

// Result codes of the caches.
constexpr int kNoRecord = -10001;
constexpr int kNoInstance = -10002;
constexpr int kOpenFailed = -10003;
constexpr int kEnvCreateFailed = -10004;
constexpr int kNotEnabled = -10005;
constexpr int kNoAttribute = -10007;
constexpr int kNoMemory = 12;
// The error out-value of an initialisation that found a version mismatch in a home it
// may not clear.
constexpr int kVersionMismatch = 10012;

// Berkeley DB codes as the callers know them (the 4.2 numbering).
constexpr int kDbNotFound = -30990;
constexpr int kDbDeadlock = -30995;
constexpr int kDbKeyExist = -30996;
constexpr int kDbOldVersion = -30989;
constexpr int kDbRunRecovery = -30978;

// Maps a Berkeley DB 5.3 result to the code callers see; other values unchanged.
int MapDbCode(int rc);

void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The messages in which the two caches differ.
struct Texts {
  const char* init_enter;
  const char* enabling;
  const char* no_memory;      // "%d %s\n"
  const char* env_create;     // "%s: %s"
  const char* attempting;     // "%d"
  const char* opened;         // "%d"
  const char* waiting_start;  // "%d threads, only %d"
  const char* init_exit;
  const char* uninit_enter;
  const char* stopping;       // "%d"
  const char* waiting_stop;   // "%d"
  const char* all_stopped;
  const char* uninit_exit;
  const char* checkpoint_enter;
  const char* checkpoint_exit;
};

// What a cache is made of.
struct Spec {
  const char* dbfile;       // "cldcache.db"
  const char* version_key;  // "clddb.version"
  const Texts* texts;
  int (*compare)(DB*, const DBT*, const DBT*);
  void (*errcall)(const DB_ENV*, const char*, const char*);
};

// Settings read from the configuration.
struct Settings {
  std::string home;  // as configured
  int mempool_mb = 4;
  int logfile_mb = 10;
  int max_txns = 1000;
  int checkpoint_interval = 60;
  int entry_ttl = 0;  // LDAP-entry cache only
  int circular = 1;
};

// The control block of one open cache, fields in the order of the design; the last
// two are bookkeeping of this implementation.
struct Block {
  DB* db = nullptr;
  DB_ENV* env = nullptr;
  char* home = nullptr;  // the resolved home directory, owned
  TORVO_MUTEX* mutex = nullptr;
  pid_t pid = 0;
  int32_t mempool_mb = 0;
  int32_t logfile_mb = 0;
  int32_t max_txns = 0;
  uint32_t db_flags = 0;
  uint32_t env_flags = 0;
  std::atomic<int> running{0};
  std::atomic<int> stop{0};
  int32_t checkpoint_interval = 0;
  int32_t entry_ttl = 0;
  int32_t circular = 0;
  const Spec* spec = nullptr;
  std::atomic<time_t> last_checkpoint{0};
};

// A thread of a cache and the message logged when it cannot be started.
struct ThreadSpec {
  thread_fn main;
  const char* failure;  // "%d" NSPR error
};

// Steps from the allocation of the block to the running threads. Returns 0 with the
// block stored in *instance, or -1 with *error set (nothing left open; a thread that
// cannot be started shuts the cache down, clearing *enabled).
int Open(const Spec& spec, const Settings& settings, const char* base_directory,
         const ThreadSpec* threads, int thread_count, int* error, std::atomic<Block*>* instance,
         std::atomic<int>* enabled);

// Stops the threads and closes the cache held in *instance; clears it and *enabled.
void Close(const Spec& spec, std::atomic<Block*>* instance, std::atomic<int>* enabled, int* error);

// The shutdown entry of a cache (error may be NULL): kNotEnabled while the cache is
// off, kNoInstance when none is open, else as Close.
void Shutdown(const Spec& spec, std::atomic<Block*>* instance, std::atomic<int>* enabled,
              int* error);

// The open instance; NULL with *error kNotEnabled while the cache is off, or
// kNoInstance (not_found logged at level 4) when none is open.
Block* Find(const std::atomic<Block*>& instance, const std::atomic<int>& enabled,
            const char* not_found, int* error);

// The checkpoint thread's body (the thread entry points of the caches call it).
void CheckpointLoop(Block* block);

// Write transactions: Setup takes the block's mutex and begins a transaction (0, or the
// code after which the caller stops: the mutex is then released); Finish commits on a
// result of 0, else aborts, releases the mutex and returns the final result.
int TxnSetup(Block* block, DB_TXN** txn);
int TxnFinish(Block* block, DB_TXN* txn, int result);

// A Berkeley DB allocated value, freed on scope exit.
struct Value {
  DBT dbt;
  Value() {
    memset(&dbt, 0, sizeof dbt);
    dbt.flags = DB_DBT_MALLOC;
  }
  ~Value() { free(dbt.data); }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
};

// The key of a user id: 16 bytes of MD5 digest.
DBT KeyOf(const unsigned char digest[16]);
void Digest(const char* text, unsigned char digest[16]);
// Unsigned byte order of two 16-byte keys.
int CompareKeys(const DBT* a, const DBT* b);

// Key and value buffers of a cursor walk, grown by Berkeley DB from record to record
// and freed on scope exit.
struct Walk {
  DBT key;
  DBT data;
  Walk() {
    memset(&key, 0, sizeof key);
    memset(&data, 0, sizeof data);
    key.flags = DB_DBT_REALLOC;
    data.flags = DB_DBT_REALLOC;
  }
  ~Walk() {
    free(key.data);
    free(data.data);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
};

// Home-path resolution against the instance directory.
std::string ResolveHome(const char* base, const std::string& configured);

// Growable serialisation buffer given as start, write position and last byte.
// Ensures room for n more bytes: doubling (cld cache) or by exactly what is needed.
int Reserve(char** start, char** pos, char** last, size_t n, bool doubling);
// Resize and Append return 22 when a buffer pointer is missing.
int Resize(char** start, char** pos, char** last, size_t size);
int Append(char** start, char** pos, char** last, const void* data, size_t n, bool doubling);
// A 32-bit value in network byte order.
int AppendU32(char** start, char** pos, char** last, uint32_t value, bool doubling);
// A string with its NUL; NULL is written as the empty string.
int AppendString(char** start, char** pos, char** last, const char* value, bool doubling);

// A reader over a stored record; every read is bounds-checked.
class Reader {
 public:
  Reader(const void* data, size_t size)
      : p_(static_cast<const unsigned char*>(data)), end_(p_ + size) {}
  bool U32(uint32_t* out);
  // A NUL-terminated string; an empty one (a single NUL) is returned as absent.
  bool Str(std::string* out, bool* present);
  bool AtEnd() const { return p_ == end_; }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
};

}  // namespace commonops::cachedb
