// Transactions of the format-5 writers in a real Berkeley DB environment; the
// environment's begin and commit are wrapped to give the answers under test.

#include <gtest/gtest.h>

#include <db.h>
#include <errno.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ovk5db.h"
#include "ovk_testsupport.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

// Answers of the wrapped begin: the first `failures` calls answer `code`, the later
// ones begin a real transaction.
struct Script {
  // Handed back by each call that is made to fail; ignored when failures is 0.
  int code = 0;
  int failures = 0;
  int calls = 0;
  std::vector<std::chrono::steady_clock::time_point> at;  // of each call
  // The environment's own begin, saved before a test replaces the pointer, so that later calls can
  // still open a real transaction.
  int (*real_begin)(DB_ENV*, DB_TXN*, DB_TXN**, u_int32_t) = nullptr;
};
Script g_script;

// The call is timed and counted before it is answered. With failures at 2, calls 0 and 1 give the
// code and call 2 begins for real, which leaves calls at 3.
int ScriptedBegin(DB_ENV* env, DB_TXN* parent, DB_TXN** txn, u_int32_t flags) {
  g_script.at.push_back(std::chrono::steady_clock::now());
  if (g_script.calls++ < g_script.failures) return g_script.code;
  return g_script.real_begin(env, parent, txn, flags);
}

// The commit answer under test; the transaction is ended (aborted) as Berkeley DB
// ends a transaction whose commit failed.
int g_commit_answer = 0;
// The transaction handle is dead after this returns, whatever the answer, so the code under test
// must not end it a second time.
int ScriptedCommit(DB_TXN* txn, u_int32_t) {
  txn->abort(txn);
  return g_commit_answer;
}

class Ovk5Txn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, db_env_create(&env_, 0));
    ASSERT_EQ(0, env_->open(env_, home_.path().c_str(),
                            DB_CREATE | DB_INIT_TXN | DB_INIT_LOCK | DB_INIT_LOG |
                                DB_INIT_MPOOL | DB_THREAD,
                            0600));
    // Zeroed memory stands for a handle on which nothing but the environment and the transaction
    // switch is set.
    handle_ = static_cast<DB_SUBSYSTEM*>(calloc(1, sizeof(DB_SUBSYSTEM)));
    handle_->pEnv = env_;
    handle_->bTransactions = 1;
    // The script is global and would otherwise carry counts and times over from the test before.
    g_script = Script{};
    g_script.real_begin = env_->txn_begin;
  }
  void TearDown() override {
    // The library's own begin goes back in place before the environment is closed.
    env_->txn_begin = g_script.real_begin;
    env_->close(env_, 0);
    free(handle_);
  }

  // Destroyed with the fixture, which is after TearDown has closed the environment living in it.
  ovktest::TempDir home_{"ovk5txn"};
  DB_ENV* env_ = nullptr;
  DB_SUBSYSTEM* handle_ = nullptr;
};

// The three retried codes end in success after two failures and one real begin, hence 3 calls.
// EINVAL is not retried: one call, and the answer becomes 10001.
TEST_F(Ovk5Txn, BeginOfEachAnswer) {
  struct Row {
    const char* name;
    int code;
    int failures;
    int want;
    int want_calls;
  };
  const Row rows[] = {
      {"begins at once", 0, 0, 0, 1},
      {"deadlocks twice, then begins", DB_LOCK_DEADLOCK, 2, 0, 3},
      {"answers 11 twice, then begins", EAGAIN, 2, 0, 3},
      {"answers 28 twice, then begins", ENOSPC, 2, 0, 3},
      {"another failure", EINVAL, 1, 10001, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_script.code = row.code;
    g_script.failures = row.failures;
    g_script.calls = 0;
    env_->txn_begin = ScriptedBegin;
    // A non-null start value shows that a failed begin clears the pointer itself.
    DB_TXN* txn = reinterpret_cast<DB_TXN*>(1);
    EXPECT_EQ(row.want, ovk5_pvt_TxnBegin(handle_, nullptr, &txn));
    EXPECT_EQ(row.want_calls, g_script.calls);
    EXPECT_EQ(row.want == 0, txn != nullptr);
    // Ends the real transaction before the next row. In the failing row the pointer is null and
    // the 0 passed in comes straight back.
    EXPECT_EQ(0, ovk5_pvt_TxnCommitOrAbort(handle_, &txn, 0));
    EXPECT_EQ(nullptr, txn);
  }
}

TEST_F(Ovk5Txn, BeginWaitsBetweenTries) {
  g_script.code = ENOSPC;
  g_script.failures = 3;
  env_->txn_begin = ScriptedBegin;
  DB_TXN* txn = nullptr;
  ASSERT_EQ(0, ovk5_pvt_TxnBegin(handle_, nullptr, &txn));
  ASSERT_EQ(4u, g_script.at.size());
  // Three failures and one success make four times, so three gaps are checked. A busy machine can
  // lengthen a gap but not shorten it, so a lower bound is enough.
  for (size_t i = 1; i < g_script.at.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_GE(g_script.at[i] - g_script.at[i - 1], std::chrono::milliseconds(5));
  }
  EXPECT_EQ(0, ovk5_pvt_TxnCommitOrAbort(handle_, &txn, 0));
}

TEST_F(Ovk5Txn, BeginRetriesDeadlockBoundedTimes) {
  g_script.code = DB_LOCK_DEADLOCK;
  // Far more failures than the retries may use up, so the loop has to give up by itself.
  g_script.failures = 1000;
  env_->txn_begin = ScriptedBegin;
  DB_TXN* txn = nullptr;
  EXPECT_EQ(10001, ovk5_pvt_TxnBegin(handle_, nullptr, &txn));
  EXPECT_GT(g_script.calls, 1);
  EXPECT_LT(g_script.calls, 1000);
  EXPECT_EQ(nullptr, txn);
}

TEST_F(Ovk5Txn, TransactionsOffGiveTheNullTransaction) {
  handle_->bTransactions = 0;
  env_->txn_begin = ScriptedBegin;
  DB_TXN* txn = reinterpret_cast<DB_TXN*>(1);
  EXPECT_EQ(0, ovk5_pvt_TxnBegin(handle_, nullptr, &txn));
  EXPECT_EQ(nullptr, txn);
  EXPECT_EQ(0, g_script.calls);
  EXPECT_EQ(7, ovk5_pvt_TxnCommitOrAbort(handle_, &txn, 7)) << "nothing to end: the result";
}

TEST_F(Ovk5Txn, CommitOrAbortOfEachOutcome) {
  struct Row {
    const char* name;
    int result;         // so far
    int commit_answer;  // -1: the real commit
    int want;
  };
  const Row rows[] = {
      {"commits", 0, -1, 0},
      {"a failure so far aborts", 10003, -1, 10003},
      {"commit deadlocked", 0, DB_LOCK_DEADLOCK, 11},
      {"commit failed otherwise", 0, EIO, 10001},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DB_TXN* txn = nullptr;
    ASSERT_EQ(0, ovk5_pvt_TxnBegin(handle_, nullptr, &txn));
    ASSERT_NE(nullptr, txn);
    if (row.commit_answer != -1) {
      g_commit_answer = row.commit_answer;
      // Replaces the pointer in this one transaction; the next row begins a new one with the real
      // commit.
      txn->commit = ScriptedCommit;
    }
    EXPECT_EQ(row.want, ovk5_pvt_TxnCommitOrAbort(handle_, &txn, row.result));
    EXPECT_EQ(nullptr, txn);
  }
  // Every transaction has ended: none is left active.
  DB_TXN_STAT* stat = nullptr;
  ASSERT_EQ(0, env_->txn_stat(env_, &stat, 0));
  EXPECT_EQ(0u, stat->st_nactive);
  // Berkeley DB allocates the statistics and leaves freeing them to the caller.
  free(stat);
}

}  // namespace
