// The current store the legacy records are mapped onto: the store plug-in loaded and
// its default database in a temporary home, for the whole test program.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "caldb.h"
#include "plugin_dir.h"
#include "test_config.h"
#include "zrapi.h"

namespace legacytest {

class CurrentStore : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<ovktest::TempDir>("legacymap");
    mkdir(dir_->file("db").c_str(), 0700);
    config_ = std::make_unique<ovktest::TestConfig>();
    config_->Set("local.instancedir", dir_->path())
        .Set("local.instance.counter.path", dir_->file("counter"))
        .Set("caldb.berkeleydb.homedir.path", dir_->file("db"))
        .Set("caldb.serveralarms", "no");
    plugins_ = std::make_unique<ovktest::PluginDir>("legacymap-plugins");
    plugins_->Copy(ZRLEDGER_MODULE, "zrledger.so");
    ASSERT_EQ(NS_OK, zrapi_init(plugins_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(0, caldb_OpenDB(0, 0, nullptr, nullptr));
  }
  void TearDown() override {
    caldb_CloseDB(nullptr);
    zrapi_uninit();
    plugins_.reset();
    config_.reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<ovktest::TempDir> dir_;
  std::unique_ptr<ovktest::TestConfig> config_;
  std::unique_ptr<ovktest::PluginDir> plugins_;
};

}  // namespace legacytest
