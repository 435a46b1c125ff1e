// The store plug-in loaded for a test binary, and a calendar database in a temporary
// directory held open through a handle of the database utility layer.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "caldb.h"
#include "dbut.h"
#include "dbutcalprops.h"
#include "dbutlistings.h"
#include "ovk_testsupport.h"
#include "plugin_dir.h"
#include "test_config.h"
#include "zrapi.h"

namespace ovktest {

// Loads the store module once for the binary (register with AddGlobalTestEnvironment).
class StoreModule : public ::testing::Environment {
 public:
  explicit StoreModule(std::string module) : module_(std::move(module)) {}
  void SetUp() override {
    dir_ = std::make_unique<PluginDir>("storeplugins");
    dir_->Copy(module_, "zrledger.so");
    ASSERT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
  }
  void TearDown() override {
    zrapi_uninit();
    dir_.reset();
  }

 private:
  std::string module_;
  std::unique_ptr<PluginDir> dir_;
};

// A calendar database in a temporary home, open in fast mode while the object lives.
class StoreHome {
 public:
  StoreHome() : dir_("storehome") {
    home_ = dir_.file("db");
    mkdir(home_.c_str(), 0700);
    cfg_.Set("local.instancedir", dir_.path())
        .Set("local.instance.counter.path", dir_.file("counter"))
        .Set("caldb.berkeleydb.homedir.path", home_);
    dbut_Init(&db_);
    dbut_FastDB(db_, 1);
    dbut_CmdOpenDB(db_, 0);
  }
  ~StoreHome() {
    dbut_CmdCloseDB(db_);
    dbut_Exit(&db_);
  }
  StoreHome(const StoreHome&) = delete;
  StoreHome& operator=(const StoreHome&) = delete;

  dbut_handle* db() { return db_; }
  TestConfig& cfg() { return cfg_; }

  // Creates a calendar with the primary owner (none when NULL).
  void Calendar(const char* calid, const char* owner) {
    CALDB_CALPROPS* cp = nullptr;
    ASSERT_EQ(dbut_CreateCalendar(db_, calid, &cp, 1, 0), 0);
    if (owner != nullptr) {
      ASSERT_EQ(dbut_SetPrimaryOwner(db_, cp, owner), 0);
    }
    caldb_FreeCalProps(&cp);
  }
  bool Exists(const char* calid) {
    CALDB_CALPROPS* cp = nullptr;
    int rc = dbut_ReadCalProps(db_, calid, &cp);
    if (cp != nullptr) caldb_FreeCalProps(&cp);
    return rc == 0;
  }

 private:
  TempDir dir_;
  TestConfig cfg_;
  std::string home_;
  dbut_handle* db_ = nullptr;
};

}  // namespace ovktest
