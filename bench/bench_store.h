// The store benchmarks' own home: a fresh directory with the store's plug-in in it, and
// the settings cache the store reads.
#ifndef OVK_BENCH_BENCH_STORE_H
#define OVK_BENCH_BENCH_STORE_H

#include <stdlib.h>

#include <string>

#include "config.h"

namespace bench {

// Empties dir and puts the plug-in (ZRLEDGER_MODULE) in dir/plugins; false when that
// failed.
inline bool FreshStoreDir(const std::string& dir) {
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "/plugins'";
  if (system(cmd.c_str()) != 0) return false;
  cmd = "cp '" ZRLEDGER_MODULE "' '" + dir + "/plugins/zrledger.so'";
  return system(cmd.c_str()) == 0;
}

// Sets one value of a settings cache.
inline void Set(config_cache* cache, const char* key, const std::string& value) {
  char* values[] = {const_cast<char*>(value.c_str()), nullptr};
  config_set_values(cache, key, values, 0, 0);
}

}  // namespace bench

#endif
