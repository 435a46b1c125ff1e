// Options, remote choice, check and list of the service start and stop tools.
#include "service_tool.h"

#include <plgetopt.h>
#include <prio.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "config.h"
#include "tool_main.h"
#include "zradmin.h"

namespace zrsvc {
namespace {

const char* const kServiceNames[] = {"http", "admin", "dwp", "notify", "ens", "store"};

const zrtool::CommandWord kWords[] = {{"check", kCheck}, {"list", kList}, {"service", kService},
                                     {"version", kVersion}};

int Usage() {
  zr_usage();
  return 0;
}

int Fail(const char* message) {
  zradm_fprintf(zradm, fd_stderr, "%s", message);
  return Usage();
}

}  // namespace

int Init(int ldap) {
  if (!zrtool::StartContext()) return 0;
  if (ldap) zradm_init_ldap(zradm, 0);
  localhost = zradm_get_remote(zradm, 2);
  return 1;
}

int Uninit() {
  localhost = nullptr;
  zradm_uninit(&zradm);
  return 1;
}

int ProcessOptions(const char* options, int argc, char** argv, Flags* flags) {
  bool have_command = false;
  std::string service;
  const int read = zrtool::ReadCommandLine(argc, argv, options, [&](int letter, const char* value) {
    switch (letter) {
      case 0:
        return zrtool::CommandOrNext(kWords, value, &have_command, zradm_set_object,
                                     !service.empty(), [&] { service = value; }, "service name");
      case 'f':
      case '2': flags->forced = 1; return 1;
      case '1': zradm_set_ntservice(zradm, 1); return 1;
      case '4': zradm_set_ntservice(zradm, 0); return 1;
      case '3': localhost = nullptr; return 1;
      case '5': flags->ha = 1; return 1;
      default: zrtool::QuietOrVerbose(letter); return 1;
    }
  });
  if (read == 0) return 0;
  if (!have_command) return Fail("Command not specified\n");
  if (zradm_get_object(zradm) != kVersion && !service.empty()) {
    const char* known = nullptr;
    for (const char* name : kServiceNames)
      if (strcasecmp(service.c_str(), name) == 0) known = name;
    if (known == nullptr) {
      zradm_fprintf(zradm, fd_stderr,
                    "Service %s is not valid, please specify admin | dwp | ens | http | notify\n",
                    service.c_str());
      return 0;
    }
    zradm_set_ovk(zradm, 3, known);
  }
  return 1;
}

int HaMatches(const Flags& flags) {
  return flags.ha == config_get_switch(config_getdefaultcache(), "local.server.ha.enabled", 0);
}

int RunRemote(int object, int started) {
  int code = object == kCheck  ? ZRADM_RADA_CHECK
             : object == kList ? ZRADM_RADA_LIST
             : started         ? ZRADM_RADA_START
                               : ZRADM_RADA_STOP;
  return zradm_rada_service(zradm, code);
}

int Check(int started) {
  if (zradm_get_ovk(zradm, 3) == nullptr) return zradm_check_host(zradm, started, 1);
  return started ? zradm_service_started(zradm, -1, 1) : zradm_service_stopped(zradm, -1, 1);
}

int List() {
  if (zradm_get_ovk(zradm, 3) == nullptr) return zradm_list_host(zradm);
  return zradm_list_service(zradm, nullptr, 0);
}

int Version() { return zrtool::PrintVersion(); }

void PrintUsage(const UsageWords& w) {
  const char* p = progname;
  zradm_fprintf(zradm, fd_stdout, "\n");
  zradm_fprintf(zradm, fd_stdout, "%s the Almanor\n", w.title);
  zradm_fprintf(zradm, fd_stdout, "\n%s [-q | -v] check | list [name]", p);
  zradm_fprintf(zradm, fd_stdout, "\n%s [-q | -v] [-f] service [name]\n", p);
  zradm_fprintf(zradm, fd_stdout, "\n");
  zradm_fprintf(zradm, fd_stdout, "  Where the following options may be specified:\n\n");
  zradm_fprintf(zradm, fd_stdout, "    -f              Specify forced %s\n", w.action);
  zradm_fprintf(zradm, fd_stdout, "    -q              Specify quiet mode, no prompts or print statements\n");
  zradm_fprintf(zradm, fd_stdout, "    -v              Specify verbose mode, more information\n");
  zradm_fprintf(zradm, fd_stdout, "    [name]          %s\n", w.services);
  zradm_fprintf(zradm, fd_stdout, "                    default is all services\n");
  zradm_fprintf(zradm, fd_stdout, "\n");
  zradm_fprintf(zradm, fd_stdout, "  And one of the following commands must be specified:\n\n");
  zradm_fprintf(zradm, fd_stdout, "    check [name]    Check if a service or all services are %s\n", w.state);
  zradm_fprintf(zradm, fd_stdout, "    list [name]     List the status of a service or all services\n");
  zradm_fprintf(zradm, fd_stdout, "    service [name]  %s a service or all services\n", w.title);
  zradm_fprintf(zradm, fd_stdout, "\n");
  zradm_fprintf(zradm, fd_stdout, "  Examples:\n\n");
  zradm_fprintf(zradm, fd_stdout, "    %s check\n", p);
  zradm_fprintf(zradm, fd_stdout, "      Check if all local services are %s\n", w.state);
  zradm_fprintf(zradm, fd_stdout, "    %s list\n", p);
  zradm_fprintf(zradm, fd_stdout, "      List all local services\n");
  zradm_fprintf(zradm, fd_stdout, "    %s service\n", p);
  zradm_fprintf(zradm, fd_stdout, "      %s all local services\n", w.title);
  zradm_fprintf(zradm, fd_stdout, "    %s service http\n", p);
  zradm_fprintf(zradm, fd_stdout, "      %s the local http service\n", w.title);
  zradm_fprintf(zradm, fd_stdout, "\n");
}

int ProcessCommand(int started, int (*run)()) {
  int object = zradm_get_object(zradm);
  if (object == kVersion) return Version();
  if (object != kCheck && object != kList && object != kService) {
    zradm_fprintf(zradm, fd_stderr, "Invalid command\n");
    return 0;
  }
  if (Remote()) return RunRemote(object, started);
  if (object == kCheck) return Check(started);
  if (object == kList) return List();
  return run();
}

namespace {

const Flags* sFlags = nullptr;
const char* sTitle = nullptr;

// The HA flag given must be the configuration's before any command runs.
int HaChecked() {
  if (HaMatches(*sFlags)) return 1;
  zradm_fprintf(zradm, fd_stderr, "Mismatch between HA %s flag and ovk.conf file\n", sTitle);
  return 0;
}

}  // namespace

int Main(int argc, char** argv, const char* logname, const char* builtin, const char* title,
         const Flags& flags, const char* options) {
  zradmin_set_logname(logname);
  sFlags = &flags;
  sTitle = title;
  zrtool::RunSteps steps;
  steps.before_command = HaChecked;
  return zrtool::Run(argc, argv, builtin, options, steps);
}

}  // namespace zrsvc
