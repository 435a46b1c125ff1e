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
#include "test_config.h"

namespace layertest {

using Config = ovktest::TestConfig;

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
