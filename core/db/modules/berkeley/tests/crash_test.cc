// A writer killed with SIGKILL in the middle of its writes: after recovery the home
// opens and every record whose commit was acknowledged is there.

#include <gtest/gtest.h>
#include <prinrval.h>
#include <prthread.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>

#include "dbenv.h"
#include "ledger_fixture.h"

namespace {

// The numbers of the complete "committed <i>" lines of the writer's output.
int LastCommitted(const std::string& out) {
  int last = -1;
  std::istringstream lines(out.substr(0, out.rfind('\n') + 1));
  std::string word;
  int i = 0;
  while (lines >> word >> i) {
    EXPECT_EQ(word, "committed");
    EXPECT_EQ(i, last + 1) << "commits are acknowledged in order";
    last = i;
  }
  return last;
}

TEST(Crash, EveryAcknowledgedCommitSurvivesAKilledWriter) {
  ledgertest::Instance inst;
  std::string out = inst.dir().file("writer.out");
  ovktest::Child::Options options;
  options.cwd = inst.dir().path();
  options.stdout_path = out;
  options.stderr_path = inst.dir().file("writer.err");
  ovktest::Child child({std::string(ZRLEDGER_TEST_PROGDIR) + "/ledgerwriter", inst.home(),
                        "forever"},
                       options);
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (LastCommitted(ovktest::ReadFile(out)) < 300 && child.running() &&
         std::chrono::steady_clock::now() < limit) {
    PR_Sleep(PR_MillisecondsToInterval(20));
  }
  ASSERT_TRUE(child.running()) << ovktest::ReadFile(inst.dir().file("writer.err"));
  child.Signal(SIGKILL);
  auto status = child.Wait(std::chrono::seconds(30));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->signal, SIGKILL);

  int last = LastCommitted(ovktest::ReadFile(out));
  ASSERT_GE(last, 300);
  ASSERT_EQ(ledgertest::Recover(inst.home()), 0);

  ledgertest::OpenRecord r;
  ASSERT_EQ(r.Open(0, inst.home().c_str()), 0);
  int missing = 0;
  for (int i = 0; i <= last; i++) {
    std::string value;
    if (ledgertest::Get(r->pEventsDB, "writer-" + std::to_string(i), &value) != 0 ||
        value != "value-" + std::to_string(i)) {
      missing++;
    }
  }
  EXPECT_EQ(missing, 0) << "of " << last + 1 << " acknowledged commits";
  // The store writes on after the recovery.
  EXPECT_EQ(ledgertest::Put(r.get(), r->pEventsDB, "after", "recovery"), 0);
}

}  // namespace
