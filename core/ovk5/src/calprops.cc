// Format-5 calendar properties: creating a record and the store's part of freeing it.

#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "dbkeys.h"
#include "ovk5db.h"

namespace {

// Bit 0x40 of the flag byte: the record is written back when freed.
constexpr uint8_t kWriteBack = 0x40u;

}  // namespace

extern "C" int ovk5_pvt_CreateCalProps(DB_SUBSYSTEM* r, const char* calid, CALDB_CALPROPS** out) {
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_CreateCalProps");
  if (out == nullptr) return 1;
  *out = nullptr;
  auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (cal == nullptr || (calid != nullptr && (cal->calid = strdup(calid)) == nullptr)) {
    free(cal);
    caldb_Log(3, "ovk5_pvt_CreateCalProps: %s\n", strerror(12));
    return CALDB_ERR_NOMEM;
  }
  if (calid != nullptr) {
    ovk5_pvt_MD5Hash(calid, cal->calidhash);
    cal->storeflags = CALDB_CALPROPS_HASH_VALID;
  }
  *out = cal;
  return 0;
}

extern "C" int ovk5_pvt_FreeCalProps(CALDB_CALPROPS** cal) {
  if (cal == nullptr || *cal == nullptr) return 0;
  if (((*cal)->storeflags & kWriteBack) != 0 && caldb_WriteCalProps(nullptr, *cal, 0) == 0)
    (*cal)->storeflags = static_cast<uint8_t>((*cal)->storeflags & ~kWriteBack);
  return 0;
}
