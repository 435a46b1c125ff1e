// tksave: backs up the whole calendar database into a directory, or one calendar (or
// a user's default calendar) into an iCalendar or XML file; with -l it writes the
// directive files of the outside backup tool instead.
#include <errno.h>
#include <fcntl.h>
#include <plgetopt.h>
#include <prio.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "calargs.h"
#include "calfile.h"
#include "config.h"
#include "dbut.h"
#include "dbutchores.h"
#include "dbutfiles.h"
#include "dbutlistings.h"
#include "qzlog.h"
#include "tool_main.h"
#include "tool_store.h"
#include "zradm_calendar.h"
#include "zradm_ldap.h"
#include "zradmin.h"
#include "zrapi.h"

namespace {

constexpr const char* kBuiltinName = "tksave";
constexpr const char* kOptions = "a:b:c:flqv";

constexpr int kCalendar = 3;
constexpr int kDatabase = 6;
constexpr int kDefcal = 8;
constexpr int kVersion = 14;

const zrtool::CommandWord kWords[] = {
    {"database", kDatabase}, {"calendar", kCalendar}, {"defcal", kDefcal}, {"version", kVersion}};

dbut_handle* dbut = nullptr;
char* target = nullptr;
int bForce = 0;
int bDirectives = 0;
// Set when the directive files of a calendar could not be made.
bool sDirectivesMissed = false;

using zrtool::Refuse;
using zrtool::RefuseWithUsage;
const char* HomeDir() {
  return config_get_string(config_getdefaultcache(), "caldb.berkeleydb.homedir.path", ".");
}

// The directory that will hold path: the path itself when it is a directory, else the
// directory its name is in.
std::string HoldingDir(const char* path, bool is_dir) {
  if (is_dir) return path;
  std::string text = path;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  size_t slash = text.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : text.substr(0, slash);
}

// The tool works as the instance user (the owner of its program file), also when
// started by the superuser: a directory that user cannot write is named with the user.
bool Writable(const std::string& dir) {
  if (access(dir.c_str(), W_OK | X_OK) == 0) return true;
  if (errno != EACCES && errno != EPERM && errno != EROFS) return true;
  const int error = errno;
  struct passwd* pw = getpwuid(geteuid());
  std::string user = pw != nullptr ? pw->pw_name : std::to_string(geteuid());
  zradm_fprintf(zradm, fd_stderr, "%s works as user %s, who cannot write to %s: %s\n", progname,
                user.c_str(), dir.c_str(), strerror(error));
  return false;
}

// A forced backup into a directory that holds an older one: the new copy is made in
// <target>/saved_backup and checked, the old backup's files are moved into
// <target>/saved_previous, the new ones moved in, and only then is the old one deleted.
// When a move fails the old backup is put back and the new copy stays where it was made.
constexpr const char* kStaging = "saved_backup";
constexpr const char* kPrevious = "saved_previous";

// The entries of a directory; false (reported) when it cannot be read.
bool Entries(const std::string& dir, std::vector<std::string>* names) {
  PRDir* d = PR_OpenDir(dir.c_str());
  if (d == nullptr) {
    zradm_fprintf(zradm, fd_stderr, "Error reading directory %s\n", dir.c_str());
    return false;
  }
  while (PRDirEntry* e = PR_ReadDir(d, PR_SKIP_BOTH)) names->emplace_back(e->name);
  PR_CloseDir(d);
  return true;
}

bool Prefixed(const std::string& name, const char* prefix) {
  return strncasecmp(name.c_str(), prefix, strlen(prefix)) == 0;
}

// Whether name in the target belongs to the old backup: a name the new copy brings, or
// a file of the calendar database (data, version, environment and log files).
bool OldBackupFile(const std::string& name, const std::vector<std::string>& staged) {
  if (name == kStaging || name == kPrevious) return false;
  for (const std::string& n : staged)
    if (n == name) return true;
  if (Prefixed(name, "log.") || Prefixed(name, "__db.") ||
      strcasecmp(name.c_str(), "ovk50caldb.conf") == 0)
    return true;
  return Prefixed(name, "ovk50") && name.size() > 3 &&
         strcasecmp(name.c_str() + name.size() - 3, ".db") == 0;
}

// Moves names from one directory into another, in order, until one fails (reported);
// *moved lists those moved.
bool MoveAll(const std::vector<std::string>& names, const std::string& from,
             const std::string& into, std::vector<std::string>* moved) {
  for (const std::string& n : names) {
    const std::string a = from + "/" + n, b = into + "/" + n;
    if (rename(a.c_str(), b.c_str()) != 0) {
      zradm_fprintf(zradm, fd_stderr, "Error moving %s to %s: %s\n", a.c_str(), b.c_str(),
                    strerror(errno));
      return false;
    }
    moved->push_back(n);
  }
  return true;
}

// Flushes the files named and their directory to the disk.
bool Flush(const std::string& dir, const std::vector<std::string>& names) {
  bool ok = true;
  for (size_t i = 0; i <= names.size(); i++) {
    const std::string path = i < names.size() ? dir + "/" + names[i] : dir;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (i < names.size() ? 0 : O_DIRECTORY));
    if (fd < 0 || fsync(fd) != 0) {
      zradm_fprintf(zradm, fd_stderr, "Error flushing %s: %s\n", path.c_str(), strerror(errno));
      ok = false;
    }
    if (fd >= 0) close(fd);
  }
  return ok;
}

// The checked copy in staging takes the place of the old backup in the target.
bool ReplaceOldBackup(const std::string& staging) {
  const std::string into = target, previous = into + "/" + kPrevious;
  std::vector<std::string> staged, present, old;
  if (!Entries(staging, &staged) || !Entries(into, &present)) return false;
  for (const std::string& n : present)
    if (OldBackupFile(n, staged)) old.push_back(n);
  if (PR_MkDir(previous.c_str(), 0700) != PR_SUCCESS) {
    zradm_fprintf(zradm, fd_stderr, "Error creating directory %s\n", previous.c_str());
    return false;
  }
  std::vector<std::string> aside, in;
  if (MoveAll(old, into, previous, &aside) && MoveAll(staged, staging, into, &in) &&
      Flush(into, in)) {
    calfile_delete_dir(previous.c_str());
    calfile_delete_dir(staging.c_str());
    return true;
  }
  std::vector<std::string> back;
  const bool new_back = MoveAll(in, into, staging, &back);
  back.clear();
  if (MoveAll(aside, previous, into, &back)) {
    rmdir(previous.c_str());
  } else {
    zradm_fprintf(zradm, fd_stderr, "The old backup is kept in %s\n", previous.c_str());
  }
  if (new_back)
    zradm_fprintf(zradm, fd_stderr, "The new backup is kept in %s\n", staging.c_str());
  return false;
}

int BackupDatabase() {
  PRFileInfo64 info;
  std::string staging;
  if (PR_Access(target, PR_ACCESS_EXISTS) == PR_SUCCESS) {
    if (PR_GetFileInfo64(target, &info) != PR_SUCCESS) {
      zradm_fprintf(zradm, fd_stderr, "%s does not exist or cannot be accessed\n", target);
      return 0;
    }
    if (info.type != PR_FILE_DIRECTORY) {
      zradm_fprintf(zradm, fd_stderr, "%s is not a directory\n", target);
      return 0;
    }
    if (!bForce) return 0;
    if (!Writable(target)) return 0;
    staging = std::string(target) + "/" + kStaging;
    // What an earlier run left there (a new copy it could not move in) is kept.
    for (const char* kept : {kStaging, kPrevious}) {
      const std::string path = std::string(target) + "/" + kept;
      struct stat st;
      if (lstat(path.c_str(), &st) == 0) {
        zradm_fprintf(zradm, fd_stderr, "%s already exists; move it away or remove it first\n",
                      path.c_str());
        return 0;
      }
    }
    if (PR_MkDir(staging.c_str(), 0700) != PR_SUCCESS) {
      zradm_fprintf(zradm, fd_stderr, "Error creating directory %s\n", staging.c_str());
      return 0;
    }
  } else if (!Writable(HoldingDir(target, false))) {
    return 0;
  } else if (PR_MkDir(target, 0700) != PR_SUCCESS) {
    zradm_fprintf(zradm, fd_stderr, "Error creating directory %s\n", target);
    return 0;
  }
  dbut_CmdOpenDB(dbut, 0);
  zradm_quiet_fprintf(zradm, fd_stdout, "Backing up Calendar database to %s\n", target);
  if (dbut_BackupDB(dbut, staging.empty() ? target : staging.c_str()) != 0) {
    if (!staging.empty()) calfile_delete_dir(staging.c_str());
    zradm_fprintf(zradm, fd_stderr, "Error backing up Calendar database to %s\n", target);
    return 0;
  }
  if (!staging.empty()) {
    // Only a complete copy replaces the old backup in the target.
    if (dbut_recover_check_files(staging.c_str(), DBUT_KIND_CALENDAR, 0) != 0) {
      calfile_delete_dir(staging.c_str());
      zradm_fprintf(zradm, fd_stderr, "Error backing up Calendar database to %s\n", target);
      return 0;
    }
    if (!ReplaceOldBackup(staging)) {
      zradm_fprintf(zradm, fd_stderr, "Error backing up Calendar database to %s\n", target);
      return 0;
    }
  }
  zradm_quiet_fprintf(zradm, fd_stdout, "Calendar database has been backed up to %s\n", target);
  qzlog(nullptr, QZLOG_NOTICE, "Calendar database has been backed up to %s\n", target);
  if (zradm_get_verbose(zradm) == 1) zradm_db_print_summary(zradm, dbut, zradm_get_dbdir(nullptr));
  return 1;
}

int BackupCalendar() {
  // A directory is no file to write: the export refuses it with its own message, which
  // a check of the directory holding it would hide.
  PRFileInfo64 info;
  const bool is_dir =
      PR_GetFileInfo64(target, &info) == PR_SUCCESS && info.type == PR_FILE_DIRECTORY;
  if (!is_dir && !Writable(HoldingDir(target, false))) return 0;
  dbut_CmdOpenDB(dbut, 0);
  if (!zradm_export_calendar_to_file(zradm, dbut, target, "backing up", "backed up")) return 0;
  qzlog(nullptr, QZLOG_NOTICE, "Calendar %s has been %s to %s\n", zradm_get_calid(zradm),
        "backed up", target);
  return 1;
}


// An owner names a directory of the directive tree only when it is a calendar id that
// cannot leave it.
bool SafeName(const char* name) {
  return name != nullptr && name[0] != '\0' && cal_parseutil_isValidCalid(name) &&
         strchr(name, '/') == nullptr && strstr(name, "..") == nullptr;
}

bool MakeDir(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || PR_Access(path.c_str(), PR_ACCESS_EXISTS) == PR_SUCCESS;
}

bool MakeFile(const std::string& path, const char* text) {
  if (PR_Access(path.c_str(), PR_ACCESS_EXISTS) == PR_SUCCESS) return true;
  PRFileDesc* fd = PR_Open(path.c_str(), PR_WRONLY | PR_CREATE_FILE, 0644);
  if (fd == nullptr) return false;
  bool ok = text == nullptr ||
            PR_Write(fd, text, static_cast<PRInt32>(strlen(text))) == static_cast<PRInt32>(strlen(text));
  PR_Close(fd);
  return ok;
}

int Directive(CALDB_CALPROPS* cp, void*, void*) {
  if (cp->calid == nullptr || cp->primaryowner == nullptr || strchr(cp->calid, '/') != nullptr)
    return 0;
  if (!SafeName(cp->primaryowner)) {
    zradm_verbose_fprintf(zradm, fd_stdout, "Calendar %s skipped: owner %s is not a calid\n",
                          cp->calid, cp->primaryowner);
    return 0;
  }
  const std::string dir = std::string("backup/") + cp->primaryowner;
  // A calendar whose files cannot be made is skipped; the run fails at its end.
  if (!MakeDir("backup") || !MakeDir(dir) || !MakeFile(dir + "/" + cp->calid, nullptr) ||
      !MakeFile(dir + "/.nsr", "ovkasm: *\n"))
    sDirectivesMissed = true;
  return 0;
}

int Directives() {
  dbut_CmdOpenDB(dbut, 0);
  sDirectivesMissed = false;
  dbut_Calendars(dbut, nullptr, Directive, 0, nullptr, nullptr, nullptr, nullptr);
  return sDirectivesMissed ? 0 : 1;
}

int CheckOptions(bool have_command) {
  if (bDirectives) return 1;
  if (!have_command) return RefuseWithUsage("Command not specified\n");
  switch (zradm_get_object(zradm)) {
    case kDatabase:
      if (target == nullptr) return Refuse("A target directory must be specified\n");
      return zrtool::RefuseRelated(
          target, HomeDir(), "Cannot backup Calendar database to the same directory\n",
          "Cannot backup Calendar database into the Calendar database directory\n",
          "Cannot backup Calendar database to a directory that holds the Calendar database\n");
    case kCalendar:
    case kDefcal:
      return zrtool::RequireCalendarAndFile(zradm_get_object(zradm) == kDefcal, target,
                                            "A target file must be specified\n");
    default: return 1;
  }
}

}  // namespace

extern "C" {

int zr_init(void) {
  if (!zrtool::StartWithPlugins(1) || !zradm_init_ldap(zradm, 0)) return 0;
  return zrtool::OpenStore(&dbut) == 0;
}

int zr_process_options(int argc, char** argv) {
  bool have_command = false;
  const int read = zrtool::ReadCommandLine(argc, argv, kOptions, [&](int letter, const char* value) {
    switch (letter) {
      case 0: return zrtool::PositionalWord(kWords, value, &have_command, &target, "target");
      case 'f': bForce = 1; return 1;
      case 'l': bDirectives = 1; return 1;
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
  if (bDirectives) return Directives();
  switch (zradm_get_object(zradm)) {
    case kVersion: return zrtool::PrintVersion();
    case kDatabase: return BackupDatabase();
    case kCalendar: return BackupCalendar();
    case kDefcal: return zrtool::UseDefaultCalendar("backup") && BackupCalendar();
    default: return 0;
  }
}

int zr_uninit(void) {
  zrtool::ReleaseStore(&dbut);
  free(target);
  target = nullptr;
  return 1;
}

void zr_usage(void) {
  PRFileDesc* o = fd_stdout;
  const char* basedn = zradm_get_basedn_ldap(zradm);
  zrtool::UsageLines({
      "\n",
      "Backup Calendars and the Calendar Database\n",
      "\n%s [-q | -v] [-f] database target",
      "\n%s [-q | -v] -c calid calendar target",
      "\n%s [-q | -v] -a userid [-b basedn] defcal target\n",
      "\n",
      "  Where the following options may be specified:\n\n",
      "    -a userid        Specify the LDAP user to backup,\n",
      "                     this option is required and there is no default\n",
      "    -b basedn        Specify the LDAP basedn,\n",
  });
  zradm_fprintf(zradm, o, "                     default is: %s\n", basedn != nullptr ? basedn : "");
  zrtool::UsageLines({
      "    -c calid         Specify the calendar to backup,\n",
      "                     this option is required and there is no default\n",
      "    -f               Specify force mode, delete existing backup files\n",
      "    -q               Specify quiet mode, no prompts or print statements\n",
      "    -v               Specify verbose mode, more information\n",
      "\n",
      "  And one of the following commands must be specified:\n\n",
      "    database target  Backup Calendar Database to target directory\n",
      "    calendar target  Backup calendar calid to target file\n",
      "    defcal target    Backup user userid's default calendar to target file\n",
      "\n",
      "  Examples:\n\n",
      "    %s database backupdir\n",
      "      Backup Calendar Database to directory backupdir\n",
      "    %s -c calA calendar calA.ics\n",
      "      Backup calendar calA to calA.ics, a text/calendar file\n",
      "    %s -a userA defcal calA.ics\n",
      "      Backup user userA's default calendar to calA.ics, a text/calendar file\n",
      "\n",
  });
}

OVK_EXPORT int c_main(int argc, char** argv) {
  return zrtool::MainUnconverted(argc, argv, kBuiltinName, "Backup failed\n", kOptions);
}

}  // extern "C"
