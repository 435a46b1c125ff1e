// The text written to a memory output stream, for tests that render into one.
#pragma once

#include <string>

#include "prot.h"

namespace ovktest {

// A copy of the bytes written to the memory stream s so far.
inline std::string MemoryText(protstream* s) {
  prot_flush(s);
  size_t n = 0;
  const char* p = prot_memory_bytes(s, &n);
  return p != nullptr ? std::string(p, n) : std::string();
}

// The bytes written to the memory stream s; s is freed.
inline std::string TakeMemoryText(protstream* s) {
  std::string out = MemoryText(s);
  prot_free(s);
  return out;
}

}  // namespace ovktest
