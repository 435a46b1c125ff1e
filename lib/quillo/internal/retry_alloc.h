// Standard containers on the retrying allocator: allocation waits for memory instead
// of failing, so nothing built on these can throw across the C boundary.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "torvo.h"

namespace quillo {

template <class T>
struct RetryAlloc {
  using value_type = T;
  RetryAlloc() = default;
  template <class U>
  RetryAlloc(const RetryAlloc<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(xmalloc(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) { std::free(p); }
  template <class U>
  bool operator==(const RetryAlloc<U>&) const { return true; }
};

template <class T>
using Vec = std::vector<T, RetryAlloc<T>>;
using String = std::basic_string<char, std::char_traits<char>, RetryAlloc<char>>;

}  // namespace quillo
