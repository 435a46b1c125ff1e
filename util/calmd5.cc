// MD5 digests over the runtime's RFC 1321 implementation, and unique identifiers.
#include "calmd5.h"

#include <pratom.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "md5.h"
#include "torvo.h"

namespace {

void ToRuntime(const util_MD5_CTX* c, MD5_CTX* m) {
  memcpy(m->count, c->i, sizeof m->count);
  memcpy(m->state, c->buf, sizeof m->state);
  memcpy(m->buffer, c->in, sizeof m->buffer);
}

void FromRuntime(const MD5_CTX* m, util_MD5_CTX* c) {
  memcpy(c->i, m->count, sizeof c->i);
  memcpy(c->buf, m->state, sizeof c->buf);
  memcpy(c->in, m->buffer, sizeof c->in);
}

void PutBigEndian(unsigned char* out, uint32_t v) {
  out[0] = static_cast<unsigned char>(v >> 24);
  out[1] = static_cast<unsigned char>(v >> 16);
  out[2] = static_cast<unsigned char>(v >> 8);
  out[3] = static_cast<unsigned char>(v);
}

void PutHex(char* out, const unsigned char* guid) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < CAL_GUID_SIZE; i++) {
    out[2 * i] = kDigits[guid[i] >> 4];
    out[2 * i + 1] = kDigits[guid[i] & 15];
  }
}

PRInt32 g_guid_counter = 0;

}  // namespace

extern "C" {

OVK_EXPORT void util_MD5Init(util_MD5_CTX* context) {
  MD5_CTX m;
  MD5Init(&m);
  memset(m.buffer, 0, sizeof m.buffer);
  FromRuntime(&m, context);
  memset(context->digest, 0, sizeof context->digest);
}

OVK_EXPORT void util_MD5Update(util_MD5_CTX* context, const unsigned char* data,
                               unsigned int length) {
  MD5_CTX m;
  ToRuntime(context, &m);
  MD5Update(&m, data, length);
  FromRuntime(&m, context);
}

OVK_EXPORT void util_MD5Final(util_MD5_CTX* context) {
  MD5_CTX m;
  ToRuntime(context, &m);
  unsigned char digest[16];
  MD5Final(digest, &m);
  memset(context, 0, offsetof(util_MD5_CTX, digest));
  memcpy(context->digest, digest, sizeof digest);
}

OVK_EXPORT int cal_GenerateGUID(unsigned char* guid) {
  PutBigEndian(guid, static_cast<uint32_t>(time(nullptr)));
  PutBigEndian(guid + 4, static_cast<uint32_t>(rand()));
  PutBigEndian(guid + 8, static_cast<uint32_t>(PR_AtomicIncrement(&g_guid_counter)));
  PutBigEndian(guid + 12, static_cast<uint32_t>(process_id()));
  return 0;
}

OVK_EXPORT int cal_strguid(char* buffer, size_t size, const unsigned char* guid) {
  if (buffer == nullptr || guid == nullptr || size < 2 * CAL_GUID_SIZE + 1) return 1;
  PutHex(buffer, guid);
  buffer[2 * CAL_GUID_SIZE] = '\0';
  return 0;
}

OVK_EXPORT int cal_strguid_128(char* buffer, size_t size, const unsigned char* guid) {
  if (buffer == nullptr || guid == nullptr || size < 4 * CAL_GUID_SIZE + 1) return 1;
  memset(buffer, '0', 2 * CAL_GUID_SIZE);
  PutHex(buffer + 2 * CAL_GUID_SIZE, guid);
  buffer[4 * CAL_GUID_SIZE] = '\0';
  return 0;
}

OVK_EXPORT int cal_GetGuidString(char* buffer, size_t size) {
  unsigned char guid[CAL_GUID_SIZE];
  cal_GenerateGUID(guid);
  return cal_strguid_128(buffer, size, guid);
}

}  // extern "C"
