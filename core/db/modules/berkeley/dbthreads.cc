// The checkpoint and deadlock-detection threads of an environment record.

#include <errno.h>
#include <fcntl.h>
#include <prinrval.h>
#include <prmon.h>
#include <prthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "caldb.h"
#include "config.h"
#include "dbenv.h"
#include "dbkeys.h"
#include "rangeindex.h"

// How an edition ends the checkpoint's trace lines.
#ifndef CALDB_CHECKPOINT_LINE_END
#define CALDB_CHECKPOINT_LINE_END "\n"
#endif

namespace {

// Successive deadlock-detection failures, one count for the process.
std::atomic<int> g_deadlock_failures{0};

bool Stopping(DB_SUBSYSTEM* r) { return __atomic_load_n(&r->bStopThreads, __ATOMIC_SEQ_CST) != 0; }

// Sleeps about ms milliseconds, waking early when the record is being closed.
void Nap(DB_SUBSYSTEM* r, int ms) {
  constexpr int kSlice = 100;
  for (int slept = 0; slept < ms && !Stopping(r); slept += kSlice)
    PR_Sleep(PR_MillisecondsToInterval(static_cast<PRUint32>(ms - slept < kSlice ? ms - slept : kSlice)));
}

// Counts the thread as begun and running; false when it must end at once.
bool Begin(DB_SUBSYSTEM* r) {
  __atomic_add_fetch(&r->iThreadCount, 1, __ATOMIC_SEQ_CST);
  __atomic_add_fetch(&r->iThreadsStarted, 1, __ATOMIC_SEQ_CST);
  return !Stopping(r);
}

void End(DB_SUBSYSTEM* r) { __atomic_sub_fetch(&r->iThreadCount, 1, __ATOMIC_SEQ_CST); }

bool CheckpointOnce(DB_ENV* env, uint32_t flags) {
  caldb_Log(7, "Starting checkpoint" CALDB_CHECKPOINT_LINE_END);
  int rc = env->txn_checkpoint(env, 0, 0, flags);
  caldb_Log(7, "Checkpoint Done" CALDB_CHECKPOINT_LINE_END);
  if (rc == 0) return true;
  caldb_Log(2, "Failed to checkpoint database, err=%d\n", caldb_pvt_DbCode(rc));
  if (rc == 28) caldb_Log(2, "OUT OF DISK SPACE\n");
  return false;
}

bool Checkpoint(DB_ENV* env) {
  bool ok = true;
  for (int i = 0; i < 2; i++) ok = CheckpointOnce(env, 0) && ok;
  return ok;
}

// Removes the log files Berkeley DB no longer needs.
void RemoveOldLogs(DB_SUBSYSTEM* r, DB_ENV* env) {
  char** list = nullptr;
  int rc = env->log_archive(env, &list, 0);
  caldb_Log(7, "Got ppFileList of logfiles not needed. Retval = %d, ppFileList is at %x\n",
            caldb_pvt_DbCode(rc), static_cast<unsigned int>(reinterpret_cast<uintptr_t>(list)));
  if (rc != 0 || list == nullptr) return;
  const char* home = r->psHomeDir != nullptr && r->psHomeDir[0] != '\0' ? r->psHomeDir : ".";
  for (char** name = list; *name != nullptr; name++) {
    caldb_Log(7, "Deleting %s\n", *name);
    char path[1024];
    int n = snprintf(path, sizeof path, "%s/%s", home, *name);
    if (n > 0 && static_cast<size_t>(n) < sizeof path) unlink(path);
  }
  free(list);
}

// The number of a log file's name ("log.0000000012"); 0 for another name.
uint32_t LogNumber(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot != nullptr ? static_cast<uint32_t>(strtoul(dot + 1, nullptr, 10)) : 0;
}

// Whether the last checkpoint still keeps a log file older than the current one while
// no transaction is open. A checkpoint keeps the log from the start of the oldest
// transaction open when it began; one that commits while the checkpoint flushes the
// cache is counted as written before it, so the next checkpoint finds nothing new and
// is skipped: an idle store would keep those files until its next write.
bool OlderLogsKeptWhenIdle(DB_ENV* env) {
  DB_TXN_STAT* txns = nullptr;
  if (env->txn_stat(env, &txns, 0) != 0 || txns == nullptr) return false;
  const bool open = txns->st_nactive != 0;
  free(txns);
  DB_LOG_STAT* log = nullptr;
  if (open || env->log_stat(env, &log, 0) != 0 || log == nullptr) return false;
  const uint32_t current = log->st_cur_file;
  free(log);
  char** all = nullptr;
  char** unneeded = nullptr;
  if (env->log_archive(env, &all, DB_ARCH_LOG) != 0) return false;
  if (env->log_archive(env, &unneeded, 0) != 0) unneeded = nullptr;
  bool kept = false;
  for (char** name = all; name != nullptr && *name != nullptr && !kept; name++) {
    const uint32_t n = LogNumber(*name);
    if (n == 0 || n >= current) continue;
    kept = true;
    for (char** u = unneeded; u != nullptr && *u != nullptr; u++)
      if (LogNumber(*u) == n) kept = false;
  }
  free(all);
  free(unneeded);
  return kept;
}

// Writes in key order other than the files' leave B-tree leaf pages about two thirds
// full, and a bulk import in one batch more so: once this much log was written since
// the last compaction (by any process of the home), the next checkpoint compacts.
constexpr uint64_t kCompactAfterLogBytes = 32ull << 20;

// Where the end of the environment's log stands, in bytes; false when unknown.
bool LogEnd(DB_ENV* env, uint64_t* out) {
  DB_LOG_STAT* st = nullptr;
  if (env->log_stat(env, &st, 0) != 0 || st == nullptr) return false;
  *out = static_cast<uint64_t>(st->st_cur_file) * st->st_lg_size + st->st_cur_offset;
  free(st);
  return true;
}

// Attempts of one compaction step that Berkeley DB chose to break a deadlock; the
// file is left as it is after the last, until the next compaction.
constexpr int kCompactDeadlockAttempts = 3;

// A compaction step covers the pages of this many records, and frees at most this many
// pages: Berkeley DB holds the locks of the pages a call moves until the call ends (in
// one call for the whole file, more than the lock table has for a large one), and a
// step's locks are those of a bounded number of pages however large the file.
constexpr uint32_t kCompactStepRecords = 4096;
constexpr u_int32_t kCompactStepPages = 1024;

// The keys that cut the file into steps of kCompactStepRecords records, in key order.
std::vector<std::string> StepKeys(DB* db) {
  std::vector<std::string> keys;
  DBC* cursor = nullptr;
  if (db->cursor(db, nullptr, &cursor, 0) != 0) return keys;
  DBT key, data;
  memset(&key, 0, sizeof key);
  memset(&data, 0, sizeof data);
  key.flags = DB_DBT_REALLOC;
  data.flags = DB_DBT_PARTIAL | DB_DBT_USERMEM;
  for (uint32_t n = 1; cursor->get(cursor, &key, &data, DB_NEXT) == 0; n++)
    if (n % kCompactStepRecords == 0) keys.emplace_back(static_cast<char*>(key.data), key.size);
  cursor->close(cursor);
  free(key.data);
  return keys;
}

// One call of DB->compact from *from (empty: the file's start) to stop (NULL: its end)
// under the writer monitor, again after a deadlock a bounded number of times; *more
// when it stopped at its page limit, *from then the key it stopped at.
int CompactStep(DB* db, PRMonitor* mon, const char* label, std::string* from, const DBT* stop,
                uint32_t flags, bool* more, uint32_t* freed) {
  DBT start, end;
  memset(&end, 0, sizeof end);
  end.flags = DB_DBT_MALLOC;
  DB_COMPACT c;
  int rc = 0;
  for (int attempt = 1;; attempt++) {
    memset(&start, 0, sizeof start);
    start.data = from->data();
    start.size = static_cast<u_int32_t>(from->size());
    memset(&c, 0, sizeof c);
    c.compact_pages = kCompactStepPages;
    if (mon != nullptr) PR_EnterMonitor(mon);
    rc = caldb_pvt_DbCode(db->compact(db, nullptr, from->empty() ? nullptr : &start,
                                      const_cast<DBT*>(stop), &c, flags, &end));
    if (mon != nullptr) PR_ExitMonitor(mon);
    if (rc != CALDB_DB_DEADLOCK) break;
    caldb_Log(7, "Compaction of %s met a deadlock, attempt %d of %d\n", label, attempt,
              kCompactDeadlockAttempts);
    free(end.data);
    end.data = nullptr;
    if (attempt >= kCompactDeadlockAttempts) break;
  }
  *more = rc == 0 && c.compact_pages == 0 && end.size > 0;
  if (rc == 0) *freed += c.compact_pages_free;
  if (*more) from->assign(static_cast<char*>(end.data), end.size);
  free(end.data);
  return rc;
}

// Whether the file's free list holds a page: the first free page number of its
// metadata page (a field of the Berkeley DB 5.3 page format, at byte 28), read without
// a lock, as a hint.
bool HasFreePages(DB* db) {
  DB_MPOOLFILE* mpf = db->get_mpf(db);
  db_pgno_t meta = 0;
  void* page = nullptr;
  if (mpf == nullptr || mpf->get(mpf, &meta, nullptr, 0, &page) != 0) return true;
  uint32_t first_free = 0;
  memcpy(&first_free, static_cast<const char*>(page) + 28, sizeof first_free);
  mpf->put(mpf, page, DB_PRIORITY_UNCHANGED, 0);
  return first_free != 0;
}

// Compacts one file under its writer monitor (none for a file without writers of its
// own), so that the process's writers of the file wait instead of meeting the
// compaction's page moves; the monitor is released between steps.
int CompactFile(DB* db, PRMonitor* mon, const char* label) {
  uint32_t open_flags = 0;
  if (db == nullptr || db->get_open_flags(db, &open_flags) != 0 || (open_flags & DB_RDONLY) != 0)
    return 0;
  // The first pass fills the pages and frees the emptied ones, the second, when the
  // file has free pages (freed by the first or by deletes before), moves pages down so
  // that the free ones at the end can be cut off.
  // Both go a range of keys at a time: a call's transaction keeps the lock of every page
  // it read once it changed one, and the pass that fills a file whose pages are full but
  // for a few would otherwise hold the locks of all the rest. Within a range, the first
  // pass goes in steps of a number of freed pages; Berkeley DB counts no page move of
  // the second against that limit.
  const std::vector<std::string> keys = StepKeys(db);
  uint32_t freed = 0;
  for (uint32_t flags : {0u, static_cast<uint32_t>(DB_FREE_SPACE)}) {
    if (flags != 0 && freed == 0 && !HasFreePages(db)) break;
    for (size_t i = 0; i <= keys.size(); i++) {
      std::string from = i > 0 ? keys[i - 1] : std::string();
      DBT stop;
      memset(&stop, 0, sizeof stop);
      if (i < keys.size()) {
        stop.data = const_cast<char*>(keys[i].data());
        stop.size = static_cast<u_int32_t>(keys[i].size());
      }
      for (bool more = true; more;) {
        int rc = CompactStep(db, mon, label, &from, i < keys.size() ? &stop : nullptr, flags,
                             &more, &freed);
        if (rc != 0) return rc;
      }
    }
  }
  return 0;
}

// The compaction turn of a home across its processes: the lock on the home directory
// that writers retrying their deadlocks take (dbtxn.cc), taken without waiting. -1 when
// someone else has it: another process then compacts, or a writer gets through.
int TakeHomeTurn(const DB_SUBSYSTEM* r) {
  if (r->psHomeDir == nullptr || r->psHomeDir[0] == '\0') return -2;
  int fd = open(r->psHomeDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -2;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    close(fd);
    return -1;
  }
  return fd;
}

// The writer monitor of a file, none for the journals (no writer of their own).
PRMonitor* MonitorOf(DB_SUBSYSTEM* r, DB* DB_SUBSYSTEM::*handle) {
  struct Writer {
    DB* DB_SUBSYSTEM::*handle;
    PRMonitor* DB_SUBSYSTEM::*mon;
  };
  static const Writer kWriters[] = {
      {&DB_SUBSYSTEM::pEventsDB, &DB_SUBSYSTEM::pEventsMon},
      {&DB_SUBSYSTEM::pToDosDB, &DB_SUBSYSTEM::pToDosMon},
      {&DB_SUBSYSTEM::pCalPropsDB, &DB_SUBSYSTEM::pCalPropsMon},
      {&DB_SUBSYSTEM::pAlarmsDB, &DB_SUBSYSTEM::pAlarmsMon},
      {&DB_SUBSYSTEM::pGseDB, &DB_SUBSYSTEM::pGseMon},
      {&DB_SUBSYSTEM::pRecurringDB, &DB_SUBSYSTEM::pRecurringMon},
      {&DB_SUBSYSTEM::pDeleteLogDB, &DB_SUBSYSTEM::pDeleteLogMon},
  };
  for (const Writer& w : kWriters)
    if (w.handle == handle) return r->*w.mon;
  return nullptr;
}

}  // namespace

extern "C" int caldb_pvt_CompactFiles(DB_SUBSYSTEM* r) {
  if (r == nullptr) return 1;
  const int turn = TakeHomeTurn(r);
  if (turn == -1) {
    caldb_Log(7, "Compaction skipped: another process of the home has its turn\n");
    return 0;
  }
  int first = 0;
  auto note = [&first](const char* label, int rc) {
    if (rc == 0) return;
    caldb_Log(7, "Compaction of %s stopped, err=%d\n", label, rc);
    if (first == 0) first = rc;
  };
  for (const caldb_dbfile& f : caldb_pvt_DBFiles()) {
    if (Stopping(r)) break;
    note(f.name, CompactFile(r->*f.handle, MonitorOf(r, f.handle), f.name));
  }
  // The range index is written with the events, under their monitor.
  if (!Stopping(r))
    note(CALDB_RANGEINDEX_FILE,
         CompactFile(r->pRangeIndexDB, r->pEventsMon, CALDB_RANGEINDEX_FILE));
  if (turn >= 0) close(turn);
  return first;
}

extern "C" void caldb_CheckpointThreadMain(void* arg) {
  auto* r = static_cast<DB_SUBSYSTEM*>(arg);
  time_t last = time(nullptr);
  uint64_t compacted = 0;
  bool known = r->pEnv != nullptr && LogEnd(r->pEnv, &compacted);
  if (!Begin(r)) {
    End(r);
    return;
  }
  for (;;) {
    DB_ENV* env = r->pEnv;
    if (__atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED) && env != nullptr) {
      int interval = __atomic_load_n(&r->iCheckpointInterval, __ATOMIC_RELAXED);
      if (time(nullptr) - last > interval && Checkpoint(env)) {
        last = time(nullptr);
        if (__atomic_load_n(&r->bCircularLogging, __ATOMIC_RELAXED) &&
            OlderLogsKeptWhenIdle(env))
          CheckpointOnce(env, DB_FORCE);
        uint64_t end = 0;
        if (!known) {
          known = LogEnd(env, &compacted);
        } else if (LogEnd(env, &end) && end - compacted >= kCompactAfterLogBytes) {
          // Whatever the outcome (a file left after its deadlocks, or another process's
          // turn), the next compaction waits for as much log again.
          caldb_pvt_CompactFiles(r);
          compacted = end;
        }
      }
      if (__atomic_load_n(&r->bCircularLogging, __ATOMIC_RELAXED)) RemoveOldLogs(r, env);
    }
    Nap(r, 1000);
    if (Stopping(r)) break;
  }
  End(r);
}

extern "C" void caldb_DeadlockThreadMain(void* arg) {
  auto* r = static_cast<DB_SUBSYSTEM*>(arg);
  int interval = config_get_int(config_getdefaultcache(), "caldb.berkeleydb.deadlockinterval", 100);
  if (!Begin(r)) {
    End(r);
    return;
  }
  for (;;) {
    DB_ENV* env = r->pEnv;
    if (__atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED) && env != nullptr) {
      int rc = env->lock_detect(env, 0, DB_LOCK_YOUNGEST, nullptr);
      if (rc == 0) {
        g_deadlock_failures = 0;
      } else {
        caldb_Log(3, "Failed in deadlock detect, err=%d\n", caldb_pvt_DbCode(rc));
        int failures = ++g_deadlock_failures;
        if (failures >= 2) caldb_Log(3, "  successive deadlock detect failures = %d\n", failures);
      }
    }
    Nap(r, interval > 0 ? interval : 0);
    if (Stopping(r)) break;
  }
  End(r);
}
