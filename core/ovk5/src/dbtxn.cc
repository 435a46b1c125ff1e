// Transactions of the format-5 writers.

#include <errno.h>
#include <prinrval.h>
#include <prthread.h>

#include "caldb.h"
#include "ovk5db.h"

namespace {

// Attempts of a begin that keeps deadlocking before the write gives up.
constexpr int kBeginAttempts = 100;

bool Deadlock(int rc) { return rc == DB_LOCK_DEADLOCK || rc == EAGAIN; }

}  // namespace

extern "C" int ovk5_pvt_TxnBegin(DB_SUBSYSTEM* r, DB_ENV* env, DB_TXN** txn) {
  if (txn == nullptr) return CALDB_ERR_TXN;
  *txn = nullptr;
  if (r == nullptr || !__atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED)) return 0;
  if (env == nullptr) env = r->pEnv;
  if (env == nullptr) return CALDB_ERR_TXN;
  int rc = env->txn_begin(env, nullptr, txn, 0);
  for (int attempt = 1; Deadlock(rc) && attempt < kBeginAttempts; ++attempt) {
    PR_Sleep(PR_INTERVAL_NO_WAIT);
    rc = env->txn_begin(env, nullptr, txn, 0);
  }
  if (rc != 0) {
    *txn = nullptr;
    return CALDB_ERR_TXN;
  }
  return 0;
}

extern "C" int ovk5_pvt_TxnCommitOrAbort(DB_SUBSYSTEM*, DB_TXN** txn, int result) {
  if (txn == nullptr || *txn == nullptr) return result;
  DB_TXN* t = *txn;
  *txn = nullptr;
  if (result != 0) {
    t->abort(t);
    return result;
  }
  // A failed commit has ended the transaction.
  int rc = t->commit(t, 0);
  if (rc == 0) return 0;
  return Deadlock(rc) ? OVK5_TXN_DEADLOCK : CALDB_ERR_TXN;
}
