// The binding follows the plug-ins: a reload binds the newly loaded store, an
// uninit leaves the layer unbound, and a call in flight on another thread keeps its
// store loaded until it returns.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "caldb.h"
#include "caldb_testutil.h"

namespace {

using caldbtest::Journal;

TEST(CaldbReloadTest, ReloadBindsTheNewStoreAndUninitUnbinds) {
  caldbtest::LogPath();
  caldbtest::StoreDir dir;
  std::string first = dir.Add("zrfake_a.so");
  ASSERT_EQ(NS_OK, zrapi_init(dir.path().c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  {
    Journal a(first);
    ASSERT_NE(nullptr, a.get());
    a->results[4] = 7;
    EXPECT_EQ(7, caldb_CloseDB(nullptr));
  }  // nothing keeps the first copy mapped once it is unloaded

  // The directory now holds another store: the reload must reach it, not the
  // table of the unloaded one.
  ASSERT_EQ(0, unlink(first.c_str()));
  std::string second = dir.Add("zrfake_b.so");
  ASSERT_EQ(NS_OK, zrapi_reload_plugins());
  {
    Journal b(second);
    ASSERT_NE(nullptr, b.get());
    b->results[4] = 9;
    EXPECT_EQ(9, caldb_CloseDB(nullptr));
    EXPECT_EQ(1, b->Count("CloseDB"));
  }

  zrapi_uninit();
  EXPECT_EQ(0, check_db());
  EXPECT_EQ(-1, caldb_CloseDB(nullptr));
  EXPECT_EQ(nullptr, caldb_GetCalDB());
  EXPECT_EQ(nullptr, caldb_NewEvent());

  // A load after the uninit binds again.
  ASSERT_EQ(NS_OK, zrapi_init(dir.path().c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  EXPECT_EQ(1, check_db());
  EXPECT_EQ(0, caldb_CloseDB(nullptr));
  zrapi_uninit();
}

TEST(CaldbReloadTest, CallsInFlightSurviveReloadsOnAnotherThread) {
  caldbtest::LogPath();
  caldbtest::StoreDir dir;
  std::string path = dir.Add("zrfakestore.so");
  ASSERT_EQ(NS_OK, zrapi_init(dir.path().c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  setenv("FAKESTORE_CLOSEDB_US", "200", 1);  // each CloseDB stays inside the store a while

  std::atomic<bool> stop{false};
  std::atomic<int> reached{0}, unbound{0}, wrong{0};
  std::thread caller([&] {
    while (!stop.load()) {
      int rc = caldb_CloseDB(nullptr);  // the fresh store answers 0, no store -1
      (rc == 0 ? reached : rc == -1 ? unbound : wrong)++;
    }
  });
  constexpr int kReloads = 40;
  for (int i = 0; i < kReloads; ++i) {
    ASSERT_EQ(NS_OK, zrapi_reload_plugins());
    usleep(1000);
  }
  stop = true;
  caller.join();
  unsetenv("FAKESTORE_CLOSEDB_US");

  EXPECT_EQ(0, wrong.load());
  EXPECT_GT(reached.load(), kReloads);  // calls kept reaching the reloaded stores
  {
    Journal store(path);
    ASSERT_NE(nullptr, store.get());
    store->results[4] = 5;
    EXPECT_EQ(5, caldb_CloseDB(nullptr));
  }
  zrapi_uninit();
  EXPECT_EQ(-1, caldb_CloseDB(nullptr));
}

}  // namespace
