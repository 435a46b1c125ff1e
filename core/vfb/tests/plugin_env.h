// Plug-ins loaded through the plug-in framework from a temporary plug-in directory,
// once for a test binary: the store (calendar records are created and released
// through it) and whatever modules a test adds.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "caldb.h"
#include "plugin_dir.h"
#include "zrapi.h"

namespace vfbtest {

class PluginsLoaded : public ::testing::Environment {
 public:
  // modules: {built module path, entry name in the plug-in directory}.
  explicit PluginsLoaded(std::initializer_list<std::pair<std::string, std::string>> modules)
      : modules_(modules) {}
  void SetUp() override {
    dir_ = std::make_unique<ovktest::PluginDir>("plugins");
    for (const auto& [module, entry] : modules_) dir_->Copy(module, entry);
    ASSERT_EQ(NS_OK, zrapi_init(dir_->path().c_str()));
    ASSERT_EQ(NS_OK, zrapi_load_plugins(1));
    ASSERT_EQ(1, zrapi_get_plugin_count(ZRAPI_PLUGIN_DATABASE)) << "the store did not load";
  }
  void TearDown() override {
    zrapi_uninit();
    dir_.reset();
  }

 private:
  std::vector<std::pair<std::string, std::string>> modules_;
  std::unique_ptr<ovktest::PluginDir> dir_;
};

}  // namespace vfbtest
