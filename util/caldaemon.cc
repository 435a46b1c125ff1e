// The start-up and shutdown steps the HTTP daemons share.
#include "caldaemon.h"

#include <errno.h>
#include <signal.h>
#include <nspr.h>
#include <plgetopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "calcounter.h"
#include "calcpu.h"
#include "calservice.h"
#include "calversion.h"
#include "qzlog.h"
#include "torvo.h"

extern "C" {

int caldaemon_main(const char* display_name, const char* service, int argc, char** argv,
                   char* serverconf, size_t size, int (*real_main)(int, char**),
                   int (*ctrl)(int)) {
  snprintf(serverconf, size, "%s", "config/ovk.conf");
  int rc = calservice_check_id_permissions(argv[0]);
  if (rc != 0) return rc;
  return service_start(display_name, service, argc, argv, real_main, ctrl);
}

config_cache* caldaemon_setup(const char* serverconf, config_writedriver** write_out,
                              GLOSSA_TimeZoneProc timezones, int system_threads) {
  if (geteuid() == 0) calservice_exit_fatal("Must run command as the almanor user", 64);
  config_cache* cache = calservice_load_config(serverconf, write_out);
  GLOSSA_Config nls = {config_get_switch(cache, "local.rfc822header.allow8bit", 0), 1, ".", "."};
  if (GLOSSA_Initialize(config_get_string(cache, "local.instancedir", "."), &nls) < 0)
    fprintf(stderr, "Warning: NLS libraries are missing.\n");
  GLOSSA_SetCustomTimeZoneProc(timezones, 1);
  PR_Init(system_threads ? PR_SYSTEM_THREAD : PR_USER_THREAD, PR_PRIORITY_NORMAL, 10);
  PR_SetConcurrency(2);
  return cache;
}

void caldaemon_set_started(const char* service) {
  int rc = calservice_set_started(service);
  if (rc != 0)
    calservice_exit_fatal(
        "Unable to set started state, check ownership and permissions of config directory", rc);
}

void caldaemon_starting(config_cache* cache, const char* process, const char* enable_key) {
  qzlog(nullptr, QZLOG_NOTICE, "%s %s starting up", ovk_product_and_version(), process);
  if (config_get_switch(cache, enable_key, 1)) return;
  std::string text = std::string("Configuration file ") + enable_key +
                     " must be set to yes for this program to run";
  calservice_exit_fatal(text.c_str(), -1);
}

void caldaemon_control(int code, struct http_engine* engine, struct GDispCx* dispatcher,
                       volatile sig_atomic_t* shuttingdown,
                       int (*engine_ctrl)(struct http_engine*, int),
                       int (*dispatcher_shutdown)(struct GDispCx*)) {
  if (engine != nullptr) engine_ctrl(engine, code);
  if (code != SERVICE_CONTROL_STOP || dispatcher == nullptr || *shuttingdown) return;
  *shuttingdown = 1;
  dispatcher_shutdown(dispatcher);
  signal(SIGTERM, SIG_IGN);
}

void caldaemon_bound_stop(int code, int master) {
  // Longer than the master waits for a stopping worker before it kills it.
  constexpr unsigned kWorkerStopSeconds = 15;
  constexpr unsigned kMasterStopSeconds = 60;
  if (code == SERVICE_CONTROL_STOP) alarm(master ? kMasterStopSeconds : kWorkerStopSeconds);
}

void caldaemon_refresh_dirs(config_cache* cache, const char* process, const char** plugindir,
                            char** instancedir) {
  *plugindir = config_get_string(cache, "local.plugindir.path", nullptr);
  qzlog(nullptr, QZLOG_NOTICE, "%s is refreshing", process);
  free(*instancedir);
  *instancedir = calservice_instancedir(cache);
}

int caldaemon_socket_option(char option, const char* value, struct http_engine* engine,
                            int* open_sock, const caldaemon_socket_calls* calls) {
  if (value == nullptr) return 0;
  switch (option) {
    case 'd':
      calls->set_server_sd(engine, atoi(value));
      *open_sock = 0;
      return 1;
    case 'D':
      calls->ssl_set_server_sd(engine, atoi(value));
      *open_sock = 0;
      return 1;
    case 'p':
      calls->set_listen_port(engine, static_cast<uint16_t>(atoi(value)));
      return 1;
    case 'P':
      calls->ssl_set_listen_port(engine, static_cast<uint16_t>(atoi(value)));
      return 1;
    default:
      return 0;
  }
}

void caldaemon_open_counters(const char* process) {
  qzlog(nullptr, QZLOG_NOTICE, "%s attempting to open Counters Database", process);
  calcounter_init();
  qzlog(nullptr, QZLOG_NOTICE, "%s successfully opened the Counters Database", process);
}

void caldaemon_launch_workers(struct http_engine* engine, char* program, int max,
                              int (*launch_bound)(struct http_engine*, const char*, int,
                                                  const long*),
                              int (*launch)(struct http_engine*, const char*),
                              int (*parse)(int, char**, const char*), const char* options) {
  std::vector<long> ids(static_cast<size_t>(max > 0 ? max : 1));
  int count = 0;
  FindAllProcessorsID(&count, ids.data(), max);
  if (count > 0) {
    launch_bound(engine, program, count, ids.data());
    char first[32];
    snprintf(first, sizeof first, "%ld", ids[0]);
    char bind[] = "-b";
    char* words[] = {program, bind, first, nullptr};
    parse(3, words, options);
  } else {
    launch(engine, program);
  }
}

void caldaemon_stop_at_start(const char* service, const char* process) {
  qzlog(nullptr, QZLOG_NOTICE, "%s is stopping", process);
  caldaemon_set_stopped(service, process);
  service_exit(0);
  exit(0);
}

void caldaemon_set_stopped(const char* service, const char* process) {
  calservice_set_stopped(service);
  qzlog(nullptr, QZLOG_NOTICE, "%s is stopped", process);
}

void caldaemon_release_config(config_writedriver** write_driver, config_cache** cache) {
  if (*write_driver != nullptr) (*write_driver)->free(*write_driver);
  *write_driver = nullptr;
  config_setdefaultcache(nullptr);
  config_freecache(*cache);
  *cache = nullptr;
  GLOSSA_Terminate();
}

int caldaemon_each_option(int argc, char** argv, const char* options,
                          int (*fn)(void* ctx, char option, const char* value), void* ctx) {
  PLOptState* state = PL_CreateOptState(argc, argv, options);
  if (state == nullptr) return 0;
  int result = 0;
  PLOptStatus status;
  while (result == 0 && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    if (status == PL_OPT_BAD)
      result = fn(ctx, '?', nullptr);
    else if (state->option != 0)
      result = fn(ctx, state->option, state->value);
  }
  PL_DestroyOptState(state);
  return result;
}

void caldaemon_print_version(const char* build_date, const char* release) {
  fprintf(stderr, "\nBuild date is: %s\n", build_date);
  fprintf(stderr, "\nVersion is: %s\n", release);
}

void caldaemon_bind_processor(const char* value, const char* failed, const char* bound) {
  long cpu = atol(value);
  long pid = static_cast<long>(getpid());
  if (processor_bind(getpid(), cpu) != 0)
    qzlog(nullptr, QZLOG_ERR, failed, pid, cpu, static_cast<long>(errno));
  else
    qzlog(nullptr, QZLOG_NOTICE, bound, pid, cpu);
}

void caldaemon_print_usage(const char* synopsis, const char* process, int width,
                           const caldaemon_usage_line* lines, size_t count) {
  fprintf(stderr, synopsis, process);
  fprintf(stderr, "where:\r\n");
  for (size_t i = 0; i < count; i++)
    fprintf(stderr, "  %-*s%s\r\n", width, lines[i].option, lines[i].text);
  fprintf(stderr, "\r\n");
}

void caldaemon_print_server_usage(const char* process, int width) {
  static const caldaemon_usage_line kLines[] = {
      {"-#:", "Prints version information"},
      {"-d <desc>:", "Specifies socket file descriptor"},
      {"-p <port>:", "Specifies port to listen on"},
      {"-s:", "Redirects logging to stderr"},
  };
  caldaemon_print_usage("usage: %s [-#] [-d <desc>] [-p port] [-s]\r\n", process, width, kLines,
                        sizeof kLines / sizeof kLines[0]);
}

}  // extern "C"
