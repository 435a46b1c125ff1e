// zrledger: the transaction rule of the queue and delete-log writers. An operation
// given the caller's transaction runs in it (a deadlock goes back to the caller);
// one given none holds the file's writer monitor around a transaction of its own
// and runs again from the start after a deadlock (of an operation or of the commit),
// after a randomised wait that grows with each attempt, a bounded number of times.
#pragma once

#include <db.h>

#include <chrono>

#include "compstore.h"
#include "dbenv.h"

namespace zrledger {

// What an edition's commit reports after a deadlock; the store's reports the deadlock
// itself, and waits for the disk only once the monitor is released, so that the
// writers of a process share their disk syncs (dbenv.h).
#ifndef CALDB_COMMIT_DEADLOCK
#define CALDB_COMMIT_DEADLOCK CALDB_DB_DEADLOCK
#define CALDB_FLUSH_AFTER_MONITOR
#endif
constexpr int kCommitDeadlock = CALDB_COMMIT_DEADLOCK;

// A deadlock as a write's result: of an operation in the transaction or of the commit.
inline bool Deadlocked(int rc) { return rc == CALDB_DB_DEADLOCK || rc == kCommitDeadlock; }

// Writers chosen to break a deadlock wait a random time below a bound that doubles
// with each attempt, so that the writers of a cycle do not meet again at once; after
// kDeadlockAttempts attempts, or kDeadlockBudget after the first, the deadlock is the
// write's result.
constexpr int kDeadlockAttempts = 12;
constexpr std::chrono::seconds kDeadlockBudget{30};

class DeadlockBackoff {
 public:
  DeadlockBackoff();
  // Called after a deadlock: waits and answers true when another attempt may follow.
  bool Again();
  int attempts() const { return attempts_; }
  bool Expired() const;

 private:
  int attempts_ = 1;
  std::chrono::steady_clock::time_point start_;
};

// The turn of one writer at a time across every process of a home: a writer whose
// transaction keeps being chosen to break deadlocks takes it before its next attempt,
// so that writers retrying large transactions get through one after the other instead
// of breaking each other's. Released when destroyed, or when the process ends. Taken
// before any writer monitor, and never while a transaction is open.
class HomeTurn {
 public:
  HomeTurn() = default;
  ~HomeTurn();
  HomeTurn(const HomeTurn&) = delete;
  HomeTurn& operator=(const HomeTurn&) = delete;
  // Waits for the turn within backoff's budget; false when it was not had (the write
  // then goes on without it).
  bool Take(DB_SUBSYSTEM* r, const DeadlockBackoff& backoff);
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// With a turn, each attempt after a deadlock is made in the home's turn, as a large
// write's is (compseries.cc).
template <class Op>
int InOwnTransaction(DB_SUBSYSTEM* r, struct PRMonitor* mon, DB_TXN* txn, Op op,
                     HomeTurn* turn = nullptr) {
  if (txn != nullptr) return op(txn);
  DeadlockBackoff backoff;
  for (bool again = false;; again = true) {
    if (again && turn != nullptr) turn->Take(r, backoff);
    int rc;
    {
      MonitorHold hold(mon, true);
      DB_TXN* own = nullptr;
      rc = caldb_pvt_TxnBegin(r, nullptr, &own);
      if (rc != 0) return rc;
#ifdef CALDB_FLUSH_AFTER_MONITOR
      rc = CommitOrAbortNoWait(r, &own, op(own));
#else
      rc = caldb_pvt_TxnCommitOrAbort(r, &own, op(own));
#endif
    }
    if (Deadlocked(rc) && backoff.Again()) continue;
#ifdef CALDB_FLUSH_AFTER_MONITOR
    if (rc == 0) rc = FlushLog(r);
#endif
    return rc;
  }
}

}  // namespace zrledger
