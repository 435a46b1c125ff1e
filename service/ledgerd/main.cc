// Program entry, start-up, refresh, stop and shutdown of ledgerd.
#include <nspr.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "calcounter.h"
#include "caldaemon.h"
#include "callog.h"
#include "calparser_time.h"
#include "calservice.h"
#include "confwrite.h"
#include "dbutwatch.h"
#include "internal/ledger.h"
#include "ledgerd.h"
#include "ovklogin.h"
#include "sdwp.h"
#include "torvo.h"
#include "zrapi.h"

namespace ledgerd {

char serverconf[1024];
http_engine* httpinst = nullptr;
session_table* sessioninst = nullptr;
GDispCx* pgdcService = nullptr;
volatile sig_atomic_t shuttingdown = 0;
volatile sig_atomic_t stop_requested = 0;
int master = 1;
int open_sock = 1;
int ldap_enabled = 1;
char* instancedir = nullptr;
const char* plugindir = nullptr;
config_cache* cache = nullptr;

namespace {

config_writedriver* write_driver = nullptr;
session_service s_and_m = {nullptr, 1};
counter_instance* sessstat = nullptr;
counter_handle sessstat_current = 0;
counter_handle sessstat_max = 0;

// No worker takes the dead one's place before the master's watch has checked the store.
int OnWorkerExit(http_engine*, pid_t, int status) { return dbut_WatchWorkerEnded(status); }

void RestartWorkers(void (*between)(void)) { http_restart_children(httpinst, between); }

void Shutdown() {
  if (master) qzlog(nullptr, QZLOG_NOTICE, "%s is stopping", kProcess);
  dbut_EndStoreWatch();
  // The workers end first: one that the stop had to kill inside the store may have left
  // it in need of recovery, and a close then would wait for ever for what it held.
  http_uninit(httpinst, kProcess);
  httpinst = nullptr;
  const bool left = master && dbut_StoreLeftToRecovery(kProcess);
  if (!left) sdwp_close();
  session_stop_service(sessioninst, master);
  GDispCx_Delete(pgdcService);
  pgdcService = nullptr;
  free(instancedir);
  instancedir = nullptr;
  session_exit(&sessioninst);
  login_uninit();
  // The threads of a store left open run on: its plug-in stays loaded.
  if (!left) zrapi_uninit();
  if (master) caldaemon_set_stopped(kService, kProcess);
  caldaemon_release_config(&write_driver, &cache);
}

}  // namespace
}  // namespace ledgerd

using namespace ledgerd;

extern "C" {

int c_main(int argc, char** argv) {
  CheckCommandLine(argc, argv);
  return caldaemon_main("OrvalenCalendarDWPService5", kService, argc, argv, serverconf,
                        sizeof serverconf, real_main, service_ctrl);
}

int service_ctrl(int code) {
  if (code == SERVICE_CONTROL_STOP) stop_requested = 1;
  caldaemon_bound_stop(code, master);
  caldaemon_control(code, httpinst, pgdcService, &shuttingdown, http_service_ctrl,
                    GDispCx_Shutdown);
  return 0;
}

void ledgerd_refresh(void) {
  // The file is read again first, so that the settings below are its current ones.
  config_refresh(cache);
  caldaemon_refresh_dirs(cache, kProcess, &plugindir, &instancedir);
  if (httpinst != nullptr && instancedir != nullptr) http_set_instancedir(httpinst, instancedir);
  if (sessioninst != nullptr) session_refresh(sessioninst, instancedir);
  sdwp_refresh();
  qzlog(nullptr, QZLOG_NOTICE, "%s is refreshed", kProcess);
}

int real_main(int argc, char** argv) {
  // 1-4. Never as root; configuration; character sets and NSPR.
  cache = caldaemon_setup(serverconf, &write_driver, cal_glossa_timezone, 0);

  // 5-6. Worker or master; the master's pidfile says "init".
  if (IsWorker(argc, argv)) master = 0;
  if (master) caldaemon_set_started(kService);

  // 7-8. Service log; enabled?
  callog_init(config_get_string(cache, "logfile.dwp.logname", "dwpd.log"), kProcess, 0);
  caldaemon_starting(cache, kProcess, "service.dwp.enable");
  if (master && stop_requested) caldaemon_stop_at_start(kService, kProcess);

  // 9. Engine.
  httpinst = http_init(kProcess, kService, config_get_int(cache, "service.dwp.maxsessions", 5000),
                       config_get_int(cache, "service.dwp.maxthreads", 1000),
                       config_get_int(cache, "service.dwp.numprocesses", 1));
  if (httpinst == nullptr) calservice_exit_fatal("Cannot initialize the HTTP engine", 70);
  http_register_access_protocol(httpinst, "dwp");
  http_set_refresh_cb(httpinst, ledgerd_refresh);
  http_set_callback_funcs(httpinst, ledgerd_connect_cb, ledgerd_get_cb, ledgerd_post_cb,
                          ledgerd_iocomplete_cb, ledgerd_close_cb);
  http_set_log_callbacks(httpinst, callog_open, callog_config, callog_close, callog_refresh);

  // 10. Counters.
  caldaemon_open_counters(kProcess);
  sessstat = calcounter_createinstance("sessstat", 1, nullptr);
  sessstat_current = calcounter_getcounter(sessstat, "numCurrentSessions");
  sessstat_max = calcounter_getcounter(sessstat, "maxSessions");

  // 11-12. Plug-ins, first refresh.
  zrapi_init(plugindir);
  zrapi_load_plugins(config_get_switch(cache, "zrapi.plugin.loadall", 1));
  http_refresh(httpinst, 1);
  qzlog(nullptr, QZLOG_NOTICE, "%s argc=%d argv[0]=%s", kProcess, argc, argv[0]);

  // 13. Options.
  ledgerd_parse_commandline(argc, argv, kOptions);

  // 14. Sockets: a daemon that cannot listen serves nothing and must not report ready.
  if (open_sock) {
    if (http_bind_sockets(httpinst) != 0)
      calservice_exit_fatal("ledgerd: cannot bind the listening sockets", 70);
  } else if (master) {
    if (http_listen_sockets(httpinst) != 0)
      calservice_exit_fatal("ledgerd: cannot listen on the given sockets", 70);
  }

  // 15-16. Session table; the master starts the workers.
  if (master) {
    service_running();
    http_init_counters(httpinst, 1);
  } else {
    sslinit_inherit_cache(kService);
    http_init_counters(httpinst, 0);
  }
  sessioninst = session_init(kProcess, kService, master, ledgerd_session_data_cb, instancedir,
                             sessstat, sessstat_current, sessstat_max);
  if (sessioninst == nullptr)
    qzlog(nullptr, QZLOG_ERR, "%s: cannot open the session table", kProcess);
  if (master) {
    // The watch runs while the master opens the store beside its workers: one of them
    // may die inside the store before that open has ended.
    http_set_worker_exit_cb(httpinst, OnWorkerExit);
    dbut_WatchStoreOpening(kProcess, argv, RestartWorkers);
    caldaemon_launch_workers(httpinst, argv[0], 4000, http_launch_children_pbind,
                             http_launch_children, ledgerd_parse_commandline, kOptions);
  }

  // 17. The number of workers, again.
  http_set_num_processes(httpinst, config_get_int(cache, "service.dwp.numprocesses", 1));

  // 18. Login layer.
  if (ldap_enabled) ldap_enabled = config_get_switch(cache, "service.dwp.ldap.enable", 1);
  if (login_initialize(ldap_enabled, nullptr) != 0 && ldap_enabled)
    calservice_exit_fatal("Cannot connect to Authentication LDAP Server", 78);
  login_initcounters();

  // 19. SSL.
  if (http_ssl_init(httpinst, 0) != 0)
    qzlog(nullptr, QZLOG_ERR, "%s: cannot set up SSL", kProcess);

  // 20. Dispatcher. A stop asked for before it exists ends the loop at once. Its time
  // bound and its word to the workers went out when it came: taken again, the bound
  // would start anew.
  pgdcService = GDispCx_New(0, http_get_max_threads(httpinst), 49152);
  if (pgdcService == nullptr) calservice_exit_fatal("Cannot create the request dispatcher", 70);
  if (stop_requested)
    caldaemon_control(SERVICE_CONTROL_STOP, nullptr, pgdcService, &shuttingdown, http_service_ctrl,
                      GDispCx_Shutdown);
  http_accept(httpinst, pgdcService);
  s_and_m = {sessioninst, master};
  session_start_service(pgdcService, &s_and_m);

  // 21. The calendar database.
  sdwp_init();
  if (master) dbut_WatchStoreOpened();

  // 22. Ready.
  if (master) {
    calservice_set_ready(kService);
    qzlog(nullptr, QZLOG_NOTICE, "%s is ready", kProcess);
  }

  // 23-24. Serve until stopped.
  GDispCx_DispatchLoop(pgdcService);
  Shutdown();
  return 0;
}

}  // extern "C"
