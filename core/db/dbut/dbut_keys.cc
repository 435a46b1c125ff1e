// Digests, component keys and their text forms, and the name lookups.

#include <stdio.h>
#include <string.h>

#include "calmd5.h"
#include "dbut.h"

extern "C" {

// A null text skips the update, so the digest is that of zero bytes, the same as for an empty
// string; out is still filled. The terminating null of text is not hashed.
OVK_EXPORT void dbut_MD5Hash(const char* text, uint8_t out[16]) {
  if (out == nullptr) return;
  util_MD5_CTX ctx;
  util_MD5Init(&ctx);
  if (text != nullptr) {
    util_MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text),
                   static_cast<unsigned int>(strlen(text)));
  }
  util_MD5Final(&ctx);
  memcpy(out, ctx.digest, 16);
}

OVK_EXPORT void dbut_CompHashCore(CALDB_CALPROPS* calprops, const char* uid, int32_t rid,
                                  CALDB_COMP_HASH* hash) {
  if (hash == nullptr) return;
  if (calprops != nullptr) {
    // The calendar's digest is copied from the properties as stored there, while only the uid is
    // hashed here.
    memcpy(hash->calidhash, calprops->calidhash, sizeof hash->calidhash);
  } else {
    memset(hash->calidhash, 0, sizeof hash->calidhash);
  }
  dbut_MD5Hash(uid, hash->uidhash);
  hash->rid = rid;
}

// Writes two lowercase digits per byte, high half first, so 0xa7 becomes "a7". The caller's buffer
// needs 33 bytes: 32 digits and the terminator.
OVK_EXPORT char* dbut_strMD5Hash(const uint8_t hash[16], char* out) {
  static const char kDigits[] = "0123456789abcdef";
  if (hash == nullptr || out == nullptr) return out;
  for (int i = 0; i < 16; i++) {
    out[2 * i] = kDigits[hash[i] >> 4];
    out[2 * i + 1] = kDigits[hash[i] & 0xf];
  }
  out[32] = '\0';
  return out;
}

OVK_EXPORT const char* dbut_strhash(const CALDB_COMP_HASH* hash) {
  // Room for two digests, a dash, up to ten digits and the terminator, 76 bytes. Being static, it
  // is overwritten by the next call, so a caller keeping the text must copy it.
  static char text[32 + 32 + 1 + 10 + 1];
  if (hash == nullptr) {
    text[0] = '\0';
    return text;
  }
  dbut_strMD5Hash(hash->calidhash, text);
  dbut_strMD5Hash(hash->uidhash, text + 32);
  // The cast prints a negative rid as its unsigned value: -1 gives "-4294967295", the full ten
  // digits.
  snprintf(text + 64, sizeof text - 64, "-%u", static_cast<uint32_t>(hash->rid));
  return text;
}

// Null sorts before any string, and two nulls are equal.
OVK_EXPORT int dbut_strcmp(const void* a, const void* b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

OVK_EXPORT const char* dbut_GetComponentTypeString(int type) {
  return type >= 0 && type <= 7 ? gasComponents[type] : "???";
}

OVK_EXPORT const char* dbut_GetDBTypeString(int code) {
  return code >= 15000 && code <= 15010 ? gasDBTypes[code - 15000] : "???";
}

}  // extern "C"
