// The start-up and release that every administration tool shares.
#include "zradmin.h"

#include <prinit.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "callog.h"
#include "calservice.h"
#include "glossa.h"

// Brings an administration tool up in a fixed order and takes it down again, with the state in
// between kept in these process-wide variables. The start-up settles the program name, may check
// the identity, finds the configuration file and loads it into the default cache, then uses that
// cache to set up the character sets, and last starts NSPR and the log. Failures up to the loaded
// configuration end the process; missing character set libraries only give a warning. The release
// acts only after the configuration was loaded.
char progname[1024];
PRFileDesc* fd_stdout = nullptr;
PRFileDesc* fd_stderr = nullptr;
zradm_handle* zradm = nullptr;
const char* localhost = nullptr;
char serverconf[1024];
config_cache* cfgcache = nullptr;
config_driver* cfgrddrvr = nullptr;
config_writedriver* cfgwrdrvr = nullptr;
int config_was_init = 0;
const char* admin_logname = "admin.log";

namespace {

void CleanupNspr() { PR_Cleanup(); }

// The base name of argv[0], cut at its last full stop.
void SetProgname(const char* argv0) {
  const char* base = argv0;
  for (const char* p = argv0; *p != '\0'; p++)
    if (*p == '/' || *p == '\\') base = p + 1;
  snprintf(progname, sizeof progname, "%s", base);
  char* dot = strrchr(progname, '.');
  if (dot != nullptr) *dot = '\0';
}

[[noreturn]] void FailConfiguration() {
  fputs("Fatal error initializing configuration\n", stderr);
  exit(1);
}

}  // namespace

extern "C" {

// Only the pointer is kept, so the string must stay valid until zradmin_init has read it; NULL
// means no log is opened.
void zradmin_set_logname(const char* name) { admin_logname = name; }

void zradmin_init(int argc, char** argv, const char* builtin_name, int check_identity, int,
                  const char* config_name) {
  if (progname[0] == '\0') snprintf(progname, sizeof progname, "%s", builtin_name);
  if (check_identity == 1) {
    int rc = calservice_check_id_permissions(builtin_name);
    if (rc != 0) exit(rc);
  }
  if (argc != 0) {
    SetProgname(argv[0]);
    calservice_setup_serverconf(argv[0], serverconf, config_name);
  } else {
    snprintf(serverconf, sizeof serverconf, "%s", "config/ovk.conf");
  }
  struct stat st;
  // A directory at that path counts as a missing file.
  if (stat(serverconf, &st) != 0 || S_ISDIR(st.st_mode)) {
    fprintf(stderr,
            "The configuration file '%s' could not be found\nIt seems like Almanor has never "
            "been configured\n",
            serverconf);
    exit(1);
  }
  cfgcache = config_newcache();
  if (cfgcache == nullptr) FailConfiguration();
  config_setdefaultcache(cfgcache);
  cfgrddrvr = config_readdriver_fileinit(serverconf);
  cfgwrdrvr = config_writedriver_fileinit(serverconf);
  if (cfgrddrvr == nullptr || cfgwrdrvr == nullptr) FailConfiguration();
  config_adddriver(cfgcache, nullptr, cfgrddrvr);
  if (config_fetch(cfgcache) != 0) FailConfiguration();
  config_was_init = 1;

  GLOSSA_Config nls = {config_get_switch(cfgcache, "local.rfc822header.allow8bit", 0), 1, ".",
                       "."};
  if (GLOSSA_Initialize(config_get_string(cfgcache, "local.instancedir", "."), &nls) < 0)
    fputs("NLS libraries are missing\n", stderr);

  if (!PR_Initialized()) PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);
  PR_SetConcurrency(2);
  atexit(CleanupNspr);

  if (admin_logname != nullptr) callog_init(admin_logname, progname, 0);
}

void zradmin_uninit(void) {
  // Makes a second call, or one without a completed start-up, do nothing.
  if (config_was_init != 1) return;
  GLOSSA_Terminate();
  if (cfgwrdrvr != nullptr) cfgwrdrvr->free(cfgwrdrvr);
  cfgwrdrvr = nullptr;
  // Unset before the cache is freed, so that the default never points to released memory.
  config_setdefaultcache(nullptr);
  config_freecache(cfgcache);
  cfgcache = nullptr;
  config_was_init = 0;
}

}  // extern "C"
