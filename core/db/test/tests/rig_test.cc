// The rig's operations in the test process, on the real store in a temporary home.
#include <prio.h>
#include <prmon.h>

#include <gtest/gtest.h>

#include "dbenv.h"
#include "rig.h"
#include "store_home.h"

namespace {

::testing::Environment* const kStore =
    ::testing::AddGlobalTestEnvironment(new ovktest::StoreModule(ZRLEDGER_MODULE));

class Rig : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.file("db");
    mkdir(home_.c_str(), 0700);
    cfg_.Set("local.instancedir", dir_.path())
        .Set("local.instance.counter.path", dir_.file("counter"))
        .Set("caldb.berkeleydb.homedir.path", home_)
        .Set("caldb.berkeleydb.circularlogging", "no");
    fd_stdout = PR_GetSpecialFD(PR_StandardOutput);
    ASSERT_EQ(dbut_Init(&gDBut), 0);
  }
  void TearDown() override {
    dbut_CmdCloseDB(gDBut);
    dbut_Exit(&gDBut);
  }

  ovktest::TempDir dir_{"rig"};
  std::string home_;
  ovktest::TestConfig cfg_;
};

// The recovery commands pass Berkeley DB's own recovery flags; the numbers of an older
// release meant circular logging to the store.
TEST_F(Rig, RecoveryOpensAreNotTakenForCircularLogging) {
  const struct {
    const char* name;
    rig_handler open;
  } rows[] = {{"RECOVER", rig_CmdOpenDBWithFlagsREC}, {"RECOVERFATAL", rig_CmdOpenDBWithFlagsFAT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.open(nullptr, 0, 0);
    auto* db = static_cast<DB_SUBSYSTEM*>(caldb_GetCalDB());
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->bOpen);
    EXPECT_EQ(db->bCircularLogging, 0);
    dbut_CmdCloseDB(gDBut);
  }
}

// A stress thread picking a calendar from a run without calendars gets none.
TEST(RigStress, PickFromARunWithoutCalendarsGivesNone) {
  gpCalPropsMon = PR_NewMonitor();
  ASSERT_NE(gpCalPropsMon, nullptr);
  for (bool with_list : {false, true}) {
    SCOPED_TRACE(with_list ? "empty list" : "no list");
    gpCalPropsList = with_list ? array_new() : nullptr;
    CALDB_CALPROPS* picked = reinterpret_cast<CALDB_CALPROPS*>(&gpCalPropsList);
    EXPECT_EQ(rig_GetRandCalendar(&picked), 0);
    EXPECT_EQ(picked, nullptr);
    array_free(gpCalPropsList);
    gpCalPropsList = nullptr;
  }
  PR_DestroyMonitor(gpCalPropsMon);
  gpCalPropsMon = nullptr;
}

}  // namespace
