// Helpers shared by the library's files; not exported.
#pragma once

#include <cstdint>
#include <cstring>

#include "ovk2.h"

namespace ovk2 {

// The stored word of a flag record and back.
template <class Flags>
uint32_t Word(const Flags& f) {
  static_assert(sizeof(Flags) == sizeof(uint32_t));
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}
template <class Flags>
Flags FromWord(uint32_t w) {
  static_assert(sizeof(Flags) == sizeof(uint32_t));
  Flags f;
  std::memcpy(&f, &w, sizeof f);
  return f;
}

// Big-endian 32-bit numbers of keys and values.
inline uint32_t GetU32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}
inline void PutU32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(v >> 24);
  b[1] = static_cast<uint8_t>(v >> 16);
  b[2] = static_cast<uint8_t>(v >> 8);
  b[3] = static_cast<uint8_t>(v);
}

}  // namespace ovk2
