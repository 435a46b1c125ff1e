// The journal of the fake calendar store, shared by the fake store plug-in and the
// tests (which find it with dlsym in the loaded copy).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace fakestore {

// Every argument the store sees, as a word.
template <class T>
uintptr_t U(T v) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(v);
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<uintptr_t>(static_cast<intptr_t>(v));
  } else {
    return static_cast<uintptr_t>(v);
  }
}
inline uintptr_t U(std::nullptr_t) { return 0; }

struct Call {
  int method;  // method number (4 to 69)
  std::string name;
  std::vector<uintptr_t> args;
};

struct State {
  std::vector<Call> calls;
  int results[70] = {};  // what each method returns, by method number
  void* caldb = nullptr;  // what GetCalDB returns
  int live_private = 0;   // store-private blocks of components not yet freed
  int objects = 0;        // live store objects

  int Count(const std::string& name) const {
    int n = 0;
    for (const Call& c : calls) n += c.name == name;
    return n;
  }
};

using StateFn = State* (*)();

}  // namespace fakestore
