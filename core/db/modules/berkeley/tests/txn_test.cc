// The store's transaction begin in a real Berkeley DB environment, its begin wrapped
// to give the answers under test.

#include <gtest/gtest.h>

#include <db.h>
#include <errno.h>

#include <cstdlib>

#include "dbenv.h"
#include "ovk_testsupport.h"

namespace {

// The first `failures` calls answer `code`; later ones begin a real transaction.
struct Script {
  int code = 0;
  int failures = 0;
  int calls = 0;
  int (*real_begin)(DB_ENV*, DB_TXN*, DB_TXN**, u_int32_t) = nullptr;
};
Script g_script;

int ScriptedBegin(DB_ENV* env, DB_TXN* parent, DB_TXN** txn, u_int32_t flags) {
  // The call is counted before the comparison is acted on: with failures = 2, the calls that find
  // 0 and 1 answer code, the third finds 2 and goes to real_begin, and calls ends at 3.
  if (g_script.calls++ < g_script.failures) return g_script.code;
  return g_script.real_begin(env, parent, txn, flags);
}

class StoreTxnBegin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, db_env_create(&env_, 0));
    ASSERT_EQ(0, env_->open(env_, home_.path().c_str(),
                            DB_CREATE | DB_INIT_TXN | DB_INIT_LOCK | DB_INIT_LOG |
                                DB_INIT_MPOOL | DB_THREAD,
                            0600));
    record_ = static_cast<DB_SUBSYSTEM*>(calloc(1, sizeof(DB_SUBSYSTEM)));
    record_->pEnv = env_;
    record_->bTransactions = 1;
    g_script = Script{};
    // Saved after the reset, which clears real_begin, and before the handle's pointer is replaced;
    // saved later, it would hold ScriptedBegin, which would then call itself without end.
    g_script.real_begin = env_->txn_begin;
    env_->txn_begin = ScriptedBegin;
  }
  void TearDown() override {
    // The library's own begin goes back before the close, so the environment is closed with the
    // handle as it was made.
    env_->txn_begin = g_script.real_begin;
    env_->close(env_, 0);
    free(record_);
  }

  ovktest::TempDir home_{"storetxn"};
  DB_ENV* env_ = nullptr;
  DB_SUBSYSTEM* record_ = nullptr;
};

TEST_F(StoreTxnBegin, PassingFailuresRetriedABoundedNumberOfTimes) {
  struct Row {
    const char* name;
    int code;
    int failures;
    int want;
    bool want_retried;  // more than one call
  };
  const Row rows[] = {
      {"deadlocks twice, then begins", DB_LOCK_DEADLOCK, 2, 0, true},
      {"transaction table full once, then begins", ENOMEM, 1, 0, true},
      {"deadlocks for ever", DB_LOCK_DEADLOCK, 100000, CALDB_ERR_TXN, true},
      {"transaction table full for ever", ENOMEM, 100000, CALDB_ERR_TXN, true},
      {"no space is never retried", ENOSPC, 100000, CALDB_ERR_TXN, false},
      {"another failure", EINVAL, 1, CALDB_ERR_TXN, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_script.code = row.code;
    g_script.failures = row.failures;
    g_script.calls = 0;
    // A non-null start value: the null expected after a failed begin then shows that the call
    // cleared txn, not that it was never set.
    DB_TXN* txn = reinterpret_cast<DB_TXN*>(1);
    EXPECT_EQ(row.want, caldb_pvt_TxnBegin(record_, nullptr, &txn));
    EXPECT_EQ(row.want_retried, g_script.calls > 1);
    // For two deadlocks the limit is 2 + 2 = 4, so at most three calls pass: two failures and the
    // begin that succeeds.
    EXPECT_LT(g_script.calls, row.failures + 2) << "never more calls than needed";
    if (row.failures >= 100000) {
      EXPECT_LT(g_script.calls, 1000) << "bounded";
    }
    EXPECT_EQ(row.want == 0, txn != nullptr);
    // Runs for the failed rows too, where txn is null and the answer must still be 0.
    EXPECT_EQ(0, caldb_pvt_TxnCommitOrAbort(record_, &txn, 0));
  }
}

}  // namespace
