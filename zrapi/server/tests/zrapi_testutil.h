// Fixtures of the plug-in framework's tests: temporary plug-in directories holding
// copies of the test plug-ins, the state a loaded copy reports, the process's log,
// and a default configuration cache.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "config.h"
#include "plugin_dir.h"
#include "plugins/testplugin.h"

namespace zrapitest {

inline std::string ModulePath(const std::string& module) {
  return std::string(ZRAPI_TEST_PLUGINS) + "/" + module + ".so";
}

// A fresh plug-in directory (mode 0700).
class PluginDir {
 public:
  PluginDir() : dir_("zrapi") {}
  const std::string& path() const { return dir_.path(); }
  // Copies a built module in under the given entry name (default: module + ".so").
  std::string Add(const std::string& module, std::string entry = "") {
    if (entry.empty()) entry = module + ".so";
    return dir_.Copy(ModulePath(module), entry);
  }

 private:
  ovktest::PluginDir dir_;
};

// The state of a plug-in copy that the framework has loaded; keeps the library
// mapped while it lives, so the state stays readable after the framework unloads.
class Loaded : public ovktest::LoadedState<ZrTestState> {
 public:
  explicit Loaded(const std::string& path) : LoadedState(path, "zrtest_state") {}
  ZrTestState* state() const { return get(); }
};

// The default log of the test process goes to one file in a temporary directory.
inline const std::string& LogPath() {
  static ovktest::TempDir dir("zrapilog");
  static const std::string path = ovktest::LogToFile(dir, "zrapitest");
  return path;
}

// What the process logged since construction.
using LogCapture = ovktest::LogSince<LogPath>;

// A default configuration cache holding the given single-valued options.
class TestConfig {
 public:
  using Options = std::initializer_list<std::pair<const char*, const char*>>;
  TestConfig() : TestConfig(Options{}) {}
  TestConfig(std::initializer_list<std::pair<const char*, const char*>> options) {
    cache_ = config_newcache();
    for (const auto& [name, value] : options) {
      char* values[] = {const_cast<char*>(value), nullptr};
      config_set_values(cache_, name, values, 0, 0);
    }
    previous_ = config_getdefaultcache();
    config_setdefaultcache(cache_);
  }
  ~TestConfig() {
    config_setdefaultcache(previous_);
    config_freecache(cache_);
  }
  TestConfig(const TestConfig&) = delete;
  TestConfig& operator=(const TestConfig&) = delete;

 private:
  config_cache* cache_ = nullptr;
  config_cache* previous_ = nullptr;
};

}  // namespace zrapitest
