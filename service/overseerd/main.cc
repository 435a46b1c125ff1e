// Program entry, start-up, refresh, stop and shutdown of overseerd.
#include <errno.h>
#include <nspr.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "caldb.h"
#include "caldaemon.h"
#include "callog.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calservice.h"
#include "cldcache.h"
#include "confwrite.h"
#include "convene.h"
#include "internal/overseer.h"
#include "ldapcache.h"
#include "lock.h"
#include "monitors.h"
#include "ovk_directory.h"
#include "ovk_domainaccess.h"
#include "ovk_loginid.h"
#include "ovklogin.h"
#include "overseerd.h"
#include "rada.h"
#include "smtp.h"
#include "torvo.h"
#include "zrapi.h"

namespace overseerd {

// Brings the admin daemon up in a fixed order, serves from a dispatcher loop and takes everything
// down when that loop ends. c_main checks the command line and hands real_main and service_ctrl to
// caldaemon_main as callbacks. real_main fills the globals below from configuration and options,
// opens engine, directory, database, caches and dispatcher, then starts alarms, monitors and the
// scheduling engine, and accepts connections last. Control codes come in through service_ctrl; a
// refresh ends up in overseerd_refresh, by way of a flag and the dispatcher's work function when
// there is no HTTP engine.
char serverconf[1024];
// Stays null when service.admin.port.enable is off; service_ctrl and overseerd_refresh test it to
// tell the two modes apart.
http_engine* httpinst = nullptr;
session_table* sessioninst = nullptr;
GDispCx* pgdcService = nullptr;
LdPoolCtx* admin_ldpool = nullptr;
// Selects how real_main gets its listening sockets: nonzero binds them itself, zero listens on
// sockets it was given.
int open_sock = 1;
int ldap_enabled = 1;
int port_enabled = 1;
int bAlarm = 0;
int bCheckpoint = 0;
int bDeadlock = 0;
int bDiskUsage = 0;
int bServerResponse = 0;
int bPurgeDeleteLog = 0;
int max_sessions = 5000;
int max_threads = 1000;
// Set through caldaemon_control from service_ctrl, hence a type that a signal handler may write.
volatile sig_atomic_t shuttingdown = 0;
// Owned by this process and released with free() in Shutdown, unlike plugindir, which is only
// borrowed. caldaemon_refresh_dirs may replace both.
char* instancedir = nullptr;
const char* plugindir = nullptr;
config_cache* cache = nullptr;

namespace {

config_writedriver* write_driver = nullptr;
ovkDirectory* directory = nullptr;
GSECxStruct* gse = nullptr;
// Lives at file level because session_start_service is given its address and the dispatcher loop
// runs after that call.
session_service s_and_m = {nullptr, 1};
// Without the engine a refresh asked for by signal runs on the dispatcher's loop.
volatile sig_atomic_t refresh_requested = 0;

// A cache's open result (label "cld" or "ldap"); only the upgrade code is singled out.
void CheckCache(int rc, int error, const char* label) {
  // A cache that is switched off is a normal set-up, so it passes without a log line. The same
  // code serves both caches.
  if (rc == CLDCACHE_E_NOTENABLED) return;
  if (rc == 0) {
    qzlog(nullptr, QZLOG_NOTICE, "%s successfully opened the %s cache database", kProcess,
          label);
    return;
  }
  std::string text = std::string("Cannot open ") + label + " cache database";
  // Only -30989 is passed on as the store error; another failure, say error 5, is reported as 0
  // with the same text.
  calservice_exit_store_open(error == -30989 ? error : 0, text.c_str());
}

void CloseCache(int error, const char* label) {
  if (error == CLDCACHE_E_NOTENABLED) return;
  if (error == 0)
    qzlog(nullptr, QZLOG_NOTICE, "%s successfully closed %s cache database", kProcess, label);
  else
    qzlog(nullptr, QZLOG_NOTICE, "Error while closing %s cache database", label);
}

// Undoes real_main once the dispatch loop has returned. Producers of work stop first, then the
// HTTP and login layers, then the caches, dispatcher and database they worked with, and the
// configuration goes last.
void Shutdown() {
  qzlog(nullptr, QZLOG_NOTICE, "%s is stopping", kProcess);
  service_stopping();
  GSECx_Delete(gse);
  gse = nullptr;
  // The alarm thread sends through the mailer state until it has ended.
  caldb_StopServerAlarmDispatch(nullptr);
  // Both database threads are stopped here, well before caldb_CloseDB takes the database away.
  caldb_StopServerPurgeDeleteLogDispatch(nullptr);
  smtp_Exit();
  monitors_exit();
  // Mirrors the port_enabled blocks of real_main: without the port none of these layers was
  // initialised, so none may be taken down.
  if (port_enabled) {
    session_stop_service(sessioninst, 1);
    rada_server_uninit();
    session_exit(&sessioninst);
    login_uninit();
    http_uninit(httpinst, kProcess);
    httpinst = nullptr;
  }
  // Each uninit call reports through err, which is cleared before the second so that a result of
  // the first cache is not logged for the other.
  int err = 0;
  CldCacheUninit(0, &err);
  CloseCache(err, "cld");
  err = 0;
  LdapCacheUninit(0, &err);
  CloseCache(err, "ldap");
  // The monitors' timer groups were created on this dispatcher, so monitors_exit has to come
  // before this.
  GDispCx_Delete(pgdcService);
  pgdcService = nullptr;
  free(instancedir);
  instancedir = nullptr;
  caldb_CloseDB(nullptr);
  zrapi_uninit();
  // The global preference still refers to the directory; it is cleared first so that nothing is
  // left pointing at freed memory.
  ovk_directory_set_pref_global(nullptr);
  if (directory != nullptr) ovk_directory_free(&directory);
  caldaemon_set_stopped(kService, kProcess);
  caldaemon_release_config(&write_driver, &cache);
}

}  // namespace

}  // namespace overseerd

using namespace overseerd;

extern "C" {

int c_main(int argc, char** argv) {
  CheckCommandLine(argc, argv);
  return caldaemon_main("OrvalenCalendarAdminService5", kService, argc, argv, serverconf,
                        sizeof serverconf, real_main, service_ctrl);
}

// Receives control codes for the daemon. The engine and dispatcher are passed along with their own
// control functions, so caldaemon_control can reach both without knowing their types.
int service_ctrl(int code) {
  caldaemon_control(code, httpinst, pgdcService, &shuttingdown, http_service_ctrl,
                    GDispCx_Shutdown);
  // Just a flag is set here, because a refresh does file and log work that does not belong in a
  // signal handler. overseerd_work picks it up.
  if (code == SERVICE_CONTROL_REFRESH && httpinst == nullptr) refresh_requested = 1;
  return 0;
}

void overseerd_work(void*) {
  if (!refresh_requested) return;
  // Cleared before the refresh, not after: a request that arrives while the refresh is running
  // sets it again and gets a run of its own.
  refresh_requested = 0;
  overseerd_refresh();
}

// Re-reads directories, log settings, preferences and configuration in the running process. It is
// also called during start-up, before the engine or the session table may exist, which is why both
// are tested for null.
void overseerd_refresh(void) {
  // Comes first because the new instancedir is handed to the engine and the session table below.
  caldaemon_refresh_dirs(cache, kProcess, &plugindir, &instancedir);
  config_initlog(kService, kProcess);
  if (httpinst != nullptr && instancedir != nullptr) http_set_instancedir(httpinst, instancedir);
  if (sessioninst != nullptr) session_refresh(sessioninst, instancedir);
  caldb_ReloadPrefs(nullptr);
  ovk_directory_cache_refresh();
  config_refresh(cache);
  // The warning-mail settings are read from the configuration just re-read.
  monitors_refresh();
  callog_refresh();
  qzlog(nullptr, QZLOG_NOTICE, "%s is refreshed", kProcess);
}

// The daemon's main function, called back by caldaemon_main. Steps depend on earlier ones, so
// moving one means checking which globals it reads; failures marked fatal leave through the
// calservice_exit functions with codes such as 70 or 78.
int real_main(int argc, char** argv) {
  // 1-3. Never as root; configuration; character sets and NSPR.
  cache = caldaemon_setup(serverconf, &write_driver, cal_glossa_timezone, 1);
  int rc = 0;

  // 4. Pidfile "init".
  caldaemon_set_started(kService);

  // 5-6. Service log; enabled?
  callog_init(config_get_string(cache, "logfile.admin.logname", "admin.log"), kProcess, 0);
  caldaemon_starting(cache, kProcess, "service.admin.enable");

  // 7. Counters.
  caldaemon_open_counters(kProcess);

  // 8. Plug-ins, time zones, stale lock files. The lock files are shared by every service
  // of the instance: they are stale only when no other service runs.
  zrapi_init(plugindir);
  zrapi_load_plugins(config_get_switch(cache, "zrapi.plugin.loadall", 1));
  calparser_loadDefaultTimeZoneList();
  if (!calservice_other_running(kService)) lock_recover(0);

  // 9-10. Settings and engine.
  ldap_enabled = config_get_switch(cache, "service.admin.ldap.enable", 1);
  port_enabled = config_get_switch(cache, "service.admin.port.enable", 1);
  max_sessions = config_get_int(cache, "service.admin.maxsessions", 5000);
  max_threads = config_get_int(cache, "service.admin.maxthreads", 1000);
  if (port_enabled) {
    httpinst = http_init(kProcess, kService, max_sessions, max_threads, 1);
    if (httpinst == nullptr) calservice_exit_fatal("Cannot initialize the HTTP engine", 70);
    // The engine may settle on a different number than the one configured; its figure is kept
    // because the dispatcher is later created with max_threads too.
    max_threads = http_get_max_threads(httpinst);
    http_register_access_protocol(httpinst, "rada");
    // Registered before http_refresh below, so the callbacks are in place when the engine first
    // reads its settings.
    http_set_refresh_cb(httpinst, overseerd_refresh);
    http_set_callback_funcs(httpinst, overseerd_connect_cb, overseerd_get_cb, overseerd_post_cb,
                            overseerd_iocomplete_cb, overseerd_close_cb);
    http_set_log_callbacks(httpinst, callog_open, callog_config, callog_close, callog_refresh);
    http_refresh(httpinst, 1);
    overseerd_session_init();
    http_init_counters(httpinst, 1);
  } else {
    // No engine exists to carry the refresh callback, so the first refresh is made directly.
    overseerd_refresh();
  }

  // 11. Duty switches, then the options, which can only turn duties on.
  qzlog(nullptr, QZLOG_NOTICE, "%s argc=%d argv[0]=%s", kProcess, argc, argv[0]);
  // The duties default to off and are read before the command line, so that an option can still
  // switch one on over a configured 0.
  bAlarm = config_get_switch(cache, "service.admin.alarm", 0);
  bCheckpoint = config_get_switch(cache, "service.admin.checkpoint", 0);
  bDeadlock = config_get_switch(cache, "service.admin.deadlock", 0);
  bDiskUsage = config_get_switch(cache, "service.admin.diskusage", 0);
  bServerResponse = config_get_switch(cache, "service.admin.serverresponse", 0);
  bPurgeDeleteLog = config_get_switch(cache, "service.admin.purge.deletelog", 0);
  rc = overseerd_parse_commandline(argc, argv, kOptions);
  if (rc != 0) service_exit(rc);

  // 12. Sockets, session table, login layer.
  if (port_enabled) {
    if (open_sock && http_bind_sockets(httpinst) != 0)
      calservice_exit_fatal("overseerd: cannot bind the listening sockets", 70);
    if (!open_sock && http_listen_sockets(httpinst) != 0)
      calservice_exit_fatal("overseerd: cannot listen on the given sockets", 70);
    sessioninst = session_init(kProcess, kService, 1, overseerd_session_data_cb, instancedir,
                               adminstat, adminstat_current, adminstat_max);
    if (sessioninst == nullptr)
      qzlog(nullptr, QZLOG_ERR, "%s: cannot open the session table", kProcess);
    http_set_num_processes(httpinst, 1);
    rada_server_init();
    rada_initcounters();
    // A failed login layer is fatal only with LDAP enabled; otherwise the daemon goes on without
    // it.
    if (login_initialize(ldap_enabled, nullptr) != 0 && ldap_enabled)
      calservice_exit_fatal("Cannot connect to Authentication LDAP Server", 78);
    login_initcounters();
  }

  // 13. Directory.
  directory = ovk_directory_new(3, 6, nullptr);
  ovk_directory_set_pref_global(directory);
  ovk_loginid_prime();
  ovkDomainAccess_prime(directory);

  // 14. Calendar database: calendars may live on back-end servers.
  qzlog(nullptr, QZLOG_NOTICE, "%s attempting to open Calendar Database", kProcess);
  // Each duty adds its own bit to the base value: checkpoint alone gives 5, deadlock alone 6, both
  // together 7.
  uint32_t flags = 4;
  if (bCheckpoint) flags |= 1;
  if (bDeadlock) flags |= 2;
  rc = caldb_OpenDB(flags, 0, nullptr, nullptr);
  if (rc != 0) calservice_exit_store_open(rc, "Cannot open calendar database");
  qzlog(nullptr, QZLOG_NOTICE, "%s successfully opened the Calendar Database", kProcess);

  // 15. Caches without their threads.
  int err = 0;
  rc = CldCacheInit(0, &err, instancedir);
  CheckCache(rc, err, "cld");
  err = 0;
  rc = LdapCacheInit(0, &err, instancedir);
  CheckCache(rc, err, "ldap");

  // 16. Dispatcher.
  pgdcService = GDispCx_New(0, max_threads, 49152);
  if (pgdcService == nullptr) calservice_exit_fatal("Cannot create the request dispatcher", 70);
  GDispCx_SetWorkFunction(pgdcService, overseerd_work, nullptr);

  // The mail layer of the scheduling engine. The mailer state is the process's: the alarm
  // thread sets it up again (same relay) when it starts, so this comes first, while
  // nothing sends.
  const char* smtphost = config_get_string(cache, "caldb.smtphost", nullptr);
  int smtpport = config_get_int(cache, "caldb.smtpport", 25);
  smtp_Init();
  // An unset or empty host falls back to the local machine for ordinary mail. The alarm check
  // below tests smtphost itself, so this fallback does not satisfy it.
  smtp_SetHost(smtphost != nullptr && *smtphost != '\0' ? smtphost : "127.0.0.1");
  smtp_SetPort(smtpport);

  // 17. Server alarms.
  if (bAlarm && config_get_switch(cache, "caldb.serveralarms", 1)) {
    if (smtphost == nullptr || *smtphost == '\0')
      calservice_exit_fatal("Alarms are enabled, but no mail server has been specified", 78);
    if (ldap_enabled && Admin_LdPool_Init() != 0)
      calservice_exit_fatal("Cannot connect to User Group LDAP Server", 78);
    if (caldb_StartServerAlarmDispatch(nullptr, smtphost, static_cast<uint32_t>(smtpport),
                                       zradm_HandleAlarmQueries) != 0)
      calservice_exit_fatal("Cannot start Alarm Dispatch thread", 70);
  }
  qzlog(nullptr, QZLOG_DEBUG, "After alarm thread is dispatched in %s", kProcess);

  // 18. Delete-log purge.
  if (bPurgeDeleteLog && caldb_StartServerPurgeDeleteLogDispatch(nullptr) != 0)
    calservice_exit_fatal("Cannot start Purge DeleteLog Dispatch thread", 70);
  qzlog(nullptr, QZLOG_DEBUG, "After purge thread is dispatched in %s", kProcess);

  // 19. Monitors and their warnings.
  monitors_init(bDiskUsage, bServerResponse);

  // 21. Scheduling engine.
  gse = GSECx_New();
  if (gse == nullptr) calservice_exit_fatal("Cannot start GSE Engine", 70);
  // Invitations to directory users who have not signed in yet wait in their calendars.
  if (ldap_enabled) gse_set_calendar_maker(overseerd_make_user_calendar);

  // 22. Accepting.
  if (port_enabled) {
    // Connections are taken only now, when database, caches, directory and scheduling engine are
    // all up, so that no request meets a half-built process.
    http_accept(httpinst, pgdcService);
    s_and_m = {sessioninst, 1};
    session_start_service(pgdcService, &s_and_m);
  }

  // 23. Ready; serve until stopped.
  calservice_set_ready(kService);
  qzlog(nullptr, QZLOG_NOTICE, "%s is ready", kProcess);
  service_running();
  // Blocks here for the life of the service. GDispCx_Shutdown, passed on by service_ctrl, is what
  // ends it, and the teardown then runs on this same thread.
  GDispCx_DispatchLoop(pgdcService);
  Shutdown();
  return 0;
}

}  // extern "C"
