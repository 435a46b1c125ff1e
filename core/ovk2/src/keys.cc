// Digests, keys and the B-tree key orders of the legacy files; monitor release.
#include <prmon.h>

#include <cstring>

#include "calmd5.h"
#include "internal/ovk2_internal.h"
#include "ovk2db.h"

namespace {

// Plain bytewise order, the shorter key first on a tie: every number in the keys is
// stored big-endian, so this is the order of the keys' fields.
int Bytewise(const DBT* a, const DBT* b) {
  size_t n = a->size < b->size ? a->size : b->size;
  int c = n == 0 ? 0 : memcmp(a->data, b->data, n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a->size == b->size) return 0;
  return a->size < b->size ? -1 : 1;
}

}  // namespace

extern "C" {

OVK_EXPORT void ovk2_pvt_MD5Hash(const char* text, uint8_t out[OVK2_HASH_SIZE]) {
  util_MD5_CTX context;
  util_MD5Init(&context);
  if (text != nullptr) {
    util_MD5Update(&context, reinterpret_cast<const unsigned char*>(text),
                   static_cast<unsigned int>(strlen(text)));
  }
  util_MD5Final(&context);
  memcpy(out, context.digest, OVK2_HASH_SIZE);
}

OVK_EXPORT int ovk2_pvt_IdCompare(const void* a, const void* b) {
  int c = memcmp(a, b, OVK2_HASH_SIZE);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

OVK_EXPORT int EventKeyCompare(DB*, const DBT* a, const DBT* b) { return Bytewise(a, b); }
OVK_EXPORT int CalPropsKeyCompare(DB*, const DBT* a, const DBT* b) { return Bytewise(a, b); }
OVK_EXPORT int AlarmKeyCompare(DB*, const DBT* a, const DBT* b) { return Bytewise(a, b); }

OVK_EXPORT void ovk2_pvt_CompHashCore(const oVK2_CALPROPS* calprops, const char* uid,
                                      int32_t rid, uint8_t key[OVK2_COMPKEY_SIZE]) {
  memcpy(key, calprops->calIdHash, OVK2_HASH_SIZE);
  ovk2_pvt_MD5Hash(uid, key + OVK2_HASH_SIZE);
  ovk2::PutU32(key + 2 * OVK2_HASH_SIZE, static_cast<uint32_t>(rid));
}

OVK_EXPORT void ovk2_KeyLocateByCalendar(const oVK2_CALPROPS* calprops,
                                         uint8_t key[OVK2_COMPKEY_SIZE], DBT* dbt) {
  memset(key, 0, OVK2_COMPKEY_SIZE);
  memcpy(key, calprops->calIdHash, OVK2_HASH_SIZE);
  memset(dbt, 0, sizeof *dbt);
  dbt->data = key;
  dbt->size = OVK2_HASH_SIZE;
  dbt->ulen = OVK2_COMPKEY_SIZE;
  dbt->flags = DB_DBT_USERMEM;
}

OVK_EXPORT int ovk2_FreeMonitor(PRMonitor** monitor) {
  if (monitor != nullptr && *monitor != nullptr) {
    PR_DestroyMonitor(*monitor);
    *monitor = nullptr;
  }
  return 0;
}

}  // extern "C"
