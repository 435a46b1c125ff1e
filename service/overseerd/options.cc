// The command line.
#include <stdio.h>
#include <stdlib.h>

#include "caldaemon.h"
#include "callog.h"
#include "internal/overseer.h"
#include "overseerd.h"
#include "torvo.h"

namespace overseerd {
namespace {

const caldaemon_socket_calls kSocketCalls = {http_set_server_sd, http_ssl_set_server_sd,
                                             http_set_listen_port, http_ssl_set_listen_port};

// Walks the options of kOptions: fn(option, value) for each one accepted, until fn
// answers non-zero (the pass's result). A rejected option or a missing value gives the
// usage and 1.
template <class F>
int EachOption(int argc, char** argv, F fn) {
  return caldaemon::EachOption(argc, argv, kOptions, [&](char option, const char* value) {
    if (option != '?') return fn(option, value);
    overseerd_usage();
    return 1;
  });
}

}  // namespace

void CheckCommandLine(int argc, char** argv) {
  int rc = EachOption(argc, argv, [](char option, const char*) {
    if (option == 'h') {
      overseerd_usage();
      return 64;
    }
    if (option == '#') {
      caldaemon_print_version(kBuildDate, kRelease);
      service_exit(0);
    }
    return 0;
  });
  if (rc != 0) exit(rc);
}

}  // namespace overseerd

using namespace overseerd;

extern "C" {

int overseerd_parse_commandline(int argc, char** argv, const char* options) {
  (void)options;
  return EachOption(argc, argv, [](char option, const char* value) {
    switch (option) {
      case 'a':
        bAlarm = 1;
        break;
      case 'c':
        bCheckpoint = 1;
        break;
      case 'l':
        bDeadlock = 1;
        break;
      case 'u':
        bDiskUsage = 1;
        break;
      case 'r':
        bServerResponse = 1;
        break;
      case 's':
        callog_stderr(1);
        break;
      case '2':
        ldap_enabled = 0;
        break;
      case '#':
        caldaemon_print_version(kBuildDate, kRelease);
        service_exit(0);
        break;
      case 'h':
        overseerd_usage();
        return 64;
      case 'd':
      case 'D':
        open_sock = 0;
        [[fallthrough]];
      case 'p':
      case 'P':
        if (port_enabled)
          caldaemon_socket_option(option, value, httpinst, &open_sock, &kSocketCalls);
        break;
      default:
        break;
    }
    return 0;
  });
}

void overseerd_usage(void) {
  static const caldaemon_usage_line kLines[] = {
      {"-#:", "Prints version information"},
      {"-a:", "Enable Alarms"},
      {"-c:", "Enable Checkpoint Monitor"},
      {"-d <desc>:", "Specifies socket file descriptor"},
      {"-h:", "Print this message"},
      {"-l:", "Enable DB Deadlock Detection"},
      {"-p <port>:", "Specifies port to listen on"},
      {"-r:", "Enable Server Response Monitor"},
      {"-s:", "Redirects logging to stderr"},
      {"-u:", "Enable Disk Usage Monitor"},
      {"-v:", "Verbose mode"},
  };
  caldaemon_print_usage(
      "usage: %s [-#] [-a] [-c] [-d <desc>] [-h] [-l] [-p port] [-r] [-s] [-u] [-v]\r\n",
      kProcess, 17, kLines, sizeof kLines / sizeof kLines[0]);
  fputs("NOTE: By default, all monitors are executed based on server preferences\r\n\r\n",
        stderr);
}

}  // extern "C"
