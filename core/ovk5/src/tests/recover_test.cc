// Recovery scans of a format-5 delete log on a real home, one of whose records cannot
// be read: the scan steps over it and copies the entries before and after it.

#include <gtest/gtest.h>

#include <string>

#include "compstore.h"
#include "dbkeys.h"
#include "ledger_fixture.h"
#include "ovk5.h"
#include "ovk5db.h"
#include "ovk5recover.h"
#include "serialize_fixture.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using ledgertest::Instance;
using ledgertest::OpenRecord;
using sertest::ComponentPtr;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

class Ovk5Recover : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, from_.Open(OVK5_OPEN_NO_PUBLISHER, from_home_.home().c_str()));
    ASSERT_EQ(0, to_.Open(OVK5_OPEN_NO_PUBLISHER, to_home_.home().c_str()));
  }
  void Log(DB_SUBSYSTEM* r, const char* uid, int32_t deleted, int type = CALDB_COMP_EVENT) {
    ComponentPtr c(caldb_NewComponent(type));
    c->type = type;
    c->uid = strdup(uid);
    c->calid = strdup("jo@example.com");
    c->lastmod = deleted;
    ASSERT_EQ(0, ovk5_pvt_WriteDeleteLogEntry(r, nullptr, c.get()));
  }
  uint32_t Entries(DB_SUBSYSTEM* r) {
    OVK5_STATISTICS s;
    memset(&s, 0, sizeof s);
    EXPECT_EQ(0, ovk5_pvt_GetStats(r, &s, OVK5_STAT_DELETELOG));
    return s.deletelog;
  }

  Instance from_home_, to_home_;
  OpenRecord from_, to_;
};

TEST_F(Ovk5Recover, DeleteLogScanStepsOverAnUnreadableRecord) {
  for (int i = 0; i < 40; i++) Log(from_.get(), ("u" + std::to_string(i)).c_str(), 1000 + i);
  // A record whose key is longer than any delete-log key, among the others: it cannot
  // be read into the scan's key.
  std::string bad(CALDB_DELETELOG_KEY_SIZE + 8, '\0');
  zrledger::PutU32(reinterpret_cast<uint8_t*>(&bad[0]), 1020);
  bad[4] = 'x';
  DBT key, value;
  memset(&key, 0, sizeof key);
  memset(&value, 0, sizeof value);
  key.data = &bad[0];
  key.size = static_cast<uint32_t>(bad.size());
  value.data = const_cast<char*>("garbage");
  value.size = 7;
  DB* db = from_->pDeleteLogDB;
  ASSERT_EQ(0, db->put(db, nullptr, &key, &value, DB_AUTO_COMMIT));
  ASSERT_EQ(41u, Entries(from_.get()));

  testing::internal::CaptureStdout();
  EXPECT_EQ(0, ovk5_pvt_RecoverScanDeleteLogCore(from_.get(), to_.get(), 0, 0));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("Scanning deletelog database...\n")) << out;
  EXPECT_NE(std::string::npos, out.find("40 deletelog entries scanned\n")) << out;
  EXPECT_EQ(40u, Entries(to_.get())) << "every readable entry copied";

  // Check mode counts and writes nothing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, ovk5_pvt_RecoverScanDeleteLogCore(from_.get(), nullptr, 0, 8));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("40 deletelog entries scanned\n"));
  EXPECT_EQ(41u, Entries(from_.get()));
}

}  // namespace
