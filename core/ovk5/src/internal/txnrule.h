// The transaction rule of the format-5 writers: a write given the caller's
// transaction runs in it and hands a deadlock back; one given none holds the file's
// monitor around a transaction of its own and runs again from the start while it
// deadlocks.
#ifndef OVK5_INTERNAL_TXNRULE_H
#define OVK5_INTERNAL_TXNRULE_H

#include <db.h>
#include <prmon.h>

#include "ovk5db.h"

namespace ovk5 {

// A deadlock as a write's result: the commit's 11, or the deadlock of an operation
// in the transaction (Berkeley DB's code, in the store's numbering).
inline bool Deadlocked(int rc) { return rc == OVK5_TXN_DEADLOCK || rc == CALDB_DB_DEADLOCK; }

template <class Op>
int InOwnTransaction(DB_SUBSYSTEM* r, PRMonitor* mon, DB_TXN* txn, Op op) {
  if (txn != nullptr) return op(txn);
  for (;;) {
    if (mon != nullptr) PR_EnterMonitor(mon);
    DB_TXN* own = nullptr;
    int rc = ovk5_pvt_TxnBegin(r, nullptr, &own);
    if (rc == 0) rc = ovk5_pvt_TxnCommitOrAbort(r, &own, op(own));
    if (mon != nullptr) {
      PR_Notify(mon);
      PR_ExitMonitor(mon);
    }
    if (!Deadlocked(rc)) return rc;
  }
}

}  // namespace ovk5

#endif
