// Scheduling-queue listing and deletion through the administration context, on a
// queue in a temporary store with the real store plug-in.
#include <prio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "caldb.h"
#include "caldb_records.h"
#include "dbut.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "test_config.h"
#include "zradm.h"
#include "zradm_sched.h"
#include "zrapi.h"

namespace {

class StoreLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<ovktest::PluginDir>("schedplugins");
    dir_->Copy(ZRLEDGER_MODULE, "zrledger.so");
    ASSERT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  }
  void TearDown() override {
    zrapi_uninit();
    dir_.reset();
  }

 private:
  std::unique_ptr<ovktest::PluginDir> dir_;
};
const auto* const kStore = ::testing::AddGlobalTestEnvironment(new StoreLoaded);

// 20231114T221320Z
constexpr int32_t kT0 = 1700000000;

// jo's a and b at kT0 and kT0 + 100, ann's c at kT0 + 200; the channels are files.
class SchedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.file("db");
    mkdir(home_.c_str(), 0700);
    cfg_.Set("local.instancedir", dir_.path()).Set("caldb.berkeleydb.homedir.path", home_);
    out_ = PR_Open(dir_.file("out").c_str(), PR_WRONLY | PR_CREATE_FILE, 0600);
    err_ = PR_Open(dir_.file("err").c_str(), PR_WRONLY | PR_CREATE_FILE, 0600);
    ASSERT_EQ(zradm_init(&z_, out_, err_, 0), 1);
    ASSERT_EQ(dbut_Init(&db_), 0);
    dbut_FastDB(db_, 1);
    dbut_CmdOpenDB(db_, 0);
    const struct {
      const char* calid;
      const char* uid;
      int32_t at;
    } rows[] = {{"jo", "a", kT0}, {"jo", "b", kT0 + 100}, {"ann", "c", kT0 + 200}};
    for (const auto& r : rows) {
      CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
      e->calid = strdup(r.calid);
      e->uid = strdup(r.uid);
      e->scheduled = r.at;
      e->type = CALDB_COMP_EVENT;
      e->dbtype = 15005;
      e->state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_PENDING);
      ASSERT_EQ(caldb_WriteGseEntry(nullptr, nullptr, e), 0);
      caldb_FreeGseEntry(&e);
    }
  }
  void TearDown() override {
    dbut_CmdCloseDB(db_);
    dbut_Exit(&db_);
    zradm_uninit(&z_);
    PR_Close(out_);
    PR_Close(err_);
  }
  std::string Out() { return ovktest::ReadFile(dir_.file("out")); }
  std::string Err() { return ovktest::ReadFile(dir_.file("err")); }
  size_t Listed() {
    std::string before = Out();
    EXPECT_EQ(zradm_sched_print_list(z_, db_), 0);
    std::string text = Out().substr(before.size());
    size_t n = 0;
    for (size_t at = text.find("Entry number"); at != std::string::npos;
         at = text.find("Entry number", at + 1))
      n++;
    return n;
  }

  ovktest::TempDir dir_{"zradmsched"};
  ovktest::TestConfig cfg_;
  std::string home_;
  PRFileDesc* out_ = nullptr;
  PRFileDesc* err_ = nullptr;
  zradm_handle* z_ = nullptr;
  dbut_handle* db_ = nullptr;
};

TEST_F(SchedTest, TimesParseAsUtcAndZeroLeavesTheField) {
  const struct {
    const char* text;
    int ok;
  } rows[] = {{"0", 1}, {nullptr, 1}, {"20231114T221320Z", 1}, {"yesterday", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text != nullptr ? row.text : "NULL");
    EXPECT_EQ(zradm_sched_set_scheduleTime(z_, row.text), row.ok);
  }
  // The schedule time of jo's a stays through "0": with uid and offset it selects the
  // entry exactly.
  zradm_set_calid(z_, "jo");
  zradm_sched_set_compUid(z_, "a");
  zradm_sched_set_offset(z_, 2);
  EXPECT_EQ(Listed(), 0u) << Out();
  zradm_sched_set_offset(z_, 1);
  EXPECT_EQ(Listed(), 1u) << Out();
}

TEST_F(SchedTest, ListSelectsByCalendarAndRangeAndDeleteReportsItsCount) {
  zradm_set_calid(z_, "jo");
  EXPECT_EQ(Listed(), 2u) << Out();
  zradm_set_calid(z_, nullptr);
  ASSERT_EQ(zradm_sched_set_startTime(z_, "20231114T221600Z"), 1);
  ASSERT_EQ(zradm_sched_set_endTime(z_, "20231114T221800Z"), 1);
  EXPECT_EQ(Listed(), 1u) << Out();

  long count = 0;
  EXPECT_EQ(zradm_sched_delete(z_, db_, &count), 1) << Err();
  EXPECT_EQ(count, 1);
  EXPECT_NE(Out().find("Deleted 1 entry(s) in GSE queue from calendar not specified\n"),
            std::string::npos)
      << Out();
  zradm_sched_set_startTime(z_, "19700101T000001Z");
  zradm_sched_set_endTime(z_, "20300101T000000Z");
  EXPECT_EQ(Listed(), 2u) << "ann's entry is gone";
}

}  // namespace
