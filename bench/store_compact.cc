// Compacts a store's home as its checkpoint thread does once enough was written:
//   store_compact HOME PLUGINDIR
// (store_size runs it on the imported home). The store plug-in is loaded from
// PLUGINDIR first: the records of the files are read through it.
#include <stdio.h>

#include <string>

#include "caldb.h"
#include "config.h"
#include "dbenv.h"
#include "zrapi.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s HOME PLUGINDIR\n", argv[0]);
    return 2;
  }
  config_cache* cache = config_newcache();
  std::string counter = std::string(argv[1]) + "/counter";
  char* values[] = {const_cast<char*>(counter.c_str()), nullptr};
  config_set_values(cache, "local.instance.counter.path", values, 0, 0);
  config_setdefaultcache(cache);
  if (zrapi_init(argv[2]) != 0 || zrapi_load_plugins(1) != 0 || check_db() != 1) {
    fprintf(stderr, "the store plug-in did not load\n");
    return 1;
  }
  DB_SUBSYSTEM* r = nullptr;
  int rc = caldb_pvt_OpenDB(&r, 0, 0, argv[1]);
  if (rc != 0) {
    fprintf(stderr, "open: %d\n", rc);
    return 1;
  }
  rc = caldb_pvt_CompactFiles(r);
  if (rc != 0) fprintf(stderr, "compact: %d\n", rc);
  int closed = caldb_pvt_CloseDB(r);
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return rc == 0 && closed == 0 ? 0 : 1;
}
