// tkintake: imports a calendar from an iCalendar or XML file, the format following
// the file name.
#include <plgetopt.h>
#include <prio.h>
#include <stdlib.h>
#include <string.h>

#include "calargs.h"
#include "dbut.h"
#include "ovk_loginid.h"
#include "qzlog.h"
#include "tool_main.h"
#include "tool_prefs.h"
#include "tool_store.h"
#include "zradm_calendar.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

// Imports one file into the calendar named by -c, in the local store. zr_init opens the context,
// LDAP and the store, and zr_process_options keeps the source path and checks the calendar id.
// zr_process_command then connects to the directory, opens the database, sets up the calendar and
// checks the file before importing it. The handles and the path are file-wide variables that
// zr_uninit releases.
constexpr const char* kBuiltinName = "tkintake";
constexpr const char* kOptions = "c:qv";
constexpr int kCalendar = 3;
constexpr int kVersion = 14;

const zrtool::CommandWord kWords[] = {{"calendar", kCalendar}, {"version", kVersion}};

dbut_handle* dbut = nullptr;
// Filled in by ReadCalendarFileCommand and owned here; zr_uninit frees it.
char* tkintake = nullptr;  // the source file
ovkDirectory* pref = nullptr;

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartWithPlugins(1)) return 0;
  if (!zradm_init_ldap(zradm, 0)) return 0;
  zrtool::OpenStore(&dbut);
  dbut_CommitWithoutSync(1);
  ovk_loginid_prime();
  return 1;
}

int zr_process_options(int argc, char** argv) {
  if (!zrtool::ReadCalendarFileCommand(argc, argv, kOptions, kWords, kCalendar, &tkintake,
                                       "A source file must be specified\n"))
    return 0;
  // The import makes the calendar when it does not exist: only under a valid id.
  const char* calid = zradm_get_calid(zradm);
  // A null calid passes this test, so only an id that was actually given is checked for its
  // characters.
  if (calid != nullptr && !cal_parseutil_isValidCalid(calid)) {
    zradm_fprintf(zradm, fd_stderr, "%s contains invalid characters for a calid\n", calid);
    return 0;
  }
  return 1;
}

int zr_process_command(void) {
  // The command is read from the object field of the context, not from the mode as in the other
  // tools. Version returns before the directory or the database is touched.
  if (zradm_get_object(zradm) == kVersion) return zrtool::PrintVersion();
  // The directory is reached only once the command line is read.
  pref = zrtool::UsePrefsDirectory();
  if (!zradm_new_ldap(zradm)) return 0;
  dbut_CmdOpenDB(dbut, 0);
  // Needs both the LDAP connection and the open database, so it follows them; the import below
  // then works on the calendar it set up.
  if (!zradm_import_setup_calendar(zradm, dbut, 1)) return 0;
  PRFileInfo64 info;
  if (PR_Access(tkintake, PR_ACCESS_EXISTS) != PR_SUCCESS ||
      PR_GetFileInfo64(tkintake, &info) != PR_SUCCESS) {
    zradm_fprintf(zradm, fd_stderr, "%s does not exist or cannot be accessed\n", tkintake);
    return 0;
  }
  // A directory exists and yields file information, so it passes the test above and has to be
  // refused by type.
  if (info.type != PR_FILE_FILE) {
    zradm_fprintf(zradm, fd_stderr, "%s is not a file\n", tkintake);
    return 0;
  }
  // Only a result of 1 counts as success, so the notice below is never logged for a failed import.
  if (zradm_import_calendar_from_file(zradm, dbut, tkintake, "importing", "imported") != 1)
    return 0;
  qzlog(nullptr, QZLOG_NOTICE, "Calendar %s has been %s from %s\n", zradm_get_calid(zradm),
        "imported", tkintake);
  return 1;
}

int zr_uninit(void) {
  zrtool::ReleaseStore(&dbut);
  free(tkintake);
  // Set to null after the free, so a repeated call does no harm.
  tkintake = nullptr;
  zrtool::EndPrefsDirectory(&pref);
  return 1;
}

void zr_usage(void) {
  zrtool::UsageLines({
      "\n",
      "Import Calendar from File\n",
      "\n%s [-q | -v] -c calid calendar source\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -c calid  Specify the calendar to import,\n",
      "              this option is required and there is no default\n",
      "    -q        Specify quiet mode, no prompts or print statements\n",
      "    -v        Specify verbose mode, more information\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    calendar source  Import calendar calid from source file\n",
      "\n",
      "  Examples:\n\n",
      "    %s -c calA calendar calA.ics\n",
      "      Import calendar calA from calA.ics, a text/calendar file\n",
      "    %s -c calB calendar calB.xml\n",
      "      Import calendar calB from calB.xml, a text/xml file\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  // The failure text is passed along with the name and options, and the option string is the one
  // zr_process_options reads with.
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, "Import failed\n", kOptions);
}

}  // extern "C"
