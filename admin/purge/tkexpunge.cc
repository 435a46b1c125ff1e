// tkexpunge: removes the entries of the calendar store's delete log recorded in a
// time range; it takes no command word.
#include <plgetopt.h>

#include "dbut.h"
#include "tool_main.h"
#include "tool_store.h"
#include "zradm_rename.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

constexpr const char* kBuiltinName = "tkexpunge";
constexpr const char* kOptions = "e:s:qv";

dbut_handle* dbut = nullptr;

using zrtool::Refuse;
int Time(int (*set)(zradm_handle*, const char*), const char* value, bool* given) {
  if (!zrtool::TimeOption(value, set)) return 0;
  *given = true;
  return 1;
}

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartWithPlugins(1)) return 0;
  return zrtool::OpenStore(&dbut) == 0;
}

int zr_process_options(int argc, char** argv) {
  bool have_start = false;
  bool have_end = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    switch (letter) {
      case 's': return Time(zradm_comp_set_starttime, value, &have_start);
      case 'e': return Time(zradm_comp_set_endtime, value, &have_end);
      default:
        // A word is no part of this tool's command line.
        if (zrtool::QuietOrVerbose(letter)) return 1;
        zr_usage();
        return 0;
    }
  });
  if (read == 0) return 0;
  if (!have_start) return Refuse("Start time not specified\n");
  if (!have_end) return Refuse("End time not specified\n");
  return zrtool::RangeInOrder();
}

int zr_process_command(void) {
  dbut_CmdOpenDB(dbut, 0);
  zradm_fprintf(zradm, fd_stdout, "\nPurging deletelog entries.....\n");
  int result = zradm_purge_deletelog(zradm, dbut);
  zradm_fprintf(zradm, fd_stdout, result == 1 ? "\nPurge success\n\n" : "\nPurge failure\n\n");
  return result;
}

int zr_uninit(void) { return zrtool::ReleaseStore(&dbut); }

void zr_usage(void) {
  zrtool::UsageLines({
      "\n",
      "Purge deletelog entries\n",
      "\n%s [-q | -v] -e endtime -s starttime\n",
      "\n",
      "  Where the following must be specified:\n\n",
      "    -e endtime       Specify a end time, GMT or Zulu time\n",
      "                     and 0 means from the end of time\n",
      "    -s starttime     Specify a start time, GMT or Zulu time\n",
      "                     and 0 means from the beginning of time\n",
      "  Where the following may be specified:\n\n",
      "    -q               Specify quiet mode, no prompts or print statements\n",
      "    -v               Specify verbose mode, more information\n",
      "\n",
      "  Examples:\n\n",
      "    %s -s 20020101T000000Z -e 20021231T000000Z\n",
      "      Delete all 2002 deletelog entries\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, nullptr, kOptions);
}

}  // extern "C"
