// LDAP filter helpers shared by the libraries that link libldappool (C++ only; not a
// public header).
#pragma once

#include <cstddef>
#include <string>

#include "ovk_api.h"

namespace ldappool {

// RFC 4515 escaping of an assertion value: "*", "(", ")", "\" and NUL become \2a,
// \28, \29, \5c and \00; every other byte is kept.
OVK_EXPORT std::string EscapeFilterValue(const char* value, size_t length);
inline std::string EscapeFilterValue(const std::string& value) {
  return EscapeFilterValue(value.data(), value.size());
}

// RFC 4514 escaping of an attribute value in a DN.
OVK_EXPORT std::string EscapeDnValue(const std::string& value);

}  // namespace ldappool
