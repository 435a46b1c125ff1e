// Helpers shared by the login front end's files.
#pragma once

#include <cstddef>
#include <string>

#include "calsasl.h"

namespace calsasl {

// The plain-text rule for a service and cipher strength: NULL when plain-text passwords
// are allowed, else the refusal's constant text.
const char* PlaintextRefusal(const char* service, int cipher_strength);

// The 32 lower-case hex digits of a 16-byte digest.
std::string Hex(const unsigned char digest[16]);

// Overwrites n bytes with zeros in a way the compiler keeps.
void Wipe(void* p, size_t n);

// Frees a password copy after overwriting it.
void WipeFree(char* p);

}  // namespace calsasl
