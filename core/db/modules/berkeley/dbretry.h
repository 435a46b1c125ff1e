// zrledger: the transaction rule of the queue and delete-log writers. An operation
// given the caller's transaction runs in it (a deadlock goes back to the caller);
// one given none holds the file's writer monitor around a transaction of its own
// and runs again from the start after a deadlock (of an operation or of the commit).
#pragma once

#include <db.h>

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

template <class Op>
int InOwnTransaction(DB_SUBSYSTEM* r, struct PRMonitor* mon, DB_TXN* txn, Op op) {
  if (txn != nullptr) return op(txn);
  for (;;) {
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
    if (Deadlocked(rc)) continue;
#ifdef CALDB_FLUSH_AFTER_MONITOR
    if (rc == 0) rc = FlushLog(r);
#endif
    return rc;
  }
}

}  // namespace zrledger
