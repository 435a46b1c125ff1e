// Signed texts of the identity provider: base64url(payload) "." base64url(MAC).
#pragma once

#include <string>
#include <vector>

namespace idgate {

std::string Base64UrlEncode(const std::string& bytes);
// false for anything but unpadded base64url.
bool Base64UrlDecode(const std::string& text, std::string* bytes);

// HMAC-SHA256 of data under key; false when NSS cannot compute it.
bool HmacSha256(const std::string& key, const std::string& data, std::string* mac);

// The payload's lines when text is signed with key, else false.
bool VerifySigned(const std::string& key, const std::string& text,
                  std::vector<std::string>* lines);

// Percent-decoding of a cookie value ("+" stays); false for a broken escape.
bool PercentDecode(const std::string& text, std::string* out);

}  // namespace idgate
