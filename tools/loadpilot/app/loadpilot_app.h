// The loadpilot program: its state and the callbacks it hands to the command shell.
#pragma once

#include <prinrval.h>
#include <stdio.h>

#include "calcmd.h"
#include "ovk_api.h"

struct PRFileDesc;
typedef struct config_cache config_cache;
typedef struct config_driver config_driver;
typedef struct config_writedriver config_writedriver;

extern calcmd_state* mycalcmd;
extern char serverconf[1024];
extern config_cache* cfgcache;
extern config_driver* cfgrddrvr;
extern config_writedriver* cfgwrdrvr;
extern PRFileDesc* fd_stdout;
extern FILE* log_outfile;
extern PRIntervalTime gStartTime;
extern PRIntervalTime gEndTime;

OVK_BEGIN_C

/* The runtime's main calls it. */
OVK_EXPORT int c_main(int argc, char** argv);
int AppInit(calcmd_state** context, int argc, char** argv);
int AppExit(calcmd_state** context);
int rig_Ops(char** argv, int argc, int* index);
void rig_Options(calcmd_state* state);
int rig_Cmds(char** words);
void rig_Commands(calcmd_state* state);
void rig_Info(calcmd_state* state);
/* A login name, optionally ":" and a password; "@path" reads that text from the first
 * line of the file, so that the password need not show on the command line. */
int rig_SetLogin(const char* text);
int rig_Timing(char** words);
int rig_Verbose(char** words);

OVK_END_C

namespace loadpilot_app {

// The environment variable whose value is taken as the -l text at start-up.
inline constexpr const char kLoginVariable[] = "LOADPILOT_LOGIN";

// Opens a new timing log in dir (the -logdir option).
void OpenLogFile(const char* dir);

}  // namespace loadpilot_app
