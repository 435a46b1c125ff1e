// keeperd: the store's place among the services. It holds the "store" service's
// pidfile (init, then ready) for as long as it runs, re-reads the configuration on
// SIGHUP and ends in order on SIGTERM or SIGINT, removing its pidfile. Its program file
// is keeperd.pl, the name the service table knows it by.
#include <signal.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "callog.h"
#include "calservice.h"
#include "config.h"
#include "qzlog.h"
#include "torvo.h"

namespace {

constexpr const char* kService = "store";
constexpr const char* kProcess = "keeperd";

volatile sig_atomic_t stop_requested = 0;
volatile sig_atomic_t refresh_requested = 0;
config_cache* cache = nullptr;

int Control(int code) {
  if (code == SERVICE_CONTROL_STOP) stop_requested = 1;
  if (code == SERVICE_CONTROL_REFRESH) refresh_requested = 1;
  return 0;
}

int Run(int, char** argv) {
  if (geteuid() == 0) calservice_exit_fatal("Must run command as the almanor user", 64);
  char conf[CALSERVICE_PATH_SIZE];
  calservice_setup_serverconf(argv[0], conf, nullptr);
  cache = config_newcache();
  config_setdefaultcache(cache);
  config_driver* reader = config_readdriver_fileinit(conf);
  if (cache == nullptr || reader == nullptr)
    calservice_exit_fatal("Configuration database initialization failed", 1);
  config_adddriver(cache, nullptr, reader);
  int rc = config_fetch(cache);
  if (rc != 0) calservice_exit_fatal("Configuration database initialization failed", rc);
  if (calservice_set_started(kService) != 0)
    calservice_exit_fatal("Unable to set started state", 70);
  callog_init("store.log", kProcess, 0);
  if (calservice_set_ready(kService) != 0) calservice_exit_fatal("Unable to set ready state", 70);
  qzlog(nullptr, QZLOG_NOTICE, "%s is ready", kProcess);
  while (!stop_requested) {
    if (refresh_requested) {
      refresh_requested = 0;
      config_refresh(cache);
      qzlog(nullptr, QZLOG_NOTICE, "%s is refreshed", kProcess);
    }
    struct timespec ts = {0, 100 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  calservice_set_stopped(kService);
  qzlog(nullptr, QZLOG_NOTICE, "%s is stopped", kProcess);
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  return 0;
}

}  // namespace

extern "C" OVK_EXPORT int c_main(int argc, char** argv) {
  int rc = calservice_check_id_permissions(argv[0]);
  if (rc != 0) return rc;
  return service_start("OrvalenCalendarStoreWatcher", kService, argc, argv, Run, Control);
}
