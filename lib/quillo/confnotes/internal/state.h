// The layer's state record and small helpers shared by its files.
#pragma once

#include <cstdlib>
#include <string>

#include "configmsg.h"
#include "torvo.h"

namespace confnotes {

struct MainConfig {
  TORVO_RWLOCK* lock = nullptr;  // none while the layer is not started
  int flags = 0;
  std::string path;
  config_cache* cache = nullptr;
  config_cache* meta = nullptr;
  CONFIGMSG_PSET_PARAMS* pset = nullptr;
};

extern MainConfig mainconfig;
extern std::string configmsg_storedir;
extern std::string serveruid;
extern std::string servergid;

// The option's first value copied out of the cache, or def.
inline std::string Get(config_cache* cache, const char* name, const char* def) {
  char* v = config_get_stringcopy(cache, name, def);
  std::string r = v != nullptr ? v : "";
  std::free(v);
  return r;
}

inline bool Has(config_cache* cache, const char* name) {
  char* v = config_get_stringcopy(cache, name, nullptr);
  bool has = v != nullptr;
  std::free(v);
  return has;
}

// Writes name=values into the local configuration file (0600, as it holds the
// directory credentials); values NULL or empty removes the option. 0, 1 no writer, or
// the writer's error.
int WriteLocal(const std::string& path, const char* name, char** values, std::string* error);
// The directory write driver's store of every value (NULL-terminated; none removes).
int StoreValues(config_writedriver* driver, const char* name, char** values);

}  // namespace confnotes
