// tkdump: exports a calendar into an iCalendar or XML file, the format following
// the file name.
#include <plgetopt.h>
#include <prio.h>
#include <stdlib.h>
#include <string.h>

#include "dbut.h"
#include "qzlog.h"
#include "tool_main.h"
#include "tool_store.h"
#include "zradm_calendar.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

constexpr const char* kBuiltinName = "tkdump";
constexpr const char* kOptions = "c:qv";
constexpr int kCalendar = 3;
constexpr int kVersion = 14;

const zrtool::CommandWord kWords[] = {{"calendar", kCalendar}, {"version", kVersion}};

dbut_handle* dbut = nullptr;
char* tkdump = nullptr;  // the target file

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartWithPlugins(1)) return 0;
  zrtool::OpenStore(&dbut);
  return 1;
}

int zr_process_options(int argc, char** argv) {
  return zrtool::ReadCalendarFileCommand(argc, argv, kOptions, kWords, kCalendar, &tkdump,
                                         "A target file must be specified\n");
}

int zr_process_command(void) {
  if (zradm_get_object(zradm) == kVersion) return zrtool::PrintVersion();
  dbut_CmdOpenDB(dbut, 0);
  if (!zradm_export_calendar_to_file(zradm, dbut, tkdump, "exporting", "exported")) return 0;
  qzlog(nullptr, QZLOG_NOTICE, "Calendar %s has been %s to %s\n", zradm_get_calid(zradm),
        "exported", tkdump);
  return 1;
}

int zr_uninit(void) {
  zrtool::ReleaseStore(&dbut);
  free(tkdump);
  tkdump = nullptr;
  return 1;
}

void zr_usage(void) {
  zrtool::UsageLines({
      "\n",
      "Export Calendar to File\n",
      "\n%s [-q | -v] -c calid calendar target\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -c calid  Specify the calendar to export,\n",
      "              this option is required and there is no default\n",
      "    -q        Specify quiet mode, no prompts or print statements\n",
      "    -v        Specify verbose mode, more information\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    calendar target  Export calendar calid to target file\n",
      "\n",
      "  Examples:\n\n",
      "    %s -c calA calendar calA.ics\n",
      "      Export calendar calA to calA.ics, a text/calendar file\n",
      "    %s -c calA calendar calA.xml\n",
      "      Export calendar calA to calA.xml, a text/xml file\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, "Export failed\n", kOptions);
}

}  // extern "C"
