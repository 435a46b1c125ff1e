/* The public headers of libaddonhost and libaddoncom compile as C11. */
#include "addoncom.h"
#include "zralmanor.h"
#include "zrapi.h"
#include "zrapi_functable.h"
#include "zrapi_plugin.h"

int addonhost_headers_c(void);
int addonhost_headers_c(void) {
  zrapi_plugin_functions rec = {0};
  DBFuncs* db = &rec.table.db;
  return (int)sizeof(*db) + (kPluginIID.m0 != 0) + (int)ZRAPI_PLUGIN_DATABASE;
}
