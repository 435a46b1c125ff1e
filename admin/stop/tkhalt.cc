// tkhalt: stops, checks and lists the services of the local instance.
#include <string>

#include "calfile.h"
#include "config.h"
#include "qzlog.h"
#include "service_tool.h"
#include "zradmin.h"

namespace {

// Stops one named service or all services of the instance and logs the outcome. The zrsvc helpers
// fill flags from the options and call StopCommand back. After a complete stop the lock directory
// is deleted too, which has to wait until the stop has succeeded.
constexpr const char* kBuiltinName = "tkhalt";
constexpr const char* kOptions = "fqv1345";

zrsvc::Flags flags;

int StopCommand() {
  const char* service = zradm_get_ovk(zradm, 3);
  if (service != nullptr) {
    zradm_fprintf(zradm, fd_stdout, "Stopping %s\n", service);
    qzlog(nullptr, QZLOG_NOTICE, "Stopping %s\n", service);
    // The lock directory is left alone on this path, since other services may still be running.
    int result = zradm_stop_service(zradm, flags.forced);
    if (result) {
      qzlog(nullptr, QZLOG_NOTICE, "%s is stopped\n", service);
    } else {
      qzlog(nullptr, QZLOG_ERR, "%s is not stopped\n", service);
    }
    return result;
  }
  zradm_fprintf(zradm, fd_stdout, "Stopping all calendar services\n");
  qzlog(nullptr, QZLOG_NOTICE, "Stopping all calendar services\n");
  int result = zradm_stop_host(zradm, flags.forced, 1);
  // Returning here keeps the lock files in place while some service may still hold them.
  if (!result) {
    qzlog(nullptr, QZLOG_ERR, "Calendar service(s) not stopped\n");
    return result;
  }
  qzlog(nullptr, QZLOG_NOTICE, "Calendar service(s) were stopped\n");
  config_cache* cache = config_getdefaultcache();
  const char* lockdir = config_get_string(cache, "local.instance.lockdir.path", nullptr);
  // A configured lock directory is used as it stands. Otherwise "/lock" is added to the instance
  // directory, so with neither setting the path is "./lock".
  std::string path = lockdir != nullptr
                         ? std::string(lockdir)
                         : std::string(config_get_string(cache, "local.instancedir", ".")) + "/lock";
  calfile_delete_dir(path.c_str());
  zradm_verbose_fprintf(zradm, fd_stdout, "Deleted lock files\n");
  qzlog(nullptr, QZLOG_NOTICE, "Deleted lock files\n");
  // This is the result of the stop; the outcome of deleting the lock directory does not change it.
  return result;
}

}  // namespace

extern "C" {

int zr_init(void) { return zrsvc::Init(0); }

int zr_process_options(int argc, char** argv) {
  return zrsvc::ProcessOptions(kOptions, argc, argv, &flags);
}

int zr_process_command(void) { return zrsvc::ProcessCommand(0, StopCommand); }

int zr_uninit(void) { return zrsvc::Uninit(); }

void zr_usage(void) {
  zrsvc::PrintUsage({"Stop", "stop", "stopped", "admin | dwp | ens | http | notify"});
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrsvc::Main(argc, argv, "stop.log", kBuiltinName, "Stop", flags, kOptions);
}

}  // extern "C"
