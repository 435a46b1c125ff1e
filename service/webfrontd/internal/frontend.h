// Process-wide state of webfrontd and the helpers its files share.
#pragma once

#include <signal.h>

#include "config.h"
#include "lock.h"
#include "nimbleio.h"
#include "ovk_directory.h"
#include "visitstate.h"
#include "webengine.h"

namespace webfrontd {

inline constexpr const char* kProcess = "webfrontd";
inline constexpr const char* kService = "http";
inline constexpr const char* kBuildDate = "Oct 15 2003";
inline constexpr const char* kRelease = "REL-07";
inline constexpr const char* kOptions = "028#shm:d:D:p:P:9:b:";

extern char serverconf[1024];
extern int master;
extern int open_sock;
extern int ldap_enabled;
extern int bRecover;
extern http_engine* httpinst;
extern session_table* sessioninst;
extern GDispCx* pgdcService;
extern volatile sig_atomic_t shuttingdown;
// A stop asked for before the dispatcher runs: start-up ends at its next step.
extern volatile sig_atomic_t stop_requested;
extern char* instancedir;
extern const char* plugindir;
extern globalmutex_handle* pPidfile_globalmutex;
extern qzlog_handle* HTTP_COMMAND_LOG;
extern session_context* anon_session_ctx;
extern session_service s_and_m;
extern config_cache* cache;
extern ovkDirectory* directory;

// Answers -# (version), -h and -m (usage) and any option the parser rejects (usage), and
// ends the process then; returns when the command line asks to run. Comes before anything
// is opened or written, so that asking for help touches no file.
void CheckCommandLine(int argc, char** argv, const char* options);

// The value of the first argument of that name (any case), NULL when absent or empty.
const char* Arg(const http_request* request, const char* name);

// True once one connection to the user-group directory could be made, retried as the
// directory settings say. The directory layer ends the process with its own code when
// it cannot connect; this check comes first so the front end ends with its own.
// False when the directory stays unreachable, or when a stop is asked for meanwhile.
bool ReachUserGroupDirectory();

// Frees the arguments arg_charsetconv converted for the request of this thread.
void DropConvertedArgs();

// WCAP dispatch: 0 when a command took the path, non-zero when it names none.
int WcapGet(http_request* request, char* path);
int WcapPost(http_request* request, char* path, char* body, int length, int raw);

// Builds the access store of a session met without data in this process; 0 or an
// error.
int BuildSessionStore(session_context* session, const char* user_id);
// Reads the default calendar's properties into the store; 0, or -1.
int ReadStoreCalprops(struct ac_store* store);

}  // namespace webfrontd
