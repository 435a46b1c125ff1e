// Fixtures of the tests that load plug-ins: a temporary plug-in directory holding
// copies of built modules, the state a loaded copy reports, and the process's log
// in a file of a temporary directory. Header-only: the test binaries that use it
// link the logger and the configuration cache themselves.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "config.h"
#include "ovk_testsupport.h"
#include "qzlog.h"

namespace ovktest {

// A fresh plug-in directory (mode 0700).
class PluginDir {
 public:
  explicit PluginDir(const std::string& tag) : dir_(tag) {}
  const std::string& path() const { return dir_.path(); }
  // Copies the module file in under the entry name, executable; returns its path.
  std::string Copy(const std::string& module, const std::string& entry) {
    std::string target = dir_.file(entry);
    WriteFile(target, ReadFile(module), 0755);
    chmod(target.c_str(), 0755);
    return target;
  }

 private:
  TempDir dir_;
};

// The state a loaded plug-in copy hands out through its function `symbol`
// (State* symbol()); keeps the copy mapped while it lives, so the state stays
// readable after the framework unloads it. NULL when the copy is not loaded.
template <class State>
class LoadedState {
 public:
  LoadedState(const std::string& path, const char* symbol) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle_) {
      auto fn = reinterpret_cast<State* (*)()>(dlsym(handle_, symbol));
      if (fn) state_ = fn();
    }
  }
  ~LoadedState() {
    if (handle_) dlclose(handle_);
  }
  LoadedState(const LoadedState&) = delete;
  LoadedState& operator=(const LoadedState&) = delete;
  State* get() const { return state_; }

 private:
  void* handle_ = nullptr;
  State* state_ = nullptr;
};

// Sends the default log of the test process to the file `service` in dir at level
// Debug; returns the file's path. Call once per process.
inline std::string LogToFile(const TempDir& dir, const char* service) {
  std::string logdir = dir.path();
  qzlog_option options[] = {{const_cast<char*>("logdir"), logdir.data()},
                            {const_cast<char*>("servicename"), const_cast<char*>(service)},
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
  return dir.file(service);
}

// What the process logged to the file that Path() names since construction.
template <const std::string& (*Path)()>
class LogSince {
 public:
  LogSince() : start_(ReadFile(Path()).size()) {}
  std::string Text() const {
    qzlog_flush(0);
    std::string all = ReadFile(Path());
    return all.size() > start_ ? all.substr(start_) : std::string();
  }

 private:
  size_t start_;
};

}  // namespace ovktest
