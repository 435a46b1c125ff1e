// LDIF attribute lines as RFC 2849 writes them.
#pragma once

#include <cstdio>
#include <string>

namespace dirmigrate {

// True when the value cannot be written as a plain SAFE-STRING: it begins with a
// space, ":" or "<", ends with a space, or holds a NUL, CR, LF, another control byte
// or a byte outside ASCII.
bool NeedsBase64(const std::string& value);

std::string Base64(const std::string& bytes);

// "attr: value" or "attr:: base64", folded so that no line exceeds 76 characters
// (continuation lines begin with one space), ending with a newline.
std::string LdifLine(const std::string& attr, const std::string& value);

// The value escaped for use as an RDN value (RFC 4514).
std::string EscapeRdnValue(const std::string& value);

}  // namespace dirmigrate
