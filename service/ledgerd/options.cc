// The command line.
#include <stdlib.h>

#include "caldaemon.h"
#include "callog.h"
#include "internal/ledger.h"
#include "ledgerd.h"
#include "qzlog.h"
#include "torvo.h"

namespace ledgerd {
namespace {

// Reads the daemon's command line in separate passes over one option table. CheckCommandLine ends
// the process for version and usage requests, IsWorker only looks for -0, and
// ledgerd_parse_commandline applies the options to process-wide settings. Where a pass needs an
// early answer, the callback's non-zero result comes back from EachOption.
const caldaemon_socket_calls kSocketCalls = {http_set_server_sd, http_ssl_set_server_sd,
                                             http_set_listen_port, http_ssl_set_listen_port};

}  // namespace

// The option table is always kOptions; a rejected option comes as '?'.
void CheckCommandLine(int argc, char** argv) {
  int answer = caldaemon::EachOption(argc, argv, kOptions, [](char option, const char*) -> int {
    return option == '#' || option == 'h' || option == 'm' || option == '?' ? option : 0;
  });
  if (answer == '#') {
    caldaemon_print_version(kBuildDate, kRelease);
    exit(0);
  }
  // -h, -m and '?' end here. ledgerd_usage exits with 64, so the caller continues only when the
  // command line asks to run.
  if (answer != 0) ledgerd_usage();
}

bool IsWorker(int argc, char** argv) {
  bool worker = false;
  caldaemon::EachOption(argc, argv, kOptions, [&](char option, const char*) {
    if (option == '0') worker = true;
    return 0;
  });
  return worker;
}

}  // namespace ledgerd

using namespace ledgerd;

extern "C" {

int ledgerd_parse_commandline(int argc, char** argv, const char* options) {
  (void)options;
  caldaemon::EachOption(argc, argv, kOptions, [](char option, const char* value) {
    switch (option) {
      case '#':
        caldaemon_print_version(kBuildDate, kRelease);
        exit(0);
      case '0':
        // A cleared master makes Stop() in request.cc signal the parent process instead of calling
        // service_ctrl.
        master = 0;
        open_sock = 0;
        break;
      case '2':
        ldap_enabled = 0;
        break;
      case 'b':
        if (value != nullptr)
          caldaemon_bind_processor(
              value,
              "ledgerd_parse_commandline: cannot bind dwp process %ld to processor %ld, "
              "errno %ld",
              "ledgerd_parse_commandline: successfully bound process %ld to processor %ld");
        break;
      case 'd':
      case 'D':
      case 'p':
      case 'P':
        caldaemon_socket_option(option, value, httpinst, &open_sock, &kSocketCalls);
        break;
      case 's':
        callog_stderr(1);
        break;
      // Accepted without effect; without this case -9 would fall to default and end the process
      // with the usage text.
      case '9':
        break;
      default:
        ledgerd_usage();
    }
    return 0;
  });
  return 0;
}

void ledgerd_usage(void) {
  caldaemon_print_server_usage(kProcess, 11);
  exit(64);
}

}  // extern "C"
