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
// itself.
#ifndef CALDB_COMMIT_DEADLOCK
#define CALDB_COMMIT_DEADLOCK CALDB_DB_DEADLOCK
#endif
constexpr int kCommitDeadlock = CALDB_COMMIT_DEADLOCK;

// A deadlock as a write's result: of an operation in the transaction or of the commit.
inline bool Deadlocked(int rc) { return rc == CALDB_DB_DEADLOCK || rc == kCommitDeadlock; }

template <class Op>
int InOwnTransaction(DB_SUBSYSTEM* r, struct PRMonitor* mon, DB_TXN* txn, Op op) {
  if (txn != nullptr) return op(txn);
  for (;;) {
    MonitorHold hold(mon, true);
    DB_TXN* own = nullptr;
    int rc = caldb_pvt_TxnBegin(r, nullptr, &own);
    if (rc != 0) return rc;
    rc = caldb_pvt_TxnCommitOrAbort(r, &own, op(own));
    if (!Deadlocked(rc)) return rc;
  }
}

}  // namespace zrledger
