// A writer for the store's multi-process tests: opens the home given (with the
// checkpoint and deadlock threads), optionally looks one key up and prints
// "found KEY=VALUE", then writes "writer-<i>" = "value-<i>" into the events file, one
// transaction each, printing "committed <i>" after every commit. The count "forever"
// writes until the process is killed.
//
//   ledgerwriter HOME COUNT|forever [KEY]

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "config.h"
#include "dbenv.h"
#include "prog_session.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ledgerwriter HOME COUNT|forever [KEY]\n");
    return 2;
  }
  config_cache* cache = progsession::CounterConfig();

  DB_SUBSYSTEM* r = nullptr;
  int rc = caldb_pvt_OpenDB(&r, CALDB_BERKELEY_CHECKPOINTING | CALDB_BERKELEY_DEADLOCKDETECTION, 0, argv[1]);
  if (rc != 0) {
    fprintf(stderr, "open: %d\n", rc);
    return 1;
  }
  if (argc > 3) {
    DBT k, v;
    memset(&k, 0, sizeof k);
    memset(&v, 0, sizeof v);
    k.data = argv[3];
    k.size = static_cast<u_int32_t>(strlen(argv[3]));
    k.ulen = k.size;
    k.flags = DB_DBT_USERMEM;
    v.flags = DB_DBT_MALLOC;
    if (r->pEventsDB->get(r->pEventsDB, nullptr, &k, &v, 0) == 0) {
      printf("found %s=%.*s\n", argv[3], static_cast<int>(v.size), static_cast<char*>(v.data));
      free(v.data);
    }
  }
  bool forever = strcmp(argv[2], "forever") == 0;
  long count = forever ? 0 : strtol(argv[2], nullptr, 10);
  for (long i = 0; forever || i < count; i++) {
    rc = progsession::Put(r, r->pEventsDB, "writer-" + std::to_string(i), "value-" + std::to_string(i));
    if (rc != 0) {
      fprintf(stderr, "write %ld: %d\n", i, rc);
      return 1;
    }
    printf("committed %ld\n", i);
    fflush(stdout);
  }
  rc = caldb_pvt_CloseDB(r);
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return rc == 0 ? 0 : 1;
}
