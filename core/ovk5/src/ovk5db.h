/*
 * libledgerbase: transactions of the format-5 environment. The handle is the
 * store's DB_SUBSYSTEM; with transactions switched off (caldb.enabletransactions)
 * every write runs with the null transaction.
 */
#ifndef OVK5_OVK5DB_H
#define OVK5_OVK5DB_H

#include <db.h>

#include "dbenv.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* The result a write hands back after a deadlock, to be run again. */
#define OVK5_TXN_DEADLOCK 11

/* Begins a top-level transaction in env (NULL: the handle's). A deadlock is tried
 * again a bounded number of times; a full disk is not. 0 (*txn NULL when
 * transactions are off) or 10001 (*txn NULL). */
OVK_EXPORT int ovk5_pvt_TxnBegin(DB_SUBSYSTEM* handle, DB_ENV* env, DB_TXN** txn);
/* Nothing to end: result. A non-zero result aborts and is returned; otherwise the
 * commit's: 0, 11 after a deadlock, else 10001. *txn is NULL afterwards. */
OVK_EXPORT int ovk5_pvt_TxnCommitOrAbort(DB_SUBSYSTEM* handle, DB_TXN** txn, int result);

OVK_END_C

#endif
