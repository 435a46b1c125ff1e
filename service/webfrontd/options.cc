// The command line.
#include <errno.h>
#include <plgetopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "calcpu.h"
#include "callog.h"
#include "internal/frontend.h"
#include "qzlog.h"
#include "torvo.h"
#include "webfrontd.h"

namespace webfrontd {
namespace {

// Calls fn(option, value) for every option the parser accepts.
template <class F>
void EachOption(int argc, char** argv, const char* options, F fn) {
  PLOptState* state = PL_CreateOptState(argc, argv, options);
  if (state == nullptr) return;
  PLOptStatus status;
  while ((status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    if (status == PL_OPT_BAD || state->option == 0) continue;
    fn(state->option, state->value);
  }
  PL_DestroyOptState(state);
}

}  // namespace

void CheckCommandLine(int argc, char** argv, const char* options) {
  PLOptState* state = PL_CreateOptState(argc, argv, options);
  if (state == nullptr) return;
  // The first option that is answered here: '#' for the version, 'h' for the usage.
  char answer = 0;
  PLOptStatus status;
  while (answer == 0 && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    if (status == PL_OPT_BAD || state->option == 'h' || state->option == 'm')
      answer = 'h';
    else if (state->option == '#')
      answer = '#';
  }
  PL_DestroyOptState(state);
  if (answer == 'h') usage();
  if (answer == '#') {
    fprintf(stderr, "\nBuild date is: %s\n", kBuildDate);
    fprintf(stderr, "\nVersion is: %s\n", kRelease);
    service_exit(0);
    exit(0);
  }
}

}  // namespace webfrontd

using namespace webfrontd;

extern "C" {

int webfrontd_set_slave(int argc, char** argv, const char* options) {
  EachOption(argc, argv, options, [](char option, const char*) {
    if (option == '0') master = 0;
  });
  return 0;
}

int webfrontd_parse_commandline(int argc, char** argv, const char* options) {
  EachOption(argc, argv, options, [](char option, const char* value) {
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
      case 'b': {
        if (value == nullptr) break;
        long cpu = atol(value);
        long pid = static_cast<long>(getpid());
        if (processor_bind(getpid(), cpu) != 0) {
          qzlog(nullptr, QZLOG_ERR,
                "webfrontd_parse_commandline: cannot bind process %ld to processor %ld, "
                "errno %ld",
                pid, cpu, static_cast<long>(errno));
        } else {
          qzlog(nullptr, QZLOG_NOTICE,
                "webfrontd_parse_commandline: successfully bind process %ld to processor %ld",
                pid, cpu);
        }
        break;
      }
      case 's':
        callog_stderr(1);
        break;
      default:
        break;
    }
  });
  return 0;
}

void usage(void) {
  fprintf(stderr, "usage: %s [-#] [-d <desc>] [-p port] [-s]\r\n", kProcess);
  fprintf(stderr, "where:\r\n");
  fprintf(stderr, "  -#:              Prints version information\r\n");
  fprintf(stderr, "  -d <desc>:       Specifies socket file descriptor\r\n");
  fprintf(stderr, "  -p <port>:       Specifies port to listen on\r\n");
  fprintf(stderr, "  -s:              Redirects logging to stderr\r\n");
  fprintf(stderr, "\r\n");
  exit(64);
}

}  // extern "C"
