/*
 * The whitebox framework: a small JavaScript host for test programs. A host offers
 * the test natives of its global object (call, use, exec, exec_attached, wait_attached,
 * kill_attached, print, hostname, random, ip, sleep, getenv, ...), a System and an
 * Environment object, and one object of the program's own whose functions call back
 * into the program.
 *
 * Conventions: a host is used from one thread; one host per process (WBT_Finish shuts
 * the engine down). Strings are NUL-terminated; texts handed in are copied. Scripts
 * are trusted: System.system, System.pipe, System.script, exec and exec_attached run
 * the commands they are given.
 */
#ifndef WBT_H
#define WBT_H

#include <prio.h>

#include "wbt_print.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WBT_EXPORT __attribute__((visibility("default")))

typedef struct WBT_Handle WBT_Handle;
struct JSFunctionSpec;

/* The program's command callback of the default host: called with its data and a
 * copy of the line given to the script function command(line). */
typedef int (*WBT_CommandFn)(void* data, const char* line);

/* A new host, or NULL after printing why on standard output. Release with WBT_Finish. */
WBT_EXPORT WBT_Handle* WBT_Init(void);
/* WBT_Init, the callback kept, and an object of that name with the function command;
 * the handle becomes the default host. NULL when no host could be made. */
WBT_EXPORT WBT_Handle* WBT_DefaultInit(const char* name, WBT_CommandFn callback, void* data);
/* Defines an object on the global object: properties from names (NULL- or
 * ""-terminated, may be NULL), then functions (NULL: the default command). 0, or -1
 * when the engine refused. */
WBT_EXPORT int WBT_DefineObject(WBT_Handle* handle, const char* name, const char* const* names,
                                const struct JSFunctionSpec* functions);
/* Evaluates the file in the global object: 1, or 0 for a NULL path, a file that cannot
 * be read or a failed evaluation (reported on standard error). */
WBT_EXPORT int WBT_ExecuteScript(WBT_Handle* handle, const char* path);
WBT_EXPORT int WBT_ExecuteScriptFromURL(WBT_Handle* handle, const char* path);
/* Switch and command line (NULL clears) of the memory-checker and profiler wrappers
 * and of the print string handed to started programs. 1. */
WBT_EXPORT int WBT_SetPurifyState(WBT_Handle* handle, int on, const char* command);
WBT_EXPORT int WBT_SetProfileState(WBT_Handle* handle, int on, const char* command);
WBT_EXPORT int WBT_SetPrintState(WBT_Handle* handle, int on, const char* text);
/* The descriptor of print (borrowed: it must outlive the host). 1. */
WBT_EXPORT int WBT_SetPrintDescriptor(WBT_Handle* handle, PRFileDesc* fd);
/* The only program the wrappers apply to (NULL: all). 1. */
WBT_EXPORT int WBT_SetTarget(WBT_Handle* handle, const char* program);
/* Destroys the host and shuts the engine down. 0. */
WBT_EXPORT int WBT_Finish(WBT_Handle* handle);
/* WBT_Finish of the default host, when there is one; else 0. */
WBT_EXPORT int WBT_DefaultFinish(void);

#ifdef __cplusplus
}
#endif

#endif
