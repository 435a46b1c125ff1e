// Program entry, start-up, broker attempts with their retries, refresh and stop of
// remindd.
#include <errno.h>
#include <nspr.h>
#include <plgetopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "caldb.h"
#include "calparser_time.h"
#include "calparser_tz.h"
#include "callog.h"
#include "calservice.h"
#include "calversion.h"
#include "config.h"
#include "dbenv.h"
#include "glossa.h"
#include "lock.h"
#include "qzlog.h"
#include "remindd.h"
#include "smtp.h"
#include "torvo.h"
#include "zrapi.h"

namespace remindd {
namespace {

// One name serves the started, ready and stopped states, the log set-up, the lookup of other
// running services and service_start, so all of them must keep using this constant.
constexpr const char* kService = "notify";
constexpr const char* kProgram = "remindd";
// A colon marks an option that takes an argument. remindd_parse_commandline also searches this
// string to tell a missing argument from an unknown option.
constexpr const char* kOptions = "h:p:v9:#sf";
constexpr const char* kBuildDate = __DATE__;
constexpr const char* kRelease = "REL-07";

char serverconf[1024];
config_cache* cache = nullptr;
std::string host = "127.0.0.1";
unsigned short port = 57997;
const char* plugindir = nullptr;
// Owned here: remindd_refresh frees the old string before taking a new one, and Stop frees the
// last.
char* instancedir = nullptr;
// Set once by service_ctrl and not cleared again. Attempt, Pause, RetryAllowed and the loop in
// real_main poll it.
volatile sig_atomic_t shuttingdown = 0;
volatile sig_atomic_t refresh_requested = 0;
// Set at the first successful subscription and kept for the rest of the run; until then
// RetryAllowed applies the start-up limit.
bool started = false;
bool failed = false;
int retries = 0;
GDispCx* dispatcher = nullptr;
bool store_open = false;
// The store's open flags: calendar lookup (calendars of back-end servers), and no
// change publisher.
constexpr uint32_t kStoreFlags = CALDB_OPEN_CLD | CALDB_OPEN_NO_PUBLISHER;

// One per attempt.
struct Context {
  // Lives on the stack of Attempt and is handed to the callbacks as their context, so it is valid
  // only while that attempt runs.
  pas_dispatcher_t* notifications;
  GDispCx* dispatcher;
  subscriber_t* subscriber;
  subscription_t* subscription;
};

// Runs inside the dispatcher, so service_ctrl only has to set a flag. The flag is cleared before
// the refresh: a request arriving during the refresh is then kept for the next call instead of
// being lost.
void Work(void*) {
  if (!refresh_requested) return;
  refresh_requested = 0;
  remindd_refresh();
}

// Sleeps the given seconds unless a stop comes first.
void Pause(int seconds) {
  // Waits in slices of 100 ms, so 10 seconds are 100 slices and a stop is noticed after about one
  // slice instead of after the whole interval.
  for (int i = 0; i < seconds * 10 && !shuttingdown; i++) {
    struct timespec ts = {0, 100 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

// One connection to the broker, from building the dispatcher to tearing it down. The call blocks
// in the dispatch loop while remindd_start, remindd_work and remindd_send run from it. A return
// without a stop request counts as a lost broker, and real_main then asks RetryAllowed.
void Attempt() {
  dispatcher = GDispCx_New(0, 1000, 49152);
  if (dispatcher == nullptr) {
    failed = true;
    return;
  }
  GDispCx_SetWorkFunction(dispatcher, Work, nullptr);
  Context ctx = {pas_dispatcher_new(dispatcher), dispatcher, nullptr, nullptr};
  if (ctx.notifications == nullptr ||
      subscriber_new_a(ctx.notifications, nullptr, host.c_str(), port, remindd_start, &ctx) != 0) {
    failed = true;
  } else {
    calservice_set_ready(kService);
    qzlog(nullptr, QZLOG_NOTICE, "%s is ready", kProgram);
    // A stop that came before the dispatcher existed only set the flag, because service_ctrl had
    // nothing to shut down. Without this check the loop would start regardless of it.
    if (shuttingdown) GDispCx_Shutdown(dispatcher);
    GDispCx_DispatchLoop(dispatcher);
  }
  // Torn down in reverse order of creation. The subscriber is null here if remindd_shutdown has
  // already deleted it, which prevents a second delete.
  if (ctx.notifications != nullptr) {
    if (ctx.subscriber != nullptr) subscriber_delete(ctx.subscriber);
    pas_dispatcher_delete(ctx.notifications);
  }
  // The global is cleared before the delete so that service_ctrl cannot shut down a dispatcher
  // that is being destroyed.
  GDispCx* d = dispatcher;
  dispatcher = nullptr;
  GDispCx_Delete(d);
}

// true: make another attempt.
bool RetryAllowed() {
  int interval = config_get_int(cache, "service.notify.retryinterval", 10);
  int startup = config_get_int(cache, "service.notify.startupretrytime", 0);
  int maximum = config_get_int(cache, "service.notify.maxretrytime", -1);
  // An interval of 0 turns retries off altogether. A start-up time of 0, the default, ends the
  // program at the first failure before any subscription has succeeded.
  if (interval == 0 || (!started && startup == 0)) {
    qzlog(nullptr, QZLOG_CRIT, "Failure to contact ENS - exiting\n");
    return false;
  }
  // The time spent is estimated as retries times interval. With interval 1 and a start-up time of
  // 30, the calls with retries 0 to 30 pass and the one with 31 gives up. A maximum of 0 or less
  // sets no limit.
  if ((!started && startup > 0 && retries * interval > startup) ||
      (maximum > 0 && retries * interval > maximum)) {
    qzlog(nullptr, QZLOG_CRIT, "Too many failures while contacting ENS - exiting\n");
    return false;
  }
  qzlog(nullptr, QZLOG_ERR, "Failure to contact ENS - retrying in %d seconds\n", interval);
  retries++;
  Pause(interval);
  failed = false;
  return !shuttingdown;
}

// The configuration goes late because it must outlive the mail layer, the store and the plug-ins.
// The default cache is unset before the free so that it cannot point at released memory.
void Stop() {
  qzlog(nullptr, QZLOG_NOTICE, "%s is stopping", kProgram);
  service_stopping();
  smtp_Exit();
  if (store_open) caldb_CloseDB(nullptr);
  store_open = false;
  free(instancedir);
  instancedir = nullptr;
  zrapi_uninit();
  calservice_set_stopped(kService);
  qzlog(nullptr, QZLOG_NOTICE, "%s is stopped", kProgram);
  config_setdefaultcache(nullptr);
  config_freecache(cache);
  cache = nullptr;
  GLOSSA_Terminate();
}

}  // namespace
}  // namespace remindd

using namespace remindd;

extern "C" {

void remindd_usage(void) {
  fprintf(stderr, "usage: %s [-#] [-h] [-s] [-v]\r\n", kProgram);
  fputs("where:\r\n", stderr);
  fputs("  -#: Prints version information\r\n", stderr);
  fputs("  -h: Print this message\r\n", stderr);
  fputs("  -s: Redirects logging to stderr\r\n", stderr);
  fputs("  -v: Verbose mode\r\n", stderr);
  fputs("\r\n", stderr);
}

int remindd_parse_commandline(int argc, char** argv) {
  PLOptState* state = PL_CreateOptState(argc, argv, kOptions);
  if (state == nullptr) return 0;
  int rc = 0;
  PLOptStatus status;
  while (rc == 0 && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    if (status == PL_OPT_BAD) {
      // An option of the list that lacks its argument, or one outside it.
      const char* known = state->option != 0 ? strchr(kOptions, state->option) : nullptr;
      remindd_usage();
      // A lone "-p" is in the list and followed by a colon, giving 1; an unlisted letter gives 64.
      // The test for a zero option matters: strchr would find the terminator, and known[1] would
      // then read past the string.
      rc = known != nullptr && known[1] == ':' ? 1 : 64;
      break;
    }
    switch (state->option) {
      // Option 0 is a plain argument without a dash; it is accepted and ignored.
      case 0:
      case 'v':
      case '9':
        break;
      case 'h':
        host = state->value;
        break;
      case 'p': {
        char* end = nullptr;
        errno = 0;
        long value = strtol(state->value, &end, 10);
        // Each test catches another input: errno an overflow, end at the start an empty or
        // non-numeric text, *end a tail as in "80x", and the bounds 0 or 65536.
        if (errno != 0 || end == state->value || *end != '\0' || value < 1 || value > 65535) {
          remindd_usage();
          rc = 64;
          // Leaves only the switch; the nonzero rc then ends the loop.
          break;
        }
        port = static_cast<unsigned short>(value);
        break;
      }
      case '#':
        fprintf(stderr, "\nBuild date is: %s\n", kBuildDate);
        fprintf(stderr, "\nVersion is: %s\n", kRelease);
        PL_DestroyOptState(state);
        exit(0);
      case 's':
        callog_stderr(1);
        break;
      default:
        remindd_usage();
        rc = 64;
    }
  }
  PL_DestroyOptState(state);
  return rc;
}

// Called once during start-up and later from Work. It leaves host and port alone, so a changed
// broker address takes effect only at the next start.
void remindd_refresh(void) {
  plugindir = config_get_string(cache, "local.plugindir.path", nullptr);
  qzlog(nullptr, QZLOG_NOTICE, "%s is refreshing", kProgram);
  free(instancedir);
  instancedir = calservice_instancedir(cache);
  config_initlog(kService, kProgram);
  qzlog(nullptr, QZLOG_NOTICE, "%s is refreshed", kProgram);
}

// Ends the current attempt, not the program: the dispatch loop returns and Attempt cleans up. Both
// pointers are nulled because Attempt looks at the subscriber afterwards.
void remindd_shutdown(void* context) {
  auto* ctx = static_cast<Context*>(context);
  if (ctx->subscriber != nullptr) subscriber_delete(ctx->subscriber);
  ctx->subscriber = nullptr;
  ctx->subscription = nullptr;
  GDispCx_Shutdown(ctx->dispatcher);
}

// Second step of the asynchronous chain: subscriber_new_a in Attempt reports here, subscribe_a
// reports to remindd_work, and from then on remindd_send receives the notifications.
void remindd_start(void* context, int error, subscriber_t* subscriber) {
  auto* ctx = static_cast<Context*>(context);
  if (error != 0 || subscriber == nullptr) {
    qzlog(nullptr, QZLOG_WARNING, "Failed to create subscriber");
    failed = true;
    remindd_shutdown(ctx);
    return;
  }
  failed = false;
  // The limits in RetryAllowed thus count failures since the last connection, not over the whole
  // run.
  retries = 0;
  ctx->subscriber = subscriber;
  const char* topic =
      config_get_string(cache, "caldb.serveralarms.binary.url", "enp:///ovk/alarm");
  subscribe_a(subscriber, topic, remindd_send, nullptr, remindd_work, ctx);
}

void remindd_work(void* context, int error, subscription_t* subscription) {
  auto* ctx = static_cast<Context*>(context);
  if (error != 0 || subscription == nullptr) {
    qzlog(nullptr, QZLOG_WARNING, "Failed to subscribe\n");
    failed = true;
    remindd_shutdown(ctx);
    return;
  }
  started = true;
  ctx->subscription = subscription;
  renl_create_subscriber(subscription, "zrAlarm", nullptr);
}

int service_ctrl(int code) {
  // The flag is set before the dispatcher is shut down, so real_main already sees it when Attempt
  // returns and does not retry. A repeated stop does nothing.
  if (code == SERVICE_CONTROL_STOP && !shuttingdown) {
    shuttingdown = 1;
    if (dispatcher != nullptr) GDispCx_Shutdown(dispatcher);
    signal(SIGTERM, SIG_IGN);
  }
  if (code == SERVICE_CONTROL_REFRESH) refresh_requested = 1;
  return 0;
}

int real_main(int argc, char** argv) {
  // 1. Never as root.
  if (geteuid() == 0) calservice_exit_fatal("Must run command as the almanor user", 64);

  // 2. Configuration.
  cache = calservice_load_config(serverconf, nullptr);
  int rc = 0;

  // 3-4. Character sets and NSPR.
  GLOSSA_Config nls = {config_get_switch(cache, "local.rfc822header.allow8bit", 0), 1, ".", "."};
  if (GLOSSA_Initialize(config_get_string(cache, "local.instancedir", "."), &nls) < 0)
    fprintf(stderr, "Warning: NLS libraries are missing\n");
  GLOSSA_SetCustomTimeZoneProc(cal_glossa_timezone, 1);
  PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 10);
  PR_SetConcurrency(2);

  // 5-7. Pidfile "init", service log, enabled?
  rc = calservice_set_started(kService);
  if (rc != 0)
    calservice_exit_fatal(
        "Unable to set started state, check ownership and permissions of config directory", rc);
  callog_init(config_get_string(cache, "logfile.notify.logname", "notify.log"), kProgram, 0);
  qzlog(nullptr, QZLOG_NOTICE, "%s %s starting up", ovk_product_and_version(), kProgram);
  if (!config_get_switch(cache, "service.notify.enable", 1))
    calservice_exit_fatal(
        "Configuration file service.notify.enable must be set to yes for this program to run",
        -1);

  // 8-9. Plug-ins (the store, which rebuilds the components) and time zones.
  zrapi_init(plugindir);
  zrapi_load_plugins(config_get_switch(cache, "zrapi.plugin.loadall", 1));
  calparser_loadDefaultTimeZoneList();

  // 10-12. Broker address, refresh, options.
  host = config_get_string(cache, "service.ens.hostname", "127.0.0.1");
  port = static_cast<unsigned short>(config_get_int(cache, "service.ens.port", 57997));
  remindd_refresh();
  qzlog(nullptr, QZLOG_NOTICE, "%s argc=%d argv[0]=%s", kProgram, argc, argv[0]);
  rc = remindd_parse_commandline(argc, argv);
  if (rc != 0) service_exit(rc);

  // 13. The lock files are shared by every service of the instance: stale only when
  // no other service runs.
  service_running();
  if (!calservice_other_running(kService)) lock_recover(0);

  // The alarms mailed are read from the store: a notification only names one. No
  // publisher of its own: remindd changes nothing in the store.
  rc = caldb_OpenDB(kStoreFlags, 0, nullptr, nullptr);
  if (rc != 0) calservice_exit_store_open(rc, "Cannot open calendar database");
  store_open = true;

  // 14. Mail.
  smtp_Init();
  smtp_SetHost(config_get_string(cache, "caldb.smtphost", "127.0.0.1"));
  smtp_SetPort(config_get_int(cache, "caldb.smtpport", 25));

  // 15. Attempts until stopped or the retries run out.
  Attempt();
  while (!shuttingdown && RetryAllowed()) Attempt();

  // 16. Stop.
  Stop();
  return 0;
}

int c_main(int argc, char** argv) {
  snprintf(serverconf, sizeof serverconf, "%s", "config/ovk.conf");
  int rc = calservice_check_id_permissions(argv[0]);
  if (rc != 0) return rc;
  return service_start("OrvalenNotificationService5", kService, argc, argv, real_main,
                       service_ctrl);
}

}  // extern "C"
