// An open of a home whose locks a process killed with SIGKILL still holds: the open
// frees them (or recovers the environment) within a bound instead of waiting for ever.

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
  } rows[] = {{"alone", false, false},
              {"beside a live process", true, false},
              {"alone, with a killed waiter", false, true},
              {"beside a live process, with a killed waiter", true, true}};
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

}  // namespace
