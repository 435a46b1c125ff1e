// Helpers of the tests of the access, cache and formatting layer: a fresh default
// configuration cache, and records built without a database plug-in.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "caldb_records.h"
#include "config.h"
#include "strarray.h"

namespace layertest {

class Config {
 public:
  Config() : cache_(config_newcache()) { config_setdefaultcache(cache_); }
  ~Config() {
    if (config_getdefaultcache() == cache_) config_setdefaultcache(nullptr);
    config_freecache(cache_);
  }
  Config(const Config&) = delete;
  Config& operator=(const Config&) = delete;

  Config& Set(const char* name, const std::string& value) {
    char* values[] = {const_cast<char*>(value.c_str()), nullptr};
    config_set_values(cache_, name, values, 0, 0);
    return *this;
  }
  config_cache* cache() const { return cache_; }

 private:
  config_cache* cache_;
};

inline char* Dup(const char* s) { return s != nullptr ? strdup(s) : nullptr; }

inline array_t* Strings(const std::vector<std::string>& items) {
  array_t* a = strarray_new();
  for (const auto& s : items) strarray_append(a, s.c_str());
  return a;
}

// A heap string handed to a test; frees it.
inline std::string Take(char* s) {
  std::string out = s != nullptr ? s : "<null>";
  free(s);
  return out;
}

}  // namespace layertest
