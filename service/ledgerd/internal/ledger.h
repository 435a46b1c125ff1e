// Process-wide state of ledgerd.
#pragma once

#include <signal.h>

#include "config.h"
#include "nimbleio.h"
#include "visitstate.h"
#include "webengine.h"

namespace ledgerd {

inline constexpr const char* kProcess = "ledgerd";
inline constexpr const char* kService = "dwp";
inline constexpr const char* kBuildDate = "Oct 15 2003";
inline constexpr const char* kRelease = "REL-07";
inline constexpr const char* kOptions = "02#shm:d:D:p:P:9:b:";

extern char serverconf[1024];
extern http_engine* httpinst;
extern session_table* sessioninst;
extern GDispCx* pgdcService;
extern volatile sig_atomic_t shuttingdown;
// A stop asked for before the dispatcher exists: the dispatch loop ends at once.
extern volatile sig_atomic_t stop_requested;
extern int master;
extern int open_sock;
extern int ldap_enabled;
extern char* instancedir;
extern const char* plugindir;
extern config_cache* cache;

// Answers -# (version), -h, -m and any option the parser rejects (usage), before
// anything is opened or written; returns when the command line asks to run.
void CheckCommandLine(int argc, char** argv);

// True when the command line holds -0 (a worker process).
bool IsWorker(int argc, char** argv);

}  // namespace ledgerd
