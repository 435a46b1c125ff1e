/*
 * The start-up skeleton shared by the administration tools: the process-wide state
 * of a tool, its start-up (identity switch, configuration, character sets, NSPR, tool
 * log) and release, and the functions each tool defines.
 */
#ifndef ZRADM_ZRADMIN_H
#define ZRADM_ZRADMIN_H

#include <prio.h>

#include "config.h"
#include "confwrite.h"
#include "ovk_api.h"
#include "zradm.h"

OVK_BEGIN_C

/* Exit status of a failed tool run (255 as the shell sees it). */
#define ZRADMIN_FAILURE (-1)

extern char progname[1024];
extern PRFileDesc* fd_stdout;
extern PRFileDesc* fd_stderr;
extern zradm_handle* zradm;
extern const char* localhost;
extern char serverconf[1024];
extern config_cache* cfgcache;
extern config_driver* cfgrddrvr;
extern config_writedriver* cfgwrdrvr;
extern int config_was_init;
extern const char* admin_logname;

/* Replaces the tool log name ("admin.log"); call before zradmin_init. */
void zradmin_set_logname(const char* name);
/* The start-up; ends the process itself on a fatal error. */
void zradmin_init(int argc, char** argv, const char* builtin_name, int check_identity, int flag,
                  const char* config_name);
void zradmin_uninit(void);

/* Defined by each tool. */
int zr_init(void);
int zr_process_options(int argc, char** argv);
int zr_process_command(void);
int zr_uninit(void);
void zr_usage(void);

OVK_END_C

#endif
