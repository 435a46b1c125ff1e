// Prints what the store of the instance holds for each calendar id given: a line
// "<calid> owner=<primary owner> name=<name> disabled=<0|1> resource=<0|1>", or
// "<calid> none". With "-o owner calid" it creates the calendar with that primary owner
// instead. Started from the instance directory like a tool, as its owner.
#include <stdio.h>
#include <string.h>

#include "caldb.h"
#include "caldb_records.h"
#include "calservice.h"
#include "config.h"
#include "dbut.h"
#include "dbutcalprops.h"
#include "dbutlistings.h"
#include "zrapi.h"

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
