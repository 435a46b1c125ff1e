// Forwarding through the bound database plug-in: with two fake stores loaded every
// operation reaches the first one, with its arguments unchanged, and its result
// comes back unchanged; test mode hides the plug-in.

#include <dirent.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "caldb.h"
#include "caldb_cases.h"
#include "caldb_testutil.h"

namespace {

using caldbtest::Journal;

// Two fake stores in one plug-in directory, loaded once for the process.
class TwoStores : public ::testing::Environment {
 public:
  void SetUp() override {
    // Both plug-in files have to be in the directory before zrapi_load_plugins runs. The count of
    // two then confirms that both registered as database plug-ins.
    caldbtest::LogPath();
    dir_ = std::make_unique<caldbtest::StoreDir>();
    std::string a = dir_->Add("zrfake_a.so");
    std::string b = dir_->Add("zrfake_b.so");
    ASSERT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(2, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE));
    // The load order is not assumed: whichever path is listed at index 0 becomes first. If that is
    // zrfake_b.so, second_path becomes a.
    first_path = zrapi_get_plugin_name(ZRAPI_PLUGIN_DATABASE, 0);
    second_path = first_path == a ? b : a;
    first = std::make_unique<Journal>(first_path);
    second = std::make_unique<Journal>(second_path);
  }
  // Undoes SetUp in reverse: the journals go first, then the plug-in manager, and the directory
  // that holds the plug-in files last.
  void TearDown() override {
    first.reset();
    second.reset();
    zrapi_uninit();
    dir_.reset();
  }

  static std::string first_path, second_path;
  static std::unique_ptr<Journal> first, second;

 private:
  std::unique_ptr<caldbtest::StoreDir> dir_;
};

std::string TwoStores::first_path, TwoStores::second_path;
std::unique_ptr<Journal> TwoStores::first, TwoStores::second;

// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TwoStores);

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(nullptr, TwoStores::first->get());
    ASSERT_NE(nullptr, TwoStores::second->get());
    for (auto* s : {TwoStores::first->get(), TwoStores::second->get()}) {
      s->calls.clear();
      for (int n = 0; n < 70; ++n) s->results[n] = 1000 + n;  // tells the methods apart
      // caldb_GetCalDB answers with this pointer instead of an entry of results, so it gets 1063
      // to follow the same 1000 + n pattern.
      s->caldb = reinterpret_cast<void*>(static_cast<intptr_t>(1000 + 63));
    }
  }
  // Test mode outlives a single test, so it is switched off here even when an ASSERT ended the
  // test early.
  void TearDown() override { caldb_DisablePluginTest(); }
  fakestore::State* First() { return TwoStores::first->get(); }
  fakestore::State* Second() { return TwoStores::second->get(); }
};

TEST_F(DispatchTest, EveryOperationReachesTheFirstPluginUnchanged) {
  EXPECT_EQ(1, check_db());
  auto cases = caldbtest::ForwardedCases();
  // Fixes the size of the case table, so that an operation dropped from it cannot go unnoticed in
  // the loop.
  ASSERT_EQ(51u, cases.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    First()->calls.clear();
    int result = c.call();
    if (c.number != 62) {  // EventHash has no result
      EXPECT_EQ(1000 + c.number, result);
    }
    // Must be an ASSERT, because back() on an empty list of calls would be undefined.
    ASSERT_EQ(1u, First()->calls.size());
    const fakestore::Call& call = First()->calls.back();
    EXPECT_EQ(c.method, call.name);
    EXPECT_EQ(c.number, call.method);
    EXPECT_EQ(c.args, call.args);
  }
  // The streamed message is evaluated only on failure, when the list has at least one call, so
  // front() is valid there.
  EXPECT_TRUE(Second()->calls.empty()) << Second()->calls.front().name;
}

TEST_F(DispatchTest, PluginResultsComeBackUnchanged) {
  // Zero, positive and negative codes are mixed so that a layer that folded errors into one value
  // would fail.
  for (int code : {0, 10001, 10012, -30990, -30988, 12}) {
    SCOPED_TRACE(code);
    First()->results[12] = code;  // ReadCalProps
    CALDB_CALPROPS* out = nullptr;
    EXPECT_EQ(code, caldb_ReadCalProps(nullptr, "alice", &out));
  }
  First()->results[11] = -30990;  // QueryComponents
  EXPECT_EQ(-30990, caldb_QueryComponents(nullptr, nullptr, 1, nullptr, nullptr));
}

TEST_F(DispatchTest, TestModeHidesTheBoundPlugin) {
  ASSERT_EQ(1, check_plugins());
  caldb_EnablePluginTest();
  EXPECT_EQ(0, check_plugins());
  EXPECT_EQ(1, check_db());  // the binding itself stays
  for (const auto& c : caldbtest::ForwardedCases()) {
    SCOPED_TRACE(c.op);
    // The canary pattern shows that a hidden plug-in leaves the output storage unwritten, besides
    // giving the unbound result.
    caldbtest::FillCanary(&caldbtest::g_out);
    EXPECT_EQ(c.unbound, c.call());
    EXPECT_TRUE(caldbtest::IsCanary(caldbtest::g_out));
  }
  EXPECT_TRUE(First()->calls.empty());
  caldb_DisablePluginTest();
  EXPECT_EQ(1000 + 4, caldb_CloseDB(nullptr));  // the same plug-in answers again
  EXPECT_EQ(1, First()->Count("CloseDB"));
}

}  // namespace
