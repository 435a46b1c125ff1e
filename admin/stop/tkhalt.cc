// tkhalt: stops, checks and lists the services of the local instance.
#include <prio.h>
#include <stdio.h>

#include <string>

#include "calfile.h"
#include "config.h"
#include "qzlog.h"
#include "service_tool.h"
#include "zradmin.h"

namespace {

constexpr const char* kBuiltinName = "tkhalt";
constexpr const char* kOptions = "fqv1345";

zrsvc::Flags flags;

int StopCommand() {
  const char* service = zradm_get_ovk(zradm, 3);
  if (service != nullptr) {
    zradm_fprintf(zradm, fd_stdout, "Stopping %s\n", service);
    qzlog(nullptr, QZLOG_NOTICE, "Stopping %s\n", service);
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
  if (!result) {
    qzlog(nullptr, QZLOG_ERR, "Calendar service(s) not stopped\n");
    return result;
  }
  qzlog(nullptr, QZLOG_NOTICE, "Calendar service(s) were stopped\n");
  config_cache* cache = config_getdefaultcache();
  const char* lockdir = config_get_string(cache, "local.instance.lockdir.path", nullptr);
  std::string path = lockdir != nullptr
                         ? std::string(lockdir)
                         : std::string(config_get_string(cache, "local.instancedir", ".")) + "/lock";
  calfile_delete_dir(path.c_str());
  zradm_verbose_fprintf(zradm, fd_stdout, "Deleted lock files\n");
  qzlog(nullptr, QZLOG_NOTICE, "Deleted lock files\n");
  return result;
}

}  // namespace

extern "C" {

int zr_init(void) {
  fd_stdout = PR_GetSpecialFD(PR_StandardOutput);
  fd_stderr = PR_GetSpecialFD(PR_StandardError);
  if (!zradm_init(&zradm, fd_stdout, fd_stderr, 0)) return 0;
  localhost = zradm_get_remote(zradm, 2);
  return 1;
}

int zr_process_options(int argc, char** argv) {
  return zrsvc::ProcessOptions(kOptions, argc, argv, &flags);
}

int zr_process_command(void) {
  int object = zradm_get_object(zradm);
  if (object == zrsvc::kVersion) return zrsvc::Version();
  if (object != zrsvc::kCheck && object != zrsvc::kList && object != zrsvc::kService) {
    zradm_fprintf(zradm, fd_stderr, "Invalid command\n");
    return 0;
  }
  if (zrsvc::Remote()) return zrsvc::RunRemote();
  if (object == zrsvc::kCheck) return zrsvc::Check(0);
  if (object == zrsvc::kList) return zrsvc::List();
  return StopCommand();
}

int zr_uninit(void) {
  localhost = nullptr;
  zradm_uninit(&zradm);
  return 1;
}

void zr_usage(void) {
  const char* p = progname;
  zradm_fprintf(zradm, fd_stdout, "\n");
  zradm_fprintf(zradm, fd_stdout, "Stop the Almanor\n");
  zradm_fprintf(zradm, fd_stdout, "\n%s [-q | -v] check | list [name]", p);
  zradm_fprintf(zradm, fd_stdout, "\n%s [-q | -v] [-f] service [name]\n", p);
  zradm_fprintf(zradm, fd_stdout, "\n");
  zradm_fprintf(zradm, fd_stdout, "  Where the following options may be specified:\n\n");
  zradm_fprintf(zradm, fd_stdout, "    -f              Specify forced stop\n");
  zradm_fprintf(zradm, fd_stdout, "    -q              Specify quiet mode, no prompts or print statements\n");
  zradm_fprintf(zradm, fd_stdout, "    -v              Specify verbose mode, more information\n");
  zradm_fprintf(zradm, fd_stdout, "    [name]          admin | dwp | ens | http | notify\n");
  zradm_fprintf(zradm, fd_stdout, "                    default is all services\n");
  zradm_fprintf(zradm, fd_stdout, "\n");
  zradm_fprintf(zradm, fd_stdout, "  And one of the following commands must be specified:\n\n");
  zradm_fprintf(zradm, fd_stdout, "    check [name]    Check if a service or all services are stopped\n");
  zradm_fprintf(zradm, fd_stdout, "    list [name]     List the status of a service or all services\n");
  zradm_fprintf(zradm, fd_stdout, "    service [name]  Stop a service or all services\n");
  zradm_fprintf(zradm, fd_stdout, "\n");
  zradm_fprintf(zradm, fd_stdout, "  Examples:\n\n");
  zradm_fprintf(zradm, fd_stdout, "    %s check\n", p);
  zradm_fprintf(zradm, fd_stdout, "      Check if all local services are stopped\n");
  zradm_fprintf(zradm, fd_stdout, "    %s list\n", p);
  zradm_fprintf(zradm, fd_stdout, "      List all local services\n");
  zradm_fprintf(zradm, fd_stdout, "    %s service\n", p);
  zradm_fprintf(zradm, fd_stdout, "      Stop all local services\n");
  zradm_fprintf(zradm, fd_stdout, "    %s service http\n", p);
  zradm_fprintf(zradm, fd_stdout, "      Stop the local http service\n");
  zradm_fprintf(zradm, fd_stdout, "\n");
}

OVK_EXPORT int c_main(int argc, char** argv) {
  zradmin_set_logname("stop.log");
  zradmin_init(argc, argv, kBuiltinName, 1, 0, nullptr);
  int status = 0;
  if (!zr_init()) {
    fputs("Initialization failed .... exiting\n", stderr);
    status = ZRADMIN_FAILURE;
  } else if (!zr_process_options(argc, argv)) {
    status = ZRADMIN_FAILURE;
  } else if (!zrsvc::HaMatches(flags)) {
    zradm_fprintf(zradm, fd_stderr, "Mismatch between HA Stop flag and ovk.conf file\n");
    status = ZRADMIN_FAILURE;
  } else if (!zr_process_command()) {
    status = ZRADMIN_FAILURE;
  }
  if (!zr_uninit()) {
    fputs("Uninitialization failed .... exiting\n", stderr);
    status = ZRADMIN_FAILURE;
  }
  zradmin_uninit();
  return status;
}

}  // extern "C"
