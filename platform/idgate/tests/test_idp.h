// A test identity provider: it signs token cookies and notices with its own key
// (HMAC-SHA256 over NSS, computed here independently of the library), the way a
// provider configured with that key would.
#pragma once

#include <nss.h>
#include <pk11pub.h>

#include <string>

namespace idptest {

inline std::string B64Url(const std::string& in) {
  static const char kA[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (unsigned char c : in) {
    v = (v << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kA[(v >> bits) & 63];
    }
  }
  if (bits > 0) out += kA[(v << (6 - bits)) & 63];
  return out;
}

inline std::string Hmac(const std::string& key, const std::string& data) {
  if (!NSS_IsInitialized()) NSS_NoDB_Init(nullptr);
  PK11SlotInfo* slot = PK11_GetInternalSlot();
  SECItem k{siBuffer, (unsigned char*)key.data(), (unsigned)key.size()};
  PK11SymKey* sym = PK11_ImportSymKey(slot, CKM_SHA256_HMAC, PK11_OriginUnwrap, CKA_SIGN, &k, nullptr);
  SECItem none{siBuffer, nullptr, 0};
  PK11Context* ctx = PK11_CreateContextBySymKey(CKM_SHA256_HMAC, CKA_SIGN, sym, &none);
  unsigned char out[32];
  unsigned len = 0;
  PK11_DigestBegin(ctx);
  PK11_DigestOp(ctx, (const unsigned char*)data.data(), (unsigned)data.size());
  PK11_DigestFinal(ctx, out, &len, sizeof out);
  PK11_DestroyContext(ctx, PR_TRUE);
  PK11_FreeSymKey(sym);
  PK11_FreeSlot(slot);
  return std::string((char*)out, len);
}

inline std::string Sign(const std::string& key, const std::string& payload) {
  return B64Url(payload) + "." + B64Url(Hmac(key, payload));
}

struct Provider {
  std::string issuer;  // the naming URL the server is configured with
  std::string key;

  std::string Token(const std::string& id, long long expires, const std::string& dn) const {
    return Sign(key, "wjt1\n" + issuer + "\n" + id + "\n" + std::to_string(expires) + "\n" + dn);
  }
  std::string Notice(const std::string& id, long long expires, int event) const {
    return Sign(key, "wjn1\n" + issuer + "\n" + id + "\n" + std::to_string(expires) + "\n" +
                         std::to_string(event));
  }
};

}  // namespace idptest
