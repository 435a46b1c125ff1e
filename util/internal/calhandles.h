// Private to libtoolbox: the handle lists of its process-wide layers.
#pragma once

#include <cstdint>

namespace ovk::toolbox {

// The match of array_locate over a list of handles: the handles compared as unsigned
// numbers, -1 less, 0 equal, 1 greater.
inline int CompareHandles(const void* key, const void* element) {
  auto a = reinterpret_cast<uintptr_t>(key);
  auto b = reinterpret_cast<uintptr_t>(element);
  return a < b ? -1 : (a == b ? 0 : 1);
}

}  // namespace ovk::toolbox
