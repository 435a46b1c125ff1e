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

// Whether a received digest equals the expected one, compared in time that does not
// depend on where they differ.
bool SameDigest(const std::string& expected, const char* received, size_t received_length);

// The refusal of a login id written as an access-control who form: true, with
// message set to kInvalidLogin, when login_reserved_id says so.
constexpr const char* kInvalidLogin = "Invalid login";
bool RefusedId(const char* id, const char** message);

}  // namespace calsasl
