// Binding happens on the first call after a database plug-in is loaded, even when
// earlier calls found none.

#include <gtest/gtest.h>

#include <cstdint>

#include "caldb.h"
#include "caldb_testutil.h"

namespace {

TEST(LateBindingTest, PluginLoadedAfterFirstCallIsBound) {
  caldbtest::LogPath();
  EXPECT_EQ(nullptr, caldb_GetCalDB());
  EXPECT_EQ(-1, caldb_CloseDB(nullptr));
  EXPECT_EQ(0, check_db());

  caldbtest::StoreDir dir;
  std::string path = dir.Add("zrfakestore.so");
  ASSERT_EQ(NS_OK, zrapi_init(dir.path().c_str()));
  ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  {
    caldbtest::Journal store(path);
    ASSERT_NE(nullptr, store.get());
    store->caldb = reinterpret_cast<void*>(static_cast<intptr_t>(0xdb));
    store->results[4] = 0;
    EXPECT_EQ(reinterpret_cast<void*>(static_cast<intptr_t>(0xdb)), caldb_GetCalDB());
    EXPECT_EQ(0, caldb_CloseDB(nullptr));
    EXPECT_EQ(1, store->Count("CloseDB"));
  }
  zrapi_uninit();
}

}  // namespace
