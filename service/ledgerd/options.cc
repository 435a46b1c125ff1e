// The command line.
#include <errno.h>
#include <plgetopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "calcpu.h"
#include "callog.h"
#include "internal/ledger.h"
#include "ledgerd.h"
#include "qzlog.h"
#include "torvo.h"

namespace ledgerd {
namespace {

// Calls fn(option, value, bad) for every option until fn answers false; bad is true
// for an option the parser rejects.
template <class F>
void EachOption(int argc, char** argv, F fn) {
  PLOptState* state = PL_CreateOptState(argc, argv, kOptions);
  if (state == nullptr) return;
  PLOptStatus status;
  bool more = true;
  while (more && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    if (status == PL_OPT_BAD)
      more = fn('?', nullptr);
    else if (state->option != 0)
      more = fn(state->option, state->value);
  }
  PL_DestroyOptState(state);
}

void PrintVersion() {
  fprintf(stderr, "\nBuild date is: %s\n", kBuildDate);
  fprintf(stderr, "\nVersion is: %s\n", kRelease);
}

void Bind(const char* value) {
  long cpu = atol(value);
  long pid = static_cast<long>(getpid());
  if (processor_bind(getpid(), cpu) != 0)
    qzlog(nullptr, QZLOG_ERR,
          "ledgerd_parse_commandline: cannot bind dwp process %ld to processor %ld, errno %ld",
          pid, cpu, static_cast<long>(errno));
  else
    qzlog(nullptr, QZLOG_NOTICE,
          "ledgerd_parse_commandline: successfully bound process %ld to processor %ld", pid, cpu);
}

}  // namespace

void CheckCommandLine(int argc, char** argv) {
  char answer = 0;
  EachOption(argc, argv, [&](char option, const char*) {
    if (option == '#' || option == 'h' || option == 'm' || option == '?') answer = option;
    return answer == 0;
  });
  if (answer == '#') {
    PrintVersion();
    exit(0);
  }
  if (answer != 0) ledgerd_usage();
}

bool IsWorker(int argc, char** argv) {
  bool worker = false;
  EachOption(argc, argv, [&](char option, const char*) {
    if (option == '0') worker = true;
    return true;
  });
  return worker;
}

}  // namespace ledgerd

using namespace ledgerd;

extern "C" {

int ledgerd_parse_commandline(int argc, char** argv, const char* options) {
  (void)options;
  EachOption(argc, argv, [](char option, const char* value) {
    switch (option) {
      case '#':
        PrintVersion();
        exit(0);
      case '0':
        master = 0;
        open_sock = 0;
        break;
      case '2':
        ldap_enabled = 0;
        break;
      case 'b':
        if (value != nullptr) Bind(value);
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
    return true;
  });
  return 0;
}

void ledgerd_usage(void) {
  fprintf(stderr, "usage: %s [-#] [-d <desc>] [-p port] [-s]\r\n", kProcess);
  fprintf(stderr, "where:\r\n");
  fprintf(stderr, "  -#:        Prints version information\r\n");
  fprintf(stderr, "  -d <desc>: Specifies socket file descriptor\r\n");
  fprintf(stderr, "  -p <port>: Specifies port to listen on\r\n");
  fprintf(stderr, "  -s:        Redirects logging to stderr\r\n");
  fprintf(stderr, "\r\n");
  exit(64);
}

}  // extern "C"
