// tkmetrics: lists the counter registry's summary or the counters of one or all
// subsystems, once or at intervals.
#include <limits.h>
#include <plgetopt.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "tool_main.h"
#include "zradm.h"
#include "zradm_counter.h"
#include "zradmin.h"

namespace {

// Prints either a summary of the counter registry or the counters of one or all subsystems,
// repeatedly if asked. zr_init sets the defaults, zr_process_options overwrites them from the
// command line, and List chooses the library call from mask and the verbose setting. The registry
// name is an owned heap string that passes from zr_init through a possible -r to zr_uninit, which
// frees it. The calendar database is not opened.
constexpr const char* kBuiltinName = "tkmetrics";
constexpr const char* kOptions = "i:r:s:qv";
constexpr int kList = 7;
constexpr int kVersion = 17;
// Stands for "no subsystem named". List compares mask with this exact value to choose the summary,
// so it must differ from the value of each single subsystem.
constexpr int kAllSubsystems = 0xffff;

const zrtool::CommandWord kWords[] = {{"list", kList}, {"version", kVersion}};
// The value found here goes into mask unchanged. The list of names in the refusal message and the
// one in the usage text are written out separately and have to follow changes to this table.
const zrtool::CommandWord kSubsystems[] = {
    {"alarm", ZRADM_COUNTER_ALARM}, {"auth", ZRADM_COUNTER_AUTH},
    {"db", ZRADM_COUNTER_DB},       {"disk", ZRADM_COUNTER_DISK},
    {"gse", ZRADM_COUNTER_GSE},     {"http", ZRADM_COUNTER_HTTP},
    {"response", ZRADM_COUNTER_RESPONSE}, {"sess", ZRADM_COUNTER_SESS},
    {"wcap", ZRADM_COUNTER_WCAP}};

int mask = 0;
// Stays 0 without -i and is handed to the library as it is.
int iterations = 0;
int delay = 1;
// Must point to memory that free accepts, or be null, because both -r and zr_uninit free it.
char* registry = nullptr;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
// A count or a number of seconds: 1 with *out set, else 0 after the refusal.
int Decimal(const char* value, const char* missing, const char* invalid, int* out) {
  unsigned int n = 0;
  if (!zrtool::NumberOption(value, missing, invalid, &n, true)) return 0;
  // The number is parsed as unsigned, and a value above 2147483647 would not fit the int. For
  // example, 3000000000 is refused as invalid, and *out keeps its former value.
  if (n > static_cast<unsigned int>(INT_MAX)) return RefuseWithUsage(invalid);
  *out = static_cast<int>(n);
  return 1;
}

int List() {
  if (zradm_counter_init() != 0) return Refuse("Error Statistics initialization failed\n");
  // Plain "list" gives the registry summary, which takes neither iterations nor delay. "-v list"
  // shows the counters of all subsystems, and "list http" those of http whether verbose or not.
  if (!zradm_get_verbose(zradm) && mask == kAllSubsystems)
    return zradm_counter_list_registry(zradm, registry);
  return zradm_counter_list_counters(zradm, registry, mask, iterations, delay);
}

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartContext()) return 0;
  mask = 0;
  iterations = 0;
  delay = 1;
  // Fetched before the options are read, so that -r can replace it and zr_usage can show it as the
  // default.
  registry = zradm_counter_get_registry();
  return 1;
}

int zr_process_options(int argc, char** argv) {
  bool have_command = false;
  bool have_subsystem = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    switch (letter) {
      case 0: {
        // The command word, or a third word; the subsystem word is checked here.
        if (!have_command || have_subsystem)
          return zrtool::ModeWord(kWords, value, &have_command, &have_subsystem, nullptr,
                                  "subsystem");
        // Reached for the word after the command. A negative result means it is not in the table,
        // so "list foo" is refused with the known names.
        const int bit = zrtool::CommandMode(kSubsystems, value);
        if (bit < 0) {
          zradm_fprintf(zradm, fd_stderr, "Subsystem %s unknown, please specify %s\n", value,
                        "alarm, auth, db, disk, gse, http, response, sess, or wcap");
          return 0;
        }
        mask = bit;
        have_subsystem = true;
        return 1;
      }
      case 'i':
        return Decimal(value, "A iteration must be specified\n", "Invalid iteration count\n",
                       &iterations);
      case 'r':
        if (!zrtool::Given(value, "A registry must be specified\n")) return 0;
        // The earlier name, whether the default or from a previous -r, is released first, so the
        // last -r counts. The new value is copied with strdup to keep the string one that can be
        // freed.
        free(registry);
        registry = strdup(value);
        return 1;
      case 's': return Decimal(value, "A delay must be specified\n", "Invalid delay\n", &delay);
      default: zrtool::QuietOrVerbose(letter); return 1;
    }
  });
  if (read == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  // Checked after the whole command line because -r may come after the word list. The version
  // command works without a registry.
  if (zradm_get_mode(zradm) == kList && registry == nullptr)
    return Refuse("Cannot retrieve registry name\n");
  // Set after reading, when it is certain that no subsystem word came; the 0 from zr_init is never
  // passed to List.
  if (!have_subsystem) mask = kAllSubsystems;
  return 1;
}

int zr_process_command(void) {
  switch (zradm_get_mode(zradm)) {
    case kList: return List();
    case kVersion: return zrtool::PrintVersion();
    default: return Refuse("Invalid command\n");
  }
}

int zr_uninit(void) {
  zradm_uninit(&zradm);
  free(registry);
  // With the pointer cleared, a second call would free null, which does nothing, and zr_usage
  // would print an empty default.
  registry = nullptr;
  return 1;
}

void zr_usage(void) {
  PRFileDesc* o = fd_stdout;
  zrtool::UsageLines({
      "\n",
      "List Statistics in the Almanor\n",
      "\n%s [-q | -v] [-r registry] [-i iterations [-s delay]] list [subsystem]\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -r registry    Specify the file where statistics are maintained,\n",
  });
  // Printed apart from the other lines because it needs an argument of its own. The empty string
  // replaces a null name, which %s cannot take.
  zradm_fprintf(zradm, o, "                   default is: %s\n", registry != nullptr ? registry : "");
  zrtool::UsageLines({
      "    -i iterations  Specify the number of times to list current statistics,\n",
      "                   default is 1\n",
      "    -q             Specify quiet mode, no prompts or print statements\n",
      "    -s delay       Specify the time, in seconds, to delay between iterations,\n",
      "                   default is 1\n",
      "    -v             Specify verbose mode, more information\n",
      "    [subsystem]    alarm | auth | db | disk | gse | http | response | sess | wcap\n",
      "                   default is all subsystems\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    list [subsystem]  List statistics about specified Almanor subsystem\n",
      "\n",
      "  Examples:\n\n",
      "    %s list\n",
      "      List all subsystems with statistics\n",
      "    %s -v list\n",
      "      List statistics for all subsystems\n",
      "    %s list http\n",
      "      List statistics for http subsystem\n",
      "    %s -i 360 -s 10 list auth\n",
      "      List statistics, every 10 seconds, for auth subsystem, for 1 hour\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, nullptr, kOptions);
}

}  // extern "C"
