// What the store's helper programs share: a configuration of their own naming the
// counter registry "counter" (relative to the working directory), the store plug-in
// loaded from a plug-in directory, and one transaction around a put.
#pragma once

#include <stdio.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "config.h"
#include "dbenv.h"
#include "zrapi.h"

namespace progsession {

// A fresh configuration cache, made the default, with the counter registry set.
inline config_cache* CounterConfig() {
  config_cache* cache = config_newcache();
  char* counter[] = {const_cast<char*>("counter"), nullptr};
  config_set_values(cache, "local.instance.counter.path", counter, 0, 0);
  config_setdefaultcache(cache);
  return cache;
}

// Loads the store plug-in from plugindir and opens home with the deadlock thread;
// says what failed on stderr. Returns 0 when the record is open.
inline int LoadAndOpen(const char* plugindir, const char* home, DB_SUBSYSTEM** r) {
  if (zrapi_init(plugindir) != 0 || zrapi_load_plugins(1) != 0 || check_db() != 1) {
    fprintf(stderr, "plug-in not loaded\n");
    return 1;
  }
  int rc = caldb_pvt_OpenDB(r, CALDB_BERKELEY_DEADLOCKDETECTION, 0, home);
  if (rc != 0) {
    fprintf(stderr, "open: %d\n", rc);
    return 1;
  }
  return 0;
}

// One put in its own transaction through the store's transaction calls.
inline int Put(DB_SUBSYSTEM* r, DB* db, const std::string& key, const std::string& value) {
  DB_TXN* txn = nullptr;
  int rc = caldb_pvt_TxnBegin(r, nullptr, &txn);
  if (rc != 0) return rc;
  DBT k, v;
  memset(&k, 0, sizeof k);
  memset(&v, 0, sizeof v);
  k.data = const_cast<char*>(key.data());
  k.size = static_cast<u_int32_t>(key.size());
  v.data = const_cast<char*>(value.data());
  v.size = static_cast<u_int32_t>(value.size());
  rc = caldb_pvt_DbCode(db->put(db, txn, &k, &v, 0));
  return caldb_pvt_TxnCommitOrAbort(r, &txn, rc);
}

}  // namespace progsession
