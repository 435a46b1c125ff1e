// Memory that runs out, for the tests of what a store answers then: once started, the
// lists (array_new) the storing thread asks for are counted, and the chosen one is not
// made. Included by one file of a test binary, whose array_new it defines.
#pragma once

#include <dlfcn.h>

#include <thread>

#include "array.h"

namespace permittest {

class ListFailure {
 public:
  // The n-th list after Start() (counted on this thread) will not be made.
  static void Prepare(int n) {
    fail_at_ = n;
    counted_ = -1;
    thread_ = std::this_thread::get_id();
  }
  // Starts the count once, on the prepared thread.
  static void Start() {
    if (fail_at_ > 0 && counted_ < 0 && std::this_thread::get_id() == thread_) counted_ = 0;
  }
  // Ends the count: whether the chosen list was asked for.
  static bool Stop() {
    const bool reached = counted_ >= fail_at_;
    fail_at_ = 0;
    counted_ = -1;
    return reached;
  }
  // Whether the list asked for now is the one not made.
  static bool FailsNow() {
    return counted_ >= 0 && std::this_thread::get_id() == thread_ && ++counted_ == fail_at_;
  }

 private:
  static inline int fail_at_ = 0;
  static inline int counted_ = -1;  // -1: not started
  static inline std::thread::id thread_;
};

}  // namespace permittest

extern "C" array_t* array_new(void) {
  using New = array_t* (*)();
  static New real = reinterpret_cast<New>(dlsym(RTLD_NEXT, "array_new"));
  return permittest::ListFailure::FailsNow() ? nullptr : real();
}
