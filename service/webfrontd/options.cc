// The command line.
#include <stdio.h>
#include <stdlib.h>

#include "caldaemon.h"
#include "callog.h"
#include "internal/frontend.h"
#include "qzlog.h"
#include "torvo.h"
#include "webfrontd.h"

namespace webfrontd {
namespace {

// Options d, D, p and P share this table, which pairs each plain setter with its SSL counterpart,
// first for a socket descriptor and then for a port.
const caldaemon_socket_calls kSocketCalls = {http_set_server_sd, http_ssl_set_server_sd,
                                             http_set_listen_port, http_ssl_set_listen_port};

}  // namespace

// Runs before caldaemon_main, so a version or usage request is answered and the process ends
// without any daemon set-up.
void CheckCommandLine(int argc, char** argv, const char* options) {
  // The first option that is answered here: '#' for the version, 'h' for the usage.
  int answer = caldaemon::EachOption(argc, argv, options, [](char option, const char*) -> int {
    if (option == '?' || option == 'h' || option == 'm') return 'h';
    return option == '#' ? '#' : 0;
  });
  if (answer == 'h') usage();
  if (answer == '#') {
    caldaemon_print_version(kBuildDate, kRelease);
    service_exit(0);
    exit(0);
  }
}

}  // namespace webfrontd

using namespace webfrontd;

extern "C" {

// First of two passes: the role must be known before real_main marks the pidfile, and at that
// point no engine exists for the socket options to act on.
int webfrontd_set_slave(int argc, char** argv, const char* options) {
  caldaemon::EachOption(argc, argv, options, [](char option, const char*) {
    if (option == '0') master = 0;
    return 0;
  });
  return 0;
}

// Second pass, run once http_init has set httpinst and before the sockets are opened, because
// open_sock decides between binding, listening and neither.
int webfrontd_parse_commandline(int argc, char** argv, const char* options) {
  // Options the parser rejects are passed over.
  caldaemon::EachOption(argc, argv, options, [](char option, const char* value) {
    switch (option) {
      case '0':
        open_sock = 0;
        master = 0;
        break;
      case '2':
        // Overrides service.http.ldap.enable, which real_main reads just before this pass.
        ldap_enabled = 0;
        break;
      case '8':
        // Takes effect in the master only, where recover_caldb tests it before the workers are
        // launched.
        bRecover = 1;
        break;
      case '9':
        break;
      case 'd':
      case 'p':
        caldaemon_socket_option(option, value, httpinst, &open_sock, &kSocketCalls);
        break;
      case 'D':
      case 'P':
        if (caldaemon_socket_option(option, value, httpinst, &open_sock, &kSocketCalls))
          qzlog(nullptr, QZLOG_DEBUG,
                option == 'D' ? "webfrontd_parse_commandline: SSL Socket = %d"
                              : "webfrontd_parse_commandline: SSL Port = %d",
                atoi(value));
        break;
      case 'b':
        if (value == nullptr) break;
        caldaemon_bind_processor(
            value,
            "webfrontd_parse_commandline: cannot bind process %ld to processor %ld, errno %ld",
            "webfrontd_parse_commandline: successfully bind process %ld to processor %ld");
        break;
      case 's':
        callog_stderr(1);
        break;
      default:
        break;
    }
    return 0;
  });
  return 0;
}

// Does not return: CheckCommandLine relies on the exit with status 64.
void usage(void) {
  caldaemon_print_server_usage(kProcess, 17);
  exit(64);
}

}  // extern "C"
