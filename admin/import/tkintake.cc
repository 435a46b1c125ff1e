// tkintake: imports a calendar from an iCalendar or XML file, the format following
// the file name.
#include <plgetopt.h>
#include <prio.h>
#include <stdlib.h>
#include <string.h>

#include "dbut.h"
#include "ovk_directory.h"
#include "ovk_loginid.h"
#include "qzlog.h"
#include "tool_main.h"
#include "zradm_calendar.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

constexpr const char* kBuiltinName = "tkintake";
constexpr const char* kOptions = "c:qv";
constexpr int kCalendar = 3;
constexpr int kVersion = 14;

const zrtool::CommandWord kWords[] = {{"calendar", kCalendar}, {"version", kVersion}};

dbut_handle* dbut = nullptr;
char* tkintake = nullptr;  // the source file
ovkDirectory* pref = nullptr;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
}  // namespace

extern "C" {

int zr_init(void) {
  fd_stdout = PR_GetSpecialFD(PR_StandardOutput);
  fd_stderr = PR_GetSpecialFD(PR_StandardError);
  zrapi_init(nullptr);
  zrapi_load_plugins(1);
  if (!zradm_init(&zradm, fd_stdout, fd_stderr, 0)) return 0;
  if (!zradm_init_ldap(zradm, 0)) return 0;
  dbut_Init(&dbut);
  dbut_FastDB(dbut, 1);
  dbut_CommitWithoutSync(1);
  ovk_loginid_prime();
  return 1;
}

int zr_process_options(int argc, char** argv) {
  if (argc < 2) return RefuseWithUsage("");
  PLOptState* state = PL_CreateOptState(argc, argv, kOptions);
  if (state == nullptr) return 0;
  bool have_command = false;
  int result = 1;
  PLOptStatus status;
  while (result == 1 && (status = PL_GetNextOpt(state)) != PL_OPT_EOL) {
    // An option given last without its value is reported by the parser as a bad one.
    const bool missing = zrtool::MissingValue(state, status, kOptions);
    if (status == PL_OPT_BAD && !missing) {
      result = RefuseWithUsage("Invalid option\n");
    } else if (state->option == 0) {
      result = zrtool::PositionalWord(kWords, state->value, &have_command, &tkintake, "target");
    } else {
      switch (state->option) {
        case 'c':
          if (missing || state->value == nullptr) {
            result = Refuse("A calid must be specified\n");
          } else {
            zradm_set_calid(zradm, state->value);
          }
          break;
        case 'q': zradm_set_quiet(zradm, 1); break;
        case 'v': zradm_set_verbose(zradm, 1); break;
        default: break;
      }
    }
  }
  PL_DestroyOptState(state);
  if (result == 0) return 0;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  if (zradm_get_object(zradm) == kCalendar) {
    if (zradm_get_calid(zradm) == nullptr) return Refuse("A calid must be specified\n");
    if (tkintake == nullptr) return Refuse("A source file must be specified\n");
  }
  return 1;
}

int zr_process_command(void) {
  if (zradm_get_object(zradm) == kVersion) {
    zradm_print_version(zradm, fd_stdout, "Oct 15 2003", "REL-07");
    return 1;
  }
  // The directory is reached only once the command line is read.
  pref = ovk_directory_new(3, 6, nullptr);
  if (pref != nullptr) ovk_directory_set_pref_global(pref);
  if (!zradm_new_ldap(zradm)) return 0;
  dbut_CmdOpenDB(dbut, 0);
  if (!zradm_import_setup_calendar(zradm, dbut, 1)) return 0;
  PRFileInfo64 info;
  if (PR_Access(tkintake, PR_ACCESS_EXISTS) != PR_SUCCESS ||
      PR_GetFileInfo64(tkintake, &info) != PR_SUCCESS) {
    zradm_fprintf(zradm, fd_stderr, "%s does not exist or cannot be accessed\n", tkintake);
    return 0;
  }
  if (info.type != PR_FILE_FILE) {
    zradm_fprintf(zradm, fd_stderr, "%s is not a file\n", tkintake);
    return 0;
  }
  if (zradm_import_calendar_from_file(zradm, dbut, tkintake, "importing", "imported") != 1)
    return 0;
  qzlog(nullptr, QZLOG_NOTICE, "Calendar %s has been %s from %s\n", zradm_get_calid(zradm),
        "imported", tkintake);
  return 1;
}

int zr_uninit(void) {
  zradm_uninit(&zradm);
  dbut_CmdCloseDB(dbut);
  dbut_Exit(&dbut);
  free(tkintake);
  tkintake = nullptr;
  if (pref != nullptr) {
    ovk_directory_set_pref_global(nullptr);
    ovk_directory_free(&pref);
  }
  return 1;
}

void zr_usage(void) {
  PRFileDesc* o = fd_stdout;
  const char* p = progname;
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "Import Calendar from File\n");
  zradm_fprintf(zradm, o, "\n%s [-q | -v] -c calid calendar source\n", p);
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "  Where the following options may be specified:\n\n");
  zradm_fprintf(zradm, o, "    -c calid  Specify the calendar to import,\n");
  zradm_fprintf(zradm, o, "              this option is required and there is no default\n");
  zradm_fprintf(zradm, o, "    -q        Specify quiet mode, no prompts or print statements\n");
  zradm_fprintf(zradm, o, "    -v        Specify verbose mode, more information\n");
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "  And one of the following commands must be specified:\n\n");
  zradm_fprintf(zradm, o, "    calendar source  Import calendar calid from source file\n");
  zradm_fprintf(zradm, o, "\n");
  zradm_fprintf(zradm, o, "  Examples:\n\n");
  zradm_fprintf(zradm, o, "    %s -c calA calendar calA.ics\n", p);
  zradm_fprintf(zradm, o, "      Import calendar calA from calA.ics, a text/calendar file\n");
  zradm_fprintf(zradm, o, "    %s -c calB calendar calB.xml\n", p);
  zradm_fprintf(zradm, o, "      Import calendar calB from calB.xml, a text/xml file\n");
  zradm_fprintf(zradm, o, "\n");
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, "Import failed\n", kOptions);
}

}  // extern "C"
