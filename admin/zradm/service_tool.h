// What the service start and stop tools share: their options and command words, the
// local-or-remote choice, the check and list commands, the usage text and the main.
#pragma once

#include "tool_main.h"

namespace zrsvc {

// Command objects kept in the context.
constexpr int kCheck = 4;
constexpr int kList = 9;
constexpr int kService = 11;
constexpr int kVersion = 14;

struct Flags {
  int forced = 0;  // -f (and -2 where the option string has it)
  int ha = 0;      // -5
};

// The context of the tool on standard output and error, with its directory connection
// first where ldap is 1; 1 on success.
int Init(int ldap);
int Uninit();
// Parses the options of the option string into the context and flags; 1 to go on.
int ProcessOptions(const char* options, int argc, char** argv, Flags* flags);
// 1 when the HA flag equals local.server.ha.enabled.
int HaMatches(const Flags& flags);
using zrtool::Remote;
// A remote command (check, list, or service started 1: start, 0: stop) as a RADA
// request to the administration daemon: its result.
int RunRemote(int object, int started);
// check: the started (started 1) or stopped test of the service, or of all services.
int Check(int started);
// list: the service's line, or one line per running service process.
int List();
int Version();

// The words that make a tool's usage text its own.
struct UsageWords {
  const char* title;     // "Start"
  const char* action;    // "start"
  const char* state;     // "started"
  const char* services;  // the names the tool takes, "admin | dwp | ..."
};
// Prints the usage text of progname.
void PrintUsage(const UsageWords& words);
// The command of the context: version, check (started as for Check), list, or service
// by run; remote commands go to RunRemote.
int ProcessCommand(int started, int (*run)());
// The whole run of a tool: log file logname, the tool's zr_ steps, and flags (which
// its options fill) checked for the HA setting before the command; title names the
// flag in the mismatch message.
int Main(int argc, char** argv, const char* logname, const char* builtin, const char* title,
         const Flags& flags, const char* options);

}  // namespace zrsvc
