// The "dbstat" counter instance is shared by every open record of a process and by
// every process of the instance: closing one record, or the store of another process,
// leaves it to the others.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "perfcount.h"
#include "store_fixture.h"

namespace {

auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

TEST(DbstatInstance, ClosingOneRecordKeepsTheInstanceOfTheOthers) {
  ledgertest::Instance inst;
  inst.cfg().Set("caldb.counters", "yes");
  const std::string second = inst.dir().file("db2");
  mkdir(second.c_str(), 0700);
  ledgertest::OpenRecord a, b;
  ASSERT_EQ(a.Open(0, inst.home().c_str()), 0);
  ASSERT_EQ(b.Open(0, second.c_str()), 0);
  ASSERT_NE(b->pCounterInstance, nullptr);
  ASSERT_EQ(caldb_pvt_CloseDB(a.get()), 0);
  a.Forget();

  storetest::CalPropsPtr cal = storetest::NewCal("jo@example.com");
  storetest::CompPtr e = storetest::Event("counted", storetest::kT0, storetest::kT0 + 3600);
  ASSERT_EQ(caldb_pvt_WriteComponent(b.get(), cal.get(), e.get(), 0, nullptr), 0);
  long writes = 0;
  ASSERT_EQ(counter_getone(b->pCounterInstance, b->pNumWrites, &writes), 0);
  EXPECT_GT(writes, 0);
}

// A worker that stops, or a tool that opened the store while the service runs, closes
// its store: this process goes on counting.
TEST(DbstatInstance, AnotherProcessClosingItsStoreKeepsThisProcessCounting) {
  ledgertest::Instance inst;
  inst.cfg().Set("caldb.counters", "yes");
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  ASSERT_NE(rec->pCounterInstance, nullptr);

  // The other process names the registry "counter" from the instance directory.
  const std::string second = inst.dir().file("db2");
  mkdir(second.c_str(), 0700);
  const std::string prog = std::string(ZRLEDGER_TEST_PROGDIR) + "/compwriter";
  const std::string plugins = kStore->path().substr(0, kStore->path().rfind('/'));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(inst.dir().path().c_str()) != 0) _exit(126);
    execl(prog.c_str(), prog.c_str(), second.c_str(), plugins.c_str(), "other-", "1",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  storetest::CalPropsPtr cal = storetest::NewCal("jo@example.com");
  storetest::CompPtr e = storetest::Event("counted", storetest::kT0, storetest::kT0 + 3600);
  ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), e.get(), 0, nullptr), 0);
  long writes = 0;
  ASSERT_EQ(counter_getone(rec->pCounterInstance, rec->pNumWrites, &writes), 0);
  EXPECT_GT(writes, 0);
}

}  // namespace
