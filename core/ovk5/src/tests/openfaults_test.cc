// Opening a format-5 home when a service thread cannot start, and the lines the open
// writes: thread starts are made to fail here, and the log's formats are kept as the
// library gives them.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdarg.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "ledger_fixture.h"
#include "ovk5db.h"

// Opens a home while thread_new and caldb_Log are replaced by the definitions below. thread_new
// fails as long as g_fail_thread_starts is set and otherwise forwards to the real function;
// caldb_Log prints nothing and keeps each format in g_formats, where Logged looks it up. Service
// threads log while a test reads, so the list is guarded by a lock, and SetUp empties it for each
// test.
OVK_EXPORT int sourceIs511 = 0;

namespace {

bool g_fail_thread_starts = false;
std::mutex g_formats_lock;
std::vector<std::string> g_formats;

// Returns a copy made under the lock, so a search does not hold up threads that are logging.
std::vector<std::string> Formats() {
  std::lock_guard<std::mutex> hold(g_formats_lock);
  return g_formats;
}

// Compares whole format strings with their placeholders unfilled, as the arguments are not kept.
bool Logged(const std::string& format) {
  const auto all = Formats();
  return std::find(all.begin(), all.end(), format) != all.end();
}

}  // namespace

extern "C" OVK_EXPORT int thread_new(thread_fn fn, void* arg, size_t stack_size, THREAD_HANDLE* out) {
  if (g_fail_thread_starts) return -1;
  using Real = int (*)(thread_fn, void*, size_t, THREAD_HANDLE*);
  static auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "thread_new"));
  return real(fn, arg, stack_size, out);
}

extern "C" OVK_EXPORT int caldb_Log(int, const char* format, ...) {
  std::lock_guard<std::mutex> hold(g_formats_lock);
  g_formats.push_back(format);
  return 0;
}

namespace {

using ledgertest::Instance;
using ledgertest::OpenRecord;

class Ovk5OpenFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> hold(g_formats_lock);
    g_formats.clear();
  }
  // The OpenRecord objects are locals of the test bodies, so they are already destroyed when this
  // runs.
  void TearDown() override { EXPECT_EQ(gpCalDB, nullptr) << "a handle outlived its test"; }
  Instance inst_;
};

TEST_F(Ovk5OpenFaults, AFailedThreadStartLeavesNothingOpen) {
  const struct {
    const char* name;
    uint32_t flags;
  } rows[] = {
      {"deadlock detection", CALDB_BERKELEY_DEADLOCKDETECTION},
      {"checkpoint", CALDB_BERKELEY_CHECKPOINTING},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    g_fail_thread_starts = true;
    OpenRecord r;
    const int rc = r.Open(row.flags, inst_.home().c_str());
    // Reset before the checks so that the open after the loop gets real threads.
    g_fail_thread_starts = false;
    EXPECT_NE(0, rc);
    EXPECT_EQ(nullptr, r.get()) << "nothing stays registered";
    EXPECT_TRUE(Logged("failed to create thread (NSPR error %d)"));
  }
  OpenRecord again;
  EXPECT_EQ(0, again.Open(CALDB_BERKELEY_DEADLOCKDETECTION, inst_.home().c_str()))
      << "the home opens again";
}

TEST_F(Ovk5OpenFaults, StartUpAndCheckpointLinesAsWritten) {
  inst_.cfg()
      .Set("caldb.berkeleydb.ensmsg.createevent", "yes")
      .Set("service.ens.host", "127.0.0.1")
      .Set("caldb.berkeleydb.checkpointinterval", "0");
  {
    OpenRecord r;
    ASSERT_EQ(0, r.Open(CALDB_BERKELEY_CHECKPOINTING | CALDB_BERKELEY_DEADLOCKDETECTION,
                        inst_.home().c_str()));
    // The line comes from the checkpoint thread, so it may follow the open by a while.
    ASSERT_TRUE(ovktest::WaitUntil([] { return Logged("Checkpoint Done"); }, std::chrono::seconds(10)));
  }
  for (const char* line : {"(caldb): starting deadlock detection thread", "(caldb): starting checkpoint thread",
                           "(caldb): starting alarm dispatcher thread",
                           "ovk5_pvt_OpenDBInstance: NOT Initializing - no call to cld_init().",
                           "Starting checkpoint"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(Logged(line));
  }
}

}  // namespace
