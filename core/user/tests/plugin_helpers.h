// Loading libpersona's test plug-ins through the plug-in framework from a temporary
// plug-in directory, and reaching the loaded copy's steering functions.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <string>

#include "plugin_dir.h"
#include "zrapi.h"

namespace personatest {

class LoadedPlugin {
 public:
  // Copies the module into a fresh plug-in directory (mode 0700) and loads it.
  explicit LoadedPlugin(const std::string& module) : dir_("personaplugins") {
    chmod(dir_.path().c_str(), 0700);
    path_ = dir_.Copy(std::string(PERSONA_TEST_PLUGINS) + "/zrpersona_" + module + ".so",
                      "zr" + module + ".so");
    zrapi_init(dir_.path().c_str());
    zrapi_load_plugins(1);
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  }
  ~LoadedPlugin() {
    if (handle_) dlclose(handle_);
    zrapi_uninit();
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  template <class F>
  F Fn(const char* name) const {
    return handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
  }

 private:
  ovktest::PluginDir dir_;
  std::string path_;
  void* handle_ = nullptr;
};

}  // namespace personatest
