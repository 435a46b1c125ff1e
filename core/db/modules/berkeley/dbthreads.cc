// The checkpoint and deadlock-detection threads of an environment record.

#include <prinrval.h>
#include <prthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "caldb.h"
#include "config.h"
#include "dbenv.h"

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

bool Checkpoint(DB_ENV* env) {
  bool ok = true;
  for (int i = 0; i < 2; i++) {
    caldb_Log(7, "Starting checkpoint" CALDB_CHECKPOINT_LINE_END);
    int rc = env->txn_checkpoint(env, 0, 0, 0);
    caldb_Log(7, "Checkpoint Done" CALDB_CHECKPOINT_LINE_END);
    if (rc != 0) {
      caldb_Log(2, "Failed to checkpoint database, err=%d\n", caldb_pvt_DbCode(rc));
      if (rc == 28) caldb_Log(2, "OUT OF DISK SPACE\n");
      ok = false;
    }
  }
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

}  // namespace

extern "C" void caldb_CheckpointThreadMain(void* arg) {
  auto* r = static_cast<DB_SUBSYSTEM*>(arg);
  time_t last = time(nullptr);
  if (!Begin(r)) {
    End(r);
    return;
  }
  for (;;) {
    DB_ENV* env = r->pEnv;
    if (__atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED) && env != nullptr) {
      int interval = __atomic_load_n(&r->iCheckpointInterval, __ATOMIC_RELAXED);
      if (time(nullptr) - last > interval && Checkpoint(env)) last = time(nullptr);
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
