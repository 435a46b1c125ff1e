// The form token: SipHash-2-4 of the session key under a secret of the instance. The
// secret is made once, by the first process that needs it, in the lock directory, which
// only the instance's user can read; every worker reads the same one.
#include "internal/formtoken.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include "instsecret.h"
#include "qzlog.h"

namespace pagecmds {
namespace {

constexpr const char* kKeyFile = "webfrontd_formkey";

const unsigned char* Key() {
  static unsigned char key[INSTSECRET_BYTES];
  static std::once_flag once;
  std::call_once(once, [] {
    if (instsecret_get(kKeyFile, key) != 0) {
      qzlog(nullptr, QZLOG_WARNING, "form tokens hold for this process only: the key in the "
            "lock directory cannot be used");
      instsecret_random(key, sizeof key);
    }
  });
  return key;
}

}  // namespace

std::string FormToken(const session_context* session) {
  if (session == nullptr || session->user.key == 0) return "";
  unsigned char data[17];
  session_key k = session->user.key;
  for (int i = 0; i < 16; ++i) data[1 + i] = static_cast<unsigned char>(k >> (8 * i));
  std::string out;
  char hex[17];
  for (unsigned char part = 0; part < 2; ++part) {
    data[0] = part;
    snprintf(hex, sizeof hex, "%016llx",
             static_cast<unsigned long long>(instsecret_siphash(Key(), data, sizeof data)));
    out += hex;
  }
  return out;
}

bool SameToken(const std::string& token, const char* given) {
  if (token.empty() || given == nullptr || strlen(given) != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(token[i] ^ given[i]);
  return diff == 0;
}

}  // namespace pagecmds
