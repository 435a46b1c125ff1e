// tklaunch: starts, checks and lists the services of the local instance.
#include <stdio.h>
#include <unistd.h>

#include "calfile.h"
#include "dbut.h"
#include "dbutfiles.h"
#include "qzlog.h"
#include "service_tool.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

// Starts one named service or all services of the instance, after a forced stop if that was asked
// for. The zrsvc helpers parse the options into flags and call StartCommand back, which runs
// ForcedRestart, then the LDAP check, then the start. When all services were stopped,
// ForcedRestart also calls CleanAfterStop to remove leftover files and recover the database before
// anything is started again. Progress goes both to the terminal and to the log.
constexpr const char* kBuiltinName = "tklaunch";
constexpr const char* kOptions = "fqv12345";

zrsvc::Flags flags;

// The argument defaults to null for messages without a %s; a printf-style format ignores an
// argument it does not use.
void Notice(const char* format, const char* arg = nullptr) {
  qzlog(nullptr, QZLOG_NOTICE, format, arg);
}

void Error(const char* format, const char* arg = nullptr) {
  qzlog(nullptr, QZLOG_ERR, format, arg);
}

// Removes the lock directory and the shared database files and recovers the database,
// after a complete stop of every service.
void CleanAfterStop() {
  char cwd[1024];
  char lockdir[1024];
  // snprintf returns the length it needed, so a result of 1024 or more means the path was cut
  // short. The deletion is then skipped, since a shortened path could name some other directory.
  if (getcwd(cwd, sizeof cwd) != nullptr &&
      snprintf(lockdir, sizeof lockdir, "%s%c%s", cwd, '/', "lock") < static_cast<int>(sizeof lockdir)) {
    calfile_delete_dir(lockdir);
    zradm_verbose_fprintf(zradm, fd_stdout, "Deleted lock files\n");
    Notice("Deleted lock files\n");
  }
  int32_t deleted = 0;
  // Done before dbut_Init, while this function holds no database handle yet.
  dbut_delete_share_files(nullptr, 1, 0, &deleted);
  zradm_verbose_fprintf(zradm, fd_stdout, "Deleted shared files\n");
  qzlog(nullptr, QZLOG_DEBUG, "Deleted shared files\n");

  zrapi_init(nullptr);
  zrapi_load_plugins(1);
  dbut_handle* handle = nullptr;
  // The function returns nothing, so a failure here is printed but does not keep StartCommand from
  // going on to start the services.
  if (dbut_Init(&handle) != 0 || handle == nullptr) {
    zradm_fprintf(zradm, fd_stderr, "Unable to recover Calendar Database\n");
    return;
  }
  // Recovery is attempted when the file check gives 0. For other results it is passed over without
  // a message, and the handle is still closed below.
  if (dbut_recover_check_files(nullptr, 1, 0) == 0) {
    zradm_verbose_fprintf(zradm, fd_stdout, "Attempting to recover Calendar Database\n");
    if (dbut_RecoverDB(handle, nullptr, 1) == 0) {
      Notice("Calendar Database has been recovered\n");
      zradm_verbose_fprintf(zradm, fd_stdout, "Calendar Database has been recovered\n");
    } else {
      Error("Unable to recover Calendar Database\n");
      zradm_fprintf(zradm, fd_stderr, "Unable to recover Calendar Database\n");
    }
  }
  dbut_CmdCloseDB(handle);
  dbut_Exit(&handle);
}

void ForcedRestart(const char* service) {
  if (service != nullptr) {
    zradm_fprintf(zradm, fd_stdout, "Restarting %s\n", service);
    zradm_fprintf(zradm, fd_stdout, "Stopping %s\n", service);
    // A single service is stopped without CleanAfterStop, because other services may still be
    // using the lock and database files.
    if (zradm_service_started(zradm, -1, 0)) zradm_stop_service(zradm, 0);
    return;
  }
  zradm_fprintf(zradm, fd_stdout, "Restarting calendar services\n");
  zradm_fprintf(zradm, fd_stdout, "Stopping all calendar services\n");
  // A failed stop returns before the clean-up, so that files are not deleted under services that
  // may still be running.
  if (!zradm_check_host(zradm, 0, 0) && !zradm_stop_host(zradm, 0, 0)) return;
  CleanAfterStop();
}

int StartCommand() {
  const char* service = zradm_get_ovk(zradm, 3);
  // Runs before the LDAP check, so services stopped here stay stopped if that check fails.
  if (flags.forced == 1) ForcedRestart(service);
  if (zradm_service_require_ldap(nullptr) == 1) {
    zradm_verbose_fprintf(zradm, fd_stdout, "Checking if LDAP is accessible\n");
    if (!zradm_start_ldap_check(zradm)) {
      Error("Unable to access LDAP\n");
      return 0;
    }
    zradm_verbose_fprintf(zradm, fd_stdout, "LDAP is accessible\n");
  }
  if (service != nullptr) {
    zradm_fprintf(zradm, fd_stdout, "Starting %s\n", service);
    Notice("Starting %s\n", service);
    // The start calls return nonzero for success, and that value becomes the result of the
    // command.
    int result = zradm_start_service(zradm);
    if (result) {
      Notice("%s is started\n", service);
    } else {
      Error("%s is not started\n", service);
    }
    return result;
  }
  zradm_fprintf(zradm, fd_stdout, "Starting all calendar services\n");
  Notice("Starting all calendar services\n");
  int result = zradm_start_host(zradm);
  if (result) {
    Notice("Calendar service(s) were started\n");
  } else {
    Error("Calendar service(s) not started\n");
  }
  return result;
}

}  // namespace

extern "C" {

int zr_init(void) { return zrsvc::Init(1); }

int zr_process_options(int argc, char** argv) {
  return zrsvc::ProcessOptions(kOptions, argc, argv, &flags);
}

int zr_process_command(void) { return zrsvc::ProcessCommand(1, StartCommand); }

int zr_uninit(void) { return zrsvc::Uninit(); }

void zr_usage(void) {
  zrsvc::PrintUsage({"Start", "start", "started", "admin | dwp | ens | http | notify | store"});
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrsvc::Main(argc, argv, "start.log", kBuiltinName, "Start", flags, kOptions);
}

}  // extern "C"
