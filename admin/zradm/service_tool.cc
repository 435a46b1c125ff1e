// Options, remote choice, check and list of the service start and stop tools.
#include "service_tool.h"

#include <plgetopt.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "config.h"
#include "zradmin.h"

namespace zrsvc {
namespace {

const char* const kServiceNames[] = {"http", "admin", "dwp", "notify", "ens", "store"};

struct Word {
  const char* word;
  int object;
};
const Word kWords[] = {{"check", kCheck}, {"list", kList}, {"service", kService},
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

int ProcessOptions(const char* options, int argc, char** argv, Flags* flags) {
  if (argc < 2) return Usage();
  PLOptState* state = PL_CreateOptState(argc, argv, options);
  if (state == nullptr) return 0;
  bool have_command = false;
  std::string service;
  int result = 1;
  PLOptStatus status;
  while (result == 1 && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    if (status == PL_OPT_BAD) {
      result = Fail("Invalid option\n");
      break;
    }
    switch (state->option) {
      case 0: {
        const char* word = state->value;
        if (!have_command) {
          const Word* found = nullptr;
          for (const Word& w : kWords)
            if (strcasecmp(word, w.word) == 0) found = &w;
          if (found == nullptr) {
            zradm_fprintf(zradm, fd_stderr, "Invalid command: %s\n", word);
            result = Usage();
          } else {
            zradm_set_object(zradm, found->object);
            have_command = true;
          }
        } else if (service.empty()) {
          service = word;
        } else {
          zradm_fprintf(zradm, fd_stderr, "A %s has already been specified\n", "service name");
          result = Usage();
        }
        break;
      }
      case 'f':
      case '2': flags->forced = 1; break;
      case 'q': zradm_set_quiet(zradm, 1); break;
      case 'v': zradm_set_verbose(zradm, 1); break;
      case '1': zradm_set_ntservice(zradm, 1); break;
      case '4': zradm_set_ntservice(zradm, 0); break;
      case '3': localhost = nullptr; break;
      case '5': flags->ha = 1; break;
      default: break;
    }
  }
  PL_DestroyOptState(state);
  if (result == 0) return 0;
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

bool Remote() {
  const char* host = zradm_get_remote(zradm, 2);
  return localhost == nullptr || host == nullptr || strcasecmp(localhost, host) != 0;
}

int RunRemote() {
  zradm_fprintf(zradm, fd_stderr, "Remote operation is not available\n");
  return 0;
}

int Check(int started) {
  if (zradm_get_ovk(zradm, 3) == nullptr) return zradm_check_host(zradm, started, 1);
  return started ? zradm_service_started(zradm, -1, 1) : zradm_service_stopped(zradm, -1, 1);
}

int List() {
  if (zradm_get_ovk(zradm, 3) == nullptr) return zradm_list_host(zradm);
  return zradm_list_service(zradm, nullptr, 0);
}

int Version() {
  zradm_print_version(zradm, fd_stdout, "Oct 15 2003", "REL-07");
  return 1;
}

}  // namespace zrsvc
