// A default configuration cache of a test's own: made the process's default on
// construction, freed (and no longer the default) on destruction. Header-only: the
// test binaries that use it link the configuration cache themselves.
#pragma once

#include <string>
#include <vector>

#include "config.h"

namespace ovktest {

// The cache and its setters; Self is the class that adds a test's own presets, so
// that the setters chain into them.
template <class Self>
class ConfigBase {
 public:
  ConfigBase() : cache_(config_newcache()) { config_setdefaultcache(cache_); }
  ~ConfigBase() {
    if (config_getdefaultcache() == cache_) config_setdefaultcache(nullptr);
    config_freecache(cache_);
  }
  ConfigBase(const ConfigBase&) = delete;
  ConfigBase& operator=(const ConfigBase&) = delete;

  Self& Set(const char* name, const std::string& value) {
    char* values[] = {const_cast<char*>(value.c_str()), nullptr};
    config_set_values(cache_, name, values, 0, 0);
    return static_cast<Self&>(*this);
  }
  Self& SetList(const char* name, const std::vector<std::string>& values) {
    std::vector<char*> v;
    for (auto& s : values) v.push_back(const_cast<char*>(s.c_str()));
    v.push_back(nullptr);
    config_set_values(cache_, name, v.data(), 0, 0);
    return static_cast<Self&>(*this);
  }
  config_cache* cache() const { return cache_; }

 private:
  config_cache* cache_;
};

// A cache with no presets.
class TestConfig : public ConfigBase<TestConfig> {};

// Every value of an option as a program reads the file (an empty list when the file
// does not parse or the option is absent).
inline std::vector<std::string> ReadOptionValues(const std::string& path, const char* name) {
  std::vector<std::string> out;
  config_cache* cache = config_newcache_fromfile(path.c_str(), nullptr);
  char** values = config_get_multistringcopy(cache, name);
  for (char** v = values; v != nullptr && *v != nullptr; v++) out.emplace_back(*v);
  config_freearray(values);
  config_freecache(cache);
  return out;
}

}  // namespace ovktest
