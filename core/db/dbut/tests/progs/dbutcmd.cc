// A helper of the utility layer's tests: loads the store plug-in from a plug-in
// directory, points the calendar home and the counter registry at the given
// directories and runs one chore of the layer, so that chores which end the process
// run in a process of their own.
//
//   dbutcmd PLUGINDIR HOME COUNTERDIR open FLAGS    open (and close) the database
//   dbutcmd PLUGINDIR HOME COUNTERDIR recover FATAL dbut_RecoverDB of HOME
//   dbutcmd PLUGINDIR HOME COUNTERDIR write         write records until killed
//
// "write" opens the database through the layer and puts the component keys of the
// uids "rec-<i>" of the calendar "writer@example.com" into the events file, each in
// a transaction of its own, printing "committed <i>" after every commit.

#include <db.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "caldb.h"
#include "config.h"
#include "dbut.h"
#include "dbutfiles.h"
#include "zrapi.h"

namespace {

void Set(config_cache* cache, const char* name, const char* value) {
  char* values[] = {const_cast<char*>(value), nullptr};
  config_set_values(cache, name, values, 0, 0);
}

// The 36-byte component key of a uid of the writer's calendar.
void Key(long i, uint8_t out[36]) {
  CALDB_COMP_HASH hash;
  dbut_MD5Hash("writer@example.com", hash.calidhash);
  dbut_MD5Hash(("rec-" + std::to_string(i)).c_str(), hash.uidhash);
  memcpy(out, hash.calidhash, 16);
  memcpy(out + 16, hash.uidhash, 16);
  memset(out + 32, 0, 4);
}

int Write(dbut_handle* h) {
  dbut_CmdOpenDB(h, 0x1 | 0x2);
  DB_ENV* env = *static_cast<DB_ENV**>(caldb_GetCalDB());
  DB* db = nullptr;
  // Component keys of equal length sort byte-wise, as the store's comparator does.
  if (db_create(&db, env, 0) != 0 ||
      db->open(db, nullptr, "ovk50events.db", nullptr, DB_BTREE, DB_AUTO_COMMIT | DB_THREAD, 0) !=
          0) {
    fprintf(stderr, "events file does not open\n");
    return 1;
  }
  for (long i = 0;; i++) {
    uint8_t key[36];
    Key(i, key);
    std::string value = "value-" + std::to_string(i);
    DBT k, v;
    memset(&k, 0, sizeof k);
    memset(&v, 0, sizeof v);
    k.data = key;
    k.size = sizeof key;
    v.data = value.data();
    v.size = static_cast<u_int32_t>(value.size());
    DB_TXN* txn = nullptr;
    int rc = env->txn_begin(env, nullptr, &txn, 0);
    if (rc == 0) rc = db->put(db, txn, &k, &v, 0);
    if (rc == 0) {
      rc = txn->commit(txn, 0);
    } else if (txn != nullptr) {
      txn->abort(txn);
    }
    if (rc == DB_LOCK_DEADLOCK) continue;
    if (rc != 0) {
      fprintf(stderr, "write %ld: %s\n", i, db_strerror(rc));
      return 1;
    }
    printf("committed %ld\n", i);
    fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: dbutcmd PLUGINDIR HOME COUNTERDIR open FLAGS|recover FATAL|write\n");
    return 2;
  }
  config_cache* cache = config_newcache();
  Set(cache, "caldb.berkeleydb.homedir.path", argv[2]);
  Set(cache, "local.instance.counter.path", argv[3]);
  config_setdefaultcache(cache);
  if (zrapi_init(argv[1]) != 0 || zrapi_load_plugins(1) != 0 || check_db() != 1) {
    fprintf(stderr, "the store plug-in did not load\n");
    return 2;
  }
  dbut_handle* h = nullptr;
  dbut_Init(&h);
  std::string command = argv[4];
  long arg = argc > 5 ? strtol(argv[5], nullptr, 0) : 0;
  int rc = 0;
  if (command == "open") {
    dbut_CmdOpenDB(h, static_cast<uint32_t>(arg));
    printf("opened\n");
    dbut_CmdCloseDB(h);
  } else if (command == "recover") {
    rc = dbut_RecoverDB(h, argv[2], static_cast<int>(arg));
    printf("recovered %d\n", rc);
  } else if (command == "write") {
    rc = Write(h);
  } else {
    fprintf(stderr, "unknown command %s\n", command.c_str());
    rc = 2;
  }
  dbut_Exit(&h);
  zrapi_uninit();
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return rc;
}
