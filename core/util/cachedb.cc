// The machinery shared by the two local caches: environment set-up, the version file,
// write transactions, the checkpoint thread and shutdown.
#include "internal/cachedb.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <prerror.h>
#include <prinrval.h>
#include <prthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <string>
#include <vector>

#include "caldb.h"
#include "calmd5.h"
#include "confedit.h"
#include "qzlog.h"

namespace commonops::cachedb {

namespace {

constexpr const char* kVersionFile = "version.conf";
// checkVersion compares this text in full, so changing any character makes the next Open clear the
// home and build a new cache.
constexpr const char* kVersion = "2.0.0 [BerkeleyDB]";
constexpr int kLockLimit = 5000;
// A transaction start that keeps meeting a deadlock or a full disk gives up after
// this many attempts; the later ones pause 10 ms.
constexpr int kBeginAttempts = 200;
constexpr int kYieldAttempts = 10;
constexpr time_t kFinalCheckpointAge = 60;

// Zero milliseconds only yields the processor to another thread; other values sleep.
void Pause(int milliseconds) {
  PR_Sleep(milliseconds == 0 ? PR_INTERVAL_NO_WAIT : PR_MillisecondsToInterval(milliseconds));
}

// An empty string is refused, so a file named just "log." does not pass for a log file in
// Deletable.
bool AllDigits(const char* s) {
  if (*s == '\0') return false;
  for (; *s != '\0'; s++)
    if (*s < '0' || *s > '9') return false;
  return true;
}

bool StartsWith(const char* s, const char* prefix) {
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

// Files the cache itself creates in its home: its database file, its version file,
// the environment's region files and its log files. Only these may be deleted.
bool Deletable(const char* name, const char* dbfile) {
  return strcmp(name, dbfile) == 0 || strcmp(name, kVersionFile) == 0 ||
         StartsWith(name, "__db.") || (StartsWith(name, "log.") && AllDigits(name + 4));
}

// Log files renamed by the checkpoint thread without circular logging: the cache's
// own, kept.
bool KeptOwn(const char* name) {
  return StartsWith(name, "old.log.") && AllDigits(name + 8);
}

enum class Clear { kCleared, kNoDirectory, kRefused };

// Empties the home of the cache's own files. A home that holds anything else is left
// untouched: a misplaced home (the calendar database's directory, the instance
// directory) must never lose a file to a cache.
Clear ClearHome(const std::string& home, const char* dbfile) {
  // opendir also fails on a home that exists but cannot be read, and that too is reported as
  // kNoDirectory.
  DIR* dir = opendir(home.c_str());
  if (dir == nullptr) return Clear::kNoDirectory;
  // Paths are only collected during the scan and unlinked after it. Deleting inside the loop could
  // remove files before a foreign entry is met, and the refusal would come too late.
  std::vector<std::string> own;
  std::string foreign;
  while (struct dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    std::string path = home + "/" + name;
    // lstat does not follow links, so a symbolic link or a directory named like a log file counts
    // as foreign and blocks the clearing.
    bool regular = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (regular && Deletable(name, dbfile)) {
      own.push_back(path);
    } else if (!(regular && KeptOwn(name)) && foreign.empty()) {
      foreign = name;
    }
  }
  closedir(dir);
  Log(QZLOG_ERR, "The database version didn't match.");
  if (!foreign.empty()) {
    Log(QZLOG_ERR, "Cache home %s holds %s, which the cache did not create: nothing is deleted.",
        home.c_str(), foreign.c_str());
    return Clear::kRefused;
  }
  Log(QZLOG_ERR, "Deleting database files.");
  for (const auto& path : own) unlink(path.c_str());
  return Clear::kCleared;
}

// 1 when the version file holds the expected version; 0 when it is missing or holds
// another. A file that is there but cannot be read ends the process.
int checkVersion(const std::string& home, const char* key) {
  // Open reads a result of 0 as an order to clear the home, so this must run before the
  // environment creates its own files there.
  std::string path = home + "/" + kVersionFile;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return 0;
  calconf_handle* handle = nullptr;
  if (calconf_Open(path.c_str(), &handle) != 0) {
    fprintf(stderr, "Could not open %s : %s\n", path.c_str(), strerror(errno));
    exit(1);
  }
  char* value = calconf_GetCopy(handle, key);
  calconf_Close(&handle, 1);
  // A file without the key gives a null value and counts as another version.
  int same = value != nullptr && strcmp(value, kVersion) == 0;
  free(value);
  return same;
}

void WriteVersion(const std::string& home, const char* key) {
  std::string path = home + "/" + kVersionFile;
  std::string line = std::string(key) + "= \"" + kVersion + "\"\n";
  // O_TRUNC replaces the old content, so the file holds just the one line. A short write is
  // treated like a failed open and ends the process, since a partial version would not match at
  // the next start.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    fprintf(stderr, "Could not create %s : %s\n", path.c_str(), strerror(errno));
    exit(1);
  }
  close(fd);
}

// Releases whatever a block holds; the block was never published.
void Discard(Block* b) {
  if (b->db != nullptr) b->db->close(b->db, 0);
  if (b->env != nullptr) b->env->close(b->env, 0);
  if (b->mutex != nullptr) mutex_close(b->mutex);
  free(b->home);
  delete b;
}

// Runs between db_env_create and the environment's open, since the cache size, log size and lock
// limits must be set on a handle that is not yet open.
void Configure(Block* b, const Spec& spec) {
  DB_ENV* env = b->env;
  env->set_errcall(env, spec.errcall);
  env->set_errpfx(env, "cachedb");
  // Berkeley DB then allocates returned memory with malloc, which is what lets ArchiveLogs release
  // its list with free.
  env->set_alloc(env, malloc, realloc, free);
  if (b->mempool_mb > 0) {
    // The size is passed as gigabytes plus remaining bytes: 1536 MB becomes 1 and 512 << 20.
    // Passing it whole in bytes would overflow 32 bits from 4096 MB on.
    env->set_cachesize(env, static_cast<u_int32_t>(b->mempool_mb / 1024),
                       static_cast<u_int32_t>(b->mempool_mb % 1024) << 20, 1);
  }
  // The upper bound keeps the shift within 32 bits: 4095 << 20 still fits, 4096 << 20 would wrap
  // to 0. A value out of range leaves the library's default.
  if (b->logfile_mb > 0 && b->logfile_mb < 4096)
    env->set_lg_max(env, static_cast<u_int32_t>(b->logfile_mb) << 20);
  if (b->max_txns > 0) env->set_tx_max(env, static_cast<u_int32_t>(b->max_txns));
  env->set_lk_detect(env, DB_LOCK_OLDEST);
  env->set_lk_max_locks(env, kLockLimit);
}

void Checkpoint(Block* b) {
  int rc = b->env->txn_checkpoint(b->env, 0, 0, 0);
  if (rc == 0) {
    Log(QZLOG_DEBUG, "Cache DB Checkpoint Done");
    // Moves only on success; CheckpointLoop and Close both judge the age of the last checkpoint by
    // it.
    b->last_checkpoint = time(nullptr);
    return;
  }
  Log(QZLOG_CRIT, "Failed to checkpoint cache database, err=%d", MapDbCode(rc));
  if (rc == ENOSPC) Log(QZLOG_CRIT, "Cache DB Checkpoint: Out of disk space");
}

// Deletes (circular logging) or renames the log files no longer needed.
void ArchiveLogs(Block* b) {
  char** list = nullptr;
  // With flags 0 the names come back relative to the environment's home, so the directory is put
  // in front of each below.
  int rc = b->env->log_archive(b->env, &list, 0);
  Log(QZLOG_DEBUG, "Got ppFileList of logfiles not needed. Retval = %d, ppFileList is at %x",
      MapDbCode(rc), static_cast<unsigned int>(reinterpret_cast<uintptr_t>(list)));
  if (rc != 0 || list == nullptr) return;
  std::string dir = (b->home == nullptr || *b->home == '\0') ? "." : b->home;
  for (char** p = list; *p != nullptr; p++) {
    std::string path = dir + "/" + *p;
    if (b->circular) {
      Log(QZLOG_DEBUG, "Deleting %s", path.c_str());
      unlink(path.c_str());
    } else {
      Log(QZLOG_DEBUG, "Renaming %s", path.c_str());
      // log.0000000012 becomes old.log.0000000012, the form KeptOwn recognises when the home is
      // cleared later.
      rename(path.c_str(), (dir + "/old." + *p).c_str());
    }
  }
  // The list and its names are one allocation, so a single free releases them all.
  free(list);
}

}  // namespace

// Turns the codes of the linked Berkeley DB into fixed numbers for callers. Zero and system errors
// such as ENOSPC pass through unchanged. Compare with the DB_ constants before mapping, as
// TxnSetup does, not after.
int MapDbCode(int rc) {
  switch (rc) {
    case DB_NOTFOUND: return kDbNotFound;
    case DB_LOCK_DEADLOCK: return kDbDeadlock;
    case DB_KEYEXIST: return kDbKeyExist;
    case DB_OLD_VERSION: return kDbOldVersion;
    case DB_RUNRECOVERY: return kDbRunRecovery;
    case DB_LOCK_NOTGRANTED: return -30994;
    case DB_KEYEMPTY: return -30997;
    case DB_PAGE_NOTFOUND: return -30988;
    default: return rc;
  }
}

}  // namespace commonops::cachedb

extern "C" OVK_EXPORT int caldb_MapBerkeleyCode(int code) {
  return commonops::cachedb::MapDbCode(code);
}

namespace commonops::cachedb {

void Log(int level, const char* format, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // The finished text goes through "%s" so that a percent sign in a path or message is not read as
  // a format again. Text beyond 4095 characters is cut.
  qzlog(nullptr, level | QZLOG_FAC_GENERAL, "%s", text);
}

// With base "/srv/app", "cache" gives "/srv/app/cache", "/var/c" stays as it is, and "." or a
// value starting with a space gives the base itself. A null base returns the configured value
// untouched.
std::string ResolveHome(const char* base, const std::string& configured) {
  if (base == nullptr) return configured;
  if (configured == "." || (!configured.empty() && configured[0] == ' ')) return base;
  if (!configured.empty() && (configured[0] == '/' || configured[0] == '\\')) return configured;
  return std::string(base) + "/" + configured;
}

// Sets up in a fixed order: configure the handle, check the version and clear the home, open
// environment and database, publish the block, then start the threads. Until it is published a
// failure goes through Discard; afterwards it goes through Close, because other code may already
// see the block.
int Open(const Spec& spec, const Settings& settings, const char* base_directory,
         const ThreadSpec* threads, int thread_count, int* error, std::atomic<Block*>* instance,
         std::atomic<int>* enabled) {
  const Texts& t = *spec.texts;
  auto* b = new (std::nothrow) Block;
  if (b == nullptr) {
    Log(QZLOG_ERR, t.no_memory, kNoMemory, strerror(kNoMemory));
    *error = kNoMemory;
    return -1;
  }
  b->spec = &spec;
  b->pid = getpid();
  b->mempool_mb = settings.mempool_mb;
  b->logfile_mb = settings.logfile_mb;
  b->max_txns = settings.max_txns;
  b->db_flags = DB_CREATE | DB_THREAD | DB_AUTO_COMMIT;
  b->env_flags = DB_CREATE | DB_THREAD | DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN;
  b->checkpoint_interval = settings.checkpoint_interval;
  b->entry_ttl = settings.entry_ttl;
  b->circular = settings.circular;
  std::string home = ResolveHome(base_directory, settings.home);
  b->home = strdup(home.c_str());

  int rc = db_env_create(&b->env, 0);
  if (rc != 0 || b->home == nullptr) {
    Log(QZLOG_ERR, t.env_create, home.c_str(), db_strerror(rc));
    b->env = nullptr;
    *error = kEnvCreateFailed;
    Discard(b);
    return -1;
  }
  Configure(b, spec);
  Log(QZLOG_NOTICE, t.attempting, static_cast<int>(b->pid));
  // Commits do not wait for the log to reach the disk. A crash can therefore lose the latest
  // transactions, which a cache can fill again.
  b->env->set_flags(b->env, DB_TXN_NOSYNC, 1);

  if (!checkVersion(home, spec.version_key)) {
    switch (ClearHome(home, spec.dbfile)) {
      case Clear::kCleared:
        WriteVersion(home, spec.version_key);
        break;
      // No version file is written; the environment's open below decides whether the start fails.
      case Clear::kNoDirectory:
        break;
      case Clear::kRefused:
        *error = kVersionMismatch;
        Discard(b);
        return -1;
    }
  }

  rc = b->env->open(b->env, home.c_str(), b->env_flags, 0600);
  if (rc != 0) {
    Log(QZLOG_ERR, "Unable to open cache database environment for %d: %s",
        static_cast<int>(b->pid), db_strerror(rc));
    *error = kOpenFailed;
    Discard(b);
    return -1;
  }
  rc = db_create(&b->db, b->env, 0);
  if (rc == 0) {
    b->db->set_pagesize(b->db, 4096);
    // The order of keys is built into the tree, so the same comparison must be set before each
    // open of the file; a different one would make existing keys unfindable.
    b->db->set_bt_compare(b->db, spec.compare);
    rc = b->db->open(b->db, nullptr, spec.dbfile, nullptr, DB_BTREE, b->db_flags, 0600);
  } else {
    // Discard must not close a handle that db_create did not deliver. After a failed open, by
    // contrast, the handle exists and still has to be closed.
    b->db = nullptr;
  }
  if (rc == DB_OLD_VERSION) {
    Log(QZLOG_ERR, "The database requires a upgrade.  Please upgrade and then restart the service(s).");
    Log(QZLOG_ERR, "Sites must backup their calendar database before upgrading them to the new version.");
    exit(1);
  }
  if (rc != 0) {
    Log(QZLOG_ERR, "Unable to open cache database %s for %d. Returned %d", spec.dbfile,
        static_cast<int>(b->pid), MapDbCode(rc));
    *error = kOpenFailed;
    Discard(b);
    return -1;
  }
  Log(QZLOG_NOTICE, t.opened, static_cast<int>(b->pid));
  b->mutex = mutex_open();
  b->last_checkpoint = time(nullptr);
  Block* none = nullptr;
  // The mutex is tested first, so a block without one is never published. The exchange succeeds
  // only while the holder is null; a second Open therefore drops its own block, starts no threads
  // and returns 0.
  if (b->mutex == nullptr || !instance->compare_exchange_strong(none, b)) {
    // Out of memory, or opened twice: the instance already there stays.
    bool no_mutex = b->mutex == nullptr;
    Discard(b);
    if (no_mutex) {
      *error = kNoMemory;
      return -1;
    }
    return 0;
  }

  for (int i = 0; i < thread_count; i++) {
    if (thread_new(threads[i].main, b, 0, nullptr) != 0) {
      Log(QZLOG_CRIT, threads[i].failure, static_cast<int>(PR_GetError()));
      int close_error = 0;
      Close(spec, instance, enabled, &close_error);
      *error = close_error;
      return -1;
    }
    Pause(0);
  }
  // Each thread main must raise running once when it starts, as CheckpointLoop does, or this wait
  // does not end. It polls every 100 ms and logs about once a second.
  for (int waits = 1; b->running.load() != thread_count; waits++) {
    Pause(100);
    if (waits % 10 == 0) Log(QZLOG_INFO, t.waiting_start, thread_count, b->running.load());
  }
  Log(QZLOG_DEBUG, "%s", t.init_exit);
  return 0;
}

// Needs a published block, which it uses without a check; Shutdown tests for that first.
void Close(const Spec& spec, std::atomic<Block*>* instance, std::atomic<int>* enabled, int* error) {
  const Texts& t = *spec.texts;
  Block* b = instance->load();
  Log(QZLOG_DEBUG, "%s", t.uninit_enter);
  b->stop = 1;
  Log(QZLOG_DEBUG, t.stopping, b->running.load());
  // The threads work on b and its handles, so nothing is released until the count of running
  // threads is down to zero.
  for (int waits = 1; b->running.load() > 0; waits++) {
    PR_Sleep(PR_SecondsToInterval(1));
    if (waits % 10 == 0) Log(QZLOG_INFO, t.waiting_stop, b->running.load());
  }
  Log(QZLOG_DEBUG, "%s", t.all_stopped);
  mutex_close(b->mutex);
  b->mutex = nullptr;
  // Skipped when a recent checkpoint exists: one made 45 seconds ago is enough, one made 60
  // seconds ago is not.
  if (time(nullptr) - b->last_checkpoint.load() >= kFinalCheckpointAge) Checkpoint(b);
  int rc = b->db->close(b->db, 0);
  if (rc != 0) Log(QZLOG_ERR, "db->close: %d\n", MapDbCode(rc));
  b->db = nullptr;
  b->env->close(b->env, 0);
  b->env = nullptr;
  instance->store(nullptr);
  enabled->store(0);
  free(b->home);
  delete b;
  *error = 0;
  Log(QZLOG_DEBUG, "%s", t.uninit_exit);
}

void Shutdown(const Spec& spec, std::atomic<Block*>* instance, std::atomic<int>* enabled,
              int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  // Close sets enabled back to 0, so a repeated Shutdown ends here with kNotEnabled.
  if (!enabled->load()) {
    *error = kNotEnabled;
    return;
  }
  if (instance->load() == nullptr) {
    *error = kNoInstance;
    return;
  }
  Close(spec, instance, enabled, error);
}

// On success error is left as it was, so callers judge by the returned pointer. Unlike in
// Shutdown, error must not be null.
Block* Find(const std::atomic<Block*>& instance, const std::atomic<int>& enabled,
            const char* not_found, int* error) {
  if (!enabled.load()) {
    *error = kNotEnabled;
    return nullptr;
  }
  Block* b = instance.load();
  if (b == nullptr) {
    Log(QZLOG_WARNING, "%s", not_found);
    *error = kNoInstance;
  }
  return b;
}

void CheckpointLoop(Block* b) {
  const Texts& t = *b->spec->texts;
  Log(QZLOG_DEBUG, "%s", t.checkpoint_enter);
  b->running++;
  time_t last = time(nullptr);
  while (!b->stop.load()) {
    PR_Sleep(PR_SecondsToInterval(1));
    if (b->stop.load()) break;
    // The age must exceed the interval: with 60, work starts once 61 seconds have passed.
    if (time(nullptr) - last <= b->checkpoint_interval) continue;
    for (int i = 0; i < 2; i++) {
      Checkpoint(b);
      // If both checkpoints fail, last stays put and the loop tries again about a second later
      // instead of waiting a whole interval.
      last = b->last_checkpoint.load() > last ? b->last_checkpoint.load() : last;
    }
    ArchiveLogs(b);
  }
  const char* exit_text = t.checkpoint_exit;
  // This must be the last use of b, because Close may delete it as soon as the count reaches zero.
  // The exit text was fetched beforehand.
  b->running--;
  Log(QZLOG_DEBUG, "%s", exit_text);
}

// On success the mutex stays held until TxnFinish, so write transactions run one at a time and
// each successful call needs exactly one TxnFinish. On failure the mutex is released here and
// TxnFinish must not be called.
int TxnSetup(Block* b, DB_TXN** txn) {
  Log(QZLOG_DEBUG, "Enter - cache_trans_setup");
  mutex_hold(b->mutex);
  if (b->pid == 0) b->pid = getpid();
  int rc = 0;
  for (int attempt = 0; attempt < kBeginAttempts; attempt++) {
    rc = b->env->txn_begin(b->env, nullptr, txn, 0);
    if (rc == 0) return 0;
    if (rc != DB_LOCK_DEADLOCK && rc != ENOSPC) break;
    // Attempts 0 to 9 only yield and the other 190 pause 10 ms, so a lasting error holds the mutex
    // for about 1.9 seconds.
    Pause(attempt < kYieldAttempts ? 0 : 10);
  }
  rc = MapDbCode(rc);
  Log(QZLOG_ERR, "cache pTxn error : %d", rc);
  mutex_release(b->mutex);
  return rc;
}

// A result of 0 commits, any other aborts and is returned unchanged. A failed commit replaces the
// 0 with its mapped code. Either way the transaction handle is spent.
int TxnFinish(Block* b, DB_TXN* txn, int result) {
  Log(QZLOG_DEBUG, "Enter - cache_trans_finish");
  if (result == 0) {
    int rc = txn->commit(txn, 0);
    if (rc != 0) result = MapDbCode(rc);
  } else {
    txn->abort(txn);
  }
  mutex_release(b->mutex);
  Log(QZLOG_DEBUG, "Exit - cache_trans_finish");
  return result;
}

// The key points at the caller's digest without copying it, so the digest must outlive the
// returned DBT.
DBT KeyOf(const unsigned char digest[16]) {
  DBT key;
  memset(&key, 0, sizeof key);
  key.data = const_cast<unsigned char*>(digest);
  key.size = 16;
  key.ulen = 16;
  key.flags = DB_DBT_USERMEM;  // a free-threaded handle wants it stated
  return key;
}

void Digest(const char* text, unsigned char digest[16]) {
  util_MD5_CTX ctx;
  util_MD5Init(&ctx);
  if (text != nullptr)
    util_MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text),
                   static_cast<unsigned int>(strlen(text)));
  util_MD5Final(&ctx);
  memcpy(digest, ctx.digest, 16);
}

// Only the first 16 bytes are compared, then the sizes. Two 20-byte keys that differ only in byte
// 18 are equal, while a 16-byte key sorts before a 20-byte key with the same start.
int CompareKeys(const DBT* a, const DBT* b) {
  size_t n = a->size < b->size ? a->size : b->size;
  if (n > 16) n = 16;
  int r = memcmp(a->data, b->data, n);
  if (r != 0) return r;
  return a->size < b->size ? -1 : (a->size > b->size ? 1 : 0);
}

// Keeps the buffer convention used below: pos is the next free byte and last the final usable one,
// so the capacity is last - start + 1. Shrinking below the used length cuts the content. When
// memory runs out, the old buffer and all three pointers stay valid.
int Resize(char** start, char** pos, char** last, size_t size) {
  if (start == nullptr || pos == nullptr || last == nullptr) return 22;
  // realloc with size 0 may free the buffer and return null, which would look like a lack of
  // memory.
  if (size == 0) size = 1;
  // Taken as an offset before realloc, since the old pointers are invalid once the block moves.
  size_t used = *start != nullptr ? static_cast<size_t>(*pos - *start) : 0;
  if (used > size) used = size;
  char* p = static_cast<char*>(realloc(*start, size));
  if (p == nullptr) return kNoMemory;
  *start = p;
  *pos = p + used;
  *last = p + size - 1;
  return 0;
}

// With capacity 8, 6 bytes used and 20 more wanted, 26 are needed: doubling goes 8, 16, 32,
// otherwise the buffer grows to exactly 26.
int Reserve(char** start, char** pos, char** last, size_t n, bool doubling) {
  size_t capacity = *start != nullptr ? static_cast<size_t>(*last - *start) + 1 : 0;
  size_t used = *start != nullptr ? static_cast<size_t>(*pos - *start) : 0;
  if (used + n <= capacity) return 0;
  size_t want = used + n;
  if (doubling) {
    size_t c = capacity > 0 ? capacity : 1;
    while (c < want) c *= 2;
    want = c;
  }
  return Resize(start, pos, last, want);
}

int Append(char** start, char** pos, char** last, const void* data, size_t n, bool doubling) {
  if (start == nullptr || pos == nullptr || last == nullptr) return 22;
  int rc = Reserve(start, pos, last, n, doubling);
  if (rc != 0) return rc;
  // With n equal to 0, data may be null, which memcpy does not allow.
  if (n > 0) memcpy(*pos, data, n);
  *pos += n;
  return 0;
}

// Stored with the high byte first, so 258 becomes 00 00 01 02, the order Reader::U32 expects.
int AppendU32(char** start, char** pos, char** last, uint32_t value, bool doubling) {
  uint32_t net = htonl(value);
  return Append(start, pos, last, &net, 4, doubling);
}

// The terminator is stored too, as Reader::Str looks for it: "ab" takes three bytes. Null is
// written as an empty string, and the reader reports both as not present.
int AppendString(char** start, char** pos, char** last, const char* value, bool doubling) {
  if (value == nullptr) value = "";
  return Append(start, pos, last, value, strlen(value) + 1, doubling);
}

bool Reader::U32(uint32_t* out) {
  // On too little data the position does not move. The value is then built byte by byte, so the
  // buffer needs no alignment.
  if (end_ - p_ < 4) return false;
  *out = (uint32_t{p_[0]} << 24) | (uint32_t{p_[1]} << 16) | (uint32_t{p_[2]} << 8) | p_[3];
  p_ += 4;
  return true;
}

bool Reader::Str(std::string* out, bool* present) {
  // The search stops at the end of the buffer, so a string without a terminator fails and is not
  // read past the end.
  const void* nul = memchr(p_, '\0', static_cast<size_t>(end_ - p_));
  if (nul == nullptr) return false;
  auto* z = static_cast<const unsigned char*>(nul);
  out->assign(reinterpret_cast<const char*>(p_), static_cast<size_t>(z - p_));
  *present = !out->empty();
  p_ = z + 1;
  return true;
}

}  // namespace commonops::cachedb
