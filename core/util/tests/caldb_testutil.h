// Fixtures of the calendar-database layer's tests: a plug-in directory holding
// copies of the fake store, the journal of a loaded copy, the process's log.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "config.h"
#include "fakestore.h"
#include "ovk_testsupport.h"
#include "qzlog.h"
#include "zrapi.h"

namespace caldbtest {

inline std::string FakeStoreModule() { return std::string(COMMONOPS_TEST_PLUGINS) + "/zrfakestore.so"; }

// A plug-in directory with copies of the fake store under the given names.
class StoreDir {
 public:
  StoreDir() : dir_("caldb") {}
  const std::string& path() const { return dir_.path(); }
  std::string Add(const std::string& entry) {
    std::string target = dir_.file(entry);
    ovktest::WriteFile(target, ovktest::ReadFile(FakeStoreModule()), 0755);
    chmod(target.c_str(), 0755);
    return target;
  }

 private:
  ovktest::TempDir dir_;
};

// The journal of a loaded copy; keeps the copy mapped while it lives.
class Journal {
 public:
  explicit Journal(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle_) {
      auto fn = reinterpret_cast<fakestore::StateFn>(dlsym(handle_, "fakestore_state"));
      if (fn) state_ = fn();
    }
  }
  ~Journal() {
    if (handle_) dlclose(handle_);
  }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  fakestore::State* operator->() const { return state_; }
  fakestore::State* get() const { return state_; }

 private:
  void* handle_ = nullptr;
  fakestore::State* state_ = nullptr;
};

// The default log of the test process goes to one file in a temporary directory.
inline const std::string& LogPath() {
  static ovktest::TempDir dir("caldblog");
  static const std::string path = [] {
    std::string logdir = dir.path();
    qzlog_option options[] = {{const_cast<char*>("logdir"), logdir.data()},
                              {const_cast<char*>("servicename"), const_cast<char*>("caldbtest")},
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
    return dir.file("caldbtest");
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

}  // namespace caldbtest
