// An open of a home whose locks a process killed with SIGKILL still holds: the open
// frees them (or recovers the environment when no live process uses it) within a bound
// instead of waiting for ever; beside a live process, an environment that only a
// recovery could mend is not recovered under it: the open fails until it has left.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "dbenv.h"
#include "ledger_fixture.h"

namespace {

using namespace std::chrono_literals;
using ledgertest::Instance;

std::unique_ptr<ovktest::Child> Start(Instance& inst, const std::vector<std::string>& args,
                                      const std::string& name) {
  ovktest::Child::Options options;
  options.cwd = inst.dir().path();
  options.stdout_path = inst.dir().file(name + ".out");
  options.stderr_path = inst.dir().file(name + ".err");
  std::vector<std::string> argv = {std::string(ZRLEDGER_TEST_PROGDIR) + "/" + args[0]};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  return std::make_unique<ovktest::Child>(argv, options);
}

bool Says(Instance& inst, const std::string& name, const std::string& what) {
  return ovktest::WaitUntil(
      [&] { return ovktest::ReadFile(inst.dir().file(name + ".out")).find(what) != std::string::npos; },
      60s);
}

TEST(LockWait, OpenAfterAKilledLockHolderFinishesWithinABound) {
  const struct {
    const char* name;
    bool others;  // another live process has the home open
    bool waiter;  // a process killed while it waited for the holder's lock
    bool refused;  // the open fails while the live process is there
  } rows[] = {{"alone", false, false, false},
              {"beside a live process", true, false, false},
              {"alone, with a killed waiter", false, true, false},
              {"beside a live process, with a killed waiter", true, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Instance inst;
    std::unique_ptr<ovktest::Child> idle;
    if (row.others) {
      idle = Start(inst, {"lockholder", inst.home(), "idle"}, "idle");
      ASSERT_TRUE(Says(inst, "idle", "open")) << ovktest::ReadFile(inst.dir().file("idle.err"));
    }
    auto holder = Start(inst, {"lockholder", inst.home(), "hold"}, "holder");
    ASSERT_TRUE(Says(inst, "holder", "holding"))
        << ovktest::ReadFile(inst.dir().file("holder.err"));
    std::unique_ptr<ovktest::Child> waiter;
    if (row.waiter) {
      waiter = Start(inst, {"lockholder", inst.home(), "wait"}, "waiter");
      ASSERT_TRUE(Says(inst, "waiter", "waiting"));
      // On its lock: asleep on a futex.
      ASSERT_TRUE(ovktest::WaitUntil(
          [&] {
            std::string wchan =
                ovktest::ReadFile("/proc/" + std::to_string(waiter->pid()) + "/wchan");
            return wchan.find("futex") != std::string::npos;
          },
          10s));
      waiter->Signal(SIGKILL);
      ASSERT_TRUE(waiter->Wait(30s).has_value());
    }
    holder->Signal(SIGKILL);
    ASSERT_TRUE(holder->Wait(30s).has_value());

    if (row.refused) {
      auto refused = Start(inst, {"ledgerwriter", inst.home(), "1"}, "refused");
      auto status = refused->Wait(120s);
      if (!status) refused->Signal(SIGKILL);
      ASSERT_TRUE(status.has_value()) << "the open waited on the killed process's locks";
      EXPECT_TRUE(status->exited && status->code != 0) << "opened beside the live process";
      EXPECT_EQ(ovktest::ReadFile(inst.dir().file("refused.out")).find("committed"),
                std::string::npos);
      idle->Signal(SIGKILL);
      idle->Wait(30s);
      idle.reset();
    }
    // A writer opens the home and commits: its open and its write find the locks free.
    auto writer = Start(inst, {"ledgerwriter", inst.home(), "1"}, "writer");
    auto status = writer->Wait(120s);
    if (!status) writer->Signal(SIGKILL);
    ASSERT_TRUE(status.has_value()) << "the open waited on the killed process's locks\n"
                                    << ovktest::ReadFile(inst.dir().file("writer.err"));
    EXPECT_TRUE(status->exited && status->code == 0)
        << ovktest::ReadFile(inst.dir().file("writer.err"));
    EXPECT_TRUE(Says(inst, "writer", "committed 0"));
    if (idle) {
      idle->Signal(SIGKILL);
      idle->Wait(30s);
    }
  }
}

// A live process that joined the environment without the store's thread ids (as
// Berkeley DB's own utilities do, whose ids are pthread_self) is alive for the check of
// dead processes that an open beside live processes runs: its transaction is not
// aborted under it, and the environment is not failed.
TEST(LockWait, AnOpenBesideAProcessWithBerkeleyDbsOwnThreadIdsLeavesItsTransaction) {
  Instance inst;
  auto idle = Start(inst, {"lockholder", inst.home(), "idle"}, "idle");
  ASSERT_TRUE(Says(inst, "idle", "open")) << ovktest::ReadFile(inst.dir().file("idle.err"));
  DB_ENV* env = nullptr;
  ASSERT_EQ(0, db_env_create(&env, 0));
  ASSERT_EQ(0, env->open(env, inst.home().c_str(), DB_JOINENV | DB_THREAD, 0));
  DB_TXN* txn = nullptr;
  ASSERT_EQ(0, env->txn_begin(env, nullptr, &txn, 0));
  auto writer = Start(inst, {"ledgerwriter", inst.home(), "1"}, "writer");
  auto status = writer->Wait(120s);
  if (!status) writer->Signal(SIGKILL);
  ASSERT_TRUE(status.has_value()) << ovktest::ReadFile(inst.dir().file("writer.err"));
  EXPECT_TRUE(status->exited && status->code == 0)
      << ovktest::ReadFile(inst.dir().file("writer.err"));
  EXPECT_EQ(0, txn->commit(txn, 0)) << "the transaction was aborted by the writer's open";
  env->close(env, 0);
  idle->Signal(SIGKILL);
  idle->Wait(30s);
}

// The lock waits that have blocked in the environment at home so far, read by joining
// it (unregistered) for a moment.
uint64_t LockWaits(const std::string& home) {
  DB_ENV* env = nullptr;
  if (db_env_create(&env, 0) != 0) return 0;
  uint64_t waits = 0;
  if (env->open(env, home.c_str(), DB_JOINENV, 0) == 0) {
    DB_LOCK_STAT* st = nullptr;
    if (env->lock_stat(env, &st, 0) == 0) {
      waits = st->st_lock_wait;
      free(st);
    }
  }
  env->close(env, 0);
  return waits;
}

// A database file's open that waits for a lock of another process, after the
// environment was opened: the wait is bounded. A holder killed meanwhile has its locks
// freed and the open goes on; one that lives on fails the open.
TEST(LockWait, AFileOpenWaitingOnAnotherProcesssLockEndsWithinABound) {
  const struct {
    const char* name;
    bool kill_holder;
  } rows[] = {{"the holder is killed while the open waits", true},
              {"the holder lives on", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Instance inst;
    auto holder = Start(inst, {"lockholder", inst.home(), "hold"}, "holder");
    ASSERT_TRUE(Says(inst, "holder", "holding"))
        << ovktest::ReadFile(inst.dir().file("holder.err"));
    const uint64_t before = LockWaits(inst.home());
    auto writer = Start(inst, {"ledgerwriter", inst.home(), "1"}, "writer");
    ASSERT_TRUE(ovktest::WaitUntil([&] { return LockWaits(inst.home()) > before; }, 60s))
        << "the writer's open did not wait for the holder's lock";
    if (row.kill_holder) {
      holder->Signal(SIGKILL);
      ASSERT_TRUE(holder->Wait(30s).has_value());
    }
    auto status = writer->Wait(120s);
    if (!status) writer->Signal(SIGKILL);
    ASSERT_TRUE(status.has_value()) << "the open waited without a bound\n"
                                    << ovktest::ReadFile(inst.dir().file("writer.err"));
    EXPECT_TRUE(status->exited);
    if (row.kill_holder) {
      EXPECT_EQ(status->code, 0) << ovktest::ReadFile(inst.dir().file("writer.err"));
      EXPECT_TRUE(Says(inst, "writer", "committed 0"));
    } else {
      EXPECT_NE(status->code, 0);
      holder->Signal(SIGKILL);
      holder->Wait(30s);
    }
  }
}

}  // namespace
