// Distinguished names compared as LDAP compares them.
#pragma once

#include <string>

namespace entrydivide {

// The value of a "dn:" line ("dn::" values are base64), normalised: RDNs split at
// unescaped "," or ";", attribute types lowered, values unescaped, stripped of
// leading and trailing spaces, inner runs of spaces collapsed and lowered, the
// attribute-value pairs of a multi-valued RDN sorted. Two DNs are equal when their
// keys are.
std::string DnKey(const std::string& dn_line);

std::string Base64Decode(const std::string& text);

}  // namespace entrydivide
