/*
 * libtoolbox: service logs. Opens a program's logs through the logger and keeps them
 * configured from the global logfile.* options of the default configuration cache,
 * again on every refresh. The first log becomes the process's default log (reached
 * with a NULL handle); further logs get handles owned by this layer (closed by
 * callog_close or callog_uninit, never by the caller).
 *
 * The state is not locked: initialise, open, refresh and close from one thread.
 */
#ifndef TOOLBOX_CALLOG_H
#define TOOLBOX_CALLOG_H

#include "ovk_api.h"
#include "qzlog.h"

OVK_BEGIN_C

/* Once per process: configures the default log as logname of processname and sets
 * the echo to standard error. Non-zero when it initialised the layer, 0 when it was
 * initialised already (then nothing changes). */
OVK_EXPORT int callog_init(const char* logname, const char* processname, int echo_to_stderr);
/* A new configured log handle; NULL when the logger has none, and NULL after making
 * logname the default log when the layer was not initialised yet. */
OVK_EXPORT qzlog_handle* callog_open(const char* logname, const char* processname);
/* Closes a handle that callog_open returned; any other handle, NULL included, is left. */
OVK_EXPORT void callog_close(qzlog_handle* handle);
/* Applies one logger option to the handle (NULL: the default log). */
OVK_EXPORT void callog_config(qzlog_handle* handle, const char* option, const char* value);
/* Re-applies the logfile.* options to every handle of this layer, then to the default
 * log. Call after the configuration cache was refreshed. */
OVK_EXPORT void callog_refresh(void);
/* all non-NULL: as callog_refresh; NULL: the default log only. */
OVK_EXPORT void callog_refresh_choice(const void* all);
/* on non-zero: lines that cannot reach their file go to standard error; 0: they do not. */
OVK_EXPORT void callog_stderr(int on);
/* Closes every handle of this layer (not the default log); registered at exit. */
OVK_EXPORT void callog_uninit(void);

OVK_END_C

#endif
