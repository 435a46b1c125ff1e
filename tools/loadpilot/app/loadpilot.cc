// loadpilot: start-up, shut-down, the log file and the login.
#include <fcntl.h>
#include <prinit.h>
#include <prio.h>
#include <prsystem.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "calfile.h"
#include "calservice.h"
#include "config.h"
#include "confwrite.h"
#include "loadpilot_app.h"
#include "loadpilotshared.h"
#include "wbt_print.h"

calcmd_state* mycalcmd = nullptr;
char serverconf[1024];
config_cache* cfgcache = nullptr;
config_driver* cfgrddrvr = nullptr;
config_writedriver* cfgwrdrvr = nullptr;
PRFileDesc* fd_stdout = nullptr;
FILE* log_outfile = nullptr;
PRIntervalTime gStartTime = 0;
PRIntervalTime gEndTime = 0;

namespace {

void CleanupRuntime() { PR_Cleanup(); }

// The library hands the lines it does not know to the shell.
int ShellCommand(void* data, const char* line) {
  return calcmd_Cmds(static_cast<calcmd_state*>(data), line);
}

}  // namespace

namespace loadpilot_app {

void OpenLogFile(const char* dir) {
  char* path = static_cast<char*>(calloc(1, 2048));
  if (path == nullptr) return;
  int n = snprintf(path, 2048, "%s%c%s", dir, PR_GetDirectorySeparator(), "loadpilot_XXXXXX");
  if (n > 0 && n < 2048) {
    calfile_ToLocalPath(path);
    // A new file of a unique name, never reached through a symbolic link.
    int fd = mkostemp(path, O_NOFOLLOW | O_CLOEXEC);
    FILE* file = fd >= 0 ? fdopen(fd, "w+") : nullptr;
    if (file == nullptr && fd >= 0) close(fd);
    if (file != nullptr) {
      if (log_outfile != nullptr) fclose(log_outfile);
      log_outfile = file;
      loadpilotshared_setLogFile(file, path);
    }
  }
  free(path);
}

}  // namespace loadpilot_app

extern "C" {

int rig_SetLogin(const char* text) {
  if (text == nullptr || text[0] != '@') return loadpilotshared_setlogin(text);
  FILE* f = fopen(text + 1, "r");
  char line[2048] = "";
  bool ok = f != nullptr && fgets(line, sizeof line, f) != nullptr;
  if (f != nullptr) fclose(f);
  if (!ok) {
    WBT_fprintf(fd_stdout, 0, "Error: Cannot read a login from %s\n", text + 1);
    return 1;
  }
  line[strcspn(line, "\r\n")] = '\0';
  return loadpilotshared_setlogin(line);
}

int c_main(int argc, char** argv) {
  rlimit rl{};
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_max > 50) {
    rl.rlim_cur = rl.rlim_max - 50;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  AppInit(&mycalcmd, argc, argv);
  loadpilotshared_init(ShellCommand, mycalcmd, fd_stdout);
  if (const char* login = getenv(loadpilot_app::kLoginVariable)) rig_SetLogin(login);
  int status = calcmd_Ops(mycalcmd);
  if (status == 0) status = calcmd_Input(mycalcmd);
  AppExit(&mycalcmd);
  return status;
}

int AppInit(calcmd_state** context, int argc, char** argv) {
  PR_Init(PR_USER_THREAD, PR_PRIORITY_NORMAL, 0);
  PR_SetConcurrency(2);
  atexit(CleanupRuntime);
  snprintf(serverconf, sizeof serverconf, "%s", "config/ovk.conf");
  int status = 1;
  cfgcache = config_newcache();
  if (cfgcache != nullptr) {
    config_setdefaultcache(cfgcache);
    cfgrddrvr = config_readdriver_fileinit(serverconf);
    cfgwrdrvr = config_writedriver_fileinit(serverconf);
    if (cfgrddrvr != nullptr && cfgwrdrvr != nullptr) {
      config_adddriver(cfgcache, nullptr, cfgrddrvr);
      status = config_fetch(cfgcache);
    }
  }
  if (status != 0)
    calservice_exit_fatal(
        "Configuration database initialization failed, check local configuration file", status);
  calcmd_Init(context, "loadpilot", "", argc, argv, 0, 0, rig_Ops, rig_Options, rig_Cmds,
              rig_Commands, rig_Info, nullptr);
  fd_stdout = calcmd_GetOutputFileDescriptor();
  return 0;
}

int AppExit(calcmd_state** context) {
  loadpilotshared_exit();
  calcmd_Exit(context);
  config_freecache(cfgcache);
  cfgcache = nullptr;
  if (cfgwrdrvr != nullptr) cfgwrdrvr->free(cfgwrdrvr);
  cfgwrdrvr = nullptr;
  if (log_outfile != nullptr) fclose(log_outfile);
  log_outfile = nullptr;
  return 0;
}

}  // extern "C"
