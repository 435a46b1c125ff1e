// Transactions of the store's writers, and its trace and error logging.

#include <errno.h>
#include <prinrval.h>
#include <prthread.h>
#include <stdarg.h>
#include <stdio.h>

#include "caldb.h"
#include "dbenv.h"

extern "C" int caldb_pvt_TxnBegin(DB_SUBSYSTEM* r, DB_ENV* env, DB_TXN** txn) {
  *txn = nullptr;
  if (r == nullptr) r = gpCalDB;
  if (r == nullptr || !__atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED)) return 0;
  if (env == nullptr) env = r->pEnv;
  if (env == nullptr) return CALDB_ERR_TXN;
  int rc;
  // A deadlock or a full transaction table passes: try again.
  while ((rc = env->txn_begin(env, nullptr, txn, 0)) == DB_LOCK_DEADLOCK || rc == ENOMEM)
    PR_Sleep(PR_INTERVAL_NO_WAIT);
  if (rc != 0) {
    *txn = nullptr;
    return CALDB_ERR_TXN;
  }
  return 0;
}

extern "C" int caldb_pvt_TxnCommitOrAbort(DB_SUBSYSTEM*, DB_TXN** txn, int result) {
  if (txn == nullptr || *txn == nullptr) return result;
  DB_TXN* t = *txn;
  *txn = nullptr;
  if (result != 0) {
    t->abort(t);
    return result;
  }
  // A failed commit has ended the transaction (Berkeley DB aborted it).
  return t->commit(t, 0) == 0 ? 0 : CALDB_ERR_TXN;
}

extern "C" int caldb_pvt_TraceLog(DB_SUBSYSTEM* r, int level, const char* format, ...) {
  if (r != nullptr && r->iTraceLevel < level) return 0;
  char text[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  caldb_Log(7, "%s", text);
  return 0;
}

extern "C" int caldb_pvt_LogAndReturnError(DB_SUBSYSTEM*, int code, const char* format, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  caldb_Log(3, "%s", text);
  return code;
}

extern "C" int caldb_pvt_DbCode(int rc) { return caldb_MapBerkeleyCode(rc); }
