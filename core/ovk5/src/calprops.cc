// Format-5 calendar properties: creating, reading, writing and the store's part of
// freeing a record; the owner comparator.

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "calprops.h"
#include "caldb.h"
#include "compstore.h"
#include "dbkeys.h"
#include "ovk5.h"
#include "ovk5db.h"

namespace {

// Bit 0x40 of the flag byte: the record is written back when freed.
constexpr uint8_t kWriteBack = 0x40u;
constexpr uint32_t kBlock = 4096;

const char* OrNull(const char* s) { return s != nullptr ? s : "NULL"; }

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

extern "C" int ovk5_local_ReadCalProps(DB_SUBSYSTEM* r, const char* calid,
                                       uint8_t key[CALDB_CALPROPS_KEY_SIZE], DBT* value) {
  if (r == nullptr || r->pCalPropsDB == nullptr || calid == nullptr || value == nullptr) return 1;
  ovk5_pvt_MD5Hash(calid, key);
  DBT k = zrledger::UserKey(key, CALDB_CALPROPS_KEY_SIZE);
  return ovk5_pvt_DbCode(r->pCalPropsDB->get(r->pCalPropsDB, nullptr, &k, value, 0));
}

extern "C" int ovk5_pvt_ReadCalProps(DB_SUBSYSTEM* r, const char* calid, CALDB_CALPROPS** out) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_ReadCalProps");
  if (out == nullptr) return 1;
  *out = nullptr;
  if (r == nullptr || calid == nullptr) return CALDB_DB_NOTFOUND;
  uint8_t key[CALDB_CALPROPS_KEY_SIZE];
  DBT value = zrledger::MallocData();
  int rc = ovk5_local_ReadCalProps(r, calid, key, &value);
  if (rc != 0) {
    if (rc != CALDB_DB_NOTFOUND) {
      caldb_Log(3, "%s: psRelativeCalID= %s, psQualified = %s, psLDAPQualified = %s, iError = %d.\n",
                "ovk5_pvt_ReadCalProps", calid, "NULL", "NULL", rc);
    }
    return rc;
  }
  auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (cal == nullptr) {
    free(value.data);
    caldb_Log(3, "ovk5_pvt_ReadCalProps: ZR_NEW: %d %s\n", 12, strerror(12));
    return CALDB_ERR_NOMEM;
  }
  // A record that cannot be read completely is handed out as far as it was read.
  rc = ovk5_pvt_DeserializeCalProps(cal, static_cast<const char*>(value.data), value.size, nullptr);
  free(value.data);
  memcpy(cal->calidhash, key, sizeof key);
  cal->storeflags = static_cast<uint8_t>((cal->storeflags | CALDB_CALPROPS_HASH_VALID) & ~kWriteBack);
  *out = cal;
  return rc;
}

extern "C" int ovk5_pvt_WriteCalProps(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, uint32_t mode, uint32_t) {
  if (r == nullptr) r = gpCalDB;
  ovk5_pvt_TraceLog(r, 1, "ovk5_pvt_WriteCalProps");
  if (r == nullptr || cal == nullptr || cal->calid == nullptr) return 1;
  if ((cal->storeflags & CALDB_CALPROPS_HASH_VALID) == 0) {
    ovk5_pvt_MD5Hash(cal->calid, cal->calidhash);
    cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
  }
  const auto now = static_cast<int32_t>(time(nullptr));
  if (cal->created == 0) cal->created = now;
  cal->lastmod = now;
  char* block = static_cast<char*>(calloc(1, kBlock));
  uint32_t length = 0;
  int rc = block != nullptr ? ovk5_pvt_SerializeCalProps(cal, &block, kBlock, &length) : CALDB_ERR_NOMEM;
  if (rc == 0)
    rc = ovk5_local_WriteCalProps(r, cal->calid, mode, nullptr, block, length, cal->calidhash);
  free(block);
  if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
    caldb_Log(3, "%s: pCalProps->pRelativeCalID = %s, psQualified = %s, psLDAPQualified = %s, iError = %d.\n",
              "ovk5_pvt_WriteCalProps", OrNull(cal->calid), "NULL", "NULL", rc);
  }
  return rc;
}

extern "C" int caldb_CalPropOwnerCompare(const CALDB_CALPROPS* cal, CALDB_CALPROPS_QUERYDATA* q) {
  return cal != nullptr && q != nullptr && q->query != nullptr && cal->primaryowner != nullptr &&
         strcmp(cal->primaryowner, q->query) == 0;
}
