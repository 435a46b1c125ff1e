/*
 * libtoolbox: the start-up and shutdown steps that the HTTP daemons (webfrontd, ledgerd,
 * overseerd) share, each called with the daemon's own names, settings and option table:
 * the service frame's entry, the runtime set-up, the pidfile states, the counters, the
 * launch of the workers bound to processors, the release of the configuration, and the
 * walk over the command line with the version and usage texts.
 *
 * Failures end the process through calservice_exit_fatal with the daemons' texts.
 * Start-up steps run on the single thread of start-up.
 */
#ifndef TOOLBOX_CALDAEMON_H
#define TOOLBOX_CALDAEMON_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>

#include "config.h"
#include "confwrite.h"
#include "glossa.h"
#include "ovk_api.h"

OVK_BEGIN_C

struct http_engine;
struct GDispCx;

/* The daemon's entry from c_main: serverconf (size bytes) gets "config/ovk.conf", the
 * process takes on the identity of its program file's owner, then the service frame runs
 * real_main and sends control codes to ctrl. The identity check's code, or the frame's. */
OVK_EXPORT int caldaemon_main(const char* display_name, const char* service, int argc,
                              char** argv, char* serverconf, size_t size,
                              int (*real_main)(int, char**), int (*ctrl)(int));

/* First steps of real_main: never as root; the configuration file read into a new
 * default cache (*write_out its write driver); the character-set library with the
 * time-zone procedure; NSPR with system (non-zero) or user threads. The cache. */
OVK_EXPORT config_cache* caldaemon_setup(const char* serverconf, config_writedriver** write_out,
                                         GLOSSA_TimeZoneProc timezones, int system_threads);

/* The pidfile of the service says "init"; ends the process when it cannot be written. */
OVK_EXPORT void caldaemon_set_started(const char* service);

/* Logs "<product> <process> starting up", then ends the process unless the switch
 * enable_key (default on) is on. */
OVK_EXPORT void caldaemon_starting(config_cache* cache, const char* process,
                                   const char* enable_key);

/* The common handling of a control code from the service frame: the engine (when there
 * is one) is told with engine_ctrl; on the first stop (*shuttingdown still 0) with a
 * dispatcher, *shuttingdown is set, the dispatcher's loop ended with dispatcher_shutdown
 * and SIGTERM ignored from then on. Async-signal-safe when the two calls are. */
OVK_EXPORT void caldaemon_control(int code, struct http_engine* engine,
                                  struct GDispCx* dispatcher,
                                  volatile sig_atomic_t* shuttingdown,
                                  int (*engine_ctrl)(struct http_engine*, int),
                                  int (*dispatcher_shutdown)(struct GDispCx*));

/* On a stop code: the process ends within a bounded time (SIGALRM), even when a thread
 * of it waits for ever on something a dead process held: a worker (master 0) in 15
 * seconds, before its master kills it; a master in 60 seconds, once its workers' time
 * and its own close of the store are over. Async-signal-safe. */
OVK_EXPORT void caldaemon_bound_stop(int code, int master);

/* The first steps of a refresh: *plugindir is read again (local.plugindir.path),
 * "<process> is refreshing" logged, and *instancedir freed and read again. */
OVK_EXPORT void caldaemon_refresh_dirs(config_cache* cache, const char* process,
                                       const char** plugindir, char** instancedir);

/* The engine's setters that the socket options -d, -D, -p and -P reach. */
typedef struct caldaemon_socket_calls {
  int (*set_server_sd)(struct http_engine*, int);
  int (*ssl_set_server_sd)(struct http_engine*, int);
  int (*set_listen_port)(struct http_engine*, uint16_t);
  int (*ssl_set_listen_port)(struct http_engine*, uint16_t);
} caldaemon_socket_calls;

/* One of the socket options with its value: -d and -D give the engine an open descriptor
 * (plain, SSL) and clear *open_sock; -p and -P its listening port (plain, SSL). 1 when
 * option is one of these with a value (handled), else 0 (nothing done). */
OVK_EXPORT int caldaemon_socket_option(char option, const char* value,
                                       struct http_engine* engine, int* open_sock,
                                       const caldaemon_socket_calls* calls);

/* Opens the counters database, logging before and after. */
OVK_EXPORT void caldaemon_open_counters(const char* process);

/* The master starts its workers: bound to the online processors (up to max of them)
 * with launch_bound, the master then binding itself to the first by parsing the words
 * {program, "-b", first id} with parse and options; with none found, unbound with
 * launch. */
OVK_EXPORT void caldaemon_launch_workers(
    struct http_engine* engine, char* program, int max,
    int (*launch_bound)(struct http_engine*, const char*, int, const long*),
    int (*launch)(struct http_engine*, const char*), int (*parse)(int, char**, const char*),
    const char* options);

/* A master whose stop came before it started (one carried across a fresh start) ends
 * before it starts workers or opens the store, whose recovery is left to the next start
 * rather than run under the stop's time bound: "<process> is stopping" logged, the
 * master's last pidfile step, exit status 0. */
OVK_EXPORT __attribute__((noreturn)) void caldaemon_stop_at_start(const char* service,
                                                                  const char* process);

/* The master's last pidfile step: the pidfile removed, "<process> is stopped" logged. */
OVK_EXPORT void caldaemon_set_stopped(const char* service, const char* process);

/* Frees *write_driver and *cache (both set to NULL), the default cache unset, and ends
 * the character-set library. */
OVK_EXPORT void caldaemon_release_config(config_writedriver** write_driver,
                                         config_cache** cache);

/* Calls fn(ctx, option, value) for each option of the command line that the option
 * table accepts, and fn(ctx, '?', NULL) for one it rejects (unknown, or without its
 * value), until fn answers non-zero. That answer, or 0 at the end. */
OVK_EXPORT int caldaemon_each_option(int argc, char** argv, const char* options,
                                     int (*fn)(void* ctx, char option, const char* value),
                                     void* ctx);

/* Prints the build date and the version to standard error. */
OVK_EXPORT void caldaemon_print_version(const char* build_date, const char* release);

/* Binds this process to the processor numbered by value, logging the result with
 * failed (process, processor, errno) or bound (process, processor). */
OVK_EXPORT void caldaemon_bind_processor(const char* value, const char* failed,
                                         const char* bound);

/* One line of a usage text: the option words and what they do. */
typedef struct caldaemon_usage_line {
  const char* option;
  const char* text;
} caldaemon_usage_line;

/* Writes to standard error the synopsis (a format taking the process name), "where:",
 * each line's option words padded to width and its text, and an empty line, every
 * line ended by CR LF. */
OVK_EXPORT void caldaemon_print_usage(const char* synopsis, const char* process, int width,
                                      const caldaemon_usage_line* lines, size_t count);

/* The usage text of a daemon whose options are -#, -d, -p and -s, the texts at width. */
OVK_EXPORT void caldaemon_print_server_usage(const char* process, int width);

OVK_END_C

#ifdef __cplusplus
namespace caldaemon {

// caldaemon_each_option with a callable fn(option, value) answering an int.
template <class F>
int EachOption(int argc, char** argv, const char* options, F fn) {
  return caldaemon_each_option(
      argc, argv, options,
      [](void* ctx, char option, const char* value) {
        return (*static_cast<F*>(ctx))(option, value);
      },
      &fn);
}

}  // namespace caldaemon
#endif

#endif
