// Signed texts: base64url, HMAC-SHA256 over NSS and the check of a signed text.
#include "internal/signed.h"

#include <nss.h>
#include <pk11pub.h>
#include <secport.h>

#include <mutex>

namespace idgate {
namespace {

// The position of a character is its 6-bit value, and Sextet must stay its exact inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// NSS for the MAC: a context of its own without databases when nobody initialised NSS
// yet, so that a later NSS_Init of the HTTP engine (which would be a no-op once NSS
// runs) is never pre-empted during start-up: the first MAC is made on a request.
bool NssReady() {
  // The set-up is tried once per process; a failure is remembered, and every later MAC then fails
  // too.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    if (NSS_IsInitialized()) {
      ready = true;
      return;
    }
    ready = NSS_InitContext("", "", "", "", nullptr,
                            NSS_INIT_READONLY | NSS_INIT_NOCERTDB | NSS_INIT_NOMODDB |
                                NSS_INIT_FORCEOPEN | NSS_INIT_NOROOTINIT |
                                NSS_INIT_OPTIMIZESPACE) != nullptr;
  });
  return ready;
}

}  // namespace

// Three bytes become four characters. A rest of one byte gives two characters and a rest of two
// gives three, without padding: the single byte "A" (0x41) becomes "QQ".
std::string Base64UrlEncode(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (i + 1 < bytes.size()) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

bool Base64UrlDecode(const std::string& text, std::string* bytes) {
  // One character left over holds 6 bits, too few for a byte, so no encoder yields such a length.
  if (text.size() % 4 == 1) return false;
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    int s = Sextet(c);
    if (s < 0) return false;
    // Older bits are shifted out at the top, which is harmless: only the lowest bits, not yet
    // written out, are read again.
    v = (v << 6) | static_cast<unsigned>(s);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xff);
    }
  }
  // Left-over bits must be zero, so that every text has one decoding only.
  if ((v & ((1u << bits) - 1)) != 0) return false;
  *bytes = std::move(out);
  return true;
}

bool HmacSha256(const std::string& key, const std::string& data, std::string* mac) {
  // An empty key is refused here, so nothing can verify against a key that was never set.
  if (key.empty() || !NssReady()) return false;
  PK11SlotInfo* slot = PK11_GetInternalSlot();
  if (slot == nullptr) return false;
  SECItem key_item{siBuffer,
                   reinterpret_cast<unsigned char*>(const_cast<char*>(key.data())),
                   static_cast<unsigned>(key.size())};
  PK11SymKey* sym =
      PK11_ImportSymKey(slot, CKM_SHA256_HMAC, PK11_OriginUnwrap, CKA_SIGN, &key_item, nullptr);
  // The imported key holds its own reference to the slot, so ours can go whether or not the import
  // worked.
  PK11_FreeSlot(slot);
  if (sym == nullptr) return false;
  SECItem no_params{siBuffer, nullptr, 0};
  PK11Context* ctx = PK11_CreateContextBySymKey(CKM_SHA256_HMAC, CKA_SIGN, sym, &no_params);
  bool ok = false;
  if (ctx != nullptr) {
    unsigned char out[32];
    unsigned len = 0;
    // The steps stop at the first failure, and mac is written only after a full 32-byte result.
    ok = PK11_DigestBegin(ctx) == SECSuccess &&
         PK11_DigestOp(ctx, reinterpret_cast<const unsigned char*>(data.data()),
                       static_cast<unsigned>(data.size())) == SECSuccess &&
         PK11_DigestFinal(ctx, out, &len, sizeof out) == SECSuccess && len == sizeof out;
    if (ok) mac->assign(reinterpret_cast<char*>(out), len);
    PK11_DestroyContext(ctx, PR_TRUE);
  }
  PK11_FreeSymKey(sym);
  return ok;
}

bool VerifySigned(const std::string& key, const std::string& text,
                  std::vector<std::string>* lines) {
  size_t dot = text.find('.');
  // Exactly one dot is allowed; it is outside the base64url alphabet, so it can only be the
  // separator.
  if (dot == std::string::npos || text.find('.', dot + 1) != std::string::npos) return false;
  std::string payload;
  std::string given;
  std::string mac;
  // The MAC covers the decoded payload, not its base64url text. The sizes are compared first
  // because the comparison reads mac.size() bytes from both, in a time that does not depend on
  // where they differ.
  if (!Base64UrlDecode(text.substr(0, dot), &payload) ||
      !Base64UrlDecode(text.substr(dot + 1), &given) || !HmacSha256(key, payload, &mac) ||
      given.size() != mac.size() ||
      NSS_SecureMemcmp(given.data(), mac.data(), mac.size()) != 0)
    return false;
  // The caller's lines are touched only after the signature has matched.
  lines->clear();
  size_t start = 0;
  for (;;) {
    size_t nl = payload.find('\n', start);
    // Empty lines are kept: "a\nb\n" gives "a", "b" and "". A payload with a newline after its
    // fifth field therefore has six lines and fails the count in Check.
    lines->push_back(payload.substr(start, nl == std::string::npos ? nl : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return true;
}

bool PercentDecode(const std::string& text, std::string* out) {
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      r += text[i];
      continue;
    }
    // Both digits must be present: "%4" at the end is refused, while "%2E" gives 2 * 16 + 14 = 46,
    // a dot.
    if (i + 2 >= text.size()) return false;
    int hi = Hex(text[i + 1]);
    int lo = Hex(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    r += static_cast<char>(hi * 16 + lo);
    // Skips the two digits; the loop steps past the percent sign itself. Decoded characters are
    // not looked at again, so "%2541" becomes "%41".
    i += 2;
  }
  *out = std::move(r);
  return true;
}

}  // namespace idgate
