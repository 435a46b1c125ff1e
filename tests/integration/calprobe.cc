// Prints what the store of the instance holds for each calendar id given: a line
// "<calid> owner=<primary owner> name=<name> disabled=<0|1> resource=<0|1>", or
// "<calid> none". With "-o owner calid" it creates the calendar with that primary owner
// instead. With "-l" it holds a write lock on the calendar properties (the first page of
// their database) from "locked" on standard output until its standard input ends,
// ending the lock waits of others that outlast the store's lock time-out.
// Started from the instance directory like a tool, as its owner.
#include <db.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "caldb.h"
#include "caldb_records.h"
#include "calservice.h"
#include "config.h"
#include "dbut.h"
#include "dbutcalprops.h"
#include "dbutlistings.h"
#include "zrapi.h"

namespace {

// The store's record begins with its Berkeley DB environment.
DB_ENV* StoreEnvironment() {
  void* record = caldb_GetCalDB();
  return record != nullptr ? *static_cast<DB_ENV**>(record) : nullptr;
}

int HoldCalPropsLock() {
  DB_ENV* env = StoreEnvironment();
  if (env == nullptr) return 1;
  DB_TXN* txn = nullptr;
  DB* props = nullptr;
  DBC* cursor = nullptr;
  DBT key, value;
  memset(&key, 0, sizeof key);
  memset(&value, 0, sizeof value);
  int rc = env->txn_begin(env, nullptr, &txn, 0);
  if (rc == 0) rc = db_create(&props, env, 0);
  if (rc == 0) rc = props->open(props, txn, "ovk50calprops.db", nullptr, DB_UNKNOWN, DB_THREAD, 0);
  if (rc == 0) rc = props->cursor(props, txn, &cursor, 0);
  if (rc == 0) rc = cursor->get(cursor, &key, &value, DB_FIRST | DB_RMW);
  if (rc == 0) {
    printf("locked\n");
    fflush(stdout);
    // Meanwhile the lock waits that outlast the store's time-out are ended, as the
    // daemons' deadlock detectors end them.
    for (;;) {
      struct pollfd in = {0, POLLIN, 0};
      if (poll(&in, 1, 10) > 0) {
        char buffer[64];
        if (read(0, buffer, sizeof buffer) <= 0) break;
      }
      env->lock_detect(env, 0, DB_LOCK_EXPIRE, nullptr);
    }
  } else {
    fprintf(stderr, "calprobe: %s\n", db_strerror(rc));
  }
  if (cursor != nullptr) cursor->close(cursor);
  if (txn != nullptr) txn->abort(txn);
  if (props != nullptr) props->close(props, 0);
  return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  int rc = calservice_check_id_permissions("calprobe");
  if (rc != 0) return rc;
  config_cache* cache = config_newcache_fromfile("config/ovk.conf", nullptr);
  if (cache == nullptr) return 1;
  config_setdefaultcache(cache);
  zrapi_init(nullptr);
  zrapi_load_plugins(1);
  dbut_handle* db = nullptr;
  if (dbut_Init(&db) != 0) return 1;
  dbut_FastDB(db, 1);
  dbut_CmdOpenDB(db, 0);
  if (argc == 2 && strcmp(argv[1], "-l") == 0) {
    rc = HoldCalPropsLock();
    argc = 0;
  }
  if (argc == 4 && strcmp(argv[1], "-o") == 0) {
    CALDB_CALPROPS* cp = nullptr;
    rc = dbut_CreateCalendar(db, argv[3], &cp, 1, 0);
    if (rc == 0) rc = dbut_SetPrimaryOwner(db, cp, argv[2]);
    if (cp != nullptr) caldb_FreeCalProps(&cp);
    argc = 0;
  }
  for (int i = 1; i < argc; i++) {
    CALDB_CALPROPS* cp = nullptr;
    if (dbut_ReadCalProps(db, argv[i], &cp) == 0 && cp != nullptr) {
      printf("%s owner=%s name=%s disabled=%d resource=%d\n", argv[i],
             cp->primaryowner != nullptr ? cp->primaryowner : "", cp->name != nullptr ? cp->name : "",
             (cp->access & CALDB_CALPROPS_DISABLED) != 0 ? 1 : 0,
             (cp->access & CALDB_CALPROPS_RESOURCE) != 0 ? 1 : 0);
      caldb_FreeCalProps(&cp);
    } else {
      printf("%s none\n", argv[i]);
    }
  }
  dbut_CmdCloseDB(db);
  dbut_Exit(&db);
  zrapi_uninit();
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return rc;
}
