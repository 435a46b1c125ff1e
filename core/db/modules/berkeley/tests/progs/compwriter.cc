// A component writer for the store's multi-process tests: loads the store plug-in
// from PLUGINDIR (records are made through it), opens HOME with the deadlock thread
// and writes COUNT events "<PREFIX><n>" with an alarm into the calendar
// "shared@example.com", one transaction each.
//
//   compwriter HOME PLUGINDIR PREFIX COUNT

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "caldb.h"
#include "calprops.h"
#include "compstore.h"
#include "config.h"
#include "prog_session.h"
#include "zrapi.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: compwriter HOME PLUGINDIR PREFIX COUNT\n");
    return 2;
  }
  config_cache* cache = progsession::CounterConfig();
  DB_SUBSYSTEM* r = nullptr;
  if (progsession::LoadAndOpen(argv[2], argv[1], &r) != 0) return 1;
  int rc = 0;
  CALDB_CALPROPS* cal = nullptr;
  caldb_pvt_CreateCalProps(r, "shared@example.com", &cal);
  long count = strtol(argv[4], nullptr, 10);
  int32_t now = static_cast<int32_t>(time(nullptr));
  for (long i = 0; i < count && rc == 0; i++) {
    CALDB_VEVENT* e = caldb_NewEvent();
    e->comp.uid = strdup((std::string(argv[3]) + std::to_string(i)).c_str());
    e->comp.start = now + 86400 + static_cast<int32_t>(i) * 3600;
    e->end = e->comp.start + 1800;
    e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
    CALDB_VALARM* a = caldb_NewAlarm();
    a->trigger = e->comp.start - 600;
    e->comp.alarms = array_new();
    array_append(e->comp.alarms, a);
    rc = caldb_pvt_WriteComponent(r, cal, &e->comp, 0, nullptr);
    if (rc != 0) fprintf(stderr, "write %ld: %d\n", i, rc);
    caldb_FreeEvent(&e);
  }
  caldb_FreeCalProps(&cal);
  int closed = caldb_pvt_CloseDB(r);
  zrapi_uninit();
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return rc == 0 && closed == 0 ? 0 : 1;
}
