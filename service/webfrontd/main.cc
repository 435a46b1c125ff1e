// Program entry, start-up, refresh, stop and shutdown of webfrontd.
#include <nspr.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>

#include "caldb.h"
#include "calcounter.h"
#include "caldaemon.h"
#include "calfile.h"
#include "callog.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "calservice.h"
#include "cldcache.h"
#include "confwrite.h"
#include "dbut.h"
#include "dbutfiles.h"
#include "dbutwatch.h"
#include "internal/frontend.h"
#include "internal/wcap.h"
#include "ldapcache.h"
#include "ovk_attribute.h"
#include "ovk_calid.h"
#include "ovk_domainaccess.h"
#include "ovk_loginid.h"
#include "ovklogin.h"
#include "pageview.h"
#include "signon.h"
#include "torvo.h"
#include "userattr.h"
#include "verifypass.h"
#include "webfrontd.h"
#include "zrapi.h"

namespace webfrontd {

char serverconf[1024];
int master = 1;
int open_sock = 1;
int ldap_enabled = 1;
int bRecover = 0;
http_engine* httpinst = nullptr;
session_table* sessioninst = nullptr;
GDispCx* pgdcService = nullptr;
volatile sig_atomic_t shuttingdown = 0;
volatile sig_atomic_t stop_requested = 0;
char* instancedir = nullptr;
const char* plugindir = nullptr;
globalmutex_handle* pPidfile_globalmutex = nullptr;
qzlog_handle* HTTP_COMMAND_LOG = nullptr;
session_context* anon_session_ctx = nullptr;
session_service s_and_m = {nullptr, 0};
config_cache* cache = nullptr;
ovkDirectory* directory = nullptr;

namespace {

config_writedriver* write_driver = nullptr;
counter_instance* sessstat = nullptr;
counter_handle sessstat_current = 0;
counter_handle sessstat_max = 0;

// A cache's open result (label "cld" or "ldap").
void CheckCache(int rc, int error, const char* label) {
  if (rc == CLDCACHE_E_NOTENABLED) return;
  if (rc == 0) {
    qzlog(nullptr, QZLOG_NOTICE, "%s successfully opened %s cache database", kProcess, label);
    return;
  }
  std::string text = std::string("Cannot open ") + label + " cache database";
  calservice_exit_store_open(error, text.c_str());
}

void CloseCache(int error, const char* label) {
  if (error == CLDCACHE_E_NOTENABLED) return;
  if (error == 0)
    qzlog(nullptr, QZLOG_NOTICE, "%s successfully closed %s cache database", kProcess, label);
  else
    qzlog(nullptr, QZLOG_NOTICE, "Error while closing %s cache database", label);
}

void DeleteAttachments() {
  const char* base = http_get_attachdir(httpinst);
  if (base == nullptr) return;
  std::string dir = std::string(base) + "/attachments";
  calfile_delete_dir_recursive(dir.c_str());
}

// caldb.cld.type compared over each keyword's length, in any case.
int OpenFlags() {
  const char* type = config_get_string(cache, "caldb.cld.type", "local");
  if (type == nullptr) type = "";
  struct Row {
    const char* keyword;
    int flags;
  };
  static const Row kTypes[] = {{"local", 0}, {"directory", 4}, {"algorithmic", 4}};
  for (const Row& r : kTypes)
    if (strncasecmp(type, r.keyword, strlen(r.keyword)) == 0) return r.flags;
  calservice_exit_fatal("Invalid CLD type", 70);
}

// A stop during start-up, before anything serves: the process ends as stopped.
[[noreturn]] void StopDuringStartUp() {
  qzlog(nullptr, QZLOG_NOTICE, "%s is stopping", kProcess);
  service_exit(0);
  exit(0);
}

// Store open flags of the master: it runs the store's checkpoint and deadlock-detection
// threads for the instance, as the administration daemon would.
constexpr int kMasterStoreThreads = 0x1 | 0x2;
int store_flags = 0;

// No worker takes the dead one's place before the master's watch has checked the store.
int OnWorkerExit(http_engine*, pid_t, int status) { return dbut_WatchWorkerEnded(status); }

void RestartWorkers(void (*between)(void)) { http_restart_children(httpinst, between); }

// A worker waits for its master's ready state; told to stop meanwhile (its master
// ended, for one), it ends at once.
void WaitForMaster() {
  int limit = config_get_int(cache, "service.admin.starttime", 60);
  for (int waited = 0;; waited++) {
    if (stop_requested) StopDuringStartUp();
    pid_t pid = 0;
    if (calservice_wait_ready(kService, 1, &pid) == 0 || waited >= limit) return;
  }
}

void LaunchWorkers(char* program) {
  http_set_worker_exit_cb(httpinst, OnWorkerExit);
  caldaemon_launch_workers(httpinst, program, 1000, http_launch_children_pbind,
                           http_launch_children, webfrontd_parse_commandline, kOptions);
}

// A store that a worker may have left in need of recovery is left as it is (false),
// and the next open recovers it.
bool CloseStore() {
  if (master && dbut_StoreLeftToRecovery(kProcess)) return false;
  caldb_CloseDB(nullptr);
  return true;
}

void Shutdown() {
  if (master) qzlog(nullptr, QZLOG_NOTICE, "%s is stopping", kProcess);
  dbut_EndStoreWatch();
  if (HTTP_COMMAND_LOG != nullptr) {
    callog_close(HTTP_COMMAND_LOG);
    HTTP_COMMAND_LOG = nullptr;
  }
  session_stop_service(sessioninst, master);
  GDispCx_Delete(pgdcService);
  pgdcService = nullptr;
  cal_html_Uninit();
  WcapStop();
  anonymous_session_uninit();
  free(instancedir);
  instancedir = nullptr;
  session_exit(&sessioninst);
  int err = 0;
  CldCacheUninit(master, &err);
  CloseCache(err, "cld");
  err = 0;
  LdapCacheUninit(master, &err);
  CloseCache(err, "ldap");
  login_uninit();
  if (master) DeleteAttachments();
  http_uninit(httpinst, kProcess);
  httpinst = nullptr;
  // The threads of a store left open run on: its plug-in stays loaded.
  if (CloseStore()) zrapi_uninit();
  ovk_directory_set_pref_global(nullptr);
  ovk_directory_free(&directory);
  if (master) caldaemon_set_stopped(kService, kProcess);
  if (pPidfile_globalmutex != nullptr) {
    globalmutex_close(pPidfile_globalmutex);
    pPidfile_globalmutex = nullptr;
  }
  caldaemon_release_config(&write_driver, &cache);
}

}  // namespace
}  // namespace webfrontd

using namespace webfrontd;

extern "C" {

int c_main(int argc, char** argv) {
  CheckCommandLine(argc, argv, kOptions);
  return caldaemon_main("OrvalenCalendarHTTPService5", kService, argc, argv, serverconf,
                        sizeof serverconf, real_main, service_ctrl);
}

int service_ctrl(int code) {
  // The engine runs the refresh callback on its own thread: nothing here may take a
  // lock that the interrupted thread could hold.
  if (code == SERVICE_CONTROL_STOP) stop_requested = 1;
  caldaemon_bound_stop(code, master);
  caldaemon_control(code, httpinst, pgdcService, &shuttingdown, http_service_ctrl,
                    GDispCx_Shutdown);
  return 0;
}

void sessstat_init(void) {
  sessstat = calcounter_createinstance("sessstat", 1, nullptr);
  sessstat_current = calcounter_getcounter(sessstat, "numCurrentSessions");
  sessstat_max = calcounter_getcounter(sessstat, "maxSessions");
}

void recover_caldb(void) {
  if (bRecover != 1) return;
  dbut_handle* handle = nullptr;
  int rc = dbut_Init(&handle);
  if (rc != 0 || handle == nullptr) {
    qzlog(nullptr, QZLOG_WARNING, "Unable to attempt recovery of any database, error=%d", rc);
    return;
  }
  if (dbut_recover_check_files(nullptr, DBUT_KIND_CALENDAR, 1) == 0) {
    qzlog(nullptr, QZLOG_NOTICE, "Attempting to recover calendar database");
    rc = dbut_RecoverDB(handle, nullptr, 0);
    if (rc == 0)
      qzlog(nullptr, QZLOG_NOTICE, "Successfully recovered calendar database");
    else
      qzlog(nullptr, QZLOG_WARNING, "Unable to recover calendar database, error=%d", rc);
  }
  dbut_CmdCloseDB(handle);
  dbut_Exit(&handle);
}

void webfrontd_refresh(void) {
  caldaemon_refresh_dirs(cache, kProcess, &plugindir, &instancedir);
  config_initlog(kService, kProcess);
  if (httpinst != nullptr && instancedir != nullptr) http_set_instancedir(httpinst, instancedir);
  if (sessioninst != nullptr) session_refresh(sessioninst, instancedir);
  caldb_ReloadPrefs(nullptr);
  ovk_directory_cache_refresh();
  config_refresh(cache);
  callog_refresh();
  qzlog(nullptr, QZLOG_NOTICE, "%s is refreshed", kProcess);
}

int real_main(int argc, char** argv) {
  // 1-3. Never as root; configuration; character sets and NSPR.
  cache = caldaemon_setup(serverconf, &write_driver, cal_glossa_timezone, 1);
  int rc = 0;

  // 4. The pidfile's mutex.
  char mutex_name[256];
  snprintf(mutex_name, sizeof mutex_name, "pidfile_mutex_%.200s", kService);
  pPidfile_globalmutex = globalmutex_open(mutex_name);
  if (pPidfile_globalmutex == nullptr)
    qzlog(nullptr, QZLOG_ERR, "%s: Unable to obtain Pidfile Global Mutex", kProcess);

  // 5-6. Worker or master; the master's pidfile says "init".
  webfrontd_set_slave(argc, argv, kOptions);
  if (master) caldaemon_set_started(kService);

  // 7-8. Service log and command log.
  callog_init(config_get_string(cache, "logfile.http.logname", "server.log"), kProcess, 0);
  if (config_get_switch(cache, "service.httpd.commandlog", 0)) {
    HTTP_COMMAND_LOG = callog_open("commandlog.txt", kProcess);
    if (HTTP_COMMAND_LOG == nullptr) perror("callog_open");
  }

  // 9. Starting up; enabled?
  caldaemon_starting(cache, kProcess, "service.http.enable");
  if (master && stop_requested) caldaemon_stop_at_start(kService, kProcess);

  // 10. Engine.
  int maxsessions = config_get_int(cache, "service.http.maxsessions", 5000);
  int maxthreads = config_get_int(cache, "service.http.maxthreads", 1000);
  int numprocesses = config_get_int(cache, "service.http.numprocesses", 1);
  httpinst = http_init(kProcess, kService, maxsessions, maxthreads, numprocesses);
  if (httpinst == nullptr) calservice_exit_fatal("Cannot initialize the HTTP engine", 70);
  http_register_access_protocol(httpinst, "wcap");
  http_set_refresh_cb(httpinst, webfrontd_refresh);
  http_set_callback_funcs(httpinst, webfrontd_connect_cb, webfrontd_get_cb, webfrontd_post_cb,
                          webfrontd_iocomplete_cb, webfrontd_close_cb);
  http_set_log_callbacks(httpinst, callog_open, callog_config, callog_close, callog_refresh);
  http_set_body_limit(httpinst, webfrontd::WcapBodyLimit);
  http_set_head_callback(httpinst, webfrontd_head_cb);

  // 11. Counters.
  caldaemon_open_counters(kProcess);
  sessstat_init();

  // 12. Plug-ins, time zones, first refresh.
  zrapi_init(plugindir);
  zrapi_load_plugins(config_get_switch(cache, "zrapi.plugin.loadall", 1));
  calparser_loadDefaultTimeZoneList();
  http_refresh(httpinst, 1);

  // 13. Second option pass.
  qzlog(nullptr, QZLOG_NOTICE, "%s: argc=%d argv[0]=%s", kProcess, argc, argv[0]);
  ldap_enabled = config_get_switch(cache, "service.http.ldap.enable", 1);
  webfrontd_parse_commandline(argc, argv, kOptions);

  // 14. Sockets: a daemon that cannot listen serves nothing and must not report ready.
  if (open_sock) {
    if (http_bind_sockets(httpinst) != 0)
      calservice_exit_fatal("webfrontd: cannot bind the listening sockets", 70);
  } else if (master) {
    if (http_listen_sockets(httpinst) != 0)
      calservice_exit_fatal("webfrontd: cannot listen on the given sockets", 70);
  }

  // 15. Session table, caches, workers.
  int cld_err = 0;
  int ldap_err = 0;
  int cld_rc;
  int ldap_rc;
  if (master) {
    recover_caldb();
    service_running();
    http_init_counters(httpinst, 1);
    sessioninst = session_init(kProcess, kService, 1, http_session_data_cb, instancedir,
                               sessstat, sessstat_current, sessstat_max);
    cld_rc = CldCacheInit(1, &cld_err, instancedir);
    ldap_rc = LdapCacheInit(1, &ldap_err, instancedir);
  } else {
    sslinit_inherit_cache(kService);
    http_init_counters(httpinst, 0);
    sessioninst = session_init(kProcess, kService, 0, http_session_data_cb, instancedir,
                               sessstat, sessstat_current, sessstat_max);
    cld_rc = CldCacheInit(0, &cld_err, instancedir);
    ldap_rc = LdapCacheInit(0, &ldap_err, instancedir);
  }
  if (sessioninst == nullptr)
    qzlog(nullptr, QZLOG_ERR, "%s: cannot open the session table", kProcess);
  CheckCache(cld_rc, cld_err, "cld");
  CheckCache(ldap_rc, ldap_err, "ldap");
  if (master) LaunchWorkers(argv[0]);

  // 16. Single sign-on; the number of workers, again.
  wj_sso_setup(sessioninst);
  qzlog(nullptr, QZLOG_DEBUG, "%s: wj_sso_enable = %d", kProcess, wj_sso_enabled);
  http_set_num_processes(httpinst, config_get_int(cache, "service.http.numprocesses", 1));

  // 17. Login layer.
  if (login_initialize(ldap_enabled, nullptr) != 0 && ldap_enabled)
    calservice_exit_fatal("Cannot connect to Authentication LDAP Server", 78);
  login_initcounters();

  // 18. Directory.
  if (ldap_enabled && !ReachUserGroupDirectory()) {
    if (stop_requested) StopDuringStartUp();
    calservice_exit_fatal("Cannot connect to User Group LDAP Server", 78);
  }
  directory = ovk_directory_new(3, 6, verifypass_get_dmap());
  if (directory == nullptr) calservice_exit_fatal("Cannot connect to User Group LDAP Server", 78);
  ovk_directory_set_pref_global(directory);
  webfrontd_assign_ug_ldpool(ovk_directory_get_ldapPool(directory));
  ovk_loginid_prime();
  ovkCalid_prime();
  ovkAttribute_prime();
  ovkDomainAccess_prime(directory);

  // 19. Lookup pools.
  if (ldap_enabled) webfrontd_assign_lookup_ldpools();

  // 20. Attachments of an earlier run.
  if (master) DeleteAttachments();

  // 21. Calendar database. A worker opens it once the master has (its ready state):
  // processes creating a fresh environment at the same time fail.
  if (!master) WaitForMaster();
  qzlog(nullptr, QZLOG_NOTICE, "%s attempting to open Calendar Database", kProcess);
  store_flags = OpenFlags() | (master ? kMasterStoreThreads : 0);
  rc = caldb_OpenDB(static_cast<uint32_t>(store_flags), 0, nullptr, nullptr);
  if (rc != 0) calservice_exit_store_open(rc, "Cannot open calendar database");
  qzlog(nullptr, QZLOG_NOTICE, "%s successfully opened the Calendar Database", kProcess);
  if (master) dbut_WatchStore(kProcess, argv, RestartWorkers);
  caldb_InitStatCounts(nullptr);

  // 22. SSL.
  if (config_get_switch(cache, "service.http.ssl.usessl", 0) == 1 &&
      http_ssl_init(httpinst, 0) != 0)
    qzlog(nullptr, QZLOG_ERR, "%s: cannot set up SSL", kProcess);

  // 23. Anonymous session.
  anonymous_session_init();
  WcapStart();
  cal_html_Init(0);

  // 24. Dispatcher. A stop asked for before it exists ends the loop at once. Its time
  // bound and its word to the workers went out when it came: taken again, the bound
  // would start anew.
  pgdcService = GDispCx_New(0, http_get_max_threads(httpinst), 131072);
  if (pgdcService == nullptr) calservice_exit_fatal("Cannot create the request dispatcher", 70);
  if (stop_requested)
    caldaemon_control(SERVICE_CONTROL_STOP, nullptr, pgdcService, &shuttingdown, http_service_ctrl,
                      GDispCx_Shutdown);
  http_accept(httpinst, pgdcService);
  s_and_m = {sessioninst, master};
  session_start_service(pgdcService, &s_and_m);

  // 25. Ready.
  if (master) {
    calservice_set_ready(kService);
    qzlog(nullptr, QZLOG_NOTICE, "%s is ready", kProcess);
  } else {
    WaitForMaster();
    if (pPidfile_globalmutex != nullptr) globalmutex_hold(pPidfile_globalmutex);
    calservice_append_child_pid(kService);
    if (pPidfile_globalmutex != nullptr) globalmutex_release(pPidfile_globalmutex);
  }

  // 26. Serve until stopped.
  GDispCx_DispatchLoop(pgdcService);
  Shutdown();
  return 0;
}

}  // extern "C"
