// The command line.
#include <stdlib.h>

#include "caldaemon.h"
#include "callog.h"
#include "internal/ledger.h"
#include "ledgerd.h"
#include "qzlog.h"
#include "torvo.h"

namespace ledgerd {

// The option table is always kOptions; a rejected option comes as '?'.
void CheckCommandLine(int argc, char** argv) {
  int answer = caldaemon::EachOption(argc, argv, kOptions, [](char option, const char*) -> int {
    return option == '#' || option == 'h' || option == 'm' || option == '?' ? option : 0;
  });
  if (answer == '#') {
    caldaemon_print_version(kBuildDate, kRelease);
    exit(0);
  }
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
        if (value == nullptr) break;
        http_set_server_sd(httpinst, atoi(value));
        open_sock = 0;
        break;
      case 'D':
        if (value == nullptr) break;
        http_ssl_set_server_sd(httpinst, atoi(value));
        open_sock = 0;
        break;
      case 'p':
        if (value != nullptr) http_set_listen_port(httpinst, static_cast<uint16_t>(atoi(value)));
        break;
      case 'P':
        if (value != nullptr)
          http_ssl_set_listen_port(httpinst, static_cast<uint16_t>(atoi(value)));
        break;
      case 's':
        callog_stderr(1);
        break;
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
