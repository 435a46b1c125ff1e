// Calendar-properties storage: create, read, write, delete, free, scans, search,
// queries, the local-address test and the reaction to a stale lookup cache.

#include "calprops.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "caldb.h"
#include "cldcache.h"
#include "compstore.h"
#include "config.h"
#include "dbkeys.h"
#include "dwpops.h"
#include "ovk_calid.h"
#include "serialize.h"
#include "strarray.h"
#include "torvo_host.h"

using zrledger::OrNull;

namespace {

DB_SUBSYSTEM* Rec(DB_SUBSYSTEM* r) { return r != nullptr ? r : gpCalDB; }

constexpr uint8_t kPending = CALDB_CALPROPS_CHANGED | CALDB_CALPROPS_STAMP1 |
                             CALDB_CALPROPS_STAMP2 | CALDB_CALPROPS_STAMP3;

// The environment each record the store handed out came from, and the home of the
// default environment when it came from that one. Made on first use and freed when the
// plug-in is unloaded (a map left behind by dlclose would be lost).
struct Origin {
  DB_SUBSYSTEM* record;
  std::string default_home;
};
using OriginMap = std::unordered_map<const CALDB_CALPROPS*, Origin>;
std::mutex g_origin_lock;
OriginMap* g_origins = nullptr;
OriginMap& Origins() {
  if (g_origins == nullptr) g_origins = new OriginMap();
  return *g_origins;
}
__attribute__((destructor)) void FreeOrigins() {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  delete g_origins;
  g_origins = nullptr;
}
// The record's environment (forgotten), or NULL when the store did not hand it out.
DB_SUBSYSTEM* TakeOrigin(const CALDB_CALPROPS* cal, bool* known, std::string* default_home) {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  auto it = Origins().find(cal);
  *known = it != Origins().end();
  if (!*known) return nullptr;
  DB_SUBSYSTEM* r = it->second.record;
  *default_home = it->second.default_home;
  Origins().erase(it);
  return r;
}

void SetDigest(CALDB_CALPROPS* cal) {
  caldb_pvt_MD5Hash(cal->calid, cal->calidhash);
  cal->storeflags = static_cast<uint8_t>((cal->storeflags | CALDB_CALPROPS_HASH_VALID) & ~kPending);
}

void LogFailure(const char* op, const char* format, const char* calid, const char* qualified,
                const char* ldap, int rc) {
  caldb_Log(3, format, op, OrNull(calid), OrNull(qualified), OrNull(ldap), rc);
}

}  // namespace

void zrledger::RememberCalProps(const CALDB_CALPROPS* cal, DB_SUBSYSTEM* r) {
  std::lock_guard<std::mutex> lock(g_origin_lock);
  std::string home;
  if (r != nullptr && r == gpCalDB) home = OrNull(r->psHomeDir);
  Origins()[cal] = Origin{r, home};
}

// ---- Create, read, write, delete ---------------------------------------------------------

extern "C" int caldb_pvt_CreateCalProps(DB_SUBSYSTEM* r, const char* calid,
                                        CALDB_CALPROPS** out) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_CreateCalProps");
  if (out == nullptr) return 1;
  *out = nullptr;
  auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
  if (cal == nullptr || (calid != nullptr && (cal->calid = strdup(calid)) == nullptr)) {
    free(cal);
    caldb_Log(3, "caldb_pvt_CreateCalProps: %s\n", strerror(12));
    return CALDB_ERR_NOMEM;
  }
  if (calid != nullptr) SetDigest(cal);
  if (r != nullptr) zrledger::RememberCalProps(cal, r);
  *out = cal;
  return 0;
}

extern "C" int caldb_pvt_ReadCalProps(DB_SUBSYSTEM* r, const char* calid, CALDB_CALPROPS** out) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_ReadCalProps");
  if (out == nullptr) return 1;
  *out = nullptr;
  if (r == nullptr || calid == nullptr) return CALDB_DB_NOTFOUND;
  CALDB_CALPROPS probe;
  memset(&probe, 0, sizeof probe);
  probe.calid = const_cast<char*>(calid);
  char* qualified = nullptr;
  char* ldap = nullptr;
  uint8_t key[CALDB_CALPROPS_KEY_SIZE];
  DBT value = zrledger::MallocData();
  int rc = caldb_pvt_RemoteOp(r, &probe, &qualified);
  if (rc == 1)
    rc = r->pDwp != nullptr ? cdwp_store_readcalprops(r, qualified, key, &value)
                            : caldb_pvt_RemoteUnreachable("cdwp_readcalprops", qualified);
  else if (rc == 0)
    rc = caldb_local_ReadCalProps(r, calid, key, &value);
  if (rc != 0) caldb_pvt_Rehash(rc, r, &probe, qualified, &ldap, 1);
  if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
    LogFailure("caldb_pvt_ReadCalProps",
               "%s: psRelativeCalID= %s, psQualified = %s, psLDAPQualified = %s, iError = %d.\n",
               calid, qualified, ldap, rc);
  }
  if (rc == 0) {
    auto* cal = static_cast<CALDB_CALPROPS*>(calloc(1, sizeof(CALDB_CALPROPS)));
    if (cal == nullptr) {
      caldb_Log(3, "caldb_pvt_ReadCalProps: ZR_NEW: %d %s\n", 12, strerror(12));
      rc = CALDB_ERR_NOMEM;
    } else {
      // A record that cannot be read completely is handed out as far as it was read.
      caldb_pvt_DeserializeCalProps(cal, static_cast<const char*>(value.data), value.size,
                                    nullptr);
      memcpy(cal->calidhash, key, sizeof key);
      cal->storeflags =
          static_cast<uint8_t>((cal->storeflags | CALDB_CALPROPS_HASH_VALID) & ~kPending);
      zrledger::RememberCalProps(cal, r);
      *out = cal;
    }
  }
  free(value.data);
  free(qualified);
  free(ldap);
  return rc;
}

extern "C" int caldb_pvt_WriteCalProps(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, uint32_t mode,
                                       uint32_t) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_WriteCalProps");
  if (r == nullptr) return 0;
  if (cal == nullptr) return 1;
  if ((cal->storeflags & CALDB_CALPROPS_HASH_VALID) == 0) {
    caldb_pvt_MD5Hash(cal->calid, cal->calidhash);
    cal->storeflags |= CALDB_CALPROPS_HASH_VALID;
  }
  char* block = static_cast<char*>(calloc(1, 4096));
  if (block == nullptr) return CALDB_ERR_NOMEM;
  int32_t now = static_cast<int32_t>(time(nullptr));
  if (cal->created == 0) cal->created = now;
  if (cal->lastmod == 0) cal->lastmod = now;
  for (int32_t* stamp : {&cal->eventslastmod, &cal->todoslastmod, &cal->deletelogmod})
    if (*stamp == 0) *stamp = cal->lastmod;
  if (cal->storeflags & CALDB_CALPROPS_CHANGED) cal->lastmod = now;
  if (cal->storeflags & CALDB_CALPROPS_STAMP1) cal->eventslastmod = now;
  if (cal->storeflags & CALDB_CALPROPS_STAMP2) cal->todoslastmod = now;
  if (cal->storeflags & CALDB_CALPROPS_STAMP3) cal->deletelogmod = now;

  uint32_t length = 0;
  int rc = caldb_pvt_SerializeCalProps(cal, &block, 4096, &length);
  char* qualified = nullptr;
  char* ldap = nullptr;
  if (rc == 0) {
    rc = caldb_pvt_RemoteOp(r, cal, &qualified);
    if (rc == 1)
      rc = r->pDwp != nullptr ? cdwp_writecalprops(static_cast<cdwp_ctx*>(r->pDwp), qualified,
                                                   mode, cal->calidhash, block, length)
                              : caldb_pvt_RemoteUnreachable("cdwp_writecalprops", qualified);
    else if (rc == 0)
      rc = caldb_local_WriteCalProps(r, cal->calid, mode, nullptr, block, length, cal->calidhash);
    if (rc != 0) caldb_pvt_Rehash(rc, r, cal, qualified, &ldap, 2);
    if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
      LogFailure("caldb_pvt_WriteCalProps",
                 "%s: pCalProps->pRelativeCalID = %s, psQualified = %s, psLDAPQualified = %s, iError = %d.\n",
                 cal->calid, qualified, ldap, rc);
    }
  }
  free(block);
  free(qualified);
  free(ldap);
  return rc;
}

extern "C" int caldb_pvt_DeleteCalProps(DB_SUBSYSTEM* r, const char* calid, uint32_t) {
  r = Rec(r);
  caldb_pvt_TraceLog(r, 1, "caldb_pvt_DeleteCalProps");
  if (r == nullptr || calid == nullptr) return CALDB_DB_NOTFOUND;
  CALDB_CALPROPS probe;
  memset(&probe, 0, sizeof probe);
  probe.calid = const_cast<char*>(calid);
  char* qualified = nullptr;
  char* ldap = nullptr;
  int rc = caldb_pvt_RemoteOp(r, &probe, &qualified);
  if (rc == 1)
    rc = r->pDwp != nullptr ? cdwp_deletecalprops(static_cast<cdwp_ctx*>(r->pDwp), qualified, nullptr)
                            : caldb_pvt_RemoteUnreachable("cdwp_deletecalprops", qualified);
  else if (rc == 0)
    rc = caldb_local_DeleteCalProps(r, calid, nullptr);
  if (rc != 0) caldb_pvt_Rehash(rc, r, &probe, qualified, &ldap, 4);
  if (rc != 0 && rc != CALDB_DB_NOTFOUND) {
    LogFailure("caldb_pvt_DeleteCalProps",
               "%s: psRelativeCalID= %s, psQualified = %s, psLDAPQualified = %s, iError = %d.\n",
               calid, qualified, ldap, rc);
  }
  free(qualified);
  free(ldap);
  return rc;
}

extern "C" int caldb_pvt_FreeCalProps(CALDB_CALPROPS** cal) {
  if (cal == nullptr || *cal == nullptr) return 0;
  bool known = false;
  std::string default_home;
  DB_SUBSYSTEM* origin = TakeOrigin(*cal, &known, &default_home);
  if (((*cal)->storeflags & kPending) == 0) return 0;
  if (!known) {
    origin = gpCalDB;
  } else if (caldb_pvt_RegistryCount(origin) == 0) {
    // Its environment has been closed. A record of the default environment goes to the
    // default environment open now on the same home (a tool that opens and closes the
    // store per call); any other has nowhere to go.
    if (!default_home.empty() && gpCalDB != nullptr &&
        strcmp(OrNull(gpCalDB->psHomeDir), default_home.c_str()) == 0) {
      origin = gpCalDB;
    } else {
      caldb_Log(3, "caldb_pvt_FreeCalProps: calid = %s changed after its database was closed\n",
                OrNull((*cal)->calid));
      return 0;
    }
  }
  if (origin != nullptr && caldb_pvt_WriteCalProps(origin, *cal, 0, 0) == 0)
    (*cal)->storeflags = static_cast<uint8_t>((*cal)->storeflags & ~kPending);
  return 0;
}

extern "C" int caldb_pvt_FreeCalPropsList(array_t**) { return 0; }
