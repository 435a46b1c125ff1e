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

int webfrontd_set_slave(int argc, char** argv, const char* options) {
  caldaemon::EachOption(argc, argv, options, [](char option, const char*) {
    if (option == '0') master = 0;
    return 0;
  });
  return 0;
}

int webfrontd_parse_commandline(int argc, char** argv, const char* options) {
  // Options the parser rejects are passed over.
  caldaemon::EachOption(argc, argv, options, [](char option, const char* value) {
    switch (option) {
      case '0':
        open_sock = 0;
        master = 0;
        break;
      case '2':
        ldap_enabled = 0;
        break;
      case '8':
        bRecover = 1;
        break;
      case '9':
        break;
      case 'd':
        if (value == nullptr) break;
        http_set_server_sd(httpinst, atoi(value));
        open_sock = 0;
        break;
      case 'D':
        if (value == nullptr) break;
        http_ssl_set_server_sd(httpinst, atoi(value));
        open_sock = 0;
        qzlog(nullptr, QZLOG_DEBUG, "webfrontd_parse_commandline: SSL Socket = %d", atoi(value));
        break;
      case 'p':
        if (value == nullptr) break;
        http_set_listen_port(httpinst, static_cast<uint16_t>(atoi(value)));
        break;
      case 'P':
        if (value == nullptr) break;
        http_ssl_set_listen_port(httpinst, static_cast<uint16_t>(atoi(value)));
        qzlog(nullptr, QZLOG_DEBUG, "webfrontd_parse_commandline: SSL Port = %d", atoi(value));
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

void usage(void) {
  caldaemon_print_server_usage(kProcess, 17);
  exit(64);
}

}  // extern "C"
