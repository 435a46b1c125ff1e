// The process's "dbstat" counter instance is shared by every open record: closing
// one record leaves it to the others.

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
