// Start-up, refresh and close of the library: the calendar database and the digest
// switch.
#include "caldb.h"
#include "calservice.h"
#include "config.h"
#include "internal/ledgerwire.h"
#include "qzlog.h"
#include "sdwp.h"

namespace {

void ReadSettings() {
  sdwp::bGenMD5 = config_get_switch(config_getdefaultcache(), "caldb.dwp.md5", 0) ? 1 : 0;
}

}  // namespace

extern "C" {

int sdwp_init(void) {
  qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_GENERAL,
        "Database Server attempting to open Calendar Database");
  int rc = caldb_OpenDB(0, 0, nullptr, nullptr);
  if (rc != 0) calservice_exit_store_open(rc, "Cannot open calendar database");
  qzlog(nullptr, QZLOG_NOTICE | QZLOG_FAC_GENERAL,
        "Database Server successfully opened the Calendar Database");
  caldb_InitStatCounts(nullptr);
  ReadSettings();
  return 0;
}

void sdwp_refresh(void) {
  caldb_ReloadPrefs(nullptr);
  ReadSettings();
}

void sdwp_close(void) { caldb_CloseDB(nullptr); }

}  // extern "C"
