// Process-wide state of overseerd and the helpers its files share.
#pragma once

#include <signal.h>

#include "config.h"
#include "ldappool.h"
#include "nimbleio.h"
#include "perfcount.h"
#include "visitstate.h"
#include "webengine.h"

namespace overseerd {

inline constexpr const char* kProcess = "overseerd";
inline constexpr const char* kService = "admin";
inline constexpr const char* kBuildDate = "Oct 15 2003";
inline constexpr const char* kRelease = "REL-07";
inline constexpr const char* kOptions = "aculrhvd:D:p:P:9:2#sh";

extern char serverconf[1024];
extern http_engine* httpinst;
extern session_table* sessioninst;
extern GDispCx* pgdcService;
extern LdPoolCtx* admin_ldpool;
extern int open_sock;
extern int ldap_enabled;
extern int port_enabled;
extern int bAlarm;
extern int bCheckpoint;
extern int bDeadlock;
extern int bDiskUsage;
extern int bServerResponse;
extern int bPurgeDeleteLog;
extern int max_sessions;
extern int max_threads;
extern volatile sig_atomic_t shuttingdown;
extern char* instancedir;
extern const char* plugindir;
extern config_cache* cache;
// The "adminstat" counter set and its two counters (overseerd_session_init).
extern counter_instance* adminstat;
extern counter_handle adminstat_current;
extern counter_handle adminstat_max;

// Answers -# and -h, and an option the parser rejects, before anything is opened or
// written, so that asking for help leaves no pidfile behind. Returns when the
// command line asks to run.
void CheckCommandLine(int argc, char** argv);

}  // namespace overseerd

struct msgalarm_instance;

namespace overseerd {

// Records a measurement on an alarm (msgalarm_setvalue); with down set, the item could
// not be reached: its values stay, it is reported as "down" and is in the warning state
// unless the alarm never warns.
int RecordMeasurement(msgalarm_instance* alarm, int value, const char* text, bool down);

}  // namespace overseerd

namespace overseerd {

// Releases the warning-mail jobs that the dispatcher never ran (after its loop ended).
void ReleaseMailJobs();

}  // namespace overseerd
