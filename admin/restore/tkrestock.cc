// tkrestock: restores the whole calendar database from a backup directory, or one
// calendar (or a user's default calendar) from an iCalendar or XML file or from the
// calendar database of a backup directory.
#include <errno.h>
#include <plgetopt.h>
#include <prio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "calargs.h"
#include "config.h"
#include "dbut.h"
#include "dbutchores.h"
#include "dbutfiles.h"
#include "qzlog.h"
#include "tool_main.h"
#include "tool_prefs.h"
#include "tool_store.h"
#include "zradm_calendar.h"
#include "zradm_ldap.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

constexpr const char* kBuiltinName = "tkrestock";
constexpr const char* kOptions = "a:b:c:fqv1";

constexpr int kCalendar = 3;
constexpr int kDatabase = 6;
constexpr int kDefcal = 8;
constexpr int kVersion = 14;

const zrtool::CommandWord kWords[] = {
    {"database", kDatabase}, {"calendar", kCalendar}, {"defcal", kDefcal}, {"version", kVersion}};

dbut_handle* dbut = nullptr;
char* source = nullptr;
int bForce = 0;
int bCheckInUse = 1;
ovkDirectory* pref = nullptr;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
const char* HomeDir() {
  return config_get_string(config_getdefaultcache(), "caldb.berkeleydb.homedir.path", ".");
}

// The source's kind: 1 a directory, 0 another file; -1 (reported) when it cannot be
// examined.
int SourceKind() {
  PRFileInfo64 info;
  if (PR_Access(source, PR_ACCESS_EXISTS) != PR_SUCCESS ||
      PR_GetFileInfo64(source, &info) != PR_SUCCESS) {
    zradm_fprintf(zradm, fd_stderr, "%s does not exist or cannot be accessed\n", source);
    return -1;
  }
  return info.type == PR_FILE_DIRECTORY ? 1 : 0;
}

// Deletes the database files a restore set aside in home ("saved_" data, version and
// log files): 0, 1 when one could not be deleted for lack of permission, 2 when there
// was none.
int DeleteSetAside(const char* home) {
  PRDir* dir = PR_OpenDir(home);
  if (dir == nullptr) return 1;
  std::vector<std::string> names;
  while (PRDirEntry* e = PR_ReadDir(dir, PR_SKIP_BOTH)) {
    const char* rest = strncmp(e->name, "saved_", 6) == 0 ? e->name + 6 : nullptr;
    if (rest == nullptr) continue;
    const size_t n = strlen(rest);
    if ((n > 3 && strcasecmp(rest + n - 3, ".db") == 0) ||
        strcasecmp(rest, "ovk50caldb.conf") == 0 || strncmp(rest, "log.", 4) == 0)
      names.emplace_back(e->name);
  }
  PR_CloseDir(dir);
  if (names.empty()) return 2;
  for (const std::string& name : names) {
    const std::string path = std::string(home) + "/" + name;
    if (unlink(path.c_str()) != 0 && (errno == EACCES || errno == EPERM)) return 1;
  }
  return 0;
}

int RestoreDatabase() {
  if (!zradm_get_quiet(zradm)) {
    zradm_fprintf(zradm, fd_stdout,
                  "Restoring the Calendar database will delete the current Calendar database\n");
    zradm_fprintf(zradm, fd_stdout, "Do you really want to restore the Calendar database? (y/n) ");
    if (!zradm_get_verify_input()) return Refuse("Calendar database restore aborted\n");
  }
  int kind = SourceKind();
  if (kind < 0) return 0;
  if (kind != 1) {
    zradm_fprintf(zradm, fd_stderr, "%s is not a directory\n", source);
    return 0;
  }
  // With -f the current database goes only once the backup is in its place: the
  // restore sets it aside first, and the copies set aside are deleted afterwards.
  bool drop_current = false;
  if (dbut_recover_check_files(nullptr, 1, zradm_get_verbose(zradm)) == 0) {
    if (bCheckInUse && zradm_check_caldb_open(zradm, dbut, zradm_get_dbdir(nullptr)) != 0)
      return Refuse("Calendar database restore aborted\n");
    drop_current = bForce != 0;
  }
  zradm_quiet_fprintf(zradm, fd_stdout, "Restoring Calendar database from %s\n", source);
  if (dbut_RestoreDB(dbut, source) != 0) {
    zradm_fprintf(zradm, fd_stderr, "Error restoring Calendar database to %s\n", source);
    return 0;
  }
  if (drop_current) {
    int rc = DeleteSetAside(HomeDir());
    if (rc == 1) {
      zradm_fprintf(zradm, fd_stderr, "%s database delete failed; access violation?\n",
                    "Calendar");
      return 0;
    }
    // 2: nothing was set aside, so nothing is left to delete; the restore is done.
  }
  zradm_quiet_fprintf(zradm, fd_stdout, "Calendar database has been restored from %s\n", source);
  qzlog(nullptr, QZLOG_NOTICE, "Calendar database has been restored from %s\n", source);
  if (zradm_get_verbose(zradm) == 1) zradm_db_print_summary(zradm, dbut, zradm_get_dbdir(nullptr));
  return 1;
}

// The source is examined before the calendar is emptied, so that a wrong path leaves
// the calendar as it was; a backup directory is read before it is emptied.
int RestoreCalendar() {
  int kind = SourceKind();
  if (kind < 0) return 0;
  // The parser finds the attendees' addresses and calendars through the process's
  // preferences directory, as an import does.
  pref = zrtool::UsePrefsDirectory();
  if (!zradm_new_ldap(zradm)) return 0;
  dbut_CmdOpenDB(dbut, 0);
  if (kind != 1 &&
      (!zradm_check_calendar_file(zradm, source) || !zradm_import_setup_calendar(zradm, dbut, 0)))
    return 0;
  int result = kind == 1
                   ? zradm_import_calendar_from_dir(zradm, dbut, source, "restoring", "restored")
                   : zradm_import_calendar_from_file(zradm, dbut, source, "restoring", "restored");
  if (result != 1) return 0;
  qzlog(nullptr, QZLOG_NOTICE, "Calendar %s has been %s from %s\n", zradm_get_calid(zradm),
        "restored", source);
  return 1;
}


int CheckOptions(bool have_command) {
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  switch (zradm_get_object(zradm)) {
    case kDatabase:
      if (source == nullptr) return Refuse("A source directory must be specified\n");
      return zrtool::RefuseRelated(
          source, HomeDir(), "Cannot restore Calendar database to the same directory\n",
          "Cannot restore Calendar database from the Calendar database directory\n",
          "Cannot restore Calendar database from a directory that holds the Calendar "
          "database\n");
    case kCalendar:
    case kDefcal:
      return zrtool::RequireCalendarAndFile(zradm_get_object(zradm) == kDefcal, source,
                                            "A source file or directory must be specified\n");
    default: return 1;
  }
}

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartWithPlugins(1) || !zradm_init_ldap(zradm, 0)) return 0;
  // Each restored component's commit reaches the disk before the restore is reported.
  return zrtool::OpenStore(&dbut) == 0;
}

int zr_process_options(int argc, char** argv) {
  bool have_command = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    switch (letter) {
      case 0: return zrtool::PositionalWord(kWords, value, &have_command, &source, "target");
      case 'c':
        if (value != nullptr && !cal_parseutil_isValidCalid(value)) {
          zradm_fprintf(zradm, fd_stderr, "%s contains invalid characters for a calid\n", value);
          return 0;
        }
        return zrtool::CalendarOption(letter, value);
      case 'f': bForce = 1; return 1;
      case '1': bCheckInUse = 0; return 1;
      default:
        if (const int done = zrtool::CalendarOption(letter, value); done >= 0) return done;
        zrtool::QuietOrVerbose(letter);
        return 1;
    }
  });
  if (read == 0) return 0;
  return CheckOptions(have_command);
}

int zr_process_command(void) {
  switch (zradm_get_object(zradm)) {
    case kVersion: return zrtool::PrintVersion();
    case kDatabase: return RestoreDatabase();
    case kCalendar: return RestoreCalendar();
    case kDefcal: return zrtool::UseDefaultCalendar("restore") && RestoreCalendar();
    default: return 0;
  }
}

int zr_uninit(void) {
  zrtool::ReleaseStore(&dbut);
  free(source);
  source = nullptr;
  zrtool::EndPrefsDirectory(&pref);
  return 1;
}

void zr_usage(void) {
  PRFileDesc* o = fd_stdout;
  const char* basedn = zradm_get_basedn_ldap(zradm);
  zrtool::UsageLines({
      "\n",
      "Restore Calendars and the Calendar Database\n",
      "\n%s [-q | -v] [-f] database source",
      "\n%s [-q | -v] -c calid calendar source",
      "\n%s [-q | -v] -a userid [-b basedn] defcal source\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -a userid        Specify the LDAP user to restore,\n",
      "                     this option is required and there is no default\n",
      "    -b basedn        Specify the LDAP basedn,\n",
  });
  zradm_fprintf(zradm, o, "                     default is: %s\n", basedn != nullptr ? basedn : "");
  zrtool::UsageLines({
      "    -c calid         Specify the calendar to restore,\n",
      "                     this option is required and there is no default\n",
      "    -f               Specify force mode, delete existing database files\n",
      "    -q               Specify quiet mode, no prompts or print statements\n",
      "    -v               Specify verbose mode, more information\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    database target  Restore Calendar Database from source directory\n",
      "    calendar source  Restore calendar calid from source file or directory\n",
      "    defcal source    Restore user userid's default calendar from source file\n",
      "\n",
      "  Examples:\n\n",
      "    %s database backupdir\n",
      "      Restore Calendar Database from directory backupdir\n",
      "    %s -c calA calendar calA.ics\n",
      "      Restore calendar calA from calA.ics, a text/calendar file\n",
      "    %s -c calA calendar backupdir\n",
      "      Restore calendar calA from directory backupdir\n",
      "    %s -a userA defcal calA.ics\n",
      "      Restore user userA's default calendar from calA.ics, a text/calendar file\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, "Restore failed\n", kOptions);
}

}  // extern "C"
