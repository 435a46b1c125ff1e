// Transactions of the store's writers.

#include <errno.h>
#include <fcntl.h>
#include <prinrval.h>
#include <prthread.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "caldb.h"
#include "dbenv.h"
#include "dbretry.h"

namespace {

// Attempts of a begin that keeps answering a passing condition before the write
// gives up, 10 ms apart.
constexpr int kBeginAttempts = 100;

// What a begin waits out, and what a failed commit reports; an edition may name its
// own. Here a deadlock and a full transaction table pass, and a commit's failure is
// reported as such.
#ifndef CALDB_TXN_BEGIN_PASSES
#define CALDB_TXN_BEGIN_PASSES(rc) ((rc) == DB_LOCK_DEADLOCK || (rc) == ENOMEM)
#endif
#ifndef CALDB_COMMIT_FAILED
#define CALDB_COMMIT_FAILED(rc) CALDB_ERR_TXN
#endif

bool Passing(int rc) { return CALDB_TXN_BEGIN_PASSES(rc); }

}  // namespace

extern "C" int caldb_pvt_TxnBegin(DB_SUBSYSTEM* r, DB_ENV* env, DB_TXN** txn) {
  if (txn == nullptr) return CALDB_ERR_TXN;
  *txn = nullptr;
  if (r == nullptr) r = gpCalDB;
  if (r == nullptr || !__atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED)) return 0;
  if (env == nullptr) env = r->pEnv;
  if (env == nullptr) return CALDB_ERR_TXN;
  // No DB_TXN_BULK: it leaves page splits and overflow records logged, and a commit
  // that skipped logging writes and syncs every dirty page of the file, once per series.
  // A passing answer: try again, a bounded number of times; any other does not pass
  // by waiting.
  int rc = env->txn_begin(env, nullptr, txn, 0);
  for (int attempt = 1; Passing(rc) && attempt < kBeginAttempts; ++attempt) {
    PR_Sleep(PR_MillisecondsToInterval(10));
    rc = env->txn_begin(env, nullptr, txn, 0);
  }
  if (rc != 0) {
    *txn = nullptr;
    return CALDB_ERR_TXN;
  }
  return 0;
}

namespace zrledger {

namespace {

// The first wait's bound; each attempt doubles it, up to kBackoffMax.
constexpr std::chrono::microseconds kBackoffFirst{500};
constexpr std::chrono::microseconds kBackoffMax{256 * 1000};
// How often a writer waiting for the home's turn looks again.
constexpr std::chrono::milliseconds kTurnPoll{2};

std::minstd_rand& Random() {
  thread_local std::minstd_rand random(static_cast<unsigned>(
      std::hash<std::thread::id>()(std::this_thread::get_id()) ^
      static_cast<size_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
  return random;
}

thread_local bool tl_defer_flushes __attribute__((tls_model("initial-exec"))) = false;
}  // namespace

void DeferFlushes(bool on) { tl_defer_flushes = on; }

int FlushLogNow(DB_SUBSYSTEM* r) {
  if (r == nullptr) r = gpCalDB;
  if (r == nullptr || r->pEnv == nullptr || !__atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED))
    return 0;
  return r->pEnv->log_flush(r->pEnv, nullptr) == 0 ? 0 : CALDB_ERR_TXN;
}

DeadlockBackoff::DeadlockBackoff() : start_(std::chrono::steady_clock::now()) {}

bool DeadlockBackoff::Expired() const {
  return std::chrono::steady_clock::now() - start_ >= kDeadlockBudget;
}

bool DeadlockBackoff::Again() {
  if (attempts_ >= kDeadlockAttempts || Expired()) return false;
  const int shift = std::min(attempts_ - 1, 20);
  const auto bound = std::min(kBackoffMax, kBackoffFirst * (1 << shift));
  std::uniform_int_distribution<long> pick(bound.count() / 4, bound.count());
  std::this_thread::sleep_for(std::chrono::microseconds(pick(Random())));
  attempts_++;
  return true;
}

HomeTurn::~HomeTurn() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor releases the lock
}

bool HomeTurn::Take(DB_SUBSYSTEM* r, const DeadlockBackoff& backoff) {
  if (fd_ >= 0) return true;
  if (r == nullptr) r = gpCalDB;
  if (r == nullptr || r->psHomeDir == nullptr) return false;
  // A descriptor of its own per writer: the lock of one open file description
  // excludes the other threads of the process as well as other processes.
  int fd = open(r->psHomeDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || backoff.Expired()) {
      close(fd);
      return false;
    }
    std::this_thread::sleep_for(kTurnPoll);
  }
  fd_ = fd;
  return true;
}

int CommitOrAbortNoWait(DB_SUBSYSTEM* r, DB_TXN** txn, int result) {
  if (txn == nullptr || *txn == nullptr) return result;
  DB_TXN* t = *txn;
  *txn = nullptr;
  if (result != 0) {
    t->abort(t);
    return result;
  }
  // An environment set to commit without syncing keeps its own way of writing.
  if (r == nullptr) r = gpCalDB;
  DB_ENV* env = r != nullptr ? r->pEnv : nullptr;
  uint32_t env_flags = 0;
  if (env != nullptr) env->get_flags(env, &env_flags);
  const uint32_t how = (env_flags & (DB_TXN_NOSYNC | DB_TXN_WRITE_NOSYNC)) ? 0 : DB_TXN_NOSYNC;
  // A failed commit has ended the transaction (Berkeley DB aborted it).
  int rc = t->commit(t, how);
  return rc == 0 ? 0 : CALDB_COMMIT_FAILED(rc);
}

int FlushLog(DB_SUBSYSTEM* r) {
  if (tl_defer_flushes) return 0;
  if (r == nullptr) r = gpCalDB;
  if (r == nullptr || r->pEnv == nullptr || !__atomic_load_n(&r->bTransactions, __ATOMIC_RELAXED))
    return 0;
  DB_ENV* env = r->pEnv;
  uint32_t env_flags = 0;
  env->get_flags(env, &env_flags);
  if (env_flags & (DB_TXN_NOSYNC | DB_TXN_WRITE_NOSYNC)) return 0;
  // Berkeley DB lets a flush that finds another under way wait for it and return
  // when that one has covered its records: concurrent committers share a disk sync.
  return env->log_flush(env, nullptr) == 0 ? 0 : CALDB_ERR_TXN;
}

}  // namespace zrledger

extern "C" int caldb_pvt_TxnCommitOrAbort(DB_SUBSYSTEM* r, DB_TXN** txn, int result) {
  const bool commits = txn != nullptr && *txn != nullptr && result == 0;
  int rc = zrledger::CommitOrAbortNoWait(r, txn, result);
  return commits && rc == 0 ? zrledger::FlushLog(r) : rc;
}
