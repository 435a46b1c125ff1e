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

// The DN key of a "dn:" line as a new C string in *words (free it); its length, or -1
// without memory or arguments. A key holding a NUL byte (an escaped \00) ends there.
extern "C" int MakeStr(const char* text, char** words);
// 1 when the two keys are equal, else 0.
extern "C" int StrEqual(const char* a, const char* b);
