/*
 * libtoolbox: the life cycle of a service as its pidfile records it, waits for its
 * states, refresh and last-resort stop by signal, and the start-up helpers of services
 * and tools (identity of the program file's owner, configuration path, fatal exit).
 *
 * Service names are NUL-terminated; no pointer to an argument is kept and nothing
 * returned is allocated. Options are read from the process's default configuration
 * cache at each use. Waits poll and count whole seconds of sleep, not the clock.
 *
 * Signals go only to a process that a pidfile names and that is alive and runs the
 * service's program (the program of the system's service table, or for any other
 * service a program named like the service); a pidfile naming a dead process or one
 * of another program counts as naming a process that is gone.
 */
#ifndef TOOLBOX_CALSERVICE_H
#define TOOLBOX_CALSERVICE_H

#include <sys/types.h>

#include "config.h"
#include "confwrite.h"
#include "ovk_api.h"

OVK_BEGIN_C

/* State words of the pidfile. */
#define CALSERVICE_STATE_INIT "init"
#define CALSERVICE_STATE_READY "ready"
#define CALSERVICE_STATE_CHILD "child_process"

/* State codes of calservice_get_state. */
#define CALSERVICE_INIT 0
#define CALSERVICE_READY 1
#define CALSERVICE_NOPIDFILE 2
#define CALSERVICE_UNKNOWN 3

/* Size of the buffers that the path helpers fill. */
#define CALSERVICE_PATH_SIZE 1024

/* Write the pidfile afresh with this process's id and "init" / "ready"; append this
 * process's "child_process" line; remove the pidfile. The pidfile function's result
 * (0 on success). */
OVK_EXPORT int calservice_set_started(const char* service);
OVK_EXPORT int calservice_set_ready(const char* service);
OVK_EXPORT int calservice_append_child_pid(const char* service);
OVK_EXPORT int calservice_set_stopped(const char* service);

/* 0 with the first line's pid and the state code (0, 1 or 3); -1 with pid 0 and state 2
 * when the pidfile cannot be read. An unknown state word is logged at Warning. */
OVK_EXPORT int calservice_get_state(const char* service, pid_t* pid_out, int* state_out);

/* 1 when the pidfile of another service of the instance than self names a live
 * process other than this one (the lock files the services share are then in use);
 * else 0. */
OVK_EXPORT int calservice_other_running(const char* self);

/* One polling step: -1 without sleeping when *elapsed_inout already exceeds timeout,
 * else sleeps service.admin.sleeptime (1) seconds, adds them and returns 0. */
OVK_EXPORT int calservice_wait_sleep(int timeout, int* elapsed_inout);
/* 0 once the pidfile reads "ready" (its pid in *pid_out, may be NULL); -1 on time-out. */
OVK_EXPORT int calservice_wait_ready(const char* service, int timeout, pid_t* pid_out);
/* 0 once the pidfile is gone; -1 on time-out. */
OVK_EXPORT int calservice_wait_stopped(const char* service, int timeout);

/* "refresh": SIGHUP to the process group of the pidfile's process (the process alone
 * when it leads no group). 0 delivered, or the process is gone; 1 otherwise and for
 * any other command. */
OVK_EXPORT int calservice_signal(const char* service, const char* command);

/* Waits up to service.admin.stoptime.next seconds (bounded by timeout) for the process
 * to end, then kills its process group and waits 2 seconds. 0 when it is gone (its
 * pidfile is then removed), -1 when it still runs. */
OVK_EXPORT int calservice_stop(const char* service, pid_t pid, int timeout);

/* Takes on the group and user owning the file at path. 0, or the exit code for the
 * caller: 70 (file unreadable, owner without a group or password entry, or identity
 * switch failed), 64 (the owner is root). Messages go to standard error. */
OVK_EXPORT int calservice_check_id_permissions(const char* path);

/* The configuration file a tool reads, into out (CALSERVICE_PATH_SIZE bytes); may
 * change the working directory to the program's directory. config_name may be NULL. */
OVK_EXPORT void calservice_setup_serverconf(const char* program_path, char* out,
                                            const char* config_name);
/* Changes the working directory to the lib directory beside the program's directory. */
OVK_EXPORT void calservice_changedir_lib(const char* program_path);

/* Reports "Fatal error %d: %s" on standard error and in the default log and ends the
 * process with code. */
OVK_EXPORT void calservice_exit_fatal(const char* message, int code) __attribute__((noreturn));

/* The instance directory of a daemon: local.instancedir, or the working directory when
 * that is "." or starts with a blank. malloc'd; NULL when out of memory. */
OVK_EXPORT char* calservice_instancedir(config_cache* cache);

/* Ends the process with code 70 for a failed open of the store or its caches: the
 * upgrade text for an environment of an older version (-30989), the migration text for
 * a version-file mismatch (10012), otherwise `otherwise`. */
OVK_EXPORT void calservice_exit_store_open(int result, const char* otherwise)
    __attribute__((noreturn));

/* A daemon's configuration: a new cache, made the default, filled from the file at path;
 * *write_out (NULL: none made) gets a write driver of the same file. A failure ends the
 * process with "Configuration database initialization failed, check local configuration
 * file" and 1, or the read's result. */
OVK_EXPORT config_cache* calservice_load_config(const char* path,
                                                config_writedriver** write_out);

OVK_END_C

#endif
