// Fixtures of the plug-in framework's tests: temporary plug-in directories holding
// copies of the test plug-ins, the state a loaded copy reports, the process's log,
// and a default configuration cache.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "config.h"
#include "ovk_testsupport.h"
#include "plugins/testplugin.h"
#include "qzlog.h"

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
    std::string target = dir_.file(entry);
    ovktest::WriteFile(target, ovktest::ReadFile(ModulePath(module)), 0755);
    chmod(target.c_str(), 0755);
    return target;
  }

 private:
  ovktest::TempDir dir_;
};

// The state of a plug-in copy that the framework has loaded; keeps the library
// mapped while it lives, so the state stays readable after the framework unloads.
class Loaded {
 public:
  explicit Loaded(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle_) {
      auto fn = reinterpret_cast<ZrTestStateFn>(dlsym(handle_, "zrtest_state"));
      if (fn) state_ = fn();
    }
  }
  ~Loaded() {
    if (handle_) dlclose(handle_);
  }
  Loaded(const Loaded&) = delete;
  Loaded& operator=(const Loaded&) = delete;
  ZrTestState* state() const { return state_; }

 private:
  void* handle_ = nullptr;
  ZrTestState* state_ = nullptr;
};

// The default log of the test process goes to one file in a temporary directory.
inline const std::string& LogPath() {
  static ovktest::TempDir dir("zrapilog");
  static const std::string path = [] {
    std::string logdir = dir.path();
    qzlog_option options[] = {{const_cast<char*>("logdir"), logdir.data()},
                              {const_cast<char*>("servicename"), const_cast<char*>("zrapitest")},
                              {const_cast<char*>("loglevel"), const_cast<char*>("Debug")},
                              {nullptr, nullptr}};
    // The logger's named mutex goes to the lock directory: keep it in ours.
    static config_cache* cache = config_newcache();
    char* lockdir[] = {logdir.data(), nullptr};
    config_set_values(cache, "local.instance.lockdir.path", lockdir, 0, 0);
    config_cache* previous = config_getdefaultcache();
    config_setdefaultcache(cache);
    qzlog_config(nullptr, options);
    config_setdefaultcache(previous);
    return dir.file("zrapitest");
  }();
  return path;
}

// What the process logged since construction.
class LogCapture {
 public:
  LogCapture() : start_(ovktest::ReadFile(LogPath()).size()) {}
  std::string Text() const {
    std::string all = ovktest::ReadFile(LogPath());
    return all.size() > start_ ? all.substr(start_) : std::string();
  }

 private:
  size_t start_;
};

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
