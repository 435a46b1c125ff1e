/*
 * libtoolbox: starting programs, process attributes, a snapshot of the process table
 * (from /proc), and stopping processes and process groups with escalation from
 * SIGTERM to SIGKILL under time limits from the configuration
 * (service.admin.sleeptime, default 1, and service.admin.stoptime.next, default 30).
 *
 * No state is kept between calls; the stop functions sleep in the calling thread.
 * Process ids of 0 and below (and 1 for a process group) are refused. The functions
 * that take a service name signal a pid only while it names a live process of the
 * service's program (see calservice.h); any other pid counts as gone.
 */
#ifndef TOOLBOX_CALEXEC_H
#define TOOLBOX_CALEXEC_H

#include <sys/types.h>

#include "array.h"
#include "ovk_api.h"

OVK_BEGIN_C

#define CALEXEC_ENOMEM (-6000)
#define CALEXEC_MAXPROCS 1024

/* Frees *args_inout (with its strings) when set, then stores a new argument array
 * whose element 0 is "<working directory>/<program>". The caller appends further
 * strings (heap copies, owned by the array) and NULL, passes args->elements as argv and
 * frees with array_free_and_destroy. 0; CALEXEC_ENOMEM (*args_inout NULL) when the
 * array cannot be made; -1 (*args_inout NULL) when the working directory cannot be
 * read or the path exceeds 1023 bytes. */
OVK_EXPORT int calexec_path(const char* program, array_t** args_inout);

/* Start the program detached / as a child and wait for it. The child inherits the
 * environment. 0 started (and ended: also when a SIGCHLD handler collected it first);
 * -1 when the program is not executable or could not be started (or waited for). The
 * child's exit code is not passed on. */
OVK_EXPORT int calexec_start(const char* path, char* const* argv);
OVK_EXPORT int calexec_start_and_wait(const char* path, char* const* argv);

/* Raises the priority and the limits on open files, address space and data segment;
 * failures are ignored. */
OVK_EXPORT void calexec_setlimits(void);
/* Group first, then user, by name; NULL skips. 0; 1 unknown group; 2 setgid failed;
 * 3 unknown user; 4 setuid failed. */
OVK_EXPORT int calexec_setusergroup(const char* user, const char* group);
/* chown of the path joined from the NULL-terminated parts; failures ignored. */
OVK_EXPORT void calexec_fixfile(uid_t uid, gid_t gid, const char* part, ...);

typedef struct calexec_proclist calexec_proclist;

/* Snapshot of up to CALEXEC_MAXPROCS processes; caller frees with calexec_freeproclist.
 * An unreadable table gives an empty list. 0; CALEXEC_ENOMEM (*list_out NULL). */
OVK_EXPORT int calexec_getproclist(calexec_proclist** list_out);
/* First / next entry: its pid and its short program name (borrowed from the list,
 * editable in place, at most 15 characters). -1 when there is none (and on every later
 * call of getnextproc). */
OVK_EXPORT int calexec_getfirstproc(calexec_proclist* list, pid_t* pid_out, char** name_out);
OVK_EXPORT int calexec_getnextproc(calexec_proclist* list, pid_t* pid_out, char** name_out);
/* Frees the list and sets *list_inout to NULL; NULL accepted. */
OVK_EXPORT void calexec_freeproclist(calexec_proclist** list_inout);
/* Edits name in place: cut at the first blank (cut_at_blank 1), keep what follows the
 * last "/" (base_only), cut at the last "." (strip_extension 1). */
OVK_EXPORT void calexec_stripname(char* name, int cut_at_blank, int base_only,
                                  int strip_extension);
/* The first process, in /proc order, whose name equals name ignoring case. 0 or -1. */
OVK_EXPORT int calexec_findproc(pid_t* pid_out, const char* name);

/* SIGKILL (force 1) or SIGTERM to the process, or (group 1) to its process group.
 * 0 sent, or no such process; -1 otherwise (logged). */
OVK_EXPORT int calexec_stoppid(pid_t pid, int force, int group);
OVK_EXPORT int calexec_stoponce(pid_t pid, int force, int group);
/* 1 when the process no longer exists (or is a zombie), else 0. */
OVK_EXPORT int calexec_stopped(pid_t pid);
/* Signal, then repeat it every service.admin.stoptime.next seconds until the process
 * ends or timeout seconds passed: 0 gone, -1 still running or not signalled. The
 * group is signalled for every service but "store". */
OVK_EXPORT int calexec_stop_pid(const char* service, pid_t pid, int timeout, int force);
/* SIGKILL to the process group, 2 seconds, then 0 gone or -1. */
OVK_EXPORT int calexec_forcestop_pid(pid_t pid);
/* Stops the "child_process" pids of the service's pidfile; always 0. */
OVK_EXPORT int calexec_stop_children(const char* service, int timeout, int force);
/* The full stop: stop_pid, escalation to forcestop_pid, the children, and removal of
 * the pidfile after a forced stop. 0 when the main process is gone, else -1. */
OVK_EXPORT int calexec_stop(const char* service, pid_t pid, int timeout, int force);

OVK_END_C

#endif
