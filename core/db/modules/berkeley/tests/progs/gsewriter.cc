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
#include "prog_session.h"
#include "zrapi.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: gsewriter HOME PLUGINDIR TIME COUNT\n");
    return 2;
  }
  config_cache* cache = progsession::CounterConfig();
  DB_SUBSYSTEM* r = nullptr;
  if (progsession::LoadAndOpen(argv[2], argv[1], &r) != 0) return 1;
  int rc = 0;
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
