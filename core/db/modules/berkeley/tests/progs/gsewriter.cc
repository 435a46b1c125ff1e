// A scheduling-queue writer for the store's multi-process tests: loads the store
// plug-in from PLUGINDIR, opens HOME and queues COUNT entries for the job "job" of the
// calendar "shared@example.com", all due at the schedule time TIME, leaving the
// offset to the store.
//
//   gsewriter HOME PLUGINDIR TIME COUNT

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "caldb.h"
#include "config.h"
#include "gse.h"
#include "zrapi.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: gsewriter HOME PLUGINDIR TIME COUNT\n");
    return 2;
  }
  config_cache* cache = config_newcache();
  char* counter[] = {const_cast<char*>("counter"), nullptr};
  config_set_values(cache, "local.instance.counter.path", counter, 0, 0);
  config_setdefaultcache(cache);
  if (zrapi_init(argv[2]) != 0 || zrapi_load_plugins(1) != 0 || check_db() != 1) {
    fprintf(stderr, "plug-in not loaded\n");
    return 1;
  }
  DB_SUBSYSTEM* r = nullptr;
  int rc = caldb_pvt_OpenDB(&r, CALDB_OPEN_DEADLOCK, 0, argv[1]);
  if (rc != 0) {
    fprintf(stderr, "open: %d\n", rc);
    return 1;
  }
  long count = strtol(argv[4], nullptr, 10);
  for (long i = 0; i < count && rc == 0; i++) {
    CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
    e->scheduled = static_cast<int32_t>(strtol(argv[3], nullptr, 10));
    e->calid = strdup("shared@example.com");
    e->uid = strdup("job");
    rc = caldb_pvt_WriteGseEntry(r, nullptr, e, nullptr);
    if (rc != 0) fprintf(stderr, "write %ld: %d\n", i, rc);
    caldb_FreeGseEntry(&e);
  }
  int closed = caldb_pvt_CloseDB(r);
  zrapi_uninit();
  config_freecache(cache);
  return rc == 0 && closed == 0 ? 0 : 1;
}
