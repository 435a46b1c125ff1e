// Helpers of the record layers' comparison functions and list releases. Not part of
// the library's interface.
#pragma once

#include <stdint.h>
#include <string.h>

#include "array.h"

namespace commonops::records {

// strcmp with an absent string before any string.
inline int CompareText(const char* a, const char* b) {
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  return strcmp(a, b);
}

// The record a qsort/bsearch slot points at.
template <class T>
T* Slot(const void* p) {
  return *static_cast<T* const*>(p);
}

// The NULL-record rule shared by every comparison: returns true with *out set when
// either record is NULL (a NULL record first).
inline bool NullOrder(const void* a, const void* b, int* out) {
  if (a != nullptr && b != nullptr) return false;
  *out = a == nullptr ? (b == nullptr ? 0 : -1) : 1;
  return true;
}

template <class T>
int Ascending(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The list releases: 1 for a NULL holder, 2 when it holds no list; else every record
// is released with Free (which takes the address of a record pointer and accepts
// NULL), then the list, and the holder is cleared; 0.
template <class T, auto Free>
int FreeList(array_t** list) {
  if (list == nullptr) return 1;
  if (*list == nullptr) return 2;
  for (unsigned int i = 0; i < array_count(*list); i++) {
    auto* record = static_cast<T*>(array_elementat(*list, i));
    Free(&record);
  }
  array_delete(*list);
  *list = nullptr;
  return 0;
}

}  // namespace commonops::records
