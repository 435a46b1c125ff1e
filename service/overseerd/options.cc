// The command line.
#include <plgetopt.h>
#include <stdio.h>
#include <stdlib.h>

#include "callog.h"
#include "internal/overseer.h"
#include "overseerd.h"
#include "torvo.h"

namespace overseerd {
namespace {

void PrintVersion() {
  fprintf(stderr, "\nBuild date is: %s\n", kBuildDate);
  fprintf(stderr, "\nVersion is: %s\n", kRelease);
}

// Walks the options: fn(option, value) for each one accepted, until fn answers non-zero
// (the pass's result). A rejected option or a missing value gives the usage and 1.
template <class F>
int EachOption(int argc, char** argv, F fn) {
  PLOptState* state = PL_CreateOptState(argc, argv, kOptions);
  if (state == nullptr) return 0;
  int result = 0;
  PLOptStatus status;
  while (result == 0 && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    if (status == PL_OPT_BAD) {
      overseerd_usage();
      result = 1;
    } else if (state->option != 0) {
      result = fn(state->option, state->value);
    }
  }
  PL_DestroyOptState(state);
  return result;
}

}  // namespace

void CheckCommandLine(int argc, char** argv) {
  int rc = EachOption(argc, argv, [](char option, const char*) {
    if (option == 'h') {
      overseerd_usage();
      return 64;
    }
    if (option == '#') {
      PrintVersion();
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
        PrintVersion();
        service_exit(0);
        break;
      case 'h':
        overseerd_usage();
        return 64;
      case 'd':
        open_sock = 0;
        if (port_enabled) http_set_server_sd(httpinst, atoi(value));
        break;
      case 'D':
        open_sock = 0;
        if (port_enabled) http_ssl_set_server_sd(httpinst, atoi(value));
        break;
      case 'p':
        if (port_enabled) http_set_listen_port(httpinst, static_cast<uint16_t>(atoi(value)));
        break;
      case 'P':
        if (port_enabled)
          http_ssl_set_listen_port(httpinst, static_cast<uint16_t>(atoi(value)));
        break;
      default:
        break;
    }
    return 0;
  });
}

void overseerd_usage(void) {
  static const char* const kLines[] = {
      "where:\r\n",
      "  -#:              Prints version information\r\n",
      "  -a:              Enable Alarms\r\n",
      "  -c:              Enable Checkpoint Monitor\r\n",
      "  -d <desc>:       Specifies socket file descriptor\r\n",
      "  -h:              Print this message\r\n",
      "  -l:              Enable DB Deadlock Detection\r\n",
      "  -p <port>:       Specifies port to listen on\r\n",
      "  -r:              Enable Server Response Monitor\r\n",
      "  -s:              Redirects logging to stderr\r\n",
      "  -u:              Enable Disk Usage Monitor\r\n",
      "  -v:              Verbose mode\r\n",
      "\r\n",
      "NOTE: By default, all monitors are executed based on server preferences\r\n\r\n",
  };
  fprintf(stderr,
          "usage: %s [-#] [-a] [-c] [-d <desc>] [-h] [-l] [-p port] [-r] [-s] [-u] [-v]\r\n",
          kProcess);
  for (const char* line : kLines) fputs(line, stderr);
}

}  // extern "C"
