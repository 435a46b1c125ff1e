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
  if (rc == -30989)
    calservice_exit_fatal(
        "The calendar database requires a upgrade.\n"
        "                Please run tkuplift and then restart the service.\n"
        "                Sites must backup their calendar database before upgrading them to "
        "the new version.",
        70);
  if (rc == 10012)
    calservice_exit_fatal(
        "Failed dbversion check. Version numbers are mismatched.\n"
        "Please migrate the DB using tktransfer tool.",
        70);
  if (rc != 0) calservice_exit_fatal("Cannot open calendar database", 70);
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
